// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "support/TestHttpServer.h"
#include "support/ui/TestPedalWindow.h"
#include "support/ui/UiTestSupport.h"

#include "base/CommonServices.h"
#include "device/MidiBackends.h"
#include "net/UpdateCheck.h"
#include "net/UpdateServer.h"
#include "ui/PendrelQT.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSslSocket>

#include <memory>

// Runs the pedal window's update check against a local HTTP server and looks at what the user is
// asked, told or sent to. A test cans the reply for the version file, then StartWindow points the
// config at the server, builds the window and waits for the network reply. After that the test
// reads the recorded prompts and the server's request counts. The reply and the prompt answer must
// be in place before StartWindow, because building the window is what sets off the check. The
// smaller tests call the address, parsing and version functions directly.
Q_DECLARE_METATYPE(PromptAnswer)

namespace
{
const char kVersionFile[] = "/Marvane/Pendrel/ExeInfo.txt";
// Compared with the address handed to the browser, and used to count requests the program itself
// must not make.
const char kInstaller[] = "/Marvane/Pendrel/Marvane.exe";
const char kBaseKey[] = "/Config/UpdateServerBaseUrl";
} // namespace

class TestNetUpdateCheck : public QObject
{
    Q_OBJECT

    std::unique_ptr<CTestHttpServer> m_server;
    // Outcome of the last StartWindow. QVERIFY contains a bare return, so it cannot stand in a
    // helper that returns a window; tests verify this flag themselves straight after the call.
    bool m_bAnswered = false;

    // Builds the window against `base` and waits until its check has been answered.
    std::unique_ptr<PendrelQT> StartWindow(const QString &base)
    {
        // Has to come before the window is built, as the check reads its address from the config.
        WriteConfig(kBaseKey, base);
        auto window = std::make_unique<CPedalWindow>();
        m_bAnswered = false;
        // Without a network manager there is nothing to wait for. The flag stays false, so the
        // caller fails at its QVERIFY instead of on a null pointer here.
        if (!window->m_pUpdateNet)
            return window;
        // Connected after the window's own slot, so it fires once the slot has run.
        QSignalSpy answered(window->m_pUpdateNet, &QNetworkAccessManager::finished);
        // Runs the event loop for up to 10 seconds. A failed request also ends in finished(), so
        // true means the check is over, not that it succeeded.
        m_bAnswered = answered.wait(10000);
        return window;
    }

private slots:
    void initTestCase()
    {
        // QSignalSpy stores the signal's arguments as variants, which needs the pointer type known
        // to the meta-type system.
        qRegisterMetaType<QNetworkReply *>();
        // The window also looks for a pedal: give it a MIDI service with no pedal on it, so
        // these tests do not depend on the machine's MIDI. Kept until the process ends, as
        // the window's detection thread may still ask it for ports.
        SetMidiBackend(
            NewSocketMidiBackend((TestDir() + "/no-pedal.sock").toStdString()).release());
    }
    // Runs before every data row too, so request counts and recorded prompts start from zero for
    // each row.
    void init()
    {
        TestPrompts().clear();
        m_server = std::make_unique<CTestHttpServer>();
        QVERIFY(m_server->listen());
    }
    void cleanup()
    {
        m_server.reset();
        // An empty setting selects the built-in address, as the first row of baseUrl_data shows,
        // so the closed server's port does not leak into the next test.
        WriteConfig(kBaseKey, QString());
        TestPrompts().clear();
    }

    void baseUrl_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("base");
        QTest::newRow("not set") << QString() << QStringLiteral("https://updates.pendrel.invalid");
        QTest::newRow("blank") << QStringLiteral("  ")
                               << QStringLiteral("https://updates.pendrel.invalid");
        QTest::newRow("set") << QStringLiteral("http://127.0.0.1:8080")
                             << QStringLiteral("http://127.0.0.1:8080");
        // Both slashes go, since the paths appended to the base begin with a slash of their own.
        QTest::newRow("trailing slash dropped") << QStringLiteral("http://example.test:81//")
                                                << QStringLiteral("http://example.test:81");
    }
    void baseUrl()
    {
        QFETCH(QString, setting);
        QFETCH(QString, base);
        WriteConfig(kBaseKey, setting);
        QCOMPARE(UpdateServerBaseUrl(), base);
    }

    // The rows pin down one rule: everything after the first "version=" must be a single finite
    // number, apart from a closing line end. Text in front is ignored.
    void parseVersion_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<float>("version");
        QTest::newRow("exactly version=1.9") << QByteArray("version=1.9") << true << 1.9f;
        QTest::newRow("line end after the number") << QByteArray("version=1.9\r\n") << true << 1.9f;
        QTest::newRow("text before")
            << QByteArray("Marvane Pendrel\nversion=2.05") << true << 2.05f;
        // The search stops at the first key, which leaves "1.5 version=2.0" to convert, and that
        // is not a number.
        QTest::newRow("first occurrence counts")
            << QByteArray("version=1.5 version=2.0") << false << 0.0f;
        QTest::newRow("another line after")
            << QByteArray("version=2.0\nnotes=faster") << false << 0.0f;
        QTest::newRow("upper case key") << QByteArray("Version=2.0") << false << 0.0f;
        QTest::newRow("no key") << QByteArray("2.0") << false << 0.0f;
        QTest::newRow("empty body") << QByteArray() << false << 0.0f;
        QTest::newRow("nothing after the key") << QByteArray("version=") << false << 0.0f;
        QTest::newRow("not a number") << QByteArray("version=abc") << false << 0.0f;
        // The largest float is about 3.4e38, so 1e40 has no finite value to return.
        QTest::newRow("too large for a float") << QByteArray("version=1e40") << false << 0.0f;
        QTest::newRow("infinity") << QByteArray("version=inf") << false << 0.0f;
        QTest::newRow("not valid UTF-8") << QByteArray("version=\xff\xfe") << false << 0.0f;
    }
    void parseVersion()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(float, version);
        // A start value that no row expects, so a parser that reports success without storing a
        // number fails the comparison. For refused bodies the output is not looked at.
        float parsed = -1.0f;
        QCOMPARE(ParsePublishedVersion(body, parsed), ok);
        if (ok)
            QCOMPARE(parsed, version);
    }

    // The check rows are built around this number: 1.81 is just above it and asks, 1.8 equals it
    // and does not.
    void ownVersion() { QCOMPARE(OwnVersion(), 1.8f); }

    void check_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("question"); // empty: nothing is asked

        // The question shows two decimals whatever the file contains, so 1.9 becomes V1.90.
        QTest::newRow("1.9 asks")
            << 200 << QByteArray("version=1.9")
            << "A new version(V1.90) is available, would you like to download ?";
        QTest::newRow("1.81 asks")
            << 200 << QByteArray("version=1.81")
            << "A new version(V1.81) is available, would you like to download ?";
        QTest::newRow("12.5 asks")
            << 200 << QByteArray("name=Pendrel\nversion=12.5\n")
            << "A new version(V12.50) is available, would you like to download ?";
        QTest::newRow("1.8 is not newer") << 200 << QByteArray("version=1.8") << QString();
        QTest::newRow("older") << 200 << QByteArray("version=1.7") << QString();
        QTest::newRow("2.0 and another line")
            << 200 << QByteArray("version=2.0\nnotes=faster") << QString();
        QTest::newRow("no version") << 200 << QByteArray("Marvane") << QString();
        QTest::newRow("empty file") << 200 << QByteArray() << QString();
        // 9.9 would be newer than the program, so the status code alone must keep the question
        // away. The 302 and 500 rows work the same way.
        QTest::newRow("404 page with a version") << 404 << QByteArray("version=9.9") << QString();
        QTest::newRow("redirect page with a version")
            << 302 << QByteArray("version=9.9") << QString();
        QTest::newRow("500") << 500 << QByteArray("version=9.9") << QString();
        // 11 bytes of version and 71680 spaces make 71691 bytes. The body begins with a newer
        // version and still must not lead to a question.
        QTest::newRow("oversized file")
            << 200 << QByteArray(70 * 1024, ' ').prepend("version=9.9") << QString();
    }
    void check()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, question);
        m_server->setReply(kVersionFile, status, body);

        auto window = StartWindow(m_server->baseUrl());
        QVERIFY(m_bAnswered);
        // Exactly one request in every row, so an error status or unusable body is not followed by
        // a retry.
        QCOMPARE(m_server->requestCount(kVersionFile), 1);
        QVERIFY(TestPrompts().m_messages.isEmpty());
        QVERIFY(TestPrompts().m_urls.isEmpty()); // the prompts answer No
        if (question.isEmpty())
        {
            QVERIFY2(TestPrompts().m_questions.isEmpty(),
                     qPrintable(TestPrompts().m_log.join('\n')));
            return;
        }
        QCOMPARE(TestPrompts().m_questions.size(), 1);
        const SPromptQuestion &asked = TestPrompts().m_questions.first();
        QCOMPARE(asked.text, question);
        QCOMPARE(asked.title, QStringLiteral("New version..."));
        QCOMPARE(asked.icon, PromptIcon::Question);
        // The cast gives both sides the same type, which QCOMPARE requires.
        QCOMPARE(asked.parent, static_cast<QWidget *>(window.get()));
        QCOMPARE(asked.defaultButton, PromptDefault::Yes);
    }

    void yesOpensInstaller()
    {
        m_server->setReply(kVersionFile, 200, "version=1.9");
        // Queued first because the question is asked and answered inside the window's slot, before
        // StartWindow returns.
        TestPrompts().m_answers.push_back(PromptAnswer::Yes);
        auto window = StartWindow(m_server->baseUrl());
        QVERIFY(m_bAnswered);
        QCOMPARE(TestPrompts().m_questions.size(), 1);
        QCOMPARE(TestPrompts().m_urls.size(), 1);
        QCOMPARE(TestPrompts().m_urls.first(), QUrl(m_server->baseUrl() + kInstaller));
        // The browser fetches the installer; the program itself does not.
        QCOMPARE(m_server->requestCount(kInstaller), 0);
        QVERIFY(TestPrompts().m_messages.isEmpty());
        QVERIFY(window->isEnabled());
    }

    void noOrCloseDoesNothing_data()
    {
        QTest::addColumn<PromptAnswer>("answer");
        QTest::newRow("no") << PromptAnswer::No;
        QTest::newRow("closed") << PromptAnswer::Closed;
    }
    void noOrCloseDoesNothing()
    {
        QFETCH(PromptAnswer, answer);
        m_server->setReply(kVersionFile, 200, "version=1.9");
        TestPrompts().m_answers.push_back(answer);
        auto window = StartWindow(m_server->baseUrl());
        QVERIFY(m_bAnswered);
        QCOMPARE(TestPrompts().m_questions.size(), 1);
        QVERIFY(TestPrompts().m_urls.isEmpty());
        QVERIFY(TestPrompts().m_messages.isEmpty());
        // The one request is for the version file; declining causes no further traffic.
        QCOMPARE(m_server->requestCount(), 1);
    }

    // A refused connection still finishes the request, with an error, so the wait succeeds while
    // the prompt log stays empty.
    void unreachableServerShowsNothing()
    {
        auto window =
            StartWindow(QStringLiteral("http://127.0.0.1:%1").arg(CTestHttpServer::refusedPort()));
        QVERIFY(m_bAnswered);
        QVERIFY(window->m_pUpdateNet);
        QVERIFY(TestPrompts().m_log.isEmpty());
    }

    void untrustedCertificateShowsNothing()
    {
        if (!QSslSocket::supportsSsl())
            QSKIP("this Qt has no TLS support");
        CTestHttpServer tls;
        QVERIFY(tls.listenTls(PENDREL_TEST_DATA_DIR "/tls/test-only-selfsigned.crt",
                              PENDREL_TEST_DATA_DIR "/tls/test-only-selfsigned.key"));
        tls.setReply(kVersionFile, 200, "version=9.9");
        auto window = StartWindow(tls.baseUrl());
        QVERIFY(m_bAnswered);
        // The handshake fails on the self-signed certificate before any HTTP request is sent, so
        // the server has nothing to count.
        QCOMPARE(tls.requestCount(kVersionFile), 0);
        QVERIFY(TestPrompts().m_log.isEmpty());
    }

    void stalledServerDoesNotHoldTheWindow()
    {
        // The window is built and usable while the server has not answered yet.
        SCannedReply never;
        never.body = "version=9.9";
        // Far longer than the test runs. StartWindow is not used here, since it would wait its
        // full 10 seconds for a reply that does not come.
        never.delayMs = 60000;
        m_server->setReply(kVersionFile, never);
        WriteConfig(kBaseKey, m_server->baseUrl());
        CPedalWindow window;
        // Waits for the request to arrive, which proves the check is under way. The window is then
        // destroyed with that request still open.
        QTRY_COMPARE(m_server->requestCount(kVersionFile), 1);
        QVERIFY(TestPrompts().m_log.isEmpty());
    }
};

PENDREL_UI_TEST_MAIN(TestNetUpdateCheck)
#include "test_net_update_check.moc"
