// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// Play and the conversions, measured:
//
//   build/bench/bench_play
//
// BM_FirstSound: a 20-second TEMPO BOX song not yet on the computer played over a link of 1,
// 4 and 8 ms an exchange; first_sound_ms is from the play call to the first sample given to
// the sink, read_ms the whole read, song_ms the sound's length, gaps_ms how far the sound
// would have run dry had the sink played in real time from its first sample.
// BM_FirstSoundSocket: the same against pendrel-pedal-sim in its own process with
// --latency-ms 1, 4 and 8, over its socket (the song is stored first at full speed).
// BM_RoundTrip: a 24-bit mono tone at 48000 Hz imported (to 46875 Hz) and exported (back to
// 48000 Hz) at each quality; dB is the level out against the level in.
// BM_ConvertFiveMinutes: the import's conversion of a five-minute stereo song at each
// quality (processor time).

#include "BenchSupport.h"

#include "audio/CWave.h"
#include "audio/HighQualityConverter.h"
#include "base/Locations.h"
#include "device/CUSBPort.h"
#include "device/MidiBackend.h"
#include "device/MidiBackends.h"
#include "songs/SongPlayer.h"
#include "support/ExchangeRows.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
using namespace ExchangeRows;

// Notes when each buffer came, and how far a real-time output would have run dry.
class CClockSink : public IAudioSink
{
public:
    explicit CClockSink(const QElapsedTimer &clock) : m_clock(clock) {}
    bool start(const SAudioFormat &format, QString &) override
    {
        m_nPerSecond = double(format.sampleRate) * format.frameBytes();
        return true;
    }
    bool write(const char *, qint64 length) override
    {
        const double now = double(m_clock.nsecsElapsed()) / 1e6;
        if (m_firstMs < 0)
            m_firstMs = now;
        // Where the output would be, had it played from the first buffer on.
        const double due = m_firstMs + double(m_nBytes) / m_nPerSecond * 1000.0;
        if (now > due)
            m_gapMs += now - due, m_firstMs += now - due;
        m_nBytes += length;
        return true;
    }
    void stopOutput() override {}

    double m_firstMs = -1, m_gapMs = 0;

private:
    const QElapsedTimer &m_clock;
    double m_nPerSecond = 1;
    qint64 m_nBytes = 0;
};

void BM_FirstSound(benchmark::State &state)
{
    const auto latencyUs = uint32_t(state.range(0));
    QTemporaryDir dir;
    Locations::SetBaseDir(dir.path());
    SRig rig(kTempoBox);
    const SSongFlashLayout &layout = LayoutOf(kTempoBox);
    const double perSecond = double(layout.sampleRate) * layout.channels * 3;
    const auto bytes = unsigned(perSecond * 20) / 6 * 6;
    if (!StoreSong(rig, 0, bytes, 5) || !rig.open(latencyUs))
        return state.SkipWithError("the song could not be stored");
    double first = 0, gaps = 0, read = 0;
    for (auto _ : state)
    {
        QElapsedTimer clock;
        CClockSink sink(clock);
        CSongPlayer player(sink);
        clock.start();
        if (player.play(*rig.songs, 0) != SR_OK)
            return state.SkipWithError("the play failed");
        read = double(clock.nsecsElapsed()) / 1e6;
        first = sink.m_firstMs;
        gaps = sink.m_gapMs;
        state.SetIterationTime(first / 1000.0);
    }
    state.counters["first_sound_ms"] = first;
    state.counters["read_ms"] = read;
    state.counters["song_ms"] = bytes / perSecond * 1000.0;
    state.counters["gaps_ms"] = gaps;
}
BENCHMARK(BM_FirstSound)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(8000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// pendrel-pedal-sim with a TEMPO BOX, keeping its flash in `dir`.
struct SSimChild
{
    bool start(const QString &dir, int latencyMs)
    {
        socket = dir + "/pedal.sock";
        process.start(QStringLiteral(PENDREL_BIN_DIR "/pendrel-pedal-sim"),
                      {"--model", "10002", "--socket", socket, "--flash-file", dir + "/pedal.flash",
                       "--latency-ms", QString::number(latencyMs)});
        if (!process.waitForStarted(5000))
            return false;
        for (int i = 0; i < 500 && !QFileInfo::exists(socket); ++i)
            QThread::msleep(10);
        return QFileInfo::exists(socket);
    }
    void stop()
    {
        if (process.state() != QProcess::NotRunning)
        {
            process.terminate(); // the flash file is written on the way out
            process.waitForFinished(10000);
        }
    }
    ~SSimChild() { stop(); }
    QProcess process;
    QString socket;
};

void BM_FirstSoundSocket(benchmark::State &state)
{
    const auto latencyMs = int(state.range(0));
    QTemporaryDir dir;
    Locations::SetBaseDir(dir.path());
    const SSongFlashLayout &layout = LayoutOf(kTempoBox);
    const double perSecond = double(layout.sampleRate) * layout.channels * 3;
    const auto bytes = unsigned(perSecond * 20) / 6 * 6;
    double first = 0, read = 0, gaps = 0;
    for (int pass = 0; pass < 2; ++pass)
    {
        // Pass 0 stores the song at full speed, pass 1 plays it over the slow link.
        SSimChild sim;
        if (!sim.start(dir.path(), pass == 0 ? 0 : latencyMs))
            return state.SkipWithError("cannot start pendrel-pedal-sim");
        std::unique_ptr<CMidiBackend> backend = NewSocketMidiBackend(sim.socket.toStdString());
        SetMidiBackend(backend.get());
        {
            CUSBPort port;
            CLooperSongList songs(&port);
            if (!port.connect(0) || songs.reload() != SR_OK)
                return SetMidiBackend(nullptr), state.SkipWithError("no pedal on the socket");
            if (pass == 0)
            {
                quint32 x = 5;
                if (songs.write_song_from(
                        0, bytes,
                        [&x](quint8 *out, unsigned n)
                        {
                            Fill(out, n, x);
                            return int(SR_OK);
                        },
                        nullptr) != SR_OK)
                    return SetMidiBackend(nullptr), state.SkipWithError("the song was not stored");
            }
            else
                for (auto _ : state)
                {
                    QElapsedTimer clock;
                    CClockSink sink(clock);
                    CSongPlayer player(sink);
                    clock.start();
                    if (player.play(songs, 0) != SR_OK)
                        return SetMidiBackend(nullptr), state.SkipWithError("the play failed");
                    read = double(clock.nsecsElapsed()) / 1e6;
                    first = sink.m_firstMs;
                    gaps = sink.m_gapMs;
                    state.SetIterationTime(first / 1000.0);
                }
            port.close();
        }
        SetMidiBackend(nullptr);
        sim.stop();
    }
    state.counters["first_sound_ms"] = first;
    state.counters["read_ms"] = read;
    state.counters["song_ms"] = bytes / perSecond * 1000.0;
    state.counters["gaps_ms"] = gaps;
}
BENCHMARK(BM_FirstSoundSocket)
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A 24-bit mono sine at 48000 Hz, -6 dB below full scale.
void Tone(CWave &wave, double hz, quint32 frames)
{
    auto *data = new uchar[size_t(frames) * 3];
    for (quint32 i = 0; i < frames; ++i)
    {
        const auto v = qint32(std::lround(0.5 * 8388607.0 * std::sin(2 * M_PI * hz * i / 48000.0)));
        data[3 * i] = uchar(v), data[3 * i + 1] = uchar(v >> 8), data[3 * i + 2] = uchar(v >> 16);
    }
    wave.SetFormat(1, 48000, 24);
    wave.SetData(data, frames);
}

// RMS of a 24-bit mono sound, its first and last 10% left out (the filters' edges).
double Rms(const CWave &wave)
{
    const quint32 n = wave.Frames(), from = n / 10, to = n - n / 10;
    double sum = 0;
    for (quint32 i = from; i < to; ++i)
    {
        const uchar *p = wave.Data() + size_t(i) * 3;
        qint32 v = qint32(p[0] | (p[1] << 8) | (p[2] << 16));
        if (v & 0x800000)
            v -= 0x1000000;
        sum += double(v) * v;
    }
    return std::sqrt(sum / std::max<quint32>(1, to - from));
}

void BM_RoundTrip(benchmark::State &state)
{
    const auto quality = ConversionQuality(state.range(0));
    const double hz = double(state.range(1));
    double db = 0;
    for (auto _ : state)
    {
        CWave wave;
        Tone(wave, hz, 48000);
        const double in = Rms(wave);
        if (!ConvertWave(wave, 1, 46875, quality, nullptr) ||
            !ConvertWave(wave, 1, 48000, quality, nullptr))
            return state.SkipWithError("the conversion failed");
        db = 20 * std::log10(Rms(wave) / in);
    }
    state.SetLabel(quality == ConversionQuality::High ? "high" : "standard");
    state.counters["Hz"] = hz;
    state.counters["dB"] = db;
}
BENCHMARK(BM_RoundTrip)
    ->ArgsProduct({{int64_t(ConversionQuality::Standard), int64_t(ConversionQuality::High)},
                   {1000, 5000, 10000, 15000, 18000, 20000}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_ConvertFiveMinutes(benchmark::State &state)
{
    const auto quality = ConversionQuality(state.range(0));
    const quint32 frames = 48000 * 300;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto *data = new uchar[size_t(frames) * 6];
        quint32 x = 7;
        Fill(data, frames * 6, x);
        for (quint32 i = 0; i < frames * 2; ++i)
            data[3 * i + 2] = uchar(qint8(data[3 * i + 2]) / 4); // below full scale
        CWave wave;
        wave.SetFormat(2, 48000, 24);
        wave.SetData(data, frames);
        state.ResumeTiming();
        if (!ConvertWave(wave, 2, 46875, quality, nullptr))
            return state.SkipWithError("the conversion failed");
    }
    state.SetLabel(quality == ConversionQuality::High ? "high" : "standard");
}
BENCHMARK(BM_ConvertFiveMinutes)
    ->Arg(int64_t(ConversionQuality::Standard))
    ->Arg(int64_t(ConversionQuality::High))
    ->Iterations(3)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    return RunBenchmarks(argc, argv);
}
