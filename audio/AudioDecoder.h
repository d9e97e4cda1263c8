// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include "audio/CWave.h"

#include <QString>
#include <QtGlobal>

#include <vector>

// Reads the audio files that are not WAV (FLAC, AIFF/AIFC, Ogg Vorbis, Opus, MP3, CAF, W64,
// RF64 and the rest libsndfile knows) as 24-bit integer samples at the file's own rate and
// channel count: the shape the converter takes from a 24-bit WAV file of the same sound.
// WAV files stay with CWave's reader, so their results do not change.

struct SAudioInfo
{
    quint16 channels = 0;
    quint32 sampleRate = 0;
    // Frames the file announces; an estimate for MP3 without a length header.
    qint64 frames = 0;
    QString formatName; // "FLAC (Free Lossless Audio Codec)" and the like
};

// One open file, read in blocks of frames.
class CAudioDecoder
{
public:
    CAudioDecoder() = default;
    ~CAudioDecoder();

    CAudioDecoder(const CAudioDecoder &) = delete;
    CAudioDecoder &operator=(const CAudioDecoder &) = delete;

    // False, with LastError() set, when libsndfile cannot read the file.
    bool Open(const QString &path);
    const SAudioInfo &Info() const { return m_info; }
    // Up to `frames` frames into `out` (frames x channels values, interleaved), each sample a
    // signed 24-bit value; samples past full scale are clipped, never wrapped. Returns the
    // frames read, 0 at the end, -1 (with LastError()) when decoding failed.
    qint64 Read(qint32 *out, qint64 frames);
    // The same as packed little-endian 24-bit samples, Format()'s block align a frame.
    qint64 ReadPacked(uchar *out, quint32 frames);
    // What ReadPacked gives: 24-bit integer PCM with the file's channels and rate.
    SWaveFormat Format() const;
    // Whether the file's frames announced up front are exact (not for MP3), so that a file
    // that ends before them is known to be cut short.
    bool ExactLength() const { return m_bExactLength; }
    QString LastError() const { return m_strError; }

private:
    void *m_pFile = nullptr; // SNDFILE
    SAudioInfo m_info;
    bool m_bExactLength = true;
    bool m_bRoundSamples = false; // float and lossy sources round; PCM keeps its top 24 bits
    QString m_strError;
    std::vector<qint32> m_block;
};

// Whether the file starts as a RIFF file (WAV).
bool IsRiffFile(const QString &path);
// Whether the file is left to CWave's WAV reader: a RIFF file, or one named .wav that
// libsndfile cannot read either (so that it gets the WAV reader's own message).
bool UsesWaveReader(const QString &path);

// Opens `path` with `decoder`; false after a message naming the file.
bool OpenAudioFile(const QString &path, CAudioDecoder &decoder);

// Decodes the whole file once without keeping its samples, so that a damaged, cut or empty
// file is refused (after a message naming it) before anything is written, and the exact
// length is known. Returns the frames, or -1.
qint64 ScanAudioFile(const QString &path);

// Loads any audio file into `wave`: a RIFF file through CWave::Load, everything else decoded
// into 24-bit PCM at its own rate and channels (a file named .wav that libsndfile cannot read
// either goes to CWave::Load too, for the WAV reader's own message). False after a message
// that names the file; `wave` is then left as it was.
bool LoadAudioFile(const QString &path, CWave &wave);
