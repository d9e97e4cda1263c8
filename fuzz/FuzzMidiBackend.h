// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

// A MIDI service with one port pair whose "pedal" answers every message the program sends
// with the next reply cut from the fuzz input. Replies are delivered synchronously, before
// sendMessage returns, so no read ever waits for its time-out unless the input says so.
#include "device/MidiBackend.h"

#include <cstddef>
#include <cstdint>

class CFuzzMidiBackend : public CMidiBackend
{
public:
    // Input layout, repeated: one length byte n, one flag byte, n bytes. Flag bit 0: pack
    // the bytes 7 bits per MIDI byte (a packet-mode reply), else send them raw. When the
    // input is used up every request gets an empty frame. Silence and cut frames are left
    // out on purpose: to the program they look like an empty or short reply after a
    // time-out, and the wait would slow the fuzzer down to a few runs a second.
    void reset(const uint8_t *data, size_t size);

    std::unique_ptr<CMidiOutput> createOutput(std::string &error) override;
    std::unique_ptr<CMidiInput> createInput(std::string &error) override;

    void deliverReply();

    const uint8_t *m_pData = nullptr;
    size_t m_nSize = 0;
    size_t m_nPos = 0;
    MidiInputCallback m_callback = nullptr;
    void *m_pUser = nullptr;
};
