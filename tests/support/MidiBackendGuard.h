// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include "device/MidiBackend.h"

// Installs a MIDI backend for as long as the guard lives and puts back the one it replaced
// when it goes, also when a failed check leaves the test early. Declare it after the backend
// and before the ports that use it.
class CMidiBackendGuard
{
public:
    explicit CMidiBackendGuard(CMidiBackend *backend) : m_previous(SetMidiBackend(backend)) {}
    ~CMidiBackendGuard() { SetMidiBackend(m_previous); }
    CMidiBackendGuard(const CMidiBackendGuard &) = delete;
    CMidiBackendGuard &operator=(const CMidiBackendGuard &) = delete;

private:
    CMidiBackend *m_previous;
};
