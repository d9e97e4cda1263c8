// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

// The simulated pedal's flash memories, one per flash type, kept sparse in 4 KiB pages:
// a page that was never programmed reads as erased (0xFF) and costs nothing, so a model
// with hundreds of megabytes of song flash is cheap to simulate.
//
// Writes program like NOR flash: each byte becomes old AND new, so writing into flash that
// was not erased first shows up as corrupt data. An erase sets a whole sector to 0xFF.
// Addresses span the full 32-bit range; bytes past 0xFFFFFFFF do not exist (reads give
// 0xFF, writes are dropped).
//
// Not thread-safe on its own: CPedalSimulator guards it.
class CSimFlash
{
public:
    static constexpr uint32_t kPageSize = 4096;
    static constexpr uint32_t kDefaultSectorSize = 4096;

    void setSectorSize(uint8_t flashType, uint32_t size); // 0 restores the default
    uint32_t sectorSize(uint8_t flashType) const;
    // First address of the sector that holds `address`.
    uint32_t sectorStart(uint8_t flashType, uint32_t address) const;

    void read(uint8_t flashType, uint32_t address, uint8_t *destination, uint32_t length) const;
    // NOR programming: new = old AND data.
    void program(uint8_t flashType, uint32_t address, const uint8_t *data, uint32_t length);
    // Sets the bytes as given (what a factory programmer or a test fixture does).
    void store(uint8_t flashType, uint32_t address, const uint8_t *data, uint32_t length);
    // Sets a range to 0xFF.
    void eraseRange(uint8_t flashType, uint32_t address, uint32_t length);
    // Erases the whole sector that holds `address`.
    void eraseSector(uint8_t flashType, uint32_t address);
    // Sum of the bytes of the range, modulo 65536.
    uint16_t sum16(uint8_t flashType, uint32_t address, uint32_t length) const;

    void clear();
    size_t pageCount() const { return m_pages.size(); }

    // Keeps the programmed pages in a file of our own format and reads them back.
    // save() writes a temporary file beside `path` and renames it, so an interrupted save
    // never leaves a half-written file in place. load() changes nothing on failure.
    bool save(const std::string &path, std::string &error) const;
    bool load(const std::string &path, std::string &error);

private:
    using Page = std::array<uint8_t, kPageSize>;
    static uint64_t key(uint8_t flashType, uint64_t pageIndex)
    {
        return (uint64_t(flashType) << 32) | pageIndex;
    }
    Page *page(uint8_t flashType, uint64_t pageIndex, bool create);
    const Page *page(uint8_t flashType, uint64_t pageIndex) const;
    template <typename F> void forEachPiece(uint32_t address, uint32_t length, F f) const;

    std::map<uint64_t, std::unique_ptr<Page>> m_pages;
    std::map<uint8_t, uint32_t> m_sectorSizes;
};
