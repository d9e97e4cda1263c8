// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// The window on a real X server (Xvfb): mapped, painted and answering input within a second
// of its creation, whatever the update server does, and the firmware list filled when a slow
// server finally answers. Nothing of the network is waited for on the GUI thread.
#include "support/MidiBackendGuard.h"
#include "support/SimProcess.h"
#include "support/TestHttpServer.h"
#include "support/ui/TestPedalWindow.h"
#include "support/ui/UiTestSupport.h"

#include "base/CommonServices.h"
#include "device/CUSBPort.h"
#include "device/MidiBackends.h"
#include "ui/PendrelQT.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <optional>

#include <memory>

namespace
{
const char kListPath[] = "/vostel_update/Firmware/path.xml";
const char kVersionPath[] = "/Marvane/Pendrel/ExeInfo.txt";

// Counts the window's paint events.
class CPaintCounter : public QObject
{
public:
    int m_nPaints = 0;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++m_nPaints;
        return QObject::eventFilter(watched, event);
    }
};
} // namespace

class TestWindowStart : public QObject
{
    Q_OBJECT

    QProcess m_sim;
    QString m_socket;
    std::unique_ptr<CMidiBackend> m_backend;
    std::optional<CMidiBackendGuard> m_backendGuard;

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != "xcb")
            QSKIP("needs an X server: CTest runs this test under xvfb-run when it is installed");
        m_socket = TestDir() + "/pedal.sock";
        QVERIFY(StartSim(m_sim, {"--model", "10002", "--socket", m_socket}, m_socket));
        m_backend = NewSocketMidiBackend(QFile::encodeName(m_socket).toStdString());
        m_backendGuard.emplace(m_backend.get());
    }
    void cleanupTestCase()
    {
        m_backendGuard.reset();
        StopSim(m_sim);
    }

    void opensAtOnce_data()
    {
        QTest::addColumn<SCannedReply>("list");
        QTest::addColumn<bool>("listComes");
        const QByteArray xml =
            "<root><dir name=\"TempoBox_10002\"><file>TempoBox_10002_v1.1.0</file></dir></root>";
        SCannedReply silent;
        silent.body = xml;
        silent.delayMs = 600000; // accepts, never answers
        QTest::newRow("server that never answers") << silent << false;
        SCannedReply trickle;
        trickle.body = xml;
        trickle.chunkSize = 1;
        trickle.chunkIntervalMs = 10000; // a byte every 10 s
        QTest::newRow("server that trickles") << trickle << false;
        SCannedReply slow;
        slow.body = xml;
        slow.delayMs = 1500;
        QTest::newRow("slow server") << slow << true;
    }
    void opensAtOnce()
    {
        QFETCH(SCannedReply, list);
        QFETCH(bool, listComes);
        CTestHttpServer server;
        QVERIFY(server.listen());
        server.setReply(kListPath, list);
        server.setReply(kVersionPath, list); // the update check meets the same server
        WriteConfig("/Config/UpdateServerBaseUrl", server.baseUrl());

        QElapsedTimer sinceLaunch;
        sinceLaunch.start();
        CPedalWindow window(false);
        CPaintCounter paints;
        window.installEventFilter(&paints);
        window.ShowAndConnect();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 1000));
        QTRY_VERIFY_WITH_TIMEOUT(paints.m_nPaints > 0, 1000);
        // The pedal is found right after the window is up; the list is still on its way.
        QTRY_COMPARE_WITH_TIMEOUT(window.windowTitle(),
                                  QString("Marvane V1.8 - (Connected - TEMPO BOX, Ver=V1.0.0)"),
                                  1000);
        QVERIFY(window.m_pListFetch);
        // Input is answered: a click on the firmware tab switches to it.
        QTabBar *tabs = window.ui.propSheet->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(1).center());
        QCOMPARE(window.ui.propSheet->currentIndex(), 1);
        bool looped = false;
        QTimer::singleShot(0, &window, [&] { looped = true; });
        QTRY_VERIFY_WITH_TIMEOUT(looped, 1000);
        const qint64 ms = sinceLaunch.elapsed();
        QVERIFY2(ms < 1000, qPrintable(QString::number(ms)));
        if (listComes)
            QTRY_COMPARE_WITH_TIMEOUT(window.ui.m_comNewSoftware->count(), 1, 10000);
        else
            QCOMPARE(window.ui.m_comNewSoftware->count(), 0);
        window.m_pUSBPort->close();
    }
};

PENDREL_UI_TEST_MAIN(TestWindowStart)
#include "test_window_start.moc"
