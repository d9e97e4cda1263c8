// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include "songs/CLooperSongBase.h"

#include <QtGlobal>

#include <memory>

// Song store of the FAT page layout: each write appends a checksummed "HD" page holding the
// song's length and whole chain to the slot's FAT block; the last such page is current and
// is found by a binary search.
class CLooperSongFile : public CLooperSongBase
{
public:
    // The record counts whole frames: less than one is no song.
    bool keeps_sound(unsigned length) const override
    {
        return length > 0 && length >= m_layout.frameSize;
    }
    // A FAT page keeps whole frames only: the part of a last frame is not shown after a load.
    quint64 reported_length(quint64 length) const override
    {
        const quint64 frame = m_layout.frameSize ? m_layout.frameSize : 1;
        return length / frame * frame;
    }
    CLooperSongFile();
    ~CLooperSongFile() override;

    int has_song() override;
    unsigned get_song_size() override;
    unsigned get_block_count() override;
    int load_song_info(SongBlockSet &usedBlocks) override;
    int find_fat_page(int first, int last) override;
    int read_song_to(const SongSink &sink, const ProgressFn &progress) override;
    void get_song_blocks(SongBlockSet &blocks) override;
    std::vector<quint16> song_chain() override;
    void clear_song_info() override;
    std::vector<quint8> build_record(const std::vector<quint16> &blocks,
                                     unsigned length) const override;
    // Until the next load the slot's length is the exact byte count of the record built.
    int write_record(const std::vector<quint8> &record) override;

    // Bytes of a FAT page for chains of maxSongBlocks entries.
    static unsigned fat_page_size(unsigned maxSongBlocks) { return 2 * maxSongBlocks + 9; }

    int fat_page() const { return m_nFatPage; }
    const quint16 *blocks() const { return m_blocks.get(); }

protected:
    bool verify_data_pages() const override { return false; }
    unsigned record_step() const override { return 1; }
    unsigned record_bytes() const override { return fat_page_size(m_layout.maxSongBlocks); }
    unsigned record_chain_capacity() const override { return m_layout.maxSongBlocks; }
    bool is_record_tag(const quint8 *tag) const override;
    bool record_intact(const quint8 *record) const override;
    void take_record(const quint8 *record, int page, SongBlockSet &usedBlocks) override;

private:
    int m_nFatPage;
    quint32 m_nSongSize;
    std::shared_ptr<quint16[]> m_blocks;
    mutable std::vector<quint8> m_builtRecord;
    mutable unsigned m_nBuiltLength = 0;
};
