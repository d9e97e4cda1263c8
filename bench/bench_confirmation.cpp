// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// What confirming the songs of a full TEMPO BOX costs in exchanges with the pedal: 30 slots,
// a song of `blocks` data blocks in each, all known from a backup and from the library.
//
//   build/bench/bench_confirmation
//
// Rows, each with 1, 2 and 8 blocks per song:
// - backup: the second backup of the unchanged pedal (every file kept);
// - quick_verify: `verify --quick` of that backup;
// - per_block: the confirmation each slot gets before its library copy is used (export, the
//   safety copy before a delete or an overwrite).
// Counters: checksum queries and all exchanges per data block, and `before`, the checksum
// queries per block of the release before (one whole-block sum each, measured).
#include "BenchSupport.h"

#include "base/Locations.h"
#include "device/DeviceModels.h"
#include "library/SongLibrary.h"
#include "songs/KnownSongs.h"
#include "songs/SongBackup.h"

#include <QLoggingCategory>
#include <QTemporaryDir>

namespace
{
constexpr quint32 kModel = 10002;

enum Row
{
    Backup,
    QuickVerify,
    PerBlock
};

std::vector<uint8_t> Song(unsigned blocks, quint32 seed)
{
    const SSongFlashLayout &l = *find_device_model(kModel)->songLayout;
    std::vector<uint8_t> song(quint64(blocks) * l.pagesPerBlock * l.pageDataSize / l.frameSize *
                              l.frameSize);
    for (auto &b : song)
    {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 24);
    }
    return song;
}

void BM_Confirmation(benchmark::State &state)
{
    const auto row = Row(state.range(0));
    const auto blocks = unsigned(state.range(1));
    QTemporaryDir tmp;
    Locations::SetBaseDir(tmp.path());
    SSongBenchRig rig(kModel);
    CSongLibrary library(tmp.filePath("library"));
    library.m_keepSongs = true;
    library.m_nMaxBytes = qint64(1) << 40;
    rig.songs->set_library(&library);
    // The songs' blocks one after the other, as a pedal filled in order holds them.
    rig.songs->set_random_source([] { return 0u; });
    if (rig.songs->reload() != SR_OK)
        return state.SkipWithError("reload failed");
    for (unsigned slot = 0; slot < rig.songs->count(); ++slot)
    {
        const std::vector<uint8_t> song = Song(blocks, slot + 1);
        if (rig.songs->write_song(slot, song.data(), unsigned(song.size()), nullptr) != SR_OK ||
            rig.songs->reload() != SR_OK)
            return state.SkipWithError("cannot fill the pedal");
    }
    const QString dir = tmp.filePath("backup");
    if (BackupSongs(*rig.songs, *rig.port, dir, true).status != SongJobStatus::Done)
        return state.SkipWithError("first backup failed");
    size_t exchanges = 0, checksums = 0;
    for (auto _ : state)
    {
        rig.pedal->clearLog();
        bool ok = true;
        if (row == Backup)
        {
            const SSongBackupResult b = BackupSongs(*rig.songs, *rig.port, dir, true);
            ok = b.status == SongJobStatus::Done && b.kept == rig.songs->count();
        }
        else if (row == QuickVerify)
        {
            QStringList differences;
            QString error;
            ok = VerifySongBackup(*rig.songs, *rig.port, dir, differences, error, {}, true) &&
                 differences.isEmpty();
        }
        else
            for (unsigned slot = 0; slot < rig.songs->count() && ok; ++slot)
            {
                SLibraryEntry entry;
                ok = FindConfirmedSong(*rig.songs, slot, entry, false);
            }
        if (!ok)
            return state.SkipWithError("a slot was not confirmed");
        const std::vector<SSimOp> log = rig.pedal->log();
        exchanges = log.size();
        checksums = 0;
        for (const SSimOp &op : log)
            checksums += op.kind == SimExchange::Checksum ? 1 : 0;
    }
    const double allBlocks = double(blocks) * rig.songs->count();
    state.SetLabel(row == Backup ? "backup" : row == QuickVerify ? "quick_verify" : "per_block");
    state.counters["checksums_per_block"] = double(checksums) / allBlocks;
    state.counters["exchanges_per_block"] = double(exchanges) / allBlocks;
    state.counters["before"] = 1.0;
}

void Rows(benchmark::internal::Benchmark *b)
{
    for (int64_t row : {Backup, QuickVerify, PerBlock})
        for (int64_t blocks : {1, 2, 8})
            b->Args({row, blocks});
}
BENCHMARK(BM_Confirmation)->Apply(Rows)->Apply(OnceInMs);
} // namespace

int main(int argc, char **argv)
{
    QLoggingCategory::setFilterRules("*.debug=false");
    return RunBenchmarks(argc, argv);
}
