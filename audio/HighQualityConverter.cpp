// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "audio/HighQualityConverter.h"

#include "audio/CWave.h"
#include "base/CommonServices.h"

#include <soxr.h>

#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace
{
// Converts sound to 24-bit integer PCM at another rate, and stores which of two conversion
// qualities is wanted. On the high-quality path each block is decoded to doubles, mapped to one or
// two channels, resampled by soxr, rounded, and packed through a sink callback. Filter state and
// the written length carry over between blocks, so Start comes first, then the Push calls in
// order, then Finish. A thin wrapper sends the same calls to either this path or the standard
// converter.
const char kQualityKey[] = "/Config/ConversionQuality";

// Frames per step of the conversion.
constexpr size_t kBlockFrames = 8192;

soxr_t SoxrOf(void *p)
{
    return static_cast<soxr_t>(p);
}
} // namespace

QString ConversionQualityName(ConversionQuality quality)
{
    return quality == ConversionQuality::High ? "high" : "standard";
}

// Matches the exact lower-case names that ConversionQualityName gives; on other text `quality`
// keeps its value, which StoredConversionQuality relies on for its fallback.
bool ParseConversionQuality(const QString &text, ConversionQuality &quality)
{
    if (text == "standard")
        quality = ConversionQuality::Standard;
    else if (text == "high")
        quality = ConversionQuality::High;
    else
        return false;
    return true;
}

ConversionQuality StoredConversionQuality()
{
    // No settings file yet: the default of a new one. A file without the key predates it
    // and keeps the standard conversion it always had.
    QString stored = ReadConfig(kQualityKey);
    if (stored.isEmpty() && !ConfigFileExists())
        stored = NewConfigDefault(kQualityKey);
    ConversionQuality quality = ConversionQuality::Standard;
    ParseConversionQuality(stored.trimmed().toLower(), quality);
    return quality;
}

void StoreConversionQuality(ConversionQuality quality)
{
    WriteConfig(kQualityKey, ConversionQualityName(quality));
}

CHighQualityResampler::~CHighQualityResampler()
{
    if (m_pSoxr)
        soxr_delete(SoxrOf(m_pSoxr));
}

bool CHighQualityResampler::Start(quint32 sourceRate, quint32 targetRate, quint16 channels)
{
    // A second Start must free the earlier handle, or it would leak and its filter state would
    // live on.
    if (m_pSoxr)
    {
        soxr_delete(SoxrOf(m_pSoxr));
        m_pSoxr = nullptr;
    }
    m_nChannels = channels;
    m_nClipped = 0;
    m_strError.clear();
    if (channels == 0 || sourceRate == 0 || targetRate == 0)
    {
        m_strError = QCoreApplication::translate("Wave", "invalid rate or channel count");
        return false;
    }
    // With equal rates no soxr handle is made; the null pointer then tells Feed to round directly
    // and Finish that nothing is held back.
    if (sourceRate == targetRate)
        return true;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    soxr_error_t error = nullptr;
    m_pSoxr = soxr_create(sourceRate, targetRate, channels, &error, &io, &quality, nullptr);
    if (!m_pSoxr || error)
    {
        m_strError = QString::fromUtf8(error ? error : "the resampler could not be made");
        if (m_pSoxr)
            soxr_delete(SoxrOf(m_pSoxr));
        m_pSoxr = nullptr;
        return false;
    }
    return true;
}

bool CHighQualityResampler::Feed(const double *frames, size_t count, const Sink &sink)
{
    if (!m_pSoxr)
        return m_nChannels != 0 && Emit(frames, count, sink);
    return Run(frames, count, sink);
}

// A null input tells soxr that the input has ended, so Run then drains what the filter still
// holds.
bool CHighQualityResampler::Finish(const Sink &sink)
{
    return !m_pSoxr || Run(nullptr, 0, sink);
}

// One call of soxr_process per output block until the input is taken (and, at the end, until
// the filter is empty).
bool CHighQualityResampler::Run(const double *frames, size_t count, const Sink &sink)
{
    std::vector<double> out(kBlockFrames * m_nChannels);
    for (;;)
    {
        size_t used = 0;
        size_t made = 0;
        const soxr_error_t error =
            soxr_process(SoxrOf(m_pSoxr), frames, count, &used, out.data(), kBlockFrames, &made);
        if (error)
        {
            m_strError = QString::fromUtf8(error);
            return false;
        }
        if (made > 0 && !Emit(out.data(), made, sink))
            return false;
        if (frames)
        {
            frames += used * m_nChannels;
            count -= used;
            // A full output block may mean more is waiting, so the loop goes on even with no input
            // left. From 8000 to 48000 Hz, 8192 frames in can yield about 49152 out, six blocks.
            if (count == 0 && made < kBlockFrames)
                return true;
        }
        else if (made == 0)
        {
            return true;
        }
    }
}

bool CHighQualityResampler::Emit(const double *frames, size_t count, const Sink &sink)
{
    std::vector<qint32> rounded(count * m_nChannels);
    for (size_t i = 0; i < rounded.size(); ++i)
    {
        // Scales by 2^23: 0.5 becomes 4194304 and -1.0 becomes -8388608, which still fits. 1.0
        // becomes 8388608, one above the top, so it is stored as 8388607 and counted. The count is
        // of samples, not frames.
        const double v = std::nearbyint(frames[i] * 8388608.0);
        if (v > 8388607.0 || v < -8388608.0 || !(v == v))
        {
            ++m_nClipped;
            rounded[i] = v > 0 ? 8388607 : -8388608;
        }
        else
        {
            rounded[i] = qint32(v);
        }
    }
    return sink(rounded.data(), count);
}

// Fixes the target format, the output length and the path before the first block. The total of
// `frames` must be known here because Take and Finish cut or pad to the length derived from it:
// 1000 frames from 44100 to 48000 Hz give (48000000 + 22050) / 44100 = 1088. The check for a zero
// source rate also guards that division.
bool CHighQualityStream::Start(const SWaveFormat &source, quint16 subFormatTag, quint64 frames,
                               quint16 channels, quint32 sampleRate)
{
    if ((channels != 1 && channels != 2) || sampleRate == 0 || source.nChannels == 0 ||
        source.nSamplesPerSec == 0 || !CWave::FormatProblem(source, subFormatTag).isEmpty())
        return false;
    m_source = source;
    m_nSubFormatTag = subFormatTag;
    m_target = CWave::PcmFormat(channels, sampleRate, 24);
    m_nWritten = 0;
    // Already in the target format: written as it is under either quality.
    m_bPassThrough =
        (source.wFormatTag == kWaveFormatPcm ||
         (source.wFormatTag == kWaveFormatExtensible && subFormatTag == kWaveFormatPcm)) &&
        source.nChannels == channels && source.nSamplesPerSec == sampleRate &&
        source.wBitsPerSample == 24 && source.nBlockAlign == channels * 3;
    // The length at the new rate, rounded to the nearest frame.
    m_nOutputFrames = (frames * sampleRate + source.nSamplesPerSec / 2) / source.nSamplesPerSec;
    if (m_bPassThrough)
        return true;
    // The channel count is the target's, since Push maps the channels before it feeds the
    // resampler.
    return m_resampler.Start(source.nSamplesPerSec, sampleRate, channels);
}

// Packs rounded samples as three little-endian bytes, so -2 becomes FE FF FF. Frames past the
// announced length are dropped and still count as success, so a resampler that gives a few too
// many does not fail the conversion.
bool CHighQualityStream::Take(const qint32 *samples, size_t frames, std::vector<uchar> &out)
{
    const quint64 take = std::min<quint64>(frames, m_nOutputFrames - m_nWritten);
    const size_t at = out.size();
    out.resize(at + size_t(take) * m_target.nBlockAlign);
    uchar *p = out.data() + at;
    for (quint64 i = 0; i < take * m_target.nChannels; ++i, p += 3)
    {
        p[0] = uchar(samples[i]);
        p[1] = uchar(samples[i] >> 8);
        p[2] = uchar(samples[i] >> 16);
    }
    m_nWritten += take;
    return true;
}

bool CHighQualityStream::Push(const uchar *frames, quint32 count, std::vector<uchar> &out)
{
    if (m_bPassThrough)
    {
        const quint64 take = std::min<quint64>(count, m_nOutputFrames - m_nWritten);
        out.insert(out.end(), frames, frames + take * m_target.nBlockAlign);
        m_nWritten += take;
        return true;
    }
    const quint16 from = m_source.nChannels;
    const quint16 to = m_target.nChannels;
    const CHighQualityResampler::Sink sink = [&](const qint32 *samples, size_t n)
    { return Take(samples, n, out); };
    while (count > 0)
    {
        const quint32 part = std::min<quint32>(count, quint32(kBlockFrames));
        m_decoded.resize(size_t(part) * from);
        m_mapped.resize(size_t(part) * to);
        if (!CWave::DecodeSamples(m_source, m_nSubFormatTag, frames, part, m_decoded.data()))
            return false;
        for (quint32 f = 0; f < part; ++f)
        {
            const double *in = m_decoded.data() + size_t(f) * from;
            double *o = m_mapped.data() + size_t(f) * to;
            // Stereo into mono is the average of the two channels, not the left one alone.
            if (to == 1)
                o[0] = from >= 2 ? (in[0] + in[1]) * 0.5 : in[0];
            else
            {
                // Mono is copied to both sides; a source with more than two channels gives only
                // its first two.
                o[0] = in[0];
                o[1] = from >= 2 ? in[1] : in[0];
            }
        }
        if (!m_resampler.Feed(m_mapped.data(), part, sink))
            return false;
        frames += size_t(part) * m_source.nBlockAlign;
        count -= part;
    }
    return true;
}

// Drains the resampler first, then pads. Take caps m_nWritten at m_nOutputFrames, so the
// subtraction cannot wrap, and the bytes from the Push calls and this one add up to the announced
// length.
bool CHighQualityStream::Finish(std::vector<uchar> &out)
{
    if (!m_bPassThrough &&
        !m_resampler.Finish([&](const qint32 *samples, size_t n) { return Take(samples, n, out); }))
        return false;
    // A resampler that gave a frame or two fewer than the ratio: silence to the length.
    out.resize(out.size() + size_t(m_nOutputFrames - m_nWritten) * m_target.nBlockAlign, 0);
    m_nWritten = m_nOutputFrames;
    return true;
}

// Builds the result in a fresh array and touches `wave` only once every step has succeeded, so a
// false return leaves the sound unchanged.
bool ConvertHighQuality(CWave &wave, quint16 channels, quint32 sampleRate, quint64 *clipped)
{
    if (clipped)
        *clipped = 0;
    const quint32 n = wave.Frames();
    if (n == 0 || !wave.Data())
        return true;
    CHighQualityStream stream;
    // Push steps through the data by block align, so that must equal the frame size the buffer was
    // filled with, or reads could run past its end.
    if (wave.Format().nBlockAlign != wave.m_buffer.m_nFrameSize ||
        !stream.Start(wave.Format(), wave.m_nSubFormatTag, n, channels, sampleRate))
        return false;
    // Already there: the bytes stay as they are.
    if (stream.IsPassThrough())
        return true;
    const SWaveFormat target = stream.Target();
    const quint64 total = stream.OutputFrames();
    if (total > 0xFFFFFFFFull)
        return false;
    // A very short sound can round to no frames: one frame from 48000 to 8000 Hz gives (8000 +
    // 24000) / 48000 = 0. Room for one frame is then still allocated.
    std::unique_ptr<uchar[]> out(new (std::nothrow)
                                     uchar[std::max<quint64>(total, 1) * target.nBlockAlign]);
    if (!out)
        return false;

    std::vector<uchar> block;
    quint64 at = 0;
    // The copies stay within `out` because Take caps the frames and Finish fills up to the total
    // they were allocated for.
    const auto keep = [&]
    {
        std::memcpy(out.get() + at, block.data(), block.size());
        at += block.size();
        block.clear();
    };
    for (quint32 first = 0; first < n;)
    {
        const quint32 count = std::min<quint32>(quint32(kBlockFrames), n - first);
        if (!stream.Push(wave.Data() + quint64(first) * wave.Format().nBlockAlign, count, block))
            return false;
        keep();
        first += count;
    }
    if (!stream.Finish(block))
        return false;
    keep();

    // SetFormat drops the samples, so it must come after the last read from `wave` and before
    // SetData, which takes over the new[] array.
    wave.SetFormat(channels, sampleRate, 24);
    wave.SetData(out.release(), quint32(total));
    if (clipped)
        *clipped = stream.Clipped();
    return true;
}

bool CConvertStage::Start(ConversionQuality quality, const SWaveFormat &source,
                          quint16 subFormatTag, quint64 frames, quint16 channels,
                          quint32 sampleRate)
{
    m_quality = quality;
    if (quality == ConversionQuality::High)
        return m_high.Start(source, subFormatTag, frames, channels, sampleRate);
    return m_standard.Start(source, subFormatTag, frames, channels, sampleRate);
}

const SWaveFormat &CConvertStage::Target() const
{
    return m_quality == ConversionQuality::High ? m_high.Target() : m_standard.Target();
}

quint64 CConvertStage::OutputFrames() const
{
    return m_quality == ConversionQuality::High ? m_high.OutputFrames() : m_standard.OutputFrames();
}

bool CConvertStage::Push(const uchar *frames, quint32 count, std::vector<uchar> &out)
{
    if (m_quality == ConversionQuality::High)
        return m_high.Push(frames, count, out);
    // The standard converter writes through a raw pointer, so room for its maximum is made first
    // and the vector is then cut back to the end it returns. The pointer is taken after the
    // growth, which may move the storage.
    const size_t at = out.size();
    out.resize(at + size_t(m_standard.MaxOutputFrames(count)) * Target().nBlockAlign);
    const uchar *end = m_standard.Push(frames, count, out.data() + at);
    out.resize(size_t(end - out.data()));
    return true;
}

bool CConvertStage::Finish(std::vector<uchar> &out)
{
    if (m_quality == ConversionQuality::High)
        return m_high.Finish(out);
    // The tail is one frame at most.
    const size_t at = out.size();
    out.resize(at + 2 * size_t(Target().nBlockAlign));
    const uchar *end = m_standard.Finish(out.data() + at);
    out.resize(size_t(end - out.data()));
    return true;
}

quint64 CConvertStage::Clipped() const
{
    return m_quality == ConversionQuality::High ? m_high.Clipped() : 0;
}

// The count is cleared first because the standard path reports no clipping, so the caller gets 0
// from it.
bool ConvertWave(CWave &wave, quint16 channels, quint32 sampleRate, ConversionQuality quality,
                 quint64 *clipped)
{
    if (clipped)
        *clipped = 0;
    if (quality == ConversionQuality::High)
        return ConvertHighQuality(wave, channels, sampleRate, clipped);
    return wave.Convert(channels, sampleRate);
}
