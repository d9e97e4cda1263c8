// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "library/SafetyCopies.h"

#include "base/CommonServices.h"
#include "base/Locations.h"
#include "base/Sha256.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStorageInfo>

#include <algorithm>

const char kKeepSafetyCopiesKey[] = "/Config/KeepSafetyCopies";
const char kSafetyCopyDaysKey[] = "/Config/SafetyCopyDays";
const char kSafetyCopyMaxMiBKey[] = "/Config/SafetyCopyMaxMiB";
const char kSafetyCopyNoticeKey[] = "/Config/SafetyCopyNoticeShown";

namespace
{
// Folders of copies being written or removed; never listed.
const char kPartialPrefix[] = ".partial-";
const char kRemovingPrefix[] = ".removing-";
// A disk with less room than this counts as full.
constexpr qint64 kFullBelowBytes = 64ll * 1024 * 1024;
// An unfinished copy this old was left by a program that ended during the copy.
constexpr qint64 kAbandonedAfterSecs = 3600;

// A copy's ID names a folder inside the trash: nothing that leaves it or is hidden.
bool PlainId(const QString &id)
{
    return !id.isEmpty() && !id.startsWith('.') && !id.contains('/') && !id.contains('\\') &&
           !id.contains(QChar(0));
}

// Removes a copy's folder and what it holds. A link is removed itself, never what it
// points to, wherever it is found.
bool RemoveFolder(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || (info.exists() && !info.isDir()))
        return QFile::remove(path);
    if (!info.exists())
        return true;
    QDir dir(path);
    bool ok = true;
    const QFileInfoList inside =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &each : inside)
        ok = RemoveFolder(each.filePath()) && ok;
    return QDir().rmdir(path) && ok;
}

// A plain folder in the trash (not a link to one).
bool IsRealFolder(const QString &path)
{
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink();
}
} // namespace

bool SafetyCopiesEnabled()
{
    return ReadConfigFlag(kKeepSafetyCopiesKey, true);
}

void SetSafetyCopiesEnabled(bool on)
{
    WriteConfig(kKeepSafetyCopiesKey, on ? "1" : "0");
}

SSafetyCopyLimits SafetyCopyLimitsFromSettings()
{
    SSafetyCopyLimits limits;
    limits.days = int(ReadConfigNumber(kSafetyCopyDaysKey, limits.days, 1));
    limits.maxBytes =
        ReadConfigNumber(kSafetyCopyMaxMiBKey, limits.maxBytes / (1024 * 1024), 0) * 1024 * 1024;
    return limits;
}

QString SSafetyCopy::filePath() const
{
    return QDir(dir).filePath(entry.fileName);
}

QString SafetyCopyListText(const SSafetyCopy &copy, bool withId)
{
    QString text = copy.entry.rowText.isEmpty()
                       ? QString::asprintf("Song %.3u", copy.entry.slot + 1)
                       : copy.entry.rowText;
    text += "  " + copy.entry.date.toLocalTime().toString("yyyy-MM-dd HH:mm");
    if (!copy.entry.modelName.isEmpty())
        text += "  " + copy.entry.modelName;
    return withId ? copy.id + "  " + text : text;
}

bool VerifySafetyCopy(const SSafetyCopy &copy, QString &error)
{
    COwnFile file;
    if (!OpenOwnFile(copy.filePath(), file, copy.entry.byteLength, error))
    {
        error =
            QCoreApplication::translate("SafetyCopies", "'%1' is missing").arg(copy.entry.fileName);
        return false;
    }
    CSha256 hash;
    if (file.size() != copy.entry.byteLength || !hash.addData(&file) ||
        hash.result().toHex() != copy.entry.sha256)
    {
        error = QCoreApplication::translate(
                    "SafetyCopies", "'%1' differs from the song that was kept (length or SHA-256)")
                    .arg(copy.entry.fileName);
        return false;
    }
    return true;
}

CSafetyCopies::CSafetyCopies(const QString &dir)
    : m_strDir(dir.isEmpty() ? Locations::DataSubDir("trash") : dir)
{
    QDir().mkpath(m_strDir);
}

QDateTime CSafetyCopies::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

bool CSafetyCopies::diskFull() const
{
    if (m_diskFull)
        return m_diskFull();
    qint64 free = -1;
    if (m_freeBytes)
        free = m_freeBytes();
    else
    {
        const QStorageInfo storage(m_strDir);
        if (storage.isValid())
            free = storage.bytesAvailable();
    }
    return free >= 0 && free < kFullBelowBytes;
}

QString CSafetyCopies::newId(const QDateTime &when, unsigned slot) const
{
    const QString base =
        when.toLocalTime().toString("yyyyMMdd-HHmmss") + QString::asprintf("-%03u", slot + 1);
    const QDir trash(m_strDir);
    QString id = base;
    for (int n = 2; trash.exists(id) || trash.exists(kPartialPrefix + id); ++n)
        id = QString("%1-%2").arg(base).arg(n);
    return id;
}

bool CSafetyCopies::add(const QByteArray &fileBytes, SSongManifestEntry entry, SSafetyCopy *added,
                        QString &error)
{
    return add(
        std::move(entry),
        [&fileBytes](const PutFn &put) { return put(fileBytes.constData(), fileBytes.size()); },
        added, error);
}

bool CSafetyCopies::add(SSongManifestEntry entry, const ProducerFn &produce, SSafetyCopy *added,
                        QString &error)
{
    const QDateTime when = now();
    const QString id = newId(when, entry.slot);
    const QString partial = QDir(m_strDir).filePath(kPartialPrefix + id);
    entry.empty = false;
    entry.fileName = SongFileName(entry.slot);
    entry.date = when;

    auto fail = [&](const QString &why)
    {
        RemoveFolder(partial);
        error = why;
        return false;
    };
    // A folder of its own, made here: anything already there under that name is not used.
    if (!QDir().mkdir(partial))
        return fail(QCoreApplication::translate("SafetyCopies", "Cannot create '%1'")
                        .arg(QDir::toNativeSeparators(partial)));

    // Unbuffered: a full disk fails the write that met it, with the system's reason.
    COwnFile file;
    QString openError;
    if (!CreateOwnFile(QDir(partial).filePath(entry.fileName), file, openError))
        return fail(openError);
    CSha256 hash;
    qint64 length = 0;
    bool written = true;
    QString writeError;
    const PutFn put = [&](const char *data, qint64 n)
    {
        if (!written)
            return false;
        if (m_write)
        {
            written = m_write(file, data, n) == n;
            if (!written)
                writeError = WriteFailedText(file.fileName(), file.errorString());
        }
        else
            written = WriteChecked(file, data, n, writeError);
        hash.addData(QByteArray::fromRawData(data, int(n)));
        length += n;
        return written;
    };
    const bool produced = produce(put);
    file.close();
    if (written && QFileInfo(file.fileName()).size() != length)
    {
        written = false;
        writeError =
            WriteFailedText(file.fileName(),
                            QCoreApplication::translate("SafetyCopies", "the file came out short"));
    }
    if (!produced)
        return fail(written ? QString() : writeError);
    if (!written || file.error() != QFileDevice::NoError)
        return fail(writeError.isEmpty() ? WriteFailedText(file.fileName(), file.errorString())
                                         : writeError);
    entry.byteLength = length;
    entry.sha256 = hash.result().toHex();

    SSongManifest manifest;
    manifest.modelId = entry.modelId;
    manifest.modelName = entry.modelName;
    manifest.date = when;
    manifest.entries.append(entry);
    QString why;
    if (!WriteSongManifest(partial, manifest, why))
        return fail(why);

    // Read back what landed on disk: only a copy that matches what the pedal gave counts.
    SSafetyCopy copy;
    copy.id = id;
    copy.dir = partial;
    SSongManifest back;
    if (!ReadSongManifest(partial, back, why) || back.entries.size() != 1)
        return fail(why);
    copy.entry = back.entries.first();
    if (copy.entry.sha256 != entry.sha256 || !VerifySafetyCopy(copy, why))
        return fail(why);

    const QString final = QDir(m_strDir).filePath(id);
    if (!QDir().rename(partial, final))
        return fail(QCoreApplication::translate("SafetyCopies", "Cannot create '%1'")
                        .arg(QDir::toNativeSeparators(final)));
    if (added)
    {
        added->id = id;
        added->dir = final;
        added->entry = entry;
    }
    prune();
    return true;
}

QList<SSafetyCopy> CSafetyCopies::list() const
{
    QList<SSafetyCopy> copies;
    const QDir trash(m_strDir);
    // Hidden ones too, so that the name alone keeps unfinished copies out, as it does where
    // a leading dot hides nothing (Windows). Links are never followed: a copy is a real
    // folder of the trash.
    const QStringList names = trash.entryList(
        QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names)
    {
        if (!PlainId(name) || !IsRealFolder(trash.filePath(name)))
            continue;
        SSafetyCopy copy;
        copy.id = name;
        copy.dir = trash.filePath(name);
        SSongManifest manifest;
        QString error;
        if (!ReadSongManifest(copy.dir, manifest, error) || manifest.entries.size() != 1 ||
            manifest.entries.first().empty)
            continue;
        copy.entry = manifest.entries.first();
        if (!copy.entry.date.isValid())
            copy.entry.date = manifest.date;
        if (copy.entry.modelId == 0)
        {
            copy.entry.modelId = manifest.modelId;
            copy.entry.modelName = manifest.modelName;
        }
        // A folder whose song file is gone or cut short is no copy to offer, nor one whose
        // file is a link or no regular file.
        const QFileInfo songFile(copy.filePath());
        if (songFile.isSymLink() || !songFile.isFile() || songFile.size() != copy.entry.byteLength)
            continue;
        copies.append(copy);
    }
    std::sort(copies.begin(), copies.end(),
              [](const SSafetyCopy &a, const SSafetyCopy &b)
              {
                  if (a.entry.date != b.entry.date)
                      return a.entry.date > b.entry.date;
                  return a.id > b.id;
              });
    return copies;
}

bool CSafetyCopies::find(const QString &id, SSafetyCopy &copy) const
{
    if (!PlainId(id))
        return false;
    const QList<SSafetyCopy> copies = list();
    for (const SSafetyCopy &c : copies)
        if (c.id == id)
        {
            copy = c;
            return true;
        }
    return false;
}

bool CSafetyCopies::remove(const QString &id)
{
    if (!PlainId(id))
        return false;
    const QDir trash(m_strDir);
    const QFileInfo info(trash.filePath(id));
    if (!info.exists() && !info.isSymLink())
        return false;
    // Out of the list first, in one step; the files go after.
    const QString removing = trash.filePath(kRemovingPrefix + id);
    if (!QDir().rename(trash.filePath(id), removing))
        return false;
    RemoveFolder(removing);
    return true;
}

qint64 CSafetyCopies::totalBytes() const
{
    qint64 total = 0;
    const QList<SSafetyCopy> copies = list();
    for (const SSafetyCopy &c : copies)
        total += c.entry.byteLength;
    return total;
}

int CSafetyCopies::prune()
{
    // Leftovers of a program that ended while it wrote or removed a copy.
    const QDir trash(m_strDir);
    const QDateTime abandoned = QDateTime::currentDateTimeUtc().addSecs(-kAbandonedAfterSecs);
    // Links among them are listed too (they are removed as links).
    const QFileInfoList hidden = trash.entryInfoList(QDir::Dirs | QDir::Files | QDir::System |
                                                     QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &info : hidden)
    {
        const QString name = info.fileName();
        // A link's own time: the time of what it points to says nothing about it.
        const QDateTime changed = info.isSymLink() ? QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)
                                                   : info.lastModified().toUTC();
        if (name.startsWith(kRemovingPrefix) ||
            (name.startsWith(kPartialPrefix) && changed < abandoned))
            RemoveFolder(info.filePath());
    }

    QList<SSafetyCopy> copies = list();
    std::reverse(copies.begin(), copies.end()); // oldest first
    const QDateTime when = now();
    int removed = 0;

    const QDateTime tooOld = when.addDays(-m_limits.days);
    for (auto it = copies.begin(); it != copies.end();)
    {
        if (!it->entry.date.isValid() || it->entry.date < tooOld)
        {
            if (remove(it->id))
                ++removed;
            it = copies.erase(it);
        }
        else
            ++it;
    }

    qint64 total = 0;
    for (const SSafetyCopy &c : copies)
        total += c.entry.byteLength;
    const QDateTime young = when.addDays(-m_limits.protectDays);
    const bool full = total > m_limits.maxBytes && diskFull();
    while (total > m_limits.maxBytes)
    {
        auto spared = [&](const SSafetyCopy &c)
        {
            if (full || c.entry.date < young)
                return false;
            return std::count_if(copies.begin(), copies.end(),
                                 [&](const SSafetyCopy &o)
                                 { return o.entry.sha256 == c.entry.sha256; }) == 1;
        };
        auto victim = std::find_if(copies.begin(), copies.end(),
                                   [&](const SSafetyCopy &c) { return !spared(c); });
        if (victim == copies.end())
            break;
        if (remove(victim->id))
            ++removed;
        total -= victim->entry.byteLength;
        copies.erase(victim);
    }
    return removed;
}
