// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "support/SongFixtures.h"

#include "device/MidiBackend.h"

#include <cstring>

// Builds song flash contents byte by byte and puts them straight into the simulated pedal, so that
// the song container can be tested against data it did not write. The geometry from FixtureLayout
// drives the address and size calculations in CSongRig. storeSlotSong ties the parts together: it
// lays the song out along its block chain, then writes a FAT page or a loop record that describes
// it. flashSong and readBackOutcome go the other way, the first from raw flash and the second
// through the container.
SFixtureLayout FixtureLayout(quint32 modelId)
{
    //                  model  slots fat  data  max  block    page  pages pageData frame ch
    const SFixtureLayout a{10002, 30, true, 1970, 160, 0x40000, 4096, 64, 4032, 192, 1};
    const SFixtureLayout b{10003, 1, false, 1980, 650, 0x20000, 2048, 64, 2046, 186, 1};
    const SFixtureLayout c{10006, 1, false, 1980, 650, 0x40000, 4096, 64, 4092, 372, 2};
    // 10003, 10004 and 10005 share `b`, and so does any unknown number: it gets that geometry
    // under its own id instead of an error.
    SFixtureLayout layout = modelId == 10002 ? a : modelId == 10006 ? c : b;
    layout.modelId = modelId;
    return layout;
}

QList<quint32> ModelsWithSongs()
{
    return {10002, 10003, 10004, 10005, 10006};
}

// With 64 pages, the first block is filled in the order 63, 0, 1, ... 62 and later blocks in the
// order 0 to 63. Either way each page is used exactly once.
unsigned ChainPage(const SFixtureLayout &layout, unsigned k, unsigned i)
{
    if (k > 0)
        return i;
    return i == 0 ? layout.pages - 1 : i - 1;
}

namespace
{
// Low byte first: 0x1234 is stored as 34 12.
void Put16(QByteArray &bytes, int offset, quint16 value)
{
    bytes[offset] = char(value & 0xFF);
    bytes[offset + 1] = char(value >> 8);
}
} // namespace

QByteArray LoopRecordBytes(quint16 lastBlock, quint8 lastPage, quint8 lastFrame,
                           const QVector<quint16> &chain, quint8 used)
{
    // Filling with FF first makes unused chain entries read FFFF. The chain starts at 16 and has
    // room for 1300 entries, since 16 + 2 * 1300 = 2616 is where the closing mark begins; a longer
    // chain must not be passed.
    QByteArray r(2624, char(0xFF));
    std::memcpy(r.data(), "looper", 7); // with its zero byte
    r[7] = char(0xFF);
    r[8] = char(used);
    r[9] = char(0xFF);
    Put16(r, 10, 0);
    Put16(r, 12, lastBlock);
    r[14] = char(lastPage);
    r[15] = char(lastFrame);
    for (int i = 0; i < chain.size(); ++i)
        Put16(r, 16 + 2 * i, chain[i]);
    std::memcpy(r.data() + 2616, "looper", 7);
    r[2623] = char(0xFF);
    return r;
}

QByteArray FatPageBytes(quint32 frameCount, const QVector<quint16> &chain, unsigned maxBlocks,
                        quint8 flag)
{
    // 7 bytes of header, two per chain entry and two for the sum. For 160 blocks that is 329
    // bytes, with the chain at 7 to 326 and the sum at 327.
    QByteArray p(int(2 * maxBlocks + 9), char(0xFF));
    p[0] = 'H';
    p[1] = 'D';
    p[2] = char(flag);
    for (int i = 0; i < 4; ++i)
        p[3 + i] = char((frameCount >> (8 * i)) & 0xFF);
    // A short chain is padded with FFFF; entries beyond maxBlocks are dropped.
    for (unsigned i = 0; i < maxBlocks; ++i)
        Put16(p, int(7 + 2 * i), i < unsigned(chain.size()) ? chain[int(i)] : 0xFFFF);
    unsigned sum = 0;
    // Starts after "HD" and stops before the sum itself. The cast matters where char is signed: FF
    // would otherwise count as -1 instead of 255.
    for (unsigned i = 2; i < 7 + 2 * maxBlocks; ++i)
        sum += quint8(p[int(i)]);
    Put16(p, int(7 + 2 * maxBlocks), quint16(sum & 0xFFFF));
    return p;
}

void StoreFlash(CPedalSimulator &pedal, quint32 address, const QByteArray &bytes, quint8 flashType)
{
    const auto *from = reinterpret_cast<const uint8_t *>(bytes.constData());
    pedal.storeFlash(flashType, address, std::vector<uint8_t>(from, from + bytes.size()));
}

QByteArray PatternBytes(unsigned n, unsigned seed)
{
    QByteArray bytes(int(n), 0);
    // The arithmetic wraps at 32 bits by design. `n` only limits the loop, so with the same seed a
    // shorter result is the beginning of a longer one.
    quint32 x = seed * 2654435761u + 12345u;
    for (unsigned i = 0; i < n; ++i)
    {
        x = x * 1103515245u + 12345u;
        bytes[int(i)] = char(x >> 24);
    }
    return bytes;
}

CSongRig::CSongRig(quint32 modelId, quint32 timeoutCap)
    : layout(FixtureLayout(modelId)), pedal(std::make_shared<CPedalSimulator>(modelId)),
      port(std::make_unique<CUSBPort>())
{
    // The pedal has to be plugged in before the port connects, and the cap is set first so that it
    // already holds while connecting. Failure is not reported here; ask connected(). The log is
    // cleared last, so that flashLog() starts with the test's own operations.
    backend.plug(pedal);
    port->set_timeout_cap(timeoutCap);
    port->connect(0);
    songs = std::make_unique<CLooperSongList>(port.get());
    pedal->clearLog();
}

CSongRig::~CSongRig()
{
    // The container holds a raw pointer to the port and must go first. The port is then closed
    // while the backend and the pedal still exist.
    songs.reset();
    port->close();
    port.reset();
}

bool CSongRig::connected() const
{
    return port->mode() == PortPacket && port->identity().modelId == layout.modelId;
}

void CSongRig::powerOn()
{
    pedal->powerOn();
    backend.waitDelivered();
}

void CSongRig::storeSong(const QVector<quint16> &chain, const QByteArray &bytes)
{
    // Runs on across blocks, so only the song's last page can be partly filled. On model 10002,
    // 10000 bytes go as 4032, 4032 and 1936 to pages 63, 0 and 1 of chain[0]. Bytes that do not
    // fit into the chain are not stored.
    unsigned done = 0;
    for (int k = 0; k < chain.size() && done < unsigned(bytes.size()); ++k)
        for (unsigned i = 0; i < layout.pages && done < unsigned(bytes.size()); ++i)
        {
            const unsigned n = std::min<unsigned>(layout.pageData, unsigned(bytes.size()) - done);
            const auto *from = reinterpret_cast<const uint8_t *>(bytes.constData()) + done;
            pedal->storeFlash(1, layout.pageAddress(chain[k], ChainPage(layout, unsigned(k), i)),
                              std::vector<uint8_t>(from, from + n));
            done += n;
        }
}

QByteArray CSongRig::flashSong(const QVector<quint16> &chain, unsigned size) const
{
    // Walks the pages in the same order as storeSong. If `size` exceeds what the chain holds, the
    // result is shorter than asked for.
    QByteArray out;
    for (int k = 0; k < chain.size() && unsigned(out.size()) < size; ++k)
        for (unsigned i = 0; i < layout.pages && unsigned(out.size()) < size; ++i)
        {
            const unsigned n = std::min<unsigned>(layout.pageData, size - unsigned(out.size()));
            out += readFlash(layout.pageAddress(chain[k], ChainPage(layout, unsigned(k), i)), n);
        }
    return out;
}

void CSongRig::storeLoopRecord(unsigned slot, unsigned page, const QByteArray &record)
{
    // Each slot has its own block behind the data blocks. On model 10002, slot 2 is block 1972, so
    // page 3 lies at 0x1ED03000.
    StoreFlash(*pedal, layout.fatPageAddress(slot, page), record);
}

void CSongRig::storeFatPage(unsigned slot, unsigned page, const QByteArray &fatPage)
{
    // Both formats live at the same place in the slot's block, so only the bytes differ.
    storeLoopRecord(slot, page, fatPage);
}

void CSongRig::storeSlotSong(unsigned slot, unsigned page, const QVector<quint16> &chain,
                             const QByteArray &bytes)
{
    storeSong(chain, bytes);
    const unsigned size = unsigned(bytes.size());
    if (layout.fatPages)
    {
        // Counts whole frames only: 1000 bytes at 192 per frame give 5.
        storeFatPage(slot, page, FatPageBytes(size / layout.frame, chain, layout.maxBlocks));
        return;
    }
    // The index of the last audio frame, split into block, page and frame.
    unsigned f = (size + layout.frame - 1) / layout.frame;
    // An empty song keeps index 0 and so gets the same position as a song of one frame.
    f = f ? f - 1 : 0;
    // On model 10003 a page holds 2046 / 186 = 11 frames and a block 704. A song of 150000 bytes
    // has 807 frames, so the last index is 806: block 1, page 9, frame 3. The page is the position
    // in chain order, not the physical page from ChainPage.
    const unsigned perPage = layout.pageData / layout.frame;
    const unsigned perBlock = perPage * layout.pages;
    storeLoopRecord(slot, page,
                    LoopRecordBytes(quint16(f / perBlock), quint8((f % perBlock) / perPage),
                                    quint8((f % perBlock) % perPage), chain));
}

QByteArray CSongRig::readFlash(quint32 address, quint32 length, quint8 flashType) const
{
    const std::vector<uint8_t> bytes = pedal->readFlash(flashType, address, length);
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size()));
}

QString CSongRig::readBackOutcome(unsigned slot, const QByteArray &oldSong,
                                  const QByteArray &newSong, const QString &otherwise)
{
    QByteArray back(int(songs->song(slot)->get_song_size()), 0);
    if (songs->read_song(slot, back.data(), unsigned(back.size()), nullptr) != SR_OK)
        return QStringLiteral("read failed");
    // Checked before the new song, so equal songs give "old". The match must be exact, including
    // the length.
    if (back == oldSong)
        return QStringLiteral("old");
    // Compares the beginning only, so an empty newSong matches whatever was read.
    if (back.left(newSong.size()) == newSong)
        return QStringLiteral("new");
    return otherwise;
}

QList<int> CSongRig::fatPagesRead(unsigned slot, quint32 length) const
{
    QList<int> pages;
    // The slot's block bounds the addresses, and the length has to match exactly: with the default
    // of 2, longer reads of the same pages are left out. A page read twice is listed twice.
    const quint32 start = layout.blockAddress(layout.dataBlocks + slot);
    for (const SSimOp &op : pedal->flashLog())
        if (op.kind == SimExchange::Read && op.flashType == 1 && op.length == length &&
            op.address >= start && op.address < start + layout.blockSize)
            pages << int((op.address - start) / layout.pageSize);
    return pages;
}
