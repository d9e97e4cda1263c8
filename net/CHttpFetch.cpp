// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "net/CHttpFetch.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <algorithm>

// Downloads one URL into memory, starting the GET in the constructor, under limits on size,
// silence and total time. onReadyRead collects the body; when the size or total time limit is
// passed, a flag is set and the reply aborted, which leads to onFinished, where the flag picks the
// error text. Failures and Cancel end in fail, success in onFinished itself. Both set m_bFinished
// and clear m_pReply before finished() is emitted, so it comes once.
CHttpFetch::CHttpFetch(QNetworkAccessManager *manager, const QString &url,
                       const SHttpLimits &limits, QObject *parent)
    : QObject(parent), m_limits(limits), m_nTotalMs(std::max(1, limits.totalMs))
{
    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    // Redirects are not followed: a 3xx reply reaches onFinished with its own status and is
    // refused there.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // Qt reads 0 as "no limit"; a dead server must never hold a download.
    request.setTransferTimeout(std::max(1, limits.noDataMs));
    m_started.start();
    m_pReply = manager->get(request);
    connect(m_pReply, &QNetworkReply::readyRead, this, &CHttpFetch::onReadyRead);
    connect(m_pReply, &QNetworkReply::finished, this, &CHttpFetch::onFinished);
    // The size is known from the headers, before any of the body has come.
    connect(m_pReply, &QNetworkReply::metaDataChanged, this,
            [this]
            {
                bool ok = false;
                const qint64 total =
                    m_pReply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
                if (ok && total > 0)
                    onSizeKnown(total);
            });
    connect(m_pReply, &QNetworkReply::downloadProgress, this,
            [this](qint64 received, qint64 total)
            {
                if (total > 0)
                    onSizeKnown(total);
                emit progress(received, total);
            });
    m_pTotalTimer = new QTimer(this);
    m_pTotalTimer->setSingleShot(true);
    connect(m_pTotalTimer, &QTimer::timeout, this,
            [this]
            {
                // Set before abort(), which can emit the reply's finished signal at once;
                // onFinished needs the flag to tell this from the no-data limit.
                m_bTimedOut = true;
                m_pReply->abort();
            });
    m_pTotalTimer->start(m_nTotalMs);
}

CHttpFetch::~CHttpFetch()
{
    if (m_pReply)
    {
        // Disconnected before the abort, so that its signals do not reach an object being
        // destroyed.
        m_pReply->disconnect(this);
        m_pReply->abort();
        m_pReply->deleteLater();
    }
}

void CHttpFetch::onSizeKnown(qint64 total)
{
    if (m_limits.floorBytesPerSecond <= 0 || m_bFinished || m_bTimedOut)
        return;
    // As long as the size needs at the floor rate, never less than the base limit.
    const qint64 needed = total * 1000 / m_limits.floorBytesPerSecond;
    // With a floor of 50000 bytes per second, 100000000 bytes need 2000000 ms; a cap of 600000 ms
    // brings that down to 600000.
    qint64 limit = std::max<qint64>(needed, m_limits.totalMs);
    if (m_limits.capMs > 0)
        limit = std::min<qint64>(limit, m_limits.capMs);
    // Progress reports repeat the same size, and an unchanged limit leaves the timer running.
    if (limit == m_nTotalMs)
        return;
    m_nTotalMs = int(limit);
    // The limit counts from the start of the request, so the time already spent is taken off; a
    // limit already passed fires after 1 ms.
    m_pTotalTimer->start(int(std::max<qint64>(1, limit - m_started.elapsed())));
}

void CHttpFetch::onReadyRead()
{
    if (m_bTooLarge)
        return;
    // Taken as it arrives, so the size limit holds for what is actually in memory.
    m_body += m_pReply->readAll();
    if (m_body.size() > m_limits.maxSize)
    {
        m_bTooLarge = true;
        m_body.clear();
        m_pReply->abort();
    }
}

void CHttpFetch::Cancel()
{
    if (m_bFinished)
        return;
    fail(QCoreApplication::translate("Http", "cancelled"), true);
}

void CHttpFetch::fail(const QString &error, bool cancelled)
{
    // The result is complete and m_pReply null before abort() and finished(), so a slot that calls
    // Cancel() returns at once. deleteLater() is used because this may run inside one of the
    // reply's own signals.
    m_strError = error;
    m_bCancelled = cancelled;
    m_body.clear();
    m_bOk = false;
    m_bFinished = true;
    m_pTotalTimer->stop();
    QNetworkReply *reply = m_pReply;
    m_pReply = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
    emit finished();
}

void CHttpFetch::onFinished()
{
    if (m_bFinished)
        return;
    const QVariant status = m_pReply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The flags are looked at before the reply's error, since those aborts also show up as
    // OperationCanceledError.
    if (m_bTooLarge)
        return fail(QCoreApplication::translate("Http", "reply larger than %1 bytes")
                        .arg(m_limits.maxSize));
    if (m_bTimedOut)
        return fail(QCoreApplication::translate("Http", "not done within %1 ms").arg(m_nTotalMs));
    if (m_pReply->error() == QNetworkReply::OperationCanceledError)
        // Nothing else aborts the reply: the no-data limit ran out.
        return fail(
            QCoreApplication::translate("Http", "no data for %1 ms").arg(m_limits.noDataMs));
    if (m_pReply->error() != QNetworkReply::NoError)
        return fail(m_pReply->errorString());
    if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299))
        // A redirect's page is not the file that was asked for.
        return fail(QCoreApplication::translate("Http", "HTTP status %1").arg(status.toInt()));
    // Bytes may still be waiting in the reply, so they are fetched and the size tested once more;
    // exactly maxSize bytes are accepted.
    m_body += m_pReply->readAll();
    if (m_body.size() > m_limits.maxSize)
        return fail(QCoreApplication::translate("Http", "reply larger than %1 bytes")
                        .arg(m_limits.maxSize));
    m_bOk = true;
    m_bFinished = true;
    m_pTotalTimer->stop();
    m_pReply->disconnect(this);
    m_pReply->deleteLater();
    m_pReply = nullptr;
    emit finished();
}
