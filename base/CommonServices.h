#pragma once

#include <QFile>
#include <QString>

class QByteArray;
class QDateTime;

// Small services every part of the program uses.

// The "Message" box (through the prompts in force). printf-style: %s takes UTF-8 text.
void ShowMessage(const char *format, ...) Q_ATTRIBUTE_FORMAT_PRINTF(1, 2);
void ShowMessage(const QString &text);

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
// Absolute folder holding `path`, with a trailing "/".
QString DirOfFile(const QString &path);
// The program's folder with a trailing "/".
QString AppDirPath();

QString ReadConfig(const QString &key);
void WriteConfig(const QString &key, const QString &value);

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
