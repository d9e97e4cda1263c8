// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "ui/LibrarySongDetails.h"

#include "songs/KnownSongs.h"

QString CLibrarySongDetails::label(CLooperSongList &songs, unsigned slot)
{
    return SlotLabel(songs, slot);
}

SWavePeaks CLibrarySongDetails::peaks(CLooperSongList &songs, unsigned slot)
{
    // The library's peaks have their own type; the two are matched here field by field, so the
    // song table needs only SWavePeaks.
    const SSongPeaks kept = SlotPeaks(songs, slot);
    SWavePeaks peaks;
    peaks.min = kept.min;
    peaks.max = kept.max;
    return peaks;
}
