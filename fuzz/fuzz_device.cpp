// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// Arbitrary bytes as the pedal's replies to connect, flash reads, a verified write and a
// song reload.
#include "FuzzMidiBackend.h"
#include "FuzzSupport.h"

#include "device/CUSBPort.h"
#include "songs/CLooperSongList.h"

#include <memory>
#include <vector>

namespace
{
CFuzzMidiBackend g_backend;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzInit();
    SetMidiBackend(&g_backend);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    g_backend.reset(data, size);
    auto port = std::make_unique<CUSBPort>();
    if (!port->connect(0))
        return 0;
    if (port->mode() == PortPacket)
    {
        std::vector<unsigned char> buffer(3000);
        port->flash_read(1, 0x1000, buffer.data(), quint32(buffer.size()));
        std::vector<unsigned char> image(6000, 0x5A);
        port->flash_write_verify(1, 0x2000, image.data(), quint32(image.size()), nullptr);
        // Whatever the identity said, load the stores of a pedal with many song slots.
        SPedalIdentity identity = port->identity();
        identity.modelId = (size & 1) ? 10002 : 10003;
        port->set_identity(identity);
        CLooperSongList songs(port.get());
        songs.reload();
    }
    else
    {
        port->check_alive();
    }
    port->close();
    return 0;
}
