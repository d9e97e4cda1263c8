// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// The exchanges with the pedal of five transfers, each run as pendrel-cli runs it (link
// opened, song list loaded once, the command), printed beside the count of the release
// before and the least the protocol allows (one request in flight, reads of at most 1009
// bytes, writes of at most 5120), and timed over a link with a reply latency of 0 or 1 ms.
//
//   build/bench/bench_exchanges [--benchmark_filter=list]
//
// Rows: export of a 300 s DUAL CYCLER song; import of that song into an empty pedal; import
// of 293 s into an empty slot of a TEMPO BOX that holds 3 songs; list of that TEMPO BOX;
// restore of 30 songs of two blocks each into an empty TEMPO BOX (its minimum: the writes,
// one list and the read-back of every slot, computed from the layout).
#include "BenchSupport.h"

#include "base/Locations.h"
#include "support/ExchangeRows.h"

#include <QTemporaryDir>

namespace
{
using namespace ExchangeRows;

// The restore's least: connect (2), a list of 30 empty slots (30), per slot the erases and
// page writes of its two blocks, its record and the read-back of its pages.
quint64 RestoreMinimum()
{
    const SSongFlashLayout &l = LayoutOf(kTempoBox);
    const quint64 pages = 2 * l.pagesPerBlock;
    const quint64 readsPerPage = (l.pageDataSize + CUSBPort::kReadChunk - 1) / CUSBPort::kReadChunk;
    return 2 + 30 + 30 * (2 + pages + 1 + pages * readsPerPage);
}

void BM_Exchanges(benchmark::State &state)
{
    const SRowInfo &info = Rows()[size_t(state.range(0))];
    const auto latencyUs = uint32_t(state.range(1));
    QTemporaryDir dir;
    // The journal and any copies stay in the temporary folder.
    Locations::SetBaseDir(dir.path());
    CRowRun row(info.row, dir.path());
    QString error;
    if (!row.prepare(error))
        return state.SkipWithError(error.toLocal8Bit().constData());
    size_t exchanges = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        if (!row.reset(error))
            return state.SkipWithError(error.toLocal8Bit().constData());
        state.ResumeTiming();
        exchanges = row.run(latencyUs, error);
        if (exchanges == 0)
            return state.SkipWithError(error.toLocal8Bit().constData());
    }
    state.SetLabel(info.name);
    state.counters["exchanges"] = double(exchanges);
    state.counters["before"] = double(info.before);
    state.counters["minimum"] =
        double(info.row == Row::RestoreThirtySongs ? RestoreMinimum() : info.minimum);
    state.counters["ideal_ms"] = double(exchanges) * latencyUs / 1000.0;
}

void AllRows(benchmark::internal::Benchmark *b)
{
    for (int64_t row = 0; row < int64_t(Rows().size()); ++row)
        for (int64_t latency : {0, 1000})
            b->Args({row, latency});
}
BENCHMARK(BM_Exchanges)->Apply(AllRows)->Apply(OnceInMs);
} // namespace

int main(int argc, char **argv)
{
    return RunBenchmarks(argc, argv);
}
