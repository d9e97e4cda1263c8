// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "songs/CLooperSongList.h"

#include "base/CommonServices.h"
#include "device/CUSBPort.h"
#include "songs/CLooperSongFile.h"
#include "songs/CLooperSongOld.h"
#include "songs/SongCommands.h"

#include <QCoreApplication>
#include <QDebug>
#include <QRandomGenerator>

#include <algorithm>
#include <cstring>

namespace
{
QByteArray RecordBytes(const std::vector<quint8> &record)
{
    return QByteArray(reinterpret_cast<const char *>(record.data()), int(record.size()));
}
} // namespace

CLooperSongList::CLooperSongList(CUSBPort *port)
    : m_pUSBPort(port), m_layout{}, m_bLoaded(false), m_random(RandomWord32)
{
}

CLooperSongList::~CLooperSongList()
{
    create_songs(NoSongStore, 0);
}

SSafetyCopyHooks &CLooperSongList::safety_copies() const
{
    return m_pSafetyCopies ? *m_pSafetyCopies : SafetyCopyHooks();
}

void CLooperSongList::set_random_source(std::function<quint32()> source)
{
    m_random = source ? std::move(source) : std::function<quint32()>(RandomWord32);
}

quint32 CLooperSongList::confirm_random()
{
    return m_confirmRandom ? m_confirmRandom() : QRandomGenerator::system()->generate();
}

bool CLooperSongList::port_closed() const
{
    return !m_pUSBPort || m_pUSBPort->mode() == PortClosed;
}

int CLooperSongList::reload()
{
    if (port_closed())
        return SR_NOT_OPEN;
    m_bLoaded = false;
    m_usedBlocks.reset();
    const SDeviceModel *model = find_device_model(m_pUSBPort->identity().modelId);
    if (!model)
        return SR_NOT_SUPPORTED;
    // A model without a layout keeps no songs, whatever its other fields say.
    create_songs(model->songLayout ? static_cast<int>(model->songStoreKind) : NoSongStore,
                 model->songSlotCount);
    m_layout = model->songLayout ? *model->songLayout : SSongFlashLayout{};
    for (unsigned i = 0; i < m_vecSongs.size(); ++i)
        m_vecSongs[i]->set_layout(static_cast<int>(m_layout.dataBlockCount + i), &m_layout,
                                  m_pUSBPort);
    for (const std::unique_ptr<CLooperSongBase> &store : m_vecSongs)
    {
        const int result = store->load_song_info(m_usedBlocks);
        if (result != SR_OK)
            return result;
    }
    mark_journal_blocks();
    m_bLoaded = true;
    return SR_OK;
}

int CLooperSongList::refresh()
{
    if (port_closed())
        return SR_NOT_OPEN;
    if (!m_bLoaded)
        return reload();
    if (m_bTrusted)
        return SR_OK;
    bool changed = false;
    for (const std::unique_ptr<CLooperSongBase> &store : m_vecSongs)
    {
        bool ok = true;
        if (store->unchanged_since_load(ok))
            continue;
        SongBlockSet ignored;
        const int result = ok ? store->load_song_info(ignored) : int(SR_READ_FAILED);
        if (result != SR_OK)
        {
            m_bLoaded = false; // the used-block set is incomplete: writes wait for a reload
            return result;
        }
        changed = true;
    }
    if (changed)
    {
        collect_used_blocks();
        mark_journal_blocks();
    }
    return SR_OK;
}

void CLooperSongList::collect_used_blocks()
{
    m_usedBlocks.reset();
    for (const std::unique_ptr<CLooperSongBase> &each : m_vecSongs)
    {
        SongBlockSet blocks;
        each->get_song_blocks(blocks);
        m_usedBlocks |= blocks;
    }
}

void CLooperSongList::create_songs(int kind, unsigned count)
{
    m_vecSongs.clear();
    m_bLoaded = false;
    for (unsigned i = 0; i < count; ++i)
    {
        if (kind == LoopRecordStore)
            m_vecSongs.push_back(std::make_unique<CLooperSongOld>());
        else if (kind == FatPageStore)
            m_vecSongs.push_back(std::make_unique<CLooperSongFile>());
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
    collect_used_blocks();
    mark_journal_blocks();
    return SR_OK;
}

void CLooperSongList::mark_journal_blocks()
{
    // The blocks of an import not yet finished hold a song a repair will list again.
    SSongJournal journal;
    if (SongJournal::Read(journal) && journal.modelId == m_pUSBPort->identity().modelId &&
        journal.kind == SSongJournal::Import && journal_fits(journal))
        for (const SJournalBlock &b : journal.blocks)
            if (b.block < kMaxTrackedBlocks)
                m_usedBlocks.set(b.block);
}

int CLooperSongList::read_song(unsigned index, void *buffer, unsigned bufferSize,
                               const ProgressFn &progress)
{
    if (port_closed())
        return SR_NOT_OPEN;
    if (index >= m_vecSongs.size())
        return SR_BAD_INDEX;
    if (bufferSize < m_vecSongs[index]->get_song_size())
        return SR_NO_SPACE;
    // Through read_song_to, so that the song library hears of it.
    auto *out = static_cast<quint8 *>(buffer);
    unsigned copied = 0;
    return read_song_to(
        index,
        [out, &copied](const quint8 *data, unsigned length)
        {
            std::memcpy(out + copied, data, length);
            copied += length;
            return int(SR_OK);
        },
        progress);
}

int CLooperSongList::read_song_to(unsigned index, const SongSink &sink, const ProgressFn &progress)
{
    if (port_closed())
        return SR_NOT_OPEN;
    if (index >= m_vecSongs.size())
        return SR_BAD_INDEX;
    CLooperSongBase *store = m_vecSongs[index].get();
    const QByteArray record = RecordBytes(store->current_record());
    const quint64 size = store->has_song() ? store->get_song_size() : 0;
    std::unique_ptr<CSongLibrary::CWriter> capture = begin_capture(size, record);
    if (!capture)
        return store->read_song_to(sink, progress);
    // The bytes go into the library as they pass; it keeps them only once the whole song
    // came and the pedal's sums of its blocks are known.
    const int r = store->read_song_to(
        [&](const quint8 *data, unsigned length)
        {
            capture->add(data, length);
            return sink(data, length);
        },
        progress);
    QVector<SBlockSum> sums;
    if (r == SR_OK && capture->taken() == qint64(size) && song_sums(index, sums))
    {
        SLibraryEntry entry;
        entry.key = SSongKey{m_pUSBPort->identity().modelId, m_pUSBPort->identity().identity3,
                             index, record};
        entry.firmwareVersion = m_pUSBPort->identity().firmwareVersion;
        entry.length = qint64(size);
        entry.sums = sums;
        capture->commit(entry);
    }
    return r;
}

std::unique_ptr<CSongLibrary::CWriter> CLooperSongList::begin_capture(quint64 songBytes,
                                                                      const QByteArray &record)
{
    if (!m_pLibrary || songBytes == 0 || record.isEmpty() || m_layout.channels == 0)
        return nullptr;
    const unsigned sampleBytes = m_layout.bitsPerSample / 8;
    const quint64 frameBytes = quint64(m_layout.channels) * (sampleBytes ? sampleBytes : 1);
    return m_pLibrary->begin(m_layout.channels, sampleBytes, songBytes / frameBytes);
}

void CLooperSongList::note_sums(unsigned index, const QByteArray &record, QVector<SBlockSum> sums)
{
    if (m_sums.size() <= index)
        m_sums.resize(index + 1);
    m_sums[index] = SSlotSums{record, std::move(sums)};
}

bool CLooperSongList::song_sums(unsigned index, QVector<SBlockSum> &sums)
{
    sums.clear();
    CLooperSongBase *store = song(index);
    if (port_closed() || !store || !store->has_song())
        return false;
    const QByteArray record = RecordBytes(store->current_record());
    SongBlockSet blocks;
    store->get_song_blocks(blocks);
    if (index < m_sums.size() && !m_sums[index].record.isEmpty() && m_sums[index].record == record)
    {
        // A FAT page song of part of a frame shows fewer blocks after a load than it was
        // written to: only the blocks it shows now count.
        for (const SBlockSum &s : m_sums[index].sums)
            if (s.block < kMaxTrackedBlocks && blocks.test(s.block))
                sums.append(s);
        if (size_t(sums.size()) == blocks.count())
            return true;
        sums.clear();
    }
    for (unsigned b = 0; b < kMaxTrackedBlocks && b < m_layout.dataBlockCount; ++b)
    {
        if (!blocks.test(b))
            continue;
        quint16 sum = 0;
        if (!m_pUSBPort->flash_checksum(kSongFlashType,
                                        m_layout.baseAddress + b * m_layout.blockSize,
                                        m_layout.blockSize, sum))
        {
            sums.clear();
            return false;
        }
        sums.append(SBlockSum{quint16(b), sum});
    }
    note_sums(index, record, sums);
    return !sums.isEmpty();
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
    // A song the slot would read back as no song at all.
    if (length == 0 || !m_vecSongs[index]->keeps_sound(length))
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
    // The journal is what makes a cut-off import good again: without room for it on disk
    // the import does not start.
    QString journalError;
    if (m_bJournal &&
        !SongJournal::CanWrite(
            qint64(4 * m_vecSongs[index]->record_size() + 40 * blocks.size() + 256), journalError))
    {
        ShowMessage(journalError);
        return SR_JOURNAL_FAILED;
    }

    // The journal's fingerprints are taken from the bytes as they go by: each call is one
    // page's chunk, which the writer pads to whole frames; every other byte of the freshly
    // erased block reads 0xFF.
    const quint64 perBlock = quint64(m_layout.pageDataSize) * m_layout.pagesPerBlock;
    std::vector<quint32> sums(blocks.size(), 0);
    std::vector<quint64> written(blocks.size(), 0);
    quint64 offset = 0;
    // The new song goes into the library as it passes (the record is not known yet), as
    // long as the slot will show it after a load: the part of a last frame that a FAT page
    // does not count stays out, so that the kept song is the one a reload finds.
    CLooperSongBase *store = m_vecSongs[index].get();
    const quint64 kept = store->reported_length(length);
    std::unique_ptr<CSongLibrary::CWriter> capture = begin_capture(kept, QByteArray("new", 3));
    const SongSource noting = [&](quint8 *buffer, unsigned count)
    {
        const int r = source(buffer, count);
        if (r != SR_OK)
            return r;
        if (capture && quint64(capture->taken()) < kept)
            capture->add(buffer, qint64(std::min<quint64>(count, kept - capture->taken())));
        const size_t k = perBlock ? size_t(offset / perBlock) : 0;
        if (k < blocks.size())
        {
            for (unsigned i = 0; i < count; ++i)
                sums[k] += buffer[i];
            written[k] += (quint64(count) + frame - 1) / frame * frame;
        }
        offset += count;
        return int(SR_OK);
    };

    int result = store->write_data(blocks, noting, length, progress);
    // Whatever the outcome, these blocks may now hold data a record points to; keep them
    // from the next song until a reload says otherwise.
    for (quint16 block : blocks)
        m_usedBlocks.set(block);
    if (result != SR_OK)
        return result;

    const std::vector<quint8> record = store->build_record(blocks, length);
    SSongJournal journal = start_journal(SSongJournal::Import, index);
    journal.newRecord = RecordBytes(record);
    for (size_t k = 0; k < blocks.size(); ++k)
    {
        const quint64 erased =
            quint64(m_layout.blockSize) - std::min<quint64>(written[k], m_layout.blockSize);
        const quint32 sum = sums[k] + quint32((erased * 0xFF) & 0xFFFF);
        journal.blocks.append(SJournalBlock{blocks[k], quint32(written[k]), quint16(sum & 0xFFFF)});
    }
    if (m_bJournal && !SongJournal::Write(journal, journalError))
    {
        // Without it an unplug now could cost the slot its song: change nothing.
        ShowMessage(journalError);
        return SR_JOURNAL_FAILED;
    }
    result = store->write_record(record);
    if (result == SR_OK && m_bJournal)
        SongJournal::Discard();
    if (result == SR_OK)
    {
        // The sums of the blocks as written: what the pedal's query gives for them.
        QVector<SBlockSum> sums;
        for (const SJournalBlock &b : journal.blocks)
            sums.append(SBlockSum{b.block, b.sum});
        std::sort(sums.begin(), sums.end(),
                  [](const SBlockSum &a, const SBlockSum &b) { return a.block < b.block; });
        const QByteArray current = RecordBytes(store->current_record());
        note_sums(index, current, sums);
        if (capture && store->has_song() && kept > 0)
        {
            // The pedal holds the song's bytes up to its size: the last frame padded.
            const qint64 size = qint64(kept);
            const std::vector<quint8> zeros(size_t(std::max<qint64>(0, size - capture->taken())));
            capture->add(zeros.data(), qint64(zeros.size()));
            SLibraryEntry entry;
            entry.key = SSongKey{m_pUSBPort->identity().modelId, m_pUSBPort->identity().identity3,
                                 index, current};
            entry.firmwareVersion = m_pUSBPort->identity().firmwareVersion;
            entry.length = size;
            // The blocks the slot shows after a load.
            const quint64 shown = perBlock ? (kept + perBlock - 1) / perBlock : 0;
            for (int k = 0; k < journal.blocks.size() && quint64(k) < shown; ++k)
                entry.sums.append(SBlockSum{journal.blocks[k].block, journal.blocks[k].sum});
            std::sort(entry.sums.begin(), entry.sums.end(),
                      [](const SBlockSum &a, const SBlockSum &b) { return a.block < b.block; });
            capture->commit(entry);
        }
    }
    return result;
}

SSongJournal CLooperSongList::start_journal(SSongJournal::Kind kind, unsigned index) const
{
    SSongJournal journal;
    journal.kind = kind;
    journal.modelId = m_pUSBPort->identity().modelId;
    journal.slot = index;
    journal.oldRecord = RecordBytes(m_vecSongs[index]->current_record());
    return journal;
}

bool CLooperSongList::block_matches(const SJournalBlock &fingerprint, bool &readOk)
{
    readOk = true;
    if (fingerprint.block >= m_layout.dataBlockCount)
        return false;
    quint16 sum = 0;
    if (!m_pUSBPort->flash_checksum(kSongFlashType,
                                    m_layout.baseAddress + fingerprint.block * m_layout.blockSize,
                                    m_layout.blockSize, sum))
    {
        readOk = false;
        return false;
    }
    return sum == fingerprint.sum;
}

int CLooperSongList::delete_song(unsigned index)
{
    if (port_closed())
        return SR_NOT_OPEN;
    CLooperSongBase *store = song(index);
    if (!store)
        return SR_BAD_INDEX;
    if (m_bJournal)
    {
        // The deleted song's blocks tie the journal to this pedal.
        SSongJournal journal = start_journal(SSongJournal::Delete, index);
        SongBlockSet blocks;
        if (store->has_song())
            store->get_song_blocks(blocks);
        for (unsigned b = 0; b < kMaxTrackedBlocks; ++b)
        {
            if (!blocks.test(b))
                continue;
            SJournalBlock fingerprint{quint16(b), m_layout.blockSize, 0};
            if (!m_pUSBPort->flash_checksum(kSongFlashType,
                                            m_layout.baseAddress + b * m_layout.blockSize,
                                            m_layout.blockSize, fingerprint.sum))
                return SR_READ_FAILED;
            journal.blocks.append(fingerprint);
        }
        QString error;
        if (!SongJournal::Write(journal, error))
        {
            ShowMessage(error);
            return SR_JOURNAL_FAILED;
        }
    }
    const int result = store->delete_song();
    if (result == SR_OK && m_bJournal)
        SongJournal::Discard();
    return result;
}

CLooperSongList::JournalState CLooperSongList::check_journal(SSongJournal &journal)
{
    if (!SongJournal::Read(journal))
        return JournalState::None;
    CLooperSongBase *store = song(journal.slot);
    if (port_closed() || !m_bLoaded || journal.modelId != m_pUSBPort->identity().modelId ||
        !store || !journal_fits(journal))
        return JournalState::Foreign;
    for (const SJournalBlock &b : journal.blocks)
    {
        bool readOk = true;
        if (!block_matches(b, readOk))
            return readOk ? JournalState::Foreign : JournalState::ReadFailed;
    }
    // A change cut off may have left the slot's block erased in part: look past page 0.
    if (!store->check_erased_block())
        return JournalState::ReadFailed;
    const QByteArray current = RecordBytes(store->current_record());
    const bool cutOff = store->needs_repair() || store->is_damaged();
    JournalState state = JournalState::Stale;
    if (journal.kind == SSongJournal::Import)
    {
        if (current == journal.newRecord && !cutOff)
            state = store->record_phase_complete() ? JournalState::Done : JournalState::Interrupted;
        else if (current == journal.oldRecord || current.isEmpty() || cutOff)
            state = JournalState::Interrupted;
    }
    else
    {
        if (current.isEmpty() && !cutOff)
            state = JournalState::Done;
        else if (current == journal.oldRecord || cutOff)
            state = JournalState::Interrupted;
    }
    if (state == JournalState::Done || state == JournalState::Stale)
        SongJournal::Discard();
    return state;
}

bool CLooperSongList::journal_fits(const SSongJournal &journal) const
{
    CLooperSongBase *store = song(journal.slot);
    QString error;
    if (!store || !SongJournal::FitsLayout(journal, m_layout, count(), store->record_size(), error))
        return false;
    return journal.kind != SSongJournal::Import || store->accepts_record(journal.newRecord);
}

int CLooperSongList::finish_journal(const SSongJournal &journal)
{
    CLooperSongBase *store = song(journal.slot);
    if (!store)
        return SR_BAD_INDEX;
    // Only a journal check_journal found for this pedal is ever written back.
    if (!journal_fits(journal))
        return SR_CHECKSUM;
    int result;
    if (journal.kind == SSongJournal::Import)
    {
        const auto *bytes = reinterpret_cast<const quint8 *>(journal.newRecord.constData());
        result = store->finish_record(std::vector<quint8>(bytes, bytes + journal.newRecord.size()));
    }
    else
        result = store->delete_song();
    if (result == SR_OK)
        SongJournal::Discard();
    return result;
}

std::vector<unsigned> CLooperSongList::slots_needing_repair() const
{
    std::vector<unsigned> out;
    for (unsigned i = 0; i < m_vecSongs.size(); ++i)
        if (m_vecSongs[i]->is_loaded() && m_vecSongs[i]->needs_repair())
            out.push_back(i);
    return out;
}

int CLooperSongList::repair_slot(unsigned index)
{
    CLooperSongBase *store = song(index);
    if (!store)
        return SR_BAD_INDEX;
    // The blocks of every other slot, and of a pending import, stay theirs.
    SongBlockSet taken = m_usedBlocks;
    SongBlockSet own;
    if (store->has_song())
    {
        store->get_song_blocks(own);
        taken &= ~own;
    }
    return store->repair(taken);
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
    return QString::asprintf(
        qUtf8Printable(QCoreApplication::translate("Songs", "Song %.3d -- (%.2f  MB)")), index + 1,
        size / 1048576.0);
}
