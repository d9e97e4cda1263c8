// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// pendrel-cli transfers against a slow simulated TEMPO BOX: stopped by SIGINT or SIGTERM
// (exit 128 + the signal: 130, 143; nothing lost), and the progress line, drawn only on a
// terminal.
#include "support/SongFixtures.h"

#include "support/SimProcess.h"
#include "support/TestSupport.h"
#include "support/WaveFixtures.h"

#include "simulator/CSimFlash.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

using namespace WaveFixture;

namespace
{
constexpr unsigned kM = 160;
// Slot 1 holds ten blocks (640 pages: over a second at 1 ms a reply).
constexpr unsigned kSongBytes = 10 * 64 * 4032;

QString Dir()
{
    return TestDir();
}

QByteArray FileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TestCliTransfer : public QObject
{
    Q_OBJECT

    QProcess m_sim;
    QString m_socket;

    void startCli(QProcess &cli, const QStringList &args)
    {
        StartCli(cli, args, m_socket, Dir() + "/home");
    }

    // Runs the CLI and sends `signal` after `afterMs`.
    SCliRun runAndSignal(const QStringList &args, int signal, int afterMs)
    {
        QProcess cli;
        startCli(cli, args);
        if (!cli.waitForStarted(5000))
            return SCliRun();
        cli.waitForFinished(afterMs);
        if (cli.state() != QProcess::NotRunning)
            ::kill(pid_t(cli.processId()), signal);
        return CollectCli(cli, cli.waitForFinished(60000));
    }

    SCliRun cli(const QStringList &args) { return RunCli(args, m_socket, Dir() + "/home"); }

private slots:
    void init()
    {
        // A fresh pedal for every test: slot 1 holds the long song (its data reads as
        // erased flash, which is all the transfer needs).
        const QString tag = QString::fromLatin1(QTest::currentTestFunction());
        const QString flashFile = Dir() + "/" + tag + ".flash";
        m_socket = Dir() + "/" + tag + ".sock";
        CSimFlash flash;
        const SFixtureLayout l = FixtureLayout(10002);
        QVector<quint16> chain;
        for (quint16 b = 0; b < 10; ++b)
            chain << quint16(100 + b);
        const QByteArray page = FatPageBytes(kSongBytes / l.frame, chain, kM);
        flash.store(1, l.fatPageAddress(0, 0), reinterpret_cast<const uint8_t *>(page.constData()),
                    uint32_t(page.size()));
        std::string error;
        QVERIFY2(flash.save(flashFile.toStdString(), error), error.c_str());
        QVERIFY(StartSim(m_sim,
                         {"--model", "10002", "--socket", m_socket, "--flash-file", flashFile,
                          "--latency-ms", "1"},
                         m_socket, QProcess::ForwardedErrorChannel));
    }
    void cleanup() { StopSim(m_sim); }

    void stopExport_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("oldFile");
        QTest::newRow("SIGINT, no file") << int(SIGINT) << false;
        QTest::newRow("SIGTERM, old file") << int(SIGTERM) << true;
    }
    void stopExport()
    {
        QFETCH(int, signal);
        QFETCH(bool, oldFile);
        const QString dir = Dir() + "/" + QString::fromLatin1(QTest::currentDataTag());
        QVERIFY(QDir().mkpath(dir));
        const QString path = dir + "/song.wav";
        if (oldFile)
            QVERIFY(WriteBytes(path, "the old file"));
        const SCliRun run = runAndSignal({"export", "1", path, "--yes"}, signal, 500);
        QCOMPARE(run.exitCode, 128 + signal);
        QCOMPARE(run.err.split('\n', Qt::SkipEmptyParts), QStringList{"pendrel-cli: Stopped !"});
        QCOMPARE(QFile::exists(path), oldFile);
        if (oldFile)
            QCOMPARE(FileBytes(path), QByteArray("the old file"));
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), oldFile ? 1 : 0);
    }

    // Stopped while its data goes to the pedal: the slot keeps the old song.
    void stopImport_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
    }
    void stopImport()
    {
        QFETCH(int, signal);
        const SCliRun before = cli({"list"});
        QCOMPARE(before.exitCode, 0);
        QVERIFY(before.out.startsWith("Song 001 -- (2.46  MB)\n"));
        const QString path = Dir() + "/new.wav";
        QVERIFY(WriteBytes(path, SimpleWav(1, 1, 46875, 24, QByteArray(kSongBytes, '\x11'))));

        // Without the copy kept first, so that the stop falls into the write.
        const SCliRun run =
            runAndSignal({"--no-safety-copy", "import", "1", path, "--yes"}, signal, 500);
        QCOMPARE(run.exitCode, 128 + signal);
        QCOMPARE(run.err.split('\n', Qt::SkipEmptyParts), QStringList{"pendrel-cli: Stopped !"});
        const SCliRun after = cli({"list"});
        QCOMPARE(after.out, before.out);
    }

    // On a terminal: one line redrawn in place with percent, rate and time left, at most ten
    // times a second, cleared at the end. (Through a pipe stderr holds the result line
    // alone: test_cli_output.)
    void progressLineOnlyOnATerminal()
    {
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(master >= 0);
        QVERIFY(grantpt(master) == 0 && unlockpt(master) == 0);
        const QString slave = QString::fromLocal8Bit(ptsname(master));
        QProcess process;
        process.setStandardErrorFile(slave);
        QElapsedTimer timer;
        timer.start();
        startCli(process, {"export", "1", Dir() + "/bar.wav"});
        QVERIFY(process.waitForStarted(5000));
        QByteArray screen;
        while (process.state() != QProcess::NotRunning || screen.isEmpty())
        {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 50) > 0)
            {
                char buffer[4096];
                const ssize_t n = read(master, buffer, sizeof buffer);
                if (n > 0)
                    screen.append(buffer, int(n));
            }
            process.waitForFinished(0);
            if (timer.elapsed() > 60000)
                break;
        }
        const double seconds = double(timer.elapsed()) / 1000.0;
        ::close(master);
        QCOMPARE(process.exitCode(), 0);
        QVERIFY2(screen.contains("\r[") && screen.contains("%") && screen.contains(" left"),
                 screen.constData());
        QVERIFY2(screen.contains("KB/s") || screen.contains("MB/s"), screen.constData());
        const int redraws = screen.count("\r[");
        QVERIFY2(redraws >= 2 && redraws <= int(seconds * 10) + 2,
                 qPrintable(QString("%1 redraws in %2 s").arg(redraws).arg(seconds)));
        QVERIFY2(screen.endsWith("Successful !\r\n") || screen.endsWith("Successful !\n"),
                 screen.right(80).constData());
    }
};

PENDREL_TEST_MAIN(TestCliTransfer)
#include "test_cli_transfer.moc"
