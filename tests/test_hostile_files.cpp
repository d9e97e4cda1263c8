// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// Careless and hostile surroundings: sounds too short to keep, full disks, links, pipes and
// devices where files are expected, hand-made journals and manifests, and other programs'
// locks. pendrel-cli runs against pendrel-pedal-sim (a TEMPO BOX) on a socket; the full
// disks are small tmpfs mounts (skipped where this cannot mount them).
// First: it names a field `slots`, which Qt's headers make a keyword.
#include "support/SongFixtures.h"

#include "support/SimProcess.h"
#include "support/TestSupport.h"
#include "support/WaveFixtures.h"

#include "base/CommonServices.h"
#include "base/Locations.h"
#include "device/PortLock.h"
#include "library/SafetyCopies.h"
#include "library/SongManifest.h"
#include "songs/SongJournal.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace WaveFixture;

namespace
{
QByteArray FileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A 16-bit mono tone of `frames` frames at `rate`.
QByteArray Tone(quint32 rate, unsigned frames)
{
    QByteArray samples;
    for (unsigned i = 0; i < frames; ++i)
    {
        const int v = int(8000 * std::sin(i / 7.0));
        samples += char(v & 0xFF);
        samples += char((v >> 8) & 0xFF);
    }
    return SimpleWav(1, 1, rate, 16, samples);
}

// A small file system of its own, full when the test says so. Needs root (mount); ok()
// is false elsewhere and the test skips.
class CSmallDisk
{
public:
    explicit CSmallDisk(const QString &size)
    {
        if (::geteuid() != 0 || QStandardPaths::findExecutable("mount").isEmpty())
            return;
        QProcess mount;
        mount.start("mount", {"-t", "tmpfs", "-o", "size=" + size, "tmpfs", m_dir.path()});
        m_bMounted = mount.waitForFinished(10000) && mount.exitStatus() == QProcess::NormalExit &&
                     mount.exitCode() == 0;
    }
    ~CSmallDisk()
    {
        if (m_bMounted)
            QProcess::execute("umount", {"-l", m_dir.path()});
    }
    bool ok() const { return m_bMounted; }
    QString path(const QString &name = QString()) const
    {
        return name.isEmpty() ? m_dir.path() : m_dir.path() + "/" + name;
    }
    // Fills the disk, then frees `leave` bytes of the filler.
    void fill(qint64 leave)
    {
        QFile filler(path(".filler"));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return;
        const QByteArray chunk(4096, 'f');
        while (filler.write(chunk) == chunk.size())
        {
        }
        filler.resize(qMax<qint64>(0, filler.size() - leave));
    }
    void empty() { QFile::remove(path(".filler")); }

private:
    QTemporaryDir m_dir;
    bool m_bMounted = false;
};

#define REQUIRE_DISK(disk)                                                                         \
    if (!(disk).ok())                                                                              \
    QSKIP("cannot mount a small tmpfs here (needs root)")

QStringList Files(const QString &dir)
{
    QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
    names.removeAll(".filler");
    return names;
}
} // namespace

class TestHostileFiles : public QObject
{
    Q_OBJECT

    QProcess m_sim;
    QString m_socket;
    QString m_home;

    SCliRun Cli(const QStringList &args, const QString &home = QString(),
                const QMap<QString, QString> &env = {})
    {
        return RunCli(args, m_socket, home.isEmpty() ? m_home : home, 60000, false, env);
    }
    QString File(const QString &name) const { return TestDir() + "/" + name; }
    // pendrel-cli with standard input from `in` and its scratch folder in `scratch`.
    SCliRun CliWithInput(const QStringList &args, const QString &in, const QString &scratch)
    {
        QProcess cli;
        cli.setStandardInputFile(in);
        StartCli(cli, args, m_socket, m_home, {{"TMPDIR", scratch}});
        return CollectCli(cli, cli.waitForFinished(60000));
    }
    QString Row(int slot, const QString &home = QString())
    {
        const QStringList rows = Cli({"list"}, home).out.split('\n', Qt::SkipEmptyParts);
        return slot < rows.size() ? rows[slot] : QString();
    }

private slots:
    void initTestCase()
    {
        m_socket = TestDir() + "/pedal.sock";
        m_home = TestDir() + "/home";
        QVERIFY(StartSim(m_sim, {"--model", "10002", "--socket", m_socket}, m_socket,
                         QProcess::ForwardedErrorChannel));
        // Slot 1 holds a song of a second, slot 3 a short one.
        QVERIFY(WriteBytes(File("second.wav"), Tone(48000, 48000)));
        QVERIFY(WriteBytes(File("short.wav"), Tone(48000, 4800)));
        QCOMPARE(Cli({"import", "1", File("second.wav")}).exitCode, 0);
        QCOMPARE(Cli({"import", "3", File("short.wav")}).exitCode, 0);
    }
    void cleanupTestCase() { StopSim(m_sim); }

    // Sounds that convert to less than one of the pedal's frames: refused before anything is
    // written, the slot keeps its song.
    void shortSoundsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("65 samples at 48000 Hz") << Tone(48000, 65);
        QTest::newRow("one frame") << Tone(48000, 1);
        QTest::newRow("4294967295 Hz") << Tone(4294967295u, 1);
    }
    void shortSoundsAreRefused()
    {
        QFETCH(QByteArray, bytes);
        const QString path = File("click.wav");
        QVERIFY(WriteBytes(path, bytes));
        const QString before = Row(0);
        QVERIFY(before.contains("MB"));
        const SCliRun run = Cli({"import", "1", path, "--yes"});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(!run.err.contains("Successful"), qPrintable(run.err));
        QVERIFY2(run.err.contains("Nothing was written") || run.err.contains("cannot be converted"),
                 qPrintable(run.err));
        QCOMPARE(Row(0), before);
    }

    // On every model: a write the slot would read back as no song is refused.
    void lessThanAFrameOnEveryModel()
    {
        for (quint32 model : ModelsWithSongs())
        {
            CSongRig rig(model);
            QCOMPARE(rig.songs->reload(), int(SR_OK));
            const QByteArray one(3, '\x11');
            const int r = rig.songs->write_song(0, one.constData(), unsigned(one.size()), nullptr);
            QCOMPARE(rig.songs->reload(), int(SR_OK));
            QVERIFY2(r == SR_EMPTY_SONG || (r == SR_OK && rig.songs->song(0)->has_song()),
                     qPrintable(QString("model %1: %2").arg(model).arg(r)));
        }
    }

    // An export onto a file that is there asks, as every overwrite does: exit 3 without
    // --yes, the file untouched; the same for a safety copy's export.
    void exportOntoAnExistingFileAsks()
    {
        const QString path = File("mine.wav");
        QVERIFY(WriteBytes(path, "my own file"));
        SCliRun run = Cli({"export", "1", path});
        QCOMPARE(run.exitCode, 3);
        QVERIFY2(run.err.contains("'" + path + "' already exists. Replace it?"),
                 qPrintable(run.err));
        QCOMPARE(FileBytes(path), QByteArray("my own file"));
        QCOMPARE(Cli({"export", "1", path, "--yes"}).exitCode, 0);
        QVERIFY(FileBytes(path).startsWith("RIFF"));

        // A copy of slot 3's song goes to the trash when it is overwritten.
        QCOMPARE(Cli({"import", "3", File("short.wav"), "--yes"}).exitCode, 0);
        run = Cli({"trash"});
        QCOMPARE(run.exitCode, 0);
        const QString id = run.out.split('\n', Qt::SkipEmptyParts).value(0).section(' ', 0, 0);
        QVERIFY2(!id.isEmpty(), qPrintable(run.out));
        QVERIFY(WriteBytes(path, "my own file"));
        run = Cli({"trash", "export", id, path});
        QCOMPARE(run.exitCode, 3);
        QCOMPARE(FileBytes(path), QByteArray("my own file"));
        QCOMPARE(Cli({"trash", "export", id, path, "--yes"}).exitCode, 0);
        QVERIFY(FileBytes(path).startsWith("RIFF"));
    }

    // A named pipe (or a device) at the export's target is never renamed over.
    void exportNeverReplacesAPipe()
    {
        const QString fifo = File("pipe.wav");
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        const SCliRun run = Cli({"export", "1", fifo, "--yes"});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("'" + fifo + "' is not a regular file"), qPrintable(run.err));
        struct stat st;
        QVERIFY(::lstat(QFile::encodeName(fifo).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
        QFile::remove(fifo);
    }

    // Pipes where files are expected: refused at once, no verb waits on them.
    void pipesWhereFilesAreExpected()
    {
        const QString fifo = File("in.wav");
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        SCliRun run = Cli({"import", "2", fifo, "--yes"});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("is not a regular file"), qPrintable(run.err));

        const QString backup = File("pipe-backup");
        QVERIFY(QDir().mkpath(backup));
        QVERIFY(::mkfifo(QFile::encodeName(backup + "/pendrel-backup.json").constData(), 0600) ==
                0);
        run = Cli({"verify", backup});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("is not a regular file"), qPrintable(run.err));

        // A journal that is a pipe: every verb goes on, and says what it is.
        const QString home = File("pipe-home");
        QVERIFY(QDir().mkpath(home));
        QVERIFY(::mkfifo(QFile::encodeName(home + "/song-journal.json").constData(), 0600) == 0);
        run = Cli({"list"}, home);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.err.contains("is not a regular file"), qPrintable(run.err));
        QFile::remove(fifo);
    }

    // A manifest whose size shows it is none (a sparse 1.5 GiB file) is refused by its size
    // before anything of it is read.
    void hugeManifestRefusedBySize()
    {
        const QString dir = File("sparse-backup");
        QVERIFY(QDir().mkpath(dir));
        QFile manifest(SongManifestPath(dir));
        QVERIFY(manifest.open(QIODevice::WriteOnly));
        QVERIFY(manifest.resize(qint64(1536) * 1024 * 1024));
        manifest.close();
        SSongManifest m;
        QString error;
        QVERIFY(!ReadSongManifest(dir, m, error));
        QVERIFY2(error.contains("is too large"), qPrintable(error));
        QFile::remove(SongManifestPath(dir));
    }

    // A full disk: the export fails with the system's reason and leaves the old file.
    void fullDiskExport()
    {
        CSmallDisk disk("1m");
        REQUIRE_DISK(disk);
        const QString path = disk.path("old.wav");
        QVERIFY(WriteBytes(path, "the old file"));
        disk.fill(16 * 1024);
        const SCliRun run = Cli({"export", "1", path, "--yes"});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("Cannot write '" + path + "': No space left on device"),
                 qPrintable(run.err));
        QCOMPARE(FileBytes(path), QByteArray("the old file"));
        QCOMPARE(Files(disk.path()), QStringList{"old.wav"});
    }

    // A backup that meets a full disk leaves the old backup whole.
    void fullDiskBackupKeepsTheOldOne()
    {
        CSmallDisk disk("2m");
        REQUIRE_DISK(disk);
        const QString dir = disk.path("backup");
        QCOMPARE(Cli({"backup", dir}).exitCode, 0);
        const QByteArray manifest = FileBytes(SongManifestPath(dir));
        const QStringList files = Files(dir);
        QVERIFY(!manifest.isEmpty());
        disk.fill(16 * 1024);
        // --full: every song written again (the pedal unchanged, a backup brought up to date
        // would write the manifest alone).
        const SCliRun run = Cli({"backup", dir, "--yes", "--full"});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("No space left on device"), qPrintable(run.err));
        QCOMPARE(FileBytes(SongManifestPath(dir)), manifest);
        QCOMPARE(Files(dir), files);
        disk.empty();
        QCOMPARE(Cli({"verify", dir}).exitCode, 0);
    }

    // Without room for its journal an import does not start.
    void fullDiskJournalStopsTheImport()
    {
        CSmallDisk disk("1m");
        REQUIRE_DISK(disk);
        const QString home = disk.path("home");
        QVERIFY(QDir().mkpath(home));
        disk.fill(0);
        const QString before = Row(1);
        const SCliRun run =
            Cli({"--no-safety-copy", "import", "2", File("short.wav"), "--yes"}, home);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("Cannot write '" + home +
                                  "/song-journal.json': No space left on device"),
                 qPrintable(run.err));
        QVERIFY2(!run.err.contains("Read data failed!"), qPrintable(run.err));
        QCOMPARE(Row(1), before);
    }

    // Manifests, settings and safety copies on a full disk: false with the reason, the old
    // file kept, nothing half-written left.
    void fullDiskKeepsOldFiles()
    {
        CSmallDisk disk("1m");
        REQUIRE_DISK(disk);
        SSongManifest manifest;
        manifest.modelId = 10002;
        manifest.entries.append(SSongManifestEntry{});
        QString error;
        QVERIFY(WriteSongManifest(disk.path(), manifest, error));
        const QByteArray oldManifest = FileBytes(SongManifestPath(disk.path()));

        const QString home = disk.path("home");
        Locations::SetBaseDir(home);
        QVERIFY(WriteConfig("/Config/WavSaveDir", "/somewhere/"));
        const QByteArray oldConfig = FileBytes(Locations::ConfigFilePath());

        disk.fill(0);
        for (int i = 0; i < 300; ++i)
        {
            SSongManifestEntry more;
            more.slot = unsigned(i + 1);
            manifest.entries.append(more);
        }
        QVERIFY(!WriteSongManifest(disk.path(), manifest, error));
        QVERIFY2(error.endsWith("No space left on device"), qPrintable(error));
        QCOMPARE(FileBytes(SongManifestPath(disk.path())), oldManifest);

        QVERIFY(!WriteConfig("/Config/WavSaveDir", QString(8000, 'x')));
        QCOMPARE(FileBytes(Locations::ConfigFilePath()), oldConfig);
        QCOMPARE(ReadConfig("/Config/WavSaveDir"), QString("/somewhere/"));

        CSafetyCopies copies(disk.path("trash"));
        SSongManifestEntry entry;
        QVERIFY(!copies.add(QByteArray(200000, 'a'), entry, nullptr, error));
        QVERIFY2(error.endsWith("No space left on device"), qPrintable(error));
        QCOMPARE(QDir(disk.path("trash"))
                     .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
                 QStringList());
        Locations::SetBaseDir(TestDir());
    }

    // Past `ulimit -f` the tool says so instead of dying by SIGXFSZ.
    void fileSizeLimit()
    {
        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PENDREL_MIDI_SOCKET", m_socket);
        env.insert("PENDREL_HOME", m_home);
        cli.setProcessEnvironment(env);
        const QString path = File("limited.wav");
        cli.start("/bin/sh", {"-c", "ulimit -f 16 && exec \"$0\" export 1 \"$1\" --yes",
                              PENDREL_BIN_DIR "/pendrel-cli", path});
        QVERIFY(cli.waitForFinished(60000));
        const QString err = QString::fromLocal8Bit(cli.readAllStandardError());
        QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
        QCOMPARE(cli.exitCode(), 1);
        QVERIFY2(err.contains("Cannot write '" + path + "': File too large"), qPrintable(err));
        QVERIFY(!QFile::exists(path));
    }

    // Cleaning the trash never follows a link: what they point to stays.
    void trashNeverFollowsLinks()
    {
        QTemporaryDir outside;
        const QString precious = outside.path() + "/precious.txt";
        QVERIFY(WriteBytes(precious, "keep me"));
        // A folder that looks like an old copy, its manifest long past the age limit.
        const QString fake = outside.path() + "/old-copy";
        QVERIFY(QDir().mkpath(fake));
        QVERIFY(WriteBytes(fake + "/precious.txt", "keep me too"));
        SSongManifest m;
        m.modelId = 10002;
        SSongManifestEntry e;
        e.empty = false;
        e.fileName = "precious.txt";
        e.byteLength = 11;
        e.sha256 = Sha256Hex("keep me too");
        e.date = QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
        m.entries.append(e);
        QString error;
        QVERIFY(WriteSongManifest(fake, m, error));

        QTemporaryDir trashParent;
        const QString trash = trashParent.path() + "/trash";
        QVERIFY(QDir().mkpath(trash));
        for (const QString &name :
             {QString(".removing-x"), QString(".partial-y"), QString("20010101-000000-001")})
            QVERIFY(QFile::link(name == "20010101-000000-001" ? fake : outside.path(),
                                trash + "/" + name));
        CSafetyCopies copies(trash);
        copies.prune();
        QVERIFY(copies.list().isEmpty());
        QCOMPARE(FileBytes(precious), QByteArray("keep me"));
        QCOMPARE(FileBytes(fake + "/precious.txt"), QByteArray("keep me too"));
        QVERIFY(QFile::exists(SongManifestPath(fake)));

        // A trash folder that is itself a link is used; nothing inside it is followed.
        const QString linked = trashParent.path() + "/linked-trash";
        QVERIFY(QFile::link(trash, linked));
        CSafetyCopies viaLink(linked);
        QVERIFY(viaLink.add(QByteArray("RIFF-ish song"), SSongManifestEntry{}, nullptr, error));
        QCOMPARE(viaLink.list().size(), 1);
        QCOMPARE(FileBytes(precious), QByteArray("keep me"));
    }

    // Hand-made journals: every field checked, also against the model, before use.
    void handMadeJournals_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("parses");
        const QByteArray head = R"({"format":1,"kind":"import","model":10002,"slot":1,)";
        QTest::newRow("import without blocks")
            << head + R"("oldRecord":"","newRecord":"4844","blocks":[]})" << false;
        QTest::newRow("block number beyond 16 bits")
            << head + R"("oldRecord":"","newRecord":"4844","blocks":[[70000,1,1]]})" << false;
        QTest::newRow("negative length")
            << head + R"("oldRecord":"","newRecord":"4844","blocks":[[5,-1,1]]})" << false;
        QTest::newRow("odd hex") << head + R"("oldRecord":"","newRecord":"484","blocks":[[5,1,1]]})"
                                 << false;
        QTest::newRow("not hex") << head +
                                        R"("oldRecord":"zz","newRecord":"4844","blocks":[[5,1,1]]})"
                                 << false;
        QTest::newRow("slot as text")
            << QByteArray(R"({"format":1,"kind":"delete","model":10002,"slot":"1",)"
                          R"("oldRecord":"","newRecord":"","blocks":[]})")
            << false;
        QTest::newRow("short record")
            << head + R"("oldRecord":"","newRecord":"4844","blocks":[[5,1,1]]})" << true;
    }
    void handMadeJournals()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, parses);
        SSongJournal journal;
        QString error;
        QCOMPARE(SongJournal::FromJson(json, journal, error), parses);
        if (!parses)
            return;
        // Parsed, but no TEMPO BOX record is two bytes long: never written back.
        CSongRig rig(10002);
        QCOMPARE(rig.songs->reload(), int(SR_OK));
        QVERIFY(!rig.songs->journal_fits(journal));
        QVERIFY(WriteBytes(SongJournal::Path(), json));
        SSongJournal found;
        QCOMPARE(rig.songs->check_journal(found), CLooperSongList::JournalState::Foreign);
        rig.clearLog();
        QVERIFY(rig.songs->finish_journal(journal) != SR_OK);
        QVERIFY(rig.flashLog().empty());
        SongJournal::Discard();
    }

    // The port lock holds whatever runtime folder each program has, and a lock file that
    // cannot be read is no lock-out.
    void portLockAcrossRuntimeFolders()
    {
        const QString key = "test:hostile:lock";
        const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        QTemporaryDir a, b;
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(a.path()));
        CPortLock first;
        QString message;
        QVERIFY(first.tryLock(key, message));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(b.path()));
        Locations::SetBaseDir(TestDir() + "/other-home");
        CPortLock second;
        QVERIFY(!second.tryLock(key, message));
        QVERIFY2(message.startsWith("The pedal is in use by another Pendrel program"),
                 qPrintable(message));
        first.unlock();
        Locations::SetBaseDir(TestDir());
        qputenv("XDG_RUNTIME_DIR", oldRuntime);

        // Garbage left by a program long gone: taken over.
        const QString path = CPortLock::LockFilePath(key);
        QVERIFY(WriteBytes(path, "garbage\x01\x02"));
        struct utimbuf old = {1000000000, 1000000000};
        QVERIFY(::utime(QFile::encodeName(path).constData(), &old) == 0);
        QVERIFY2(second.tryLock(key, message), qPrintable(message));
        second.unlock();

        // A folder where the lock file goes: says which file and what to do.
        QVERIFY(QDir().mkpath(path));
        QVERIFY(!second.tryLock(key, message));
        QVERIFY2(message.contains("'" + path + "'") && message.contains("remove it"),
                 qPrintable(message));
        QDir().rmdir(path);

        // A named pipe there: refused at once, never waited on.
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        QVERIFY(!second.tryLock(key, message));
        QVERIFY2(message.contains("'" + path + "'") && message.contains("remove it"),
                 qPrintable(message));
        QFile::remove(path);
    }

    // One bad reply to the identity read is asked again, not taken for a pedal that keeps
    // no songs.
    void identityAskedAgainAfterOneBadReply()
    {
        CSimMidiBackend backend;
        CMidiBackendGuard guard(&backend);
        auto pedal = std::make_shared<CPedalSimulator>(10002);
        backend.plug(pedal);
        SSimFault fault;
        fault.fault = SimFault::NoReply;
        fault.when = SimWhen::NextExchange;
        fault.exchange = SimExchange::Read;
        pedal->addFault(fault);
        CUSBPort port;
        port.set_timeout_cap(150);
        port.connect(0);
        QCOMPARE(port.identity().modelId, 10002u);
        QVERIFY(!port.identity_failed());
        port.close();
    }

    // A manifest listing no slot is no backup: verify never says the pedal holds it.
    void manifestWithoutSlots()
    {
        SSongManifest m;
        QString error;
        QVERIFY(
            !SongManifestFromJson(R"({"formatVersion":1,"modelId":10002,"slots":[]})", m, error));
        const QString dir = File("no-slots");
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(
            WriteBytes(SongManifestPath(dir), R"({"formatVersion":1,"modelId":10002,"slots":[]})"));
        const SCliRun run = Cli({"verify", dir});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("no slot listed"), qPrintable(run.err));
    }

    // A folder another user owns may hold links where the backup's own files go: none is
    // followed, the file pointed at stays byte for byte.
    void backupNeverFollowsLinks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("scratch name, no --yes needed")
            << ".pendrel-new-Song 001.wav" << QStringList{} << 1;
        QTest::newRow("manifest, --yes") << "pendrel-backup.json" << QStringList{"--yes"} << 1;
        QTest::newRow("manifest, without --yes") << "pendrel-backup.json" << QStringList{} << 3;
        // The final name is replaced by rename(2), which never writes through a link.
        QTest::newRow("final name, --yes") << "Song 001.wav" << QStringList{"--yes"} << 0;
    }
    void backupNeverFollowsLinks()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        QTemporaryDir outside, folder;
        for (bool dangling : {false, true})
        {
            const QString target = outside.path() + (dangling ? "/not-yet" : "/precious.txt");
            QFile::remove(target);
            if (!dangling)
                QVERIFY(WriteBytes(target, "keep me"));
            const QString dir = folder.path() + (dangling ? "/b" : "/a");
            QVERIFY(QDir().mkpath(dir));
            QVERIFY(QFile::link(target, dir + "/" + name));
            const SCliRun run = Cli(QStringList{"backup", dir} + options);
            QCOMPARE(run.exitCode, exitCode);
            if (exitCode == 1)
                QVERIFY2(run.err.contains("'" + dir + "/" + name + "' is a link"),
                         qPrintable(run.err));
            if (dangling)
                QVERIFY(!QFileInfo::exists(target));
            else
                QCOMPARE(FileBytes(target), QByteArray("keep me"));
            if (exitCode == 0)
                QVERIFY(!QFileInfo(dir + "/" + name).isSymLink() &&
                        FileBytes(dir + "/" + name).startsWith("RIFF"));
        }
    }

    // The writers and readers of the program's own files, each with a link in its place:
    // refused, saying so; the file pointed at is left as it was, a missing one not made.
    void ownFilesNeverThroughLinks_data()
    {
        QTest::addColumn<int>("use");
        QTest::newRow("whole file (manifest, journal, library)") << 0;
        QTest::newRow("created afresh (backup files, trash)") << 1;
        QTest::newRow("read") << 2;
    }
    void ownFilesNeverThroughLinks()
    {
        QFETCH(int, use);
        QTemporaryDir dir;
        const QString target = dir.path() + "/target", missing = dir.path() + "/missing";
        QVERIFY(WriteBytes(target, "keep me"));
        for (const QString &to : {target, missing})
        {
            const QString link = dir.path() + "/own.json";
            QFile::remove(link);
            QVERIFY(QFile::link(to, link));
            QString error;
            COwnFile file;
            bool ok = true;
            if (use == 0)
                ok = SaveWholeFile(link, "written", error);
            else if (use == 1)
                ok = CreateOwnFile(link, file, error);
            else
                ok = OpenOwnFile(link, file, -1, error);
            QVERIFY(!ok);
            QCOMPARE(error, LinkRefusedText(link));
            QVERIFY(QFileInfo(link).isSymLink());
            QCOMPARE(FileBytes(target), QByteArray("keep me"));
            QVERIFY(!QFileInfo::exists(missing));
        }
        // Without a link they do their work, and the whole-file save leaves no scratch file.
        QString error;
        QVERIFY(SaveWholeFile(dir.path() + "/plain.json", "written", error));
        QCOMPARE(FileBytes(dir.path() + "/plain.json"), QByteArray("written"));
        COwnFile file;
        QVERIFY(OpenOwnFile(dir.path() + "/plain.json", file, -1, error));
        QCOMPARE(file.readAll(), QByteArray("written"));
        QCOMPARE(file.fileName(), dir.path() + "/plain.json");
        QCOMPARE(QDir(dir.path()).entryList({"plain.json*"}, QDir::AllEntries | QDir::Hidden),
                 QStringList{"plain.json"});
    }

    // An old manifest may name any file of the folder: backup --yes removes only the song
    // files it wrote that still hold what the manifest says, and says what it left.
    void backupRemovesOnlyItsOwnFiles()
    {
        QTemporaryDir folder;
        const QString dir = folder.path();
        QCOMPARE(Cli({"backup", dir}).exitCode, 0);
        QVERIFY(WriteBytes(dir + "/notes.txt", "my notes"));
        QVERIFY(WriteBytes(dir + "/Song 007.wav", "mine, not a song"));
        QVERIFY(WriteBytes(dir + "/Song 009.wav", "an old song"));
        SSongManifest m;
        QString error;
        QVERIFY(ReadSongManifest(dir, m, error));
        // Slots 6 to 9 are empty on the pedal; the old manifest lists files for them.
        const auto list = [&](unsigned slot, const QString &file, const QByteArray &bytes)
        {
            SSongManifestEntry &e = m.entries[int(slot)];
            e.empty = false;
            e.fileName = file;
            e.byteLength = bytes.size();
            e.sha256 = Sha256Hex(bytes);
        };
        list(5, "notes.txt", "my notes");              // the right SHA-256, not a song's name
        list(6, "Song 007.wav", "what was backed up"); // a song's name, other bytes
        list(8, "Song 009.wav", "an old song");        // its own: goes
        QVERIFY(WriteSongManifest(dir, m, error));
        const SCliRun run = Cli({"backup", dir, "--yes"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(FileBytes(dir + "/notes.txt"), QByteArray("my notes"));
        QCOMPARE(FileBytes(dir + "/Song 007.wav"), QByteArray("mine, not a song"));
        QVERIFY(!QFileInfo::exists(dir + "/Song 009.wav"));
        QVERIFY2(run.err.contains("'notes.txt' was left as it is although the old backup "
                                  "listed it: not a name this program gives its songs"),
                 qPrintable(run.err));
        QVERIFY2(run.err.contains("'Song 007.wav' was left as it is although the old backup "
                                  "listed it: it differs from the file the old backup lists"),
                 qPrintable(run.err));
        QCOMPARE(Cli({"verify", dir}).exitCode, 0);
    }

    // A library file replaced by a named pipe: the verb ends, says what the file is, and
    // reads the song from the pedal.
    void libraryPipe_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QStringList>("args");
        QTest::newRow("kept song")
            << ".song" << QStringList{"export", "1", "pipe-out.wav", "--yes"};
        QTest::newRow("description") << ".json" << QStringList{"list", "--long"};
    }
    void libraryPipe()
    {
        QFETCH(QString, suffix);
        QFETCH(QStringList, args);
        const QString home = File("pipe-library-" + suffix.mid(1));
        QCOMPARE(Cli({"export", "1", File("first.wav"), "--yes"}, home).exitCode, 0);
        const QStringList files = QDir(home + "/library").entryList({"*" + suffix}, QDir::Files);
        QVERIFY(!files.isEmpty());
        for (const QString &name : files)
        {
            const QString path = home + "/library/" + name;
            QVERIFY(QFile::remove(path));
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        }
        if (args.value(2) == "pipe-out.wav")
            args[2] = File("pipe-out.wav");
        const SCliRun run = Cli(args, home);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.err.contains("is not a regular file"), qPrintable(run.err));
        if (suffix == ".song")
            QCOMPARE(FileBytes(File("pipe-out.wav")), FileBytes(File("first.wav")));
    }

    // A WAV file cut short (a download that stopped, half a file in a pipe) is refused with
    // both lengths, from a file and from standard input; a header that leaves the length
    // open (0 or 0xFFFFFFFF) is read to the end of the file.
    void cutWave_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("viaStdin");
        QTest::addColumn<QString>("message");
        const QByteArray whole = Tone(48000, 4800); // 9600 bytes of sound
        const QByteArray half = whole.left(44 + 4800);
        for (bool viaStdin : {false, true})
        {
            const char *how = viaStdin ? "standard input" : "file";
            QTest::addRow("half, %s", how)
                << half << viaStdin
                << "is damaged: its header gives 9600 bytes of sound, the file holds only 4800";
            QTest::addRow("header alone, %s", how)
                << whole.left(44) << viaStdin
                << "is damaged: its header gives 9600 bytes of sound, the file holds only 0";
        }
        QByteArray empty = whole.left(44);
        empty.replace(40, 4, QByteArray(4, '\0'));
        QTest::newRow("header of unknown length alone, standard input")
            << empty << true << "Wave file 'standard input' holds no sound";
    }
    void cutWave()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, viaStdin);
        QFETCH(QString, message);
        const QString path = File("cut.wav");
        QVERIFY(WriteBytes(path, bytes));
        const QString before = Row(9);
        const QString scratch = File("cut-scratch");
        QVERIFY(QDir().mkpath(scratch));
        const SCliRun run = viaStdin ? CliWithInput({"import", "10", "-"}, path, scratch)
                                     : Cli({"import", "10", path});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QVERIFY2(run.err.contains(viaStdin ? "'standard input'" : "'" + path + "'"),
                 qPrintable(run.err));
        QVERIFY2(!run.err.contains(scratch) && !run.err.contains("Successful"),
                 qPrintable(run.err));
        QCOMPARE(Row(9), before);
    }
    void waveOfUnknownLengthReadToItsEnd()
    {
        const QByteArray whole = Tone(48000, 4800);
        for (quint32 size : {0u, 0xFFFFFFFFu})
        {
            QByteArray open = whole;
            open.replace(40, 4, Le32(size));
            QVERIFY(WriteBytes(File("open.wav"), open));
            QVERIFY(WriteBytes(File("whole.wav"), whole));
            QCOMPARE(Cli({"import", "11", File("open.wav")}).exitCode, 0);
            QCOMPARE(Cli({"import", "12", File("whole.wav")}).exitCode, 0);
            QCOMPARE(Cli({"export", "11", File("11.wav"), "--native", "--yes"}).exitCode, 0);
            QCOMPARE(Cli({"export", "12", File("12.wav"), "--native", "--yes"}).exitCode, 0);
            QCOMPARE(FileBytes(File("11.wav")), FileBytes(File("12.wav")));
            QCOMPARE(Cli({"--no-safety-copy", "delete", "11", "--yes"}).exitCode, 0);
            QCOMPARE(Cli({"--no-safety-copy", "delete", "12", "--yes"}).exitCode, 0);
        }
    }

    // Standard input is taken no further than the longest song the pedal holds (a TEMPO BOX:
    // 4:53.6), in the stream's own format: here 8000 8-bit frames a second, so a little over
    // 2.3 MB of sound. The scratch copy goes with the refusal.
    void standardInputBounded_data()
    {
        QTest::addColumn<quint32>("declared");
        QTest::addColumn<qint64>("fed");
        QTest::newRow("a longer size declared") << 0xF0000000u << qint64(4096);
        QTest::newRow("length left open, more fed") << 0xFFFFFFFFu << qint64(3500000);
    }
    void standardInputBounded()
    {
        QFETCH(quint32, declared);
        QFETCH(qint64, fed);
        const QString scratch = File("bound-scratch");
        QVERIFY(QDir().mkpath(scratch));
        const QString before = Row(9);
        QProcess cli;
        StartCli(cli, {"import", "10", "-"}, m_socket, m_home, {{"TMPDIR", scratch}});
        QVERIFY(cli.waitForStarted(5000));
        cli.write(Riff(Chunk("fmt ", Fmt16(1, 1, 8000, 8))).replace(4, 4, Le32(0xFFFFFFFF)) +
                  QByteArray("data") + Le32(declared));
        const QByteArray silence(64 * 1024, '\x80');
        for (qint64 done = 0; done < fed && cli.state() == QProcess::Running;
             done += silence.size())
        {
            cli.write(silence);
            cli.waitForBytesWritten(5000);
        }
        cli.closeWriteChannel();
        const SCliRun run = CollectCli(cli, cli.waitForFinished(60000));
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("Standard input holds more sound than the pedal can keep in a "
                                  "song (4:53.6 at most); nothing was written"),
                 qPrintable(run.err));
        QCOMPARE(Row(9), before);
        QStringList left =
            QDir(scratch).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        left.erase(std::remove_if(left.begin(), left.end(),
                                  [](const QString &n) { return n.startsWith("runtime-"); }),
                   left.end());
        QCOMPARE(left, QStringList{});
    }

    // A label's escape codes and line breaks never reach the terminal as such.
    void labelControlCharactersEscaped()
    {
        const QString home = File("label-home");
        const QString label = QString("a\x1b]0;owned\x07") + "\n" + "Song 031 -- (9.99  MB)";
        SCliRun run = Cli({"label", "1", label}, home);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(!run.err.contains(QChar(0x1b)) && !run.err.contains(QChar(0x07)),
                 qPrintable(run.err));
        run = Cli({"list", "--long"}, home);
        QCOMPARE(run.exitCode, 0);
        const QStringList rows = run.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(rows.size(), 30);
        QVERIFY2(rows[0].endsWith("a\\x1B]0;owned\\x07\\x0ASong 031 -- (9.99  MB)"),
                 qPrintable(rows[0]));
        QVERIFY(!run.out.contains(QChar(0x1b)) && !run.out.contains(QChar(0x07)));
        // --json keeps the label as it is, in JSON's own escapes.
        run = Cli({"list", "--json"}, home);
        QVERIFY2(run.out.contains("a\\u001b]0;owned\\u0007\\nSong 031"), qPrintable(run.out));
    }

    // Texts that name what is wrong.
    void clearTexts()
    {
        // A manifest that is not one is named, not ''.
        const QString dir = File("damaged-manifest");
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(WriteBytes(SongManifestPath(dir), "garbage"));
        SCliRun run = Cli({"verify", dir});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("'" + SongManifestPath(dir) + "' is damaged: not a JSON object"),
                 qPrintable(run.err));
        // Another model's manifest that calls itself a TEMPO BOX: named by its model id.
        QVERIFY(WriteBytes(SongManifestPath(dir),
                           R"({"formatVersion":1,"modelId":10003,"modelName":"TEMPO BOX",)"
                           R"("slots":[{"slot":1,"empty":true}]})"));
        run = Cli({"verify", dir});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("The backup is of a SMALL CYCLE, the pedal is a TEMPO BOX"),
                 qPrintable(run.err));
        // A path beyond the system's limit is too long, not "not a regular file".
        const QString longName = File(QString(300, 'x') + ".wav");
        run = Cli({"export", "1", longName});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("'" + longName + "'") && run.err.contains("too long") &&
                     !run.err.contains("not a regular file"),
                 qPrintable(run.err));
    }

    // A lock path blocked by a link (one pointing nowhere too) is said to be one.
    void portLockLink()
    {
        const QString key = "test:hostile:link";
        const QString path = CPortLock::LockFilePath(key);
        QTemporaryDir outside;
        for (const QString &to : {outside.path() + "/nowhere", outside.path()})
        {
            QFile::remove(path);
            QVERIFY(QFile::link(to, path));
            CPortLock lock;
            QString message;
            QVERIFY(!lock.tryLock(key, message));
            QVERIFY2(message.contains("'" + path + "'") && message.contains("is a link") &&
                         message.contains("rm '" + path + "'"),
                     qPrintable(message));
            QVERIFY(!QFileInfo::exists(outside.path() + "/nowhere"));
        }
        QFile::remove(path);
    }

    // Names with escape codes or newlines reach the terminal escaped.
    void controlCharactersEscaped()
    {
        QCOMPARE(EscapeControlChars(QString("a\x1b[2Jb\nc")), QString("a\\x1B[2Jb\\x0Ac"));
        const QString path = File("evil\x1b[31m\nname.wav");
        const SCliRun run = Cli({"import", "2", path, "--yes"});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(!run.err.contains(QChar(0x1b)) && run.err.contains("evil\\x1B[31m\\x0Aname.wav"),
                 qPrintable(run.err));
    }
};

PENDREL_TEST_MAIN(TestHostileFiles)
#include "test_hostile_files.moc"
