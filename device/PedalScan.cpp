#include "device/PedalScan.h"

#include "base/CommonServices.h"
#include "device/CUSBPort.h"
#include "device/DeviceModels.h"
#include "device/MidiBackend.h"

#include <QTextCodec>

#include <memory>
#include <string>

namespace
{
const unsigned char kRawSwitchCommand[4] = {0x59, 0x21, 0x00, 0x21};

// What to do with a pedal that answered only the raw probe.
void HandleRawPedal(CUSBPort &port)
{
    const SDeviceModel *model = find_device_model(port.m_nModelId);
    if (model && model->rawModeSwitch == 1)
    {
        // Raw mode is on, so the command goes out unpacked; the pedal does not answer it.
        quint32 written = 0;
        port.write(kRawSwitchCommand, sizeof kRawSwitchCommand, written);
        port.close();
        ShowMessage("Please replug the USB cable to enter update mode!");
    }
    else
    {
        port.close();
        ShowMessage("You should enter update mode first! For how to enter update mode, please "
                    "refer to the manual");
    }
    port.m_nMode = PortClosed;
}
} // namespace

void ScanPortsForPedal(CUSBPort &port)
{
    std::string error;
    std::unique_ptr<CMidiInput> in = MidiBackend().createInput(error);
    std::unique_ptr<CMidiOutput> out = in ? MidiBackend().createOutput(error) : nullptr;
    unsigned nIn = 0, nOut = 0;
    if (!in || !out || !in->portCount(nIn, error) || !out->portCount(nOut, error))
    {
        ShowMessage(QString::fromLocal8Bit(error.c_str()));
        return;
    }

    for (unsigned i = 0; i < nIn; ++i)
    {
        std::string nameIn;
        // A port that went away since the count was taken is skipped, as RtMidi does
        // (it only warns about an index out of range).
        if (!in->portName(i, nameIn, error))
            continue;
        for (unsigned o = 0; o < nOut; ++o)
        {
            std::string nameOut;
            if (!out->portName(o, nameOut, error) || nameOut != nameIn)
                continue;
            if (!port.connect(quint32(o) << 16 | quint32(i)))
                continue;
            if (port.m_nMode == PortPacket)
                return; // the first pedal that answers is the one
            HandleRawPedal(port);
            break;
        }
    }
}

QString DeviceTitleBase()
{
    return QStringLiteral("Marvane V1.8");
}

QString DeviceTitle(const CUSBPort &port)
{
    const QString base = DeviceTitleBase();
    if (port.m_nMode == PortClosed)
        return base + " - (No device connected !)";
    if (port.m_nMode != PortPacket)
        return base + " - (Please enter update mode !)";
    const SDeviceModel *model = find_device_model(port.m_nModelId);
    if (!model)
        return base + " - (Unknown device connected !)";
    return QString("%1 - (Connected - %2, Ver=V%3)")
        .arg(base)
        .arg(PedalTextCodec()->toUnicode(model->name))
        .arg(VersionText(int(port.m_nFirmwareVersion)));
}

SDeviceControls DeviceControls(const CUSBPort &port)
{
    const bool connected = port.m_nMode == PortPacket;
    const SDeviceModel *model = find_device_model(port.m_nModelId);
    const bool songs = model && model->modelId != kUnknownModelId && model->songSlotCount != 0;
    return SDeviceControls{connected && songs, connected};
}
