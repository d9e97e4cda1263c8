// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <functional>

// The description of a folder of song files taken from the pedal: "pendrel-backup.json"
// beside one native WAV file per song ("Song 001.wav", ...). Backups write it last, so a
// folder without it is an unfinished backup; the safety copies kept before an overwrite use
// the same format.

constexpr int kSongManifestVersion = 1;
extern const char kSongManifestName[]; // "pendrel-backup.json"

// The pedal's 16-bit checksum of one whole data block, as its checksum query gives it.
struct SBlockSum
{
    quint16 block = 0;
    quint16 sum = 0;
    bool operator==(const SBlockSum &o) const { return block == o.block && sum == o.sum; }
};

// One slot of the folder. An empty slot has no file; its other fields stay empty.
struct SSongManifestEntry
{
    unsigned slot = 0; // from 0
    bool empty = true;
    QString fileName; // relative to the folder: "Song 001.wav"
    qint64 byteLength = 0;
    QByteArray sha256; // lower-case hex, 64 characters
    QString rowText;   // the song list's text when it was taken: "Song 001 -- (1.00  MB)"
    // When and from which pedal this song was taken. Left empty in an entry, the folder's
    // values apply (a backup states them once); a folder collecting songs over time (safety
    // copies) sets them per song.
    QDateTime date;
    quint32 modelId = 0;
    QString modelName;
    // Optional: the user's label of the song; and what ties the file to the slot it was taken
    // from, so that a later backup or a quick verify can confirm the slot without reading it:
    // the slot's record bytes, the song's length on the pedal and the sum of each data block.
    QString label;
    QByteArray record;
    qint64 songBytes = 0;
    QVector<SBlockSum> sums;
};

struct SSongManifest
{
    int formatVersion = kSongManifestVersion;
    quint32 modelId = 0;
    QString modelName;
    quint32 firmwareVersion = 0;         // packed, as the pedal reports it
    bool hasIdentity3 = false;           // older backups do not name the pedal
    quint32 identity3 = 0;               // the pedal's third identity word
    QDateTime date;                      // UTC
    QVector<SSongManifestEntry> entries; // in slot order, one per slot of the pedal

    const SSongManifestEntry *entry(unsigned slot) const;
};

// "Song 001.wav" for slot 0.
QString SongFileName(unsigned slot);
// Lower-case hex SHA-256 of `data`.
QByteArray Sha256Hex(const QByteArray &data);

QByteArray SongManifestToJson(const SSongManifest &manifest);
// False with `error` set when the text is not a manifest this program can use: not JSON, a
// newer format version, fields missing or of the wrong type, a file name leaving the folder,
// a slot listed twice.
bool SongManifestFromJson(const QByteArray &json, SSongManifest &manifest, QString &error);

// A backup writes its new files under this prefix beside the old ones and gives them their
// final names only after its manifest is in.
extern const char kNewSongFilePrefix[]; // ".pendrel-new-"
// Where the file of `entry` is in `dir`.
QString SongEntryFilePath(const QString &dir, const SSongManifestEntry &entry);

// The manifest file of `dir`.
QString SongManifestPath(const QString &dir);
// Reads `dir`'s manifest; false with `error` ("... missing", "... damaged: ...").
bool ReadSongManifest(const QString &dir, SSongManifest &manifest, QString &error);
// Writes `dir`'s manifest through a QSaveFile: it appears whole or not at all.
bool WriteSongManifest(const QString &dir, const SSongManifest &manifest, QString &error);
// Seam for tests: when set, runs before each manifest write; false fails the write with
// `error` as it leaves it (a full disk, a read-only manifest).
std::function<bool(const QString &path, QString &error)> &SongManifestWriteFault();

// Where the bytes of a song entry's file go as they are read; false ends the read (the
// callee's error text then stays the caller's to set).
using SongFileChunkFn = std::function<bool(const quint8 *data, qint64 length)>;
// Reads the file of a song entry a chunk at a time into `chunk` (may be empty) and checks its
// length and SHA-256 as it goes: memory stays flat whatever the song's length. The chunks
// are handed on before the digest is known, so a caller keeps nothing of them unless true.
bool StreamSongEntryFile(const QString &dir, const SSongManifestEntry &entry,
                         const SongFileChunkFn &chunk, QString &error);
// Reads the file of a song entry and checks its length and SHA-256; on success `contents`
// holds the file. False with `error` naming the file and what is wrong.
bool ReadSongEntryFile(const QString &dir, const SSongManifestEntry &entry, QByteArray &contents,
                       QString &error);
