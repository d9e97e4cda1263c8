// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <vector>

namespace tinyxml2
{
class XMLDocument;
}

// Package paths of the firmware list: a "root" element with nested "dir" elements (attribute
// "name", one path component each) holding "file" elements (text: a package's base name).
// The paths come in document order, a folder's own files before those of its sub-folders,
// and only those containing `filter` are kept. `valid` (when given) turns false for a list
// that cannot be walked: no "root", a "dir" without "name", a "file" without text.
QList<QByteArray> CollectFirmwarePaths(const tinyxml2::XMLDocument &document,
                                       const QByteArray &filter, bool *valid = nullptr);

// The version a package's file name carries after "_v" or "-v" (any case), up to the next
// "-" or "_", packed 8 bits per dotted part.
quint32 VersionFromFileName(const QString &name);
// Whether `name` (a web list name, or a file path whose folder and ".dat" are ignored)
// carries a version after "_v" or "-v"; `version` then receives it.
bool PackageVersionFromName(const QString &name, quint32 &version);
// "1.2.3" -> 0x010203; a part that is no number counts as 0; 32-bit arithmetic.
quint32 PackVersion(const QString &text);

// One package of the web list.
struct SWebFirmware
{
    QString displayName; // the file's base name, as the list box shows it
    QString serverPath;  // "/vostel_update/Firmware/" + package path + ".dat"
};

enum class WebListResult
{
    Loaded,         // `list` holds the packages for the model (possibly none)
    DownloadFailed, // silent: the list stays as it was
    UnknownModel,   // the model is in no row of the table: use the local source
    Invalid         // "Open web firmware info failed !" has been shown
};

// Fetches the server's firmware list and picks the packages of `modelId`.
WebListResult FetchWebFirmwareList(quint32 modelId, std::vector<SWebFirmware> &list);
// The same from list bytes already fetched.
WebListResult ParseWebFirmwareList(const QByteArray &xml, quint32 modelId,
                                   std::vector<SWebFirmware> &list);
