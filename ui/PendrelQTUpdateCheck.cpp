// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "ui/PendrelQT.h"

#include "pedal/CPedal.h"

#include "base/Prompts.h"
#include "net/CMyHttp.h"
#include "net/UpdateCheck.h"
#include "net/UpdateServer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

void PendrelQT::CheckForUpdate()
{
    m_pUpdateNet = new QNetworkAccessManager(this);
    connect(m_pUpdateNet, SIGNAL(finished(QNetworkReply *)), this,
            SLOT(OnDownloadFinished(QNetworkReply *)));

    QNetworkRequest request(
        QUrl(UpdateServerBaseUrl() + QLatin1String(kVersionFilePath), QUrl::TolerantMode));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // A stalled server would otherwise hold the connection for the whole run.
    request.setTransferTimeout(CMyHttp::kDefaultTransferTimeoutMs);
    QNetworkReply *reply = m_pUpdateNet->get(request);
    // A server that trickles would keep the reply alive for good: a total limit as well.
    QTimer::singleShot(CMyHttp::kSmallFileTotalMs, reply, [reply] { reply->abort(); });
    // The version file is one line; a server that sends more is not the one we know.
    connect(reply, &QNetworkReply::readyRead, reply,
            [reply]()
            {
                if (reply->bytesAvailable() > CMyHttp::kVersionFileMaxSize)
                    reply->abort();
            });
}

void PendrelQT::OnDownloadFinished(QNetworkReply *reply)
{
    // Every failure ends the check silently: it is a courtesy, not something to bother about.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool ok = reply->error() == QNetworkReply::NoError &&
                    (!status.isValid() || (status.toInt() >= 200 && status.toInt() <= 299));
    const QByteArray body = ok ? reply->readAll() : QByteArray();
    reply->deleteLater();

    float published = 0.0f;
    if (!ok || body.size() > CMyHttp::kVersionFileMaxSize ||
        !IsNewerVersionPublished(body, &published))
        return;

    SPromptQuestion question;
    question.parent = this;
    question.icon = PromptIcon::Question;
    question.title = tr("New version...");
    question.text = NewVersionQuestion(published);
    question.defaultButton = PromptDefault::Yes;
    if (m_pedal.prompts().ask(question) == PromptAnswer::Yes)
        m_pedal.prompts().openUrl(
            QUrl(UpdateServerBaseUrl() + QLatin1String(kInstallerPath), QUrl::TolerantMode));
}
