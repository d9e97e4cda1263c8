// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include "audio/CWaveBuffer.h"

#include <QString>
#include <QtGlobal>

class QIODevice;

// The body of a WAVE "fmt " chunk (WAVEFORMATEX), 18 bytes with no gaps.
#pragma pack(push, 1)
struct SWaveFormat
{
    quint16 wFormatTag = 1;
    quint16 nChannels = 0;
    quint32 nSamplesPerSec = 0;
    quint32 nAvgBytesPerSec = 0;
    quint16 nBlockAlign = 0;
    quint16 wBitsPerSample = 0;
    quint16 cbSize = 0;
};
#pragma pack(pop)
static_assert(sizeof(SWaveFormat) == 18, "the format record is the 18-byte fmt chunk body");

constexpr quint16 kWaveFormatPcm = 1;
constexpr quint16 kWaveFormatFloat = 3;
constexpr quint16 kWaveFormatExtensible = 0xFFFE;

// Reads a WAV file from a device: the header first, then the frames block by block, so that
// a long file never has to be held in memory.
class CWaveReader
{
public:
    // Parses the chunks up to the data chunk, with the messages of CWave::Read, and checks
    // that the format can be decoded. False after the message.
    bool Open(QIODevice &file);
    const SWaveFormat &Format() const { return m_format; }
    quint16 SubFormatTag() const { return m_nSubFormatTag; }
    // The data chunk's declared size in bytes.
    quint32 DataSize() const { return m_nDataSize; }
    // Whole frames the file holds (the declared ones that are present), or -1 when the
    // device cannot tell (a stream).
    qint64 Frames() const { return m_nFrames; }
    // Reads up to `count` whole frames into `buffer`; returns how many arrived (0 at the end).
    quint32 Read(uchar *buffer, quint32 count);

private:
    QIODevice *m_pFile = nullptr;
    SWaveFormat m_format;
    quint16 m_nSubFormatTag = 0;
    quint32 m_nDataSize = 0;
    qint64 m_nFrames = -1;
    quint64 m_nLeftBytes = 0;
};

// Converts frames of a decodable format to 24-bit integer PCM with 1 or 2 channels at
// another rate, a block at a time: the interpolation's state is carried from one block to
// the next, so the output is the same bytes however the input is cut. Both channels are
// converted in one pass.
class CWaveConverter
{
public:
    // `frames`: how many source frames will be pushed in all (the last output frame depends
    // on it). False when the source cannot be decoded or the target is invalid.
    bool Start(const SWaveFormat &source, quint16 subFormatTag, quint64 frames, quint16 channels,
               quint32 sampleRate);
    const SWaveFormat &Target() const { return m_target; }
    // The source is already in the target format: Push copies.
    bool IsPassThrough() const { return m_bPassThrough; }
    quint32 DecodedFrameBytes() const { return m_nFrameBytes; }
    // Frames the whole conversion gives.
    quint64 OutputFrames() const { return m_nOutputFrames; }
    static quint64 OutputFramesFor(quint64 frames, quint32 sourceRate, quint32 targetRate);
    // Frames a Push of `count` source frames may write at most.
    quint64 MaxOutputFrames(quint32 count) const;

    // Converts the next `count` frames (source block align each) and writes the result from
    // `out`; returns the end of what was written.
    uchar *Push(const uchar *frames, quint32 count, uchar *out);
    // After the last frame: writes the tail; returns its end.
    uchar *Finish(uchar *out);

    // How far the conversion is, carried across Push calls.
    struct SState
    {
        quint64 have = 0; // source frames pushed so far
        quint64 b = 0;    // source frame of the pending output
        quint64 acc = 0;  // its fraction, in 1/c frames
        bool started = false;
        bool pending = false; // b and acc already advanced for the next output
        bool ended = false;
        qint64 last[2] = {0, 0}; // the samples of the last frame pushed
    };

private:
    SWaveFormat m_target;
    bool m_bPassThrough = false;
    int m_nKind = 0;
    quint32 m_nFrameBytes = 0;
    quint32 m_offsets[2] = {0, 0};
    quint16 m_nChannels = 0;
    quint64 m_nFrames = 0;
    quint64 m_nC = 1;
    quint64 m_nStep = 1;
    bool m_bSameRate = false;
    quint64 m_nOutputFrames = 0;
    SState m_state;
};

// One sound in memory: interleaved PCM frames and their format. Reads and writes WAV files
// and converts to 24-bit PCM at another rate and channel count.
class CWave
{
public:
    CWave() = default;
    virtual ~CWave() = default;

    CWave(const CWave &) = delete;
    CWave &operator=(const CWave &) = delete;

    // The record of integer PCM of that shape (block align, byte rate, cbSize 18).
    static SWaveFormat PcmFormat(quint16 channels, quint32 samplesPerSec, quint16 bitsPerSample);
    // Integer PCM of the given shape; drops the samples.
    void SetFormat(quint16 channels, quint32 samplesPerSec, quint16 bitsPerSample);
    // Takes ownership of `data` (new[], `frames` x block align bytes).
    void SetData(uchar *data, quint32 frames);

    // Opens `path` read-only and reads it; false (after a message) when either fails.
    bool Load(const QString &path);
    // Parses a WAV file from the device's current position. On any failure a message names
    // the file and the sound held so far is left as it was.
    bool Read(QIODevice &file);
    // Writes the sound as a WAV file with one 18-byte fmt chunk and the data chunk. False
    // when the device did not take every byte or the sound is too large for a RIFF file.
    bool Write(QIODevice &file) const;
    // The 46-byte header Write puts before `dataBytes` of samples in `format`.
    static bool WriteHeader(QIODevice &file, const SWaveFormat &format, quint64 dataBytes);
    // Converts to 24-bit integer PCM with `channels` (1 or 2) at `sampleRate`. A sound
    // already in that format is left alone. False, with the sound unchanged, when the held
    // format cannot be decoded, the target is invalid or the memory cannot be had.
    bool Convert(quint16 channels, quint32 sampleRate);
    // Frames [first, first + count) as samples of full scale 1.0, all channels interleaved,
    // into `out` (count x channels values). Integer PCM keeps its 24-bit value, float its
    // own. False when the format cannot be decoded or the range lies past the end.
    bool DecodeFrames(quint32 first, quint32 count, double *out) const;
    // The same for `count` frames of `format` at `frames`.
    static bool DecodeSamples(const SWaveFormat &format, quint16 subFormatTag, const uchar *frames,
                              quint32 count, double *out);

    const SWaveFormat &Format() const { return m_format; }
    const uchar *Data() const { return m_buffer.m_pData; }
    quint32 Frames() const { return m_buffer.m_nFrames; }
    quint64 DataSize() const { return quint64(m_format.nBlockAlign) * m_buffer.m_nFrames; }

    // Why the format cannot be decoded, or an empty text when it can.
    static QString FormatProblem(const SWaveFormat &format, quint16 subFormatTag);
    // "integer PCM, 16 bits per sample, 2 channels, block align 4" and the like.
    static QString DescribeFormat(const SWaveFormat &format, quint16 subFormatTag);

    CWaveBuffer m_buffer;
    SWaveFormat m_format;
    // The sub-format of a WAVE_FORMAT_EXTENSIBLE file (1 PCM, 3 float), 0 when unknown.
    quint16 m_nSubFormatTag = 0;
};
