// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include "audio/AudioSink.h"
#include "base/Progress.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>

class CLooperSongList;
struct SSongFlashLayout;

// Plays a song while it is read: each page the link gives (or each block of the song
// library's copy, as soon as the pedal confirms that block) is converted and handed to the
// sink at once, so the sound starts long before the song is read through.
//
// Playback format: 48000 Hz, 16-bit, the pedal's channels; the samples are the export's
// standard conversion to 48000 Hz 24-bit, cut to their upper 16 bits.
class CSongPlayer
{
public:
    enum class State
    {
        Idle,
        Playing, // reading and handing buffers to the sink
        Done,    // every buffer handed over
        Stopped, // stop() ended it
        Failed,  // no output, a read failed, the sink refused
    };

    explicit CSongPlayer(IAudioSink &sink);

    static SAudioFormat PlaybackFormat(const SSongFlashLayout &layout);

    // Plays slot `slot` of `songs`, returning when everything is handed over or it ended:
    // SR_OK, SR_STOPPED after stop(), else the read's result (kSongFileFailed when the sink
    // refused or could not start; `error()` then says why). `progress` hears (bytes read,
    // song size) after every page; the window lets its events run there, which is where a
    // stop comes from.
    int play(CLooperSongList &songs, unsigned slot, const ProgressFn &progress = ProgressFn());
    // Plays an audio file (a safety copy, a file about to be imported) the same way.
    int playFile(const QString &path, const ProgressFn &progress = ProgressFn());

    // Ends the playing: the sink is stopped at once and the read ends before its next page.
    // Safe from any thread and from within the progress callback.
    void stop();

    State state() const { return m_state.load(); }
    QString error() const { return m_strError; }
    // Buffers and bytes handed to the sink so far in this play.
    unsigned buffersHanded() const { return m_nBuffers; }
    qint64 bytesHanded() const { return m_nBytes; }
    // Song bytes the read had given when the first buffer went to the sink.
    qint64 bytesReadAtFirstBuffer() const { return m_nReadAtFirst; }

private:
    class CPipe;
    int finishPlay(int result);
    bool startSink(const SAudioFormat &format);

    IAudioSink &m_sink;
    std::atomic<State> m_state{State::Idle};
    std::atomic<bool> m_bStop{false};
    QString m_strError;
    unsigned m_nBuffers = 0;
    qint64 m_nBytes = 0;
    qint64 m_nReadAtFirst = -1;
    qint64 m_nRead = 0;
};
