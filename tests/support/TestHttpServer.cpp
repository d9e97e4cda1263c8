// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "support/TestHttpServer.h"

#include <QFile>
#include <QHostAddress>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace
{
// Answers HTTP requests with canned replies over real local sockets. Each accepted descriptor
// becomes a plain or TLS socket; onNewConnection gathers the request head, records it under its
// path, picks the reply and passes it to answer, at once or after a delay. answer writes the head
// and then the body in one of four ways: generated, stalled, in timed pieces or whole. It all runs
// on the event loop of the server's thread, so a test that blocks that thread gets no answers.
QByteArray ReasonPhrase(int status)
{
    switch (status)
    {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}
} // namespace

void CTestTcpServer::incomingConnection(qintptr descriptor)
{
    if (m_certificate.isNull())
    {
        QTcpServer::incomingConnection(descriptor);
        return;
    }
    // The server as parent matters: the destructor of CTestHttpServer finds open sockets among its
    // direct children.
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor))
    {
        delete socket;
        return;
    }
    socket->setLocalCertificate(m_certificate);
    socket->setPrivateKey(m_key);
    // A client that refuses the certificate just drops the connection.
    connect(socket, QOverload<const QList<QSslError> &>::of(&QSslSocket::sslErrors), socket,
            [socket]() { socket->abort(); });
    socket->startServerEncryption();
    // Queued while the handshake is still to come. readyRead fires only for decrypted data, by
    // which time onNewConnection has attached its handler.
    addPendingConnection(socket);
}

CTestHttpServer::CTestHttpServer(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &CTestHttpServer::onNewConnection);
}

CTestHttpServer::~CTestHttpServer()
{
    // Closing first stops new connections. The open sockets are then deleted while the tables
    // their handlers write to still exist. Only direct children are taken, because a QSslSocket
    // may own an inner QTcpSocket that it deletes itself.
    m_server.close();
    qDeleteAll(m_server.findChildren<QTcpSocket *>(QString(), Qt::FindDirectChildrenOnly));
}

bool CTestHttpServer::listen()
{
    // Port 0 lets the system choose a free one, so port() and the URLs are of use only after this
    // succeeds.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

bool CTestHttpServer::listenTls(const QString &certificatePath, const QString &keyPath)
{
    QFile certificate(certificatePath);
    QFile key(keyPath);
    if (!QSslSocket::supportsSsl() || !certificate.open(QIODevice::ReadOnly) ||
        !key.open(QIODevice::ReadOnly))
        return false;
    // Has to be in place before listening, since incomingConnection chooses TLS by the
    // certificate. The key is read as RSA; one of another type comes out null and fails below.
    m_server.m_certificate = QSslCertificate(&certificate, QSsl::Pem);
    m_server.m_key = QSslKey(&key, QSsl::Rsa, QSsl::Pem);
    if (m_server.m_certificate.isNull() || m_server.m_key.isNull())
        return false;
    return listen();
}

quint16 CTestHttpServer::port() const
{
    return m_server.serverPort();
}

QString CTestHttpServer::baseUrl() const
{
    const char *scheme = m_server.m_certificate.isNull() ? "http" : "https";
    return QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1String(scheme)).arg(port());
}

QString CTestHttpServer::url(const QString &path) const
{
    return baseUrl() + path;
}

// Replaces an earlier reply for the path. A request already being answered keeps its own copy.
void CTestHttpServer::setReply(const QString &path, const SCannedReply &reply)
{
    m_replies.insert(path, reply);
}

void CTestHttpServer::setReply(const QString &path, int status, const QByteArray &body)
{
    SCannedReply reply;
    reply.status = status;
    reply.body = body;
    setReply(path, reply);
}

// Only the replies go: from here on every path gets 404 until set again, while counts, last
// requests and sent bytes stay.
void CTestHttpServer::clearReplies()
{
    m_replies.clear();
}

int CTestHttpServer::requestCount(const QString &path) const
{
    return m_counts.value(path);
}

int CTestHttpServer::requestCount() const
{
    int total = 0;
    for (int count : m_counts)
        total += count;
    return total;
}

QByteArray CTestHttpServer::lastRequest(const QString &path) const
{
    return m_lastRequests.value(path);
}

qint64 CTestHttpServer::bytesSent(const QString &path) const
{
    return m_bytesSent.value(path);
}

quint16 CTestHttpServer::refusedPort()
{
    QTcpServer probe;
    // Listens just to have the system name a free port, then gives it back. Nothing reserves the
    // port, so use it soon.
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 1;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

void CTestHttpServer::onNewConnection()
{
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket *socket = m_server.nextPendingConnection())
    {
        // Shared with the handler below, so each connection collects its own head for as long as
        // its socket lives.
        auto head = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket,
                [this, socket, head]()
                {
                    // Holds only because the head is cut right after its blank line further down;
                    // without that cut, a request body arriving with the head would make the next
                    // data count as a second request.
                    if (head->endsWith("\r\n\r\n"))
                        return; // one request per connection; ignore anything after it
                    *head += socket->readAll();
                    const int end = head->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    head->truncate(end + 4);
                    // "GET /a?x=1 HTTP/1.1" gives the path "/a?x=1": the query is part of the key
                    // for replies and counts. A line without a second word is recorded under the
                    // empty path.
                    const QList<QByteArray> requestLine =
                        head->left(head->indexOf("\r\n")).split(' ');
                    const QString path =
                        requestLine.size() >= 2 ? QString::fromLatin1(requestLine[1]) : QString();
                    m_counts[path] += 1;
                    m_lastRequests[path] = *head;
                    // Sent before the reply is looked up, so a directly connected slot can still
                    // set the reply for this very request.
                    emit requestReceived(path);
                    SCannedReply reply;
                    if (m_replies.contains(path))
                        reply = m_replies.value(path);
                    else
                        reply.status = 404, reply.body = "<html>Not Found</html>";
                    // With the socket as context, the answer is dropped if the client's socket is
                    // gone before the delay ends.
                    if (reply.delayMs > 0)
                        QTimer::singleShot(reply.delayMs, socket,
                                           [this, socket, path, reply]()
                                           { answer(socket, path, reply); });
                    else
                        answer(socket, path, reply);
                });
    }
}

void CTestHttpServer::answer(QTcpSocket *socket, const QString &path, const SCannedReply &reply)
{
    // The announced length is that of the full body even when stallAfter sends less, which leaves
    // the client waiting for the rest.
    const qint64 bodySize = reply.generatedSize >= 0 ? reply.generatedSize : reply.body.size();
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + ReasonPhrase(reply.status) + "\r\n";
    if (reply.contentLength)
        head += "Content-Length: " + QByteArray::number(bodySize) + "\r\n";
    head += "Connection: close\r\n";
    for (const auto &header : reply.headers)
        head += header.first + ": " + header.second + "\r\n";
    head += "\r\n";
    socket->write(head);

    auto send = [this, socket, path](const QByteArray &bytes)
    {
        socket->write(bytes);
        // Counts what is handed to the socket, which may be more than the client has received. The
        // head is not included.
        m_bytesSent[path] += bytes.size();
    };

    // The order of these branches settles conflicts: generatedSize wins over stallAfter, and that
    // over chunkSize.
    if (reply.generatedSize >= 0)
    {
        // Made as the client takes it, so a huge body never sits in the test's memory.
        auto left = std::make_shared<qint64>(reply.generatedSize);
        auto pump = [socket, left, send]()
        {
            const qint64 piece = 64 * 1024;
            // Keeps about 256 KiB queued at most and leaves the rest for the next bytesWritten. A
            // body of 200 KiB goes out as 64, 64, 64 and 8.
            while (*left > 0 && socket->bytesToWrite() < 4 * piece)
            {
                const qint64 n = qMin(piece, *left);
                send(QByteArray(static_cast<int>(n), 'x'));
                *left -= n;
            }
            if (*left == 0)
            {
                *left = -1;
                // The -1 set before this keeps later bytesWritten signals from closing again.
                // disconnectFromHost still sends what is queued before it closes.
                socket->disconnectFromHost();
            }
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, pump);
        // The first call starts the flow; after it, each drained write calls for more. A size of 0
        // closes right here.
        pump();
    }
    else if (reply.stallAfter >= 0)
    {
        // No close follows: the connection stays open until the client leaves or the server is
        // destroyed. With 0, only the head is sent.
        send(reply.body.left(reply.stallAfter));
    }
    else if (reply.chunkSize > 0)
    {
        auto offset = std::make_shared<int>(0);
        // Owned by the socket, so no piece is sent after the connection is gone.
        auto *timer = new QTimer(socket);
        timer->setInterval(reply.chunkIntervalMs);
        const QByteArray body = reply.body;
        const int chunk = reply.chunkSize;
        auto next = [socket, timer, offset, body, chunk, send]()
        {
            send(body.mid(*offset, chunk));
            *offset += chunk;
            if (*offset >= body.size())
            {
                timer->stop();
                socket->disconnectFromHost();
            }
        };
        connect(timer, &QTimer::timeout, socket, next);
        if (body.isEmpty())
            socket->disconnectFromHost();
        else
        {
            // The first piece goes without waiting. With 10 bytes in pieces of 4, the client gets
            // 4 now, then 4 and 2 on the timer; the offset reaches 12 and the connection closes.
            // The timer is started only if something is left.
            next();
            if (*offset < body.size())
                timer->start();
        }
    }
    else
    {
        send(reply.body);
        socket->disconnectFromHost();
    }
}
