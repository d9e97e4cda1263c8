// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// The exchanges with the pedal of the transfers that used to take more than they need,
// counted against the simulated pedal: each row fails above its figure. The rows and their
// setups are those bench_exchanges prints and times.
// SongFixtures first: its layout record has a member named like Qt's keyword.
#include "support/SongFixtures.h"

#include "support/ExchangeRows.h"
#include "support/TestSupport.h"

#include "songs/CLooperSongOld.h"

using namespace ExchangeRows;

class TestSongExchanges : public QObject
{
    Q_OBJECT
private slots:
    void init() { TestPrompts().clear(); }

    void row_data()
    {
        QTest::addColumn<int>("row");
        for (size_t i = 0; i < Rows().size(); ++i)
            QTest::newRow(Rows()[i].name) << int(i);
    }
    void row()
    {
        QFETCH(int, row);
        const SRowInfo &info = Rows()[size_t(row)];
        // The sanitizer build runs each exchange some ten times slower; the big rows are
        // counted by the plain builds, and their code paths are in the smaller rows too.
        if (qEnvironmentVariableIsSet("PENDREL_SANITIZED") && LimitOf(info) > 15000)
            QSKIP("too many exchanges for the sanitizer build; counted by the plain builds");
        CRowRun run(info.row, TestDir(), true);
        QString error;
        QVERIFY2(run.prepare(error), qPrintable(error));
        const size_t exchanges = run.run(0, error);
        QVERIFY2(exchanges > 0, qPrintable(error));
        const quint64 limit = LimitOf(info);
        qInfo("%s: %zu exchanges (before %llu, least %llu, allowed %llu)", info.name, exchanges,
              static_cast<unsigned long long>(info.before),
              static_cast<unsigned long long>(info.minimum),
              static_cast<unsigned long long>(limit));
        QVERIFY2(exchanges <= limit, qPrintable(QString::number(exchanges)));
    }

    // Reads that run across page tails give the song's bytes and nothing of the tails, in
    // chain page order, along chains whose blocks do and do not follow one another; every
    // request stays within 1009 bytes and the pages of the song, and none are added.
    void readsAcrossPageTails_data()
    {
        QTest::addColumn<quint32>("model");
        QTest::addColumn<QVector<quint16>>("chain");
        QTest::addColumn<int>("frames");
        for (quint32 model : ModelsWithSongs())
        {
            const SFixtureLayout l = FixtureLayout(model);
            const int page = int(l.pageData / l.frame);
            const int block = page * int(l.pages);
            const QList<QPair<const char *, int>> sizes{
                {"one frame", 1},
                {"one page", page},
                {"a page and a frame", page + 1},
                {"one block", block},
                {"a block and a page", block + page},
                {"two and a half blocks", 2 * block + block / 2 + 1}};
            const QList<QPair<const char *, QVector<quint16>>> chains{
                {"following", {10, 11, 12}}, {"scattered", {12, 10, 30}}, {"falling", {11, 10, 9}}};
            for (const auto &c : chains)
                for (const auto &z : sizes)
                    QTest::addRow("%u %s %s", model, c.first, z.first)
                        << model << c.second << z.second;
        }
    }
    void readsAcrossPageTails()
    {
        QFETCH(quint32, model);
        QFETCH(QVector<quint16>, chain);
        QFETCH(int, frames);
        CSongRig rig(model);
        const SFixtureLayout &l = rig.layout;
        const unsigned size = unsigned(frames) * l.frame;
        // Every byte of the blocks that is no song data reads as a marker.
        for (quint16 b : chain)
            StoreFlash(*rig.pedal, l.blockAddress(b), QByteArray(int(l.blockSize), char(0xA5)));
        const QByteArray song = PatternBytes(size, 9);
        rig.storeSong(chain, song);
        // The record names the blocks the song needs, no more.
        const unsigned blocks = (size + l.bytesPerBlock() - 1) / l.bytesPerBlock();
        const QVector<quint16> used = chain.mid(0, int(blocks));
        if (l.fatPages)
            rig.storeFatPage(0, 0, FatPageBytes(quint32(frames), used, l.maxBlocks));
        else
        {
            quint16 lastBlock = 0;
            quint8 lastPage = 0, lastFrame = 0;
            CLooperSongOld::encode_length(*find_device_model(model)->songLayout, size, lastBlock,
                                          lastPage, lastFrame);
            rig.storeLoopRecord(0, 0, LoopRecordBytes(lastBlock, lastPage, lastFrame, used));
        }
        QVERIFY(rig.songs->reload() == SR_OK);
        QCOMPARE(rig.songs->song(0)->get_song_size(), size);

        rig.clearLog();
        QByteArray back(int(size), 0);
        QCOMPARE(rig.songs->read_song(0, back.data(), size, nullptr), int(SR_OK));
        QCOMPARE(back, song);

        unsigned pageReads = 0;
        for (unsigned done = 0; done < size; done += l.pageData)
            pageReads += (std::min(l.pageData, size - done) + 1008) / 1009;
        const std::vector<SSimOp> log = rig.flashLog();
        QVERIFY(log.size() <= pageReads);
        for (const SSimOp &op : log)
        {
            QCOMPARE(op.kind, SimExchange::Read);
            QVERIFY(op.length >= 1 && op.length <= 1009);
            // A request may run on into the next block only when that block follows in the
            // chain too.
            bool inside = true;
            for (quint32 b = op.address / l.blockSize;
                 b <= (op.address + op.length - 1) / l.blockSize; ++b)
                inside &= used.contains(quint16(b));
            QVERIFY2(inside, qPrintable(QString::number(op.address, 16)));
        }
    }

    // Before an import chooses its blocks, every slot costs one query while nothing
    // changed, a slot the pedal recorded into is loaded again, and a trusted list costs
    // nothing.
    void checkBeforeChoosingBlocks()
    {
        CSongRig rig(kTempoBox);
        const SFixtureLayout &l = rig.layout;
        rig.storeSlotSong(2, 0, {40}, PatternBytes(3 * l.frame, 1));
        rig.storeSlotSong(7, 0, {41, 42}, PatternBytes(l.bytesPerBlock() + l.frame, 2));
        QVERIFY(rig.songs->reload() == SR_OK);

        rig.clearLog();
        QCOMPARE(rig.songs->refresh(), int(SR_OK));
        QCOMPARE(rig.flashLog().size(), size_t(rig.songs->count()));

        // The pedal records into slot 11 and again into slot 7.
        rig.storeSlotSong(11, 0, {43}, PatternBytes(2 * l.frame, 3));
        rig.storeFatPage(7, 1, FatPageBytes(5, {44}, l.maxBlocks));
        rig.clearLog();
        QCOMPARE(rig.songs->refresh(), int(SR_OK));
        QVERIFY(rig.flashLog().size() > size_t(rig.songs->count()));
        QVERIFY(rig.songs->song(11)->has_song());
        QCOMPARE(rig.songs->song(7)->get_song_size(), 5 * l.frame);
        for (unsigned b : {40u, 43u, 44u})
            QVERIFY(rig.songs->used_blocks().test(b));
        QVERIFY(!rig.songs->used_blocks().test(41));

        rig.songs->set_trusted(true);
        rig.clearLog();
        QCOMPARE(rig.songs->refresh(), int(SR_OK));
        QVERIFY(rig.flashLog().empty());
    }
};

PENDREL_TEST_MAIN(TestSongExchanges)
#include "test_song_exchanges.moc"
