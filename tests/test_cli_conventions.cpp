// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// The command-line conventions of the three programs: --version, options declared per verb
// (--opt=value, --, -h, errors from the declarations), FILE "-" for standard input and
// output, --json for scripts, a failed write on standard output, and ports / --port with two
// simulated pedals.
#include "support/SimProcess.h"
#include "support/TestSupport.h"
#include "support/WaveFixtures.h"

#include "base/Version.h"
#include "device/DeviceModels.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>

#include <signal.h>
#include <sys/stat.h>

using namespace WaveFixture;

namespace
{
// A file that cannot be opened gives the same empty array as an empty file, so two missing files
// would compare equal. A caller that compares two files must first show that one has content, as
// standardStreams does with its size check.
QByteArray FileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What a run left in its TMPDIR, but Qt's runtime folder (made when XDG_RUNTIME_DIR is unset).
QStringList ScratchEntries(const QString &dir)
{
    // Hidden entries are asked for too, so a leftover whose name begins with a dot is also found.
    // The result is empty for a folder that holds nothing but "runtime-" entries, which is what
    // the callers compare with.
    QStringList left;
    for (const QString &name :
         QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        if (!name.startsWith("runtime-"))
            left << name;
    return left;
}

// Empty lines are dropped before the Qt warnings are filtered out, so empty output gives an empty
// list and a trailing newline adds no extra entry. Tests that care about exact bytes or blank
// lines compare run.out itself.
QStringList Lines(const QString &text)
{
    return WithoutQtWarnings(text.split('\n', Qt::SkipEmptyParts));
}
} // namespace

// The tests share one simulated pedal, one home folder and one test folder. Qt Test runs the slots
// in the order they are declared, so what one test leaves on the pedal is what the next one finds.
// The rule between them is that slot 1 holds song.wav and the other slots are empty: a test that
// fills another slot deletes it again, and one that overwrites slot 1 writes the same song.
// listJson fails if that rule is broken.
class TestCliConventions : public QObject
{
    Q_OBJECT

    QProcess m_sim;
    // Set in initTestCase before anything is started. Cli passes it on every run, and CliWithFiles
    // uses it when no other socket is given.
    QString m_socket;

    // These paths are shared by the whole class, so a name used in two tests is the same file.
    // "x.wav" is reserved for exports that must be refused, and "none" is a socket name on which
    // no simulator is started.
    QString File(const QString &name) const { return TestDir() + "/" + name; }
    QString Home() const { return TestDir() + "/home"; }
    // `env` sets variables for this run alone; the tests use it for the language, the port and a
    // different socket. Runs that need another pedal, or none, call RunCli with their own socket.
    SCliRun Cli(const QStringList &args, const QMap<QString, QString> &env = {})
    {
        return RunCli(args, m_socket, Home(), 60000, false, env);
    }
    // A run with its standard input read from `in` and its standard output written to `out`
    // (either may be empty for a pipe).
    SCliRun CliWithFiles(const QStringList &args, const QString &in, const QString &out,
                         const QString &socket = QString())
    {
        // The redirections have to be set before StartCli, because QProcess applies them when it
        // starts the program. The output file is truncated on opening, so one path can serve
        // several runs. With `out` given, the bytes land in that file and not in run.out, while
        // standard error is still collected.
        QProcess cli;
        if (!in.isEmpty())
            cli.setStandardInputFile(in);
        if (!out.isEmpty())
            cli.setStandardOutputFile(out);
        StartCli(cli, args, socket.isEmpty() ? m_socket : socket, Home());
        return CollectCli(cli, cli.waitForFinished(60000));
    }
    static QJsonDocument Json(const SCliRun &run)
    {
        // Text that does not parse gives a null document: isArray() and isObject() are then false,
        // and object() and array() are empty. The warning prints the raw output, since the check
        // that fails afterwards would show just a missing value.
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(run.out.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError)
            qWarning("not JSON (%s): %s", qPrintable(error.errorString()), qPrintable(run.out));
        return doc;
    }

private slots:
    void initTestCase()
    {
        // The path must be known before the simulator starts, as both the simulator and the later
        // runs of the tool are given it.
        m_socket = File("pedal.sock");
        QVERIFY(StartSim(m_sim, {"--model", "10002", "--socket", m_socket}, m_socket,
                         QProcess::ForwardedErrorChannel));
        // 6 bytes make one frame here, 2 channels of 3 bytes each, so 6 * 5000 bytes are 5000
        // frames. listJson derives its expected numbers from this count.
        QVERIFY(
            WriteBytes(File("song.wav"), SimpleWav(1, 2, 46875, 24, QByteArray(6 * 5000, '\x21'))));
        // Slot 1 keeps this song for the rest of the run. The exports, the listings and the trash
        // test depend on it, so a failure here makes the others pointless; Qt Test skips them when
        // initTestCase fails.
        QCOMPARE(Cli({"import", "1", File("song.wav")}).exitCode, 0);
    }
    void cleanupTestCase() { StopSim(m_sim); }

    // Every program, also the window without a display.
    void version_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("option");
        // Three programs with two spellings give six rows, named for example "pendrel-cli -V".
        for (const char *program : {"pendrel", "pendrel-cli", "pendrel-pedal-sim"})
            for (const char *option : {"--version", "-V"})
                QTest::newRow(qPrintable(QString("%1 %2").arg(program, option)))
                    << QString(program) << QString(option);
    }
    void version()
    {
        QFETCH(QString, program);
        QFETCH(QString, option);
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // QT_QPA_PLATFORM goes as well as the two display variables: a value such as "offscreen"
        // inherited from the test's own environment would let the window start without a display
        // and hide a failure.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(name);
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(PENDREL_BIN_DIR "/") + program, {option});
        QVERIFY(process.waitForFinished(10000));
        // The exit status comes first because QProcess gives a meaningful exit code only for a
        // normal exit, not after a crash.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        // The complete output is compared, so an additional line or a missing newline fails as
        // well as a wrong version.
        QCOMPARE(QString::fromLocal8Bit(process.readAllStandardOutput()),
                 QString("%1 (Pendrel) %2\n").arg(program, kProgramVersion));
        // The version is written out here on purpose as a literal and not taken from a constant.
        // It has to be changed together with the version, as do the expected titles with "Marvane
        // V1.8" further down.
        QCOMPARE(QString(kPackageVersionText), QString("(Pendrel) 1.8"));
    }

    // --version takes no further word: one is refused, and nothing is printed on stdout.
    void versionRefusesExtraWords()
    {
        // "list" is a valid verb, and it would succeed with the pedal that is running. Status 2
        // with empty output therefore shows that the word was refused and not carried out.
        const SCliRun run = Cli({"--version", "list"});
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.out, QString());
        QCOMPARE(Lines(run.err),
                 QStringList{"pendrel-cli: Unexpected argument 'list' after --version."});
    }

    // The window refuses what it does not know before it opens: an error and status 2,
    // also with Qt's own options beside it.
    void windowRefusesUnknownArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("error");
        QTest::newRow("--bogus") << QStringList{"--bogus"} << "pendrel: Unknown option '--bogus'.";
        // "-style fusion" is an option of Qt's own with its value. The error must name "-x", not
        // either of those two words.
        QTest::newRow("-x after -style")
            << QStringList{"-style", "fusion", "-x"} << "pendrel: Unknown option '-x'.";
        QTest::newRow("a word") << QStringList{"song.wav"}
                                << "pendrel: Unexpected argument 'song.wav'.";
        // After "--" the word "--bogus" is no longer an option, so the message speaks of an
        // unexpected argument, where the first row gets "Unknown option" for the same word.
        // "--verbose" before it is accepted and causes no error.
        QTest::newRow("after --") << QStringList{"--verbose", "--", "--bogus"}
                                  << "pendrel: Unexpected argument '--bogus'.";
    }
    void windowRefusesUnknownArguments()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the window start on a machine without a display. A missed
        // argument then shows up as a program that keeps running, and not as a platform error with
        // a status of its own.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("PENDREL_HOME", Home());
        // No simulator is started on this socket, so a window that did open would not reach the
        // pedal the other tests share.
        env.insert("PENDREL_MIDI_SOCKET", File("none.sock"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(PENDREL_BIN_DIR "/pendrel"), args);
        // The window would stay open: a run that does not end is the fault.
        const bool ended = process.waitForFinished(20000);
        // The process is killed before the check, because a failing QVERIFY returns from the
        // function at once and nothing after it would run.
        if (!ended)
            process.kill();
        QVERIFY(ended);
        QCOMPARE(process.exitCode(), 2);
        // The parentheses around the list are needed: without them the preprocessor would take the
        // comma between the braces as the end of a macro argument.
        QCOMPARE(Lines(QString::fromLocal8Bit(process.readAllStandardError())),
                 (QStringList{error, "Try 'pendrel --help'."}));
    }

    // The window's --help needs no display either (help2man reads it at build time).
    void windowHelpWithoutDisplay()
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(name);
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(PENDREL_BIN_DIR "/pendrel"), {"--help"});
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
        // Just the beginning and one option are checked, so the wording of the help can change
        // freely. The whole output is printed when the check fails.
        QVERIFY2(out.startsWith("Usage: pendrel ") && out.contains("-V, --version"),
                 qPrintable(out));
    }

    // The simulator's firmware: --firmware, --firmware=, and --version X.Y.Z for old scripts.
    void simulatorFirmwareOption_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("--firmware") << QStringList{"--firmware", "1.2.3"};
        QTest::newRow("--firmware=") << QStringList{"--firmware=1.2.3"};
        // With a value, --version sets the simulated firmware; without one the same option prints
        // the program's version, as version() checks for pendrel-pedal-sim.
        QTest::newRow("--version X.Y.Z") << QStringList{"--version", "1.2.3"};
        QTest::newRow("--version=X.Y.Z") << QStringList{"--version=1.2.3"};
    }
    void simulatorFirmwareOption()
    {
        QFETCH(QStringList, args);
        // A socket of its own keeps this short-lived simulator apart from the shared one, which
        // goes on running beside it.
        const QString socket = File("firmware.sock");
        QProcess sim;
        QVERIFY(StartSim(sim, QStringList{"--model", "10002", "--socket", socket} + args, socket,
                         QProcess::ForwardedErrorChannel));
        const SCliRun run = RunCli({"info"}, socket, Home());
        // The simulator is stopped before the comparisons, since a failing QCOMPARE leaves the
        // function and would skip a later stop.
        StopSim(sim);
        QCOMPARE(run.exitCode, 0);
        // value(0) gives an empty string when there are no lines, so missing output is reported as
        // a mismatch and does not abort the test program.
        QCOMPARE(Lines(run.out).value(0),
                 QString("Marvane V1.8 - (Connected - TEMPO BOX, Ver=V1.2.3)"));
    }

    // Options as a parser reads them: a value after "=", "--" ending the options, unknown
    // options and missing values refused with the error and the verb's usage line.
    void options_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("err");
        // Refused exports in the rows below name this file, and options() checks after each row
        // that it was not created. The exports that succeed must therefore write to other names.
        const QString x = File("x.wav");
        const QString exportUsage =
            "Usage: pendrel-cli export SLOT FILE [--native] [--yes] [--quality standard|high]";
        // The success message is expected on standard error, which leaves standard output free for
        // the data of an export to "-".
        QTest::newRow("--quality=high")
            << QStringList{"export", "1", File("eq.wav"), "--quality=high"} << 0
            << QStringList{"Successful !"};
        QTest::newRow("--quality high, before the arguments")
            << QStringList{"export", "--quality", "high", "1", File("sp.wav")} << 0
            << QStringList{"Successful !"};
        // A usage error is two lines, the reason and then the verb's usage, with status 2.
        // Failures while carrying out a well-formed command give status 1.
        QTest::newRow("--quality=best")
            << QStringList{"export", "1", x, "--quality=best"} << 2
            << QStringList{"pendrel-cli: export: Unknown quality 'best'.", exportUsage};
        QTest::newRow("unknown option")
            << QStringList{"export", "1", x, "--force"} << 2
            << QStringList{"pendrel-cli: export: Unknown option '--force'.", exportUsage};
        QTest::newRow("unknown short option")
            << QStringList{"list", "-x"} << 2
            << QStringList{"pendrel-cli: list: Unknown option '-x'.",
                           "Usage: pendrel-cli list [--json] [--long]"};
        QTest::newRow("missing value")
            << QStringList{"export", "1", x, "--quality"} << 2
            << QStringList{"pendrel-cli: export: Missing value after '--quality'.", exportUsage};
        // A flag given a value is refused whatever the value says. Were "=no" ignored, this row
        // would delete the song in slot 1 that later tests need.
        QTest::newRow("a flag with a value")
            << QStringList{"delete", "1", "--yes=no"} << 2
            << QStringList{"pendrel-cli: delete: Unexpected value after '--yes'.",
                           "Usage: pendrel-cli delete SLOT [--yes]"};
        // After "--" an option's name is a file's.
        QTest::newRow("--: a file named like an option")
            << QStringList{"import", "2", "--", "--yes"} << 1
            << QStringList{"pendrel-cli: Wave file '--yes' does not exist"};
        // Without "--" this would be a valid delete of slot 1. After it, "--yes" counts as a
        // second argument, which delete does not take, so the usage line is printed alone and
        // nothing is deleted.
        QTest::newRow("--: one argument too many")
            << QStringList{"delete", "1", "--", "--yes"} << 2
            << QStringList{"Usage: pendrel-cli delete SLOT [--yes]"};
        // The export succeeds, but the "Successful !" line that the other exports print is gone,
        // which proves that --quiet also works behind the verb.
        QTest::newRow("global option after the verb")
            << QStringList{"export", "1", File("q.wav"), "--quiet"} << 0 << QStringList{};
        // --port belongs to the tool and not to a verb, so its error has no "list:" in front and
        // no usage line of the verb after it.
        QTest::newRow("--port without a name")
            << QStringList{"list", "--port"} << 2
            << QStringList{"pendrel-cli: Missing value after '--port'."};
        // A verb with two forms prints both, the second aligned under the first. verbHelp relies
        // on the same layout when it puts the forms together again.
        QTest::newRow("two forms of update")
            << QStringList{"update", "--web", "a", "--web", "b"} << 2
            << QStringList{"Usage: pendrel-cli update FILE [--ignore-model]",
                           "       pendrel-cli update --web NAME [--yes] [--ignore-model]"};
    }
    void options()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QStringList, err);
        // Both streams of the contract are tested here: the status for scripts and the exact lines
        // on standard error. A row with an empty list requires silence.
        const SCliRun run = Cli(args);
        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(Lines(run.err), err);
        QVERIFY(!QFile::exists(File("x.wav")));
    }

    // -h for every verb: its usage line, as the tool's --help lists it, and its options;
    // nothing is asked of a pedal.
    void verbHelp()
    {
        const SCliRun help = Cli({"--help"});
        QCOMPARE(help.exitCode, 0);
        const QStringList lines = help.out.split('\n');
        // indexOf gives -1 when the heading is missing, and 0 would mean that no text stood before
        // it; both fail the check.
        const int from = lines.indexOf("Verbs:");
        QVERIFY(from > 0);
        int verbs = 0;
        // Each verb: its usage line two blanks in, its text six blanks in below it, wrapped
        // at 80 columns.
        for (int i = from + 1; i < lines.size() && lines[i].startsWith("  "); ++i)
        {
            QVERIFY2(lines[i].size() < 80, qPrintable(lines[i]));
            // Three blanks at the start mean a line of description, and it must then have exactly
            // six: "      " followed by something other than a blank. A usage line has two blanks
            // and is handled below.
            if (lines[i].startsWith("   "))
            {
                QVERIFY2(lines[i].startsWith("      ") && lines[i][6] != ' ', qPrintable(lines[i]));
                continue;
            }
            const QString usage = lines[i].trimmed();
            // The verb is the first word of its usage line, for example "export" from "export SLOT
            // FILE [--native] ...". A verb added to the help is therefore tested without a change
            // here.
            const QString verb = usage.section(' ', 0, 0);
            for (const char *flag : {"-h", "--help"})
            {
                // The variable points to a socket without a simulator. A verb that looked for a
                // pedal before it answered -h would fail there, as "list" does in
                // jsonWithoutPedal, instead of ending with status 0.
                const SCliRun run = Cli({verb, flag}, {{"PENDREL_MIDI_SOCKET", File("none")}});
                QCOMPARE(run.exitCode, 0);
                const QStringList out = run.out.split('\n');
                // Where the usage has several forms, --help joins them with " | ".
                QString first = out.value(0).mid(int(qstrlen("Usage: pendrel-cli ")));
                // The loop joins the further forms as the tool's --help does. For update, "update
                // FILE [--ignore-model]" and "update --web NAME [--yes] [--ignore-model]" become
                // one string with " | " between them, which is then compared with the usage line.
                for (int k = 1; k < out.size() && out[k].startsWith("       pendrel-cli "); ++k)
                    first += " | " + out[k].mid(int(qstrlen("       pendrel-cli ")));
                QCOMPARE(first, usage);
                QVERIFY2(run.out.contains("  -h, --help"), qPrintable(run.out));
                for (const QString &word : usage.split(' '))
                    if (word.startsWith("[--"))
                    {
                        // The name is cut out of the bracket: "[--json]" gives "--json", and
                        // "[--quality", which the split has already parted from its values, gives
                        // "--quality". Options outside brackets, such as --web, are not looked up.
                        const QString name = word.mid(1).section(']', 0, 0).section(' ', 0, 0);
                        // The newline and two blanks demand that the option begins a line of its
                        // own in the list; a mention in running text does not count.
                        QVERIFY2(run.out.contains("\n  " + name), qPrintable(verb + ": " + name));
                    }
                QCOMPARE(Lines(run.err), QStringList{});
            }
            ++verbs;
        }
        // A lower bound, so that new verbs can be added. It also catches a changed layout that
        // would end the loop early and leave the checks above without anything to check.
        QVERIFY(verbs >= 14);
        // The statuses are 128 plus the signal's number: 128 + 15 for SIGTERM and 128 + 2 for
        // SIGINT. brokenPipeAndStalledInput checks that the tool really ends with them.
        QVERIFY(help.out.contains("143  stopped by SIGTERM"));
        QVERIFY(help.out.contains("130  stopped by Ctrl-C (SIGINT)"));
    }

    // "-": the export on standard output is the file the export writes; a WAV file on
    // standard input is imported as the file itself is.
    void standardStreams()
    {
        const QString viaFile = File("file.wav"), viaStdout = File("stdout.wav");
        QCOMPARE(Cli({"export", "1", viaFile}).exitCode, 0);
        SCliRun run = CliWithFiles({"export", "1", "-"}, QString(), viaStdout);
        QCOMPARE(run.exitCode, 0);
        // The message has to stay off standard output, where it would become part of the WAV file.
        QCOMPARE(Lines(run.err), QStringList{"Successful !"});
        // A plain PCM WAV header takes 44 bytes, so a larger file holds samples. Without this
        // check, two empty files would pass the comparison below.
        QVERIFY(FileBytes(viaFile).size() > 44);
        QCOMPARE(FileBytes(viaStdout), FileBytes(viaFile));
        // Native too, and after "--".
        QCOMPARE(Cli({"export", "1", viaFile, "--native", "--yes"}).exitCode, 0);
        // The output file is the one used above. It is truncated on opening, so nothing of the
        // first export can remain in it.
        QCOMPARE(
            CliWithFiles({"export", "--native", "1", "--", "-"}, QString(), viaStdout).exitCode, 0);
        QCOMPARE(FileBytes(viaStdout), FileBytes(viaFile));

        // Import from standard input into slot 4, from the file into slot 5: the same song.
        const QString wav = File("in.wav");
        // 9000 frames of 16 bits, while the pedal stores 3 bytes per frame. Both imports therefore
        // have to convert the samples, and the comparison covers that path too.
        QVERIFY(WriteBytes(wav, SimpleWav(1, 1, 48000, 16, QByteArray(2 * 9000, '\x35'))));
        run = CliWithFiles({"import", "4", "-"}, wav, QString());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(Lines(run.err), QStringList{"Successful !"});
        QCOMPARE(Cli({"import", "5", wav}).exitCode, 0);
        // The native exports are used to compare what the pedal stored for the two imports.
        QCOMPARE(Cli({"export", "4", File("4.wav"), "--native"}).exitCode, 0);
        QCOMPARE(Cli({"export", "5", File("5.wav"), "--native"}).exitCode, 0);
        QCOMPARE(FileBytes(File("4.wav")), FileBytes(File("5.wav")));
        // Slots 4 and 5 are emptied again because listJson expects a song in slot 1 alone.
        QCOMPARE(Cli({"delete", "4", "--yes"}).exitCode, 0);
        QCOMPARE(Cli({"delete", "5", "--yes"}).exitCode, 0);
    }

    // Standard input that holds another format (or nothing) is refused, the slot untouched.
    void standardInputNotWav_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // The length 8 is given because the bytes contain zeros: without it QByteArray would stop
        // at the first one and keep just "fLaC". The count is 4 letters, 3 zeros and the last
        // byte.
        QTest::newRow("FLAC") << QByteArray("fLaC\0\0\0\x22", 8) + QByteArray(200, '\0');
        QTest::newRow("text") << QByteArray("hello\n");
        // An empty file, not a missing redirection: the path passed to CliWithFiles is still set,
        // so the tool reads the end of the input at once.
        QTest::newRow("nothing") << QByteArray();
    }
    void standardInputNotWav()
    {
        QFETCH(QByteArray, bytes);
        const QString in = File("stdin.bin");
        QVERIFY(WriteBytes(in, bytes));
        // The listing is taken before and after the refused import. Comparing it whole shows that
        // slot 6 stayed empty and that no other slot changed.
        const SCliRun before = Cli({"list"});
        const SCliRun run = CliWithFiles({"import", "6", "-"}, in, QString());
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(Lines(run.err).value(0).startsWith("pendrel-cli: Standard input holds no WAV "
                                                    "file: only WAV can be imported from standard "
                                                    "input"),
                 qPrintable(run.err));
        QCOMPARE(Cli({"list"}).out, before.out);
    }

    // A pipe whose reader went away: a failed write, said once; a stalled writer into the
    // import: SIGTERM and SIGINT stop the wait. Neither leaves a scratch file behind.
    void brokenPipeAndStalledInput()
    {
        // A temporary folder for these runs alone, so that whatever is found in it at the end must
        // come from them.
        const QString scratch = File("scratch");
        QVERIFY(QDir().mkpath(scratch));
        const QMap<QString, QString> env{{"TMPDIR", scratch}};

        // A song larger than a pipe holds; head takes the first bytes of it and goes.
        QVERIFY(WriteBytes(File("long.wav"),
                           SimpleWav(1, 1, 46875, 24, QByteArray(3 * 100000, '\x05'))));
        // 300000 bytes of samples are far more than the 65536 a Linux pipe holds by default. The
        // export cannot finish into the pipe's buffer and must notice that its reader has gone.
        QCOMPARE(Cli({"import", "8", File("long.wav")}).exitCode, 0);
        QProcess exporter, head;
        // The two processes have to be connected before either starts, as QProcess sets up the
        // pipe at the start.
        exporter.setStandardOutputProcess(&head);
        head.start("head", {"-c", "100"});
        StartCli(exporter, {"export", "8", "-", "--native"}, m_socket, Home(), env);
        QVERIFY(exporter.waitForStarted(5000));
        QVERIFY(head.waitForFinished(60000));
        QCOMPARE(head.readAllStandardOutput().left(4), QByteArray("RIFF"));
        SCliRun run = CollectCli(exporter, exporter.waitForFinished(60000));
        // Status 1 with a message means that the tool handled the failed write itself. SIGPIPE,
        // whose default action ends a process silently, would have given neither.
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(Lines(run.err), QStringList{"pendrel-cli: Cannot write the output: Broken pipe"});
        QCOMPARE(Cli({"delete", "8", "--yes"}).exitCode, 0);
        QCOMPARE(ScratchEntries(scratch), QStringList{});

        const SCliRun before = Cli({"list"});
        // Both signals get the same treatment: a fresh import, the same message and an unchanged
        // pedal. Slot 1 is the target because it holds a song that an early overwrite would
        // destroy.
        for (int signal : {SIGTERM, SIGINT})
        {
            QProcess writer;
            StartCli(writer, {"import", "1", "-", "--yes"}, m_socket, Home(), env);
            QVERIFY(writer.waitForStarted(5000));
            // A WAV header, then nothing more for as long as it takes.
            writer.write(SimpleWav(1, 1, 48000, 16, QByteArray(2 * 48000, '\x11')).left(100));
            QVERIFY(writer.waitForBytesWritten(5000));
            // The import must still be waiting after 300 ms. Had it ended by itself, the signal
            // would prove nothing.
            QVERIFY(!writer.waitForFinished(300));
            ::kill(pid_t(writer.processId()), signal);
            run = CollectCli(writer, writer.waitForFinished(60000));
            // 128 + 15 = 143 for SIGTERM and 128 + 2 = 130 for SIGINT, the two values listed in
            // the tool's help.
            QCOMPARE(run.exitCode, 128 + signal);
            QCOMPARE(Lines(run.err), QStringList{"pendrel-cli: Stopped !"});
            QCOMPARE(Cli({"list"}).out, before.out);
        }
        QCOMPARE(ScratchEntries(scratch), QStringList{});
    }

    // --json parses with a JSON parser and holds what the text says.
    void listJson()
    {
        const SCliRun text = Cli({"list"});
        const SCliRun run = Cli({"list", "--json"});
        QCOMPARE(run.exitCode, 0);
        const QJsonDocument doc = Json(run);
        QVERIFY(doc.isArray());
        const QJsonArray rows = doc.array();
        const QStringList lines = Lines(text.out);
        // Empty slots have rows too, so the number is the pedal's slot count and not the number of
        // songs.
        QCOMPARE(rows.size(), 30);
        QCOMPARE(rows.size(), lines.size());
        const SSongFlashLayout *layout = SongLayoutOf(10002);
        QVERIFY(layout);
        for (int i = 0; i < rows.size(); ++i)
        {
            const QJsonObject row = rows[i].toObject();
            QCOMPARE(row.value("slot").toInt(), i + 1);
            QCOMPARE(row.value("row").toString(), lines[i]);
            for (const char *key : {"bytes", "frames", "seconds", "label", "damaged"})
                QVERIFY2(row.contains(key), key);
            // JSON numbers are read as doubles, which hold whole numbers exactly up to 2^53, so
            // the conversion to qint64 loses nothing at these sizes.
            const qint64 bytes = qint64(row.value("bytes").toDouble());
            const qint64 frames = qint64(row.value("frames").toDouble());
            // The divisor is the size of a frame in bytes, from the model's layout. For slot 1
            // that is 14976 / 3 = 4992 frames; for an empty slot it is 0 / 3 = 0.
            QCOMPARE(frames, bytes / (layout->channels * layout->bitsPerSample / 8));
            // The tolerance of a millisecond leaves room for seconds rounded in the output.
            QVERIFY(qAbs(row.value("seconds").toDouble() - double(frames) / layout->sampleRate) <
                    0.001);
            QCOMPARE(row.value("damaged").toBool(), false);
            // This is where the rule between the tests is checked: a song left in any slot but the
            // first makes the comparison fail here.
            QCOMPARE(bytes > 0, i == 0);
            QCOMPARE(row.value("state").toString(), QString(i == 0 ? "song" : "empty"));
        }
        // 5000 frames imported; the pedal keeps whole records of 64 frames.
        QCOMPARE(rows[0].toObject().value("frames").toInt(), 4992);
        QCOMPARE(rows[0].toObject().value("bytes").toInt(), 4992 * 3);
    }

    // The machine values of --json are the same in every language; only the texts meant
    // for reading ("row", "title", "text") follow it.
    void jsonKeepsItsValuesInGerman_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("list") << QStringList{"list", "--json"};
        QTest::newRow("info") << QStringList{"info", "--json"};
        QTest::newRow("ports") << QStringList{"ports", "--json"};
    }
    void jsonKeepsItsValuesInGerman()
    {
        QFETCH(QStringList, args);
        // Brings both shapes to one: an array stays as it is, a single object becomes an array of
        // one. The translated texts are then removed from the objects, and the rest can be
        // compared as a whole. The "text" of verify lies deeper and is tested in verifyJson.
        const auto values = [](const QJsonDocument &doc)
        {
            QJsonArray all = doc.isArray() ? doc.array() : QJsonArray{doc.object()};
            for (int i = 0; i < all.size(); ++i)
            {
                QJsonObject o = all[i].toObject();
                for (const char *text : {"row", "title"})
                    o.remove(text);
                // toObject() returns a copy, so the shortened object must be put back or the
                // removal would be lost.
                all[i] = o;
            }
            return all;
        };
        const SCliRun english = Cli(args, {{"LANG", "C.UTF-8"}});
        const SCliRun german = Cli(args, {{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "de"}});
        QCOMPARE(german.exitCode, english.exitCode);
        // Two empty arrays would compare equal without showing anything, so there must be at least
        // one element.
        QVERIFY(!values(Json(english)).isEmpty());
        QCOMPARE(values(Json(german)), values(Json(english)));
    }

    // Without a pedal, list --json answers an object as info --json does: why, as a value.
    void jsonWithoutPedal_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("list") << QStringList{"list", "--json"};
        QTest::newRow("info") << QStringList{"info", "--json"};
    }
    void jsonWithoutPedal()
    {
        QFETCH(QStringList, args);
        // RunCli is called directly, as Cli always goes to the shared pedal.
        const SCliRun run = RunCli(args, File("none"), Home());
        QCOMPARE(run.exitCode, 1);
        const QJsonDocument doc = Json(run);
        QVERIFY2(doc.isObject(), qPrintable(run.out));
        // The default of true makes a missing "connected" fail. With the usual default of false,
        // an object without the key would pass.
        QCOMPARE(doc.object().value("connected").toBool(true), false);
        QCOMPARE(doc.object().value("error").toString(), QString("no_pedal"));
    }

    void infoJson()
    {
        const SCliRun run = Cli({"info", "--json"});
        QCOMPARE(run.exitCode, 0);
        const QJsonObject info = Json(run).object();
        QCOMPARE(info.value("connected").toBool(), true);
        // The simulator was started without --firmware, and 1.0.0 is what it then reports. The
        // title carries the same model and firmware that are checked one by one below.
        QCOMPARE(info.value("title").toString(),
                 QString("Marvane V1.8 - (Connected - TEMPO BOX, Ver=V1.0.0)"));
        QCOMPARE(info.value("model_id").toInt(), 10002);
        QCOMPARE(info.value("model").toString(), QString("TEMPO BOX"));
        QCOMPARE(info.value("firmware").toString(), QString("1.0.0"));
        // With one socket the port's name has no number; with two, ports() expects "Virtual Pedal
        // 1" and "Virtual Pedal 2".
        QCOMPARE(info.value("port").toString(), QString("Virtual Pedal"));

        const SCliRun none = RunCli({"info", "--json"}, File("none"), Home());
        QCOMPARE(none.exitCode, 1);
        const QJsonObject nothing = Json(none).object();
        QCOMPARE(nothing.value("connected").toBool(true), false);
        QCOMPARE(nothing.value("title").toString(),
                 QString("Marvane V1.8 - (No device connected !)"));
    }

    void trashJson()
    {
        // Overwriting slot 1 keeps a copy of its song.
        QCOMPARE(Cli({"import", "1", File("song.wav"), "--yes"}).exitCode, 0);
        const SCliRun text = Cli({"trash"});
        const SCliRun run = Cli({"trash", "--json"});
        QCOMPARE(run.exitCode, 0);
        const QJsonArray copies = Json(run).array();
        QVERIFY(!copies.isEmpty());
        QCOMPARE(copies.size(), Lines(text.out).size());
        const QJsonObject first = copies[0].toObject();
        // The id must be the one printed at the start of the text line, followed by two blanks, so
        // that a script can use it where a reader would copy it, as "trash export" below does.
        QVERIFY(Lines(text.out).value(0).startsWith(first.value("id").toString() + "  "));
        QCOMPARE(first.value("slot").toInt(), 1);
        // The song has 4992 * 3 = 14976 bytes, which is 0.01 MB at two decimals.
        QCOMPARE(first.value("row").toString(), QString("Song 001 -- (0.01  MB)"));
        QVERIFY(QFileInfo(first.value("file").toString()).isFile());
        QCOMPARE(first.value("bytes").toInt(),
                 int(QFileInfo(first.value("file").toString()).size()));
        // The forms keep their own options.
        QCOMPARE(Cli({"trash", "--json", "--yes"}).exitCode, 2);
        QCOMPARE(Cli({"trash", "export", first.value("id").toString(), File("t.wav"), "--json"})
                     .exitCode,
                 2);
    }

    void verifyJson()
    {
        const QString dir = File("backup");
        // The backup is taken while slot 1 alone holds a song. The comparison is therefore equal
        // at first and differs in exactly one slot once slot 7 is filled.
        QCOMPARE(Cli({"backup", dir}).exitCode, 0);
        SCliRun run = Cli({"verify", dir, "--json"});
        QCOMPARE(run.exitCode, 0);
        QJsonObject result = Json(run).object();
        QCOMPARE(result.value("equal").toBool(), true);
        QCOMPARE(result.value("differences").toArray().size(), 0);
        const SCliRun text = Cli({"verify", dir});
        QCOMPARE(Cli({"import", "7", File("song.wav")}).exitCode, 0);
        const SCliRun differs = Cli({"verify", dir});
        run = Cli({"verify", "--json", dir});
        // A difference gives status 1 with valid JSON on standard output, so a script can use
        // either the status or the object.
        QCOMPARE(run.exitCode, 1);
        result = Json(run).object();
        // As a missing key would read as true here, "equal" has to be present and false.
        QCOMPARE(result.value("equal").toBool(true), false);
        // Each difference a value with the text output's line beside it.
        QStringList differences;
        const QJsonArray list = result.value("differences").toArray();
        for (const QJsonValue &v : list)
            differences << v.toObject().value("text").toString();
        QCOMPARE(differences, Lines(differs.out));
        QCOMPARE(list.size(), 1);
        QCOMPARE(list[0].toObject().value("slot").toInt(), 7);
        QCOMPARE(list[0].toObject().value("difference").toString(), QString("song_not_in_backup"));
        // The same values in German.
        run = Cli({"verify", "--json", dir}, {{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "de"}});
        // If the list were empty, at(0) would give an undefined value and then an empty object,
        // whose slot reads as 0, so the check below fails without a crash.
        const QJsonObject german =
            Json(run).object().value("differences").toArray().at(0).toObject();
        QCOMPARE(german.value("slot").toInt(), 7);
        QCOMPARE(german.value("difference").toString(), QString("song_not_in_backup"));
        // Empties slot 7 again, which gives the later tests the pedal as initTestCase left it.
        QCOMPARE(Cli({"delete", "7", "--yes"}).exitCode, 0);
    }

    // A write error on standard output is a failure, said once.
    void fullOutput_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("list") << QStringList{"list"};
        QTest::newRow("list --json") << QStringList{"list", "--json"};
        QTest::newRow("info") << QStringList{"info"};
        // Short outputs are tested as well as long ones: they can sit in a buffer until the
        // program ends, where a failed write is easily missed.
        QTest::newRow("--version") << QStringList{"--version"};
        QTest::newRow("--help") << QStringList{"--help"};
        QTest::newRow("export -") << QStringList{"export", "1", "-"};
    }
    void fullOutput()
    {
        QFETCH(QStringList, args);
        struct stat st;
        // /dev/full is a Linux device on which every write fails for lack of space. Where it is
        // missing, or is an ordinary file of that name, the test is skipped, as the write would
        // succeed.
        if (::stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode))
            QSKIP("no /dev/full device here");
        const SCliRun run = CliWithFiles(args, QString(), "/dev/full");
        QCOMPARE(run.exitCode, 1);
        const QStringList err = Lines(run.err);
        // Exactly one such line must exist, which also guarantees that the list is not empty when
        // last() is called on it.
        QCOMPARE(err.filter("pendrel-cli: Cannot write the output: ").size(), 1);
        QCOMPARE(err.last(),
                 QString("pendrel-cli: Cannot write the output: No space left on device"));
        QVERIFY(!err.contains("Successful !"));
    }

    // Two pedals: ports lists both; --port NAME, --port=NAME and PENDREL_PORT pick one.
    void ports()
    {
        const QString a = File("a.sock"), b = File("b.sock");
        QProcess simA, simB;
        QVERIFY(StartSim(simA, {"--model", "10002", "--socket", a}, a,
                         QProcess::ForwardedErrorChannel));
        QVERIFY(StartSim(simB, {"--model", "10003", "--firmware", "2.0.11", "--socket", b}, b,
                         QProcess::ForwardedErrorChannel));
        // The colon separates the sockets, and their order gives the numbers: a.sock becomes
        // "Virtual Pedal 1" and b.sock "Virtual Pedal 2".
        const QString both = a + ":" + b;
        auto run = [&](const QStringList &args, const QMap<QString, QString> &env = {})
        { return RunCli(args, both, Home(), 60000, false, env); };

        SCliRun r = run({"ports"});
        QCOMPARE(r.exitCode, 0);
        // The columns are separated by tabs, since port names and models contain blanks
        // themselves.
        QCOMPARE(Lines(r.out), (QStringList{"Virtual Pedal 1\tTEMPO BOX\t1.0.0",
                                            "Virtual Pedal 2\tSMALL CYCLE\t2.0.11"}));
        r = run({"ports", "--json"});
        QCOMPARE(r.exitCode, 0);
        const QJsonArray pedals = Json(r).array();
        QCOMPARE(pedals.size(), 2);
        QCOMPARE(pedals[1].toObject().value("port").toString(), QString("Virtual Pedal 2"));
        QCOMPARE(pedals[1].toObject().value("model").toString(), QString("SMALL CYCLE"));
        QCOMPARE(pedals[1].toObject().value("model_id").toInt(), 10003);
        QCOMPARE(pedals[1].toObject().value("firmware").toString(), QString("2.0.11"));

        const QString second = "Marvane V1.8 - (Connected - SMALL CYCLE, Ver=V2.0.11)";
        // Without a port the first pedal in the list is taken. The next lines choose the second
        // one, with the option before the verb, after it, and through the environment.
        QCOMPARE(Lines(run({"info"}).out).value(0),
                 QString("Marvane V1.8 - (Connected - TEMPO BOX, Ver=V1.0.0)"));
        QCOMPARE(Lines(run({"--port", "Virtual Pedal 2", "info"}).out).value(0), second);
        QCOMPARE(Lines(run({"info", "--port=Virtual Pedal 2"}).out).value(0), second);
        QCOMPARE(Lines(run({"info"}, {{"PENDREL_PORT", "Virtual Pedal 2"}}).out).value(0), second);
        // The option over the environment.
        QCOMPARE(
            Lines(run({"info", "--port", "Virtual Pedal 2"}, {{"PENDREL_PORT", "Virtual Pedal 1"}})
                      .out)
                .value(0),
            second);
        r = run({"list", "--port", "Virtual Pedal 2"});
        QCOMPARE(r.exitCode, 0);
        // The expected number of rows comes from the table for model 10003, so the listing is
        // measured against the chosen pedal's own slot count.
        QCOMPARE(Lines(r.out).size(), int(find_device_model(10003)->songSlotCount));

        // A pedal another Pendrel program holds is not touched: named, not listed. (An
        // import from a standard input that stays silent holds its pedal meanwhile.)
        QProcess holder;
        // The input of this import is a pipe that nobody writes to or closes, so the program keeps
        // waiting with the pedal in its hands until it is sent a signal.
        StartCli(holder, {"--port", "Virtual Pedal 1", "import", "9", "-"}, both, Home());
        QVERIFY(holder.waitForStarted(5000));
        // Half a second gives the holder time to take the pedal, and shows that it has not given
        // up on the empty input.
        QVERIFY(!holder.waitForFinished(500));
        r = run({"ports"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(Lines(r.out), QStringList{"Virtual Pedal 2\tSMALL CYCLE\t2.0.11"});
        QCOMPARE(Lines(r.err),
                 QStringList{"The port 'Virtual Pedal 1' is in use by another Pendrel program."});
        // With the first pedal held, info without a port goes on to the second one, where the same
        // command gave the first before.
        QCOMPARE(Lines(run({"info"}).out).value(0), second);
        ::kill(pid_t(holder.processId()), SIGTERM);
        // 143 is 128 + 15. The holder is collected before the simulators are stopped, so that it
        // ends by the signal and not by a lost pedal.
        QCOMPARE(CollectCli(holder, holder.waitForFinished(60000)).exitCode, 143);

        // Both pedals are free again, yet a name that does not exist is an error: the tool does
        // not fall back to another pedal.
        r = run({"list", "--port", "Virtual Pedal 9"});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(Lines(r.err),
                 QStringList{"pendrel-cli: No pedal answers on the MIDI port 'Virtual Pedal 9'; "
                             "'pendrel-cli ports' lists the pedals"});
        StopSim(simA);
        StopSim(simB);

        // Without any pedal, standard output stays empty and the message goes to standard error,
        // so a script that reads the rows gets none and can rely on the status.
        r = RunCli({"ports"}, File("none"), Home());
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(Lines(r.out), QStringList{});
        QCOMPARE(Lines(r.err), QStringList{"pendrel-cli: No device connected !"});
    }
};

// The include below has to follow the class: a Q_OBJECT class defined in a .cpp file needs its moc
// output in the same file, after the complete definition.
PENDREL_TEST_MAIN(TestCliConventions)
#include "test_cli_conventions.moc"
