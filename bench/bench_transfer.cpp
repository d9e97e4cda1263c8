// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// Memory and time of the transfers that used to hold a whole song, and the exchanges of the
// list refresh after an import.
//
//   build-bench/bench/bench_transfer
//
// BM_ImportConversion: a ten-minute stereo 48000 Hz 24-bit file read and converted to the
// pedal's 46875 Hz a block at a time (as the import does, the result written to a file),
// in a child process; then the same conversion by `sox ... rate -q` when sox is installed.
// Reports each one's peak resident size and wall time.
//
// BM_CliExportLargest / BM_CliImportTenMinutes: pendrel-cli itself exporting the largest
// DUAL CYCLER song and importing the ten-minute file, against pendrel-pedal-sim in its own
// process (instant link), so the peak resident size is the program's alone.
//
// BM_CliTrashExportLargest: pendrel-cli's `trash export` of the copy a delete of that song
// kept, converted and --native.
//
// BM_RefreshAfterImport: the exchanges of loading the song list again after an import into
// one of thirty TEMPO BOX slots, the one slot against all of them.
#include "BenchSupport.h"

#include "audio/CWave.h"
#include "audio/HighQualityConverter.h"
#include "base/DebugOutput.h"
#include "device/DeviceModels.h"
#include "simulator/CSimFlash.h"
#include "songs/SongCommands.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace
{
constexpr quint32 kRate = 48000;
constexpr quint32 kFrames = kRate * 600; // ten minutes
constexpr quint32 kFrameBytes = 6;
constexpr double kMiB = 1024.0 * 1024.0;

bool WriteTenMinutes(const QString &path)
{
    quint32 x = 12345;
    return WriteWav24File(path, 2, kRate, kFrames,
                          [&x](uchar *out, quint32, quint32 count)
                          {
                              for (size_t i = 0; i < size_t(count) * kFrameBytes; ++i)
                              {
                                  x = x * 1103515245u + 12345u;
                                  out[i] = uchar(x >> 24);
                              }
                          });
}

struct SChildRun
{
    bool ok = false;
    double peakMiB = 0;
    double seconds = 0;
};

// Runs `work` in a child process: its peak resident size and wall time.
template <typename Work> SChildRun InChild(Work work)
{
    SChildRun run;
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = fork();
    if (pid == 0)
        _exit(work() ? 0 : 1);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.seconds = double(timer.nsecsElapsed()) / 1e9;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.peakMiB = double(usage.ru_maxrss) * 1024.0 / kMiB;
    return run;
}

SChildRun Program(const QString &program, const QStringList &args,
                  const QMap<QString, QString> &env = {})
{
    return InChild(
        [&]
        {
            for (auto it = env.constBegin(); it != env.constEnd(); ++it)
                setenv(it.key().toLocal8Bit().constData(), it.value().toLocal8Bit().constData(), 1);
            std::vector<QByteArray> bytes{program.toLocal8Bit()};
            for (const QString &a : args)
                bytes.push_back(a.toLocal8Bit());
            std::vector<char *> argv;
            for (QByteArray &b : bytes)
                argv.push_back(b.data());
            argv.push_back(nullptr);
            // Quiet, so the benchmark's output stays readable.
            if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr))
                return false;
            execv(argv[0], argv.data());
            return false;
        });
}

// The import's conversion: blocks of the file through the converter into a file.
bool ConvertLikeTheImport(const QString &in, const QString &out)
{
    QFile file(in);
    QFile target(out);
    if (!file.open(QIODevice::ReadOnly) || !target.open(QIODevice::WriteOnly))
        return false;
    CWaveReader reader;
    if (!reader.Open(file) || reader.Frames() <= 0)
        return false;
    CConvertStage converter;
    if (!converter.Start(ConversionQuality::Standard, reader.Format(), reader.SubFormatTag(),
                         quint64(reader.Frames()), 2, 46875))
        return false;
    std::vector<uchar> block(size_t(16384) * reader.Format().nBlockAlign);
    std::vector<uchar> converted;
    for (;;)
    {
        const quint32 n = reader.Read(block.data(), 16384);
        converted.clear();
        if (!converter.Push(block.data(), n, converted))
            return false;
        if (n < 16384 && !converter.Finish(converted))
            return false;
        target.write(reinterpret_cast<const char *>(converted.data()), qint64(converted.size()));
        if (n < 16384)
            break;
    }
    return target.error() == QFile::NoError;
}

void BM_ImportConversion(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString in = dir.filePath("ten-minutes.wav");
    if (!WriteTenMinutes(in))
    {
        state.SkipWithError("cannot write the test file");
        return;
    }
    SChildRun ours, sox;
    for (auto _ : state)
    {
        ours = InChild([&] { return ConvertLikeTheImport(in, dir.filePath("ours.raw")); });
        sox = Program("/usr/bin/sox",
                      {in, "-b", "24", dir.filePath("sox.wav"), "rate", "-q", "46875"});
    }
    if (!ours.ok)
    {
        state.SkipWithError("the conversion failed");
        return;
    }
    state.counters["peak_MiB"] = ours.peakMiB;
    state.counters["seconds"] = ours.seconds;
    if (sox.ok)
    {
        state.counters["sox_peak_MiB"] = sox.peakMiB;
        state.counters["sox_seconds"] = sox.seconds;
    }
}
BENCHMARK(BM_ImportConversion)->Apply(OnceInMs);

// The simulator in its own process, with slot 1 of a DUAL CYCLER holding the largest song
// (its record only: the data reads as erased flash).
struct SSimProcess
{
    bool start(const QString &dir, bool largestSong)
    {
        socket = dir + "/pedal.sock";
        const QString flashFile = dir + "/pedal.flash";
        CSimFlash flash;
        const SSongFlashLayout &l = *find_device_model(10006)->songLayout;
        if (largestSong)
        {
            std::vector<uint8_t> record(2624, 0xFF);
            std::memcpy(record.data(), "looper", 7);
            std::memcpy(record.data() + 2616, "looper", 7);
            record[8] = 1;
            record[10] = record[11] = 0;
            qToLittleEndian<quint16>(quint16(l.maxSongBlocks - 1), record.data() + 12);
            record[14] = uint8_t(l.pagesPerBlock - 1);
            record[15] = uint8_t(l.pageDataSize / l.frameSize - 1);
            for (unsigned b = 0; b < l.maxSongBlocks; ++b)
                qToLittleEndian<quint16>(quint16(b), record.data() + 16 + 2 * b);
            flash.store(1, (l.dataBlockCount) * l.blockSize, record.data(),
                        uint32_t(record.size()));
        }
        std::string error;
        if (!flash.save(flashFile.toStdString(), error))
            return false;
        process.start(QStringLiteral(PENDREL_BIN_DIR "/pendrel-pedal-sim"),
                      {"--model", "10006", "--socket", socket, "--flash-file", flashFile});
        if (!process.waitForStarted(5000))
            return false;
        for (int i = 0; i < 500 && !QFileInfo::exists(socket); ++i)
            usleep(10000);
        return QFileInfo::exists(socket);
    }
    ~SSimProcess()
    {
        if (process.state() != QProcess::NotRunning)
        {
            process.terminate();
            process.waitForFinished(10000);
        }
    }
    QProcess process;
    QString socket;
};

SChildRun Cli(const QString &dir, const QString &socket, const QStringList &args)
{
    return Program(QStringLiteral(PENDREL_BIN_DIR "/pendrel-cli"), args,
                   {{"PENDREL_MIDI_SOCKET", socket}, {"PENDREL_HOME", dir}});
}

void ReportRun(benchmark::State &state, const SChildRun &run, double songBytes)
{
    if (!run.ok)
    {
        state.SkipWithError("pendrel-cli failed");
        return;
    }
    state.counters["peak_MiB"] = run.peakMiB;
    state.counters["seconds"] = run.seconds;
    state.counters["song_MiB"] = songBytes / kMiB;
}

void BM_CliExportLargest(benchmark::State &state)
{
    QTemporaryDir dir;
    SSimProcess sim;
    if (!sim.start(dir.path(), true))
    {
        state.SkipWithError("cannot start pendrel-pedal-sim");
        return;
    }
    SChildRun run;
    for (auto _ : state)
        run = Cli(dir.path(), sim.socket, {"export", "1", dir.filePath("largest.wav")});
    const SSongFlashLayout &l = *find_device_model(10006)->songLayout;
    ReportRun(state, run, double(l.maxSongBlocks) * l.pagesPerBlock * l.pageDataSize);
}
BENCHMARK(BM_CliExportLargest)->Apply(OnceInMs);

void BM_CliImportTenMinutes(benchmark::State &state)
{
    QTemporaryDir dir;
    SSimProcess sim;
    const QString in = dir.filePath("ten-minutes.wav");
    if (!WriteTenMinutes(in) || !sim.start(dir.path(), false))
    {
        state.SkipWithError("cannot set up");
        return;
    }
    SChildRun run;
    for (auto _ : state)
        run = Cli(dir.path(), sim.socket, {"import", "1", in, "--yes"});
    ReportRun(state, run, double(kFrames) * 46875 / 48000 * kFrameBytes);
}
BENCHMARK(BM_CliImportTenMinutes)->Apply(OnceInMs);

// The copy of the largest DUAL CYCLER song that a delete keeps, saved by `trash export` as a
// 48000 Hz file and (state.range(0) 1) with --native as kept: peak resident size and time.
void BM_CliTrashExportLargest(benchmark::State &state)
{
    const bool native = state.range(0) == 1;
    QTemporaryDir dir;
    SSimProcess sim;
    if (!sim.start(dir.path(), true) || !Cli(dir.path(), sim.socket, {"delete", "1", "--yes"}).ok)
    {
        state.SkipWithError("cannot keep the copy");
        return;
    }
    QProcess list;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PENDREL_HOME", dir.path());
    list.setProcessEnvironment(env);
    list.start(QStringLiteral(PENDREL_BIN_DIR "/pendrel-cli"), {"trash"});
    list.waitForFinished(60000);
    const QString id = QString::fromLocal8Bit(list.readAllStandardOutput()).section(' ', 0, 0);
    if (id.isEmpty())
    {
        state.SkipWithError("no copy listed");
        return;
    }
    QStringList args{"trash", "export", id, dir.filePath("copy.wav")};
    if (native)
        args << "--native";
    SChildRun run;
    for (auto _ : state)
        run = Cli(dir.path(), sim.socket, args);
    const SSongFlashLayout &l = *find_device_model(10006)->songLayout;
    ReportRun(state, run, double(l.maxSongBlocks) * l.pagesPerBlock * l.pageDataSize);
}
BENCHMARK(BM_CliTrashExportLargest)->Arg(0)->Arg(1)->Apply(OnceInMs);

// Thirty TEMPO BOX slots with a song each; one more import into slot 13; then the list is
// loaded again: state.range(0) 1 for the one slot, 0 for all of them.
void BM_RefreshAfterImport(benchmark::State &state)
{
    const bool oneSlot = state.range(0) == 1;
    QTemporaryDir dir;
    const QString in = dir.filePath("short.wav");
    {
        QFile file(in);
        if (!file.open(QIODevice::WriteOnly))
            return;
        uchar header[44];
        WavHeader24(header, 1, 46875, 3 * 46875);
        file.write(reinterpret_cast<const char *>(header), sizeof header);
        file.write(QByteArray(3 * 46875, '\x21'));
    }
    SSongBenchRig rig(10002);
    rig.songs->reload();
    CWave wave;
    for (unsigned slot = 0; slot < 30; ++slot)
        ImportSongFromFile(*rig.songs, 10002, slot, wave, in, nullptr);
    rig.songs->reload();
    size_t exchanges = 0;
    for (auto _ : state)
    {
        if (ImportSongFromFile(*rig.songs, 10002, 12, wave, in, nullptr) != SR_OK)
        {
            state.SkipWithError("the import failed");
            return;
        }
        rig.pedal->clearLog();
        const int r = oneSlot ? rig.songs->reload_slot(12) : rig.songs->reload();
        exchanges += rig.pedal->log().size();
        if (r != SR_OK)
        {
            state.SkipWithError("the reload failed");
            return;
        }
    }
    ReportExchanges(state, exchanges, 1000);
}
BENCHMARK(BM_RefreshAfterImport)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

int main(int argc, char **argv)
{
    InstallDebugOutput(false); // the stores' traces would drown the table
    return RunBenchmarks(argc, argv);
}
