// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "songs/KnownSongs.h"

#include "device/CUSBPort.h"
#include "songs/CLooperSongList.h"

#include <algorithm>
#include <map>

namespace
{
QByteArray RecordOf(CLooperSongBase &store)
{
    const std::vector<quint8> &r = store.current_record();
    return QByteArray(reinterpret_cast<const char *>(r.data()), int(r.size()));
}
} // namespace

// The one rule by which a song on the computer stands for a slot. Every use that skips
// reading a song (the safety copy before an overwrite, export and play, an incremental
// backup, a quick verify, labels and peaks by record) goes through here.
//
// What it guarantees: the slot's record as the last load found it is the one the song was
// read or written under, byte for byte, so the slot describes the same length and the same
// chain of blocks; and for each of those blocks the pedal's checksum query, asked now, gives
// the 16-bit sum the song had when its bytes passed. A song recorded anew gets a new record;
// a block erased, rewritten with other data or partly programmed almost always changes its
// sum. A failed query confirms nothing.
//
// What it cannot: the sum is additive, so changes that keep it miss it: bytes that trade
// places within a block, or changes in one byte made up by another of the same block. The
// program itself never writes a song's block without erasing it and giving it a new record,
// so this takes a second writer on the pedal's flash that also keeps the record. Plain
// verify reads every byte.
//
// Restore checks what it has just written by the same kind of sum, one query per block
// against the sums the backup's bytes give (SongBackup.cpp), and so shares this blind spot:
// bytes that traded places within a block pass it. `restore --read-back` reads every byte
// back instead.
KnownSongCheck ConfirmKnownSong(CLooperSongList &songs, unsigned slot, const SKnownSong &known,
                                const KnownBlockFn &confirmed)
{
    CLooperSongBase *store = songs.song(slot);
    CUSBPort *port = songs.port();
    if (!store || !port || !songs.is_loaded() || !store->is_loaded() || !store->has_song() ||
        store->is_damaged() || store->needs_repair() || known.isEmpty())
        return KnownSongCheck::Different;
    if (RecordOf(*store) != known.record || qint64(store->get_song_size()) != known.length)
        return KnownSongCheck::Different;
    SongBlockSet blocks;
    store->get_song_blocks(blocks);
    SongBlockSet listed;
    std::map<quint16, quint16> sums;
    for (const SBlockSum &s : known.sums)
    {
        if (s.block < kMaxTrackedBlocks)
            listed.set(s.block);
        sums[s.block] = s.sum;
    }
    if (listed != blocks || size_t(known.sums.size()) != blocks.count())
        return KnownSongCheck::Different;
    // In the order the song runs, so that a caller can use each block once it stands.
    const SSongFlashLayout &layout = songs.layout();
    const std::vector<quint16> chain = store->song_chain();
    for (unsigned k = 0; k < chain.size(); ++k)
    {
        quint16 sum = 0;
        if (!port->flash_checksum(kSongFlashType, layout.baseAddress + chain[k] * layout.blockSize,
                                  layout.blockSize, sum))
            return KnownSongCheck::QueryFailed;
        if (sum != sums[chain[k]])
            return KnownSongCheck::Different;
        if (confirmed && !confirmed(k))
            return KnownSongCheck::Stopped;
    }
    return chain.empty() ? KnownSongCheck::Different : KnownSongCheck::Confirmed;
}

SSongKey SlotSongKey(CLooperSongList &songs, unsigned slot)
{
    CLooperSongBase *store = songs.song(slot);
    const CUSBPort *port = songs.port();
    if (!store || !port || !store->has_song() || store->is_damaged())
        return SSongKey();
    return SSongKey{port->m_nModelId, port->m_nIdentity3, slot, RecordOf(*store)};
}

SKnownSong SlotKnownSong(CLooperSongList &songs, unsigned slot)
{
    SKnownSong known;
    CLooperSongBase *store = songs.song(slot);
    if (!store || !store->has_song() || !songs.song_sums(slot, known.sums))
        return SKnownSong();
    known.record = RecordOf(*store);
    known.length = store->get_song_size();
    return known;
}

bool FindConfirmedSong(CLooperSongList &songs, unsigned slot, SLibraryEntry &entry, bool checkBytes)
{
    CSongLibrary *library = songs.library();
    const SSongKey key = SlotSongKey(songs, slot);
    if (!library || !library->keepsSongs() || !key.valid() || !library->find(key, entry) ||
        !entry.holdsSong())
        return false;
    if (ConfirmKnownSong(songs, slot, SKnownSong{entry.key.record, entry.length, entry.sums}) !=
        KnownSongCheck::Confirmed)
        return false;
    return !checkBytes || library->checkSong(entry);
}

QString SlotLabel(CLooperSongList &songs, unsigned slot)
{
    SLibraryEntry entry;
    CSongLibrary *library = songs.library();
    return library && library->find(SlotSongKey(songs, slot), entry) ? entry.label : QString();
}

SSongPeaks SlotPeaks(CLooperSongList &songs, unsigned slot)
{
    SLibraryEntry entry;
    CSongLibrary *library = songs.library();
    return library && library->find(SlotSongKey(songs, slot), entry) ? entry.peaks : SSongPeaks();
}

int ReadSlotPeaks(CLooperSongList &songs, unsigned slot, const ProgressFn &progress)
{
    if (!songs.library())
        return SR_NOT_SUPPORTED;
    if (!SlotPeaks(songs, slot).isEmpty())
        return SR_OK;
    const int r = songs.read_song_to(
        slot, [](const quint8 *, unsigned) { return int(SR_OK); }, progress);
    if (r != SR_OK)
        return r;
    return SlotPeaks(songs, slot).isEmpty() ? SR_READ_FAILED : SR_OK;
}

bool SetSlotLabel(CLooperSongList &songs, unsigned slot, const QString &label)
{
    CSongLibrary *library = songs.library();
    const SSongKey key = SlotSongKey(songs, slot);
    return library && key.valid() && library->setLabel(key, label);
}
