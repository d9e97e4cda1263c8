// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include "audio/AudioSink.h"
#include "base/Progress.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>

class CLooperSongList;
struct SSongFlashLayout;

// Plays a song while it is read: each page the link gives (or each block of the song
// library's copy, as soon as the pedal confirms that block) is converted at once. The sound
// starts as soon as the read, at the rate measured so far, will have the rest of the song in
// before the sound needs it: at once over a fast link, later over a slow one, and then
// without a gap.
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
    // Song bytes through so far and in all (0 while unknown), for a "waiting" display.
    qint64 bytesRead() const { return m_nAvail; }
    qint64 bytesTotal() const { return m_nTotal; }
    // The sound has started: buffers go to the sink as they come.
    bool sounding() const { return m_bSounding; }

    // Whether sound may start with `read` of `total` song bytes in after `seconds` of
    // reading, the sound using up `playRate` song bytes a second: true once the rest, at the
    // rate so far and with a margin, arrives before the sound gets there.
    static bool ReadyToSound(qint64 read, qint64 total, double seconds, double playRate);

private:
    class CPipe;
    int finishPlay(int result);
    bool startSink(const SAudioFormat &format);
    // Hands a converted buffer over, or keeps it until the sound may start.
    bool give(const char *data, qint64 length);
    bool startSound();

    IAudioSink &m_sink;
    std::atomic<State> m_state{State::Idle};
    std::atomic<bool> m_bStop{false};
    QString m_strError;
    unsigned m_nBuffers = 0;
    qint64 m_nBytes = 0;
    qint64 m_nReadAtFirst = -1;
    qint64 m_nRead = 0;
    qint64 m_nAvail = 0;    // song bytes that reached the converter
    qint64 m_nTotal = 0;    // song bytes in all; 0: sound at once (a file)
    double m_dPlayRate = 0; // song bytes the sound uses up per second
    bool m_bSounding = false;
    QElapsedTimer m_readClock; // since the read began
    QByteArray m_held;         // converted, not yet given to the sink
};
