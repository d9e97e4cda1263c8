// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// Limits of one download, so that no server can freeze or flood the program.
struct SHttpLimits
{
    qint64 maxSize = 32 * 1024 * 1024; // a larger body is abandoned
    int noDataMs = 15000;              // abandoned after this long without any data
    int totalMs = 20000;               // abandoned after this long in all...
    // ...or, when the size is known (Content-Length) and this is not 0, after as long as the
    // size needs at this rate (never below totalMs), but at most capMs.
    qint64 floorBytesPerSecond = 0;
    int capMs = 0;
};

// One GET that ends on its own: finished() is emitted once, when the reply ended, a limit
// ran out or Cancel() was called. Redirects are not followed and any HTTP status other
// than 2xx is a failure; TLS certificates are checked as Qt does by default. Nothing waits:
// the caller goes on and hears of the end through the signal.
class CHttpFetch : public QObject
{
    Q_OBJECT

public:
    CHttpFetch(QNetworkAccessManager *manager, const QString &url, const SHttpLimits &limits,
               QObject *parent = nullptr);
    ~CHttpFetch() override;

    // Abandons the download; finished() follows at once (Ok() false, Cancelled() true).
    void Cancel();

    bool IsFinished() const { return m_bFinished; }
    bool Ok() const { return m_bOk; }
    bool Cancelled() const { return m_bCancelled; }
    // The whole body after a success; empty otherwise.
    QByteArray Body() const { return m_body; }
    // Why it failed (empty after a success), for developer traces and the CLI.
    QString Error() const { return m_strError; }
    // The time limit in force now, in ms from the start.
    int TotalLimitMs() const { return m_nTotalMs; }

signals:
    // Bytes received so far and in all (-1 while unknown).
    void progress(qint64 received, qint64 total);
    void finished();

private:
    void onReadyRead();
    void onFinished();
    void onSizeKnown(qint64 total);
    void fail(const QString &error, bool cancelled = false);

    QNetworkReply *m_pReply = nullptr;
    QTimer *m_pTotalTimer = nullptr;
    QElapsedTimer m_started;
    SHttpLimits m_limits;
    int m_nTotalMs = 0;
    QByteArray m_body;
    QString m_strError;
    bool m_bFinished = false;
    bool m_bOk = false;
    bool m_bCancelled = false;
    bool m_bTimedOut = false;
    bool m_bTooLarge = false;
};
