// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include <QString>

// The update server: where the program finds its own newest version, the firmware list and
// the firmware packages. Every request is UpdateServerBaseUrl() followed by one of the paths
// below.

// Scheme, host and port of the update server, without a trailing "/": the setting
// "/Config/UpdateServerBaseUrl" of Config.ini when it holds something, else the default this
// build was made with (PENDREL_UPDATE_SERVER_DEFAULT; the shipped one names a host that never
// resolves, so an unconfigured build talks to nobody).
QString UpdateServerBaseUrl();

// Plain text with "version=" followed by the newest version of this program.
inline constexpr char kVersionFilePath[] = "/Marvane/Pendrel/ExeInfo.txt";
// The installer of that version; only ever opened in the web browser.
inline constexpr char kInstallerPath[] = "/Marvane/Pendrel/Marvane.exe";
// The firmware list (XML).
inline constexpr char kFirmwareListPath[] = "/vostel_update/Firmware/path.xml";
// Firmware packages live below this folder as <package path> + ".dat".
inline constexpr char kFirmwarePackageDir[] = "/vostel_update/Firmware/";
