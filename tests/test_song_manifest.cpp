// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// The backup folder's manifest: its JSON, what damage is refused, the file checks.
#include "support/TestSupport.h"

#include "library/SongManifest.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace
{
// A manifest as a person would write it from the format: slot 1 with a song, slot 2 empty.
const char kManifestText[] = R"json({
  "formatVersion": 1,
  "modelId": 10002,
  "modelName": "TEMPO BOX",
  "firmwareVersion": 16909060,
  "date": "2026-12-21T10:00:00Z",
  "slots": [
    {"slot": 1, "empty": false, "file": "Song 001.wav", "bytes": 3,
     "sha256": "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
     "rowText": "Song 001 -- (0.00  MB)"},
    {"slot": 2, "empty": true}
  ]
})json";

// A failed check in here returns from this helper alone: the test is marked failed, but its caller
// carries on.
void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}
} // namespace

// The tests share no state: each that needs a valid manifest parses kManifestText anew, and the
// file tests work in a temporary folder of their own.
class TestSongManifest : public QObject
{
    Q_OBJECT

private slots:
    void readsTheFormat()
    {
        SSongManifest m;
        QString error;
        QVERIFY2(SongManifestFromJson(kManifestText, m, error), qPrintable(error));
        QCOMPARE(m.modelId, 10002u);
        QCOMPARE(m.modelName, QString("TEMPO BOX"));
        // 16909060 = 1 * 16777216 + 2 * 65536 + 3 * 256 + 4, which is 0x01020304.
        QCOMPARE(m.firmwareVersion, 0x01020304u);
        QCOMPARE(m.date, QDateTime(QDate(2026, 12, 21), QTime(10, 0), Qt::UTC));
        QCOMPARE(m.entries.size(), 2);
        // Slots count from 1 in the JSON and from 0 in the struct, so "slot": 1 becomes 0.
        QCOMPARE(m.entries[0].slot, 0u);
        QVERIFY(!m.entries[0].empty);
        QCOMPARE(m.entries[0].fileName, QString("Song 001.wav"));
        QCOMPARE(m.entries[0].byteLength, qint64(3));
        // Ties the hash in the text to the three bytes "abc", which entryFile writes as the good
        // song file.
        QCOMPARE(m.entries[0].sha256, Sha256Hex("abc"));
        QVERIFY(m.entries[1].empty);
        // entry() takes the zero-based slot. A slot listed as empty gives an entry with empty set;
        // a slot that is not listed, index 2 here, gives null.
        QVERIFY(m.entry(1) && m.entry(1)->empty);
        QVERIFY(!m.entry(2));
    }

    // What is written reads back as it was, per-entry origin included.
    void writesWhatItReads()
    {
        SSongManifest m;
        QString error;
        QVERIFY(SongManifestFromJson(kManifestText, m, error));
        // The second entry gets a date and model unlike those at the top of the manifest, so a
        // reader that filled in the top values would be caught.
        m.entries[1].date = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
        m.entries[1].modelId = 10003;
        m.entries[1].modelName = "SMALL CYCLE";
        SSongManifest back;
        QVERIFY2(SongManifestFromJson(SongManifestToJson(m), back, error), qPrintable(error));
        // Equal texts alone would not show a field that the writer leaves out both times, hence
        // the two checks on the struct below.
        QCOMPARE(SongManifestToJson(back), SongManifestToJson(m));
        QCOMPARE(back.entries[1].modelId, 10003u);
        QCOMPARE(back.entries[1].date, m.entries[1].date);
    }

    void refusesDamage_data()
    {
        QTest::addColumn<QByteArray>("text");
        const QByteArray good(kManifestText);
        // Replaces every match of `from` in a copy of the good text. A pattern that matches
        // nothing leaves the text valid, and refusesDamage then fails on that row, so keep these
        // strings in step with kManifestText.
        auto with = [&](const char *from, const char *to)
        {
            QByteArray t = good;
            t.replace(from, to);
            return t;
        };
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("cut short") << good.left(good.size() / 2);
        QTest::newRow("array") << QByteArray("[1,2]");
        QTest::newRow("newer version") << with("\"formatVersion\": 1", "\"formatVersion\": 2");
        QTest::newRow("no model") << with("\"modelId\": 10002,", "");
        QTest::newRow("no slots") << with("\"slots\"", "\"slotz\"");
        QTest::newRow("slot twice") << with("\"slot\": 2", "\"slot\": 1");
        QTest::newRow("slot 0") << with("\"slot\": 2", "\"slot\": 0");
        QTest::newRow("path out of the folder") << with("Song 001.wav", "../Song 001.wav");
        QTest::newRow("absolute path") << with("Song 001.wav", "/etc/passwd");
        QTest::newRow("short hash") << with("ba7816bf", "ba78");
        QTest::newRow("negative length") << with("\"bytes\": 3", "\"bytes\": -3");
        QTest::newRow("fractional length") << with("\"bytes\": 3", "\"bytes\": 3.5");
        QTest::newRow("no length") << with("\"bytes\": 3,", "");
    }
    void refusesDamage()
    {
        QFETCH(QByteArray, text);
        SSongManifest m;
        // A marker in the output: a refused text must leave the caller's manifest as it was, not
        // half filled.
        m.modelName = "untouched";
        QString error;
        QVERIFY(!SongManifestFromJson(text, m, error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(m.modelName, QString("untouched"));
    }

    void folderManifest()
    {
        QTemporaryDir dir;
        SSongManifest m;
        QString error;
        QVERIFY(!ReadSongManifest(dir.path(), m, error));
        QVERIFY2(error.contains("holds no pendrel-backup.json"), qPrintable(error));

        WriteFile(QDir(dir.path()).filePath("pendrel-backup.json"), "{ not json");
        QVERIFY(!ReadSongManifest(dir.path(), m, error));
        QVERIFY2(error.contains("is damaged"), qPrintable(error));

        QVERIFY(SongManifestFromJson(kManifestText, m, error));
        // The damaged file from the step above is still in place, so the write has to replace it.
        QVERIFY(WriteSongManifest(dir.path(), m, error));
        SSongManifest back;
        QVERIFY2(ReadSongManifest(dir.path(), back, error), qPrintable(error));
        QCOMPARE(back.entries.size(), 2);
        // QSaveFile leaves nothing else behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"pendrel-backup.json"});
    }

    void entryFile_data()
    {
        QTest::addColumn<QByteArray>("contents"); // null: no file
        QTest::addColumn<QString>("error");
        QTest::newRow("as listed") << QByteArray("abc") << QString();
        QTest::newRow("missing") << QByteArray() << QString("'Song 001.wav' is missing");
        // Same length as "abc", so the size cannot give it away and only the hash can.
        QTest::newRow("one byte changed") << QByteArray("abd") << QString("SHA-256");
        QTest::newRow("longer") << QByteArray("abcd") << QString("has 4 bytes");
        QTest::newRow("empty") << QByteArray("") << QString("has 0 bytes");
    }
    void entryFile()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, error);
        QTemporaryDir dir;
        // A null array means no file at all, while an empty one still writes a file of zero bytes.
        if (!contents.isNull())
            WriteFile(QDir(dir.path()).filePath("Song 001.wav"), contents);
        SSongManifest m;
        QString why;
        QVERIFY(SongManifestFromJson(kManifestText, m, why));
        QByteArray read;
        const bool ok = ReadSongEntryFile(dir.path(), m.entries[0], read, why);
        // The expected error doubles as the expected result: an empty one means that the read must
        // succeed.
        QCOMPARE(ok, error.isEmpty());
        if (ok)
            QCOMPARE(read, QByteArray("abc"));
        else
            QVERIFY2(why.startsWith("Slot 1: ") && why.contains(error), qPrintable(why));
    }

    void fileNames()
    {
        // The name uses slot + 1, padded to three digits: 29 gives 030.
        QCOMPARE(SongFileName(0), QString("Song 001.wav"));
        QCOMPARE(SongFileName(29), QString("Song 030.wav"));
    }
};

PENDREL_TEST_MAIN(TestSongManifest)
#include "test_song_manifest.moc"
