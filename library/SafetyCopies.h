// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include "library/SongManifest.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>

class QFileDevice;

// The copies of songs taken from the pedal just before they were overwritten or deleted
// ("Recently deleted"). Each copy is a folder of its own in the trash folder: the song as a
// native WAV file (46875 Hz, 24-bit, as `export --native` writes it) beside a one-entry
// backup manifest. A copy is written under a hidden temporary name and renamed only once its
// file has been read back and checked, so a copy that failed half way is never listed.

// The settings and their defaults.
extern const char kKeepSafetyCopiesKey[]; // "/Config/KeepSafetyCopies", default on
extern const char kSafetyCopyDaysKey[];   // "/Config/SafetyCopyDays", default 30
extern const char kSafetyCopyMaxMiBKey[]; // "/Config/SafetyCopyMaxMiB", default 2048
extern const char kSafetyCopyNoticeKey[]; // "/Config/SafetyCopyNoticeShown"
bool SafetyCopiesEnabled();
void SetSafetyCopiesEnabled(bool on);

struct SSafetyCopyLimits
{
    int days = 30;                          // copies older than this go
    qint64 maxBytes = 2048ll * 1024 * 1024; // beyond this in all, the oldest go
    // A copy younger than this that is the only one of its song (SHA-256) is spared by the
    // size limit, unless the disk is full.
    int protectDays = 7;
};
SSafetyCopyLimits SafetyCopyLimitsFromSettings();

struct SSafetyCopy
{
    QString id;  // "20261221-115432-005": taken at, slot
    QString dir; // the copy's folder
    SSongManifestEntry entry;

    QString filePath() const;
};

// A copy as the lists show it: "Song 005 -- (1.00  MB)  2026-12-21 11:54  TEMPO BOX", after
// its ID and two blanks with `withId`.
QString SafetyCopyListText(const SSafetyCopy &copy, bool withId);

// Whether the copy's file still has its length and SHA-256, read a piece at a time; false
// with `error` naming what is wrong.
bool VerifySafetyCopy(const SSafetyCopy &copy, QString &error);

class CSafetyCopies
{
public:
    // The trash folder `dir`; empty: the program's data folder's "trash".
    explicit CSafetyCopies(const QString &dir = QString());

    const QString &dir() const { return m_strDir; }

    // Writes a copy's file a piece at a time: `put` takes the next bytes and returns false
    // once they cannot be written (the disk is full). The producer returns false when it
    // could not give the whole file (the pedal stopped answering).
    using PutFn = std::function<bool(const char *data, qint64 length)>;
    using ProducerFn = std::function<bool(const PutFn &put)>;

    // Keeps the file `produce` writes (a native WAV file of the song described by `entry`:
    // slot, row text, model) as a new copy dated now. The file name, length, SHA-256 and
    // date of the entry are filled in here. False with `error` (empty when the producer
    // failed) when the copy could not be made whole and checked; nothing is then listed and
    // nothing is left behind.
    bool add(SSongManifestEntry entry, const ProducerFn &produce, SSafetyCopy *added,
             QString &error);
    // The same for a file held in memory.
    bool add(const QByteArray &fileBytes, SSongManifestEntry entry, SSafetyCopy *added,
             QString &error);
    // Every listed copy, newest first.
    QList<SSafetyCopy> list() const;
    bool find(const QString &id, SSafetyCopy &copy) const;
    bool remove(const QString &id);
    // Applies the limits: unfinished copies left by a crash, then copies past the age limit,
    // then the oldest beyond the size limit. Returns how many copies went.
    int prune();
    qint64 totalBytes() const;

    SSafetyCopyLimits m_limits = SafetyCopyLimitsFromSettings();
    // Seams for tests: the time now (UTC), whether the disk is full (or only the bytes free
    // on it), and the write of a copy's file (a full disk makes it fail).
    std::function<QDateTime()> m_clock;
    std::function<bool()> m_diskFull;
    std::function<qint64()> m_freeBytes;
    std::function<qint64(QFileDevice &file, const char *data, qint64 length)> m_write;

private:
    QDateTime now() const;
    bool diskFull() const;
    QString newId(const QDateTime &when, unsigned slot) const;

    QString m_strDir;
};
