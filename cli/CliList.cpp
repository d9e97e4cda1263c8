// pendrel-cli list: the rows of the song list, as the window shows them.
#include "cli/CliVerbs.h"

#include "app/CommonServices.h"
#include "device/CUSBPort.h"
#include "device/DeviceModels.h"
#include "device/MidiBackend.h"
#include "songs/CLooperSongList.h"

#include <cstdio>
#include <memory>
#include <string>

namespace
{
// Opens the first port pair of equal names that answers in packet mode.
bool ConnectPedal(CUSBPort &port)
{
    std::string error;
    std::unique_ptr<CMidiInput> in = MidiBackend().createInput(error);
    std::unique_ptr<CMidiOutput> out = MidiBackend().createOutput(error);
    unsigned nIn = 0, nOut = 0;
    if (!in || !out || !in->portCount(nIn, error) || !out->portCount(nOut, error))
        return false;
    for (unsigned i = 0; i < nIn; ++i)
    {
        std::string nameIn;
        if (!in->portName(i, nameIn, error))
            continue;
        for (unsigned o = 0; o < nOut; ++o)
        {
            std::string nameOut;
            if (!out->portName(o, nameOut, error) || nameOut != nameIn)
                continue;
            if (port.connect((o << 16) | i))
            {
                if (port.m_nMode == PortPacket)
                    return true;
                port.close();
            }
        }
    }
    return false;
}

int RunList(const QStringList &args)
{
    if (!args.isEmpty())
    {
        std::fprintf(stderr, "Usage: pendrel-cli list\n");
        return 2;
    }
    CUSBPort port;
    if (!ConnectPedal(port))
    {
        std::fprintf(stderr, "No device connected !\n");
        return 1;
    }
    const SDeviceModel *model = find_device_model(port.m_nModelId);
    if (!model || model->modelId == 0xFFFFFFFFu || model->songSlotCount == 0)
    {
        std::fprintf(stderr, "The connected pedal keeps no songs.\n");
        port.close();
        return 1;
    }
    CLooperSongList songs(&port);
    if (songs.reload() != SR_OK)
    {
        std::fprintf(stderr, "Load song info failed !\n");
        port.close();
        return 1;
    }
    for (unsigned i = 0; i < songs.count(); ++i)
    {
        const QString row = songs.song(i)->has_song()
                                ? songs.get_song_text(static_cast<int>(i))
                                : QString::asprintf("Song %.3d -- %s", i + 1, "(Empty)");
        std::printf("%s\n", row.toLocal8Bit().constData());
    }
    port.close();
    return 0;
}
} // namespace

PENDREL_CLI_VERB("list", "list", "Lists the song slots of the connected pedal with their sizes.",
                 RunList);
