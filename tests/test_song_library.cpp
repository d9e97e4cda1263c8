// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// The song library against the simulated pedal, exchanges counted: a song the program read or
// wrote is taken from the computer only while the pedal confirms it (the slot's record and
// the checksum of each data block); anything else reads the slot. Safety copies, exports,
// incremental backups, quick verifies, labels and peaks hang off that.
#include "support/SongFixtures.h"
#include "support/TestSupport.h"
#include "support/WaveFixtures.h"

#include "audio/CWave.h"
#include "base/CommonServices.h"
#include "base/Sha256.h"
#include "library/SafetyCopies.h"
#include "library/SongLibrary.h"
#include "songs/KnownSongs.h"
#include "songs/SongBackup.h"
#include "songs/SongCommands.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <memory>
#include <set>

namespace
{
constexpr quint32 kModel = 10002; // TEMPO BOX: 30 slots, mono, 24-bit
constexpr int kNativeHeader = 46;

// Whole frames of 24-bit mono audio over `pages` pages and a bit.
QByteArray SongBytes(unsigned pages, unsigned seed)
{
    return PatternBytes(pages * 4032 + 2 * 192, seed);
}

QByteArray FileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A pedal, its list on a library of the test's own, safety copies into a folder of its own.
struct SRig
{
    explicit SRig(quint32 identity3 = 0) : rig(kModel, 100)
    {
        if (identity3 != 0)
        {
            rig.pedal->setIdentity(0x00010000, kModel, identity3);
            rig.port->close();
            rig.port->connect(0);
        }
        library = std::make_unique<CSongLibrary>(libraryDir.path());
        rig.songs->set_library(library.get());
        SafetyCopyHooks() = SSafetyCopyHooks();
        SafetyCopyHooks().trashDir = trash.path();
        QVERIFY(rig.songs->reload() == SR_OK);
    }
    ~SRig() { SafetyCopyHooks() = SSafetyCopyHooks(); }

    // Through the program: the library hears of it.
    void write(unsigned slot, const QByteArray &song)
    {
        QCOMPARE(rig.songs->write_song(slot, song.constData(), unsigned(song.size()), nullptr),
                 int(SR_OK));
        QCOMPARE(rig.songs->reload(), int(SR_OK));
    }
    // What the pedal holds now, read with the library out of the way.
    QByteArray pedalSong(unsigned slot)
    {
        rig.songs->set_library(nullptr);
        QByteArray bytes(int(rig.songs->song(slot)->get_song_size()), 0);
        const int r = rig.songs->read_song(slot, bytes.data(), unsigned(bytes.size()), nullptr);
        rig.songs->set_library(library.get());
        return r == SR_OK ? bytes : QByteArray("read failed");
    }
    std::vector<quint16> blocksOf(unsigned slot)
    {
        SongBlockSet set;
        rig.songs->song(slot)->get_song_blocks(set);
        std::vector<quint16> out;
        for (unsigned b = 0; b < kMaxTrackedBlocks; ++b)
            if (set.test(b))
                out.push_back(quint16(b));
        return out;
    }
    // Flash reads of song data (not of the FAT pages), and the blocks they touched.
    int dataReads() const
    {
        int n = 0;
        for (const SSimOp &op : rig.flashLog())
            n += op.kind == SimExchange::Read && isData(op.address) ? 1 : 0;
        return n;
    }
    std::set<unsigned> blocksRead() const
    {
        std::set<unsigned> out;
        for (const SSimOp &op : rig.flashLog())
            if (op.kind == SimExchange::Read && isData(op.address))
                out.insert(op.address / rig.layout.blockSize);
        return out;
    }
    int checksums() const
    {
        int n = 0;
        for (const SSimOp &op : rig.flashLog())
            n += op.kind == SimExchange::Checksum ? 1 : 0;
        return n;
    }
    bool isData(quint32 address) const
    {
        return address < rig.layout.dataBlocks * rig.layout.blockSize;
    }
    // Changes one byte of the song's first block behind the program's back.
    void changeByte(unsigned slot)
    {
        const quint32 address = rig.layout.pageAddress(blocksOf(slot).front(), 1) + 17;
        const QByteArray old = rig.readFlash(address, 1);
        StoreFlash(*rig.pedal, address, QByteArray(1, char(old[0] ^ 0x5A)));
    }
    QString importFile(const QString &name, const QByteArray &song)
    {
        const QString path = QDir(files.path()).filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(WaveFixture::SimpleWav(1, 1, 46875, 24, song));
        return path;
    }
    int import(unsigned slot, const QByteArray &song)
    {
        CWave wave;
        return ImportSongFromFile(*rig.songs, kModel, slot, wave, importFile("in.wav", song),
                                  ProgressFn());
    }
    // The newest safety copy's song bytes.
    QByteArray newestCopy() const
    {
        const QList<SSafetyCopy> copies = CSafetyCopies(trash.path()).list();
        return copies.isEmpty() ? QByteArray()
                                : FileBytes(copies.first().filePath()).mid(kNativeHeader);
    }
    int exportNative(unsigned slot, const QString &path)
    {
        QSaveFile file;
        if (!OpenExportFile(path, file))
            return kSongFileFailed;
        return ExportSongToFile(*rig.songs, kModel, slot, file, ProgressFn(), true);
    }

    CSongRig rig;
    QTemporaryDir libraryDir, trash, files;
    std::unique_ptr<CSongLibrary> library;
};
} // namespace

class TestSongLibrary : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        TestPrompts().clear();
        WriteConfig(kKeepSafetyCopiesKey, "");
    }

    // The song imported a moment ago is overwritten: its safety copy comes from the library,
    // after one checksum query per block, without a song read.
    void overwriteOfKnownSongReadsNothing()
    {
        SRig r;
        const QByteArray a = SongBytes(70, 1); // two blocks
        r.write(4, a);
        r.rig.clearLog();
        QCOMPARE(r.import(4, SongBytes(3, 2)), int(SR_OK));
        QCOMPARE(r.dataReads(), 0);
        QVERIFY(r.checksums() >= 2);
        QCOMPARE(r.newestCopy(), a);
        QCOMPARE(r.pedalSong(4), SongBytes(3, 2));
    }

    // Anything but a confirmed song reads the slot; the copy holds what the pedal holds.
    void unconfirmedSongIsRead_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("a byte changed behind the program's back") << "byte";
        QTest::newRow("the slot recorded anew") << "record";
        QTest::newRow("the library's file damaged") << "file";
        QTest::newRow("a checksum query unanswered") << "query";
        QTest::newRow("the library switched off") << "off";
    }
    void unconfirmedSongIsRead()
    {
        QFETCH(QString, change);
        SRig r;
        const QByteArray a = SongBytes(70, 1);
        r.write(4, a);
        const SSongKey key = SlotSongKey(*r.rig.songs, 4);
        if (change == "byte")
            r.changeByte(4);
        else if (change == "record")
        {
            // The pedal records a new song into the slot: a new record at the next page.
            r.rig.storeSlotSong(4, 1, {900, 901}, SongBytes(66, 5));
            QCOMPARE(r.rig.songs->reload(), int(SR_OK));
        }
        else if (change == "file")
        {
            QFile file(r.library->songPath(key));
            QVERIFY(file.open(QIODevice::ReadWrite));
            file.seek(1000);
            file.write("X");
        }
        else if (change == "query")
        {
            // The next exchange is the confirmation's first query (the copy is taken on its
            // own, without the import's reload before it).
            SSimFault fault;
            fault.fault = SimFault::NoReply;
            fault.exchange = SimExchange::Checksum;
            r.rig.pedal->addFault(fault);
        }
        else
            r.library->m_keepSongs = false;
        const QByteArray expected = change == "query" ? a : r.pedalSong(4);
        QVERIFY(expected.size() > 4032);
        if (change == "off")
        {
            // Nothing kept from here on: the next write keeps no bytes either.
            r.write(4, a);
        }
        r.rig.clearLog();
        if (change == "query")
            QCOMPARE(KeepSafetyCopy(*r.rig.songs, 4, ProgressFn()), int(SR_OK));
        else
            QCOMPARE(r.import(4, SongBytes(3, 2)), int(SR_OK));
        QVERIFY2(r.dataReads() > 0, "the copy did not read the slot");
        QCOMPARE(r.newestCopy(), change == "off" ? a : expected);
    }

    // Export of a confirmed song: from the library, the same file as a read gives.
    void exportOfConfirmedSong()
    {
        SRig r;
        const QByteArray a = SongBytes(70, 7);
        r.write(2, a);
        const QString fromLibrary = QDir(r.files.path()).filePath("lib.wav");
        r.rig.clearLog();
        QCOMPARE(r.exportNative(2, fromLibrary), int(SR_OK));
        QCOMPARE(r.dataReads(), 0);
        QCOMPARE(FileBytes(fromLibrary).mid(kNativeHeader), a);

        // A converted export too; and the same with the pedal read.
        QSaveFile file(QDir(r.files.path()).filePath("lib48.wav"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(ExportSongToFile(*r.rig.songs, kModel, 2, file, ProgressFn()), int(SR_OK));
        r.rig.songs->set_library(nullptr);
        QSaveFile read(QDir(r.files.path()).filePath("read48.wav"));
        QVERIFY(read.open(QIODevice::WriteOnly));
        r.rig.clearLog();
        QCOMPARE(ExportSongToFile(*r.rig.songs, kModel, 2, read, ProgressFn()), int(SR_OK));
        QVERIFY(r.dataReads() > 0);
        QCOMPARE(FileBytes(file.fileName()), FileBytes(read.fileName()));
    }

    // The library's file damaged: found as its bytes go into the export, which then starts
    // again from the pedal; the file is the pedal's song all the same.
    void exportOfDamagedLibraryFile()
    {
        SRig r;
        const QByteArray a = SongBytes(70, 8);
        r.write(2, a);
        QVERIFY(SetSlotLabel(*r.rig.songs, 2, "Outro"));
        const SSongKey key = SlotSongKey(*r.rig.songs, 2);
        {
            QFile file(r.library->songPath(key));
            QVERIFY(file.open(QIODevice::ReadWrite));
            file.seek(a.size() - 10);
            file.write("XY");
        }
        const QString path = QDir(r.files.path()).filePath("out.wav");
        r.rig.clearLog();
        QCOMPARE(r.exportNative(2, path), int(SR_OK));
        QVERIFY(r.dataReads() > 0);
        QCOMPARE(FileBytes(path).size(), a.size() + kNativeHeader);
        QCOMPARE(FileBytes(path).mid(kNativeHeader), a);
        // The read put an intact copy in its place, under the label it had.
        SLibraryEntry entry;
        QVERIFY(r.library->find(key, entry));
        QVERIFY(r.library->checkSong(entry));
        QCOMPARE(SlotLabel(*r.rig.songs, 2), QString("Outro"));
    }

    // The pedal records a new song into a slot the library knows: once the new one is read,
    // nothing of the old one is left in the library.
    void slotRecordedAnewLeavesNoOldFiles()
    {
        SRig r;
        r.write(4, SongBytes(10, 1));
        const SSongKey old = SlotSongKey(*r.rig.songs, 4);
        QVERIFY(SetSlotLabel(*r.rig.songs, 4, "Old take"));
        const QByteArray song = SongBytes(8, 2);
        r.rig.storeSlotSong(4, 1, {600}, song);
        QCOMPARE(r.rig.songs->reload(), int(SR_OK));
        QCOMPARE(r.exportNative(4, QDir(r.files.path()).filePath("new.wav")), int(SR_OK));
        SLibraryEntry entry;
        QVERIFY(!r.library->find(old, entry));
        QVERIFY(!QFile::exists(r.library->songPath(old)));
        const QList<SLibraryEntry> left = r.library->entries();
        QCOMPARE(left.size(), 1);
        QCOMPARE(left.first().key.record, SlotSongKey(*r.rig.songs, 4).record);
        QCOMPARE(r.library->totalBytes(), qint64(song.size()));
    }

    // A song read once (recorded on the pedal) is known from then on.
    void readSongIsKept()
    {
        SRig r;
        const QByteArray song = SongBytes(30, 9);
        r.rig.storeSlotSong(8, 0, {40}, song);
        QCOMPARE(r.rig.songs->reload(), int(SR_OK));
        const QString first = QDir(r.files.path()).filePath("1.wav");
        const QString second = QDir(r.files.path()).filePath("2.wav");
        QCOMPARE(r.exportNative(8, first), int(SR_OK));
        r.rig.clearLog();
        QCOMPARE(r.exportNative(8, second), int(SR_OK));
        QCOMPARE(r.dataReads(), 0);
        QCOMPARE(FileBytes(second), FileBytes(first));
        QCOMPARE(FileBytes(second).mid(kNativeHeader), song);
    }

    // 30 songs, 2 changed since the last backup: only those 2 are read, the others keep their
    // files; the folder then verifies equal, read in full. --full reads all.
    void incrementalBackup()
    {
        SRig r;
        for (unsigned slot = 0; slot < 30; ++slot)
            r.rig.storeSlotSong(slot, 0, {quint16(10 + slot)}, SongBytes(4, slot + 1));
        QCOMPARE(r.rig.songs->reload(), int(SR_OK));
        QTemporaryDir tmp;
        const QString dir = tmp.path() + "/b";
        SSongBackupResult b = BackupSongs(*r.rig.songs, *r.rig.port, dir, false);
        QVERIFY(b.status == SongJobStatus::Done);
        QCOMPARE(b.songs, 30u);
        const QByteArray file7 = FileBytes(dir + "/Song 008.wav");

        r.changeByte(3);
        r.rig.storeSlotSong(17, 1, {77}, SongBytes(5, 99));
        QCOMPARE(r.rig.songs->reload(), int(SR_OK));
        r.rig.clearLog();
        b = BackupSongs(*r.rig.songs, *r.rig.port, dir, true);
        QVERIFY2(b.status == SongJobStatus::Done, qPrintable(b.error));
        QCOMPARE(b.songs, 2u);
        QCOMPARE(b.kept, 28u);
        QCOMPARE(r.blocksRead(), (std::set<unsigned>{13, 77}));
        QCOMPARE(FileBytes(dir + "/Song 008.wav"), file7);
        QCOMPARE(FileBytes(dir + "/Song 004.wav").mid(kNativeHeader), r.pedalSong(3));

        QStringList differences;
        QString error;
        QVERIFY(VerifySongBackup(*r.rig.songs, *r.rig.port, dir, differences, error));
        QCOMPARE(differences, QStringList());

        r.rig.clearLog();
        b = BackupSongs(*r.rig.songs, *r.rig.port, dir, true, {}, true);
        QVERIFY(b.status == SongJobStatus::Done);
        QCOMPARE(b.songs, 30u);
        QCOMPARE(b.kept, 0u);
        QCOMPARE(r.blocksRead().size(), size_t(30));
    }

    // A backup of another pedal of the same model is not brought up to date: every song read.
    void backupOfAnotherPedalIsReadAgain()
    {
        QTemporaryDir tmp;
        const QString dir = tmp.path() + "/b";
        {
            SRig first(1);
            first.rig.storeSlotSong(0, 0, {10}, SongBytes(4, 1));
            QCOMPARE(first.rig.songs->reload(), int(SR_OK));
            QVERIFY(BackupSongs(*first.rig.songs, *first.rig.port, dir, false).status ==
                    SongJobStatus::Done);
        }
        SRig other(2);
        other.rig.storeSlotSong(0, 0, {10}, SongBytes(4, 1));
        QCOMPARE(other.rig.songs->reload(), int(SR_OK));
        other.rig.clearLog();
        const SSongBackupResult b = BackupSongs(*other.rig.songs, *other.rig.port, dir, true);
        QVERIFY(b.status == SongJobStatus::Done);
        QCOMPARE(b.songs, 1u);
        QCOMPARE(b.kept, 0u);
    }

    // verify --quick: record and two checksum queries per block, no song read; a changed
    // byte shows.
    void quickVerify()
    {
        SRig r;
        for (unsigned slot : {0u, 5u})
            r.rig.storeSlotSong(slot, 0, {quint16(20 + slot)}, SongBytes(6, slot + 3));
        QCOMPARE(r.rig.songs->reload(), int(SR_OK));
        QTemporaryDir tmp;
        const QString dir = tmp.path() + "/b";
        QVERIFY(BackupSongs(*r.rig.songs, *r.rig.port, dir, false).status == SongJobStatus::Done);
        QStringList differences;
        QString error;
        r.rig.clearLog();
        QVERIFY(VerifySongBackup(*r.rig.songs, *r.rig.port, dir, differences, error, {}, true));
        QCOMPARE(differences, QStringList());
        QCOMPARE(r.dataReads(), 0);
        QCOMPARE(r.checksums(), 4);

        r.changeByte(5);
        QVERIFY(VerifySongBackup(*r.rig.songs, *r.rig.port, dir, differences, error, {}, true));
        QCOMPARE(differences, QStringList{"Slot 6: " + SongRowText(*r.rig.songs, 5) +
                                          " differs from 'Song "
                                          "006.wav'"});

        // A query the pedal leaves unanswered is a failed read, not a difference.
        SSimFault fault;
        fault.fault = SimFault::NoReply;
        fault.exchange = SimExchange::Checksum;
        r.rig.pedal->addFault(fault);
        QVERIFY(VerifySongBackup(*r.rig.songs, *r.rig.port, dir, differences, error, {}, true));
        QCOMPARE(differences.size(), 2);
        QCOMPARE(differences.first(), "Slot 1: " + SongResultText(SR_READ_FAILED));
    }

    // A backup made before records were kept: --quick reads the songs instead.
    void quickVerifyWithoutRecords()
    {
        SRig r;
        r.rig.storeSlotSong(2, 0, {30}, SongBytes(6, 4));
        QCOMPARE(r.rig.songs->reload(), int(SR_OK));
        QTemporaryDir tmp;
        const QString dir = tmp.path() + "/b";
        QVERIFY(BackupSongs(*r.rig.songs, *r.rig.port, dir, false).status == SongJobStatus::Done);
        SSongManifest manifest;
        QString error;
        QVERIFY(ReadSongManifest(dir, manifest, error));
        for (SSongManifestEntry &e : manifest.entries)
        {
            e.record.clear();
            e.songBytes = 0;
            e.sums.clear();
        }
        QVERIFY(WriteSongManifest(dir, manifest, error));
        QStringList differences;
        r.rig.clearLog();
        QVERIFY(VerifySongBackup(*r.rig.songs, *r.rig.port, dir, differences, error, {}, true));
        QCOMPARE(differences, QStringList());
        QVERIFY(r.dataReads() > 0);
    }

    // The slot's record must be the one the song was kept under, byte for byte, even when
    // length, blocks and data agree.
    void confirmationNeedsTheSameRecord()
    {
        SRig r;
        const QByteArray song = SongBytes(10, 4);
        r.write(4, song);
        SKnownSong known = SlotKnownSong(*r.rig.songs, 4);
        known.bytes = [song](const KnownBytesSink &sink)
        { return sink(song.constData(), song.size()); };
        known.byteCount = song.size();
        QCOMPARE(ConfirmKnownSong(*r.rig.songs, 4, known), KnownSongCheck::Confirmed);
        known.record[known.record.size() - 1] = char(known.record.back() ^ 0x01);
        QCOMPARE(ConfirmKnownSong(*r.rig.songs, 4, known), KnownSongCheck::Different);
    }

    // A slot the pedal recorded anew after a backup: the next backup reads it and notes its
    // new blocks' sums, so that the backup after that confirms it without a read.
    void slotRecordedAnewAfterBackup()
    {
        SRig r;
        r.rig.storeSlotSong(0, 0, {10}, SongBytes(4, 1));
        QCOMPARE(r.rig.songs->reload(), int(SR_OK));
        QTemporaryDir tmp;
        const QString dir = tmp.path() + "/b";
        QVERIFY(BackupSongs(*r.rig.songs, *r.rig.port, dir, false).status == SongJobStatus::Done);
        r.rig.storeSlotSong(0, 1, {70, 71}, SongBytes(40, 2));
        QCOMPARE(r.rig.songs->reload(), int(SR_OK));
        SSongBackupResult b = BackupSongs(*r.rig.songs, *r.rig.port, dir, true);
        QVERIFY2(b.status == SongJobStatus::Done, qPrintable(b.error));
        QCOMPARE(b.songs, 1u);
        SLibraryEntry entry;
        QVERIFY(FindConfirmedSong(*r.rig.songs, 0, entry));

        QCOMPARE(r.rig.songs->reload(), int(SR_OK));
        r.rig.clearLog();
        b = BackupSongs(*r.rig.songs, *r.rig.port, dir, true);
        QVERIFY2(b.status == SongJobStatus::Done, qPrintable(b.error));
        QCOMPARE(b.songs, 0u);
        QCOMPARE(b.kept, 1u);
        QCOMPARE(r.dataReads(), 0);
    }

    // A later backup over the same folder mends what changed there: an unchanged slot whose
    // file was damaged gets it written again, a kept slot's new label reaches the manifest.
    void laterBackupMendsItsFolder()
    {
        SRig r;
        r.rig.storeSlotSong(0, 0, {10}, SongBytes(4, 1));
        r.rig.storeSlotSong(1, 0, {11}, SongBytes(4, 2));
        QCOMPARE(r.rig.songs->reload(), int(SR_OK));
        QTemporaryDir tmp;
        const QString dir = tmp.path() + "/b";
        QVERIFY(BackupSongs(*r.rig.songs, *r.rig.port, dir, false).status == SongJobStatus::Done);
        {
            QFile file(dir + "/Song 001.wav");
            QVERIFY(file.open(QIODevice::ReadWrite));
            file.seek(1000);
            file.write("X");
        }
        QVERIFY(SetSlotLabel(*r.rig.songs, 1, "Chorus"));
        const SSongBackupResult b = BackupSongs(*r.rig.songs, *r.rig.port, dir, true);
        QVERIFY2(b.status == SongJobStatus::Done, qPrintable(b.error));
        QCOMPARE(b.songs, 1u);
        QCOMPARE(b.kept, 1u);
        SSongManifest manifest;
        QString error;
        QVERIFY(ReadSongManifest(dir, manifest, error));
        QCOMPARE(manifest.entry(1)->label, QString("Chorus"));
        QStringList differences;
        QVERIFY(VerifySongBackup(*r.rig.songs, *r.rig.port, dir, differences, error));
        QCOMPARE(differences, QStringList());
    }

    // Labels: kept with the recording, across a restart, into a backup and back with a
    // restore into an empty pedal; a slot recorded anew shows none.
    void labels()
    {
        QTemporaryDir tmp;
        const QString dir = tmp.path() + "/b";
        SRig r;
        r.write(4, SongBytes(10, 4));
        r.write(6, SongBytes(10, 6));
        QVERIFY(SetSlotLabel(*r.rig.songs, 4, "Verse riff"));
        QCOMPARE(SlotLabel(*r.rig.songs, 4), QString("Verse riff"));
        QCOMPARE(SlotLabel(*r.rig.songs, 6), QString());

        // Another program run: a new library object on the same folder.
        CSongLibrary again(r.libraryDir.path());
        r.rig.songs->set_library(&again);
        QCOMPARE(SlotLabel(*r.rig.songs, 4), QString("Verse riff"));
        r.rig.songs->set_library(r.library.get());

        QVERIFY(BackupSongs(*r.rig.songs, *r.rig.port, dir, false).status == SongJobStatus::Done);
        SSongManifest manifest;
        QString error;
        QVERIFY(ReadSongManifest(dir, manifest, error));
        QCOMPARE(manifest.entry(4)->label, QString("Verse riff"));
        QCOMPARE(manifest.entry(6)->label, QString());

        // A restore into an empty pedal (another one, on another computer).
        {
            SRig empty(7);
            SRestorePlan plan;
            QVERIFY(PlanSongRestore(*empty.rig.songs, *empty.rig.port, dir, false, plan, error));
            const SRestoreReport report = RunSongRestore(*empty.rig.songs, *empty.rig.port, plan);
            QVERIFY2(report.ok(), qPrintable(report.summary()));
            QCOMPARE(SlotLabel(*empty.rig.songs, 4), QString("Verse riff"));
            QCOMPARE(SlotLabel(*empty.rig.songs, 6), QString());
        }

        // Overwritten by the pedal: a new song, no label.
        r.rig.storeSlotSong(4, 1, {500}, SongBytes(8, 50));
        QCOMPARE(r.rig.songs->reload(), int(SR_OK));
        QCOMPARE(SlotLabel(*r.rig.songs, 4), QString());

        QVERIFY(SetSlotLabel(*r.rig.songs, 6, "Chorus"));
        QVERIFY(SetSlotLabel(*r.rig.songs, 6, QString()));
        QCOMPARE(SlotLabel(*r.rig.songs, 6), QString());
        QVERIFY(!SetSlotLabel(*r.rig.songs, 9, "nothing there"));
    }

    // The label goes with the safety copy and comes back with the put-back.
    void labelTravelsWithSafetyCopy()
    {
        SRig r;
        const QByteArray a = SongBytes(10, 4);
        r.write(4, a);
        QVERIFY(SetSlotLabel(*r.rig.songs, 4, "Bass loop"));
        QCOMPARE(r.import(4, SongBytes(3, 2)), int(SR_OK));
        const QList<SSafetyCopy> copies = CSafetyCopies(r.trash.path()).list();
        QCOMPARE(copies.size(), 1);
        QCOMPARE(copies.first().entry.label, QString("Bass loop"));
        QCOMPARE(SlotLabel(*r.rig.songs, 4), QString());
        CWave wave;
        QCOMPARE(PutBackSafetyCopy(*r.rig.songs, kModel, copies.first(), 9, wave, ProgressFn()),
                 int(SR_OK));
        QCOMPARE(SlotLabel(*r.rig.songs, 9), QString("Bass loop"));
        QCOMPARE(r.pedalSong(9), a);
    }

    // Peaks come from the bytes as they pass: silence, then full scale.
    void peaks()
    {
        SRig r;
        const unsigned frames = 4032 / 3 * 8;
        QByteArray song(int(frames * 3), '\0');
        for (unsigned f = frames / 2; f < frames; ++f)
        {
            song[int(3 * f)] = char(0xFF);
            song[int(3 * f + 1)] = char(0xFF);
            song[int(3 * f + 2)] = char(f % 2 ? 0x7F : 0x80); // +max, -max alternately
        }
        r.write(3, song);
        const SSongPeaks peaks = SlotPeaks(*r.rig.songs, 3);
        QCOMPARE(peaks.columns(), CPeakBuilder::kColumns);
        QCOMPARE(peaks.min.first(), qint16(0));
        QCOMPARE(peaks.max.first(), qint16(0));
        QCOMPARE(peaks.max.last(), qint16(0x7FFF));
        QCOMPARE(peaks.min.last(), qint16(-0x7F01));

        // The same from a read of the song recorded on the pedal.
        CSongRig other(kModel, 100);
        QTemporaryDir dir;
        CSongLibrary library(dir.path());
        other.songs->set_library(&library);
        other.storeSlotSong(3, 0, {60}, song);
        QCOMPARE(other.songs->reload(), int(SR_OK));
        QVERIFY(SlotPeaks(*other.songs, 3).isEmpty());
        QCOMPARE(ReadSlotPeaks(*other.songs, 3), int(SR_OK));
        QCOMPARE(SlotPeaks(*other.songs, 3).max, peaks.max);
        QCOMPARE(SlotPeaks(*other.songs, 3).min, peaks.min);
    }

    // Beyond the size limit the least recently used songs go; their labels stay.
    void sizeLimit()
    {
        SRig r;
        qint64 tick = 0;
        r.library->m_clock = [&tick] { return QDateTime::fromSecsSinceEpoch(++tick, Qt::UTC); };
        const QByteArray a = SongBytes(20, 1), b = SongBytes(20, 2);
        r.library->m_nMaxBytes = a.size() + b.size() / 2;
        r.write(1, a);
        QVERIFY(SetSlotLabel(*r.rig.songs, 1, "first"));
        r.write(2, b);
        SLibraryEntry first, second;
        QVERIFY(r.library->find(SlotSongKey(*r.rig.songs, 1), first));
        QVERIFY(r.library->find(SlotSongKey(*r.rig.songs, 2), second));
        QVERIFY(!first.holdsSong());
        QVERIFY(second.holdsSong());
        QCOMPARE(first.label, QString("first"));
        QCOMPARE(r.library->totalBytes(), qint64(b.size()));
        QCOMPARE(QDir(r.libraryDir.path()).entryList({".partial-*"}, QDir::Files | QDir::Hidden),
                 QStringList());
    }

    // What the size limit counts: only songs still kept. Song A's file was dropped (its
    // entry keeps label and length), B is older than C.
    void sizeLimitCountsKeptSongsOnly_data()
    {
        QTest::addColumn<int>("overLimit"); // bytes B and C hold beyond the limit
        QTest::addColumn<bool>("keepsB");
        QTest::newRow("exactly at the limit") << 0 << true;
        QTest::newRow("one byte over") << 1 << false;
    }
    void sizeLimitCountsKeptSongsOnly()
    {
        QFETCH(int, overLimit);
        QFETCH(bool, keepsB);
        QTemporaryDir dir;
        CSongLibrary library(dir.path());
        library.m_keepSongs = true;
        qint64 tick = 0;
        library.m_clock = [&tick] { return QDateTime::fromSecsSinceEpoch(++tick, Qt::UTC); };
        const QByteArray a = SongBytes(4, 1), b = SongBytes(3, 2), c = SongBytes(2, 3);
        library.m_nMaxBytes = b.size() + c.size() - overLimit;
        auto keep = [&library](unsigned slot, const QByteArray &bytes)
        {
            auto writer = library.begin(1, 3, quint64(bytes.size() / 3));
            writer->add(reinterpret_cast<const quint8 *>(bytes.constData()), bytes.size());
            SLibraryEntry entry;
            entry.key = SSongKey{kModel, 0, slot, QByteArray(1, char(slot))};
            entry.length = bytes.size();
            entry.sums = {SBlockSum{quint16(slot), 1}};
            writer->commit(entry);
            SLibraryEntry back;
            library.find(entry.key, back);
            return back;
        };
        SLibraryEntry entryA = keep(1, a);
        QVERIFY(entryA.holdsSong());
        QVERIFY(library.setLabel(entryA.key, "first"));
        QVERIFY(library.find(entryA.key, entryA));
        library.dropSong(entryA);
        SLibraryEntry entryB = keep(2, b);
        const SLibraryEntry entryC = keep(3, c);
        QVERIFY(library.find(entryB.key, entryB));
        QCOMPARE(entryB.holdsSong(), keepsB);
        QVERIFY(entryC.holdsSong());
        QCOMPARE(library.totalBytes(), qint64(c.size() + (keepsB ? b.size() : 0)));
        QVERIFY(library.find(entryA.key, entryA));
        QCOMPARE(entryA.label, QString("first"));
    }

    // The manifest's optional fields: label, record, length and block sums round-trip; an
    // older manifest without them reads; sums that make no sense leave the entry to be read.
    void manifestFields()
    {
        const QByteArray older = R"({"formatVersion": 1, "modelId": 10002, "slots": [
            {"slot": 1, "empty": false, "file": "Song 001.wav", "bytes": 100,
             "sha256": "0000000000000000000000000000000000000000000000000000000000000000"}]})";
        SSongManifest m;
        QString error;
        QVERIFY2(SongManifestFromJson(older, m, error), qPrintable(error));
        QVERIFY(!m.hasIdentity3);
        QCOMPARE(m.entries.first().label, QString());
        QVERIFY(m.entries.first().record.isEmpty());

        m.hasIdentity3 = true;
        m.identity3 = 77;
        m.entries[0].label = "Intro \"take 2\"";
        m.entries[0].record = QByteArray("\x48\x44\x01", 3);
        m.entries[0].songBytes = 192;
        m.entries[0].sums = {SBlockSum{5, 0xFFFF}, SBlockSum{9, 1}};
        SSongManifest back;
        QVERIFY(SongManifestFromJson(SongManifestToJson(m), back, error));
        QVERIFY(back.hasIdentity3);
        QCOMPARE(back.identity3, 77u);
        QCOMPARE(back.entries.first().label, m.entries[0].label);
        QCOMPARE(back.entries.first().record, m.entries[0].record);
        QCOMPARE(back.entries.first().songBytes, qint64(192));
        QCOMPARE(back.entries.first().sums, m.entries[0].sums);

        QByteArray bad = SongManifestToJson(m);
        bad.replace("65535", "65536");
        QVERIFY(SongManifestFromJson(bad, back, error));
        QVERIFY(back.entries.first().record.isEmpty());
        QVERIFY(back.entries.first().sums.isEmpty());
    }

    // The SHA-256 every song check uses: the standard's vector, and pieces of any size give
    // what QCryptographicHash gives for the whole.
    void sha256()
    {
        CSha256 abc;
        abc.addData(QByteArray("abc"));
        QCOMPARE(abc.result().toHex(),
                 QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
        const QByteArray data = PatternBytes(3 * 1024 * 1024 + 17, 5);
        CSha256 pieces;
        for (int at = 0, n = 1; at < data.size(); at += n, n = n * 3 + 1)
            pieces.addData(data.mid(at, n));
        QCOMPARE(pieces.result(), QCryptographicHash::hash(data, QCryptographicHash::Sha256));
    }

    // The library's settings and their defaults.
    void settings()
    {
        WriteConfig(kKeepSongLibraryKey, "");
        WriteConfig(kLibraryMaxMiBKey, "");
        QVERIFY(SongLibraryEnabled());
        QCOMPARE(SongLibraryMaxBytesFromSettings(), 4096ll * 1024 * 1024);
        SetSongLibraryEnabled(false);
        QVERIFY(!SongLibraryEnabled());
        WriteConfig(kLibraryMaxMiBKey, "12");
        QCOMPARE(SongLibraryMaxBytesFromSettings(), 12ll * 1024 * 1024);
        WriteConfig(kKeepSongLibraryKey, "");
        WriteConfig(kLibraryMaxMiBKey, "");
    }
};

PENDREL_TEST_MAIN(TestSongLibrary)
#include "test_song_library.moc"
