// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "songs/SongJournal.h"

#include "base/CommonServices.h"
#include "base/Locations.h"
#include "device/DeviceModels.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace
{
// FromJson refuses any other number, so a journal written under a different format is reported as
// damaged rather than misread.
constexpr int kFormat = 1;
// Far beyond what any pedal's record or song takes: anything larger is not a journal.
constexpr int kMaxRecordBytes = 4096;
// Bounds the parse loop in FromJson, before the layout of a pedal is known; FitsLayout applies the
// tighter limit.
constexpr int kMaxJournalBlocks = 4096;
constexpr qint64 kMaxJournalFileBytes = 1 << 20;
} // namespace

namespace SongJournal
{
QString Path()
{
    return Locations::DataDir() + "song-journal.json";
}

// The keys and types must stay in step with FromJson. Records become hex text, and each block a
// list of three numbers in fixed order: block 5 with 65536 bytes and sum 4660 is [5,65536,4660].
QByteArray ToJson(const SSongJournal &journal)
{
    QJsonObject root;
    root["format"] = kFormat;
    root["kind"] = journal.kind == SSongJournal::Import ? "import" : "delete";
    // A double holds every 32-bit value exactly, while an int would turn a model above 2147483647
    // negative, which Whole() refuses on reading.
    root["model"] = double(journal.modelId);
    root["slot"] = int(journal.slot);
    root["oldRecord"] = QString::fromLatin1(journal.oldRecord.toHex());
    root["newRecord"] = QString::fromLatin1(journal.newRecord.toHex());
    QJsonArray blocks;
    for (const SJournalBlock &b : journal.blocks)
        blocks.append(QJsonArray{int(b.block), double(b.length), int(b.sum)});
    root["blocks"] = blocks;
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

bool Write(const SSongJournal &journal, QString &error)
{
    return SaveWholeFile(Path(), ToJson(journal), error);
}

bool Write(const SSongJournal &journal)
{
    QString error;
    return Write(journal, error);
}

bool CanWrite(qint64 bytes, QString &error)
{
    // A folder or a pipe in the journal's place would refuse it only after the data phase.
    if (IsLink(Path()))
    {
        error = LinkRefusedText(Path());
        return false;
    }
    if (!IsRegularOrMissing(Path()))
    {
        error = WriteFailedText(
            Path(), QCoreApplication::translate("Songs", "it is not a regular file; move it away"));
        return false;
    }
    // The probe lies beside the journal, so it meets the same folder and disk while a journal
    // already waiting there stays untouched.
    const QString probe = Path() + ".probe";
    // At least one byte is written, even when `bytes` is 0 or less.
    const bool ok = SaveWholeFile(probe, QByteArray(int(qMax<qint64>(bytes, 1)), ' '), error);
    QFile::remove(probe);
    // The user is told about the journal, not the probe that stood in for it.
    error.replace(QDir::toNativeSeparators(probe), QDir::toNativeSeparators(Path()));
    return ok;
}

namespace
{
// A whole number in a JSON number within 0..max.
bool Whole(const QJsonValue &value, double max, quint32 &out)
{
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    // The range comes first because converting an out-of-range double to quint32 is undefined;
    // written as a negated test, it refuses NaN too. The round trip then refuses fractions: 2.5
    // becomes 2, which differs. `max` must therefore not exceed 4294967295.
    if (!(d >= 0 && d <= max) || d != double(quint32(d)))
        return false;
    out = quint32(d);
    return true;
}

bool HexRecord(const QJsonValue &value, QByteArray &out)
{
    if (!value.isString())
        return false;
    const QString text = value.toString();
    // Two digits make a byte, so the limit is 8192 characters. An empty text passes and gives an
    // empty record, as a delete's new record needs.
    if (text.size() % 2 != 0 || text.size() > 2 * kMaxRecordBytes)
        return false;
    // QByteArray::fromHex skips characters that are not hex digits, which would silently shorten a
    // damaged record, so they are refused here.
    for (QChar c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    out = QByteArray::fromHex(text.toLatin1());
    return true;
}
} // namespace

bool FromJson(const QByteArray &json, SSongJournal &journal, QString &error)
{
    // Set ahead of the checks so that each early return carries it; cleared once the whole journal
    // has passed.
    error = QCoreApplication::translate("SongJournal", "damaged");
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject())
        return false;
    const QJsonObject root = doc.object();
    quint32 n = 0;
    if (!Whole(root["format"], 1e6, n) || n != kFormat)
        return false;
    const QString kind = root["kind"].toString();
    if (kind != "import" && kind != "delete")
        return false;
    // Filled in locally and copied out at the end, so a refused text leaves the caller's journal
    // as it was.
    SSongJournal j;
    j.kind = kind == "import" ? SSongJournal::Import : SSongJournal::Delete;
    if (!Whole(root["model"], 4294967295.0, j.modelId) || !Whole(root["slot"], 65535, n))
        return false;
    j.slot = n;
    if (!HexRecord(root["oldRecord"], j.oldRecord) || !HexRecord(root["newRecord"], j.newRecord))
        return false;
    if (!root["blocks"].isArray())
        return false;
    const QJsonArray blocks = root["blocks"].toArray();
    if (blocks.size() > kMaxJournalBlocks)
        return false;
    for (const QJsonValue &v : blocks)
    {
        const QJsonArray a = v.toArray();
        quint32 block = 0, length = 0, sum = 0;
        // The size is tested before the elements are used. A value that is no array gives an empty
        // one from toArray() and is refused as well.
        if (!v.isArray() || a.size() != 3 || !Whole(a[0], 65535, block) ||
            !Whole(a[1], 4294967295.0, length) || !Whole(a[2], 65535, sum))
            return false;
        j.blocks.append(SJournalBlock{quint16(block), length, quint16(sum)});
    }
    // An import's fingerprints are what ties it to the pedal it was written for.
    if (j.kind == SSongJournal::Import && (j.newRecord.isEmpty() || j.blocks.isEmpty()))
        return false;
    // An empty new record is what a delete means; its block list may be empty.
    if (j.kind == SSongJournal::Delete && !j.newRecord.isEmpty())
        return false;
    journal = j;
    error.clear();
    return true;
}

bool FitsLayout(const SSongJournal &journal, const SSongFlashLayout &layout, unsigned slotCount,
                unsigned recordBytes, QString &error)
{
    error = QCoreApplication::translate("SongJournal", "it does not fit this pedal");
    if (journal.slot >= slotCount || recordBytes == 0)
        return false;
    // An empty old record is allowed: the slot showed no song before the change.
    if (!journal.oldRecord.isEmpty() && unsigned(journal.oldRecord.size()) != recordBytes)
        return false;
    if (journal.kind == SSongJournal::Import &&
        (unsigned(journal.newRecord.size()) != recordBytes ||
         unsigned(journal.blocks.size()) > layout.maxSongBlocks))
        return false;
    // Block numbers count from 0, so one equal to dataBlockCount is already outside, while a
    // length equal to blockSize is a full block and fits.
    for (const SJournalBlock &b : journal.blocks)
        if (b.block >= layout.dataBlockCount || b.length > layout.blockSize)
            return false;
    error.clear();
    return true;
}

bool Read(SSongJournal &journal, QString &error)
{
    error.clear();
    COwnFile file;
    // exists() follows links and is false for a dangling one, so the link itself is asked about
    // too; it then goes on to OpenOwnFile instead of passing for no journal. False with an empty
    // `error` means there is none.
    if (!QFileInfo::exists(Path()) && !QFileInfo(Path()).isSymLink())
        return false;
    if (!OpenOwnFile(Path(), file, kMaxJournalFileBytes, error))
        return false;
    QString why;
    if (!FromJson(file.read(kMaxJournalFileBytes), journal, why))
    {
        error = QCoreApplication::translate("SongJournal", "'%1' is %2")
                    .arg(QDir::toNativeSeparators(Path()), why);
        return false;
    }
    return true;
}

bool Read(SSongJournal &journal)
{
    QString error;
    return Read(journal, error);
}

bool Pending()
{
    // The same test as in Read, without parsing: a journal that is damaged or cannot be opened
    // counts as pending too.
    return QFileInfo::exists(Path()) || QFileInfo(Path()).isSymLink();
}

void Discard()
{
    QFile::remove(Path());
}

QString Describe(const SSongJournal &journal)
{
    // Slots count from 0 but are shown from 1 with at least three digits: slot 1 is "Song 002".
    const QString song = QString::asprintf("Song %.3u", journal.slot + 1);
    return journal.kind == SSongJournal::Import
               ? QCoreApplication::translate("SongJournal",
                                             "The last import into %1 was interrupted.")
                     .arg(song)
               : QCoreApplication::translate("SongJournal",
                                             "The last delete of %1 was interrupted.")
                     .arg(song);
}
} // namespace SongJournal
