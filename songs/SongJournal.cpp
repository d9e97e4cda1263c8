#include "songs/SongJournal.h"

#include "base/Locations.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace
{
constexpr int kFormat = 1;
} // namespace

namespace SongJournal
{
QString Path()
{
    return Locations::DataDir() + "song-journal.json";
}

bool Write(const SSongJournal &journal)
{
    QJsonObject root;
    root["format"] = kFormat;
    root["kind"] = journal.kind == SSongJournal::Import ? "import" : "delete";
    root["model"] = double(journal.modelId);
    root["slot"] = int(journal.slot);
    root["oldRecord"] = QString::fromLatin1(journal.oldRecord.toHex());
    root["newRecord"] = QString::fromLatin1(journal.newRecord.toHex());
    QJsonArray blocks;
    for (const SJournalBlock &b : journal.blocks)
        blocks.append(QJsonArray{int(b.block), double(b.length), int(b.sum)});
    root["blocks"] = blocks;

    QSaveFile file(Path());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = QJsonDocument(root).toJson(QJsonDocument::Compact);
    return file.write(text) == text.size() && file.commit();
}

bool Read(SSongJournal &journal)
{
    QFile file(Path());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QJsonObject root = QJsonDocument::fromJson(file.read(1 << 20)).object();
    if (root["format"].toInt() != kFormat)
        return false;
    const QString kind = root["kind"].toString();
    if (kind != "import" && kind != "delete")
        return false;
    SSongJournal j;
    j.kind = kind == "import" ? SSongJournal::Import : SSongJournal::Delete;
    j.modelId = quint32(root["model"].toDouble());
    j.slot = unsigned(root["slot"].toInt(-1));
    j.oldRecord = QByteArray::fromHex(root["oldRecord"].toString().toLatin1());
    j.newRecord = QByteArray::fromHex(root["newRecord"].toString().toLatin1());
    for (const QJsonValue &v : root["blocks"].toArray())
    {
        const QJsonArray a = v.toArray();
        if (a.size() != 3)
            return false;
        j.blocks.append(
            SJournalBlock{quint16(a[0].toInt()), quint32(a[1].toDouble()), quint16(a[2].toInt())});
    }
    if (j.kind == SSongJournal::Import && j.newRecord.isEmpty())
        return false;
    journal = j;
    return true;
}

bool Pending()
{
    return QFile::exists(Path());
}

void Discard()
{
    QFile::remove(Path());
}

QString Describe(const SSongJournal &journal)
{
    const QString song = QString::asprintf("Song %.3u", journal.slot + 1);
    return journal.kind == SSongJournal::Import
               ? QString("The last import into %1 was interrupted.").arg(song)
               : QString("The last delete of %1 was interrupted.").arg(song);
}
} // namespace SongJournal
