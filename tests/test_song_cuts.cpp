// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// The pedal loses power, or a reply is lost, at each operation of the record phase of an
// import or a delete. After the replug every other song must read back byte for byte and
// the target slot must show its old or its new song.
#include "support/SongFixtures.h"
#include "support/TestSupport.h"
#include "support/WaveFixtures.h"

#include "audio/CWave.h"
#include "songs/SongCommands.h"

#include "base/StopRequest.h"

#include <QDir>
#include <QFile>

namespace
{
constexpr quint32 kTimeoutCap = 60;
constexpr quint16 kOldBlock = 1000;
constexpr quint32 kNewStart = 1001;

enum class Scenario
{
    Room,   // import, the FAT block has room for the record
    Full,   // import, the FAT block is full and is erased first
    Delete, // delete, from a full FAT block
};

enum class Cut
{
    Torn,      // the power goes half way through the operation
    NoReply,   // the operation completes, the power goes before its reply
    LostReply, // the reply is lost, the pedal stays on
};

const char *ScenarioName(Scenario s)
{
    return s == Scenario::Room ? "room" : s == Scenario::Full ? "full" : "delete";
}

const char *CutName(Cut c)
{
    return c == Cut::Torn ? "torn" : c == Cut::NoReply ? "no reply" : "lost reply";
}

struct SOther
{
    unsigned slot;
    QVector<quint16> chain;
    QByteArray bytes;
};

struct SRigSongs
{
    std::unique_ptr<CSongRig> rig;
    QByteArray oldSong;
    QByteArray newSong;
    QList<SOther> others;
};

// Slot 0 holds a song of three frames (its record the last of the FAT block when `full`);
// on the TEMPO BOX slots 1 and 2 hold songs of their own. The new song takes two pages.
// `newLength` (bytes) other than 0 gives the new song that length.
SRigSongs MakeRig(quint32 model, bool full, unsigned newLength = 0)
{
    SRigSongs s;
    s.rig = std::make_unique<CSongRig>(model, kTimeoutCap);
    const SFixtureLayout &l = s.rig->layout;
    s.oldSong = PatternBytes(3 * l.frame, 11);
    s.newSong = PatternBytes(newLength ? newLength : 2 * l.pageData, 12);
    const unsigned oldPage = full ? (l.fatPages ? l.pages - 1 : l.pages - 2) : 0;
    for (unsigned p = 0; l.fatPages && p < oldPage; ++p)
        s.rig->storeFatPage(0, p, FatPageBytes(1, {kOldBlock}, l.maxBlocks));
    s.rig->storeSlotSong(0, oldPage, {kOldBlock}, s.oldSong);
    if (l.fatPages) // the one model with more than one slot
    {
        s.others << SOther{1, {1500}, PatternBytes(5 * l.frame, 21)}
                 << SOther{2, {1600, 1601}, PatternBytes(l.bytesPerBlock() + l.frame, 22)};
        for (const SOther &o : s.others)
            s.rig->storeSlotSong(o.slot, 0, o.chain, o.bytes);
    }
    s.rig->songs->set_random_source([] { return kNewStart; });
    if (s.rig->songs->reload() != SR_OK)
        s.rig.reset();
    else
        s.rig->clearLog();
    return s;
}

int Run(SRigSongs &s, Scenario scenario)
{
    if (scenario == Scenario::Delete)
        return DeleteSongSlot(*s.rig->songs, 0);
    return s.rig->songs->write_song(0, s.newSong.constData(), unsigned(s.newSong.size()), nullptr);
}

bool OnDataBlock(const SSimOp &op, const SFixtureLayout &l)
{
    return op.flashType == 1 && op.address < l.blockAddress(l.dataBlocks);
}

// The operations that change the slot's records: every erase and write after the data
// phase of a run that succeeds.
QList<int> RecordPhaseOps(quint32 model, Scenario scenario, std::vector<SSimOp> &ops)
{
    SRigSongs s = MakeRig(model, scenario != Scenario::Room);
    if (!s.rig || Run(s, scenario) != SR_OK)
        return {};
    ops = s.rig->flashLog();
    int lastData = -1;
    for (size_t i = 0; i < ops.size(); ++i)
        if (OnDataBlock(ops[i], s.rig->layout))
            lastData = int(i);
    // The song file flag's area is erased in sixteen like steps: the first and the last
    // stand for them all.
    const auto flagErase = [&](size_t i)
    { return i < ops.size() && ops[i].kind == SimExchange::Erase && ops[i].flashType == 0; };
    QList<int> cuts;
    for (size_t i = size_t(lastData + 1); i < ops.size(); ++i)
        if ((ops[i].kind == SimExchange::Erase || ops[i].kind == SimExchange::Write) &&
            !(flagErase(i) && flagErase(i - 1) && flagErase(i + 1)))
            cuts << int(i + 1);
    return cuts;
}

// The first erase or write of the record phase of a successful import into slot 0.
int RecordPhaseFirstOp(quint32 model = 10002)
{
    std::vector<SSimOp> ops;
    const QList<int> cuts = RecordPhaseOps(model, Scenario::Room, ops);
    return cuts.isEmpty() ? 0 : cuts.first();
}

// The song file flag of the loop record models: two zero bytes at 0:0x10000 once set.
constexpr quint32 kFlagAddress = 0x10000;

bool FlagSet(CSongRig &rig)
{
    return rig.readFlash(kFlagAddress, 2, 0) == QByteArray(2, '\0');
}

// Slot 0's song as a fresh reload reads it ("load failed" and the like otherwise).
QByteArray SlotBytes(CSongRig &rig)
{
    if (rig.songs->reload() != SR_OK || !rig.songs->song(0)->has_song())
        return "no song";
    QByteArray back(int(rig.songs->song(0)->get_song_size()), 0);
    if (rig.songs->read_song(0, back.data(), unsigned(back.size()), nullptr) != SR_OK)
        return "read failed";
    return back;
}

void PowerCutAt(SRigSongs &s, int op)
{
    s.rig->pedal->addFault(
        {SimFault::PowerCut, SimWhen::FlashOp, SimExchange::Any, unsigned(op), 0});
}

// What the window offers at the next connection, answered Yes: the journal's change
// finished, damaged slots repaired. Returns what was done.
QString Recover(SRigSongs &s)
{
    CLooperSongList &songs = *s.rig->songs;
    if (songs.reload() != SR_OK)
        return QStringLiteral("reload failed");
    SSongRepairs repairs;
    if (!FindSongRepairs(songs, repairs))
        return QStringLiteral("no answer");
    QStringList done;
    if (repairs.interrupted)
        done << QStringLiteral("finished %1").arg(FinishInterrupted(songs, repairs.journal));
    for (unsigned slot : repairs.damaged)
        done << QStringLiteral("repaired %1: %2").arg(slot).arg(RepairDamagedSlot(songs, slot));
    return done.isEmpty() ? QStringLiteral("nothing") : done.join(", ");
}

// What slot 0 shows after a reload: "old", "new", "empty", "damaged", "other" or
// "load failed N".
QString Outcome(SRigSongs &s)
{
    CSongRig &rig = *s.rig;
    const int loaded = rig.songs->reload();
    if (loaded != SR_OK)
        return QStringLiteral("load failed %1").arg(loaded);
    CLooperSongBase *store = rig.songs->song(0);
    if (store->is_damaged())
        return QStringLiteral("damaged");
    if (!store->has_song())
        return QStringLiteral("empty");
    return rig.readBackOutcome(0, s.oldSong, s.newSong, QStringLiteral("other"));
}

// Whether every other slot still reads back its song byte for byte.
bool OthersIntact(SRigSongs &s)
{
    for (const SOther &o : s.others)
    {
        CLooperSongBase *store = s.rig->songs->song(o.slot);
        if (!store || store->get_song_size() != unsigned(o.bytes.size()))
            return false;
        QByteArray back(o.bytes.size(), 0);
        if (s.rig->songs->read_song(o.slot, back.data(), unsigned(back.size()), nullptr) != SR_OK ||
            back != o.bytes)
            return false;
    }
    return true;
}
} // namespace

class TestSongCuts : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        TestPrompts().clear();
        SongJournal::Discard();
    }

    void cut_data()
    {
        QTest::addColumn<quint32>("model");
        QTest::addColumn<int>("scenario");
        QTest::addColumn<int>("op");
        QTest::addColumn<int>("cut");
        for (quint32 model : {10002u, 10003u})
            for (Scenario scenario : {Scenario::Room, Scenario::Full, Scenario::Delete})
            {
                std::vector<SSimOp> ops;
                const QList<int> cuts = RecordPhaseOps(model, scenario, ops);
                QVERIFY(!cuts.isEmpty());
                for (int k : cuts)
                    for (Cut c : {Cut::Torn, Cut::NoReply, Cut::LostReply})
                        QTest::addRow("%u %s op %d %s %u:0x%x %s", model, ScenarioName(scenario), k,
                                      SimExchangeName(ops[size_t(k - 1)].kind),
                                      ops[size_t(k - 1)].flashType, ops[size_t(k - 1)].address,
                                      CutName(c))
                            << model << int(scenario) << k << int(c);
            }
    }
    void cut()
    {
        QFETCH(quint32, model);
        QFETCH(int, scenario);
        QFETCH(int, op);
        QFETCH(int, cut);
        SRigSongs s = MakeRig(model, Scenario(scenario) != Scenario::Room);
        QVERIFY(s.rig);
        SSimFault fault{SimFault::PowerCut, SimWhen::FlashOp, SimExchange::Any, unsigned(op), 0};
        if (Cut(cut) == Cut::NoReply)
            fault.param = 1;
        if (Cut(cut) == Cut::LostReply)
            fault.fault = SimFault::NoReply;
        s.rig->pedal->addFault(fault);
        const int result = Run(s, Scenario(scenario));
        s.rig->pedal->clearFaults();
        s.rig->powerOn();

        const QString before = Outcome(s);
        const QString recovered = Recover(s);
        const QString outcome = Outcome(s);
        const bool others = OthersIntact(s);
        qInfo("RESULT %s -> result %d, slot shows %s; repair: %s; then %s, others %s",
              QTest::currentDataTag(), result, qPrintable(before), qPrintable(recovered),
              qPrintable(outcome), others ? "intact" : "LOST");
        QVERIFY(!SongJournal::Pending());
        QVERIFY(s.rig->songs->slots_needing_repair().empty());
        QVERIFY(others);
        const QString changed = Scenario(scenario) == Scenario::Delete ? QStringLiteral("empty")
                                                                       : QStringLiteral("new");
        QVERIFY2(outcome == "old" || outcome == changed, qPrintable(outcome));
    }

    // A journal that cannot be written (a folder in its place) stops the import before it
    // starts: the FAT block and the slot stay as they were, and the message names the file.
    void journalBeforeRecordPhase_data()
    {
        QTest::addColumn<quint32>("model");
        QTest::newRow("TEMPO BOX") << 10002u;
        QTest::newRow("SMALL CYCLE") << 10003u;
    }
    void journalBeforeRecordPhase()
    {
        QFETCH(quint32, model);
        SRigSongs s = MakeRig(model, false);
        QVERIFY(s.rig);
        const SFixtureLayout &l = s.rig->layout;
        const QByteArray fat = s.rig->readFlash(l.fatPageAddress(0, 0), l.blockSize);
        const QByteArray flag = s.rig->readFlash(kFlagAddress, 2, 0);
        QVERIFY(QDir().mkpath(SongJournal::Path()));
        const int result = Run(s, Scenario::Room);
        QVERIFY(QDir(SongJournal::Path()).removeRecursively());
        QCOMPARE(result, int(SR_JOURNAL_FAILED));
        QVERIFY2(TestPrompts().m_messages.join('\n').contains("Cannot write '" +
                                                              SongJournal::Path() + "'"),
                 qPrintable(TestPrompts().m_messages.join('\n')));
        QCOMPARE(s.rig->readFlash(l.fatPageAddress(0, 0), l.blockSize), fat);
        QCOMPARE(s.rig->readFlash(kFlagAddress, 2, 0), flag);
        QCOMPARE(Outcome(s), QStringLiteral("old"));
    }

    // A journal of another model is never applied, even one that lists no blocks (the
    // delete of a damaged slot) and so has no fingerprint to refuse it by.
    void otherModelsJournalRefused()
    {
        SRigSongs s = MakeRig(10002, false);
        QVERIFY(s.rig);
        s.rig->storeFatPage(0, 0, QByteArray(16, '\0')); // damaged: nothing intact
        QCOMPARE(s.rig->songs->reload(), int(SR_OK));
        QVERIFY(s.rig->songs->song(0)->needs_repair() || s.rig->songs->song(0)->is_damaged());
        SSongJournal journal;
        journal.kind = SSongJournal::Delete;
        journal.modelId = 10003;
        journal.slot = 0;
        QVERIFY(SongJournal::Write(journal));
        s.rig->clearLog();
        SSongRepairs repairs;
        QVERIFY(FindSongRepairs(*s.rig->songs, repairs));
        QVERIFY(repairs.foreign);
        QVERIFY(!repairs.interrupted);
        QVERIFY(SongJournal::Pending());
        for (const SSimOp &op : s.rig->flashLog())
            QVERIFY(op.kind != SimExchange::Erase && op.kind != SimExchange::Write);
    }

    // An import whose length is not a whole number of frames (its last frame padded), cut
    // in its record phase: the journal's fingerprints match, so it is found interrupted,
    // not foreign, and finishing it lists the new song.
    void partFrameImportFinished_data()
    {
        QTest::addColumn<quint32>("model");
        QTest::newRow("TEMPO BOX") << 10002u;
        QTest::newRow("SMALL CYCLE") << 10003u;
    }
    void partFrameImportFinished()
    {
        QFETCH(quint32, model);
        const SFixtureLayout l = FixtureLayout(model);
        const unsigned length = 2 * l.pageData - l.frame + 1;
        const int cut = RecordPhaseFirstOp(model);
        QVERIFY(cut > 0);
        // What the slot shows after the same import, not cut off.
        SRigSongs whole = MakeRig(model, false, length);
        QVERIFY(whole.rig);
        QCOMPARE(Run(whole, Scenario::Room), int(SR_OK));
        const QByteArray expected = SlotBytes(*whole.rig);
        QVERIFY(expected.startsWith(whole.newSong.left(int(length / l.frame * l.frame))));

        SRigSongs s = MakeRig(model, false, length);
        QVERIFY(s.rig);
        PowerCutAt(s, cut);
        QVERIFY(Run(s, Scenario::Room) != SR_OK);
        s.rig->pedal->clearFaults();
        s.rig->powerOn();
        QVERIFY(SongJournal::Pending());
        QCOMPARE(s.rig->songs->reload(), int(SR_OK));
        SSongRepairs repairs;
        QVERIFY(FindSongRepairs(*s.rig->songs, repairs));
        QVERIFY(!repairs.foreign);
        QVERIFY(repairs.interrupted);
        QCOMPARE(FinishInterrupted(*s.rig->songs, repairs.journal), int(SR_OK));
        QCOMPARE(SlotBytes(*s.rig), expected);
        QVERIFY(!SongJournal::Pending());
    }

    // SMALL CYCLE: the record is written, the song file flag's erase or write is cut off.
    // The next connection finds the import interrupted, and finishing it sets the flag.
    void flagCutFinished_data()
    {
        QTest::addColumn<int>("which"); // 0: the first flag erase, 1: the flag write
        QTest::newRow("flag erase") << 0;
        QTest::newRow("flag write") << 1;
    }
    void flagCutFinished()
    {
        QFETCH(int, which);
        std::vector<SSimOp> ops;
        const QList<int> cuts = RecordPhaseOps(10003, Scenario::Room, ops);
        int cut = 0;
        for (int k : cuts)
        {
            const SSimOp &op = ops[size_t(k - 1)];
            const bool flag = op.flashType == 0;
            if (flag && ((which == 0 && op.kind == SimExchange::Erase && cut == 0) ||
                         (which == 1 && op.kind == SimExchange::Write)))
                cut = k;
        }
        QVERIFY(cut > 0);
        SRigSongs s = MakeRig(10003, false);
        QVERIFY(s.rig);
        PowerCutAt(s, cut);
        QVERIFY(Run(s, Scenario::Room) != SR_OK);
        s.rig->pedal->clearFaults();
        s.rig->powerOn();
        QVERIFY(!FlagSet(*s.rig));
        QCOMPARE(s.rig->songs->reload(), int(SR_OK));
        SSongRepairs repairs;
        QVERIFY(FindSongRepairs(*s.rig->songs, repairs));
        QVERIFY(repairs.interrupted);
        QCOMPARE(SongJournal::Describe(repairs.journal),
                 QStringLiteral("The last import into Song 001 was interrupted."));
        QCOMPARE(FinishInterrupted(*s.rig->songs, repairs.journal), int(SR_OK));
        QVERIFY(FlagSet(*s.rig));
        QVERIFY(!SongJournal::Pending());
        QCOMPARE(Outcome(s), QStringLiteral("new"));
    }

    // SMALL CYCLE: a stop asked for once the last data block is written does not cut the
    // record phase short: the record and the flag are written, no journal waits.
    void stopAfterLastBlockCompletes()
    {
        SRigSongs s = MakeRig(10003, false);
        QVERIFY(s.rig);
        bool asked = false;
        const unsigned length = unsigned(s.newSong.size());
        const int result = s.rig->songs->write_song(0, s.newSong.constData(), length,
                                                    [&](qint64 done, qint64 total)
                                                    {
                                                        if (done == total)
                                                        {
                                                            asked = true;
                                                            RequestStop();
                                                        }
                                                    });
        const bool stillAsked = StopRequested();
        ClearStopRequest();
        QVERIFY(asked);
        QVERIFY(stillAsked);
        QCOMPARE(result, int(SR_OK));
        QVERIFY(FlagSet(*s.rig));
        QVERIFY(!SongJournal::Pending());
        QCOMPARE(Outcome(s), QStringLiteral("new"));
    }

    // A delete cut off at its erase leaves its journal; the next connection offers to
    // finish the delete and finishing it empties the slot.
    void interruptedDeleteFinished()
    {
        std::vector<SSimOp> ops;
        const QList<int> cuts = RecordPhaseOps(10002, Scenario::Delete, ops);
        QVERIFY(!cuts.isEmpty());
        SRigSongs s = MakeRig(10002, true);
        QVERIFY(s.rig);
        PowerCutAt(s, cuts.first());
        QVERIFY(Run(s, Scenario::Delete) != SR_OK);
        s.rig->pedal->clearFaults();
        s.rig->powerOn();
        QVERIFY(SongJournal::Pending());
        QCOMPARE(s.rig->songs->reload(), int(SR_OK));
        SSongRepairs repairs;
        QVERIFY(FindSongRepairs(*s.rig->songs, repairs));
        QVERIFY(repairs.interrupted);
        QCOMPARE(repairs.journal.kind, SSongJournal::Delete);
        QCOMPARE(FinishQuestion(repairs.journal).text,
                 QStringLiteral("The last delete of Song 001 was interrupted. Finish it now?"));
        QCOMPARE(FinishInterrupted(*s.rig->songs, repairs.journal), int(SR_OK));
        QVERIFY(!SongJournal::Pending());
        QCOMPARE(Outcome(s), QStringLiteral("empty"));
        QVERIFY(OthersIntact(s));
    }

    // A journal written for another pedal of the same model (other data in its blocks) is
    // never applied: nothing is written, the journal stays for its own pedal.
    void foreignJournalRefused()
    {
        const int cut = RecordPhaseFirstOp();
        QVERIFY(cut > 0);
        {
            SRigSongs a = MakeRig(10002, false);
            QVERIFY(a.rig);
            a.rig->pedal->addFault(
                {SimFault::PowerCut, SimWhen::FlashOp, SimExchange::Any, unsigned(cut), 0});
            QVERIFY(Run(a, Scenario::Room) != SR_OK);
        }
        QVERIFY(SongJournal::Pending());

        SRigSongs b = MakeRig(10002, false); // the same songs, but not the new one's data
        QVERIFY(b.rig);
        b.rig->clearLog();
        SSongRepairs repairs;
        QVERIFY(FindSongRepairs(*b.rig->songs, repairs));
        QVERIFY(repairs.foreign);
        QVERIFY(!repairs.interrupted);
        QVERIFY(repairs.empty());
        for (const SSimOp &op : b.rig->flashLog())
            QVERIFY(op.kind != SimExchange::Erase && op.kind != SimExchange::Write);
        QVERIFY(SongJournal::Pending());
        QCOMPARE(Outcome(b), QStringLiteral("old"));
    }

    // The pedal records into another slot between the list and the import, into blocks the
    // import would have chosen: the import reads the list afresh and leaves them alone.
    void slotChangedBehindTheProgram()
    {
        SRigSongs s = MakeRig(10002, false);
        QVERIFY(s.rig);
        const SFixtureLayout &l = s.rig->layout;
        const QByteArray recorded = PatternBytes(4 * l.frame, 31);
        s.rig->storeSlotSong(3, 0, {quint16(kNewStart)}, recorded);

        // A file already in the pedal's format converts to the same bytes.
        const QByteArray song = PatternBytes(2 * l.pageData, 32);
        const QString path = TestDir() + "/native.wav";
        QVERIFY(WaveFixture::WriteBytes(path, WaveFixture::SimpleWav(1, 1, 46875, 24, song)));
        CWave wave;
        QCOMPARE(ImportSongFromFile(*s.rig->songs, l.modelId, 0, wave, path, nullptr), int(SR_OK));
        s.others << SOther{3, {quint16(kNewStart)}, recorded};
        QCOMPARE(s.rig->songs->reload(), int(SR_OK));
        QVERIFY(OthersIntact(s));
        s.newSong = song;
        QCOMPARE(Outcome(s), QStringLiteral("new"));

        // And a delete of a slot the pedal emptied meanwhile changes nothing else.
        s.rig->storeFatPage(1, 0, QByteArray(int(l.pageSize), char(0xFF)));
        QCOMPARE(DeleteSongSlot(*s.rig->songs, 2), int(SR_OK));
        QVERIFY(!s.rig->songs->song(2)->has_song());
        QVERIFY(!s.rig->songs->song(1)->has_song());
        s.others = {SOther{3, {quint16(kNewStart)}, recorded}};
        QVERIFY(OthersIntact(s));
    }
};

PENDREL_TEST_MAIN(TestSongCuts)
#include "test_song_cuts.moc"
