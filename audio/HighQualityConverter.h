// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include "audio/CWave.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <vector>

// How a sound that is not in the target format is converted. Standard is the linear
// interpolation of CWave::Convert; high resamples with libsoxr's very-high-quality recipe,
// mixes stereo to mono as the average of the two channels and rounds to 24 bits.
enum class ConversionQuality
{
    Standard,
    High
};

// "standard" or "high".
QString ConversionQualityName(ConversionQuality quality);
// False for any other text.
bool ParseConversionQuality(const QString &text, ConversionQuality &quality);
// The setting in Config.ini (/Config/ConversionQuality). Unset: high before any settings
// file exists (a new file is made with high), standard in an older file; unknown: standard.
ConversionQuality StoredConversionQuality();
void StoreConversionQuality(ConversionQuality quality);

// Resamples a stream of frames (samples of full scale 1.0, interleaved) and rounds the result
// to signed 24-bit values, clipping at full scale and counting the samples clipped. Feed it
// blocks of any size, then Finish; each call hands what is ready to the sink.
class CHighQualityResampler
{
public:
    // The sink takes `frames` frames of rounded samples; false stops the conversion.
    using Sink = std::function<bool(const qint32 *samples, size_t frames)>;

    CHighQualityResampler() = default;
    ~CHighQualityResampler();

    CHighQualityResampler(const CHighQualityResampler &) = delete;
    CHighQualityResampler &operator=(const CHighQualityResampler &) = delete;

    // False, with LastError(), when libsoxr refuses the rates or channels.
    bool Start(quint32 sourceRate, quint32 targetRate, quint16 channels);
    bool Feed(const double *frames, size_t count, const Sink &sink);
    // Drains what the filter still holds.
    bool Finish(const Sink &sink);

    quint64 Clipped() const { return m_nClipped; }
    QString LastError() const { return m_strError; }

private:
    bool Run(const double *frames, size_t count, const Sink &sink);
    bool Emit(const double *frames, size_t count, const Sink &sink);

    void *m_pSoxr = nullptr; // soxr_t; null when the rates are equal
    quint16 m_nChannels = 0;
    quint64 m_nClipped = 0;
    QString m_strError;
};

// The high-quality conversion of a sound of known length, a block at a time: frames of any
// format CWave decodes in, 24-bit frames with 1 or 2 channels out, exactly OutputFrames() of
// them (the resampler's last few frames are cut or padded with silence to the length the
// rate ratio gives, so that the length is known before the first frame is converted).
class CHighQualityStream
{
public:
    // `frames`: how many source frames will be pushed in all. False when the source cannot be
    // decoded or the target is invalid.
    bool Start(const SWaveFormat &source, quint16 subFormatTag, quint64 frames, quint16 channels,
               quint32 sampleRate);
    const SWaveFormat &Target() const { return m_target; }
    quint64 OutputFrames() const { return m_nOutputFrames; }
    // The source is in the target format already: Push copies.
    bool IsPassThrough() const { return m_bPassThrough; }
    // Appends the converted bytes of the next `count` frames (source block align each).
    bool Push(const uchar *frames, quint32 count, std::vector<uchar> &out);
    // After the last frame: appends the rest.
    bool Finish(std::vector<uchar> &out);
    quint64 Clipped() const { return m_resampler.Clipped(); }

private:
    bool Take(const qint32 *samples, size_t frames, std::vector<uchar> &out);

    SWaveFormat m_source;
    SWaveFormat m_target;
    quint16 m_nSubFormatTag = 0;
    bool m_bPassThrough = false;
    quint64 m_nOutputFrames = 0;
    quint64 m_nWritten = 0;
    CHighQualityResampler m_resampler;
    std::vector<double> m_decoded;
    std::vector<double> m_mapped;
};

// One conversion a block at a time at either quality: CWaveConverter for standard,
// CHighQualityStream for high. Source frames in, the target's bytes appended to `out`.
class CConvertStage
{
public:
    // False when the source cannot be decoded or the target is invalid.
    bool Start(ConversionQuality quality, const SWaveFormat &source, quint16 subFormatTag,
               quint64 frames, quint16 channels, quint32 sampleRate);
    const SWaveFormat &Target() const;
    // Frames the whole conversion gives, known before the first Push.
    quint64 OutputFrames() const;
    bool Push(const uchar *frames, quint32 count, std::vector<uchar> &out);
    // After the last frame.
    bool Finish(std::vector<uchar> &out);
    // Samples the high quality clipped so far.
    quint64 Clipped() const;

private:
    ConversionQuality m_quality = ConversionQuality::Standard;
    CWaveConverter m_standard;
    CHighQualityStream m_high;
};

// Converts `wave` to 24-bit PCM with `channels` (1 or 2) at `sampleRate` through
// CHighQualityStream. A sound already in that format is left alone. `clipped` (may be
// null) receives the samples that clipped. False, with the sound unchanged, when the format
// cannot be decoded or the memory cannot be had.
bool ConvertHighQuality(CWave &wave, quint16 channels, quint32 sampleRate, quint64 *clipped);

// CWave::Convert for standard, ConvertHighQuality for high.
bool ConvertWave(CWave &wave, quint16 channels, quint32 sampleRate, ConversionQuality quality,
                 quint64 *clipped);
