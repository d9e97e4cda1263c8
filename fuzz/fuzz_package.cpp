// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// Firmware package: the checks of Open, every item's map and image.
#include "FuzzSupport.h"

#include "firmware/CFirmwarePackage.h"
#include "firmware/CFlashMap.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = FuzzInputFile(data, size);
    CFirmwarePackage package;
    if (!package.Open(path))
        return 0;
    for (quint32 i = 0; i <= package.ItemCount(); ++i)
    {
        quint32 length = 0;
        package.ReadItemMap(i, length);
        package.DecodeItem(i, length);
    }
    return 0;
}
