#include "net/CMyHttp.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

CMyHttp *CMyHttp::Instance()
{
    // Never destroyed: callers may still hold the pointer while the process winds down.
    static CMyHttp *instance = new CMyHttp;
    return instance;
}

CMyHttp::CMyHttp() : QObject(nullptr), m_pManager(new QNetworkAccessManager(nullptr)) {}

CMyHttp::~CMyHttp()
{
    delete m_pManager;
}

void CMyHttp::SetTransferTimeout(int milliseconds)
{
    // Qt reads 0 as "no limit"; a dead server must never freeze the caller.
    m_nTransferTimeoutMs = milliseconds < 1 ? 1 : milliseconds;
}

bool CMyHttp::Get(const QString &url, QByteArray &data, qint64 maxSize)
{
    data.clear();
    if (m_bBusy)
    {
        // An inner call would otherwise be read as the end of the outer call's wait.
        m_strError = QStringLiteral("another download is in progress");
        return false;
    }
    m_strError.clear();
    m_bBusy = true;

    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(m_nTransferTimeoutMs);

    QNetworkReply *reply = m_pManager->get(request);
    QByteArray body;
    bool tooLarge = false;
    // Take the body as it arrives, so the limit holds for what is actually in memory.
    const QMetaObject::Connection reading = connect(reply, &QNetworkReply::readyRead, reply,
                                                    [&]()
                                                    {
                                                        if (tooLarge)
                                                            return;
                                                        body += reply->readAll();
                                                        if (body.size() > maxSize)
                                                        {
                                                            tooLarge = true;
                                                            body.clear();
                                                            reply->abort();
                                                        }
                                                    });

    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();

    bool ok = false;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (tooLarge)
    {
        m_strError = QStringLiteral("reply larger than %1 bytes").arg(maxSize);
    }
    else if (reply->error() == QNetworkReply::OperationCanceledError)
    {
        // Nothing else aborts the reply: the transfer timeout ran out.
        m_strError = QStringLiteral("no data for %1 ms").arg(m_nTransferTimeoutMs);
    }
    else if (reply->error() != QNetworkReply::NoError)
    {
        m_strError = reply->errorString();
    }
    else if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299))
    {
        // A redirect's page is not the file that was asked for.
        m_strError = QStringLiteral("HTTP status %1").arg(status.toInt());
    }
    else
    {
        body += reply->readAll();
        if (body.size() > maxSize)
        {
            m_strError = QStringLiteral("reply larger than %1 bytes").arg(maxSize);
        }
        else
        {
            data = body;
            ok = true;
        }
    }

    // The reader refers to this call's locals.
    disconnect(reading);
    reply->deleteLater();
    m_bBusy = false;
    return ok;
}
