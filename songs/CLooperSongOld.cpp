// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "songs/CLooperSongOld.h"

#include "device/CUSBPort.h"

#include <QDebug>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
const char kLooperMagic[7] = {'l', 'o', 'o', 'p', 'e', 'r', '\0'};

// The song file flag lives in flash type 0, in an area erased in 16 steps before it is set.
constexpr quint8 kFlagFlashType = 0;
constexpr quint32 kFlagAddress = 0x10000;
constexpr quint32 kFlagEraseStep = 0x800;
constexpr unsigned kFlagEraseSteps = 16;
} // namespace

CLooperSongOld::CLooperSongOld() : m_nFatPage(-2)
{
    std::memset(&m_songData, 0, sizeof(m_songData));
}

CLooperSongOld::~CLooperSongOld() = default;

namespace
{
// The bytes a record's length fields describe: up to and with its last frame.
quint64 EncodedLength(const SSongFlashLayout &layout, const SOldLoopSongData &r)
{
    return (quint64(r.lastBlock) * layout.pagesPerBlock + r.lastPage) * layout.pageDataSize +
           (quint64(r.lastFrame) + 1) * layout.frameSize;
}
} // namespace

quint64 CLooperSongOld::record_size() const
{
    if (m_songData.used == 0 || std::memcmp(m_songData.magic, kLooperMagic, 7) != 0)
        return 0;
    return EncodedLength(m_layout, m_songData);
}

int CLooperSongOld::has_song()
{
    return get_song_size() != 0 ? 1 : 0;
}

unsigned CLooperSongOld::get_song_size()
{
    const quint64 size = record_size();
    return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<unsigned>(size);
}

unsigned CLooperSongOld::get_block_count()
{
    return blocks_for(record_size());
}

int CLooperSongOld::find_fat_page(int first, int last)
{
    Q_UNUSED(first);
    int p = last;
    while (p > 0)
    {
        quint8 tag[2] = {0, 0};
        if (!m_pUSBPort->flash_read(kSongFlashType, fat_page_address(static_cast<unsigned>(p)), tag,
                                    2))
            return -3;
        if (tag[0] == 'l' && tag[1] == 'o')
        {
            qDebug("%d used", p);
            return p;
        }
        qDebug("%d not used", p);
        p -= 2;
    }
    return p;
}

bool CLooperSongOld::read_tag(unsigned page, bool &tagged)
{
    quint8 tag[2] = {0, 0};
    if (!m_pUSBPort->flash_read(kSongFlashType, fat_page_address(page), tag, 2))
        return false;
    tagged = is_record_tag(tag);
    return true;
}

bool CLooperSongOld::locate_last_record(int &last, bool &tailErased)
{
    const int top = static_cast<int>(m_layout.pagesPerBlock) - 2;
    if (!m_bLinearSearch && top >= 2)
    {
        // Records are written one after another from the bottom, so the tagged places form
        // a run: a binary search over the places 2, 4, ... finds its end (index 0 stands for
        // "no tag"), and the check that the block is erased above it, which the load makes
        // anyway, confirms it. When the check says erased, the search from the top would have
        // stopped at the same place and made the same check. Anything else (an erase torn
        // half way, a page with bytes but no tag) goes to the search from the top, so the
        // answer is the one it gives. Like that check, this trusts a sum: a tagged page above
        // the run, in bytes whose 16-bit sum matches erased flash, would be missed here where
        // the search from the top reads its tag (a block damaged out of order, 1 in 65536).
        int lo = 0, hi = top / 2;
        bool ok = true;
        while (hi - lo > 1)
        {
            const int mid = (lo + hi) / 2;
            bool tagged = false;
            if (!read_tag(unsigned(mid) * 2, tagged))
                return false;
            if (tagged)
                lo = mid;
            else
                hi = mid - 1;
        }
        int found = lo;
        bool erased = false;
        if (hi > lo)
        {
            // Two places left: whether everything from the upper one up is erased tells
            // them apart and is the check the lower one needs.
            erased = erased_from(unsigned(hi) * 2, ok);
            if (!ok)
                return false;
            bool tagged = false;
            if (!erased && !read_tag(unsigned(hi) * 2, tagged))
                return false;
            if (!erased && tagged)
                found = hi;
        }
        if (found != lo || hi == lo)
        {
            erased = erased_from(unsigned(found) * 2 + 2, ok);
            if (!ok)
                return false;
        }
        if (erased)
        {
            last = found * 2;
            tailErased = true;
            return true;
        }
    }
    last = find_fat_page(0, top);
    if (last < 0)
        return false;
    bool ok = true;
    tailErased = erased_from(static_cast<unsigned>(last) + 2, ok);
    return ok;
}

bool CLooperSongOld::is_record_tag(const quint8 *tag) const
{
    return tag[0] == 'l' && tag[1] == 'o';
}

bool CLooperSongOld::record_intact(const quint8 *bytes) const
{
    // The record has no checksum: a torn one is told by its own consistency. Both tags,
    // and exactly the chain entries its length needs, each a data block (or, as before, an
    // entry no block number can be, which the load reports), then only erased entries.
    SOldLoopSongData r;
    std::memcpy(&r, bytes, sizeof r);
    if (std::memcmp(r.magic, kLooperMagic, 7) != 0 ||
        std::memcmp(r.tailMagic, kLooperMagic, 7) != 0)
        return false;
    std::vector<quint16> chain(kOldLoopChainEntries);
    std::memcpy(chain.data(), &r.blocks, sizeof r.blocks);
    // A record whose used byte is 0 holds no song; its chain is not examined.
    if (r.used == 0)
        return true;
    const unsigned n = blocks_for(EncodedLength(m_layout, r));
    for (unsigned i = 0; i < kOldLoopChainEntries; ++i)
    {
        const unsigned block = chain[i];
        if (i >= n ? block != 0xFFFF
                   : (block >= m_layout.dataBlockCount && block < kMaxTrackedBlocks))
            return false;
    }
    return true;
}

void CLooperSongOld::take_record(const quint8 *record, int page, SongBlockSet &usedBlocks)
{
    std::memcpy(&m_songData, record, sizeof m_songData);
    m_record.assign(record, record + sizeof m_songData);
    m_nFatPage = page;
    m_nNextPage = page + 2;
    // A record may claim more blocks than it has entries for; the missing ones count as
    // erased entries, which no block number can be.
    const unsigned n = get_block_count();
    const std::vector<quint16> chain = aligned_chain();
    if (!chain_in_range(chain.data(), kOldLoopChainEntries, n))
    {
        std::memset(&m_songData, 0, sizeof(m_songData));
        return;
    }
    for (unsigned i = 0; i < n; ++i)
        usedBlocks.set(chain[i]);
}

int CLooperSongOld::load_song_info(SongBlockSet &usedBlocks)
{
    clear_song_info();
    clear_state();
    if (!m_pUSBPort)
        return SR_NOT_OPEN;
    int p = 0;
    // Nothing may follow the last record: what does is a write cut off before its tag or
    // the rest of a half-done erase.
    bool tailErased = false;
    if (!locate_last_record(p, tailErased))
        return SR_READ_FAILED;
    bool ok = true;
    // Records run without a gap from page 0 (or 2, after an empty block): with the last
    // one further up, page 2 holds one too, unless the block's erase was cut off half way.
    bool runIntact = true;
    if (p > 2)
    {
        quint8 tag[2] = {0, 0};
        if (!m_pUSBPort->flash_read(kSongFlashType, fat_page_address(2), tag, 2))
            return SR_READ_FAILED;
        runIntact = is_record_tag(tag);
    }

    std::vector<quint8> record;
    const int q = find_intact_record(p, record);
    if (q == -2)
        return SR_READ_FAILED;
    m_bLoaded = true;
    if (q < 0)
    {
        // Nothing intact. An erased block is an empty slot whose first record goes to
        // page 2; anything else is damage.
        m_nFatPage = 0;
        m_nNextPage = 2;
        const bool erased = p == 0 && erased_from(0, ok);
        if (!ok)
            return SR_READ_FAILED;
        if (!erased)
            mark_damaged();
        return SR_OK;
    }
    if (!runIntact)
    {
        mark_damaged();
        return SR_OK;
    }
    take_loaded_record(record, q, p, tailErased, usedBlocks);
    return SR_OK;
}

int CLooperSongOld::read_song_to(const SongSink &sink, const ProgressFn &progress)
{
    return read_song_data(aligned_chain().data(), get_song_size(), sink, progress);
}

std::vector<quint16> CLooperSongOld::aligned_chain() const
{
    // The record is packed: its chain may sit at an odd address.
    std::vector<quint16> chain(kOldLoopChainEntries);
    std::memcpy(chain.data(), &m_songData.blocks, sizeof m_songData.blocks);
    return chain;
}

void CLooperSongOld::encode_length(const SSongFlashLayout &layout, unsigned length,
                                   quint16 &lastBlock, quint8 &lastPage, quint8 &lastFrame)
{
    const unsigned frame = layout.frameSize;
    unsigned f = frame ? (length / frame + (length % frame ? 1 : 0)) : 0;
    if (f != 0)
        f -= 1;
    const unsigned framesPerPage = frame ? layout.pageDataSize / frame : 0;
    const unsigned framesPerBlock = layout.pagesPerBlock * framesPerPage;
    if (framesPerBlock == 0)
    {
        lastBlock = 0;
        lastPage = 0;
        lastFrame = 0;
        return;
    }
    lastBlock = static_cast<quint16>(f / framesPerBlock);
    const unsigned r = f % framesPerBlock;
    lastPage = static_cast<quint8>(r / framesPerPage);
    lastFrame = static_cast<quint8>(r % framesPerPage);
}

std::vector<quint8> CLooperSongOld::build_record(const std::vector<quint16> &blocks,
                                                 unsigned length) const
{
    SOldLoopSongData record;
    std::memset(&record, 0xFF, sizeof(SOldLoopSongData));
    std::memcpy(record.magic, kLooperMagic, 7);
    std::memcpy(record.tailMagic, kLooperMagic, 7);
    record.used = 1;
    record.reserved = 0;
    encode_length(m_layout, length, record.lastBlock, record.lastPage, record.lastFrame);
    for (size_t i = 0; i < blocks.size() && i < kOldLoopChainEntries; ++i)
        record.blocks[i] = blocks[i];
    const auto *bytes = reinterpret_cast<const quint8 *>(&record);
    return std::vector<quint8>(bytes, bytes + sizeof record);
}

int CLooperSongOld::after_record(int result)
{
    // Whatever became of the record, the pedal looks at the flag.
    if (!write_song_file_flag())
        return SR_FLAG_FAILED;
    return result;
}

bool CLooperSongOld::record_phase_complete()
{
    quint8 flag[2] = {0xFF, 0xFF};
    return m_pUSBPort && m_pUSBPort->flash_read(kFlagFlashType, kFlagAddress, flag, 2) &&
           flag[0] == 0 && flag[1] == 0;
}

bool CLooperSongOld::write_song_file_flag()
{
    for (unsigned k = 0; k < kFlagEraseSteps; ++k)
    {
        const quint32 address = kFlagAddress + k * kFlagEraseStep;
        if (!m_pUSBPort->flash_erase(kFlagFlashType, address))
        {
            qDebug("write_song_file_flag erase failed,Addr=0x%.8x", address);
            return false;
        }
    }
    const quint8 flag[2] = {0, 0};
    return m_pUSBPort->flash_write(kFlagFlashType, kFlagAddress, flag, 2);
}

std::vector<quint16> CLooperSongOld::song_chain()
{
    std::vector<quint16> chain = aligned_chain();
    chain.resize(std::min<size_t>(chain.size(), get_block_count()));
    return chain;
}

void CLooperSongOld::get_song_blocks(SongBlockSet &blocks)
{
    blocks.reset();
    const unsigned n = get_block_count();
    for (unsigned i = 0; i < n && i < kOldLoopChainEntries; ++i)
        if (m_songData.blocks[i] < kMaxTrackedBlocks)
            blocks.set(m_songData.blocks[i]);
}

void CLooperSongOld::clear_song_info()
{
    m_nFatPage = -2;
    std::memset(&m_songData, 0, sizeof(m_songData));
}
