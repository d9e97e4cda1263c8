// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTcpServer>

// What the test server answers for one path.
struct SCannedReply
{
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers; // sent after the standard ones
    bool contentLength = true; // false: no Content-Length, the body ends when the server closes
    int delayMs = 0;           // wait this long before the status line
    int stallAfter = -1;       // >= 0: send only this many body bytes, then nothing (kept open)
    int chunkSize = 0;         // > 0: send the body in pieces of this many bytes...
    int chunkIntervalMs = 0;   // ...this far apart
    qint64 generatedSize = -1; // >= 0: a body of this many 'x' bytes, made as the socket drains
};
Q_DECLARE_METATYPE(SCannedReply)

// Accepts plain or TLS connections.
class CTestTcpServer : public QTcpServer
{
    Q_OBJECT

public:
    QSslCertificate m_certificate; // null: plain TCP
    QSslKey m_key;

protected:
    void incomingConnection(qintptr descriptor) override;
};

// A small HTTP/1.1 server on 127.0.0.1 for the network tests: canned replies per path
// (unknown paths get 404), one request per connection ("Connection: close"), and a count of
// the requests per path. With listenTls it speaks HTTPS with the given certificate.
class CTestHttpServer : public QObject
{
    Q_OBJECT

public:
    explicit CTestHttpServer(QObject *parent = nullptr);
    ~CTestHttpServer() override;

    // Listens on 127.0.0.1 on a free port.
    bool listen();
    // The same over TLS, with a PEM certificate and its unencrypted PEM key.
    bool listenTls(const QString &certificatePath, const QString &keyPath);
    quint16 port() const;
    QString baseUrl() const; // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT"
    QString url(const QString &path) const;

    void setReply(const QString &path, const SCannedReply &reply);
    void setReply(const QString &path, int status, const QByteArray &body);
    void clearReplies();

    int requestCount(const QString &path) const;
    int requestCount() const; // all paths together
    // The request head (request line and headers) last received for `path`.
    QByteArray lastRequest(const QString &path) const;
    // Body bytes written so far for `path`, over all its requests.
    qint64 bytesSent(const QString &path) const;

    // A port on 127.0.0.1 where nobody listens (connections are refused).
    static quint16 refusedPort();

signals:
    void requestReceived(const QString &path);

private:
    void onNewConnection();
    void answer(class QTcpSocket *socket, const QString &path, const SCannedReply &reply);

    QHash<QString, SCannedReply> m_replies;
    QHash<QString, int> m_counts;
    QHash<QString, QByteArray> m_lastRequests;
    QHash<QString, qint64> m_bytesSent;
    CTestTcpServer m_server; // last: its sockets go before the tables they write to
};
