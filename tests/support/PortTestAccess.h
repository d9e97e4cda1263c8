// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include "device/CUSBPort.h"

// Puts a link into states no pedal leads it to, for the tests of what the program shows or
// sends in them.
struct CUSBPortTestAccess
{
    static void SetMode(CUSBPort &port, PortMode mode) { port.m_nMode = mode; }
    static void SetPacked(CUSBPort &port, bool packed) { port.m_port.m_bPacked = packed; }
    // The MIDI port pair under the link, for the tests of what arrives in its ring.
    static CMidiPort &Midi(CUSBPort &port) { return port.m_port; }
    // The output port closed underneath the link, as when the MIDI service drops it.
    static void CloseOutput(CUSBPort &port) { port.m_port.close_out(); }
    // The pedal answering stands for one of another model or firmware.
    static void SetModelId(CUSBPort &port, quint32 modelId)
    {
        SPedalIdentity identity = port.identity();
        identity.modelId = modelId;
        port.set_identity(identity);
    }
    static void SetFirmwareVersion(CUSBPort &port, quint32 version)
    {
        SPedalIdentity identity = port.identity();
        identity.firmwareVersion = version;
        port.set_identity(identity);
    }
};
