// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// Flash map text of a package item.
#include "FuzzSupport.h"

#include "firmware/CFlashMap.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = FuzzInputFile(data, size);
    CFlashMap map;
    if (map.Load(path))
    {
        quint64 sum = 0;
        for (quint32 i = 0; i < map.SectorCount(); ++i)
            sum += map.Sector(i).size;
        (void)sum;
    }
    return 0;
}
