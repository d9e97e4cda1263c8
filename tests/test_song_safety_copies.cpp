// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// The trash folder of safety copies on its own: keeping, listing, finding and removing
// copies, a copy whose write fails, and the limits by age and size with a fake clock.
#include "support/TestSupport.h"

#include "base/CommonServices.h"
#include "library/SafetyCopies.h"

#include <QCryptographicHash>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <ctime>
#include <memory>

#include <utime.h>

namespace
{
const QDateTime kStart = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

SSongManifestEntry Entry(unsigned slot, const QString &rowText)
{
    SSongManifestEntry e;
    e.slot = slot;
    e.rowText = rowText;
    e.modelId = 10002;
    e.modelName = "TEMPO BOX";
    return e;
}

// Every folder in the trash, hidden ones too.
QStringList Folders(const QString &dir)
{
    return QDir(dir).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

struct STrash
{
    STrash()
    {
        copies = std::make_unique<CSafetyCopies>(tmp.path() + "/trash");
        copies->m_clock = [this] { return clock; };
        copies->m_diskFull = [this] { return full; };
        // Setting up must not prune what the test adds.
        copies->m_limits.days = 100000;
        copies->m_limits.maxBytes = qint64(1) << 50;
    }
    // A copy of `size` bytes whose contents depend on `song` only, taken `ageDays` before
    // kStart + 100 days.
    QString addAged(double ageDays, int size, int song)
    {
        clock = kStart.addDays(100).addSecs(qint64(-ageDays * 86400));
        SSafetyCopy c;
        QString error;
        const QByteArray bytes(size, char('A' + song));
        if (!copies->add(bytes, Entry(0, "Song 001"), &c, error))
            qWarning() << error;
        return c.id;
    }

    QTemporaryDir tmp;
    std::unique_ptr<CSafetyCopies> copies;
    QDateTime clock = kStart;
    bool full = false;
};

QStringList Ids(const QList<SSafetyCopy> &copies)
{
    QStringList ids;
    for (const SSafetyCopy &c : copies)
        ids << c.id;
    return ids;
}
} // namespace

class TestSongSafetyCopies : public QObject
{
    Q_OBJECT
private slots:
    void init() { TestPrompts().clear(); }

    void keepsListsFindsAndRemoves()
    {
        STrash t;
        const QByteArray bytes("RIFF....WAVEfmt the song");
        SSafetyCopy added;
        QString error;
        QVERIFY2(t.copies->add(bytes, Entry(4, "Song 005 -- (1.00  MB)"), &added, error),
                 qPrintable(error));
        QCOMPARE(added.id, kStart.toLocalTime().toString("yyyyMMdd-HHmmss") + "-005");

        const QList<SSafetyCopy> listed = t.copies->list();
        QCOMPARE(listed.size(), 1);
        const SSafetyCopy &c = listed.first();
        QCOMPARE(c.id, added.id);
        QCOMPARE(c.entry.slot, 4u);
        QCOMPARE(c.entry.rowText, QString("Song 005 -- (1.00  MB)"));
        QCOMPARE(c.entry.date, kStart);
        QCOMPARE(c.entry.modelId, 10002u);
        QCOMPARE(c.entry.modelName, QString("TEMPO BOX"));
        QCOMPARE(c.entry.byteLength, qint64(bytes.size()));
        // SHA-256 of the bytes, worked out independently.
        QCOMPARE(c.entry.sha256,
                 QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        QFile file(c.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes);
        // The folder is a backup folder of one song: the backup reader accepts it.
        SSongManifest manifest;
        QVERIFY(ReadSongManifest(c.dir, manifest, error));
        QCOMPARE(manifest.entries.size(), 1);

        SSafetyCopy found;
        QVERIFY(t.copies->find(added.id, found));
        QCOMPARE(found.filePath(), c.filePath());
        QVERIFY(!t.copies->find("../" + added.id, found));
        QVERIFY(!t.copies->find("nope", found));

        QVERIFY(t.copies->remove(added.id));
        QVERIFY(t.copies->list().isEmpty());
        QVERIFY(Folders(t.copies->dir()).isEmpty());
        QVERIFY(!t.copies->remove(added.id));
    }

    void newestFirstAndUniqueIds()
    {
        STrash t;
        const QString older = t.addAged(2, 10, 0);
        const QString newest = t.addAged(1, 10, 1);
        const QString sameSecond = t.addAged(1, 10, 2);
        QVERIFY(sameSecond != newest);
        QCOMPARE(Ids(t.copies->list()), (QStringList{sameSecond, newest, older}));
    }

    // A write that stops half way (a full disk) or a file that reads back differently:
    // false with a reason, nothing listed, nothing left in the trash.
    void failedWriteLeavesNothing_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addRow("disk full half way") << 0;
        QTest::addRow("write refused") << 1;
        QTest::addRow("bytes changed on the way") << 2;
    }
    void failedWriteLeavesNothing()
    {
        QFETCH(int, mode);
        STrash t;
        t.copies->m_write = [mode](QFileDevice &file, const char *data, qint64 n) -> qint64
        {
            if (mode == 0)
            {
                file.write(data, n / 2);
                return -1;
            }
            if (mode == 1)
                return -1;
            QByteArray changed(data, int(n));
            changed[3] = char(changed[3] ^ 1);
            return file.write(changed);
        };
        SSafetyCopy added;
        QString error;
        QVERIFY(!t.copies->add(QByteArray(4096, 'x'), Entry(0, "Song 001"), &added, error));
        QVERIFY(!error.isEmpty());
        QVERIFY(t.copies->list().isEmpty());
        QCOMPARE(Folders(t.copies->dir()), QStringList());
    }

    // What a crash can leave: an unfinished copy, a copy whose file was cut short, a folder
    // with a damaged manifest. None is listed.
    void listsOnlyWholeCopies()
    {
        STrash t;
        const QString good = t.addAged(1, 100, 0);
        const QString cut = t.addAged(1, 100, 1);
        QDir trash(t.copies->dir());
        QFile::resize(trash.filePath(cut + "/Song 001.wav"), 50);
        QVERIFY(trash.mkpath(".partial-20260301-120000-001"));
        QVERIFY(trash.mkpath("broken"));
        QFile manifest(trash.filePath("broken/pendrel-backup.json"));
        QVERIFY(manifest.open(QIODevice::WriteOnly));
        manifest.write("{ not json");
        manifest.close();
        QCOMPARE(Ids(t.copies->list()), QStringList{good});

        // Pruning clears what a program that ended during a copy left, once it is an hour
        // old; a copy being written right now by another program stays.
        QVERIFY(trash.mkpath(".partial-old"));
        const QByteArray old = trash.filePath(".partial-old").toLocal8Bit();
        struct utimbuf times = {std::time(nullptr) - 7200, std::time(nullptr) - 7200};
        QCOMPARE(utime(old.constData(), &times), 0);
        t.copies->prune();
        QVERIFY(!trash.exists(".partial-old"));
        QVERIFY(trash.exists(".partial-20260301-120000-001"));
    }

    // Ages in days before "now", sizes in bytes, song tags (same tag, same SHA-256); the
    // limits; which copies stay (indices, as added).
    void prune_data()
    {
        QTest::addColumn<QList<double>>("ages");
        QTest::addColumn<QList<int>>("sizes");
        QTest::addColumn<QList<int>>("songs");
        QTest::addColumn<int>("days");
        QTest::addColumn<int>("maxBytes");
        QTest::addColumn<bool>("diskFull");
        QTest::addColumn<QList<int>>("kept");

        const QList<double> ages{40, 31, 29.9, 10, 1};
        const QList<int> small{10, 10, 10, 10, 10};
        const QList<int> distinct{0, 1, 2, 3, 4};
        QTest::addRow("age: past 30 days go")
            << ages << small << distinct << 30 << 1000 << false << QList<int>{2, 3, 4};
        QTest::addRow("age: the setting's days")
            << ages << small << distinct << 5 << 1000 << false << QList<int>{4};
        QTest::addRow("size: oldest first until it fits")
            << QList<double>{20, 15, 12, 8} << QList<int>{40, 30, 20, 10} << distinct << 30 << 35
            << false << QList<int>{2, 3};
        QTest::addRow("size: exactly at the limit stays")
            << QList<double>{20, 15} << QList<int>{20, 15} << distinct << 30 << 35 << false
            << QList<int>{0, 1};
        // Younger than 7 days and the only copy of its song: spared, the older ones go.
        QTest::addRow("7 days: a young only copy is spared")
            << QList<double>{6, 3, 8, 1} << QList<int>{40, 40, 40, 40} << distinct << 30 << 50
            << false << QList<int>{0, 1, 3};
        // Between 6 and 7 days old: still young.
        QTest::addRow("7 days: six and a half days is young")
            << QList<double>{6.5, 8, 1} << QList<int>{40, 40, 40} << distinct << 30 << 50 << false
            << QList<int>{0, 2};
        QTest::addRow("7 days: nothing but young only copies")
            << QList<double>{6, 3, 1} << QList<int>{40, 40, 40} << distinct << 30 << 50 << false
            << QList<int>{0, 1, 2};
        // A young copy with a twin is not the only one: the older twin goes, then the
        // younger one is the only one left and is spared.
        QTest::addRow("7 days: a young copy with a twin")
            << QList<double>{5, 4, 2} << QList<int>{40, 40, 40} << QList<int>{0, 0, 1} << 30 << 50
            << false << QList<int>{1, 2};
        QTest::addRow("7 days: a full disk spares nothing")
            << QList<double>{6, 3, 1} << QList<int>{40, 40, 40} << distinct << 30 << 50 << true
            << QList<int>{2};
        QTest::addRow("7 days: not past the age limit though")
            << QList<double>{31, 6} << QList<int>{10, 10} << distinct << 30 << 1000 << false
            << QList<int>{1};
    }
    void prune()
    {
        QFETCH(QList<double>, ages);
        QFETCH(QList<int>, sizes);
        QFETCH(QList<int>, songs);
        QFETCH(int, days);
        QFETCH(int, maxBytes);
        QFETCH(bool, diskFull);
        QFETCH(QList<int>, kept);

        STrash t;
        QStringList ids;
        for (int i = 0; i < ages.size(); ++i)
            ids << t.addAged(ages[i], sizes[i], songs[i]);
        t.clock = kStart.addDays(100);
        t.full = diskFull;
        t.copies->m_limits.days = days;
        t.copies->m_limits.maxBytes = maxBytes;
        const int removed = t.copies->prune();

        QStringList expected;
        for (int i : kept)
            expected << ids[i];
        QStringList got = Ids(t.copies->list());
        expected.sort();
        got.sort();
        QCOMPARE(got, expected);
        QCOMPARE(removed, ages.size() - kept.size());
    }

    // The disk counts as full below 64 MiB free: then young only copies go too.
    void diskFullThreshold_data()
    {
        QTest::addColumn<qint64>("freeMiB");
        QTest::addColumn<bool>("spared");
        QTest::addRow("63 MiB free") << qint64(63) << false;
        QTest::addRow("65 MiB free") << qint64(65) << true;
    }
    void diskFullThreshold()
    {
        QFETCH(qint64, freeMiB);
        QFETCH(bool, spared);
        STrash t;
        t.copies->m_diskFull = nullptr;
        t.copies->m_freeBytes = [freeMiB] { return freeMiB * 1024 * 1024; };
        const QString older = t.addAged(3, 40, 0);
        const QString newer = t.addAged(1, 40, 1);
        t.clock = kStart.addDays(100);
        t.copies->m_limits.maxBytes = 50;
        t.copies->prune();
        QCOMPARE(Ids(t.copies->list()), spared ? (QStringList{newer, older}) : QStringList{newer});
    }

    // A copy whole but for its rename, as a crash just before it leaves it: not offered.
    void completePartialNotListed()
    {
        STrash t;
        const QString id = t.addAged(1, 100, 0);
        QDir trash(t.copies->dir());
        QVERIFY(trash.rename(id, ".partial-" + id));
        QCOMPARE(Ids(t.copies->list()), QStringList());
        SSafetyCopy found;
        QVERIFY(!t.copies->find(".partial-" + id, found));
    }

    // Each new copy applies the limits too.
    void addPrunes()
    {
        STrash t;
        t.addAged(40, 10, 0);
        t.copies->m_limits.days = 30;
        t.addAged(0, 10, 1);
        QCOMPARE(t.copies->list().size(), 1);
    }

    void limitsFromSettings()
    {
        SSafetyCopyLimits defaults = SafetyCopyLimitsFromSettings();
        QCOMPARE(defaults.days, 30);
        QCOMPARE(defaults.maxBytes, 2048ll * 1024 * 1024);
        QCOMPARE(defaults.protectDays, 7);
        QVERIFY(SafetyCopiesEnabled());

        WriteConfig(kSafetyCopyDaysKey, "3");
        WriteConfig(kSafetyCopyMaxMiBKey, "10");
        SetSafetyCopiesEnabled(false);
        const SSafetyCopyLimits set = SafetyCopyLimitsFromSettings();
        QCOMPARE(set.days, 3);
        QCOMPARE(set.maxBytes, 10ll * 1024 * 1024);
        QVERIFY(!SafetyCopiesEnabled());

        // Nonsense falls back to the defaults.
        WriteConfig(kSafetyCopyDaysKey, "-1");
        WriteConfig(kSafetyCopyMaxMiBKey, "lots");
        const SSafetyCopyLimits bad = SafetyCopyLimitsFromSettings();
        QCOMPARE(bad.days, 30);
        QCOMPARE(bad.maxBytes, 2048ll * 1024 * 1024);
        SetSafetyCopiesEnabled(true);
        WriteConfig(kSafetyCopyDaysKey, "");
        WriteConfig(kSafetyCopyMaxMiBKey, "");
    }
};

PENDREL_TEST_MAIN(TestSongSafetyCopies)
#include "test_song_safety_copies.moc"
