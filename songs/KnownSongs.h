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

// Feeds the computer's bytes of a song to `sink`, from the song's first byte, in pieces of
// any size; false when they could not all be read or the sink refused them.
using KnownBytesSink = std::function<bool(const char *data, qint64 length)>;
using KnownBytesFn = std::function<bool(const KnownBytesSink &sink)>;

// What the computer holds of a slot's song, to be checked against the pedal: the slot's
// record bytes, the song's length, the pedal's sum of each of its data blocks, and the song's
// bytes themselves (a library entry's file, a backup's file), without which nothing is
// confirmed.
struct SKnownSong
{
    QByteArray record;
    qint64 length = 0;
    QVector<SBlockSum> sums;
    KnownBytesFn bytes;
    qint64 byteCount = 0; // how many bytes `bytes` gives
    bool isEmpty() const { return record.isEmpty() || sums.isEmpty(); }
};

enum class KnownSongCheck
{
    Confirmed,   // the slot holds that song
    Different,   // another record, another length, other blocks or a sum off
    QueryFailed, // the pedal did not answer a checksum query
    Unreadable,  // the computer's bytes of the song could not be read
    Stopped,     // the caller's block callback ended it
};

// How the pedal is asked (KnownSongs.cpp says what each guarantees).
enum class ConfirmForm
{
    // Each block on its own, three queries per block: the answer says which block differs,
    // and a caller can use each block once it stands. The strongest form: for everything
    // that hands out the computer's copy in the pedal's place.
    PerBlock,
    // Same or not, at most two queries per block: ranges span neighbouring blocks.
    Spanning,
};

// Runs after each block of the song is confirmed (PerBlock), in the order the song's bytes
// run through them (chain position from 0), with the song's bytes of that block; false ends
// the confirmation (Stopped).
using KnownBlockFn = std::function<bool(unsigned position, const char *data, qint64 length)>;

// Whether slot `slot` still holds `known`, without reading the song. See KnownSongs.cpp for
// what this guarantees and what it cannot. The list must be freshly loaded: the record
// compared is the one the last load found.
// With `confirmed`, a caller can use each block as soon as it is confirmed (Play starts
// the sound after the first); the song as a whole stands only on Confirmed.
KnownSongCheck ConfirmKnownSong(CLooperSongList &songs, unsigned slot, const SKnownSong &known,
                                ConfirmForm form = ConfirmForm::PerBlock,
                                const KnownBlockFn &confirmed = KnownBlockFn());

// A library entry as a known song: its bytes come from the library's file (which `library`
// and `entry` must outlive the use of; the file's SHA-256 is the caller's to check).
SKnownSong KnownSongOf(CSongLibrary &library, SLibraryEntry &entry);

// The key of the song slot `slot` holds now (invalid when it holds none).
SSongKey SlotSongKey(CLooperSongList &songs, unsigned slot);
// What the list knows of the slot's song as it was last read or written: record, length and
// sums (asked of the pedal now when it has none for this record). Empty when the slot
// holds no song or a query failed.
SKnownSong SlotKnownSong(CLooperSongList &songs, unsigned slot);

// The library's entry for slot `slot` when the slot is confirmed (PerBlock) to hold it and its
// bytes are kept and intact (a damaged file is dropped); false otherwise, and the slot is to
// be read. Without `checkBytes` the file's SHA-256 is the caller's to check as it reads.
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
