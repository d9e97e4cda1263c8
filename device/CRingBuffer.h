// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <mutex>

// Receive ring between the MIDI input thread (the writer) and the thread that talks to the
// pedal (the only reader). A backend that lets the reader take its input itself (see
// CMidiInput::pull) writes from that thread as well, never from both at once. The data
// path takes no lock: the writer copies the bytes and then publishes the write index with
// release ordering; the reader loads it with acquire.
//
// There is no "full" state: a writer that laps the reader overwrites unread bytes. The
// protocol keeps one answer in flight and empties the ring before each request, so that
// never happens in practice.
//
// A single message longer than capacity - 1 bytes cannot be stored whole (capacity bytes
// would bring the write index back where it was and the ring would look empty). Only its
// last capacity - 1 bytes are kept; a SysEx frame cut like that has lost its F0, so the
// reader drops the remains on its way to the next frame.
//
// The reader can sleep until data arrives (wait_for_data). The writer wakes it only when
// somebody is actually waiting, so the input callback stays cheap.
class CRingBuffer
{
public:
    static constexpr quint32 kDefaultCapacity = 51200;

    explicit CRingBuffer(quint32 capacity = kDefaultCapacity);
    ~CRingBuffer();
    CRingBuffer(const CRingBuffer &) = delete;
    CRingBuffer &operator=(const CRingBuffer &) = delete;

    quint32 capacity() const { return m_nCapacity; }

    // Writer side (input thread).
    void write(const unsigned char *source, quint32 length);

    // Reader side (GUI thread).
    bool empty() const;
    // Number of bytes between the indices.
    quint32 available() const;
    // Takes one byte; false when the ring is empty.
    bool pop(unsigned char &byte);
    // The unread bytes that lie in one piece from the read index (the rest, when the ring
    // wraps, comes after consume()); returns their count, 0 when the ring is empty.
    quint32 readable(const unsigned char *&data) const;
    // Takes `count` of the bytes readable() showed.
    void consume(quint32 count);
    // Drops every unread byte (read index := write index).
    void discard();
    // Sleeps until a byte is waiting or `milliseconds` have passed on a steady clock.
    // Returns true when a byte is waiting. With no data the call lasts at least the
    // full time.
    bool wait_for_data(unsigned milliseconds);

private:
    unsigned char *m_pData;
    quint32 m_nCapacity;
    std::atomic<quint32> m_nRead;
    std::atomic<quint32> m_nWrite;

    // Sleeping only; never held while bytes are copied.
    std::mutex m_waitMutex;
    std::condition_variable m_waitCond;
    std::atomic<int> m_nWaiters;
};
