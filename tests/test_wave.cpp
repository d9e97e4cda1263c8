// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "support/TestSupport.h"
#include "support/WaveFixtures.h"

#include "audio/CWave.h"
#include "base/CommonServices.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>

#include <cstring>

using namespace WaveFixture;

namespace
{
// The buffer lives only for this call, so whatever the checks read from the wave afterwards must
// be the wave's own copy. Read() reports through its return value and may also leave a message in
// TestPrompts().
bool ReadBytes(CWave &wave, const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return wave.Read(buffer);
}

// Returns an array made with new[]. The tests hand it straight to SetData() and do not delete it
// themselves. An array passed in this way must not be shared between two waves.
uchar *CopyOf(const QByteArray &bytes)
{
    uchar *data = new uchar[bytes.size()];
    std::memcpy(data, bytes.constData(), bytes.size());
    return data;
}

// Decodes the sound as packed 24-bit values, so it gives meaningful numbers only for a wave that
// holds 24-bit samples, such as one that Convert() has been through. Channels stay interleaved: a
// stereo frame gives two list entries.
QList<qint32> Samples(const CWave &wave)
{
    return Samples24(wave.Data(), wave.DataSize());
}

// A failed write comes back as an empty array. writeLayout() expects at least the 46 header bytes,
// so a failure cannot pass there as an empty sound.
QByteArray WrittenBytes(const CWave &wave)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const bool ok = wave.Write(buffer);
    return ok ? buffer.data() : QByteArray();
}

// A device that cannot seek or tell its size, like a pipe.
class CSequentialBuffer : public QIODevice
{
public:
    explicit CSequentialBuffer(const QByteArray &bytes) : m_bytes(bytes) {}
    // With this, QIODevice refuses to seek, and a reader has to pass over unwanted chunks by
    // reading them.
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // Hands out what is left when more is asked for, and 0 bytes once everything has been
        // read. With 10 bytes held and 8 already read, a request for 4 gives 2.
        const qint64 n = qMin<qint64>(maxSize, m_bytes.size() - m_pos);
        std::memcpy(data, m_bytes.constData() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }
    // QIODevice leaves this pure virtual, so it has to be defined; -1 tells the caller that
    // nothing can be written.
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    // Own read position, needed because QIODevice::pos() stays 0 on a sequential device.
    qint64 m_pos = 0;
};

// The %1 is filled with the path of the file by the tests. The three texts mark how far the reader
// got: no RIFF header, no usable WAVE and fmt part, or no data chunk after the format.
const char *const kRiff = "Wave file '%1' RIFF not found";
const char *const kWaveFmt = "Wave file '%1' WAVEfmt not found";
const char *const kData = "Wave file '%1' data segment not found";
} // namespace

// Qt Test runs the private slots as tests, except for init() and the slots ending in _data. A
// _data slot fills the table for the test of the same name, which then runs once per row and takes
// its values with QFETCH. Column names in the two must match exactly.
class TestWave : public QObject
{
    Q_OBJECT
private slots:
    // Runs before each test function and each table row, so the message counts and lists checked
    // below hold only what that one row caused.
    void init() { TestPrompts().clear(); }

    void newWave()
    {
        // A wave starts as PCM (tag 1) with no channels and no sample array. Code that divides by
        // the channel count or frame size has to allow for this state.
        CWave wave;
        QCOMPARE(wave.Format().wFormatTag, quint16(1));
        QCOMPARE(wave.Format().nChannels, quint16(0));
        QCOMPARE(wave.Format().cbSize, quint16(0));
        QCOMPARE(wave.Frames(), 0u);
        QVERIFY(wave.Data() == nullptr);
    }

    void setFormat()
    {
        CWave wave;
        // The derived fields follow from the three arguments: 2 channels of 24 bits make 2 * 3 = 6
        // bytes per frame, and 46875 * 6 = 281250 bytes per second. The buffer's frame size has to
        // agree with nBlockAlign.
        wave.SetFormat(2, 46875, 24);
        const SWaveFormat &f = wave.Format();
        QCOMPARE(f.wFormatTag, quint16(1));
        QCOMPARE(f.nChannels, quint16(2));
        QCOMPARE(f.nSamplesPerSec, 46875u);
        QCOMPARE(f.nBlockAlign, quint16(6));
        QCOMPARE(f.nAvgBytesPerSec, 281250u);
        QCOMPARE(f.wBitsPerSample, quint16(24));
        QCOMPARE(f.cbSize, quint16(18));
        QCOMPARE(wave.m_buffer.m_nFrameSize, 6u);
        // The second argument counts frames, not samples: four values in stereo are two frames.
        wave.SetData(CopyOf(S24({1, 2, 3, 4})), 2);
        QCOMPARE(wave.Frames(), 2u);
        // A new format drops the samples.
        wave.SetFormat(1, 12000, 16);
        QCOMPARE(wave.Frames(), 0u);
        QVERIFY(wave.Data() == nullptr);
        QCOMPARE(wave.Format().nBlockAlign, quint16(2));
    }

    // Expectations worked out by hand from the interpolation: for 46875 -> 48000 the
    // divisor is 128 and the source advances 125/128 of a frame per output frame, one
    // frame behind; for 48000 -> 46875 it is 125 and 128/125.
    void convert_data()
    {
        // The file column holds a complete WAV file, so every row goes through the reader as well
        // as the conversion. The expected values are 24-bit samples with channels interleaved.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("rate");
        QTest::addColumn<QList<qint32>>("expected");

        QTest::newRow("46875 to 48000 ramp")
            << SimpleWav(1, 1, 46875, 24, S24({0, 128000, 256000, 384000, 512000})) << 1
            << 48000
            // 0, s0 again (lag), (6 s0 + 122 s1)/128, (9 s1 + 119 s2)/128, (12 s2 + 116 s3)/128;
            // the pass ends with 113/128 left over, no final frame.
            << QList<qint32>{0, 0, 122000, 247000, 372000};
        // The third output is (6 * 0 + 122 * -1) / 128, about -0.95, which must become 0. Rounding
        // down, as an arithmetic shift would do, gives -1 there.
        QTest::newRow("division truncates toward zero")
            << SimpleWav(1, 1, 46875, 24, S24({0, -1, -1, -1, -1})) << 1 << 48000
            << QList<qint32>{0, 0, 0, -1, -1};
        // Read without sign extension, -1 would be 16777215. The fourth output mixes both signs:
        // (9 * -1 + 119 * 1) / 128 = 110 / 128, which truncates to 0.
        QTest::newRow("sign extension from bit 23")
            << SimpleWav(1, 1, 46875, 24, S24({-1, -1, 1, 1, 1})) << 1 << 48000
            << QList<qint32>{-1, -1, -1, 0, 1};
        // The weights add up to the divisor, so equal neighbours must come back unchanged even at
        // the lower limit: (6 + 122) * -0x800000 / 128 is -0x800000 again.
        QTest::newRow("most negative stays")
            << SimpleWav(1, 1, 46875, 24, S24({-0x800000, -0x800000, -0x800000})) << 1 << 48000
            << QList<qint32>{-0x800000, -0x800000, -0x800000};
        // The second output lies 3/125 of the way from s0 to s1, 3000; the third lies 6/125 past
        // s1, 125000 + 6000 = 131000; the fourth lies 9/125 past s2, 250000 + 9000 = 259000.
        QTest::newRow("48000 to 46875 adds the final frame")
            << SimpleWav(1, 1, 48000, 24, S24({0, 125000, 250000, 375000, 500000})) << 1
            << 46875
            // 12/125 left over is below half: the last source frame follows.
            << QList<qint32>{0, 3000, 131000, 259000, 500000};
        // With a single source frame there is no neighbour to interpolate with. Both this row and
        // the next expect that frame twice, so the result may be longer than the source even when
        // the rate goes down.
        QTest::newRow("one frame up")
            << SimpleWav(1, 1, 46875, 24, S24({5})) << 1 << 48000 << QList<qint32>{5, 5};
        QTest::newRow("one frame down")
            << SimpleWav(1, 1, 48000, 24, S24({5})) << 1 << 46875 << QList<qint32>{5, 5};
        // Same ramp and rates as the row that adds the final frame, so each expected value is
        // simply that row's value written twice.
        QTest::newRow("mono to stereo duplicates")
            << SimpleWav(1, 1, 48000, 24, S24({0, 125000, 250000, 375000, 500000})) << 2 << 46875
            << QList<qint32>{0, 0, 3000, 3000, 131000, 131000, 259000, 259000, 500000, 500000};
        // The second channel alternates between 7 and -7. Mixing the channels instead of dropping
        // one would disturb the values of the plain mono ramp.
        QTest::newRow("stereo to mono keeps the first channel")
            << SimpleWav(1, 2, 48000, 24, S24({0, 7, 125000, -7, 250000, 7, 375000, -7, 500000, 7}))
            << 1 << 46875 << QList<qint32>{0, 3000, 131000, 259000, 500000};
        // Each channel is interpolated on its own: the constant 9 must stay 9 while the first
        // channel follows the ramp. Reading a neighbour from the wrong channel would show at once.
        QTest::newRow("stereo to stereo")
            << SimpleWav(1, 2, 48000, 24, S24({0, 9, 125000, 9, 250000, 9, 375000, 9, 500000, 9}))
            << 2 << 46875 << QList<qint32>{0, 9, 3000, 9, 131000, 9, 259000, 9, 500000, 9};
        // The rates are equal from here to the end of the table, so no interpolation takes place
        // and the rows show only the decoding of samples: 0x1234 * 256 = 0x123400 and -32768 * 256
        // = -0x800000.
        QTest::newRow("16-bit shifted by 8")
            << SimpleWav(1, 1, 46875, 16, S16({0x1234, -32768, -1, 1})) << 1 << 46875
            << QList<qint32>{0x123400, -0x800000, -256, 256};
        QTest::newRow("16-bit stereo") << SimpleWav(1, 2, 46875, 16, S16({1, 2, 3, 4})) << 2
                                       << 46875 << QList<qint32>{256, 512, 768, 1024};
        // 8-bit WAV samples are unsigned with silence at 0x80, so the value is (byte - 128) *
        // 65536: 0xff gives 127 * 65536 = 0x7F0000. The explicit length is needed because the
        // literal holds a zero byte, where the array would otherwise end.
        QTest::newRow("8-bit unsigned")
            << SimpleWav(1, 1, 46875, 8, QByteArray("\x80\x00\xff\x81", 4)) << 1 << 46875
            << QList<qint32>{0, -0x800000, 0x7F0000, 0x10000};
        QTest::newRow("8-bit stereo") << SimpleWav(1, 2, 46875, 8, QByteArray("\x80\x7f", 2)) << 2
                                      << 46875 << QList<qint32>{0, -0x10000};
        // The lowest byte is dropped with the sign kept. The last value shows that this is a shift
        // and not a division: -1 stays -1, where -1 / 256 would give 0.
        QTest::newRow("32-bit integer mono")
            << SimpleWav(1, 1, 46875, 32, S32({0x7FFFFFFF, -0x80000000LL, 0x12345678, -1})) << 1
            << 46875 << QList<qint32>{0x7FFFFF, -0x800000, 0x123456, -1};
        QTest::newRow("32-bit integer stereo")
            << SimpleWav(1, 2, 46875, 32, S32({0x01020304, 0x0A0B0C0D})) << 2 << 46875
            << QList<qint32>{0x010203, 0x0A0B0C};
        // Floats pass through 16 bits: 0.00002 * 32768 = 0.66 truncates to 0, -0.00004 * 32768 =
        // -1.31 to -1, stored as -256, and 0.999 to 32735, stored as 32735 * 256. Values of 1.0
        // and above take the full 24-bit maximum 0x7FFFFF, not 0x7FFF00.
        QTest::newRow("float truncates and saturates")
            << SimpleWav(3, 1, 46875, 32,
                         F32({0.5f, -0.5f, 0.00002f, -0.00004f, 0.999f, 1.0f, 2.0f, -1.0f, -3.0f}))
            << 1 << 46875 << QList<qint32>{0x400000, -0x400000, 0,         -256,     32735 * 256,
                                           0x7FFFFF, 0x7FFFFF,  -0x800000, -0x800000};
        QTest::newRow("float stereo") << SimpleWav(3, 2, 46875, 32, F32({0.25f, -0.25f})) << 2
                                      << 46875 << QList<qint32>{0x200000, -0x200000};
        // The frames are (1, 2, 3, 4) and (5, 6, 7, 8). Channels three and four are skipped, so
        // after 1 and 2 come 5 and 6, times 256.
        QTest::newRow("four channels keep the first two")
            << SimpleWav(1, 4, 46875, 16, S16({1, 2, 3, 4, 5, 6, 7, 8})) << 2 << 46875
            << QList<qint32>{256, 512, 1280, 1536};
        // The extensible tag only points to a sub-format, here integer PCM. Although rate,
        // channels and sample size already match, the result must carry the plain PCM tag.
        QTest::newRow("extensible 24-bit")
            << Riff(Chunk("fmt ", FmtExtensible(1, 1, 46875, 24, 24)) + Chunk("data", S24({5, -5})))
            << 1 << 46875 << QList<qint32>{5, -5};
        // The sample size in memory is the 32-bit container, not the 24 valid bits. Stepping
        // through the data by 3 bytes would misread it; taking the upper three bytes of four gives
        // 0x123456.
        QTest::newRow("extensible 24 valid bits in 32")
            << Riff(Chunk("fmt ", FmtExtensible(1, 1, 46875, 32, 24)) +
                    Chunk("data", S32({0x12345600})))
            << 1 << 46875 << QList<qint32>{0x123456};
        QTest::newRow("extensible float")
            << Riff(Chunk("fmt ", FmtExtensible(3, 2, 46875, 32, 32)) +
                    Chunk("data", F32({0.5f, 1.5f})))
            << 2 << 46875 << QList<qint32>{0x400000, 0x7FFFFF};
    }

    // Besides the samples, this checks that the whole format is rewritten to match them, since
    // Write() and later conversions depend on those fields. The frame count is the list size
    // divided by the channels: 10 values in stereo are 5 frames.
    void convert()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, channels);
        QFETCH(int, rate);
        QFETCH(QList<qint32>, expected);
        CWave wave;
        QVERIFY(ReadBytes(wave, file));
        QVERIFY(wave.Convert(quint16(channels), quint32(rate)));
        QCOMPARE(Samples(wave), expected);
        const SWaveFormat &f = wave.Format();
        QCOMPARE(f.wFormatTag, quint16(1));
        QCOMPARE(f.nChannels, quint16(channels));
        QCOMPARE(f.nSamplesPerSec, quint32(rate));
        QCOMPARE(f.nBlockAlign, quint16(channels * 3));
        QCOMPARE(f.nAvgBytesPerSec, quint32(rate * channels * 3));
        QCOMPARE(f.wBitsPerSample, quint16(24));
        QCOMPARE(f.cbSize, quint16(18));
        QCOMPARE(wave.m_buffer.m_nFrameSize, quint32(channels * 3));
        QCOMPARE(wave.Frames(), quint32(expected.size() / channels));
        QVERIFY(TestPrompts().m_messages.isEmpty());
    }

    void convertFrameCounts_data()
    {
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("expected");
        // One second of sound stays one second.
        QTest::newRow("46875 to 48000") << 46875 << 46875 << 48000 << 48000;
        // Each row takes as many frames as the source rate, and so must give as many as the target
        // rate. A drift of a single frame per second would fail here, where the short sounds of
        // convert() could not show it.
        QTest::newRow("48000 to 46875") << 48000 << 48000 << 46875 << 46875;
        QTest::newRow("44100 to 46875") << 44100 << 44100 << 46875 << 46875;
    }
    void convertFrameCounts()
    {
        QFETCH(int, frames);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, expected);
        CWave wave;
        wave.SetFormat(1, quint32(from), 24);
        uchar *data = new uchar[size_t(frames) * 3];
        // Only the number of frames is checked, so silence will do. The memory still has to be
        // set, because the conversion reads it.
        std::memset(data, 0, size_t(frames) * 3);
        wave.SetData(data, quint32(frames));
        QVERIFY(wave.Convert(1, quint32(to)));
        QCOMPARE(wave.Frames(), quint32(expected));
    }

    // Extreme ratios must stay inside the output array (checked by the sanitizer build).
    void convertOddRatios()
    {
        // Each rate is paired with each other and with itself, for four lengths. The extremes are
        // 1 to 192000, which turns a few frames into hundreds of thousands or more, and 192000 to
        // 1, which must still leave at least one frame.
        const quint32 rates[] = {1, 7, 8000, 11025, 44100, 46875, 48000, 192000};
        for (quint32 from : rates)
            for (quint32 to : rates)
                for (quint32 frames : {1u, 2u, 3u, 17u})
                {
                    CWave wave;
                    wave.SetFormat(2, from, 16);
                    uchar *data = new uchar[frames * 4];
                    // Each 16-bit sample becomes 0x1111, which is 0x111100 in 24 bits, stored as
                    // the bytes 00 11 11. Interpolating between equal values changes nothing, so
                    // any other byte in the result was never properly written or came from outside
                    // the source.
                    std::memset(data, 0x11, frames * 4);
                    wave.SetData(data, frames);
                    QVERIFY(wave.Convert(2, to));
                    QVERIFY(wave.Frames() >= 1);
                    const uchar *p = wave.Data();
                    bool same = true;
                    for (quint64 i = 0; i < wave.DataSize(); i += 3)
                        same = same && p[i] == 0x00 && p[i + 1] == 0x11 && p[i + 2] == 0x11;
                    QVERIFY(same);
                }
    }

    void convertAlreadyInTargetFormat()
    {
        CWave wave;
        wave.SetFormat(1, 46875, 24);
        wave.SetData(CopyOf(S24({1, 2, 3, 4, 5})), 5);
        const uchar *before = wave.Data();
        QVERIFY(wave.Convert(1, 46875));
        // The same pointer shows that the samples were neither copied nor replaced. Pointers taken
        // from Data() stay valid only across such a conversion that has nothing to do.
        QVERIFY(wave.Data() == before);
        QCOMPARE(wave.Frames(), 5u);

        // A file with a 16-byte fmt chunk differs only in cbSize: left alone too.
        CWave loaded;
        QVERIFY(ReadBytes(loaded, SimpleWav(1, 1, 46875, 24, S24({1, 2, 3, 4, 5}))));
        // A 16-byte fmt chunk has no cbSize field, so it reads as 0. The comparison with the
        // target format has to ignore this field, or each such file would be converted for
        // nothing.
        QCOMPARE(loaded.Format().cbSize, quint16(0));
        QVERIFY(loaded.Convert(1, 46875));
        QCOMPARE(loaded.Frames(), 5u);
        QCOMPARE(Samples(loaded), (QList<qint32>{1, 2, 3, 4, 5}));
        QCOMPARE(loaded.Format().cbSize, quint16(0));
    }

    void convertSameRateKeepsEveryFrame()
    {
        // Other channel count or sample size at the same rate: frame for frame.
        CWave wave;
        // The second channel is the negative of the first, so mixing the two would give zeros
        // instead of 1, 2, 3.
        QVERIFY(ReadBytes(wave, SimpleWav(1, 2, 46875, 24, S24({1, -1, 2, -2, 3, -3}))));
        QVERIFY(wave.Convert(1, 46875));
        QCOMPARE(Samples(wave), (QList<qint32>{1, 2, 3}));

        // A wrong byte rate is corrected without touching the samples.
        CWave odd;
        // The last argument puts 12345 in the file as bytes per second. The right value is worked
        // out from the other fields: 46875 * 3 = 140625.
        QVERIFY(ReadBytes(odd, Riff(Chunk("fmt ", Fmt16(1, 1, 46875, 24, 3, 12345)) +
                                    Chunk("data", S24({7, 8, 9})))));
        QVERIFY(odd.Convert(1, 46875));
        QCOMPARE(odd.Format().nAvgBytesPerSec, 140625u);
        QCOMPARE(Samples(odd), (QList<qint32>{7, 8, 9}));
    }

    void convertRefusesWhatItCannotDecode()
    {
        CWave wave;
        wave.SetFormat(1, 46875, 12); // 12 bits in one byte
        wave.SetData(CopyOf(QByteArray("\x01\x02", 2)), 2);
        QVERIFY(!wave.Convert(1, 48000));
        // A refused conversion has to leave both samples and format as they were, so that the
        // caller still holds a consistent sound.
        QCOMPARE(wave.Frames(), 2u);
        QCOMPARE(wave.Format().wBitsPerSample, quint16(12));

        CWave zeroRate;
        zeroRate.SetFormat(1, 0, 24);
        zeroRate.SetData(CopyOf(S24({1})), 1);
        QVERIFY(!zeroRate.Convert(1, 48000));
        QCOMPARE(zeroRate.Frames(), 1u);

        CWave good;
        good.SetFormat(1, 46875, 24);
        good.SetData(CopyOf(S24({1})), 1);
        // The limits of the target are checked too: three channels and a rate of 0 are refused,
        // although this source can be decoded.
        QVERIFY(!good.Convert(3, 48000));
        QVERIFY(!good.Convert(1, 0));
        QCOMPARE(good.Frames(), 1u);
    }

    void convertEmptySound()
    {
        CWave wave;
        wave.SetFormat(2, 48000, 16);
        // Having nothing to convert counts as success, but the format keeps its old values: the
        // rate is still 48000 and not 46875. After a true result, a caller must not assume the
        // target format when Frames() is 0.
        QVERIFY(wave.Convert(1, 46875));
        QCOMPARE(wave.Frames(), 0u);
        QCOMPARE(wave.Format().nSamplesPerSec, 48000u);
    }

    void writeLayout_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<QByteArray>("samples");
        QTest::newRow("stereo, three frames") << 2 << S24({1, 2, 3, 4, 5, 6});
        QTest::newRow("mono, one frame, odd size") << 1 << S24({-1});
        QTest::newRow("empty") << 1 << QByteArray();
    }
    void writeLayout()
    {
        QFETCH(int, channels);
        QFETCH(QByteArray, samples);
        CWave wave;
        wave.SetFormat(quint16(channels), 48000, 24);
        const quint32 frames = quint32(samples.size() / (3 * channels));
        // An empty sound is set as a null pointer with 0 frames, and Write() must still produce a
        // complete header for it.
        wave.SetData(frames ? CopyOf(samples) : nullptr, frames);
        const QByteArray out = WrittenBytes(wave);
        const int n = samples.size();
        // The header takes 46 bytes: 12 for RIFF and WAVE, 8 + 18 for the fmt chunk and 8 for the
        // data chunk header. No pad byte follows odd data: the mono row has n = 3 and gives
        // exactly 49 bytes.
        QCOMPARE(out.size(), 46 + n);
        QCOMPARE(out.left(4), QByteArray("RIFF"));
        // The RIFF size leaves out its own 8 bytes, 46 + n - 8 = 38 + n. For the stereo row with
        // its 18 bytes of samples this is 56.
        QCOMPARE(ReadLe32(out, 4), quint32(38 + n));
        QCOMPARE(out.mid(8, 8), QByteArray("WAVEfmt "));
        QCOMPARE(ReadLe32(out, 16), 18u);
        QCOMPARE(ReadLe16(out, 20), quint16(1));
        QCOMPARE(ReadLe16(out, 22), quint16(channels));
        QCOMPARE(ReadLe32(out, 24), 48000u);
        QCOMPARE(ReadLe32(out, 28), quint32(48000 * 3 * channels));
        QCOMPARE(ReadLe16(out, 32), quint16(3 * channels));
        QCOMPARE(ReadLe16(out, 34), quint16(24));
        QCOMPARE(ReadLe16(out, 36), quint16(18));
        QCOMPARE(out.mid(38, 4), QByteArray("data"));
        QCOMPARE(ReadLe32(out, 42), quint32(n));
        QCOMPARE(out.mid(46), samples);
    }

    void writeReportsAFullDevice()
    {
        CWave wave;
        wave.SetFormat(1, 48000, 24);
        wave.SetData(CopyOf(S24({1, 2})), 2);
        // On Linux, writing to this device fails as if the disk were full. Unbuffered matters:
        // with buffering, QFile would accept the few bytes and meet the error only on flushing,
        // after Write() had returned.
        QFile full("/dev/full");
        if (!full.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            QSKIP("no /dev/full here");
        QVERIFY(!wave.Write(full));
    }

    void readFmtSizes_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("tag");
        QTest::addColumn<int>("cbSize");
        // The same stereo sound comes with each of the three usual fmt sizes, so only tag and
        // cbSize differ between rows. The extensible one is 16 + 2 + 22 = 40 bytes.
        QTest::newRow("16 bytes") << SimpleWav(1, 2, 44100, 16, S16({1, 2, 3, 4})) << 1 << 0;
        QTest::newRow("18 bytes") << Riff(Chunk("fmt ", Fmt16(1, 2, 44100, 16) + Le16(0)) +
                                          Chunk("data", S16({1, 2, 3, 4})))
                                  << 1 << 0;
        QTest::newRow("40 bytes, extensible")
            << Riff(Chunk("fmt ", FmtExtensible(1, 2, 44100, 16, 16)) +
                    Chunk("data", S16({1, 2, 3, 4})))
            << 0xFFFE << 22;
    }
    void readFmtSizes()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, tag);
        QFETCH(int, cbSize);
        CWave wave;
        QVERIFY(ReadBytes(wave, file));
        const SWaveFormat &f = wave.Format();
        // Reading keeps the tag as the file gives it, 0xFFFE included. It becomes plain PCM only
        // through Convert().
        QCOMPARE(f.wFormatTag, quint16(tag));
        QCOMPARE(f.nChannels, quint16(2));
        QCOMPARE(f.nSamplesPerSec, 44100u);
        QCOMPARE(f.nAvgBytesPerSec, 176400u);
        QCOMPARE(f.nBlockAlign, quint16(4));
        QCOMPARE(f.wBitsPerSample, quint16(16));
        QCOMPARE(f.cbSize, quint16(cbSize));
        QCOMPARE(wave.Frames(), 2u);
        QCOMPARE(wave.m_buffer.m_nFrameSize, 4u);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(wave.Data()), 8), S16({1, 2, 3, 4}));
    }

    void readOtherChunks_data()
    {
        QTest::addColumn<QByteArray>("file");
        const QByteArray fmt = Chunk("fmt ", Fmt16(1, 1, 48000, 24));
        const QByteArray data = Chunk("data", S24({10, 20, 30}));
        // The Le32(6) counts the five letters and the closing zero byte. The chunk name inside the
        // list must not be mistaken for a chunk of the file.
        const QByteArray list = Chunk("LIST", QByteArray("INFOISFT") + Le32(6) + "Pedal" + '\0');
        QTest::newRow("LIST before fmt") << Riff(list + fmt + data);
        QTest::newRow("LIST between") << Riff(fmt + list + data);
        QTest::newRow("JUNK before fmt") << Riff(Chunk("JUNK", QByteArray(28, '\0')) + fmt + data);
        QTest::newRow("bext, fact, cue, smpl")
            << Riff(Chunk("bext", QByteArray(602, 'b')) + fmt + Chunk("fact", Le32(3)) +
                    Chunk("cue ", Le32(0)) + Chunk("smpl", QByteArray(36, '\0')) + data);
        // RIFF chunks start at even offsets, so a chunk with an odd size is followed by a byte
        // that its size does not count. Two odd chunks in a row, of 5 and 3 bytes, make a missed
        // pad byte throw off the search for data.
        QTest::newRow("odd-sized chunk with its pad byte")
            << Riff(fmt + Chunk("LIST", QByteArray("INFOa", 5)) + Chunk("JUNK", "xyz") + data);
        QTest::newRow("odd JUNK first, LIST after data")
            << Riff(Chunk("JUNK", "1") + fmt + data + Chunk("LIST", "INFO"));
        // The data chunk is added by hand so that its 9 bytes end the file without a pad byte. The
        // reader must not insist on one.
        QTest::newRow("odd data chunk, no pad")
            << Riff(fmt) + QByteArray("data") + Le32(9) + S24({10, 20, 30});
    }
    void readOtherChunks()
    {
        QFETCH(QByteArray, file);
        CWave wave;
        QVERIFY(ReadBytes(wave, file));
        QCOMPARE(wave.Format().nSamplesPerSec, 48000u);
        QCOMPARE(Samples(wave), (QList<qint32>{10, 20, 30}));
        QVERIFY(TestPrompts().m_messages.isEmpty());
    }

    void readData_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QList<qint32>>("samples");
        const QByteArray head = Riff(Chunk("fmt ", Fmt16(1, 1, 48000, 24)));
        // The size of 8 bytes is honest, but a frame takes 3, so two frames are kept and the last
        // two bytes dropped.
        QTest::newRow("incomplete last frame")
            << head + QByteArray("data") + Le32(8) + S24({1, 2}) + QByteArray("\x03\x00", 2)
            << QList<qint32>{1, 2};
        // The largest possible size is taken as unknown, and the sound runs to the end of the
        // file: 10 bytes, which are three frames and one spare byte. Other sizes beyond the end
        // are refused, as readCutShort() checks.
        QTest::newRow("data size beyond the file")
            << head + QByteArray("data") + Le32(0xFFFFFFFF) + S24({1, 2, 3}) + QByteArray(1, 'x')
            << QList<qint32>{1, 2, 3};
        // A size of 0 also means that the sound runs to the end of the file, if anything follows.
        // With nothing after it, as in the next row, the read succeeds with no frames.
        QTest::newRow("data size 0, the sound after it")
            << head + QByteArray("data") + Le32(0) + S24({7, 8}) << QList<qint32>{7, 8};
        QTest::newRow("empty data") << head + Chunk("data", QByteArray()) << QList<qint32>{};
    }

    // A data chunk the file falls short of is a file cut short: refused, with both lengths.
    void readCutShort_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("lengths");
        const QByteArray head = Riff(Chunk("fmt ", Fmt16(1, 1, 48000, 24)));
        // 0x80000000 no longer fits a signed 32-bit number. The message must show it as
        // 2147483648, neither negative nor treated like the unknown size 0xFFFFFFFF.
        QTest::newRow("data size 2 GB")
            << head + QByteArray("data") + Le32(0x80000000) + S24({4})
            << "its header gives 2147483648 bytes of sound, the file holds only 3";
        QTest::newRow("data header only") << head + QByteArray("data") + Le32(30)
                                          << "its header gives 30 bytes of sound, the file "
                                             "holds only 0";
        // The 8 bytes present hold two complete frames, yet the file is refused. What counts is
        // that the header promises 9; a size of 8 with the same amount of data is accepted in
        // readData().
        QTest::newRow("one byte short")
            << head + QByteArray("data") + Le32(9) + S24({1, 2}) + QByteArray(2, '\0')
            << "its header gives 9 bytes of sound, the file holds only 8";
    }
    void readCutShort()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, lengths);
        CWave wave;
        wave.SetFormat(2, 44100, 16);
        QVERIFY(!ReadBytes(wave, file));
        QCOMPARE(TestPrompts().m_messages.size(), 1);
        // Only part of the text is compared, since a sound read from a buffer has no file name to
        // expect in the message.
        QVERIFY2(TestPrompts().m_messages.first().contains("is damaged: " + lengths),
                 qPrintable(TestPrompts().m_messages.first()));
        QCOMPARE(wave.Format().nSamplesPerSec, 44100u); // the sound held is left as it was
    }
    void readData()
    {
        QFETCH(QByteArray, file);
        QFETCH(QList<qint32>, samples);
        CWave wave;
        QVERIFY(ReadBytes(wave, file));
        QCOMPARE(Samples(wave), samples);
        QCOMPARE(wave.Frames(), quint32(samples.size()));

        // The same bytes once more through a device without a known size. The rows with size 0 or
        // 0xFFFFFFFF then show that the reader finds the end by reading, not by asking for the
        // length.
        CSequentialBuffer stream(file);
        stream.open(QIODevice::ReadOnly);
        CWave streamed;
        QVERIFY(streamed.Read(stream));
        QCOMPARE(Samples(streamed), samples);
    }

    void readThroughAStream()
    {
        // The 70000 bytes ahead of the format can only be passed over by reading them. They exceed
        // 64 KiB, so a skip cut off at a 16-bit length would land inside the chunk.
        CSequentialBuffer stream(Riff(Chunk("LIST", QByteArray(70000, 'l')) +
                                      Chunk("fmt ", Fmt16(1, 1, 48000, 24)) +
                                      Chunk("data", S24({-3, 3}))));
        stream.open(QIODevice::ReadOnly);
        CWave wave;
        QVERIFY(wave.Read(stream));
        QCOMPARE(Samples(wave), (QList<qint32>{-3, 3}));
    }

    void badFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << "empty.wav" << kRiff;
        QTest::newRow("riff truncated") << "riff-truncated.wav" << kRiff;
        QTest::newRow("big-endian RIFX") << "rifx.wav" << kRiff;
        QTest::newRow("mp3") << "mp3.wav" << kRiff;
        QTest::newRow("not WAVE") << "not-wave.wav" << kWaveFmt;
        QTest::newRow("header truncated") << "header-truncated.wav" << kWaveFmt;
        QTest::newRow("no fmt") << "no-fmt.wav" << kWaveFmt;
        // The fmt chunk is found but cut off, so this file gets the message for missing data,
        // unlike one cut off before its format.
        QTest::newRow("fmt truncated") << "fmt-truncated.wav" << kData;
        QTest::newRow("no data") << "no-data.wav" << kData;
        QTest::newRow("chunk size huge") << "chunk-size-huge.wav" << kData;
        QTest::newRow("zero channels")
            << "zero-channels.wav"
            << "Wave file '%1' has an invalid format (channels 0, frames per second 46875, block "
               "align 3)";
        QTest::newRow("zero rate")
            << "zero-rate.wav"
            << "Wave file '%1' has an invalid format (channels 1, frames per second 0, block "
               "align 3)";
        // The frame count comes from dividing the data size by the block align, so a zero has to
        // be caught before that division.
        QTest::newRow("zero block align")
            << "zero-block-align.wav"
            << "Wave file '%1' has an invalid format (channels 1, frames per second 46875, block "
               "align 0)";
        QTest::newRow("ADPCM")
            << "adpcm.wav"
            << "Wave file '%1' cannot be read: unsupported format (Microsoft ADPCM, 4 bits per "
               "sample, 1 channel, block align 256)";
        QTest::newRow("64-bit float")
            << "float64.wav"
            << "Wave file '%1' cannot be read: unsupported format (IEEE float, 64 bits per "
               "sample, 1 channel, block align 8)";
        // The message shows the tag from the sub-format, 0x0099, rather than the extensible tag,
        // which would say nothing about the actual coding.
        QTest::newRow("extensible, unknown sub-format")
            << "extensible-unknown.wav"
            << "Wave file '%1' cannot be read: unsupported format (extensible, format tag "
               "0x0099, 24 bits per sample, 1 channel, block align 3)";
        QTest::newRow("extensible, no extension")
            << "extensible-short.wav"
            << "Wave file '%1' cannot be read: unsupported format (extensible with an unknown "
               "sub-format, 24 bits per sample, 1 channel, block align 3)";
        // The bits per sample are bytes 14 and 15 of the chunk, just past the end of this one. The
        // field therefore reads as 0, and the format is refused for it.
        QTest::newRow("fmt of 14 bytes")
            << "fmt-14-bytes.wav"
            << "Wave file '%1' cannot be read: unsupported format (integer PCM, 0 bits per "
               "sample, 1 channel, block align 3)";
        // Two channels of 16 bits need 4 bytes per frame. With 5 the samples could not be located
        // reliably, so the mismatch is refused.
        QTest::newRow("block align mismatch")
            << "align-mismatch.wav"
            << "Wave file '%1' cannot be read: unsupported format (integer PCM, 16 bits per "
               "sample, 2 channels, block align 5)";
    }
    void badFiles()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        const QString path = QString(PENDREL_TEST_DATA_DIR) + "/wav-bad/" + name;
        // A file that is not there would also make Load() fail, but with another message; this
        // check names the real cause.
        QVERIFY2(QFile::exists(path), qPrintable(path));

        // Whatever was held before stays.
        CWave wave;
        wave.SetFormat(2, 46875, 24);
        wave.SetData(CopyOf(S24({1, 2})), 1);
        const uchar *before = wave.Data();
        QVERIFY(!wave.Load(path));
        // The list is compared as a whole: exactly one message, with the full path in it. A
        // second, more general message after the first would fail too.
        QCOMPARE(TestPrompts().m_messages, QStringList{message.arg(path)});
        QVERIFY(wave.Data() == before);
        QCOMPARE(wave.Frames(), 1u);
        QCOMPARE(wave.Format().nChannels, quint16(2));
        QCOMPARE(wave.Format().nSamplesPerSec, 46875u);
        QCOMPARE(wave.Format().cbSize, quint16(18));
    }

    void badFilesAllListed()
    {
        QDir dir(QString(PENDREL_TEST_DATA_DIR) + "/wav-bad");
        const QStringList files = dir.entryList({"*.wav"}, QDir::Files);
        // Without this, a wrong folder would leave the loop with nothing to check and the test
        // would pass.
        QVERIFY(!files.isEmpty());
        // Every file of the folder has its expected message in badFiles_data.
        const QStringList known = {"empty.wav",
                                   "riff-truncated.wav",
                                   "rifx.wav",
                                   "mp3.wav",
                                   "not-wave.wav",
                                   "header-truncated.wav",
                                   "no-fmt.wav",
                                   "fmt-truncated.wav",
                                   "no-data.wav",
                                   "chunk-size-huge.wav",
                                   "zero-channels.wav",
                                   "zero-rate.wav",
                                   "zero-block-align.wav",
                                   "adpcm.wav",
                                   "float64.wav",
                                   "extensible-unknown.wav",
                                   "extensible-short.wav",
                                   "fmt-14-bytes.wav",
                                   "align-mismatch.wav"};
        // This catches a file without an entry; the opposite case, an entry without its file,
        // fails in badFiles(). A new file needs its name here and a row in badFiles_data().
        for (const QString &file : files)
            QVERIFY2(known.contains(file), qPrintable(file + " has no expected message"));
    }

    void loadMissingFile()
    {
        CWave wave;
        // Neither the file nor its folder exists. The message must name the folder, the outermost
        // cause, and must not speak of a missing RIFF header.
        QVERIFY(!wave.Load(TestDir() + "/nowhere/missing.wav"));
        QCOMPARE(TestPrompts().m_messages,
                 QStringList{"Cannot open '" + TestDir() + "/nowhere/missing.wav': the folder '" +
                             TestDir() + "/nowhere' does not exist"});
    }

    void loadNamesTheFullPath()
    {
        const QString path = TestDir() + "/Müsik é/kein riff.wav";
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        // The length of 12 is given because the literal holds zero bytes. The content is enough to
        // be refused at the first check, so the message can be compared with kRiff and the path
        // with its spaces and accents.
        QVERIFY(WriteBytes(path, QByteArray("RIFX\0\0\0\0WAVE", 12)));
        CWave wave;
        QVERIFY(!wave.Load(path));
        QCOMPARE(TestPrompts().m_messages, QStringList{QString(kRiff).arg(path)});
    }

    void writtenFileReadsBack()
    {
        CWave wave;
        wave.SetFormat(2, 46875, 24);
        wave.SetData(CopyOf(S24({1, -2, 3, -4})), 2);
        const QString path = TestDir() + "/roundtrip.wav";
        {
            // The file is closed at the end of this block, which flushes QFile's buffer. Loading
            // before that could find an incomplete file.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(wave.Write(file));
        }
        CWave back;
        QVERIFY(back.Load(path));
        // The 18 comes from the file here: Write() stores the field in its 18-byte fmt chunk and
        // Load() takes it over unchanged.
        QCOMPARE(back.Format().cbSize, quint16(18));
        QCOMPARE(back.Format().nChannels, quint16(2));
        QCOMPARE(Samples(back), (QList<qint32>{1, -2, 3, -4}));
    }
};

// Has to stay after the class. The .moc file included next holds the meta-object code for it,
// which is needed here because a Q_OBJECT class is defined in a .cpp file.
PENDREL_TEST_MAIN(TestWave)
#include "test_wave.moc"
