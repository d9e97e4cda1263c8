/*
 * Converts a CWave to 24-bit integer PCM at another rate and channel count, through soxr at high
 * quality or through CWave::Convert, and keeps the chosen quality in the configuration.
 * ConvertHighQuality decodes the sound in blocks to doubles, maps the channels, and passes them to
 * a CHighQualityResampler, whose sink packs the rounded samples into a new buffer. The resampler
 * must be started first, fed in song order and then finished, or the tail still held in its filter
 * is lost. The wave is replaced only after every step has succeeded.
 */
#include "songs/HighQualityConverter.h"

#include "base/CommonServices.h"
#include "songs/CWave.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

namespace
{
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

// Matches exactly, case included, and leaves `quality` untouched when the text is unknown, so a
// caller can preset its default there.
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
    ConversionQuality quality = ConversionQuality::Standard;
    // The result is ignored on purpose: a missing or unknown setting leaves Standard in place.
    ParseConversionQuality(ReadConfig(kQualityKey).trimmed().toLower(), quality);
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

// Can be called again on the same object: the previous resampler, clip count and error text are
// dropped first. With equal rates it succeeds without a soxr object, and a null m_pSoxr then makes
// Feed pass frames straight to Emit and Finish do nothing.
bool CHighQualityResampler::Start(quint32 sourceRate, quint32 targetRate, quint16 channels)
{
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
        m_strError = "invalid rate or channel count";
        return false;
    }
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

bool CHighQualityResampler::Finish(const Sink &sink)
{
    return !m_pSoxr || Run(nullptr, 0, sink);
}

// One call of soxr_process per output block until the input is taken (and, at the end, until
// the filter is empty).
bool CHighQualityResampler::Run(const double *frames, size_t count, const Sink &sink)
{
    // Sized in samples, while soxr counts frames per channel: 8192 frames of 2 channels need 16384
    // doubles.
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
        // A null `frames` tells soxr that the input has ended, so that branch drains until a call
        // yields nothing.
        if (frames)
        {
            frames += used * m_nChannels;
            count -= used;
            // A completely filled output block may mean that more is waiting, so even with the
            // input used up the loop calls again until a block comes back short.
            if (count == 0 && made < kBlockFrames)
                return true;
        }
        else if (made == 0)
        {
            return true;
        }
    }
}

// Rounds to 24-bit values held in qint32 and hands them on; a false from the sink stops the
// conversion. Full scale is 2^23, so 0.5 becomes 4194304, and -1.0 just fits as -8388608, while
// 1.0 gives 8388608, one too many, and is clamped to 8388607.
bool CHighQualityResampler::Emit(const double *frames, size_t count, const Sink &sink)
{
    std::vector<qint32> rounded(count * m_nChannels);
    for (size_t i = 0; i < rounded.size(); ++i)
    {
        const double v = std::nearbyint(frames[i] * 8388608.0);
        // The self-comparison catches NaN, which would pass both range tests; it ends up as
        // -8388608. Clipping is counted per sample, not per frame.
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

// An empty sound, or one already in the target format, counts as success and stays as it is. On
// failure the wave is unchanged and `clipped` stays 0.
bool ConvertHighQuality(CWave &wave, quint16 channels, quint32 sampleRate, quint64 *clipped)
{
    if (clipped)
        *clipped = 0;
    const quint32 n = wave.Frames();
    if (n == 0 || !wave.Data())
        return true;
    if ((channels != 1 && channels != 2) || sampleRate == 0)
        return false;
    const SWaveFormat &source = wave.Format();
    // Already in the target format: written as it is under either quality.
    if (source.wFormatTag == kWaveFormatPcm && source.nChannels == channels &&
        source.nSamplesPerSec == sampleRate && source.wBitsPerSample == 24 &&
        source.nBlockAlign == channels * 3)
        return true;
    const quint16 sourceChannels = source.nChannels;
    if (sourceChannels == 0 || !CWave::FormatProblem(source, wave.m_nSubFormatTag).isEmpty())
        return false;

    // Room for every frame the resampler gives: the length at the new rate plus its rounding.
    const quint64 capacity =
        (quint64(n) * sampleRate + source.nSamplesPerSec - 1) / source.nSamplesPerSec + 16;
    // CWave counts frames in 32 bits. For scale, 44100 frames going from 44100 to 48000 Hz reserve
    // 48000 + 16.
    if (capacity > 0xFFFFFFFFull)
        return false;
    const quint32 stride = quint32(channels) * 3;
    std::unique_ptr<uchar[]> out(new (std::nothrow) uchar[capacity * stride]);
    if (!out)
        return false;

    CHighQualityResampler resampler;
    if (!resampler.Start(source.nSamplesPerSec, sampleRate, channels))
        return false;
    quint64 written = 0;
    const CHighQualityResampler::Sink sink = [&](const qint32 *samples, size_t frames)
    {
        // Past the room reserved only by a resampler's rounding: drop the last few frames.
        const quint64 take = std::min<quint64>(frames, capacity - written);
        uchar *p = out.get() + written * stride;
        for (quint64 i = 0; i < take * channels; ++i, p += 3)
        {
            // Little-endian, low byte first, as WAV data requires: -2 is stored as FE FF FF.
            p[0] = uchar(samples[i]);
            p[1] = uchar(samples[i] >> 8);
            p[2] = uchar(samples[i] >> 16);
        }
        written += take;
        return true;
    };

    std::vector<double> decoded(kBlockFrames * sourceChannels);
    std::vector<double> mapped(kBlockFrames * channels);
    for (quint32 first = 0; first < n;)
    {
        // The last block may be short: 20000 frames go as 8192, 8192 and 3616.
        const quint32 count = quint32(std::min<quint64>(kBlockFrames, n - first));
        if (!wave.DecodeFrames(first, count, decoded.data()))
            return false;
        for (quint32 f = 0; f < count; ++f)
        {
            const double *in = decoded.data() + size_t(f) * sourceChannels;
            double *o = mapped.data() + size_t(f) * channels;
            // Channels are mapped before resampling, so the resampler runs with the target count.
            // Mono averages the first two channels (0.6 and 0.2 give 0.4), stereo doubles a mono
            // source, and channels past the second are ignored.
            if (channels == 1)
                o[0] = sourceChannels >= 2 ? (in[0] + in[1]) * 0.5 : in[0];
            else
            {
                o[0] = in[0];
                o[1] = sourceChannels >= 2 ? in[1] : in[0];
            }
        }
        if (!resampler.Feed(mapped.data(), count, sink))
            return false;
        first += count;
    }
    if (!resampler.Finish(sink))
        return false;

    // SetFormat drops the held samples, so it has to come before SetData, which takes over the
    // buffer. `source` refers to the wave's own format and no longer describes the old sound from
    // here on.
    wave.SetFormat(channels, sampleRate, 24);
    wave.SetData(out.release(), quint32(written));
    if (clipped)
        *clipped = resampler.Clipped();
    return true;
}

bool ConvertWave(CWave &wave, quint16 channels, quint32 sampleRate, ConversionQuality quality,
                 quint64 *clipped)
{
    if (clipped)
        *clipped = 0;
    if (quality == ConversionQuality::High)
        return ConvertHighQuality(wave, channels, sampleRate, clipped);
    // This path reports no clip count, so `clipped` keeps the 0 set above.
    return wave.Convert(channels, sampleRate);
}
