// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "net/UpdateCheck.h"

#include "base/CommonServices.h"
#include "net/UpdateServer.h"

#include <QCoreApplication>

#include <cmath>

namespace
{
// QString's own conversion, which also takes care of leading and trailing blanks; anything
// else after the number makes it unreadable.
bool ReadFloat(const QString &text, float &value)
{
    bool ok = false;
    const float number = text.toFloat(&ok);
    // Qt reads "inf" and "nan" as numbers, hence the second test. `value` is left untouched on
    // failure, so a caller's preset survives.
    if (!ok || !std::isfinite(number))
        return false;
    value = number;
    return true;
}
} // namespace

bool ParsePublishedVersion(const QByteArray &body, float &version)
{
    const QString text = QString::fromUtf8(body);
    const QString key = QStringLiteral("version=");
    const int at = text.indexOf(key);
    if (at < 0)
        return false;
    // The number must run to the end of the body: "version=1.9" plus a line break reads as 1.9,
    // "version=1.9 beta" fails.
    return ReadFloat(text.mid(at + key.size()), version);
}

float OwnVersion()
{
    const QString title = QString::fromLatin1(kOwnVersionTitle);
    float own = 0.0f;
    // Without a "V", indexOf() gives -1 and the whole title is read. If that fails too, `own`
    // stays 0 and every positive published version counts as newer.
    ReadFloat(title.mid(title.indexOf(QLatin1Char('V')) + 1), own);
    return own;
}

bool IsNewerVersionPublished(const QByteArray &body, float *published)
{
    float version = 0.0f;
    if (!ParsePublishedVersion(body, version))
        return false;
    // Filled in for a readable version even when it is not newer.
    if (published)
        *published = version;
    // Both numbers come from the same text-to-float conversion, so "1.8" and "1.80" compare equal
    // and bring no offer.
    return version > OwnVersion();
}

QString NewVersionQuestion(float published)
{
    return QCoreApplication::translate(
               "UpdateCheck", "A new version(V%1) is available, would you like to download ?")
        .arg(static_cast<double>(published), 0, 'f', 2);
}

// Six digits hide the widening error: the float 1.9 is about 1.89999998 as a double.
QString NewVersionPageQuestion(float published)
{
    // The shortest text that reads back as the published number: 1.9, 1.81, 12.5.
    return QCoreApplication::translate(
               "UpdateCheck", "Pendrel %1 is available. Would you like to open its web page?")
        .arg(QString::number(static_cast<double>(published), 'g', 6));
}

SNewVersionOffer NewVersionOffer(float published)
{
#ifdef Q_OS_WIN
    return {NewVersionQuestion(published), UpdateServerBaseUrl() + QLatin1String(kInstallerPath)};
#else
    return {NewVersionPageQuestion(published), ProjectPageUrl()};
#endif
}

const char kCheckForUpdatesKey[] = "/Config/CheckForUpdates";

bool UpdateCheckEnabled()
{
    // In a build without the check the setting is not even read.
    return kUpdateCheckBuilt && ReadConfigFlag(QString::fromLatin1(kCheckForUpdatesKey), true);
}

void SetUpdateCheckEnabled(bool on)
{
    WriteConfig(QString::fromLatin1(kCheckForUpdatesKey),
                on ? QStringLiteral("1") : QStringLiteral("0"));
}

QString ProjectPageUrl()
{
    return QStringLiteral(PENDREL_HOMEPAGE);
}
