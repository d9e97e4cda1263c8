// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// The import and delete journal as it is read back from disk, and the checks against a
// model's layout that come before any of it is used.
#include "FuzzSupport.h"

#include "device/DeviceModels.h"
#include "songs/SongJournal.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray json(reinterpret_cast<const char *>(data), int(size));
    SSongJournal journal;
    QString error;
    if (!SongJournal::FromJson(json, journal, error))
        return 0;
    for (int i = 0; i < kDeviceModelCount; ++i)
    {
        const SDeviceModel &model = g_deviceModels[i];
        if (model.songLayout)
            SongJournal::FitsLayout(journal, *model.songLayout, model.songSlotCount, 2624, error);
    }
    SongJournal::Describe(journal);
    // What it writes it reads back the same.
    SSongJournal again;
    if (!SongJournal::FromJson(SongJournal::ToJson(journal), again, error))
        __builtin_trap();
    return 0;
}
