// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// The update steps against a simulated pedal that records every flash operation.

#include "support/FirmwareFixtures.h"
#include "support/PackageBuilder.h"
#include "support/PortTestAccess.h"
#include "support/TestSupport.h"

#include "base/Locations.h"
#include "firmware/CFirmwarePackage.h"
#include "firmware/CFlashMap.h"
#include "firmware/FirmwareUpdate.h"

#include <QFile>

namespace
{
// Drives CFirmwareUpdater through whole updates and judges each by the prompts shown, the pedal's
// operation log and the flash contents afterwards. A test builds a package from flash maps and
// images, writes it to the test folder and passes its path to UpdateFromPackage. The updater
// checks all items first, then erases sectors in ascending address order, then writes and verifies
// the items from the highest address down. A failed check therefore leaves the flash untouched,
// while a later failure stops the remaining steps. Faults, hooks and replaced files are set up
// before the call to interrupt this path at a chosen point.
QByteArray Map(quint32 type, quint32 start, quint32 end, quint32 sectorSize)
{
    return CPackageBuilder::mapText(type, start, end, sectorSize);
}
} // namespace

class TestFirmwareUpdate : public QObject
{
    Q_OBJECT

    std::unique_ptr<CSimPedalLink> m_link;
    // The updater is built on references to the port and the package, so both must outlive it.
    std::unique_ptr<CUSBPort> m_port;
    std::unique_ptr<CFirmwarePackage> m_package;
    std::unique_ptr<CFirmwareUpdater> m_updater;
    // Progress values in the order reported. A test that sets its own m_onProgress no longer fills
    // this list.
    QList<int> m_positions;

    // Returns the path that UpdateFromPackage takes. A second call with the same name goes to the
    // same path.
    QString write(const CPackageBuilder &builder, const QString &name = "package.dat")
    {
        return builder.write(TestDir() + "/" + name);
    }

    CPedalSimulator &pedal() { return *m_link->m_pedal; }

private slots:
    // Sets up a pedal of model 10002 with firmware 1.0.0, packed as 0x00010000. Flash types 0 and
    // 1 get 4 KB sectors; a test that uses another type or size sets it itself, to agree with the
    // sector size in its maps.
    void init()
    {
        TestPrompts().clear();
        m_link = std::make_unique<CSimPedalLink>(10002, 0x00010000);
        m_link->m_pedal->setSectorSize(0, 0x1000);
        m_link->m_pedal->setSectorSize(1, 0x1000);
        m_port = std::make_unique<CUSBPort>();
        // QVERIFY returns from init() on failure, so the package and updater may still be null
        // when cleanup() runs.
        QVERIFY(m_link->connect(*m_port));
        m_package = std::make_unique<CFirmwarePackage>();
        m_updater = std::make_unique<CFirmwareUpdater>(*m_package, *m_port);
        m_positions.clear();
        m_updater->m_onProgress = [this](int p) { m_positions << p; };
    }
    void cleanup()
    {
        // The updater goes first because it refers to the package and the port, and the port is
        // closed while the simulated link still exists.
        m_updater.reset();
        m_package.reset();
        if (m_port)
            m_port->close();
        m_port.reset();
        m_link.reset();
        // Checked after every test, so updates that fail or stop halfway must remove their scratch
        // files too.
        QCOMPARE(LeftoverScratchFiles(), QStringList());
    }

    void erasedAscendingWrittenDescending()
    {
        CPackageBuilder builder;
        // The package order is 0x8000, 0x0, 0x10000, which is neither ascending nor descending, so
        // both orders checked below must come from sorting.
        builder.add(Map(1, 0x8000, 0x10000, 0x1000), CPackageBuilder::imageBytes(0x1800, 1));
        builder.add(Map(1, 0x0, 0x8000, 0x1000), CPackageBuilder::imageBytes(0x0900, 2));
        builder.add(Map(1, 0x10000, 0x20000, 0x1000), CPackageBuilder::imageBytes(0x2100, 3));
        QVERIFY(m_updater->UpdateFromPackage(write(builder)));
        QVERIFY(TestPrompts().m_messages.isEmpty());

        const QStringList ops = FlashOps(pedal());
        // Sector counts are rounded up: 0x0900 bytes need one sector of 0x1000, 0x1800 need two
        // and 0x2100 need three, six erases in all.
        QCOMPARE(FlashOps(pedal(), "erase"), QStringList() << "erase 1 0x00000000"
                                                           << "erase 1 0x00008000"
                                                           << "erase 1 0x00009000"
                                                           << "erase 1 0x00010000"
                                                           << "erase 1 0x00011000"
                                                           << "erase 1 0x00012000");
        // One checksum per item of flash type 1, over the image length and not whole sectors:
        // 0x2100 is 8448 bytes, 0x1800 is 6144 and 0x0900 is 2304.
        QCOMPARE(FlashOps(pedal(), "sum"), QStringList() << "sum 1 0x00010000 8448"
                                                         << "sum 1 0x00008000 6144"
                                                         << "sum 1 0x00000000 2304");
        // Every erase before the first write.
        int lastErase = -1, firstWrite = int(ops.size());
        // firstWrite starts at ops.size() to mean "not found yet" and then keeps the index of the
        // first operation that is not an erase.
        for (int i = 0; i < ops.size(); ++i)
        {
            if (ops[i].startsWith("erase"))
                lastErase = i;
            else if (firstWrite == ops.size())
                firstWrite = i;
        }
        QVERIFY(lastErase < firstWrite);
        QCOMPARE(ReadFlash(pedal(), 1, 0x8000, 0x1800), builder.items[0].image);
        QCOMPARE(ReadFlash(pedal(), 1, 0x0, 0x0900), builder.items[1].image);
        QCOMPARE(ReadFlash(pedal(), 1, 0x10000, 0x2100), builder.items[2].image);
    }

    void eraseOnlyWhatTheImageNeeds()
    {
        pedal().setSectorSize(1, 0x4000);
        CPackageBuilder builder;
        // The map spans four sectors of 0x4000, but 0x5000 bytes reach only into the second, so
        // the sectors at 0x8000 and 0xC000 must be left alone.
        builder.add(Map(1, 0x0, 0x10000, 0x4000), CPackageBuilder::imageBytes(0x5000, 4));
        QVERIFY(m_updater->UpdateFromPackage(write(builder)));
        QCOMPARE(FlashOps(pedal(), "erase"), QStringList() << "erase 1 0x00000000"
                                                           << "erase 1 0x00004000");
        // The whole sequence is compared, so an extra, repeated or missing progress value fails as
        // well.
        QCOMPARE(m_positions, QList<int>() << 40 << 80 << 100);
        QCOMPARE(ReadFlash(pedal(), 1, 0x0, 0x5000), builder.items[0].image);
    }

    void writeInParts_data()
    {
        QTest::addColumn<quint32>("type");
        QTest::addColumn<int>("size");
        QTest::addColumn<QStringList>("sums");
        // Flash type 0: the first sector last, after the rest was verified.
        QTest::newRow("type 0, larger than the first sector")
            << 0u << 0x2800
            << (QStringList() << "sum 0 0x00010000 6144"
                              << "sum 0 0x0000F000 4096");
        QTest::newRow("type 0, exactly the first sector")
            << 0u << 0x1000 << (QStringList() << "sum 0 0x0000F000 4096");
        QTest::newRow("type 0, smaller than the first sector")
            << 0u << 0x0800 << (QStringList() << "sum 0 0x0000F000 2048");
        // Flash type 1 is written in one run from its start address, with a single checksum over
        // all 0x2800 bytes (10240).
        QTest::newRow("type 1, one call")
            << 1u << 0x2800 << (QStringList() << "sum 1 0x0000F000 10240");
        // One byte more than a sector is enough to split the image: the single byte at 0x10000
        // goes first, then the full first sector.
        QTest::newRow("type 2, in parts") << 2u << 0x1001
                                          << (QStringList() << "sum 2 0x00010000 1"
                                                            << "sum 2 0x0000F000 4096");
    }
    void writeInParts()
    {
        QFETCH(quint32, type);
        QFETCH(int, size);
        QFETCH(QStringList, sums);
        pedal().setSectorSize(quint8(type), 0x1000);
        CPackageBuilder builder;
        // Starting at 0xF000 puts the first sector below 0x10000 and the rest above it, so the
        // address prefix in the log tells the two parts apart.
        builder.add(Map(type, 0xF000, 0x14000, 0x1000), CPackageBuilder::imageBytes(size, 5));
        QVERIFY(m_updater->UpdateFromPackage(write(builder)));
        QCOMPARE(FlashOps(pedal(), "sum"), sums);
        // No write into the first sector before the last verification of the rest.
        const QStringList ops = FlashOps(pedal());
        bool firstSectorWritten = false;
        for (const QString &op : ops)
        {
            if (op.startsWith("write") && op.contains(" 0x0000F000 "))
                firstSectorWritten = true;
            // Applies only to rows with two checksums. An image written in one run passes from
            // 0xF000 into 0x10000, which is correct there.
            if (firstSectorWritten && sums.size() == 2)
                QVERIFY2(!op.contains(" 0x0001"), qPrintable(op));
        }
        QCOMPARE(ReadFlash(pedal(), quint8(type), 0xF000, quint32(size)), builder.items[0].image);
    }

    void verifyMismatchStopsEverything()
    {
        CPackageBuilder builder;
        builder.add(Map(1, 0x8000, 0x10000, 0x1000), CPackageBuilder::imageBytes(0x1800, 1));
        builder.add(Map(1, 0x0, 0x8000, 0x1000), CPackageBuilder::imageBytes(0x0900, 2));
        builder.add(Map(1, 0x10000, 0x20000, 0x1000), CPackageBuilder::imageBytes(0x2100, 3));
        // The fault meets the first checksum of the update, which belongs to the item at 0x10000
        // because the highest address is written first.
        SSimFault fault;
        fault.fault = SimFault::WrongSum;
        fault.exchange = SimExchange::Checksum;
        pedal().addFault(fault);
        QVERIFY(!m_updater->UpdateFromPackage(write(builder)));
        QCOMPARE(TestPrompts().m_messages, QStringList() << "Verify data failed");
        // No second checksum means no retry and no further item. The two lower items were already
        // erased and stay unwritten.
        QCOMPARE(FlashOps(pedal(), "sum"), QStringList() << "sum 1 0x00010000 8448");
        for (const QString &op : FlashOps(pedal(), "write"))
            QVERIFY2(op.contains(" 0x0001"), qPrintable(op)); // only the highest item
        QCOMPARE(m_positions.last(), 100);
    }

    void writeFailures_data()
    {
        // The enums travel as int, which Qt Test can store without registering them as meta types,
        // and are cast back in the test.
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("exchange");
        QTest::addColumn<QString>("message");
        QTest::newRow("write refused")
            << int(SimFault::AckStatus) << int(SimExchange::Write) << "Write data failed !";
        // A reply of the wrong type is not taken as a failed verification: the update waits for
        // the right one and reports a timeout.
        QTest::newRow("sum reply of another type")
            << int(SimFault::WrongType) << int(SimExchange::Checksum) << "Write data timeout !";
    }
    void writeFailures()
    {
        QFETCH(int, fault);
        QFETCH(int, exchange);
        QFETCH(QString, message);
        CPackageBuilder builder;
        builder.add(Map(1, 0x8000, 0x10000, 0x1000), CPackageBuilder::imageBytes(0x1800, 1));
        builder.add(Map(1, 0x0, 0x8000, 0x1000), CPackageBuilder::imageBytes(0x0900, 2));
        SSimFault f;
        f.fault = SimFault(fault);
        f.exchange = SimExchange(exchange);
        pedal().addFault(f);
        QVERIFY(!m_updater->UpdateFromPackage(write(builder)));
        QCOMPARE(TestPrompts().m_messages.size(), 1);
        QCOMPARE(TestPrompts().m_messages.first(), message);
        // The two patterns cover addresses of the item at 0x8000, which is written first. A write
        // to the item at 0x0 would match neither.
        for (const QString &op : FlashOps(pedal(), "write"))
            QVERIFY2(op.contains(" 0x0000800") || op.contains(" 0x00009"), qPrintable(op));
    }

    void eraseRefused()
    {
        CPackageBuilder builder;
        builder.add(Map(1, 0x8000, 0x10000, 0x1000), CPackageBuilder::imageBytes(0x1800, 1));
        builder.add(Map(1, 0x0, 0x8000, 0x1000), CPackageBuilder::imageBytes(0x0900, 2));
        SSimFault fault;
        fault.fault = SimFault::AckStatus;
        fault.when = SimWhen::FlashOp;
        fault.k = 2; // the second sector of item 0x8000
        pedal().addFault(fault);
        QVERIFY(!m_updater->UpdateFromPackage(write(builder)));
        // Erasing ascends, and the item at 0x0 needs only one sector for its 0x0900 bytes, so the
        // second flash operation is the erase at 0x8000.
        QCOMPARE(TestPrompts().m_messages, QStringList()
                                               << "Erase sector failed,address=0x00008000");
        QCOMPARE(FlashOps(pedal(), "write"), QStringList());
        // The refused erase is in the log too, but the sector at 0x9000 is not tried any more.
        QCOMPARE(FlashOps(pedal(), "erase").size(), 2);
    }

    void modelCheck()
    {
        CPackageBuilder builder;
        // The simulated pedal is a 10002, so this package belongs to another model.
        builder.modelNumber = "10003";
        builder.add(Map(1, 0x0, 0x8000, 0x1000), CPackageBuilder::imageBytes(0x900, 2));
        const QString path = write(builder);
        QVERIFY(!m_updater->UpdateFromPackage(path));
        QCOMPARE(TestPrompts().m_messages,
                 QStringList() << "File not match the connected device,please confirm");
        QCOMPARE(FlashOps(pedal()), QStringList());

        // Shift held down at the check lets it through.
        TestPrompts().clear();
        SFirmwareUpdateOptions ignoreModel;
        ignoreModel.ignoreModel = true;
        QVERIFY(m_updater->UpdateFromPackage(path, ignoreModel));
        QVERIFY(TestPrompts().m_messages.isEmpty());
        QCOMPARE(ReadFlash(pedal(), 1, 0x0, 0x900), builder.items[0].image);

        // A pedal whose model is not known is not checked.
        pedal().clearLog();
        CUSBPortTestAccess::SetModelId(*m_port, 0xFFFFFFFFu);
        QVERIFY(m_updater->UpdateFromPackage(path));
        QCOMPARE(FlashOps(pedal(), "erase").size(), 1);
    }

    void emptyPackageTouchesNothing()
    {
        // A package without items counts as a success: nothing is sent, no message is shown and no
        // progress is reported.
        QVERIFY(m_updater->UpdateFromPackage(write(CPackageBuilder())));
        QVERIFY(TestPrompts().m_messages.isEmpty());
        QVERIFY(pedal().log().empty());
        QVERIFY(m_positions.isEmpty());
    }

    // Failures found before anything is erased.
    void refusedBeforeTheFirstErase_data()
    {
        QTest::addColumn<QByteArray>("secondMap");
        QTest::addColumn<int>("secondImage");
        QTest::addColumn<bool>("damageSecondImage");
        QTest::addColumn<QString>("message");
        QTest::newRow("map with mixed types")
            << Map(1, 0x8000, 0x9000, 0x1000) + "[FLASH 2]\nTYPE=0\nStart Address=0x9000\n"
                                                "End Address=0xA000\nSector Size=0x1000\n"
            << 0x100 << false << "All FLASH should be same type!";
        // Items are named from one in messages, so the second item of the package is "Data2".
        QTest::newRow("map without sectors")
            << QByteArray("[OTHER]\nTYPE=1\n") << 0x100 << false << "Data2 flash map has no sector";
        QTest::newRow("map with sector size 0")
            << Map(1, 0x8000, 0x9000, 0) << 0x100 << false << "FLASH 1 sector size is missing or 0";
        // One byte over the 0x1000 bytes that the map covers, the smallest excess that must be
        // refused.
        QTest::newRow("image larger than its map")
            << Map(1, 0x8000, 0x9000, 0x1000) << 0x1001 << false << "Space not enough !";
        QTest::newRow("damaged image")
            << Map(1, 0x8000, 0x9000, 0x1000) << 0x800 << true << "decode bin file failed";
    }
    void refusedBeforeTheFirstErase()
    {
        QFETCH(QByteArray, secondMap);
        QFETCH(int, secondImage);
        QFETCH(bool, damageSecondImage);
        QFETCH(QString, message);
        CPackageBuilder builder;
        // The first item is valid and has the lower address, so it would be erased first if items
        // were checked one at a time.
        builder.add(Map(1, 0x0, 0x8000, 0x1000), CPackageBuilder::imageBytes(0x900, 2));
        builder.add(secondMap, CPackageBuilder::imageBytes(secondImage, 3));
        QByteArray bytes = builder.build();
        if (damageSecondImage)
        {
            // Finds the second image's offset and stored length in the built package and flips one
            // bit in its middle byte. The XOR changes the byte whatever its value.
            const quint32 offset = CPackageBuilder::word(bytes, 256 + 112);
            const quint32 stored = CPackageBuilder::word(bytes, 256 + 76);
            bytes[int(offset + stored / 2)] = char(bytes[int(offset + stored / 2)] ^ 0x40);
        }
        // Written by hand and not through write(), because the damage exists only in these bytes
        // and not in the builder.
        QFile file(TestDir() + "/refused.dat");
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        QVERIFY(!m_updater->UpdateFromPackage(file.fileName()));
        QCOMPARE(TestPrompts().m_messages, QStringList() << message);
        QCOMPARE(FlashOps(pedal()), QStringList());
    }

    void openFailureShowsItsMessage()
    {
        QVERIFY(!m_updater->UpdateFromPackage(TestDir() + "/missing.dat"));
        QCOMPARE(TestPrompts().m_messages, QStringList() << "Open file failed");
        QVERIFY(pedal().log().empty());
    }

    // Maps of one package that differ in a digit only, of equal lengths: each item goes where
    // its own map says, not where an earlier one's said.
    void equalLengthMaps_data()
    {
        QTest::addColumn<QList<quint32>>("starts"); // in package order
        QTest::addColumn<quint32>("type");
        // The addresses have the same number of digits, so the maps differ in content but not in
        // length, and a comparison by size alone would mix them up.
        QTest::newRow("two items") << QList<quint32>{0x10000, 0x20000} << 1u;
        QTest::newRow("three items, package order mixed")
            << QList<quint32>{0x30000, 0x10000, 0x20000} << 1u;
        QTest::newRow("four items of flash type 0")
            << QList<quint32>{0x40000, 0x20000, 0x30000, 0x10000} << 0u;
    }
    void equalLengthMaps()
    {
        QFETCH(QList<quint32>, starts);
        QFETCH(quint32, type);
        CPackageBuilder builder;
        // Each image has its own length and seed, so an image that lands at another item's address
        // is noticed.
        for (int i = 0; i < starts.size(); ++i)
            builder.add(Map(type, starts[i], starts[i] + 0x8000, 0x1000),
                        CPackageBuilder::imageBytes(0x1800 + 0x100 * i, 10 + i));
        for (const SPackageItem &item : builder.items)
            QCOMPARE(item.map.size(), builder.items[0].map.size());
        QVERIFY(m_updater->UpdateFromPackage(write(builder)));
        QVERIFY(TestPrompts().m_messages.isEmpty());
        for (int i = 0; i < starts.size(); ++i)
            QCOMPARE(ReadFlash(pedal(), quint8(type), starts[i], quint32(0x1800 + 0x100 * i)),
                     builder.items[size_t(i)].image);
        // The longest image is 0x1800 + 0x300 = 0x1B00 bytes, so each of them takes two sectors of
        // 0x1000.
        QCOMPARE(FlashOps(pedal(), "erase").size(), 2 * starts.size());
    }

    void scratchThatCannotBeWrittenStopsBeforeAnyErase()
    {
        CPackageBuilder builder;
        builder.add(Map(1, 0x10000, 0x18000, 0x1000), CPackageBuilder::imageBytes(0x1800, 1));
        builder.add(Map(1, 0x20000, 0x28000, 0x1000), CPackageBuilder::imageBytes(0x1800, 2));
        const QString path = write(builder);
        // As root nothing stops a write by permissions: the scratch folder is a plain file.
        const QString blocker = TestDir() + "/not-a-folder";
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        Locations::SetBaseDir(blocker);
        const bool ok = m_updater->UpdateFromPackage(path);
        // Restored before the first check, because a failing QVERIFY returns at once and would
        // leave later tests with the blocked folder.
        Locations::SetBaseDir(TestDir());
        QVERIFY(!ok);
        QCOMPARE(TestPrompts().m_messages,
                 QStringList() << "Cannot write the flash map scratch file in '" + blocker + "/'");
        QVERIFY(pedal().log().empty()); // not a single request
        QFile::remove(blocker);
    }

    // The scratch map reads back other than it was written (a digit changed on disk, the map
    // still valid): the update stops before the first erase.
    void scratchThatReadsBackDifferentStopsBeforeAnyErase()
    {
        CPackageBuilder builder;
        builder.add(Map(1, 0x10000, 0x18000, 0x1000), CPackageBuilder::imageBytes(0x1800, 1));
        builder.add(Map(1, 0x20000, 0x28000, 0x1000), CPackageBuilder::imageBytes(0x1800, 2));
        const QString path = write(builder);
        QString changed;
        // The hook is static and captures local variables by reference, so it must be cleared
        // before this function returns, and before any check that could return early.
        CFlashMap::s_scratchWritten = [&](const QString &scratch)
        {
            QFile file(scratch);
            // Only the first scratch file is changed; later calls return here because the path has
            // been recorded.
            if (!changed.isEmpty() || !file.open(QIODevice::ReadWrite))
                return;
            QByteArray text = file.readAll();
            // The replacement has the same length, so writing from position 0 covers the old text
            // exactly and needs no truncation. The map stays valid, as 0x8000 bytes divide evenly
            // into sectors of 0x2000.
            text.replace("Sector Size=0x1000", "Sector Size=0x2000");
            file.seek(0);
            file.write(text);
            changed = scratch;
        };
        const bool ok = m_updater->UpdateFromPackage(path);
        CFlashMap::s_scratchWritten = nullptr;
        QVERIFY(!changed.isEmpty());
        QVERIFY(!ok);
        QCOMPARE(TestPrompts().m_messages,
                 QStringList() << "Cannot read back the flash map scratch file '" + changed + "'");
        // Other requests may be in the log, so only erases and writes are ruled out here.
        for (const SSimOp &op : pedal().log())
            QVERIFY(op.kind != SimExchange::Erase && op.kind != SimExchange::Write);
    }

    // The package file saved over by another valid one for the same model while the update
    // runs: what was checked is what is written.
    void packageReplacedWhileTheUpdateRuns_data()
    {
        QTest::addColumn<int>("atPosition"); // -1: as soon as everything is checked
        QTest::newRow("after the check") << -1;
        QTest::newRow("during the erase") << 40;
        QTest::newRow("between the writes") << 100;
    }
    void packageReplacedWhileTheUpdateRuns()
    {
        QFETCH(int, atPosition);
        SSimLink slow;
        slow.latencyUs = 1000;
        pedal().setLink(slow);
        // Both packages have the same maps and image sizes and differ only in the seeds, so
        // nothing but the flash contents can show which one was written.
        CPackageBuilder checked, other;
        checked.add(Map(1, 0x10000, 0x18000, 0x1000), CPackageBuilder::imageBytes(0x1800, 1));
        checked.add(Map(1, 0x20000, 0x28000, 0x1000), CPackageBuilder::imageBytes(0x2800, 2));
        other.add(Map(1, 0x10000, 0x18000, 0x1000), CPackageBuilder::imageBytes(0x1800, 7));
        other.add(Map(1, 0x20000, 0x28000, 0x1000), CPackageBuilder::imageBytes(0x2800, 8));
        const QString path = write(checked);
        bool replaced = false;
        auto replace = [&]
        {
            // The same progress value can be reported more than once, but the file is replaced
            // only the first time.
            if (!replaced)
                other.write(path);
            replaced = true;
        };
        if (atPosition < 0)
            m_updater->m_onChecked = [&](const std::vector<SCheckedItem> &) { replace(); };
        else
            m_updater->m_onProgress = [&](int p)
            {
                if (p == atPosition)
                    replace();
            };
        QVERIFY(m_updater->UpdateFromPackage(path));
        // Makes sure that the chosen moment was reached. Without it the test would pass even if
        // the position were never reported.
        QVERIFY(replaced);
        QCOMPARE(ReadFlash(pedal(), 1, 0x10000, 0x1800), checked.items[0].image);
        QCOMPARE(ReadFlash(pedal(), 1, 0x20000, 0x2800), checked.items[1].image);
    }

    void summaryBeforeTheFirstErase()
    {
        CPackageBuilder builder;
        builder.add(Map(1, 0x20000, 0x28000, 0x1000), CPackageBuilder::imageBytes(0x1800, 1));
        builder.add(Map(0, 0x10000, 0x18000, 0x1000), CPackageBuilder::imageBytes(0x1000, 2));
        QStringList said;
        m_updater->m_onChecked = [&](const std::vector<SCheckedItem> &items)
        {
            // QVERIFY leaves only the lambda. The text then stays empty and the comparison below
            // fails too.
            QVERIFY(pedal().log().empty()); // before anything reaches the pedal
            said = UpdateSummary(m_port->identity().firmwareVersion, "TempoBox_10002_v1.2.3.dat",
                                 items);
        };
        QVERIFY(m_updater->UpdateFromPackage(write(builder)));
        // Lines follow the flash address while names keep the package order, so Data2 at 0x10000
        // stands before Data1 at 0x20000. The pedal's version comes from its identity, the
        // package's from the file name.
        QCOMPARE(
            said,
            QStringList() << "Pedal firmware V1.0.0, package firmware V1.2.3."
                          << "Items to be written: 2."
                          << "Data2: 4096 bytes at 0x00010000, flash type 0, 1 sector erased first."
                          << "Data1: 6144 bytes at 0x00020000, flash type 1, 2 sectors erased "
                             "first.");
    }

    void orderingStep()
    {
        CPackageBuilder builder;
        builder.add(Map(1, 0x8000, 0x10000, 0x1000), "a");
        builder.add(Map(0, 0x0, 0x8000, 0x1000), "b");
        builder.add("[OTHER]\n", "c");
        // OrderPackageItems works on a package that is already open, which UpdateFromPackage
        // otherwise takes care of.
        QVERIFY(m_package->Open(write(builder)));
        std::vector<SItemOrder> order;
        QVERIFY(!m_updater->OrderPackageItems(order));
        // The step stops at the third item, leaving the two read before it in package order, with
        // 0x8000 before 0x0. Their different flash types are no error, since types must agree only
        // within one map.
        QCOMPARE(order.size(), size_t(2));
        QCOMPARE(order[0].index, 0u);
        QCOMPARE(order[0].address, 0x8000u);
        QCOMPARE(order[1].index, 1u);
        QCOMPARE(order[1].address, 0x0u);
        QCOMPARE(TestPrompts().m_messages, QStringList() << "Data3 flash map has no sector");
    }
};

PENDREL_TEST_MAIN(TestFirmwareUpdate)
#include "test_firmware_update.moc"
