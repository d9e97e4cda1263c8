// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

// 24-bit PCM WAV files of any length for the tests and the benchmarks, written a chunk at a
// time so a long file never sits in memory.
#include <QFile>
#include <QString>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <vector>

// The 44-byte header of a 24-bit PCM WAV file with `dataBytes` bytes of samples.
inline void WavHeader24(uchar (&h)[44], quint16 channels, quint32 rate, quint32 dataBytes)
{
    const quint32 frameBytes = channels * 3u;
    std::memcpy(h, "RIFF", 4);
    qToLittleEndian<quint32>(36 + dataBytes, h + 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, h + 16);
    qToLittleEndian<quint16>(1, h + 20);
    qToLittleEndian<quint16>(channels, h + 22);
    qToLittleEndian<quint32>(rate, h + 24);
    qToLittleEndian<quint32>(rate * frameBytes, h + 28);
    qToLittleEndian<quint16>(quint16(frameBytes), h + 32);
    qToLittleEndian<quint16>(24, h + 34);
    std::memcpy(h + 36, "data", 4);
    qToLittleEndian<quint32>(dataBytes, h + 40);
}

// Writes a 24-bit PCM WAV file of `frames` frames to `path`, its samples made by `fill`
// (out, first frame, frame count) a chunk at a time and in order, so a long file never sits
// in memory.
template <typename Fill>
bool WriteWav24File(const QString &path, quint16 channels, quint32 rate, quint32 frames, Fill fill)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const quint32 frameBytes = channels * 3u;
    uchar header[44];
    WavHeader24(header, channels, rate, frames * frameBytes);
    file.write(reinterpret_cast<const char *>(header), sizeof header);
    std::vector<uchar> chunk(size_t(65536) * frameBytes);
    for (quint32 f = 0; f < frames; f += 65536)
    {
        const quint32 count = std::min<quint32>(65536, frames - f);
        fill(chunk.data(), f, count);
        file.write(reinterpret_cast<const char *>(chunk.data()), qint64(count) * frameBytes);
    }
    return file.error() == QFile::NoError;
}
