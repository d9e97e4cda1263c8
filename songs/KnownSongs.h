// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include "base/Progress.h"
#include "library/SongLibrary.h"

#include <QByteArray>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <functional>

class CLooperSongList;

// What the computer holds of a slot's song, to be checked against the pedal: the slot's
// record bytes, the song's length and the pedal's sum of each of its data blocks. A library
// entry and a backup's manifest entry both give one.
struct SKnownSong
{
    QByteArray record;
    qint64 length = 0;
    QVector<SBlockSum> sums;
    bool isEmpty() const { return record.isEmpty() || sums.isEmpty(); }
};

enum class KnownSongCheck
{
    Confirmed,   // the slot holds that song
    Different,   // another record, another length, other blocks or a sum off
    QueryFailed, // the pedal did not answer a checksum query
    Stopped,     // the caller's block callback ended it
};

// Runs after each block of the song is confirmed, in the order the song's bytes run through
// them (chain position from 0); false ends the confirmation (Stopped).
using KnownBlockFn = std::function<bool(unsigned position)>;

// Whether slot `slot` still holds `known`, without reading the song. See KnownSongs.cpp for
// what this guarantees and what it cannot. The list must be freshly loaded: the record
// compared is the one the last load found.
// With `confirmed`, a caller can use each block as soon as it is confirmed (Play starts
// the sound after the first); the song as a whole stands only on Confirmed.
KnownSongCheck ConfirmKnownSong(CLooperSongList &songs, unsigned slot, const SKnownSong &known,
                                const KnownBlockFn &confirmed = KnownBlockFn());

// The key of the song slot `slot` holds now (invalid when it holds none).
SSongKey SlotSongKey(CLooperSongList &songs, unsigned slot);
// What the list knows of the slot's song as it was last read or written: record, length and
// sums (asked of the pedal now when it has none for this record). Empty when the slot
// holds no song or a query failed.
SKnownSong SlotKnownSong(CLooperSongList &songs, unsigned slot);

// The library's entry for slot `slot` when the slot is confirmed to hold it and its bytes are
// kept and intact (a damaged file is dropped); false otherwise, and the slot is to be read.
// Without `checkBytes` the file's SHA-256 is the caller's to check as it reads.
bool FindConfirmedSong(CLooperSongList &songs, unsigned slot, SLibraryEntry &entry,
                       bool checkBytes = true);

// Labels and peaks of the song a slot holds now: tied to its record, so a slot recorded
// anew shows none. Empty without a library on the list.
QString SlotLabel(CLooperSongList &songs, unsigned slot);
SSongPeaks SlotPeaks(CLooperSongList &songs, unsigned slot);
// Reads slot `slot`'s song only for what the library notes as it passes (its peaks, for a
// song never read: "Read" in the song list's menu). SR_OK when the peaks are there now.
int ReadSlotPeaks(CLooperSongList &songs, unsigned slot, const ProgressFn &progress = ProgressFn());
// Sets (empty: clears) the label; false when the slot holds no song or it cannot be kept.
bool SetSlotLabel(CLooperSongList &songs, unsigned slot, const QString &label);
