// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include "ui/SongTable.h"

// Labels and peaks as the song library keeps them, tied to each slot's current record.
class CLibrarySongDetails : public ISongDetails
{
public:
    QString label(CLooperSongList &songs, unsigned slot) override;
    SWavePeaks peaks(CLooperSongList &songs, unsigned slot) override;
};
