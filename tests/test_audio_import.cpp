// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// Audio files other than WAV (decoded by libsndfile) and the high-quality conversion. The
// FLAC, AIFF, Ogg and MP3 fixtures in data/audio were made by sox (the MP3s with a length
// header by lame, the Opus file by opusenc) from WAV files; the *-by-sox.wav files are the
// lossy ones decoded again by sox.
#include "support/SongFixtures.h"
#include "support/TestSupport.h"
#include "support/WaveFixtures.h"

#include "audio/AudioDecoder.h"
#include "audio/CWave.h"
#include "audio/HighQualityConverter.h"
#include "base/CommonServices.h"
#include "songs/SongCommands.h"

#include <QFile>

#include <cmath>
#include <cstring>
#include <vector>

using namespace WaveFixture;

namespace
{
QString Fixture(const QString &name)
{
    return QString(PENDREL_TEST_DATA_DIR) + "/audio/" + name;
}

QString Scratch(const QString &name)
{
    return TestDir() + "/" + name;
}

QByteArray FileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray Bytes(const CWave &wave)
{
    return QByteArray(reinterpret_cast<const char *>(wave.Data()), int(wave.DataSize()));
}

// The sound's samples as values of full scale 1.0, one channel of it.
std::vector<double> Channel(const CWave &wave, int channel)
{
    std::vector<double> all(size_t(wave.Frames()) * wave.Format().nChannels);
    if (!wave.DecodeFrames(0, wave.Frames(), all.data()))
        return {};
    std::vector<double> out;
    for (size_t i = size_t(channel); i < all.size(); i += wave.Format().nChannels)
        out.push_back(all[i]);
    return out;
}

// A 24-bit mono sine at `rate`, `seconds` long, of peak `amplitude` (full scale 1.0).
QByteArray SineWav(double frequency, quint32 rate, double amplitude, double seconds)
{
    QByteArray samples;
    const int n = int(rate * seconds);
    for (int i = 0; i < n; ++i)
    {
        const double x = amplitude * std::sin(2 * M_PI * frequency * i / rate);
        const qint32 v = qint32(std::lround(x * 8388608.0));
        samples += S24({v});
    }
    return SimpleWav(1, 1, rate, 24, samples);
}

// Least squares fit of a sine of the known frequency (with an offset) to `x`, leaving out
// `edge` samples at each end; the RMS of what remains, in dB below full scale (1.0).
double SineErrorDb(const std::vector<double> &x, double frequency, double rate, size_t edge)
{
    // Normal equations of x ~ a sin + b cos + c.
    double m[3][4] = {};
    for (size_t i = edge; i + edge < x.size(); ++i)
    {
        const double w = 2 * M_PI * frequency * double(i) / rate;
        const double basis[3] = {std::sin(w), std::cos(w), 1.0};
        for (int r = 0; r < 3; ++r)
        {
            for (int c = 0; c < 3; ++c)
                m[r][c] += basis[r] * basis[c];
            m[r][3] += basis[r] * x[i];
        }
    }
    for (int p = 0; p < 3; ++p)
        for (int r = 0; r < 3; ++r)
            if (r != p)
            {
                const double f = m[r][p] / m[p][p];
                for (int c = 0; c < 4; ++c)
                    m[r][c] -= f * m[p][c];
            }
    const double a = m[0][3] / m[0][0], b = m[1][3] / m[1][1], c = m[2][3] / m[2][2];
    double sum = 0;
    size_t count = 0;
    for (size_t i = edge; i + edge < x.size(); ++i, ++count)
    {
        const double w = 2 * M_PI * frequency * double(i) / rate;
        const double e = x[i] - (a * std::sin(w) + b * std::cos(w) + c);
        sum += e * e;
    }
    return 20 * std::log10(std::sqrt(sum / double(count)));
}

// The RMS difference of `a` against `b` shifted by the lag that matches best (decoders of
// lossy formats differ in the delay they remove), relative to the RMS of `b`, in dB.
double BestLagDifferenceDb(const std::vector<double> &a, const std::vector<double> &b)
{
    double best = 1e300;
    for (int lag = -2400; lag <= 2400; ++lag)
    {
        double diff = 0, ref = 0;
        size_t count = 0;
        for (size_t i = 0; i < a.size(); ++i)
        {
            const qint64 j = qint64(i) + lag;
            if (j < 0 || j >= qint64(b.size()))
                continue;
            const double d = a[i] - b[size_t(j)];
            diff += d * d;
            ref += b[size_t(j)] * b[size_t(j)];
            ++count;
        }
        if (count > a.size() / 2 && ref > 0)
            best = std::min(best, diff / ref);
    }
    return 10 * std::log10(best);
}
} // namespace

class TestAudioImport : public QObject
{
    Q_OBJECT
private slots:
    void init() { TestPrompts().clear(); }

    // Lossless files convert exactly as the WAV file they were made from.
    void losslessConvertsAsItsWav_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("wav");
        QTest::addColumn<int>("channels");
        QTest::newRow("FLAC 16-bit stereo, mono pedal") << "stereo16.flac"
                                                        << "stereo16.wav" << 1;
        QTest::newRow("FLAC 16-bit stereo, stereo pedal") << "stereo16.flac"
                                                          << "stereo16.wav" << 2;
        QTest::newRow("AIFF 24-bit mono, mono pedal") << "mono24.aiff"
                                                      << "mono24.wav" << 1;
        QTest::newRow("AIFF 24-bit mono, stereo pedal") << "mono24.aiff"
                                                        << "mono24.wav" << 2;
    }
    void losslessConvertsAsItsWav()
    {
        QFETCH(QString, file);
        QFETCH(QString, wav);
        QFETCH(int, channels);
        CWave decoded, reference;
        QVERIFY(LoadAudioFile(Fixture(file), decoded));
        QVERIFY(LoadAudioFile(Fixture(wav), reference));
        QCOMPARE(decoded.Format().wBitsPerSample, quint16(24));
        QCOMPARE(decoded.Format().nSamplesPerSec, reference.Format().nSamplesPerSec);
        QCOMPARE(decoded.Format().nChannels, reference.Format().nChannels);
        QVERIFY(decoded.Convert(quint16(channels), 46875));
        QVERIFY(reference.Convert(quint16(channels), 46875));
        QVERIFY(decoded.Frames() > 3000);
        QCOMPARE(decoded.Frames(), reference.Frames());
        QVERIFY(Bytes(decoded) == Bytes(reference));
        QVERIFY(TestPrompts().m_messages.isEmpty());
    }

    void lossyDecodesCloseToTheReference_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reference");
        QTest::addColumn<quint32>("rate");
        QTest::addColumn<qint64>("frames");
        QTest::addColumn<qint64>("converted");
        QTest::newRow("Ogg Vorbis")
            << "lossy.ogg"
            << "lossy-ogg-by-sox.wav" << 44100u << qint64(8820) << qint64(9375);
        QTest::newRow("MP3") << "lossy.mp3"
                             << "lossy-mp3-by-sox.wav" << 44100u << qint64(8820) << qint64(9375);
        // sox reads no Opus: the reference is the WAV file opusenc encoded.
        QTest::newRow("Opus") << "lossy.opus"
                              << "lossy-opus-source.wav" << 48000u << qint64(9600) << qint64(9375);
    }
    void lossyDecodesCloseToTheReference()
    {
        QFETCH(QString, file);
        QFETCH(QString, reference);
        QFETCH(quint32, rate);
        QFETCH(qint64, frames);
        QFETCH(qint64, converted);
        CWave decoded, bySox;
        QVERIFY(LoadAudioFile(Fixture(file), decoded));
        QVERIFY(LoadAudioFile(Fixture(reference), bySox));
        // The encoded sound was 0.2 s long: the decoder keeps its length (the MP3's encoder
        // delay and padding are taken off), to within one frame.
        QCOMPARE(decoded.Format().nSamplesPerSec, rate);
        QCOMPARE(decoded.Format().nChannels, quint16(1));
        QVERIFY2(qAbs(qint64(decoded.Frames()) - frames) <= 1,
                 qPrintable(QString::number(decoded.Frames())));
        const double difference = BestLagDifferenceDb(Channel(decoded, 0), Channel(bySox, 0));
        QVERIFY2(difference < -40, qPrintable(QString("%1 dB").arg(difference)));

        // Converted to the pedal's rate, the length follows.
        QVERIFY(decoded.Convert(1, 46875));
        QVERIFY2(qAbs(qint64(decoded.Frames()) - converted) <= 1,
                 qPrintable(QString::number(decoded.Frames())));
    }

    // Each refused with a message naming the file; the sound held stays as it was.
    void badFilesRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        const QByteArray flac = FileBytes(Fixture("stereo16.flac"));
        QTest::newRow("truncated FLAC")
            << "cut.flac" << flac.left(flac.size() / 2)
            << "Audio file '%1' cannot be decoded: Error : flac decoder lost sync.";
        QTest::newRow("FLAC cut after its header")
            << "header.flac" << flac.left(42)
            << "Audio file '%1' ends early: 0 of its 4410 frames could be decoded";
        QTest::newRow("MP3 of zero frames with a length header")
            << "tagged.mp3" << FileBytes(Fixture("no-frames-tagged.mp3"))
            << "Audio file '%1' holds no sound";
        QTest::newRow("MP3 of zero frames")
            << "empty.mp3" << FileBytes(Fixture("no-frames.mp3"))
            << "Audio file '%1' cannot be read: it is damaged or too short to hold any sound";
        QTest::newRow("text named .flac")
            << "notes.flac" << QByteArray("just some words\n")
            << "Audio file '%1' cannot be read: Format not recognised.";
        QTest::newRow("text named .wav")
            << "notes.wav" << QByteArray("just some words\n") << "Wave file '%1' RIFF not found";
    }
    void badFilesRefused()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        const QString path = Scratch(name);
        QVERIFY(WriteBytes(path, bytes));
        CWave wave;
        QVERIFY(LoadAudioFile(Fixture("mono24.wav"), wave));
        const QByteArray before = Bytes(wave);
        QVERIFY(!LoadAudioFile(path, wave));
        QCOMPARE(TestPrompts().m_messages, QStringList{message.arg(path)});
        QVERIFY(Bytes(wave) == before);
    }

    // The acceptance measure: the error against the ideal sine, edges left out.
    void highQualitySineError_data()
    {
        QTest::addColumn<double>("frequency");
        QTest::newRow("1 kHz") << 1000.0;
        QTest::newRow("15 kHz") << 15000.0;
    }
    void highQualitySineError()
    {
        QFETCH(double, frequency);
        const QString path = Scratch("sine.wav");
        const double amplitude = std::pow(10.0, -6.0 / 20);
        QVERIFY(WriteBytes(path, SineWav(frequency, 44100, amplitude, 0.5)));
        CWave standard, high;
        QVERIFY(LoadAudioFile(path, standard));
        QVERIFY(LoadAudioFile(path, high));
        quint64 clipped = 1;
        QVERIFY(ConvertWave(standard, 1, 46875, ConversionQuality::Standard, &clipped));
        QVERIFY(ConvertWave(high, 1, 46875, ConversionQuality::High, &clipped));
        QCOMPARE(clipped, quint64(0));
        // The resampler keeps the length and the timing.
        QVERIFY(qAbs(qint64(high.Frames()) - 23437) <= 1);
        const double standardDb = SineErrorDb(Channel(standard, 0), frequency, 46875, 2000);
        const double highDb = SineErrorDb(Channel(high, 0), frequency, 46875, 2000);
        qInfo("%.0f Hz: standard %.1f dBFS, high %.1f dBFS", frequency, standardDb, highDb);
        QVERIFY2(highDb <= -130, qPrintable(QString::number(highDb)));
        QVERIFY(standardDb > -100);
    }

    // Stereo into a mono pedal: standard keeps the left channel, high takes the average.
    void stereoToMono_data()
    {
        QTest::addColumn<int>("quality");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("standard") << int(ConversionQuality::Standard)
                                  << S24({0x010200, -0x200000, 0x7FFF00});
        QTest::newRow("high") << int(ConversionQuality::High) << S24({0x008100, 0, 0x000000});
    }
    void stereoToMono()
    {
        QFETCH(int, quality);
        QFETCH(QByteArray, expected);
        CWave wave;
        const QString path = Scratch("lr.wav");
        // Left, right: (0x0102, 0), (-0x2000, 0x2000), (0x7FFF, -0x7FFF).
        QVERIFY(WriteBytes(
            path, SimpleWav(1, 2, 46875, 16, S16({0x0102, 0, -0x2000, 0x2000, 0x7FFF, -0x7FFF}))));
        QVERIFY(LoadAudioFile(path, wave));
        QVERIFY(ConvertWave(wave, 1, 46875, ConversionQuality(quality), nullptr));
        QCOMPARE(Bytes(wave), expected);
    }

    // A sound in the pedal's format is written as it is: a put-back stays bit-exact.
    void nativeSoundUnchanged_data()
    {
        QTest::addColumn<int>("channels");
        QTest::newRow("mono") << 1;
        QTest::newRow("stereo") << 2;
    }
    void nativeSoundUnchanged()
    {
        QFETCH(int, channels);
        const QByteArray samples = PatternBytes(3 * channels * 999, 7);
        const QString path = Scratch("native.wav");
        QVERIFY(WriteBytes(path, SimpleWav(1, quint16(channels), 46875, 24, samples)));
        for (ConversionQuality q : {ConversionQuality::Standard, ConversionQuality::High})
        {
            CWave wave;
            QVERIFY(LoadAudioFile(path, wave));
            QVERIFY(ConvertWave(wave, quint16(channels), 46875, q, nullptr));
            QCOMPARE(Bytes(wave), samples);
        }
    }

    // Rounding to 24 bits saturates at full scale and counts each sample it clipped.
    void highQualityClipsAndCounts()
    {
        const QString path = Scratch("loud.wav");
        QVERIFY(
            WriteBytes(path, SimpleWav(3, 1, 46875, 32, F32({0.5f, 1.5f, -2.0f, 1.0f, -1.0f}))));
        CWave wave;
        QVERIFY(LoadAudioFile(path, wave));
        quint64 clipped = 0;
        QVERIFY(ConvertWave(wave, 1, 46875, ConversionQuality::High, &clipped));
        QCOMPARE(Bytes(wave), S24({0x400000, 0x7FFFFF, -0x800000, 0x7FFFFF, -0x800000}));
        // +1.0 is one step past the largest 24-bit value; -1.0 is the smallest itself.
        QCOMPARE(clipped, quint64(3));
        QCOMPARE(SongResultText(0, clipped),
                 QString("Successful ! 3 samples were clipped at full scale."));
        QCOMPARE(SongResultText(0, 0), QString("Successful !"));
        QCOMPARE(SongResultText(8, 3), QString("Space not enough!"));
    }

    // Resampling at high quality streams: any block size gives the same samples.
    void resamplerBlocksDoNotMatter()
    {
        std::vector<double> input(20000);
        for (size_t i = 0; i < input.size(); ++i)
            input[i] = 0.4 * std::sin(0.05 * double(i)) + 0.2 * std::sin(1.3 * double(i));
        auto run = [&](size_t block)
        {
            std::vector<qint32> out;
            CHighQualityResampler r;
            const CHighQualityResampler::Sink sink = [&](const qint32 *s, size_t n)
            {
                out.insert(out.end(), s, s + n);
                return true;
            };
            if (!r.Start(46875, 48000, 1))
                return std::vector<qint32>();
            for (size_t at = 0; at < input.size(); at += block)
                if (!r.Feed(input.data() + at, std::min(block, input.size() - at), sink))
                    return std::vector<qint32>();
            if (!r.Finish(sink))
                return std::vector<qint32>();
            return out;
        };
        const std::vector<qint32> whole = run(input.size());
        QCOMPARE(whole.size(), size_t(20480));
        QVERIFY(run(1000) == whole);
        QVERIFY(run(7) == whole);
    }

    // Converting a block at a time gives the bytes of the whole-sound conversion, of exactly
    // the length announced up front, however the blocks are cut.
    void blockConversionMatchesWhole_data()
    {
        QTest::addColumn<int>("quality");
        QTest::addColumn<int>("block");
        QTest::newRow("standard, 1000") << int(ConversionQuality::Standard) << 1000;
        QTest::newRow("high, 1000") << int(ConversionQuality::High) << 1000;
        QTest::newRow("high, 7") << int(ConversionQuality::High) << 7;
        QTest::newRow("high, 20000") << int(ConversionQuality::High) << 20000;
    }
    void blockConversionMatchesWhole()
    {
        QFETCH(int, quality);
        QFETCH(int, block);
        QByteArray samples;
        for (int i = 0; i < 30000; ++i)
            samples += S16({int(9000 * std::sin(i * 0.031)), int(7000 * std::sin(i * 0.7))});
        const QString path = Scratch("long.wav");
        QVERIFY(WriteBytes(path, SimpleWav(1, 2, 44100, 16, samples)));
        CWave whole;
        QVERIFY(LoadAudioFile(path, whole));
        const SWaveFormat source = whole.Format();
        const QByteArray raw = Bytes(whole);
        QVERIFY(ConvertWave(whole, 1, 46875, ConversionQuality(quality), nullptr));

        CConvertStage stage;
        QVERIFY(stage.Start(ConversionQuality(quality), source, 0, 30000, 1, 46875));
        std::vector<uchar> out;
        for (int at = 0; at < 30000; at += block)
            QVERIFY(stage.Push(reinterpret_cast<const uchar *>(raw.constData()) + at * 4,
                               quint32(std::min(block, 30000 - at)), out));
        QVERIFY(stage.Finish(out));
        QCOMPARE(quint64(out.size()), stage.OutputFrames() * 3);
        QCOMPARE(quint64(whole.Frames()), stage.OutputFrames());
        QVERIFY(QByteArray(reinterpret_cast<const char *>(out.data()), int(out.size())) ==
                Bytes(whole));
    }

    void qualitySetting_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("quality");
        QTest::newRow("unset") << QString() << int(ConversionQuality::Standard);
        QTest::newRow("standard") << "standard" << int(ConversionQuality::Standard);
        QTest::newRow("high") << "high" << int(ConversionQuality::High);
        QTest::newRow("High") << "High" << int(ConversionQuality::High);
        QTest::newRow("unknown") << "best" << int(ConversionQuality::Standard);
    }
    void qualitySetting()
    {
        QFETCH(QString, stored);
        QFETCH(int, quality);
        WriteConfig("/Config/ConversionQuality", stored);
        QCOMPARE(int(StoredConversionQuality()), quality);
        StoreConversionQuality(ConversionQuality::High);
        QCOMPARE(ReadConfig("/Config/ConversionQuality"), QString("high"));
    }
};

PENDREL_TEST_MAIN(TestAudioImport)
#include "test_audio_import.moc"
