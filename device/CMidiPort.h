// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include "device/CRingBuffer.h"
#include "device/MidiBackend.h"

#include <QByteArray>
#include <QtGlobal>

#include <memory>
#include <vector>

// The clock of a read's idle steps. The default waits on the ring for 1 ms of a steady
// clock at a time or, where the backend lets the waiting thread read its input itself, on
// the input for as long as the read has left; tests put in one that runs on a simulated
// clock, so that a 50 s time-out can be run out without waiting 50 s.
class CIdleClock
{
public:
    virtual ~CIdleClock() = default;
    // One idle step: waits until a byte is in `ring` or the step's millisecond has passed.
    // True when a byte is waiting (the step then does not count as idle).
    virtual bool idle_step(CRingBuffer &ring) = 0;
};

// One MIDI port pair to the pedal: framing, 7-bit packing, the receive ring. The MIDI
// objects come from the port's backend when the port is first opened.
class CMidiPort
{
public:
    static constexpr quint32 kSendBufferSize = 51200;

    CMidiPort();
    ~CMidiPort();
    CMidiPort(const CMidiPort &) = delete;
    CMidiPort &operator=(const CMidiPort &) = delete;

    bool open_out(quint32 index);
    bool open_in(quint32 index);
    void close_out();
    void close_in();

    // Frames (and in packed mode packs) `data` and sends it as one MIDI message. False when
    // the output is not open, the frame would not fit the send buffer, or the send failed.
    bool send(const unsigned char *data, quint32 length);
    // Takes one frame's payload out of the ring, at most `capacity` bytes. `tries` counts
    // idle steps of at least 1 ms in which no byte was waiting. No events are processed.
    quint32 receive(unsigned char *buffer, quint32 capacity, quint32 tries);

    QByteArray error_text() const { return m_strError; }

    // Drops every byte received and not yet taken, including what waits at an input that
    // is pulled on this thread (see CMidiInput::pull) and so has not reached the ring yet.
    void discard_input();

    // Whether the device went away during the last read or send (see
    // CMidiInput::linkLost); cleared when a port is opened.
    bool link_lost() const { return m_bLinkLost; }
    // The idle step clock (not owned; null: the steady clock).
    void set_idle_clock(CIdleClock *clock) { m_pClock = clock; }
    // The MIDI service the port is opened on (not owned; null: MidiBackend(), the one in
    // force when the port is first opened). Set before the first open.
    void set_backend(CMidiBackend *backend) { m_pBackend = backend; }
    CMidiBackend &backend() const;

    // The input callback (MIDI input thread): appends the message to the ring.
    static void on_midi_input(double timeStamp, std::vector<unsigned char> *message,
                              void *userData);

    // Frame length for `n` payload bytes (F0 and F7 included) in the given mode.
    static quint64 frame_length(quint64 n, bool packed);
    // Packs `n` bytes into 7-bit MIDI data bytes at `out`; returns the count written,
    // ceil(8n / 7).
    static quint32 pack7(const unsigned char *data, quint32 n, unsigned char *out);

    bool output_open() const;
    bool input_open() const;

private:
    unsigned char m_sendBuffer[kSendBufferSize];

public:
    CRingBuffer m_ring;
    bool m_bPacked;

private:
    std::unique_ptr<CMidiOutput> m_pOut;
    std::unique_ptr<CMidiInput> m_pIn;
    QByteArray m_strError;
    bool m_bLinkLost = false;
    CIdleClock *m_pClock = nullptr;
    CMidiBackend *m_pBackend = nullptr;

    // Checks the input for a vanished device; sets the flag and the error text.
    bool check_link_lost();
    // Whether this thread takes the input itself: the backend allows it and no idle clock
    // of a test's own drives the waits.
    bool pulls_input() const;
    // Waits for a byte for at most `tries` idle steps; true when one is waiting. Every step
    // that passed with nothing waiting is taken off `tries`.
    bool wait_for_input(quint32 &tries);
};
