// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include "audio/HighQualityConverter.h"
#include "base/Progress.h"
#include "library/SongManifest.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <vector>

class CLooperSongList;
class CUSBPort;

// Backup, restore and verify of every song on the pedal at once, driven by the window and
// pendrel-cli. A backup is a folder: one native WAV file per song, exactly as
// `export --native` writes it, and the manifest (SongManifest.h) written last.

// How far a job over several slots is: the `k`-th (from 1) of `n` slots it works on, `done`
// of `total` bytes of that slot.
using SongJobProgressFn = std::function<void(unsigned k, unsigned n, qint64 done, qint64 total)>;

// Hands the song stores' progress on to a job's callback, as slot k of n.
class CSongProgressRelay
{
public:
    CSongProgressRelay(const SongJobProgressFn &fn, unsigned k, unsigned n);
    void report(qint64 done, qint64 total) const;
    // The stores' callback; it must not outlive this object.
    ProgressFn callback() const;

private:
    const SongJobProgressFn &m_fn;
    unsigned m_k, m_n;
};

// Whether a backup into `dir` would replace something: a manifest, or a song file of the
// name a song of the pedal would be written to.
bool BackupWouldReplace(CLooperSongList &songs, const QString &dir);

enum class SongJobStatus
{
    Done,
    Failed,  // `error` says why
    Stopped, // StopRequested() between slots or pages
    Exists,  // backup: BackupWouldReplace and replacing was not asked for
};

// Whether `dir` holds a backup manifest (finished or not readable).
bool HoldsSongBackup(const QString &dir);

struct SSongBackupResult
{
    SongJobStatus status = SongJobStatus::Failed;
    unsigned songs = 0; // song files written
    unsigned kept = 0;  // songs confirmed unchanged whose files were kept
    // Files the old manifest listed that were not removed, each with why: only a song file
    // this program wrote, holding what the old manifest says, is removed.
    QStringList keptFiles;
    QString error;
};

// Writes every song of the connected pedal into `dir` (created when missing). A folder where
// it would replace files (BackupWouldReplace) is refused unless `replace`; with it the old
// manifest goes before anything else is written, so that a folder never pairs an old manifest with
// new files. A failed or stopped backup writes no manifest.
// When the folder holds a backup of this pedal (model and identity) and not `full`, the
// backup is brought up to date: a slot the pedal confirms to hold the song of the old
// manifest (KnownSongs.h), whose file is intact, keeps its file; only the others are read.
// The list must be freshly loaded.
SSongBackupResult BackupSongs(CLooperSongList &songs, const CUSBPort &port, const QString &dir,
                              bool replace, const SongJobProgressFn &progress = {},
                              bool full = false);

enum class RestoreAction
{
    Write,     // the backup's song goes into the slot
    Unchanged, // the slot holds that song already (or is empty, as listed)
    Empty,     // listed empty, the slot holds a song: erased (only with `exact`)
    Leave,     // listed empty, the slot holds a song: kept
};

struct SRestoreStep
{
    unsigned slot = 0;
    RestoreAction action = RestoreAction::Unchanged;
    SSongManifestEntry entry;
    QString pedalRow; // the slot's row text before the restore
};

struct SRestorePlan
{
    QString dir;
    SSongManifest manifest;
    std::vector<SRestoreStep> steps; // one per slot listed, in slot order
    // How each song written is checked: false, by the pedal's checksum of each of its blocks
    // against the sums the backup's bytes give; true, by reading it back whole and comparing
    // it with the file. Only the read-back sees two bytes of a block that traded places
    // (the sums are additive).
    bool readBack = false;

    unsigned count(RestoreAction action) const;
    // Slots that hold the backup's song already and whose label differs from the backup's:
    // RunSongRestore gives them the backup's label, also when no song needs writing.
    unsigned labelsToRestore(CLooperSongList &songs) const;
    // One line per slot that would change, then the totals.
    QStringList describe() const;
};

// Every check before the first write: the manifest, the model, each file's presence, length,
// SHA-256 and native format, and room on the pedal for the songs to be written; it reads the
// pedal's songs to find those already equal. False with `error` when anything is wrong; the
// pedal is never written.
bool PlanSongRestore(CLooperSongList &songs, const CUSBPort &port, const QString &dir, bool exact,
                     SRestorePlan &plan, QString &error, const SongJobProgressFn &progress = {});

struct SRestoreReport
{
    std::vector<unsigned> written, unchanged, emptied, failed; // slots, from 0
    bool stopped = false;
    bool readBack = false; // the songs written were read back (else checked by block sums)
    QString error;         // the first failure's text

    bool ok() const { return failed.empty() && !stopped; }
    // "Restored 3 songs, 27 slots unchanged, 0 failed." and the slots that failed.
    QString summary() const;
};

// Carries a plan out slot by slot through the normal import (and delete) path, each written
// slot checked against the backup as the plan says (`readBack`). Stops at the first slot that fails
// (the rest are counted failed: a rerun completes them) or when a stop is requested between slots.
// The backup's files are in the pedal's format, so they pass the import unconverted under
// either `quality`.
SRestoreReport RunSongRestore(CLooperSongList &songs, const CUSBPort &port,
                              const SRestorePlan &plan, const SongJobProgressFn &progress = {},
                              ConversionQuality quality = ConversionQuality::Standard);

// Compares the pedal with the backup in `dir`. False with `error` when the backup cannot be
// used; otherwise true with `differences`, one line per slot that differs (empty: equal).
// `quick`: a slot whose manifest entry ties it to its record and block sums is confirmed
// against the bytes of its file (KnownSongs.h: two checksum queries per block, and what that
// cannot see) instead of being read; slots of older backups are read all the same.
bool VerifySongBackup(CLooperSongList &songs, const CUSBPort &port, const QString &dir,
                      QStringList &differences, QString &error,
                      const SongJobProgressFn &progress = {}, bool quick = false);

// How a slot differs from the backup, for scripts (verify --json).
enum class BackupDifference
{
    SongNotInBackup,    // the pedal holds a song where the backup has none
    BackupFileUnusable, // the backup's file of the slot is missing or not the pedal's format
    SlotEmpty,          // the slot is empty, the backup holds a song
    SongDiffers,        // both hold a song, not the same one
    ReadFailed          // the pedal's song could not be read or checked
};
// Its name in JSON: "song_not_in_backup", "backup_file_unusable", "slot_empty",
// "song_differs", "read_failed".
const char *BackupDifferenceName(BackupDifference kind);

struct SBackupDifference
{
    unsigned slot = 0; // from 0
    BackupDifference kind = BackupDifference::SongDiffers;
    QString file; // the backup's file of the slot (empty for an empty entry)
    QString text; // the line the text output shows
};
// The same, each difference as a value.
bool VerifySongBackup(CLooperSongList &songs, const CUSBPort &port, const QString &dir,
                      QList<SBackupDifference> &differences, QString &error,
                      const SongJobProgressFn &progress = {}, bool quick = false);
