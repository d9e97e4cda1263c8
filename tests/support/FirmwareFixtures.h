// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

// A simulated pedal behind the in-process MIDI backend, with the program's transport
// connected to it, for the firmware update tests.

#include "device/CUSBPort.h"
#include "simulator/CSimMidiBackend.h"
#include "support/MidiBackendGuard.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class CSimPedalLink
{
public:
    explicit CSimPedalLink(quint32 modelId = 10002, quint32 version = 0x00010000);

    // Connects `port` to the pedal (packet mode); the pedal's log is cleared afterwards.
    bool connect(CUSBPort &port);

    CSimMidiBackend m_backend;
    CMidiBackendGuard m_backendGuard{&m_backend};
    std::shared_ptr<CPedalSimulator> m_pedal;
};

// The flash operations the pedal saw, as text: "erase 1 0x00004000", "write 1 0x00000000
// 5120", "sum 1 0x00000000 20480".
QStringList FlashOps(const CPedalSimulator &pedal);
// Only the operations of one kind ("erase", "write", "sum").
QStringList FlashOps(const CPedalSimulator &pedal, const QString &kind);
QByteArray ReadFlash(const CPedalSimulator &pedal, quint8 type, quint32 address, quint32 length);
// Scratch files of the update left in the scratch folder.
QStringList LeftoverScratchFiles();
