// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// pendrel-cli keeps a copy before it overwrites or deletes a song, and `trash` lists, puts
// back and saves the copies, against pendrel-pedal-sim on a socket.
#include "support/SimProcess.h"
#include "support/TestSupport.h"
#include "support/WaveFixtures.h"

#include <QDir>
#include <QProcess>

using namespace WaveFixture;

namespace
{
QByteArray FileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// 24-bit mono at the pedal's rate: imported without conversion.
QString WriteWav(const QString &path, unsigned frames, unsigned seed)
{
    QByteArray samples;
    for (unsigned i = 0; i < frames * 3; ++i)
        samples += char((i * 37 + seed * 11) & 0xFF);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(SimpleWav(1, 1, 46875, 24, samples));
    return path;
}

QStringList Lines(const QString &text)
{
    return WithoutQtWarnings(text.split('\n', Qt::SkipEmptyParts));
}
} // namespace

class TestSongTrashCli : public QObject
{
    Q_OBJECT

    QProcess m_sim;
    QString m_socket;

    SCliRun Cli(const QStringList &args) { return RunCli(args, m_socket, TestDir() + "/home"); }
    QString File(const QString &name) const { return TestDir() + "/" + name; }
    QStringList TrashIds()
    {
        const SCliRun run = Cli({"trash"});
        QStringList ids;
        for (const QString &line : Lines(run.out))
            ids << line.section(' ', 0, 0);
        return ids;
    }

private slots:
    void initTestCase()
    {
        m_socket = TestDir() + "/pedal.sock";
        QVERIFY(StartSim(m_sim, {"--model", "10002", "--socket", m_socket}, m_socket,
                         QProcess::ForwardedErrorChannel));
    }
    void cleanupTestCase() { StopSim(m_sim); }

    void overwriteDeleteAndPutBack()
    {
        QCOMPARE(Cli({"import", "5", WriteWav(File("a.wav"), 5000, 1)}).exitCode, 0);
        QCOMPARE(Cli({"export", "5", File("a-native.wav"), "--native"}).exitCode, 0);
        const QByteArray original = FileBytes(File("a-native.wav"));
        QVERIFY(TrashIds().isEmpty()); // the slot was empty: nothing to keep

        const SCliRun over = Cli({"import", "5", WriteWav(File("b.wav"), 3000, 2), "--yes"});
        QCOMPARE(over.exitCode, 0);
        QVERIFY2(over.err.contains("as long as an export"), qPrintable(over.err));
        QCOMPARE(Cli({"delete", "5", "--yes"}).exitCode, 0);

        const SCliRun list = Cli({"trash"});
        QCOMPARE(list.exitCode, 0);
        const QStringList lines = Lines(list.out);
        QCOMPARE(lines.size(), 2);
        // Newest first: B (3000 frames) deleted, then A overwritten.
        QVERIFY2(lines[0].contains("  Song 005 -- (0.01  MB)  "), qPrintable(lines[0]));
        QVERIFY2(lines[1].contains("  Song 005 -- (0.01  MB)  "), qPrintable(lines[1]));
        QVERIFY(lines[0].endsWith("TEMPO BOX"));
        const QString idB = lines[0].section(' ', 0, 0);
        const QString idA = lines[1].section(' ', 0, 0);

        // A back into the empty slot: no question, the original bytes.
        QCOMPARE(Cli({"trash", "restore", idA, "5"}).exitCode, 0);
        QCOMPARE(Cli({"export", "5", File("back.wav"), "--native"}).exitCode, 0);
        QCOMPARE(FileBytes(File("back.wav")), original);

        // B over A asks first; with --yes A is kept again before it goes.
        const SCliRun asked = Cli({"trash", "restore", idB, "5"});
        QCOMPARE(asked.exitCode, 3);
        QVERIFY(asked.err.contains("already exist, continue to overwrite the song?"));
        QCOMPARE(Cli({"trash", "restore", idB, "5", "--yes"}).exitCode, 0);
        QCOMPARE(TrashIds().size(), 3);

        // Saved as kept, and as a 48000 Hz file.
        QCOMPARE(Cli({"trash", "export", idA, File("a-again.wav"), "--native"}).exitCode, 0);
        QCOMPARE(FileBytes(File("a-again.wav")), original);
        QCOMPARE(Cli({"trash", "export", idA, File("a-48k.wav")}).exitCode, 0);
        QCOMPARE(ReadLe32(FileBytes(File("a-48k.wav")), 24), 48000u);

        // Without a copy when asked so.
        QCOMPARE(Cli({"--no-safety-copy", "delete", "5", "--yes"}).exitCode, 0);
        QCOMPARE(TrashIds().size(), 3);
    }

    void errors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("text");
        QTest::newRow("unknown id")
            << QStringList{"trash", "restore", "nope", "1"} << 1 << "No safety copy 'nope'";
        QTest::newRow("unknown id, export")
            << QStringList{"trash", "export", "nope", "x.wav"} << 1 << "No safety copy 'nope'";
        QTest::newRow("no slot") << QStringList{"trash", "restore", "x"} << 2 << "Usage:";
        QTest::newRow("slot 0") << QStringList{"trash", "restore", "x", "0"} << 2 << "Usage:";
        QTest::newRow("unknown word") << QStringList{"trash", "empty"} << 2 << "Usage:";
    }
    void errors()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, text);
        const SCliRun run = Cli(args);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.err.contains(text), qPrintable(run.err));
    }
};

PENDREL_TEST_MAIN(TestSongTrashCli)
#include "test_song_trash_cli.moc"
