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
#include "device/PedalScan.h"
#include "songs/KnownSongs.h"
#include "songs/SongCommands.h"
#include "songs/SongPlayer.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>

#include <cmath>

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

// "1:05" for 65.4 seconds (65.5 too: the position counts whole seconds played; a length
// is rounded, `round`).
QString MinutesText(double seconds, bool round = false)
{
    const qint64 whole =
        round ? qint64(std::lround(qMax(0.0, seconds))) : qint64(qMax(0.0, seconds));
    return QString("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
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

    // Play and Stop beside the bar, where the eye goes while something runs.
    m_iconPlay = QIcon(":/PendrelQT/Resources/Pictures/Start.png");
    m_iconStopPlay = QIcon(":/PendrelQT/Resources/Pictures/Stop.png");
    m_btnPlay = new QPushButton(m_iconPlay, tr("Play"), ui.centralWidget);
    m_btnPlay->setObjectName("m_btnPlay");
    m_btnPlay->setToolTip(tr("Play the selected song on this computer's sound output, or stop "
                             "it (Space in the list)"));
    m_btnPlay->setEnabled(false);
    ui.progressLayout->insertWidget(0, m_btnPlay, 0);
    connect(m_btnPlay, &QPushButton::clicked, this, &PendrelQT::OnPlay);
    // A song command: after the song buttons, before the tab bar.
    QWidget::setTabOrder(ui.m_btnDelete, m_btnPlay);

    m_pPlayheadTimer = new QTimer(this);
    m_pPlayheadTimer->setInterval(40);
    connect(m_pPlayheadTimer, &QTimer::timeout, this,
            [this]
            {
                if (!m_pAudioSink)
                    return;
                ShowPlayPosition();
                // Once the play call has returned, the output plays out on its own.
                if (!m_bInPlay && m_pAudioSink->finished())
                    EndPlaying();
            });
}

void PendrelQT::ShowPlayPosition()
{
    if (!m_pAudioSink || !m_pPlayer)
        return;
    const QString name =
        m_nPlayRow >= 0 ? ui.m_lstSong->rowText(m_nPlayRow) : QFileInfo(m_strPlayFile).fileName();
    if (!m_pPlayer->sounding())
    {
        // Over a slow link the song is read ahead first, so that it then plays through.
        const qint64 total = m_pPlayer->bytesTotal();
        const int percent =
            total > 0 ? int(qBound<qint64>(0, m_pPlayer->bytesRead() * 100 / total, 100)) : 0;
        if (m_nPlayRow >= 0)
            ui.m_lstSong->songModel()->setRowState(m_nPlayRow,
                                                   CSongListModel::RowStateTexts().at(1));
        SetStatusText(
            tr("Reading '%1' ahead so that it plays without a gap: %2%").arg(name).arg(percent));
        return;
    }
    const double played = double(m_pAudioSink->playedBytes());
    if (m_nPlayRow >= 0)
    {
        ui.m_lstSong->songModel()->setRowState(m_nPlayRow, CSongListModel::RowStateTexts().at(0));
        if (m_nPlayBytes > 0)
            ui.m_lstSong->songModel()->setPlayhead(m_nPlayRow,
                                                   qBound(0.0, played / double(m_nPlayBytes), 1.0));
    }
    const SAudioFormat format = CSongPlayer::PlaybackFormat(m_songStore.layout());
    const double perSecond = double(format.sampleRate) * format.frameBytes();
    if (m_nPlayRow >= 0 && perSecond > 0 && m_nPlayBytes > 0)
        SetStatusText(tr("Playing '%1': %2 of %3")
                          .arg(name, MinutesText(played / perSecond),
                               MinutesText(double(m_nPlayBytes) / perSecond, true)));
    else
        SetStatusText(tr("Playing '%1'").arg(name));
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
    m_strPlayFile = file;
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
        else if (!ReportLinkLost(true, PedalOperation::Play))
        {
            // A read that failed on a link still there is the pedal not answering too.
            if (slot >= 0 && r == SR_READ_FAILED)
                ShowMessage(PedalDisconnectedText(PedalOperation::Play));
            else
                ShowMessage(error.isEmpty() ? SongResultText(r) : error);
        }
        return;
    }
    if (r == SR_STOPPED || !m_pAudioSink || m_pAudioSink->finished())
        EndPlaying();
    else if (slot >= 0)
    {
        // The library noted the song's peaks as it went by: the waveform shows now.
        ui.song->refreshDetails(m_songStore);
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
    {
        ui.m_lstSong->songModel()->setPlayhead(m_nPlayRow, -1);
        ui.m_lstSong->songModel()->setRowState(m_nPlayRow, QString());
    }
    if (m_pAudioSink)
        m_pAudioSink->stopOutput();
    m_pPlayer.reset();
    m_pAudioSink.reset();
    m_bPlaying = false;
    m_nPlayRow = -1;
    UpdateCommandStates();
    UpdateStatusText();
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
