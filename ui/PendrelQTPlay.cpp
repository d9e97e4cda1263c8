// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// Hearing, naming and seeing songs: Play (Space) streams the selected song to the default
// output while it is read, with a playhead over its waveform; Rename... (F2) sets its label;
// Read draws the waveform of a song never read. Labels and peaks live in the song library.
#include "ui/PendrelQT.h"

#include "pedal/CPedal.h"

#include "base/CommonServices.h"
#include "base/Prompts.h"
#include "device/CUSBPort.h"
#include "songs/KnownSongs.h"
#include "songs/SongCommands.h"
#include "songs/SongPlayer.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QSignalBlocker>
#include <QTimer>

namespace
{
// What `bytes` of the pedal's format come to at the playback format.
qint64 PlaybackBytes(const SSongFlashLayout &layout, qint64 bytes)
{
    const unsigned frameBytes = layout.channels * (layout.bitsPerSample / 8);
    if (frameBytes == 0 || layout.sampleRate == 0)
        return 0;
    const SAudioFormat format = CSongPlayer::PlaybackFormat(layout);
    const double frames = double(bytes / frameBytes) * format.sampleRate / layout.sampleRate;
    return qint64(frames) * format.frameBytes();
}
} // namespace

void PendrelQT::InitPlayback()
{
    ui.song->setSongDetails(&m_libraryDetails);

    m_actPlay = new QAction(tr("&Play"), this);
    m_actPlay->setObjectName("m_actPlay");
    m_actPlay->setShortcut(QKeySequence(Qt::Key_Space));
    m_actPlay->setStatusTip(tr("Play the selected song on this computer's sound output while it "
                               "is read; Space or Esc stops it"));
    connect(m_actPlay, &QAction::triggered, this, &PendrelQT::OnPlay);

    m_actRename = new QAction(tr("Re&name..."), this);
    m_actRename->setObjectName("m_actRename");
    m_actRename->setShortcut(QKeySequence(Qt::Key_F2));
    m_actRename->setStatusTip(tr("Give the selected song a name of your own, kept on this "
                                 "computer with that recording"));
    connect(m_actRename, &QAction::triggered, this, &PendrelQT::OnRename);

    m_actReadPeaks = new QAction(tr("Re&ad"), this);
    m_actReadPeaks->setObjectName("m_actReadPeaks");
    m_actReadPeaks->setStatusTip(tr("Read the selected song from the pedal to draw its waveform"));
    connect(m_actReadPeaks, &QAction::triggered, this, &PendrelQT::OnReadPeaks);

    AddSongMenuAction(SongMenuSection::Song, m_actPlay);
    AddSongMenuAction(SongMenuSection::Song, m_actRename);
    AddSongMenuAction(SongMenuSection::Song, m_actReadPeaks);
    // Space is the list's: on a focused button it still presses the button.
    m_actPlay->setShortcutContext(Qt::WidgetShortcut);

    m_pPlayheadTimer = new QTimer(this);
    m_pPlayheadTimer->setInterval(40);
    connect(
        m_pPlayheadTimer, &QTimer::timeout, this,
        [this]
        {
            if (!m_pAudioSink)
                return;
            if (m_nPlayRow >= 0 && m_nPlayBytes > 0)
                ui.m_lstSong->songModel()->setPlayhead(
                    m_nPlayRow,
                    qBound(0.0, double(m_pAudioSink->playedBytes()) / double(m_nPlayBytes), 1.0));
            // Once the play call has returned, the output plays out on its own.
            if (!m_bInPlay && m_pAudioSink->finished())
                EndPlaying();
        });
}

bool PendrelQT::DeferWhilePlaying(std::function<void()> command)
{
    if (!m_bPlaying)
        return false;
    m_afterPlay = std::move(command);
    StopPlaying();
    return true;
}

void PendrelQT::OnPlay()
{
    if (m_bPlaying)
    {
        StopPlaying();
        return;
    }
    if (!CommandStates().play)
        return;
    PlaySound(m_nCurSongRow, QString());
}

void PendrelQT::PlaySound(int slot, const QString &file)
{
    if (m_bPlaying || m_nOpState != OpIdle)
        return;
    m_pAudioSink = m_makeAudioSink ? m_makeAudioSink() : std::make_unique<CQtAudioSink>();
    m_pPlayer = std::make_unique<CSongPlayer>(*m_pAudioSink);
    m_bPlaying = true;
    m_bInPlay = true;
    m_nPlayRow = slot;
    m_nPlayBytes = 0;
    if (slot >= 0)
        if (CLooperSongBase *store = m_songStore.song(unsigned(slot)))
            m_nPlayBytes = PlaybackBytes(m_songStore.layout(), store->get_song_size());
    UpdateCommandStates();
    m_pPlayheadTimer->start();
    // The window keeps answering between pages: Space, Esc or another command stop it.
    const ProgressFn progress = [](qint64, qint64) { QCoreApplication::processEvents(); };
    const int r = slot >= 0 ? m_pPlayer->play(m_songStore, unsigned(slot), progress)
                            : m_pPlayer->playFile(file, progress);
    m_bInPlay = false;
    if (r != SR_OK && r != SR_STOPPED)
    {
        const QString error = m_pPlayer ? m_pPlayer->error() : QString();
        const bool noOutput = m_pPlayer && m_pPlayer->buffersHanded() == 0 && !error.isEmpty();
        EndPlaying();
        if (noOutput)
            // Nothing else changes: no box, the list as it was.
            // The player says "No audio output is available: ..." itself.
            SetStatusText(error);
        else if (!ReportLinkLost(true, PedalOperation::Export))
            ShowMessage(error.isEmpty() ? SongResultText(r) : error);
        return;
    }
    if (r == SR_STOPPED || !m_pAudioSink || m_pAudioSink->finished())
        EndPlaying();
    else if (slot >= 0)
    {
        // The library noted the song's peaks as it went by: the waveform shows now.
        const QSignalBlocker blocker(ui.m_lstSong);
        ui.song->showSongs(m_songStore, m_pUSBPort->identity().modelId);
        ui.m_lstSong->setCurrentRow(m_nCurSongRow);
    }
}

void PendrelQT::StopPlaying()
{
    if (!m_bPlaying)
        return;
    if (m_pPlayer)
        m_pPlayer->stop();
    if (m_pAudioSink)
        m_pAudioSink->stopOutput();
    // Inside the play call the player returns at once and ends it there.
    if (!m_bInPlay)
        EndPlaying();
}

void PendrelQT::EndPlaying()
{
    if (!m_bPlaying)
        return;
    m_pPlayheadTimer->stop();
    if (m_nPlayRow >= 0)
        ui.m_lstSong->songModel()->setPlayhead(m_nPlayRow, -1);
    if (m_pAudioSink)
        m_pAudioSink->stopOutput();
    m_pPlayer.reset();
    m_pAudioSink.reset();
    m_bPlaying = false;
    m_nPlayRow = -1;
    UpdateCommandStates();
    if (m_afterPlay)
    {
        std::function<void()> command = std::move(m_afterPlay);
        m_afterPlay = nullptr;
        QTimer::singleShot(0, this, command);
    }
}

void PendrelQT::OnRename()
{
    if (!CommandStates().rename)
        return;
    const int row = m_nCurSongRow;
    bool ok = false;
    const QString label = m_pedal.prompts().getText(
        this, tr("Rename song"),
        tr("Name for '%1' (kept on this computer; empty: none):").arg(ui.m_lstSong->rowText(row)),
        SlotLabel(m_songStore, unsigned(row)), ok);
    if (ok && !SetSlotLabel(m_songStore, unsigned(row), label.trimmed()))
        ShowMessage(tr("The name could not be kept on this computer."));
    FillSongList(row);
    FocusSongList();
}

void PendrelQT::SetSongLibrary(CSongLibrary *library)
{
    m_songStore.set_library(library);
    UpdateCommandStates();
}

void PendrelQT::OnReadPeaks()
{
    if (DeferWhilePlaying([this] { OnReadPeaks(); }))
        return;
    if (!CommandStates().readPeaks)
        return;
    const int row = m_nCurSongRow;
    BeginSongTransfer(OpExportSong, SongJobKind::Read);
    m_strProgressLabel = tr("Reading the song...");
    const int r = ReadSlotPeaks(m_songStore, unsigned(row), PostProgressTo(this));
    EndOperation();
    if (r != SR_OK && r != SR_STOPPED && !ReportLinkLost(true, PedalOperation::Export))
        ShowSongResult(r);
    FillSongList(row);
    FocusSongList();
}
