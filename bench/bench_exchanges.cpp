// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// The exchanges with the pedal of the transfers in tests/support/ExchangeRows.h, each run as
// pendrel-cli runs it (link opened, song list loaded once, the command), printed beside the
// count of the release before and the least the protocol allows, derived from the layouts
// (one request in flight, reads of at most 1009 bytes, one erase per block, one write per
// page; a restore: the writes, the list and one checksum query per block), and timed over a
// link with a reply latency of 0 or 1 ms.
//
//   build/bench/bench_exchanges [--benchmark_filter=list]
//
// Rows: export of a 300 s DUAL CYCLER song; import of that song into an empty pedal; import
// of 293 s into an empty slot of a TEMPO BOX that holds 3 songs; list of that TEMPO BOX;
// restore of 30 songs of two blocks each into an empty TEMPO BOX; restore of a full backup
// onto an empty pedal (TEMPO BOX 30 songs of 30 s; SMALL CYCLE, the layout of TAPE DECK and
// POCKET UNIT too, and DUAL CYCLER one song of 300 s); a TEMPO BOX import of 280 s over a
// song of 280 s the library holds; list on the loop record models, one song.
#include "BenchSupport.h"

#include "base/Locations.h"
#include "support/ExchangeRows.h"

#include <QTemporaryDir>

namespace
{
using namespace ExchangeRows;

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
    state.counters["minimum"] = double(info.minimum);
    state.counters["ratio"] = info.minimum ? double(exchanges) / double(info.minimum) : 0.0;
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
