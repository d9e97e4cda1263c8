// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// What pendrel-cli puts on stderr and what it exits with, against a simulated TEMPO BOX (30
// slots) whose slot 1 holds a song.
#include "support/SimProcess.h"
#include "support/TestSupport.h"
#include "support/WaveFixtures.h"

#include "songs/SongCommands.h"

using namespace WaveFixture;

// Starts one simulated pedal for the whole class, imports a song into slot 1, then runs the
// command line program once per data row and compares its exit code and filtered stderr lines with
// that row. The pedal and its socket are shared, so what one row leaves in a slot is there for the
// rows after it. The tables rely on slot 1 keeping its song and on slot 2 staying empty. Slot 3 is
// filled by one row and emptied by the next, which makes the row order matter.
class TestCliOutput : public QObject
{
    Q_OBJECT

    QProcess m_sim;
    QString m_socket;

    // The home folder is inside the test folder and is the same for each call, so state kept there
    // carries over from run to run. A caller can name another one through PENDREL_HOME in `env`,
    // as verboseShowsTraces does.
    SCliRun Cli(const QStringList &args, const QMap<QString, QString> &env = {})
    {
        return RunCli(args, m_socket, TestDir() + "/home", 60000, false, env);
    }
    // Empty parts are dropped because the newline ending the last message would otherwise add an
    // empty entry: "a\n" gives one line, and no output gives an empty list.
    static QStringList Lines(const QString &text)
    {
        return WithoutQtWarnings(text.split('\n', Qt::SkipEmptyParts));
    }
    QString File(const QString &name) const { return TestDir() + "/" + name; }

private slots:
    void initTestCase()
    {
        m_socket = TestDir() + "/pedal.sock";
        // If this check fails, Qt Test runs none of the test functions, so no row reports a
        // confusing error about a pedal that never came up.
        QVERIFY(StartSim(m_sim, {"--model", "10002", "--socket", m_socket}, m_socket,
                         QProcess::ForwardedErrorChannel));
        // Six bytes make one stereo frame of 24-bit samples, so this is 5000 frames, about 0.11 s
        // at 46875 Hz; the transfers stay short.
        QVERIFY(
            WriteBytes(File("song.wav"), SimpleWav(1, 2, 46875, 24, QByteArray(6 * 5000, '\x21'))));
        const SCliRun run = Cli({"import", "1", File("song.wav")});
        QCOMPARE(run.exitCode, 0);
    }
    void cleanupTestCase() { StopSim(m_sim); }

    void exitCodes_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("err");
        const QString missing = File("missing.wav");
        QTest::newRow("ok: list") << QStringList{"list"} << 0 << QStringList{};
        QTest::newRow("ok: help") << QStringList{"--help"} << 0 << QStringList{};
        QTest::newRow("failure: empty slot") << QStringList{"export", "2", File("x.wav")} << 1
                                             << QStringList{"pendrel-cli: Slot 2 holds no song"};
        QTest::newRow("failure: missing file")
            << QStringList{"import", "2", missing} << 1
            << QStringList{QString("pendrel-cli: Wave file '%1' does not exist").arg(missing)};
        QTest::newRow("failure: missing package")
            << QStringList{"package-info", missing} << 1
            << QStringList{QString("pendrel-cli: File '%1' does not exist").arg(missing)};
        QTest::newRow("failure: missing package to write")
            << QStringList{"update", missing} << 1
            << QStringList{QString("pendrel-cli: File '%1' does not exist").arg(missing)};
        // The empty list is not compared here, because exitCodes looks at the text only when lines
        // are expected or the exit code is 0. This row fixes the code 2 alone.
        QTest::newRow("usage: unknown verb") << QStringList{"frobnicate"} << 2 << QStringList{};
        QTest::newRow("usage: export slot 31")
            << QStringList{"export", "31", File("x.wav")} << 2
            << QStringList{"pendrel-cli: Slot 31 does not exist: this pedal has 30 slots"};
        // With --yes given, an unanswered question cannot be what stops the run: the slot number
        // itself has to be refused.
        QTest::newRow("usage: import slot 31")
            << QStringList{"import", "31", File("song.wav"), "--yes"} << 2
            << QStringList{"pendrel-cli: Slot 31 does not exist: this pedal has 30 slots"};
        QTest::newRow("usage: delete slot 99")
            << QStringList{"delete", "99", "--yes"} << 2
            << QStringList{"pendrel-cli: Slot 99 does not exist: this pedal has 30 slots"};
        // The unanswered question itself is the expected stderr line. The song must survive both
        // declined rows, since later tests export slot 1.
        QTest::newRow("declined: delete without --yes")
            << QStringList{"delete", "1"} << 3
            << QStringList{"pendrel-cli: Continue to delete song 'Song 001 -- (0.01  MB)' ?"};
        QTest::newRow("declined: overwrite without --yes")
            << QStringList{"import", "1", File("song.wav")} << 3
            << QStringList{"pendrel-cli: 'Song 001 -- (0.01  MB)' already exist, continue to "
                           "overwrite the song?"};
    }
    void exitCodes()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QStringList, err);
        const SCliRun run = Cli(args);
        QCOMPARE(run.exitCode, exitCode);
        if (!err.isEmpty() || exitCode == 0)
            QCOMPARE(Lines(run.err), err);
        // x.wav is the target of the export rows above, which all fail, so a file found here means
        // a failed export left something behind.
        QVERIFY(!QFile::exists(File("x.wav")));
    }

    // Each verb, run as a user runs it: stderr holds the texts a window would show and
    // nothing of the developer's traces.
    void noDebugLines_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("err");
        QTest::newRow("info") << QStringList{"info"} << QStringList{};
        QTest::newRow("list") << QStringList{"list"} << QStringList{};
        QTest::newRow("export") << QStringList{"export", "1", File("out.wav")}
                                << QStringList{"Successful !"};
        QTest::newRow("export native") << QStringList{"export", "1", File("raw.wav"), "--native"}
                                       << QStringList{"Successful !"};
        // Slot 3 is empty at this point, so no overwrite question is expected although --yes is
        // missing. The delete row below needs the song this row leaves.
        QTest::newRow("import") << QStringList{"import", "3", File("song.wav")}
                                << QStringList{"Successful !"};
        // The first copy kept before a delete is said once.
        QTest::newRow("delete") << QStringList{"delete", "3", "--yes"}
                                << QStringList{SafetyCopyNotice()};
        // The file exists, so this gets past the missing file error tested in exitCodes and fails
        // on the content instead.
        QTest::newRow("package-info") << QStringList{"package-info", File("song.wav")}
                                      << QStringList{"pendrel-cli: File Token Error"};
    }
    void noDebugLines()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, err);
        const SCliRun run = Cli(args);
        // Positive codes pass, because the package-info row is expected to end in an error; its
        // text is what gets compared.
        QVERIFY2(run.exitCode >= 0, "crashed or hung");
        QCOMPARE(Lines(run.err), err);
    }

    void verboseShowsTraces_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("debugValue");
        QTest::newRow("--verbose")
            << QStringList{"--verbose", "export", "1", File("v.wav")} << QString();
        // The first row has already written v.wav, so this one passes --yes.
        QTest::newRow("PENDREL_DEBUG=1")
            << QStringList{"export", "1", File("v.wav"), "--yes"} << "1";
    }
    void verboseShowsTraces()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, debugValue);
        QMap<QString, QString> env;
        // Set for one row only, so that the option and the variable are each shown to switch the
        // traces on alone.
        if (!debugValue.isEmpty())
            env.insert("PENDREL_DEBUG", debugValue);
        // A home of its own: its song library holds no song yet, so the export reads the
        // pedal (whose traces are looked for).
        env.insert("PENDREL_HOME", File(QString("verbose-home-") + QTest::currentDataTag()));
        const SCliRun run = Cli(args, env);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.err.contains("Read file block="), qPrintable(run.err));
        QVERIFY2(run.err.contains("Successful !"), qPrintable(run.err));
    }

    void quietPrintsOnlyErrors()
    {
        SCliRun run = Cli({"--quiet", "export", "1", File("q.wav")});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(Lines(run.err), QStringList{});
        // The option is accepted after the verb's arguments as well as before the verb, and it
        // silences the success text but not an error.
        run = Cli({"export", "31", File("q.wav"), "--quiet"});
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(Lines(run.err),
                 QStringList{"pendrel-cli: Slot 31 does not exist: this pedal has 30 slots"});
    }
};

PENDREL_TEST_MAIN(TestCliOutput)
#include "test_cli_output.moc"
