// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// The FAT page layout: binary search, frame counts, checksums, damaged pages and the
// treatment of slots whose load failed, against fixtures in the simulated pedal's flash.
#include "support/SongFixtures.h"
#include "support/TestSupport.h"

#include "songs/CLooperSongFile.h"

namespace
{
CLooperSongFile *Store(CSongRig &rig, unsigned slot = 0)
{
    return dynamic_cast<CLooperSongFile *>(rig.songs->song(slot));
}

constexpr unsigned kM = 160;
} // namespace

class TestSongFatPage : public QObject
{
    Q_OBJECT
private slots:
    void init() { TestPrompts().clear(); }

    void search_data()
    {
        QTest::addColumn<int>("usedPages");
        QTest::addColumn<QList<int>>("tested");
        QTest::addColumn<int>("found");
        QTest::addColumn<int>("nextPage");
        QTest::newRow("pages 0-17") << 18 << QList<int>{32, 16, 24, 20, 18, 17} << 17 << 18;
        QTest::newRow("page 0 only") << 1 << QList<int>{32, 16, 8, 4, 2, 1} << 0 << 1;
        QTest::newRow("all 64") << 64 << QList<int>{32, 48, 56, 60, 62, 63} << 63 << 0;
    }
    void search()
    {
        QFETCH(int, usedPages);
        QFETCH(QList<int>, tested);
        QFETCH(int, found);
        QFETCH(int, nextPage);
        CSongRig rig(10002);
        for (int p = 0; p < usedPages; ++p)
            rig.storeFatPage(0, unsigned(p), FatPageBytes(quint32(p + 1), {quint16(10 + p)}, kM));
        QCOMPARE(rig.songs->reload(), int(SR_OK));
        // Page 0 as far as a record reaches first, then the search, then the page found
        // (unless that is page 0, read already).
        QCOMPARE(rig.fatPagesRead(0), tested);
        const QList<int> records = found == 0 ? QList<int>{0} : QList<int>{0, found};
        QCOMPARE(rig.fatPagesRead(0, 2 * kM + 9), records);
        QCOMPARE(Store(rig)->fat_page(), found);
        QCOMPARE(Store(rig)->get_song_size(), unsigned(found + 1) * 192u);
        QVERIFY(rig.songs->used_blocks().test(size_t(10 + found)));
        QCOMPARE(rig.songs->used_blocks().count(), size_t(1));

        rig.clearLog();
        const QByteArray song = PatternBytes(192, 1);
        QCOMPARE(rig.songs->write_song(0, song.constData(), 192, nullptr), int(SR_OK));
        QCOMPARE(Store(rig)->fat_page(), nextPage);
        QCOMPARE(rig.readFlash(rig.layout.fatPageAddress(0, unsigned(nextPage)), 2),
                 QByteArray("HD"));
        bool fatErased = false;
        for (const SSimOp &op : rig.flashLog())
            fatErased |= op.kind == SimExchange::Erase &&
                         op.address == rig.layout.blockAddress(rig.layout.dataBlocks);
        QCOMPARE(fatErased, nextPage == 0);
        if (nextPage == 0)
            QCOMPARE(rig.readFlash(rig.layout.fatPageAddress(0, 1), 2), QByteArray(2, char(0xFF)));
    }

    void emptySlotCostsOneRead()
    {
        CSongRig rig(10002);
        QCOMPARE(rig.songs->reload(), int(SR_OK));
        // An erased page 0 is an empty slot to the pedal: nothing more is asked on a load.
        const std::vector<SSimOp> log = rig.flashLog();
        QCOMPARE(log.size(), size_t(30));
        for (unsigned slot = 0; slot < 30; ++slot)
        {
            QCOMPARE(log[slot].kind, SimExchange::Read);
            QCOMPARE(rig.fatPagesRead(slot, 2 * kM + 9), QList<int>{0});
            QCOMPARE(Store(rig, slot)->has_song(), 0);
            QVERIFY(!Store(rig, slot)->is_damaged());
            QCOMPARE(Store(rig, slot)->fat_page(), -1);
        }
        // The first write into an empty slot asks, before anything is written, whether the
        // rest of its block is erased too (one checksum query over the block), then goes
        // to page 0.
        rig.clearLog();
        const QByteArray song = PatternBytes(192, 2);
        QCOMPARE(rig.songs->write_song(4, song.constData(), 192, nullptr), int(SR_OK));
        const std::vector<SSimOp> written = rig.flashLog();
        QVERIFY(!written.empty());
        QCOMPARE(written.front().kind, SimExchange::Checksum);
        QCOMPARE(written.front().address, rig.layout.fatPageAddress(4, 0));
        QCOMPARE(written.front().length, rig.layout.blockSize);
        int checksums = 0;
        for (const SSimOp &op : written)
            checksums += op.kind == SimExchange::Checksum;
        QCOMPARE(checksums, 1);
        QCOMPARE(rig.readFlash(rig.layout.fatPageAddress(4, 0), 2), QByteArray("HD"));
    }

    // Less than one frame would be kept as a record of no frames: an empty slot reported
    // as written. It is refused and the slot keeps what it had.
    void lessThanOneFrameIsRefused()
    {
        CSongRig rig(10002);
        QCOMPARE(rig.songs->reload(), int(SR_OK));
        const QByteArray song = PatternBytes(100, 3);
        QCOMPARE(rig.songs->write_song(0, song.constData(), 100, nullptr), int(SR_EMPTY_SONG));
        QVERIFY(rig.flashLog().empty() || !Store(rig)->has_song());
        QCOMPARE(rig.songs->reload(), int(SR_OK));
        QVERIFY(!Store(rig)->has_song());
    }

    void frameCount_data()
    {
        QTest::addColumn<unsigned>("length");
        QTest::addColumn<unsigned>("frames");
        QTest::addColumn<unsigned>("afterReload");
        QTest::newRow("1000 bytes") << 1000u << 5u << 960u;
        QTest::newRow("whole frames") << 3u * 192u << 3u << 3u * 192u;
    }
    void frameCount()
    {
        QFETCH(unsigned, length);
        QFETCH(unsigned, frames);
        QFETCH(unsigned, afterReload);
        CSongRig rig(10002);
        QCOMPARE(rig.songs->reload(), int(SR_OK));
        rig.songs->set_random_source([] { return 77u; });
        const QByteArray song = PatternBytes(length, 3);
        QCOMPARE(rig.songs->write_song(0, song.constData(), length, nullptr), int(SR_OK));
        QCOMPARE(Store(rig)->get_song_size(), length); // exact until the next load

        const QByteArray fat = rig.readFlash(rig.layout.fatPageAddress(0, 0), 2 * kM + 9);
        QCOMPARE(fat, FatPageBytes(frames, {77}, kM));
        QCOMPARE(rig.readFlash(rig.layout.fatPageAddress(0, 0) + 2 * kM + 9, 1),
                 QByteArray(1, char(0xFF)));

        QCOMPARE(rig.songs->reload(), int(SR_OK));
        QCOMPARE(Store(rig)->get_song_size(), afterReload);
        QCOMPARE(Store(rig)->has_song(), afterReload ? 1 : 0);
        if (afterReload)
        {
            QByteArray back(int(afterReload), 0);
            QCOMPARE(rig.songs->read_song(0, back.data(), afterReload, nullptr), int(SR_OK));
            QCOMPARE(back, song.left(int(afterReload)));
        }
    }

    void flippedByte_data()
    {
        QTest::addColumn<int>("offset");
        QTest::newRow("flag") << 2;
        QTest::newRow("frame count") << 3;
        QTest::newRow("frame count high byte") << 6;
        QTest::newRow("first chain entry") << 7;
        QTest::newRow("last chain entry") << int(7 + 2 * kM - 1);
        QTest::newRow("checksum") << int(7 + 2 * kM);
    }
    void flippedByte()
    {
        QFETCH(int, offset);
        CSongRig rig(10002);
        QByteArray page = FatPageBytes(2, {44}, kM);
        page[offset] = char(page[offset] ^ 0x10);
        rig.storeFatPage(0, 0, page);
        // The slot is damaged; it stops no other.
        QCOMPARE(rig.songs->reload(), int(SR_OK));
        QVERIFY(Store(rig)->is_damaged());
        QCOMPARE(Store(rig)->has_song(), 0);
        QCOMPARE(Store(rig)->fat_page(), -1);
        QVERIFY(TestPrompts().m_messages.isEmpty());
    }

    void changedTagCountsAsUnused()
    {
        CSongRig rig(10002);
        rig.storeFatPage(0, 0, FatPageBytes(2, {44}, kM));
        QByteArray second = FatPageBytes(3, {45}, kM);
        second[0] = 'h';
        rig.storeFatPage(0, 1, second);
        QCOMPARE(rig.songs->reload(), int(SR_OK));
        QCOMPARE(Store(rig)->fat_page(), 0);
        QCOMPARE(Store(rig)->get_song_size(), 2u * 192u);
    }

    void chainEntryTooLarge_data()
    {
        QTest::addColumn<quint32>("frames");
        QTest::addColumn<QVector<quint16>>("chain");
        QTest::addColumn<QString>("message");
        const quint32 blockFrames = 64 * 21;
        QTest::newRow("second entry 3000") << blockFrames + 1 << QVector<quint16>{5, 3000}
                                           << "Error:Block chain 1 greater than 3000";
        QTest::newRow("first entry erased")
            << 1u << QVector<quint16>{} << "Error:Block chain 0 greater than 3000";
        QTest::newRow("more frames than the chain holds")
            << blockFrames * 200 << QVector<quint16>(160, 9)
            << "Error:Block chain 160 greater than 3000";
    }
    void chainEntryTooLarge()
    {
        QFETCH(quint32, frames);
        QFETCH(QVector<quint16>, chain);
        QFETCH(QString, message);
        CSongRig rig(10002);
        rig.storeFatPage(0, 0, FatPageBytes(frames, chain, kM));
        QCOMPARE(rig.songs->reload(), int(SR_OK));
        QCOMPARE(TestPrompts().m_messages, QStringList{message});
        QCOMPARE(Store(rig)->has_song(), 0);
        QCOMPARE(Store(rig)->fat_page(), 0);
        QCOMPARE(rig.songs->used_blocks().count(), size_t(0));
        // Still writable: the next FAT page goes to page 1.
        const QByteArray song = PatternBytes(192, 4);
        QCOMPARE(rig.songs->write_song(0, song.constData(), 192, nullptr), int(SR_OK));
        QCOMPARE(Store(rig)->fat_page(), 1);
    }

    void failedLoadRefusesWrites()
    {
        CSongRig rig(10002);
        QByteArray page = FatPageBytes(2, {44}, kM);
        rig.storeFatPage(3, 0, page);
        // Slots 0-2: a read and a checksum each; slot 3: page 0, then the search.
        rig.pedal->addFault({SimFault::NoReply, SimWhen::FlashOp, SimExchange::Any, 8, 0});
        QCOMPARE(rig.songs->reload(), int(SR_READ_FAILED));
        const QByteArray before = rig.readFlash(rig.layout.fatPageAddress(3, 0), 4096);

        // Every store is configured; the ones after the failing slot were never loaded.
        for (unsigned slot = 0; slot < 30; ++slot)
        {
            QVERIFY(Store(rig, slot)->is_configured());
            QCOMPARE(Store(rig, slot)->is_loaded(), slot < 3);
        }
        rig.clearLog();
        const QByteArray song = PatternBytes(192, 5);
        for (unsigned slot : {0u, 3u, 10u})
            QCOMPARE(rig.songs->write_song(slot, song.constData(), 192, nullptr),
                     int(SR_READ_FAILED));
        QCOMPARE(Store(rig, 3)->write_song({20}, song.constData(), 192, nullptr),
                 int(SR_READ_FAILED));
        QCOMPARE(Store(rig, 10)->write_song({20}, song.constData(), 192, nullptr),
                 int(SR_READ_FAILED));
        QVERIFY(rig.flashLog().empty());
        QCOMPARE(rig.readFlash(rig.layout.fatPageAddress(3, 0), 4096), before);

        // Deleting the damaged slot is still possible, and afterwards all is well.
        QCOMPARE(Store(rig, 3)->delete_song(), int(SR_OK));
        QCOMPARE(rig.songs->reload(), int(SR_OK));
        QCOMPARE(rig.songs->write_song(3, song.constData(), 192, nullptr), int(SR_OK));
    }

    void damagedBlockErasedBeforeWrite_data()
    {
        QTest::addColumn<QList<int>>("pages"); // pages holding a FAT page; -1: page 0 torn
        QTest::addColumn<bool>("damaged");     // what the load shows
        // A page that fails its checksum, with nothing intact below it.
        QTest::newRow("torn page 0") << QList<int>{-1} << true;
        // An erase cut half way: page 0 erased, older pages still written further on. The
        // pedal takes it for empty; the write finds the rest before its record goes in.
        QList<int> upper;
        for (int p = 32; p < 64; ++p)
            upper << p;
        QTest::newRow("half-erased block") << upper << false;
    }
    void damagedBlockErasedBeforeWrite()
    {
        QFETCH(QList<int>, pages);
        QFETCH(bool, damaged);
        CSongRig rig(10002);
        for (int p : pages)
        {
            QByteArray fat = FatPageBytes(2, {44}, kM);
            if (p < 0)
                fat[10] = char(fat[10] ^ 1);
            rig.storeFatPage(0, unsigned(std::max(p, 0)), fat);
        }
        QCOMPARE(rig.songs->reload(), int(SR_OK));
        QCOMPARE(Store(rig)->is_damaged(), damaged); // nothing resurrected
        QCOMPARE(Store(rig)->has_song(), 0);
        QVERIFY(!rig.songs->used_blocks().test(44));

        rig.clearLog();
        const QByteArray song = PatternBytes(192, 5);
        rig.songs->set_random_source([] { return 100u; });
        QCOMPARE(rig.songs->write_song(0, song.constData(), 192, nullptr), int(SR_OK));
        const std::vector<SSimOp> log = rig.flashLog();
        const quint32 fatBlock = rig.layout.blockAddress(rig.layout.dataBlocks);
        int erase = -1, write = -1;
        for (size_t i = 0; i < log.size(); ++i)
        {
            if (log[i].kind == SimExchange::Erase && log[i].address == fatBlock)
                erase = int(i);
            if (log[i].kind == SimExchange::Write && log[i].address == fatBlock)
                write = int(i);
        }
        QVERIFY(erase >= 0 && write > erase);
        QCOMPARE(rig.songs->reload(), int(SR_OK));
        QVERIFY(!Store(rig)->is_damaged());
        QCOMPARE(Store(rig)->fat_page(), 0);
        QByteArray back(192, 0);
        QCOMPARE(rig.songs->read_song(0, back.data(), 192, nullptr), int(SR_OK));
        QCOMPARE(back, song);
    }

    void tornLastPageFallsBack()
    {
        CSongRig rig(10002);
        rig.storeFatPage(0, 0, FatPageBytes(2, {44}, kM));
        rig.storeFatPage(0, 1, FatPageBytes(3, {45}, kM));
        QByteArray torn = FatPageBytes(4, {46}, kM);
        torn[8] = char(torn[8] ^ 4);
        rig.storeFatPage(0, 2, torn);
        QCOMPARE(rig.songs->reload(), int(SR_OK));
        // The latest intact page is the song; the torn page's block is free.
        QCOMPARE(Store(rig)->fat_page(), 1);
        QCOMPARE(Store(rig)->get_song_size(), 3u * 192u);
        QVERIFY(!Store(rig)->is_damaged());
        QVERIFY(Store(rig)->needs_repair());
        QVERIFY(rig.songs->used_blocks().test(45));
        QVERIFY(!rig.songs->used_blocks().test(46));
        // The next write goes after the torn page.
        const QByteArray song = PatternBytes(192, 6);
        QCOMPARE(rig.songs->write_song(0, song.constData(), 192, nullptr), int(SR_OK));
        QCOMPARE(Store(rig)->fat_page(), 3);
        QCOMPARE(rig.songs->reload(), int(SR_OK));
        QVERIFY(!Store(rig)->needs_repair());
        QCOMPARE(Store(rig)->get_song_size(), 192u);
    }

    void getSongBlocks()
    {
        CSongRig rig(10002);
        rig.storeFatPage(0, 0, FatPageBytes(64 * 21 + 1, {8, 9}, kM));
        QCOMPARE(rig.songs->reload(), int(SR_OK));
        SongBlockSet blocks;
        blocks.set(100);
        Store(rig, 1)->get_song_blocks(blocks); // no song: left as it is
        QVERIFY(blocks.test(100));
        Store(rig)->get_song_blocks(blocks);
        QCOMPARE(blocks.count(), size_t(2));
        QVERIFY(blocks.test(8) && blocks.test(9));
    }
};

PENDREL_TEST_MAIN(TestSongFatPage)
#include "test_song_fat_page.moc"
