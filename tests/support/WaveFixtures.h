// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

// Builders for WAV file bytes, written from the RIFF/WAVE layout independently of CWave.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include <cstring>
#include <initializer_list>

namespace WaveFixture
{
inline QByteArray Le16(quint16 v)
{
    QByteArray b(2, '\0');
    b[0] = char(v & 0xFF);
    b[1] = char(v >> 8);
    return b;
}

inline QByteArray Le32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (8 * i)) & 0xFF);
    return b;
}

inline quint32 ReadLe32(const QByteArray &b, int at)
{
    return quint32(uchar(b[at])) | quint32(uchar(b[at + 1])) << 8 |
           quint32(uchar(b[at + 2])) << 16 | quint32(uchar(b[at + 3])) << 24;
}

inline quint16 ReadLe16(const QByteArray &b, int at)
{
    return quint16(uchar(b[at]) | uchar(b[at + 1]) << 8);
}

// A chunk with its header; odd bodies get the pad byte unless `pad` is false.
inline QByteArray Chunk(const char *id, const QByteArray &body, bool pad = true)
{
    QByteArray c(id, 4);
    c += Le32(quint32(body.size()));
    c += body;
    if (pad && (body.size() & 1))
        c += '\0';
    return c;
}

// The 16-byte fmt body (PCMWAVEFORMAT). Block align and byte rate follow from the rest
// unless given.
inline QByteArray Fmt16(quint16 tag, quint16 channels, quint32 rate, quint16 bits,
                        int blockAlign = -1, qint64 byteRate = -1)
{
    const quint16 align = blockAlign < 0 ? quint16(channels * bits / 8) : quint16(blockAlign);
    QByteArray f = Le16(tag) + Le16(channels) + Le32(rate);
    f += Le32(byteRate < 0 ? rate * align : quint32(byteRate));
    f += Le16(align) + Le16(bits);
    return f;
}

// The 40-byte WAVE_FORMAT_EXTENSIBLE body with a KSDATAFORMAT sub-format of `subTag`.
inline QByteArray FmtExtensible(quint16 subTag, quint16 channels, quint32 rate, quint16 bits,
                                quint16 validBits)
{
    QByteArray f = Fmt16(0xFFFE, channels, rate, bits) + Le16(22) + Le16(validBits);
    f += Le32(channels == 1 ? 0x4 : 0x3);
    f += Le16(subTag) + Le16(0);
    static const char tail[] = "\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71";
    f += QByteArray(tail, 12);
    return f;
}

inline QByteArray Riff(const QByteArray &chunks)
{
    return QByteArray("RIFF") + Le32(quint32(4 + chunks.size())) + QByteArray("WAVE") + chunks;
}

// A plain file: 16-byte fmt chunk then the data chunk.
inline QByteArray SimpleWav(quint16 tag, quint16 channels, quint32 rate, quint16 bits,
                            const QByteArray &samples)
{
    return Riff(Chunk("fmt ", Fmt16(tag, channels, rate, bits)) + Chunk("data", samples));
}

inline QByteArray S24(std::initializer_list<qint32> values)
{
    QByteArray b;
    for (qint32 v : values)
    {
        b += char(v & 0xFF);
        b += char((v >> 8) & 0xFF);
        b += char((v >> 16) & 0xFF);
    }
    return b;
}

inline QByteArray S16(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b += Le16(quint16(v));
    return b;
}

inline QByteArray S32(std::initializer_list<qint64> values)
{
    QByteArray b;
    for (qint64 v : values)
        b += Le32(quint32(v));
    return b;
}

inline QByteArray F32(std::initializer_list<float> values)
{
    QByteArray b;
    for (float v : values)
    {
        quint32 bits;
        std::memcpy(&bits, &v, 4);
        b += Le32(bits);
    }
    return b;
}

// Signed 24-bit samples of raw little-endian bytes.
inline QList<qint32> Samples24(const uchar *data, quint64 bytes)
{
    QList<qint32> out;
    for (quint64 i = 0; i + 2 < bytes; i += 3)
    {
        qint32 v = data[i] | data[i + 1] << 8 | data[i + 2] << 16;
        if (v & 0x800000)
            v -= 0x1000000;
        out << v;
    }
    return out;
}

inline bool WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}
} // namespace WaveFixture
