// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include "base/Progress.h"
#include "device/DeviceModels.h"

#include <QByteArray>
#include <QtGlobal>

#include <bitset>
#include <functional>
#include <utility>
#include <vector>

class CUSBPort;

// Block numbers the stores can keep track of; a chain entry at or above this is damage.
constexpr unsigned kMaxTrackedBlocks = 3000;
using SongBlockSet = std::bitset<kMaxTrackedBlocks>;

// Flash memory that holds the songs.
constexpr quint8 kSongFlashType = 1;

// Result of every song operation.
enum SongResult
{
    SR_OK = 0,
    SR_NOT_OPEN = 1,           // the transport is closed
    SR_NOT_SUPPORTED = 2,      // the connected model is not in the model table
    SR_READ_FAILED = 3,        // a flash read or a FAT page search failed; also a slot whose
                               // song information could not be loaded (it refuses writes)
    SR_WRITE_FAILED = 4,       // a data page or a song record could not be written
    SR_CHECKSUM = 5,           // a FAT page failed its checksum
    SR_NO_SPACE = 6,           // buffer smaller than the song, or too few free data blocks
    SR_TOO_LARGE = 7,          // the song needs more than maxSongBlocks blocks
    SR_BAD_INDEX = 8,          // no such slot
    SR_ERASE_FAILED = 9,       // a flash erase failed
    SR_INFO_ERASE_FAILED = 10, // reported by no store; has a text of its own
    SR_FLAG_FAILED = 11,       // the song file flag could not be written
    SR_EMPTY_SONG = 12,        // a song of 0 bytes: refused, it would leave a broken record
    SR_STOPPED = 13,           // stopped on request (StopRequested) where that loses nothing
    SR_JOURNAL_FAILED = 14     // the journal could not be written: the pedal was not changed
};

// Where a song's bytes go as they are read, a page at a time, so that a song is never held
// whole; a result other than SR_OK ends the read with that result.
using SongSink = std::function<int(const quint8 *data, unsigned length)>;
// Where a song's bytes come from as they are written: fills `buffer` with the next `length`
// bytes; a result other than SR_OK ends the data phase with that result (the previous song
// stays current).
using SongSource = std::function<int(quint8 *buffer, unsigned length)>;

// One song slot of the pedal. The two flash layouts derive from it; the data pages of a song
// are read and written the same way in both.
class CLooperSongBase
{
public:
    CLooperSongBase();
    virtual ~CLooperSongBase();
    CLooperSongBase(const CLooperSongBase &) = delete;
    CLooperSongBase &operator=(const CLooperSongBase &) = delete;

    virtual int has_song() = 0;
    virtual unsigned get_song_size() = 0;
    virtual void set_layout(int fatBlock, const SSongFlashLayout *layout, CUSBPort *port);
    virtual unsigned get_block_count() = 0;
    // Reads the slot's current record and marks its blocks in usedBlocks.
    virtual int load_song_info(SongBlockSet &usedBlocks) = 0;
    virtual int find_fat_page(int first, int last) = 0;
    // Reads the whole song into buffer (read_song_to with a copying sink).
    virtual int read_song(void *buffer, unsigned bufferSize, const ProgressFn &progress);
    // Writes length bytes along blocks, then the new record (write_song_from).
    virtual int write_song(std::vector<quint16> blocks, const void *data, unsigned length,
                           const ProgressFn &progress);
    // The receiver forms: progress events go to `progressReceiver` (may be null).
    int read_song(void *buffer, unsigned bufferSize, QObject *progressReceiver)
    {
        return read_song(buffer, bufferSize, PostProgressTo(progressReceiver));
    }
    int write_song(std::vector<quint16> blocks, const void *data, unsigned length,
                   QObject *progressReceiver)
    {
        return write_song(std::move(blocks), data, length, PostProgressTo(progressReceiver));
    }
    // Reads the song page by page into sink; `progress` hears (bytes read, song size) after
    // every page but the last. Stops with SR_STOPPED between pages when a
    // stop is requested.
    virtual int read_song_to(const SongSink &sink, const ProgressFn &progress) = 0;
    // Writes length bytes taken from source page by page along blocks, then the new record;
    // `progress` hears (bytes written, length) after every block.
    // A stop requested during the data phase ends it with SR_STOPPED and the previous record
    // stays current; once the record phase has begun it completes.
    int write_song_from(const std::vector<quint16> &blocks, const SongSource &source,
                        unsigned length, const ProgressFn &progress);
    // Erases the slot's FAT block: every record of the slot goes, the data blocks stay.
    virtual int delete_song();
    virtual void get_song_blocks(SongBlockSet &blocks) = 0;
    // The blocks of the song in the order its bytes run through them (get_block_count() of
    // them at most); empty when the slot holds no song.
    virtual std::vector<quint16> song_chain() = 0;
    virtual void clear_song_info() = 0;

    // What the last load found besides the song. Damaged: the FAT block holds records but
    // none intact to show (or is erased in part); the slot shows no song, can be deleted and
    // overwritten, and its block is erased before the next record goes in. Needs repair:
    // the pedal, which reads the last record written, would find a torn one (or a block
    // erased in part); the slot may still show the last intact record.
    bool is_damaged() const { return m_bDamaged; }
    bool needs_repair() const { return m_bNeedsRepair; }
    // The bytes of the record the slot shows, as they lie in flash; empty when none.
    const std::vector<quint8> &current_record() const { return m_record; }
    // Whether `record` has this layout's record size and passes its checks (a journal's
    // record before it is written back).
    bool accepts_record(const QByteArray &record) const
    {
        return unsigned(record.size()) == record_bytes() &&
               record_intact(reinterpret_cast<const quint8 *>(record.constData()));
    }
    unsigned record_size() const { return record_bytes(); }
    // Whether the data phase has the pedal's sum of every block it writes checked against the
    // bytes written (the block is written again when not).
    bool verifies_data_pages() const { return verify_data_pages(); }
    // Whether a song of `length` bytes reads back as a song (a record counting whole frames
    // keeps none of a sound shorter than one).
    virtual bool keeps_sound(unsigned length) const { return length > 0; }
    // The length a load of the slot shows for a song written with `length` bytes (or shown
    // as `length` now): records count whole audio frames, and the loop record's last frame
    // is padded.
    virtual quint64 reported_length(quint64 length) const
    {
        const quint64 frame = m_layout.frameSize ? m_layout.frameSize : 1;
        return (length + frame - 1) / frame * frame;
    }

    // The two halves of write_song, so that a caller can note what is about to change in
    // between: the data phase (with the checks before it) and the record phase.
    int write_data(const std::vector<quint16> &blocks, const SongSource &source, unsigned length,
                   const ProgressFn &progress);
    virtual std::vector<quint8> build_record(const std::vector<quint16> &blocks,
                                             unsigned length) const = 0;
    // Places `record` as the slot's new current record: on the next free page, or at page 0
    // of the freshly erased FAT block when the block is full or damaged. A failed write is
    // tried again (a few times) from what a fresh load of the slot shows, since a lost
    // reply may hide a record that landed whole and a torn page must be stepped over.
    virtual int write_record(const std::vector<quint8> &record);
    // Makes `record` the current one unless it already is, with what follows it (the song
    // file flag): the end of a record phase that was cut off.
    int finish_record(const std::vector<quint8> &record);
    // Whether what follows a record write (the song file flag) is in place.
    virtual bool record_phase_complete() { return true; }
    // Erases the FAT block and writes back the last intact record it held, unless one of
    // that record's blocks is in `taken` (then the slot is left empty).
    int repair(const SongBlockSet &taken);
    // The slot's number (from 0).
    unsigned slot() const;

    // Whether the slot's FAT block is still as the last load (or write) left it, asked with
    // one exchange: a checksum query from the current record's page to the block's end (the
    // record, then erased bytes), or a look at page 0 of a slot loaded empty. False when it
    // is not, when the slot is damaged or not loaded, and with `ok` cleared when the pedal
    // did not answer.
    bool unchanged_since_load(bool &ok);
    // For a slot loaded empty from page 0 alone: asks whether the rest of its FAT block is
    // erased too (one checksum query), and shows the slot damaged when not (an erase cut
    // off), so that the block is erased before a record goes in. Runs before a write and
    // when a journal names the slot. False when the pedal did not answer.
    bool check_erased_block();

    // The slot has a layout and a transport.
    bool is_configured() const { return m_pUSBPort != nullptr; }
    // The last load_song_info succeeded, so the state of the FAT block is known and a new
    // record can be placed safely. Writes are refused otherwise.
    bool is_loaded() const { return m_bLoaded; }
    int fat_block() const { return m_nFatBlock; }
    const SSongFlashLayout &layout() const { return m_layout; }

protected:
    quint32 block_address(unsigned block) const;
    quint32 page_address(unsigned block, unsigned page) const;
    quint32 fat_page_address(unsigned page) const;
    // Physical page of the i-th page written in chain position k: the first block of a
    // chain starts with its last page.
    unsigned chain_page(unsigned k, unsigned i) const;
    unsigned bytes_per_block() const;
    unsigned blocks_for(quint64 length) const;

    // Reads size bytes along chain (entries for blocks_for(size) positions) into sink.
    int read_song_data(const quint16 *chain, unsigned size, const SongSink &sink,
                       const ProgressFn &progress);
    // The shared data phase of a write. With verify, one checksum query over each block
    // after its last page proves the block (a changed byte changes the sum); a block whose
    // sum differs is erased and written again, up to kDataBlockAttempts times.
    int write_song_data(const std::vector<quint16> &blocks, const SongSource &source,
                        unsigned length, const ProgressFn &progress, bool verify);
    // Common checks before a write touches the flash: the store is usable and the chain
    // fits the song and the layout.
    SongResult check_write(const std::vector<quint16> &blocks, unsigned length,
                           unsigned chainCapacity) const;
    // False, with the message, when one of the first n entries of chain (entries long;
    // positions past it count as erased) is no block number this program tracks.
    bool chain_in_range(const quint16 *chain, unsigned entries, unsigned n) const;
    // Whether the FAT block from page `first` to its end reads as erased (one checksum
    // query); false with `ok` cleared when the query fails.
    bool erased_from(unsigned first, bool &ok);
    // Layout specifics of the record phase.
    virtual bool verify_data_pages() const = 0;
    virtual unsigned record_step() const = 0;
    virtual unsigned record_bytes() const = 0;
    virtual unsigned record_chain_capacity() const = 0;
    // Whether the two bytes at a page's start are the layout's record tag.
    virtual bool is_record_tag(const quint8 *tag) const = 0;
    // Whether `record` (record_bytes() long) passes the layout's own consistency checks.
    virtual bool record_intact(const quint8 *record) const = 0;
    // Takes an intact record read from (or written to) `page` as the current one and marks
    // its blocks in usedBlocks.
    virtual void take_record(const quint8 *record, int page, SongBlockSet &usedBlocks) = 0;
    // Runs after every record write, whether it succeeded or not (the song file flag).
    virtual int after_record(int result) { return result; }
    // Reads pages downwards from `from` (in steps of record_step()) until an intact record;
    // its page, -1 when there is none, -2 when a read failed.
    // `page0` (may be null): page 0's first record_bytes(), read already.
    int find_intact_record(int from, std::vector<quint8> &record,
                           const std::vector<quint8> *page0 = nullptr);
    // The load's verdict on the FAT block's state besides the record it shows.
    void mark_damaged()
    {
        m_bDamaged = m_bNeedsRepair = true;
        m_nNextPage = -1;
    }
    void clear_state();
    // Takes the intact record found at page `found` below the last tagged page `last`:
    // the next record goes after `last` (never onto a torn page), or, when something is
    // written after it (`tailErased` false), into the freshly erased block.
    void take_loaded_record(const std::vector<quint8> &record, int found, int last, bool tailErased,
                            SongBlockSet &usedBlocks);

    int m_nFatBlock;
    SSongFlashLayout m_layout;
    CUSBPort *m_pUSBPort;
    bool m_bLoaded;
    bool m_bDamaged = false;
    bool m_bNeedsRepair = false;
    // Loaded as empty from an erased page 0; the rest of the block is not checked yet.
    bool m_bErasedUnchecked = false;
    // Page for the next record; -1 when the FAT block must be erased first.
    int m_nNextPage = 0;
    std::vector<quint8> m_record;
};

// How often a record write is tried before the record phase gives up.
constexpr int kRecordAttempts = 3;
// How often a verified data block is written before the data phase gives up.
constexpr int kDataBlockAttempts = kRecordAttempts;
