// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// pendrel-cli info against pendrel-pedal-sim: the window's title on stdout, messages on
// stderr, exit status 0 only for a pedal in packet mode.

#include "support/SimProcess.h"
#include "support/TestSupport.h"

#include <QFileInfo>

namespace
{
struct SCliResult
{
    int exitCode = -1;
    QStringList out;
    QStringList err;
};

SCliResult RunInfo(const QString &socketPath)
{
    const SCliRun cli = RunCli({"info"}, socketPath, TestDir() + "/cli-home", 15000);
    SCliResult result;
    result.exitCode = cli.exitCode;
    result.out = cli.out.split('\n', Qt::SkipEmptyParts);
    result.err = WithoutQtWarnings(cli.err.split('\n', Qt::SkipEmptyParts));
    return result;
}
// Starts a loopback simulator (every byte echoed, as ALSA's "Midi Through") when `echo`;
// returns the PENDREL_MIDI_SOCKET value that offers it before `pedalSocket`.
QString WithEchoFirst(bool echo, QProcess &sim, const QString &pedalSocket)
{
    if (!echo)
        return pedalSocket;
    const QString echoSocket = pedalSocket + ".echo";
    if (!StartSim(sim, {"--echo", "--socket", echoSocket}, echoSocket))
        return QString();
    return echoSocket + ":" + pedalSocket;
}
} // namespace

class TestMonitorCli : public QObject
{
    Q_OBJECT
private slots:
    void connectedPedal_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("echoFirst");
        QTest::newRow("TEMPO BOX") << "10002"
                                   << "1.2.3"
                                   << "Marvane V1.8 - (Connected - TEMPO BOX, Ver=V1.2.3)" << false;
        QTest::newRow("SMALL CYCLE")
            << "10003"
            << "2.0.11"
            << "Marvane V1.8 - (Connected - SMALL CYCLE, Ver=V2.0.11)" << false;
        // The loopback is met first and passed over without a word.
        QTest::newRow("after a loopback")
            << "10002"
            << "1.2.3"
            << "Marvane V1.8 - (Connected - TEMPO BOX, Ver=V1.2.3)" << true;
    }
    void connectedPedal()
    {
        QFETCH(QString, model);
        QFETCH(QString, version);
        QFETCH(QString, title);
        QFETCH(bool, echoFirst);
        const QString socketPath =
            TestDir() + "/info-" + model + (echoFirst ? "-echo" : "") + ".sock";
        QProcess sim, echo;
        QVERIFY(StartSim(sim, {"--model", model, "--version", version, "--socket", socketPath},
                         socketPath));
        const QString sockets = WithEchoFirst(echoFirst, echo, socketPath);
        QVERIFY(!sockets.isEmpty());
        const SCliResult result = RunInfo(sockets);
        QVERIFY(StopSim(sim));
        QVERIFY(StopSim(echo));
        QCOMPARE(result.exitCode, 0);
        QVERIFY(!result.out.isEmpty());
        QCOMPARE(result.out.first(), title);
        QVERIFY2(result.err.isEmpty(), qPrintable(result.err.join('|')));
    }

    // No MIDI service (ALSA told to read a configuration that is not there, as a machine
    // without /dev/snd/seq fails): said once, in words, with what to check; nothing of the
    // libraries' own lines.
    void noMidiService_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("info") << QStringList{"info"};
        QTest::newRow("list") << QStringList{"list"};
        QTest::newRow("ports") << QStringList{"ports"};
        QTest::newRow("export") << QStringList{"export", "1", TestDir() + "/never.wav"};
    }
    void noMidiService()
    {
        QFETCH(QStringList, args);
        const SCliRun run = RunCli(
            args, QString(), TestDir() + "/cli-home", 15000, false,
            {{"PENDREL_MIDI_API", "alsa"}, {"ALSA_CONFIG_PATH", TestDir() + "/no-alsa.conf"}});
        QCOMPARE(run.exitCode, 1);
        const QStringList err = WithoutQtWarnings(run.err.split('\n', Qt::SkipEmptyParts));
        QCOMPARE(err.size(), 1);
        QVERIFY2(err[0].startsWith("pendrel-cli: The MIDI service is not available ("),
                 qPrintable(err[0]));
        QVERIFY2(err[0].endsWith("check that the snd-seq kernel module is loaded and that you may "
                                 "use the sound devices."),
                 qPrintable(err[0]));
        QVERIFY(!QFile::exists(TestDir() + "/never.wav"));
    }

    void rawPedal_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("echoFirst");
        const QString manual =
            "pendrel-cli: You should enter update mode first! For how to enter update "
            "mode, please refer to the manual";
        const QString replug = "pendrel-cli: Please replug the USB cable to enter update mode!";
        QTest::newRow("enter by hand") << "10002" << manual << false;
        QTest::newRow("switch and replug") << "10001" << replug << false;
        // A raw-mode pedal answers no packet, so it is not taken for a loopback, and the
        // loopback before it does not take raw mode for a pedal.
        QTest::newRow("switch and replug, after a loopback") << "10001" << replug << true;
    }
    void rawPedal()
    {
        QFETCH(QString, model);
        QFETCH(QString, message);
        QFETCH(bool, echoFirst);
        const QString socketPath =
            TestDir() + "/raw-" + model + (echoFirst ? "-echo" : "") + ".sock";
        QProcess sim, echo;
        QVERIFY(StartSim(sim, {"--model", model, "--raw", "--socket", socketPath}, socketPath));
        const QString sockets = WithEchoFirst(echoFirst, echo, socketPath);
        QVERIFY(!sockets.isEmpty());
        const SCliResult result = RunInfo(sockets);
        QVERIFY(StopSim(sim));
        QVERIFY(StopSim(echo));
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.out.value(0), QString("Marvane V1.8 - (No device connected !)"));
        QCOMPARE(result.err, QStringList{message});
    }

    void onlyALoopback()
    {
        const QString echoSocket = TestDir() + "/only.echo.sock";
        QProcess echo;
        QVERIFY(StartSim(echo, {"--echo", "--socket", echoSocket}, echoSocket));
        const SCliResult result = RunInfo(echoSocket);
        QVERIFY(StopSim(echo));
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.out, QStringList{"Marvane V1.8 - (No device connected !)"});
        QVERIFY2(result.err.isEmpty(), qPrintable(result.err.join('|')));
    }

    void noSimulator()
    {
        const SCliResult result = RunInfo(TestDir() + "/nobody-here.sock");
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.out, QStringList{"Marvane V1.8 - (No device connected !)"});
    }
};

PENDREL_TEST_MAIN(TestMonitorCli)
#include "test_monitor_cli.moc"
