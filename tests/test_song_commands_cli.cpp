// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// pendrel-cli export, import and delete against pendrel-pedal-sim on a socket.
#include "support/SimProcess.h"
#include "support/TestSupport.h"
#include "support/WaveFixtures.h"

#include "audio/AudioDecoder.h"
#include "audio/CWave.h"
#include "audio/HighQualityConverter.h"

#include <QProcess>
#include <QSettings>

#include <cstring>

using namespace WaveFixture;

namespace
{
// An unreadable file and an empty one both give an empty array, so callers rely on their size or
// content checks to notice a failed read.
QByteArray FileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// 24-bit mono at the pedal's rate: imported without conversion.
QByteArray Samples(unsigned frames, unsigned seed)
{
    QByteArray b;
    // Three bytes make one mono frame. Seed 1 starts with 11, 48, 85 and seed 2 with 22, 59, 96,
    // so songs with different seeds can be told apart by content.
    for (unsigned i = 0; i < frames * 3; ++i)
        b += char((i * 37 + seed * 11) & 0xFF);
    return b;
}
} // namespace

// Qt Test runs the slots in declaration order against one simulator, so what a test leaves in slot
// 1 is still there for the next. The exit codes expected here are 0 for success, 1 for a failed
// operation, 2 for wrong usage and 3 for a declined question.
class TestSongCommandsCli : public QObject
{
    Q_OBJECT

    QProcess m_sim;
    QString m_socket;

    // Without an explicit socket the run goes to the simulator. All runs share one home directory,
    // so a setting stored there reaches every later run.
    SCliRun Cli(const QStringList &args, const QString &socket = QString())
    {
        return RunCli(args, socket.isEmpty() ? m_socket : socket, TestDir() + "/home");
    }

    QString File(const QString &name) const { return TestDir() + "/" + name; }

private slots:
    void initTestCase()
    {
        m_socket = TestDir() + "/pedal.sock";
        // If the simulator does not start, this check fails and Qt Test skips the test functions.
        QVERIFY(StartSim(m_sim, {"--model", "10003", "--socket", m_socket}, m_socket,
                         QProcess::ForwardedErrorChannel));
    }

    void cleanupTestCase() { StopSim(m_sim); }

    void usage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("export without file") << QStringList{"export", "1"};
        QTest::newRow("slot 0") << QStringList{"export", "0", "x.wav"};
        QTest::newRow("slot not a number") << QStringList{"delete", "one"};
        QTest::newRow("unknown flag") << QStringList{"import", "1", "x.wav", "--native"};
        QTest::newRow("unknown quality")
            << QStringList{"import", "1", "x.wav", "--quality", "best"};
        QTest::newRow("quality without value") << QStringList{"export", "1", "x.wav", "--quality"};
        QTest::newRow("quality on delete") << QStringList{"delete", "1", "--quality=high"};
    }
    void usage()
    {
        QFETCH(QStringList, args);
        const SCliRun run = Cli(args);
        QCOMPARE(run.exitCode, 2);
        // The usage text has to be that of the command given: the row with export and 1 must print
        // "Usage: pendrel-cli export".
        QVERIFY2(run.err.contains("Usage: pendrel-cli " + args.first()), qPrintable(run.err));
    }

    void noPedal()
    {
        // The simulator is still running on its own socket; this path differs, so the command
        // finds no pedal.
        const SCliRun run = Cli({"export", "1", File("none.wav")}, TestDir() + "/nothing.sock");
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("No device connected !"), qPrintable(run.err));
        QVERIFY(!QFile::exists(File("none.wav")));
    }

    // One pedal through a whole story: import, refused overwrite, bit-exact backup, export,
    // refused and confirmed delete.
    void songLifecycle()
    {
        // 744 frames give 2232 bytes. The length must fill whole records on the pedal, because
        // zeros padding a partial last record would break the exact size check on the backup.
        const QByteArray first = Samples(186 * 4, 1);
        QVERIFY(WriteBytes(File("first.wav"), SimpleWav(1, 1, 46875, 24, first)));
        QVERIFY(WriteBytes(File("second.wav"), SimpleWav(1, 1, 46875, 24, Samples(186, 2))));

        SCliRun run = Cli({"import", "1", File("first.wav")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY2(run.err.contains("Successful !"), qPrintable(run.err));

        // The second song differs in length and bytes, so the backup comparison further down also
        // proves that the declined import left the first song alone.
        run = Cli({"import", "1", File("second.wav")});
        QCOMPARE(run.exitCode, 3); // declined
        QVERIFY2(run.err.contains("'Song 001 -- (0.00  MB)' already exist, continue to "
                                  "overwrite the song?"),
                 qPrintable(run.err));

        // Slot 1 is still taken here, yet the missing file must be reported with code 1 before any
        // question about overwriting.
        run = Cli({"import", "1", File("missing.wav")});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("does not exist"), qPrintable(run.err));
        QVERIFY2(!run.err.contains("occupied"), qPrintable(run.err));

        run = Cli({"export", "1", File("backup.wav"), "--native"});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY2(run.err.contains("Successful !"), qPrintable(run.err));
        const QByteArray backup = FileBytes(File("backup.wav"));
        // The samples start after a 46-byte header, so 2278 bytes are expected. Offsets 22, 24 and
        // 34 hold the channel count, sample rate and bits per sample.
        QCOMPARE(backup.size(), 46 + first.size());
        QCOMPARE(ReadLe16(backup, 22), quint16(1));
        QCOMPARE(ReadLe32(backup, 24), 46875u);
        QCOMPARE(ReadLe16(backup, 34), quint16(24));
        QCOMPARE(backup.mid(46), first);

        run = Cli({"export", "1", File("song.wav")});
        QCOMPARE(run.exitCode, 0);
        const QByteArray song = FileBytes(File("song.wav"));
        QCOMPARE(ReadLe32(song, 24), 48000u);
        // Going from 46875 to 48000 Hz turns 744 frames into about 762, so this file outgrows the
        // native backup.
        QVERIFY(song.size() > backup.size());

        run = Cli({"delete", "1"});
        QCOMPARE(run.exitCode, 3); // declined
        QVERIFY2(run.err.contains("Continue to delete song 'Song 001 -- (0.00  MB)' ?"),
                 qPrintable(run.err));

        run = Cli({"delete", "1", "--yes"});
        QCOMPARE(run.exitCode, 0);

        run = Cli({"export", "1", File("gone.wav")});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("Slot 1 holds no song"), qPrintable(run.err));
        // A failed export must not leave a file behind, not even an empty one.
        QVERIFY(!QFile::exists(File("gone.wav")));

        // An empty slot takes a song without --yes.
        run = Cli({"import", "1", File("second.wav")});
        QCOMPARE(run.exitCode, 0);
    }

    // --quality (or else the stored setting) picks the conversion of import and export: the
    // pedal gets, and the exported file holds, exactly what that conversion makes.
    void qualityReachesTheConversion_data()
    {
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("quality");
        QTest::newRow("default") << QStringList() << QString() << int(ConversionQuality::Standard);
        QTest::newRow("setting high") << QStringList() << "high" << int(ConversionQuality::High);
        // Both flag rows store the opposite setting, so they pass only if the flag wins over it.
        QTest::newRow("flag high")
            << QStringList{"--quality", "high"} << "standard" << int(ConversionQuality::High);
        QTest::newRow("flag standard")
            << QStringList{"--quality=standard"} << "high" << int(ConversionQuality::Standard);
    }
    void qualityReachesTheConversion()
    {
        QFETCH(QStringList, flags);
        QFETCH(QString, stored);
        QFETCH(int, quality);
        {
            // The inner scope matters: the QSettings destructor writes the file, which must happen
            // before the command starts and reads it. Each row sets the key, so none inherits the
            // value of the row before.
            QSettings settings(TestDir() + "/home/Config.ini", QSettings::IniFormat);
            settings.setValue("/Config/ConversionQuality", stored);
        }
        const QString flac = QString(PENDREL_TEST_DATA_DIR) + "/audio/stereo16.flac";
        // Slot 1 may already hold a song from an earlier test or row, hence --yes.
        SCliRun run = Cli(QStringList{"import", "1", flac, "--yes"} + flags);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY2(run.err.contains("Successful !"), qPrintable(run.err));

        CWave expected;
        QVERIFY(LoadAudioFile(flac, expected));
        // The same conversion is run in this process as a reference, so the test checks which
        // conversion was chosen, not how good it sounds.
        QVERIFY(ConvertWave(expected, 1, 46875, ConversionQuality(quality), nullptr));
        const QByteArray converted(reinterpret_cast<const char *>(expected.Data()),
                                   int(expected.DataSize()));
        run = Cli({"export", "1", File("native.wav"), "--native", "--yes"});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        const QByteArray native = FileBytes(File("native.wav")).mid(46);
        // The loop record keeps whole records: the rest of the last one reads back as zeros.
        QVERIFY(native.startsWith(converted));
        // The prefix check above guarantees that the difference is not negative. When the song
        // fills its last record exactly, both sides are empty and still match.
        QCOMPARE(native.mid(converted.size()), QByteArray(native.size() - converted.size(), '\0'));

        run = Cli(QStringList{"export", "1", File("song.wav"), "--yes"} + flags);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // The export reference starts from the bytes read back from the pedal, trailing zeros
        // included, because those are what the command converts.
        CWave song;
        song.SetFormat(1, 46875, 24);
        // The bytes of native belong to the QByteArray and are read-only, so the wave gets its own
        // heap buffer, which is not freed here.
        uchar *copy = new uchar[size_t(native.size())];
        std::memcpy(copy, native.constData(), size_t(native.size()));
        // The length is counted in frames, not bytes: 558 bytes of 24-bit mono would be 186.
        song.SetData(copy, quint32(native.size() / 3));
        QVERIFY(ConvertWave(song, 1, 48000, ConversionQuality(quality), nullptr));
        const QByteArray exported = FileBytes(File("song.wav"));
        QCOMPARE(ReadLe32(exported, 24), 48000u);
        QVERIFY(exported.mid(46) ==
                QByteArray(reinterpret_cast<const char *>(song.Data()), int(song.DataSize())));
    }
};

// The class with Q_OBJECT is defined in a source file, so the moc output has to be included after
// it.
PENDREL_TEST_MAIN(TestSongCommandsCli)
#include "test_song_commands_cli.moc"
