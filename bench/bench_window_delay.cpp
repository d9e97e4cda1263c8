// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// How responsive the window stays while it talks to the pedal:
//
//   build/bench/bench_window_delay
//
// BM_EventLoopDelay/OP/LATENCY_US: a 5 ms timer of the window's thread runs while the window
// exports a 1 MB song (OP 0), imports it back into an empty slot (1) or backs up all songs,
// one of them not seen before (2), against the in-process simulator at a link latency of 0
// and 1 ms an exchange; late_p50_ms, late_p99_ms and late_max_ms are how much later than
// due it fired (the stretch after its last firing, to the operation's end, counted too).
// The goal is a p99 under 20 ms.

#include "audio/HighQualityConverter.h"
#include "base/CommonServices.h"
#include "base/Locations.h"
#include "library/SafetyCopies.h"
#include "support/SongFixtures.h"
#include "support/ui/WindowSongs.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace
{
constexpr quint32 kTempoBox = 10002;

// Notes how late each firing of a 5 ms timer comes.
class CDelayMeter : public QObject
{
public:
    explicit CDelayMeter(std::vector<double> &late) : m_late(late)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this,
                [this]
                {
                    const qint64 now = m_clock.nsecsElapsed();
                    m_late.push_back(double(now - m_last) / 1e6 - 5.0);
                    m_last = now;
                });
        m_clock.start();
        m_timer.start();
    }
    ~CDelayMeter() override
    {
        const double tail = double(m_clock.nsecsElapsed() - m_last) / 1e6 - 5.0;
        if (tail > 0)
            m_late.push_back(tail);
    }

private:
    std::vector<double> &m_late;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
};

double Quantile(const std::vector<double> &sorted, double q)
{
    return sorted.empty() ? 0 : sorted[size_t(q * double(sorted.size() - 1))];
}

void BM_EventLoopDelay(benchmark::State &state)
{
    const int op = int(state.range(0));
    const auto latencyUs = uint32_t(state.range(1));
    QTemporaryDir dir;
    Locations::SetBaseDir(dir.path());
    StoreConversionQuality(ConversionQuality::Standard);
    SetSafetyCopiesEnabled(false);
    CSimMidiBackend backend;
    std::unique_ptr<PendrelQT> window = StartTestWindow(backend);
    std::vector<double> late;
    const QString wav = dir.path() + "/song.wav";
    int run = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        std::shared_ptr<CPedalSimulator> pedal = PlugFreshPedal(backend, *window, kTempoBox);
        if (!pedal || !PutWindowSong(*window, 2, PatternBytes(1000000, 3)))
        {
            state.SkipWithError("the simulated pedal did not take the song");
            break;
        }
        if (op != 0)
        {
            // The file to import, and a song seen before for the backup.
            SelectWindowRow(*window, 2);
            TestPrompts().m_fileNames.push_back(wav);
            window->OnUploadSong();
        }
        if (op == 2 && !PutWindowSong(*window, 8, PatternBytes(1000000, 9)))
        {
            state.SkipWithError("the simulated pedal did not take the second song");
            break;
        }
        pedal->setLink({latencyUs, 0});
        TestPrompts().clear();
        state.ResumeTiming();
        {
            CDelayMeter meter(late);
            switch (op)
            {
            case 0:
                SelectWindowRow(*window, 2);
                TestPrompts().m_fileNames.push_back(wav);
                window->OnUploadSong();
                break;
            case 1:
                SelectWindowRow(*window, 5);
                TestPrompts().m_fileNames.push_back(wav);
                window->OnDownloadSong();
                break;
            default:
                TestPrompts().m_fileNames.push_back(dir.path() + QString("/backup%1").arg(run++));
                window->OnBackupSongs();
                break;
            }
        }
        if (TestPrompts().m_messages.isEmpty() ||
            !(TestPrompts().m_messages.last().startsWith("Successful") ||
              TestPrompts().m_messages.last().startsWith("Backed up")))
        {
            state.SkipWithError(qPrintable(TestPrompts().m_log.join(" | ")));
            break;
        }
    }
    std::sort(late.begin(), late.end());
    state.counters["late_p50_ms"] = Quantile(late, 0.5);
    state.counters["late_p99_ms"] = Quantile(late, 0.99);
    state.counters["late_max_ms"] = late.empty() ? 0 : late.back();
    state.counters["firings"] = double(late.size());
    window.reset();
}
BENCHMARK(BM_EventLoopDelay)
    ->ArgsProduct({{0, 1, 2}, {0, 1000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
} // namespace

int main(int argc, char **argv)
{
    PrepareTestEnvironment();
    QApplication app(argc, argv);
    SetPrompts(&TestPrompts());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SetPrompts(nullptr);
    return 0;
}
