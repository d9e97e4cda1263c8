// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// The connection monitor of the window: title and buttons per connection state, the
// raw-mode messages, plugging and unplugging the simulated pedal, a machine without MIDI.

#include "support/MidiBackendGuard.h"
#include "support/PortTestAccess.h"
#include "support/SimProcess.h"
#include "support/TestHttpServer.h"
#include "support/ui/TestPedalWindow.h"
#include "support/ui/UiTestSupport.h"

#include "base/CommonServices.h"

#include "device/CUSBPort.h"
#include "device/MidiBackends.h"
#include "device/PortLock.h"
#include "simulator/CSimMidiBackend.h"
#include "ui/PendrelQT.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimerEvent>
#include <optional>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
const QString kNoDevice = "Marvane V1.8 - (No device connected !)";
const QString kReplug = "Please replug the USB cable to enter update mode!";
const QString kManual =
    "You should enter update mode first! For how to enter update mode, please refer to the manual";

// The detection thread's flag, waited for without processing events, so that the window's
// own timer cannot take it first; the test then delivers the tick itself.
bool WaitForPortChange(PendrelQT &window, int ms = 4000)
{
    QElapsedTimer timer;
    timer.start();
    while (!window.m_bMidiOutChanged.load())
    {
        if (timer.elapsed() > ms)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void Tick(PendrelQT &window)
{
    QTimerEvent event(window.m_nTimerId);
    QCoreApplication::sendEvent(&window, &event);
}

struct SButtons
{
    bool upload, download, del, open, update;
};

SButtons Buttons(PendrelQT &window)
{
    return {window.ui.m_btnUpload->isEnabled(), window.ui.m_btnDownload->isEnabled(),
            window.ui.m_btnDelete->isEnabled(), window.ui.m_btnOpen->isEnabled(),
            window.ui.m_btnUpdate->isEnabled()};
}

bool AllDisabled(PendrelQT &window)
{
    const SButtons b = Buttons(window);
    return !b.upload && !b.download && !b.del && !b.open && !b.update;
}

// Scripted prompts that run a callback inside the message box, where the real box runs a
// nested event loop.
class CHookPrompts : public CScriptedPrompts
{
public:
    void showMessage(const QString &text) override
    {
        CScriptedPrompts::showMessage(text);
        if (m_hook)
        {
            auto hook = std::move(m_hook);
            m_hook = nullptr;
            hook();
        }
    }
    std::function<void()> m_hook;
};

const std::vector<uint8_t> kSwitchFrame = {0xF0, 0x59, 0x21, 0x00, 0x21, 0xF7};

// The window on clocks of the test's own: the detection thread's 200 ms between polls pass
// in a millisecond, and with the in-process simulator the transport's reply waits run on
// its manual clock, so that a scan's time-outs cost no real time either.
class CTestWindow : private STestPedalHolder, public PendrelQT
{
public:
    explicit CTestWindow(CSimMidiBackend *sim = nullptr) : PendrelQT(*m_testPedal, nullptr, false)
    {
        m_detectSleep = [this](std::chrono::milliseconds)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return !m_bStopDetect.load();
        };
        if (sim)
        {
            m_clock = std::make_unique<CSimIdleClock>(*sim);
            sim->setManualClock(true);
            m_pUSBPort->set_idle_clock(m_clock.get());
        }
        StartConnectionMonitor();
    }
    ~CTestWindow() override
    {
        StopConnectionMonitor();
        m_pUSBPort->set_idle_clock(nullptr);
    }

private:
    std::unique_ptr<CSimIdleClock> m_clock;
};
} // namespace

class TestMonitor : public QObject
{
    Q_OBJECT

    std::unique_ptr<CSimMidiBackend> m_backend;
    std::optional<CMidiBackendGuard> m_backendGuard;
    // The update server the window asks for its firmware list (404 unless a test serves it).
    std::unique_ptr<CTestHttpServer> m_server;

    std::shared_ptr<CPedalSimulator> plug(uint32_t model, uint32_t version = 0x00010203,
                                          bool raw = false)
    {
        auto pedal = std::make_shared<CPedalSimulator>(model, version, raw);
        m_backend->plug(pedal);
        return pedal;
    }

private slots:
    void initTestCase()
    {
        m_server = std::make_unique<CTestHttpServer>();
        QVERIFY(m_server->listen());
        WriteConfig("/Config/UpdateServerBaseUrl", m_server->baseUrl());
    }

    void init()
    {
        m_server->clearReplies();
        m_backend = std::make_unique<CSimMidiBackend>();
        m_backendGuard.emplace(m_backend.get());
        TestPrompts().clear();
    }
    void cleanup()
    {
        m_backendGuard.reset();
        m_backend.reset();
    }

    void stateTable_data()
    {
        QTest::addColumn<bool>("plugged");
        QTest::addColumn<uint32_t>("model");
        QTest::addColumn<uint32_t>("version");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("songs");
        QTest::addColumn<bool>("firmware");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("status");
        QTest::newRow("not connected") << false << 0u << 0u << kNoDevice << false << false << 0
                                       << "No pedal found. Plug the pedal in with its USB cable.";
        QTest::newRow("known model with songs")
            << true << 10002u << 0x00010203u << "Marvane V1.8 - (Connected - TEMPO BOX, Ver=V1.2.3)"
            << true << true << 30 << "Connected to TEMPO BOX: no songs stored.";
        QTest::newRow("loop record model")
            << true << 10003u << 0x00020A00u
            << "Marvane V1.8 - (Connected - SMALL CYCLE, Ver=V2.10.0)" << true << true << 1
            << "Connected to SMALL CYCLE: no songs stored.";
        QTest::newRow("model without songs")
            << true << 10001u << 0x00010000u << "Marvane V1.8 - (Connected - ZR-07, Ver=V1.0.0)"
            << false << true << 0
            << "Connected to ZR-07. This model keeps no songs; its firmware can be updated.";
        QTest::newRow("unidentified pedal, row 0")
            << true << 0xFFFFFFFFu << 0xFFFFFFFFu
            << "Marvane V1.8 - (Connected - Unknown Device, Ver=V255.255.255)" << false << true << 0
            << "Connected to Unknown Device. This model keeps no songs; its firmware can be "
               "updated.";
        QTest::newRow("model not in the table")
            << true << 12345u << 0x00010203u << "Marvane V1.8 - (Unknown device connected !)"
            << false << true << 0
            << "Connected to a pedal of a model this program does not know (id 12345). Its "
               "firmware can be updated from a local file.";
    }
    void stateTable()
    {
        QFETCH(bool, plugged);
        QFETCH(uint32_t, model);
        QFETCH(uint32_t, version);
        QFETCH(QString, title);
        QFETCH(bool, songs);
        QFETCH(bool, firmware);
        QFETCH(int, rows);
        QFETCH(QString, status);
        if (plugged)
            plug(model, version);
        CTestWindow window(m_backend.get());
        QCOMPARE(window.windowTitle(), title);
        QCOMPARE(window.ui.m_labelStatus->text(), status);
        QCOMPARE(window.ui.m_lstSong->count(), rows);
        QCOMPARE(window.m_pUSBPort->mode(), plugged ? int(PortPacket) : int(PortClosed));
        // One rule for the buttons: import into the current row (row 0) of a pedal that keeps
        // songs; no song stored, so nothing to export or delete.
        window.UpdateDeviceControls();
        const SButtons b = Buttons(window);
        QCOMPARE(window.ui.m_lstSong->currentRow(), rows > 0 ? 0 : -1);
        QCOMPARE(b.upload, false);
        QCOMPARE(b.download, songs);
        QCOMPARE(b.del, false);
        QCOMPARE(b.open, firmware);
        QCOMPARE(b.update, firmware);
        QVERIFY(TestPrompts().m_messages.isEmpty());
    }

    void pedalOfAnotherProgramIsRetried()
    {
        plug(10002);
        std::string error, key;
        auto in = m_backend->createInput(error);
        QVERIFY(in && in->portKey(0, key, error));
        CPortLock other;
        QString message;
        QVERIFY(other.tryLock(QString::fromStdString(key), message));

        CTestWindow window(m_backend.get());
        QCOMPARE(window.m_pUSBPort->mode(), int(PortClosed));
        const QString inUse = QString("The pedal is in use by another Pendrel program (PID %1).")
                                  .arg(QCoreApplication::applicationPid());
        QCOMPARE(window.ui.m_labelStatus->text(), inUse + " It is tried again every second.");
        QVERIFY(TestPrompts().m_messages.isEmpty());
        window.m_bMidiOutChanged = false;
        Tick(window); // no port change, still tried: still held
        QCOMPARE(window.m_pUSBPort->mode(), int(PortClosed));

        other.unlock();
        Tick(window);
        QCOMPARE(window.m_pUSBPort->mode(), int(PortPacket));
        QCOMPARE(window.windowTitle(),
                 QString("Marvane V1.8 - (Connected - TEMPO BOX, Ver=V1.2.3)"));
        QVERIFY(!other.tryLock(QString::fromStdString(key), message)); // ours now
        window.m_pUSBPort->close();
    }

    void statusTextCountsSongs_data()
    {
        QTest::addColumn<int>("songs");
        QTest::addColumn<QString>("text");
        QTest::newRow("list not loaded") << -1 << "Connected to TEMPO BOX.";
        QTest::newRow("none") << 0 << "Connected to TEMPO BOX: no songs stored.";
        QTest::newRow("one") << 1 << "Connected to TEMPO BOX: 1 song stored.";
        QTest::newRow("several") << 12 << "Connected to TEMPO BOX: 12 songs stored.";
    }
    void statusTextCountsSongs()
    {
        QFETCH(int, songs);
        QFETCH(QString, text);
        auto port = std::make_unique<CUSBPort>();
        CUSBPortTestAccess::SetMode(*port, PortPacket);
        port->set_identity({0xFFFFFFFFu, 10002, 0xFFFFFFFFu});
        QCOMPARE(DeviceStatusText(*port, SScanResult(), songs), text);
        CUSBPortTestAccess::SetMode(*port, PortClosed);
    }

    void rawModeRowOfTheTable()
    {
        CTestWindow window(m_backend.get());
        // The scan never keeps a raw pedal; should the title be refreshed in that mode:
        CUSBPortTestAccess::SetMode(*window.m_pUSBPort, PortRaw);
        window.UpdateWindowTitle();
        window.UpdateDeviceControls();
        QCOMPARE(window.windowTitle(), QString("Marvane V1.8 - (Please enter update mode !)"));
        QVERIFY(AllDisabled(window));
        CUSBPortTestAccess::SetMode(*window.m_pUSBPort, PortClosed);
    }

    void rawModePedal_data()
    {
        QTest::addColumn<uint32_t>("model");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("switchSent");
        QTest::newRow("ZR-07 10001 switches") << 10001u << kReplug << true;
        QTest::newRow("ZR-07 10008 switches") << 10008u << kReplug << true;
        QTest::newRow("TEMPO BOX enters by hand") << 10002u << kManual << false;
        QTest::newRow("model not in the table") << 12345u << kManual << false;
    }
    void rawModePedal()
    {
        QFETCH(uint32_t, model);
        QFETCH(QString, message);
        QFETCH(bool, switchSent);
        auto pedal = plug(model, 0x00010000, true);
        CTestWindow window(m_backend.get());
        QCOMPARE(TestPrompts().m_messages, QStringList{message});
        QCOMPARE(window.m_pUSBPort->mode(), int(PortClosed));
        QCOMPARE(window.windowTitle(), kNoDevice);
        QVERIFY(AllDisabled(window));
        QVERIFY(!window.m_pUSBPort->output_open());
        QVERIFY(!window.m_pUSBPort->input_open());
        // The switch command travels unpacked, as the last message to the pedal.
        const auto sent = m_backend->sentToPedal();
        QVERIFY(!sent.empty());
        QCOMPARE(sent.back() == kSwitchFrame, switchSent);
        QCOMPARE(pedal->switchCount(), switchSent ? 1u : 0u);
    }

    void loopbackBeforeThePedalShowsNoBox_data()
    {
        QTest::addColumn<bool>("raw");
        QTest::newRow("pedal") << false;
        QTest::newRow("pedal in raw mode") << true;
    }
    void loopbackBeforeThePedalShowsNoBox()
    {
        // ALSA's "Midi Through" comes first and echoes everything; the scan passes it over
        // without a word and finds the pedal behind it.
        QFETCH(bool, raw);
        const QString echoSocket = TestDir() + "/through.sock",
                      pedalSocket = TestDir() + "/pedal-after-echo.sock";
        QProcess echo, sim;
        QVERIFY(StartSim(echo, {"--echo", "--socket", echoSocket}, echoSocket));
        QStringList args{"--model", raw ? "10001" : "10002", "--socket", pedalSocket};
        if (raw)
            args << "--raw";
        QVERIFY(StartSim(sim, args, pedalSocket));
        std::unique_ptr<CMidiBackend> sockets =
            NewSocketMidiBackend(QFile::encodeName(echoSocket + ":" + pedalSocket).toStdString());
        {
            CMidiBackendGuard socketsGuard(sockets.get());
            CTestWindow window;
            if (raw)
            {
                QCOMPARE(TestPrompts().m_messages, QStringList{kReplug});
                QCOMPARE(window.windowTitle(), kNoDevice);
            }
            else
            {
                QVERIFY(TestPrompts().m_messages.isEmpty());
                QCOMPARE(window.windowTitle(),
                         QString("Marvane V1.8 - (Connected - TEMPO BOX, Ver=V1.0.0)"));
            }
            window.m_pUSBPort->close();
        }
        QVERIFY(StopSim(sim));
        QVERIFY(StopSim(echo));
    }

    // Two pedals answer: the Pedal menu offers both, the connected one checked; choosing the
    // other connects to it. With one pedal there is nothing to choose.
    void severalPedalsOfferAChoice()
    {
        const QString a = TestDir() + "/choice-a.sock", b = TestDir() + "/choice-b.sock";
        QProcess simA, simB;
        QVERIFY(StartSim(simA, {"--model", "10002", "--socket", a}, a));
        QVERIFY(StartSim(simB, {"--model", "10003", "--firmware", "2.0.11", "--socket", b}, b));
        for (const bool two : {true, false})
        {
            std::unique_ptr<CMidiBackend> sockets =
                NewSocketMidiBackend(QFile::encodeName(two ? a + ":" + b : a).toStdString());
            CMidiBackendGuard socketsGuard(sockets.get());
            CTestWindow window;
            QCOMPARE(window.windowTitle(),
                     QString("Marvane V1.8 - (Connected - TEMPO BOX, Ver=V1.0.0)"));
            auto *pedalMenu = window.findChild<QMenu *>("m_menuBarPedal");
            QVERIFY(pedalMenu);
            QVERIFY(QMetaObject::invokeMethod(pedalMenu, "aboutToShow"));
            QCOMPARE(window.m_menuPort->menuAction()->isVisible(), two);
            if (!two)
            {
                QVERIFY(window.m_menuPort->actions().isEmpty());
                window.m_pUSBPort->close();
                break;
            }
            QList<QAction *> items = window.m_menuPort->actions();
            QCOMPARE(items.size(), 2);
            QCOMPARE(items[0]->text(), QString("Virtual Pedal 1 - TEMPO BOX, Ver=V1.0.0"));
            QCOMPARE(items[1]->text(), QString("Virtual Pedal 2 - SMALL CYCLE, Ver=V2.0.11"));
            QVERIFY(items[0]->isChecked() && !items[1]->isChecked());

            items[1]->trigger();
            QTRY_COMPARE(window.windowTitle(),
                         QString("Marvane V1.8 - (Connected - SMALL CYCLE, Ver=V2.0.11)"));
            QVERIFY(QMetaObject::invokeMethod(pedalMenu, "aboutToShow"));
            items = window.m_menuPort->actions();
            QCOMPARE(items.size(), 2);
            QVERIFY(!items[0]->isChecked() && items[1]->isChecked());
            QVERIFY(TestPrompts().m_messages.isEmpty());
            window.m_pUSBPort->close();
        }
        QVERIFY(StopSim(simA));
        QVERIFY(StopSim(simB));
    }

    void namesDifferingInCaseAreNotPaired()
    {
        m_backend->setPedalPortNames("Virtual Pedal", "VIRTUAL PEDAL");
        plug(10002);
        CTestWindow window(m_backend.get());
        QCOMPARE(window.windowTitle(), kNoDevice);
        QVERIFY(m_backend->sentToPedal().empty());
    }

    void scanGoesOnAfterAPairWithoutPedal()
    {
        // An equally named pair with nothing behind it comes first.
        m_backend->setOtherPorts({"Synth"}, {"Synth"});
        plug(10003);
        CTestWindow window(m_backend.get());
        QCOMPARE(window.windowTitle(),
                 QString("Marvane V1.8 - (Connected - SMALL CYCLE, Ver=V1.2.3)"));
    }

    void scanStopsAtTheFirstPedal()
    {
        // Were the scan to go on after the pedal, the silent ports of the same name behind
        // it would be tried too, and their failed connect would close the transport again.
        m_backend->setPedalPortsFirst(true);
        m_backend->setOtherPorts({"Virtual Pedal"}, {"Virtual Pedal"});
        plug(10003);
        CTestWindow window(m_backend.get());
        QCOMPARE(window.windowTitle(),
                 QString("Marvane V1.8 - (Connected - SMALL CYCLE, Ver=V1.2.3)"));
        QVERIFY(window.m_pUSBPort->check_alive());
        QCOMPARE(m_backend->pedal()->log().front().kind, SimExchange::Status);
    }

    void replugWhileTheReplugMessageIsOpen()
    {
        // The user follows the message and replugs before pressing OK. The tick that comes
        // meanwhile must not scan inside the running scan, whose next pair (silent ports of
        // the same name) would close the transport under a "Connected" title.
        m_backend->setPedalPortsFirst(true);
        m_backend->setOtherPorts({"Virtual Pedal"}, {"Virtual Pedal"});
        CTestWindow window(m_backend.get());
        CHookPrompts prompts;
        CPrompts *previous = SetPrompts(&prompts);
        plug(10001, 0x00010000, true);
        QVERIFY(WaitForPortChange(window));
        bool nestedFlagKept = false;
        prompts.m_hook = [&]
        {
            m_backend->unplug();
            QVERIFY(WaitForPortChange(window));
            window.m_bMidiOutChanged = false;
            plug(10003);
            QVERIFY(WaitForPortChange(window));
            Tick(window); // delivered by the box's event loop
            nestedFlagKept = window.m_bMidiOutChanged.load();
        };
        Tick(window);
        SetPrompts(previous);
        QCOMPARE(prompts.m_messages, QStringList{kReplug});
        QVERIFY(nestedFlagKept);
        // The flagged change is handled by the next tick, and the title tells the truth.
        Tick(window);
        QCOMPARE(window.m_pUSBPort->mode(), int(PortPacket));
        QCOMPARE(window.windowTitle(),
                 QString("Marvane V1.8 - (Connected - SMALL CYCLE, Ver=V1.2.3)"));
    }

    void plugAndUnplugWhileIdle()
    {
        CTestWindow window(m_backend.get());
        QCOMPARE(window.windowTitle(), kNoDevice);
        QVERIFY(AllDisabled(window));

        plug(10002);
        QVERIFY(WaitForPortChange(window));
        Tick(window);
        QVERIFY(!window.m_bMidiOutChanged.load());
        QCOMPARE(window.windowTitle(),
                 QString("Marvane V1.8 - (Connected - TEMPO BOX, Ver=V1.2.3)"));
        QCOMPARE(window.ui.m_lstSong->count(), 30);
        QVERIFY(window.ui.m_btnOpen->isEnabled());
        QVERIFY(window.ui.m_btnUpdate->isEnabled());
        QVERIFY(window.ui.m_btnDownload->isEnabled()); // row 0 is selected

        // A tick without a port change does nothing.
        Tick(window);
        QCOMPARE(window.m_pUSBPort->mode(), int(PortPacket));

        m_backend->unplug();
        QVERIFY(WaitForPortChange(window));
        Tick(window);
        QCOMPARE(window.windowTitle(), kNoDevice);
        QCOMPARE(window.ui.m_lstSong->count(), 0);
        QCOMPARE(window.ui.m_comNewSoftware->count(), 0);
        QVERIFY(AllDisabled(window));
        QCOMPARE(window.m_pUSBPort->mode(), int(PortClosed));
        QVERIFY(TestPrompts().m_messages.isEmpty());
    }

    void firmwareListFollowsThePlug()
    {
        m_server->setReply("/vostel_update/Firmware/path.xml", 200,
                           "<root><dir name=\"TempoBox_10002\"><file>TempoBox_V1.3.0</file>"
                           "<file>TempoBox_V1.2.0</file></dir></root>");
        // Requests of earlier windows, cancelled with them, may still be on their way.
        int before = -1;
        while (before != m_server->requestCount("/vostel_update/Firmware/path.xml"))
        {
            before = m_server->requestCount("/vostel_update/Firmware/path.xml");
            QTest::qWait(150);
        }
        CTestWindow window(m_backend.get());
        QCOMPARE(window.ui.m_comNewSoftware->count(), 0);
        // Nothing to ask for without a pedal.
        QCOMPARE(m_server->requestCount("/vostel_update/Firmware/path.xml"), before);

        plug(10002);
        QVERIFY(WaitForPortChange(window));
        Tick(window);
        QTRY_VERIFY(!window.m_pListFetch);
        QCOMPARE(m_server->requestCount("/vostel_update/Firmware/path.xml"), before + 1);
        QCOMPARE(window.ui.m_comNewSoftware->count(), 2);
        QCOMPARE(window.m_vecWebFirmwareUrl.size(), size_t(2));

        m_backend->unplug();
        QVERIFY(WaitForPortChange(window));
        Tick(window);
        QCOMPARE(window.ui.m_comNewSoftware->count(), 0);
        QVERIFY(window.m_vecWebFirmwareUrl.empty());
    }

    void slowServerFillsTheListWhenItAnswers()
    {
        SCannedReply slow;
        slow.body = "<root><dir name=\"TempoBox_10002\"><file>TempoBox_V1.3.0</file></dir></root>";
        slow.delayMs = 400;
        m_server->setReply("/vostel_update/Firmware/path.xml", slow);
        plug(10002);
        QElapsedTimer timer;
        timer.start();
        CTestWindow window(m_backend.get());
        // The window does not wait for the list...
        QVERIFY(timer.elapsed() < 400);
        QCOMPARE(window.ui.m_comNewSoftware->count(), 0);
        QVERIFY(window.m_pListFetch);
        // ...which fills the box when it comes.
        QTRY_COMPARE_WITH_TIMEOUT(window.ui.m_comNewSoftware->count(), 1, 5000);
        QCOMPARE(window.m_vecWebFirmwareUrl.size(), size_t(1));
    }

    void listOfAnUnpluggedPedalIsDropped()
    {
        // The list asked for at a tick comes after the pedal has gone: it fills nothing.
        SCannedReply slow;
        slow.body = "<root><dir name=\"TempoBox_10002\"><file>TempoBox_V1.3.0</file></dir></root>";
        slow.delayMs = 300;
        m_server->setReply("/vostel_update/Firmware/path.xml", slow);
        CTestWindow window(m_backend.get());
        plug(10002);
        QVERIFY(WaitForPortChange(window));
        Tick(window);
        QVERIFY(window.m_pListFetch);
        m_backend->unplug();
        QVERIFY(WaitForPortChange(window));
        Tick(window);
        QCOMPARE(window.windowTitle(), kNoDevice);
        QVERIFY(!window.m_pListFetch); // cancelled
        QTest::qWait(600);
        QCOMPARE(window.ui.m_comNewSoftware->count(), 0);
        QVERIFY(window.m_vecWebFirmwareUrl.empty());
    }

    void firstPollsDoNotScanAgain_data()
    {
        QTest::addColumn<bool>("raw");
        QTest::newRow("pedal connected") << false;
        QTest::newRow("pedal in raw mode") << true;
    }
    void firstPollsDoNotScanAgain()
    {
        // The detection thread starts from the count the first scan saw: its first polls
        // report no change, so a raw-mode pedal gets its message once, not again at the
        // first tick.
        QFETCH(bool, raw);
        plug(raw ? 10001 : 10003, 0x00010203, raw);
        CTestWindow window(m_backend.get());
        QCOMPARE(TestPrompts().m_messages.size(), raw ? 1 : 0);
        QElapsedTimer timer;
        timer.start();
        while (window.m_nDetectPolls.load() < 3 && timer.elapsed() < 4000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        QVERIFY(window.m_nDetectPolls.load() >= 3);
        QVERIFY(!window.m_bMidiOutChanged.load());
        Tick(window);
        QCOMPARE(TestPrompts().m_messages.size(), raw ? 1 : 0);
        QCOMPARE(window.m_pUSBPort->mode(), raw ? int(PortClosed) : int(PortPacket));
    }

    void rawModeMessageOncePerPlugIn()
    {
        auto pedal = plug(10002, 0x00010000, true);
        CTestWindow window(m_backend.get());
        QCOMPARE(TestPrompts().m_messages, QStringList{kManual});
        QVERIFY(window.ui.m_labelStatus->text().contains("update mode"));
        // Another device comes: the scan meets the pedal again, still in raw mode, and
        // keeps quiet about it.
        m_backend->setOtherPorts({"Synth"}, {"Synth"});
        QVERIFY(WaitForPortChange(window));
        Tick(window);
        QCOMPARE(TestPrompts().m_messages, QStringList{kManual});
        QVERIFY(window.ui.m_labelStatus->text().contains("update mode"));
        // Pulled out and plugged in again: a new plug-in, told again.
        m_backend->unplug();
        QVERIFY(WaitForPortChange(window));
        Tick(window);
        QVERIFY(window.ui.m_labelStatus->text().startsWith("No pedal found"));
        m_backend->plug(pedal);
        QVERIFY(WaitForPortChange(window));
        Tick(window);
        QCOMPARE(TestPrompts().m_messages, (QStringList{kManual, kManual}));
    }

    void unplugDuringALongOperation()
    {
        plug(10003);
        CTestWindow window(m_backend.get());
        const QString connected = window.windowTitle();

        window.m_nOpState = OpExportSong;
        m_backend->unplug();
        QVERIFY(WaitForPortChange(window));
        Tick(window);
        // Nothing until the operation ends; the change stays flagged.
        QCOMPARE(window.windowTitle(), connected);
        QCOMPARE(window.m_pUSBPort->mode(), int(PortPacket));
        QVERIFY(window.m_bMidiOutChanged.load());

        window.m_nOpState = OpIdle;
        Tick(window);
        QCOMPARE(window.windowTitle(), kNoDevice);
        QVERIFY(AllDisabled(window));
        QCOMPARE(window.ui.m_lstSong->count(), 0);
    }

    void otherTimersAreNotTicks()
    {
        CTestWindow window(m_backend.get());
        plug(10003);
        QVERIFY(WaitForPortChange(window));
        QTimerEvent other(window.m_nTimerId + 1000);
        QCoreApplication::sendEvent(&window, &other);
        QVERIFY(window.m_bMidiOutChanged.load());
        QCOMPARE(window.windowTitle(), kNoDevice);
    }

    void machineWithoutMidiService()
    {
        m_backend->setServiceAvailable(false);
        plug(10003);
        CTestWindow window(m_backend.get());
        QCOMPARE(window.windowTitle(), kNoDevice);
        QVERIFY(AllDisabled(window));
        // No box before the window: the library's text goes to the status line and the log.
        QVERIFY(TestPrompts().m_messages.isEmpty());
        const QString status = window.ui.m_labelStatus->text();
        QVERIFY2(status.startsWith("No MIDI service is available"), qPrintable(status));
        QVERIFY2(status.contains("no MIDI service (simulated)"), qPrintable(status));
        QFile log(LogPath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("no MIDI service (simulated)"));

        // The detection thread keeps polling; once the service is there the pedal is found.
        m_backend->setServiceAvailable(true);
        QVERIFY(WaitForPortChange(window));
        Tick(window);
        QCOMPARE(window.windowTitle(),
                 QString("Marvane V1.8 - (Connected - SMALL CYCLE, Ver=V1.2.3)"));
    }

    void pollsAndTicksAtTheirIntervals()
    {
        // The detection thread sleeps 200 ms between polls of the output port count, and
        // the window's timer fires every 1000 ms (coarse).
        CPedalWindow window(false);
        std::mutex mutex;
        std::vector<std::chrono::milliseconds> asked;
        window.m_detectSleep = [&](std::chrono::milliseconds interval)
        {
            {
                std::lock_guard<std::mutex> lock(mutex);
                asked.push_back(interval);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return !window.m_bStopDetect.load();
        };
        window.StartConnectionMonitor();
        QElapsedTimer timer;
        timer.start();
        while (window.m_nDetectPolls.load() < 5 && timer.elapsed() < 4000)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QVERIFY(window.m_nDetectPolls.load() >= 5);
        window.StopConnectionMonitor();
        {
            std::lock_guard<std::mutex> lock(mutex);
            QVERIFY(asked.size() >= 5);
            for (const auto interval : asked)
                QCOMPARE(interval.count(), 200LL);
        }
        const QList<QAbstractEventDispatcher::TimerInfo> timers =
            QAbstractEventDispatcher::instance()->registeredTimers(&window);
        bool found = false;
        for (const auto &info : timers)
            if (info.timerId == window.m_nTimerId)
            {
                found = true;
                QCOMPARE(info.interval, 1000);
                QCOMPARE(info.timerType, Qt::CoarseTimer);
            }
        QVERIFY(found);
    }

    void windowsComeAndGo()
    {
        plug(10003);
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < 3; ++i)
        {
            auto window = std::make_unique<CPedalWindow>();
            QVERIFY(window->m_pDetectThread);
        }
        // Closing does not wait for a whole poll interval per window.
        QVERIFY(timer.elapsed() < 3000);
    }
};

PENDREL_UI_TEST_MAIN(TestMonitor)
#include "test_monitor.moc"
