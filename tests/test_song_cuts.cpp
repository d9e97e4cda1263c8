// The pedal loses power, or a reply is lost, at each operation of the record phase of an
// import or a delete. After the replug every other song must read back byte for byte and
// the target slot must show its old or its new song.
#include "support/SongFixtures.h"
#include "support/TestSupport.h"
#include "support/WaveFixtures.h"

#include "songs/CWave.h"
#include "songs/SongCommands.h"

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
SRigSongs MakeRig(quint32 model, bool full)
{
    SRigSongs s;
    s.rig = std::make_unique<CSongRig>(model, kTimeoutCap);
    const SFixtureLayout &l = s.rig->layout;
    s.oldSong = PatternBytes(3 * l.frame, 11);
    s.newSong = PatternBytes(2 * l.pageData, 12);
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
int RecordPhaseFirstOp()
{
    std::vector<SSimOp> ops;
    const QList<int> cuts = RecordPhaseOps(10002, Scenario::Room, ops);
    return cuts.isEmpty() ? 0 : cuts.first();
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
