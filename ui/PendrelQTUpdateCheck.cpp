// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "ui/PendrelQT.h"

#include "pedal/CPedal.h"

#include "base/Prompts.h"
#include "net/CMyHttp.h"
#include "net/UpdateCheck.h"
#include "net/UpdateServer.h"

#include <QAction>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalBlocker>
#include <QTimer>
#include <QUrl>

void PendrelQT::CheckForUpdate()
{
    // Only when asked for: the Settings menu's item, on unless this build has no check.
    if (!UpdateCheckEnabled())
        return;
    m_pUpdateNet = new QNetworkAccessManager(this);
    m_pUpdateNet->setObjectName("m_pUpdateNet");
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
    const SNewVersionOffer offer = NewVersionOffer(published);
    question.text = offer.text;
    question.defaultButton = PromptDefault::Yes;
    if (m_pedal.prompts().ask(question) == PromptAnswer::Yes)
        m_pedal.prompts().openUrl(QUrl(offer.url, QUrl::TolerantMode));
}

void PendrelQT::InitUpdateCheckItem()
{
    // A build without the check has no item for it.
    if (!kUpdateCheckBuilt)
        return;
    m_actCheckForUpdates = new QAction(tr("Check for &updates at start"), this);
    m_actCheckForUpdates->setObjectName("m_actCheckForUpdates");
    m_actCheckForUpdates->setStatusTip(
        tr("Ask the update server at each start whether a newer Pendrel is published"));
    m_actCheckForUpdates->setCheckable(true);
    m_actCheckForUpdates->setChecked(UpdateCheckEnabled());
    connect(m_actCheckForUpdates, &QAction::toggled, this,
            [](bool on) { SetUpdateCheckEnabled(on); });
    // The setting may have changed behind the window's back (an edited Config.ini).
    connect(m_menuBarSettings, &QMenu::aboutToShow, this,
            [this]
            {
                const QSignalBlocker blocker(m_actCheckForUpdates);
                m_actCheckForUpdates->setChecked(UpdateCheckEnabled());
            });
    m_menuBarSettings->addAction(m_actCheckForUpdates);
}
