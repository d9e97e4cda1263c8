// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include "songs/CLooperSongBase.h"

#include <QtGlobal>

// Chain entries a loop record has room for.
constexpr unsigned kOldLoopChainEntries = 1300;

// The song record of the loop record layout, 2624 bytes as it lies in flash (multi-byte
// fields little-endian; the pedal and this program both run little-endian).
#pragma pack(push, 1)
struct SOldLoopSongData
{
    char magic[7];                        // "looper" and a zero byte
    quint8 pad7;                          // 0xFF
    quint8 used;                          // nonzero: the record is valid
    quint8 pad9;                          // 0xFF
    quint16 reserved;                     // 0
    quint16 lastBlock;                    // chain position of the block with the last audio frame
    quint8 lastPage;                      // position of that page in chain page order
    quint8 lastFrame;                     // index of the last audio frame inside that page
    quint16 blocks[kOldLoopChainEntries]; // the chain, then 0xFFFF
    char tailMagic[7];                    // "looper" and a zero byte
    quint8 pad2623;                       // 0xFF
};
#pragma pack(pop)
static_assert(sizeof(SOldLoopSongData) == 2624, "the loop record is 2624 bytes in flash");

// Song store of the loop record layout: a record every second page of the FAT block, the
// last one written is the current one; every write also rewrites the song file flag.
class CLooperSongOld : public CLooperSongBase
{
public:
    CLooperSongOld();
    ~CLooperSongOld() override;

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

    bool write_song_file_flag();
    bool record_phase_complete() override;

    // Length fields for a song of length bytes (F = index of its last audio frame).
    static void encode_length(const SSongFlashLayout &layout, unsigned length, quint16 &lastBlock,
                              quint8 &lastPage, quint8 &lastFrame);

    // Loads find the last record by a binary search proven by the check above it, and fall
    // back to the search from the top (find_fat_page) for what that does not prove. With
    // `linear`, only the search from the top (tests compare the two).
    void set_linear_search(bool linear) { m_bLinearSearch = linear; }

    const SOldLoopSongData &song_data() const { return m_songData; }
    int fat_page() const { return m_nFatPage; }

protected:
    bool verify_data_pages() const override { return true; }
    unsigned record_step() const override { return 2; }
    unsigned record_bytes() const override { return sizeof(SOldLoopSongData); }
    unsigned record_chain_capacity() const override { return kOldLoopChainEntries; }
    bool is_record_tag(const quint8 *tag) const override;
    bool record_intact(const quint8 *record) const override;
    void take_record(const quint8 *record, int page, SongBlockSet &usedBlocks) override;
    int after_record(int result) override;

private:
    quint64 record_size() const;
    bool read_tag(unsigned page, bool &tagged);
    // The page of the last tagged record place (0 when none is tagged) and whether the FAT
    // block is erased from two pages above it; false when a read failed.
    bool locate_last_record(int &last, bool &tailErased);
    // The chain of m_songData as an aligned copy.
    std::vector<quint16> aligned_chain() const;

    SOldLoopSongData m_songData;
    int m_nFatPage;
    bool m_bLinearSearch = false;
};
