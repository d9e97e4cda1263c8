// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

// What the benchmark programs share: a simulated pedal with the song list on it, the
// exchange counters, the WAV input files, the run settings and the main.
#include "device/CUSBPort.h"
#include "device/MidiBackend.h"
#include "simulator/CPedalSimulator.h"
#include "simulator/CSimMidiBackend.h"
#include "songs/CLooperSongList.h"

#include <QCoreApplication>
#include <QFile>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

// A simulated pedal of `model` plugged in and connected, with the song list on its port.
struct SSongBenchRig
{
    explicit SSongBenchRig(quint32 model)
        : pedal(std::make_shared<CPedalSimulator>(model)), port(std::make_unique<CUSBPort>())
    {
        SetMidiBackend(&backend);
        backend.plug(pedal);
        port->connect(0);
        songs = std::make_unique<CLooperSongList>(port.get());
    }
    ~SSongBenchRig()
    {
        songs.reset();
        port->close();
        port.reset();
        SetMidiBackend(nullptr);
    }

    CSimMidiBackend backend;
    std::shared_ptr<CPedalSimulator> pedal;
    std::unique_ptr<CUSBPort> port;
    std::unique_ptr<CLooperSongList> songs;
};

// The exchanges per run and the time they would take at `latencyUs` each.
inline void ReportExchanges(benchmark::State &state, size_t exchanges, uint32_t latencyUs)
{
    const double perRun = double(exchanges) / double(state.iterations());
    state.counters["exchanges"] = perRun;
    state.counters["ideal_ms"] = perRun * latencyUs / 1000.0;
}

// The 44-byte header of a 24-bit PCM WAV file with `dataBytes` bytes of samples.
inline void WavHeader24(uchar (&h)[44], quint16 channels, quint32 rate, quint32 dataBytes)
{
    const quint32 frameBytes = channels * 3u;
    std::memcpy(h, "RIFF", 4);
    qToLittleEndian<quint32>(36 + dataBytes, h + 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, h + 16);
    qToLittleEndian<quint16>(1, h + 20);
    qToLittleEndian<quint16>(channels, h + 22);
    qToLittleEndian<quint32>(rate, h + 24);
    qToLittleEndian<quint32>(rate * frameBytes, h + 28);
    qToLittleEndian<quint16>(quint16(frameBytes), h + 32);
    qToLittleEndian<quint16>(24, h + 34);
    std::memcpy(h + 36, "data", 4);
    qToLittleEndian<quint32>(dataBytes, h + 40);
}

// Writes a 24-bit PCM WAV file of `frames` frames to `path`, its samples made by `fill`
// (out, first frame, frame count) a chunk at a time and in order, so a long file never sits
// in memory.
template <typename Fill>
bool WriteWav24File(const QString &path, quint16 channels, quint32 rate, quint32 frames, Fill fill)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const quint32 frameBytes = channels * 3u;
    uchar header[44];
    WavHeader24(header, channels, rate, frames * frameBytes);
    file.write(reinterpret_cast<const char *>(header), sizeof header);
    std::vector<uchar> chunk(size_t(65536) * frameBytes);
    for (quint32 f = 0; f < frames; f += 65536)
    {
        const quint32 count = std::min<quint32>(65536, frames - f);
        fill(chunk.data(), f, count);
        file.write(reinterpret_cast<const char *>(chunk.data()), qint64(count) * frameBytes);
    }
    return file.error() == QFile::NoError;
}

// One timed run, in milliseconds of wall time: for the runs that take seconds.
inline void OnceInMs(benchmark::internal::Benchmark *b)
{
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
}

// The benchmarks' main with an application object in place (the flash steps process
// events); unknown arguments end the program with status 1.
inline int RunBenchmarks(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
