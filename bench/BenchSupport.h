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
#include "support/WavFileWriter.h"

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
