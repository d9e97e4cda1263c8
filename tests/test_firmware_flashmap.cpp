// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "support/TestSupport.h"

#include "firmware/CFlashMap.h"

#include <QFile>

using SectorList = QList<QList<quint32>>; // {type, address, size} each
// load_data uses the nested list as a column type and load fetches it back through QVariant, so
// the meta-type system has to know it.
Q_DECLARE_METATYPE(SectorList)

class TestFirmwareFlashMap : public QObject
{
    Q_OBJECT

    QString writeMap(const QByteArray &text)
    {
        // The file name is fixed, so a second call in the same test replaces the map of the first.
        const QString path = TestDir() + "/map.ini";
        QFile file(path);
        // Truncate drops the rest of a longer map written before; the file is flushed and closed
        // when it goes out of scope, before the caller can load the path.
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(text);
        return path;
    }

    // The values go in as they are, so a row can pass blanks, comments or unreadable numbers. A
    // section with a key left out has to be written by hand.
    static QByteArray section(int n, const QByteArray &type, const QByteArray &start,
                              const QByteArray &end, const QByteArray &size)
    {
        return "[FLASH " + QByteArray::number(n) + "]\nTYPE=" + type + "\nStart Address=" + start +
               "\nEnd Address=" + end + "\nSector Size=" + size + "\n";
    }

private slots:
    void parseMapNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<uint>("value");
        QTest::newRow("hex") << "0x1000" << 0x1000u;
        QTest::newRow("upper-case prefix, comment") << "0X1000   ; comment" << 0x1000u;
        QTest::newRow("decimal with blanks") << "  4096  " << 4096u;
        // Unreadable text gives 0, so the return value alone cannot tell a bad number from a real
        // 0.
        QTest::newRow("suffix h") << "1000h" << 0u;
        // Without the prefix the text is read as decimal, and the A makes the whole of it
        // unreadable; the leading 1 is not returned on its own.
        QTest::newRow("hex digits without prefix") << "1A00" << 0u;
        QTest::newRow("largest") << "0xFFFFFFFF" << 0xFFFFFFFFu;
        // One above the largest value. The result is 0 and not 0xFFFFFFFF, so nothing is clamped.
        QTest::newRow("beyond 32 bits") << "0x100000000" << 0u;
        QTest::newRow("decimal beyond 32 bits") << "4294967296" << 0u;
        QTest::newRow("negative") << "-1" << 0u;
        QTest::newRow("prefix only") << "0x" << 0u;
        QTest::newRow("empty") << "" << 0u;
        QTest::newRow("comment only") << "; 0x1000" << 0u;
        QTest::newRow("inner blank") << "0x10 00" << 0u;
    }
    void parseMapNumber()
    {
        QFETCH(QString, text);
        QFETCH(uint, value);
        QCOMPARE(ParseMapNumber(text), quint32(value));
    }

    void load_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("error");
        QTest::addColumn<SectorList>("sectors");
        QTest::addColumn<uint>("total");

        QTest::newRow("three sectors")
            << section(1, "1", "0x1000", "0x4000", "0x1000") << true << ""
            << SectorList{{1, 0x1000, 0x1000}, {1, 0x2000, 0x1000}, {1, 0x3000, 0x1000}} << 0x3000u;
        // 0x2800 bytes need three sectors of 0x1000. The third keeps its full size and reaches
        // 0x3000, but the total stays at the length of the range, 0x2800.
        QTest::newRow("last sector past the end")
            << section(1, "0", "0", "0x2800", "0x1000") << true << ""
            << SectorList{{0, 0, 0x1000}, {0, 0x1000, 0x1000}, {0, 0x2000, 0x1000}} << 0x2800u;
        // 16384 is 0x4000 and 4096 is 0x1000, so this must give the same three sectors as the
        // first row.
        QTest::newRow("comments and decimal")
            << section(1, "1", "0X1000   ; first byte", "  16384 ", "4096 ;4 KiB") << true << ""
            << SectorList{{1, 0x1000, 0x1000}, {1, 0x2000, 0x1000}, {1, 0x3000, 0x1000}} << 0x3000u;
        // A map without a first section is no error: Load returns true and the sector list is
        // empty.
        QTest::newRow("no section 1")
            << QByteArray("[OTHER]\nTYPE=1\n") << true << "" << SectorList{} << 0u;
        // A section without TYPE counts as absent, even if its other keys are complete.
        QTest::newRow("section 1 without TYPE")
            << QByteArray("[FLASH 1]\nStart Address=0\nEnd Address=0x1000\nSector Size=0x1000\n")
            << true << "" << SectorList{} << 0u;
        // Reading stops at the first missing number, so section 3 is ignored although its
        // addresses would follow on.
        QTest::newRow("gap in the numbering")
            << section(1, "1", "0", "0x1000", "0x1000") +
                   section(3, "1", "0x1000", "0x2000", "0x1000")
            << true << "" << SectorList{{1, 0, 0x1000}} << 0x1000u;
        // The end address is exclusive: section 2 starts exactly at the 0x4000 where section 1
        // ends. Sector sizes may differ between sections.
        QTest::newRow("two sections follow each other")
            << section(1, "0", "0", "0x4000", "0x2000") +
                   section(2, "0", "0x4000", "0x8000", "0x4000")
            << true << "" << SectorList{{0, 0, 0x2000}, {0, 0x2000, 0x2000}, {0, 0x4000, 0x4000}}
            << 0x8000u;
        QTest::newRow("second section leaves a gap")
            << section(1, "0", "0", "0x4000", "0x1000") +
                   section(2, "0", "0x5000", "0x8000", "0x1000")
            << false << "FLASH 2 address not follow the last flash" << SectorList{} << 0u;
        // Section 1 has an empty range and adds no sector. Its end of 0 then counts as no previous
        // end, so section 2 may start at 0x5000.
        QTest::newRow("end 0 turns the continuity check off")
            << section(1, "0", "0", "0", "0x1000") + section(2, "0", "0x5000", "0x6000", "0x1000")
            << true << "" << SectorList{{0, 0x5000, 0x1000}} << 0x1000u;
        QTest::newRow("types differ")
            << section(1, "0", "0", "0x1000", "0x1000") +
                   section(2, "1", "0x1000", "0x2000", "0x1000")
            << false << "All FLASH should be same type!" << SectorList{} << 0u;
        QTest::newRow("start address empty")
            << QByteArray("[FLASH 1]\nTYPE=1\nStart Address=\nEnd Address=0x1000\nSector Size=1\n")
            << false << "FLASH start address is empty" << SectorList{} << 0u;
        QTest::newRow("start address missing")
            << QByteArray("[FLASH 1]\nTYPE=1\nEnd Address=0x1000\nSector Size=1\n") << false
            << "FLASH start address is empty" << SectorList{} << 0u;
        QTest::newRow("end address missing")
            << QByteArray("[FLASH 1]\nTYPE=1\nStart Address=0\nSector Size=1\n") << false
            << "FLASH end address is empty" << SectorList{} << 0u;
        QTest::newRow("sector size missing")
            << QByteArray("[FLASH 1]\nTYPE=1\nStart Address=0\nEnd Address=0x1000\n") << false
            << "FLASH 1 sector size is missing or 0" << SectorList{} << 0u;
        QTest::newRow("sector size 0")
            << section(1, "1", "0", "0x1000", "0") << false << "FLASH 1 sector size is missing or 0"
            << SectorList{} << 0u;
        // The suffix makes ParseMapNumber return 0, which ends in the same error as a written 0.
        QTest::newRow("sector size unreadable")
            << section(1, "1", "0", "0x1000", "1000h") << false
            << "FLASH 1 sector size is missing or 0" << SectorList{} << 0u;
        QTest::newRow("end below start")
            << section(1, "1", "0x2000", "0x1000", "0x1000") << false
            << "FLASH 1 end address 0x00001000 is below its start address 0x00002000"
            << SectorList{} << 0u;
        // 256 is the first value that does not fit in a byte; cut to eight bits it would pass as
        // type 0.
        QTest::newRow("type beyond one byte")
            << section(1, "256", "0", "0x1000", "0x1000") << false
            << "FLASH 1 type 256 is not a flash type" << SectorList{} << 0u;
        // The range is 0x1FFF bytes long and rounds up to two sectors. The second one ends at
        // 0x100000000, which is 0 in 32 bits, so a loop comparing 32-bit end addresses would go
        // wrong here.
        QTest::newRow("range ending at 4 GiB")
            << section(1, "1", "0xFFFFE000", "0xFFFFFFFF", "0x1000") << true << ""
            << SectorList{{1, 0xFFFFE000, 0x1000}, {1, 0xFFFFF000, 0x1000}} << 0x1FFFu;
        // One-byte sectors would make 4294967295 list entries, so the count has to be refused
        // before the list is built.
        QTest::newRow("absurd sector count")
            << section(1, "1", "0", "0xFFFFFFFF", "1") << false << "FLASH 1 has too many sectors"
            << SectorList{} << 0u;
    }
    void load()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, ok);
        QFETCH(QString, error);
        QFETCH(SectorList, sectors);
        QFETCH(uint, total);

        CFlashMap map;
        QCOMPARE(map.Load(writeMap(text)), ok);
        QCOMPARE(map.LastError(), error);
        // After a failure the sectors and the total are not compared; their cells in the failing
        // rows are just fillers.
        if (!ok)
            return;
        // The sectors are copied into the form of the table, so one comparison covers their
        // number, order and fields.
        SectorList got;
        for (const SFlashSector &s : map.Sectors())
            got.append({s.type, s.address, s.size});
        QCOMPARE(got, sectors);
        QCOMPARE(map.TotalSize(), quint32(total));
    }

    void onlyNinetyNineSections()
    {
        QByteArray text;
        // Section n covers (n - 1) * 0x1000 up to n * 0x1000. Number 100 is therefore well formed
        // and follows on from 99, and nothing but the limit on section numbers can leave it out.
        for (int n = 1; n <= 100; ++n)
            text += section(n, "1", "0x" + QByteArray::number((n - 1) * 0x1000, 16),
                            "0x" + QByteArray::number(n * 0x1000, 16), "0x1000");
        CFlashMap map;
        QVERIFY(map.Load(writeMap(text)));
        QCOMPARE(map.SectorCount(), 99u);
        QCOMPARE(map.TotalSize(), 99u * 0x1000u);
    }

    void missingFileLeavesTheErrorAsItWas()
    {
        CFlashMap map;
        // The first load fails on purpose, to leave a known error text behind.
        QVERIFY(!map.Load(writeMap(section(1, "0", "0", "0x1000", "0x1000") +
                                   section(2, "1", "0x1000", "0x2000", "0x1000"))));
        // A file that cannot be opened returns false without touching LastError, so after a false
        // the text may belong to an earlier load.
        QVERIFY(!map.Load(TestDir() + "/no-such-map.ini"));
        QCOMPARE(map.LastError(), QString("All FLASH should be same type!"));
    }

    void rewrittenFileIsReadAfresh()
    {
        // The update rewrites one scratch map per item, quickly and often with the same
        // length; every load must see the current text.
        for (int i = 0; i < 50; ++i)
        {
            // The start runs from 0x1000 to 0x9000 and begins again, so neighbouring passes differ
            // in one digit and never in length. The end at 0xA000 leaves at least one sector for
            // the highest start.
            const QByteArray start = "0x" + QByteArray::number((i % 9) + 1) + "000";
            CFlashMap map;
            QVERIFY(map.Load(writeMap(section(1, "1", start, "0xA000", "0x1000"))));
            QCOMPARE(map.Sector(0).address, ParseMapNumber(QString::fromLatin1(start)));
        }
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included here,
// after the class.
PENDREL_TEST_MAIN(TestFirmwareFlashMap)
#include "test_firmware_flashmap.moc"
