#include "cli/CliSession.h"

#include "cli/CliOutput.h"

#include "base/CommonServices.h"
#include "device/CUSBPort.h"
#include "device/DeviceModels.h"
#include "device/PedalScan.h"
#include "songs/CLooperSongList.h"

CCliSession::CCliSession() : m_port(std::make_unique<CUSBPort>()) {}

CCliSession::~CCliSession()
{
    m_songs.reset(); // the list talks over the link: it goes first
    m_port->close();
}

bool CCliSession::Scan()
{
    const SScanResult scan = ScanPortsForPedal(*m_port);
    // The window puts this in its status line; here stderr is the place.
    if (scan.outcome == ScanOutcome::NoMidiService)
        ShowMessage(scan.serviceError);
    m_strInUse = scan.inUse;
    return m_port->m_nMode == PortPacket;
}

bool CCliSession::Connect()
{
    if (Scan())
        return true;
    // A pedal driven by another Pendrel program is there, but not ours to touch.
    ShowMessage(m_strInUse.isEmpty() ? QString("No device connected !") : m_strInUse);
    return false;
}

bool CCliSession::OpenSongs()
{
    if (!Connect())
        return false;
    const SDeviceModel *model = find_device_model(m_port->m_nModelId);
    if (!ModelKeepsSongs(model))
    {
        ShowMessage("The connected pedal keeps no songs.");
        return false;
    }
    m_songs = std::make_unique<CLooperSongList>(m_port.get());
    if (m_songs->reload() != SR_OK)
    {
        ShowMessage("Load song info failed !");
        return false;
    }
    // A verb runs straight after this load: its import or delete need not look again.
    m_songs->set_trusted(true);
    for (unsigned slot : m_songs->slots_needing_repair())
        CliNote(QString::asprintf("Song %.3u on the pedal is damaged. Run 'pendrel-cli repair' "
                                  "to repair it.",
                                  slot + 1));
    return true;
}

bool CCliSession::CheckSlot(unsigned slot) const
{
    const unsigned count = m_songs->count();
    if (slot < count)
        return true;
    ShowMessage(QString("Slot %1 does not exist: this pedal has %2 %3")
                    .arg(slot + 1)
                    .arg(count)
                    .arg(count == 1 ? "slot" : "slots"));
    return false;
}

bool CCliSession::HasSong(unsigned slot) const
{
    CLooperSongBase *store = m_songs->song(slot);
    return store && store->has_song();
}
