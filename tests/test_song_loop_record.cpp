// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// The loop record layout: record search, length encoding, record placement, the song file
// flag and damaged records, against fixtures laid into the simulated pedal's flash.
#include "support/SongFixtures.h"
#include "support/TestSupport.h"

#include "songs/CLooperSongOld.h"

namespace
{
CLooperSongOld *Store(CSongRig &rig)
{
    return dynamic_cast<CLooperSongOld *>(rig.songs->song(0));
}

quint16 Get16(const QByteArray &b, int offset)
{
    return quint16(quint8(b[offset]) | quint8(b[offset + 1]) << 8);
}
} // namespace

class TestSongLoopRecord : public QObject
{
    Q_OBJECT
private slots:
    void init() { TestPrompts().clear(); }

    void erasedFatBlockSearch()
    {
        CSongRig rig(10003);
        QVERIFY(rig.connected());
        QCOMPARE(rig.songs->reload(), int(SR_OK));
        // A binary search over the record places 2 ... 62 finds none tagged.
        const QList<int> expected{30, 14, 6, 2};
        QCOMPARE(rig.fatPagesRead(0), expected);
        // Then a checksum over the pages after it, the record at page 0 read in full (no
        // song) and a checksum that finds the whole block erased.
        const std::vector<SSimOp> log = rig.flashLog();
        QVERIFY(log.size() > size_t(expected.size() + 2));
        QCOMPARE(log[size_t(expected.size())].kind, SimExchange::Checksum);
        QCOMPARE(log[size_t(expected.size()) + 1].address, rig.layout.fatPageAddress(0, 0));
        QCOMPARE(log.back().kind, SimExchange::Checksum);
        QCOMPARE(log.back().address, rig.layout.fatPageAddress(0, 0));
        QCOMPARE(log.back().length, rig.layout.blockSize);
        QVERIFY(!Store(rig)->is_damaged());
        QCOMPARE(Store(rig)->has_song(), 0);
        QCOMPARE(Store(rig)->fat_page(), 0);

        // The next record goes to page 2.
        const QByteArray song = PatternBytes(186, 1);
        QCOMPARE(rig.songs->write_song(0, song.constData(), 186, nullptr), int(SR_OK));
        QCOMPARE(rig.readFlash(rig.layout.fatPageAddress(0, 2), 7), QByteArray("looper", 7));
        QCOMPARE(rig.readFlash(rig.layout.fatPageAddress(0, 0), 2), QByteArray(2, char(0xFF)));
    }

    void searchFindsLastRecord()
    {
        CSongRig rig(10003);
        rig.storeSlotSong(0, 0, {7}, PatternBytes(186, 1));
        rig.storeSlotSong(0, 2, {8}, PatternBytes(372, 2));
        rig.storeSlotSong(0, 4, {9}, PatternBytes(558, 3));
        QCOMPARE(rig.songs->reload(), int(SR_OK));
        // The binary search narrows the end of the run down to pages 2 and 4: from page 4 up
        // the block is not erased, page 4 is tagged, from page 6 up it is erased (one
        // checksum query each).
        QList<int> expected{30, 14, 6, 2, 4};
        expected << 2; // the run of records reaches down to page 2: no half-done erase
        QCOMPARE(rig.fatPagesRead(0), expected);
        QCOMPARE(Store(rig)->fat_page(), 4);
        QCOMPARE(Store(rig)->get_song_size(), 558u);
        QVERIFY(rig.songs->used_blocks().test(9));
        QVERIFY(!rig.songs->used_blocks().test(8));
    }

    void lengthEncoding_data()
    {
        QTest::addColumn<quint32>("model");
        QTest::addColumn<unsigned>("length");
        QTest::addColumn<int>("lastBlock");
        QTest::addColumn<int>("lastPage");
        QTest::addColumn<int>("lastFrame");
        QTest::addColumn<unsigned>("readBack");
        QTest::addColumn<unsigned>("blocks");
        QTest::newRow("SMALL CYCLE one full block")
            << 10003u << 64u * 2046u << 0 << 63 << 10 << 64u * 2046u << 1u;
        QTest::newRow("SMALL CYCLE one byte more")
            << 10003u << 64u * 2046u + 1 << 1 << 0 << 0 << 64u * 2046u + 186u << 2u;
        QTest::newRow("SMALL CYCLE 100 bytes") << 10003u << 100u << 0 << 0 << 0 << 186u << 1u;
        QTest::newRow("SMALL CYCLE one page") << 10003u << 2046u << 0 << 0 << 10 << 2046u << 1u;
        QTest::newRow("DUAL CYCLER three frames")
            << 10006u << 3u * 372u << 0 << 0 << 2 << 3u * 372u << 1u;
    }
    void lengthEncoding()
    {
        QFETCH(quint32, model);
        QFETCH(unsigned, length);
        QFETCH(int, lastBlock);
        QFETCH(int, lastPage);
        QFETCH(int, lastFrame);
        QFETCH(unsigned, readBack);
        QFETCH(unsigned, blocks);

        CSongRig rig(model);
        QCOMPARE(rig.songs->reload(), int(SR_OK));
        rig.songs->set_random_source([] { return 40u; });
        const QByteArray song = PatternBytes(length, 3);
        QCOMPARE(rig.songs->write_song(0, song.constData(), length, nullptr), int(SR_OK));

        const QByteArray record = rig.readFlash(rig.layout.fatPageAddress(0, 2), 2624);
        QCOMPARE(record.left(7), QByteArray("looper", 7));
        QCOMPARE(int(quint8(record[8])), 1);
        QCOMPARE(int(Get16(record, 12)), lastBlock);
        QCOMPARE(int(quint8(record[14])), lastPage);
        QCOMPARE(int(quint8(record[15])), lastFrame);
        for (unsigned i = 0; i < blocks; ++i)
            QCOMPARE(unsigned(Get16(record, int(16 + 2 * i))), 40u + i);
        QCOMPARE(Get16(record, int(16 + 2 * blocks)), quint16(0xFFFF));
        QCOMPARE(record.mid(2616, 7), QByteArray("looper", 7));

        QCOMPARE(rig.songs->reload(), int(SR_OK));
        QCOMPARE(Store(rig)->get_song_size(), readBack);
        QCOMPARE(Store(rig)->get_block_count(), blocks);
        QByteArray back(int(readBack), char(0x55));
        QCOMPARE(rig.songs->read_song(0, back.data(), readBack, nullptr), int(SR_OK));
        QCOMPARE(back.left(int(length)), song);
        QCOMPARE(back.mid(int(length)), QByteArray(int(readBack - length), 0));
    }

    void damagedRecord_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("message");
        QTest::newRow("chain entry 3000")
            << LoopRecordBytes(1, 0, 0, {5, 3000}) << "Error:Block chain 1 greater than 3000";
        QTest::newRow("chain entry erased (a song of 0 bytes)")
            << LoopRecordBytes(0, 0, 0, {}) << "Error:Block chain 0 greater than 3000";
        QTest::newRow("longer than the record's chain")
            << LoopRecordBytes(1300, 0, 0, {}) << "Error:Block chain 0 greater than 3000";
        QTest::newRow("used byte 0") << LoopRecordBytes(0, 0, 0, {5}, 0) << QString();
        QByteArray badMagic = LoopRecordBytes(0, 0, 0, {5});
        badMagic[6] = 'x';
        QTest::newRow("magic without its zero byte") << badMagic << QString();
        QByteArray badTail = LoopRecordBytes(0, 0, 1, {12});
        badTail[2616] = 'X';
        QTest::newRow("tail magic changed (torn)") << badTail << QString();
        QTest::newRow("chain longer than the length needs")
            << LoopRecordBytes(0, 0, 1, {12, 13}) << QString();
        QTest::newRow("chain entry not a data block")
            << LoopRecordBytes(0, 0, 1, {1980}) << QString();
    }
    void damagedRecord()
    {
        QFETCH(QByteArray, record);
        QFETCH(QString, message);
        CSongRig rig(10003);
        rig.storeLoopRecord(0, 0, record);
        QCOMPARE(rig.songs->reload(), int(SR_OK));
        QCOMPARE(Store(rig)->has_song(), 0);
        QCOMPARE(rig.songs->used_blocks().count(), size_t(0));
        QCOMPARE(TestPrompts().m_messages,
                 message.isEmpty() ? QStringList() : QStringList{message});
        // A record that fails its own consistency checks (no message: not the chain range)
        // makes the slot damaged; its block is erased before the next record goes to page 0.
        // One that passes them keeps the slot writable after it.
        const bool damaged = message.isEmpty() && record.at(8) != char(0);
        QCOMPARE(Store(rig)->is_damaged(), damaged);
        const QByteArray song = PatternBytes(186, 9);
        QCOMPARE(rig.songs->write_song(0, song.constData(), 186, nullptr), int(SR_OK));
        QCOMPARE(rig.songs->reload(), int(SR_OK));
        QCOMPARE(Store(rig)->fat_page(), damaged ? 0 : 2);
        QCOMPARE(Store(rig)->get_song_size(), 186u);
    }

    void recordsFillTheFatBlock()
    {
        // After an empty load 31 records fit (pages 2 to 62); the next write erases the FAT
        // block and starts again at page 0.
        CSongRig rig(10003);
        QCOMPARE(rig.songs->reload(), int(SR_OK));
        CLooperSongOld *store = Store(rig);
        const QByteArray song = PatternBytes(186, 4);
        const quint32 fatStart = rig.layout.blockAddress(rig.layout.dataBlocks);
        for (int n = 1; n <= 32; ++n)
        {
            rig.clearLog();
            QCOMPARE(store->write_song({quint16(100 + n)}, song.constData(), 186, nullptr),
                     int(SR_OK));
            bool fatErased = false;
            for (const SSimOp &op : rig.flashLog())
                fatErased |=
                    op.kind == SimExchange::Erase && op.flashType == 1 && op.address == fatStart;
            QCOMPARE(fatErased, n == 32);
            QCOMPARE(store->fat_page(), n == 32 ? 0 : 2 * n);
        }
        QCOMPARE(rig.readFlash(rig.layout.fatPageAddress(0, 2), 2), QByteArray(2, char(0xFF)));
        QCOMPARE(rig.songs->reload(), int(SR_OK));
        QCOMPARE(Store(rig)->fat_page(), 0);
        QCOMPARE(Get16(rig.readFlash(rig.layout.fatPageAddress(0, 0), 2624), 16), quint16(132));
    }

    void songFileFlag()
    {
        CSongRig rig(10004);
        rig.pedal->storeFlash(0, 0x10000, std::vector<uint8_t>(0x8000, 0xA5));
        QCOMPARE(rig.songs->reload(), int(SR_OK));
        rig.clearLog();
        const QByteArray song = PatternBytes(186, 5);
        QCOMPARE(rig.songs->write_song(0, song.constData(), 186, nullptr), int(SR_OK));
        QList<quint32> erased;
        QList<quint32> written;
        for (const SSimOp &op : rig.flashLog())
            if (op.flashType == 0)
                (op.kind == SimExchange::Erase ? erased : written) << op.address;
        QList<quint32> expected;
        for (quint32 k = 0; k < 16; ++k)
            expected << 0x10000 + k * 0x800;
        QCOMPARE(erased, expected);
        QCOMPARE(written, QList<quint32>{0x10000});
        QCOMPARE(rig.readFlash(0x10000, 4, 0), QByteArray::fromHex("0000ffff"));
        QCOMPARE(rig.readFlash(0x17FFE, 2, 0), QByteArray(2, char(0xFF)));
    }

    void flagEraseFailure()
    {
        CSongRig rig(10003);
        QCOMPARE(rig.songs->reload(), int(SR_OK));
        SSimFault fault{SimFault::AckStatus, SimWhen::FlashOp, SimExchange::Any, 0, 0};
        // Data phase: erase, write, checksum; record write; then the first flag erase.
        fault.k = 5;
        rig.pedal->addFault(fault);
        const QByteArray song = PatternBytes(186, 6);
        QCOMPARE(rig.songs->write_song(0, song.constData(), 186, nullptr), int(SR_FLAG_FAILED));
        // The record itself was written.
        QCOMPARE(rig.songs->reload(), int(SR_OK));
        QCOMPARE(Store(rig)->get_song_size(), 186u);
    }

    // The binary search gives what the search from the top gives, on the FAT blocks that
    // power cuts leave: every flash operation of a record write into a full block (its erase
    // torn half way, the record torn) and into one with room, cut in turn.
    void binarySearchAgreesAfterCuts_data()
    {
        QTest::addColumn<quint32>("model");
        QTest::addColumn<int>("records"); // records before the write: 31 fills the block
        QTest::newRow("SMALL CYCLE, full block") << 10003u << 31;
        QTest::newRow("DUAL CYCLER, room") << 10006u << 5;
    }
    void binarySearchAgreesAfterCuts()
    {
        QFETCH(quint32, model);
        QFETCH(int, records);
        for (unsigned cut = 1;; ++cut)
        {
            CSongRig rig(model);
            for (int i = 0; i < records; ++i)
                rig.storeSlotSong(0, unsigned(2 * i), {quint16(3 + i)},
                                  PatternBytes(rig.layout.frame * unsigned(1 + i), i));
            QCOMPARE(rig.songs->reload(), int(SR_OK));
            rig.pedal->addFault({SimFault::PowerCut, SimWhen::FlashOp, SimExchange::Any, cut, 0});
            const QByteArray song = PatternBytes(3 * rig.layout.frame, 99);
            const int written =
                rig.songs->write_song(0, song.constData(), unsigned(song.size()), nullptr);
            rig.pedal->clearFaults();
            rig.powerOn();
            QVERIFY(rig.port->connect(0));
            const auto state = [&]()
            {
                CLooperSongOld *store = Store(rig);
                return QStringList{
                    QString::number(store->fat_page()), QString::number(store->get_song_size()),
                    QString::number(store->is_damaged()), QString::number(store->needs_repair()),
                    QString::number(store->current_record().size())};
            };
            QCOMPARE(rig.songs->reload(), int(SR_OK));
            const QStringList binary = state();
            const std::vector<quint8> record = Store(rig)->current_record();
            Store(rig)->set_linear_search(true);
            SongBlockSet blocks;
            QCOMPARE(Store(rig)->load_song_info(blocks), int(SR_OK));
            QCOMPARE(state(), binary);
            QVERIFY(Store(rig)->current_record() == record);
            if (written == SR_OK)
                break; // the cut came after the last operation
            QVERIFY(cut < 400);
        }
    }

    void failedLoadRefusesWrites()
    {
        CSongRig rig(10003);
        rig.storeSlotSong(0, 0, {3}, PatternBytes(186, 7));
        // The read of the record fails: its first chunk gets no answer.
        // (Four tag reads and a checksum query go before it.)
        rig.pedal->addFault({SimFault::NoReply, SimWhen::FlashOp, SimExchange::Any, 6, 0});
        QCOMPARE(rig.songs->reload(), int(SR_READ_FAILED));
        QCOMPARE(Store(rig)->has_song(), 0);
        QCOMPARE(Store(rig)->fat_page(), -2);
        rig.clearLog();
        const QByteArray song = PatternBytes(186, 8);
        QCOMPARE(rig.songs->write_song(0, song.constData(), 186, nullptr), int(SR_READ_FAILED));
        QCOMPARE(Store(rig)->write_song({9}, song.constData(), 186, nullptr), int(SR_READ_FAILED));
        QVERIFY(rig.flashLog().empty());
    }

    void unconfiguredStoreRefusesWrites()
    {
        CLooperSongOld store;
        const QByteArray song = PatternBytes(186, 8);
        QCOMPARE(store.write_song({9}, song.constData(), 186, nullptr), int(SR_NOT_OPEN));
        QCOMPARE(store.delete_song(), int(SR_NOT_OPEN));
        QCOMPARE(store.has_song(), 0);
    }

    void emptySongRefused()
    {
        CSongRig rig(10003);
        QCOMPARE(rig.songs->reload(), int(SR_OK));
        rig.clearLog();
        const char byte = 0;
        QCOMPARE(rig.songs->write_song(0, &byte, 0, nullptr), int(SR_EMPTY_SONG));
        QCOMPARE(Store(rig)->write_song({}, &byte, 0, nullptr), int(SR_EMPTY_SONG));
        QVERIFY(rig.flashLog().empty());
    }
};

PENDREL_TEST_MAIN(TestSongLoopRecord)
#include "test_song_loop_record.moc"
