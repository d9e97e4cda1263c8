// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <array>
#include <memory>
#include <vector>

// A firmware package (.dat): a 128-byte header naming the pedal model, then one 128-byte
// record per item pointing at the item's flash map text and its scrambled, zlib-compressed
// image. Open reads and checks the file once and keeps every item's map text and stored image
// in memory: what the item requests hand out is what was checked, whatever happens to the
// file afterwards.
class CFirmwarePackage
{
public:
    static constexpr quint32 kHeaderSize = 128;
    static constexpr quint32 kRecordSize = 128;
    // The item table holds at most this many records.
    static constexpr quint32 kMaxItems = 99;
    // Every stored image byte is XORed with this key by the package tool. A constant of the
    // file format (it has to match what the packer writes), not a secret: it protects
    // nothing, and the zlib header of a stream gives any other key away.
    static constexpr quint8 kScrambleKey = 0x5A;
    // No pedal holds a firmware image anywhere near this size; a larger figure in a record
    // is damage, and must not turn into an allocation.
    static constexpr quint32 kMaxImageSize = 64u * 1024u * 1024u;
    // A flash map is a few lines of text.
    static constexpr quint32 kMaxMapSize = 1024u * 1024u;

    CFirmwarePackage() = default;
    CFirmwarePackage(const CFirmwarePackage &) = delete;
    CFirmwarePackage &operator=(const CFirmwarePackage &) = delete;

    // Forgets the previous package and reads and checks the one at `path`. False with
    // LastError() set when a check fails.
    bool Open(const QString &path);
    // The same for a package already in memory (a download).
    bool OpenBytes(const QByteArray &bytes);
    quint32 ItemCount() const { return m_nItemCount; }
    // The decimal model number of the header; 0 when it is no decimal number.
    quint32 ModelNumber() const;

    // The item's flash map text (not NUL-terminated). The pointer is valid until the next
    // item request and belongs to the package. Null when `index` is out of range.
    const char *ReadItemMap(quint32 index, quint32 &length);
    // The item's unpacked image, same ownership rule. Null on failure.
    const char *DecodeItem(quint32 index, quint32 &length);

    QString LastError() const { return m_strError; }
    // Lets a caller tell a failure of the next request from an older one.
    void ClearError() { m_strError.clear(); }

    // Raw record fields, for reports.
    quint32 MapOffset(quint32 index) const { return RecordWord(index, 64); }
    quint32 MapLength(quint32 index) const { return RecordWord(index, 68); }
    quint32 StoredLength(quint32 index) const { return RecordWord(index, 76); }
    quint32 ImageOffset(quint32 index) const { return RecordWord(index, 112); }
    quint32 ImageSize(quint32 index) const { return RecordWord(index, 116); }

private:
    using Record = std::array<uchar, kRecordSize>;

    quint32 RecordWord(quint32 index, quint32 offset) const;
    // Grows the output buffer to at least `size` bytes; false when memory runs out.
    bool ReserveOutput(quint32 size);
    // Whether [offset, offset + length) lies inside a file of `fileSize` bytes.
    static bool RangeInside(quint32 offset, quint32 length, qint64 fileSize);
    // Checks the item's data ranges against the file.
    bool CheckItemRanges(quint32 index, qint64 fileSize);
    bool ItemReadable(quint32 index) const;
    void Forget();
    // Open's checks and reads, over `size` bytes that `read` hands out by range.
    using RangeReader = bool (*)(void *source, qint64 offset, quint32 length, char *out);
    bool Load(qint64 size, RangeReader read, void *source);

    QString m_strError;
    quint32 m_nItemCount = 0;
    std::array<uchar, kHeaderSize> m_header{};
    std::vector<Record> m_vecItems;
    // Per item, the map text and the stored image (compressed; kScrambleKey taken off), as
    // checked.
    std::vector<QByteArray> m_vecMaps;
    std::vector<QByteArray> m_vecStored;
    std::unique_ptr<char[]> m_pOutBuf;
    quint32 m_nOutBufSize = 0;
};
