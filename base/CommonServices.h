// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include <QFile>
#include <QString>

class QByteArray;
class QDateTime;

// Small services every part of the program uses.

// The "Message" box (through the prompts in force). printf-style: %s takes UTF-8 text.
void ShowMessage(const char *format, ...) Q_ATTRIBUTE_FORMAT_PRINTF(1, 2);
void ShowMessage(const QString &text);
// The same box for a result that is no failure: the window gives it the information icon,
// the failures of ShowMessage a warning.
void ShowInformation(const QString &text);

// Opens `file` on `path`; on failure tells the user which file (bare name) and returns false.
bool OpenFileChecked(const QString &path, QFile &file, QIODevice::OpenMode mode);
// "Open file '<name>' failed, it may be occupied by other process", with the file name of
// `path` (no folder).
QString OpenFileFailedText(const QString &path);
// Reads up to `length` bytes at `offset`; false only when the file cannot be opened.
bool ReadFileRange(const QString &path, quint32 offset, quint32 length, char *buffer);
// Creates or truncates `path` and writes the bytes; false (after telling the user) when the
// file cannot be opened or the bytes cannot all be written.
bool WriteFileData(const QString &path, const char *data, quint32 length);
void RemoveFileIfExists(const QString &path);

class QSaveFile;

// "Cannot write '<path>': <reason>", the reason as the system gives it ("No space left on
// device").
QString WriteFailedText(const QString &path, const QString &reason);
// Opens a QSaveFile for writing without Qt's own buffer: each write reaches the system at
// once, so a full disk fails the write itself instead of a flush whose failure Qt 5's commit
// can miss. False with `error` set.
bool OpenSaveFile(QSaveFile &file, QString &error);
// Writes all `length` bytes, false with `error` (WriteFailedText) when any of them failed.
bool WriteChecked(QFileDevice &file, const char *data, qint64 length, QString &error);
// Commits `file` and checks that the file now on disk has `expected` bytes; on failure the
// old file is left as it was and `error` says why.
bool CommitChecked(QSaveFile &file, qint64 expected, QString &error);
// Replaces `path`, a file of the program's own (see OpenOwnFile), with `data`, whole or not
// at all (the old file stays on failure). The bytes go into a new scratch file beside it,
// which is renamed over the name: a link there is refused, and one planted meanwhile is
// replaced, never followed. A pipe, device or folder there is refused.
bool SaveWholeFile(const QString &path, const QByteArray &data, QString &error);

// Drops what was written to `file`: a QSaveFile leaves the old file as it was; any other file
// is closed (its caller removes it).
void CancelChecked(QFileDevice &file);
// CommitChecked for any file: a QSaveFile is committed; any other file is checked to hold
// `expected` bytes and closed.
bool FinishChecked(QFileDevice &file, qint64 expected, QString &error);

// The files the program names itself (backups and their scratch names, manifests, the song
// library, the trash, the journal, the port lock) may lie in a folder another user can write
// into: they are never opened through a link, which could point at any file. COwnFile is a
// QFile opened on the descriptor those checks were made on, that still answers its name.
class COwnFile : public QFile
{
public:
    explicit COwnFile(const QString &path = QString()) : QFile(path), m_strPath(path) {}
    QString fileName() const override { return m_strPath; }
    void setName(const QString &path) { m_strPath = path; }

private:
    QString m_strPath;
};
// "'<path>' is a link ...": what a link in place of an own file is refused with.
QString LinkRefusedText(const QString &path);
// Whether `path` itself is a symbolic link (whatever it points to, if anything).
bool IsLink(const QString &path);
// Opens the own file `path` for reading as OpenRegularFile does, without following a link:
// the file opened must be the regular file the name stands for.
bool OpenOwnFile(const QString &path, COwnFile &file, qint64 maxBytes, QString &error);
// Creates the own file `path` afresh for writing, unbuffered (each write reaches the system
// at once). A regular file left there is replaced; a link, a pipe, a device or a folder is
// refused.
bool CreateOwnFile(const QString &path, COwnFile &file, QString &error);

// Opens `path` for reading only when it is a regular file (a link to one is fine) of at most
// `maxBytes`: a named pipe, a device or a folder is refused without waiting on it, and so is
// a file whose size alone shows it is not what is expected. False with `error` naming the
// file and what it is.
bool OpenRegularFile(const QString &path, QFile &file, qint64 maxBytes, QString &error);
// Whether `path` is missing or a regular file (not a pipe, device, socket or folder). A
// path that cannot be looked at (too long, a folder that cannot be searched) counts as
// missing: opening it says why.
bool IsRegularOrMissing(const QString &path);
// Whether the name of `path`, or the whole path, is longer than the system allows.
bool NameTooLong(const QString &path);

// Writes beyond the size limit (ulimit -f) fail with an error instead of ending the program.
void IgnoreFileSizeSignal();
// `text` with control characters (escape codes, newlines) shown as \xNN, for the terminal.
QString EscapeControlChars(const QString &text);
// Absolute folder holding `path`, with a trailing "/".
QString DirOfFile(const QString &path);
// The program's folder with a trailing "/".
QString AppDirPath();

QString ReadConfig(const QString &key);
// A switch in the settings: 1/true/yes/on or 0/false/no/off (any case); `fallback` when the
// key is missing or holds anything else.
bool ReadConfigFlag(const QString &key, bool fallback);
// A whole number in the settings; `fallback` when missing, not a number or below `min`.
qint64 ReadConfigNumber(const QString &key, qint64 fallback, qint64 min);
// False (the old settings kept, a warning logged) when the settings could not be written.
// The write that creates the settings file also stores the defaults of a new file (see
// NewConfigDefault), so that a file's settings never change under it with a new release.
bool WriteConfig(const QString &key, const QString &value);
// Whether a settings file exists yet.
bool ConfigFileExists();
// What a settings file made by this release holds for `key` before anyone sets it; empty for
// a key with no such default. A file older than the default reads the key as missing.
QString NewConfigDefault(const QString &key);

QString LogPath();
// Appends "[yyyy-dd-MM hh:mm:ss.zzz]{message}" to the log. The message is cut to 203 bytes;
// its %s texts are in the system's 8-bit encoding, the file is written in GB18030.
void WriteLog(const QString &path, const char *format, ...) Q_ATTRIBUTE_FORMAT_PRINTF(2, 3);
// The time stamp that starts a log line (day before month).
QString LogTimeStamp(const QDateTime &when);

// Seeded afresh from the milliseconds since midnight on every call, so two calls within the
// same millisecond give the same value.
quint32 RandomWord32();
// How RandomWord32 builds its word from four draws of 0..32767: r1 and r3 are the halves,
// r2 and r4 (at least 0x3FFF) set bit 15 of each half.
quint32 ComposeWord32(int r1, int r2, int r3, int r4);
QString VersionText(int packed);
int ByteSum(const uchar *data, int length);

// The pedal's own 8-bit texts (the log, the conversions that need an 8-bit form) use
// GB18030 on every platform; file names and the terminal stay in the system's encoding.
QString FromPedalText(const QByteArray &bytes);
QByteArray ToPedalText(const QString &text);
