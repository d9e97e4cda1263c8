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
#include <QFile>
#include <QTemporaryFile>

#include <algorithm>

QString CalcTempMapPath()
{
    return Locations::ScratchFilePath("~calcTemp.ini");
}

QString WebFirmwarePath()
{
    return Locations::ScratchFilePath("~webfirmware.dat");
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

bool CFirmwareUpdater::WriteItemMap(quint32 index, const QString &path)
{
    quint32 length = 0;
    m_package.ClearError();
    const char *map = m_package.ReadItemMap(index, length);
    if (!map)
    {
        // ReadFileRange has told the user when the file could not be opened; a map that no
        // longer lies inside the file is the package's own error.
        if (!m_package.LastError().isEmpty())
            ShowMessage(m_package.LastError());
        return false;
    }
    // A stale map from the previous item must never stand in for this one.
    return WriteFileData(path, map, length);
}

const char *CFirmwareUpdater::DecodeItem(quint32 index, quint32 &length)
{
    m_package.ClearError();
    const char *image = m_package.DecodeItem(index, length);
    // A damaged image is said as such; an unreadable file has been reported already.
    if (!image && !m_package.LastError().isEmpty())
        ShowMessage(m_package.LastError());
    return image;
}

bool CFirmwareUpdater::OrderPackageItems(std::vector<SItemOrder> &list)
{
    list.clear();
    const QString scratch = CalcTempMapPath();
    bool ok = true;
    for (quint32 i = 0; i < m_package.ItemCount(); ++i)
    {
        RemoveFileIfExists(scratch);
        if (!WriteItemMap(i, scratch))
        {
            ok = false;
            break;
        }
        CFlashMap map;
        if (!map.Load(scratch))
        {
            ShowMessage(map.LastError());
            ok = false;
            break;
        }
        if (map.SectorCount() == 0)
        {
            ShowMessage(QString::asprintf("Data%u flash map has no sector", i + 1));
            ok = false;
            break;
        }
        list.push_back(SItemOrder{i, map.Sector(0).address});
    }
    RemoveFileIfExists(scratch);
    return ok;
}

bool CFirmwareUpdater::LoadMapFor(const QString &mapPath, quint32 length, CFlashMap &map)
{
    if (!map.Load(mapPath))
    {
        ShowMessage(map.LastError());
        return false;
    }
    if (length > map.TotalSize())
    {
        ShowMessage("Space not enough !");
        return false;
    }
    return true;
}

bool CFirmwareUpdater::EraseForImage(const QString &mapPath, quint32 length)
{
    CFlashMap map;
    if (!LoadMapFor(mapPath, length, map))
        return false;
    // The leading sectors that together hold `length` bytes; one for an empty image.
    quint32 count = 0;
    quint64 covered = 0;
    while (count < map.SectorCount())
    {
        covered += map.Sector(count).size;
        ++count;
        if (covered >= length)
            break;
    }
    if (count == 0)
        return true;

    quint64 erased = 0;
    for (quint32 j = 0; j < count; ++j)
    {
        const SFlashSector &sector = map.Sector(j);
        if (!m_port.flash_erase(quint8(sector.type), sector.address))
        {
            ShowMessage("Erase sector failed,address=0x%.8X", sector.address);
            return false;
        }
        erased += sector.size;
        Progress(int(80 * quint64(j + 1) / count));
        QCoreApplication::processEvents();
        if (erased >= length)
            return true;
    }
    return true;
}

int CFirmwareUpdater::WriteInParts(quint32 type, quint32 address, quint32 firstSectorSize,
                                   const char *data, quint32 length)
{
    if (type != 1 && length > firstSectorSize)
    {
        // The first sector (the boot code) is written last, and only when everything
        // behind it has been verified.
        const int r = m_port.flash_write_verify(quint8(type), address + firstSectorSize,
                                                data + firstSectorSize, length - firstSectorSize,
                                                m_pReceiver);
        if (r != 1)
            return r;
        return m_port.flash_write_verify(quint8(type), address, data, firstSectorSize, m_pReceiver);
    }
    return m_port.flash_write_verify(quint8(type), address, data, length, m_pReceiver);
}

bool CFirmwareUpdater::WriteImage(const QString &mapPath, const char *data, quint32 length)
{
    CFlashMap map;
    if (!LoadMapFor(mapPath, length, map))
        return false;
    if (map.SectorCount() == 0)
    {
        // Ordering refuses such items; a map that changed since is no place to write to.
        ShowMessage("Space not enough !");
        return false;
    }
    const SFlashSector &first = map.Sector(0);
    const int r = WriteInParts(first.type, first.address, first.size, data, length);
    switch (r)
    {
    case 1:
        Progress(100);
        return true;
    case 0:
        Progress(100);
        ShowMessage("Write data failed !");
        return false;
    case 3:
        Progress(100);
        ShowMessage("Verify data failed");
        return false;
    case 4:
        Progress(100);
        ShowMessage("Write data timeout !");
        return false;
    default:
        return false;
    }
}

bool CFirmwareUpdater::UpdateFromPackage(const QString &path)
{
    if (!m_package.Open(path))
    {
        ShowMessage(m_package.LastError());
        return false;
    }
    if (m_port.m_nModelId != kUnknownModel && m_package.ModelNumber() != m_port.m_nModelId &&
        !(Prompts().keyboardModifiers() & Qt::ShiftModifier))
    {
        ShowMessage("File not match the connected device,please confirm");
        return false;
    }

    std::vector<SItemOrder> order;
    if (!OrderPackageItems(order))
        return false;
    std::stable_sort(order.begin(), order.end(),
                     [](const SItemOrder &a, const SItemOrder &b)
                     { return a.address < b.address; });
    if (order.empty())
        return true;

    // A fresh name for the map of the item at hand: never a file of the user's or the
    // settings file beside the program.
    QTemporaryFile passFile(Locations::ScratchDir() + "~passMap-XXXXXX.ini");
    if (!passFile.open())
    {
        ShowMessage(QString("Open file '%1' failed, it may be occupied by other process")
                        .arg(passFile.fileTemplate().section('/', -1)));
        return false;
    }
    const QString passPath = passFile.fileName();
    passFile.close(); // kept on disk until passFile goes

    // Every item is checked before the first erase: a damaged or oversized image further
    // down the package must not be found only after the flash of the others is gone.
    bool ok = true;
    for (auto it = order.begin(); ok && it != order.end(); ++it)
    {
        quint32 length = 0;
        CFlashMap map;
        ok = WriteItemMap(it->index, passPath) && DecodeItem(it->index, length);
        if (ok && !map.Load(passPath))
        {
            ShowMessage(map.LastError());
            ok = false;
        }
        if (ok && length > map.TotalSize())
        {
            ShowMessage("Space not enough !");
            ok = false;
        }
    }
    for (auto it = order.begin(); ok && it != order.end(); ++it)
    {
        quint32 length = 0;
        ok = WriteItemMap(it->index, passPath) && DecodeItem(it->index, length) &&
             EraseForImage(passPath, length);
    }
    for (auto it = order.rbegin(); ok && it != order.rend(); ++it)
    {
        quint32 length = 0;
        if (!WriteItemMap(it->index, passPath))
        {
            ok = false;
            break;
        }
        const char *image = DecodeItem(it->index, length);
        ok = image && WriteImage(passPath, image, length);
    }
    RemoveFileIfExists(passPath);
    return ok;
}

bool ConfirmWebFirmwareVersion(const QString &displayName, quint32 pedalVersion)
{
    if (VersionFromFileName(displayName) > pedalVersion)
        return true;
    SPromptQuestion question;
    question.icon = PromptIcon::Information;
    question.title = "Update";
    question.text =
        "The selected firmware version less or equal to the connected device, still update ?";
    // Only an explicit Yes writes an older package; a box closed otherwise counts as No.
    return Prompts().ask(question) == PromptAnswer::Yes;
}

bool DownloadWebFirmware(const QString &serverPath)
{
    QByteArray data;
    if (!CMyHttp::Instance()->Get(UpdateServerBaseUrl() + serverPath, data,
                                  CMyHttp::kPackageMaxSize))
    {
        ShowMessage("Download firmware failed !");
        return false;
    }
    return WriteFileData(WebFirmwarePath(), data.constData(), quint32(data.size()));
}
