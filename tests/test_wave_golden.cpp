// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// The exact bytes of conversions and exports, pinned by their SHA-256 as this program
// produced them before conversion became streamed. A change of rounding, of the last
// frame or of the carried interpolation state at a block edge changes a digest.
#include "support/TestSupport.h"
#include "support/WaveFixtures.h"

#include "audio/CWave.h"

#include <QBuffer>
#include <QCryptographicHash>

using namespace WaveFixture;

namespace
{
// Deterministic noise with a slow sweep, so neighbouring samples differ by a lot and by
// little: both show in the interpolation.
QByteArray Samples(quint32 frames, quint16 channels, quint16 bits, bool isFloat, quint32 seed)
{
    QByteArray out;
    const int bytes = bits / 8;
    // The reserved size is the exact final size, one sample of bits / 8 bytes per channel and
    // frame: 70001 stereo frames of 16 bits take 70001 * 2 * 2 = 280004 bytes.
    out.reserve(int(frames * channels * bytes));
    // One generator runs through all channels in turn, so the channels of a frame get different
    // noise. The same arguments give the same bytes on every run, which the fixed digests depend
    // on; a changed seed, constant or loop order changes them all.
    quint32 state = seed;
    for (quint32 i = 0; i < frames; ++i)
        for (quint16 c = 0; c < channels; ++c)
        {
            // The generator counts modulo 2^32 by unsigned wrap-around, so `state` has to stay an
            // unsigned 32-bit type.
            state = state * 1664525u + 1013904223u;
            const qint32 noise = qint32(state >> 8) - 0x800000; // 24-bit signed
            // A sawtooth that starts again every 4096 steps and climbs c + 3 steps a frame, so the
            // first channel repeats after about 1365 frames and the second after 1024. It runs
            // from -2097152 to 4095 * 1024 - 2097152 = 2096128.
            const qint32 sweep = qint32((i * (c + 3)) % 4096) * 1024 - 0x200000;
            // A quarter of the noise plus the sweep reaches about half of full scale either way.
            // The bounds are the 24-bit range that the packing below relies on.
            const qint32 v24 = qBound(-0x800000, noise / 4 + sweep, 0x7FFFFF);
            if (isFloat)
            {
                // Dividing by 2^23 maps the 24-bit range to -1.0 up to just under 1.0. A float
                // holds 24 significant bits, so no rounding enters here and the source bytes are
                // exact.
                float f = float(v24) / 8388608.0f;
                // Frames 5, 1002, 1999 and so on carry values outside -1..1, positive in the first
                // channel and negative in the others, so the digest also pins what the conversion
                // does with both kinds of overload.
                if (i % 997 == 5)
                    f = (c == 0) ? 1.5f : -1.25f; // beyond full scale
                quint32 word;
                std::memcpy(&word, &f, 4);
                out += Le32(word);
                continue;
            }
            switch (bytes)
            {
            case 1:
                // WAV stores 8-bit samples unsigned with silence at 128: a v24 of 0 gives 128, and
                // -0x200000 gives -32 + 128 = 96.
                out += char(quint8((v24 >> 16) + 128));
                break;
            case 2:
                out += Le16(quint16(v24 >> 8));
                break;
            case 3:
                // Low byte first, with the sign carried by the top byte: -2 becomes FE FF FF.
                out += char(v24 & 0xFF);
                out += char((v24 >> 8) & 0xFF);
                out += char((v24 >> 16) & 0xFF);
                break;
            default:
                // The shift binds tighter than the or: the 24 bits fill the top three bytes and
                // the generator's low byte fills the last. A 32-bit source therefore has detail
                // below the 24 bits the pedal takes, and the digest pins how it is reduced.
                out += Le32(quint32(v24) << 8 | (state & 0xFF));
                break;
            }
        }
    return out;
}

QByteArray Hex(const QByteArray &bytes)
{
    // toHex() writes lower-case digits, as the digests in the tables are written, so the two can
    // be compared as plain bytes.
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// The converter fed `block` frames at a time, as the streamed import and export feed it.
QByteArray Streamed(CWaveConverter &converter, const QByteArray &frames, quint32 frameBytes,
                    quint32 block)
{
    QByteArray out;
    // Counted in whole source frames; bytes beyond the last whole frame would be left out.
    const quint32 n = quint32(frames.size()) / frameBytes;
    // The size of an output frame comes from the converter, so Start() must have succeeded before
    // this function is called.
    const quint32 stride = converter.Target().nBlockAlign;
    // A block of 0 would never advance. Both callers handle 0 on their own path and come here only
    // with at least one frame.
    for (quint32 at = 0; at < n; at += block)
    {
        // The last block takes what is left: 70001 frames in blocks of 4096 give 17 full blocks
        // and one of 369.
        const quint32 count = std::min(block, n - at);
        const int before = out.size();
        // Grown to the most this block may give and cut back after Push() to what it wrote. The
        // write pointer is taken after the resize, because growing may move the buffer.
        out.resize(before + int(converter.MaxOutputFrames(count) * stride));
        uchar *start = reinterpret_cast<uchar *>(out.data()) + before;
        uchar *end = converter.Push(reinterpret_cast<const uchar *>(frames.constData()) +
                                        quint64(at) * frameBytes,
                                    count, start);
        out.resize(before + int(end - start));
    }
    const int before = out.size();
    // Finish() gets room for two more output frames for what is still due once the input has
    // ended; the unused part is cut off again.
    out.resize(before + 2 * int(stride));
    uchar *start = reinterpret_cast<uchar *>(out.data()) + before;
    out.resize(before + int(converter.Finish(start) - start));
    // The text stands in for the samples so that a count mismatch fails later on: it is not empty,
    // but its digest matches none in the tables, and its 17 bytes are no multiple of the 3-byte
    // frames outputFrameCount() expects.
    if (quint64(out.size()) != converter.OutputFrames() * stride)
        return QByteArray("wrong frame count");
    return out;
}

// Import: a WAV file in, the pedal's 24-bit samples out. Block 0: the whole sound at once.
QByteArray ConvertedForPedal(const QByteArray &file, quint16 channels, quint32 rate, quint32 block)
{
    QBuffer buffer;
    buffer.setData(file);
    buffer.open(QIODevice::ReadOnly);
    if (block > 0)
    {
        CWaveReader reader;
        // The frame count is signed, and a negative one must be turned away before it is cast to
        // unsigned and used as a size below.
        if (!reader.Open(buffer) || reader.Frames() < 0)
            return QByteArray();
        const quint32 frameBytes = reader.Format().nBlockAlign;
        QByteArray frames(int(reader.Frames() * frameBytes), '\0');
        // A short read counts as a failure. Like the other failures here it gives an empty array,
        // which the test reports apart from a wrong digest.
        if (reader.Read(reinterpret_cast<uchar *>(frames.data()), quint32(reader.Frames())) !=
            quint32(reader.Frames()))
            return QByteArray();
        CWaveConverter converter;
        // The converter is told the total number of source frames before it sees the first one,
        // and can so state its output length in advance.
        if (!converter.Start(reader.Format(), reader.SubFormatTag(), quint64(reader.Frames()),
                             channels, rate))
            return QByteArray();
        return Streamed(converter, frames, frameBytes, block);
    }
    CWave wave;
    // Convert() works on the sound held by `wave`, so Data() and DataSize() below describe the
    // converted samples. They are copied out before `wave` goes away.
    if (!wave.Read(buffer) || !wave.Convert(channels, rate))
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(wave.Data()), int(wave.DataSize()));
}

// Export: the pedal's bytes in, the whole WAV file out.
QByteArray ExportedFile(const QByteArray &song, quint16 channels, quint32 block)
{
    if (block > 0)
    {
        SWaveFormat format;
        // The pedal's bytes have no header, so their format is written out by hand: 46875 Hz with
        // 3 bytes a sample, which for stereo makes 6 bytes a frame and 281250 bytes a second.
        format.nChannels = channels;
        format.nSamplesPerSec = 46875;
        format.nBlockAlign = quint16(3 * channels);
        format.nAvgBytesPerSec = 46875 * format.nBlockAlign;
        format.wBitsPerSample = 24;
        CWaveConverter converter;
        if (!converter.Start(format, 0, quint64(song.size()) / format.nBlockAlign, channels, 48000))
            return QByteArray();
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        // The header goes out before any sample and needs the data length, which is taken from
        // OutputFrames(). Streamed() then checks that the conversion really gives that many
        // frames.
        if (!CWave::WriteHeader(out, converter.Target(),
                                converter.OutputFrames() * converter.Target().nBlockAlign))
            return QByteArray();
        out.write(Streamed(converter, song, format.nBlockAlign, block));
        return out.data();
    }
    CWave wave;
    wave.SetFormat(channels, 46875, 24);
    uchar *data = new uchar[size_t(song.size())];
    std::memcpy(data, song.constData(), size_t(song.size()));
    // SetData() is given the length in frames, not bytes: 66 bytes of stereo are 11 frames. The
    // array comes from new[] and is not deleted here after this call.
    wave.SetData(data, quint32(song.size() / (3 * channels)));
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    if (!wave.Convert(channels, 48000) || !wave.Write(out))
        return QByteArray();
    return out.data();
}
} // namespace

// Both conversion tests take each sound through two routes, whole through CWave and in blocks
// through CWaveConverter, and hold them to one digest, so the routes must agree byte for byte as
// well as stay unchanged. Each test function runs once for every row its _data function adds.
class TestWaveGolden : public QObject
{
    Q_OBJECT
private slots:
    void import_data()
    {
        // A value streamed into a row must have exactly the type of its column, hence the u suffix
        // on the rates and frame counts and the explicit QByteArray.
        QTest::addColumn<quint32>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("bits");
        QTest::addColumn<bool>("isFloat");
        QTest::addColumn<quint32>("frames");
        QTest::addColumn<int>("toChannels");
        QTest::addColumn<QByteArray>("digest");

        // Lengths around the powers of two a block reader would use, one frame, two frames.
        QTest::newRow("48k stereo 16 -> stereo, 70001")
            << 48000u << 2 << 16 << false << 70001u << 2
            << QByteArray("b7ca1a4174de1edb94e086eed61f7e4ea9d161bd81f45ffea1136f0d419e9bda");
        QTest::newRow("48k stereo 24 -> stereo, 65536")
            << 48000u << 2 << 24 << false << 65536u << 2
            << QByteArray("db5ddfca9411e8521cfea772c8c113294378363319db20d3ec87718d67732fe3");
        // One frame more than the largest block, so the last Push() gets a single frame.
        QTest::newRow("48k stereo 24 -> stereo, 65537")
            << 48000u << 2 << 24 << false << 65537u << 2
            << QByteArray("aeddc440bd7ec422bf9f12a5dd7add0beaacf34fd8437ed2d13888bf4b1152d3");
        QTest::newRow("48k mono 24 -> mono, 4095")
            << 48000u << 1 << 24 << false << 4095u << 1
            << QByteArray("94129b9f94749d1f49fb193a388a561988ebfa41338a9087f58d724e62e5cb86");
        QTest::newRow("44.1k mono 16 -> stereo, 30011")
            << 44100u << 1 << 16 << false << 30011u << 2
            << QByteArray("e4d7e71ee57b7cc08c66aff1af8c7c502d6f558eb775d283a20e4c08ba843ebd");
        QTest::newRow("44.1k stereo 24 -> mono, 16385")
            << 44100u << 2 << 24 << false << 16385u << 1
            << QByteArray("2abb1a3bee4e4aeb015e503c373709d72dcf683a9b5934f5b95420d90e71431a");
        QTest::newRow("96k stereo float -> stereo, 40000")
            << 96000u << 2 << 32 << true << 40000u << 2
            << QByteArray("5cbe97141174d76058920620458bf74f0c272562d3ce1ce54b2f88af5c8aba4f");
        QTest::newRow("22.05k mono 8 -> mono, 9999")
            << 22050u << 1 << 8 << false << 9999u << 1
            << QByteArray("d8a52a7c797f6ebe23227530e9f4f5cb445696fa4f5f73a5121af6ad2cec470a");
        // Each source frame becomes almost six (46875 / 8000 = 5.86), so a push returns far more
        // frames than it was given.
        QTest::newRow("8k mono 32 -> stereo, 5000")
            << 8000u << 1 << 32 << false << 5000u << 2
            << QByteArray("ffefaa4ca02286fc7e9e9503ae7fa20fcce5b291c623fb3b291c5efe892daa24");
        QTest::newRow("48k 3 channels 16 -> stereo, 12345")
            << 48000u << 3 << 16 << false << 12345u << 2
            << QByteArray("1c5b4c8b9fdd4b355244f1ec85c4203aee74c09cdb78d41d6f870e4a32571938");
        QTest::newRow("46875 stereo 24 -> stereo, 20000 (as is)")
            << 46875u << 2 << 24 << false << 20000u << 2
            << QByteArray("c09d6ee2775b13f43cca28dfc77d1032092b8ca29d820e43db26381a7bf68443");
        QTest::newRow("46875 mono 16 -> stereo, 8193 (same rate)")
            << 46875u << 1 << 16 << false << 8193u << 2
            << QByteArray("e93482f0c487e36d6594433c646d570f214fc7334b988dfcbe2da4fe6bd5d220");
        // With a single frame there is no following one to interpolate towards; the whole sound is
        // also its own last frame.
        QTest::newRow("48k stereo 16 -> stereo, 1")
            << 48000u << 2 << 16 << false << 1u << 2
            << QByteArray("57c67fcbdc5d7d0dc30dc14597cdc5ad12e170f61d0877bf129256637ba1c342");
        QTest::newRow("48k stereo 16 -> stereo, 2")
            << 48000u << 2 << 16 << false << 2u << 2
            << QByteArray("cf2f66f3b432b528307dfde85fb614e44ba39cbf52608d69e4488a9472a4b20e");
        // About 4.1 source frames go into one output frame, so with blocks of one frame most
        // pushes have nothing to write.
        QTest::newRow("192k mono 24 -> mono, 100003")
            << 192000u << 1 << 24 << false << 100003u << 1
            << QByteArray("91c2c83506c345746dd494458dbe194bf5c0d23ee052d7422ad446f988759906");
    }
    void import()
    {
        QFETCH(quint32, rate);
        QFETCH(int, channels);
        QFETCH(int, bits);
        QFETCH(bool, isFloat);
        QFETCH(quint32, frames);
        QFETCH(int, toChannels);
        QFETCH(QByteArray, digest);
        // Format tag 3 is IEEE float in a WAV file and 1 is integer PCM. The seed mixes length and
        // rate: 70001 frames at 48000 Hz start from 118001.
        const QByteArray file =
            SimpleWav(isFloat ? 3 : 1, quint16(channels), rate, quint16(bits),
                      Samples(frames, quint16(channels), quint16(bits), isFloat, frames + rate));
        // The whole sound at once, then cut into blocks of 1, 7, 4096 and 65536 frames.
        for (quint32 block : {0u, 1u, 7u, 4096u, 65536u})
        {
            const QByteArray out = ConvertedForPedal(file, quint16(toChannels), 46875, block);
            QVERIFY(!out.isEmpty());
            QVERIFY2(Hex(out) == digest, qPrintable(QString("block %1").arg(block)));
        }
    }

    void exportSong_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<quint32>("frames");
        QTest::addColumn<QByteArray>("digest");
        QTest::newRow("mono, one page of 21 frames")
            << 1 << 21u
            << QByteArray("53bc1278a2ba314a72ffad1d15a626cd433ed2ae65376e3d114a046182da5eb4");
        QTest::newRow("mono, 65537")
            << 1 << 65537u
            << QByteArray("f6af3bc1e0bf28d8902c52b9e90b02a230dbf86d978864c7ad857db2dec48f92");
        QTest::newRow("stereo, 11 frames")
            << 2 << 11u
            << QByteArray("2e65cbead1751634fcb7dbe84bc408693b2659ea5da914d1c5cae33607a33c52");
        // 45045 is 11 * 4095, so it divides evenly into stereo pages of 11 frames.
        QTest::newRow("stereo, 45045 (one block)")
            << 2 << 45045u
            << QByteArray("796dbf8d6dffd82947449f6f9f0191e72a9c26ef11a0f0b5582d152263b25408");
        // One below 2^17: in blocks of 4096 it gives 31 full ones and a last one that is a single
        // frame short.
        QTest::newRow("stereo, 131071")
            << 2 << 131071u
            << QByteArray("1c3d01c5b08189c13e48e77f0d8385be4bf13f139cd8bed43b2ec7e53dcd45cc");
        QTest::newRow("stereo, 1")
            << 2 << 1u
            << QByteArray("1ab86352e2a0565cb75fc00ffa813bfdbac36d2c54181c66c6c1ddbad3210548");
    }
    void exportSong()
    {
        QFETCH(int, channels);
        QFETCH(quint32, frames);
        QFETCH(QByteArray, digest);
        const QByteArray song = Samples(frames, quint16(channels), 24, false, frames);
        // Whole, then page by page (21 and 11 frames a page in the pedal's layouts).
        for (quint32 block : {0u, 1u, 11u, 21u, 4096u})
        {
            // The digest covers the complete file, so a change in the header fails this test as
            // well as one in the samples.
            const QByteArray file = ExportedFile(song, quint16(channels), block);
            QVERIFY(!file.isEmpty());
            QVERIFY2(Hex(file) == digest, qPrintable(QString("block %1").arg(block)));
        }
    }

    // The frame count computed before converting is the count the conversion gives, for
    // every length from one frame up, however the rates relate.
    void outputFrameCount_data()
    {
        QTest::addColumn<quint32>("from");
        QTest::addColumn<quint32>("to");
        QTest::newRow("48000 -> 46875") << 48000u << 46875u;
        QTest::newRow("46875 -> 48000") << 46875u << 48000u;
        QTest::newRow("44100 -> 46875") << 44100u << 46875u;
        QTest::newRow("8000 -> 46875") << 8000u << 46875u;
        QTest::newRow("192000 -> 46875") << 192000u << 46875u;
        QTest::newRow("46875 -> 46875") << 46875u << 46875u;
    }
    void outputFrameCount()
    {
        QFETCH(quint32, from);
        QFETCH(quint32, to);
        for (quint32 n = 1; n <= 400; ++n)
        {
            SWaveFormat format;
            format.nChannels = 1;
            format.nSamplesPerSec = from;
            format.nBlockAlign = 2;
            format.nAvgBytesPerSec = from * 2;
            format.wBitsPerSample = 16;
            CWaveConverter converter;
            QVERIFY(converter.Start(format, 0, n, 1, to));
            QCOMPARE(converter.OutputFrames(), CWaveConverter::OutputFramesFor(n, from, to));
            // The whole input goes in as one block, so each length is one Push() and one Finish().
            const QByteArray out = Streamed(converter, Samples(n, 1, 16, false, n), 2, n);
            // The input has 2 bytes a frame, while the mono 24-bit output has 3.
            QVERIFY2(quint64(out.size()) == converter.OutputFrames() * 3,
                     qPrintable(QString::number(n)));
        }
    }
};

PENDREL_TEST_MAIN(TestWaveGolden)
#include "test_wave_golden.moc"
