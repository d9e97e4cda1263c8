#include "songs/CLooperSongList.h"

#include "base/CommonServices.h"
#include "device/CUSBPort.h"
#include "songs/CLooperSongFile.h"
#include "songs/CLooperSongOld.h"

#include <QDebug>

#include <algorithm>
#include <cstring>

CLooperSongList::CLooperSongList(CUSBPort *port)
    : m_pUSBPort(port), m_layout{}, m_bLoaded(false), m_random(RandomWord32)
{
}

CLooperSongList::~CLooperSongList()
{
    create_songs(NoSongStore, 0);
}

void CLooperSongList::set_random_source(std::function<quint32()> source)
{
    m_random = source ? std::move(source) : std::function<quint32()>(RandomWord32);
}

bool CLooperSongList::port_closed() const
{
    return !m_pUSBPort || m_pUSBPort->m_nMode == PortClosed;
}

int CLooperSongList::reload()
{
    if (port_closed())
        return SR_NOT_OPEN;
    m_bLoaded = false;
    m_usedBlocks.reset();
    const SDeviceModel *model = find_device_model(m_pUSBPort->m_nModelId);
    if (!model)
        return SR_NOT_SUPPORTED;
    // A model without a layout keeps no songs, whatever its other fields say.
    create_songs(model->songLayout ? static_cast<int>(model->songStoreKind) : NoSongStore,
                 model->songSlotCount);
    m_layout = model->songLayout ? *model->songLayout : SSongFlashLayout{};
    for (unsigned i = 0; i < m_vecSongs.size(); ++i)
        m_vecSongs[i]->set_layout(static_cast<int>(m_layout.dataBlockCount + i), &m_layout,
                                  m_pUSBPort);
    for (CLooperSongBase *store : m_vecSongs)
    {
        const int result = store->load_song_info(m_usedBlocks);
        if (result != SR_OK)
            return result;
    }
    m_bLoaded = true;
    return SR_OK;
}

void CLooperSongList::create_songs(int kind, unsigned count)
{
    for (CLooperSongBase *store : m_vecSongs)
        delete store;
    m_vecSongs.clear();
    m_bLoaded = false;
    for (unsigned i = 0; i < count; ++i)
    {
        if (kind == LoopRecordStore)
            m_vecSongs.push_back(new CLooperSongOld);
        else if (kind == FatPageStore)
            m_vecSongs.push_back(new CLooperSongFile);
        else
            break;
    }
}

int CLooperSongList::reload_slot(unsigned index)
{
    if (port_closed())
        return SR_NOT_OPEN;
    CLooperSongBase *store = song(index);
    if (!m_bLoaded || !store || !store->is_configured())
        return reload();
    SongBlockSet ignored;
    const int result = store->load_song_info(ignored);
    if (result != SR_OK)
    {
        // The slot's state is unknown: writes wait for a full reload.
        m_bLoaded = false;
        return result;
    }
    // The other slots did not change: their blocks come from their records in memory.
    m_usedBlocks.reset();
    for (CLooperSongBase *each : m_vecSongs)
    {
        SongBlockSet blocks;
        each->get_song_blocks(blocks);
        m_usedBlocks |= blocks;
    }
    return SR_OK;
}

int CLooperSongList::read_song(unsigned index, void *buffer, unsigned bufferSize,
                               const ProgressFn &progress)
{
    if (port_closed())
        return SR_NOT_OPEN;
    if (index >= m_vecSongs.size())
        return SR_BAD_INDEX;
    return m_vecSongs[index]->read_song(buffer, bufferSize, progress);
}

int CLooperSongList::read_song_to(unsigned index, const SongSink &sink, const ProgressFn &progress)
{
    if (port_closed())
        return SR_NOT_OPEN;
    if (index >= m_vecSongs.size())
        return SR_BAD_INDEX;
    return m_vecSongs[index]->read_song_to(sink, progress);
}

int CLooperSongList::write_song(unsigned index, const void *data, unsigned length,
                                const ProgressFn &progress)
{
    const auto *in = static_cast<const quint8 *>(data);
    unsigned taken = 0;
    return write_song_from(
        index, length,
        [in, &taken](quint8 *buffer, unsigned count)
        {
            if (in)
                std::memcpy(buffer, in + taken, count);
            else
                std::memset(buffer, 0, count);
            taken += count;
            return int(SR_OK);
        },
        progress);
}

int CLooperSongList::write_song_from(unsigned index, unsigned length, const SongSource &source,
                                     const ProgressFn &progress)
{
    if (port_closed())
        return SR_NOT_OPEN;
    if (index >= m_vecSongs.size())
        return SR_BAD_INDEX;
    if (length == 0)
        return SR_EMPTY_SONG;
    // After a failed reload the used-block set misses the songs of the slots that were not
    // loaded: free blocks chosen now could be another song's.
    if (!m_bLoaded || !m_vecSongs[index]->is_loaded())
        return SR_READ_FAILED;

    // The page writer pads the last frame; the chain is chosen for whole frames.
    const unsigned frame = m_layout.frameSize ? m_layout.frameSize : 1;
    const quint64 rounded = (quint64(length) + frame - 1) / frame * frame;
    if (rounded > 0xFFFFFFFFu)
        return SR_TOO_LARGE;

    std::vector<quint16> blocks;
    const SongResult found = find_free_blocks(static_cast<unsigned>(rounded), blocks);
    if (found != SR_OK)
        return found;
    const int result = m_vecSongs[index]->write_song_from(blocks, source, length, progress);
    // Whatever the outcome, these blocks may now hold data a record points to; keep them
    // from the next song until a reload says otherwise.
    for (quint16 block : blocks)
        m_usedBlocks.set(block);
    return result;
}

SongResult CLooperSongList::find_free_blocks(unsigned length, std::vector<quint16> &blocks)
{
    const quint64 perBlock = quint64(m_layout.pageDataSize) * m_layout.pagesPerBlock;
    const quint64 needed = perBlock ? (quint64(length) + perBlock - 1) / perBlock : 0;
    if (needed > m_layout.maxSongBlocks)
        return SR_TOO_LARGE;
    blocks.clear();
    const unsigned dataBlocks = std::min<unsigned>(m_layout.dataBlockCount, kMaxTrackedBlocks);
    QString searched = QStringLiteral("Searched blocks:");
    const unsigned start = dataBlocks ? m_random() % dataBlocks : 0;
    for (unsigned j = start; j < dataBlocks && blocks.size() < needed; ++j)
        if (!m_usedBlocks.test(j))
        {
            blocks.push_back(static_cast<quint16>(j));
            searched += QString::number(j) + QLatin1Char(',');
        }
    for (unsigned j = 0; j < start && blocks.size() < needed; ++j)
        if (!m_usedBlocks.test(j))
        {
            blocks.push_back(static_cast<quint16>(j));
            searched += QString::number(j) + QLatin1Char(',');
        }
    qDebug().noquote() << searched;
    return blocks.size() < needed ? SR_NO_SPACE : SR_OK;
}

QString CLooperSongList::get_song_text(int index)
{
    const unsigned size = (index >= 0 && unsigned(index) < m_vecSongs.size())
                              ? m_vecSongs[index]->get_song_size()
                              : 0u;
    return QString::asprintf("Song %.3d -- (%.2f  MB)", index + 1, size / 1048576.0);
}
