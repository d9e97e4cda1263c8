// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// pendrel-cli label, list --long and the song library's uses from the terminal, against a
// simulated TEMPO BOX: labels kept across runs and into backups, an incremental backup that
// reads only what changed, a quick verify.
#include "support/SimProcess.h"
#include "support/TestSupport.h"
#include "support/WaveFixtures.h"

#include "library/SongManifest.h"

#include <QDir>
#include <QFile>

using namespace WaveFixture;

class TestSongLibraryCli : public QObject
{
    Q_OBJECT

    QProcess m_sim;
    QString m_socket, m_log;

    SCliRun Cli(const QStringList &args)
    {
        return RunCli(args, m_socket, TestDir() + "/home", 60000, false, {});
    }
    QString File(const QString &name) const { return TestDir() + "/" + name; }
    static QStringList Lines(const QString &text) { return text.split('\n', Qt::SkipEmptyParts); }
    int Reads() const { return CountLogLines(m_log, "(read)"); }
    int Exchanges() const { return CountLogLines(m_log, "pendrel-pedal-sim: frame of"); }

private slots:
    void initTestCase()
    {
        m_socket = File("pedal.sock");
        m_log = File("pedal.log");
        QVERIFY(StartSimLogged(m_sim, {"--model", "10002", "--socket", m_socket}, m_socket, m_log));
        // Two seconds of the pedal's own format.
        QFile wav(File("two.wav"));
        QVERIFY(wav.open(QIODevice::WriteOnly));
        wav.write(SimpleWav(1, 1, 46875, 24, QByteArray(3 * 93750, '\x11')));
        wav.close();
        QCOMPARE(Cli({"import", "1", File("two.wav")}).exitCode, 0);
        QCOMPARE(Cli({"import", "3", File("two.wav")}).exitCode, 0);
    }
    void cleanupTestCase() { StopSim(m_sim); }

    void labelAndLongList()
    {
        SCliRun run = Cli({"label", "1", "Verse riff"});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY2(run.err.contains("'Song 001 -- (0.27  MB)' is labelled 'Verse riff'"),
                 qPrintable(run.err));

        run = Cli({"list"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(Lines(run.out).mid(0, 3),
                 (QStringList{"Song 001 -- (0.27  MB)", "Song 002 -- (Empty)",
                              "Song 003 -- (0.27  MB)"}));
        run = Cli({"list", "--long"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(Lines(run.out).size(), 30);
        QCOMPARE(Lines(run.out).mid(0, 3),
                 (QStringList{"Song 001 -- (0.27  MB)  0:02.0  Verse riff", "Song 002 -- (Empty)",
                              "Song 003 -- (0.27  MB)  0:02.0"}));

        QCOMPARE(Cli({"label", "1"}).exitCode, 0);
        QCOMPARE(Lines(Cli({"list", "--long"}).out).first(),
                 QString("Song 001 -- (0.27  MB)  0:02.0"));
        QCOMPARE(Cli({"label", "1", "Verse riff"}).exitCode, 0);

        run = Cli({"label", "2", "nothing"});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("'Song 002 -- (Empty)' holds no song to label"),
                 qPrintable(run.err));
        QCOMPARE(Cli({"label", "31", "x"}).exitCode, 2);
        QCOMPARE(Cli({"label"}).exitCode, 2);
        QCOMPARE(Cli({"list", "--wide"}).exitCode, 2);
    }

    // The second backup of an unchanged pedal reads no song; the label is in the manifest;
    // --quick verifies without reading; --full reads all again.
    void incrementalBackup()
    {
        const QString dir = File("backup");
        SCliRun run = Cli({"backup", dir});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        SSongManifest manifest;
        QString error;
        QVERIFY(ReadSongManifest(dir, manifest, error));
        QCOMPARE(manifest.entry(0)->label, QString("Verse riff"));
        QVERIFY(!manifest.entry(0)->record.isEmpty());

        int before = Reads();
        run = Cli({"backup", dir});
        QCOMPARE(run.exitCode, 3); // a folder holding a backup is replaced only with --yes
        run = Cli({"backup", dir, "--yes"});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY2(run.err.contains("Backed up 0 songs"), qPrintable(run.err));
        QVERIFY2(run.err.contains("2 unchanged songs confirmed by the pedal; their files were "
                                  "kept"),
                 qPrintable(run.err));
        const int listReads = Reads() - before;

        before = Reads();
        run = Cli({"verify", dir, "--quick"});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(Reads() - before, listReads / 2);

        before = Reads();
        run = Cli({"verify", dir});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY(Reads() - before > 20 + listReads / 2);

        run = Cli({"backup", dir, "--yes", "--full"});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY2(run.err.contains("Backed up 2 songs"), qPrintable(run.err));
    }

    // A verb does not check again the list it has just loaded: a delete costs what the list
    // does and a few exchanges of its own, not one more for each of the 30 slots.
    void verbTrustsTheListItLoaded()
    {
        int before = Exchanges();
        QCOMPARE(Cli({"list"}).exitCode, 0);
        const int list = Exchanges() - before;
        before = Exchanges();
        const SCliRun run = Cli({"delete", "3", "--yes"});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        const int own = Exchanges() - before - list;
        qInfo("list %d, delete %d more", list, own);
        QVERIFY2(own < 30, qPrintable(QString::number(own)));
        QCOMPARE(Cli({"import", "3", File("two.wav")}).exitCode, 0);
    }
};

PENDREL_TEST_MAIN(TestSongLibraryCli)
#include "test_song_library_cli.moc"
