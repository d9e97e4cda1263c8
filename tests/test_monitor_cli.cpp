// pendrel-cli info against pendrel-pedal-sim: the window's title on stdout, messages on
// stderr, exit status 0 only for a pedal in packet mode.

#include "support/SimProcess.h"
#include "support/TestSupport.h"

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
        QTest::newRow("TEMPO BOX") << "10002"
                                   << "1.2.3"
                                   << "Marvane V1.8 - (Connected - TEMPO BOX, Ver=V1.2.3)";
        QTest::newRow("SMALL CYCLE") << "10003"
                                     << "2.0.11"
                                     << "Marvane V1.8 - (Connected - SMALL CYCLE, Ver=V2.0.11)";
    }
    void connectedPedal()
    {
        QFETCH(QString, model);
        QFETCH(QString, version);
        QFETCH(QString, title);
        const QString socketPath = TestDir() + "/info-" + model + ".sock";
        QProcess sim;
        QVERIFY(StartSim(sim, {"--model", model, "--version", version, "--socket", socketPath},
                         socketPath));
        const SCliResult result = RunInfo(socketPath);
        QVERIFY(StopSim(sim));
        QCOMPARE(result.exitCode, 0);
        QVERIFY(!result.out.isEmpty());
        QCOMPARE(result.out.first(), title);
        QVERIFY2(result.err.isEmpty(), qPrintable(result.err.join('|')));
    }

    void rawPedal_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("message");
        QTest::newRow("enter by hand")
            << "10002"
            << "You should enter update mode first! For how to enter update mode, please refer "
               "to the manual";
        QTest::newRow("switch and replug") << "10001"
                                           << "Please replug the USB cable to enter update mode!";
    }
    void rawPedal()
    {
        QFETCH(QString, model);
        QFETCH(QString, message);
        const QString socketPath = TestDir() + "/raw-" + model + ".sock";
        QProcess sim;
        QVERIFY(StartSim(sim, {"--model", model, "--raw", "--socket", socketPath}, socketPath));
        const SCliResult result = RunInfo(socketPath);
        QVERIFY(StopSim(sim));
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.out.value(0), QString("Marvane V1.8 - (No device connected !)"));
        QCOMPARE(result.err, QStringList{message});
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
