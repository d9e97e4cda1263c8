// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

// The five transfers whose exchanges with the pedal are counted, each run as pendrel-cli
// runs it: the link opened, the song list loaded once, then the command. Shared by the
// exchange test (which fails above today's figures) and bench_exchanges (which prints them
// beside the least the protocol allows, and times them over a slower link).
#include "audio/CWave.h"
#include "device/CUSBPort.h"
#include "device/DeviceModels.h"
#include "device/MidiBackend.h"
#include "simulator/CPedalSimulator.h"
#include "simulator/CSimMidiBackend.h"
#include "songs/CLooperSongList.h"
#include "songs/SongBackup.h"
#include "songs/SongCommands.h"
#include "support/WavFileWriter.h"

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
constexpr quint32 kTempoBox = 10002;

enum class Row
{
    ExportDualCycler,  // export of a 300 s DUAL CYCLER song
    ImportDualCycler,  // import of that song into an empty pedal
    ImportTempoBox,    // import of 293 s into an empty slot of a TEMPO BOX holding 3 songs
    ListTempoBox,      // list, TEMPO BOX with 3 songs
    RestoreThirtySongs // restore of 30 songs (two blocks each) into an empty TEMPO BOX
};

struct SRowInfo
{
    Row row;
    const char *name;
    quint64 before;  // the count of the release before this one
    quint64 minimum; // the least the protocol allows (0: see the note)
    quint64 limit;   // what the test allows
};

// `minimum` of the restore is the writes, one list and the read-back of every slot.
inline const std::vector<SRowInfo> &Rows()
{
    static const std::vector<SRowInfo> rows{
        {Row::ExportDualCycler, "export DUAL CYCLER 300 s", 103137, 83803, 83743},
        {Row::ImportDualCycler, "import DUAL CYCLER 300 s", 41655, 21320, 21322},
        {Row::ImportTempoBox, "import TEMPO BOX 293 s", 10545, 10433, 10435},
        {Row::ListTempoBox, "list TEMPO BOX 3 songs", 83, 53, 53},
        {Row::RestoreThirtySongs, "restore 30 songs", 24467, 0, 19592},
    };
    return rows;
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

inline const SSongFlashLayout &LayoutOf(quint32 model)
{
    return *find_device_model(model)->songLayout;
}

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

// Bytes of `seconds` of the model's sound.
inline unsigned SongBytes(quint32 model, unsigned seconds)
{
    const SSongFlashLayout &l = LayoutOf(model);
    return seconds * l.sampleRate * l.channels * (l.bitsPerSample / 8);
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
            r = ImportSongFromFile(*rig.songs, rig.port->m_nModelId, slot, wave, m_input, nullptr);
            break;
        }
        case Row::ListTempoBox:
            break;
        case Row::RestoreThirtySongs:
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
        if (m_row == Row::RestoreThirtySongs)
        {
            m_rig.reset();
            m_rig = std::make_unique<SRig>(kTempoBox);
        }
        return true;
    }

private:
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
    std::unique_ptr<SRig> m_rig;
    bool m_bRan = false;
};
} // namespace ExchangeRows
