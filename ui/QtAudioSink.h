// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

// Played sound to the default output device through Qt Multimedia. The player hands the
// buffers faster than they play; they wait here and the device pulls them at its pace.
#include "audio/AudioSink.h"

#include <QByteArray>
#include <QIODevice>

#include <memory>

// What the window needs of a sink beyond the player's: how far the sound has got (for the
// playhead) and whether it has played out.
class IWindowAudioSink : public IAudioSink
{
public:
    // Bytes the output has played so far.
    virtual qint64 playedBytes() const = 0;
    // Every byte handed over has been played, or the output stopped or failed.
    virtual bool finished() const = 0;
};

class CQtAudioSink : public IWindowAudioSink
{
public:
    CQtAudioSink();
    ~CQtAudioSink() override;

    bool start(const SAudioFormat &format, QString &error) override;
    bool write(const char *data, qint64 length) override;
    void drain() override;
    void stopOutput() override;
    qint64 playedBytes() const override;
    bool finished() const override;

private:
    class CQueue;
    class COutput;
    std::unique_ptr<CQueue> m_queue;
    std::unique_ptr<COutput> m_output;
    SAudioFormat m_format;
    bool m_bStopped = false;
};
