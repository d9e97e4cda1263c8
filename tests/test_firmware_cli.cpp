// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// pendrel-cli package-info, update and firmware-list against pendrel-pedal-sim on a socket
// and a local update server.
#include "support/PackageBuilder.h"
#include "support/SimProcess.h"
#include "support/TestHttpServer.h"
#include "support/TestSupport.h"

#include "simulator/CSimFlash.h"

#include <QDir>
#include <QProcess>
#include <QSettings>

namespace
{
// Runs pendrel-cli as a real process and checks its exit code, output and error lines, and in one
// test the flash contents it leaves. initTestCase starts an HTTP server inside the test, writes
// its address to the CLI's configuration and starts one simulated pedal, which the tests share
// unless they name another socket. Each test saves the packages it needs, built by
// CPackageBuilder, calls Cli and compares the SRun it gets back. The exit codes seen here are 0
// for success, 1 for failure, 2 for wrong usage and 3 for a declined question.
struct SRun
{
    int exitCode = -1;
    QString out;
    QStringList err; // lines
};

// Requested by the CLI relative to the base address that initTestCase puts in Config.ini.
const char kListPath[] = "/vostel_update/Firmware/path.xml";

// Truncates, so a shorter package leaves no tail of an older file under the same name. A partial
// write counts as failure.
bool Save(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// Adds two items to the caller's builder and returns the finished package; the builder keeps them,
// so a test can change a field and build again or compare the images later. The first map runs
// from 0x8000 to 0x10000 in sectors of 0x4000, which makes two sectors; its 0x5000 bytes do not
// fit in one.
QByteArray TwoItems(CPackageBuilder &builder)
{
    builder.add(CPackageBuilder::mapText(1, 0x8000, 0x10000, 0x4000),
                CPackageBuilder::imageBytes(0x5000, 1));
    // Flash type 0 with sectors of 0x1000: 0x1100 bytes are just over one sector, so both sectors
    // of the map are needed.
    builder.add(CPackageBuilder::mapText(0, 0x10000, 0x12000, 0x1000),
                CPackageBuilder::imageBytes(0x1100, 2));
    return builder.build();
}
} // namespace

class TestFirmwareCli : public QObject
{
    Q_OBJECT

    QProcess m_sim;
    // Socket of the shared simulator, used whenever Cli is not given another.
    QString m_socket;
    CTestHttpServer m_server;

    // Runs the CLI while this process's event loop keeps serving HTTP.
    SRun Cli(const QStringList &args, const QString &socket = QString())
    {
        // The CLI gets the same home directory in which initTestCase wrote Config.ini, and at most
        // 60 seconds.
        const SCliRun cli =
            RunCli(args, socket.isEmpty() ? m_socket : socket, TestDir() + "/home", 60000, true);
        SRun run;
        run.exitCode = cli.exitCode;
        run.out = cli.out;
        // Qt's own warnings and blank lines are dropped, so that tests can compare the error
        // output as an exact list.
        for (const QString &line : WithoutQtWarnings(cli.err.split('\n')))
            if (!line.trimmed().isEmpty())
                run.err << line;
        return run;
    }

    QString File(const QString &name) const { return TestDir() + "/" + name; }

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.listen());
        QDir().mkpath(TestDir() + "/home");
        {
            // The inner scope matters: QSettings writes the file at the latest when it is
            // destroyed, and the CLI must find the address there when it starts.
            QSettings config(TestDir() + "/home/Config.ini", QSettings::IniFormat);
            config.setValue("/Config/UpdateServerBaseUrl", m_server.baseUrl());
        }
        m_socket = TestDir() + "/pedal.sock";
        // The sector sizes have to match the maps in TwoItems: 16384 is 0x4000 for flash type 1,
        // and 4096 is 0x1000 for type 0. Model 10002 and version 1.0.0 are what the later tests
        // compare packages with.
        QVERIFY(StartSim(m_sim,
                         {"--model", "10002", "--version", "1.0.0", "--socket", m_socket,
                          "--sector-size", "1=16384", "--sector-size", "0=4096"},
                         m_socket, QProcess::ForwardedErrorChannel));
    }

    void cleanupTestCase() { StopSim(m_sim); }

    void usage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("package-info without file") << QStringList{"package-info"};
        QTest::newRow("update without source") << QStringList{"update"};
        QTest::newRow("update with two sources") << QStringList{"update", "a.dat", "--web", "b"};
        QTest::newRow("update --web without name") << QStringList{"update", "--web"};
        // --yes answers the question about an older version, which the tests see only with --web;
        // with a file it is refused.
        QTest::newRow("--yes with a file") << QStringList{"update", "a.dat", "--yes"};
        QTest::newRow("unknown flag") << QStringList{"update", "a.dat", "--force"};
        QTest::newRow("firmware-list with an argument") << QStringList{"firmware-list", "x"};
    }
    void usage()
    {
        QFETCH(QStringList, args);
        const SRun run = Cli(args);
        QCOMPARE(run.exitCode, 2);
        // The usage text must be that of the command given, which is the first argument.
        QVERIFY2(run.err.join('\n').contains("Usage: pendrel-cli " + args.first()),
                 qPrintable(run.err.join('\n')));
    }

    void packageInfo()
    {
        CPackageBuilder builder;
        QVERIFY(Save(File("info.dat"), TwoItems(builder)));
        const SRun run = Cli({"package-info", File("info.dat")});
        QCOMPARE(run.exitCode, 0);
        // The stored size depends on how the builder packs the image, so it is read from the
        // package instead of being written here. The item records start at bytes 128 and 256, with
        // the stored size at offset 76 of each.
        const quint32 stored1 = CPackageBuilder::word(builder.build(), 128 + 76);
        const quint32 stored2 = CPackageBuilder::word(builder.build(), 256 + 76);
        // The other numbers follow from the maps: 0x8000 is 32768 and 0x5000 is 20480 for item 1,
        // 0x2000 is 8192 and 0x1100 is 4352 for item 2.
        QCOMPARE(run.out,
                 QString("model number: 10002\nitems: 2\n"
                         "item 1: flash type 1, start address 0x00008000, 2 sectors, map total "
                         "32768 bytes, stored %1 bytes, unpacked 20480 bytes\n"
                         "item 2: flash type 0, start address 0x00010000, 2 sectors, map total "
                         "8192 bytes, stored %2 bytes, unpacked 4352 bytes\n")
                     .arg(stored1)
                     .arg(stored2));
        QVERIFY(run.err.isEmpty());
    }

    void packageInfoRefuses_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        CPackageBuilder builder;
        QByteArray good = TwoItems(builder);
        QByteArray b = good;
        // Changing one byte inside the second record breaks that record's checksum and leaves the
        // first valid, so the error has to name Data2.
        b[256 + 3] = char(b[256 + 3] + 1);
        QTest::newRow("second record") << b << "pendrel-cli: Data2l header checksum Error";
        QTest::newRow("short file") << good.left(40) << "pendrel-cli: File Token Error";
        CPackageBuilder noSectors;
        // This map has a section and a type but no start address. The one after it holds only a
        // comment line, so no section is found at all; the two cases give different errors.
        noSectors.add("[FLASH 1]\nTYPE=1\n", "x");
        QTest::newRow("map without start")
            << noSectors.build() << "pendrel-cli: Data1: FLASH start address is empty";
        CPackageBuilder empty;
        empty.add("; nothing\n", "x");
        QTest::newRow("map without sectors")
            << empty.build() << "pendrel-cli: Data1 flash map has no sector";
    }
    void packageInfoRefuses()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        QVERIFY(Save(File("bad.dat"), bytes));
        const SRun run = Cli({"package-info", File("bad.dat")});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err, QStringList{error});
    }

    void updateFromFile()
    {
        CPackageBuilder builder;
        QVERIFY(Save(File("update.dat"), TwoItems(builder)));
        CPackageBuilder versioned;
        // Same contents as update.dat; only the file name differs, and it is the name that gives
        // the package its version 1.1.0.
        QVERIFY(Save(File("TempoBox_10002_v1.1.0.dat"), TwoItems(versioned)));
        SRun run = Cli({"update", File("TempoBox_10002_v1.1.0.dat")});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err, QStringList{"Successful!"});
        // Said before the first erase: both versions and what is written where.
        QCOMPARE(run.out, QString("Pedal firmware V1.0.0, package firmware V1.1.0.\n"
                                  "Items to be written: 2.\n"
                                  "Data1: 20480 bytes at 0x00008000, flash type 1, 2 sectors "
                                  "erased first.\n"
                                  "Data2: 4352 bytes at 0x00010000, flash type 0, 2 sectors "
                                  "erased first.\n"));
        // The simulator still reports 1.0.0 after the first update, and this file name holds no
        // version. That does not stop the update.
        run = Cli({"update", File("update.dat")});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.out.startsWith("Pedal firmware V1.0.0, package firmware version not known.\n"));

        // The builder still holds both items, so only the model number differs from the package
        // that was accepted before. The pedal is a 10002, so the package is refused until
        // --ignore-model is given.
        builder.modelNumber = "10003";
        QVERIFY(Save(File("other.dat"), builder.build()));
        run = Cli({"update", File("other.dat")});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err,
                 (QStringList{"pendrel-cli: File not match the connected device,please confirm",
                              "pendrel-cli: Failed!"}));
        run = Cli({"update", File("other.dat"), "--ignore-model"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err, QStringList{"Successful!"});

        // Said before the pedal is looked for.
        run = Cli({"update", File("missing.dat")});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err,
                 (QStringList{
                     QString("pendrel-cli: File '%1' does not exist").arg(File("missing.dat"))}));
    }

    // Two updates started together on a pedal that takes two connections at once: the lock
    // lets one drive it; the other touches nothing and says who has it.
    void twoUpdatesAtOnce()
    {
        const QString socket = TestDir() + "/shared.sock";
        const QString flashFile = TestDir() + "/shared.flash";
        QProcess sim;
        // The latency of 100 ms draws the winner's update out, so that the other program meets the
        // lock while it is held. The flash file lets the test look at the memory after the
        // simulator has ended.
        QVERIFY(StartSim(sim,
                         {"--model", "10002", "--version", "1.0.0", "--socket", socket, "--clients",
                          "2", "--latency-ms", "100", "--flash-file", flashFile, "--sector-size",
                          "1=16384", "--sector-size", "0=4096"},
                         socket, QProcess::ForwardedErrorChannel));
        CPackageBuilder a, b;
        QVERIFY(Save(File("a.dat"), TwoItems(a)));
        // Same maps as in the first package but other image seeds, so the flash contents tell
        // which program wrote them.
        b.add(CPackageBuilder::mapText(1, 0x8000, 0x10000, 0x4000),
              CPackageBuilder::imageBytes(0x5000, 7));
        b.add(CPackageBuilder::mapText(0, 0x10000, 0x12000, 0x1000),
              CPackageBuilder::imageBytes(0x1100, 8));
        QVERIFY(Save(File("b.dat"), b.build()));

        QProcess first, second;
        StartCli(first, {"update", File("a.dat")}, socket, TestDir() + "/home");
        StartCli(second, {"update", File("b.dat")}, socket, TestDir() + "/home");
        QVERIFY(first.waitForStarted() && second.waitForStarted());
        // Taken while both processes run, because QProcess forgets the PID once the process has
        // finished; the loser's message is checked against it below.
        const qint64 pids[2] = {first.processId(), second.processId()};
        QVERIFY(first.waitForFinished(60000));
        QVERIFY(second.waitForFinished(60000));
        // Has to come before the flash file is loaded, as the file is written when the simulator
        // stops.
        QVERIFY(StopSim(sim)); // saves the flash

        QProcess *runs[2] = {&first, &second};
        // Either program may win. If both failed, the second is taken as the winner and the check
        // for 0 fails; if both succeeded, the check of the loser for 1 fails.
        const int winner = first.exitCode() == 0 ? 0 : 1;
        QProcess &won = *runs[winner];
        QProcess &lost = *runs[1 - winner];
        QCOMPARE(won.exitCode(), 0);
        QCOMPARE(lost.exitCode(), 1);
        const QStringList lostErr = WithoutQtWarnings(
            QString::fromLocal8Bit(lost.readAllStandardError()).split('\n', Qt::SkipEmptyParts));
        QCOMPARE(lostErr,
                 (QStringList{QString("pendrel-cli: The pedal is in use by another Pendrel "
                                      "program (PID %1).")
                                  .arg(pids[winner]),
                              "pendrel-cli: Failed!"}));
        QVERIFY(lost.readAllStandardOutput().isEmpty()); // never got as far as the summary

        CSimFlash flash;
        std::string error;
        QVERIFY2(flash.load(flashFile.toStdString(), error), error.c_str());
        const CPackageBuilder &written = winner == 0 ? a : b;
        auto read = [&flash](quint8 type, quint32 address, int length)
        {
            QByteArray bytes(length, '\0');
            flash.read(type, address, reinterpret_cast<uint8_t *>(bytes.data()), quint32(length));
            return bytes;
        };
        // Both whole images must be the winner's; a single block from the loser would show as a
        // difference.
        QCOMPARE(read(1, 0x8000, 0x5000), written.items[0].image);
        QCOMPARE(read(0, 0x10000, 0x1100), written.items[1].image);
    }

    // Uses the update.dat saved by updateFromFile and so has to stay after it: Qt Test runs the
    // slots in the order they are declared, and a missing file would be reported before the
    // missing pedal.
    void noPedal()
    {
        const SRun run = Cli({"update", File("update.dat")}, TestDir() + "/nothing.sock");
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err,
                 (QStringList{"pendrel-cli: No device connected !", "pendrel-cli: Failed!"}));
    }

    void web()
    {
        CPackageBuilder builder;
        const QByteArray package = TwoItems(builder);
        // The spaces around the first name are deliberate: the list printed below has it without
        // them. Version 1.2.0 is listed but gets no reply of its own, for the failed download
        // further down.
        m_server.setReply(kListPath, 200,
                          "<root><dir name=\"TempoBox_10002\">"
                          "<file> TempoBox_10002_v1.0.0 </file>"
                          "<file>TempoBox_10002_v1.1.0</file>"
                          "<file>TempoBox_10002_v1.2.0</file></dir></root>");
        m_server.setReply("/vostel_update/Firmware/TempoBox_10002/TempoBox_10002_v1.0.0.dat", 200,
                          package);
        m_server.setReply("/vostel_update/Firmware/TempoBox_10002/TempoBox_10002_v1.1.0.dat", 200,
                          package);

        SRun run = Cli({"firmware-list"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QString("TempoBox_10002_v1.0.0\nTempoBox_10002_v1.1.0\n"
                                  "TempoBox_10002_v1.2.0\n"));

        // 1.1.0 is newer than the pedal's 1.0.0, so no question appears among the error lines.
        run = Cli({"update", "--web", "TempoBox_10002_v1.1.0"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err, QStringList{"Successful!"});

        // Not newer than the pedal's 1.0.0: only with --yes.
        const QString question =
            "The selected firmware version less or equal to the connected device, still update ?";
        // Equal versions already raise the question. Without --yes it is printed as an error and
        // the run ends with 3, so a script can tell a refusal from a failure; with --yes the
        // question is shown without the prefix and the update goes on.
        run = Cli({"update", "--web", "TempoBox_10002_v1.0.0"});
        QCOMPARE(run.exitCode, 3); // declined
        QCOMPARE(run.err, (QStringList{"pendrel-cli: " + question}));
        run = Cli({"update", "--web", "TempoBox_10002_v1.0.0", "--yes"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err, (QStringList{question, "Successful!"}));

        run = Cli({"update", "--web", "TempoBox_10002_v1.2.0"}); // the server has no such file
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err,
                 (QStringList{"pendrel-cli: Download firmware failed !", "pendrel-cli: Failed!"}));

        // The name is looked up in the list first, so an unknown one gets its own message and not
        // that of a failed download.
        run = Cli({"update", "--web", "Nothing_v1"});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err, (QStringList{"pendrel-cli: No firmware named 'Nothing_v1' in the list",
                                       "pendrel-cli: Failed!"}));

        // Well-formed XML, but the directory has no name attribute, and the list is refused as a
        // whole.
        m_server.setReply(kListPath, 200, "<root><dir><file>x</file></dir></root>");
        run = Cli({"firmware-list"});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err, QStringList{"pendrel-cli: Open web firmware info failed !"});
        // Checked last, after successful, declined and failed runs alike: none may leave a
        // temporary download in the home directory.
        QCOMPARE(QDir(TestDir() + "/home").entryList({"~webfirmware*"}, QDir::Files),
                 QStringList());
    }
};

PENDREL_TEST_MAIN(TestFirmwareCli)
#include "test_firmware_cli.moc"
