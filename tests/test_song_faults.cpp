// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// Nothing is lost under faults: an import into a slot that holds a song, with a failure at
// each flash operation of the data phase in turn, and a power cut at each operation of the
// record phase.
#include "support/SongFixtures.h"
#include "support/TestSupport.h"

#include "songs/SongJournal.h"

#include <QDebug>

namespace
{
constexpr quint32 kTimeoutCap = 100;
constexpr quint16 kOldBlock = 1000;
constexpr quint32 kNewStart = 1001;

struct SImport
{
    std::unique_ptr<CSongRig> rig;
    QByteArray oldSong;
    QByteArray newSong;
};

// Slot 0 holds a song of three audio frames with its record at oldPage; the new song has
// `pages` pages of data and goes to the blocks from 1001 on.
SImport MakeImport(quint32 model, unsigned oldPage, unsigned pages)
{
    SImport s;
    s.rig = std::make_unique<CSongRig>(model, kTimeoutCap);
    const SFixtureLayout &l = s.rig->layout;
    s.oldSong = PatternBytes(3 * l.frame, 11);
    s.newSong = PatternBytes(pages * l.pageData, 12);
    // The FAT page layout uses its pages from page 0 on without a gap: older pages first.
    for (unsigned p = 0; l.fatPages && p < oldPage; ++p)
        s.rig->storeFatPage(0, p, FatPageBytes(1, {kOldBlock}, l.maxBlocks));
    s.rig->storeSlotSong(0, oldPage, {kOldBlock}, s.oldSong);
    if (s.rig->songs->reload() != SR_OK)
        s.rig.reset();
    else
    {
        s.rig->songs->set_random_source([] { return kNewStart; });
        s.rig->clearLog();
    }
    return s;
}

int Import(SImport &s)
{
    return s.rig->songs->write_song(0, s.newSong.constData(), unsigned(s.newSong.size()), nullptr);
}

// The flash operations of an import that succeeds.
std::vector<SSimOp> DryRun(quint32 model, unsigned oldPage, unsigned pages)
{
    SImport s = MakeImport(model, oldPage, pages);
    if (!s.rig || Import(s) != SR_OK)
        return {};
    return s.rig->flashLog();
}

// Operations of the data phase: those on data blocks before the first one elsewhere.
int DataPhaseLength(const std::vector<SSimOp> &ops, const SFixtureLayout &l)
{
    int n = 0;
    for (const SSimOp &op : ops)
    {
        if (op.flashType != 1 || op.address >= l.blockAddress(l.dataBlocks))
            break;
        ++n;
    }
    return n;
}

// What a reload shows after the import: "old", "new", "empty" or "load failed N".
QString Outcome(SImport &s)
{
    CSongRig &rig = *s.rig;
    const int loaded = rig.songs->reload();
    if (loaded != SR_OK)
        return QStringLiteral("load failed %1").arg(loaded);
    CLooperSongBase *store = rig.songs->song(0);
    if (!store->has_song())
        return QStringLiteral("empty");
    return rig.readBackOutcome(0, s.oldSong, s.newSong, QStringLiteral("damaged"));
}

const char *KindName(SimExchange kind)
{
    return SimExchangeName(kind);
}
} // namespace

class TestSongFaults : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        TestPrompts().clear();
        SongJournal::Discard();
    }

    void dataPhaseFailure_data()
    {
        QTest::addColumn<quint32>("model");
        QTest::addColumn<int>("op");    // 1-based flash operation of the import
        QTest::addColumn<int>("fault"); // SimFault
        QTest::addColumn<int>("pages");
        for (quint32 model : {10002u, 10003u})
        {
            const SFixtureLayout l = FixtureLayout(model);
            const std::vector<SSimOp> ops = DryRun(model, 0, 2);
            const int n = DataPhaseLength(ops, l);
            for (int k = 1; k <= n; ++k)
            {
                const SimExchange kind = ops[size_t(k - 1)].kind;
                QList<SimFault> faults{SimFault::NoReply};
                // A sum that differs has the block written again (dataBlockSumDiffers).
                if (kind == SimExchange::Checksum)
                    faults << SimFault::WrongChecksum;
                else
                    faults << SimFault::AckStatus; // acknowledgement checksums are not examined
                for (SimFault f : faults)
                    QTest::addRow("%u op %d %s fault %d", model, k, KindName(kind), int(f))
                        << model << k << int(f) << 2;
            }
        }
        // The erase of the second block of a longer song.
        QTest::addRow("10002 second block erase NAK")
            << 10002u << 1 + 64 + 1 << int(SimFault::AckStatus) << 65;
        QTest::addRow("10003 second block erase no reply")
            << 10003u << 1 + 64 + 1 + 1 << int(SimFault::NoReply) << 65;
    }
    void dataPhaseFailure()
    {
        QFETCH(quint32, model);
        QFETCH(int, op);
        QFETCH(int, fault);
        QFETCH(int, pages);
        SImport s = MakeImport(model, 0, unsigned(pages));
        QVERIFY(s.rig);
        const SFixtureLayout &l = s.rig->layout;
        const QByteArray fatBefore = s.rig->readFlash(l.blockAddress(l.dataBlocks), l.blockSize);
        const QByteArray flagBefore = s.rig->readFlash(0x10000, 4, 0);

        s.rig->pedal->addFault(
            {SimFault(fault), SimWhen::FlashOp, SimExchange::Any, unsigned(op), 0});
        const int result = Import(s);
        const std::vector<SSimOp> log = s.rig->flashLog();
        QVERIFY(log.size() >= size_t(op));
        QVERIFY(log[size_t(op - 1)].faulted);
        const SimExchange kind = log[size_t(op - 1)].kind;
        QCOMPARE(result, kind == SimExchange::Erase ? int(SR_ERASE_FAILED) : int(SR_WRITE_FAILED));
        // Nothing after the failed operation: no record, no flag.
        QCOMPARE(log.size(), size_t(op));
        QCOMPARE(s.rig->readFlash(l.blockAddress(l.dataBlocks), l.blockSize), fatBefore);
        QCOMPARE(s.rig->readFlash(0x10000, 4, 0), flagBefore);

        s.rig->pedal->clearFaults();
        QCOMPARE(Outcome(s), QStringLiteral("old"));
        QCOMPARE(s.rig->songs->song(0)->get_song_size(), unsigned(s.oldSong.size()));
    }

    // The pedal's sum over a block just written differs: the block is erased and written
    // again, up to kDataBlockAttempts times; when it never agrees nothing is recorded and the
    // old song stays.
    void dataBlockSumDiffers_data()
    {
        QTest::addColumn<int>("wrongSums");
        QTest::newRow("once") << 1;
        QTest::newRow("every time") << kDataBlockAttempts;
    }
    void dataBlockSumDiffers()
    {
        QFETCH(int, wrongSums);
        SImport s = MakeImport(10003, 0, 65);
        QVERIFY(s.rig);
        for (int i = 0; i < wrongSums; ++i)
            s.rig->pedal->addFault(
                {SimFault::WrongSum, SimWhen::NextExchange, SimExchange::Checksum, 1, 0});
        const int result = Import(s);
        s.rig->pedal->clearFaults();
        const SFixtureLayout &l = s.rig->layout;
        const quint32 first = l.blockAddress(kNewStart);
        int erases = 0, checksums = 0;
        for (const SSimOp &op : s.rig->flashLog())
        {
            erases += op.kind == SimExchange::Erase && op.address == first;
            checksums += op.kind == SimExchange::Checksum && op.address == first;
        }
        QCOMPARE(erases, std::min(wrongSums + 1, kDataBlockAttempts));
        QCOMPARE(checksums, erases);
        if (wrongSums < kDataBlockAttempts)
        {
            QCOMPARE(result, int(SR_OK));
            QCOMPARE(Outcome(s), QStringLiteral("new"));
        }
        else
        {
            QCOMPARE(result, int(SR_WRITE_FAILED));
            QCOMPARE(Outcome(s), QStringLiteral("old"));
        }
    }

    void recordPhasePowerCut_data()
    {
        QTest::addColumn<quint32>("model");
        QTest::addColumn<unsigned>("oldPage");
        QTest::addColumn<QStringList>("expected");
        // What a reload shows right after the cut, before the journal finishes the change:
        // a torn record gives way to the one before it; the FAT block's erase cut off, or
        // the record torn after it, leave the slot without a song (damaged), never another
        // slot and never the whole pedal.
        QStringList flag;
        for (int i = 0; i < 17; ++i) // 16 flag erases, flag
            flag << QStringLiteral("new");
        QTest::newRow("TEMPO BOX") << 10002u << 0u << QStringList{"old"};
        QTest::newRow("TEMPO BOX, full FAT block")
            << 10002u << 63u << QStringList{"empty", "empty"};
        QTest::newRow("SMALL CYCLE") << 10003u << 0u << QStringList{"old"} + flag;
        QTest::newRow("SMALL CYCLE, full FAT block")
            << 10003u << 62u << QStringList{"empty", "empty"} + flag;
    }
    void recordPhasePowerCut()
    {
        QFETCH(quint32, model);
        QFETCH(unsigned, oldPage);
        QFETCH(QStringList, expected);
        const SFixtureLayout l = FixtureLayout(model);
        const std::vector<SSimOp> ops = DryRun(model, oldPage, 2);
        const int n = DataPhaseLength(ops, l);
        QVERIFY(n > 0);
        QStringList outcomes;
        for (int k = n + 1; k <= int(ops.size()); ++k)
        {
            SImport s = MakeImport(model, oldPage, 2);
            QVERIFY(s.rig);
            s.rig->pedal->addFault(
                {SimFault::PowerCut, SimWhen::FlashOp, SimExchange::Any, unsigned(k), 0});
            const int result = Import(s);
            QVERIFY2(result != SR_OK, qPrintable(QString::number(k)));
            s.rig->powerOn();
            const QString outcome = Outcome(s);
            qInfo("%u: power cut at %s %u:0x%x -> result %d, reload shows %s", model,
                  KindName(ops[size_t(k - 1)].kind), ops[size_t(k - 1)].flashType,
                  ops[size_t(k - 1)].address, result, qPrintable(outcome));
            outcomes << outcome;
        }
        QCOMPARE(outcomes, expected);
    }
};

PENDREL_TEST_MAIN(TestSongFaults)
#include "test_song_faults.moc"
