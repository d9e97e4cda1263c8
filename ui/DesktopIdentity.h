// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include <QIcon>

// The name the desktop knows the program by: its desktop entry and AppStream files are
// packaging/<id>.desktop and packaging/<id>.metainfo.xml.
extern const char kDesktopId[];

// The program's icon at every size it is installed in (48, 128 and 256 pixels).
QIcon PendrelIcon();

// Gives the application its icon and its desktop entry's name, so that window lists and
// Wayland compositors show the installed icon and group the window with its launcher.
void SetDesktopIdentity();
