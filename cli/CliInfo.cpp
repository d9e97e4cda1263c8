// pendrel-cli info: finds the pedal the way the window does and prints its title.
#include "cli/CliSession.h"
#include "cli/CliVerbs.h"

#include "base/CommonServices.h"
#include "device/CUSBPort.h"
#include "device/PedalScan.h"

#include <cstdio>

namespace
{
int RunInfo(const QStringList &args)
{
    if (!args.isEmpty())
    {
        std::fprintf(stderr, "Usage: pendrel-cli info\n");
        return 2;
    }
    CCliSession session;
    const bool connected = session.Scan();
    const CUSBPort &port = session.Port();
    std::printf("%s\n", DeviceTitle(port).toLocal8Bit().constData());
    if (connected)
    {
        std::printf("Model id: %u\n", port.m_nModelId);
        std::printf("Firmware version: %s\n",
                    VersionText(int(port.m_nFirmwareVersion)).toLocal8Bit().constData());
        std::printf("Identity word 3: 0x%08X\n", port.m_nIdentity3);
    }
    std::fflush(stdout);
    return connected ? 0 : 1;
}
} // namespace

PENDREL_CLI_VERB("info", "info",
                 "Finds the pedal as the window does and prints the window's title for it "
                 "(first line), then the identity words. Exit status 0 when a pedal answers "
                 "in packet mode, 1 otherwise.",
                 RunInfo);
