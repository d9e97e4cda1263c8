// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "audio/CWave.h"

#include "base/CommonServices.h"

#include <QCoreApplication>
#include <QFileDevice>
#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <numeric>

namespace
{
// The tail of the KSDATAFORMAT_SUBTYPE_* GUIDs; the first four bytes carry the format tag.
const uchar kSubFormatTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                  0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Bytes of an extensible fmt chunk that matter here: the record, valid bits, channel mask,
// sub-format GUID.
constexpr int kExtensibleFmtSize = 40;

// CWaveConverter stores this as a plain int in m_nKind. None marks a format that cannot be
// decoded.
enum class SampleKind
{
    None,
    Unsigned8,
    Signed16,
    Signed24,
    Signed32,
    Float32
};

// The result of ChooseDecoder. frameBytes is the distance from one frame to the next, sampleBytes
// from one channel to the next inside a frame; a rejected format keeps kind None and zeros.
struct SDecoder
{
    SampleKind kind = SampleKind::None;
    quint32 frameBytes = 0;
    quint32 sampleBytes = 0;
    quint16 channels = 0;
};

// An extensible header names its real format in the sub-format GUID, so that tag decides.
// CWaveReader::Open passes 0 when it did not recognise the GUID.
quint16 EffectiveTag(const SWaveFormat &format, quint16 subFormatTag)
{
    return format.wFormatTag == kWaveFormatExtensible ? subFormatTag : format.wFormatTag;
}

// The single place that decides which formats are supported. FormatProblem, the converter and
// DecodeSamples all ask it, so a format accepted when a file is opened can also be decoded later.
SDecoder ChooseDecoder(const SWaveFormat &format, quint16 subFormatTag)
{
    SDecoder decoder;
    // Runs before the divisions below, which need a channel count other than zero.
    if (format.nChannels == 0 || format.nBlockAlign == 0 || format.nSamplesPerSec == 0)
        return decoder;
    if (format.nBlockAlign % format.nChannels != 0)
        return decoder;
    const quint32 container = format.nBlockAlign / format.nChannels;
    const quint32 bits = format.wBitsPerSample;
    const quint16 tag = EffectiveTag(format, subFormatTag);
    SampleKind kind = SampleKind::None;
    // The bit count must need the whole container. 20 bits in 3 bytes pass, since 20 is above 16
    // and not above 24; 20 bits in 4 bytes are refused, since 20 is not above 24.
    if (tag == kWaveFormatPcm && container >= 1 && container <= 4 && bits > (container - 1) * 8 &&
        bits <= container * 8)
    {
        // Fewer valid bits than the container holds are left-justified: decode the container.
        static const SampleKind byContainer[] = {SampleKind::None, SampleKind::Unsigned8,
                                                 SampleKind::Signed16, SampleKind::Signed24,
                                                 SampleKind::Signed32};
        kind = byContainer[container];
    }
    else if (tag == kWaveFormatFloat && container == 4 && bits == 32)
    {
        kind = SampleKind::Float32;
    }
    if (kind == SampleKind::None)
        return decoder;
    decoder.kind = kind;
    decoder.frameBytes = format.nBlockAlign;
    decoder.sampleBytes = container;
    decoder.channels = format.nChannels;
    return decoder;
}

// Reads the low 24 bits as a two's complement number: 0x7FFFFF stays 8388607, 0x800000 becomes
// -8388608 and 0xFFFFFF becomes -1.
qint64 SignExtend24(quint32 pattern)
{
    pattern &= 0xFFFFFF;
    return (pattern & 0x800000) ? qint64(pattern) - 0x1000000 : qint64(pattern);
}

// Each decoder turns one sample into a signed 24-bit value held in 64 bits.
struct DecodeUnsigned8
{
    // 8-bit WAV samples are unsigned with silence at 128: 0 gives -8388608, 128 gives 0 and 255
    // gives 8323072.
    qint64 operator()(const uchar *p) const { return (qint64(p[0]) - 128) * 65536; }
};
struct DecodeSigned16
{
    qint64 operator()(const uchar *p) const
    {
        // The 16 bits move to the top of the 24, so the sign bit lands where SignExtend24 looks
        // for it: 0x8000 becomes 0x800000, which is -8388608.
        return SignExtend24(quint32(p[0] | (p[1] << 8)) << 8);
    }
};
struct DecodeSigned24
{
    qint64 operator()(const uchar *p) const
    {
        return SignExtend24(quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16));
    }
};
struct DecodeSigned32
{
    // The top three bytes; the lowest one is below 24-bit resolution.
    qint64 operator()(const uchar *p) const
    {
        return SignExtend24(quint32(p[1]) | (quint32(p[2]) << 8) | (quint32(p[3]) << 16));
    }
};
struct DecodeFloat32
{
    qint64 operator()(const uchar *p) const
    {
        const quint32 bits = qFromLittleEndian<quint32>(p);
        float x;
        std::memcpy(&x, &bits, sizeof x);
        // Full scale and beyond saturates instead of wrapping round to the other extreme.
        if (x >= 1.0f)
            return 0x7FFFFF;
        if (x <= -1.0f)
            return -0x800000;
        // NaN is the one value unequal to itself. It passes both comparisons above, and converting
        // it to an integer would be undefined, so it becomes silence.
        if (!(x == x))
            return 0;
        // Cuts towards zero to a 16-bit step and then scales to 24 bits: 0.5 gives 16384 x 256 =
        // 4194304. DecodeSamples does not use this path for floats.
        return qint64(std::trunc(double(x) * 32768.0)) * 256;
    }
};

// Stores the low 24 bits without clamping, so the value must already be in range. Decoded samples
// are, and an interpolated one lies between two of them.
inline void Put24(uchar *p, qint64 value)
{
    p[0] = uchar(value);
    p[1] = uchar(value >> 8);
    p[2] = uchar(value >> 16);
}

QString FileNameOf(const QIODevice &file)
{
    if (const auto *fileDevice = qobject_cast<const QFileDevice *>(&file))
        return fileDevice->fileName();
    return QString();
}

// Reads and skips over a device that may be sequential, never past its end.
class CChunkReader
{
public:
    explicit CChunkReader(QIODevice &device) : m_device(device) {}

    // Reads up to `length` bytes; returns how many arrived.
    qint64 Read(void *buffer, qint64 length)
    {
        char *out = static_cast<char *>(buffer);
        qint64 got = 0;
        // A sequential device may deliver less than was asked for, so reading goes on until the
        // buffer is full. The end of the device and a read error both stop the loop and look alike
        // to the caller.
        while (got < length)
        {
            const qint64 r = m_device.read(out + got, length - got);
            if (r <= 0)
                break;
            got += r;
        }
        return got;
    }

    // Skips `length` bytes; false when the device ends first.
    bool Skip(quint64 length)
    {
        if (!m_device.isSequential())
        {
            const qint64 target = m_device.pos() + qint64(length);
            // Checked before seeking because a file can be positioned beyond its end without an
            // error, which would hide a cut chunk.
            if (target > m_device.size())
                return false;
            return m_device.seek(target);
        }
        // A sequential device cannot seek, so the bytes are read and thrown away in small pieces.
        char scratch[4096];
        while (length > 0)
        {
            const qint64 part = qint64(std::min<quint64>(length, sizeof scratch));
            if (Read(scratch, part) != part)
                return false;
            length -= quint64(part);
        }
        return true;
    }

    // Bytes left, or -1 when the device cannot tell.
    qint64 Remaining() const
    {
        if (m_device.isSequential())
            return -1;
        return std::max<qint64>(m_device.size() - m_device.pos(), 0);
    }

private:
    QIODevice &m_device;
};

// Reads the whole frames of a data chunk of `declared` bytes, never allocating more than
// the device holds. Returns the array (new[]) and sets `frames`; null with frames 0 when
// there is nothing, or when memory ran out (then `failed` is set).
uchar *ReadFrames(CChunkReader &reader, quint32 declared, quint32 blockAlign, quint32 &frames,
                  bool &failed)
{
    // The device must stand at the first sample byte and blockAlign must not be zero;
    // CWaveReader::Open leaves both so. The caller owns the array that is returned.
    frames = 0;
    failed = false;
    const qint64 remaining = reader.Remaining();
    if (remaining >= 0)
    {
        const quint64 present = std::min<quint64>(declared, quint64(remaining));
        // An incomplete last frame is dropped: 1003 bytes at 4 bytes a frame give 250 frames and
        // 1000 bytes.
        const quint64 wanted = present / blockAlign;
        if (wanted == 0)
            return nullptr;
        const quint64 bytes = wanted * blockAlign;
        uchar *data = new (std::nothrow) uchar[bytes];
        if (!data)
        {
            failed = true;
            return nullptr;
        }
        const qint64 got = reader.Read(data, qint64(bytes));
        frames = quint32(quint64(got) / blockAlign);
        return data;
    }

    // A stream: grow with what actually arrives.
    QByteArray collected;
    // Rounded down to whole frames, so bytes after the last full frame are not asked for.
    const qint64 limit = qint64(declared) / blockAlign * blockAlign;
    char chunk[65536];
    while (collected.size() < limit)
    {
        const qint64 part = std::min<qint64>(limit - collected.size(), sizeof chunk);
        const qint64 got = reader.Read(chunk, part);
        if (got <= 0)
            break;
        if (collected.size() + got > std::numeric_limits<int>::max())
            break;
        collected.append(chunk, int(got));
        if (got < part)
            break;
    }
    // The stream may have stopped in the middle of a frame; that part is left out.
    const quint64 whole = quint64(collected.size()) / blockAlign;
    if (whole == 0)
        return nullptr;
    uchar *data = new (std::nothrow) uchar[whole * blockAlign];
    if (!data)
    {
        failed = true;
        return nullptr;
    }
    std::memcpy(data, collected.constData(), whole * blockAlign);
    frames = quint32(whole);
    return data;
}

// Reads the first 18 bytes of `body`. A 16-byte fmt chunk has no extra-size field, and cbSize is
// then 0 because Open clears the buffer before filling it.
SWaveFormat ParseFormat(const uchar *body)
{
    SWaveFormat format;
    format.wFormatTag = qFromLittleEndian<quint16>(body + 0);
    format.nChannels = qFromLittleEndian<quint16>(body + 2);
    format.nSamplesPerSec = qFromLittleEndian<quint32>(body + 4);
    format.nAvgBytesPerSec = qFromLittleEndian<quint32>(body + 8);
    format.nBlockAlign = qFromLittleEndian<quint16>(body + 12);
    format.wBitsPerSample = qFromLittleEndian<quint16>(body + 14);
    format.cbSize = qFromLittleEndian<quint16>(body + 16);
    return format;
}

// Writes field by field, so the 18 bytes do not depend on the machine's byte order or on padding
// in the struct. The offsets must match those in ParseFormat.
void StoreFormat(const SWaveFormat &format, uchar *out)
{
    qToLittleEndian<quint16>(format.wFormatTag, out + 0);
    qToLittleEndian<quint16>(format.nChannels, out + 2);
    qToLittleEndian<quint32>(format.nSamplesPerSec, out + 4);
    qToLittleEndian<quint32>(format.nAvgBytesPerSec, out + 8);
    qToLittleEndian<quint16>(format.nBlockAlign, out + 12);
    qToLittleEndian<quint16>(format.wBitsPerSample, out + 14);
    qToLittleEndian<quint16>(format.cbSize, out + 16);
}

// cbSize is left out because it does not affect how the samples are laid out; two formats that
// differ only there hold the same bytes.
bool SameExceptExtraSize(const SWaveFormat &a, const SWaveFormat &b)
{
    return a.wFormatTag == b.wFormatTag && a.nChannels == b.nChannels &&
           a.nSamplesPerSec == b.nSamplesPerSec && a.nAvgBytesPerSec == b.nAvgBytesPerSec &&
           a.nBlockAlign == b.nBlockAlign && a.wBitsPerSample == b.wBitsPerSample;
}
} // namespace

namespace
{
// One pass over a block of source frames: decodes as it goes (no intermediate array). The
// arithmetic is per channel and in the order the whole-sound conversion always used, so the
// bytes do not depend on where the blocks are cut.
template <typename Decode>
uchar *ConvertBlock(CWaveConverter::SState &st, const uchar *data, quint32 count, uchar *out,
                    Decode decode, quint32 frameBytes, const quint32 *offsets, int channels,
                    quint64 n, quint64 c, quint64 step, bool sameRate)
{
    // Index, within the whole sound, of this block's first frame. Positions are counted over the
    // whole sound, so `base` turns them into offsets in `data`.
    const quint64 base = st.have;
    st.have += count;
    auto sample = [&](quint64 j, int ch) -> qint64
    {
        // The one earlier frame that can be asked for is base - 1: the loop below stops a block
        // only when st.b has reached st.have, and it reads st.b - 1 and st.b.
        if (j < base)
            return st.last[ch];
        return decode(data + (j - base) * frameBytes + offsets[ch]);
    };
    uchar *p = out;
    if (sameRate)
    {
        // Same rate: a frame for frame copy, without the interpolation's lag.
        for (quint32 i = 0; i < count; ++i)
            for (int ch = 0; ch < channels; ++ch, p += 3)
                Put24(p, decode(data + quint64(i) * frameBytes + offsets[ch]));
    }
    else if (count > 0)
    {
        // The first output is source frame 0 unchanged. The flag keeps later blocks from writing
        // it again.
        if (!st.started)
        {
            for (int ch = 0; ch < channels; ++ch, p += 3)
                Put24(p, sample(0, ch));
            st.started = true;
        }
        while (!st.ended)
        {
            // `pending` means the position has already moved on for an output that is not written
            // yet. When a block runs out, the next call continues from there; adding `step` again
            // would skip an output.
            if (!st.pending)
            {
                // The position is st.b + st.acc / c in whole numbers, so no rounding error builds
                // up. From 44100 to 48000, c is 160 and step 147: acc goes to 147, then 294, which
                // becomes b = 1 and acc = 134.
                st.acc += step;
                while (st.acc >= c)
                {
                    ++st.b;
                    st.acc -= c;
                    // Reaching the last frame ends the interpolation. st.acc then holds how far
                    // the position went past it, which Finish needs.
                    if (st.b >= n - 1)
                    {
                        st.ended = true;
                        break;
                    }
                }
                st.pending = true;
                if (st.ended)
                    break;
            }
            if (st.b >= st.have)
                break; // the next output needs a frame of the next block
            // Outputs lie between frame b - 1 and frame b. While b is 0 both are frame 0, so those
            // outputs repeat it.
            const quint64 before = st.b > 0 ? st.b - 1 : 0;
            for (int ch = 0; ch < channels; ++ch, p += 3)
            {
                const qint64 prev = sample(before, ch);
                const qint64 next = sample(st.b, ch);
                // The weights add up to c, so the result stays between the two samples. With b =
                // 1, acc = 134 and c = 160 it is (26 x prev + 134 x next) / 160. The products need
                // the 64 bits.
                Put24(p, (qint64(c - st.acc) * prev + qint64(st.acc) * next) / qint64(c));
            }
            st.pending = false;
        }
    }
    // Has to come after the loop, which still reads the previous block's last frame from st.last.
    // The next block and Finish use the new values.
    if (count > 0)
        for (int ch = 0; ch < channels; ++ch)
            st.last[ch] = decode(data + quint64(count - 1) * frameBytes + offsets[ch]);
    return p;
}

} // namespace

quint64 CWaveConverter::OutputFramesFor(quint64 frames, quint32 sourceRate, quint32 targetRate)
{
    if (frames == 0)
        return 0;
    if (sourceRate == targetRate)
        return frames;
    // Dividing by the common divisor keeps the numbers small: 44100 and 48000 share 300, giving
    // step 147 and c 160.
    const quint64 g = std::gcd(quint64(sourceRate), quint64(targetRate));
    const quint64 c = targetRate / g;
    const quint64 step = sourceRate / g;
    // Output k >= 1 is interpolated while floor(k x step / c) stays below the last frame; a
    // one-frame sound runs until the position passes frame 1. The last frame follows when
    // the position overshoots by less than half a frame.
    const quint64 m = std::max<quint64>(frames - 1, 1);
    // A division rounded up, less one. For 5 frames from 44100 to 48000, m is 4 and 640 / 147
    // rounds up to 5, so 4 are interpolated. The overshoot is 735 - 640 = 95, not below 80, so no
    // tail follows and the total is 5.
    const quint64 interpolated = (m * c + step - 1) / step - 1;
    const quint64 overshoot = (interpolated + 1) * step - c * m;
    return 1 + interpolated + (overshoot < c / 2 ? 1 : 0);
}

// Has to come before Push, and `frames` must be the length of the whole sound, because
// ConvertBlock uses it to find the last frame. The reset at the top lets one object be started
// again for another sound.
bool CWaveConverter::Start(const SWaveFormat &source, quint16 subFormatTag, quint64 frames,
                           quint16 channels, quint32 sampleRate)
{
    *this = CWaveConverter();
    if ((channels != 1 && channels != 2) || sampleRate == 0)
        return false;
    m_target = CWave::PcmFormat(channels, sampleRate, 24);
    m_nFrames = frames;
    // The source already has the target's layout, so Push copies the bytes and nothing is decoded
    // or rounded.
    if (SameExceptExtraSize(m_target, source))
    {
        m_bPassThrough = true;
        m_nFrameBytes = source.nBlockAlign;
        m_nOutputFrames = frames;
        return true;
    }
    const SDecoder decoder = ChooseDecoder(source, subFormatTag);
    if (decoder.kind == SampleKind::None)
        return false;
    m_nKind = int(decoder.kind);
    m_nFrameBytes = decoder.frameBytes;
    m_nChannels = channels;
    // A mono target takes the first channel alone; the other channels are not mixed in.
    m_offsets[0] = 0;
    // The second channel of a stereo (or wider) source; a mono source is duplicated.
    m_offsets[1] = decoder.channels >= 2 ? decoder.sampleBytes : 0;
    m_bSameRate = source.nSamplesPerSec == sampleRate;
    const quint64 g = std::gcd(quint64(source.nSamplesPerSec), quint64(sampleRate));
    m_nC = sampleRate / g;
    m_nStep = source.nSamplesPerSec / g;
    m_nOutputFrames = OutputFramesFor(frames, source.nSamplesPerSec, sampleRate);
    return true;
}

// An upper bound for one Push, for sizing its output buffer. 441 frames from 44100 to 48000 give
// 480 + 2 = 482; the extra two cover the rounding and the first frame. The tail from Finish is not
// included.
quint64 CWaveConverter::MaxOutputFrames(quint32 count) const
{
    if (m_bPassThrough || m_bSameRate)
        return count;
    return quint64(count) * m_nC / m_nStep + 2;
}

// Takes the next `count` frames in order and returns the position after the last byte written.
// `out` needs room for MaxOutputFrames(count) target frames; a block may yield none when it does
// not reach the next output position.
uchar *CWaveConverter::Push(const uchar *frames, quint32 count, uchar *out)
{
    if (m_bPassThrough)
    {
        const size_t bytes = size_t(count) * m_nFrameBytes;
        // memcpy must not be given a null pointer even for zero bytes, and an empty block may come
        // with one.
        if (bytes > 0)
            std::memcpy(out, frames, bytes);
        m_state.have += count;
        return out + bytes;
    }
    // One decoder type a sample kind, so each kind gets its own inlined loop.
    const auto convert = [&](auto decode)
    {
        return ConvertBlock(m_state, frames, count, out, decode, m_nFrameBytes, m_offsets,
                            m_nChannels, m_nFrames, m_nC, m_nStep, m_bSameRate);
    };
    switch (SampleKind(m_nKind))
    {
    case SampleKind::Unsigned8:
        return convert(DecodeUnsigned8());
    case SampleKind::Signed16:
        return convert(DecodeSigned16());
    case SampleKind::Signed24:
        return convert(DecodeSigned24());
    case SampleKind::Signed32:
        return convert(DecodeSigned32());
    case SampleKind::Float32:
        return convert(DecodeFloat32());
    case SampleKind::None:
        break;
    }
    return out;
}

// Call after the last Push, with room for one more frame. Copying and same-rate conversion have no
// tail.
uchar *CWaveConverter::Finish(uchar *out)
{
    if (m_bPassThrough || m_bSameRate || !m_state.ended)
        return out;
    // The same half-frame rule as in OutputFramesFor: the last source frame is added only when the
    // position went past it by less than half a frame. Both places must change together.
    if (m_state.acc < m_nC / 2)
        for (int ch = 0; ch < m_nChannels; ++ch, out += 3)
            Put24(out, m_state.last[ch]);
    m_state.ended = false; // once
    return out;
}

SWaveFormat CWave::PcmFormat(quint16 channels, quint32 samplesPerSec, quint16 bitsPerSample)
{
    SWaveFormat format;
    format.wFormatTag = kWaveFormatPcm;
    format.nChannels = channels;
    format.nSamplesPerSec = samplesPerSec;
    // Multiplied in 32 bits and then stored in 16: 2 channels of 24 bits give 6 bytes. The caller
    // has to keep the frame within 65535 bytes.
    format.nBlockAlign = quint16((quint32(channels) * bitsPerSample) / 8);
    format.nAvgBytesPerSec = samplesPerSec * format.nBlockAlign;
    format.wBitsPerSample = bitsPerSample;
    format.cbSize = 18;
    return format;
}

// Also drops the samples held so far, since they would be misread in the new format. The wave is
// empty until SetData is called.
void CWave::SetFormat(quint16 channels, quint32 samplesPerSec, quint16 bitsPerSample)
{
    m_format = PcmFormat(channels, samplesPerSec, bitsPerSample);
    m_nSubFormatTag = 0;
    m_buffer.Replace(nullptr, 0, m_format.nBlockAlign);
}

// `data` must come from new[] and passes to the wave. The format has to be set first, because its
// block align says how large each of the `frames` frames is.
void CWave::SetData(uchar *data, quint32 frames)
{
    m_buffer.Replace(data, frames, m_format.nBlockAlign);
}

bool CWave::Load(const QString &path)
{
    QFile file;
    if (!OpenFileChecked(path, file, QIODevice::ReadOnly))
        return false;
    const bool ok = Read(file);
    file.close();
    return ok;
}

// On success the device stands at the first sample byte, where Read or CWave::Read goes on. The
// reader keeps a pointer to `file`, so the device must outlive it and must not be moved by others
// between reads.
bool CWaveReader::Open(QIODevice &file)
{
    m_pFile = &file;
    m_nDataSize = 0;
    m_nFrames = -1;
    const QString name = FileNameOf(file);
    CChunkReader reader(file);

    uchar header[12];
    const qint64 headerBytes = reader.Read(header, sizeof header);
    if (headerBytes < 4 || std::memcmp(header, "RIFF", 4) != 0)
    {
        ShowMessage(QCoreApplication::translate("Wave", "Wave file '%1' RIFF not found").arg(name));
        return false;
    }
    if (headerBytes < 12 || std::memcmp(header + 8, "WAVE", 4) != 0)
    {
        ShowMessage(
            QCoreApplication::translate("Wave", "Wave file '%1' WAVEfmt not found").arg(name));
        return false;
    }

    // Editors put LIST, JUNK, bext, fact, cue and other chunks anywhere; walk them all and
    // take "fmt " and "data" where they are. Every chunk is padded to an even size.
    bool haveFormat = false;
    bool haveData = false;
    uchar body[kExtensibleFmtSize] = {};
    quint32 dataSize = 0;
    for (;;)
    {
        uchar chunk[8];
        if (reader.Read(chunk, sizeof chunk) != qint64(sizeof chunk))
            break;
        const quint32 size = qFromLittleEndian<quint32>(chunk + 4);
        // Computed in 64 bits because an odd size of 0xFFFFFFFF plus its pad byte would wrap to 0
        // in 32.
        const quint64 padded = quint64(size) + (size & 1);
        // The first fmt chunk counts; a later one is skipped like an unknown chunk.
        if (std::memcmp(chunk, "fmt ", 4) == 0 && !haveFormat)
        {
            // Keeps at most the 40 bytes that matter. The Skip below passes over the rest of the
            // chunk together with its pad byte.
            const qint64 wanted = std::min<qint64>(size, sizeof body);
            std::memset(body, 0, sizeof body);
            const qint64 got = reader.Read(body, wanted);
            haveFormat = true;
            if (got < wanted || !reader.Skip(padded - quint64(wanted)))
                break;
        }
        else if (std::memcmp(chunk, "data", 4) == 0 && haveFormat)
        {
            // Stops without reading further, so the device stays at the start of the samples. A
            // data chunk that comes before fmt does not get here and is skipped, since its layout
            // is not known yet.
            dataSize = size;
            haveData = true;
            break;
        }
        else if (!reader.Skip(padded))
        {
            break;
        }
    }
    if (!haveFormat)
    {
        ShowMessage(
            QCoreApplication::translate("Wave", "Wave file '%1' WAVEfmt not found").arg(name));
        return false;
    }
    if (!haveData)
    {
        ShowMessage(
            QCoreApplication::translate("Wave", "Wave file '%1' data segment not found").arg(name));
        return false;
    }

    m_nDataSize = dataSize;
    const SWaveFormat format = ParseFormat(body);
    quint16 subFormatTag = 0;
    // The GUID takes bytes 24 to 39: the tag, two zero bytes and the fixed tail. It is there only
    // if the extra size covers it, 18 + 22 = 40. Otherwise the tag stays 0 and the format is
    // reported as unsupported.
    if (format.wFormatTag == kWaveFormatExtensible && format.cbSize >= 22 &&
        std::memcmp(body + 28, kSubFormatTail, sizeof kSubFormatTail) == 0 &&
        qFromLittleEndian<quint16>(body + 26) == 0)
        subFormatTag = qFromLittleEndian<quint16>(body + 24);

    // Zero values get a message of their own, and the block align is a divisor further down.
    if (format.nChannels == 0 || format.nSamplesPerSec == 0 || format.nBlockAlign == 0)
    {
        ShowMessage(QCoreApplication::translate(
                        "Wave", "Wave file '%1' has an invalid format (channels %2, frames per "
                                "second %3, block align %4)")
                        .arg(name, QString::number(format.nChannels),
                             QString::number(format.nSamplesPerSec),
                             QString::number(format.nBlockAlign)));
        return false;
    }
    const QString problem = CWave::FormatProblem(format, subFormatTag);
    if (!problem.isEmpty())
    {
        ShowMessage(QCoreApplication::translate("Wave", "Wave file '%1' cannot be read: %2")
                        .arg(name, problem));
        return false;
    }

    // A writer that could not go back to the header (a stream) leaves its size 0 or
    // 0xFFFFFFFF: the sound runs to the end of the file. A real size the file falls short
    // of is a file cut short (a download or a copy that stopped), not a shorter song.
    const bool unknownSize = dataSize == 0 || dataSize == 0xFFFFFFFFu;
    // -1 for a sequential device, whose length is unknown; the test for a cut file is then left
    // out.
    const qint64 remaining = reader.Remaining();
    if (!unknownSize && remaining >= 0 && quint64(remaining) < dataSize)
    {
        ShowMessage(QCoreApplication::translate(
                        "Wave", "Wave file '%1' is damaged: its header gives %2 bytes of sound, "
                                "the file holds only %3 (it was cut short)")
                        .arg(name)
                        .arg(dataSize)
                        .arg(remaining));
        return false;
    }
    m_format = format;
    m_nSubFormatTag = subFormatTag;
    quint64 dataBytes = dataSize;
    if (unknownSize)
        dataBytes = remaining >= 0 ? quint64(remaining) : std::numeric_limits<quint64>::max();
    // For a sequential device m_nFrames stays at -1, so a caller can tell an unknown length from
    // an empty sound.
    if (remaining >= 0)
        m_nFrames = qint64(std::min<quint64>(dataBytes, quint64(remaining)) / format.nBlockAlign);
    m_nDataSize = quint32(std::min<quint64>(dataBytes, 0xFFFFFFFFu));
    // Kept in 64 bits, unlike m_nDataSize, which is capped at 32, so Read can go on through a
    // longer sound of unknown size. Dividing first rounds down to whole frames and cannot
    // overflow.
    m_nLeftBytes = dataBytes / format.nBlockAlign * format.nBlockAlign;
    return true;
}

// `buffer` needs room for `count` frames. Returns the whole frames read, and 0 once the sound has
// ended.
quint32 CWaveReader::Read(uchar *buffer, quint32 count)
{
    if (!m_pFile || m_format.nBlockAlign == 0)
        return 0;
    const quint64 wanted = std::min<quint64>(quint64(count) * m_format.nBlockAlign, m_nLeftBytes);
    CChunkReader reader(*m_pFile);
    const qint64 got = reader.Read(buffer, qint64(wanted));
    const quint32 frames = quint32(quint64(std::max<qint64>(got, 0)) / m_format.nBlockAlign);
    // A short read means the device ended or failed, so the rest is written off and later calls
    // return 0.
    m_nLeftBytes = quint64(got) < wanted ? 0 : m_nLeftBytes - wanted;
    return frames;
}

// The members change only after everything has been read, so a failed read leaves the earlier
// sound in place.
bool CWave::Read(QIODevice &file)
{
    CWaveReader header;
    if (!header.Open(file))
        return false;
    const SWaveFormat &format = header.Format();
    CChunkReader reader(file);
    quint32 frames = 0;
    bool failed = false;
    uchar *data = ReadFrames(reader, header.DataSize(), format.nBlockAlign, frames, failed);
    // A null array alone is no error: a data chunk without a whole frame gives an empty wave and
    // success. Only a failed allocation is reported.
    if (failed)
    {
        ShowMessage(QCoreApplication::translate("Wave", "Wave file '%1' is too large to be read")
                        .arg(FileNameOf(file)));
        return false;
    }
    m_format = format;
    m_nSubFormatTag = header.SubFormatTag();
    m_buffer.Replace(data, frames, format.nBlockAlign);
    return true;
}

bool CWave::WriteHeader(QIODevice &file, const SWaveFormat &format, quint64 dataBytes)
{
    // The RIFF size field has 32 bits and must hold 38 + dataBytes.
    if (dataBytes > 0xFFFFFFFFull - 38)
        return false;
    uchar header[46];
    std::memcpy(header, "RIFF", 4);
    // Counts what follows the first 8 of the header's 46 bytes, so 38 plus the samples: 1000 bytes
    // of sound give 1038.
    qToLittleEndian<quint32>(quint32(38 + dataBytes), header + 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(18, header + 16);
    StoreFormat(format, header + 20);
    std::memcpy(header + 38, "data", 4);
    qToLittleEndian<quint32>(quint32(dataBytes), header + 42);
    return file.write(reinterpret_cast<const char *>(header), sizeof header) ==
           qint64(sizeof header);
}

bool CWave::Write(QIODevice &file) const
{
    const quint64 n = DataSize();
    if (!WriteHeader(file, m_format, n))
        return false;
    if (n > 0 &&
        file.write(reinterpret_cast<const char *>(m_buffer.m_pData), qint64(n)) != qint64(n))
        return false;
    return true;
}

// Runs the converter over the whole sound in one block. The wave is replaced only at the end, so a
// false result leaves format and samples unchanged.
bool CWave::Convert(quint16 channels, quint32 sampleRate)
{
    const quint32 n = m_buffer.m_nFrames;
    // An empty sound counts as converted, but it keeps its old format.
    if (n == 0 || !m_buffer.m_pData)
        return true;
    CWaveConverter converter;
    if (!converter.Start(m_format, m_nSubFormatTag, n, channels, sampleRate))
        return false;
    // Already there: converting would gain nothing and could only lose.
    if (converter.IsPassThrough())
        return true;
    // The converter steps through the buffer by the format's frame size. If the buffer was filled
    // with another size, it would read the wrong bytes or run past the end.
    if (converter.DecodedFrameBytes() != m_buffer.m_nFrameSize)
        return false;
    // Room for what a Push may write at most, plus the tail.
    const quint64 capacity = converter.MaxOutputFrames(n) + 1;
    if (capacity > 0xFFFFFFFFull)
        return false;
    const quint32 stride = converter.Target().nBlockAlign;
    uchar *out = new (std::nothrow) uchar[capacity * stride];
    if (!out)
        return false;
    uchar *end = converter.Push(m_buffer.m_pData, n, out);
    end = converter.Finish(end);
    const quint64 frames = quint64(end - out) / stride;
    // Ties the loop in ConvertBlock to the formula in OutputFramesFor: a change to one of them
    // needs the matching change in the other.
    Q_ASSERT(frames == converter.OutputFrames());

    m_format = converter.Target();
    m_nSubFormatTag = 0;
    m_buffer.Replace(out, quint32(frames), stride);
    return true;
}

// `out` receives count x channels values, interleaved, with the wave's own channel count.
bool CWave::DecodeFrames(quint32 first, quint32 count, double *out) const
{
    // The sum is made in 64 bits, since `first` + `count` could wrap in 32 and pass the test.
    if (m_format.nBlockAlign != m_buffer.m_nFrameSize ||
        quint64(first) + count > m_buffer.m_nFrames)
        return false;
    return DecodeSamples(m_format, m_nSubFormatTag,
                         m_buffer.m_pData + quint64(first) * m_format.nBlockAlign, count, out);
}

// Decodes all channels at the source rate, with no conversion. False, with `out` untouched, when
// the format is not supported.
bool CWave::DecodeSamples(const SWaveFormat &format, quint16 subFormatTag, const uchar *frames,
                          quint32 count, double *out)
{
    const SDecoder decoder = ChooseDecoder(format, subFormatTag);
    if (decoder.kind == SampleKind::None)
        return false;
    const quint64 samples = quint64(count) * decoder.channels;
    const uchar *p = frames;
    auto run = [&](auto decode)
    {
        // Dividing by 2 to the power 23 maps -8388608 to -1.0 and 8388607 to just below 1.0.
        // Stepping by one sample walks through the channels and on into the next frame, as a frame
        // has no gaps.
        for (quint64 i = 0; i < samples; ++i, p += decoder.sampleBytes)
            out[i] = double(decode(p)) / 8388608.0;
    };
    switch (decoder.kind)
    {
    case SampleKind::Unsigned8:
        run(DecodeUnsigned8());
        break;
    case SampleKind::Signed16:
        run(DecodeSigned16());
        break;
    case SampleKind::Signed24:
        run(DecodeSigned24());
        break;
    case SampleKind::Signed32:
        run(DecodeSigned32());
        break;
    case SampleKind::Float32:
        // The float itself: the standard path's 16-bit truncation would throw precision away.
        for (quint64 i = 0; i < samples; ++i, p += decoder.sampleBytes)
        {
            const quint32 bits = qFromLittleEndian<quint32>(p);
            float x;
            std::memcpy(&x, &bits, sizeof x);
            // NaN becomes silence. Values beyond full scale are passed on as they are, unlike in
            // DecodeFloat32, which saturates them.
            out[i] = x == x ? double(x) : 0.0;
        }
        break;
    case SampleKind::None:
        return false;
    }
    return true;
}

QString CWave::FormatProblem(const SWaveFormat &format, quint16 subFormatTag)
{
    if (ChooseDecoder(format, subFormatTag).kind != SampleKind::None)
        return QString();
    return QCoreApplication::translate("Wave", "unsupported format (%1)")
        .arg(DescribeFormat(format, subFormatTag));
}

QString CWave::DescribeFormat(const SWaveFormat &format, quint16 subFormatTag)
{
    // Serves both the header's own tag and the sub-format tag of an extensible header.
    auto tagName = [](quint16 tag) -> QString
    {
        switch (tag)
        {
        case kWaveFormatPcm:
            return QCoreApplication::translate("Wave", "integer PCM");
        case kWaveFormatFloat:
            return "IEEE float";
        case 2:
            return "Microsoft ADPCM";
        case 6:
            return "A-law";
        case 7:
            return "mu-law";
        case 0x11:
            return "IMA ADPCM";
        case 0x55:
            return "MPEG layer 3";
        default:
            // The number is padded to four hex digits, so tag 0x31 is shown as 0x0031.
            return QCoreApplication::translate("Wave", "format tag 0x%1")
                .arg(tag, 4, 16, QLatin1Char('0'));
        }
    };
    QString kind;
    if (format.wFormatTag == kWaveFormatExtensible)
        kind =
            subFormatTag != 0
                ? QCoreApplication::translate("Wave", "extensible, %1").arg(tagName(subFormatTag))
                : QCoreApplication::translate("Wave", "extensible with an unknown sub-format");
    else
        kind = tagName(format.wFormatTag);
    return QCoreApplication::translate("Wave", "%1, %2 bits per sample, %3 %4, block align %5")
        .arg(kind)
        .arg(format.wBitsPerSample)
        .arg(format.nChannels)
        .arg(format.nChannels == 1 ? QCoreApplication::translate("Wave", "channel")
                                   : QCoreApplication::translate("Wave", "channels"))
        .arg(format.nBlockAlign);
}
