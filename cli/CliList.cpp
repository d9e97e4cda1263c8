// pendrel-cli list: the rows of the song list, exactly as the window shows them.
#include "cli/CliVerbs.h"

#include "device/CUSBPort.h"
#include "device/DeviceModels.h"
#include "device/PedalScan.h"
#include "songs/CLooperSongList.h"

#include <cstdio>
#include <memory>

namespace
{
int RunList(const QStringList &args)
{
    if (!args.isEmpty())
    {
        std::fprintf(stderr, "Usage: pendrel-cli list\n");
        return 2;
    }
    auto port = std::make_unique<CUSBPort>(); // two 64 KiB packet buffers: not on the stack
    ScanPortsForPedal(*port);
    if (port->m_nMode != PortPacket)
    {
        std::fprintf(stderr, "No device connected !\n");
        return 1;
    }
    const SDeviceModel *model = find_device_model(port->m_nModelId);
    if (!model || model->modelId == kUnknownModelId || model->songSlotCount == 0)
    {
        std::fprintf(stderr, "The connected pedal keeps no songs.\n");
        port->close();
        return 1;
    }
    int status = 0;
    {
        CLooperSongList songs(port.get());
        if (songs.reload() != SR_OK)
        {
            std::fprintf(stderr, "Load song info failed !\n");
            status = 1;
        }
        else
        {
            for (unsigned i = 0; i < songs.count(); ++i)
            {
                const QString row =
                    songs.song(i)->has_song()
                        ? songs.get_song_text(static_cast<int>(i))
                        : QString::asprintf("Song %.3d -- %s", i + 1, "(Empty)");
                std::printf("%s\n", row.toLocal8Bit().constData());
            }
            std::fflush(stdout);
        }
    }
    port->close();
    return status;
}
} // namespace

PENDREL_CLI_VERB("list", "list",
                 "Finds the pedal as info does and prints the rows of the song list as the "
                 "window shows them, one per line. Exit status 1 when no pedal with songs "
                 "answers or the song information cannot be loaded.",
                 RunList);
