// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "songs/CLooperSongBase.h"

#include "base/CommonServices.h"
#include "base/StopRequest.h"
#include "device/CUSBPort.h"

#include <QCoreApplication>
#include <QDebug>

#include <algorithm>
#include <cstring>

// Moves songs between the program and the pedal's flash. A song's data lies in a chain of data
// blocks, and a separate FAT block holds records, appended page after page, that describe the
// chain. Writing goes data first and record second, so a failure in the data leaves the previous
// record current. What a record contains comes from functions such as build_record, take_record
// and record_intact; the flash work around them is done here. A new object has no port, and a
// layout and a successful load must come before a write.
CLooperSongBase::CLooperSongBase()
    : m_nFatBlock(-1), m_layout{}, m_pUSBPort(nullptr), m_bLoaded(false)
{
}

CLooperSongBase::~CLooperSongBase() = default;

// Binds the object to a slot. The layout is copied, while the port is only borrowed and must
// outlive its use here. A null layout unbinds the object by dropping the port as well. In both
// cases a fresh load is needed before the next write.
void CLooperSongBase::set_layout(int fatBlock, const SSongFlashLayout *layout, CUSBPort *port)
{
    m_nFatBlock = fatBlock;
    m_layout = layout ? *layout : SSongFlashLayout{};
    m_pUSBPort = layout ? port : nullptr;
    m_bLoaded = false;
}

// Erases just the FAT block. The data blocks keep their contents, but no record refers to them
// from this slot any more. The members that describe the loaded record are not updated here.
int CLooperSongBase::delete_song()
{
    if (!m_pUSBPort)
        return SR_NOT_OPEN;
    return m_pUSBPort->flash_erase(kSongFlashType,
                                   block_address(static_cast<unsigned>(m_nFatBlock)))
               ? SR_OK
               : SR_ERASE_FAILED;
}

// With a base of 0x100000 and blocks of 0x40000 bytes, block 3 starts at 0x1C0000. The block
// number is not range-checked.
quint32 CLooperSongBase::block_address(unsigned block) const
{
    return m_layout.baseAddress + block * m_layout.blockSize;
}

// Pages are spaced by pageSize, of which the song uses pageDataSize bytes; the rest is a tail that
// reading has to step over.
quint32 CLooperSongBase::page_address(unsigned block, unsigned page) const
{
    return block_address(block) + page * m_layout.pageSize;
}

quint32 CLooperSongBase::fat_page_address(unsigned page) const
{
    return page_address(static_cast<unsigned>(m_nFatBlock), page);
}

// Maps the i-th page in song order to its place in the block. The first block of a chain begins
// with its last page: with 64 pages the order is 63, 0, 1 up to 62. Other blocks run straight
// through. Reader and writer both use this, so they must not diverge.
unsigned CLooperSongBase::chain_page(unsigned k, unsigned i) const
{
    if (k != 0)
        return i;
    return i == 0 ? m_layout.pagesPerBlock - 1 : i - 1;
}

unsigned CLooperSongBase::bytes_per_block() const
{
    return m_layout.pageDataSize * m_layout.pagesPerBlock;
}

// Rounds up: at 1000 bytes per block, 2001 bytes need 3 blocks and 0 bytes need none. An unset
// layout gives 0 instead of a division by zero, and a count too large for 32 bits is capped so
// that it cannot wrap to a small one.
unsigned CLooperSongBase::blocks_for(quint64 length) const
{
    const quint64 perBlock = bytes_per_block();
    if (perBlock == 0)
        return 0;
    const quint64 blocks = (length + perBlock - 1) / perBlock;
    return blocks > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<unsigned>(blocks);
}

// Wraps the buffer in a sink that appends each piece where the last one ended. The size is checked
// once at the start because the sink itself has no limit. After an error the buffer may hold the
// first part of the song.
int CLooperSongBase::read_song(void *buffer, unsigned bufferSize, const ProgressFn &progress)
{
    if (bufferSize < get_song_size())
        return SR_NO_SPACE;
    auto *out = static_cast<quint8 *>(buffer);
    unsigned copied = 0;
    return read_song_to(
        [out, &copied](const quint8 *data, unsigned length)
        {
            std::memcpy(out + copied, data, length);
            copied += length;
            return int(SR_OK);
        },
        progress);
}

// Wraps the memory in a source that hands out the next bytes at each call. It cannot go back,
// which fits write_song_data: that asks for each page once, even when a block is written again.
// `data` must hold `length` bytes.
int CLooperSongBase::write_song(std::vector<quint16> blocks, const void *data, unsigned length,
                                const ProgressFn &progress)
{
    const auto *in = static_cast<const quint8 *>(data);
    unsigned taken = 0;
    return write_song_from(
        blocks,
        [in, &taken](quint8 *buffer, unsigned count)
        {
            std::memcpy(buffer, in + taken, count);
            taken += count;
            return int(SR_OK);
        },
        length, progress);
}

namespace
{
// One page's share of a song, in song order.
struct SPagePart
{
    quint32 address;
    unsigned bytes;
    // An index into the chain, not the block number in flash.
    unsigned block; // chain position
};

// Number of flash_read requests for a stretch of bytes, rounded up: with a chunk of 1000, 2001
// bytes take 3.
unsigned ReadsFor(quint64 bytes)
{
    return unsigned((bytes + CUSBPort::kReadChunk - 1) / CUSBPort::kReadChunk);
}
} // namespace

// Lists the pages first, then reads them in runs that are contiguous in flash and passes them to
// the sink in song order. The chain must have at least blocks_for(size) entries, which is not
// checked here. An empty song succeeds even without a port.
int CLooperSongBase::read_song_data(const quint16 *chain, unsigned size, const SongSink &sink,
                                    const ProgressFn &progress)
{
    if (size == 0)
        return SR_OK;
    if (!m_pUSBPort || !chain)
        return SR_NOT_OPEN;

    // The pages in song order, each with the bytes it holds of the song.
    const unsigned pageData = m_layout.pageDataSize;
    std::vector<SPagePart> parts;
    unsigned offset = 0;
    const unsigned blocks = blocks_for(size);
    for (unsigned k = 0; k < blocks && offset < size; ++k)
        for (unsigned i = 0; i < m_layout.pagesPerBlock && offset < size; ++i)
        {
            // The last page may be partly used. With 4 pages of 2048 data bytes per block, 5000
            // bytes become page 3 with 2048, page 0 with 2048 and page 1 with 904.
            const unsigned bytes = std::min(size - offset, pageData);
            parts.push_back({page_address(chain[k], chain_page(k, i)), bytes, k});
            offset += bytes;
        }

    std::vector<quint8> page(pageData);
    std::vector<quint8> chunk(CUSBPort::kReadChunk);
    unsigned copied = 0;
    // Remembers the chain position last logged, so the message appears once per block and not once
    // per page.
    int lastBlock = -1;
    // Hands one page on; a result other than SR_OK ends the read.
    const auto deliver = [&](const SPagePart &part)
    {
        if (int(part.block) != lastBlock)
        {
            lastBlock = int(part.block);
            qDebug("Read file block=%d", chain[part.block]);
        }
        const int taken = sink(page.data(), part.bytes);
        if (taken != SR_OK)
            return taken;
        copied += part.bytes;
        // The last page brings no progress call, because `copied` equals `size` by then.
        if (progress && copied < size)
            progress(copied, size);
        return int(SR_OK);
    };

    for (size_t i = 0; i < parts.size();)
    {
        // A run of pages that lie one after the other in flash.
        size_t j = i + 1;
        // The first page of a song normally forms a run of its own, since page 0 follows the last
        // page of its block. A run may also go on into the next block when the chain's blocks are
        // neighbours.
        while (j < parts.size() && parts[j].address == parts[j - 1].address + m_layout.pageSize)
            ++j;
        const quint32 start = parts[i].address;
        const quint32 end = parts[j - 1].address + parts[j - 1].bytes;
        unsigned pageReads = 0;
        for (size_t q = i; q < j; ++q)
            pageReads += ReadsFor(parts[q].bytes);
        // Compares the number of requests for both ways. Ten pages of 2048 data bytes spaced 2112
        // apart span 21056 bytes: with chunks of 4096 that is 6 requests straight through against
        // 10 page by page. A tie, as for a run of one page, goes page by page.
        if (ReadsFor(end - start) >= pageReads)
        {
            // The page tails would cost more than they save: a page at a time.
            for (size_t q = i; q < j; ++q)
            {
                if (StopRequested())
                    return SR_STOPPED;
                if (!m_pUSBPort->flash_read(kSongFlashType, parts[q].address, page.data(),
                                            parts[q].bytes))
                    return SR_READ_FAILED;
                const int r = deliver(parts[q]);
                if (r != SR_OK)
                    return r;
            }
            i = j;
            continue;
        }
        // Full requests straight across the page tails; the tails' bytes are dropped.
        size_t q = i;
        // Requests and pages do not line up here: one request may hold several pages, and one page
        // may be spread over two requests. `page` therefore keeps its bytes from one request to
        // the next, and `q` names the page being filled.
        for (quint32 pos = start; pos < end;)
        {
            if (StopRequested())
                return SR_STOPPED;
            const unsigned n = std::min<quint32>(CUSBPort::kReadChunk, end - pos);
            if (!m_pUSBPort->flash_read(kSongFlashType, pos, chunk.data(), n))
                return SR_READ_FAILED;
            for (unsigned off = 0; off < n && q < j;)
            {
                const quint32 at = pos + off;
                const SPagePart &part = parts[q];
                // The position is in the tail of the page before. Skip to the start of the next
                // page, or to the end of this chunk if that comes first.
                if (at < part.address)
                {
                    off += std::min<quint32>(n - off, part.address - at);
                    continue;
                }
                // Copies up to the end of the chunk or of the page's song bytes, whichever is
                // nearer. The place in `page` follows from the flash address, so the second half
                // of a split page lands behind the first.
                const unsigned take = std::min<quint32>(n - off, part.address + part.bytes - at);
                std::memcpy(page.data() + (at - part.address), chunk.data() + off, take);
                off += take;
                // Only a complete page is handed on, so the sink sees the same pieces in both ways
                // of reading.
                if (at + take == part.address + part.bytes)
                {
                    const int r = deliver(part);
                    if (r != SR_OK)
                        return r;
                    ++q;
                }
            }
            pos += n;
        }
        i = j;
    }
    return SR_OK;
}

// Erases and fills the blocks in chain order, taking the data from `source` page by page. It
// relies on check_write having accepted the port, the blocks and the length. No record is touched
// here. With `verify` each block is compared with the pedal's checksum and written again if they
// differ.
int CLooperSongBase::write_song_data(const std::vector<quint16> &blocks, const SongSource &source,
                                     unsigned length, const ProgressFn &progress, bool verify)
{
    const unsigned pageData = m_layout.pageDataSize;
    const unsigned frame = m_layout.frameSize;
    // One page of data, with room for the padding of a last frame cut short; a verified
    // write keeps the whole block, so that a block the pedal's sum disputes can be written
    // again.
    std::vector<quint8> page(pageData + frame);
    std::vector<quint8> held;
    // The padded size of each page in the current block, so that a second attempt writes exactly
    // the bytes that were summed in the first.
    std::vector<unsigned> counts;
    if (verify)
        held.resize(size_t(pageData) * m_layout.pagesPerBlock + frame);
    unsigned written = 0;
    for (size_t k = 0; k < blocks.size() && written < length; ++k)
    {
        const unsigned block = blocks[k];
        // Nothing of the new song is referred to yet: stopping here loses nothing.
        if (StopRequested())
            return SR_STOPPED;
        qDebug("Write file block=%d", block);
        counts.clear();
        quint32 sum = 0;
        quint64 programmed = 0;
        // A repeated block starts again from here; otherwise its bytes would be counted twice.
        const unsigned blockStart = written;
        for (int attempt = 0;; ++attempt)
        {
            // Stop before the record phase: a record must never describe blocks that were
            // not written, so the caller keeps the previous record in place.
            if (!m_pUSBPort->flash_erase(kSongFlashType, block_address(block)))
                return SR_ERASE_FAILED;
            written = blockStart;
            for (unsigned i = 0; i < m_layout.pagesPerBlock; ++i)
            {
                // `i` counts pages in song order and places the data in `held`, while `p` is the
                // page in flash. They differ in the first block of the chain.
                const unsigned p = chain_page(static_cast<unsigned>(k), i);
                // The first page needs no check, because one was made just before the block was
                // begun.
                if (i > 0 && StopRequested())
                    return SR_STOPPED;
                const unsigned chunk = std::min(length - written, pageData);
                quint8 *data = verify ? held.data() + size_t(i) * pageData : page.data();
                unsigned count = chunk;
                // The source can be asked only once for each piece. Later attempts take the bytes
                // from `held` and the sizes from `counts`.
                if (attempt == 0)
                {
                    const int taken = source(data, chunk);
                    if (taken != SR_OK)
                        return taken;
                    // With frames of 6 bytes, a last piece of 904 bytes is extended to 906, that
                    // is 151 frames, and the two extra bytes are zeroed. A frame size of 0 turns
                    // the padding off.
                    if (frame != 0 && chunk % frame != 0)
                    {
                        // The pedal reads whole audio frames; the tail of the last one is
                        // silence.
                        count = (chunk / frame + 1) * frame;
                        std::memset(data + chunk, 0, count - chunk);
                    }
                    if (verify)
                    {
                        counts.push_back(count);
                        // The padding is programmed too, so it belongs in the sum. The sum may
                        // wrap at 32 bits without harm, since only its low 16 bits are compared.
                        for (unsigned b = 0; b < count; ++b)
                            sum += data[b];
                        programmed += count;
                    }
                }
                else
                    count = counts[i];
                if (!m_pUSBPort->flash_write(kSongFlashType, page_address(block, p), data, count))
                    return SR_WRITE_FAILED;
                // Counts song bytes without the padding, so `written` ends exactly at `length`.
                written += chunk;
                if (written >= length)
                    break;
            }
            if (!verify)
                break;
            // One sum over the block proves every page of it: the pages written plus the
            // erased bytes around them.
            const quint64 erased = quint64(m_layout.blockSize) - programmed;
            // Erased flash reads as 0xFF. In a block of 1000 bytes with 996 programmed ones that
            // add up to 5000, the 4 others add 1020 and the expected sum is 6020.
            const quint16 expected = static_cast<quint16>((sum + erased * 0xFF) & 0xFFFF);
            quint16 pedalSum = 0;
            // No answer is not the same as a wrong sum: it ends the write at once, without another
            // attempt.
            if (!m_pUSBPort->flash_checksum(kSongFlashType, block_address(block),
                                            m_layout.blockSize, pedalSum))
                return SR_WRITE_FAILED;
            if (pedalSum == expected)
                break;
            qWarning("Data block %u reads back another sum; writing it again", block);
            // `attempt` starts at 0, so a block is written at most kDataBlockAttempts times before
            // the song is given up.
            if (attempt + 1 >= kDataBlockAttempts)
                return SR_WRITE_FAILED;
        }
        // Reported after a block is done, and with `verify` after its sum has matched, so the
        // count does not go back when a block is repeated.
        if (progress)
            progress(written, length);
    }
    return SR_OK;
}

// Refuses a write before anything in flash is changed. The chain must fit both the layout's limit
// and the space a record has for it, and must offer enough blocks for the length. More blocks than
// needed are accepted.
SongResult CLooperSongBase::check_write(const std::vector<quint16> &blocks, unsigned length,
                                        unsigned chainCapacity) const
{
    if (!m_pUSBPort)
        return SR_NOT_OPEN;
    // Without a good load the FAT block's state is unknown: a record placed now could land
    // on a page that is not erased or supersede a record we never saw.
    if (!m_bLoaded)
        return SR_READ_FAILED;
    if (length == 0)
        return SR_EMPTY_SONG;
    if (blocks.size() > m_layout.maxSongBlocks || blocks.size() > chainCapacity)
        return SR_TOO_LARGE;
    if (blocks.size() < blocks_for(length))
        return SR_NO_SPACE;
    for (quint16 block : blocks)
        if (block >= m_layout.dataBlockCount)
            return SR_NO_SPACE; // only data blocks may carry song data
    return SR_OK;
}

bool CLooperSongBase::chain_in_range(const quint16 *chain, unsigned entries, unsigned n) const
{
    for (unsigned i = 0; i < n; ++i)
    {
        // Positions past the end of the array count as 0xFFFF, so a chain longer than its storage
        // is never read out of bounds.
        const unsigned block = i < entries ? chain[i] : 0xFFFFu;
        if (block >= kMaxTrackedBlocks)
        {
            ShowMessage(qUtf8Printable(QCoreApplication::translate(
                            "Songs", "Error:Block chain %d greater than %d")),
                        static_cast<int>(i), static_cast<int>(kMaxTrackedBlocks));
            return false;
        }
    }
    return true;
}

// Asks the pedal for a checksum from page `first` to the end of the FAT block instead of reading
// it. For 2048 erased bytes the sum is 2048 * 255 = 522240, whose low 16 bits are 0xF800. `ok`
// separates "not erased" from "no answer"; both return false. Past the last page there is nothing
// to ask and the result is true.
bool CLooperSongBase::erased_from(unsigned first, bool &ok)
{
    ok = true;
    if (first >= m_layout.pagesPerBlock)
        return true;
    const quint32 length = (m_layout.pagesPerBlock - first) * m_layout.pageSize;
    quint16 sum = 0;
    if (!m_pUSBPort->flash_checksum(kSongFlashType, fat_page_address(first), length, sum))
    {
        ok = false;
        return false;
    }
    return sum == static_cast<quint16>((quint64(length) * 0xFF) & 0xFFFF);
}

// Searches backwards from page `from` in steps of one record and returns the page of the first
// intact one. Records are appended, so that is the newest. Returns -1 if there is none and -2 if a
// read failed. `record` then holds the last candidate read, which is meaningful only for a page of
// 0 or more.
int CLooperSongBase::find_intact_record(int from, std::vector<quint8> &record,
                                        const std::vector<quint8> *page0)
{
    record.assign(record_bytes(), 0);
    for (int p = from; p >= 0; p -= static_cast<int>(record_step()))
    {
        // A page 0 the caller has already read saves a request, provided its size matches a
        // record.
        if (p == 0 && page0 && page0->size() == record.size())
            record = *page0;
        else if (!m_pUSBPort->flash_read(kSongFlashType, fat_page_address(static_cast<unsigned>(p)),
                                         record.data(), static_cast<quint32>(record.size())))
            return -2;
        if (record_intact(record.data()))
            return p;
    }
    return -1;
}

// Tells whether the loaded state still matches the pedal without loading it again. False with `ok`
// true means that a new load is needed; false with `ok` false means that the pedal did not answer.
bool CLooperSongBase::unchanged_since_load(bool &ok)
{
    ok = true;
    if (!m_pUSBPort || !m_bLoaded || m_bDamaged || m_bNeedsRepair)
        return false;
    if (m_record.empty())
    {
        if (!m_bErasedUnchecked)
            return erased_from(0, ok);
        // The pedal takes a slot whose page 0 is erased for empty, whatever follows.
        quint8 tag[2] = {0, 0};
        ok = m_pUSBPort->flash_read(kSongFlashType, fat_page_address(0), tag, 2);
        return ok && tag[0] == 0xFF && tag[1] == 0xFF;
    }
    // A record that shows no song (forgotten, or one this program will not play) is
    // loaded again rather than vouched for.
    const int page = m_nNextPage - static_cast<int>(record_step());
    if (!has_song() || page < 0 || page >= static_cast<int>(m_layout.pagesPerBlock))
        return false;
    // The range runs from the current record to the end of the block, so one sum covers both a
    // change to the record and a newer one appended after it. What follows the record is expected
    // to be erased.
    const quint32 length = (m_layout.pagesPerBlock - unsigned(page)) * m_layout.pageSize;
    if (length < m_record.size())
        return false;
    quint64 expected = quint64(length - m_record.size()) * 0xFF;
    for (quint8 b : m_record)
        expected += b;
    quint16 sum = 0;
    ok = m_pUSBPort->flash_checksum(kSongFlashType, fat_page_address(unsigned(page)), length, sum);
    return ok && sum == static_cast<quint16>(expected & 0xFFFF);
}

// Makes up for a check of the empty FAT block that was put off, and does so once. False means only
// that the pedal did not answer, and the check then stays due. A block found not erased is passed
// to mark_damaged and still returns true.
bool CLooperSongBase::check_erased_block()
{
    if (!m_bErasedUnchecked)
        return true;
    bool ok = true;
    const bool erased = erased_from(0, ok);
    if (!ok)
        return false;
    m_bErasedUnchecked = false;
    if (!erased)
        mark_damaged();
    return true;
}

// `found` is the page of the intact record and `last` the page after which the next one goes. If
// they differ, the newest place holds no intact record and the slot is marked for repair.
void CLooperSongBase::take_loaded_record(const std::vector<quint8> &record, int found, int last,
                                         bool tailErased, SongBlockSet &usedBlocks)
{
    take_record(record.data(), found, usedBlocks);
    m_nNextPage = last + static_cast<int>(record_step());
    if (found != last)
        m_bNeedsRepair = true;
    // Pages behind the records that are not erased cannot take a new record. A next page of -1
    // makes write_record erase the block first.
    if (!tailErased)
    {
        m_bNeedsRepair = true;
        m_nNextPage = -1;
    }
}

// Forgets what is known of the FAT block. It leaves the song's own details to clear_song_info, and
// callers that know the block's state must set m_bLoaded again.
void CLooperSongBase::clear_state()
{
    m_bLoaded = false;
    m_bDamaged = false;
    m_bNeedsRepair = false;
    m_bErasedUnchecked = false;
    m_nNextPage = 0;
    m_record.clear();
}

// The FAT blocks follow the data blocks: with 500 data blocks, FAT block 502 is slot 2, shown to
// the user as song 3.
unsigned CLooperSongBase::slot() const
{
    return static_cast<unsigned>(m_nFatBlock) - m_layout.dataBlockCount;
}

// Both checks come before the first erase, so a refusal leaves the data blocks as they were.
int CLooperSongBase::write_data(const std::vector<quint16> &blocks, const SongSource &source,
                                unsigned length, const ProgressFn &progress)
{
    const int check = check_write(blocks, length, record_chain_capacity());
    if (check != SR_OK)
        return check;
    if (!check_erased_block())
        return SR_READ_FAILED;
    // On 4 or 9 the new song is not on flash in full: the previous record stays current.
    return write_song_data(blocks, source, length, progress, verify_data_pages());
}

// The record is built and written only after all the data is in place. A result other than SR_OK
// from the data phase leaves the FAT block without a new record.
int CLooperSongBase::write_song_from(const std::vector<quint16> &blocks, const SongSource &source,
                                     unsigned length, const ProgressFn &progress)
{
    const int dataResult = write_data(blocks, source, length, progress);
    if (dataResult != SR_OK)
        return dataResult;
    return write_record(build_record(blocks, length));
}

// Appends the record to the next free page and erases the FAT block only when there is none. After
// a failed write it loads the slot again to learn what the flash holds, and tries once more from
// there, up to kRecordAttempts times. On success the in-memory state is rebuilt from the record
// just written.
int CLooperSongBase::write_record(const std::vector<quint8> &record)
{
    if (!m_pUSBPort || !m_bLoaded)
        return SR_READ_FAILED;
    int result = SR_WRITE_FAILED;
    bool erased = false; // the previous records may be gone
    bool reloaded = true;
    bool wrote = false; // a record write was tried
    for (int attempt = 0; attempt < kRecordAttempts; ++attempt)
    {
        if (!check_erased_block())
        {
            reloaded = false;
            break;
        }
        int page = m_nNextPage;
        bool placed = true;
        // Either the block is full or its next page was given as -1. `erased` is set before the
        // call, because an erase that reports failure may still have wiped the old records.
        if (page < 0 || page >= static_cast<int>(m_layout.pagesPerBlock))
        {
            erased = true;
            placed = m_pUSBPort->flash_erase(kSongFlashType,
                                             block_address(static_cast<unsigned>(m_nFatBlock)));
            page = 0;
            result = placed ? SR_WRITE_FAILED : SR_ERASE_FAILED;
        }
        // Stays true once a write has been tried, even if a later attempt fails at its erase. It
        // decides whether after_record hears of the failure at the end.
        wrote = wrote || placed;
        if (placed &&
            m_pUSBPort->flash_write(kSongFlashType, fat_page_address(static_cast<unsigned>(page)),
                                    record.data(), static_cast<quint32>(record.size())))
        {
            SongBlockSet unused;
            // Drops m_bLoaded along with the old state, so the flag has to be raised again once
            // the new record is taken over.
            clear_state();
            take_record(record.data(), page, unused);
            m_bLoaded = true;
            qDebug("File FAT Page=%d", page);
            return after_record(SR_OK);
        }
        // Where does the slot stand now? The write may have landed whole behind a lost
        // reply, or torn its page, which the load steps over.
        SongBlockSet scratch;
        reloaded = load_song_info(scratch) == SR_OK;
        // The same record read back with no repair due means that the write had worked and just
        // its reply was lost.
        if (reloaded && m_record == record && !m_bNeedsRepair)
            return after_record(SR_OK);
        if (!reloaded)
            break; // the pedal does not answer: the next connection finishes the change
    }
    // Shown only when the old records may be gone and no song could be confirmed in the slot. If
    // the block was not erased, the previous record is still there and the user has lost nothing.
    if (erased && (!reloaded || !has_song()))
        ShowMessage(QCoreApplication::translate(
                        "Songs",
                        "Song %1 is no longer listed on the pedal: its record could not be "
                        "written. Importing the file again restores it.")
                        .arg(slot() + 1, 3, 10, QLatin1Char('0')));
    if (!reloaded)
        m_bLoaded = false; // only a fresh load can tell where the next record may go
    return wrote ? after_record(result) : result;
}

// Completes a change that may already have reached the flash. If the loaded record is the wanted
// one, no page is used up and only after_record runs; otherwise the record is written as usual.
int CLooperSongBase::finish_record(const std::vector<quint8> &record)
{
    if (!m_pUSBPort || !m_bLoaded)
        return SR_READ_FAILED;
    if (m_record == record && !m_bNeedsRepair)
        return after_record(SR_OK);
    return write_record(record);
}

// Reads the newest intact record, erases the FAT block and writes that record back to page 0.
// `taken` holds the blocks that now belong to other songs. The record exists only in memory
// between the erase and the write.
int CLooperSongBase::repair(const SongBlockSet &taken)
{
    if (!m_pUSBPort || !m_bLoaded)
        return SR_READ_FAILED;
    std::vector<quint8> record;
    // Starts at the last place a record can have: with 64 pages and a step of 4 that is page 60,
    // then 56 and so on down to 0.
    const int page = find_intact_record(
        static_cast<int>(m_layout.pagesPerBlock) - static_cast<int>(record_step()), record);
    if (page == -2)
        return SR_READ_FAILED;
    bool keep = page >= 0;
    if (keep)
    {
        // Its blocks may have gone to another song since: then it cannot come back.
        SongBlockSet blocks;
        // Called to learn which blocks the record uses. It also takes the record into this object,
        // which the two clear calls below undo. A single block shared with `taken` is enough to
        // drop the record.
        take_record(record.data(), page, blocks);
        keep = (blocks & taken).none();
    }
    clear_song_info();
    clear_state();
    if (!m_pUSBPort->flash_erase(kSongFlashType, block_address(static_cast<unsigned>(m_nFatBlock))))
        return SR_ERASE_FAILED;
    // The block is now known to be empty and clear_state has set the next page to 0, so
    // write_record needs no second erase. Without this flag it would refuse to write.
    m_bLoaded = true;
    // With no record worth keeping, an erased and empty slot is the successful outcome.
    if (!keep)
        return SR_OK;
    return write_record(record);
}
