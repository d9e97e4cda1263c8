// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "library/SongManifest.h"

#include "base/CommonServices.h"
#include "base/Sha256.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>

#include <cstring>

// Turns a song folder's manifest into JSON and back, and checks the song files against the entries
// it lists. WriteSongManifest passes SongManifestToJson's text to SaveWholeFile; ReadSongManifest
// goes the other way through SongManifestFromJson, which checks names, counts and digests before
// the caller gets a manifest. An entry read that way can go to StreamSongEntryFile, which finds
// the file through SongEntryFilePath and compares its length and SHA-256 with the entry. Slots
// count from 0 in memory and from 1 in the JSON, the file names and the messages.
const char kSongManifestName[] = "pendrel-backup.json";
const char kNewSongFilePrefix[] = ".pendrel-new-";

namespace
{
constexpr qint64 kMaxManifestBytes = 4 * 1024 * 1024;
} // namespace

// The name in the manifest wins while a file of that name exists. When neither name is there the
// manifest's own is returned, so the result is not proof that the file exists and
// StreamSongEntryFile tests for it again.
QString SongEntryFilePath(const QString &dir, const SSongManifestEntry &entry)
{
    const QString path = QDir(dir).filePath(entry.fileName);
    // A backup cut off after its manifest went in, while its new files were being given
    // their final names: the file is under that name already.
    if (entry.fileName.startsWith(kNewSongFilePrefix) && !QFileInfo::exists(path))
    {
        // The prefix is 13 characters long, so ".pendrel-new-Song 001.wav" becomes "Song 001.wav".
        const QString final =
            QDir(dir).filePath(entry.fileName.mid(int(strlen(kNewSongFilePrefix))));
        if (QFileInfo::exists(final))
            return final;
    }
    return path;
}

// Searches by slot number, not by index, so it also works on a list with gaps; null when the slot
// is not listed. The pointer leads into entries and must not be used after that list has changed.
const SSongManifestEntry *SSongManifest::entry(unsigned slot) const
{
    for (const SSongManifestEntry &e : entries)
        if (e.slot == slot)
            return &e;
    return nullptr;
}

QString SongFileName(unsigned slot)
{
    // The precision pads to at least three digits and cuts nothing: slot 41 gives "Song 042.wav",
    // slot 999 gives "Song 1000.wav".
    return QString::asprintf("Song %.3u.wav", slot + 1);
}

QByteArray Sha256Hex(const QByteArray &data)
{
    CSha256 hash;
    hash.addData(data);
    return hash.result().toHex();
}

namespace
{
// An invalid date becomes empty text, which the reader turns back into an invalid date. Conversion
// to UTC keeps the text independent of the computer's time zone.
QString DateText(const QDateTime &date)
{
    // Milliseconds kept: copies taken within one second still sort by when they were taken.
    return date.isValid() ? date.toUTC().toString(Qt::ISODateWithMs) : QString();
}

// A name that stays inside the folder: no separators, no "." or "..".
bool PlainFileName(const QString &name)
{
    // The backslash is refused on every platform, not just where it separates paths, so a manifest
    // is judged the same wherever it is read.
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') &&
           !name.contains('\\') && !name.contains(QChar(0));
}

// Upper-case digits are refused because StreamSongEntryFile compares this text byte for byte with
// toHex(), which gives lower case.
bool IsHex64(const QString &text)
{
    if (text.size() != 64)
        return false;
    for (QChar c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// A non-negative integer stored in a JSON number (exact up to 2^53).
bool ReadCount(const QJsonValue &value, double max, qint64 &out)
{
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    // The range is tested before the cast, since converting a double too large for qint64 is
    // undefined. The round trip then refuses fractions: 2.5 becomes 2, which differs from 2.5.
    if (d < 0 || d > max || d != double(qint64(d)))
        return false;
    out = qint64(d);
    return true;
}
} // namespace

QByteArray SongManifestToJson(const SSongManifest &manifest)
{
    QJsonObject root;
    root["formatVersion"] = manifest.formatVersion;
    // Ids go through double because JSON numbers are doubles in Qt and an int could not hold
    // values above 2147483647; a double holds every 32-bit value exactly.
    root["modelId"] = double(manifest.modelId);
    root["modelName"] = manifest.modelName;
    root["firmwareVersion"] = double(manifest.firmwareVersion);
    if (manifest.hasIdentity3)
        root["identity3"] = double(manifest.identity3);
    root["date"] = DateText(manifest.date);
    QJsonArray slotList;
    for (const SSongManifestEntry &e : manifest.entries)
    {
        QJsonObject o;
        o["slot"] = int(e.slot) + 1;
        o["empty"] = e.empty;
        // An empty slot gets no file fields, and the reader looks for none once "empty" is true.
        if (!e.empty)
        {
            o["file"] = e.fileName;
            o["bytes"] = double(e.byteLength);
            o["sha256"] = QString::fromLatin1(e.sha256);
            o["rowText"] = e.rowText;
            if (!e.label.isEmpty())
                o["label"] = e.label;
            // Record, song length and block sums are written together or not at all, as the reader
            // accepts them only as a set.
            if (!e.record.isEmpty() && !e.sums.isEmpty())
            {
                o["record"] = QString::fromLatin1(e.record.toHex());
                o["songBytes"] = double(e.songBytes);
                QJsonArray sums;
                // Each sum becomes a pair with the block first: block 5 with sum 1000 is stored as
                // [5, 1000].
                for (const SBlockSum &s : e.sums)
                    sums.append(QJsonArray{int(s.block), int(s.sum)});
                o["blockSums"] = sums;
            }
        }
        if (e.date.isValid())
            o["date"] = DateText(e.date);
        // Model id 0 stands for "the folder's model applies", so neither the id nor the name is
        // written then.
        if (e.modelId != 0)
        {
            o["modelId"] = double(e.modelId);
            o["modelName"] = e.modelName;
        }
        slotList.append(o);
    }
    root["slots"] = slotList;
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool SongManifestFromJson(const QByteArray &json, SSongManifest &manifest, QString &error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (doc.isNull() || !doc.isObject())
    {
        error = QCoreApplication::translate("SongManifest", "not a JSON object");
        return false;
    }
    const QJsonObject root = doc.object();
    // Everything is read into a local manifest, so the caller's stays untouched when a later slot
    // turns out to be wrong.
    SSongManifest m;
    qint64 n = 0;
    if (!ReadCount(root["formatVersion"], 1e6, n) || n < 1)
    {
        error = QCoreApplication::translate("SongManifest", "no format version");
        return false;
    }
    // A newer version is refused before the other fields are looked at, as their meaning may have
    // changed. Older versions down to 1 pass.
    if (n > kSongManifestVersion)
    {
        error = QCoreApplication::translate("SongManifest",
                                            "format version %1 is newer than this program reads")
                    .arg(n);
        return false;
    }
    m.formatVersion = int(n);
    if (!ReadCount(root["modelId"], 4294967295.0, n))
    {
        error = QCoreApplication::translate("SongManifest", "no model id");
        return false;
    }
    m.modelId = quint32(n);
    m.modelName = root["modelName"].toString();
    // Firmware version and identity are optional: a missing or unusable number is no error. The
    // version then stays 0, while hasIdentity3 tells a missing identity from one that is really 0.
    if (ReadCount(root["firmwareVersion"], 4294967295.0, n))
        m.firmwareVersion = quint32(n);
    if (ReadCount(root["identity3"], 4294967295.0, n))
    {
        m.hasIdentity3 = true;
        m.identity3 = quint32(n);
    }
    m.date = QDateTime::fromString(root["date"].toString(), Qt::ISODate);
    if (!root["slots"].isArray())
    {
        error = QCoreApplication::translate("SongManifest", "no slot list");
        return false;
    }
    QSet<unsigned> seen;
    const QJsonArray slotList = root["slots"].toArray();
    // A folder of songs describes at least one slot; an empty list would pass every check.
    if (slotList.isEmpty())
    {
        error = QCoreApplication::translate("SongManifest", "no slot listed");
        return false;
    }
    for (const QJsonValue &v : slotList)
    {
        const QJsonObject o = v.toObject();
        SSongManifestEntry e;
        // toObject() gives an empty object for a value of another type, so isObject() is tested
        // too. "empty" has to be a real boolean: a missing one is an error and is not taken as
        // either state.
        if (!v.isObject() || !ReadCount(o["slot"], 100000, n) || n < 1 || !o["empty"].isBool())
        {
            error = QCoreApplication::translate("SongManifest", "a slot without number or state");
            return false;
        }
        // The test above guarantees n is at least 1, so slot 1 in the file becomes 0 here and the
        // subtraction cannot wrap.
        e.slot = unsigned(n - 1);
        if (seen.contains(e.slot))
        {
            error =
                QCoreApplication::translate("SongManifest", "slot %1 listed twice").arg(e.slot + 1);
            return false;
        }
        seen.insert(e.slot);
        e.empty = o["empty"].toBool();
        if (!e.empty)
        {
            e.fileName = o["file"].toString();
            const QString sha = o["sha256"].toString();
            // The length goes straight into the entry. Its bound of 9e15 lies just below 2^53, so
            // whatever passes is held exactly by the JSON number.
            if (!PlainFileName(e.fileName) || !ReadCount(o["bytes"], 9e15, e.byteLength) ||
                !IsHex64(sha))
            {
                error =
                    QCoreApplication::translate(
                        "SongManifest", "slot %1: file name, length or SHA-256 missing or wrong")
                        .arg(e.slot + 1);
                return false;
            }
            e.sha256 = sha.toLatin1();
            e.rowText = o["rowText"].toString();
            e.label = o["label"].toString();
            // What ties the file to the slot is optional: without it, or with any part of it
            // unusable, the slot is read as for an older backup.
            const QByteArray record = QByteArray::fromHex(o["record"].toString().toLatin1());
            qint64 songBytes = 0;
            QVector<SBlockSum> sums;
            bool sumsOk = o["blockSums"].isArray() && !record.isEmpty() &&
                          ReadCount(o["songBytes"], 9e15, songBytes);
            // One bad pair clears sumsOk for good, and the && chain skips the remaining checks.
            // Pairs after it are still appended, as zeros, but the whole list is then dropped
            // below. The bound of 65535 keeps the casts to quint16 from cutting anything off.
            for (const QJsonValue &pair : o["blockSums"].toArray())
            {
                qint64 block = 0, sum = 0;
                const QJsonArray p = pair.toArray();
                sumsOk = sumsOk && p.size() == 2 && ReadCount(p[0], 65535, block) &&
                         ReadCount(p[1], 65535, sum);
                sums.append(SBlockSum{quint16(block), quint16(sum)});
            }
            // An empty "blockSums" array leaves sumsOk true, so the list itself is tested as well.
            if (sumsOk && !sums.isEmpty())
            {
                e.record = record;
                e.songBytes = songBytes;
                e.sums = sums;
            }
        }
        if (o.contains("date"))
            e.date = QDateTime::fromString(o["date"].toString(), Qt::ISODate);
        if (ReadCount(o["modelId"], 4294967295.0, n))
        {
            e.modelId = quint32(n);
            e.modelName = o["modelName"].toString();
        }
        m.entries.append(e);
    }
    manifest = m;
    return true;
}

QString SongManifestPath(const QString &dir)
{
    return QDir(dir).filePath(kSongManifestName);
}

bool ReadSongManifest(const QString &dir, SSongManifest &manifest, QString &error)
{
    const QString path = SongManifestPath(dir);
    const QFileInfo info(path);
    // exists() is false for a link whose target is gone. Such a link is let through to
    // OpenOwnFile, so it is reported as a file that cannot be opened and not as a folder without a
    // manifest.
    if (!info.exists() && !info.isSymLink())
    {
        error = QCoreApplication::translate("SongManifest",
                                            "'%1' holds no %2: not a backup, or an unfinished one")
                    .arg(QDir::toNativeSeparators(dir), kSongManifestName);
        return false;
    }
    // A manifest lists at most a few hundred slots; anything far larger is not one.
    COwnFile file;
    if (!OpenOwnFile(path, file, kMaxManifestBytes, error))
        return false;
    QString why;
    // The parser's reason goes into its own string, because the message built from it also names
    // the path.
    if (!SongManifestFromJson(file.read(kMaxManifestBytes), manifest, why))
    {
        error = QCoreApplication::translate("SongManifest", "'%1' is damaged: %2")
                    .arg(QDir::toNativeSeparators(path), why);
        return false;
    }
    return true;
}

std::function<bool(const QString &path, QString &error)> &SongManifestWriteFault()
{
    // Returned by reference, so a test assigns its function through the accessor; it stays set
    // until it is assigned again.
    static std::function<bool(const QString &, QString &)> fault;
    return fault;
}

bool WriteSongManifest(const QString &dir, const SSongManifest &manifest, QString &error)
{
    if (SongManifestWriteFault() && !SongManifestWriteFault()(SongManifestPath(dir), error))
        return false;
    return SaveWholeFile(SongManifestPath(dir), SongManifestToJson(manifest), error);
}

bool StreamSongEntryFile(const QString &dir, const SSongManifestEntry &entry,
                         const SongFileChunkFn &chunk, QString &error)
{
    const QString path = SongEntryFilePath(dir, entry);
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
    {
        error = QCoreApplication::translate("SongManifest", "Slot %1: '%2' is missing")
                    .arg(entry.slot + 1)
                    .arg(entry.fileName);
        return false;
    }
    COwnFile file;
    QString why;
    if (!OpenOwnFile(path, file, -1, why))
    {
        error = QString("Slot %1: %2").arg(entry.slot + 1).arg(why);
        return false;
    }
    // Compared before reading, so a file of the wrong length is refused before chunk has been
    // given anything.
    if (file.size() != entry.byteLength)
    {
        error = QCoreApplication::translate("SongManifest",
                                            "Slot %1: '%2' has %3 bytes, the backup lists %4")
                    .arg(entry.slot + 1)
                    .arg(entry.fileName)
                    .arg(file.size())
                    .arg(entry.byteLength);
        return false;
    }
    // A song file can be hundreds of MiB: it is hashed as it is read, never held whole.
    constexpr qint64 kChunk = 1 << 20;
    QByteArray buffer(int(kChunk), Qt::Uninitialized);
    CSha256 hash;
    qint64 done = 0;
    bool taken = true;
    // Pieces are at most 1 MiB: an entry of 2621440 bytes takes two full reads and one of 524288
    // when no read comes back short. An entry of length 0 skips the loop and is judged by the
    // digest of no data.
    while (taken && done < entry.byteLength)
    {
        const qint64 n = file.read(buffer.data(), qMin(kChunk, entry.byteLength - done));
        // End of file and a read error both stop here; done then falls short of the listed length
        // and the final check fails.
        if (n <= 0)
            break;
        hash.addData(buffer.constData(), n);
        // Without a chunk function taken stays true, so the file is merely verified.
        if (chunk)
            taken = chunk(reinterpret_cast<const quint8 *>(buffer.constData()), n);
        done += n;
    }
    // The caller's chunk refused the file: its own text says why.
    if (!taken)
        return false;
    // A read that stopped early is reported with the same text as a wrong digest.
    if (done != entry.byteLength || hash.result().toHex() != entry.sha256)
    {
        error =
            QCoreApplication::translate(
                "SongManifest", "Slot %1: '%2' differs from the file that was backed up (SHA-256)")
                .arg(entry.slot + 1)
                .arg(entry.fileName);
        return false;
    }
    return true;
}

bool ReadSongEntryFile(const QString &dir, const SSongManifestEntry &entry, QByteArray &contents,
                       QString &error)
{
    contents.clear();
    QByteArray read;
    // The bytes collect in a local array and reach contents once the digest has matched, so a
    // failed read leaves contents empty. The whole file is held in memory here, unlike in
    // StreamSongEntryFile.
    const bool ok = StreamSongEntryFile(
        dir, entry,
        [&read](const quint8 *data, qint64 n)
        {
            read.append(reinterpret_cast<const char *>(data), int(n));
            return true;
        },
        error);
    if (ok)
        contents = read;
    return ok;
}
