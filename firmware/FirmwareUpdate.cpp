// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "firmware/FirmwareUpdate.h"

#include "base/CommonServices.h"
#include "base/Locations.h"
#include "base/Prompts.h"
#include "device/CUSBPort.h"
#include "firmware/CFirmwarePackage.h"
#include "firmware/CFlashMap.h"
#include "firmware/FirmwareSources.h"
#include "net/CMyHttp.h"
#include "net/UpdateServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>

// The path stays the same for the life of the process, so successive downloads use the same file.
QString WebFirmwarePath()
{
    return Locations::ScratchFilePath(
        QString("~webfirmware-%1.dat").arg(QCoreApplication::applicationPid()));
}

CFirmwareUpdater::CFirmwareUpdater(CFirmwarePackage &package, CUSBPort &port)
    : m_package(package), m_port(port)
{
}

void CFirmwareUpdater::Progress(int position)
{
    if (m_onProgress)
        m_onProgress(position);
}

bool CFirmwareUpdater::LoadItemMap(quint32 index, CFlashMap &map)
{
    quint32 length = 0;
    // Cleared first so that any text found after a null result belongs to this read and not to an
    // earlier one.
    m_package.ClearError();
    const char *text = m_package.ReadItemMap(index, length);
    if (!text)
    {
        if (!m_package.LastError().isEmpty())
            ShowMessage(m_package.LastError());
        return false;
    }
    if (!map.LoadText(QByteArray(text, int(length))))
    {
        ShowMessage(map.LastError());
        return false;
    }
    // Sector() does not check its index, and the ordering, the write and the summary all take
    // Sector(0); a map without sectors must therefore be stopped here.
    if (map.SectorCount() == 0)
    {
        ShowMessage(QString::asprintf(qUtf8Printable(QCoreApplication::translate(
                                          "FirmwareUpdate", "Data%u flash map has no sector")),
                                      index + 1));
        return false;
    }
    return true;
}

const char *CFirmwareUpdater::DecodeItem(quint32 index, quint32 &length)
{
    m_package.ClearError();
    const char *image = m_package.DecodeItem(index, length);
    if (!image && !m_package.LastError().isEmpty())
        ShowMessage(m_package.LastError());
    return image;
}

// Entries are not sorted here. On false, `list` still holds the items read before the failing one.
bool CFirmwareUpdater::OrderPackageItems(std::vector<SItemOrder> &list)
{
    list.clear();
    for (quint32 i = 0; i < m_package.ItemCount(); ++i)
    {
        CFlashMap map;
        if (!LoadItemMap(i, map))
            return false;
        list.push_back(SItemOrder{i, map.Sector(0).address});
    }
    return true;
}

// Nothing here touches the pedal's flash, so a false result leaves it unchanged; `items` may then
// hold only the first few items, still unsorted.
bool CFirmwareUpdater::CheckPackageItems(std::vector<SCheckedItem> &items)
{
    items.clear();
    for (quint32 i = 0; i < m_package.ItemCount(); ++i)
    {
        SCheckedItem item;
        item.index = i;
        if (!LoadItemMap(i, item.map))
            return false;
        quint32 length = 0;
        const char *image = DecodeItem(i, length);
        if (!image)
            return false;
        // An image of exactly the map's total size still fits.
        if (length > item.map.TotalSize())
        {
            ShowMessage(QCoreApplication::translate("FirmwareUpdate", "Space not enough !"));
            return false;
        }
        // This constructor copies the bytes, so the held item does not depend on the buffer the
        // package returned, which the next DecodeItem may reuse.
        item.image = QByteArray(image, int(length));
        items.push_back(std::move(item));
    }
    // Ascending start address is the order both passes of UpdateFromPackage rely on. The stable
    // sort keeps items with equal addresses in package order.
    std::stable_sort(items.begin(), items.end(),
                     [](const SCheckedItem &a, const SCheckedItem &b)
                     { return a.map.Sector(0).address < b.map.Sector(0).address; });
    return true;
}

quint32 SectorsToErase(const CFlashMap &map, quint32 length)
{
    quint32 count = 0;
    // 64 bits wide, because a sum of 32-bit sector sizes could wrap and make the loop run too far.
    quint64 covered = 0;
    while (count < map.SectorCount())
    {
        // The sector is added before the test: with sectors of 4096 bytes, a length of 5000 goes
        // 4096, 8192 and gives 2, while a length of 0 stops after the first and gives 1.
        covered += map.Sector(count).size;
        ++count;
        if (covered >= length)
            break;
    }
    return count;
}

bool CFirmwareUpdater::EraseForImage(const CFlashMap &map, quint32 length)
{
    // Checked before the first sector is touched, so an image that is too large costs no flash
    // contents.
    if (length > map.TotalSize())
    {
        ShowMessage(QCoreApplication::translate("FirmwareUpdate", "Space not enough !"));
        return false;
    }
    const quint32 count = SectorsToErase(map, length);
    quint64 erased = 0;
    for (quint32 j = 0; j < count; ++j)
    {
        const SFlashSector &sector = map.Sector(j);
        // Sectors go one at a time in map order; when one fails, those before it are already
        // erased and stay so.
        if (!m_port.flash_erase(quint8(sector.type), sector.address))
        {
            // A pedal that went away is the caller's to tell; the step's text would mislead.
            if (!m_port.link_lost())
                ShowMessage(qUtf8Printable(QCoreApplication::translate(
                                "FirmwareUpdate", "Erase sector failed,address=0x%.8X")),
                            sector.address);
            return false;
        }
        erased += sector.size;
        // Erasing fills the bar up to 80 and leaves the rest to the write: four sectors give 20,
        // 40, 60, 80. Each item starts its own count, so the bar falls back when the next item
        // begins.
        Progress(int(80 * quint64(j + 1) / count));
        if (erased >= length)
            return true;
    }
    return true;
}

VerifyResult CFirmwareUpdater::WriteInParts(quint32 type, quint32 address, quint32 firstSectorSize,
                                            const char *data, quint32 length)
{
    // Example: address 0x8000, first sector 0x1000 and length 0x1800 write 0x800 bytes at 0x9000
    // first, then 0x1000 bytes at 0x8000. Type 1, or an image that fits the first sector, goes out
    // in a single call.
    if (type != 1 && length > firstSectorSize)
    {
        // The first sector (the boot code) is written last, and only when everything
        // behind it has been verified.
        const VerifyResult r = m_port.flash_write_verify(quint8(type), address + firstSectorSize,
                                                         data + firstSectorSize,
                                                         length - firstSectorSize, m_writeProgress);
        // Returning here leaves the first sector unwritten, so a bad upper part is never paired
        // with new boot code.
        if (r != VerifyOk)
            return r;
        return m_port.flash_write_verify(quint8(type), address, data, firstSectorSize,
                                         m_writeProgress);
    }
    return m_port.flash_write_verify(quint8(type), address, data, length, m_writeProgress);
}

bool CFirmwareUpdater::WriteImage(const CFlashMap &map, const char *data, quint32 length)
{
    // The sector count is tested as well because an empty image passes the size test on an empty
    // map, and Sector(0) below needs an entry.
    if (length > map.TotalSize() || map.SectorCount() == 0)
    {
        ShowMessage(QCoreApplication::translate("FirmwareUpdate", "Space not enough !"));
        return false;
    }
    const SFlashSector &first = map.Sector(0);
    // Only the first sector's type and address are handed on, so the image is written as one
    // contiguous run from there. The caller must have erased that range already.
    const VerifyResult r = WriteInParts(first.type, first.address, first.size, data, length);
    // Tested before the switch, since a lost link can surface as any of the failures below and
    // their texts would mislead.
    if (r != VerifyOk && m_port.link_lost())
    {
        Progress(100);
        return false; // the caller says the pedal was disconnected
    }
    switch (r)
    {
    case VerifyOk:
        Progress(100);
        return true;
    case VerifyWriteFailed:
        Progress(100);
        ShowMessage(QCoreApplication::translate("FirmwareUpdate", "Write data failed !"));
        return false;
    case VerifySumsDiffer:
        Progress(100);
        ShowMessage(QCoreApplication::translate("FirmwareUpdate", "Verify data failed"));
        return false;
    case VerifySumQueryFailed:
        Progress(100);
        ShowMessage(QCoreApplication::translate("FirmwareUpdate", "Write data timeout !"));
        return false;
    }
    // Reached only by a result that none of the cases names; it counts as a failure.
    return false;
}

bool CFirmwareUpdater::UpdateFromPackage(const QString &path, const SFirmwareUpdateOptions &options)
{
    // Reset on every run, so that Declined() speaks of the latest update and not of one refused
    // earlier.
    m_bDeclined = false;
    if (!m_package.Open(path))
    {
        ShowMessage(m_package.LastError());
        return false;
    }
    // A pedal whose model is unknown has nothing to compare with, so the check is passed over for
    // it just as with ignoreModel.
    if (m_port.identity().modelId != kUnknownModel &&
        m_package.ModelNumber() != m_port.identity().modelId && !options.ignoreModel)
    {
        ShowMessage(QCoreApplication::translate(
            "FirmwareUpdate", "File not match the connected device,please confirm"));
        return false;
    }

    // Everything is read, parsed, unpacked and checked before the first erase and held
    // until the end: a damaged or oversized item further down must not be found only after
    // the flash of the others is gone, and nothing read later can differ from what was
    // checked.
    std::vector<SCheckedItem> items;
    if (!CheckPackageItems(items))
        return false;
    // A package without items succeeds at once: neither callback runs and no flash is touched.
    if (items.empty())
        return true;
    if (m_onChecked)
        m_onChecked(items);
    // Without a callback the left side is false and the update goes on. A refusal returns false
    // like a failure does; Declined() is what tells the two apart.
    m_bDeclined = m_confirmWrite && !m_confirmWrite(items);
    if (m_bDeclined)
        return false;

    // All erasing is finished before the first write, so no later erase can wipe data already
    // written, even where two items share a sector.
    for (const SCheckedItem &item : items)
        if (!EraseForImage(item.map, quint32(item.image.size())))
            return false;
    // Walks the ascending list backwards: items at 0x0, 0x8000 and 0x20000 are written as 0x20000,
    // 0x8000, 0x0. A failure on the way leaves the lowest item unwritten.
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if (!WriteImage(it->map, it->image.constData(), quint32(it->image.size())))
            return false;
    return true;
}

QStringList UpdateSummary(quint32 pedalVersion, const QString &packageName,
                          const std::vector<SCheckedItem> &items)
{
    const QString pedal =
        pedalVersion == 0xFFFFFFFFu
            ? QCoreApplication::translate("FirmwareUpdate", "Pedal firmware version not known")
            : QCoreApplication::translate("FirmwareUpdate", "Pedal firmware V%1")
                  .arg(VersionText(int(pedalVersion)));
    quint32 version = 0;
    // The condition is evaluated first and fills `version`, so the branch that formats it sees the
    // package's value.
    const QString package =
        PackageVersionFromName(packageName, version)
            ? QCoreApplication::translate("FirmwareUpdate", "package firmware V%1")
                  .arg(VersionText(int(version)))
            : QCoreApplication::translate("FirmwareUpdate", "package firmware version not known");
    QStringList lines;
    // The two-argument form replaces both markers in one pass, so a "%" inside the inserted text
    // is not taken for a marker.
    lines << QCoreApplication::translate("FirmwareUpdate", "%1, %2.").arg(pedal, package);
    lines << QCoreApplication::translate("FirmwareUpdate", "Items to be written: %1.")
                 .arg(items.size());
    for (const SCheckedItem &item : items)
    {
        // Needs a map with at least one sector, which holds for items that come from
        // CheckPackageItems.
        const SFlashSector &first = item.map.Sector(0);
        const quint32 sectors = SectorsToErase(item.map, quint32(item.image.size()));
        const QString erased =
            sectors == 1 ? QCoreApplication::translate("FirmwareUpdate", "%n sector erased first.",
                                                       nullptr, int(sectors))
                         : QCoreApplication::translate("FirmwareUpdate", "%n sectors erased first.",
                                                       nullptr, int(sectors));
        // Each arg() fills the lowest marker still left, so the calls must stay in marker order.
        // The address is padded to eight digits: 0x8000 shows as 00008000.
        lines << QCoreApplication::translate("FirmwareUpdate",
                                             "Data%1: %2 bytes at 0x%3, flash type %4, %5")
                     .arg(item.index + 1)
                     .arg(quint32(item.image.size()))
                     .arg(QString::asprintf("%.8X", first.address))
                     .arg(first.type)
                     .arg(erased);
    }
    return lines;
}

bool ConfirmWebFirmwareVersion(const QString &displayName, quint32 pedalVersion)
{
    // Compares packed numbers: "x_v1.2.4" gives 0x010204, above a pedal at 0x010203, so nothing is
    // asked. An equal version does ask.
    if (VersionFromFileName(displayName) > pedalVersion)
        return true;
    SPromptQuestion question;
    question.icon = PromptIcon::Information;
    question.title = QCoreApplication::translate("FirmwareUpdate", "Update");
    question.text = QCoreApplication::translate(
        "FirmwareUpdate",
        "The selected firmware version less or equal to the connected device, still update ?");
    // Only an explicit Yes writes an older package; Return, Escape and a box closed
    // otherwise count as No.
    question.defaultButton = PromptDefault::No;
    return Prompts().ask(question) == PromptAnswer::Yes;
}

bool DownloadWebFirmware(const QString &serverPath)
{
    QByteArray data;
    if (!CMyHttp::Instance()->Get(UpdateServerBaseUrl() + serverPath, data,
                                  CMyHttp::kPackageMaxSize))
    {
        ShowMessage(QCoreApplication::translate("FirmwareUpdate", "Download firmware failed !"));
        return false;
    }
    const QString path = WebFirmwarePath();
    if (!WriteFileData(path, data.constData(), quint32(data.size())))
        return false;
    QFile back(path);
    // Comparing the whole content catches a short or altered file, and a file that cannot be
    // reopened ends in the same branch.
    if (!back.open(QIODevice::ReadOnly) || back.readAll() != data)
    {
        RemoveFileIfExists(path);
        ShowMessage(
            QCoreApplication::translate("FirmwareUpdate",
                                        "The downloaded package could not be saved intact as '%1'")
                .arg(QDir::toNativeSeparators(path)));
        return false;
    }
    return true;
}
