// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// The manifest of a backup folder or a safety copy (pendrel-backup.json).
#include "FuzzSupport.h"

#include "library/SongManifest.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray json(reinterpret_cast<const char *>(data), int(size));
    SSongManifest manifest;
    QString error;
    if (!SongManifestFromJson(json, manifest, error))
        return 0;
    for (const SSongManifestEntry &e : manifest.entries)
        manifest.entry(e.slot);
    // What it writes it reads back.
    SSongManifest again;
    if (!SongManifestFromJson(SongManifestToJson(manifest), again, error) ||
        again.entries.size() != manifest.entries.size())
        __builtin_trap();
    return 0;
}
