#include "songs/CLooperSongFile.h"

#include "base/CommonServices.h"
#include "device/CUSBPort.h"

#include <QDebug>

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

int CLooperSongFile::load_song_info(SongBlockSet &usedBlocks)
{
    clear_song_info();
    m_bLoaded = false;
    if (!m_pUSBPort)
        return SR_NOT_OPEN;

    quint8 tag[2] = {0, 0};
    if (!m_pUSBPort->flash_read(kSongFlashType, fat_page_address(0), tag, 2))
        return SR_READ_FAILED;
    if (tag[0] == 0xFF && tag[1] == 0xFF)
    {
        m_bLoaded = true; // empty FAT block: the first record goes to page 0
        return SR_OK;
    }

    const int p = find_fat_page(0, static_cast<int>(m_layout.pagesPerBlock) - 1);
    if (p < 0)
        return SR_READ_FAILED;

    // Everything after the tag: flag, frame count, chain, checksum.
    const unsigned m = m_layout.maxSongBlocks;
    const unsigned summed = 2 * m + 5;
    std::vector<quint8> body(summed + 2);
    if (!m_pUSBPort->flash_read(kSongFlashType, fat_page_address(static_cast<unsigned>(p)) + 2,
                                body.data(), static_cast<quint32>(body.size())))
        return SR_READ_FAILED;
    if ((ByteSum(body.data(), static_cast<int>(summed)) & 0xFFFF) != ReadLE16(&body[summed]))
        return SR_CHECKSUM;

    m_nFatPage = p;
    const quint64 size = quint64(ReadLE32(&body[1])) * m_layout.frameSize;
    std::shared_ptr<quint16[]> chain(new quint16[m]);
    for (unsigned i = 0; i < m; ++i)
        chain[i] = ReadLE16(&body[5 + 2 * i]);
    m_bLoaded = true;

    // A frame count beyond the chain's reach points at entries the page does not have.
    const unsigned n = blocks_for(size);
    if (!chain_in_range(chain.get(), m, n))
    {
        m_nSongSize = 0;
        m_blocks.reset();
        return SR_OK;
    }
    m_nSongSize = static_cast<quint32>(size); // n <= m keeps it far below 4 GiB
    m_blocks = chain;
    for (unsigned i = 0; i < n; ++i)
        usedBlocks.set(chain[i]);
    return SR_OK;
}

int CLooperSongFile::read_song_to(const SongSink &sink, const ProgressFn &progress)
{
    return read_song_data(m_blocks.get(), m_nSongSize, sink, progress);
}

int CLooperSongFile::write_song_from(const std::vector<quint16> &blocks, const SongSource &source,
                                     unsigned length, const ProgressFn &progress)
{
    const unsigned m = m_layout.maxSongBlocks;
    const SongResult check = check_write(blocks, length, m);
    if (check != SR_OK)
        return check;

    const int dataResult = write_song_data(blocks, source, length, progress, false);
    // On 4 or 9 the new song is not on flash in full: the previous FAT page stays current.
    if (dataResult != SR_OK)
        return dataResult;

    std::shared_ptr<quint16[]> chain(new quint16[m]);
    for (unsigned i = 0; i < m; ++i)
        chain[i] = i < blocks.size() ? blocks[i] : 0xFFFF;

    int page = 0;
    const SongResult placed = next_record_page(m_nFatPage, 1, page);
    if (placed != SR_OK)
        return placed;

    std::vector<quint8> fat(fat_page_size(m), 0);
    fat[0] = 'H';
    fat[1] = 'D';
    fat[2] = 0xFF;
    WriteLE32(&fat[3], m_layout.frameSize ? length / m_layout.frameSize : 0);
    for (unsigned i = 0; i < m; ++i)
        WriteLE16(&fat[7 + 2 * i], chain[i]);
    WriteLE16(&fat[7 + 2 * m],
              static_cast<quint16>(ByteSum(&fat[2], static_cast<int>(2 * m + 5)) & 0xFFFF));

    if (!m_pUSBPort->flash_write(kSongFlashType, fat_page_address(static_cast<unsigned>(page)),
                                 fat.data(), static_cast<quint32>(fat.size())))
    {
        // The page may hold part of the record now; only a fresh load can tell where the
        // next one may go.
        m_bLoaded = false;
        return SR_WRITE_FAILED;
    }
    m_nSongSize = length;
    m_blocks = chain;
    m_nFatPage = page;
    qDebug("File FAT Page=%d", page);
    return dataResult;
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
