// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// pendrel-cli list against pendrel-pedal-sim on a socket, its flash prepared from fixtures.
#include "support/SongFixtures.h"

#include "support/SimProcess.h"
#include "support/TestSupport.h"

#include "simulator/CSimFlash.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace
{
constexpr unsigned kM = 160;

void Store(CSimFlash &flash, quint32 address, const QByteArray &bytes)
{
    // Everything goes to flash 1, the one these tests keep the FAT pages in.
    flash.store(1, address, reinterpret_cast<const uint8_t *>(bytes.constData()),
                uint32_t(bytes.size()));
}
} // namespace

// Tests the command line tool as a user meets it: a simulator process is started on a socket of
// its own, pendrel-cli runs as a separate process, and its exit code, output and error text are
// compared. Where a test needs songs, their records are built in a CSimFlash and saved to a file
// before the simulator starts with it. Between runs in one test, state lasts only in the simulated
// pedal and in the home folder.
class TestSongListCli : public QObject
{
    Q_OBJECT
private slots:
    void list_data()
    {
        QTest::addColumn<quint32>("model");
        QTest::addColumn<int>("damagedSlot"); // -1: none
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("out");
        QTest::addColumn<QString>("err");
        // Slot 3 holds a single frame, which rounds to 0.00 MB but must still be listed as a song
        // and not as empty.
        QStringList tempo{"Song 001 -- (1.00  MB)", "Song 002 -- (Empty)",
                          "Song 003 -- (0.00  MB)"};
        for (int i = 4; i <= 30; ++i)
            tempo << QString::asprintf("Song %03d -- (Empty)", i);
        QTest::newRow("TEMPO BOX") << 10002u << -1 << 0 << tempo << QString();
        // A damaged slot blocks no other: it is listed as such and the repair is offered.
        QStringList damaged = tempo;
        damaged[5] = "Song 006 -- (Damaged)";
        // Damage is told on the error stream only; the listing itself succeeds, so the exit code
        // stays 0.
        QTest::newRow("TEMPO BOX, slot 6 damaged")
            << 10002u << 5 << 0 << damaged
            << "Song 006 on the pedal is damaged. Run 'pendrel-cli repair' to repair it.\n";
        QTest::newRow("SMALL CYCLE, empty")
            << 10003u << -1 << 0 << QStringList{"Song 001 -- (Empty)"} << QString();
        QTest::newRow("ZR-07") << 10001u << -1 << 1 << QStringList()
                               << "pendrel-cli: The connected pedal keeps no songs.\n";
    }
    void list()
    {
        QFETCH(quint32, model);
        QFETCH(int, damagedSlot);
        QFETCH(int, exitCode);
        QFETCH(QStringList, out);
        QFETCH(QString, err);

        // The row's name goes into the file names, so each row has its own flash file and socket
        // and finds nothing left by another.
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_');
        const QString flashFile = TestDir() + "/" + tag + ".flash";
        const QString socket = TestDir() + "/" + tag + ".sock";
        CSimFlash flash;
        // For the other models the flash is saved with nothing stored in it, which is what the
        // empty SMALL CYCLE row relies on.
        if (model == 10002)
        {
            const SFixtureLayout l = FixtureLayout(model);
            Store(flash, l.fatPageAddress(0, 0), FatPageBytes(5462, {1, 2, 3, 4, 5}, kM));
            Store(flash, l.fatPageAddress(2, 0), FatPageBytes(1, {6}, kM));
            if (damagedSlot >= 0)
            {
                QByteArray page = FatPageBytes(1, {7}, kM);
                // Changed after the page is built, so its contents no longer agree. The slot has
                // no earlier record to fall back on and is listed as damaged, unlike the one in
                // repair().
                page[4] = char(page[4] ^ 2);
                Store(flash, l.fatPageAddress(unsigned(damagedSlot), 0), page);
            }
        }
        std::string error;
        QVERIFY2(flash.save(flashFile.toStdString(), error), error.c_str());

        QProcess sim;
        QVERIFY(StartSim(
            sim, {"--model", QString::number(model), "--socket", socket, "--flash-file", flashFile},
            socket, QProcess::ForwardedErrorChannel));

        const SCliRun run = RunCli({"list"}, socket, TestDir() + "/home");
        // Stopped before the checks, because a failing check returns from the test at once.
        StopSim(sim);
        // Checked first, so that a crash or a hang is reported as such and not as a wrong exit
        // code.
        QVERIFY2(run.exitCode != -1, "pendrel-cli crashed or did not end");
        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(run.out.split('\n', Qt::SkipEmptyParts), out);
        // The text must match exactly, so Qt's own warnings are taken out. Splitting and joining
        // keeps the final newline, which is why the expected texts end with one.
        QCOMPARE(WithoutQtWarnings(run.err.split('\n')).join('\n'), err);
    }

    // pendrel-cli repair: says what it would do without --yes (exit 3, nothing changed),
    // repairs with it, and then finds nothing to do (exit 0). Every other verb mentions the
    // damage, and a journal waiting on disk, in one line.
    void repair()
    {
        const SFixtureLayout l = FixtureLayout(10002);
        const QString flashFile = TestDir() + "/repair.flash";
        const QString socket = TestDir() + "/repair.sock";
        const QString home = TestDir() + "/repair-home";
        CSimFlash flash;
        // Page 0 of slot 2 holds an intact record and page 1 a later, torn one. The song therefore
        // stays listed from page 0 while the slot is reported as damaged.
        Store(flash, l.fatPageAddress(1, 0), FatPageBytes(5, {6}, kM));
        QByteArray torn = FatPageBytes(7, {8}, kM);
        torn[9] = char(torn[9] ^ 1);
        Store(flash, l.fatPageAddress(1, 1), torn);
        std::string error;
        QVERIFY2(flash.save(flashFile.toStdString(), error), error.c_str());
        QProcess sim;
        QVERIFY(StartSim(sim, {"--model", "10002", "--socket", socket, "--flash-file", flashFile},
                         socket, QProcess::ForwardedErrorChannel));
        // Gives a list of lines, so contains() on it matches a whole line, while
        // run.out.contains() below matches part of the text.
        const auto err = [](const SCliRun &run) { return WithoutQtWarnings(run.err.split('\n')); };

        SCliRun run = RunCli({"list"}, socket, home);
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.out.contains("Song 002 -- (0.00  MB)"));
        QCOMPARE(err(run).join('\n'),
                 QString("Song 002 on the pedal is damaged. Run 'pendrel-cli repair' to repair "
                         "it.\n"));

        run = RunCli({"repair"}, socket, home);
        QCOMPARE(run.exitCode, 3);
        QVERIFY(err(run).contains("Song 002 on the pedal is damaged. Its last intact record "
                                  "would be written back."));
        run = RunCli({"repair"}, socket, home); // nothing was changed: the same again
        QCOMPARE(run.exitCode, 3);

        run = RunCli({"repair", "--yes"}, socket, home);
        QCOMPARE(run.exitCode, 0);
        // A new process finds the slot in order, so the repair reached the pedal's flash and not
        // just the memory of the run before.
        run = RunCli({"repair"}, socket, home);
        QCOMPARE(run.exitCode, 0);
        QVERIFY(err(run).contains("Nothing to repair."));
        // The song is still there at the same size and the damage line is gone.
        run = RunCli({"list"}, socket, home);
        QVERIFY(run.out.contains("Song 002 -- (0.00  MB)"));
        QCOMPARE(err(run).join('\n'), QString());

        // A journal that does not fit this pedal (its record is cut short): said once, with
        // what it is and how to discard it, never applied; repair says it every time.
        QDir().mkpath(home);
        // Written into the home folder that the runs share, which is where the tool looks for it.
        QFile journal(home + "/song-journal.json");
        QVERIFY(journal.open(QIODevice::WriteOnly));
        journal.write(R"({"format":1,"kind":"import","model":10002,"slot":1,"oldRecord":"",)"
                      R"("newRecord":"4844","blocks":[[500,4032,1234]]})");
        // Closed so that the text is on disk before another process reads it.
        journal.close();
        const QString foreign = "The journal '" + home +
                                "/song-journal.json' does not fit this pedal. It was left as it "
                                "is; connect that pedal and run 'pendrel-cli repair', or remove "
                                "it with 'pendrel-cli repair --discard'.";
        run = RunCli({"list"}, socket, home);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(err(run).join(QChar(10)).trimmed(), foreign);
        // Same home, new process: the notice is not repeated, so that it was given must be
        // remembered outside the process.
        run = RunCli({"list"}, socket, home);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(err(run).join(QChar(10)).trimmed(), QString());
        // Even with --yes the journal is only reported; the file must still exist afterwards.
        run = RunCli({"repair", "--yes"}, socket, home);
        QCOMPARE(run.exitCode, 0);
        QVERIFY(err(run).contains(foreign));
        QVERIFY(QFile::exists(home + "/song-journal.json"));
        // Discarding is the one step here that removes the file, and the list after it has nothing
        // left to mention.
        run = RunCli({"repair", "--discard"}, socket, home);
        QCOMPARE(run.exitCode, 0);
        QVERIFY(!QFile::exists(home + "/song-journal.json"));
        run = RunCli({"list"}, socket, home);
        QCOMPARE(err(run).join(QChar(10)).trimmed(), QString());
        StopSim(sim);
    }

    // A 300 MB file into a TEMPO BOX is refused from its header, before anything of its
    // size is read: the tool runs under an address-space limit well below the file's size.
    void tooLargeRefusedUnderMemoryLimit()
    {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        QSKIP("the sanitizers reserve more address space than the limit allows");
#endif
        const QString prlimit = QStandardPaths::findExecutable("prlimit");
        if (prlimit.isEmpty())
            QSKIP("prlimit (util-linux) is not installed");
        // 48000 Hz, stereo, 24 bits: 300 MB of data, left sparse on disk.
        const QString path = TestDir() + "/big.wav";
        // Rounded down to whole frames of 6 bytes (2 channels of 3 bytes). The 314572800 bytes are
        // about 1092 seconds at 48000 Hz, far over the 293 the slot takes.
        const quint32 data = 300u * 1024u * 1024u / 6u * 6u;
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray header("RIFF");
        // WAVE fields are little-endian, so the bytes are appended lowest first whatever the
        // host's order.
        const auto le32 = [&header](quint32 v)
        {
            for (int i = 0; i < 4; ++i)
                header.append(char((v >> (8 * i)) & 0xFF));
        };
        const auto le16 = [&header](quint16 v)
        {
            header.append(char(v & 0xFF));
            header.append(char(v >> 8));
        };
        // The RIFF size leaves out its own 8 bytes: 44 bytes of header less 8, plus the data.
        le32(36 + data);
        header.append("WAVEfmt ");
        // The 16 bytes of format fields: PCM, 2 channels, the rate, 288000 bytes a second, 6 bytes
        // a frame, 24 bits.
        le32(16);
        le16(1);
        le16(2);
        le32(48000);
        le32(48000 * 6);
        le16(6);
        le16(24);
        header.append("data");
        le32(data);
        QCOMPARE(file.write(header), qint64(44));
        // The length agrees with the header, so the file cannot be refused for being cut short
        // instead of for its size.
        QVERIFY(file.resize(44 + qint64(data)));
        file.close();

        const QString socket = TestDir() + "/big.sock";
        QProcess sim;
        QVERIFY(StartSim(sim, {"--model", "10002", "--socket", socket}, socket,
                         QProcess::ForwardedErrorChannel));
        QProcess cli;
        // The tool is started through prlimit here and not through RunCli, so the socket and the
        // home folder are set by hand.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PENDREL_MIDI_SOCKET", socket);
        env.insert("PENDREL_HOME", TestDir() + "/big-home");
        cli.setProcessEnvironment(env);
        // The limit is in bytes: 157286400, about half the file, so reading or mapping the whole
        // song could not succeed. prlimit runs the tool in its own place, so the exit status below
        // is the tool's.
        cli.start(prlimit, {"--as=" + QString::number(150 * 1024 * 1024),
                            QStringLiteral(PENDREL_BIN_DIR "/pendrel-cli"), "import", "1", path});
        QVERIFY(cli.waitForFinished(30000));
        StopSim(sim);
        // A tool that aborts when memory runs out ends with a crash status; only an orderly
        // refusal gives a normal exit with code 1.
        QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
        QCOMPARE(cli.exitCode(), 1);
        QVERIFY(QString::fromLocal8Bit(cli.readAllStandardError())
                    .contains("File too large! The slot takes at most 293 seconds."));
    }
};

PENDREL_TEST_MAIN(TestSongListCli)
#include "test_song_list_cli.moc"
