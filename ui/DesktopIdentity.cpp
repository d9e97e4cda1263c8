// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "ui/DesktopIdentity.h"

#include <QGuiApplication>

const char kDesktopId[] = "invalid.pendrel.Pendrel";

// Outside any namespace, as Q_INIT_RESOURCE requires; the resources sit in a static library
// that the linker would otherwise leave out.
static void InitIconResourcesOnce()
{
    Q_INIT_RESOURCE(PendrelIcons);
}

QIcon PendrelIcon()
{
    static const bool resources = (InitIconResourcesOnce(), true);
    Q_UNUSED(resources);
    QIcon icon;
    for (int size : {48, 128, 256})
        icon.addFile(QStringLiteral(":/pendrel/icons/pendrel-%1.png").arg(size), QSize(size, size));
    return icon;
}

void SetDesktopIdentity()
{
    QGuiApplication::setWindowIcon(PendrelIcon());
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopId));
}
