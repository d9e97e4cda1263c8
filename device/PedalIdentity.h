// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include "device/DeviceModels.h"

#include <QtGlobal>

// Who the connected pedal says it is: the three words of its identity record (flash type 0,
// address 0x2180), or of its raw-mode registers. Every word is 0xFFFFFFFF until read.
struct SPedalIdentity
{
    quint32 firmwareVersion = kUnknownModelId; // packed, 8 bits per dotted part
    quint32 modelId = kUnknownModelId;
    quint32 identity3 = kUnknownModelId; // tells two pedals of one model apart

    // Whether the pedal named a model (the words were read).
    bool valid() const { return modelId != kUnknownModelId; }
    // The model table's row for the pedal, or null for a model the table does not know.
    const SDeviceModel *model() const { return find_device_model(modelId); }

    bool operator==(const SPedalIdentity &other) const
    {
        return firmwareVersion == other.firmwareVersion && modelId == other.modelId &&
               identity3 == other.identity3;
    }
    bool operator!=(const SPedalIdentity &other) const { return !(*this == other); }
};
