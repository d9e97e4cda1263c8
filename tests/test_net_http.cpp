// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "support/TestHttpServer.h"
#include "support/TestSupport.h"

#include "net/CHttpFetch.h"
#include "net/CMyHttp.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include <memory>

namespace
{
// Sets only the status and the body; the other fields keep the defaults of SCannedReply. Tests
// that need pieces, delays, stalls or a missing Content-Length change those fields on the returned
// copy.
SCannedReply Reply(int status, const QByteArray &body)
{
    SCannedReply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

// Gives the same bytes on every call, so one call can feed the server and another the expected
// value. As 37 is odd, any 256 bytes in a row hold each byte value once, NUL, CR and LF among
// them. Index 0 gives 11, index 1 gives 48, and index 7 gives 270, which the mask cuts to 14.
QByteArray Binary(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 37 + 11) & 0xFF);
    return bytes;
}
} // namespace

// Each data row gets its own server, but CMyHttp is one object that all tests share. Whatever a
// test changes on it lasts until init() or cleanup() puts it back.
class TestNetHttp : public QObject
{
    Q_OBJECT

    CTestHttpServer *m_server = nullptr;
    // Used only where a test drives CHttpFetch directly; the other tests go through CMyHttp. It
    // lives as long as the test object, so it outlasts any fetch local to a test function.
    std::unique_ptr<QNetworkAccessManager> m_nam{new QNetworkAccessManager};

private slots:
    // Qt Test runs this before every data row, but after the matching _data function. m_server is
    // therefore null in the _data functions: their rows may hold replies or paths, but no URL of
    // this server.
    void init()
    {
        m_server = new CTestHttpServer;
        QVERIFY(m_server->listen());
        CMyHttp::Instance()->SetTransferTimeout(CMyHttp::kDefaultTransferTimeoutMs);
    }
    // Also runs when a QVERIFY or QCOMPARE has left the test function early, so tests can shorten
    // the shared timeout without restoring it themselves.
    void cleanup()
    {
        delete m_server;
        m_server = nullptr;
        CMyHttp::Instance()->SetTransferTimeout(CMyHttp::kDefaultTransferTimeoutMs);
    }

    void instanceIsOneObject()
    {
        QVERIFY(CMyHttp::Instance() != nullptr);
        QCOMPARE(CMyHttp::Instance(), CMyHttp::Instance());
        QVERIFY(!CMyHttp::Instance()->IsBusy());
    }

    // The body column is what the caller must end up with, not what the server sends: the error
    // rows send a page and still expect empty data.
    void get_data()
    {
        QTest::addColumn<SCannedReply>("reply");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("body");

        QTest::newRow("200 with a body")
            << Reply(200, "root\npath.xml\n") << true << QByteArray("root\npath.xml\n");
        QTest::newRow("200 with an empty body") << Reply(200, "") << true << QByteArray();
        QTest::newRow("binary body kept byte for byte")
            << Reply(200, Binary(70000)) << true << Binary(70000);
        // 17 letters in steps of 4 make five pieces, the last a single letter, so both the joining
        // and the short tail are covered.
        SCannedReply pieces = Reply(200, "abcdefghijklmnopq");
        pieces.chunkSize = 4;
        pieces.chunkIntervalMs = 5;
        QTest::newRow("body in pieces") << pieces << true << QByteArray("abcdefghijklmnopq");
        // With no Content-Length, only the closing of the connection marks the end of the body.
        SCannedReply untilClose = Reply(200, "ends when closed");
        untilClose.contentLength = false;
        QTest::newRow("body without length")
            << untilClose << true << QByteArray("ends when closed");
        QTest::newRow("404 page") << Reply(404, "<html>Not Found</html>") << false << QByteArray();
        QTest::newRow("403") << Reply(403, "no") << false << QByteArray();
        QTest::newRow("500") << Reply(500, "broken") << false << QByteArray();
        // get() serves a good 200 page at /elsewhere. Following the redirect would thus turn ok to
        // true and raise that path's request count, and either one fails the row.
        SCannedReply moved = Reply(302, "<html>moved</html>");
        moved.headers << qMakePair(QByteArray("Location"), QByteArray("/elsewhere"));
        QTest::newRow("redirect not followed, not a success") << moved << false << QByteArray();
    }
    void get()
    {
        QFETCH(SCannedReply, reply);
        QFETCH(bool, ok);
        QFETCH(QByteArray, body);
        m_server->setReply("/file", reply);
        m_server->setReply("/elsewhere", 200, "the other file");

        // Filled beforehand to show that Get replaces the contents on success and empties them on
        // failure, rather than appending or leaving old bytes behind.
        QByteArray data = "left over from before";
        QCOMPARE(CMyHttp::Instance()->Get(m_server->url("/file"), data), ok);
        QCOMPARE(data, body);
        QCOMPARE(data.isNull() || data.isEmpty(), body.isEmpty());
        // The error text must be empty exactly when the call succeeded, so an error from an
        // earlier row may not linger on the shared object.
        QCOMPARE(CMyHttp::Instance()->LastError().isEmpty(), ok);
        // A body that ends with the connection may race the close in Qt's HTTP channel,
        // which then sends the request once more; the result must be the same either way.
        if (QByteArray(QTest::currentDataTag()) == "body without length")
            QVERIFY(m_server->requestCount("/file") >= 1 && m_server->requestCount("/file") <= 2);
        else
            QCOMPARE(m_server->requestCount("/file"), 1);
        QCOMPARE(m_server->requestCount("/elsewhere"), 0);
        QVERIFY(!CMyHttp::Instance()->IsBusy());
    }

    // Checks the request line up to its CRLF, so the path must arrive unchanged and with nothing
    // added, such as a query. The other headers are not looked at.
    void requestIsAPlainGet()
    {
        m_server->setReply("/vostel_update/Firmware/path.xml", 200, "<root/>");
        QByteArray data;
        QVERIFY(CMyHttp::Instance()->Get(m_server->url("/vostel_update/Firmware/path.xml"), data));
        const QByteArray head = m_server->lastRequest("/vostel_update/Firmware/path.xml");
        QVERIFY2(head.startsWith("GET /vostel_update/Firmware/path.xml HTTP/1.1\r\n"),
                 head.constData());
    }

    // Three ways to fail without an HTTP answer. The refused port comes from a static function, as
    // no server object exists yet when rows are built.
    void failsWithoutServer_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("refused port")
            << QStringLiteral("http://127.0.0.1:%1/file").arg(CTestHttpServer::refusedPort());
        QTest::newRow("unknown scheme") << QStringLiteral("nosuchscheme://127.0.0.1/file");
        QTest::newRow("empty url") << QString();
    }
    void failsWithoutServer()
    {
        QFETCH(QString, url);
        QByteArray data = "stale";
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!CMyHttp::Instance()->Get(url, data));
        QVERIFY(data.isEmpty());
        QVERIFY(!CMyHttp::Instance()->LastError().isEmpty());
        // The bound lies well under the 15000 ms that init() sets, so a call that sat out the
        // timeout would fail here.
        QVERIFY2(clock.elapsed() < 5000, "a refusal must not wait for the time limit");
        QVERIFY(!CMyHttp::Instance()->IsBusy());
    }

    // Two kinds of silence: one after 10 of 100 body bytes, one before any answer, as the 60 s
    // delay is far longer than the test waits.
    void stallGivesUpAndEventsRun_data()
    {
        QTest::addColumn<SCannedReply>("reply");
        SCannedReply midBody = Reply(200, QByteArray(100, 'b'));
        midBody.stallAfter = 10;
        QTest::newRow("stalls mid-body") << midBody;
        SCannedReply silent = Reply(200, "never sent");
        silent.delayMs = 60000;
        QTest::newRow("never answers") << silent;
    }
    void stallGivesUpAndEventsRun()
    {
        QFETCH(SCannedReply, reply);
        m_server->setReply("/stall", reply);
        CMyHttp::Instance()->SetTransferTimeout(300);

        // Declared before the ticker, whose lambda holds it by reference, so it is destroyed after
        // the ticker.
        int ticks = 0;
        QTimer ticker;
        ticker.setInterval(20);
        connect(&ticker, &QTimer::timeout, [&ticks]() { ++ticks; });
        ticker.start();

        QByteArray data = "stale";
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!CMyHttp::Instance()->Get(m_server->url("/stall"), data));
        const qint64 waited = clock.elapsed();
        QVERIFY(data.isEmpty());
        // The 50 ms below the 300 ms limit leave room for timer inaccuracy. In 300 ms a 20 ms
        // ticker could fire about 15 times; the check below asks for only 5, to allow for a loaded
        // machine.
        QVERIFY2(waited >= 250, qPrintable(QString::number(waited)));
        QVERIFY2(waited < 5000, qPrintable(QString::number(waited)));
        // The wait is a running event loop, not a frozen thread.
        QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
        // A timed-out request must not be sent a second time.
        QCOMPARE(m_server->requestCount("/stall"), 1);
    }

    void slowSteadyTransferIsNotCutOff()
    {
        // The limit is about silence, not the length of the whole transfer.
        SCannedReply slow = Reply(200, QByteArray(8, 's'));
        // Eight bytes 100 ms apart take roughly 700 ms or more, which is past the 450 ms limit,
        // while each single gap stays well below it.
        slow.chunkSize = 1;
        slow.chunkIntervalMs = 100;
        m_server->setReply("/slow", slow);
        CMyHttp::Instance()->SetTransferTimeout(450);
        QByteArray data;
        QVERIFY2(CMyHttp::Instance()->Get(m_server->url("/slow"), data),
                 qPrintable(CMyHttp::Instance()->LastError()));
        QCOMPARE(data, QByteArray(8, 's'));
    }

    void trickleRunsIntoTheTotalLimit()
    {
        // A byte every 100 ms never trips the no-data limit; the total limit ends it.
        SCannedReply trickle = Reply(200, QByteArray(1000, 't'));
        trickle.chunkSize = 1;
        trickle.chunkIntervalMs = 100;
        m_server->setReply("/trickle", trickle);
        // In full the body would take about 100 s. The limits passed with the call leave 2000 ms
        // of allowed silence, which the 100 ms gaps never reach, so only the 400 ms total can end
        // it.
        SHttpLimits limits;
        limits.noDataMs = 2000;
        limits.totalMs = 400;
        QByteArray data;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!CMyHttp::Instance()->Get(m_server->url("/trickle"), data, limits));
        const qint64 waited = clock.elapsed();
        QVERIFY(data.isEmpty());
        QVERIFY2(waited >= 350 && waited < 3000, qPrintable(QString::number(waited)));
        QVERIFY2(CMyHttp::Instance()->LastError().contains("not done within 400 ms"),
                 qPrintable(CMyHttp::Instance()->LastError()));
    }

    // The size divided by the floor rate gives the time needed, which is then held between base
    // and cap: 100 bytes need 100 ms and get 300, 2000 bytes get 2000 ms, and 100000 bytes need
    // 100 s and get 5000 ms.
    void totalLimitFollowsTheSize_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("limit");
        // 1000 bytes per second at least, never below 300 ms, never above 5 s.
        QTest::newRow("small: the base limit") << 100 << 300;
        QTest::newRow("what the size needs") << 2000 << 2000;
        QTest::newRow("large: the cap") << 100000 << 5000;
    }
    void totalLimitFollowsTheSize()
    {
        QFETCH(int, size);
        QFETCH(int, limit);
        SCannedReply reply = Reply(200, QByteArray(size, 'p'));
        reply.stallAfter = 0; // headers (with Content-Length), then nothing
        m_server->setReply("/package", reply);
        SHttpLimits limits;
        // Longer than the 3000 ms the test polls, so the silence after the headers cannot end the
        // fetch first.
        limits.noDataMs = 10000;
        limits.totalMs = 300;
        limits.floorBytesPerSecond = 1000;
        limits.capMs = 5000;
        // Built directly rather than through CMyHttp::Get, which returns only when the transfer is
        // over; here the limit is read while it is still running.
        CHttpFetch fetch(m_nam.get(), m_server->url("/package"), limits);
        // Polls while running the event loop, because the size is known only once the headers have
        // arrived.
        QTRY_COMPARE_WITH_TIMEOUT(fetch.TotalLimitMs(), limit, 3000);
        QVERIFY2(!fetch.IsFinished(), qPrintable(fetch.Error()));
        fetch.Cancel();
        QVERIFY(fetch.Cancelled());
    }

    // At 16 KiB per second the ten-minute cap is reached at 9830400 bytes; a larger package has to
    // arrive faster than the floor rate.
    void packageLimits()
    {
        const SHttpLimits limits = CMyHttp::Instance()->PackageLimits();
        QCOMPARE(limits.floorBytesPerSecond, qint64(16 * 1024));
        QCOMPARE(limits.capMs, 10 * 60 * 1000);
        QCOMPARE(CMyHttp::Instance()->FirmwareListLimits().totalMs, 20000);
        QCOMPARE(CMyHttp::Instance()->VersionFileLimits().totalMs, 20000);
    }

    void transferTimeoutSetter()
    {
        CMyHttp::Instance()->SetTransferTimeout(1234);
        QCOMPARE(CMyHttp::Instance()->TransferTimeout(), 1234);
        // Zero would mean "wait forever" to Qt.
        CMyHttp::Instance()->SetTransferTimeout(0);
        QCOMPARE(CMyHttp::Instance()->TransferTimeout(), 1);
        QCOMPARE(CMyHttp::kDefaultTransferTimeoutMs, 15000);
    }

    // The limit is inclusive: 1000 bytes pass at a limit of 1000 and 1001 do not. Rows without a
    // Content-Length matter because the excess then shows only by counting what arrives.
    void sizeLimit_data()
    {
        QTest::addColumn<SCannedReply>("reply");
        QTest::addColumn<qint64>("maxSize"); // -1: the default limit
        QTest::addColumn<bool>("ok");

        QTest::newRow("exactly at the limit")
            << Reply(200, QByteArray(1000, 'a')) << qint64(1000) << true;
        QTest::newRow("one byte over")
            << Reply(200, QByteArray(1001, 'a')) << qint64(1000) << false;
        SCannedReply noLength = Reply(200, QByteArray(1001, 'a'));
        noLength.contentLength = false;
        QTest::newRow("one byte over, no length") << noLength << qint64(1000) << false;
        // Six pieces of 500 bytes; the third takes the total past 1000.
        SCannedReply pieces = Reply(200, QByteArray(3000, 'a'));
        pieces.chunkSize = 500;
        pieces.chunkIntervalMs = 5;
        QTest::newRow("over in pieces") << pieces << qint64(1000) << false;
        // generatedSize describes the body by its length, so the row need not carry 512 MiB of
        // data.
        SCannedReply huge;
        huge.generatedSize = qint64(512) * 1024 * 1024;
        QTest::newRow("huge body, firmware list limit")
            << huge << CMyHttp::kFirmwareListMaxSize << false;
        SCannedReply hugeNoLength = huge;
        hugeNoLength.contentLength = false;
        QTest::newRow("huge body without length, version file limit")
            << hugeNoLength << CMyHttp::kVersionFileMaxSize << false;
        // Together with the row after it, this pins the default limit to exactly kPackageMaxSize.
        SCannedReply overDefault;
        overDefault.generatedSize = CMyHttp::kPackageMaxSize + 1;
        QTest::newRow("over the default limit") << overDefault << qint64(-1) << false;
        SCannedReply atDefault;
        atDefault.generatedSize = CMyHttp::kPackageMaxSize;
        QTest::newRow("at the default limit") << atDefault << qint64(-1) << true;
    }
    void sizeLimit()
    {
        QFETCH(SCannedReply, reply);
        QFETCH(qint64, maxSize);
        QFETCH(bool, ok);
        m_server->setReply("/big", reply);
        QByteArray data = "stale";
        // A negative maxSize selects the call without a limit argument; it is never passed on to
        // Get.
        const bool result = maxSize < 0
                                ? CMyHttp::Instance()->Get(m_server->url("/big"), data)
                                : CMyHttp::Instance()->Get(m_server->url("/big"), data, maxSize);
        QCOMPARE(result, ok);
        // A generatedSize of zero or more takes the place of the body, so it decides the expected
        // length.
        const qint64 expected =
            reply.generatedSize >= 0 ? reply.generatedSize : qint64(reply.body.size());
        QCOMPARE(qint64(data.size()), ok ? expected : qint64(0));
        // Picks out the 512 MiB rows. The bound is half the size rather than the limit itself,
        // since socket buffers can take in bytes that the client never reads.
        if (reply.generatedSize > qint64(256) * 1024 * 1024)
        {
            // Abandoned early: the server never got to send most of it.
            QVERIFY(m_server->bytesSent("/big") < reply.generatedSize / 2);
        }
    }

    void tlsCertificateIsChecked()
    {
        if (!QSslSocket::supportsSsl())
            QSKIP("this Qt has no TLS support");
        const QString cert = PENDREL_TEST_DATA_DIR "/tls/test-only-selfsigned.crt";
        const QString key = PENDREL_TEST_DATA_DIR "/tls/test-only-selfsigned.key";
        CTestHttpServer tls;
        QVERIFY(tls.listenTls(cert, key));
        tls.setReply("/file", 200, "over tls");

        QByteArray data = "stale";
        QVERIFY(!CMyHttp::Instance()->Get(tls.url("/file"), data));
        QVERIFY(data.isEmpty());
        // The handshake fails before any HTTP is sent, so the server must not have seen a request.
        QCOMPARE(tls.requestCount("/file"), 0);

        // Trusting the certificate lets the same request through, so the refusal above was
        // the certificate check and not a broken server. (Another server: the manager keeps
        // connections per host and port.)
        CTestHttpServer trusted;
        QVERIFY(trusted.listenTls(cert, key));
        trusted.setReply("/file", 200, "over tls");
        QFile certFile(cert);
        QVERIFY(certFile.open(QIODevice::ReadOnly));
        // The default configuration is shared by the whole process. It is put back right after the
        // call and before the QVERIFY2, which would return on failure and leave the certificate
        // trusted for later tests.
        const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
        QSslConfiguration trusting = saved;
        trusting.addCaCertificate(QSslCertificate(&certFile, QSsl::Pem));
        QSslConfiguration::setDefaultConfiguration(trusting);
        const bool ok = CMyHttp::Instance()->Get(trusted.url("/file"), data);
        QSslConfiguration::setDefaultConfiguration(saved);
        QVERIFY2(ok, qPrintable(CMyHttp::Instance()->LastError()));
        QCOMPARE(data, QByteArray("over tls"));
    }

    // The same array is reused, so the second body must replace the first; the counts show that
    // each call reached the server once.
    void twoCallsInARow()
    {
        m_server->setReply("/one", 200, "first");
        m_server->setReply("/two", 200, "second");
        CMyHttp *http = CMyHttp::Instance();
        QByteArray data;
        QVERIFY(http->Get(m_server->url("/one"), data));
        QCOMPARE(data, QByteArray("first"));
        QVERIFY(http->Get(m_server->url("/two"), data));
        QCOMPARE(data, QByteArray("second"));
        QCOMPARE(http, CMyHttp::Instance());
        QCOMPARE(m_server->requestCount("/one"), 1);
        QCOMPARE(m_server->requestCount("/two"), 1);
    }

    void failureThenSuccess()
    {
        // A failed call leaves nothing behind that spoils the next one.
        m_server->setReply("/missing", 404, "gone");
        m_server->setReply("/there", 200, "here");
        QByteArray data;
        QVERIFY(!CMyHttp::Instance()->Get(m_server->url("/missing"), data));
        QVERIFY(CMyHttp::Instance()->Get(m_server->url("/there"), data));
        QCOMPARE(data, QByteArray("here"));
    }

    void overlappingCallRefused()
    {
        // The 300 ms delay keeps the outer call waiting in its event loop when the 50 ms timer
        // fires, so the inner Get runs nested inside the outer one.
        SCannedReply slow = Reply(200, "outer body");
        slow.delayMs = 300;
        m_server->setReply("/outer", slow);
        m_server->setReply("/inner", 200, "inner body");

        // The starting values are the opposite of what is expected, so a callback that never ran
        // cannot pass for a refusal.
        bool innerRan = false;
        bool innerOk = true;
        bool busyInside = false;
        QByteArray innerData = "stale";
        qint64 innerTook = -1;
        QTimer::singleShot(50,
                           [&]()
                           {
                               innerRan = true;
                               busyInside = CMyHttp::Instance()->IsBusy();
                               QElapsedTimer clock;
                               clock.start();
                               innerOk =
                                   CMyHttp::Instance()->Get(m_server->url("/inner"), innerData);
                               innerTook = clock.elapsed();
                           });

        QByteArray outerData;
        QVERIFY(CMyHttp::Instance()->Get(m_server->url("/outer"), outerData));
        QCOMPARE(outerData, QByteArray("outer body"));

        QVERIFY(innerRan);
        QVERIFY(busyInside);
        QVERIFY(!innerOk);
        QVERIFY(innerData.isEmpty());
        // About 250 ms of the outer delay remain when the inner call starts, so waiting for the
        // outer one to finish would break this bound.
        QVERIFY2(innerTook < 100, "refused at once, not after waiting");
        QCOMPARE(m_server->requestCount("/inner"), 0);

        // Once the outer call is over, the same request goes through.
        QVERIFY(CMyHttp::Instance()->Get(m_server->url("/inner"), innerData));
        QCOMPARE(innerData, QByteArray("inner body"));
    }
};

PENDREL_TEST_MAIN(TestNetHttp)
#include "test_net_http.moc"
