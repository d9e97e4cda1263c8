// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include "base/Progress.h"
#include "device/CUSBPort.h"
#include "firmware/CFlashMap.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <vector>

class CFirmwarePackage;
class CPrompts;

// What the user chose for an update.
struct SFirmwareUpdateOptions
{
    // Write a package made for another model (the window: Shift held down; the CLI:
    // --ignore-model).
    bool ignoreModel = false;
};

// One package item and the first address its flash map names.
struct SItemOrder
{
    quint32 index;
    quint32 address;
};

// A package item as checked before the first erase, and held until the update ends: what
// is erased for and written is exactly this, never the package file read again.
struct SCheckedItem
{
    quint32 index; // in the package, from 0
    CFlashMap map;
    QByteArray image; // unpacked
};

// The steps of a firmware update, without any window: open and check the package, then read,
// parse, unpack and check every item (its map, its sectors, its image and that the image
// fits) and hold them all, order them by flash address, erase what every item needs
// (ascending), then write and verify every item (descending, so the lowest item, which holds
// the boot code, goes last). Every failure is shown through ShowMessage and stops before the
// next erase or write; the final "Successful!" / "Failed!" is the caller's.
class CFirmwareUpdater
{
public:
    CFirmwareUpdater(CFirmwarePackage &package, CUSBPort &port);

    // Hears the chunks of every verified write (done, total; the bar goes to
    // 80 + done * 20 / total from them). May be empty.
    ProgressFn m_writeProgress;
    // Progress positions the steps set themselves: 0 at the start, up to 80 while erasing,
    // 100 after each write. The window also lets its events run here.
    std::function<void(int position)> m_onProgress;
    // Told once everything is checked, right before the first erase, with the items in
    // erase order: the moment to say what is about to happen.
    std::function<void(const std::vector<SCheckedItem> &items)> m_onChecked;
    // Asked after m_onChecked, the last thing before the first erase: false stops the update
    // there, with nothing written and nothing said (Declined() is true then). Empty: go on.
    std::function<bool(const std::vector<SCheckedItem> &items)> m_confirmWrite;
    bool Declined() const { return m_bDeclined; }

    // Steps 2 on of the update: Open, the model check (skipped with options.ignoreModel),
    // the ordering and both passes. True on success.
    bool UpdateFromPackage(const QString &path,
                           const SFirmwareUpdateOptions &options = SFirmwareUpdateOptions());

    // Fills `list` in package order. False, with the message shown, when an item's map
    // cannot be read or loaded or names no sector: the update must not go on with part of
    // the package.
    bool OrderPackageItems(std::vector<SItemOrder> &list);
    // Every item of the opened package, checked and held, sorted by start address. False,
    // with the message shown, at the first item that fails.
    bool CheckPackageItems(std::vector<SCheckedItem> &items);
    bool EraseForImage(const CFlashMap &map, quint32 length);
    bool WriteImage(const CFlashMap &map, const char *data, quint32 length);
    // flash_write_verify's result: for every flash type but 1, the part beyond the first
    // sector is written and verified before the first sector itself.
    VerifyResult WriteInParts(quint32 type, quint32 address, quint32 firstSectorSize,
                              const char *data, quint32 length);

    static constexpr quint32 kUnknownModel = 0xFFFFFFFFu;

private:
    void Progress(int position);
    // Parses the item's map into `map`; false (message shown) when it cannot be read or
    // loaded or names no sector.
    bool LoadItemMap(quint32 index, CFlashMap &map);
    // The package's DecodeItem, telling the user when the image is damaged.
    const char *DecodeItem(quint32 index, quint32 &length);

    CFirmwarePackage &m_package;
    CUSBPort &m_port;
    bool m_bDeclined = false;
};

// How many leading sectors of `map` hold `length` bytes (one for an empty image, all when
// they never do).
quint32 SectorsToErase(const CFlashMap &map, quint32 length);

// What is about to happen, said before the first erase: the pedal's firmware version, the
// package's where its name tells it (`packageName`: a web list name or a file name; empty
// when there is none) and every item to be written.
QStringList UpdateSummary(quint32 pedalVersion, const QString &packageName,
                          const std::vector<SCheckedItem> &items);

// Where a downloaded package is saved: "~webfirmware-PID.dat" in the scratch folder, a name
// of this process alone, so that two programs downloading at once never share one.
QString WebFirmwarePath();

// The progress bar while an item is written, from its chunk count: 80 + done * 20 / total
// (the erase pass has taken it to 80). total must be positive.
inline int FirmwareWriteBarPosition(qint64 done, qint64 total)
{
    return static_cast<int>(80 + done * 20 / total);
}

// Asks whether to go on when the web package named `displayName` is not newer than the
// pedal's firmware `pedalVersion` (always asked for an unknown version 0xFFFFFFFF). True to
// go on: newer, or the user answered Yes through `prompts`.
bool ConfirmWebFirmwareVersion(CPrompts &prompts, const QString &displayName, quint32 pedalVersion);

// Downloads the package at the server path `serverPath` (below UpdateServerBaseUrl) and
// saves it as WebFirmwarePath(), read back to be sure it holds what came. False with
// "Download firmware failed !" shown, or with what went wrong with the file.
bool DownloadWebFirmware(const QString &serverPath);
