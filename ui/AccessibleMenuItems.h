// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

// Qt presents every menu item to a screen reader as a plain menu item, a checkable one too:
// its check goes unsaid. From this call on, a checkable item of a menu is a check box (a
// radio button in an exclusive group) with its state. Installs once per process.
void InstallAccessibleMenuItems();
