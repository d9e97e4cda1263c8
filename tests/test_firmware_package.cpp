// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "support/PackageBuilder.h"
#include "support/TestSupport.h"

#include "firmware/CFirmwarePackage.h"

#include <QFile>

// Package files built from the layout tables and damaged one field at a time.
class TestFirmwarePackage : public QObject
{
    Q_OBJECT

    QString path(const QString &name) const { return TestDir() + "/" + name; }

    // Writing to a name already used replaces that file, which fileChangedAfterOpen relies on. The
    // bytes are on disk when the path is returned, because the QFile is closed on leaving.
    QString writeBytes(const QString &name, const QByteArray &bytes) const
    {
        QFile file(path(name));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
        return path(name);
    }

    // Item 0 has the larger image, 0x2345 bytes against 0x100;
    // mapTextIsOverwrittenByTheNextRequest needs that order. The builder is returned by value, so
    // a test can change its items or key without affecting others.
    static CPackageBuilder twoItems()
    {
        CPackageBuilder builder;
        builder.add(CPackageBuilder::mapText(0, 0x8000, 0x10000, 0x1000),
                    CPackageBuilder::imageBytes(0x2345, 1));
        builder.add(CPackageBuilder::mapText(1, 0x0, 0x4000, 0x1000),
                    CPackageBuilder::imageBytes(0x100, 2));
        return builder;
    }

private slots:
    // Qt Test calls init before each test function and each data row, so the checks for an empty
    // message list see the prompts of the current run alone.
    void init() { TestPrompts().clear(); }

    void opensAndReadsItems()
    {
        CPackageBuilder builder = twoItems();
        CFirmwarePackage package;
        QVERIFY2(package.Open(builder.write(path("good.dat"))), qPrintable(package.LastError()));
        QCOMPARE(package.ItemCount(), 2u);
        QCOMPARE(package.ModelNumber(), 10002u);
        QVERIFY(package.LastError().isEmpty());
        // The length is an output of both calls and is used for the comparison, since the image is
        // binary and may contain NUL bytes.
        for (quint32 i = 0; i < 2; ++i)
        {
            quint32 length = 0;
            const char *map = package.ReadItemMap(i, length);
            QVERIFY(map);
            QCOMPARE(QByteArray(map, int(length)), builder.items[i].map);
            const char *image = package.DecodeItem(i, length);
            QVERIFY(image);
            QCOMPARE(QByteArray(image, int(length)), builder.items[i].image);
        }
        // Items can be asked for again and in any order.
        quint32 length = 0;
        const char *image = package.DecodeItem(0, length);
        QVERIFY(image);
        QCOMPARE(QByteArray(image, int(length)), builder.items[0].image);
        // Reading a good package must not raise a message to the user; errors are reported through
        // LastError.
        QVERIFY(TestPrompts().m_messages.isEmpty());
    }

    void openChecks_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");

        // Layout of the good file: a 128-byte header with the token at 112 to 122, the item count
        // at 123 and the header sum at 124; then one 128-byte record per item, at 128 and 256; the
        // item data starts at 384.
        const QByteArray good = twoItems().build();

        QTest::newRow("empty file") << QByteArray() << "File Token Error";
        // One byte short of the 128-byte header. A file too short for its header gets the token
        // error, not one of its own.
        QTest::newRow("shorter than the header") << good.left(127) << "File Token Error";
        {
            // Token present, count byte and sum cut off.
            QTest::newRow("ends after the token") << good.left(123) << "File Token Error";
        }
        {
            QByteArray b = good;
            b[112 + 4] = 'n'; // "Data number"
            // The changed byte also breaks the header sum, yet the token error is expected, so the
            // token has to be checked first.
            QTest::newRow("token") << b << "File Token Error";
        }
        {
            QByteArray b = good;
            // The sum also covers header bytes that have no meaning to the reader, so a change in
            // one of them is still noticed.
            b[3] = char(b[3] + 1);
            QTest::newRow("uninterpreted header byte") << b << "File header checksum Error";
        }
        {
            QByteArray b = good;
            // The model number starts at 32, so this changes its third digit, from 10002 to 10902.
            b[34] = '9';
            QTest::newRow("model number") << b << "File header checksum Error";
        }
        {
            QByteArray b = good;
            // The sum is not corrected here, so the wrong count has to be caught by the sum before
            // it is used to walk the records.
            b[123] = char(3);
            QTest::newRow("item count") << b << "File header checksum Error";
        }
        {
            QByteArray b = good;
            b[124] = char(b[124] + 1);
            QTest::newRow("stored header sum") << b << "File header checksum Error";
        }
        {
            QByteArray b = good;
            // 100 is the first count above the limit. With the sum corrected the count check is
            // reached, and it has to come before the record table is read: the file holds two
            // records, but no record error is expected.
            b[123] = char(100);
            CPackageBuilder::fixHeaderSum(b);
            QTest::newRow("100 items") << b << "Too many data items in package (100, at most 99)";
        }
        {
            QByteArray b = good;
            // The largest count one byte can hold. Read as a signed char it would be -1 and slip
            // under the limit.
            b[123] = char(255);
            CPackageBuilder::fixHeaderSum(b);
            QTest::newRow("255 items") << b << "Too many data items in package (255, at most 99)";
        }
        {
            QByteArray b = good;
            // The records follow the header, and messages number them from 1, so the record at 128
            // is Data1.
            b[128 + 10] = char(b[128 + 10] + 1);
            QTest::newRow("first record") << b << "Data1l header checksum Error";
        }
        {
            QByteArray b = good;
            b[256 + 70] = char(b[256 + 70] + 1);
            QTest::newRow("second record") << b << "Data2l header checksum Error";
        }
        {
            QByteArray b = good;
            // The sum is stored little-endian in the last four bytes of the record, so this flips
            // a bit in its highest byte. Comparing just the low bytes would miss it.
            b[256 + 127] = char(b[256 + 127] ^ 0x10);
            QTest::newRow("second record's stored sum") << b << "Data2l header checksum Error";
        }
        {
            // Three records declared, the file ends inside the third one.
            QByteArray b = good.left(128 + 128 * 2 + 60);
            // The file is cut at 444 bytes, while the third record would run from 384 to 512. An
            // incomplete record is reported with the same text as one with a wrong sum.
            b[123] = char(3);
            CPackageBuilder::fixHeaderSum(b);
            QTest::newRow("records past the end") << b << "Data3l header checksum Error";
        }
        {
            // Five declared, two in the table: the third "record" is item data.
            QByteArray b = good;
            b[123] = char(5);
            CPackageBuilder::fixHeaderSum(b);
            QTest::newRow("more records than the table")
                << b.left(128 * 3) << "Data3l header checksum Error";
        }
        {
            QByteArray b = good;
            // The offset, at 64 in the record, still lies inside the file, but no more than three
            // bytes follow it. The check has to look at offset plus length, not at the offset
            // alone.
            CPackageBuilder::putWord(b, 256 + 64, quint32(b.size()) - 3);
            // Without the corrected sum, Open would stop at the record checksum and never reach
            // the range check.
            CPackageBuilder::fixRecordSum(b, 1);
            QTest::newRow("map past the end") << b << "Data2 flash map lies outside the file";
        }
        {
            QByteArray b = good;
            // In 32 bits, adding 0xFFFFFFF0 to the offset equals subtracting 16, which lands
            // inside the file again. The range check must not be done with a sum that can wrap.
            CPackageBuilder::putWord(b, 128 + 68, 0xFFFFFFF0u);
            CPackageBuilder::fixRecordSum(b, 0);
            QTest::newRow("huge map length") << b << "Data1 flash map lies outside the file";
        }
        {
            QByteArray b = good;
            // The second image is the last thing in the file, so a single extra byte in its stored
            // length, at 76 in the record, already crosses the end.
            CPackageBuilder::putWord(b, 256 + 76, CPackageBuilder::word(b, 256 + 76) + 1);
            CPackageBuilder::fixRecordSum(b, 1);
            QTest::newRow("stored length past the end") << b << "Data2 image lies outside the file";
        }
        {
            QByteArray b = good;
            // Here the offset itself is past the end. A stored length of 0x100 or more added to it
            // in 32 bits would wrap round to a small number and look valid.
            CPackageBuilder::putWord(b, 128 + 112, 0xFFFFFF00u);
            CPackageBuilder::fixRecordSum(b, 0);
            QTest::newRow("image offset past the end") << b << "Data1 image lies outside the file";
        }
        {
            QByteArray b = good;
            // 0xFFFFFFF0 is the 4294967280 of the message. The output buffer gets 100 bytes more
            // than the recorded size, which in 32 bits would wrap to 84, so the size has to be
            // refused before the buffer is made.
            CPackageBuilder::putWord(b, 128 + 116, 0xFFFFFFF0u);
            CPackageBuilder::fixRecordSum(b, 0);
            QTest::newRow("image size") << b << "Data1 image size 4294967280 is too large";
        }
    }
    void openChecks()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        CFirmwarePackage package;
        QVERIFY(!package.Open(writeBytes("bad.dat", bytes)));
        QCOMPARE(package.LastError(), error);
        // A failed Open leaves no items behind, even if the header and some of the records were
        // good.
        QCOMPARE(package.ItemCount(), 0u);
        // The 7 is a marker: a refused request returns null and must leave the caller's length as
        // it was.
        quint32 length = 7;
        QVERIFY(!package.ReadItemMap(0, length));
        QVERIFY(!package.DecodeItem(0, length));
        QCOMPARE(length, 7u);
        QVERIFY(TestPrompts().m_messages.isEmpty());
    }

    void missingFile()
    {
        CFirmwarePackage package;
        QVERIFY(!package.Open(path("does-not-exist.dat")));
        QCOMPARE(package.LastError(), QString("Open file failed"));
    }

    void zeroItems()
    {
        CPackageBuilder builder;
        CFirmwarePackage package;
        // A package without items is valid. Index 0 then equals the count and is refused by both
        // calls.
        QVERIFY(package.Open(builder.write(path("empty.dat"))));
        QCOMPARE(package.ItemCount(), 0u);
        quint32 length = 0;
        QVERIFY(!package.ReadItemMap(0, length));
        QVERIFY(!package.DecodeItem(0, length));
    }

    void reopenForgetsThePreviousPackage()
    {
        CFirmwarePackage package;
        QVERIFY(package.Open(twoItems().write(path("a.dat"))));
        // The same object opens an empty package after one with two items; the items of the first
        // must not stay reachable.
        QVERIFY(package.Open(CPackageBuilder().write(path("b.dat"))));
        QCOMPARE(package.ItemCount(), 0u);
        quint32 length = 0;
        QVERIFY(!package.DecodeItem(0, length));
    }

    void indexEqualToCountLeavesTheErrorAlone()
    {
        CFirmwarePackage package;
        QByteArray damaged = twoItems().build();
        damaged[5] = 0;
        // This failed open sets the error that the last comparison expects to find again.
        QVERIFY(!package.Open(writeBytes("x.dat", damaged)));
        // A successful Open does not clear LastError, so the text means something only right after
        // a call has failed.
        QVERIFY(package.Open(twoItems().write(path("good.dat"))));
        quint32 length = 99;
        // Valid indexes are 0 and 1. An index out of range returns null without an error text of
        // its own and without changing the length.
        QVERIFY(!package.ReadItemMap(2, length));
        QVERIFY(!package.DecodeItem(2, length));
        QCOMPARE(length, 99u);
        // The error of the failed open is still the last one.
        QCOMPARE(package.LastError(), QString("File header checksum Error"));
    }

    void damagedStream()
    {
        CPackageBuilder builder = twoItems();
        QByteArray b = builder.build();
        // Flip bytes in the middle of the second image's deflate data.
        const quint32 offset = CPackageBuilder::word(b, 256 + 112);
        const quint32 stored = CPackageBuilder::word(b, 256 + 76);
        // Starting in the middle leaves the two zlib header bytes intact, so the key is still
        // found and the failure comes from unpacking.
        for (quint32 i = stored / 2; i < stored / 2 + 4; ++i)
            b[int(offset + i)] = char(b[int(offset + i)] ^ 0x55);
        CFirmwarePackage package;
        // Open checks the header, the records and the ranges but not the packed data, so the
        // damage shows up when the item is decoded.
        QVERIFY(package.Open(writeBytes("stream.dat", b)));
        quint32 length = 0;
        // The damage stays with its item: the first one still decodes from the same package.
        QVERIFY(package.DecodeItem(0, length));
        QVERIFY(!package.DecodeItem(1, length));
        QCOMPARE(package.LastError(), QString("decode bin file failed"));
    }

    void outputLargerThanRecordedSize()
    {
        CPackageBuilder builder;
        builder.add(CPackageBuilder::mapText(1, 0, 0x10000, 0x1000),
                    CPackageBuilder::imageBytes(0x1000, 3));
        QByteArray b = builder.build();
        // Recorded size 0x1000 - 101: the buffer has room for 0x1000 - 1 bytes.
        CPackageBuilder::putWord(b, 128 + 116, 0x1000 - 101);
        // The size field belongs to the record, so its sum has to be renewed or Open would refuse
        // the file.
        CPackageBuilder::fixRecordSum(b, 0);
        CFirmwarePackage package;
        QVERIFY(package.Open(writeBytes("small.dat", b)));
        quint32 length = 0;
        QVERIFY(!package.DecodeItem(0, length));
        QCOMPARE(package.LastError(), QString("decode bin file failed"));

        // Recorded size + 100 is exactly enough.
        CPackageBuilder::putWord(b, 128 + 116, 0x1000 - 100);
        CPackageBuilder::fixRecordSum(b, 0);
        // A new object, so that the buffer and error of the failed decode have no part in this
        // result.
        CFirmwarePackage fresh;
        QVERIFY(fresh.Open(writeBytes("fits.dat", b)));
        const char *image = fresh.DecodeItem(0, length);
        QVERIFY(image);
        // The length handed back is the real unpacked one, 0x1000, and not the recorded 0x1000 -
        // 100.
        QCOMPARE(QByteArray(image, int(length)), builder.items[0].image);
    }

    void otherScrambleKeys_data()
    {
        QTest::addColumn<int>("key");
        // 0x00 leaves the stream as it is, 0xFF flips every bit, and 0x78 turns a leading CMF of
        // 0x78 into 0x00. The key is not stored for the reader, which has to find it from the
        // stream.
        QTest::newRow("0x00") << 0x00;
        QTest::newRow("0xA5") << 0xA5;
        QTest::newRow("0x78") << 0x78;
        QTest::newRow("0xFF") << 0xFF;
    }
    void otherScrambleKeys()
    {
        QFETCH(int, key);
        CPackageBuilder builder = twoItems();
        // The key has to be set before write, which is where the file is built.
        builder.key = quint8(key);
        CFirmwarePackage package;
        QVERIFY(package.Open(builder.write(path("key.dat"))));
        for (quint32 i = 0; i < 2; ++i)
        {
            quint32 length = 0;
            const char *image = package.DecodeItem(i, length);
            QVERIFY2(image, qPrintable(package.LastError()));
            QCOMPARE(QByteArray(image, int(length)), builder.items[i].image);
        }
    }

    void noKeyMakesAZlibHeader()
    {
        // Stored bytes whose first two bytes are no zlib header under any key.
        CPackageBuilder builder;
        builder.add(CPackageBuilder::mapText(1, 0, 0x1000, 0x1000), QByteArray(16, 'x'));
        QByteArray b = builder.build();
        const quint32 offset = CPackageBuilder::word(b, 128 + 112);
        // Under the program's key the first byte is no deflate CMF; the key that turns it
        // into 0x78 turns the second into 0x00, and 0x7800 fails the FLG check.
        b[int(offset)] = char(0x78 ^ 0x11);
        b[int(offset + 1)] = char(0x00 ^ 0x11);
        CFirmwarePackage package;
        // The two changed bytes lie in the item data, outside the header and record sums, so the
        // package still opens.
        QVERIFY(package.Open(writeBytes("nokey.dat", b)));
        quint32 length = 0;
        QVERIFY(!package.DecodeItem(0, length));
        QCOMPARE(package.LastError(), QString("decode bin file failed"));
    }

    void modelNumber_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<uint>("model");
        QTest::newRow("id") << QByteArray("10007") << 10007u;
        // A model number that cannot be read is 0 and not an error: Open succeeds for each of
        // these rows.
        QTest::newRow("starts with NUL") << QByteArray() << 0u;
        QTest::newRow("letters") << QByteArray("10a07") << 0u;
        // Blanks are not skipped here, unlike in ParseMapNumber for flash maps.
        QTest::newRow("blank") << QByteArray(" 10007") << 0u;
        QTest::newRow("beyond 32 bits") << QByteArray("4294967296") << 0u;
        QTest::newRow("largest") << QByteArray("4294967295") << 4294967295u;
        // 80 digits without NUL: the digits end where the token starts.
        QTest::newRow("whole field") << (QByteArray(75, '0') + "10003") << 10003u;
    }
    void modelNumber()
    {
        QFETCH(QByteArray, field);
        QFETCH(uint, model);
        CPackageBuilder builder;
        builder.modelNumber = field;
        CFirmwarePackage package;
        QVERIFY(package.Open(builder.write(path("model.dat"))));
        QCOMPARE(package.ModelNumber(), quint32(model));
    }

    void mapTextIsOverwrittenByTheNextRequest()
    {
        CPackageBuilder builder = twoItems();
        CFirmwarePackage package;
        QVERIFY(package.Open(builder.write(path("good.dat"))));
        quint32 mapLength = 0;
        quint32 imageLength = 0;
        // This brings the buffer to its largest size at once. The smaller requests after it need
        // no new allocation, so their pointers can be compared.
        QVERIFY(package.DecodeItem(0, imageLength)); // the largest request comes first
        const char *map = package.ReadItemMap(1, mapLength);
        const char *image = package.DecodeItem(1, imageLength);
        // Both pointers are valid, but the map text is gone once DecodeItem has run; a caller that
        // needs both has to copy the map first.
        QVERIFY(map && image);
        // Both live in the one output buffer, which never shrinks between packages.
        QCOMPARE(static_cast<const void *>(map), static_cast<const void *>(image));
        QVERIFY(package.Open(CPackageBuilder().add("[FLASH 1]", "small").write(path("s.dat"))));
        QCOMPARE(static_cast<const void *>(package.DecodeItem(0, imageLength)),
                 static_cast<const void *>(image));
        // The old pointer now shows the content of the new package. A pointer from an earlier
        // package may still be readable and yet hold other data.
        QCOMPARE(QByteArray(image, int(imageLength)), QByteArray("small"));
    }

    void fileChangedAfterOpen()
    {
        // What Open checked is what the items hand out: the file saved over, cut short or
        // removed afterwards changes nothing, and nothing is read from it again.
        CPackageBuilder builder = twoItems();
        CFirmwarePackage package;
        QVERIFY(package.Open(writeBytes("changing.dat", builder.build())));
        CPackageBuilder other = twoItems();
        // The replacement image has the same length and other content, so a second read from disk
        // would show up in the comparison and not in a length or range check.
        other.items[1].image = CPackageBuilder::imageBytes(0x100, 9);
        writeBytes("changing.dat", other.build());
        quint32 length = 0;
        const char *image = package.DecodeItem(1, length);
        QVERIFY(image);
        QCOMPARE(QByteArray(image, int(length)), builder.items[1].image);
        // The file now ends ten bytes into the item data at 384, so decoding from disk could not
        // work any more.
        writeBytes("changing.dat", other.build().left(128 * 3 + 10));
        QVERIFY(package.DecodeItem(1, length));
        QFile::remove(path("changing.dat"));
        const char *map = package.ReadItemMap(0, length);
        QVERIFY(map);
        QCOMPARE(QByteArray(map, int(length)), builder.items[0].map);
        QVERIFY(TestPrompts().m_messages.isEmpty());
    }

    void openBytesIsOpen()
    {
        CPackageBuilder builder = twoItems();
        CFirmwarePackage package;
        // The same package straight from memory; it has to pass the same checks and give the same
        // items as one opened from a file.
        QVERIFY(package.OpenBytes(builder.build()));
        QCOMPARE(package.ItemCount(), 2u);
        quint32 length = 0;
        const char *image = package.DecodeItem(0, length);
        QVERIFY(image);
        QCOMPARE(QByteArray(image, int(length)), builder.items[0].image);
        // 200 bytes hold the whole header but just 72 of the 128 bytes of the first record, which
        // counts as a bad record sum.
        QVERIFY(!package.OpenBytes(builder.build().left(200)));
        QCOMPARE(package.LastError(), QString("Data1l header checksum Error"));
    }

    // One-item packages laid out byte by byte from the file tables, independent of the
    // test builder and of the program's key constant.
    void handWrittenKeyVectors_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("window16k");
        QTest::addColumn<bool>("damage");
        QTest::addColumn<bool>("decodes");
        // A stream with a 16 KiB window (CMF 0x68): the header rule, which looks for the
        // usual CMF 0x78, cannot find its key, so only the program's own key opens it.
        QTest::newRow("default key 0x5A") << 0x5A << true << false << true;
        // CMF 0x78 under another key: found through the zlib header.
        QTest::newRow("other key 0x33, header rule") << 0x33 << false << false << true;
        // Stored, the first two bytes are 0xBE 0xC7. 0xBE ^ 0x78 gives the key 0xC6, which turns
        // 0xC7 into 0x01, and 0x7801 is a multiple of 31, so the header rule accepts it.
        QTest::newRow("other key 0xC6, header rule") << 0xC6 << false << false << true;
        // 0x68 0x05 is stored as 0x5B 0x36. The program's key makes 0x01 of the first byte, which
        // is no deflate CMF. The header rule gets the key 0x23 and with it 0x7815, which is no
        // multiple of 31, so neither way opens the stream.
        QTest::newRow("wrong key") << 0x33 << true << false << false;
        // The program's key is right here and the header is valid; the decode fails because of the
        // Adler-32 at the end of the stream.
        QTest::newRow("damaged stream") << 0x5A << true << true << false;
    }
    void handWrittenKeyVectors()
    {
        QFETCH(int, key);
        QFETCH(bool, window16k);
        QFETCH(bool, damage);
        QFETCH(bool, decodes);

        // zlib stream of the 8 bytes "PEDAL-FW" in one stored block: CMF FLG, block header
        // (final, stored), LEN 8, NLEN, the bytes, Adler-32 0x09E20231 big-endian.
        QByteArray stream = QByteArray::fromHex("7801"
                                                "01"
                                                "0800"
                                                "f7ff") +
                            "PEDAL-FW" + QByteArray::fromHex("09e20231");
        if (window16k)
        {
            // The high four bits of CMF give the window as 2^(6 + 8), 16 KiB; the low four bits
            // stay 8 for deflate. FLG has to change with CMF to keep the header check valid.
            stream[0] = char(0x68); // 0x6805 is a multiple of 31
            stream[1] = char(0x05);
        }
        // Seven bytes come before the payload: two of zlib header, one of block header, and two
        // each for LEN and NLEN.
        if (damage)
            stream[9] = char(stream[9] ^ 0x01); // "PEBAL-FW": the Adler-32 no longer holds
        // Scrambling comes last, after the header and the damage are in place, and covers the
        // whole stream including its Adler-32.
        for (char &c : stream)
            c = char(quint8(c) ^ quint8(key));

        const QByteArray map = "[FLASH 1]\nTYPE=1\nStart Address=0x0\nEnd Address=0x1000\n"
                               "Sector Size=0x1000\n"; // 73 bytes
        // The length is written by hand into the record as 0x49 and also fixes the image offset,
        // 256 + 73 = 329. A change to the map text has to be carried over to both and to the
        // record sum.
        QCOMPARE(map.size(), 73);

        // Header and one record, 128 bytes each. Bytes left at 0 add nothing to the sums, so the
        // fields set below are the whole of them.
        QByteArray file(256, '\0');
        // The explicit length of 6 keeps the closing NUL in the array. Each replacement is as long
        // as the bytes it replaces, so the later offsets stay valid.
        file.replace(32, 6, QByteArray("10002\0", 6)); // model number, NUL-terminated
        file.replace(112, 11, "Data Number");
        file[123] = char(1); // one item
        // Header sum: "10002" 0xF3, "Data Number" 0x403, the count 1: 0x4F7.
        file.replace(124, 4, QByteArray::fromHex("f7040000"));
        // Record 1 at 128: map at 256 (0x100), 73 bytes; image at 329 (0x149), 19 stored
        // bytes, 8 unpacked.
        file.replace(128 + 64, 4, QByteArray::fromHex("00010000"));
        file.replace(128 + 68, 4, QByteArray::fromHex("49000000"));
        // 19 is the size of the packed stream: 2 + 1 + 2 + 2 header bytes, 8 bytes of payload and
        // 4 of Adler-32.
        file.replace(128 + 76, 4, QByteArray::fromHex("13000000"));
        file.replace(128 + 112, 4, QByteArray::fromHex("49010000"));
        file.replace(128 + 116, 4, QByteArray::fromHex("08000000"));
        // Record sum: 0x01 + 0x49 + 0x13 + 0x49 + 0x01 + 0x08 = 0xAF.
        file.replace(128 + 124, 4, QByteArray::fromHex("af000000"));
        // The map goes in unscrambled, and ReadItemMap must return it the same under every key;
        // the key applies to the image alone.
        file += map;
        file += stream;
        // Confirms that the image ends exactly at the end of the file, the last position the range
        // check accepts.
        QCOMPARE(file.size(), 329 + 19);

        CFirmwarePackage package;
        // Open succeeds for the rows that do not decode as well, since it does not unpack the
        // image.
        QVERIFY2(package.Open(writeBytes("vector.dat", file)), qPrintable(package.LastError()));
        QCOMPARE(package.ModelNumber(), 10002u);
        quint32 length = 0;
        const char *text = package.ReadItemMap(0, length);
        QVERIFY(text);
        QCOMPARE(QByteArray(text, int(length)), map);
        const char *image = package.DecodeItem(0, length);
        if (decodes)
        {
            QVERIFY2(image, qPrintable(package.LastError()));
            QCOMPARE(QByteArray(image, int(length)), QByteArray("PEDAL-FW"));
        }
        else
        {
            // A failed decode gives null and the same text for a wrong key as for a damaged
            // stream, so a caller cannot tell the two apart.
            QVERIFY(!image);
            QCOMPARE(package.LastError(), QString("decode bin file failed"));
        }
    }
};

// As in the flash map tests, the moc output for the class above has to follow in this same source
// file.
PENDREL_TEST_MAIN(TestFirmwarePackage)
#include "test_firmware_package.moc"
