// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "firmware/CFlashMap.h"

#include "base/CommonServices.h"
#include "base/Locations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryFile>

#include <atomic>

// Turns flash map text in INI form into a flat list of sectors with a total size. Load reads a
// file and hands its bytes to LoadText, which writes them to a scratch file, checks them by
// reading them back and lets Parse walk the numbered FLASH sections through QSettings. Failures
// that have a message go through Fail, which stores it and returns false. The number helpers give
// 0 for text they cannot read, so Parse cannot tell a bad number from a written 0.
quint32 ParseMapNumber(const QString &text)
{
    QString value = text;
    const int comment = value.indexOf(';');
    // "0x1000 ; boot" becomes "0x1000" here, since toUInt rejects trailing text.
    if (comment >= 0)
        value.truncate(comment);
    value = value.trimmed();
    bool ok = false;
    quint32 number;
    if (value.startsWith("0x", Qt::CaseInsensitive))
        number = value.toUInt(&ok, 16);
    else
        number = value.toUInt(&ok, 10);
    return ok ? number : 0;
}

namespace
{
// Unlike ParseMapNumber it knows neither hex nor comments: "0x10" gives 0.
quint32 ParseDecimal(const QString &text)
{
    bool ok = false;
    const quint32 number = text.trimmed().toUInt(&ok, 10);
    return ok ? number : 0;
}
} // namespace

bool CFlashMap::Fail(const QString &message)
{
    m_strError = message;
    return false;
}

bool CFlashMap::Load(const QString &path)
{
    QFile file(path);
    // A missing file returns false with m_strError untouched, whereas one that cannot be opened
    // sets a message.
    if (!file.exists())
        return false;
    if (!file.open(QIODevice::ReadOnly))
        return Fail(OpenFileFailedText(path));
    return LoadText(file.readAll());
}

std::function<void(const QString &path)> CFlashMap::s_scratchWritten;

bool CFlashMap::LoadText(const QByteArray &text)
{
    // QSettings keeps parsed INI files cached by name and re-reads one only when its size or
    // time stamp changed, and maps of one package often differ in a digit or two. A name
    // with the process id and a counter is one this process never parsed before.
    static std::atomic<quint32> counter{0};
    const QString name = QString("~map-%1-%2-XXXXXX.ini")
                             .arg(QCoreApplication::applicationPid())
                             .arg(counter.fetch_add(1) + 1);
    QTemporaryFile scratch(Locations::ScratchDir() + name);
    if (!scratch.open() || scratch.write(text) != text.size() || !scratch.flush())
        return Fail(QCoreApplication::translate("FlashMap",
                                                "Cannot write the flash map scratch file in '%1'")
                        .arg(QDir::toNativeSeparators(Locations::ScratchDir())));
    // Closing keeps the file on disk under its name; it is removed when scratch goes out of scope,
    // after Parse has returned.
    scratch.close();
    // Runs before the read-back, so a change the callback makes to the file is caught below.
    if (s_scratchWritten)
        s_scratchWritten(scratch.fileName());
    QFile back(scratch.fileName());
    if (!back.open(QIODevice::ReadOnly) || back.readAll() != text)
        return Fail(QCoreApplication::translate("FlashMap",
                                                "Cannot read back the flash map scratch file '%1'")
                        .arg(QDir::toNativeSeparators(scratch.fileName())));
    back.close();
    return Parse(scratch.fileName());
}

bool CFlashMap::Parse(const QString &iniPath)
{
    QSettings settings(iniPath, QSettings::IniFormat);

    // Sectors are appended as sections pass, so after a failure the list may hold the earlier
    // sections; use it only when the result is true.
    m_vecSectors.clear();
    m_nTotalSize = 0;
    quint32 previousEnd = 0;
    bool typeSeen = false;
    quint32 commonType = 0;

    for (int n = 1; n <= kMaxSections; ++n)
    {
        const QString section = QString::asprintf("FLASH %d", n);
        settings.beginGroup(section);
        // The first number without a TYPE ends the map: with FLASH 1 and FLASH 3 only, FLASH 3 is
        // never read, and a text with no FLASH 1 succeeds with no sectors.
        if (!settings.contains("TYPE"))
        {
            settings.endGroup();
            return true;
        }
        const quint32 type = ParseDecimal(settings.value("TYPE").toString());
        const QString startText = settings.value("Start Address").toString();
        const QString endText = settings.value("End Address").toString();
        const QString sizeText = settings.value("Sector Size").toString();
        settings.endGroup();

        if (!typeSeen)
        {
            typeSeen = true;
            commonType = type;
        }
        else if (type != commonType)
            return Fail(QCoreApplication::translate("FlashMap", "All FLASH should be same type!"));
        // The pedal's commands carry the flash type in one byte.
        if (type > 0xFF)
            return Fail(QString::asprintf(qUtf8Printable(QCoreApplication::translate(
                                              "FlashMap", "%s type %u is not a flash type")),
                                          section.toLatin1().constData(), type));

        if (startText.isEmpty())
            return Fail(QCoreApplication::translate("FlashMap", "FLASH start address is empty"));
        const quint32 start = ParseMapNumber(startText);
        // End addresses are exclusive: a section ending at 0x80000 must be followed by one
        // starting at 0x80000.
        if (previousEnd != 0 && previousEnd != start)
            return Fail(QString::asprintf(qUtf8Printable(QCoreApplication::translate(
                                              "FlashMap", "%s address not follow the last flash")),
                                          section.toLatin1().constData()));

        if (endText.isEmpty())
            return Fail(QCoreApplication::translate("FlashMap", "FLASH end address is empty"));
        const quint32 end = ParseMapNumber(endText);
        previousEnd = end;
        // Keeps the unsigned end - start below from wrapping. Equal addresses pass and add no
        // sectors.
        if (end < start)
            return Fail(QString::asprintf(
                qUtf8Printable(QCoreApplication::translate(
                    "FlashMap", "%s end address 0x%.8X is below its start address "
                                "0x%.8X")),
                section.toLatin1().constData(), end, start));

        const quint32 sectorSize = ParseMapNumber(sizeText);
        // Also catches unreadable text; a zero would divide by zero below.
        if (sectorSize == 0)
            return Fail(QString::asprintf(qUtf8Printable(QCoreApplication::translate(
                                              "FlashMap", "%s sector size is missing or 0")),
                                          section.toLatin1().constData()));

        // Rounds up: 0x0 to 0x2800 in 0x1000 steps gives 3 sectors, the last only partly inside
        // the range.
        const quint64 sectors = (quint64(end - start) + sectorSize - 1) / sectorSize;
        // Counted over all sections so far, and before the loop, so a huge range cannot fill
        // memory.
        if (m_vecSectors.size() + sectors > kMaxSectors)
            return Fail(QString::asprintf(
                qUtf8Printable(QCoreApplication::translate("FlashMap", "%s has too many sectors")),
                section.toLatin1().constData()));
        // 64-bit so that a range ending near 4 GiB cannot wrap around.
        for (quint64 a = start; a < end; a += sectorSize)
            m_vecSectors.push_back(SFlashSector{type, quint32(a), sectorSize});
        // Adds the range itself, 0x2800 in that example, not 3 whole sectors.
        m_nTotalSize += end - start;
    }
    return true;
}
