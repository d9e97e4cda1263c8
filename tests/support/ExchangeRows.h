// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

// The transfers whose exchanges with the pedal are counted, each run as pendrel-cli
// runs it: the link opened, the song list loaded once, then the command. Shared by the
// exchange test (which fails above today's figures) and bench_exchanges (which prints them
// beside the least the protocol allows, and times them over a slower link).
#include "audio/CWave.h"
#include "base/Sha256.h"
#include "device/CUSBPort.h"
#include "device/DeviceModels.h"
#include "device/MidiBackend.h"
#include "library/SongLibrary.h"
#include "library/SongManifest.h"
#include "simulator/CPedalSimulator.h"
#include "simulator/CSimMidiBackend.h"
#include "songs/CLooperSongList.h"
#include "songs/SongBackup.h"
#include "songs/SongCommands.h"
#include "support/WavFileWriter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QString>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace ExchangeRows
{
constexpr quint32 kDualCycler = 10006;
constexpr quint32 kSmallCycle = 10003; // the layout of TAPE DECK and POCKET UNIT too
constexpr quint32 kTempoBox = 10002;

enum class Row
{
    ExportDualCycler,   // export of a 300 s DUAL CYCLER song
    ImportDualCycler,   // import of that song into an empty pedal
    ImportTempoBox,     // import of 293 s into an empty slot of a TEMPO BOX holding 3 songs
    ListTempoBox,       // list, TEMPO BOX with 3 songs
    RestoreThirtySongs, // restore of 30 songs (two blocks each) into an empty TEMPO BOX
    RestoreTempoBox,    // restore of a full backup (30 songs of 30 s) into an empty TEMPO BOX
    RestoreSmallCycle,  // restore of a 300 s song into an empty SMALL CYCLE
    RestoreDualCycler,  // restore of a 300 s song into an empty DUAL CYCLER
    ImportOverKnown,    // TEMPO BOX: import of 280 s over a 280 s song the library holds
    ListSmallCycle,     // list, SMALL CYCLE with a song
    ListDualCycler      // list, DUAL CYCLER with a song
};

struct SRowInfo
{
    Row row;
    const char *name;
    quint64 before;  // the count of the release before this one
    quint64 minimum; // the least the protocol allows (0: Minimum() derives it from the layouts)
    quint64 limit;   // what the test allows (0: the goal, 1.02 of the minimum)
};

inline const SSongFlashLayout &LayoutOf(quint32 model)
{
    return *find_device_model(model)->songLayout;
}

// Bytes of `seconds` of the model's sound.
inline unsigned SongBytes(quint32 model, unsigned seconds)
{
    const SSongFlashLayout &l = LayoutOf(model);
    return seconds * l.sampleRate * l.channels * (l.bitsPerSample / 8);
}

// The least the protocol allows, from the layouts: reads of at most 1009 bytes, one erase
// per block, one write per page, one request in flight.
namespace Least
{
inline quint64 Ceil(quint64 a, quint64 b)
{
    return (a + b - 1) / b;
}
inline bool LoopRecord(quint32 model)
{
    return find_device_model(model)->songStoreKind == LoopRecordStore;
}
// Opening the link: the status query and the identity read.
constexpr quint64 kConnect = 2;
inline quint64 Blocks(quint32 model, quint64 bytes)
{
    const SSongFlashLayout &l = LayoutOf(model);
    return Ceil(Ceil(bytes, l.pageDataSize), l.pagesPerBlock);
}
// Loading a slot. A FAT page slot: a look at page 0, then (with a song) the binary search
// over its 64 pages and its FAT page. A loop record slot: one checksum query tells an
// erased block; with a song, the search over its 32 record places and the 2624-byte record.
inline quint64 Slot(quint32 model, bool holdsSong)
{
    const SSongFlashLayout &l = LayoutOf(model);
    if (!LoopRecord(model))
        return holdsSong ? 1 + 6 + Ceil(2 * l.maxSongBlocks + 7, CUSBPort::kReadChunk) : 1;
    return holdsSong ? 5 + Ceil(2624, CUSBPort::kReadChunk) : 1;
}
inline quint64 List(quint32 model, unsigned songs)
{
    const unsigned slotCount = find_device_model(model)->songSlotCount;
    return kConnect + songs * Slot(model, true) + (slotCount - songs) * Slot(model, false);
}
// Writing a song of `bytes`: its blocks erased, its pages written, its record; the loop
// record stores also set the song file flag (16 erases, one write).
inline quint64 Write(quint32 model, quint64 bytes)
{
    const SSongFlashLayout &l = LayoutOf(model);
    return Blocks(model, bytes) + Ceil(bytes, l.pageDataSize) + 1 + (LoopRecord(model) ? 17 : 0);
}
// A restore onto an empty pedal: the list, then each song written and the pedal's checksum
// of each of its blocks.
inline quint64 Restore(quint32 model, unsigned songs, quint64 bytes)
{
    return List(model, 0) + songs * (Write(model, bytes) + Blocks(model, bytes));
}
} // namespace Least

inline const std::vector<SRowInfo> &Rows()
{
    using namespace Least;
    const unsigned box30 =
        SongBytes(kTempoBox, 30) / LayoutOf(kTempoBox).frameSize * LayoutOf(kTempoBox).frameSize;
    const unsigned box280 = SongBytes(kTempoBox, 280);
    static const std::vector<SRowInfo> rows{
        {Row::ExportDualCycler, "export DUAL CYCLER 300 s", 103137, 83803, 83743},
        {Row::ImportDualCycler, "import DUAL CYCLER 300 s", 41655, 21320, 21322},
        {Row::ImportTempoBox, "import TEMPO BOX 293 s", 10545, 10433, 10435},
        {Row::ListTempoBox, "list TEMPO BOX 3 songs", 83, 53, 53},
        // Two blocks a song: loading each slot again after its write weighs 6 % here.
        {Row::RestoreThirtySongs, "restore 30 songs", 24467,
         Restore(kTempoBox, 30, 2ull * 64 * 4032), 4292},
        {Row::RestoreTempoBox, "restore TEMPO BOX full backup", 157832,
         Restore(kTempoBox, 30, box30), 0},
        {Row::RestoreSmallCycle, "restore SMALL CYCLE 300 s", 63211,
         Restore(kSmallCycle, 1, SongBytes(kSmallCycle, 300)), 0},
        {Row::RestoreDualCycler, "restore DUAL CYCLER 300 s", 105063,
         Restore(kDualCycler, 1, SongBytes(kDualCycler, 300)), 0},
        // The list, the held song confirmed before its safety copy in the strongest form
        // (each block's sum and two ranges of it), the new one written.
        {Row::ImportOverKnown, "import TEMPO BOX 280 s over a known song", 49175,
         List(kTempoBox, 1) + 3 * Blocks(kTempoBox, box280) + Write(kTempoBox, box280), 0},
        {Row::ListSmallCycle, "list SMALL CYCLE", 37, List(kSmallCycle, 1), 0},
        {Row::ListDualCycler, "list DUAL CYCLER", 37, List(kDualCycler, 1), 0},
    };
    return rows;
}

// What the test allows a row.
inline quint64 LimitOf(const SRowInfo &info)
{
    return info.limit ? info.limit : info.minimum * 102 / 100;
}

// A pedal on the in-process backend with a transport and a song list.
struct SRig
{
    explicit SRig(quint32 model)
        : pedal(std::make_shared<CPedalSimulator>(model)), port(std::make_unique<CUSBPort>())
    {
        SetMidiBackend(&backend);
        backend.plug(pedal);
        port->connect(0);
        songs = std::make_unique<CLooperSongList>(port.get());
        // The same chain every run: a chain that wraps round to block 0 costs a request more.
        songs->set_random_source([] { return 0u; });
    }
    ~SRig()
    {
        songs.reset();
        port->close();
        port.reset();
        SetMidiBackend(nullptr);
    }
    SRig(const SRig &) = delete;
    SRig &operator=(const SRig &) = delete;

    // What pendrel-cli does before its verb: the link opened, the list loaded once and
    // trusted for the verb. The log starts here.
    bool open(uint32_t latencyUs)
    {
        port->close();
        pedal->setLink({latencyUs, 0});
        pedal->clearLog();
        if (!port->connect(0) || songs->reload() != SR_OK)
            return false;
        songs->set_trusted(true);
        return true;
    }
    size_t exchanges() const { return pedal->log().size(); }

    CSimMidiBackend backend;
    std::shared_ptr<CPedalSimulator> pedal;
    std::unique_ptr<CUSBPort> port;
    std::unique_ptr<CLooperSongList> songs;
};

// Deterministic sample bytes.
inline void Fill(quint8 *out, unsigned n, quint32 &x)
{
    for (unsigned i = 0; i < n; ++i)
    {
        x = x * 1103515245u + 12345u;
        out[i] = quint8(x >> 24);
    }
}

// A song of `bytes` into `slot` at full speed, through the song list.
inline bool StoreSong(SRig &rig, unsigned slot, unsigned bytes, quint32 seed)
{
    rig.pedal->setLink({0, 0});
    if (!rig.songs->is_loaded() && rig.songs->reload() != SR_OK)
        return false;
    quint32 x = seed;
    return rig.songs->write_song_from(
               slot, bytes,
               [&x](quint8 *out, unsigned n)
               {
                   Fill(out, n, x);
                   return int(SR_OK);
               },
               nullptr) == SR_OK &&
           rig.songs->reload() == SR_OK;
}

// A 24-bit PCM WAV file of `frames` frames at `rate`, its samples the same stream as Fill's.
inline bool WriteWav(const QString &path, quint16 channels, quint32 rate, quint32 frames)
{
    quint32 x = 99;
    return WriteWav24File(path, channels, rate, frames,
                          [&x, channels](uchar *out, quint32, quint32 count)
                          { Fill(out, unsigned(count) * channels * 3u, x); });
}

// A backup folder as `backup` leaves it, of `songs` songs of `bytes` each (slots from 0, the
// rest empty), written straight to disk: the restore is what is measured, not the backup.
inline bool WriteBackup(const QString &dir, quint32 model, unsigned songs, unsigned bytes)
{
    const SSongFlashLayout &l = LayoutOf(model);
    SSongManifest manifest;
    manifest.modelId = model;
    manifest.modelName = QString::fromLatin1(find_device_model(model)->name);
    manifest.date = QDateTime::currentDateTimeUtc();
    if (!QDir().mkpath(dir))
        return false;
    CWave wave;
    wave.SetFormat(quint16(l.channels), l.sampleRate, quint16(l.bitsPerSample));
    for (unsigned slot = 0; slot < find_device_model(model)->songSlotCount; ++slot)
    {
        SSongManifestEntry entry;
        entry.slot = slot;
        if (slot < songs)
        {
            QBuffer header;
            header.open(QIODevice::WriteOnly);
            CWave::WriteHeader(header, wave.Format(), bytes);
            entry.empty = false;
            entry.fileName = SongFileName(slot);
            QFile file(QDir(dir).filePath(entry.fileName));
            if (!file.open(QIODevice::WriteOnly) || file.write(header.data()) != header.size())
                return false;
            CSha256 hash;
            hash.addData(header.data());
            std::vector<quint8> chunk(1 << 20);
            quint32 x = 4242 + slot;
            for (unsigned done = 0; done < bytes;)
            {
                const unsigned n = std::min<unsigned>(unsigned(chunk.size()), bytes - done);
                Fill(chunk.data(), n, x);
                const auto *data = reinterpret_cast<const char *>(chunk.data());
                if (file.write(data, n) != qint64(n))
                    return false;
                hash.addData(data, n);
                done += n;
            }
            entry.byteLength = file.size();
            entry.sha256 = hash.result().toHex();
        }
        manifest.entries.append(entry);
    }
    QString error;
    return WriteSongManifest(dir, manifest, error);
}

// A row set up and ready to run; `run` carries it out over a link of `latencyUs` and
// returns the exchanges it took (0 when something failed, with `error` saying what).
class CRowRun
{
public:
    // `fast`: a native export and input files at the pedal's rate, which take the same
    // exchanges without the conversions' time.
    CRowRun(Row row, const QString &scratchDir, bool fast = false)
        : m_row(row), m_dir(scratchDir), m_bFast(fast)
    {
    }

    bool prepare(QString &error)
    {
        switch (m_row)
        {
        case Row::ExportDualCycler:
            m_rig = std::make_unique<SRig>(kDualCycler);
            if (!StoreSong(*m_rig, 0, SongBytes(kDualCycler, 300), 7))
                return fail(error, "cannot store the song");
            return true;
        case Row::ImportDualCycler:
            m_rig = std::make_unique<SRig>(kDualCycler);
            m_input = QDir(m_dir).filePath("dual-cycler-300s.wav");
            if (!WriteWav(m_input, 2, rate(), 300 * rate()))
                return fail(error, "cannot write the input file");
            return true;
        case Row::ImportTempoBox:
        case Row::ListTempoBox:
        {
            m_rig = std::make_unique<SRig>(kTempoBox);
            const SSongFlashLayout &l = LayoutOf(kTempoBox);
            for (unsigned slot = 0; slot < 3; ++slot)
                if (!StoreSong(*m_rig, slot, l.pageDataSize * l.pagesPerBlock, 20 + slot))
                    return fail(error, "cannot store the songs");
            if (m_row == Row::ListTempoBox)
                return true;
            m_input = QDir(m_dir).filePath("tempo-box-293s.wav");
            if (!WriteWav(m_input, 1, rate(), 293 * rate()))
                return fail(error, "cannot write the input file");
            return true;
        }
        case Row::RestoreThirtySongs:
        {
            SRig full(kTempoBox);
            const SSongFlashLayout &l = LayoutOf(kTempoBox);
            const unsigned bytes = 2 * l.pagesPerBlock * l.pageDataSize / l.frameSize * l.frameSize;
            if (full.songs->reload() != SR_OK)
                return fail(error, "the list did not load");
            for (unsigned slot = 0; slot < full.songs->count(); ++slot)
                if (!StoreSong(full, slot, bytes, 4242 + slot))
                    return fail(error, "cannot fill the pedal");
            m_input = QDir(m_dir).filePath("backup");
            if (BackupSongs(*full.songs, *full.port, m_input, true).status != SongJobStatus::Done)
                return fail(error, "cannot make the backup");
            m_rig.reset(); // the full pedal's backend goes first
            m_rig = std::make_unique<SRig>(kTempoBox);
            return true;
        }
        case Row::RestoreTempoBox:
        case Row::RestoreSmallCycle:
        case Row::RestoreDualCycler:
        {
            const quint32 model = modelOf();
            const SSongFlashLayout &l = LayoutOf(model);
            const unsigned songs = model == kTempoBox ? 30 : 1;
            const unsigned bytes =
                SongBytes(model, model == kTempoBox ? 30 : 300) / l.frameSize * l.frameSize;
            m_input = QDir(m_dir).filePath(QString("backup-%1").arg(model));
            if (!WriteBackup(m_input, model, songs, bytes))
                return fail(error, "cannot write the backup");
            m_rig = std::make_unique<SRig>(model);
            return true;
        }
        case Row::ImportOverKnown:
        {
            m_rig = std::make_unique<SRig>(kTempoBox);
            m_library = std::make_unique<CSongLibrary>(QDir(m_dir).filePath("library"));
            m_library->m_keepSongs = true;
            m_rig->songs->set_library(m_library.get());
            if (!StoreSong(*m_rig, 0, SongBytes(kTempoBox, 280), 5))
                return fail(error, "cannot store the song");
            m_input = QDir(m_dir).filePath("tempo-box-280s.wav");
            if (!WriteWav(m_input, 1, rate(), 280 * rate()))
                return fail(error, "cannot write the input file");
            return true;
        }
        case Row::ListSmallCycle:
        case Row::ListDualCycler:
            m_rig = std::make_unique<SRig>(modelOf());
            if (!StoreSong(*m_rig, 0, SongBytes(modelOf(), 10), 3))
                return fail(error, "cannot store the song");
            return true;
        }
        return fail(error, "no such row");
    }

    size_t run(uint32_t latencyUs, QString &error)
    {
        SRig &rig = *m_rig;
        m_bRan = true;
        if (!rig.open(latencyUs))
            return fail(error, "the list did not load"), 0;
        int r = SR_OK;
        switch (m_row)
        {
        case Row::ExportDualCycler:
        {
            QSaveFile file;
            if (!OpenExportFile(QDir(m_dir).filePath("export.wav"), file))
                return fail(error, "cannot open the export file"), 0;
            r = ExportSongToFile(*rig.songs, kDualCycler, 0, file, nullptr, m_bFast);
            break;
        }
        case Row::ImportDualCycler:
        case Row::ImportTempoBox:
        {
            CWave wave;
            const unsigned slot = m_row == Row::ImportTempoBox ? 3 : 0;
            r = ImportSongFromFile(*rig.songs, rig.port->identity().modelId, slot, wave, m_input,
                                   nullptr);
            break;
        }
        case Row::ImportOverKnown:
        {
            // The song it replaces is kept first, as pendrel-cli keeps it.
            SSafetyCopyHooks &hooks = SafetyCopyHooks();
            hooks.keep = true;
            hooks.trashDir = QDir(m_dir).filePath("trash");
            CWave wave;
            r = ImportSongFromFile(*rig.songs, rig.port->identity().modelId, 0, wave, m_input,
                                   nullptr);
            hooks = SSafetyCopyHooks();
            break;
        }
        case Row::ListTempoBox:
        case Row::ListSmallCycle:
        case Row::ListDualCycler:
            break;
        case Row::RestoreThirtySongs:
        case Row::RestoreTempoBox:
        case Row::RestoreSmallCycle:
        case Row::RestoreDualCycler:
        {
            SRestorePlan plan;
            QString why;
            if (!PlanSongRestore(*rig.songs, *rig.port, m_input, false, plan, why) ||
                !RunSongRestore(*rig.songs, *rig.port, plan).ok())
                return fail(error, "the restore failed: " + why), 0;
            break;
        }
        }
        const size_t n = rig.exchanges();
        rig.pedal->setLink({0, 0});
        if (r != SR_OK)
            return fail(error, QString("the command failed with %1").arg(r)), 0;
        return n;
    }

    // Puts the pedal back as prepare() left it (an import's slot emptied, the restored
    // pedal replaced by an empty one), for the next run.
    bool reset(QString &error)
    {
        if (!m_bRan)
            return true;
        if (m_row == Row::ImportDualCycler || m_row == Row::ImportTempoBox)
        {
            const unsigned slot = m_row == Row::ImportTempoBox ? 3 : 0;
            if (m_rig->songs->delete_song(slot) != SR_OK || m_rig->songs->reload() != SR_OK)
                return fail(error, "cannot empty the slot");
        }
        if (m_row == Row::RestoreThirtySongs || m_row == Row::RestoreTempoBox ||
            m_row == Row::RestoreSmallCycle || m_row == Row::RestoreDualCycler)
        {
            const quint32 model = modelOf();
            m_rig.reset();
            m_rig = std::make_unique<SRig>(model);
        }
        if (m_row == Row::ImportOverKnown)
        {
            m_rig->songs->set_trusted(false);
            if (m_rig->songs->delete_song(0) != SR_OK ||
                !StoreSong(*m_rig, 0, SongBytes(kTempoBox, 280), 5))
                return fail(error, "cannot put the known song back");
        }
        return true;
    }

private:
    quint32 modelOf() const
    {
        switch (m_row)
        {
        case Row::RestoreSmallCycle:
        case Row::ListSmallCycle:
            return kSmallCycle;
        case Row::ExportDualCycler:
        case Row::ImportDualCycler:
        case Row::RestoreDualCycler:
        case Row::ListDualCycler:
            return kDualCycler;
        default:
            return kTempoBox;
        }
    }
    quint32 rate() const { return m_bFast ? LayoutOf(kTempoBox).sampleRate : 48000; }
    static bool fail(QString &error, const QString &why)
    {
        error = why;
        return false;
    }

    Row m_row;
    QString m_dir;
    bool m_bFast;
    QString m_input;
    std::unique_ptr<CSongLibrary> m_library;
    std::unique_ptr<SRig> m_rig;
    bool m_bRan = false;
};
} // namespace ExchangeRows
