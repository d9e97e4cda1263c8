// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <vector>

// Builds firmware package files for tests straight from the file layout: a 128-byte header
// (model number at 32, "Data Number" at 112, item count at 123, byte sum at 124) and one
// 128-byte record per item (map offset 64, map length 68, stored length 76, image offset
// 112, image size 116, byte sum 124), then the map texts and the scrambled zlib images.
struct SPackageItem
{
    QByteArray map;   // flash map INI text
    QByteArray image; // unpacked image
};

class CPackageBuilder
{
public:
    // The key the program's packer uses.
    static constexpr quint8 kKey = 0x5A;

    QByteArray modelNumber = "10002"; // digits written at offset 32, NUL-terminated
    quint8 key = kKey;
    std::vector<SPackageItem> items;
    int declaredCount = -1; // item count byte; -1: the number of items

    CPackageBuilder &add(const QByteArray &map, const QByteArray &image);
    QByteArray build() const;
    // Writes build() to `path`; returns the path.
    QString write(const QString &path) const;

    // Flash map text of one section.
    static QByteArray mapText(quint32 type, quint32 start, quint32 end, quint32 sectorSize);
    // Deterministic image bytes.
    static QByteArray imageBytes(int size, int seed);
    // Recomputes the header sum / the sum of record `index` (0-based) in a built file.
    static void fixHeaderSum(QByteArray &file);
    static void fixRecordSum(QByteArray &file, int index);
    static void putWord(QByteArray &file, int offset, quint32 value);
    static quint32 word(const QByteArray &file, int offset);
};
