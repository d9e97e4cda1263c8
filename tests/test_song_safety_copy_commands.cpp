// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// Import and delete keep a copy of the song they replace, against the simulated pedal: the
// copies put back give the original bytes; a copy that fails (the pedal stops answering, the
// disk is full) stops the command before the pedal is touched; the progress covers the copy.
#include "support/SongFixtures.h"
#include "support/TestSupport.h"
#include "support/WaveFixtures.h"

#include "audio/CWave.h"
#include "base/CEventBase.h"
#include "base/CommonServices.h"
#include "base/StopRequest.h"
#include "library/SafetyCopies.h"
#include "songs/SongBackup.h"
#include "songs/SongCommands.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <memory>

namespace
{
constexpr quint32 kModel = 10002; // TEMPO BOX: 30 slots, mono
constexpr unsigned kSlotA = 4;    // "Song 005"
constexpr unsigned kSlotC = 5;

// Whole 24-bit mono frames, so that a native WAV file holds every byte.
QByteArray SongBytes(unsigned pages, unsigned seed)
{
    return PatternBytes(pages * 4032 + 2 * 192, seed);
}

QString WriteFile(const QString &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = QDir(dir).filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

QString NativeWav(const QString &dir, const QString &name, const QByteArray &samples)
{
    return WriteFile(dir, name, WaveFixture::SimpleWav(1, 1, 46875, 24, samples));
}

// Collects the progress events a command posts.
class CProgressLog : public QObject
{
public:
    QList<QPair<qint64, qint64>> m_events;

protected:
    void customEvent(QEvent *event) override
    {
        if (event->type() == static_cast<QEvent::Type>(kProgressEventType))
        {
            const auto *p = static_cast<const CEventBase *>(event);
            m_events.append({p->m_nCurrent, p->m_nTotal});
        }
    }
};

int ChangingOps(const std::vector<SSimOp> &ops)
{
    int n = 0;
    for (const SSimOp &op : ops)
        if (op.kind == SimExchange::Erase || op.kind == SimExchange::Write)
            ++n;
    return n;
}

struct SPedal
{
    SPedal() : rig(kModel, 100)
    {
        rig.storeSlotSong(kSlotA, 0, {100, 101}, songA);
        rig.storeSlotSong(kSlotC, 0, {200}, songC);
        QVERIFY(rig.songs->reload() == SR_OK);
        SafetyCopyHooks() = SSafetyCopyHooks();
        SafetyCopyHooks().trashDir = trash.path();
        SafetyCopyHooks().phase = [this](const QString &p) { phases << p; };
        SafetyCopyHooks().notice = [this](const QString &t) { notices << t; };
        rig.clearLog();
    }
    ~SPedal() { SafetyCopyHooks() = SSafetyCopyHooks(); }

    QByteArray slotBytes(unsigned slot)
    {
        if (rig.songs->reload() != SR_OK || !rig.songs->song(slot)->has_song())
            return QByteArray();
        QByteArray back(int(rig.songs->song(slot)->get_song_size()), 0);
        if (rig.songs->read_song(slot, back.data(), unsigned(back.size()), nullptr) != SR_OK)
            return QByteArray("read failed");
        return back;
    }
    QList<SSafetyCopy> copies() const { return CSafetyCopies(trash.path()).list(); }
    QStringList trashFolders() const
    {
        return QDir(trash.path()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QByteArray songA = SongBytes(70, 1); // two blocks
    QByteArray songB = SongBytes(3, 2);
    QByteArray songC = SongBytes(5, 3);
    CSongRig rig;
    QTemporaryDir trash;
    QTemporaryDir files;
    QStringList phases;
    QStringList notices;
};
} // namespace

class TestSongSafetyCopyCommands : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        TestPrompts().clear();
        WriteConfig(kKeepSafetyCopiesKey, "");
    }

    void overwriteDeleteAndPutBack()
    {
        SPedal p;
        const QString rowA = SongRowText(*p.rig.songs, kSlotA);
        const QString rowC = SongRowText(*p.rig.songs, kSlotC);
        CWave wave;
        QCOMPARE(ImportSongFromFile(*p.rig.songs, kModel, kSlotA, wave,
                                    NativeWav(p.files.path(), "b.wav", p.songB), nullptr),
                 int(SR_OK));
        QCOMPARE(p.slotBytes(kSlotA), p.songB);
        QCOMPARE(DeleteSongSlot(*p.rig.songs, kSlotC), int(SR_OK));
        QVERIFY(!p.rig.songs->song(kSlotC)->has_song());

        QList<SSafetyCopy> copies = p.copies();
        QCOMPARE(copies.size(), 2);
        const SSafetyCopy copyC = copies[0]; // newest first
        const SSafetyCopy copyA = copies[1];
        QCOMPARE(copyA.entry.slot, kSlotA);
        QCOMPARE(copyA.entry.rowText, rowA);
        QCOMPARE(copyA.entry.modelId, kModel);
        QCOMPARE(copyA.entry.modelName, QString("TEMPO BOX"));
        QCOMPARE(copyC.entry.slot, kSlotC);
        QCOMPARE(copyC.entry.rowText, rowC);
        // The file is the native WAV file of the song, built here from the WAV layout.
        QFile file(copyA.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(),
                 WaveFixture::Riff(WaveFixture::Chunk("fmt ", WaveFixture::Fmt16(1, 1, 46875, 24) +
                                                                  WaveFixture::Le16(18)) +
                                   WaveFixture::Chunk("data", p.songA)));

        QCOMPARE(PutBackSafetyCopy(*p.rig.songs, kModel, copyA, kSlotA, wave, nullptr), int(SR_OK));
        QCOMPARE(PutBackSafetyCopy(*p.rig.songs, kModel, copyC, kSlotC, wave, nullptr), int(SR_OK));
        QCOMPARE(p.slotBytes(kSlotA), p.songA);
        QCOMPARE(p.slotBytes(kSlotC), p.songC);
        // Putting A back replaced B: B was kept too; C's slot was empty.
        copies = p.copies();
        QCOMPARE(copies.size(), 3);
        QCOMPARE(copies[0].entry.slot, kSlotA);
        QCOMPARE(p.notices.size(), 1);
    }

    // The copy fails: the pedal stops answering half way through it, or the disk fills up.
    // Nothing on the pedal changes, nothing is listed, the one message names the song.
    void failedCopyChangesNothing_data()
    {
        QTest::addColumn<bool>("remove");
        QTest::addColumn<bool>("pedalStops");
        QTest::addRow("import, pedal stops") << false << true;
        QTest::addRow("import, disk full") << false << false;
        QTest::addRow("delete, pedal stops") << true << true;
        QTest::addRow("delete, disk full") << true << false;
    }
    void failedCopyChangesNothing()
    {
        QFETCH(bool, remove);
        QFETCH(bool, pedalStops);
        SPedal p;
        const QString rowA = SongRowText(*p.rig.songs, kSlotA);
        const QString wav = NativeWav(p.files.path(), "b.wav", p.songB);
        if (pedalStops)
        {
            // The command first reloads the song list; the cut falls inside the copy after it.
            p.rig.songs->reload();
            const unsigned reloadOps = unsigned(p.rig.flashLog().size());
            p.rig.clearLog();
            p.rig.pedal->addFault(
                {SimFault::PowerCut, SimWhen::FlashOp, SimExchange::Any, reloadOps + 30});
        }
        else
            SafetyCopyHooks().configure = [](CSafetyCopies &copies)
            {
                // The disk fills up after the first 100 KiB.
                auto written = std::make_shared<qint64>(0);
                copies.m_write = [written](QFileDevice &file, const char *data, qint64 n)
                {
                    if (*written + n > 100 * 1024)
                        return qint64(-1);
                    *written += n;
                    return file.write(data, n);
                };
            };
        CWave wave;
        const int r = remove ? DeleteSongSlot(*p.rig.songs, kSlotA)
                             : ImportSongFromFile(*p.rig.songs, kModel, kSlotA, wave, wav, nullptr);
        QCOMPARE(r, kSongNotCopied);
        QCOMPARE(TestPrompts().m_messages,
                 QStringList{"Could not keep a copy of '" + rowA + "'; nothing was changed."});
        QCOMPARE(ChangingOps(p.rig.flashLog()), 0);
        QVERIFY(p.copies().isEmpty());
        QCOMPARE(p.trashFolders(), QStringList());
        p.rig.powerOn();
        QCOMPARE(p.slotBytes(kSlotA), p.songA);
        QCOMPARE(p.phases, (QStringList{kKeepingCopyPhase, QString()}));
    }

    // Stopped while the copy runs: the stop's result, no message, nothing changed or kept.
    void stopDuringCopy()
    {
        SPedal p;
        struct CStopAtThird : QObject
        {
            int seen = 0;
            void customEvent(QEvent *) override
            {
                if (++seen == 3)
                    RequestStop();
            }
        } stopper;
        CWave wave;
        const int r = ImportSongFromFile(*p.rig.songs, kModel, kSlotA, wave,
                                         NativeWav(p.files.path(), "b.wav", p.songB),
                                         PostProgressTo(&stopper));
        ClearStopRequest();
        QCOMPARE(r, int(SR_STOPPED));
        QVERIFY(TestPrompts().m_messages.isEmpty());
        QCOMPARE(ChangingOps(p.rig.flashLog()), 0);
        QCOMPARE(p.trashFolders(), QStringList());
        QCOMPARE(p.slotBytes(kSlotA), p.songA);
    }

    void copiesOff_data()
    {
        QTest::addColumn<bool>("bySetting");
        QTest::addRow("setting") << true;
        QTest::addRow("--no-safety-copy") << false;
    }
    void copiesOff()
    {
        QFETCH(bool, bySetting);
        SPedal p;
        if (bySetting)
            SetSafetyCopiesEnabled(false);
        else
            SafetyCopyHooks().keep = false;
        CWave wave;
        QCOMPARE(ImportSongFromFile(*p.rig.songs, kModel, kSlotA, wave,
                                    NativeWav(p.files.path(), "b.wav", p.songB), nullptr),
                 int(SR_OK));
        QCOMPARE(DeleteSongSlot(*p.rig.songs, kSlotC), int(SR_OK));
        QVERIFY(p.copies().isEmpty());
        QVERIFY(p.phases.isEmpty());
        // The flash was not read for a copy: before the import's first erase only the FAT
        // blocks are read (the reload), no data block.
        const quint32 dataEnd = p.rig.layout.blockAddress(p.rig.layout.dataBlocks);
        for (const SSimOp &op : p.rig.flashLog())
        {
            if (op.kind == SimExchange::Erase)
                break;
            QVERIFY(op.address >= dataEnd);
        }
    }

    // One bar for copy and write: the same total throughout, never going back, the copy's
    // part first.
    void progressCoversTheCopy()
    {
        SPedal p;
        CWave wave;
        CProgressLog log;
        QCOMPARE(ImportSongFromFile(*p.rig.songs, kModel, kSlotA, wave,
                                    NativeWav(p.files.path(), "b.wav", p.songB),
                                    PostProgressTo(&log)),
                 int(SR_OK));
        QCoreApplication::processEvents();
        const qint64 total = p.songA.size() + p.songB.size();
        QVERIFY(log.m_events.size() > 70);
        qint64 last = 0;
        bool sawCopy = false;
        for (const auto &e : log.m_events)
        {
            QCOMPARE(e.second, total);
            QVERIFY(e.first >= last);
            sawCopy = sawCopy || (e.first > 0 && e.first < p.songA.size());
            last = e.first;
        }
        QVERIFY(sawCopy);
        QCOMPARE(last, total);
        QCOMPARE(p.phases, (QStringList{kKeepingCopyPhase, QString()}));
    }

    // Said once, the first time; never again.
    void noticeOnce()
    {
        WriteConfig(kSafetyCopyNoticeKey, "");
        SPedal p;
        QCOMPARE(DeleteSongSlot(*p.rig.songs, kSlotA), int(SR_OK));
        QCOMPARE(DeleteSongSlot(*p.rig.songs, kSlotC), int(SR_OK));
        QCOMPARE(p.notices.size(), 1);
        QVERIFY(p.notices.first().contains("as long as an export"));
    }

    // A restore from a backup writes through the import path: the song it replaces is kept.
    void restoreKeepsTheSongItReplaces()
    {
        SPedal p;
        const QString backup = p.files.path() + "/backup";
        QCOMPARE(int(BackupSongs(*p.rig.songs, *p.rig.port, backup, false).status),
                 int(SongJobStatus::Done));
        SafetyCopyHooks().keep = false;
        CWave wave;
        QCOMPARE(ImportSongFromFile(*p.rig.songs, kModel, kSlotA, wave,
                                    NativeWav(p.files.path(), "b.wav", p.songB), nullptr),
                 int(SR_OK));
        SafetyCopyHooks().keep.reset();
        const QString rowB = SongRowText(*p.rig.songs, kSlotA);

        SRestorePlan plan;
        QString error;
        QVERIFY2(PlanSongRestore(*p.rig.songs, *p.rig.port, backup, false, plan, error),
                 qPrintable(error));
        QVERIFY(RunSongRestore(*p.rig.songs, *p.rig.port, plan).ok());
        QCOMPARE(p.slotBytes(kSlotA), p.songA);
        const QList<SSafetyCopy> copies = p.copies();
        QCOMPARE(copies.size(), 1);
        QCOMPARE(copies.first().entry.rowText, rowB);
    }

    // A damaged slot holds nothing that can be read: it is deleted and overwritten with
    // copies on, and no copy is listed for it.
    void damagedSlotIsNeverHeldBack()
    {
        SPedal p;
        QByteArray damaged = FatPageBytes(10, {300}, p.rig.layout.maxBlocks);
        damaged[5] = char(damaged[5] ^ 1); // the record's sum no longer matches
        p.rig.storeFatPage(7, 0, damaged);
        QCOMPARE(p.rig.songs->reload(), int(SR_OK));
        QVERIFY(p.rig.songs->song(7)->is_damaged());
        CWave wave;
        QCOMPARE(ImportSongFromFile(*p.rig.songs, kModel, 7, wave,
                                    NativeWav(p.files.path(), "b.wav", p.songB), nullptr),
                 int(SR_OK));
        QCOMPARE(p.slotBytes(7), p.songB);
        p.rig.storeFatPage(8, 0, damaged);
        QCOMPARE(p.rig.songs->reload(), int(SR_OK));
        QCOMPARE(DeleteSongSlot(*p.rig.songs, 8), int(SR_OK));
        QVERIFY(p.copies().isEmpty());
        QVERIFY(TestPrompts().m_messages.isEmpty());
    }

    // A copy whose file no longer matches its SHA-256 is not put back.
    void damagedCopyIsNotPutBack()
    {
        SPedal p;
        QCOMPARE(DeleteSongSlot(*p.rig.songs, kSlotA), int(SR_OK));
        const SSafetyCopy copy = p.copies().first();
        QFile file(copy.filePath());
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.seek(100);
        file.write("x");
        file.close();
        p.rig.clearLog();
        CWave wave;
        QCOMPARE(PutBackSafetyCopy(*p.rig.songs, kModel, copy, kSlotA, wave, nullptr),
                 kSongNotImported);
        QCOMPARE(ChangingOps(p.rig.flashLog()), 0);
        QCOMPARE(TestPrompts().m_messages.size(), 1);
        QVERIFY(TestPrompts().m_messages.first().contains("damaged"));
    }

    void saveCopy()
    {
        SPedal p;
        QCOMPARE(DeleteSongSlot(*p.rig.songs, kSlotA), int(SR_OK));
        const SSafetyCopy copy = p.copies().first();
        const QString native = QDir(p.files.path()).filePath("native.wav");
        const QString wav = QDir(p.files.path()).filePath("song.wav");
        QVERIFY(SaveSafetyCopy(copy, native, true));
        QVERIFY(SaveSafetyCopy(copy, wav, false));
        QFile a(native), b(copy.filePath()), c(wav);
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        QCOMPARE(a.readAll(), b.readAll());
        QVERIFY(c.open(QIODevice::ReadOnly));
        const QByteArray w = c.readAll();
        QCOMPARE(WaveFixture::ReadLe32(w, 24), 48000u); // the fmt chunk's rate
        QCOMPARE(WaveFixture::ReadLe16(w, 34), quint16(24));
    }

    // Saved as a 48000 Hz file, a copy gives the bytes an export of the song gave while the
    // pedal held it, at either quality; it is converted a block at a time like the export.
    void savedCopyMatchesTheExport_data()
    {
        QTest::addColumn<int>("quality");
        QTest::newRow("standard") << int(ConversionQuality::Standard);
        QTest::newRow("high") << int(ConversionQuality::High);
    }
    void savedCopyMatchesTheExport()
    {
        QFETCH(int, quality);
        SPedal p;
        const QString exported = QDir(p.files.path()).filePath("exported.wav");
        {
            QSaveFile file;
            QVERIFY(OpenExportFile(exported, file));
            QCOMPARE(ExportSongToFile(*p.rig.songs, kModel, kSlotA, file, nullptr, false,
                                      ConversionQuality(quality)),
                     int(SR_OK));
        }
        QCOMPARE(DeleteSongSlot(*p.rig.songs, kSlotA), int(SR_OK));
        const QString saved = QDir(p.files.path()).filePath("saved.wav");
        QVERIFY(SaveSafetyCopy(p.copies().first(), saved, false, ConversionQuality(quality)));
        QFile a(exported), b(saved);
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        const QByteArray want = a.readAll();
        QVERIFY(want.size() > 44);
        QCOMPARE(b.readAll(), want);
    }
};

PENDREL_TEST_MAIN(TestSongSafetyCopyCommands)
#include "test_song_safety_copy_commands.moc"
