// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "net/UpdateServer.h"

#include "base/CommonServices.h"

QString UpdateServerBaseUrl()
{
    QString base = ReadConfig(QStringLiteral("/Config/UpdateServerBaseUrl")).trimmed();
    if (base.isEmpty())
        base = QStringLiteral(PENDREL_UPDATE_SERVER_DEFAULT);
    // Every path starts with "/"; a hand-written "http://host/" must not turn into "//".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}
