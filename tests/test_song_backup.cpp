// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// Backup, restore and verify of the whole pedal against the simulator: songs laid into flash
// from the layout tables, a backup taken, restored into another pedal and read back by the
// stores; the refusals that write nothing; an unplug in the middle of a restore.
#include "support/SongFixtures.h"
#include "support/TestSupport.h"
#include "support/WaveFixtures.h"

#include "base/CommonServices.h"
#include "base/StopRequest.h"
#include "library/SongManifest.h"
#include "songs/SongBackup.h"
#include "songs/SongCommands.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <map>

using namespace WaveFixture;

namespace
{
using SongMap = std::map<unsigned, QByteArray>; // slot -> song bytes

// Songs of whole frames for the model: slot -> length in frames of the layout.
SongMap MakeSongs(const SFixtureLayout &layout, const std::map<unsigned, unsigned> &frames)
{
    SongMap songs;
    for (const auto &s : frames)
        songs[s.first] = PatternBytes(s.second * layout.frame, 100 + s.first);
    return songs;
}

// Lays the songs into the rig's flash, each on its own blocks from `block` on.
void StoreSongs(CSongRig &rig, const SongMap &songs, quint16 block = 7)
{
    for (const auto &s : songs)
    {
        QVector<quint16> chain;
        const unsigned blocks = (unsigned(s.second.size()) + rig.layout.bytesPerBlock() - 1) /
                                rig.layout.bytesPerBlock();
        for (unsigned b = 0; b < blocks; ++b)
            chain << block++;
        rig.storeSlotSong(s.first, 0, chain, s.second);
    }
    QCOMPARE(rig.songs->reload(), 0);
}

// What the stores read from the pedal, every slot.
SongMap ReadBack(CSongRig &rig)
{
    CLooperSongList fresh(rig.port.get());
    SongMap out;
    if (fresh.reload() != 0)
        return {{999, "reload failed"}};
    for (unsigned slot = 0; slot < fresh.count(); ++slot)
    {
        CLooperSongBase *store = fresh.song(slot);
        if (!store->has_song())
            continue;
        QByteArray bytes(int(store->get_song_size()), '\0');
        if (fresh.read_song(slot, bytes.data(), unsigned(bytes.size()), nullptr) != 0)
            bytes = "unreadable";
        out[slot] = bytes;
    }
    return out;
}

// Replaces the rig's pedal by a fresh one of `modelId` and connects to it.
void PlugNewPedal(CSongRig &rig, quint32 modelId)
{
    rig.port->close();
    rig.layout = FixtureLayout(modelId);
    rig.pedal = std::make_shared<CPedalSimulator>(modelId);
    rig.backend.plug(rig.pedal);
    QVERIFY(rig.port->connect(0));
    QCOMPARE(rig.songs->reload(), 0);
    rig.clearLog();
}

void Reconnect(CSongRig &rig)
{
    rig.port->close();
    rig.backend.replug();
    QVERIFY(rig.port->connect(0));
    QCOMPARE(rig.songs->reload(), 0);
}

int ChangingOps(const CSongRig &rig)
{
    int n = 0;
    for (const SSimOp &op : rig.flashLog())
        if (op.kind == SimExchange::Erase || op.kind == SimExchange::Write)
            ++n;
    return n;
}

QByteArray FileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The native file of a song, from the WAV layout: 46875 Hz, 24 bits, the model's channels.
QByteArray NativeFile(const SFixtureLayout &layout, const QByteArray &song)
{
    const quint16 channels = quint16(layout.channels);
    return Riff(Chunk("fmt ", Fmt16(1, channels, 46875, 24) + Le16(18)) +
                Chunk("data", song, false));
}

QString Dir(const QTemporaryDir &tmp, const char *name)
{
    return QDir(tmp.path()).filePath(name);
}
} // namespace

class TestSongBackup : public QObject
{
    Q_OBJECT

private slots:
    void init() { ClearStopRequest(); }

    void backupAndRestore_data()
    {
        QTest::addColumn<quint32>("model");
        QTest::addColumn<QList<unsigned>>("slotList");
        QTest::newRow("TEMPO BOX") << quint32(10002) << QList<unsigned>{0, 4, 29};
        QTest::newRow("SMALL CYCLE") << quint32(10003) << QList<unsigned>{0};
        QTest::newRow("DUAL CYCLER") << quint32(10006) << QList<unsigned>{0};
    }
    void backupAndRestore()
    {
        QFETCH(quint32, model);
        QFETCH(QList<unsigned>, slotList);
        CSongRig rig(model);
        QVERIFY(rig.connected());
        // One song longer than a block, so that a chain of several is backed up.
        std::map<unsigned, unsigned> frames;
        for (unsigned slot : slotList)
            frames[slot] = slot == slotList.first()
                               ? rig.layout.bytesPerBlock() / rig.layout.frame + 5
                               : 7 + slot;
        const SongMap songs = MakeSongs(rig.layout, frames);
        StoreSongs(rig, songs);

        QTemporaryDir tmp;
        const QString dir = Dir(tmp, "backup");
        std::vector<unsigned> seen;
        const SSongBackupResult b = BackupSongs(*rig.songs, *rig.port, dir, false,
                                                [&](unsigned k, unsigned n, qint64, qint64)
                                                {
                                                    QCOMPARE(n, unsigned(slotList.size()));
                                                    if (seen.empty() || seen.back() != k)
                                                        seen.push_back(k);
                                                });
        QVERIFY2(b.status == SongJobStatus::Done, qPrintable(b.error));
        QCOMPARE(b.songs, unsigned(slotList.size()));
        QCOMPARE(seen.size(), size_t(slotList.size()));
        QCOMPARE(ChangingOps(rig), 0);

        // The files, built from the WAV layout, and the manifest describing them.
        SSongManifest m;
        QString error;
        QVERIFY2(ReadSongManifest(dir, m, error), qPrintable(error));
        QCOMPARE(m.modelId, model);
        QCOMPARE(m.entries.size(), int(rig.songs->count()));
        for (const SSongManifestEntry &e : m.entries)
        {
            const auto it = songs.find(e.slot);
            QCOMPARE(e.empty, it == songs.end());
            if (e.empty)
                continue;
            const QByteArray expected = NativeFile(rig.layout, it->second);
            QCOMPARE(e.fileName, QString::asprintf("Song %03u.wav", e.slot + 1));
            QCOMPARE(FileBytes(QDir(dir).filePath(e.fileName)), expected);
            QCOMPARE(e.byteLength, qint64(expected.size()));
            QCOMPARE(e.sha256,
                     QCryptographicHash::hash(expected, QCryptographicHash::Sha256).toHex());
        }

        PlugNewPedal(rig, model);
        QStringList differences;
        QVERIFY(VerifySongBackup(*rig.songs, *rig.port, dir, differences, error));
        QCOMPARE(differences.size(), slotList.size());

        SRestorePlan plan;
        QVERIFY2(PlanSongRestore(*rig.songs, *rig.port, dir, false, plan, error),
                 qPrintable(error));
        QCOMPARE(plan.count(RestoreAction::Write), unsigned(slotList.size()));
        const SRestoreReport report = RunSongRestore(*rig.songs, *rig.port, plan);
        QVERIFY2(report.ok(), qPrintable(report.summary()));
        QCOMPARE(report.written.size(), size_t(slotList.size()));
        QCOMPARE(ReadBack(rig), songs);
        QVERIFY(VerifySongBackup(*rig.songs, *rig.port, dir, differences, error));
        QCOMPARE(differences, QStringList());

        // A second restore finds every slot equal and writes nothing.
        rig.clearLog();
        QVERIFY(PlanSongRestore(*rig.songs, *rig.port, dir, false, plan, error));
        const SRestoreReport again = RunSongRestore(*rig.songs, *rig.port, plan);
        QVERIFY(again.ok());
        QCOMPARE(again.written.size(), size_t(0));
        QCOMPARE(again.unchanged.size(), size_t(rig.songs->count()));
        QCOMPARE(ChangingOps(rig), 0);
    }

    // Slots listed empty keep their songs unless the restore is exact.
    void emptySlotsAndExact()
    {
        CSongRig rig(10002);
        StoreSongs(rig, MakeSongs(rig.layout, {{1, 10}}));
        QTemporaryDir tmp;
        const QString dir = Dir(tmp, "b");
        QVERIFY(BackupSongs(*rig.songs, *rig.port, dir, false).status == SongJobStatus::Done);

        StoreSongs(rig, MakeSongs(rig.layout, {{3, 20}}), 100);
        QStringList differences;
        QString error;
        QVERIFY(VerifySongBackup(*rig.songs, *rig.port, dir, differences, error));
        QCOMPARE(differences, QStringList{"Slot 4: Song 004 -- (0.00  MB), empty in the backup"});

        SRestorePlan plan;
        QVERIFY(PlanSongRestore(*rig.songs, *rig.port, dir, false, plan, error));
        QCOMPARE(plan.count(RestoreAction::Leave), 1u);
        QCOMPARE(plan.count(RestoreAction::Write), 0u);
        rig.clearLog();
        QVERIFY(RunSongRestore(*rig.songs, *rig.port, plan).ok());
        QCOMPARE(ChangingOps(rig), 0);
        QCOMPARE(ReadBack(rig).count(3), size_t(1));

        QVERIFY(PlanSongRestore(*rig.songs, *rig.port, dir, true, plan, error));
        QCOMPARE(plan.count(RestoreAction::Empty), 1u);
        const SRestoreReport report = RunSongRestore(*rig.songs, *rig.port, plan);
        QVERIFY(report.ok());
        QCOMPARE(report.emptied, std::vector<unsigned>{3});
        QCOMPARE(ReadBack(rig).count(3), size_t(0));
        QVERIFY(VerifySongBackup(*rig.songs, *rig.port, dir, differences, error));
        QCOMPARE(differences, QStringList());
    }

    void refusalsWriteNothing_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("error");
        QTest::newRow("another model") << "model"
                                       << "The backup is of a SMALL CYCLE";
        QTest::newRow("one byte changed") << "byte"
                                          << "Slot 5: 'Song 005.wav' differs";
        QTest::newRow("missing file") << "missing"
                                      << "Slot 30: 'Song 030.wav' is missing";
        QTest::newRow("no manifest") << "nomanifest"
                                     << "holds no pendrel-backup.json";
        QTest::newRow("damaged manifest") << "manifest"
                                          << "is damaged";
        QTest::newRow("a 48000 Hz file") << "foreign"
                                         << "not a song in this pedal's own format";
        QTest::newRow("no room") << "room"
                                 << "Not enough room on the pedal";
    }
    void refusalsWriteNothing()
    {
        QFETCH(QString, damage);
        QFETCH(QString, error);
        CSongRig rig(10002);
        const SongMap songs = MakeSongs(rig.layout, {{0, 30}, {4, 40}, {29, 50}});
        StoreSongs(rig, songs);
        QTemporaryDir tmp;
        const QString dir = Dir(tmp, "b");
        QVERIFY(BackupSongs(*rig.songs, *rig.port, dir, false).status == SongJobStatus::Done);
        const QString manifestPath = QDir(dir).filePath("pendrel-backup.json");
        QByteArray manifest = FileBytes(manifestPath);
        auto writeFile = [](const QString &path, const QByteArray &bytes)
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
        if (damage == "model")
            writeFile(manifestPath, manifest.replace("\"modelId\": 10002", "\"modelId\": 10003")
                                        .replace("TEMPO BOX", "SMALL CYCLE"));
        else if (damage == "byte")
        {
            QByteArray file = FileBytes(QDir(dir).filePath("Song 005.wav"));
            file[60] = char(file[60] ^ 1);
            writeFile(QDir(dir).filePath("Song 005.wav"), file);
        }
        else if (damage == "missing")
            QVERIFY(QFile::remove(QDir(dir).filePath("Song 030.wav")));
        else if (damage == "nomanifest")
            QVERIFY(QFile::remove(manifestPath));
        else if (damage == "manifest")
            writeFile(manifestPath, manifest.left(manifest.size() / 2));
        else if (damage == "foreign")
        {
            // A proper WAV file at another rate, listed with its own length and hash.
            const QByteArray file = Riff(Chunk("fmt ", Fmt16(1, 1, 48000, 24) + Le16(18)) +
                                         Chunk("data", songs.at(4), false));
            writeFile(QDir(dir).filePath("Song 005.wav"), file);
            SSongManifest m;
            QString why;
            QVERIFY(SongManifestFromJson(manifest, m, why));
            for (SSongManifestEntry &e : m.entries)
                if (e.slot == 4)
                    e.sha256 = QCryptographicHash::hash(file, QCryptographicHash::Sha256).toHex();
            QVERIFY(WriteSongManifest(dir, m, why));
        }

        PlugNewPedal(rig, 10002);
        if (damage == "room")
        {
            // Slots the backup lists empty hold songs (records only) on all but two blocks;
            // the backup's three songs need three.
            const unsigned perSong = 123;
            for (unsigned slot = 10; slot < 26; ++slot)
            {
                QVector<quint16> chain;
                for (unsigned b = 0; b < perSong; ++b)
                    chain << quint16((slot - 10) * perSong + b);
                rig.storeFatPage(
                    slot, 0,
                    FatPageBytes(perSong * rig.layout.bytesPerBlock() / rig.layout.frame, chain,
                                 rig.layout.maxBlocks));
            }
            QCOMPARE(rig.songs->reload(), 0);
            rig.clearLog();
        }
        SRestorePlan plan;
        QString why;
        QVERIFY(!PlanSongRestore(*rig.songs, *rig.port, dir, false, plan, why));
        QVERIFY2(why.contains(error), qPrintable(why));
        QCOMPARE(ChangingOps(rig), 0);
        if (damage != "room")
            QCOMPARE(ReadBack(rig), SongMap());
    }

    // A slot holding another song of the backup's length: verify lists it, the plan writes
    // it, and afterwards the slot holds the backup's song.
    void sameLengthOtherSongRewritten()
    {
        CSongRig rig(10002);
        const SongMap songs = MakeSongs(rig.layout, {{1, 10}});
        StoreSongs(rig, songs);
        QTemporaryDir tmp;
        const QString dir = Dir(tmp, "b");
        QVERIFY(BackupSongs(*rig.songs, *rig.port, dir, false).status == SongJobStatus::Done);

        StoreSongs(rig, {{1, PatternBytes(unsigned(songs.at(1).size()), 7)}}, 100);
        QStringList differences;
        QString error;
        QVERIFY(VerifySongBackup(*rig.songs, *rig.port, dir, differences, error));
        QCOMPARE(differences.size(), 1);
        QVERIFY2(differences.first().startsWith("Slot 2: ") &&
                     differences.first().contains("differs from 'Song 002.wav'"),
                 qPrintable(differences.first()));

        SRestorePlan plan;
        QVERIFY(PlanSongRestore(*rig.songs, *rig.port, dir, false, plan, error));
        QCOMPARE(plan.count(RestoreAction::Write), 1u);
        const SRestoreReport report = RunSongRestore(*rig.songs, *rig.port, plan);
        QVERIFY2(report.ok(), qPrintable(report.summary()));
        QCOMPARE(report.written, std::vector<unsigned>{1});
        QCOMPARE(ReadBack(rig), songs);
    }

    // Two bytes of a written page swapped: every 16-bit sum agrees, only the read-back
    // against the backup's file tells. The slot is reported failed.
    void readBackCatchesSwappedBytes()
    {
        CSongRig rig(10002);
        const SongMap songs = MakeSongs(rig.layout, {{1, 10}});
        QVERIFY(songs.at(1)[10] != songs.at(1)[11]);
        StoreSongs(rig, songs);
        QTemporaryDir tmp;
        const QString dir = Dir(tmp, "b");
        QVERIFY(BackupSongs(*rig.songs, *rig.port, dir, false).status == SongJobStatus::Done);

        PlugNewPedal(rig, 10002);
        SRestorePlan plan;
        QString error;
        QVERIFY(PlanSongRestore(*rig.songs, *rig.port, dir, false, plan, error));
        plan.readBack = true;
        QVERIFY2(plan.describe().last().contains("read back and compared"),
                 qPrintable(plan.describe().last()));
        rig.pedal->addFault(
            {SimFault::SwapBytes, SimWhen::NextExchange, SimExchange::Write, 1, 10});
        const SRestoreReport report = RunSongRestore(*rig.songs, *rig.port, plan);
        QVERIFY(!report.ok());
        QCOMPARE(report.failed, std::vector<unsigned>{1});
        QVERIFY2(report.error.contains("Slot 2 reads back different from 'Song 002.wav'"),
                 qPrintable(report.error));
    }

    // Without the read-back the written song is checked by the pedal's sum of each block,
    // which two bytes trading places leave as it was: the restore passes, as the help and
    // the manual page say. No page of the song is read.
    void blockSumsMissSwappedBytes()
    {
        CSongRig rig(10002);
        const SongMap songs = MakeSongs(rig.layout, {{1, 10}});
        StoreSongs(rig, songs);
        QTemporaryDir tmp;
        const QString dir = Dir(tmp, "b");
        QVERIFY(BackupSongs(*rig.songs, *rig.port, dir, false).status == SongJobStatus::Done);

        PlugNewPedal(rig, 10002);
        SRestorePlan plan;
        QString error;
        QVERIFY(PlanSongRestore(*rig.songs, *rig.port, dir, false, plan, error));
        QVERIFY2(plan.describe().last().contains("checksum of each of its blocks"),
                 qPrintable(plan.describe().last()));
        rig.pedal->addFault(
            {SimFault::SwapBytes, SimWhen::NextExchange, SimExchange::Write, 1, 10});
        rig.clearLog();
        const SRestoreReport report = RunSongRestore(*rig.songs, *rig.port, plan);
        QVERIFY2(report.ok(), qPrintable(report.summary()));
        QVERIFY2(report.summary().contains("checked by the pedal's checksum of each block"),
                 qPrintable(report.summary()));
        const quint32 fatStart = rig.layout.blockAddress(rig.layout.dataBlocks);
        int checksums = 0;
        for (const SSimOp &op : rig.flashLog())
        {
            // Reads of the slot's FAT block only: its record is loaded again.
            if (op.kind == SimExchange::Read)
                QVERIFY(op.address >= fatStart);
            if (op.kind == SimExchange::Checksum && op.address < fatStart)
            {
                QCOMPARE(op.address % rig.layout.blockSize, 0u);
                QCOMPARE(op.length, rig.layout.blockSize);
                ++checksums;
            }
        }
        QCOMPARE(checksums, 1);
        QVERIFY(ReadBack(rig).at(1) != songs.at(1));
    }

    // One bit of a written page flipped. The TEMPO BOX writes its pages unchecked: the
    // restore's query of each block finds the sum off and says which block. The loop record
    // stores have each block's sum checked as they write it and write a disputed block
    // again, so a fault that strikes once leaves the backup's song on the pedal; one on
    // every write fails the slot.
    void checksumCatchesChangedByte_data()
    {
        QTest::addColumn<quint32>("model");
        QTest::addColumn<bool>("everyWrite");
        QTest::addColumn<bool>("restored");
        QTest::addColumn<QString>("error");
        QTest::newRow("TEMPO BOX once")
            << quint32(10002) << false << false << QString("the pedal's checksum of block");
        QTest::newRow("SMALL CYCLE once") << quint32(10003) << false << true << QString();
        QTest::newRow("DUAL CYCLER once") << quint32(10006) << false << true << QString();
        QTest::newRow("DUAL CYCLER every write")
            << quint32(10006) << true << false << SongResultText(SR_WRITE_FAILED);
    }
    void checksumCatchesChangedByte()
    {
        QFETCH(quint32, model);
        QFETCH(bool, everyWrite);
        QFETCH(bool, restored);
        QFETCH(QString, error);
        CSongRig rig(model);
        const SongMap songs = MakeSongs(rig.layout, {{0, 40}});
        StoreSongs(rig, songs);
        QTemporaryDir tmp;
        const QString dir = Dir(tmp, "b");
        QVERIFY(BackupSongs(*rig.songs, *rig.port, dir, false).status == SongJobStatus::Done);

        PlugNewPedal(rig, model);
        SRestorePlan plan;
        QString why;
        QVERIFY(PlanSongRestore(*rig.songs, *rig.port, dir, false, plan, why));
        rig.pedal->addFault({SimFault::ChangeByte,
                             everyWrite ? SimWhen::Every : SimWhen::NextExchange,
                             SimExchange::Write, 1, 10});
        const SRestoreReport report = RunSongRestore(*rig.songs, *rig.port, plan);
        rig.pedal->clearFaults();
        QCOMPARE(report.ok(), restored);
        if (restored)
        {
            QCOMPARE(report.written, std::vector<unsigned>{0});
            QCOMPARE(ReadBack(rig), songs);
            return;
        }
        QCOMPARE(report.failed, std::vector<unsigned>{0});
        QVERIFY2(report.summary().contains("Not restored: slot 1.") &&
                     report.error.startsWith("Slot 1") && report.error.contains(error),
                 qPrintable(report.summary()));
    }

    // A file changed between the plan and the write (same length, another byte) is caught
    // before anything is written to its slot.
    void fileChangedAfterPlanWritesNothing()
    {
        CSongRig rig(10002);
        const SongMap songs = MakeSongs(rig.layout, {{2, 30}});
        StoreSongs(rig, songs);
        QTemporaryDir tmp;
        const QString dir = Dir(tmp, "b");
        QVERIFY(BackupSongs(*rig.songs, *rig.port, dir, false).status == SongJobStatus::Done);

        PlugNewPedal(rig, 10002);
        SRestorePlan plan;
        QString error;
        QVERIFY(PlanSongRestore(*rig.songs, *rig.port, dir, false, plan, error));
        const QString path = QDir(dir).filePath("Song 003.wav");
        QByteArray bytes = FileBytes(path);
        bytes[100] = char(bytes[100] ^ 0x40);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();
        rig.clearLog();
        const SRestoreReport report = RunSongRestore(*rig.songs, *rig.port, plan);
        QVERIFY(!report.ok());
        QCOMPARE(report.failed, std::vector<unsigned>{2});
        QVERIFY2(report.error.contains("differs from the file that was backed up"),
                 qPrintable(report.error));
        QCOMPARE(ChangingOps(rig), 0);
    }

    // The pedal goes away while slot 5 is written: slot 1 stays restored, slot 5 holds its
    // old song or the new one, and a second restore completes the job, skipping slot 1.
    void unplugDuringRestore()
    {
        CSongRig rig(10002);
        const SongMap songs = MakeSongs(rig.layout, {{0, 30}, {4, 4000}, {29, 50}});
        StoreSongs(rig, songs);
        QTemporaryDir tmp;
        const QString dir = Dir(tmp, "b");
        QVERIFY(BackupSongs(*rig.songs, *rig.port, dir, false).status == SongJobStatus::Done);

        PlugNewPedal(rig, 10002);
        const SongMap old = MakeSongs(rig.layout, {{4, 2000}});
        StoreSongs(rig, old);
        SRestorePlan plan;
        QString error;
        QVERIFY(PlanSongRestore(*rig.songs, *rig.port, dir, false, plan, error));
        bool unplugged = false;
        const SRestoreReport report = RunSongRestore(*rig.songs, *rig.port, plan,
                                                     [&](unsigned k, unsigned, qint64 done, qint64)
                                                     {
                                                         if (k == 2 && done > 0 && !unplugged)
                                                         {
                                                             unplugged = true;
                                                             rig.backend.unplug();
                                                         }
                                                     });
        QVERIFY(unplugged);
        QVERIFY(!report.ok());
        QCOMPARE(report.written, std::vector<unsigned>{0});
        QCOMPARE(report.failed, (std::vector<unsigned>{4, 29}));
        QVERIFY2(report.summary().contains("Not restored: slot 5, 30."),
                 qPrintable(report.summary()));

        Reconnect(rig);
        const SongMap between = ReadBack(rig);
        QCOMPARE(between.at(0), songs.at(0));
        QVERIFY(between.at(4) == songs.at(4) || between.at(4) == old.at(4));
        QCOMPARE(between.count(29), size_t(0));

        QVERIFY(PlanSongRestore(*rig.songs, *rig.port, dir, false, plan, error));
        const SRestoreReport second = RunSongRestore(*rig.songs, *rig.port, plan);
        QVERIFY2(second.ok(), qPrintable(second.summary()));
        QCOMPARE(second.written, (std::vector<unsigned>{4, 29}));
        QVERIFY(std::find(second.unchanged.begin(), second.unchanged.end(), 0u) !=
                second.unchanged.end());
        QCOMPARE(ReadBack(rig), songs);
    }

    // A backup into a folder holding one: refused, or with replace written beside it. A
    // stopped or failed backup leaves the old one whole (manifest and files) and no
    // temporary file; a finished one leaves only the new files under their own names.
    void existingAndStoppedBackups()
    {
        CSongRig rig(10002);
        StoreSongs(rig, MakeSongs(rig.layout, {{0, 30}, {4, 40}}));
        QTemporaryDir tmp;
        const QString dir = Dir(tmp, "b");
        QVERIFY(BackupSongs(*rig.songs, *rig.port, dir, false).status == SongJobStatus::Done);
        const QByteArray first = FileBytes(QDir(dir).filePath("pendrel-backup.json"));
        const QStringList files = QDir(dir).entryList(QDir::Files | QDir::Hidden);
        auto oldBackupWhole = [&]()
        {
            QCOMPARE(FileBytes(QDir(dir).filePath("pendrel-backup.json")), first);
            QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), files);
            SSongManifest manifest;
            QString error;
            QVERIFY2(ReadSongManifest(dir, manifest, error), qPrintable(error));
            for (const SSongManifestEntry &e : manifest.entries)
            {
                QByteArray contents;
                QVERIFY2(e.empty || ReadSongEntryFile(dir, e, contents, error), qPrintable(error));
            }
        };

        SSongBackupResult r = BackupSongs(*rig.songs, *rig.port, dir, false);
        QVERIFY(r.status == SongJobStatus::Exists);
        oldBackupWhole();

        // Stopped after the first song: the old backup is still the folder's.
        r = BackupSongs(*rig.songs, *rig.port, dir, true,
                        [&](unsigned k, unsigned, qint64, qint64)
                        {
                            QCOMPARE(FileBytes(QDir(dir).filePath("pendrel-backup.json")), first);
                            if (k == 1)
                                RequestStop();
                        });
        QVERIFY(r.status == SongJobStatus::Stopped);
        ClearStopRequest();
        oldBackupWhole();

        // A failing read: the same (a full backup, which reads every song again; the pedal
        // unchanged, an incremental one would read none).
        SSimFault fault;
        fault.fault = SimFault::NoReply;
        fault.when = SimWhen::Every;
        fault.exchange = SimExchange::Read;
        rig.pedal->addFault(fault);
        r = BackupSongs(*rig.songs, *rig.port, dir, true, {}, true);
        QVERIFY(r.status == SongJobStatus::Failed);
        QVERIFY2(r.error.startsWith("Slot 1: "), qPrintable(r.error));
        oldBackupWhole();
        rig.pedal->clearFaults();

        // The new manifest cannot be written (a full disk): the same, and said.
        SongManifestWriteFault() = [](const QString &path, QString &error)
        {
            error = WriteFailedText(path, "No space left on device");
            return false;
        };
        r = BackupSongs(*rig.songs, *rig.port, dir, true, {}, true);
        SongManifestWriteFault() = nullptr;
        QVERIFY(r.status == SongJobStatus::Failed);
        QVERIFY2(r.error.contains("No space left on device"), qPrintable(r.error));
        oldBackupWhole();

        // Finished: the new files under their own names, nothing temporary left.
        r = BackupSongs(*rig.songs, *rig.port, dir, true);
        QVERIFY2(r.status == SongJobStatus::Done, qPrintable(r.error));
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), files);
        SSongManifest manifest;
        QString error;
        QVERIFY(ReadSongManifest(dir, manifest, error));
        QCOMPARE(manifest.entry(0)->fileName, QString("Song 001.wav"));
    }

    // A backup cut off after its manifest went in but before its files had their final
    // names is whole all the same: each file is found under either name.
    void backupCutOffWhileRenaming()
    {
        CSongRig rig(10002);
        StoreSongs(rig, MakeSongs(rig.layout, {{0, 30}}));
        QTemporaryDir tmp;
        const QString dir = Dir(tmp, "c");
        QVERIFY(BackupSongs(*rig.songs, *rig.port, dir, false).status == SongJobStatus::Done);
        SSongManifest manifest;
        QString error;
        QVERIFY(ReadSongManifest(dir, manifest, error));
        manifest.entries[0].fileName = QString(kNewSongFilePrefix) + "Song 001.wav";
        QVERIFY(WriteSongManifest(dir, manifest, error));
        QVERIFY(ReadSongManifest(dir, manifest, error));
        QByteArray contents;
        QVERIFY2(ReadSongEntryFile(dir, manifest.entries[0], contents, error), qPrintable(error));
    }
};

PENDREL_TEST_MAIN(TestSongBackup)
#include "test_song_backup.moc"
