// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "pedal/CPedal.h"

// m_songs borrows the raw pointer from m_port; members are built in declaration order, so the port
// exists by then.
CPedal::CPedal(const SSetup &setup)
    : m_prompts(setup.prompts), m_port(std::make_unique<CUSBPort>()), m_songs(m_port.get())
{
    m_port->set_midi_backend(setup.midi);
    m_songs.set_library(setup.library);
    m_songs.set_safety_copies(setup.safetyCopies);
}

CPedal::~CPedal() = default;
