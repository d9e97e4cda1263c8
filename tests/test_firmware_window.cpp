// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// The firmware tab of the window: sources, the Update button and its messages, progress and
// states, against a simulated pedal and a local update server.

#include "support/FirmwareFixtures.h"
#include "support/PackageBuilder.h"
#include "support/PortTestAccess.h"
#include "support/TestHttpServer.h"
#include "support/ui/TestPedalWindow.h"
#include "support/ui/UiTestSupport.h"

#include "base/CommonServices.h"
#include "device/CUSBPort.h"
#include "firmware/FirmwareUpdate.h"
#include "ui/PendrelQT.h"

#include <QCloseEvent>
#include <QFile>
#include <QLabel>
#include <QTimer>

namespace
{
// Runs the firmware tab of one real window against a simulated pedal and a local HTTP server, and
// checks what reaches the user, the server and the pedal's flash. The backend, the server and the
// stored server address are set up before the window is built, because the window fetches its web
// list on starting. Each test then queues replies, faults and prompt answers, calls the window's
// handlers directly, and compares the prompts, the recorded bar values and the pedal's log. The
// window and pedal are shared, so init() puts back everything a test may have changed and
// cleanup() demands that the window is idle again.
const char kListPath[] = "/vostel_update/Firmware/path.xml";

// Names go into the XML unescaped, so they must not contain characters such as & or <. An empty
// list gives a folder element without files.
QByteArray ListXml(const QStringList &files)
{
    QByteArray xml = "<root><dir name=\"TempoBox_10002\">";
    for (const QString &file : files)
        xml += "<file>" + file.toUtf8() + "</file>";
    return xml + "</dir></root>";
}

// List entries carry no extension while the download path does, so ".dat" is added here. The
// folder must be the one ListXml() names, or the replies set for a package would not match the
// paths the window builds from the list.
QString PackagePath(const QString &name)
{
    return "/vostel_update/Firmware/TempoBox_10002/" + name + ".dat";
}
} // namespace

// QtTest runs the slots in the order they are declared, all on one window. A test that changes
// state not reset in init() therefore changes the conditions for those after it.
class TestFirmwareWindow : public QObject
{
    Q_OBJECT

    // Live until the process ends: the window's detection thread may ask for ports.
    CSimMidiBackend *m_backend = nullptr;
    // The backend is handed this same object, so faults added here act on the window's link, and
    // flash and log read here show what the window did.
    std::shared_ptr<CPedalSimulator> m_pedal;
    PendrelQT *m_window = nullptr;
    std::unique_ptr<CTestHttpServer> m_server;
    CPackageBuilder m_builder;
    // This list and the next three are appended to together on each bar change, so one index means
    // the same moment in all four.
    QList<int> m_bar;
    QList<int> m_statesDuringBar;
    QList<bool> m_songTabDuringBar;
    QStringList m_statusDuringBar;
    QStringList m_startList; // the web list as the window showed it after construction

    // Dereferences m_window, so it can be used only once initTestCase() has built the window.
    Ui::PendrelQTClass &ui() { return m_window->ui; }

    // Keeps a live link and otherwise connects anew. A failed check here leaves only this helper,
    // not its caller.
    void ensureConnected()
    {
        CUSBPort &port = *m_window->m_pUSBPort;
        if (port.mode() == PortPacket && port.check_alive())
            return;
        // This input and output serve only to count ports; the window's own port object makes the
        // connection.
        std::string error;
        auto in = m_backend->createInput(error);
        auto out = m_backend->createOutput(error);
        unsigned nIn = 0, nOut = 0;
        in->portCount(nIn, error);
        out->portCount(nOut, error);
        // The port id holds the output index in the upper 16 bits and the input index in the lower
        // 16. The last port of each side is taken: one of each gives 0, two of each would give
        // 0x00010001. With no ports the subtraction would wrap round, so a pedal must be plugged
        // in first.
        QVERIFY(port.connect(quint32(nOut - 1) << 16 | quint32(nIn - 1)));
        QCOMPARE(port.mode(), int(PortPacket));
    }

    // The default name matters: localUpdate() expects the question to quote 'local.dat'.
    QString writePackage(const CPackageBuilder &builder, const QString &name = "local.dat")
    {
        return builder.write(TestDir() + "/" + name);
    }

    // Only sets the reply; the box changes when loadList() has fetched it.
    void serveList(const QStringList &files) { m_server->setReply(kListPath, 200, ListXml(files)); }

    // Fetches the web list as a new connection does, and waits for it to arrive.
    void loadList()
    {
        m_window->LoadWebFirmwareList();
        // The fetch runs in the event loop, which this macro keeps turning while it waits. A null
        // pointer marks the end of the fetch whether it succeeded or not, so callers must check
        // the result themselves.
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->m_pListFetch, 10000);
    }

private slots:
    // The window lives on; its link, with the port lock, ends with the test.
    void cleanupTestCase() { m_window->m_pUSBPort->close(); }

    void initTestCase()
    {
        m_backend = new CSimMidiBackend;
        m_pedal = std::make_shared<CPedalSimulator>(10002, 0x00010000);
        // Flash type 1 gets 0x4000-byte sectors, which decides how many erases the tests expect.
        m_pedal->setSectorSize(1, 0x4000);
        m_backend->plug(m_pedal);
        SetMidiBackend(m_backend);
        m_server = std::make_unique<CTestHttpServer>();
        QVERIFY(m_server->listen());
        // The window reads the server address from the settings, so this and the list reply must
        // be in place before it is constructed.
        WriteConfig("/Config/UpdateServerBaseUrl", m_server->baseUrl());
        serveList({"TempoBox_10002_v1.0.5"});
        m_window = new CPedalWindow; // never destroyed, like the program's own window
        // The list arrives after the window is up.
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->m_pListFetch, 10000);
        // Copied now because init() empties the box before the first test can look at it.
        for (int i = 0; i < ui().m_comNewSoftware->count(); ++i)
            m_startList << ui().m_comNewSoftware->itemText(i);
        // QProgressBar emits valueChanged only when the value differs from the last one, so
        // repeated values are not recorded. Sampling state, tab and status inside the slot shows
        // them as they were in the middle of an update, which is over by the time the handler
        // returns.
        connect(ui().progressBar, &QProgressBar::valueChanged, this,
                [this](int value)
                {
                    m_bar << value;
                    m_statesDuringBar << m_window->m_nOpState;
                    m_songTabDuringBar << ui().propSheet->isTabEnabled(0);
                    m_statusDuringBar << ui().m_labelStatus->text();
                });
        // A package of one item: 0x5000 bytes on 0x4000-byte sectors.
        m_builder.add(CPackageBuilder::mapText(1, 0x0, 0x10000, 0x4000),
                      CPackageBuilder::imageBytes(0x5000, 7));
    }

    void init()
    {
        // Comes first, so that the log cleared below holds nothing from connecting and the model
        // and version set below are not replaced by a new identity read.
        ensureConnected();
        m_pedal->clearFaults();
        m_pedal->clearLog();
        // webListForAModelNotInTheTable() and webUpdate() overwrite the port's model or version;
        // both go back to what the simulated pedal was created with.
        CUSBPortTestAccess::SetModelId(*m_window->m_pUSBPort, 10002);
        CUSBPortTestAccess::SetFirmwareVersion(*m_window->m_pUSBPort, 0x00010000);
        m_server->clearReplies();
        // The box and the path list are matched by index, so they are emptied together.
        ui().m_comNewSoftware->clear();
        m_window->m_vecWebFirmwareUrl.clear();
        ui().m_btnSelLocal->setChecked(false);
        // Brings the visible fields in line with the button just released, so each test starts on
        // the web source.
        m_window->RefreshFirmwareSource();
        ui().m_editPath->clear();
        // Prompts are recorded in one shared object; leftovers would upset the exact comparisons
        // of messages and questions.
        TestPrompts().clear();
        m_bar.clear();
        m_statesDuringBar.clear();
        m_songTabDuringBar.clear();
        m_statusDuringBar.clear();
    }

    // Runs after each test and each data row, so cancelled, refused and failed updates must all
    // hand the window back unlocked and leave no scratch files.
    void cleanup()
    {
        QCOMPARE(m_window->m_nOpState, int(OpIdle));
        QVERIFY(ui().propSheet->isTabEnabled(0));
        QVERIFY(ui().progressBar->isHidden());
        QCOMPARE(LeftoverScratchFiles(), QStringList());
    }

    void listLoadedWhenThePedalIsFoundAtStart()
    {
        QCOMPARE(m_startList, QStringList() << "TempoBox_10002_v1.0.5");
    }

    void sourceSwitch()
    {
        // isHidden() tells whether the widget itself was hidden, not whether it is on screen, so
        // the checks hold even if the tab or window is not showing.
        QVERIFY(!ui().m_comNewSoftware->isHidden());
        QVERIFY(!ui().m_labelNewSoftware->isHidden());
        QVERIFY(ui().m_editPath->isHidden());
        // The button is set before the handler is called, since the handler goes by the button's
        // state.
        ui().m_btnSelLocal->setChecked(true);
        m_window->OnSelectLocalFile(false); // the argument is not what counts
        QVERIFY(ui().m_comNewSoftware->isHidden());
        QVERIFY(ui().m_labelNewSoftware->isHidden());
        QVERIFY(!ui().m_editPath->isHidden());
        QVERIFY(!ui().m_btnOpen->isHidden());
        QVERIFY(!ui().m_labelPath->isHidden());
    }

    void openFirmwareFile()
    {
        WriteConfig("/Config/FirmwareDir", "/start/here/");
        // One file name is queued, so the first dialog returns it and the second, finding none,
        // counts as cancelled.
        TestPrompts().m_fileNames.push_back(TestDir() + "/sub/new.dat");
        m_window->OnOpenFirmwareFile();
        QCOMPARE(TestPrompts().m_log, QStringList() << "open: Open firmware file");
        QCOMPARE(TestPrompts().m_dialogDirs, QStringList() << "/start/here/");
        QCOMPARE(ui().m_editPath->text(), TestDir() + "/sub/new.dat");
        // The folder is stored with its trailing slash, the same form the dialog was given as its
        // start folder.
        QCOMPARE(ReadConfig("/Config/FirmwareDir"), TestDir() + "/sub/");

        // Cancelled: nothing changes.
        m_window->OnOpenFirmwareFile();
        QCOMPARE(ui().m_editPath->text(), TestDir() + "/sub/new.dat");
        QCOMPARE(ReadConfig("/Config/FirmwareDir"), TestDir() + "/sub/");
    }

    void localWithoutPath()
    {
        // init() has cleared the path, so the update must stop before the bar moves or the pedal
        // is contacted.
        ui().m_btnSelLocal->setChecked(true);
        m_window->OnUpdateFirmware();
        QCOMPARE(TestPrompts().m_messages, QStringList() << "No update file selected !");
        QVERIFY(m_bar.isEmpty());
        QVERIFY(m_pedal->log().empty());
    }

    void localUpdate()
    {
        ui().m_btnSelLocal->setChecked(true);
        ui().m_editPath->setText(writePackage(m_builder));
        TestPrompts().m_answers.push_back(PromptAnswer::Yes); // the last question
        m_window->OnUpdateFirmware();
        QCOMPARE(TestPrompts().m_messages, QStringList() << "Successful!");
        // The file's name tells no version: the question names the file.
        QCOMPARE(TestPrompts().m_log.filter("ask: "),
                 QStringList{"ask: Write the firmware 'local.dat' into the TEMPO BOX now? The "
                             "pedal must stay plugged in until it is done."});
        // The image of 0x5000 bytes starts at 0 and ends inside the second 0x4000-byte sector, so
        // exactly the sectors at 0 and 0x4000 are erased.
        QCOMPARE(FlashOps(*m_pedal, "erase"), QStringList() << "erase 1 0x00000000"
                                                            << "erase 1 0x00004000");
        QCOMPARE(ReadFlash(*m_pedal, 1, 0, 0x5000), m_builder.items[0].image);

        // 0, the erase at 40 and 80, the chunk events above 80, 100 at the end.
        QVERIFY(m_bar.size() >= 4);
        // The erase phase takes the bar to 80, shared evenly by the sectors: two sectors give
        // steps of 40.
        QCOMPARE(m_bar.mid(0, 3), QList<int>() << 0 << 40 << 80);
        QCOMPARE(m_bar.last(), 100);
        for (int i = 3; i < m_bar.size(); ++i)
            QVERIFY(m_bar[i] > 80 && m_bar[i] <= 100);
        // Entry 0 belongs to the bar's reset to 0 and is left out; the state and the locked song
        // tab are required from the first erase on.
        for (int state : m_statesDuringBar.mid(1))
            QCOMPARE(state, int(OpFirmwareUpdate));
        for (bool enabled : m_songTabDuringBar.mid(1))
            QVERIFY(!enabled);
        // What is written where, in the status line from the first erase on and in the log.
        const QString summary = "Pedal firmware V1.0.0, package firmware version not known. "
                                "Items to be written: 1. Data1: 20480 bytes at 0x00000000, "
                                "flash type 1, 2 sectors erased first.";
        // Index 1 is the bar at 40, the first erase. value() gives an empty text if the list is
        // too short, so the comparison fails instead of reading past the end. The 20480 bytes are
        // the 0x5000 of the image.
        QCOMPARE(m_statusDuringBar.value(1), "Updating the firmware. " + summary);
        QFile log(LogPath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        // The log may hold lines of other tests too, so only a part of it is looked for.
        QVERIFY(log.readAll().contains("Items to be written: 1."));
    }

    void localFailures_data()
    {
        // The number picks the case in the switch of localFailures(); a new row needs a branch
        // there, and a decision whether it may touch the flash.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("messages");
        // Checked before anything is asked: the file's error alone.
        QTest::newRow("not a package") << 0 << QStringList{"File Token Error"};
        QTest::newRow("other model")
            << 1 << QStringList{"File not match the connected device,please confirm"};
        // The same wrong-model package as in the row above: holding Shift turns the refusal into a
        // normal update.
        QTest::newRow("other model, Shift held") << 2 << QStringList{"Successful!"};
        QTest::newRow("verify mismatch") << 3 << QStringList{"Verify data failed", "Failed!"};
        // A package without items counts as a success although nothing is erased or written.
        QTest::newRow("empty package") << 4 << QStringList{"Successful!"};
    }
    void localFailures()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, messages);
        // A copy, because the model number is changed below and m_builder is used by later tests.
        CPackageBuilder builder = m_builder;
        QString path;
        switch (kind)
        {
        case 0:
            path = TestDir() + "/garbage.dat";
            // 13 is the length of the text without its terminating zero.
            WriteFileData(path, "not a package", 13);
            break;
        case 1:
        case 2:
            builder.modelNumber = "10004";
            TestPrompts().m_modifiers = kind == 2 ? Qt::ShiftModifier : Qt::NoModifier;
            path = writePackage(builder);
            break;
        case 3:
        {
            // The pedal answers the checksum request with a wrong sum, so the data is written
            // first and only the check afterwards fails. That is why this row is not among those
            // required to leave the flash alone.
            SSimFault fault;
            fault.fault = SimFault::WrongSum;
            fault.exchange = SimExchange::Checksum;
            m_pedal->addFault(fault);
            path = writePackage(builder);
            break;
        }
        case 4:
            path = writePackage(CPackageBuilder());
            break;
        }
        ui().m_btnSelLocal->setChecked(true);
        ui().m_editPath->setText(path);
        TestPrompts().m_answers.push_back(PromptAnswer::Yes); // the last question, if asked
        m_window->OnUpdateFirmware();
        QCOMPARE(TestPrompts().m_messages, messages);
        // The two rejected files and the empty package must cause no flash operation. Kinds 2 and
        // 3 do write, so they are excluded.
        if (kind == 0 || kind == 1 || kind == 4)
            QCOMPARE(FlashOps(*m_pedal), QStringList());
    }

    void webList()
    {
        serveList({"TempoBox_10002_v1.1.0", "TempoBox_10002_v1.2.0"});
        loadList();
        QCOMPARE(ui().m_comNewSoftware->count(), 2);
        QCOMPARE(ui().m_comNewSoftware->itemText(0), QString("TempoBox_10002_v1.1.0"));
        QCOMPARE(ui().m_comNewSoftware->itemText(1), QString("TempoBox_10002_v1.2.0"));
        QCOMPARE(ui().m_comNewSoftware->currentIndex(), 0);
        // The order must match the box, since the selected index is what leads to a download path.
        QCOMPARE(m_window->m_vecWebFirmwareUrl,
                 (std::vector<QString>{PackagePath("TempoBox_10002_v1.1.0"),
                                       PackagePath("TempoBox_10002_v1.2.0")}));

        // Loading again keeps the box and the paths in step.
        serveList({"TempoBox_10002_v1.3.0"});
        // A second load replaces the entries: one remains, not three.
        loadList();
        QCOMPARE(ui().m_comNewSoftware->count(), 1);
        QCOMPARE(m_window->m_vecWebFirmwareUrl.size(), size_t(1));

        // An empty list file is refused; a failed fetch is silent; both keep the list.
        m_server->setReply(kListPath, 200, "");
        // A reply of 200 with an empty body gives a message, whereas the 500 below gives none. The
        // message count therefore stays at 1 after both.
        loadList();
        QCOMPARE(TestPrompts().m_messages, QStringList() << "Open web firmware info failed !");
        m_server->setReply(kListPath, 500, "broken");
        loadList();
        QCOMPARE(TestPrompts().m_messages.size(), 1);
        QCOMPARE(ui().m_comNewSoftware->count(), 1);
        QCOMPARE(m_window->m_vecWebFirmwareUrl.size(), size_t(1));
    }

    void webListForAModelNotInTheTable()
    {
        serveList({"TempoBox_10002_v1.1.0"});
        // Set before the load, so that the list is requested for a model the program does not
        // know. The window then falls back to the local file source without a message.
        CUSBPortTestAccess::SetModelId(*m_window->m_pUSBPort, 12345);
        loadList();
        QVERIFY(ui().m_btnSelLocal->isChecked());
        QVERIFY(!ui().m_editPath->isHidden());
        QVERIFY(ui().m_comNewSoftware->isHidden());
        QVERIFY(TestPrompts().m_messages.isEmpty());
    }

    void webUpdate_data()
    {
        // "asked" says whether the version question is expected, and "answerYes" counts only when
        // it is. Against a pedal at 1.0.0, 1.0.1 goes ahead unasked, while 1.0.0 and 0.9.0 ask. An
        // unknown pedal version asks even for 9.9.9.
        QTest::addColumn<QString>("name");
        QTest::addColumn<uint>("pedalVersion");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("answerYes");
        QTest::newRow("newer") << "TempoBox_10002_v1.0.1" << 0x00010000u << false << false;
        QTest::newRow("equal, Yes") << "TempoBox_10002_v1.0.0" << 0x00010000u << true << true;
        QTest::newRow("older, No") << "TempoBox_10002_v0.9.0" << 0x00010000u << true << false;
        QTest::newRow("unknown pedal version, No")
            << "TempoBox_10002_v9.9.9" << 0xFFFFFFFFu << true << false;
    }
    void webUpdate()
    {
        QFETCH(QString, name);
        QFETCH(uint, pedalVersion);
        QFETCH(bool, asked);
        QFETCH(bool, answerYes);
        serveList({name});
        m_server->setReply(PackagePath(name), 200, m_builder.build());
        loadList();
        // Replaces the version init() has set; it must be in place before the update, which
        // compares it with the version in the file name.
        CUSBPortTestAccess::SetFirmwareVersion(*m_window->m_pUSBPort, pedalVersion);
        // Answers are used in the order they are queued, so the one for the version question goes
        // in before the one for the last question. After a No the second answer is simply left
        // over.
        if (asked)
            TestPrompts().m_answers.push_back(answerYes ? PromptAnswer::Yes : PromptAnswer::No);
        TestPrompts().m_answers.push_back(PromptAnswer::Yes); // the last question
        m_window->OnUpdateFirmware();

        const bool updated = !asked || answerYes;
        // The version question when asked, then the last one before the first erase.
        QCOMPARE(TestPrompts().m_questions.size(), (asked ? 1 : 0) + (updated ? 1 : 0));
        if (updated)
        {
            const SPromptQuestion &last = TestPrompts().m_questions.last();
            // In "TempoBox_10002_v1.0.1" the last "_v" is at index 14, so the text from 16 on is
            // "1.0.1".
            const QString version = name.mid(name.lastIndexOf("_v") + 2);
            QCOMPARE(last.text, "Write firmware " + version +
                                    " into the TEMPO BOX now? The pedal must stay plugged in "
                                    "until it is done.");
            QCOMPARE(last.icon, PromptIcon::Warning);
            // No is the default button, so a careless Enter does not start the write.
            QCOMPARE(last.defaultButton, PromptDefault::No);
        }
        if (asked)
        {
            QCOMPARE(TestPrompts().m_questions[0].title, QString("Update"));
            QCOMPARE(TestPrompts().m_questions[0].text,
                     QString("The selected firmware version less or equal to the connected "
                             "device, still update ?"));
            QVERIFY(!TestPrompts().m_questions[0].parent);
        }
        // The version question comes before the download: after a No the server must not have been
        // asked for the package at all.
        QCOMPARE(m_server->requestCount(PackagePath(name)) > 0, updated);
        QCOMPARE(TestPrompts().m_messages, updated ? QStringList{"Successful!"} : QStringList{});
        if (updated)
            QCOMPARE(ReadFlash(*m_pedal, 1, 0, 0x5000), m_builder.items[0].image);
        else
            QVERIFY(m_pedal->log().empty());
    }

    void webDownloadFails()
    {
        serveList({"TempoBox_10002_v2.0.0"});
        loadList();
        // The list itself loads and only the package is missing. No answer is queued, because the
        // last question is not reached without a package, and the error page must not be taken for
        // one.
        m_server->setReply(PackagePath("TempoBox_10002_v2.0.0"), 404, "<html>gone</html>");
        m_window->OnUpdateFirmware();
        QCOMPARE(TestPrompts().m_messages, QStringList() << "Download firmware failed !"
                                                         << "Failed!");
        QVERIFY(m_pedal->log().empty());
    }

    void webNothingSelectable()
    {
        m_window->OnUpdateFirmware();
        // The list is well formed but holds only another model's folder, so no entry is offered.
        m_server->setReply(kListPath, 200,
                           "<root><dir name=\"SmallCycle_10003\"><file>SmallCycle_10003_v2.0.0"
                           "</file></dir></root>");
        loadList();
        QCOMPARE(ui().m_comNewSoftware->count(), 0);
        // An empty list is said as such, not met with silence; nothing touches the pedal.
        TestPrompts().clear();
        // The prompts were cleared just before, so the log must hold this one message and nothing
        // else.
        m_window->OnUpdateFirmware();
        QCOMPARE(
            TestPrompts().m_log,
            QStringList() << "message: No firmware is listed for this pedal on the update server.");
        TestPrompts().clear();
        // Sets by hand the flag that marks a running fetch, so the test needs no timing. It is
        // taken back before the comparison, because a failing QCOMPARE returns at once and would
        // leave the later tests refused.
        m_window->m_bFirmwareNetBusy = true; // the list is being fetched
        m_window->OnUpdateFirmware();
        m_window->m_bFirmwareNetBusy = false;
        QCOMPARE(
            TestPrompts().m_log,
            QStringList() << "message: The firmware list is still loading, try again in a moment.");
        QVERIFY(m_pedal->log().empty());
    }

    void webDownloadShowsProgressAndCanBeCancelled_data()
    {
        QTest::addColumn<bool>("byClosing");
        QTest::newRow("Esc") << false;
        QTest::newRow("closing the window") << true;
    }
    void webDownloadShowsProgressAndCanBeCancelled()
    {
        QFETCH(bool, byClosing);
        const QString name = "TempoBox_10002_v2.0.0";
        serveList({name});
        loadList();
        SCannedReply slow;
        // At least 120480 bytes in pieces of 512 every 20 ms take about 4.7 seconds. After 250 ms
        // some 12 pieces, about 5 percent, have arrived, so the bar is above 0 and far from 100.
        // The padding is never parsed, as the download is cancelled.
        slow.body = m_builder.build() + QByteArray(100000, 'x'); // some seconds' worth
        slow.chunkSize = 512;
        slow.chunkIntervalMs = 20;
        m_server->setReply(PackagePath(name), slow);
        // Stays at -1 if the timer never fires or the bar is hidden at that moment, and the check
        // below then fails.
        int barDuringDownload = -1;
        bool closeAccepted = false;
        // OnUpdateFirmware() returns only when the update is over, so the cancelling has to come
        // from a timer served by the event loop it runs. The lambda captures locals by reference
        // and therefore must fire while that call is still running.
        QTimer::singleShot(250, this,
                           [&]()
                           {
                               barDuringDownload =
                                   !ui().progressBar->isHidden() ? ui().progressBar->value() : -1;
                               if (byClosing)
                               {
                                   QCloseEvent close;
                                   // sendEvent() delivers at once, so the window's decision can be
                                   // read from the event on the next line.
                                   QCoreApplication::sendEvent(m_window, &close);
                                   closeAccepted = close.isAccepted();
                               }
                               else
                                   QTest::keyClick(m_window, Qt::Key_Escape);
                           });
        m_window->OnUpdateFirmware();
        QVERIFY2(barDuringDownload > 0 && barDuringDownload < 100,
                 qPrintable(QString::number(barDuringDownload)));
        // Closing during a download is accepted, not refused; in the Esc row the variable keeps
        // its initial false.
        QCOMPARE(closeAccepted, byClosing);
        // Cancelled before anything was erased, without a word.
        QVERIFY(m_pedal->log().empty());
        QCOMPARE(TestPrompts().m_messages, QStringList());
        // The cancelled fetch must be released too, not only stopped.
        QVERIFY(!m_window->m_pPackageFetch);
    }

    void webDownloadKeepsOtherCommandsOut()
    {
        const QString name = "TempoBox_10002_v2.0.0";
        serveList({name});
        loadList();
        // Requests are counted across tests, so the number before the update serves as the
        // baseline.
        const int listRequests = m_server->requestCount(kListPath);
        SCannedReply slow;
        slow.body = m_builder.build();
        // The reply waits 300 ms and the timer fires at 100 ms, so both calls in it arrive while
        // the download is still pending.
        slow.delayMs = 300;
        m_server->setReply(PackagePath(name), slow);
        int stateDuringDownload = -1;
        QTimer::singleShot(
            100, this,
            [&]()
            {
                // The window already counts as updating during the download, before any flash
                // operation; this state is what keeps other commands out.
                stateDuringDownload = m_window->m_nOpState;
                m_window->OnUpdateFirmware();    // a second press
                m_window->LoadWebFirmwareList(); // what the connection timer would do
            });
        TestPrompts().m_answers.push_back(PromptAnswer::Yes); // the last question
        m_window->OnUpdateFirmware();
        QCOMPARE(stateDuringDownload, int(OpFirmwareUpdate));
        // Neither the second press nor the list fetch got through: one update, one list.
        QCOMPARE(m_server->requestCount(kListPath), listRequests);
        QCOMPARE(TestPrompts().m_messages, QStringList() << "Successful!");
        // One update erases two sectors and checks its single item once. A second one getting
        // through would double both counts.
        QCOMPARE(FlashOps(*m_pedal, "erase").size(), 2);
        QCOMPARE(FlashOps(*m_pedal, "sum").size(), 1);
    }
};

// The class has Q_OBJECT and lives in a .cpp file, so the moc output has to be included after it;
// without that the test's meta-object code is missing at link time.
PENDREL_UI_TEST_MAIN(TestFirmwareWindow)
#include "test_firmware_window.moc"
