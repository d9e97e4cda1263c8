// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// The update server's version file.
#include "FuzzSupport.h"

#include "net/UpdateCheck.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), int(size));
    float version = 0;
    if (ParsePublishedVersion(body, version))
        NewVersionQuestion(version);
    float published = 0;
    IsNewerVersionPublished(body, &published);
    return 0;
}
