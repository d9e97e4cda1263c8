// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include <QString>
#include <QtGlobal>

// Where played sound goes: the default output device in the window (Qt Multimedia), a
// recording sink in tests. Samples are signed little-endian PCM, interleaved.
struct SAudioFormat
{
    quint32 sampleRate = 48000;
    quint16 channels = 1;
    quint16 bitsPerSample = 16;
    unsigned frameBytes() const { return unsigned(channels) * (bitsPerSample / 8u); }
};

class IAudioSink
{
public:
    virtual ~IAudioSink() = default;
    // Opens the output for `format`; false with `error` saying why (no device, a format it
    // cannot play): "No audio output is available: ..." is the caller's to show.
    virtual bool start(const SAudioFormat &format, QString &error) = 0;
    // Queues `length` bytes of whole frames for playing; false once the output failed or
    // was stopped (the player then ends).
    virtual bool write(const char *data, qint64 length) = 0;
    // Every byte has been handed over: the output plays out what it holds.
    virtual void drain() {}
    // Stops at once: what is queued is dropped.
    virtual void stopOutput() = 0;
};
