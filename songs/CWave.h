#pragma once

#include "songs/CWaveBuffer.h"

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

// One sound in memory: interleaved PCM frames and their format. Reads and writes WAV files
// and converts to 24-bit PCM at another rate and channel count.
class CWave
{
public:
    CWave() = default;
    virtual ~CWave() = default;

    CWave(const CWave &) = delete;
    CWave &operator=(const CWave &) = delete;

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
    // Converts to 24-bit integer PCM with `channels` (1 or 2) at `sampleRate`. A sound
    // already in that format is left alone. False, with the sound unchanged, when the held
    // format cannot be decoded, the target is invalid or the memory cannot be had.
    bool Convert(quint16 channels, quint32 sampleRate);
    // Frames [first, first + count) as samples of full scale 1.0, all channels interleaved,
    // into `out` (count x channels values). Integer PCM keeps its 24-bit value, float its
    // own. False when the format cannot be decoded or the range lies past the end.
    bool DecodeFrames(quint32 first, quint32 count, double *out) const;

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
