// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// What the song library saves at a 1 ms link (each reply 1 ms after its request):
//
//   build/bench/bench_song_library
//
// - an import over a full TEMPO BOX slot whose song the library holds (the safety copy comes
//   from the computer after three checksum queries per block) against one without a copy;
// - the second backup of an unchanged 30-song TEMPO BOX against the first;
// - the export of a confirmed song against the same export read from the pedal;
// - the time from Play to the first buffer for a 5-minute DUAL CYCLER song, read from the
//   pedal and from the library.
// Counters: ms of wall time and exchanges of each side, and their ratio.
#include "BenchSupport.h"

#include "device/DeviceModels.h"
#include "library/SafetyCopies.h"
#include "library/SongLibrary.h"
#include "songs/SongBackup.h"
#include "songs/SongCommands.h"
#include "songs/SongPlayer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QTemporaryDir>

#include <vector>

namespace
{
constexpr uint32_t kLatencyUs = 1000;

const SSongFlashLayout &Layout(quint32 model)
{
    return *find_device_model(model)->songLayout;
}

// `blocks` whole blocks of whole frames of pattern audio.
std::vector<uint8_t> Song(quint32 model, unsigned blocks, quint32 seed)
{
    const SSongFlashLayout &l = Layout(model);
    const quint64 bytes =
        quint64(blocks) * l.pagesPerBlock * l.pageDataSize / l.frameSize * l.frameSize;
    std::vector<uint8_t> song(bytes);
    for (auto &b : song)
    {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 24);
    }
    return song;
}

bool Write(SSongBenchRig &rig, unsigned slot, const std::vector<uint8_t> &song)
{
    return rig.songs->write_song(slot, song.data(), unsigned(song.size()), nullptr) == SR_OK &&
           rig.songs->reload() == SR_OK;
}

// Runs `f` at the 1 ms link with a clean log: its wall time in ms and its exchanges.
template <typename F> std::pair<double, double> Measure(SSongBenchRig &rig, F f)
{
    rig.pedal->setLink({kLatencyUs, 0});
    rig.pedal->clearLog();
    QElapsedTimer timer;
    timer.start();
    const bool ok = f();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    const double exchanges = double(rig.pedal->log().size());
    rig.pedal->setLink({0, 0});
    return ok ? std::make_pair(ms, exchanges) : std::make_pair(-1.0, -1.0);
}

void Put(benchmark::State &state, const char *name, std::pair<double, double> m)
{
    state.counters[std::string(name) + "_ms"] = m.first;
    state.counters[std::string(name) + "_exchanges"] = m.second;
}

// The import of a full slot's song over a full slot: with the old song's copy taken from the
// library, and without any copy.
void BM_ImportOverFullSlot(benchmark::State &state)
{
    constexpr quint32 kModel = 10002;
    const SSongFlashLayout &l = Layout(kModel);
    QTemporaryDir tmp;
    CSongLibrary library(tmp.filePath("library"));
    SSongBenchRig rig(kModel);
    rig.songs->set_library(&library);
    const std::vector<uint8_t> old = Song(kModel, l.maxSongBlocks, 1);
    const std::vector<uint8_t> incoming = Song(kModel, l.maxSongBlocks, 2);
    const QString wav = tmp.filePath("in.wav");
    if (!WriteWav24File(wav, 1, l.sampleRate, quint32(incoming.size() / 3),
                        [&](uchar *out, quint32 first, quint32 count)
                        { std::memcpy(out, incoming.data() + quint64(first) * 3, count * 3u); }))
        return state.SkipWithError("cannot write the WAV file");
    SafetyCopyHooks() = SSafetyCopyHooks();
    SafetyCopyHooks().trashDir = tmp.filePath("trash");
    std::pair<double, double> withCopy, withoutCopy;
    for (auto _ : state)
    {
        for (bool copy : {true, false})
        {
            if (rig.songs->reload() != SR_OK || !Write(rig, 0, old))
                return state.SkipWithError("cannot fill the slot");
            SafetyCopyHooks().keep = copy;
            CWave wave;
            const auto m = Measure(
                rig, [&]
                { return ImportSongFromFile(*rig.songs, kModel, 0, wave, wav, nullptr) == SR_OK; });
            (copy ? withCopy : withoutCopy) = m;
        }
    }
    // The copy alone, from the library and read from the pedal, at the same link.
    if (rig.songs->reload() != SR_OK || !Write(rig, 0, old))
        return state.SkipWithError("cannot fill the slot");
    SafetyCopyHooks().keep = true;
    Put(state, "copy_alone",
        Measure(rig, [&] { return KeepSafetyCopy(*rig.songs, 0, nullptr) == SR_OK; }));
    rig.songs->set_library(nullptr);
    Put(state, "copy_alone_read",
        Measure(rig, [&] { return KeepSafetyCopy(*rig.songs, 0, nullptr) == SR_OK; }));
    rig.songs->set_library(&library);
    SafetyCopyHooks() = SSafetyCopyHooks();
    Put(state, "library_copy", withCopy);
    Put(state, "no_copy", withoutCopy);
    state.counters["time_ratio"] = withCopy.first / withoutCopy.first;
    state.counters["song_MiB"] = old.size() / 1048576.0;
}

// The first backup of 30 songs of two blocks (recorded on the pedal: the library knows none),
// then a second of the unchanged pedal into the same folder.
void BM_SecondBackup(benchmark::State &state)
{
    constexpr quint32 kModel = 10002;
    QTemporaryDir tmp;
    CSongLibrary library(tmp.filePath("library"));
    SSongBenchRig rig(kModel);
    if (rig.songs->reload() != SR_OK)
        return state.SkipWithError("reload failed");
    for (unsigned slot = 0; slot < rig.songs->count(); ++slot)
        if (!Write(rig, slot, Song(kModel, 2, 100 + slot)))
            return state.SkipWithError("cannot fill the pedal");
    rig.songs->set_library(&library);
    std::pair<double, double> first, second;
    for (auto _ : state)
    {
        QDir(tmp.filePath("b")).removeRecursively();
        first = Measure(
            rig,
            [&]
            {
                return BackupSongs(*rig.songs, *rig.port, tmp.filePath("b"), false).status ==
                       SongJobStatus::Done;
            });
        second = Measure(rig,
                         [&]
                         {
                             const SSongBackupResult r =
                                 BackupSongs(*rig.songs, *rig.port, tmp.filePath("b"), true);
                             return r.status == SongJobStatus::Done && r.kept == 30;
                         });
    }
    Put(state, "first", first);
    Put(state, "second", second);
    state.counters["time_percent"] = 100 * second.first / first.first;
    state.counters["exchange_percent"] = 100 * second.second / first.second;
}

// A native export of a song of 8 blocks the library holds, against the same read from the
// pedal.
void BM_ExportConfirmed(benchmark::State &state)
{
    constexpr quint32 kModel = 10002;
    QTemporaryDir tmp;
    CSongLibrary library(tmp.filePath("library"));
    SSongBenchRig rig(kModel);
    rig.songs->set_library(&library);
    if (rig.songs->reload() != SR_OK || !Write(rig, 3, Song(kModel, 8, 7)))
        return state.SkipWithError("cannot fill the slot");
    const auto exportOnce = [&](const QString &name)
    {
        QSaveFile file;
        return OpenExportFile(tmp.filePath(name), file) &&
               ExportSongToFile(*rig.songs, kModel, 3, file, nullptr, true) == SR_OK;
    };
    std::pair<double, double> confirmed, read;
    for (auto _ : state)
    {
        confirmed = Measure(rig, [&] { return exportOnce("confirmed.wav"); });
        rig.songs->set_library(nullptr);
        read = Measure(rig, [&] { return exportOnce("read.wav"); });
        rig.songs->set_library(&library);
    }
    Put(state, "confirmed", confirmed);
    Put(state, "read", read);
    state.counters["time_percent"] = 100 * confirmed.first / read.first;
    state.counters["exchange_percent"] = 100 * confirmed.second / read.second;
}

// Stops the player at its first buffer and notes when that came.
class CFirstBufferSink : public IAudioSink
{
public:
    bool start(const SAudioFormat &, QString &) override { return true; }
    bool write(const char *, qint64) override
    {
        if (m_nFirstNs < 0)
            m_nFirstNs = m_timer.nsecsElapsed();
        if (m_pPlayer)
            m_pPlayer->stop();
        return true;
    }
    void stopOutput() override {}

    QElapsedTimer m_timer;
    qint64 m_nFirstNs = -1;
    CSongPlayer *m_pPlayer = nullptr;
};

// From Play to the first buffer for a 5-minute DUAL CYCLER song, read from the pedal and
// played from the library (the first block's three checksum queries first).
void BM_FirstPlayBuffer(benchmark::State &state)
{
    constexpr quint32 kModel = 10006;
    const SSongFlashLayout &l = Layout(kModel);
    QTemporaryDir tmp;
    CSongLibrary library(tmp.filePath("library"));
    SSongBenchRig rig(kModel);
    rig.songs->set_library(&library);
    const quint64 perSecond = quint64(l.channels) * 3 * l.sampleRate;
    const unsigned blocks = unsigned((300 * perSecond + l.pageDataSize * l.pagesPerBlock - 1) /
                                     (quint64(l.pageDataSize) * l.pagesPerBlock));
    if (rig.songs->reload() != SR_OK || !Write(rig, 0, Song(kModel, blocks, 5)))
        return state.SkipWithError("cannot fill the slot");
    double fromPedalMs = -1, fromLibraryMs = -1;
    for (auto _ : state)
    {
        for (bool fromLibrary : {false, true})
        {
            rig.songs->set_library(fromLibrary ? &library : nullptr);
            CFirstBufferSink sink;
            CSongPlayer player(sink);
            sink.m_pPlayer = &player;
            rig.pedal->setLink({kLatencyUs, 0});
            sink.m_timer.start();
            player.play(*rig.songs, 0);
            rig.pedal->setLink({0, 0});
            (fromLibrary ? fromLibraryMs : fromPedalMs) = sink.m_nFirstNs / 1e6;
        }
    }
    state.counters["from_pedal_ms"] = fromPedalMs;
    state.counters["from_library_ms"] = fromLibraryMs;
    state.counters["song_s"] = double(rig.songs->song(0)->get_song_size()) / double(perSecond);
}

BENCHMARK(BM_ImportOverFullSlot)->Apply(OnceInMs);
BENCHMARK(BM_SecondBackup)->Apply(OnceInMs);
BENCHMARK(BM_ExportConfirmed)->Apply(OnceInMs);
BENCHMARK(BM_FirstPlayBuffer)->Apply(OnceInMs);
} // namespace

int main(int argc, char **argv)
{
    QLoggingCategory::setFilterRules("*.debug=false");
    return RunBenchmarks(argc, argv);
}
