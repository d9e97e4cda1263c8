#include "songs/CLooperSongOld.h"

#include "device/CUSBPort.h"

#include <QDebug>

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

quint64 CLooperSongOld::record_size() const
{
    if (m_songData.used == 0 || std::memcmp(m_songData.magic, kLooperMagic, 7) != 0)
        return 0;
    return (quint64(m_songData.lastBlock) * m_layout.pagesPerBlock + m_songData.lastPage) *
               m_layout.pageDataSize +
           (quint64(m_songData.lastFrame) + 1) * m_layout.frameSize;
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

int CLooperSongOld::load_song_info(SongBlockSet &usedBlocks)
{
    clear_song_info();
    m_bLoaded = false;
    if (!m_pUSBPort)
        return SR_NOT_OPEN;
    const int p = find_fat_page(0, static_cast<int>(m_layout.pagesPerBlock) - 2);
    if (p < 0)
        return SR_READ_FAILED;
    if (!m_pUSBPort->flash_read(kSongFlashType, fat_page_address(static_cast<unsigned>(p)),
                                reinterpret_cast<quint8 *>(&m_songData), sizeof(m_songData)))
    {
        // A record read in part says nothing: the slot shows no song until the next load.
        clear_song_info();
        return SR_READ_FAILED;
    }
    m_nFatPage = p;
    m_bLoaded = true;

    // A record may claim more blocks than it has entries for; the missing ones count as
    // erased entries, which no block number can be.
    const unsigned n = get_block_count();
    const std::vector<quint16> chain = aligned_chain();
    if (!chain_in_range(chain.data(), kOldLoopChainEntries, n))
    {
        std::memset(&m_songData, 0, sizeof(m_songData));
        return SR_OK;
    }
    for (unsigned i = 0; i < n; ++i)
        usedBlocks.set(chain[i]);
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

int CLooperSongOld::write_song_from(const std::vector<quint16> &blocks, const SongSource &source,
                                    unsigned length, const ProgressFn &progress)
{
    const SongResult check = check_write(blocks, length, kOldLoopChainEntries);
    if (check != SR_OK)
        return check;

    const int dataResult = write_song_data(blocks, source, length, progress, true);
    // On 4 or 9 the new song is not on flash in full: the previous record stays current.
    if (dataResult != SR_OK)
        return dataResult;

    auto record = std::make_unique<SOldLoopSongData>();
    std::memset(record.get(), 0xFF, sizeof(SOldLoopSongData));
    std::memcpy(record->magic, kLooperMagic, 7);
    std::memcpy(record->tailMagic, kLooperMagic, 7);
    record->used = 1;
    record->reserved = 0;
    encode_length(m_layout, length, record->lastBlock, record->lastPage, record->lastFrame);
    for (size_t i = 0; i < blocks.size(); ++i)
        record->blocks[i] = blocks[i];

    int page = 0;
    const SongResult placed = next_record_page(m_nFatPage, 2, page);
    if (placed != SR_OK)
        return placed;

    int result;
    if (m_pUSBPort->flash_write(kSongFlashType, fat_page_address(static_cast<unsigned>(page)),
                                reinterpret_cast<const quint8 *>(record.get()),
                                sizeof(SOldLoopSongData)))
    {
        m_songData = *record;
        m_nFatPage = page;
        qDebug("File FAT Page=%d", page);
        result = dataResult;
    }
    else
    {
        // The page may hold part of the record now; only a fresh load can tell where the
        // next one may go.
        m_bLoaded = false;
        result = SR_WRITE_FAILED;
    }
    if (!write_song_file_flag())
        result = SR_FLAG_FAILED;
    return result;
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
