// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "support/PackageBuilder.h"

#include <QFile>

#include <zlib.h>

namespace
{
quint32 sum124(const QByteArray &file, int offset)
{
    quint32 sum = 0;
    // The 124 bytes summed are those before the sum word itself. The quint8 cast keeps bytes from
    // 0x80 up from being added as negative numbers.
    for (int i = 0; i < 124; ++i)
        sum += quint8(file[offset + i]);
    return sum;
}
} // namespace

CPackageBuilder &CPackageBuilder::add(const QByteArray &map, const QByteArray &image)
{
    items.push_back(SPackageItem{map, image});
    return *this;
}

void CPackageBuilder::putWord(QByteArray &file, int offset, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        file[offset + i] = char((value >> (8 * i)) & 0xFF);
}

quint32 CPackageBuilder::word(const QByteArray &file, int offset)
{
    quint32 v = 0;
    for (int i = 0; i < 4; ++i)
        v |= quint32(quint8(file[offset + i])) << (8 * i);
    return v;
}

void CPackageBuilder::fixHeaderSum(QByteArray &file)
{
    putWord(file, 124, sum124(file, 0));
}

void CPackageBuilder::fixRecordSum(QByteArray &file, int index)
{
    // Records follow the 128-byte header, so record 1 starts at 256 and its sum lies at 380.
    const int offset = 128 + 128 * index;
    putWord(file, offset + 124, sum124(file, offset));
}

QByteArray CPackageBuilder::build() const
{
    const int count = int(items.size());
    QByteArray file(128 + 128 * count, '\0');
    for (int i = 0; i < 32; ++i)
        file[i] = char(0xA0 + i); // uninterpreted bytes, not zero on purpose
    // The limit of 80 ends the model number at offset 112, where "Data Number" begins.
    for (int i = 0; i < modelNumber.size() && i < 80; ++i)
        file[32 + i] = modelNumber[i];
    file.replace(112, 11, "Data Number", 11);
    // A declaredCount of zero or more is written even if it differs from the number of records
    // that follow.
    file[123] = char(declaredCount >= 0 ? declaredCount : count);
    // Has to come after the header fields are filled in, since the sum covers them.
    fixHeaderSum(file);

    for (int i = 0; i < count; ++i)
    {
        const SPackageItem &item = items[size_t(i)];
        // An upper bound for the buffer; compress2 replaces it with the real size, to which the
        // array is then cut.
        uLongf packedSize = compressBound(uLong(item.image.size()));
        QByteArray packed(int(packedSize), '\0');
        compress2(reinterpret_cast<Bytef *>(packed.data()), &packedSize,
                  reinterpret_cast<const Bytef *>(item.image.constData()), uLong(item.image.size()),
                  9);
        packed.resize(int(packedSize));
        // XOR with the same key restores the bytes. It runs after compression, so the stored
        // length stays that of the zlib data.
        for (char &c : packed)
            c = char(quint8(c) ^ key);

        const int record = 128 + 128 * i;
        for (int j = 0; j < 64; ++j)
            file[record + j] = char(i + j); // uninterpreted
        // The current file size is the offset where the map will land, so it must be read before
        // the append. With one item and a 60-byte map, the map starts at 256 and the image at 316.
        putWord(file, record + 64, quint32(file.size()));
        putWord(file, record + 68, quint32(item.map.size()));
        file.append(item.map);
        putWord(file, record + 76, quint32(packed.size()));
        putWord(file, record + 112, quint32(file.size()));
        putWord(file, record + 116, quint32(item.image.size()));
        file.append(packed);
        // Comes last because the record sum covers the offsets and lengths written above.
        fixRecordSum(file, i);
    }
    return file;
}

QString CPackageBuilder::write(const QString &path) const
{
    QFile file(path);
    // If the file cannot be opened nothing is written, and the path is returned all the same.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(build());
    return path;
}

QByteArray CPackageBuilder::mapText(quint32 type, quint32 start, quint32 end, quint32 sectorSize)
{
    return QByteArray("[FLASH 1]\r\nTYPE=") + QByteArray::number(type) + "\r\nStart Address=0x" +
           QByteArray::number(start, 16) + "\r\nEnd Address=0x" + QByteArray::number(end, 16) +
           "\r\nSector Size=0x" + QByteArray::number(sectorSize, 16) + "\r\n";
}

QByteArray CPackageBuilder::imageBytes(int size, int seed)
{
    QByteArray data(size, '\0');
    // The + 1 keeps seed 0 from giving a zero state, which the shifts and XORs below could never
    // leave.
    quint32 x = 0x9E3779B9u * quint32(seed + 1);
    for (int i = 0; i < size; ++i)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Some structure so that zlib has work to do, some noise so that it is not trivial.
        data[i] = char((i % 7 == 0) ? (x & 0xFF) : (i / 64 + seed));
    }
    return data;
}
