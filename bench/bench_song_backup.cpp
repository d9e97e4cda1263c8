// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// A whole TEMPO BOX (30 slots, a song of two blocks in each) backed up and restored, against
// the same 30 songs moved one at a time through the single export (--native) and import
// steps, over a link with a fixed reply latency (0 or 1 ms).
//
//   build/bench/bench_song_backup
//
// The restore goes into an empty pedal and reads every slot back; the single imports reload
// after each song, as the window does.
#include "BenchSupport.h"

#include "audio/CWave.h"
#include "device/DeviceModels.h"
#include "songs/SongBackup.h"
#include "songs/SongCommands.h"

#include <QDir>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QTemporaryDir>

#include <vector>

namespace
{
constexpr quint32 kModel = 10002;
constexpr unsigned kBlocksPerSong = 2;

unsigned SongBytes()
{
    const SSongFlashLayout &l = *find_device_model(kModel)->songLayout;
    // Whole records, just inside the blocks.
    return (kBlocksPerSong * l.pagesPerBlock * l.pageDataSize) / l.frameSize * l.frameSize;
}

bool FillPedal(SSongBenchRig &rig)
{
    rig.pedal->setLink({0, 0});
    if (rig.songs->reload() != SR_OK)
        return false;
    std::vector<uint8_t> song(SongBytes());
    quint32 x = 4242;
    for (unsigned slot = 0; slot < rig.songs->count(); ++slot)
    {
        for (auto &b : song)
        {
            x = x * 1103515245u + 12345u;
            b = uint8_t(x >> 24);
        }
        if (rig.songs->write_song(slot, song.data(), unsigned(song.size()), nullptr) != SR_OK ||
            rig.songs->reload() != SR_OK)
            return false;
    }
    return true;
}

// A backup folder of the full pedal, made at full speed.
bool MakeBackup(const QString &dir)
{
    SSongBenchRig source(kModel);
    return FillPedal(source) &&
           BackupSongs(*source.songs, *source.port, dir, true).status == SongJobStatus::Done;
}

// A new, empty pedal in place of the rig's, loaded at full speed, then at `latencyUs` with
// a clean log.
bool PlugEmptyPedal(SSongBenchRig &rig, uint32_t latencyUs)
{
    rig.pedal = std::make_shared<CPedalSimulator>(kModel);
    rig.port->close();
    rig.backend.plug(rig.pedal);
    rig.port->connect(0);
    if (rig.songs->reload() != SR_OK)
        return false;
    rig.pedal->setLink({latencyUs, 0});
    rig.pedal->clearLog();
    return true;
}

void Report(benchmark::State &state, SSongBenchRig &rig, uint32_t latencyUs)
{
    ReportExchanges(state, rig.pedal->log().size(), latencyUs);
    state.counters["songs"] = double(rig.songs->count());
    state.counters["song_KiB"] = SongBytes() / 1024.0;
}

void BM_Backup(benchmark::State &state)
{
    const auto latencyUs = uint32_t(state.range(0));
    SSongBenchRig rig(kModel);
    if (!FillPedal(rig))
        return state.SkipWithError("cannot fill the pedal");
    QTemporaryDir tmp;
    rig.pedal->setLink({latencyUs, 0});
    rig.pedal->clearLog();
    for (auto _ : state)
        if (BackupSongs(*rig.songs, *rig.port, tmp.filePath("b"), true).status !=
            SongJobStatus::Done)
            return state.SkipWithError("backup failed");
    Report(state, rig, latencyUs);
}

void BM_SingleExports(benchmark::State &state)
{
    const auto latencyUs = uint32_t(state.range(0));
    SSongBenchRig rig(kModel);
    if (!FillPedal(rig))
        return state.SkipWithError("cannot fill the pedal");
    QTemporaryDir tmp;
    rig.pedal->setLink({latencyUs, 0});
    rig.pedal->clearLog();
    for (auto _ : state)
        for (unsigned slot = 0; slot < rig.songs->count(); ++slot)
        {
            QSaveFile file;
            if (!OpenExportFile(tmp.filePath(SongFileName(slot)), file) ||
                ExportSongToFile(*rig.songs, kModel, slot, file, nullptr, true) != SR_OK)
                return state.SkipWithError("export failed");
        }
    Report(state, rig, latencyUs);
}

void BM_Restore(benchmark::State &state)
{
    const auto latencyUs = uint32_t(state.range(0));
    QTemporaryDir tmp;
    const QString dir = tmp.filePath("b");
    if (!MakeBackup(dir))
        return state.SkipWithError("cannot make the backup");
    SSongBenchRig rig(kModel);
    for (auto _ : state)
    {
        state.PauseTiming();
        if (!PlugEmptyPedal(rig, latencyUs))
            return state.SkipWithError("reload failed");
        state.ResumeTiming();
        SRestorePlan plan;
        QString error;
        if (!PlanSongRestore(*rig.songs, *rig.port, dir, false, plan, error) ||
            !RunSongRestore(*rig.songs, *rig.port, plan).ok())
            return state.SkipWithError("restore failed");
    }
    Report(state, rig, latencyUs);
}

void BM_SingleImports(benchmark::State &state)
{
    const auto latencyUs = uint32_t(state.range(0));
    QTemporaryDir tmp;
    const QString dir = tmp.filePath("b");
    if (!MakeBackup(dir))
        return state.SkipWithError("cannot make the backup");
    SSongBenchRig rig(kModel);
    for (auto _ : state)
    {
        state.PauseTiming();
        if (!PlugEmptyPedal(rig, latencyUs))
            return state.SkipWithError("reload failed");
        state.ResumeTiming();
        CWave wave;
        for (unsigned slot = 0; slot < rig.songs->count(); ++slot)
            if (ImportSongFromFile(*rig.songs, kModel, slot, wave,
                                   QDir(dir).filePath(SongFileName(slot)), nullptr) != SR_OK ||
                rig.songs->reload() != SR_OK)
                return state.SkipWithError("import failed");
    }
    Report(state, rig, latencyUs);
}

void Latencies(benchmark::internal::Benchmark *b)
{
    for (int64_t latency : {0, 1000})
        b->Args({latency});
}
BENCHMARK(BM_Backup)->Apply(Latencies)->Apply(OnceInMs);
BENCHMARK(BM_SingleExports)->Apply(Latencies)->Apply(OnceInMs);
BENCHMARK(BM_Restore)->Apply(Latencies)->Apply(OnceInMs);
BENCHMARK(BM_SingleImports)->Apply(Latencies)->Apply(OnceInMs);
} // namespace

int main(int argc, char **argv)
{
    QLoggingCategory::setFilterRules("*.debug=false");
    return RunBenchmarks(argc, argv);
}
