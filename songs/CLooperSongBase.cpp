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

int CLooperSongBase::find_intact_record(int from, std::vector<quint8> &record)
{
    record.assign(record_bytes(), 0);
    for (int p = from; p >= 0; p -= static_cast<int>(record_step()))
    {
        if (!m_pUSBPort->flash_read(kSongFlashType, fat_page_address(static_cast<unsigned>(p)),
                                    record.data(), static_cast<quint32>(record.size())))
            return -2;
        if (record_intact(record.data()))
            return p;
    }
    return -1;
}

void CLooperSongBase::take_loaded_record(const std::vector<quint8> &record, int found, int last,
                                         bool tailErased, SongBlockSet &usedBlocks)
{
    take_record(record.data(), found, usedBlocks);
    m_nNextPage = last + static_cast<int>(record_step());
    if (found != last)
        m_bNeedsRepair = true;
    if (!tailErased)
    {
        m_bNeedsRepair = true;
        m_nNextPage = -1;
    }
}

void CLooperSongBase::clear_state()
{
    m_bLoaded = false;
    m_bDamaged = false;
    m_bNeedsRepair = false;
    m_nNextPage = 0;
    m_record.clear();
}

unsigned CLooperSongBase::slot() const
{
    return static_cast<unsigned>(m_nFatBlock) - m_layout.dataBlockCount;
}

int CLooperSongBase::write_data(const std::vector<quint16> &blocks, const SongSource &source,
                                unsigned length, const ProgressFn &progress)
{
    const int check = check_write(blocks, length, record_chain_capacity());
    if (check != SR_OK)
        return check;
    // On 4 or 9 the new song is not on flash in full: the previous record stays current.
    return write_song_data(blocks, source, length, progress, verify_data_pages());
}

int CLooperSongBase::write_song_from(const std::vector<quint16> &blocks, const SongSource &source,
                                     unsigned length, const ProgressFn &progress)
{
    const int dataResult = write_data(blocks, source, length, progress);
    if (dataResult != SR_OK)
        return dataResult;
    return write_record(build_record(blocks, length));
}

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
        int page = m_nNextPage;
        bool placed = true;
        if (page < 0 || page >= static_cast<int>(m_layout.pagesPerBlock))
        {
            erased = true;
            placed = m_pUSBPort->flash_erase(kSongFlashType,
                                             block_address(static_cast<unsigned>(m_nFatBlock)));
            page = 0;
            result = placed ? SR_WRITE_FAILED : SR_ERASE_FAILED;
        }
        wrote = wrote || placed;
        if (placed &&
            m_pUSBPort->flash_write(kSongFlashType, fat_page_address(static_cast<unsigned>(page)),
                                    record.data(), static_cast<quint32>(record.size())))
        {
            SongBlockSet unused;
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
        if (reloaded && m_record == record && !m_bNeedsRepair)
            return after_record(SR_OK);
        if (!reloaded)
            break; // the pedal does not answer: the next connection finishes the change
    }
    if (erased && (!reloaded || !has_song()))
        ShowMessage(QString("Song %1 is no longer listed on the pedal: its record could not be "
                            "written. Importing the file again restores it.")
                        .arg(slot() + 1, 3, 10, QLatin1Char('0')));
    if (!reloaded)
        m_bLoaded = false; // only a fresh load can tell where the next record may go
    return wrote ? after_record(result) : result;
}

int CLooperSongBase::finish_record(const std::vector<quint8> &record)
{
    if (!m_pUSBPort || !m_bLoaded)
        return SR_READ_FAILED;
    if (m_record == record && !m_bNeedsRepair)
        return after_record(SR_OK);
    return write_record(record);
}

int CLooperSongBase::repair(const SongBlockSet &taken)
{
    if (!m_pUSBPort || !m_bLoaded)
        return SR_READ_FAILED;
    std::vector<quint8> record;
    const int page = find_intact_record(
        static_cast<int>(m_layout.pagesPerBlock) - static_cast<int>(record_step()), record);
    if (page == -2)
        return SR_READ_FAILED;
    bool keep = page >= 0;
    if (keep)
    {
        // Its blocks may have gone to another song since: then it cannot come back.
        SongBlockSet blocks;
        take_record(record.data(), page, blocks);
        keep = (blocks & taken).none();
    }
    clear_song_info();
    clear_state();
    if (!m_pUSBPort->flash_erase(kSongFlashType, block_address(static_cast<unsigned>(m_nFatBlock))))
        return SR_ERASE_FAILED;
    m_bLoaded = true;
    if (!keep)
        return SR_OK;
    return write_record(record);
}
