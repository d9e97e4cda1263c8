// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// The song container: free block search, the page order of a song's data, round trips for
// every model with songs, and what it refuses.
#include "support/PortTestAccess.h"
#include "support/SongFixtures.h"
#include "support/TestSupport.h"

#include "base/CEventBase.h"
#include "songs/CLooperSongFile.h"

namespace
{
// Drives the song store of a CSongRig, whose flash the tests can fill, read back and log. Most
// tests follow one path: the fixture stores slot records, reload() builds the slot list and the
// set of used blocks from them, and a search, write or read then works from that state. The order
// matters, since a write picks its blocks from the set that the last reload left and earlier
// writes extended. set_random_source() fixes where the block search starts, so block numbers can
// be compared exactly. clearLog() before a call and an empty flashLog() after it show that the
// call did not touch the flash.
constexpr unsigned kM = 160;

// Counts the progress events posted to it.
class CProgressSink : public QObject
{
public:
    // Qt hands events of user-defined types to customEvent(). The pairs are kept in order of
    // arrival, so a test can check the first, the last and the number of them.
    void customEvent(QEvent *event) override
    {
        if (event->type() == QEvent::Type(kProgressEventType))
        {
            // The cast is unchecked, so the type test above has to come first: another event type
            // need not be a CEventBase.
            const auto *p = static_cast<CEventBase *>(event);
            m_events << qMakePair(p->m_nCurrent, p->m_nTotal);
        }
    }
    QList<QPair<qint64, qint64>> m_events;
};

// Consecutive block numbers: Range(5, 3) gives 5, 6, 7, and a count of 0 gives an empty list.
QVector<quint16> Range(int first, int count)
{
    QVector<quint16> v;
    for (int i = 0; i < count; ++i)
        v << quint16(first + i);
    return v;
}
} // namespace

class TestSongStoreList : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function and again before each data row, so prompts left
    // by one row do not reach the next.
    void init() { TestPrompts().clear(); }

    void findFreeBlocks_data()
    {
        QTest::addColumn<quint32>("random");
        QTest::addColumn<unsigned>("length");
        QTest::addColumn<QVector<quint16>>("expected");
        // 64 pages of 4032 bytes, 258048 in all. With frames of 192 bytes a page holds 21 of them,
        // which is where the 64 * 21 frames per block in the stored records come from.
        const unsigned block = 64 * 4032;
        // Slot 0 holds blocks 1960-1969 (the last ten) and slot 1 blocks 3 and 4.
        QTest::newRow("from the start") << 5u << 3 * block << Range(5, 3);
        // 1977 modulo 1970 is 7, so a random number past the last data block still gives a valid
        // start.
        QTest::newRow("start modulo the data blocks") << 1970u + 7 << 1u << Range(7, 1);
        QTest::newRow("skips used blocks") << 2u << 2 * block << QVector<quint16>{2, 5};
        QTest::newRow("wraps around") << 1958u << 3 * block << QVector<quint16>{1958, 1959, 0};
        QTest::newRow("start on used blocks wraps")
            << 1965u << 4 * block << QVector<quint16>{0, 1, 2, 5};
        QTest::newRow("exactly one block") << 100u << block << Range(100, 1);
        // Lengths round up to whole blocks: 258049 bytes need two.
        QTest::newRow("one byte more") << 100u << block + 1 << Range(100, 2);
        QTest::newRow("no data") << 100u << 0u << QVector<quint16>{};
    }
    void findFreeBlocks()
    {
        QFETCH(quint32, random);
        QFETCH(unsigned, length);
        QFETCH(QVector<quint16>, expected);
        CSongRig rig(10002);
        rig.storeFatPage(0, 0, FatPageBytes(10 * 64 * 21, Range(1960, 10), kM));
        rig.storeFatPage(1, 0, FatPageBytes(2 * 64 * 21, {3, 4}, kM));
        QCOMPARE(rig.songs->reload(), int(SR_OK));
        // The row's number takes the place of the random one, so the search starts at a known
        // block.
        rig.songs->set_random_source([random] { return random; });
        rig.clearLog();
        // The 999 must be gone afterwards: the search replaces the caller's list and does not
        // append to it. The "no data" row shows this best, as it expects an empty list.
        std::vector<quint16> blocks{999};
        QCOMPARE(rig.songs->find_free_blocks(length, blocks), int(SR_OK));
        QCOMPARE(QVector<quint16>(blocks.begin(), blocks.end()), expected);
        // The search needs no flash access, because reload() has already collected the used
        // blocks.
        QVERIFY(rig.flashLog().empty());
    }

    void refusedBeforeAnyFlashAccess()
    {
        CSongRig rig(10002);
        // Twelve slots of 160 blocks leave 50 of the 1970 data blocks free.
        for (unsigned slot = 0; slot < 12; ++slot)
            rig.storeFatPage(slot, 0, FatPageBytes(160 * 64 * 21, Range(int(slot) * 160, 160), kM));
        QCOMPARE(rig.songs->reload(), int(SR_OK));
        QCOMPARE(rig.songs->used_blocks().count(), size_t(1920));
        rig.clearLog();
        const unsigned block = 64 * 4032;
        std::vector<quint16> blocks;
        // 51 blocks are one more than the 1970 - 1920 = 50 left, and the next call shows that
        // exactly 50 still fit.
        QCOMPARE(rig.songs->find_free_blocks(51 * block, blocks), int(SR_NO_SPACE));
        QCOMPARE(rig.songs->find_free_blocks(50 * block, blocks), int(SR_OK));
        QCOMPARE(blocks.size(), size_t(50));
        // 160 blocks is the limit for one song. This length would not fit in the 50 free blocks
        // either, so the result also fixes the order: the size limit is tested before the free
        // space.
        QCOMPARE(rig.songs->find_free_blocks(160 * block + 1, blocks), int(SR_TOO_LARGE));
        QByteArray big(int(51 * block), 1);
        QCOMPARE(rig.songs->write_song(20, big.constData(), 51 * block, nullptr), int(SR_NO_SPACE));
        // The null data pointer shows that the length is refused before the song's bytes are
        // needed.
        QCOMPARE(rig.songs->write_song(20, nullptr, 160 * block + 1, nullptr), int(SR_TOO_LARGE));
        QVERIFY(rig.flashLog().empty());
    }

    void firstBlockPageOrder_data()
    {
        QTest::addColumn<quint32>("model");
        QTest::addColumn<unsigned>("pages");
        QTest::newRow("one page, TEMPO BOX") << 10002u << 1u;
        QTest::newRow("one page, SMALL CYCLE") << 10003u << 1u;
        QTest::newRow("65 pages, TEMPO BOX") << 10002u << 65u;
    }
    void firstBlockPageOrder()
    {
        QFETCH(quint32, model);
        QFETCH(unsigned, pages);
        CSongRig rig(model);
        QCOMPARE(rig.songs->reload(), int(SR_OK));
        // Nothing is stored yet, so the search takes block 30 and, for 65 pages, block 31 after
        // it.
        rig.songs->set_random_source([] { return 30u; });
        const SFixtureLayout &l = rig.layout;
        const unsigned length = pages * l.pageData;
        const QByteArray song = PatternBytes(length, 6);
        QCOMPARE(rig.songs->write_song(0, song.constData(), length, nullptr), int(SR_OK));
        // Page 63 of the first block holds the first page of data, page 0 the second.
        QCOMPARE(rig.readFlash(l.pageAddress(30, 63), l.pageData), song.left(int(l.pageData)));
        // A single page goes to page 63 alone, and page 0 stays erased, reading as 0xFF.
        if (pages == 1)
            QCOMPARE(rig.readFlash(l.pageAddress(30, 0), 16), QByteArray(16, char(0xFF)));
        else
        {
            QCOMPARE(rig.readFlash(l.pageAddress(30, 0), l.pageData),
                     song.mid(int(l.pageData), int(l.pageData)));
            // The first block takes 64 pages of data, so the 65th, at offset 64 * pageData, opens
            // the second block. That block starts at its page 0: the shifted order belongs to the
            // first block.
            QCOMPARE(rig.readFlash(l.pageAddress(31, 0), l.pageData),
                     song.mid(int(64 * l.pageData), int(l.pageData)));
            QCOMPARE(rig.readFlash(l.pageAddress(31, 1), 16), QByteArray(16, char(0xFF)));
        }
        // The bytes past a page's data are never written.
        QCOMPARE(rig.readFlash(l.pageAddress(30, 63) + l.pageData, l.pageSize - l.pageData),
                 QByteArray(int(l.pageSize - l.pageData), char(0xFF)));
        // And the fixture's reader agrees with the store's.
        QCOMPARE(rig.flashSong(QVector<quint16>{30, 31}.mid(0, pages > 64 ? 2 : 1), length), song);
    }

    void roundTrip_data()
    {
        QTest::addColumn<quint32>("model");
        QTest::addColumn<unsigned>("slot");
        // Slot 0 exists for every model with songs; model 10002 uses slot 29 instead, to cover a
        // high slot number.
        for (quint32 model : ModelsWithSongs())
            QTest::newRow(QByteArray::number(model).constData())
                << model << (model == 10002 ? 29u : 0u);
    }
    void roundTrip()
    {
        QFETCH(quint32, model);
        QFETCH(unsigned, slot);
        CSongRig rig(model);
        const SFixtureLayout &l = rig.layout;
        // An old song in the slot, written by the fixture in the model's layout.
        const QByteArray old = PatternBytes(3 * l.frame, 7);
        rig.storeSlotSong(slot, 0, {1500}, old);
        QCOMPARE(rig.songs->reload(), int(SR_OK));
        QCOMPARE(rig.songs->song(slot)->get_song_size(), unsigned(old.size()));
        // The old song has to be in the used set before the write, or the search below could take
        // its block.
        QVERIFY(rig.songs->used_blocks().test(1500));

        // A block and two pages and a bit: not a whole number of audio frames.
        const unsigned length = l.bytesPerBlock() + 2 * l.pageData + 100;
        const QByteArray song = PatternBytes(length, 8);
        CProgressSink sink;
        // The search starts at 1499, has to step over 1500, which the old song still holds, and
        // takes 1501 as the second block.
        rig.songs->set_random_source([] { return 1499u; });
        QCOMPARE(rig.songs->write_song(slot, song.constData(), length, &sink), int(SR_OK));
        // The old song's block was not reused.
        QCOMPARE(rig.flashSong({1500}, unsigned(old.size())), old);
        // One event per block, delivered while the write processes events.
        QCoreApplication::sendPostedEvents(&sink);
        QCOMPARE(sink.m_events.size(), 2);
        QCOMPARE(sink.m_events.last(), qMakePair(qint64(length), qint64(length)));

        QCOMPARE(rig.songs->reload(), int(SR_OK));
        CLooperSongBase *store = rig.songs->song(slot);
        // The size is kept in whole audio frames. With fatPages the incomplete last frame is
        // dropped, otherwise it counts as a full one. For 266212 bytes and 192-byte frames that
        // means 266112 (1386 frames) or 266304 (1387).
        const unsigned rounded =
            l.fatPages ? length / l.frame * l.frame : (length + l.frame - 1) / l.frame * l.frame;
        QCOMPARE(store->get_song_size(), rounded);
        QCOMPARE(store->get_block_count(), 2u);
        QVERIFY(rig.songs->used_blocks().test(1499) && rig.songs->used_blocks().test(1501));
        // Once the slot's record points to the new blocks, a reload finds the old one free again.
        QVERIFY(!rig.songs->used_blocks().test(1500));

        // The filler is neither song data nor zero, so the zeros expected past the written length
        // must come from read_song().
        QByteArray back(int(rounded), char(0x77));
        sink.m_events.clear();
        QCOMPARE(rig.songs->read_song(slot, back.data(), rounded, &sink), int(SR_OK));
        QCoreApplication::sendPostedEvents(&sink);
        QCOMPARE(back.left(int(std::min(rounded, length))),
                 song.left(int(std::min(rounded, length))));
        if (rounded > length)
            QCOMPARE(back.mid(int(length)), QByteArray(int(rounded - length), 0));
        // One event per page but the last.
        const int pagesRead = int((rounded + l.pageData - 1) / l.pageData);
        // The page count is rounded up, and the last page posts no event. The total in the events
        // is the stored size, not the length that was written.
        QCOMPARE(sink.m_events.size(), pagesRead - 1);
        QCOMPARE(sink.m_events.first(), qMakePair(qint64(l.pageData), qint64(rounded)));
    }

    void writesWithoutReloadKeepApart()
    {
        // A second import before any reload must not take the blocks of the first.
        CSongRig rig(10002);
        QCOMPARE(rig.songs->reload(), int(SR_OK));
        // Both searches start at block 200 and each song fits in one block. The second lands on
        // 201 only if write_song() itself marks 200 as used.
        rig.songs->set_random_source([] { return 200u; });
        const QByteArray first = PatternBytes(2 * 4032, 1);
        // A different seed, so that a slot holding the other slot's song fails the comparison.
        const QByteArray second = PatternBytes(2 * 4032, 2);
        QCOMPARE(rig.songs->write_song(0, first.constData(), unsigned(first.size()), nullptr),
                 int(SR_OK));
        QCOMPARE(rig.songs->write_song(1, second.constData(), unsigned(second.size()), nullptr),
                 int(SR_OK));
        QCOMPARE(rig.songs->reload(), int(SR_OK));
        for (unsigned slot : {0u, 1u})
        {
            QByteArray back(first.size(), 0);
            QCOMPARE(rig.songs->read_song(slot, back.data(), unsigned(back.size()), nullptr),
                     int(SR_OK));
            QCOMPARE(back, slot == 0 ? first : second);
        }
        QVERIFY(rig.songs->used_blocks().test(200) && rig.songs->used_blocks().test(201));
    }

    void readBufferTooSmall()
    {
        CSongRig rig(10002);
        rig.storeSlotSong(0, 0, {9}, PatternBytes(192, 1));
        QCOMPARE(rig.songs->reload(), int(SR_OK));
        rig.clearLog();
        // One byte less than the stored 192: the read is refused as a whole, before any flash
        // access, and not cut short.
        QByteArray back(191, 0);
        QCOMPARE(rig.songs->read_song(0, back.data(), 191, nullptr), int(SR_NO_SPACE));
        QVERIFY(rig.flashLog().empty());
    }

    void refusals()
    {
        CSongRig rig(10003);
        QCOMPARE(rig.songs->reload(), int(SR_OK));
        rig.clearLog();
        QByteArray buffer(186, 0);
        QCOMPARE(rig.songs->write_song(0, buffer.constData(), 0, nullptr), int(SR_EMPTY_SONG));
        // This model has a single slot, so index 1 is the first one out of range.
        QCOMPARE(rig.songs->write_song(1, buffer.constData(), 186, nullptr), int(SR_BAD_INDEX));
        QCOMPARE(rig.songs->read_song(1, buffer.data(), 186, nullptr), int(SR_BAD_INDEX));
        QVERIFY(rig.flashLog().empty());
        rig.port->close();
        QCOMPARE(rig.songs->reload(), int(SR_NOT_OPEN));
        QCOMPARE(rig.songs->write_song(0, buffer.constData(), 186, nullptr), int(SR_NOT_OPEN));
        QCOMPARE(rig.songs->read_song(0, buffer.data(), 186, nullptr), int(SR_NOT_OPEN));
        // A reload that fails on a closed port leaves the slot list as the last good one made it.
        QCOMPARE(rig.songs->count(), 1u); // untouched
    }

    void unknownModel()
    {
        CSongRig rig(10003);
        QCOMPARE(rig.songs->reload(), int(SR_OK));
        // The model changes under a list that is already loaded, so reload() has to ask the port
        // again and not rely on what it found before.
        CUSBPortTestAccess::SetModelId(*rig.port, 12345);
        QCOMPARE(rig.songs->reload(), int(SR_NOT_SUPPORTED));
        QCOMPARE(rig.songs->used_blocks().count(), size_t(0));
        QByteArray buffer(186, 0);
        QCOMPARE(rig.songs->write_song(0, buffer.constData(), 186, nullptr), int(SR_READ_FAILED));
    }

    void createSongs()
    {
        CLooperSongList list(nullptr);
        // The index of the last slot is 2, and the cast below checks which class the store kind
        // creates.
        list.create_songs(FatPageStore, 3);
        QCOMPARE(list.count(), 3u);
        QVERIFY(dynamic_cast<CLooperSongFile *>(list.song(2)));
        // A second call replaces the list. For a model without songs the requested count of 3 is
        // ignored, and song(0) then returns null.
        list.create_songs(NoSongStore, 3);
        QCOMPARE(list.count(), 0u);
        QCOMPARE(list.song(0), nullptr);
    }

    void songText_data()
    {
        QTest::addColumn<quint32>("frames");
        QTest::addColumn<QString>("text");
        // Sizes are frames * 192 bytes over 1048576: 5462 frames are 1048704 bytes, shown as 1.00.
        // The last row's 55975 frames give 10.249, which rounds to 10.25.
        QTest::newRow("1 MB") << 5462u << "Song 001 -- (1.00  MB)";
        QTest::newRow("small") << 1u << "Song 001 -- (0.00  MB)";
        QTest::newRow("10.25 MB") << 10u * 5461u + 1365u << "Song 001 -- (10.25  MB)";
    }
    void songText()
    {
        QFETCH(quint32, frames);
        QFETCH(QString, text);
        CSongRig rig(10002);
        // The record lists 160 blocks whatever the frame count, so the text must follow the frames
        // and not the blocks.
        rig.storeFatPage(0, 0, FatPageBytes(frames, Range(10, 160), kM));
        QCOMPARE(rig.songs->reload(), int(SR_OK));
        QCOMPARE(rig.songs->get_song_text(0), text);
    }
};

PENDREL_TEST_MAIN(TestSongStoreList)
#include "test_song_store_list.moc"
