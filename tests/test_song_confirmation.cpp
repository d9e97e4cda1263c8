// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// The confirmation of known songs against the simulated pedal, every checksum query it sends
// recorded: a slot recorded anew with a record byte for byte the old one is not taken for the
// kept song, whatever uses it; the ranges asked are drawn afresh each time; each form asks
// what it should per block; a song of part of a frame is known after a reload.
#include "support/SongFixtures.h"
#include "support/TestSupport.h"
#include "support/WaveFixtures.h"

#include "audio/CWave.h"
#include "base/CommonServices.h"
#include "library/SafetyCopies.h"
#include "library/SongLibrary.h"
#include "songs/KnownSongs.h"
#include "songs/SongBackup.h"
#include "songs/SongCommands.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <memory>
#include <set>
#include <string>
#include <utility>

namespace
{
constexpr quint32 kTempoBox = 10002; // 30 slots, mono, 24-bit, 64 pages of 4032 bytes a block
constexpr int kNativeHeader = 46;

QByteArray FileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

quint32 ByteSum16(const QByteArray &bytes)
{
    quint32 sum = 0;
    for (char c : bytes)
        sum += quint8(c);
    return sum & 0xFFFF;
}

using Query = std::pair<quint32, quint32>; // address, length

// A pedal of `model`, its list on a library of the test's own, safety copies into a folder
// of their own, the confirmation's draws from a fixed sequence unless `systemRandom`.
struct SRig
{
    explicit SRig(quint32 model = kTempoBox, bool systemRandom = false) : rig(model, 100)
    {
        library = std::make_unique<CSongLibrary>(libraryDir.path());
        library->m_keepSongs = true;
        rig.songs->set_library(library.get());
        if (!systemRandom)
            rig.songs->set_confirm_random_source([x = quint32(12345)]() mutable
                                                 { return x = x * 1664525u + 1013904223u; });
        SafetyCopyHooks() = SSafetyCopyHooks();
        SafetyCopyHooks().trashDir = trash.path();
        WriteConfig(kKeepSafetyCopiesKey, "");
        QVERIFY(rig.songs->reload() == SR_OK);
    }
    ~SRig() { SafetyCopyHooks() = SSafetyCopyHooks(); }

    void write(unsigned slot, const QByteArray &song)
    {
        QCOMPARE(rig.songs->write_song(slot, song.constData(), unsigned(song.size()), nullptr),
                 int(SR_OK));
        QCOMPARE(rig.songs->reload(), int(SR_OK));
    }
    QVector<quint16> chainOf(unsigned slot) const
    {
        QVector<quint16> out;
        for (quint16 b : rig.songs->song(slot)->song_chain())
            out << b;
        return out;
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
    bool isData(quint32 address) const
    {
        return address < rig.layout.dataBlocks * rig.layout.blockSize;
    }
    int dataReads() const
    {
        int n = 0;
        for (const SSimOp &op : rig.flashLog())
            n += op.kind == SimExchange::Read && isData(op.address) ? 1 : 0;
        return n;
    }
    // The checksum queries over song data, in the order sent.
    std::vector<Query> dataQueries() const
    {
        std::vector<Query> out;
        for (const SSimOp &op : rig.flashLog())
            if (op.kind == SimExchange::Checksum && isData(op.address))
                out.emplace_back(op.address, op.length);
        return out;
    }
    QByteArray newestCopy() const
    {
        const QList<SSafetyCopy> copies = CSafetyCopies(trash.path()).list();
        return copies.isEmpty() ? QByteArray()
                                : FileBytes(copies.first().filePath()).mid(kNativeHeader);
    }
    QString wavFile(const QString &name, const QByteArray &song)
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
        return ImportSongFromFile(*rig.songs, rig.layout.modelId, slot, wave,
                                  wavFile("in.wav", song), ProgressFn());
    }
    KnownSongCheck confirm(unsigned slot, ConfirmForm form)
    {
        SLibraryEntry entry;
        if (!library->find(SlotSongKey(*rig.songs, slot), entry))
            return KnownSongCheck::Different;
        return ConfirmKnownSong(*rig.songs, slot, KnownSongOf(*library, entry), form);
    }

    CSongRig rig;
    QTemporaryDir libraryDir, trash, files, backups;
    std::unique_ptr<CSongLibrary> library;
};

// Behind the program's back, the samples of chain position k's block in reverse order (a
// loop reversed in place): the record, the length and every block's sum stay as they were.
void ReverseBlock(SRig &r, unsigned slot, int k)
{
    const SFixtureLayout &l = r.rig.layout;
    const QVector<quint16> chain = r.chainOf(slot);
    const unsigned size = r.rig.songs->song(slot)->get_song_size();
    QByteArray song = r.rig.flashSong(chain, size);
    const int from = k * int(l.bytesPerBlock());
    const int n = std::min(int(l.bytesPerBlock()), int(song.size()) - from) / 3 * 3;
    QByteArray reversed(n, 0);
    for (int s = 0; s < n; s += 3)
        reversed.replace(n - 3 - s, 3, song.mid(from + s, 3));
    QVERIFY(reversed != song.mid(from, n));
    song.replace(from, n, reversed);
    r.rig.storeSong(chain, song);
}
} // namespace

class TestSongConfirmation : public QObject
{
    Q_OBJECT
private slots:
    void init() { TestPrompts().clear(); }

    // The pedal's slot holds the kept song's bytes in another order in one block, under the
    // very record the song was kept with. Every use that would take the kept song reads the
    // pedal instead and gets the song the pedal holds.
    void reRecordedSlotIsNotConfirmed_data()
    {
        QTest::addColumn<QString>("use");
        QTest::addColumn<int>("position"); // the chain position of the reversed block
        QTest::newRow("export, first block") << "export" << 0;
        QTest::newRow("export, second block") << "export" << 1;
        QTest::newRow("verify --quick") << "verify" << 1;
        QTest::newRow("verify --quick, first block") << "verify" << 0;
        QTest::newRow("backup --yes") << "backup" << 0;
        QTest::newRow("safety copy before a delete") << "delete" << 1;
        QTest::newRow("safety copy before an overwrite") << "overwrite" << 0;
    }
    void reRecordedSlotIsNotConfirmed()
    {
        QFETCH(QString, use);
        QFETCH(int, position);
        SRig r;
        constexpr unsigned kSlot = 6;
        const QByteArray kept = PatternBytes(4032 * 70 + 3 * 192, 11); // two blocks
        r.write(kSlot, kept);
        const QString dir = r.backups.path() + "/b";
        QVERIFY(BackupSongs(*r.rig.songs, *r.rig.port, dir, false).status == SongJobStatus::Done);

        const QByteArray record = SlotSongKey(*r.rig.songs, kSlot).record;
        const QVector<quint16> chain = r.chainOf(kSlot);
        QVector<quint32> sums;
        for (quint16 b : chain)
            sums << ByteSum16(
                r.rig.readFlash(r.rig.layout.blockAddress(b), r.rig.layout.blockSize));
        ReverseBlock(r, kSlot, position);
        QCOMPARE(r.rig.songs->reload(), int(SR_OK));
        QCOMPARE(SlotSongKey(*r.rig.songs, kSlot).record, record);
        for (int k = 0; k < chain.size(); ++k)
            QCOMPARE(ByteSum16(r.rig.readFlash(r.rig.layout.blockAddress(chain[k]),
                                               r.rig.layout.blockSize)),
                     sums[k]);
        const QByteArray onPedal = r.pedalSong(kSlot);
        QVERIFY(onPedal != kept);
        QCOMPARE(onPedal.size(), kept.size());

        r.rig.clearLog();
        if (use == "export")
        {
            const QString path = QDir(r.files.path()).filePath("out.wav");
            QSaveFile file;
            QVERIFY(OpenExportFile(path, file));
            QCOMPARE(ExportSongToFile(*r.rig.songs, kTempoBox, kSlot, file, ProgressFn(), true),
                     int(SR_OK));
            QCOMPARE(FileBytes(path).mid(kNativeHeader), onPedal);
        }
        else if (use == "verify")
        {
            QStringList differences;
            QString error;
            QVERIFY(VerifySongBackup(*r.rig.songs, *r.rig.port, dir, differences, error, {}, true));
            QCOMPARE(differences, QStringList{"Slot 7: " + SongRowText(*r.rig.songs, kSlot) +
                                              " differs from 'Song 007.wav'"});
            QCOMPARE(r.dataReads(), 0); // said so from the queries alone
            return;
        }
        else if (use == "backup")
        {
            const SSongBackupResult b = BackupSongs(*r.rig.songs, *r.rig.port, dir, true);
            QVERIFY2(b.status == SongJobStatus::Done, qPrintable(b.error));
            QCOMPARE(b.kept, 0u);
            QCOMPARE(b.songs, 1u);
            QCOMPARE(FileBytes(dir + "/Song 007.wav").mid(kNativeHeader), onPedal);
        }
        else if (use == "delete")
        {
            QCOMPARE(DeleteSongSlot(*r.rig.songs, kSlot), int(SR_OK));
            QVERIFY(!r.rig.songs->song(kSlot)->has_song());
            QCOMPARE(r.newestCopy(), onPedal);
        }
        else
        {
            QCOMPARE(r.import(kSlot, PatternBytes(4032 * 3, 12)), int(SR_OK));
            QCOMPARE(r.newestCopy(), onPedal);
        }
        QVERIFY2(r.dataReads() > 0, "the pedal was not read");
    }

    // Queries per block of each form, and every query within the song's own blocks: PerBlock
    // three per block, Spanning two, for songs of one block, of a run of blocks (odd and
    // even), of blocks apart, and of part of a frame, in each layout.
    void queriesPerBlock_data()
    {
        QTest::addColumn<quint32>("model");
        QTest::addColumn<QVector<quint16>>("chain");
        QTest::addColumn<int>("lessBytes"); // the song ends this much before the chain's end
        // One model of each layout.
        for (quint32 model : {10002u, 10003u, 10006u})
        {
            const std::string name = std::to_string(model);
            QTest::newRow((name + ", one block").c_str()) << model << QVector<quint16>{40} << 0;
            QTest::newRow((name + ", three blocks, the last in part").c_str())
                << model << QVector<quint16>{40, 41, 42} << 100000;
            QTest::newRow((name + ", a run of three").c_str())
                << model << QVector<quint16>{7, 8, 9} << 1000;
            QTest::newRow((name + ", blocks apart and a pair").c_str())
                << model << QVector<quint16>{90, 20, 21, 5} << 0;
            QTest::newRow((name + ", wrapping round").c_str())
                << model << QVector<quint16>{61, 62, 0, 1} << 5000;
        }
    }
    void queriesPerBlock()
    {
        QFETCH(quint32, model);
        QFETCH(QVector<quint16>, chain);
        QFETCH(int, lessBytes);
        SRig r(model);
        const SFixtureLayout &l = r.rig.layout;
        const unsigned frames = (chain.size() * l.bytesPerBlock() - unsigned(lessBytes)) / l.frame;
        const QByteArray song = PatternBytes(frames * l.frame, model + unsigned(lessBytes));
        r.rig.storeSlotSong(0, 0, chain, song);
        QCOMPARE(r.rig.songs->reload(), int(SR_OK));
        QCOMPARE(r.rig.songs->song(0)->get_song_size(), unsigned(song.size()));
        // Read once through the library: it keeps the song from then on.
        QCOMPARE(ReadSlotPeaks(*r.rig.songs, 0), int(SR_OK));

        std::set<quint16> blocks(chain.begin(), chain.end());
        for (ConfirmForm form : {ConfirmForm::PerBlock, ConfirmForm::Spanning})
        {
            r.rig.clearLog();
            QCOMPARE(int(r.confirm(0, form)), int(KnownSongCheck::Confirmed));
            const std::vector<Query> queries = r.dataQueries();
            QCOMPARE(int(queries.size()), chain.size() * (form == ConfirmForm::PerBlock ? 3 : 2));
            for (const Query &q : queries)
            {
                QVERIFY(q.second > 0);
                for (quint32 b = q.first / l.blockSize; b <= (q.first + q.second - 1) / l.blockSize;
                     ++b)
                    QVERIFY2(blocks.count(quint16(b)),
                             qPrintable(QString("a query reaches block %1").arg(b)));
            }
            QCOMPARE(r.dataReads(), 0);
        }
    }

    // The ranges are drawn afresh from the system's generator at every confirmation: the
    // queries of two confirmations of the same song are not the same, past the whole blocks.
    void rangesDifferEachTime()
    {
        SRig r(kTempoBox, true);
        r.write(3, PatternBytes(4032 * 70, 5));
        std::vector<std::vector<Query>> seen;
        for (ConfirmForm form : {ConfirmForm::PerBlock, ConfirmForm::PerBlock,
                                 ConfirmForm::Spanning, ConfirmForm::Spanning})
        {
            r.rig.clearLog();
            QCOMPARE(int(r.confirm(3, form)), int(KnownSongCheck::Confirmed));
            std::vector<Query> ranges;
            for (const Query &q : r.dataQueries())
                if (q.second % r.rig.layout.blockSize != 0)
                    ranges.push_back(q);
            QVERIFY(!ranges.empty());
            seen.push_back(ranges);
        }
        QVERIFY(seen[0] != seen[1]);
        QVERIFY(seen[2] != seen[3]);
    }

    // A checksum query the pedal does not answer as asked is a read failure, not a
    // difference; the next quick verify confirms the slot.
    void unansweredQueryIsReadFailure_data()
    {
        QTest::addColumn<int>("query"); // which of the slot's queries fails, from 1
        QTest::newRow("the first") << 1;
        QTest::newRow("the last") << 4;
    }
    void unansweredQueryIsReadFailure()
    {
        QFETCH(int, query);
        SRig r;
        r.write(4, PatternBytes(4032 * 70, 8));
        const QString dir = r.backups.path() + "/b";
        QVERIFY(BackupSongs(*r.rig.songs, *r.rig.port, dir, false).status == SongJobStatus::Done);
        SSimFault fault;
        fault.fault = SimFault::WrongType;
        fault.when = SimWhen::FlashOp;
        fault.k = unsigned(query);
        r.rig.pedal->addFault(fault);
        QStringList differences;
        QString error;
        QVERIFY(VerifySongBackup(*r.rig.songs, *r.rig.port, dir, differences, error, {}, true));
        QCOMPARE(differences, QStringList{"Slot 5: " + SongResultText(SR_READ_FAILED)});
        QVERIFY(VerifySongBackup(*r.rig.songs, *r.rig.port, dir, differences, error, {}, true));
        QCOMPARE(differences, QStringList());
    }

    // A song of part of a frame imported into a TEMPO BOX: after a reload the slot shows
    // whole frames, and the kept song still stands for it, so the safety copy before a delete
    // reads no song data. An entry kept by an older release with the exact byte count too.
    // Drawn ends that fall inside the frame after the song's end (which holds the part frame)
    // are moved to its edge, and a range that holds it whole still gives the right sum.
    void partFrameSongKnownAfterReload_data()
    {
        QTest::addColumn<bool>("olderEntry");
        QTest::addColumn<bool>("endsInPartFrame");
        QTest::newRow("as kept now") << false << false;
        QTest::newRow("kept with the exact byte count") << true << false;
        QTest::newRow("range ends drawn inside the part frame") << false << true;
        QTest::newRow("the same, kept with the exact byte count") << true << true;
    }
    void partFrameSongKnownAfterReload()
    {
        QFETCH(bool, olderEntry);
        QFETCH(bool, endsInPartFrame);
        SRig r;
        r.rig.songs->set_random_source([] { return 0u; });         // blocks 0 and 1
        const QByteArray song = PatternBytes(4032 * 70 + 999, 21); // 39 bytes of a last frame
        QVERIFY(song.size() % 192 != 0);
        QCOMPARE(r.import(2, song), int(SR_OK));
        QCOMPARE(r.rig.songs->reload(), int(SR_OK));
        const int shown = song.size() / 192 * 192;
        QCOMPARE(int(r.rig.songs->song(2)->get_song_size()), shown);
        SLibraryEntry entry;
        QVERIFY(r.library->find(SlotSongKey(*r.rig.songs, 2), entry));
        QCOMPARE(entry.length, qint64(shown));
        if (olderEntry)
        {
            std::unique_ptr<CSongLibrary::CWriter> writer =
                r.library->begin(1, 3, quint64(song.size() / 3));
            writer->add(reinterpret_cast<const quint8 *>(song.constData()), song.size());
            entry.length = song.size();
            QVERIFY(writer->commit(entry));
            QVERIFY(r.library->find(SlotSongKey(*r.rig.songs, 2), entry));
            QCOMPARE(entry.length, qint64(song.size()));
        }
        if (endsInPartFrame)
        {
            // In the second block the song ends 960 bytes into its 7th page: the draws alternate
            // 64 bytes into the frame after it and a point far beyond.
            const quint32 blockSize = r.rig.layout.blockSize;
            QCOMPARE(r.chainOf(2), (QVector<quint16>{0, 1}));
            const quint64 inFrame = 6 * 4096 + 960 + 64, beyond = 200000;
            r.rig.songs->set_confirm_random_source(
                [=, n = 0]() mutable
                {
                    const quint64 p = n++ % 2 ? beyond : inFrame;
                    return quint32(((p << 32) + blockSize) / (quint64(blockSize) + 1));
                });
        }
        r.rig.clearLog();
        QCOMPARE(int(r.confirm(2, ConfirmForm::Spanning)), int(KnownSongCheck::Confirmed));
        QCOMPARE(DeleteSongSlot(*r.rig.songs, 2), int(SR_OK));
        QCOMPARE(r.dataReads(), 0);
        QCOMPARE(r.newestCopy(), song.left(shown));
    }
};

PENDREL_TEST_MAIN(TestSongConfirmation)
#include "test_song_confirmation.moc"
