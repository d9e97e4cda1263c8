// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "songs/SongBackup.h"

#include "audio/CWave.h"
#include "base/CommonServices.h"
#include "base/Sha256.h"
#include "base/StopRequest.h"
#include "device/CUSBPort.h"
#include "device/DeviceModels.h"
#include "songs/CLooperSongList.h"
#include "songs/KnownSongs.h"
#include "songs/SongCommands.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace
{
constexpr int kNativeHeaderBytes = 46;

QString ModelName(quint32 modelId)
{
    const SDeviceModel *model = find_device_model(modelId);
    return model ? QString::fromLatin1(model->name)
                 : QCoreApplication::translate("SongBackup", "model %1").arg(modelId);
}

SWaveFormat NativeFormat(const SSongFlashLayout &layout)
{
    CWave wave;
    wave.SetFormat(quint16(layout.channels), layout.sampleRate, quint16(layout.bitsPerSample));
    return wave.Format();
}

// The first bytes of a native file holding `dataBytes` of song, as the export writes them.
QByteArray NativeHeader(const SSongFlashLayout &layout, quint64 dataBytes)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    CWave::WriteHeader(buffer, NativeFormat(layout), dataBytes);
    return buffer.data();
}

bool HoldsSong(CLooperSongList &songs, unsigned slot)
{
    CLooperSongBase *store = songs.song(slot);
    return store && store->has_song();
}

// The SHA-256 and length of the file `export --native` would write for the slot's song,
// computed as the song is read (it is never held whole).
int PedalFileHash(CLooperSongList &songs, const SSongFlashLayout &layout, unsigned slot,
                  QByteArray &sha, qint64 &length, const ProgressFn &progress)
{
    CLooperSongBase *store = songs.song(slot);
    const unsigned align = NativeFormat(layout).nBlockAlign;
    const quint64 dataBytes = store ? store->get_song_size() / align * align : 0;
    CSha256 hash;
    hash.addData(NativeHeader(layout, dataBytes));
    quint64 taken = 0;
    const int r = songs.read_song_to(
        slot,
        [&](const quint8 *data, unsigned n)
        {
            const quint64 use = qMin<quint64>(n, dataBytes - taken);
            hash.addData(QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(use)));
            taken += use;
            return int(SR_OK);
        },
        progress);
    sha = hash.result().toHex();
    length = qint64(kNativeHeaderBytes + dataBytes);
    return r;
}

bool PedalHoldsEntry(CLooperSongList &songs, const SSongFlashLayout &layout,
                     const SSongManifestEntry &entry, int &r, const ProgressFn &progress)
{
    r = SR_OK;
    CLooperSongBase *store = songs.song(entry.slot);
    if (!store || !store->has_song())
        return false;
    const unsigned align = NativeFormat(layout).nBlockAlign;
    if (qint64(kNativeHeaderBytes + store->get_song_size() / align * align) != entry.byteLength)
        return false; // no need to read a song of another length
    QByteArray sha;
    qint64 length = 0;
    r = PedalFileHash(songs, layout, entry.slot, sha, length, progress);
    return r == SR_OK && length == entry.byteLength && sha == entry.sha256;
}

QString SlotName(unsigned slot)
{
    return QString::asprintf(qUtf8Printable(QCoreApplication::translate("SongBackup", "Slot %u")),
                             slot + 1);
}

// Reads the manifest of `dir` and checks it was taken from this pedal's model.
bool ReadManifestFor(const CUSBPort &port, CLooperSongList &songs, const QString &dir,
                     SSongManifest &manifest, QString &error)
{
    if (!ReadSongManifest(dir, manifest, error))
        return false;
    if (manifest.modelId != port.identity().modelId)
    {
        // Named by the id, as the table knows it: the name a manifest gives is only text.
        QString backup = ModelName(manifest.modelId);
        QString pedal = ModelName(port.identity().modelId);
        if (backup == pedal)
        {
            backup = QCoreApplication::translate("SongBackup", "%1 (model %2)")
                         .arg(backup)
                         .arg(manifest.modelId);
            pedal = QCoreApplication::translate("SongBackup", "%1 (model %2)")
                        .arg(pedal)
                        .arg(port.identity().modelId);
        }
        error = QCoreApplication::translate(
                    "SongBackup", "The backup is of a %1, the pedal is a %2: nothing was written")
                    .arg(backup, pedal);
        return false;
    }
    for (const SSongManifestEntry &e : manifest.entries)
        if (e.slot >= songs.count())
        {
            error = QCoreApplication::translate("SongBackup",
                                                "The backup lists %1, the pedal has %2 slots")
                        .arg(SlotName(e.slot))
                        .arg(songs.count());
            return false;
        }
    return true;
}

// Checks a listed file: present, the length and SHA-256 the manifest gives, and a native
// file of this model (so that the import writes it unconverted). The file is hashed as it is
// read, never held whole. With `blockSums`, also what the pedal's checksum query over each
// block of the song will give once the import has written it: the data bytes that fall in
// the block, the rest of the block erased (page tails, pages past the end).
bool CheckEntryFile(const QString &dir, const SSongFlashLayout &layout,
                    const SSongManifestEntry &entry, QString &error,
                    std::vector<quint16> *blockSums = nullptr)
{
    const qint64 dataBytes = entry.byteLength - kNativeHeaderBytes;
    const unsigned align = NativeFormat(layout).nBlockAlign;
    const QByteArray header =
        dataBytes > 0 ? NativeHeader(layout, quint64(dataBytes)) : QByteArray();
    bool native = dataBytes > 0 && align != 0 && dataBytes % align == 0 &&
                  header.size() == kNativeHeaderBytes;
    const quint64 perBlock = quint64(layout.pageDataSize) * layout.pagesPerBlock;
    std::vector<quint64> sums;
    qint64 offset = 0; // into the file
    const bool ok = StreamSongEntryFile(
        dir, entry,
        [&](const quint8 *data, qint64 n)
        {
            qint64 i = 0;
            for (; i < n && offset < kNativeHeaderBytes; ++i, ++offset)
                native = native && quint8(header[int(offset)]) == data[i];
            if (!blockSums || perBlock == 0 || !native)
                return true;
            while (i < n)
            {
                // The rest of this chunk that falls in one block, summed in one go.
                const quint64 at = quint64(offset - kNativeHeaderBytes);
                const size_t k = size_t(at / perBlock);
                const qint64 take = qMin<qint64>(n - i, qint64(perBlock - at % perBlock));
                if (k >= sums.size())
                    sums.resize(k + 1, 0);
                quint64 sum = 0;
                for (qint64 j = 0; j < take; ++j)
                    sum += data[i + j];
                sums[k] += sum;
                i += take;
                offset += take;
            }
            // Read on all the same: a damaged file is reported by its SHA-256 first.
            return true;
        },
        error);
    if (!ok)
        return false;
    if (!native)
    {
        error = QCoreApplication::translate("SongBackup",
                                            "%1: '%2' is not a song in this pedal's own format")
                    .arg(SlotName(entry.slot), entry.fileName);
        return false;
    }
    if (blockSums)
    {
        blockSums->clear();
        for (size_t k = 0; k < sums.size(); ++k)
        {
            const quint64 held = qMin<quint64>(perBlock, quint64(dataBytes) - k * perBlock);
            const quint64 erased =
                quint64(layout.blockSize) - qMin<quint64>(held, layout.blockSize);
            blockSums->push_back(quint16((sums[k] + erased * 0xFF) & 0xFFFF));
        }
    }
    return true;
}

// Whether the slot, as just loaded again, holds a song of the backup's length whose blocks
// give the pedal's checksum query the sums the backup's bytes give (`expected`, from
// CheckEntryFile). One query per block; a store whose data phase already had each block's
// sum confirmed by the pedal against the same bytes is not asked again. `r` is
// SR_READ_FAILED when a query failed; `block` names the first block that differs.
bool WrittenSumsMatch(CLooperSongList &songs, const SSongFlashLayout &layout, unsigned slot,
                      qint64 dataBytes, const std::vector<quint16> &expected, int &r, int &block)
{
    r = SR_OK;
    block = -1;
    CLooperSongBase *store = songs.song(slot);
    CUSBPort *port = songs.port();
    if (!store || !port || !store->has_song() || qint64(store->get_song_size()) != dataBytes)
        return false;
    const std::vector<quint16> chain = store->song_chain();
    if (chain.size() != expected.size())
        return false;
    std::map<quint16, quint16> proven;
    QVector<SBlockSum> noted;
    if (store->verifies_data_pages() && songs.song_sums(slot, noted))
        for (const SBlockSum &s : noted)
            proven[s.block] = s.sum;
    for (size_t k = 0; k < chain.size(); ++k)
    {
        quint16 sum = 0;
        const auto known = proven.find(chain[k]);
        if (known != proven.end())
            sum = known->second;
        else if (!port->flash_checksum(kSongFlashType,
                                       layout.baseAddress + quint32(chain[k]) * layout.blockSize,
                                       layout.blockSize, sum))
        {
            r = SR_READ_FAILED;
            return false;
        }
        if (sum != expected[k])
        {
            block = chain[k];
            return false;
        }
    }
    return true;
}

// A backup's entry as a known song: its song bytes are those of its file after the header,
// read a piece at a time when the confirmation asks for them.
SKnownSong KnownSongOfEntry(const QString &dir, const SSongManifestEntry &entry)
{
    SKnownSong known{entry.record,
                     entry.songBytes,
                     entry.sums,
                     {},
                     qMax<qint64>(0, entry.byteLength - kNativeHeaderBytes)};
    const QString path = SongEntryFilePath(dir, entry);
    const qint64 fileBytes = entry.byteLength;
    known.bytes = [path, fileBytes](const KnownBytesSink &sink)
    {
        QFile file;
        QString error;
        if (fileBytes <= kNativeHeaderBytes || !OpenRegularFile(path, file, fileBytes, error) ||
            file.size() != fileBytes || !file.seek(kNativeHeaderBytes))
            return false;
        std::vector<char> buffer(256 * 1024);
        for (qint64 left = fileBytes - kNativeHeaderBytes; left > 0;)
        {
            const qint64 n =
                file.read(buffer.data(), std::min<qint64>(left, qint64(buffer.size())));
            if (n <= 0 || !sink(buffer.data(), n))
                return false;
            left -= n;
        }
        return true;
    };
    return known;
}

unsigned BlocksFor(const SSongFlashLayout &layout, quint64 bytes)
{
    const quint64 frame = layout.frameSize ? layout.frameSize : 1;
    const quint64 padded = (bytes + frame - 1) / frame * frame;
    const quint64 perBlock = quint64(layout.pageDataSize) * layout.pagesPerBlock;
    return unsigned((padded + perBlock - 1) / perBlock);
}
} // namespace

CSongProgressRelay::CSongProgressRelay(const SongJobProgressFn &fn, unsigned k, unsigned n)
    : m_fn(fn), m_k(k), m_n(n)
{
    report(0, 1);
}

void CSongProgressRelay::report(qint64 done, qint64 total) const
{
    if (m_fn)
        m_fn(m_k, m_n, done, total);
}

ProgressFn CSongProgressRelay::callback() const
{
    return [this](qint64 done, qint64 total) { report(done, total); };
}

namespace
{
// Something is at `path`, a link that points nowhere included.
bool Occupied(const QString &path)
{
    return QFileInfo::exists(path) || IsLink(path);
}

// Whether `path` is a file this program wrote as `entry` says: the file name it gives its
// songs, a regular file of its own, and the length and SHA-256 listed.
bool IsListedSongFile(const QString &dir, const SSongManifestEntry &entry, QString &why)
{
    if (entry.fileName != SongFileName(entry.slot))
    {
        why = QCoreApplication::translate("SongBackup", "not a name this program gives its songs");
        return false;
    }
    COwnFile file;
    if (!OpenOwnFile(QDir(dir).filePath(entry.fileName), file, entry.byteLength, why))
        return false;
    CSha256 hash;
    if (file.size() != entry.byteLength || !hash.addData(&file) ||
        hash.result().toHex() != entry.sha256)
    {
        why = QCoreApplication::translate("SongBackup",
                                          "it differs from the file the old backup lists "
                                          "(length or SHA-256)");
        return false;
    }
    return true;
}
} // namespace

bool HoldsSongBackup(const QString &dir)
{
    return Occupied(SongManifestPath(dir));
}

bool BackupWouldReplace(CLooperSongList &songs, const QString &dir)
{
    if (HoldsSongBackup(dir))
        return true;
    for (unsigned slot = 0; slot < songs.count(); ++slot)
        if (HoldsSong(songs, slot) && Occupied(QDir(dir).filePath(SongFileName(slot))))
            return true;
    return false;
}

SSongBackupResult BackupSongs(CLooperSongList &songs, const CUSBPort &port, const QString &dir,
                              bool replace, const SongJobProgressFn &progress, bool full)
{
    SSongBackupResult result;
    const SSongFlashLayout *layout = SongLayoutOf(port.identity().modelId);
    if (!layout || songs.count() == 0)
    {
        result.error = SongResultText(SR_NOT_SUPPORTED);
        return result;
    }
    if (!replace && BackupWouldReplace(songs, dir))
    {
        result.status = SongJobStatus::Exists;
        result.error = QCoreApplication::translate("SongBackup",
                                                   "'%1' holds a backup already; --yes replaces it")
                           .arg(QDir::toNativeSeparators(dir));
        return result;
    }
    if (!QDir().mkpath(dir))
    {
        result.error = QCoreApplication::translate("SongBackup", "Cannot create the folder '%1'")
                           .arg(QDir::toNativeSeparators(dir));
        return result;
    }
    // The manifest is written last: a link in its place is refused before the songs are read.
    if (IsLink(SongManifestPath(dir)))
    {
        result.error = LinkRefusedText(SongManifestPath(dir));
        return result;
    }
    // The old backup stays whole until the new one is: the new files go in beside it under
    // temporary names, the manifest swaps in last, and only then do the old files go.
    SSongManifest old;
    QString ignored;
    const bool hadOld = HoldsSongBackup(dir) && ReadSongManifest(dir, old, ignored);
    // A backup of this very pedal is brought up to date rather than read again.
    const bool incremental = !full && hadOld && old.modelId == port.identity().modelId &&
                             old.hasIdentity3 && old.identity3 == port.identity().identity3;

    SSongManifest manifest;
    manifest.modelId = port.identity().modelId;
    manifest.modelName = ModelName(port.identity().modelId);
    manifest.firmwareVersion = port.identity().firmwareVersion;
    manifest.hasIdentity3 = true;
    manifest.identity3 = port.identity().identity3;
    manifest.date = QDateTime::currentDateTimeUtc();
    unsigned n = 0;
    for (unsigned slot = 0; slot < songs.count(); ++slot)
        n += HoldsSong(songs, slot) ? 1 : 0;

    QStringList written; // temporary names, to remove when the backup does not complete
    auto abandon = [&]()
    {
        for (const QString &name : written)
            QFile::remove(QDir(dir).filePath(name));
        return result;
    };
    unsigned k = 0;
    for (unsigned slot = 0; slot < songs.count(); ++slot)
    {
        SSongManifestEntry entry;
        entry.slot = slot;
        if (!HoldsSong(songs, slot))
        {
            manifest.entries.append(entry);
            continue;
        }
        if (StopRequested())
        {
            result.status = SongJobStatus::Stopped;
            return abandon();
        }
        CSongProgressRelay relay(progress, ++k, n);
        entry.empty = false;
        entry.fileName = kNewSongFilePrefix + SongFileName(slot);
        entry.rowText = SongRowText(songs, slot);
        entry.label = SlotLabel(songs, slot);
        const SSongManifestEntry *before = incremental ? old.entry(slot) : nullptr;
        if (before && !before->empty && before->fileName == SongFileName(slot) &&
            ConfirmKnownSong(songs, slot, KnownSongOfEntry(dir, *before), ConfirmForm::Spanning) ==
                KnownSongCheck::Confirmed)
        {
            // The slot holds the song the file was taken from; the file is kept when intact.
            QString damaged;
            if (CheckEntryFile(dir, *layout, *before, damaged))
            {
                const QString label = entry.label;
                entry = *before;
                entry.rowText = SongRowText(songs, slot);
                entry.label = label;
                manifest.entries.append(entry);
                relay.report(1, 1);
                ++result.kept;
                continue;
            }
        }
        const QString path = QDir(dir).filePath(entry.fileName);
        // The scratch name is the program's: created afresh, never through a link.
        COwnFile file;
        if (!CreateOwnFile(path, file, result.error))
            return abandon();
        written << entry.fileName;
        const int r = ExportSongToFile(songs, port.identity().modelId, slot, file, relay.callback(),
                                       true, ConversionQuality::Standard, nullptr, !full);
        if (r != SR_OK)
        {
            result.status = r == SR_STOPPED ? SongJobStatus::Stopped : SongJobStatus::Failed;
            result.error = QString("%1: %2").arg(SlotName(slot), SongResultText(r));
            return abandon();
        }
        // What the manifest describes is what reached the disk.
        COwnFile back;
        QString unread;
        if (!OpenOwnFile(path, back, -1, unread))
        {
            result.error = QCoreApplication::translate("SongBackup", "Cannot read '%1' back")
                               .arg(entry.fileName);
            return abandon();
        }
        CSha256 hash;
        hash.addData(&back);
        entry.byteLength = back.size();
        entry.sha256 = hash.result().toHex();
        // What ties the file to the slot, for the next backup and a quick verify: the sums
        // of the blocks as they were read (none when a query failed: the next backup reads).
        const SKnownSong known = SlotKnownSong(songs, slot);
        entry.record = known.record;
        entry.songBytes = known.length;
        entry.sums = known.sums;
        manifest.entries.append(entry);
        ++result.songs;
    }
    // From here the folder holds the new backup: the manifest names the new files until
    // they have their final names, and a cut-off rename is found under either name.
    if (!WriteSongManifest(dir, manifest, result.error))
        return abandon();
    QSet<QString> finalNames;
    for (const SSongManifestEntry &e : manifest.entries)
        if (!e.empty)
            finalNames.insert(SongFileName(e.slot));
    // Only the songs the old backup wrote go: a file of the program's name that still holds
    // what the old manifest says of it. A manifest may name any file of the folder.
    if (hadOld)
        for (const SSongManifestEntry &e : old.entries)
        {
            if (e.empty || finalNames.contains(e.fileName) ||
                e.fileName.startsWith(kNewSongFilePrefix) ||
                !Occupied(QDir(dir).filePath(e.fileName)))
                continue;
            QString why;
            if (IsListedSongFile(dir, e, why))
                QFile::remove(QDir(dir).filePath(e.fileName));
            else
                result.keptFiles << QCoreApplication::translate(
                                        "SongBackup",
                                        "'%1' was left as it is although the old backup listed "
                                        "it: %2")
                                        .arg(e.fileName, why);
        }
    bool renamed = true;
    for (SSongManifestEntry &e : manifest.entries)
    {
        if (e.empty)
            continue;
        const QString final = SongFileName(e.slot);
        // rename(2) replaces the old file of that name in one step.
        if (std::rename(QFile::encodeName(QDir(dir).filePath(e.fileName)).constData(),
                        QFile::encodeName(QDir(dir).filePath(final)).constData()) == 0)
            e.fileName = final;
        else
            renamed = false;
    }
    QString error;
    if (!WriteSongManifest(dir, manifest, error) && renamed)
    {
        // The manifest in place names the new files by their temporary names, which are
        // found under their final names: the backup is whole all the same.
        qWarning("%s", qPrintable(error));
    }
    result.status = SongJobStatus::Done;
    return result;
}

unsigned SRestorePlan::count(RestoreAction action) const
{
    unsigned n = 0;
    for (const SRestoreStep &step : steps)
        n += step.action == action ? 1 : 0;
    return n;
}

unsigned SRestorePlan::labelsToRestore(CLooperSongList &songs) const
{
    unsigned n = 0;
    for (const SRestoreStep &step : steps)
        n += step.action == RestoreAction::Unchanged && !step.entry.label.isEmpty() &&
                     SlotLabel(songs, step.slot) != step.entry.label
                 ? 1
                 : 0;
    return n;
}

QStringList SRestorePlan::describe() const
{
    QStringList lines;
    for (const SRestoreStep &step : steps)
    {
        const QString slot = SlotName(step.slot);
        switch (step.action)
        {
        case RestoreAction::Write:
            lines << QCoreApplication::translate("SongBackup", "%1: %2 would be replaced by %3")
                         .arg(slot, step.pedalRow, step.entry.fileName);
            break;
        case RestoreAction::Empty:
            lines << QCoreApplication::translate("SongBackup",
                                                 "%1: %2 would be deleted (empty in the backup)")
                         .arg(slot, step.pedalRow);
            break;
        case RestoreAction::Leave:
            lines << QCoreApplication::translate(
                         "SongBackup", "%1: %2 stays (empty in the backup; --exact deletes it)")
                         .arg(slot, step.pedalRow);
            break;
        case RestoreAction::Unchanged:
            break;
        }
    }
    lines << QCoreApplication::translate("SongBackup",
                                         "%1 slots to write, %2 to delete, %3 unchanged")
                 .arg(count(RestoreAction::Write))
                 .arg(count(RestoreAction::Empty))
                 .arg(count(RestoreAction::Unchanged) + count(RestoreAction::Leave));
    if (count(RestoreAction::Write) > 0)
        lines << (readBack ? QCoreApplication::translate(
                                 "SongBackup",
                                 "Each song written is read back and compared with its file")
                           : QCoreApplication::translate(
                                 "SongBackup",
                                 "Each song written is checked by the pedal's checksum of each of "
                                 "its blocks (--read-back reads it back whole)"));
    return lines;
}

bool PlanSongRestore(CLooperSongList &songs, const CUSBPort &port, const QString &dir, bool exact,
                     SRestorePlan &plan, QString &error, const SongJobProgressFn &progress)
{
    plan = SRestorePlan();
    plan.dir = dir;
    const SSongFlashLayout *layout = SongLayoutOf(port.identity().modelId);
    if (!layout || songs.count() == 0 || !songs.is_loaded())
    {
        error = SongResultText(layout ? SR_READ_FAILED : SR_NOT_SUPPORTED);
        return false;
    }
    if (!ReadManifestFor(port, songs, dir, plan.manifest, error))
        return false;
    for (const SSongManifestEntry &e : plan.manifest.entries)
        if (!e.empty && !CheckEntryFile(dir, *layout, e, error))
            return false;

    const unsigned n = unsigned(plan.manifest.entries.size());
    unsigned k = 0;
    for (const SSongManifestEntry &e : plan.manifest.entries)
    {
        CSongProgressRelay relay(progress, ++k, n);
        SRestoreStep step;
        step.slot = e.slot;
        step.entry = e;
        step.pedalRow = SongRowText(songs, e.slot);
        const bool holds = HoldsSong(songs, e.slot);
        if (e.empty)
            step.action = !holds ? RestoreAction::Unchanged
                                 : (exact ? RestoreAction::Empty : RestoreAction::Leave);
        else
        {
            int r = SR_OK;
            step.action = PedalHoldsEntry(songs, *layout, e, r, relay.callback())
                              ? RestoreAction::Unchanged
                              : RestoreAction::Write;
            if (r != SR_OK)
            {
                error = QString("%1: %2").arg(SlotName(e.slot), SongResultText(r));
                return false;
            }
        }
        plan.steps.push_back(step);
    }

    // Room, slot by slot in the order of writing: a new song goes into free blocks while the
    // old one is kept, whose blocks come free only once it has been replaced.
    const SongBlockSet &used = songs.used_blocks();
    qint64 free = 0;
    for (quint32 b = 0; b < layout->dataBlockCount && b < used.size(); ++b)
        free += used.test(b) ? 0 : 1;
    for (const SRestoreStep &step : plan.steps)
    {
        CLooperSongBase *store = songs.song(step.slot);
        const qint64 old = store && store->has_song() ? store->get_block_count() : 0;
        if (step.action == RestoreAction::Empty)
            free += old;
        if (step.action != RestoreAction::Write)
            continue;
        const unsigned need =
            BlocksFor(*layout, quint64(step.entry.byteLength - kNativeHeaderBytes));
        if (need > layout->maxSongBlocks)
        {
            error = QCoreApplication::translate(
                        "SongBackup", "%1: '%2' is longer than a song can be: nothing was written")
                        .arg(SlotName(step.slot), step.entry.fileName);
            return false;
        }
        if (qint64(need) > free)
        {
            error =
                QCoreApplication::translate(
                    "SongBackup", "Not enough room on the pedal for the backup (%1 is short of %2 "
                                  "blocks): nothing was written")
                    .arg(SlotName(step.slot))
                    .arg(need - free);
            return false;
        }
        free += old - qint64(need);
    }
    return true;
}

QString SRestoreReport::summary() const
{
    QString text = QCoreApplication::translate("SongBackup",
                                               "Restored %1 songs, %2 slots unchanged, %3 failed.")
                       .arg(written.size())
                       .arg(unchanged.size())
                       .arg(failed.size());
    if (emptied.size() == 1)
        text += QCoreApplication::translate("SongBackup", " %n slot emptied.", nullptr, 1);
    else if (!emptied.empty())
        text += QCoreApplication::translate("SongBackup", " %n slots emptied.", nullptr,
                                            int(emptied.size()));
    if (!written.empty())
        text += readBack
                    ? QCoreApplication::translate("SongBackup",
                                                  " The songs written were read back and compared.")
                    : QCoreApplication::translate("SongBackup",
                                                  " The songs written were checked by the pedal's "
                                                  "checksum of each block.");
    if (stopped)
        text += QCoreApplication::translate(
            "SongBackup", " Stopped before the next slot: restoring again completes it.");
    if (!failed.empty())
    {
        QStringList names;
        for (unsigned slot : failed)
            names << QString::number(slot + 1);
        text += QCoreApplication::translate("SongBackup", " Not restored: slot %1.")
                    .arg(names.join(", "));
        if (!error.isEmpty())
            text += " " + error;
    }
    return text;
}

SRestoreReport RunSongRestore(CLooperSongList &songs, const CUSBPort &port,
                              const SRestorePlan &plan, const SongJobProgressFn &progress,
                              ConversionQuality quality)
{
    SRestoreReport report;
    report.readBack = plan.readBack;
    const SSongFlashLayout *layout = SongLayoutOf(port.identity().modelId);
    const unsigned n = plan.count(RestoreAction::Write) + plan.count(RestoreAction::Empty);
    unsigned k = 0;
    CWave wave;
    for (size_t i = 0; i < plan.steps.size(); ++i)
    {
        const SRestoreStep &step = plan.steps[i];
        if (step.action == RestoreAction::Unchanged || step.action == RestoreAction::Leave)
        {
            if (step.action == RestoreAction::Unchanged && !step.entry.label.isEmpty())
                SetSlotLabel(songs, step.slot, step.entry.label);
            report.unchanged.push_back(step.slot);
            continue;
        }
        if (StopRequested())
        {
            report.stopped = true;
            break;
        }
        CSongProgressRelay relay(progress, ++k, n);
        int r = SR_OK;
        if (!layout)
            r = SR_NOT_SUPPORTED;
        else if (step.action == RestoreAction::Empty)
            r = DeleteSongSlot(songs, step.slot);
        else
        {
            // The sums the written song must give come from the file as it is just before
            // the import (which reads it once more); a file changed since the plan stops here.
            std::vector<quint16> sums;
            QString why;
            if (!plan.readBack && !CheckEntryFile(plan.dir, *layout, step.entry, why, &sums))
            {
                report.error = why;
                r = kSongFileFailed;
            }
            // The file as it is: a native file of this model passes the import unconverted.
            if (r == SR_OK)
                r = ImportSongFromFile(songs, port.identity().modelId, step.slot, wave,
                                       SongEntryFilePath(plan.dir, step.entry), relay.callback(),
                                       quality);
            // Only this slot changed: the next slot's import chooses its blocks from the list
            // as this one left it.
            const int reloaded = r == kSongFileFailed ? int(SR_OK) : songs.reload_slot(step.slot);
            if (r == SR_OK)
                r = reloaded;
            int block = -1;
            if (r == SR_OK && plan.readBack &&
                !PedalHoldsEntry(songs, *layout, step.entry, r, relay.callback()))
            {
                if (r == SR_OK)
                    report.error = QCoreApplication::translate("SongBackup",
                                                               "%1 reads back different from '%2'")
                                       .arg(SlotName(step.slot), step.entry.fileName);
                r = r == SR_OK ? kSongFileFailed : r;
            }
            else if (r == SR_OK && !plan.readBack &&
                     !WrittenSumsMatch(songs, *layout, step.slot,
                                       step.entry.byteLength - kNativeHeaderBytes, sums, r, block))
            {
                if (r == SR_OK)
                    report.error =
                        block >= 0 ? QCoreApplication::translate(
                                         "SongBackup",
                                         "%1: the pedal's checksum of block %2 differs from '%3'")
                                         .arg(SlotName(step.slot))
                                         .arg(block)
                                         .arg(step.entry.fileName)
                                   : QCoreApplication::translate(
                                         "SongBackup", "%1 reads back different from '%2'")
                                         .arg(SlotName(step.slot), step.entry.fileName);
                r = r == SR_OK ? kSongFileFailed : r;
            }
        }
        if (r == SR_OK)
        {
            // The label comes back with the song (tied to the slot's new record).
            if (step.action == RestoreAction::Write && !step.entry.label.isEmpty())
                SetSlotLabel(songs, step.slot, step.entry.label);
            (step.action == RestoreAction::Empty ? report.emptied : report.written)
                .push_back(step.slot);
            continue;
        }
        if (r == SR_STOPPED)
        {
            report.stopped = true;
            break;
        }
        if (report.error.isEmpty())
            report.error = QString("%1: %2").arg(
                SlotName(step.slot),
                r == kSongNotImported ? QCoreApplication::translate("SongBackup", "not imported")
                : r == kSongNotCopied
                    ? QCoreApplication::translate("SongBackup", "no copy of its song could be kept")
                    : SongResultText(r));
        // A failed slot most often means the link is gone; the rest waits for a rerun.
        for (size_t j = i; j < plan.steps.size(); ++j)
            if (plan.steps[j].action == RestoreAction::Write ||
                plan.steps[j].action == RestoreAction::Empty)
                report.failed.push_back(plan.steps[j].slot);
        break;
    }
    return report;
}

bool VerifySongBackup(CLooperSongList &songs, const CUSBPort &port, const QString &dir,
                      QStringList &differences, QString &error, const SongJobProgressFn &progress,
                      bool quick)
{
    differences.clear();
    const SSongFlashLayout *layout = SongLayoutOf(port.identity().modelId);
    if (!layout || songs.count() == 0 || !songs.is_loaded())
    {
        error = SongResultText(layout ? SR_READ_FAILED : SR_NOT_SUPPORTED);
        return false;
    }
    SSongManifest manifest;
    if (!ReadManifestFor(port, songs, dir, manifest, error))
        return false;
    const unsigned n = unsigned(manifest.entries.size());
    unsigned k = 0;
    for (const SSongManifestEntry &e : manifest.entries)
    {
        CSongProgressRelay relay(progress, ++k, n);
        const QString slot = SlotName(e.slot);
        const bool holds = HoldsSong(songs, e.slot);
        if (e.empty)
        {
            if (holds)
                differences << QCoreApplication::translate("SongBackup",
                                                           "%1: %2, empty in the backup")
                                   .arg(slot, SongRowText(songs, e.slot));
            continue;
        }
        QString why;
        if (!CheckEntryFile(dir, *layout, e, why))
        {
            differences << why;
            continue;
        }
        if (!holds)
        {
            differences << QCoreApplication::translate("SongBackup",
                                                       "%1: empty, the backup holds '%2'")
                               .arg(slot, e.fileName);
            continue;
        }
        if (quick && !e.record.isEmpty())
        {
            const KnownSongCheck check =
                ConfirmKnownSong(songs, e.slot, KnownSongOfEntry(dir, e), ConfirmForm::Spanning);
            if (check == KnownSongCheck::QueryFailed)
                differences << QString("%1: %2").arg(slot, SongResultText(SR_READ_FAILED));
            else if (check == KnownSongCheck::Different)
                differences << QString("%1: %2 differs from '%3'")
                                   .arg(slot, SongRowText(songs, e.slot), e.fileName);
            // A file that cannot be read now is compared the long way below.
            if (check != KnownSongCheck::Unreadable)
                continue;
        }
        int r = SR_OK;
        if (!PedalHoldsEntry(songs, *layout, e, r, relay.callback()))
            differences << (r == SR_OK ? QCoreApplication::translate("SongBackup",
                                                                     "%1: %2 differs from '%3'")
                                             .arg(slot, SongRowText(songs, e.slot), e.fileName)
                                       : QString("%1: %2").arg(slot, SongResultText(r)));
    }
    return true;
}
