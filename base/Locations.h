// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include <QString>

// Where the program keeps its settings, its log and its scratch files.
//
// An installed program follows the XDG base directories: the settings file in
// $XDG_CONFIG_HOME/Pendrel (~/.config/Pendrel), the log in $XDG_STATE_HOME/Pendrel
// (~/.local/state/Pendrel), what it keeps across runs and its scratch files in
// $XDG_DATA_HOME/Pendrel (~/.local/share/Pendrel). A settings file or log left in the data
// folder by an older version is moved once to its new place (never over a file already
// there). Only a program run from its build tree, or from a folder marked portable with a
// file named "pendrel-portable", keeps all of them beside itself, so that an installed
// program never writes into /usr/bin, whoever runs it.
//
// Tests and scripted runs redirect everything into one folder with SetBaseDir() or the
// environment variable PENDREL_HOME.
namespace Locations
{
// Redirects settings, log and scratch files into `dir` (created when missing). An empty
// text returns to the default places. Clears the cached paths.
void SetBaseDir(const QString &dir);

QString ConfigFilePath(); // ".../Config.ini"
QString LogFilePath();    // ".../log.txt"
// The same for a program living in `programDir` with no redirect: beside it when
// KeepsFilesBeside() says so, else in the XDG folders above (moving an old file there).
QString ConfigFilePathFor(const QString &programDir);
QString LogFilePathFor(const QString &programDir);
QString ScratchDir(); // folder for the firmware update's scratch files, ends with "/"
QString ScratchFilePath(const QString &name);

// Folder for what the program keeps across runs (the import journal, safety copies): the
// redirect folder when set, else the program's folder or the user's data folder. Ends with "/". The
// `sub`folder form creates and returns a folder inside it ("trash" gives ".../trash/").
QString DataDir();
QString DataSubDir(const QString &sub);

// Folder for settings and scratch files of a program living in `programDir`: that folder
// when KeepsFilesBeside() says so, otherwise the user's data folder. Ends with "/".
QString DataDirFor(const QString &programDir);
// Whether a program in `programDir` keeps its files beside itself: the folder is a build
// tree (a CMakeCache.txt in it or in the folder above) or holds a file named
// "pendrel-portable", and it can be written.
bool KeepsFilesBeside(const QString &programDir);
inline constexpr char kPortableMarker[] = "pendrel-portable";

// The one folder where every program on the machine, whoever runs it and with whatever
// settings or runtime folder, keeps the locks of the pedal ports: PENDREL_LOCK_DIR when set
// (tests, scripted runs), else the system's lock folder (/run/lock, sticky and shared by all
// users) or, without one, /tmp. Ends with "/". SetLockDir() overrides it (empty: back).
QString LockDir();
void SetLockDir(const QString &dir);

// Whether a folder accepts new files (checked by creating and removing a probe file).
bool IsWritableDir(const QString &dir);
} // namespace Locations
