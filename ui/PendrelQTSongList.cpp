#include "ui/PendrelQT.h"

#include "base/CommonServices.h"
#include "device/CUSBPort.h"
#include "device/DeviceModels.h"
#include "songs/SongCommands.h"

#include <QDebug>
#include <QListWidgetItem>

void PendrelQT::LoadSongInfo()
{
    if (m_pUSBPort->m_nMode != PortPacket)
        return;
    const SDeviceModel *model = find_device_model(m_pUSBPort->m_nModelId);
    if (!ModelKeepsSongs(model))
        return;
    if (m_songStore.reload() != SR_OK)
    {
        // The rows stay as they were; the stores refuse writes until a reload succeeds.
        ShowMessage("Load song info failed !");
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
    if (repairs.interrupted && Prompts().ask(FinishQuestion(repairs.journal)) == PromptAnswer::Yes)
    {
        const int r = FinishInterrupted(m_songStore, repairs.journal);
        if (r != SR_OK)
            ShowSongResult(r);
    }
    for (unsigned slot : repairs.damaged)
        if (Prompts().ask(RepairQuestion(slot)) == PromptAnswer::Yes)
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
        ShowMessage("Load song info failed !");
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
    ui.m_lstSong->clear();
    for (unsigned i = 0; i < m_songStore.count(); ++i)
    {
        const bool holds = m_songStore.song(i)->has_song();
        new QListWidgetItem(holds ? m_iconSong : m_iconNoSong, SongRowText(m_songStore, i),
                            ui.m_lstSong);
    }
    if (selectRow != -1)
    {
        if (QListWidgetItem *item = ui.m_lstSong->item(selectRow))
            item->setSelected(true);
        m_nCurSongRow = selectRow;
        UpdateSongButtons();
    }
    UpdateStatusText(); // the number of songs stored
}

void PendrelQT::currentRowChanged(int currentRow)
{
    m_nCurSongRow = currentRow;
    UpdateSongButtons();
}

void PendrelQT::UpdateSongButtons()
{
    const bool rowOk = m_pUSBPort->m_nMode == PortPacket && m_nCurSongRow != -1;
    CLooperSongBase *store = (rowOk && m_nCurSongRow >= 0)
                                 ? m_songStore.song(static_cast<unsigned>(m_nCurSongRow))
                                 : nullptr;
    const bool songOk = store && store->has_song();
    // A damaged slot has nothing to export but can be deleted.
    ui.m_btnDelete->setEnabled(songOk || (store && store->is_damaged()));
    ui.m_btnUpload->setEnabled(songOk);
    // Import needs a slot to write into, so it follows the row. The firmware tab's open
    // button stays with the connection state: a pedal in update mode has no song rows and
    // still needs a firmware file.
    ui.m_btnDownload->setEnabled(rowOk);
}

bool PendrelQT::SongsAvailable() const
{
    return m_pUSBPort->m_nMode == PortPacket && m_songStore.count() > 0;
}
