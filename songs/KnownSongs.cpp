// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "songs/KnownSongs.h"

#include "base/Sha256.h"
#include "device/CUSBPort.h"
#include "songs/CLooperSongList.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

namespace
{
QByteArray RecordOf(CLooperSongBase &store)
{
    const std::vector<quint8> &r = store.current_record();
    return QByteArray(reinterpret_cast<const char *>(r.data()), int(r.size()));
}

// PerBlock: two ranges at random inside each block besides the whole block's sum.
constexpr unsigned kRandomRangesPerBlock = 2;
// Spanning: neighbouring blocks go in groups of 2, with one group of 3 in an odd run, so that
// no block is left alone that has a neighbour; larger groups would cost the same and only make
// the group's whole sum a longer wait for the pedal.
constexpr unsigned kMaxGroupBlocks = 3;
// Draws for one range before giving up on it (a range that is no range: both ends alike).
constexpr int kDrawAttempts = 64;

// A checksum query: bytes [from, to) counted from the start of its group's first block, and
// the sum the kept bytes give for it.
struct SQuery
{
    quint64 from = 0, to = 0;
    quint64 expected = 0;
};

// Blocks asked about together: chain positions first .. first + count - 1, one after the
// other in flash.
struct SGroup
{
    unsigned first = 0, count = 0;
    std::vector<SQuery> queries;
};

// One confirmation of the song's bytes against the pedal, fed the kept bytes in song order.
class CConfirmation
{
public:
    CConfirmation(CLooperSongList &songs, const std::vector<quint16> &chain, quint64 length,
                  qint64 byteCount, const std::map<quint16, quint16> &sums, ConfirmForm form,
                  const KnownBlockFn &confirmed)
        : m_songs(songs), m_layout(songs.layout()), m_chain(chain), m_sums(sums),
          m_confirmed(confirmed),
          m_nPerBlock(quint64(m_layout.pageDataSize) * m_layout.pagesPerBlock)
    {
        const quint64 frame = m_layout.frameSize ? m_layout.frameSize : 1;
        const quint64 capacity = m_nPerBlock * chain.size();
        // The frame after the song's end: erased, or the part of a frame that a FAT page
        // does not count. Not known from the kept bytes either way.
        m_nUnknownEnd = std::min(capacity, (length / frame + 1) * frame);
        m_nKnown = std::min<quint64>(quint64(byteCount), m_nUnknownEnd);
        m_nLength = length;
        m_block.assign(size_t(m_layout.blockSize), 0xFF);
        m_prefix.assign(size_t(m_layout.blockSize) + 1, 0);
        m_song.reserve(size_t(m_nPerBlock));
        plan(form);
    }

    // The sink of the kept bytes; false once the outcome is decided.
    bool take(const char *data, qint64 n)
    {
        while (n > 0 && !m_result && m_nPosition < m_chain.size())
        {
            const size_t want = size_t(songBytesIn(m_nPosition));
            const size_t use = std::min<size_t>(size_t(n), want - m_song.size());
            m_song.insert(m_song.end(), data, data + use);
            data += use;
            n -= qint64(use);
            if (m_song.size() == want)
                finishBlock();
        }
        return !m_result;
    }

    KnownSongCheck finish(bool bytesOk)
    {
        if (m_result)
            return *m_result;
        if (!bytesOk || m_nPosition < m_chain.size())
            return KnownSongCheck::Unreadable;
        return KnownSongCheck::Confirmed;
    }

private:
    quint64 songBytesIn(unsigned k) const
    {
        const quint64 from = quint64(k) * m_nPerBlock;
        return m_nKnown > from ? std::min(m_nPerBlock, m_nKnown - from) : 0;
    }

    // Where the bytes the kept ones do not give lie in chain position k's block (one frame,
    // so within one page): [begin, end) from the block's start, empty when none.
    void unknownIn(unsigned k, quint64 &begin, quint64 &end) const
    {
        begin = end = 0;
        const quint64 from = quint64(k) * m_nPerBlock;
        const quint64 a = std::max(m_nKnown, from), b = std::min(m_nUnknownEnd, from + m_nPerBlock);
        if (a >= b)
            return;
        const quint64 i = (a - from) / m_layout.pageDataSize;
        const quint64 inPage = (a - from) % m_layout.pageDataSize;
        begin = quint64(physicalPage(k, unsigned(i))) * m_layout.pageSize + inPage;
        end = begin + (b - a);
    }

    // Physical page of the i-th page of chain position k: the first block starts with its
    // last page.
    unsigned physicalPage(unsigned k, unsigned i) const
    {
        if (k > 0)
            return i;
        return i == 0 ? m_layout.pagesPerBlock - 1 : i - 1;
    }

    // A point evenly in [0, n], moved out of the inside of [avoidFrom, avoidTo): a range
    // holds bytes the kept ones do not give whole or not at all.
    quint64 draw(quint64 n, quint64 avoidFrom, quint64 avoidTo)
    {
        const quint64 p = (quint64(m_songs.confirm_random()) * (n + 1)) >> 32;
        return p > avoidFrom && p < avoidTo ? avoidFrom : p;
    }

    // Two different points of block j of a group (from the group's start), as a range that
    // is not the whole block.
    bool drawRange(unsigned j, quint64 avoidFrom, quint64 avoidTo, quint64 &from, quint64 &to)
    {
        const quint64 size = m_layout.blockSize, base = quint64(j) * size;
        for (int attempt = 0; attempt < kDrawAttempts; ++attempt)
        {
            quint64 x = draw(size, avoidFrom, avoidTo), y = draw(size, avoidFrom, avoidTo);
            if (x > y)
                std::swap(x, y);
            if (x == y || (x == 0 && y == size))
                continue;
            from = base + x;
            to = base + y;
            return true;
        }
        return false;
    }

    void plan(ConfirmForm form)
    {
        for (unsigned k = 0; k < m_chain.size();)
        {
            unsigned run = 1;
            if (form == ConfirmForm::Spanning)
                while (k + run < m_chain.size() && m_chain[k + run] == m_chain[k + run - 1] + 1)
                    ++run;
            // A run of 2n + 1 blocks: groups of 2, the last of 3.
            for (unsigned done = 0; done < run;)
            {
                const unsigned left = run - done;
                const unsigned count = left <= kMaxGroupBlocks ? left : 2;
                m_groups.push_back(form == ConfirmForm::PerBlock ? perBlockGroup(k + done)
                                                                 : spanningGroup(k + done, count));
                done += count;
            }
            k += run;
        }
    }

    // The whole block and kRandomRangesPerBlock ranges inside it.
    SGroup perBlockGroup(unsigned k)
    {
        SGroup group{k, 1, {SQuery{0, m_layout.blockSize, 0}}};
        quint64 u0 = 0, u1 = 0;
        unknownIn(k, u0, u1);
        for (unsigned r = 0; r < kRandomRangesPerBlock; ++r)
        {
            SQuery q;
            if (drawRange(0, u0, u1, q.from, q.to))
                group.queries.push_back(q);
        }
        return group;
    }

    // The whole group, a range inside each block, and between neighbours the range from one
    // block's range's end to the next one's start: ranges that tile the group.
    SGroup spanningGroup(unsigned first, unsigned count)
    {
        SGroup group{first, count, {SQuery{0, quint64(count) * m_layout.blockSize, 0}}};
        std::vector<SQuery> inner;
        for (unsigned j = 0; j < count; ++j)
        {
            quint64 u0 = 0, u1 = 0;
            unknownIn(first + j, u0, u1);
            SQuery q;
            // The range between neighbours must hold a byte.
            bool drawn = false;
            for (int attempt = 0; attempt < 2 && !drawn; ++attempt)
                drawn = drawRange(j, u0, u1, q.from, q.to) &&
                        (inner.empty() || q.from != inner.back().to);
            if (drawn)
                inner.push_back(q);
        }
        group.queries.insert(group.queries.end(), inner.begin(), inner.end());
        for (size_t j = 1; j < inner.size(); ++j)
            group.queries.push_back(SQuery{inner[j - 1].to, inner[j].from, 0});
        return group;
    }

    // Chain position m_nPosition's kept bytes are in m_song: its block as the pedal should
    // hold it goes into the sums of its group's queries; after a group's last block the
    // pedal is asked.
    void finishBlock()
    {
        const unsigned k = m_nPosition;
        const SSongFlashLayout &l = m_layout;
        std::fill(m_block.begin(), m_block.end(), quint8(0xFF));
        for (unsigned i = 0; i < l.pagesPerBlock; ++i)
        {
            const quint64 at = quint64(i) * l.pageDataSize;
            if (at >= m_song.size())
                break;
            const size_t n = size_t(std::min<quint64>(l.pageDataSize, m_song.size() - at));
            std::memcpy(m_block.data() + size_t(physicalPage(k, i)) * l.pageSize,
                        m_song.data() + at, n);
        }
        quint64 u0 = 0, u1 = 0;
        unknownIn(k, u0, u1);
        std::fill(m_block.begin() + qptrdiff(u0), m_block.begin() + qptrdiff(u1), quint8(0));
        for (size_t b = 0; b < m_block.size(); ++b)
            m_prefix[b + 1] = m_prefix[b] + m_block[b];
        const quint16 blockSum = m_sums.at(m_chain[k]);
        const quint64 picture = m_prefix[m_block.size()];
        // Without bytes of its own to stand in for, the block must give the sum it was kept
        // with; otherwise there is no need to ask.
        if (u0 == u1 && quint16(picture & 0xFFFF) != blockSum)
        {
            m_result = KnownSongCheck::Different;
            return;
        }
        const quint64 unknownSum = quint16(blockSum - quint16(picture & 0xFFFF));

        SGroup &group = groupOf(k);
        const quint64 base = quint64(k - group.first) * l.blockSize;
        for (SQuery &q : group.queries)
        {
            const quint64 a = std::max(q.from, base), b = std::min(q.to, base + l.blockSize);
            if (a >= b)
                continue;
            q.expected += m_prefix[size_t(b - base)] - m_prefix[size_t(a - base)];
            if (u0 < u1 && a <= base + u0 && base + u1 <= b)
                q.expected += unknownSum;
        }
        if (k + 1 == group.first + group.count)
        {
            const quint32 start = l.baseAddress + m_chain[group.first] * l.blockSize;
            for (const SQuery &q : group.queries)
            {
                quint16 sum = 0;
                if (!m_songs.port()->flash_checksum(kSongFlashType, start + quint32(q.from),
                                                    quint32(q.to - q.from), sum))
                {
                    m_result = KnownSongCheck::QueryFailed;
                    return;
                }
                if (sum != quint16(q.expected & 0xFFFF))
                {
                    m_result = KnownSongCheck::Different;
                    return;
                }
            }
            if (m_confirmed)
            {
                const quint64 from = quint64(k) * m_nPerBlock;
                const quint64 song =
                    m_nLength > from ? std::min<quint64>(m_song.size(), m_nLength - from) : 0;
                if (!m_confirmed(k, m_song.data(), qint64(song)))
                {
                    m_result = KnownSongCheck::Stopped;
                    return;
                }
            }
        }
        m_song.clear();
        ++m_nPosition;
    }

    SGroup &groupOf(unsigned k)
    {
        while (k >= m_groups[m_nGroup].first + m_groups[m_nGroup].count)
            ++m_nGroup;
        return m_groups[m_nGroup];
    }

    CLooperSongList &m_songs;
    const SSongFlashLayout &m_layout;
    const std::vector<quint16> &m_chain;
    const std::map<quint16, quint16> &m_sums;
    const KnownBlockFn &m_confirmed;
    const quint64 m_nPerBlock;
    quint64 m_nLength = 0, m_nKnown = 0, m_nUnknownEnd = 0;
    std::vector<SGroup> m_groups;
    size_t m_nGroup = 0;
    unsigned m_nPosition = 0;
    std::vector<char> m_song;      // the kept bytes of the block at m_nPosition
    std::vector<quint8> m_block;   // that block as the pedal should hold it
    std::vector<quint32> m_prefix; // its running sums
    std::optional<KnownSongCheck> m_result;
};
} // namespace

// The one rule by which a song on the computer stands for a slot. Every use that skips
// reading a song (the safety copy before a delete or an overwrite, export and Play, an
// incremental backup, a quick verify, labels and peaks by record) goes through here.
//
// What is compared: the slot's record as the last load found it, byte for byte, with the
// one the song was read or written under (so the same length and chain of blocks); then the
// pedal's 16-bit additive sums, asked now, with the sums of the song's bytes as the computer
// holds them (the library's file, the backup's file). A failed query or kept bytes that
// cannot be read confirm nothing.
//
// Why ranges at random: a song recorded anew into the same blocks at the same length (a
// full pedal has only the block just freed; loops are whole bars) has a record byte for byte
// the old one, and one sum per block passes every reordering of the block's bytes. So the
// pedal is also asked for ranges whose ends are drawn afresh at every confirmation from the
// system's cryptographic generator (CLooperSongList::confirm_random); only the computer,
// holding the bytes, knows what their sums must be, and the pedal cannot know which ranges
// will come.
//
// The two forms:
// - PerBlock (export, Play, and the safety copy a delete or an overwrite depends on): per
//   block its whole sum and two ranges, each between two points drawn evenly over the block:
//   3 queries and 4 random cuts per block, and a failing answer names its block.
// - Spanning (same or not: the incremental backup, verify --quick): the song's blocks that
//   follow one another in flash go in groups of 2 or 3; per group its whole sum, per block one
//   range between two random points inside it, and between neighbours the range from one
//   block's second point to the next one's first. The ranges tile the group: 2 queries and 2
//   random cuts per block. A block without a neighbour in flash is a group of its own (its
//   sum and one range).
//
// The chance of a false confirmation:
// - Another recording in the same blocks: for unrelated audio each 16-bit sum agrees by
//   chance once in 65,536, and independent sums multiply. In either form a block meets three
//   independent sums (PerBlock its own three; Spanning the range inside it and the two that
//   reach into it from either side, one of them the group's whole sum at a group's edge), so
//   a song of which one block differs passes once in 2^48 (2.8e14) confirmations. More
//   blocks that differ make it rarer still: by 2^-48 per block in PerBlock, by 2^-32 per
//   block in Spanning (two queries per block in all). A block alone in the Spanning form
//   meets two sums: once in 2^32 (4.3e9). (One sum per block, as before, let a one-block
//   loop through once in 65,536.)
// - The same bytes in another order within a block (a loop reversed, samples shuffled): the
//   block's sum always agrees; a range's sum changes once bytes cross one of its ends, unless
//   those that cross happen to have equal sums (1 in 65,536). A reordering passes only where
//   it avoids every cut, or by that chance at every range it crosses: a loop reversed passes
//   once in 2^32 in either form, but once in 65,536 for a block alone in the Spanning form
//   (its two sums include the whole one, which no reordering changes). Two bytes that trade
//   places d bytes apart in a block of B bytes are missed with a chance of about 1 - 4d/B in
//   PerBlock and 1 - 2d/B in Spanning: bytes moved by a few samples pass almost always. Such
//   a change takes a second writer on the pedal's flash that keeps the record, and leaves
//   the song sounding nearly the same.
// - The bytes of a block that carry no song (the end of each page, the pages after the
//   song's end) are taken as erased, as this program and the pedal leave them; where the
//   kept sum says otherwise the song is read. The frame after the song's end is not in the
//   kept bytes (a FAT page song of part of a frame fills it): ranges hold it whole or not at
//   all, and its sum is the block's kept sum less the rest.
//
// What it cannot: bytes moved a short way, above. Plain verify reads every byte.
//
// Restore checks what it has just written by the whole sum of each block, one query per
// block against the sums the backup's bytes give (SongBackup.cpp): it catches a byte written
// wrong, but bytes that traded places within a block pass it. `restore --read-back` reads
// every byte back instead.
KnownSongCheck ConfirmKnownSong(CLooperSongList &songs, unsigned slot, const SKnownSong &known,
                                ConfirmForm form, const KnownBlockFn &confirmed)
{
    CLooperSongBase *store = songs.song(slot);
    CUSBPort *port = songs.port();
    if (!store || !port || !songs.is_loaded() || !store->is_loaded() || !store->has_song() ||
        store->is_damaged() || store->needs_repair() || known.isEmpty() || !known.bytes)
        return KnownSongCheck::Different;
    // The length as a load shows it: a FAT page keeps whole frames, and entries kept before
    // that was noted hold the exact byte count.
    const quint64 length = store->reported_length(store->get_song_size());
    if (RecordOf(*store) != known.record || known.length <= 0 ||
        store->reported_length(quint64(known.length)) != length ||
        quint64(known.byteCount) < length)
        return KnownSongCheck::Different;
    const SSongFlashLayout &layout = songs.layout();
    const quint64 perBlock = quint64(layout.pageDataSize) * layout.pagesPerBlock;
    if (perBlock == 0 || layout.blockSize == 0)
        return KnownSongCheck::Different;
    std::vector<quint16> chain = store->song_chain();
    chain.resize(std::min<size_t>(chain.size(), size_t((length + perBlock - 1) / perBlock)));
    SongBlockSet blocks;
    for (quint16 b : chain)
        if (b < kMaxTrackedBlocks)
            blocks.set(b);
    SongBlockSet listed;
    std::map<quint16, quint16> sums;
    for (const SBlockSum &s : known.sums)
    {
        if (s.block < kMaxTrackedBlocks)
            listed.set(s.block);
        sums[s.block] = s.sum;
    }
    if (chain.empty() || blocks.count() != chain.size() || listed != blocks ||
        size_t(known.sums.size()) != blocks.count())
        return KnownSongCheck::Different;

    // The ranges are drawn now, the bytes read and the pedal asked group by group, in the
    // order the song runs, so that a caller can use each block once it stands.
    CConfirmation confirmation(songs, chain, length, known.byteCount, sums, form, confirmed);
    const bool read =
        known.bytes([&](const char *data, qint64 n) { return confirmation.take(data, n); });
    return confirmation.finish(read);
}

SKnownSong KnownSongOf(CSongLibrary &library, SLibraryEntry &entry)
{
    SKnownSong known{entry.key.record, entry.length, entry.sums, {}, entry.length};
    if (entry.holdsSong())
        known.bytes = [&library, &entry](const KnownBytesSink &sink)
        { return library.readSong(entry, sink, true); };
    return known;
}

SSongKey SlotSongKey(CLooperSongList &songs, unsigned slot)
{
    CLooperSongBase *store = songs.song(slot);
    const CUSBPort *port = songs.port();
    if (!store || !port || !store->has_song() || store->is_damaged())
        return SSongKey();
    return SSongKey{port->identity().modelId, port->identity().identity3, slot, RecordOf(*store)};
}

SKnownSong SlotKnownSong(CLooperSongList &songs, unsigned slot)
{
    SKnownSong known;
    CLooperSongBase *store = songs.song(slot);
    if (!store || !store->has_song() || !songs.song_sums(slot, known.sums))
        return SKnownSong();
    known.record = RecordOf(*store);
    known.length = store->get_song_size();
    return known;
}

bool FindConfirmedSong(CLooperSongList &songs, unsigned slot, SLibraryEntry &entry, bool checkBytes)
{
    CSongLibrary *library = songs.library();
    const SSongKey key = SlotSongKey(songs, slot);
    if (!library || !library->keepsSongs() || !key.valid() || !library->find(key, entry) ||
        !entry.holdsSong())
        return false;
    // The file's SHA-256 is taken as the confirmation reads it.
    SKnownSong known = KnownSongOf(*library, entry);
    CSha256 hash;
    qint64 hashed = 0;
    const KnownBytesFn bytes = known.bytes;
    known.bytes = [&](const KnownBytesSink &sink)
    {
        return bytes(
            [&](const char *data, qint64 n)
            {
                hash.addData(QByteArray::fromRawData(data, int(n)));
                hashed += n;
                return sink(data, n);
            });
    };
    const KnownSongCheck check = ConfirmKnownSong(songs, slot, known);
    if (check == KnownSongCheck::Unreadable)
        library->dropSong(entry); // gone or cut short: the pedal is read instead
    if (check != KnownSongCheck::Confirmed)
        return false;
    if (checkBytes && (hashed != entry.length || hash.result().toHex() != entry.sha256))
    {
        library->dropSong(entry);
        return false;
    }
    return true;
}

QString SlotLabel(CLooperSongList &songs, unsigned slot)
{
    SLibraryEntry entry;
    CSongLibrary *library = songs.library();
    return library && library->find(SlotSongKey(songs, slot), entry) ? entry.label : QString();
}

SSongPeaks SlotPeaks(CLooperSongList &songs, unsigned slot)
{
    SLibraryEntry entry;
    CSongLibrary *library = songs.library();
    return library && library->find(SlotSongKey(songs, slot), entry) ? entry.peaks : SSongPeaks();
}

int ReadSlotPeaks(CLooperSongList &songs, unsigned slot, const ProgressFn &progress)
{
    if (!songs.library())
        return SR_NOT_SUPPORTED;
    if (!SlotPeaks(songs, slot).isEmpty())
        return SR_OK;
    const int r = songs.read_song_to(
        slot, [](const quint8 *, unsigned) { return int(SR_OK); }, progress);
    if (r != SR_OK)
        return r;
    return SlotPeaks(songs, slot).isEmpty() ? SR_READ_FAILED : SR_OK;
}

bool SetSlotLabel(CLooperSongList &songs, unsigned slot, const QString &label)
{
    CSongLibrary *library = songs.library();
    const SSongKey key = SlotSongKey(songs, slot);
    return library && key.valid() && library->setLabel(key, label);
}
