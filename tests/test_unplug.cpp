// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// The pedal pulled out (its simulator killed) in the middle of an import, an export and a
// firmware write: the exchange that waits gives up at once, the command fails with the
// disconnect message, and the window shows at once that no pedal is connected.
#include "support/MidiBackendGuard.h"
#include "support/PackageBuilder.h"
#include "support/SimProcess.h"
#include "support/WaveFixtures.h"
#include "support/ui/TestPedalWindow.h"
#include "support/ui/UiTestSupport.h"

#include "base/CommonServices.h"
#include "device/CUSBPort.h"
#include "device/MidiBackends.h"
#include "ui/PendrelQT.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <signal.h>

using namespace WaveFixture;

namespace
{
const QString kNoDevice = "Marvane V1.8 - (No device connected !)";

QByteArray Samples(unsigned frames)
{
    QByteArray b;
    for (unsigned i = 0; i < frames * 3; ++i)
        b += char((i * 37 + 11) & 0xFF);
    return b;
}

bool Save(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// Kills the simulator from another thread once `ready` holds (the command is waiting on
// the pedal), and notes when.
class CUnplugger
{
public:
    CUnplugger(QProcess &sim, std::function<bool()> ready)
        : m_pid(sim.processId()), m_thread(
                                      [this, ready]
                                      {
                                          m_bReady = ready();
                                          ::kill(pid_t(m_pid), SIGKILL);
                                          m_killedAt = std::chrono::steady_clock::now();
                                          m_bDone = true;
                                      })
    {
    }
    ~CUnplugger() { join(); }
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    // Milliseconds from the kill to now.
    qint64 sinceKill() const { return killTo(std::chrono::steady_clock::now()); }
    // Milliseconds from the kill to `end` (negative when `end` came first); read after join().
    qint64 killTo(std::chrono::steady_clock::time_point end) const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(end - m_killedAt).count();
    }
    bool m_bReady = false;
    std::atomic<bool> m_bDone{false};

private:
    qint64 m_pid;
    std::chrono::steady_clock::time_point m_killedAt;
    std::thread m_thread;
};

// Prompts that note the window's title when a message comes up.
class CTitlePrompts : public CScriptedPrompts
{
public:
    void showMessage(const QString &text) override
    {
        CScriptedPrompts::showMessage(text);
        if (m_pWindow)
            m_titles << m_pWindow->windowTitle();
    }
    QWidget *m_pWindow = nullptr;
    QStringList m_titles;
};
} // namespace

class TestUnplug : public QObject
{
    Q_OBJECT

    QString File(const QString &name) const { return TestDir() + "/" + name; }

    // What a row of the tables sets up: the simulator's arguments, the command, and when
    // the pedal is pulled out.
    struct SCase
    {
        QStringList simArgs;
        QString message;
        std::function<bool()> ready;
    };

    // Puts a song in slot 1 of the flash file `flash` (model 10003) with a plain run, and
    // returns how many reads loading the song list takes then (0 on failure).
    int StoreSong(const QString &flash)
    {
        const QString socket = File("store.sock"), log = File("store.log");
        QProcess sim;
        if (!StartSimLogged(sim, {"--model", "10003", "--flash-file", flash, "--socket", socket},
                            socket, log))
            return 0;
        // Imported from another computer, as it were: the export's song library does not
        // hold the song, so the export reads it from the pedal.
        const SCliRun run = RunCli({"import", "1", File("song.wav")}, socket, File("store-home"));
        const int before = CountLogLines(log, "(read)");
        const SCliRun list = RunCli({"list"}, socket, File("home"));
        const int reads = CountLogLines(log, "(read)") - before;
        return StopSim(sim) && run.exitCode == 0 && list.exitCode == 0 ? reads : 0;
    }

    SCase Case(const QString &op, const QString &tag, const QString &log)
    {
        SCase c;
        const QString flash = File(tag + ".flash");
        QFile::remove(flash);
        if (op == "import")
        {
            c.simArgs =
                QStringList{"--model", "10003", "--flash-file", flash, "--delay", "write=60000"};
            c.message = "The pedal was disconnected during the import.";
            c.ready = [log] { return WaitForLogLine(log, "(write)"); };
        }
        else if (op == "export")
        {
            const int listReads = StoreSong(flash);
            [&] { QVERIFY(listReads > 0); }();
            // A slow link, and the pedal pulled out once the reads go beyond those that load
            // the song list: the export itself is reading.
            c.simArgs =
                QStringList{"--model", "10003", "--flash-file", flash, "--bytes-per-ms", "20"};
            c.message = "The pedal was disconnected during the export.";
            QDir(File(tag + "-out")).removeRecursively();
            QDir().mkpath(File(tag + "-out"));
            c.ready = [log, listReads]
            { return WaitForLogLine(log, "(read)", 20000, listReads + 5); };
        }
        else
        {
            c.simArgs = QStringList{"--model",       "10002",  "--sector-size", "1=16384",
                                    "--sector-size", "0=4096", "--delay",       "write=60000"};
            c.message = "The pedal was disconnected during the firmware update.";
            c.ready = [log] { return WaitForLogLine(log, "(write)"); };
        }
        return c;
    }

private slots:
    void initTestCase()
    {
        QDir().mkpath(File("home"));
        QVERIFY(Save(File("song.wav"), SimpleWav(1, 1, 46875, 24, Samples(186 * 200))));
        CPackageBuilder builder;
        builder.add(CPackageBuilder::mapText(1, 0x8000, 0x10000, 0x4000),
                    CPackageBuilder::imageBytes(0x5000, 1));
        QVERIFY(Save(File("update.dat"), builder.build()));
        // No update server: a refused connection, at once.
        WriteConfig("/Config/UpdateServerBaseUrl", "http://127.0.0.1:9");
    }

    void operations_data()
    {
        QTest::addColumn<QString>("op");
        QTest::newRow("import") << "import";
        QTest::newRow("export") << "export";
        QTest::newRow("firmware write") << "update";
    }

    void cliFailsAtOnce_data() { operations_data(); }
    void cliFailsAtOnce()
    {
        QFETCH(QString, op);
        const QString tag = "cli-" + op, socket = File(tag + ".sock"), log = File(tag + ".log");
        const SCase c = Case(op, tag, log);
        QProcess sim;
        QVERIFY(StartSimLogged(sim, c.simArgs + QStringList{"--socket", socket}, socket, log));
        QStringList args;
        if (op == "import")
            args = QStringList{"import", "1", File("song.wav")};
        else if (op == "export")
            args = QStringList{"export", "1", File(tag + "-out/song.wav")};
        else
            args = QStringList{"update", File("update.dat")};
        QProcess cli;
        StartCli(cli, args, socket, File("home"));
        CUnplugger unplug(sim, c.ready);
        while (!unplug.m_bDone.load())
            QTest::qWait(5);
        QVERIFY(unplug.m_bReady);
        QVERIFY(cli.waitForFinished(5000));
        const qint64 ms = unplug.sinceKill();
        sim.waitForFinished(2000);
        const QString err = QString::fromLocal8Bit(cli.readAllStandardError());
        QCOMPARE(cli.exitCode(), 1);
        QVERIFY2(err.contains(c.message), qPrintable(err));
        QVERIFY2(ms < 2000, qPrintable(QString::number(ms)));
    }

    void windowShowsItAtOnce_data() { operations_data(); }
    void windowShowsItAtOnce()
    {
        QFETCH(QString, op);
        const QString tag = "ui-" + op, socket = File(tag + ".sock"), log = File(tag + ".log");
        const SCase c = Case(op, tag, log);
        QProcess sim;
        QVERIFY(StartSimLogged(sim, c.simArgs + QStringList{"--socket", socket}, socket, log));
        std::unique_ptr<CMidiBackend> backend =
            NewSocketMidiBackend(QFile::encodeName(socket).toStdString());
        CMidiBackendGuard backendGuard(backend.get());
        CTitlePrompts prompts;
        CPrompts *previousPrompts = SetPrompts(&prompts);
        {
            CPedalWindow window;
            QVERIFY(window.windowTitle() != kNoDevice);
            prompts.m_pWindow = &window;
            CUnplugger unplug(sim, c.ready);
            if (op == "import")
            {
                prompts.m_fileNames.push_back(File("song.wav"));
                window.m_nCurSongRow = 0;
                window.OnDownloadSong();
            }
            else if (op == "export")
            {
                prompts.m_fileNames.push_back(File(tag + "-out/song.wav"));
                window.m_nCurSongRow = 0;
                window.OnUploadSong();
            }
            else
            {
                window.ui.m_btnSelLocal->setChecked(true);
                window.ui.m_editPath->setText(File("update.dat"));
                prompts.m_answers.push_back(PromptAnswer::Yes); // the last question
                window.OnUpdateFirmware();
            }
            const auto ended = std::chrono::steady_clock::now();
            unplug.join();
            QVERIFY(unplug.m_bReady);
            // What the window said first: an operation that ended before the pedal went says
            // why here, not as a time.
            QCOMPARE(prompts.m_messages, QStringList{c.message});
            const qint64 ms = unplug.killTo(ended);
            QVERIFY2(ms >= 0 && ms < 2000, qPrintable(QString::number(ms)));
            // Already changed when the message came up.
            QCOMPARE(prompts.m_titles, QStringList{kNoDevice});
            QCOMPARE(window.m_nOpState, int(OpIdle));
            QVERIFY(!window.ui.m_btnUpdate->isEnabled());
            QVERIFY(!window.ui.m_btnDownload->isEnabled());
            QCOMPARE(window.ui.m_lstSong->count(), 0);
        }
        SetPrompts(previousPrompts);
        sim.waitForFinished(2000);
    }
};

PENDREL_UI_TEST_MAIN(TestUnplug)
#include "test_unplug.moc"
