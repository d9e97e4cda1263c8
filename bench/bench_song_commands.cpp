// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// Export and import of a song of the largest size a model takes, through the song command
// steps and the simulated pedal, over a link with a fixed reply latency (0 or 1 ms).
//
//   build/bench/bench_song_commands
//
// Each run reports the exchanges it took, the ideal time (exchanges x latency) and the
// song's size. Export includes the conversion to 48000 Hz and writing the file; import
// includes loading the 48000 Hz file and converting it.
#include "BenchSupport.h"

#include "audio/CWave.h"
#include "base/Locations.h"
#include "device/DeviceModels.h"
#include "songs/SongCommands.h"

#include <QFile>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QTemporaryDir>

#include <vector>

namespace
{
const SSongFlashLayout &LayoutOf(quint32 model)
{
    return *find_device_model(model)->songLayout;
}

// Frames of the largest song at the pedal's rate.
quint32 LargestFrames(quint32 model)
{
    const SSongFlashLayout &l = LayoutOf(model);
    const quint64 bytes = quint64(l.maxSongBlocks) * l.pagesPerBlock * l.pageDataSize;
    return quint32(bytes / (l.channels * 3));
}

using SBenchRig = SSongBenchRig;

// A 48000 Hz 24-bit WAV file that converts to at most `pedalFrames` frames.
bool WriteInputFile(const QString &path, quint16 channels, quint32 pedalFrames)
{
    const quint32 frames = quint32(quint64(pedalFrames - 2) * 48000 / 46875);
    const quint32 frameBytes = channels * 3u;
    const quint32 n = frames * frameBytes;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    uchar h[44];
    WavHeader24(h, channels, 48000, n);
    file.write(reinterpret_cast<const char *>(h), sizeof h);
    std::vector<char> chunk(1 << 20);
    quint64 left = n;
    quint32 x = 12345;
    while (left > 0)
    {
        const size_t part = size_t(std::min<quint64>(left, chunk.size()));
        for (size_t i = 0; i < part; ++i)
        {
            x = x * 1103515245u + 12345u;
            chunk[i] = char(x >> 24);
        }
        file.write(chunk.data(), qint64(part));
        left -= part;
    }
    return file.error() == QFile::NoError;
}

void Report(benchmark::State &state, SBenchRig &rig, uint32_t latencyUs, double bytes)
{
    ReportExchanges(state, rig.pedal->log().size(), latencyUs);
    state.counters["song_MiB"] = bytes / (1024.0 * 1024.0);
}

// Untimed: reloads the song list at full speed, then puts the link in place for the timed
// part. False after reporting the error.
bool PrepareRun(benchmark::State &state, SBenchRig &rig, uint32_t latencyUs)
{
    rig.pedal->setLink({0, 0});
    if (rig.songs->reload() != SR_OK)
    {
        state.SkipWithError("reload failed");
        return false;
    }
    rig.pedal->setLink({latencyUs, 0});
    rig.pedal->clearLog();
    return true;
}

void BM_ImportLargest(benchmark::State &state)
{
    const auto model = quint32(state.range(0));
    const auto latencyUs = uint32_t(state.range(1));
    const SSongFlashLayout &layout = LayoutOf(model);
    QTemporaryDir dir;
    const QString input = dir.filePath("largest.wav");
    if (!WriteInputFile(input, quint16(layout.channels), LargestFrames(model)))
    {
        state.SkipWithError("cannot write the input file");
        return;
    }
    SBenchRig rig(model);
    double bytes = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        if (!PrepareRun(state, rig, latencyUs))
            return;
        CWave wave;
        state.ResumeTiming();
        const int r = ImportSongFromFile(*rig.songs, model, 0, wave, input, nullptr);
        if (r != SR_OK)
        {
            state.SkipWithError("import failed");
            return;
        }
        bytes = double(wave.DataSize());
    }
    Report(state, rig, latencyUs, bytes);
}

void BM_ExportLargest(benchmark::State &state)
{
    const auto model = quint32(state.range(0));
    const auto latencyUs = uint32_t(state.range(1));
    const SSongFlashLayout &layout = LayoutOf(model);
    QTemporaryDir dir;
    SBenchRig rig(model);
    // Put the largest song in at full speed first.
    {
        const quint64 size = quint64(LargestFrames(model)) * layout.channels * 3;
        std::vector<uint8_t> song(size);
        quint32 x = 777;
        for (auto &b : song)
        {
            x = x * 1103515245u + 12345u;
            b = uint8_t(x >> 24);
        }
        if (rig.songs->reload() != SR_OK ||
            rig.songs->write_song(0, song.data(), unsigned(size), nullptr) != SR_OK ||
            rig.songs->reload() != SR_OK)
        {
            state.SkipWithError("cannot store the song");
            return;
        }
    }
    rig.pedal->setLink({latencyUs, 0});
    rig.pedal->clearLog();
    const QString output = dir.filePath("export.wav");
    for (auto _ : state)
    {
        QSaveFile file;
        if (!OpenExportFile(output, file) ||
            ExportSongToFile(*rig.songs, model, 0, file, nullptr) != SR_OK)
        {
            state.SkipWithError("export failed");
            return;
        }
    }
    Report(state, rig, latencyUs, double(rig.songs->song(0)->get_song_size()));
}

// An import over a slot that holds the largest song, with and without the safety copy kept
// first (third argument 1 and 0): the difference is what the copy costs.
void BM_ImportOverFullSlot(benchmark::State &state)
{
    const auto model = quint32(state.range(0));
    const auto latencyUs = uint32_t(state.range(1));
    const SSongFlashLayout &layout = LayoutOf(model);
    QTemporaryDir dir;
    // The copies and the settings they touch stay in the temporary folder.
    Locations::SetBaseDir(dir.path());
    SafetyCopyHooks().keep = state.range(2) != 0;
    const QString input = dir.filePath("largest.wav");
    if (!WriteInputFile(input, quint16(layout.channels), LargestFrames(model)))
    {
        state.SkipWithError("cannot write the input file");
        return;
    }
    SBenchRig rig(model);
    CWave wave;
    if (rig.songs->reload() != SR_OK ||
        ImportSongFromFile(*rig.songs, model, 0, wave, input, nullptr) != SR_OK)
    {
        state.SkipWithError("cannot store the song");
        return;
    }
    double bytes = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        if (!PrepareRun(state, rig, latencyUs))
            return;
        state.ResumeTiming();
        if (ImportSongFromFile(*rig.songs, model, 0, wave, input, nullptr) != SR_OK)
        {
            state.SkipWithError("import failed");
            return;
        }
        bytes = double(rig.songs->song(0)->get_song_size());
    }
    Report(state, rig, latencyUs, bytes);
    SafetyCopyHooks() = SSafetyCopyHooks();
    Locations::SetBaseDir(QString());
}

// TEMPO BOX (FAT pages, 160 blocks of 4032-byte pages) and DUAL CYCLER (loop records,
// verified writes, 650 blocks of 4092-byte pages).
void Models(benchmark::internal::Benchmark *b)
{
    for (int64_t model : {10002, 10006})
        for (int64_t latency : {0, 1000})
            b->Args({model, latency});
}
BENCHMARK(BM_ExportLargest)->Apply(Models)->Apply(OnceInMs);
BENCHMARK(BM_ImportOverFullSlot)->ArgsProduct({{10002, 10006}, {0, 1000}, {0, 1}})->Apply(OnceInMs);
BENCHMARK(BM_ImportLargest)->Apply(Models)->Apply(OnceInMs);
} // namespace

int main(int argc, char **argv)
{
    // The stores trace every block and page; printing them would be timed too.
    QLoggingCategory::setFilterRules("*.debug=false");
    return RunBenchmarks(argc, argv);
}
