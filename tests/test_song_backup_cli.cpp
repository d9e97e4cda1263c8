// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// pendrel-cli backup, restore and verify against pendrel-pedal-sim on a socket.
#include "support/SimProcess.h"
#include "support/TestSupport.h"
#include "support/WaveFixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>

using namespace WaveFixture;

// Drives the command-line program as a child process against one simulated TEMPO BOX and judges it
// by exit code, printed text and the files it leaves. The simulator, its socket and the "backup"
// folder are shared: initTestCase imports three songs, backupVerifyRestore creates the folder, and
// the two tests after it restore from it, so they need the order in which Qt Test runs the slots,
// that of declaration. In these tests 0 means done or nothing to do, 1 a difference or a refusal,
// 2 wrong usage, and 3 that the command stopped because --yes was not given.
class TestSongBackupCli : public QObject
{
    Q_OBJECT

    QProcess m_sim;
    QString m_socket;

    // An empty socket stands for the shared pedal. The home folder is the same for each call, so
    // what the program remembers, such as labels, carries over from one test to the next.
    SCliRun Cli(const QStringList &args, const QString &socket = QString())
    {
        return RunCli(args, socket.isEmpty() ? m_socket : socket, TestDir() + "/home");
    }

    // A file in the TEMPO BOX's own format: 46875 Hz, 24-bit mono, whole records.
    QString NativeFile(const QString &name, unsigned records, unsigned seed)
    {
        // A record is 192 bytes, or 64 samples of 3 bytes. Slot 5 gets 15 records (2880 bytes),
        // and its seed shifts the pattern by 35, so the three songs differ in length and content.
        QByteArray samples;
        for (unsigned i = 0; i < records * 192; ++i)
            samples += char((i * 31 + seed * 7) & 0xFF);
        const QString path = TestDir() + "/" + name;
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return QString();
        // backupVerifyRestore compares a backed up song with this file byte for byte, so the
        // header has to be laid out like the one the program writes, including the two bytes after
        // the basic format fields.
        f.write(
            Riff(Chunk("fmt ", Fmt16(1, 1, 46875, 24) + Le16(18)) + Chunk("data", samples, false)));
        // The file is closed by the destructor of f on return, which flushes it before the program
        // is started to read it.
        return path;
    }

private slots:
    void initTestCase()
    {
        m_socket = TestDir() + "/pedal.sock";
        QVERIFY(StartSim(m_sim, {"--model", "10002", "--socket", m_socket}, m_socket,
                         QProcess::ForwardedErrorChannel));
        // Three songs in 30 slots: the counts in the later tests (3 songs backed up, 29 or 28
        // slots unchanged) follow from this list.
        for (unsigned slot : {1u, 5u, 30u})
        {
            const SCliRun run = Cli({"import", QString::number(slot),
                                     NativeFile(QString("in%1.wav").arg(slot), 10 + slot, slot)});
            QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        }
    }
    void cleanupTestCase() { StopSim(m_sim); }

    // The first word of each row is the command, which usage() also looks for in the usage line
    // printed. The folders named here are not created.
    void usage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("backup without folder") << QStringList{"backup"};
        QTest::newRow("backup --exact") << QStringList{"backup", "d", "--exact"};
        QTest::newRow("verify --yes") << QStringList{"verify", "d", "--yes"};
        QTest::newRow("restore two folders") << QStringList{"restore", "a", "b"};
        QTest::newRow("restore, unknown quality")
            << QStringList{"restore", "a", "--quality", "best"};
        // "high" is a value that restore accepts, so what is refused here is the option on this
        // command, written in the form with an equals sign.
        QTest::newRow("backup --quality") << QStringList{"backup", "d", "--quality=high"};
    }
    void usage()
    {
        QFETCH(QStringList, args);
        const SCliRun run = Cli(args);
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains("Usage: pendrel-cli " + args.first()), qPrintable(run.err));
    }

    void backupVerifyRestore()
    {
        const QString dir = TestDir() + "/backup";
        SCliRun run = Cli({"backup", dir});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY(run.err.contains("Backed up 3 songs"));
        // QDir sorts without regard to case by default, which would put pendrel-backup.json first.
        // A plain sort() compares character codes, and 'S' comes before 'p'.
        QStringList files = QDir(dir).entryList(QDir::Files);
        files.sort();
        QCOMPARE(files, (QStringList{"Song 001.wav", "Song 005.wav", "Song 030.wav",
                                     "pendrel-backup.json"}));
        // The native file is the imported one, byte for byte.
        QFile in(TestDir() + "/in5.wav"), out(dir + "/Song 005.wav");
        QVERIFY(in.open(QIODevice::ReadOnly) && out.open(QIODevice::ReadOnly));
        QCOMPARE(out.readAll(), in.readAll());

        run = Cli({"backup", dir});
        QCOMPARE(run.exitCode, 3);
        QVERIFY2(run.err.contains("holds a backup already; --yes replaces it"),
                 qPrintable(run.err));

        run = Cli({"verify", dir});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));

        // Emptying one slot makes a single known difference, which verify must report and restore
        // must mend.
        QCOMPARE(Cli({"delete", "5", "--yes"}).exitCode, 0);
        run = Cli({"verify", dir});
        QCOMPARE(run.exitCode, 1);
        // The whole output is compared, so the slots that match must not be mentioned.
        QCOMPARE(run.out, QString("Slot 5: empty, the backup holds 'Song 005.wav'\n"));

        run = Cli({"restore", dir});
        QCOMPARE(run.exitCode, 3);
        QVERIFY2(run.out.startsWith("Slot 5: Song 005 -- (Empty) would be replaced by Song "
                                    "005.wav\n1 slot to write, 0 to delete, 29 unchanged"),
                 qPrintable(run.out));
        QCOMPARE(Cli({"verify", dir}).exitCode, 1); // nothing was written

        run = Cli({"restore", dir, "--yes"});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY2(run.err.contains("Restored 1 song, 29 slots unchanged, 0 failed."),
                 qPrintable(run.err));
        QCOMPARE(Cli({"verify", dir}).exitCode, 0);
        // Writes the folder anew from the restored pedal, so the tests that follow start from a
        // backup and a pedal that agree.
        QCOMPARE(Cli({"backup", dir, "--yes"}).exitCode, 0);
    }

    // The backup's files are in the pedal's format: at high quality they are written as they
    // are all the same, and the pedal then holds the backup byte for byte.
    void restoreAtHighQualityKeepsTheFiles()
    {
        const QString dir = TestDir() + "/backup";
        QCOMPARE(Cli({"delete", "1", "--yes"}).exitCode, 0);
        QCOMPARE(Cli({"delete", "5", "--yes"}).exitCode, 0);
        // Two slots were emptied, so 2 songs are written and the other 28 of the 30 slots are left
        // alone.
        const SCliRun run = Cli({"restore", dir, "--yes", "--quality", "high"});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY2(run.err.contains("Restored 2 songs, 28 slots unchanged, 0 failed."),
                 qPrintable(run.err));
        QCOMPARE(Cli({"verify", dir}).exitCode, 0);
    }

    // The plan and the result say how the songs written are checked: by the pedal's sum of
    // each block, or with --read-back by reading them back whole.
    void restoreSaysHowItChecks_data()
    {
        // "planned" must end the output of the dry run; "done" must follow the summary on the
        // error stream after the real run.
        QTest::addColumn<bool>("readBack");
        QTest::addColumn<QString>("planned");
        QTest::addColumn<QString>("done");
        QTest::newRow("block sums")
            << false
            << "Each song written is checked by the pedal's checksum of each of its blocks\n"
               "(--read-back reads each song written back whole instead)\n"
            << "The songs written were checked by the pedal's checksum of each block.";
        QTest::newRow("--read-back")
            << true << "Each song written is read back and compared with its file\n"
            << "The songs written were read back and compared.";
    }
    void restoreSaysHowItChecks()
    {
        QFETCH(bool, readBack);
        QFETCH(QString, planned);
        QFETCH(QString, done);
        const QString dir = TestDir() + "/backup";
        // The row before has restored this slot, so it is emptied again to leave exactly one song
        // to write.
        QCOMPARE(Cli({"delete", "1", "--yes"}).exitCode, 0);
        QStringList args{"restore", dir};
        if (readBack)
            args << "--read-back";
        SCliRun run = Cli(args);
        QCOMPARE(run.exitCode, 3);
        QVERIFY2(run.out.endsWith(planned), qPrintable(run.out));
        run = Cli(args + QStringList{"--yes"});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY2(run.err.contains("Restored 1 song, 29 slots unchanged, 0 failed. " + done),
                 qPrintable(run.err));
        QCOMPARE(Cli({"verify", dir}).exitCode, 0);
        // The slot written again has a record the backup does not know: --quick reads it
        // rather than calling it different.
        run = Cli({"verify", dir, "--quick"});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    }

    // A new computer restoring a backup the pedal holds already gets the labels back: the
    // dry run says so, --yes sets them without writing to the pedal.
    void labelsComeBackWithNothingToWrite()
    {
        const QString dir = TestDir() + "/backup-labels";
        QCOMPARE(Cli({"label", "5", "the bridge"}).exitCode, 0);
        QCOMPARE(Cli({"backup", dir}).exitCode, 0);
        // A home folder not used before plays the new computer, while the socket still leads to
        // the same pedal.
        const QString home = TestDir() + "/new-computer";
        const auto cli = [&](const QStringList &args) { return RunCli(args, m_socket, home); };
        // Without this the later check would prove nothing: the label must be unknown to the new
        // home at the start.
        QVERIFY(!cli({"list", "--long"}).out.contains("the bridge"));
        SCliRun run = cli({"restore", dir});
        // A label to restore is enough to require --yes, even with 0 slots to write.
        QCOMPARE(run.exitCode, 3);
        QVERIFY2(run.out.contains("0 slots to write, 0 to delete, 30 unchanged\nLabels to "
                                  "restore: 1\n"),
                 qPrintable(run.out));
        QVERIFY(!cli({"list", "--long"}).out.contains("the bridge"));
        run = cli({"restore", dir, "--yes"});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY2(run.err.contains("Restored 0 songs, 30 slots unchanged, 0 failed."),
                 qPrintable(run.err));
        const QStringList rows = cli({"list", "--long"}).out.split('\n');
        // Row 4 is slot 5. value() gives an empty string if there are too few rows, so the check
        // fails with a message instead of an assertion in Qt.
        QVERIFY2(rows.value(4).endsWith("the bridge"), qPrintable(rows.value(4)));
        // Once they are there, nothing is left to do.
        run = cli({"restore", dir});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(!run.out.contains("Labels to restore"));
    }

    void restoreRefusesAnotherModel()
    {
        const QString dir = TestDir() + "/backup-other";
        QVERIFY(Cli({"backup", dir}).exitCode == 0);
        QProcess other;
        const QString socket = TestDir() + "/small.sock";
        QVERIFY(StartSim(other, {"--model", "10003", "--socket", socket}, socket,
                         QProcess::ForwardedErrorChannel));
        // With --yes given, the refusal can only come from the model and not from a missing
        // confirmation.
        const SCliRun run = Cli({"restore", dir, "--yes"}, socket);
        // Stopped before the checks, because a failing QCOMPARE leaves the function at once.
        StopSim(other);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("The backup is of a TEMPO BOX, the pedal is a SMALL CYCLE: "
                                  "nothing was written"),
                 qPrintable(run.err));
    }
};

PENDREL_TEST_MAIN(TestSongBackupCli)
#include "test_song_backup_cli.moc"
