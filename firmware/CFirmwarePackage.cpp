// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "firmware/CFirmwarePackage.h"

#include <QCoreApplication>
#include <QFile>

#include <zlib.h>

#include <cstring>
#include <new>

namespace
{
const char kPackageToken[] = "Data Number"; // 11 bytes, no terminator in the file
constexpr quint32 kTokenOffset = 112;
constexpr quint32 kTokenLength = 11;
constexpr quint32 kModelOffset = 32;
constexpr quint32 kModelFieldLength = kTokenOffset - kModelOffset; // 80
constexpr quint32 kCountOffset = 123;
constexpr quint32 kSumOffset = 124;
constexpr quint8 kZlibCmf = 0x78; // deflate with a 32 KiB window, what every packer writes

quint32 Word(const uchar *p)
{
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

// Sum of the first 124 bytes of a header or record, each as an unsigned byte.
quint32 RecordSum(const uchar *record)
{
    quint32 sum = 0;
    for (quint32 i = 0; i < kSumOffset; ++i)
        sum += record[i];
    return sum;
}

bool IsZlibHeader(uchar cmf, uchar flg)
{
    return (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && ((quint32(cmf) << 8) | flg) % 31 == 0;
}

void XorBytes(char *data, quint32 length, quint8 key)
{
    if (key == 0)
        return;
    // A plain byte loop: the compiler vectorises it, and unlike a hand-made eight-byte copy
    // it gives the optimiser no bogus overflow warning to report.
    for (quint32 i = 0; i < length; ++i)
        data[i] = char(uchar(data[i]) ^ key);
}
} // namespace

bool CFirmwarePackage::Open(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
    {
        Forget();
        m_strError = QCoreApplication::translate("FirmwarePackage", "Open file failed");
        return false;
    }
    auto read = [](void *source, qint64 offset, quint32 length, char *out)
    {
        QFile &f = *static_cast<QFile *>(source);
        return f.seek(offset) && f.read(out, length) == qint64(length);
    };
    // Everything is read now, while the file is open once: later requests never look at it
    // again, so a file saved over meanwhile cannot slip past the checks.
    const bool ok = Load(file.size(), read, &file);
    file.close();
    return ok;
}

bool CFirmwarePackage::OpenBytes(const QByteArray &bytes)
{
    auto read = [](void *source, qint64 offset, quint32 length, char *out)
    {
        const QByteArray &b = *static_cast<const QByteArray *>(source);
        if (offset < 0 || offset + qint64(length) > b.size())
            return false;
        std::memcpy(out, b.constData() + offset, length);
        return true;
    };
    return Load(bytes.size(), read, const_cast<QByteArray *>(&bytes));
}

void CFirmwarePackage::Forget()
{
    m_nItemCount = 0;
    m_vecItems.clear();
    m_vecMaps.clear();
    m_vecStored.clear();
    m_header.fill(0);
}

bool CFirmwarePackage::Load(qint64 fileSize, RangeReader read, void *source)
{
    Forget();
    auto fail = [&](const QString &message)
    {
        m_strError = message;
        Forget();
        return false;
    };

    // A file shorter than the header cannot carry the token and its count.
    if (fileSize < qint64(kHeaderSize) ||
        !read(source, 0, kHeaderSize, reinterpret_cast<char *>(m_header.data())) ||
        std::memcmp(m_header.data() + kTokenOffset, kPackageToken, kTokenLength) != 0)
        return fail(QCoreApplication::translate("FirmwarePackage", "File Token Error"));

    m_nItemCount = m_header[kCountOffset];
    if (Word(m_header.data() + kSumOffset) != RecordSum(m_header.data()))
        return fail(QCoreApplication::translate("FirmwarePackage", "File header checksum Error"));
    if (m_nItemCount > kMaxItems)
        return fail(QString::asprintf(
            qUtf8Printable(QCoreApplication::translate(
                "FirmwarePackage", "Too many data items in package (%u, at most %u)")),
            m_nItemCount, kMaxItems));

    m_vecItems.assign(m_nItemCount, Record{});
    for (quint32 i = 0; i < m_nItemCount; ++i)
    {
        Record &record = m_vecItems[i];
        const qint64 offset = kHeaderSize + qint64(kRecordSize) * i;
        // A record that is not wholly inside the file counts as a checksum mismatch.
        if (offset + kRecordSize > fileSize ||
            !read(source, offset, kRecordSize, reinterpret_cast<char *>(record.data())) ||
            Word(record.data() + kSumOffset) != RecordSum(record.data()))
            return fail(QString::asprintf(qUtf8Printable(QCoreApplication::translate(
                                              "FirmwarePackage", "Data%ul header checksum Error")),
                                          i + 1));
    }
    for (quint32 i = 0; i < m_nItemCount; ++i)
        if (!CheckItemRanges(i, fileSize))
            return fail(m_strError);

    for (quint32 i = 0; i < m_nItemCount; ++i)
    {
        QByteArray map(int(MapLength(i)), Qt::Uninitialized);
        QByteArray stored(int(StoredLength(i)), Qt::Uninitialized);
        if (!read(source, MapOffset(i), MapLength(i), map.data()) ||
            !read(source, ImageOffset(i), StoredLength(i), stored.data()))
            return fail(
                QString::asprintf(qUtf8Printable(QCoreApplication::translate(
                                      "FirmwarePackage", "Data%u cannot be read from the file")),
                                  i + 1));
        // The key comes off once here, not at every decode.
        XorBytes(stored.data(), StoredLength(i), kScrambleKey);
        m_vecMaps.push_back(map);
        m_vecStored.push_back(stored);
    }
    return true;
}

quint32 CFirmwarePackage::ModelNumber() const
{
    // The digits end at a NUL byte or, at the latest, where the token begins.
    const char *field = reinterpret_cast<const char *>(m_header.data() + kModelOffset);
    quint32 length = 0;
    while (length < kModelFieldLength && field[length] != '\0')
        ++length;
    if (length == 0)
        return 0;
    quint64 value = 0;
    for (quint32 i = 0; i < length; ++i)
    {
        if (field[i] < '0' || field[i] > '9')
            return 0;
        value = value * 10 + quint64(field[i] - '0');
        if (value > 0xFFFFFFFFull)
            return 0;
    }
    return quint32(value);
}

bool CFirmwarePackage::ItemReadable(quint32 index) const
{
    return index < m_nItemCount && index < m_vecMaps.size() && index < m_vecStored.size();
}

const char *CFirmwarePackage::ReadItemMap(quint32 index, quint32 &length)
{
    if (!ItemReadable(index))
        return nullptr;
    const QByteArray &map = m_vecMaps[index];
    if (!ReserveOutput(quint32(map.size())))
        return nullptr;
    std::memcpy(m_pOutBuf.get(), map.constData(), size_t(map.size()));
    length = quint32(map.size());
    return m_pOutBuf.get();
}

const char *CFirmwarePackage::DecodeItem(quint32 index, quint32 &length)
{
    if (!ItemReadable(index))
        return nullptr;
    const quint32 imageSize = ImageSize(index);
    const quint32 stored = StoredLength(index);
    if (!ReserveOutput(imageSize + 100))
        return nullptr;

    // Held with the usual key already taken off; only a package of another key needs a
    // scratch copy to take its own off.
    const char *data = m_vecStored[index].constData();
    QByteArray scratch;

    auto inflateInto = [&](uLongf &produced)
    {
        produced = m_nOutBufSize;
        return uncompress(reinterpret_cast<Bytef *>(m_pOutBuf.get()), &produced,
                          reinterpret_cast<const Bytef *>(data), stored) == Z_OK;
    };

    uLongf produced = 0;
    bool ok = false;
    const bool headerUnderKey = stored >= 2 && IsZlibHeader(uchar(data[0]), uchar(data[1]));
    if (headerUnderKey)
        ok = inflateInto(produced);
    if (!ok && stored >= 2)
    {
        // Packages from another packer use another key: the one that turns the first byte
        // into the usual zlib CMF, when the FLG check then holds. The stream's own Adler-32
        // check rules out a wrong guess.
        const quint8 original = uchar(data[0]) ^ kScrambleKey;
        const quint8 otherKey = original ^ kZlibCmf;
        if (otherKey != kScrambleKey &&
            IsZlibHeader(kZlibCmf, uchar(data[1]) ^ kScrambleKey ^ otherKey))
        {
            scratch = m_vecStored[index];
            XorBytes(scratch.data(), stored, kScrambleKey ^ otherKey);
            data = scratch.constData();
            ok = inflateInto(produced);
        }
    }
    if (!ok)
    {
        m_strError = QCoreApplication::translate("FirmwarePackage", "decode bin file failed");
        return nullptr;
    }
    length = quint32(produced);
    return m_pOutBuf.get();
}

quint32 CFirmwarePackage::RecordWord(quint32 index, quint32 offset) const
{
    if (index >= m_vecItems.size())
        return 0;
    return Word(m_vecItems[index].data() + offset);
}

bool CFirmwarePackage::ReserveOutput(quint32 size)
{
    if (size <= m_nOutBufSize && m_pOutBuf)
        return true;
    m_pOutBuf.reset();
    m_nOutBufSize = 0;
    m_pOutBuf.reset(new (std::nothrow) char[size ? size : 1]);
    if (!m_pOutBuf)
    {
        m_strError = QCoreApplication::translate("FirmwarePackage",
                                                 "Not enough memory for the package data");
        return false;
    }
    m_nOutBufSize = size;
    return true;
}

bool CFirmwarePackage::RangeInside(quint32 offset, quint32 length, qint64 fileSize)
{
    return qint64(offset) + qint64(length) <= fileSize;
}

bool CFirmwarePackage::CheckItemRanges(quint32 index, qint64 fileSize)
{
    const quint32 number = index + 1;
    if (!RangeInside(MapOffset(index), MapLength(index), fileSize))
    {
        m_strError =
            QString::asprintf(qUtf8Printable(QCoreApplication::translate(
                                  "FirmwarePackage", "Data%u flash map lies outside the file")),
                              number);
        return false;
    }
    if (!RangeInside(ImageOffset(index), StoredLength(index), fileSize))
    {
        m_strError =
            QString::asprintf(qUtf8Printable(QCoreApplication::translate(
                                  "FirmwarePackage", "Data%u image lies outside the file")),
                              number);
        return false;
    }
    // The data is held in memory: a figure no firmware comes near is damage, not a request.
    if (MapLength(index) > kMaxMapSize)
    {
        m_strError =
            QString::asprintf(qUtf8Printable(QCoreApplication::translate(
                                  "FirmwarePackage", "Data%u flash map of %u bytes is too large")),
                              number, MapLength(index));
        return false;
    }
    if (StoredLength(index) > kMaxImageSize)
    {
        m_strError = QString::asprintf(
            qUtf8Printable(QCoreApplication::translate(
                "FirmwarePackage", "Data%u stored image of %u bytes is too large")),
            number, StoredLength(index));
        return false;
    }
    if (ImageSize(index) > kMaxImageSize)
    {
        m_strError = QString::asprintf(qUtf8Printable(QCoreApplication::translate(
                                           "FirmwarePackage", "Data%u image size %u is too large")),
                                       number, ImageSize(index));
        return false;
    }
    return true;
}
