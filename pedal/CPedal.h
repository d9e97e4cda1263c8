// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include "device/CUSBPort.h"
#include "device/PedalIdentity.h"
#include "songs/CLooperSongList.h"

#include <memory>

class CMidiBackend;
class CPrompts;
class CSongLibrary;
struct SSafetyCopyHooks;

// The connected pedal as the window and pendrel-cli see it: the link to it (and with it
// who it is), its song list, the library its songs go into, how its songs' safety copies
// are kept, and the prompts that ask the user about it. Each program's main() builds one
// from the program's defaults and hands it on; a test builds its own.
class CPedal
{
public:
    // What the pedal is kept with; none of it is owned (main() or the test holds it).
    struct SSetup
    {
        CPrompts &prompts;
        CSongLibrary *library = nullptr;          // null: no song library
        SSafetyCopyHooks *safetyCopies = nullptr; // null: the program's default hooks
        CMidiBackend *midi = nullptr;             // null: the program's default, MidiBackend()
    };
    explicit CPedal(const SSetup &setup);
    ~CPedal();
    CPedal(const CPedal &) = delete;
    CPedal &operator=(const CPedal &) = delete;

    CUSBPort &port() { return *m_port; }
    const CUSBPort &port() const { return *m_port; }
    const SPedalIdentity &identity() const { return m_port->identity(); }
    CLooperSongList &songs() { return m_songs; }
    const CLooperSongList &songs() const { return m_songs; }
    CSongLibrary *library() const { return m_songs.library(); }
    void set_library(CSongLibrary *library) { m_songs.set_library(library); }
    SSafetyCopyHooks &safety_copies() const { return m_songs.safety_copies(); }
    CPrompts &prompts() const { return m_prompts; }

private:
    CPrompts &m_prompts;
    // Two 64 KiB packet buffers: on the heap. Declared before the song list, which talks
    // over it and so goes first.
    std::unique_ptr<CUSBPort> m_port;
    CLooperSongList m_songs;
};
