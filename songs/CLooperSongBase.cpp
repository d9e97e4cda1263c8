#include "songs/CLooperSongBase.h"

#include "base/CommonServices.h"
#include "base/StopRequest.h"
#include "device/CUSBPort.h"

#include <QDebug>

#include <algorithm>
#include <cstring>

CLooperSongBase::CLooperSongBase()
    : m_nFatBlock(-1), m_layout{}, m_pUSBPort(nullptr), m_bLoaded(false)
{
}

CLooperSongBase::~CLooperSongBase() = default;

void CLooperSongBase::set_layout(int fatBlock, const SSongFlashLayout *layout, CUSBPort *port)
{
    m_nFatBlock = fatBlock;
    m_layout = layout ? *layout : SSongFlashLayout{};
    m_pUSBPort = layout ? port : nullptr;
    m_bLoaded = false;
}

int CLooperSongBase::delete_song()
{
    if (!m_pUSBPort)
        return SR_NOT_OPEN;
    return m_pUSBPort->flash_erase(kSongFlashType,
                                   block_address(static_cast<unsigned>(m_nFatBlock)))
               ? SR_OK
               : SR_ERASE_FAILED;
}

quint32 CLooperSongBase::block_address(unsigned block) const
{
    return m_layout.baseAddress + block * m_layout.blockSize;
}

quint32 CLooperSongBase::page_address(unsigned block, unsigned page) const
{
    return block_address(block) + page * m_layout.pageSize;
}

quint32 CLooperSongBase::fat_page_address(unsigned page) const
{
    return page_address(static_cast<unsigned>(m_nFatBlock), page);
}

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

unsigned CLooperSongBase::blocks_for(quint64 length) const
{
    const quint64 perBlock = bytes_per_block();
    if (perBlock == 0)
        return 0;
    const quint64 blocks = (length + perBlock - 1) / perBlock;
    return blocks > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<unsigned>(blocks);
}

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

int CLooperSongBase::read_song_data(const quint16 *chain, unsigned size, const SongSink &sink,
                                    const ProgressFn &progress)
{
    if (size == 0)
        return SR_OK;
    if (!m_pUSBPort || !chain)
        return SR_NOT_OPEN;

    const unsigned pageData = m_layout.pageDataSize;
    std::vector<quint8> page(pageData);
    unsigned copied = 0;
    const unsigned blocks = blocks_for(size);
    for (unsigned k = 0; k < blocks; ++k)
    {
        const unsigned block = chain[k];
        qDebug("Read file block=%d", block);
        for (unsigned i = 0; i < m_layout.pagesPerBlock; ++i)
        {
            if (StopRequested())
                return SR_STOPPED;
            const unsigned p = chain_page(k, i);
            if (!m_pUSBPort->flash_read(kSongFlashType, page_address(block, p), page.data(),
                                        pageData))
                return SR_READ_FAILED;
            const unsigned part = std::min(size - copied, pageData);
            const int taken = sink(page.data(), part);
            if (taken != SR_OK)
                return taken;
            if (part < pageData || copied + part == size)
                return SR_OK;
            copied += pageData;
            if (progress)
                progress(copied, size);
        }
    }
    return SR_OK;
}

int CLooperSongBase::write_song_data(const std::vector<quint16> &blocks, const SongSource &source,
                                     unsigned length, const ProgressFn &progress, bool verify)
{
    const unsigned pageData = m_layout.pageDataSize;
    const unsigned frame = m_layout.frameSize;
    // One page of data, with room for the padding of a last frame cut short.
    std::vector<quint8> page(pageData + frame);
    unsigned written = 0;
    for (size_t k = 0; k < blocks.size() && written < length; ++k)
    {
        const unsigned block = blocks[k];
        // Nothing of the new song is referred to yet: stopping here loses nothing.
        if (StopRequested())
            return SR_STOPPED;
        qDebug("Write file block=%d", block);
        // Stop before the record phase: a record must never describe blocks that were not
        // written, so the caller keeps the previous record in place.
        if (!m_pUSBPort->flash_erase(kSongFlashType, block_address(block)))
            return SR_ERASE_FAILED;
        for (unsigned i = 0; i < m_layout.pagesPerBlock; ++i)
        {
            const unsigned p = chain_page(static_cast<unsigned>(k), i);
            if (i > 0 && StopRequested())
                return SR_STOPPED;
            const unsigned chunk = std::min(length - written, pageData);
            const int taken = source(page.data(), chunk);
            if (taken != SR_OK)
                return taken;
            unsigned count = chunk;
            if (frame != 0 && chunk % frame != 0)
            {
                // The pedal reads whole audio frames; the tail of the last one is silence.
                count = (chunk / frame + 1) * frame;
                std::memset(page.data() + chunk, 0, count - chunk);
            }
            const quint32 address = page_address(block, p);
            const bool ok =
                verify ? m_pUSBPort->flash_write_verify(kSongFlashType, address, page.data(),
                                                        count) == VerifyOk
                       : m_pUSBPort->flash_write(kSongFlashType, address, page.data(), count);
            if (!ok)
                return SR_WRITE_FAILED;
            written += chunk;
            if (written >= length)
                break;
        }
        if (progress)
            progress(written, length);
    }
    return SR_OK;
}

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
        const unsigned block = i < entries ? chain[i] : 0xFFFFu;
        if (block >= kMaxTrackedBlocks)
        {
            ShowMessage("Error:Block chain %d greater than %d", static_cast<int>(i),
                        static_cast<int>(kMaxTrackedBlocks));
            return false;
        }
    }
    return true;
}

SongResult CLooperSongBase::next_record_page(int current, int step, int &page)
{
    page = current + step;
    if (page < static_cast<int>(m_layout.pagesPerBlock))
        return SR_OK;
    if (!m_pUSBPort->flash_erase(kSongFlashType, block_address(static_cast<unsigned>(m_nFatBlock))))
    {
        m_bLoaded = false; // the block may be erased in part
        return SR_ERASE_FAILED;
    }
    page = 0;
    return SR_OK;
}
