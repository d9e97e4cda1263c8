// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// Conversion speed and import memory of the WAV codec on a ten-minute stereo 48000 Hz
// 24-bit sound converted to the pedal's 46875 Hz.
//
//   build/bench/bench_wave
//
// BM_Convert reports frames per second (source frames). BM_ImportPeakMemory writes such a
// file, then loads and converts it whole in a child process and reports the child's peak
// resident size against the input and output sizes. (The import itself converts a block at
// a time: bench_transfer.)

#include "BenchSupport.h"

#include "audio/CWave.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace
{
constexpr quint32 kRate = 48000;
constexpr quint32 kFrames = kRate * 600; // ten minutes
constexpr quint32 kFrameBytes = 6;

// A test signal: two ramps that wrap, so every byte changes.
void FillFrames(uchar *out, quint32 first, quint32 count)
{
    for (quint32 i = 0; i < count; ++i)
    {
        const quint32 f = first + i;
        const quint32 l = (f * 977u) & 0xFFFFFF;
        const quint32 r = (f * 3301u + 12345u) & 0xFFFFFF;
        uchar *p = out + size_t(i) * kFrameBytes;
        p[0] = uchar(l);
        p[1] = uchar(l >> 8);
        p[2] = uchar(l >> 16);
        p[3] = uchar(r);
        p[4] = uchar(r >> 8);
        p[5] = uchar(r >> 16);
    }
}

void BM_Convert(benchmark::State &state)
{
    std::vector<uchar> source(size_t(kFrames) * kFrameBytes);
    FillFrames(source.data(), 0, kFrames);
    for (auto _ : state)
    {
        state.PauseTiming();
        CWave wave;
        wave.SetFormat(2, kRate, 24);
        uchar *data = new uchar[source.size()];
        std::memcpy(data, source.data(), source.size());
        wave.SetData(data, kFrames);
        state.ResumeTiming();
        const bool ok = wave.Convert(2, 46875);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(wave.Data());
    }
    state.counters["frames/s"] =
        benchmark::Counter(double(kFrames) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Convert)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

bool WriteTestFile(const QString &path)
{
    return WriteWav24File(path, 2, kRate, kFrames, FillFrames);
}

// Peak resident size in bytes of a child that runs `work`.
long ChildPeakBytes(bool (*work)(const QString &), const QString &path)
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(work(path) ? 0 : 1);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss * 1024L;
}

bool Nothing(const QString &)
{
    return true;
}

bool ImportLikeTheWindow(const QString &path)
{
    CWave wave;
    return wave.Load(path) && wave.Convert(2, 46875) && wave.Frames() > 0;
}

void BM_ImportPeakMemory(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("ten-minutes.wav");
    if (!WriteTestFile(path))
    {
        state.SkipWithError("cannot write the test file");
        return;
    }
    long baseline = 0;
    long peak = 0;
    for (auto _ : state)
    {
        baseline = ChildPeakBytes(Nothing, path);
        peak = ChildPeakBytes(ImportLikeTheWindow, path);
    }
    if (peak < 0 || baseline < 0)
    {
        state.SkipWithError("the import failed");
        return;
    }
    const double mb = 1024.0 * 1024.0;
    const double input = double(kFrames) * kFrameBytes;
    // 1 + ceil((n - 1) x 46875 / 48000) frames at most; the final count is one fewer or equal.
    const double output = (double(kFrames) * 46875 / 48000) * kFrameBytes;
    state.counters["input_MiB"] = input / mb;
    state.counters["output_MiB"] = output / mb;
    state.counters["baseline_MiB"] = double(baseline) / mb;
    state.counters["peak_MiB"] = double(peak) / mb;
    state.counters["peak_over_in+out"] = double(peak - baseline) / (input + output);
}
BENCHMARK(BM_ImportPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
