// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "ui/PendrelQT.h"

#include "pedal/CPedal.h"

#include "base/CommonServices.h"
#include "device/CUSBPort.h"
#include "device/DeviceModels.h"
#include "songs/SongCommands.h"

#include <QDebug>
#include <QSignalBlocker>

void PendrelQT::LoadSongInfo()
{
    if (m_pUSBPort->mode() != PortPacket)
        return;
    const SDeviceModel *model = find_device_model(m_pUSBPort->identity().modelId);
    if (!ModelKeepsSongs(model))
        return;
    if (m_songStore.reload() != SR_OK)
    {
        // The rows stay as they were; the stores refuse writes until a reload succeeds.
        ShowMessage(tr("Load song info failed !"));
        return;
    }
    InitTreeFromMicData();
    OfferSongRepairs();
}

void PendrelQT::OfferSongRepairs()
{
    SSongRepairs repairs;
    if (!FindSongRepairs(m_songStore, repairs) || repairs.empty())
        return;
    const int row = m_nCurSongRow;
    if (repairs.interrupted &&
        m_pedal.prompts().ask(FinishQuestion(repairs.journal)) == PromptAnswer::Yes)
    {
        const int r = FinishInterrupted(m_songStore, repairs.journal);
        if (r != SR_OK)
            ShowSongResult(r);
    }
    for (unsigned slot : repairs.damaged)
        if (m_pedal.prompts().ask(RepairQuestion(slot)) == PromptAnswer::Yes)
        {
            const int r = RepairDamagedSlot(m_songStore, slot);
            if (r != SR_OK)
                ShowSongResult(r);
        }
    FillSongList(row);
}

bool PendrelQT::RefreshSongList()
{
    // Only the slots that changed since the list was read are read again.
    if (m_songStore.refresh() != SR_OK)
    {
        ShowMessage(tr("Load song info failed !"));
        return false;
    }
    FillSongList(m_nCurSongRow);
    return true;
}

void PendrelQT::InitTreeFromMicData()
{
    qDebug("InitTreeFromMicData");
    FillSongList(0);
}

void PendrelQT::FillSongList(int selectRow)
{
    CSongTableView *list = ui.m_lstSong;
    // The row the user sees highlighted is the row every command acts on: the current row
    // and the selection are set together.
    const int keep = selectRow != -1 ? selectRow : list->currentRow();
    {
        const QSignalBlocker blocker(list);
        ui.song->showSongs(m_songStore, m_pUSBPort->identity().modelId);
        if (keep >= 0 && keep < list->count())
            list->setCurrentRow(keep);
    }
    m_nCurSongRow = list->currentRow();
    UpdateCommandStates();
    UpdateStatusText(); // the number of songs stored
    // The keyboard on the list; a command in the middle of its work keeps its row as it is.
    if (m_nOpState == OpIdle && ui.propSheet->currentWidget() == ui.song && list->isEnabled())
        list->setFocus(Qt::OtherFocusReason);
}

void PendrelQT::currentRowChanged(int currentRow)
{
    m_nCurSongRow = currentRow;
    UpdateCommandStates();
}

void PendrelQT::UpdateSongButtons()
{
    UpdateCommandStates();
}

bool PendrelQT::SongsAvailable() const
{
    return m_pUSBPort->mode() == PortPacket && m_songStore.count() > 0;
}
