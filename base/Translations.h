// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include <QLocale>

// Installs the program's translation for `locale` and Qt's own (the texts of its dialogs and
// of QCommandLineParser), replacing what an earlier call installed. A locale without a
// translation (C, English) installs none, so the source texts show. Returns whether the
// program's own translation was found. Call it before the first text is made. `locale`
// becomes the default QLocale too, so that numbers are written as its language writes them.
bool InstallTranslations(const QLocale &locale = QLocale::system());
