#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <vector>

class CFirmwarePackage;
class CFlashMap;
class CUSBPort;
class QObject;

// One package item and the first address its flash map names.
struct SItemOrder
{
    quint32 index;
    quint32 address;
};

// The steps of a firmware update, without any window: open and check the package, order its
// items by flash address, check that every item unpacks and fits its map, erase what every
// item needs (ascending), then write and verify every item (descending, so the lowest item,
// which holds the boot code, goes last). Every failure is shown through ShowMessage and
// stops before the next erase or write; the final "Successful!" / "Failed!" is the caller's.
class CFirmwareUpdater
{
public:
    CFirmwareUpdater(CFirmwarePackage &package, CUSBPort &port);

    // Receives the progress events of the chunked writes (the window's customEvent places
    // the bar at 80 + done * 20 / total from them). May be null.
    QObject *m_pReceiver = nullptr;
    // Progress positions the steps set themselves: 0 at the start, up to 80 while erasing,
    // 100 after each write.
    std::function<void(int position)> m_onProgress;

    // Steps 2 on of the update: Open, the model check (skipped while Shift is held down, as
    // Prompts().keyboardModifiers() tells), the ordering and both passes. True on success.
    bool UpdateFromPackage(const QString &path);

    // Fills `list` in package order. False, with the message shown, when an item's map
    // cannot be read or loaded or names no sector: the update must not go on with part of
    // the package.
    bool OrderPackageItems(std::vector<SItemOrder> &list);
    bool EraseForImage(const QString &mapPath, quint32 length);
    bool WriteImage(const QString &mapPath, const char *data, quint32 length);
    // flash_write_verify's result: for every flash type but 1, the part beyond the first
    // sector is written and verified before the first sector itself.
    int WriteInParts(quint32 type, quint32 address, quint32 firstSectorSize, const char *data,
                     quint32 length);

    static constexpr quint32 kUnknownModel = 0xFFFFFFFFu;

private:
    void Progress(int position);
    // Loads the flash map at `mapPath` and checks that `length` bytes fit it. False (message
    // shown) otherwise.
    bool LoadMapFor(const QString &mapPath, quint32 length, CFlashMap &map);
    // Writes the item's map text as the whole content of `path`. False (message shown)
    // when the map cannot be read or the file not written.
    bool WriteItemMap(quint32 index, const QString &path);
    // The package's DecodeItem, telling the user when the image is damaged.
    const char *DecodeItem(quint32 index, quint32 &length);

    CFirmwarePackage &m_package;
    CUSBPort &m_port;
};

// Names of the scratch files, in the folder the program may write to.
QString CalcTempMapPath(); // "~calcTemp.ini": the ordering step's map
QString WebFirmwarePath(); // "~webfirmware.dat": a downloaded package

// Asks whether to go on when the web package named `displayName` is not newer than the
// pedal's firmware `pedalVersion` (always asked for an unknown version 0xFFFFFFFF). True to
// go on: newer, or the user answered Yes.
bool ConfirmWebFirmwareVersion(const QString &displayName, quint32 pedalVersion);

// Downloads the package at the server path `serverPath` (below UpdateServerBaseUrl) and
// saves it as WebFirmwarePath(). False with "Download firmware failed !" shown, or with the
// file's open failure shown.
bool DownloadWebFirmware(const QString &serverPath);
