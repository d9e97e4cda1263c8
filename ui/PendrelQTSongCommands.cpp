// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "ui/PendrelQT.h"

#include "pedal/CPedal.h"

#include "base/CommonServices.h"
#include "base/Prompts.h"
#include "device/CUSBPort.h"
#include "device/PedalScan.h"
#include "songs/SongCommands.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace
{
// Whether `row` (-1: nothing selected) holds a song.
bool RowHoldsSong(CLooperSongList &songs, int row)
{
    CLooperSongBase *store = row >= 0 ? songs.song(unsigned(row)) : nullptr;
    return store && store->has_song();
}

QString SelectedRowText(CSongTableView *list, CLooperSongList &songs, int row)
{
    if (row >= 0 && row < list->count())
        return list->rowText(row);
    return SongRowText(songs, unsigned(row));
}
} // namespace

bool RowHoldsRecord(CLooperSongList &songs, int row)
{
    CLooperSongBase *store = row >= 0 ? songs.song(unsigned(row)) : nullptr;
    return store && (store->has_song() || store->is_damaged());
}

QString PendrelQT::AskExportFile(const QString &caption, quint32 modelId, int slot)
{
    const QString proposed = ProposedExportName(ReadConfig("/Config/WavSaveDir"), modelId, slot);
    QString path = m_pedal.prompts().getSaveFileName(
        this, caption, proposed, QCoreApplication::translate("SongCommands", kExportFileFilter));
    if (path.isEmpty())
        return QString();
    // A name typed without extension would give a file no player recognises. The dialog adds
    // it itself and asks about the file of that name; this covers a dialog that did not.
    if (QFileInfo(path).suffix().isEmpty())
    {
        path += ".wav";
        if (QFileInfo::exists(path) &&
            m_pedal.prompts().ask(WarningQuestion(
                caption,
                tr("'%1' already exists. Replace it?").arg(QDir::toNativeSeparators(path)))) !=
                PromptAnswer::Yes)
            return QString();
    }
    return path;
}

void PendrelQT::OnUploadSong()
{
    if (DeferWhilePlaying([this] { OnUploadSong(); }))
        return;
    if (m_nOpState != OpIdle || !RowHoldsSong(m_songStore, m_nCurSongRow))
        return;

    const int row = m_nCurSongRow;
    const QString path = AskExportFile(tr("Export song"), m_pUSBPort->identity().modelId, row);
    if (path.isEmpty())
        return FocusSongList();
    // Written beside the target and renamed over it at the end: a failed export never
    // destroys the file the user chose to replace.
    QSaveFile file;
    if (!OpenExportFile(path, file))
        return FocusSongList();
    WriteConfig("/Config/WavSaveDir", DirOfFile(path));

    BeginSongTransfer(OpExportSong);

    quint64 clipped = 0;
    const int r =
        ExportSongToFile(m_songStore, m_pUSBPort->identity().modelId, unsigned(row), file,
                         PostProgressTo(this), false, StoredConversionQuality(), &clipped);
    EndOperation();
    if (!ReportLinkLost(r != SR_OK, PedalOperation::Export))
        ShowSongResultText(r, SongResultText(r, clipped));
    FocusSongList();
}

void PendrelQT::OnDownloadSong()
{
    if (DeferWhilePlaying([this] { OnDownloadSong(); }))
        return;
    if (m_nOpState != OpIdle)
        return;
    // The file first: cancelling the dialog asks nothing more.
    const QString dir = ReadConfig("/Config/WavLoadDir");
    const QString path = m_pedal.prompts().getOpenFileName(
        this, tr("Open audio file"), dir,
        QCoreApplication::translate("SongCommands", kImportFileFilter));
    if (path.isEmpty())
        return FocusSongList();
    WriteConfig("/Config/WavLoadDir", DirOfFile(path));
    // Ask about what the slot holds now, not at the last reload.
    if (!RefreshSongList())
        return;
    if (RowHoldsRecord(m_songStore, m_nCurSongRow))
    {
        SPromptQuestion question =
            OverwriteQuestion(SelectedRowText(ui.m_lstSong, m_songStore, m_nCurSongRow));
        // The file can be heard before it replaces the song.
        question.play = [this, path]
        {
            if (m_bPlaying)
                StopPlaying();
            else
                PlaySound(-1, path);
        };
        const PromptAnswer answer = m_pedal.prompts().ask(question);
        StopPlaying();
        if (answer != PromptAnswer::Yes)
            return FocusSongList();
    }

    const int row = m_nCurSongRow;
    BeginSongTransfer(OpImportSong);

    // A row of -1 (nothing selected) becomes an index no store has: the write says so. The
    // sound lives only as long as the import.
    CWave wave;
    quint64 clipped = 0;
    const int r =
        ImportSongFromFile(m_songStore, m_pUSBPort->identity().modelId, unsigned(row), wave, path,
                           PostProgressTo(this), StoredConversionQuality(), &clipped);
    FinishSongImport(r, row, clipped);
}

void PendrelQT::FinishSongImport(int r, int row, quint64 clipped)
{
    if (r == kSongNotImported || r == kSongNotCopied)
    {
        if (r == kSongNotCopied && m_pUSBPort->link_lost())
            HandleLinkLost();
        EndOperation();
        return;
    }
    if (ReportLinkLost(r != SR_OK, PedalOperation::Import))
    {
        EndOperation();
        return;
    }
    // Only the slot written to changed; the list shows it before the result is told.
    if (row >= 0)
        m_songStore.reload_slot(unsigned(row));
    FillSongList(row);
    EndOperation();
    ShowSongResultText(r, SongResultText(r, clipped));
    FocusSongList();
}

void PendrelQT::OnDeleteSong()
{
    if (DeferWhilePlaying([this] { OnDeleteSong(); }))
        return;
    if (m_nOpState != OpIdle || !RowHoldsRecord(m_songStore, m_nCurSongRow))
        return;
    if (!RefreshSongList() || !RowHoldsRecord(m_songStore, m_nCurSongRow))
        return;

    const SPromptQuestion question =
        DeleteQuestion(SelectedRowText(ui.m_lstSong, m_songStore, m_nCurSongRow));
    if (m_pedal.prompts().ask(question) != PromptAnswer::Yes)
        return FocusSongList();

    // The copy kept first reads the whole song, as an export does: the window is busy with
    // the bar meanwhile, and a stop asked for then ends it with nothing changed.
    const int row = m_nCurSongRow;
    const bool copying = SafetyCopiesOn(m_songStore);
    if (copying)
        BeginSongTransfer(OpExportSong, SongJobKind::Delete);
    const int r =
        DeleteSongSlot(m_songStore, unsigned(row), PostProgressTo(copying ? this : nullptr));
    if (copying)
        EndOperation();
    if (r != SR_OK)
    {
        // The copy's failure was said; a pedal that went away meanwhile shows as gone.
        if (r == kSongNotCopied && m_pUSBPort->link_lost())
            HandleLinkLost();
        else if (r != kSongNotCopied)
            ShowSongResult(r);
        return FocusSongList();
    }
    FillSongList(row);
    if (m_dlgRecentlyDeleted && m_dlgRecentlyDeleted->isVisible())
        RefreshRecentlyDeleted();
}

void PendrelQT::ShowSongResult(int code)
{
    ShowSongResultText(code, SongResultText(code));
}

void PendrelQT::ShowSongResultText(int code, const QString &text)
{
    if (code == SR_OK)
        ShowInformation(text);
    else
        ShowMessage(text);
}
