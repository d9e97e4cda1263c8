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
    ui.m_btnDelete->setEnabled(songOk);
    ui.m_btnUpload->setEnabled(songOk);
    // Import needs a slot to write into, so it follows the row. The firmware tab's open
    // button stays with the connection state: a pedal in update mode has no song rows and
    // still needs a firmware file.
    ui.m_btnDownload->setEnabled(rowOk);
}
