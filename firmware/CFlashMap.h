// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <vector>

// One erase sector of a flash map.
struct SFlashSector
{
    quint32 type;
    quint32 address;
    quint32 size;
};

// A package item's flash map: INI sections "FLASH 1" ... "FLASH 99", each one address range
// of a single flash type cut into sectors of a fixed size, each range starting where the
// previous one ended.
class CFlashMap
{
public:
    static constexpr int kMaxSections = 99;
    // A map is a handful of sectors; this many means a damaged size or range.
    static constexpr quint32 kMaxSectors = 1u << 20;

    // True when the file exists and every section read was consistent. A missing file
    // gives false and leaves LastError() as it was.
    bool Load(const QString &path);
    // The same for a map's INI text. The text goes through a scratch file of its own in the
    // scratch folder, under a name this process never used before, so that no cached parse
    // of an earlier map can stand in for it; a scratch file that cannot be written or read
    // back fails the load with a message saying so.
    bool LoadText(const QByteArray &text);
    // Test seam: runs on the scratch file's path once it is written, before it is read back
    // (a test changes it there, as a failing disk would).
    static std::function<void(const QString &path)> s_scratchWritten;
    QString LastError() const { return m_strError; }

    const std::vector<SFlashSector> &Sectors() const { return m_vecSectors; }
    quint32 SectorCount() const { return quint32(m_vecSectors.size()); }
    const SFlashSector &Sector(quint32 index) const { return m_vecSectors[index]; }
    quint32 TotalSize() const { return m_nTotalSize; }

    std::vector<SFlashSector> m_vecSectors;
    quint32 m_nTotalSize = 0;
    QString m_strError;

private:
    bool Fail(const QString &message);
    bool Parse(const QString &iniPath);
};

// An address or size of a flash map: text up to a ";", trimmed; "0x"/"0X" hexadecimal,
// otherwise decimal; anything else (or a value beyond 32 bits) is 0.
quint32 ParseMapNumber(const QString &text);
