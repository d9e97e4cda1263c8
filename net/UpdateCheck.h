// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include "base/Version.h"

#include <QByteArray>
#include <QString>

// Reading the version file of the update server and deciding whether to offer the newer
// program. The window only drives this (ui/PendrelQTUpdateCheck.cpp).

// Whether this build looks for a newer version at all (-DPENDREL_UPDATE_CHECK=OFF: never,
// and the window has no setting for it).
inline constexpr bool kUpdateCheckBuilt = PENDREL_UPDATE_CHECK;
// "/Config/CheckForUpdates": "0" turns the check off; on when absent.
extern const char kCheckForUpdatesKey[];
// Whether the window asks the update server at start: the build has the check and the
// setting does not turn it off.
bool UpdateCheckEnabled();
void SetUpdateCheckEnabled(bool on);

// The project's web page (PENDREL_HOMEPAGE), where a newer version is found.
QString ProjectPageUrl();

// The program's own title; its version is the number after the first "V".
inline constexpr const char *kOwnVersionTitle = kProgramTitle;

// The version the body publishes: the text after the first "version=" (case-sensitive) to
// the end of the body, read as a single-precision number (surrounding blanks allowed).
// False when there is no "version=" or the text is not a plain finite number.
bool ParsePublishedVersion(const QByteArray &body, float &version);

// The number after the first "V" of kOwnVersionTitle (1.8).
float OwnVersion();

// True when `body` publishes a version strictly higher than OwnVersion(); `published`
// receives it.
bool IsNewerVersionPublished(const QByteArray &body, float *published = nullptr);

// "A new version(V1.90) is available, would you like to download ?"
QString NewVersionQuestion(float published);
// "Pendrel 1.9 is available. ..."
QString NewVersionPageQuestion(float published);

// What the window offers for a newer version: the question and the address opened on Yes.
// The Windows installer only where it runs; elsewhere the project's page, since the
// distribution or the user installs the program.
struct SNewVersionOffer
{
    QString text;
    QString url;
};
SNewVersionOffer NewVersionOffer(float published);
