// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include "library/SongLibrary.h"
#include "songs/CLooperSongBase.h"
#include "songs/SongJournal.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

class CUSBPort;
struct SSafetyCopyHooks;

// The song slots of the connected pedal: one store per slot, the data blocks in use and the
// choice of free blocks for a new song.
class CLooperSongList
{
public:
    explicit CLooperSongList(CUSBPort *port);
    ~CLooperSongList();
    CLooperSongList(const CLooperSongList &) = delete;
    CLooperSongList &operator=(const CLooperSongList &) = delete;

    // Rebuilds the stores for the connected model and loads every slot. Every store is
    // configured before the first load, so a failed load leaves no store without layout;
    // until a reload succeeds, write_song refuses (the set of used blocks is incomplete).
    int reload();
    // Loads slot index again after a change to it alone (an import, a delete): one slot's
    // exchanges instead of every slot's. Falls back to reload() when the list is not loaded.
    int reload_slot(unsigned index);
    // What an import or delete reads before it chooses blocks or pages: the whole list when
    // it is not loaded; otherwise one query per slot that tells whether the slot is as it
    // was loaded (the pedal records on its own), and only a slot that is not is loaded
    // again. Reads nothing while the list is trusted.
    int refresh();
    // A command that has just loaded the list and runs on at once (pendrel-cli's verbs) may
    // trust it until it ends: changes made through this list keep it up to date.
    void set_trusted(bool trusted) { m_bTrusted = trusted; }
    void create_songs(int kind, unsigned count);
    int read_song(unsigned index, void *buffer, unsigned bufferSize, const ProgressFn &progress);
    // Stores length bytes as slot index's song in free blocks. A song of 0 bytes is refused
    // with SR_EMPTY_SONG: its record would describe a frame that was never written.
    int write_song(unsigned index, const void *data, unsigned length, const ProgressFn &progress);
    // The receiver forms: progress events go to `progressReceiver` (may be null).
    int read_song(unsigned index, void *buffer, unsigned bufferSize, QObject *progressReceiver)
    {
        return read_song(index, buffer, bufferSize, PostProgressTo(progressReceiver));
    }
    int write_song(unsigned index, const void *data, unsigned length, QObject *progressReceiver)
    {
        return write_song(index, data, length, PostProgressTo(progressReceiver));
    }
    // read_song a page at a time into sink (the song is never held whole).
    int read_song_to(unsigned index, const SongSink &sink, const ProgressFn &progress);
    // write_song with the bytes taken from source a page at a time.
    int write_song_from(unsigned index, unsigned length, const SongSource &source,
                        const ProgressFn &progress);
    SongResult find_free_blocks(unsigned length, std::vector<quint16> &blocks);
    // Erases slot index's FAT block, with a journal on disk while it happens.
    int delete_song(unsigned index);

    // The journal of an import or delete that did not complete, against the pedal's flash
    // (after a reload).
    enum class JournalState
    {
        None,        // no journal
        Done,        // the change is complete on the pedal; the journal was discarded
        Interrupted, // this pedal, the slot shows the change cut off: finish_journal() applies
        Foreign,     // another pedal's (other model, slot or data): never applied
        Stale,       // this pedal, but the slot has changed since; the journal was discarded
        ReadFailed   // the pedal did not answer
    };
    JournalState check_journal(SSongJournal &journal);
    // Completes the change of an Interrupted journal and discards it; reload afterwards.
    int finish_journal(const SSongJournal &journal);
    // Whether the journal's slot, blocks and records can belong to this pedal's layout.
    bool journal_fits(const SSongJournal &journal) const;
    // Slots whose FAT block the pedal cannot read as it stands (torn record, erase cut off).
    std::vector<unsigned> slots_needing_repair() const;
    // Erases the slot's FAT block and writes back its last intact record; reload afterwards.
    int repair_slot(unsigned index);
    // Whether changes are noted in the journal on disk (on by default).
    void set_journal_enabled(bool enabled) { m_bJournal = enabled; }
    QString get_song_text(int index);

    unsigned count() const { return static_cast<unsigned>(m_vecSongs.size()); }
    CLooperSongBase *song(unsigned index) const
    {
        return index < m_vecSongs.size() ? m_vecSongs[index].get() : nullptr;
    }
    const SongBlockSet &used_blocks() const { return m_usedBlocks; }
    const SSongFlashLayout &layout() const { return m_layout; }
    CUSBPort *port() const { return m_pUSBPort; }
    // The last reload returned 0.
    bool is_loaded() const { return m_bLoaded; }

    // The song library every song read or written goes into (with its peaks); null: none.
    // The window and pendrel-cli set the data folder's.
    void set_library(CSongLibrary *library) { m_pLibrary = library; }
    CSongLibrary *library() const { return m_pLibrary; }
    // How the writes and deletes through this list keep their safety copies (not owned;
    // null: the program's default, SafetyCopyHooks()).
    void set_safety_copies(SSafetyCopyHooks *hooks) { m_pSafetyCopies = hooks; }
    SSafetyCopyHooks &safety_copies() const;
    // The pedal's sums of the data blocks of slot index's song as it was last read or written
    // (asked of the pedal now when the list has none for the slot's current record). False
    // when the slot holds no song or a query failed.
    bool song_sums(unsigned index, QVector<SBlockSum> &sums);

    // Where the random start of find_free_blocks comes from (RandomWord32 by default).
    void set_random_source(std::function<quint32()> source);
    // The draws of the known-song confirmation (KnownSongs.h): the system's cryptographic
    // generator, which the pedal cannot predict. A test may set a source of its own.
    quint32 confirm_random();
    void set_confirm_random_source(std::function<quint32()> source)
    {
        m_confirmRandom = std::move(source);
    }

private:
    bool port_closed() const;
    bool block_matches(const SJournalBlock &fingerprint, bool &readOk);
    // A journal of `kind` for slot `index`, with the record the slot shows now.
    SSongJournal start_journal(SSongJournal::Kind kind, unsigned index) const;
    void mark_journal_blocks();
    // Recomputes m_usedBlocks from the records the stores hold.
    void collect_used_blocks();

    std::vector<std::unique_ptr<CLooperSongBase>> m_vecSongs;
    SongBlockSet m_usedBlocks;
    CUSBPort *m_pUSBPort;
    SSafetyCopyHooks *m_pSafetyCopies = nullptr;
    SSongFlashLayout m_layout;
    bool m_bLoaded;
    bool m_bTrusted = false;
    bool m_bJournal = true;
    std::function<quint32()> m_random;
    std::function<quint32()> m_confirmRandom;
    CSongLibrary *m_pLibrary = nullptr;
    // The sums that go with the bytes last read or written, per slot, with the record then.
    struct SSlotSums
    {
        QByteArray record;
        QVector<SBlockSum> sums;
    };
    std::vector<SSlotSums> m_sums;
    void note_sums(unsigned index, const QByteArray &record, QVector<SBlockSum> sums);
    std::unique_ptr<CSongLibrary::CWriter> begin_capture(quint64 songBytes,
                                                         const QByteArray &record);
};
