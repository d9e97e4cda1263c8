// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// Song flash through the simulated pedal over a link with a fixed reply latency: a reload
// of a TEMPO BOX holding 30 songs, and the read of a song of the largest size (160 blocks).
// Each run reports the exchanges it took and the ideal time (exchanges x latency).
#include "BenchSupport.h"

#include <vector>

namespace
{
constexpr quint32 kTempoBox = 10002;
constexpr unsigned kSlots = 30;
constexpr unsigned kMaxBlocks = 160;
constexpr unsigned kDataBlocks = 1970;
constexpr quint32 kBlockSize = 0x40000;
constexpr quint32 kPageSize = 4096;
constexpr unsigned kFramesPerBlock = 64 * 21;

// A FAT page: "HD", flag, frame count, 160 chain entries, 16-bit sum from the flag on.
std::vector<uint8_t> FatPage(quint32 frames, unsigned firstBlock, unsigned blocks)
{
    std::vector<uint8_t> p(2 * kMaxBlocks + 9, 0xFF);
    p[0] = 'H';
    p[1] = 'D';
    for (int i = 0; i < 4; ++i)
        p[3 + i] = uint8_t(frames >> (8 * i));
    for (unsigned i = 0; i < blocks; ++i)
    {
        p[7 + 2 * i] = uint8_t(firstBlock + i);
        p[8 + 2 * i] = uint8_t((firstBlock + i) >> 8);
    }
    unsigned sum = 0;
    for (unsigned i = 2; i < 7 + 2 * kMaxBlocks; ++i)
        sum += p[i];
    p[7 + 2 * kMaxBlocks] = uint8_t(sum);
    p[8 + 2 * kMaxBlocks] = uint8_t(sum >> 8);
    return p;
}

// A TEMPO BOX holding the 30 songs, its replies `latencyUs` late.
struct SBenchRig : SSongBenchRig
{
    explicit SBenchRig(uint32_t latencyUs) : SSongBenchRig(kTempoBox)
    {
        // Slot 0 holds a song of the largest size; the others shorter ones, with FAT
        // blocks filled to different depths so the searches differ.
        for (unsigned slot = 0; slot < kSlots; ++slot)
        {
            const unsigned blocks = slot == 0 ? kMaxBlocks : 2;
            const unsigned first = slot == 0 ? 0 : kMaxBlocks + 2 * slot;
            const unsigned used = 1 + (slot * 7) % 64;
            for (unsigned page = 0; page < used; ++page)
                pedal->storeFlash(1, (kDataBlocks + slot) * kBlockSize + page * kPageSize,
                                  FatPage(blocks * kFramesPerBlock, first, blocks));
        }
        pedal->setLink({latencyUs, 0});
    }
};

void BM_ReloadTempoBox30Songs(benchmark::State &state)
{
    const auto latencyUs = uint32_t(state.range(0));
    SBenchRig rig(latencyUs);
    rig.pedal->clearLog();
    for (auto _ : state)
        if (rig.songs->reload() != SR_OK)
            state.SkipWithError("reload failed");
    ReportExchanges(state, rig.pedal->log().size(), latencyUs);
}
BENCHMARK(BM_ReloadTempoBox30Songs)
    ->Arg(0)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

void BM_ReadLargestSong(benchmark::State &state)
{
    const auto latencyUs = uint32_t(state.range(0));
    SBenchRig rig(latencyUs);
    if (rig.songs->reload() != SR_OK)
    {
        state.SkipWithError("reload failed");
        return;
    }
    const unsigned size = rig.songs->song(0)->get_song_size();
    std::vector<uint8_t> buffer(size);
    rig.pedal->clearLog();
    for (auto _ : state)
        if (rig.songs->read_song(0, buffer.data(), size, nullptr) != SR_OK)
            state.SkipWithError("read failed");
    ReportExchanges(state, rig.pedal->log().size(), latencyUs);
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
}
BENCHMARK(BM_ReadLargestSong)->Arg(0)->Arg(1000)->Apply(OnceInMs);
} // namespace

int main(int argc, char **argv)
{
    return RunBenchmarks(argc, argv);
}
