// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "simulator/CSimFlash.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace
{
// A saved flash file starts with these eight bytes and the format version, followed by one
// fixed-size record per page: flash type, little-endian page index, page data. load() accepts only
// this exact shape, so a changed layout needs a new kFormatVersion.
const char kMagic[8] = {'P', 'S', 'I', 'M', 'F', 'L', 'S', 'H'};
constexpr uint32_t kFormatVersion = 1;
constexpr size_t kHeaderSize = sizeof(kMagic) + 4;
constexpr size_t kRecordSize = 1 + 4 + CSimFlash::kPageSize;
// Held in 64 bits because 2^32, the first address that does not exist, does not fit in a uint32_t.
constexpr uint64_t kAddressSpace = uint64_t(1) << 32;

void PutLE32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

uint32_t GetLE32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
} // namespace

void CSimFlash::setSectorSize(uint8_t flashType, uint32_t size)
{
    // Removing the entry instead of storing 0 keeps sectorSize() from ever returning 0, which
    // sectorStart() relies on for its modulo.
    if (size == 0)
        m_sectorSizes.erase(flashType);
    else
        m_sectorSizes[flashType] = size;
}

uint32_t CSimFlash::sectorSize(uint8_t flashType) const
{
    auto it = m_sectorSizes.find(flashType);
    return it == m_sectorSizes.end() ? kDefaultSectorSize : it->second;
}

uint32_t CSimFlash::sectorStart(uint8_t flashType, uint32_t address) const
{
    const uint32_t size = sectorSize(flashType);
    // The modulo also works for sizes that are not a power of two. With 2048-byte sectors, address
    // 0x2180 has remainder 0x180, so its sector starts at 0x2000.
    return address - address % size;
}

// With `create`, a missing page is added in the erased state, because program() can only clear
// bits. The map keeps ownership: the pointer is good until the page is erased or the map is
// cleared or replaced by load().
CSimFlash::Page *CSimFlash::page(uint8_t flashType, uint64_t pageIndex, bool create)
{
    auto it = m_pages.find(key(flashType, pageIndex));
    if (it != m_pages.end())
        return it->second.get();
    if (!create)
        return nullptr;
    auto fresh = std::make_unique<Page>();
    fresh->fill(0xFF);
    Page *result = fresh.get();
    m_pages.emplace(key(flashType, pageIndex), std::move(fresh));
    return result;
}

const CSimFlash::Page *CSimFlash::page(uint8_t flashType, uint64_t pageIndex) const
{
    auto it = m_pages.find(key(flashType, pageIndex));
    return it == m_pages.end() ? nullptr : it->second.get();
}

// Calls f(pageIndex, offsetInPage, count, offsetInRange) for each page-sized piece of the
// range, clipped to the 32-bit address space.
template <typename F> void CSimFlash::forEachPiece(uint32_t address, uint32_t length, F f) const
{
    // 64-bit positions keep a range at the top of the address space from wrapping. Address
    // 0xFFFFFFF0 with length 0x20 is clipped to 16 bytes; in 32 bits the end would wrap to 0x10
    // and the loop would not run at all.
    uint64_t pos = address;
    const uint64_t end = std::min<uint64_t>(uint64_t(address) + length, kAddressSpace);
    while (pos < end)
    {
        const uint64_t index = pos / kPageSize;
        const uint32_t offset = uint32_t(pos % kPageSize);
        // A piece stops at the page end or the range end, whichever comes first. Address 0x0FF0
        // with length 0x20 gives 16 bytes at offset 0xFF0 of page 0, then 16 bytes at offset 0 of
        // page 1, with offsets 0 and 16 in the range.
        const uint32_t count = uint32_t(std::min<uint64_t>(kPageSize - offset, end - pos));
        f(index, offset, count, uint32_t(pos - address));
        pos += count;
    }
}

void CSimFlash::read(uint8_t flashType, uint32_t address, uint8_t *destination,
                     uint32_t length) const
{
    // Filling first covers both the pages that are not allocated and the bytes clipped off past
    // the address space; the pieces then overwrite only what exists.
    std::memset(destination, 0xFF, length);
    forEachPiece(address, length,
                 [&](uint64_t index, uint32_t offset, uint32_t count, uint32_t done)
                 {
                     if (const Page *p = page(flashType, index))
                         std::memcpy(destination + done, p->data() + offset, count);
                 });
}

void CSimFlash::program(uint8_t flashType, uint32_t address, const uint8_t *data, uint32_t length)
{
    forEachPiece(address, length,
                 [&](uint64_t index, uint32_t offset, uint32_t count, uint32_t done)
                 {
                     // Programming 0xFF changes nothing; keep erased pages unallocated.
                     const uint8_t *src = data + done;
                     if (std::all_of(src, src + count, [](uint8_t b) { return b == 0xFF; }))
                         return;
                     Page *p = page(flashType, index, true);
                     // Bits only go from 1 to 0 here: programming 0x3C over 0xF0 leaves 0x30.
                     for (uint32_t i = 0; i < count; ++i)
                         (*p)[offset + i] &= src[i];
                 });
}

void CSimFlash::store(uint8_t flashType, uint32_t address, const uint8_t *data, uint32_t length)
{
    forEachPiece(address, length,
                 [&](uint64_t index, uint32_t offset, uint32_t count, uint32_t done)
                 {
                     // Unlike program(), this allocates the page even when the data is all 0xFF,
                     // so pageCount() can include blank pages.
                     Page *p = page(flashType, index, true);
                     std::memcpy(p->data() + offset, data + done, count);
                 });
}

void CSimFlash::eraseRange(uint8_t flashType, uint32_t address, uint32_t length)
{
    forEachPiece(address, length,
                 [&](uint64_t index, uint32_t offset, uint32_t count, uint32_t)
                 {
                     // Only a piece at offset 0 can be this long, so the page is covered whole and
                     // dropping it reads the same as filling it with 0xFF.
                     if (count == kPageSize)
                     {
                         m_pages.erase(key(flashType, index));
                         return;
                     }
                     // A page that is not allocated already reads as erased, so none is created.
                     if (Page *p = page(flashType, index, false))
                         std::memset(p->data() + offset, 0xFF, count);
                 });
}

void CSimFlash::eraseSector(uint8_t flashType, uint32_t address)
{
    // A sector may be smaller than a page. With 2048-byte sectors, erasing at 0x2180 clears 0x2000
    // to 0x27FF and leaves the other half of the page alone.
    eraseRange(flashType, sectorStart(flashType, address), sectorSize(flashType));
}

uint16_t CSimFlash::sum16(uint8_t flashType, uint32_t address, uint32_t length) const
{
    uint64_t sum = 0;
    uint64_t covered = 0;
    forEachPiece(address, length,
                 [&](uint64_t index, uint32_t offset, uint32_t count, uint32_t)
                 {
                     covered += count;
                     // Unallocated pages count as 0xFF per byte without being created. A blank
                     // range of 4096 bytes adds up to 0xFF000, which is returned as 0xF000.
                     if (const Page *p = page(flashType, index))
                         for (uint32_t i = 0; i < count; ++i)
                             sum += (*p)[offset + i];
                     else
                         sum += uint64_t(0xFF) * count;
                 });
    // Bytes past the end of the address space read as 0xFF too.
    sum += uint64_t(0xFF) * (uint64_t(length) - covered);
    return uint16_t(sum & 0xFFFF);
}

void CSimFlash::clear()
{
    // Sector sizes stay as configured; only the contents go.
    m_pages.clear();
}

bool CSimFlash::save(const std::string &path, std::string &error) const
{
    std::vector<uint8_t> data(kHeaderSize);
    std::memcpy(data.data(), kMagic, sizeof(kMagic));
    PutLE32(data.data() + sizeof(kMagic), kFormatVersion);
    // An upper bound, since blank pages are skipped below.
    data.reserve(kHeaderSize + m_pages.size() * kRecordSize);
    for (const auto &entry : m_pages)
    {
        const Page &p = *entry.second;
        if (std::all_of(p.begin(), p.end(), [](uint8_t b) { return b == 0xFF; }))
            continue;
        uint8_t head[5];
        // Undoes key(): the flash type sits above the low 32 bits, which hold the page index.
        head[0] = uint8_t(entry.first >> 32);
        PutLE32(head + 1, uint32_t(entry.first & 0xFFFFFFFFu));
        data.insert(data.end(), head, head + 5);
        data.insert(data.end(), p.begin(), p.end());
    }

    const std::string temp = path + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
    {
        error = "cannot create " + temp + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < data.size())
    {
        // write() may take only part of the buffer, so the loop continues from `done`.
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            error = "cannot write " + temp + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(temp.c_str());
            return false;
        }
        done += size_t(n);
    }
    // The data is synced before the rename, so the final name does not come to point at contents
    // still waiting to reach the disk.
    if (::fsync(fd) != 0 || ::close(fd) != 0)
    {
        error = "cannot write " + temp + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0)
    {
        error = "cannot replace " + path + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool CSimFlash::load(const std::string &path, std::string &error)
{
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
    {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    std::vector<uint8_t> data;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
        data.insert(data.end(), buffer, buffer + n);
    // fread() returns 0 both at the end and on an error; the stream has to be asked before it is
    // closed.
    const bool readError = std::ferror(file) != 0;
    std::fclose(file);
    if (readError)
    {
        error = "cannot read " + path;
        return false;
    }
    // The size test comes first: it keeps the comparisons inside the buffer and the subtraction
    // from wrapping. A header without records is valid and loads as blank flash.
    if (data.size() < kHeaderSize || std::memcmp(data.data(), kMagic, sizeof(kMagic)) != 0 ||
        GetLE32(data.data() + sizeof(kMagic)) != kFormatVersion ||
        (data.size() - kHeaderSize) % kRecordSize != 0)
    {
        error = path + " is not a flash file of pendrel-pedal-sim, or it is damaged";
        return false;
    }
    std::map<uint64_t, std::unique_ptr<Page>> pages;
    for (size_t pos = kHeaderSize; pos < data.size(); pos += kRecordSize)
    {
        const uint8_t type = data[pos];
        const uint32_t index = GetLE32(&data[pos + 1]);
        // The highest valid index is 0xFFFFF. Multiplied in 32 bits, index 0x100000 would wrap to
        // 0 and pass.
        if (uint64_t(index) * kPageSize >= kAddressSpace)
        {
            error = path + " is damaged (page beyond the address space)";
            return false;
        }
        auto p = std::make_unique<Page>();
        std::memcpy(p->data(), &data[pos + 5], kPageSize);
        // If a page occurs twice in the file, the later record wins.
        pages[key(type, index)] = std::move(p);
    }
    // Replaces the old contents rather than merging, and only after every record has passed, so
    // the earlier returns leave the flash untouched. Sector sizes are not part of the file and
    // keep their values.
    m_pages = std::move(pages);
    return true;
}
