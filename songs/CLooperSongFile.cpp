// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "songs/CLooperSongFile.h"

#include "base/CommonServices.h"
#include "device/CUSBPort.h"

#include <QDebug>

#include <algorithm>
#include <cstring>

namespace
{
quint16 ReadLE16(const quint8 *p)
{
    return static_cast<quint16>(p[0] | (p[1] << 8));
}

quint32 ReadLE32(const quint8 *p)
{
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

void WriteLE16(quint8 *p, quint16 v)
{
    p[0] = static_cast<quint8>(v);
    p[1] = static_cast<quint8>(v >> 8);
}

void WriteLE32(quint8 *p, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<quint8>(v >> (8 * i));
}
} // namespace

CLooperSongFile::CLooperSongFile() : m_nFatPage(-1), m_nSongSize(0) {}

CLooperSongFile::~CLooperSongFile() = default;

int CLooperSongFile::has_song()
{
    return m_nSongSize != 0 ? 1 : 0;
}

unsigned CLooperSongFile::get_song_size()
{
    return m_nSongSize;
}

unsigned CLooperSongFile::get_block_count()
{
    return blocks_for(m_nSongSize);
}

int CLooperSongFile::find_fat_page(int first, int last)
{
    // The used pages form an unbroken run from page 0: halve the range until it is one page.
    while (first != last)
    {
        qDebug("Find between %d ~ %d; ", first, last);
        const int mid = static_cast<int>((unsigned(first) + unsigned(last) + 1) / 2);
        quint8 tag[2] = {0, 0};
        if (!m_pUSBPort->flash_read(kSongFlashType, fat_page_address(static_cast<unsigned>(mid)),
                                    tag, 2))
            return -1;
        if (tag[0] == 'H' && tag[1] == 'D')
        {
            qDebug("%d used", mid);
            first = mid;
        }
        else
        {
            qDebug("%d not used", mid);
            last = mid - 1;
        }
    }
    qDebug("Find finished=%d", first);
    return first;
}

bool CLooperSongFile::is_record_tag(const quint8 *tag) const
{
    return tag[0] == 'H' && tag[1] == 'D';
}

bool CLooperSongFile::record_intact(const quint8 *record) const
{
    const unsigned summed = 2 * m_layout.maxSongBlocks + 5;
    return is_record_tag(record) && (ByteSum(record + 2, static_cast<int>(summed)) & 0xFFFF) ==
                                        ReadLE16(record + 2 + summed);
}

void CLooperSongFile::take_record(const quint8 *record, int page, SongBlockSet &usedBlocks)
{
    const unsigned m = m_layout.maxSongBlocks;
    m_record.assign(record, record + record_bytes());
    m_nFatPage = page;
    m_nNextPage = page + 1;
    const quint64 size = quint64(ReadLE32(record + 3)) * m_layout.frameSize;
    std::shared_ptr<quint16[]> chain(new quint16[m]);
    for (unsigned i = 0; i < m; ++i)
        chain[i] = ReadLE16(record + 7 + 2 * i);

    // A frame count beyond the chain's reach points at entries the page does not have.
    const unsigned n = blocks_for(size);
    if (!chain_in_range(chain.get(), m, n))
    {
        m_nSongSize = 0;
        m_blocks.reset();
        return;
    }
    m_nSongSize = static_cast<quint32>(size); // n <= m keeps it far below 4 GiB
    m_blocks = chain;
    for (unsigned i = 0; i < n; ++i)
        usedBlocks.set(chain[i]);
}

int CLooperSongFile::load_song_info(SongBlockSet &usedBlocks)
{
    clear_song_info();
    clear_state();
    if (!m_pUSBPort)
        return SR_NOT_OPEN;

    // Page 0 as far as a record reaches: its tag tells an empty slot, and when it is the
    // last record written it need not be read again.
    std::vector<quint8> first(record_bytes(), 0);
    if (!m_pUSBPort->flash_read(kSongFlashType, fat_page_address(0), first.data(),
                                static_cast<quint32>(first.size())))
        return SR_READ_FAILED;
    bool ok = true;
    if (first[0] == 0xFF && first[1] == 0xFF)
    {
        // Page 0 erased: an empty block, or one whose erase was cut off half way with older
        // pages still written further on. The pedal takes both for an empty slot; they
        // differ only for the next record, so the checksum query that tells them apart
        // waits until the slot is written, unless page 0 shows more than erased bytes.
        const bool looksErased =
            std::all_of(first.begin(), first.end(), [](quint8 b) { return b == 0xFF; });
        const bool erased = looksErased || erased_from(0, ok);
        if (!ok)
            return SR_READ_FAILED;
        m_bLoaded = true;
        m_bErasedUnchecked = looksErased;
        if (!erased)
            mark_damaged();
        return SR_OK;
    }

    const int p = find_fat_page(0, static_cast<int>(m_layout.pagesPerBlock) - 1);
    if (p < 0)
        return SR_READ_FAILED;
    // Nothing may follow the last tagged page: what does is a write that was cut off before
    // its tag, or the rest of a half-done erase.
    const bool tailErased = erased_from(static_cast<unsigned>(p) + 1, ok);
    if (!ok)
        return SR_READ_FAILED;

    // The last page may be torn: the latest intact one below it is the slot's song.
    std::vector<quint8> record;
    const int q = find_intact_record(p, record, &first);
    if (q == -2)
        return SR_READ_FAILED;
    m_bLoaded = true;
    if (q < 0)
    {
        mark_damaged();
        return SR_OK;
    }
    take_loaded_record(record, q, p, tailErased, usedBlocks);
    return SR_OK;
}

int CLooperSongFile::read_song_to(const SongSink &sink, const ProgressFn &progress)
{
    return read_song_data(m_blocks.get(), m_nSongSize, sink, progress);
}

std::vector<quint8> CLooperSongFile::build_record(const std::vector<quint16> &blocks,
                                                  unsigned length) const
{
    const unsigned m = m_layout.maxSongBlocks;
    std::vector<quint8> fat(fat_page_size(m), 0);
    fat[0] = 'H';
    fat[1] = 'D';
    fat[2] = 0xFF;
    WriteLE32(&fat[3], m_layout.frameSize ? length / m_layout.frameSize : 0);
    for (unsigned i = 0; i < m; ++i)
        WriteLE16(&fat[7 + 2 * i], i < blocks.size() ? blocks[i] : 0xFFFF);
    WriteLE16(&fat[7 + 2 * m],
              static_cast<quint16>(ByteSum(&fat[2], static_cast<int>(2 * m + 5)) & 0xFFFF));
    m_builtRecord = fat;
    m_nBuiltLength = length;
    return fat;
}

int CLooperSongFile::write_record(const std::vector<quint8> &record)
{
    const int result = CLooperSongBase::write_record(record);
    if (result == SR_OK && record == m_builtRecord)
        m_nSongSize = m_nBuiltLength;
    return result;
}

std::vector<quint16> CLooperSongFile::song_chain()
{
    std::vector<quint16> chain;
    const unsigned n = m_nSongSize == 0 ? 0 : get_block_count();
    for (unsigned i = 0; i < n && i < m_layout.maxSongBlocks; ++i)
        chain.push_back(m_blocks[i]);
    return chain;
}

void CLooperSongFile::get_song_blocks(SongBlockSet &blocks)
{
    if (m_nSongSize == 0)
        return;
    blocks.reset();
    const unsigned n = get_block_count();
    for (unsigned i = 0; i < n && i < m_layout.maxSongBlocks; ++i)
        if (m_blocks[i] < kMaxTrackedBlocks)
            blocks.set(m_blocks[i]);
}

void CLooperSongFile::clear_song_info()
{
    m_nSongSize = 0;
    m_nFatPage = -1;
    m_blocks.reset();
}
