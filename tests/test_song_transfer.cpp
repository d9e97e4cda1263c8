// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// Export and import as streams: the bytes they move, stopping them at several points, and
// the one-slot reload after a change.
#include "support/SongFixtures.h"
#include "support/TestSupport.h"
#include "support/WaveFixtures.h"

#include "audio/CWave.h"
#include "base/CEventBase.h"
#include "base/StopRequest.h"
#include "songs/SongCommands.h"

#include <QBuffer>
#include <QDir>
#include <QSaveFile>

#include <cstring>

using namespace WaveFixture;

namespace
{
// Requests a stop when the `stopAt`-th progress event arrives (0: before the transfer).
class CStopper : public QObject
{
public:
    explicit CStopper(int stopAt) : m_nStopAt(stopAt)
    {
        if (stopAt == 0)
            RequestStop();
    }
    void customEvent(QEvent *event) override
    {
        if (event->type() == QEvent::Type(kProgressEventType) && ++m_nSeen == m_nStopAt)
            RequestStop();
    }
    int m_nStopAt;
    int m_nSeen = 0;
};

QByteArray FileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray SlotBytes(CLooperSongList &songs, unsigned slot)
{
    QByteArray out(int(songs.song(slot)->get_song_size()), '\0');
    if (songs.read_song(slot, out.data(), unsigned(out.size()), nullptr) != SR_OK)
        return QByteArray();
    return out;
}

// 16-bit noise: every output sample depends on the interpolation.
QByteArray Noise16(unsigned samples, unsigned seed)
{
    QByteArray b;
    quint32 state = seed;
    for (unsigned i = 0; i < samples; ++i)
    {
        state = state * 1103515245u + 12345u;
        b += Le16(quint16(state >> 16));
    }
    return b;
}

QString Scratch(const QString &name)
{
    return TestDir() + "/" + name;
}
} // namespace

class TestSongTransfer : public QObject
{
    Q_OBJECT
private slots:
    // The stop points count the write's own progress events; the copy kept before an
    // overwrite has its tests elsewhere.
    void initTestCase() { SafetyCopyHooks().keep = false; }

    void init()
    {
        TestPrompts().clear();
        ClearStopRequest();
    }

    // A 48000 Hz stereo file longer than the converter's block, through the pages of a
    // DUAL CYCLER: the pedal holds what the whole-sound conversion gives; the export of it
    // is the whole-sound conversion back to 48000 Hz.
    void streamedBytesMatchTheWholeConversion()
    {
        CSongRig rig(10006);
        QVERIFY(rig.connected());
        QCOMPARE(rig.songs->reload(), int(SR_OK));
        const QByteArray samples = Noise16(2 * 40001, 5);
        const QString path = Scratch("noise.wav");
        QVERIFY(WriteBytes(path, SimpleWav(1, 2, 48000, 16, samples)));

        CWave wave;
        QCOMPARE(ImportSongFromFile(*rig.songs, 10006, 0, wave, path, nullptr), int(SR_OK));
        QCOMPARE(rig.songs->reload_slot(0), int(SR_OK));
        CWave expected;
        QVERIFY(expected.Load(path));
        QVERIFY(expected.Convert(2, 46875));
        // The record keeps whole audio frames of the layout: the rest reads back as zeros.
        const QByteArray stored = SlotBytes(*rig.songs, 0);
        const int size = int(expected.DataSize());
        QCOMPARE(stored.left(size),
                 QByteArray(reinterpret_cast<const char *>(expected.Data()), size));
        QCOMPARE(stored.mid(size), QByteArray(stored.size() - size, '\0'));

        QSaveFile file;
        QVERIFY(OpenExportFile(Scratch("back.wav"), file));
        QCOMPARE(ExportSongToFile(*rig.songs, 10006, 0, file, nullptr), int(SR_OK));
        CWave song;
        song.SetFormat(2, 46875, 24);
        uchar *raw = new uchar[size_t(stored.size())];
        std::memcpy(raw, stored.constData(), size_t(stored.size()));
        song.SetData(raw, quint32(stored.size() / 6));
        QVERIFY(song.Convert(2, 48000));
        QBuffer whole;
        whole.open(QIODevice::WriteOnly);
        QVERIFY(song.Write(whole));
        QCOMPARE(FileBytes(Scratch("back.wav")), whole.data());
    }

    // Stopped before the first page, after the first, late: no file, or the old one intact.
    void exportStops_data()
    {
        QTest::addColumn<int>("stopAt");
        QTest::addColumn<bool>("oldFile");
        QTest::newRow("before it starts, no file") << 0 << false;
        QTest::newRow("after page 1, no file") << 1 << false;
        QTest::newRow("after page 1, old file") << 1 << true;
        QTest::newRow("after page 90, old file") << 90 << true;
    }
    void exportStops()
    {
        QFETCH(int, stopAt);
        QFETCH(bool, oldFile);
        CSongRig rig(10003);
        QVERIFY(rig.connected());
        rig.storeSlotSong(0, 0, {3, 4}, PatternBytes(rig.layout.pageData * 100, 1));
        QCOMPARE(rig.songs->reload(), int(SR_OK));
        const QString dir = Scratch(QString("stop-%1-%2").arg(stopAt).arg(oldFile));
        QVERIFY(QDir().mkpath(dir));
        const QString path = dir + "/song.wav";
        if (oldFile)
            QVERIFY(WriteBytes(path, "the old file"));

        QSaveFile file;
        QVERIFY(OpenExportFile(path, file));
        CStopper stopper(stopAt);
        QCOMPARE(ExportSongToFile(*rig.songs, 10003, 0, file, PostProgressTo(&stopper)),
                 int(SR_STOPPED));
        QCOMPARE(QFile::exists(path), oldFile);
        if (oldFile)
            QCOMPARE(FileBytes(path), QByteArray("the old file"));
        // Nor a half-written file beside it.
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), oldFile ? 1 : 0);
    }

    // Stopped in the data phase (before the first block, after one block): the slot keeps
    // its old song, on flash and in the list. Asked while the last block is written, the
    // record phase has begun and completes: the new song is in.
    void importStops_data()
    {
        QTest::addColumn<int>("stopAt");
        QTest::addColumn<bool>("newSong");
        QTest::newRow("before the first block") << 0 << false;
        QTest::newRow("after block 1 of 3") << 1 << false;
        QTest::newRow("after block 2 of 3") << 2 << false;
        QTest::newRow("after the last block") << 3 << true;
    }
    void importStops()
    {
        QFETCH(int, stopAt);
        QFETCH(bool, newSong);
        CSongRig rig(10002); // TEMPO BOX: 64 pages of 4032 bytes a block
        QVERIFY(rig.connected());
        const QByteArray old = PatternBytes(rig.layout.pageData * 10, 2);
        rig.storeSlotSong(4, 0, {7}, old);
        QCOMPARE(rig.songs->reload(), int(SR_OK));
        const QString rowBefore = SongRowText(*rig.songs, 4);

        // 2.5 blocks of mono 24-bit at the pedal's rate: stored as it is.
        const unsigned frames = 64 * 4032 / 3 * 5 / 2;
        const QByteArray samples = PatternBytes(frames * 3, 9);
        const QString path = Scratch("three-blocks.wav");
        QVERIFY(WriteBytes(path, SimpleWav(1, 1, 46875, 24, samples)));
        CWave wave;
        CStopper stopper(stopAt);
        const int r =
            ImportSongFromFile(*rig.songs, 10002, 4, wave, path, PostProgressTo(&stopper));
        QCOMPARE(r, newSong ? int(SR_OK) : int(SR_STOPPED));

        // What the pedal holds, as a fresh start finds it.
        ClearStopRequest();
        QCOMPARE(rig.songs->reload(), int(SR_OK));
        if (newSong)
            QCOMPARE(SlotBytes(*rig.songs, 4), samples);
        else
        {
            QCOMPARE(SongRowText(*rig.songs, 4), rowBefore);
            QCOMPARE(SlotBytes(*rig.songs, 4), old);
        }
    }

    // After an import into one slot of thirty, loading that slot again reads only its FAT
    // block, and the set of used blocks is what a full reload finds.
    void reloadSlotReadsOneSlot()
    {
        CSongRig rig(10002);
        QVERIFY(rig.connected());
        rig.storeSlotSong(0, 0, {1, 2}, PatternBytes(64 * 4032 + 4032, 3));
        rig.storeSlotSong(7, 0, {9}, PatternBytes(4032 * 2, 4));
        QCOMPARE(rig.songs->reload(), int(SR_OK));
        QVERIFY(WriteBytes(Scratch("small.wav"),
                           SimpleWav(1, 1, 46875, 24, PatternBytes(3 * 5000, 5))));
        CWave wave;
        QCOMPARE(ImportSongFromFile(*rig.songs, 10002, 12, wave, Scratch("small.wav"), nullptr),
                 int(SR_OK));

        rig.clearLog();
        QCOMPARE(rig.songs->reload_slot(12), int(SR_OK));
        const std::vector<SSimOp> ops = rig.flashLog();
        QVERIFY(!ops.empty());
        const quint32 fatStart = rig.layout.fatPageAddress(12, 0);
        const quint32 fatEnd = rig.layout.fatPageAddress(13, 0);
        for (const SSimOp &op : ops)
            QVERIFY2(op.address >= fatStart && op.address < fatEnd,
                     qPrintable(QString::number(op.address, 16)));
        QVERIFY(rig.songs->song(12)->has_song());
        const SongBlockSet afterOne = rig.songs->used_blocks();
        QCOMPARE(rig.songs->reload(), int(SR_OK));
        QVERIFY(afterOne == rig.songs->used_blocks());
        QCOMPARE(int(afterOne.count()), 2 + 1 + 1);
    }
};

PENDREL_TEST_MAIN(TestSongTransfer)
#include "test_song_transfer.moc"
