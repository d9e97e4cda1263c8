// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// The high-quality conversion against sox's very-high-quality rate effect on the same
// ten-minute stereo 48000 Hz 24-bit file, converted to the pedal's 46875 Hz, file to file.
//
//   build/bench/bench_high_quality
//
// BM_HighQuality reads, converts (libsoxr) and writes a block at a time, as the import does;
// BM_SoxRateV runs `sox in.wav -b 24 out.wav rate -v 46875` (with and without
// --single-threaded), and is skipped when sox is not installed. Each reports source frames
// per second.

#include "BenchSupport.h"

#include "audio/CWave.h"
#include "audio/HighQualityConverter.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <vector>

namespace
{
constexpr quint32 kRate = 48000;
constexpr quint32 kFrames = kRate * 600; // ten minutes
constexpr quint32 kFrameBytes = 6;

// Music-like content below full scale: two sines a channel and a slow beat.
void FillFrames(uchar *out, quint32 first, quint32 count)
{
    for (quint32 i = 0; i < count; ++i)
    {
        const double t = double(first + i) / kRate;
        const double beat = 0.5 + 0.5 * std::sin(2 * M_PI * 0.5 * t);
        const double l =
            0.3 * std::sin(2 * M_PI * 440 * t) + 0.2 * beat * std::sin(2 * M_PI * 5100 * t);
        const double r =
            0.3 * std::sin(2 * M_PI * 660 * t) + 0.2 * beat * std::sin(2 * M_PI * 13000 * t);
        uchar *p = out + size_t(i) * kFrameBytes;
        for (const double v : {l, r})
        {
            const qint32 s = qint32(std::lround(v * 8388607.0));
            p[0] = uchar(s);
            p[1] = uchar(s >> 8);
            p[2] = uchar(s >> 16);
            p += 3;
        }
    }
}

QString TestFile(QTemporaryDir &dir)
{
    const QString path = dir.filePath("ten-minutes.wav");
    return WriteWav24File(path, 2, kRate, kFrames, FillFrames) ? path : QString();
}

// One file for every benchmark of the run.
const QString &SharedFile()
{
    static QTemporaryDir dir;
    static const QString path = TestFile(dir);
    return path;
}

// File to file a block at a time, as the import streams: the WAV reader, the high-quality
// stage, the WAV writer.
bool ConvertFile(const QString &in, const QString &out, quint64 &clipped)
{
    QFile source(in);
    QFile target(out);
    CWaveReader reader;
    CConvertStage stage;
    if (!source.open(QIODevice::ReadOnly) || !reader.Open(source) || reader.Frames() <= 0 ||
        !stage.Start(ConversionQuality::High, reader.Format(), reader.SubFormatTag(),
                     quint64(reader.Frames()), 2, 46875) ||
        !target.open(QIODevice::WriteOnly) ||
        !CWave::WriteHeader(target, stage.Target(),
                            stage.OutputFrames() * stage.Target().nBlockAlign))
        return false;
    std::vector<uchar> block(size_t(16384) * reader.Format().nBlockAlign);
    std::vector<uchar> converted;
    for (;;)
    {
        const quint32 count = reader.Read(block.data(), 16384);
        converted.clear();
        if (!stage.Push(block.data(), count, converted) ||
            (count < 16384 && !stage.Finish(converted)) ||
            target.write(reinterpret_cast<const char *>(converted.data()),
                         qint64(converted.size())) != qint64(converted.size()))
            return false;
        if (count < 16384)
            break;
    }
    clipped = stage.Clipped();
    return true;
}

void BM_HighQuality(benchmark::State &state)
{
    const QString in = SharedFile();
    if (in.isEmpty())
    {
        state.SkipWithError("cannot write the test file");
        return;
    }
    quint64 clipped = 0;
    for (auto _ : state)
    {
        if (!ConvertFile(in, in + ".hq.wav", clipped))
        {
            state.SkipWithError("the conversion failed");
            return;
        }
    }
    state.counters["clipped"] = double(clipped);
    state.counters["frames/s"] =
        benchmark::Counter(double(kFrames) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HighQuality)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_SoxRateV(benchmark::State &state)
{
    const QString sox = QStandardPaths::findExecutable("sox");
    const QString in = SharedFile();
    if (sox.isEmpty() || in.isEmpty())
    {
        state.SkipWithError("sox is not installed or the test file cannot be written");
        return;
    }
    QStringList args;
    if (state.range(0) == 1)
        args << "--single-threaded";
    args << in << "-b"
         << "24" << in + ".sox.wav"
         << "rate"
         << "-v"
         << "46875";
    for (auto _ : state)
    {
        QProcess process;
        process.start(sox, args);
        if (!process.waitForFinished(-1) || process.exitCode() != 0)
        {
            state.SkipWithError("sox failed");
            return;
        }
    }
    state.counters["frames/s"] =
        benchmark::Counter(double(kFrames) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SoxRateV)
    ->ArgName("single_threaded")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
} // namespace

int main(int argc, char **argv)
{
    return RunBenchmarks(argc, argv);
}
