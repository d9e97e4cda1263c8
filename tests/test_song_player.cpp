// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// Play against the simulated pedal through a test sink: sound is handed over while the song is
// still being read, it is the exported song converted for playback, a stop ends the reading
// at once, a confirmed song plays from the library, and no output changes nothing.
#include "support/SongFixtures.h"
#include "support/TestSupport.h"
#include "support/WaveFixtures.h"

#include "audio/AudioSink.h"
#include "audio/CWave.h"
#include "audio/HighQualityConverter.h"
#include "library/SongLibrary.h"
#include "songs/KnownSongs.h"
#include "songs/SongCommands.h"
#include "songs/SongPlayer.h"

#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace
{
constexpr quint32 kDual = 10006; // DUAL CYCLER: one slot, stereo

// Records what it is given; `onWrite` runs on each buffer (a test's stop).
class CTestSink : public IAudioSink
{
public:
    bool start(const SAudioFormat &f, QString &error) override
    {
        if (!m_bAvailable)
        {
            error = "no device in this test";
            return false;
        }
        format = f;
        started = true;
        return true;
    }
    bool write(const char *data, qint64 length) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (stopped)
            return false;
        if (++writes == refuse)
            return false;
        bytes.append(data, int(length));
        const int n = ++buffers;
        if (onWrite)
            onWrite(n);
        return true;
    }
    void drain() override { finished = true; }
    void stopOutput() override
    {
        stopped = true; // no lock: stop() may come from within write()
    }

    bool m_bAvailable = true;
    SAudioFormat format;
    bool started = false, finished = false;
    std::atomic<bool> stopped{false};
    QByteArray bytes;
    std::atomic<int> buffers{0};
    std::function<void(int)> onWrite;
    int refuse = 0; // the write of this number (from 1) is refused, the others taken
    int writes = 0;

private:
    std::mutex m_mutex;
};

int DataReads(const CSongRig &rig)
{
    int n = 0;
    for (const SSimOp &op : rig.flashLog())
        n += op.kind == SimExchange::Read &&
                     op.address < rig.layout.dataBlocks * rig.layout.blockSize
                 ? 1
                 : 0;
    return n;
}

int Checksums(const CSongRig &rig)
{
    int n = 0;
    for (const SSimOp &op : rig.flashLog())
        n += op.kind == SimExchange::Checksum ? 1 : 0;
    return n;
}

// A stereo song of `blocks` whole blocks (and a bit) in slot 0, recorded on the pedal.
QByteArray StoreSong(CSongRig &rig, unsigned blocks)
{
    const unsigned bytes = (blocks * rig.layout.bytesPerBlock() + 7 * 6) / 6 * 6;
    const QByteArray song = PatternBytes(bytes, 3);
    QVector<quint16> chain;
    for (unsigned b = 0; b <= blocks; ++b)
        chain << quint16(100 + b);
    rig.storeSlotSong(0, 0, chain, song);
    return song;
}

// The exported native song converted as playback needs: the whole file through the standard
// conversion to 48000 Hz, each 24-bit sample cut to its upper 16 bits.
QByteArray PlaybackBytesOfExport(CSongRig &rig, const QString &dir)
{
    const QString path = dir + "/native.wav";
    QSaveFile file;
    if (!OpenExportFile(path, file) ||
        ExportSongToFile(*rig.songs, rig.layout.modelId, 0, file, ProgressFn(), true) != SR_OK)
        return "export failed";
    CWave wave;
    if (!wave.Load(path) ||
        !ConvertWave(wave, wave.Format().nChannels, 48000, ConversionQuality::Standard, nullptr))
        return "conversion failed";
    const uchar *samples = wave.Data();
    const qint64 count = qint64(wave.DataSize()) / 3;
    QByteArray out(int(count * 2), 0);
    for (qint64 i = 0; i < count; ++i)
    {
        out[int(2 * i)] = char(samples[3 * i + 1]);
        out[int(2 * i + 1)] = char(samples[3 * i + 2]);
    }
    return out;
}
} // namespace

class TestSongPlayer : public QObject
{
    Q_OBJECT
private slots:
    // The first buffer reaches the sink after a page or so, long before the song is read;
    // what the sink got in all is the exported song converted for playback.
    void playsWhileReading()
    {
        CSongRig rig(kDual, 100);
        const QByteArray song = StoreSong(rig, 3);
        QCOMPARE(rig.songs->reload(), int(SR_OK));
        CTestSink sink;
        int readsAtFirst = -1;
        sink.onWrite = [&](int n)
        {
            if (n == 1)
                readsAtFirst = DataReads(rig);
        };
        CSongPlayer player(sink);
        rig.clearLog();
        QCOMPARE(player.play(*rig.songs, 0), int(SR_OK));
        QVERIFY(player.state() == CSongPlayer::State::Done);
        const int allReads = DataReads(rig);
        QVERIFY2(readsAtFirst >= 1 && readsAtFirst * 10 < allReads,
                 qPrintable(QString("%1 of %2").arg(readsAtFirst).arg(allReads)));
        QVERIFY(player.bytesReadAtFirstBuffer() < song.size() / 10);
        QVERIFY(sink.finished);
        QCOMPARE(sink.format.sampleRate, 48000u);
        QCOMPARE(sink.format.channels, quint16(2));
        QCOMPARE(sink.format.bitsPerSample, quint16(16));

        QTemporaryDir dir;
        const QByteArray expected = PlaybackBytesOfExport(rig, dir.path());
        QVERIFY(expected.size() > 1000);
        QCOMPARE(sink.bytes.size(), expected.size());
        QVERIFY(sink.bytes == expected);
        QCOMPARE(player.bytesHanded(), qint64(expected.size()));
    }

    // A stop ends the read before its next page, whether it comes from the sink's thread or
    // from another; the player says Stopped and the sink is stopped.
    void stopEndsAtOnce_data()
    {
        QTest::addColumn<bool>("otherThread");
        QTest::newRow("from the playing thread") << false;
        QTest::newRow("from another thread") << true;
    }
    void stopEndsAtOnce()
    {
        QFETCH(bool, otherThread);
        CSongRig rig(kDual, 100);
        const QByteArray song = StoreSong(rig, 3);
        QCOMPARE(rig.songs->reload(), int(SR_OK));
        rig.pedal->setLink({1000, 0}); // 1 ms a reply
        CTestSink sink;
        CSongPlayer player(sink);
        std::atomic<int> readsAtStop{-1};
        std::thread stopper;
        if (otherThread)
            stopper = std::thread(
                [&]
                {
                    while (sink.buffers.load() < 3)
                        std::this_thread::yield();
                    readsAtStop = DataReads(rig);
                    player.stop();
                });
        else
            sink.onWrite = [&](int n)
            {
                if (n != 3)
                    return;
                readsAtStop = DataReads(rig);
                player.stop();
            };
        rig.clearLog();
        const int r = player.play(*rig.songs, 0);
        if (stopper.joinable())
            stopper.join();
        QCOMPARE(r, int(SR_STOPPED));
        QVERIFY(player.state() == CSongPlayer::State::Stopped);
        QVERIFY(sink.stopped);
        QVERIFY(!sink.finished);
        // From the playing thread not one page more; from another at most the page in flight
        // (read in chunks of 1009 bytes). At 1 ms a reply that is within a few milliseconds.
        const int chunksPerPage = int((rig.layout.pageData + 1008) / 1009);
        const int after = DataReads(rig) - readsAtStop.load();
        QVERIFY2(after <= (otherThread ? chunksPerPage : 0), qPrintable(QString::number(after)));
        // How far it read before the sound started depends on the read rate it measured (a
        // loaded machine reads slower); it stopped well before the song's end all the same.
        const int songChunks =
            int((song.size() + rig.layout.pageData - 1) / rig.layout.pageData) * chunksPerPage;
        QVERIFY2(DataReads(rig) < songChunks / 2,
                 qPrintable(QString("%1 of %2").arg(DataReads(rig)).arg(songChunks)));
    }

    // A song the pedal confirms plays from the library: no song read, the same sound.
    void confirmedSongPlaysFromLibrary()
    {
        CSongRig rig(kDual, 100);
        StoreSong(rig, 2);
        QTemporaryDir dir;
        CSongLibrary library(dir.path() + "/library");
        rig.songs->set_library(&library);
        QCOMPARE(rig.songs->reload(), int(SR_OK));
        CTestSink first;
        CSongPlayer reading(first);
        QCOMPARE(reading.play(*rig.songs, 0), int(SR_OK)); // read, and kept
        rig.clearLog();
        CTestSink second;
        int queriesAtFirst = -1;
        second.onWrite = [&](int n)
        {
            if (n == 1)
                queriesAtFirst = Checksums(rig);
        };
        CSongPlayer fromLibrary(second);
        QCOMPARE(fromLibrary.play(*rig.songs, 0), int(SR_OK));
        QCOMPARE(DataReads(rig), 0);
        QCOMPARE(queriesAtFirst, 3); // the sound starts once the first block stands
        QCOMPARE(Checksums(rig), 9); // three queries per block
        QVERIFY(second.bytes == first.bytes);
    }

    // A block changed behind the program's back, late in the song: the library plays up to
    // it, the pedal gives the rest; the sound is the pedal's song.
    void changedBlockFallsBackToThePedal()
    {
        CSongRig rig(kDual, 100);
        StoreSong(rig, 2);
        QTemporaryDir dir;
        CSongLibrary library(dir.path() + "/library");
        rig.songs->set_library(&library);
        QCOMPARE(rig.songs->reload(), int(SR_OK));
        CTestSink first;
        CSongPlayer reading(first);
        QCOMPARE(reading.play(*rig.songs, 0), int(SR_OK));
        StoreFlash(*rig.pedal, rig.layout.pageAddress(101, 3) + 5, QByteArray(3, '\x7f'));
        rig.songs->set_library(nullptr);
        const QByteArray expected = PlaybackBytesOfExport(rig, dir.path());
        rig.songs->set_library(&library);
        rig.clearLog();
        CTestSink second;
        CSongPlayer player(second);
        QCOMPARE(player.play(*rig.songs, 0), int(SR_OK));
        QVERIFY(DataReads(rig) > 0);
        QVERIFY(second.bytes != first.bytes);
        QCOMPARE(second.bytes.size(), expected.size());
        QVERIFY(second.bytes == expected);
    }

    // The output refuses a buffer while the library's copy plays: Play fails, and the
    // copy, which is fine, stays.
    void refusedBufferFailsAndKeepsTheCopy()
    {
        CSongRig rig(kDual, 100);
        StoreSong(rig, 2);
        QTemporaryDir dir;
        CSongLibrary library(dir.path() + "/library");
        rig.songs->set_library(&library);
        QCOMPARE(rig.songs->reload(), int(SR_OK));
        CTestSink first;
        QCOMPARE(CSongPlayer(first).play(*rig.songs, 0), int(SR_OK));
        CTestSink refusing;
        refusing.refuse = 2;
        CSongPlayer player(refusing);
        QCOMPARE(player.play(*rig.songs, 0), kSongFileFailed);
        QVERIFY(player.state() == CSongPlayer::State::Failed);
        SLibraryEntry entry;
        QVERIFY(library.find(SlotSongKey(*rig.songs, 0), entry));
        QVERIFY(library.checkSong(entry));
    }

    // The library's copy is checked before it plays: a damaged one is not played, the pedal
    // is read instead and its song kept in the copy's place; a good one is kept.
    void copyCheckedAsItPlays_data()
    {
        QTest::addColumn<bool>("damaged");
        QTest::newRow("damaged") << true;
        QTest::newRow("intact") << false;
    }
    void copyCheckedAsItPlays()
    {
        QFETCH(bool, damaged);
        CSongRig rig(kDual, 100);
        StoreSong(rig, 2);
        QTemporaryDir dir;
        CSongLibrary library(dir.path() + "/library");
        rig.songs->set_library(&library);
        QCOMPARE(rig.songs->reload(), int(SR_OK));
        CTestSink first;
        QCOMPARE(CSongPlayer(first).play(*rig.songs, 0), int(SR_OK));
        const SSongKey key = SlotSongKey(*rig.songs, 0);
        if (damaged)
        {
            QFile file(library.songPath(key));
            QVERIFY(file.open(QIODevice::ReadWrite));
            file.seek(500);
            file.write("X");
        }
        rig.clearLog();
        CTestSink second;
        QCOMPARE(CSongPlayer(second).play(*rig.songs, 0), int(SR_OK));
        // A damaged copy no longer agrees with the sums it was kept with: the pedal is read.
        QCOMPARE(DataReads(rig) > 0, damaged);
        SLibraryEntry entry;
        QVERIFY(library.find(key, entry));
        // Either way the library ends with a good copy: the one it had, or the pedal's.
        QVERIFY(entry.holdsSong());
        QVERIFY(library.checkSong(entry));
    }

    // No output: a clear text, nothing read.
    void noAudioOutput()
    {
        CSongRig rig(kDual, 100);
        StoreSong(rig, 1);
        QCOMPARE(rig.songs->reload(), int(SR_OK));
        CTestSink sink;
        sink.m_bAvailable = false;
        CSongPlayer player(sink);
        rig.clearLog();
        QCOMPARE(player.play(*rig.songs, 0), kSongFileFailed);
        QVERIFY(player.state() == CSongPlayer::State::Failed);
        QCOMPARE(player.error(), QString("No audio output is available: no device in this test"));
        QCOMPARE(DataReads(rig), 0);
    }

    // A file (a safety copy, one about to be imported) plays the same way.
    void playsAFile()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + "/in.wav";
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(WaveFixture::SimpleWav(1, 2, 44100, 16, PatternBytes(4 * 30000, 8)));
        file.close();
        CTestSink sink;
        CSongPlayer player(sink);
        QCOMPARE(player.playFile(path), int(SR_OK));
        CWave wave;
        QVERIFY(wave.Load(path) &&
                ConvertWave(wave, 2, 48000, ConversionQuality::Standard, nullptr));
        QCOMPARE(qint64(sink.bytes.size()), qint64(wave.DataSize()) / 3 * 2);
        QVERIFY(sink.buffers.load() > 1);
    }

    // When the sound may start: once the rest, at the rate read so far and with a margin,
    // comes before the sound reaches it. A song of 10 s of sound (1 000 000 bytes at
    // 100 000 bytes a second).
    void readyToSound_data()
    {
        QTest::addColumn<qint64>("read");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<bool>("ready");
        QTest::newRow("reading twice as fast as playing") << qint64(20000) << 0.1 << true;
        QTest::newRow("slower, first page") << qint64(5000) << 0.1 << false;
        QTest::newRow("slower, too early") << qint64(350000) << 4.375 << false;
        QTest::newRow("slower, rest in time") << qint64(450000) << 5.625 << true;
        QTest::newRow("as fast as playing, no margin") << qint64(100000) << 1.0 << false;
        QTest::newRow("all read") << qint64(1000000) << 60.0 << true;
        QTest::newRow("nothing read yet") << qint64(0) << 0.5 << false;
    }
    void readyToSound()
    {
        QFETCH(qint64, read);
        QFETCH(double, seconds);
        QFETCH(bool, ready);
        QCOMPARE(CSongPlayer::ReadyToSound(read, 1000000, seconds, 100000.0), ready);
    }
};

PENDREL_TEST_MAIN(TestSongPlayer)
#include "test_song_player.moc"
