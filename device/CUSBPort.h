// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include "base/Progress.h"
#include "device/CMidiPort.h"
#include "device/PedalIdentity.h"

#include <QByteArray>
#include <QtGlobal>

#include <functional>

#include <memory>

class CPortLock;
class QObject;
struct CUSBPortTestAccess;

// How the port pair is in use (m_nMode).
enum PortMode
{
    PortPacket = 1, // both ports open, 7-bit packed frames
    PortRaw = 2,    // both ports open, raw 8-bit frames
    PortClosed = 3  // nothing open
};

// What flash_write_verify found; the numbers are the pedal protocol's result codes.
enum VerifyResult
{
    VerifyWriteFailed = 0,   // a chunk was not accepted
    VerifyOk = 1,            // written, and the pedal's 16-bit sum matches
    VerifySumsDiffer = 3,    // written, but the pedal's sum differs
    VerifySumQueryFailed = 4 // written, but the sum query got no good reply
};

// The device link: the transport over one MIDI port pair and the pedal's command protocol.
// Everything runs on the GUI thread; only the ring is filled from the MIDI input thread.
// The object holds two 64 KiB packet buffers: allocate it on the heap.
class CUSBPort
{
public:
    static constexpr quint32 kPacketBufferSize = 65536;
    static constexpr quint32 kWriteChunk = 5120;
    static constexpr quint32 kReadChunk = 1009;
    // Raw-mode probe; the pedal echoes these four bytes. 7-bit bytes ("PDRL") because raw
    // frames carry them unpacked between F0 and F7; the first byte is not 0x59 so it can
    // never be taken for a register read or the switch command.
    static constexpr unsigned char kProbeWord[4] = {0x50, 0x44, 0x52, 0x4C};
    // Packet types.
    static constexpr unsigned char kTypeAck = 0x00;
    static constexpr unsigned char kTypeStatus = 0x11;
    static constexpr unsigned char kTypeErase = 0x21;
    static constexpr unsigned char kTypeWrite = 0x22;
    static constexpr unsigned char kTypeRead = 0x23;
    static constexpr unsigned char kTypeChecksum = 0x24;

    CUSBPort();
    ~CUSBPort();
    CUSBPort(const CUSBPort &) = delete;
    CUSBPort &operator=(const CUSBPort &) = delete;

    // --- transport ---
    // Output index in the high 16 bits of portPair, input index in the low 16 bits.
    bool open(quint32 portPair, int requestedMode);
    // Closes both ports and lets go of the port lock.
    void close();
    // Keeps `lock` (the port pair's, see device/PortLock.h) until close().
    void HoldLock(std::unique_ptr<CPortLock> lock);
    bool write(const unsigned char *data, quint32 length, quint32 &written);
    bool read(unsigned char *buffer, quint32 capacity, quint32 &received, quint32 timeout);

    // --- flash operations (PortPacket) ---
    bool flash_erase(quint8 flashType, quint32 address);
    // `progress` hears (chunk, chunks) after every accepted chunk; without one m_afterChunk
    // runs there.
    bool flash_write(quint8 flashType, quint32 address, const unsigned char *data, quint32 length,
                     const ProgressFn &progress = ProgressFn());
    bool flash_read(quint8 flashType, quint32 address, unsigned char *destination, quint32 length);
    // The pedal's 16-bit sum of `length` bytes from `address`: one exchange for a whole
    // range, which tells an erased block from one that is not without reading it.
    bool flash_checksum(quint8 flashType, quint32 address, quint32 length, quint16 &sum);
    VerifyResult flash_write_verify(quint8 flashType, quint32 address, const unsigned char *data,
                                    quint32 length, const ProgressFn &progress = ProgressFn());

    // The receiver forms: progress events go to `receiver` when one is given, and pending
    // events run after every chunk in any case.
    bool flash_write(quint8 flashType, quint32 address, const unsigned char *data, quint32 length,
                     QObject *receiver)
    {
        return flash_write(flashType, address, data, length, ReceiverProgress(receiver));
    }
    VerifyResult flash_write_verify(quint8 flashType, quint32 address, const unsigned char *data,
                                    quint32 length, QObject *receiver)
    {
        return flash_write_verify(flashType, address, data, length, ReceiverProgress(receiver));
    }

    bool flash_write(quint8 flashType, quint32 address, const char *data, quint32 length,
                     const ProgressFn &progress = ProgressFn())
    {
        return flash_write(flashType, address, reinterpret_cast<const unsigned char *>(data),
                           length, progress);
    }
    bool flash_read(quint8 flashType, quint32 address, char *destination, quint32 length)
    {
        return flash_read(flashType, address, reinterpret_cast<unsigned char *>(destination),
                          length);
    }
    VerifyResult flash_write_verify(quint8 flashType, quint32 address, const char *data,
                                    quint32 length, const ProgressFn &progress = ProgressFn())
    {
        return flash_write_verify(flashType, address, reinterpret_cast<const unsigned char *>(data),
                                  length, progress);
    }

    // --- connection ---
    bool connect(quint32 portPair);
    bool check_alive();
    // The last connect met a loopback (every byte echoed) and refused it.
    bool loopback() const { return m_bLoopback; }
    // The device went away during the current operation: its last exchange failed for
    // that reason, and every later one fails at once until the ports are opened again.
    bool link_lost() const { return m_port.link_lost(); }

    // --- building blocks ---
    bool query_status(quint32 timeout);
    // `buffer` holds at least 34 bytes.
    bool get_status_responds(unsigned char *buffer, quint32 timeout);
    // The checks of a status reply of `received` bytes (length, type, checksum).
    bool check_status_reply(const unsigned char *buffer, quint32 received);
    bool probe_raw(quint32 timeout);
    bool get_ack(quint32 timeout);
    // flashType and address come in as the request's values and go out as the echo.
    bool get_upload_responds(unsigned char *destination, quint32 n, quint8 &flashType,
                             quint32 &address, quint32 &count);
    bool get_checksum_responds(quint8 &flashType, quint32 &address, quint32 &length, quint16 &sum);

    // Builds a request packet (00 59 type L payload checksum) at `out`; returns its length
    // (payloadLength + 7). `out` must hold that many bytes.
    static quint32 build_packet(unsigned char *out, unsigned char type,
                                const unsigned char *payload, quint32 payloadLength);

    // --- state ---
    PortMode mode() const { return m_nMode; }
    // Who the pedal said it is at the last connect (all words 0xFFFFFFFF until then).
    const SPedalIdentity &identity() const { return m_identity; }
    // For a fixture that stands for a pedal of another model than the one answering.
    void set_identity(const SPedalIdentity &identity) { m_identity = identity; }
    // The identity read got no good reply (twice) at the last open: the model is unknown.
    bool identity_failed() const { return m_bIdentityFailed; }
    // The MIDI layer's text after the last failed open, write or read.
    const QByteArray &last_error() const { return m_strLastError; }
    bool packed() const { return m_port.m_bPacked; }
    bool output_open() const { return m_port.output_open(); }
    bool input_open() const { return m_port.input_open(); }

    // Upper bound on every reply time-out, in idle steps; 0 keeps the protocol's own values.
    // Tests set it so that a reply that never comes costs milliseconds, not half a minute.
    void set_timeout_cap(quint32 cap) { m_nTimeoutCap = cap; }
    // Run after every chunk of a write given no progress callback (the song stores' page
    // writes): the window lets its events run there, so that it repaints and hears Esc while
    // a song goes down page by page. Empty: nothing.
    void set_after_chunk(std::function<void()> afterChunk) { m_afterChunk = std::move(afterChunk); }
    // The clock of the reads' idle steps (not owned; null: the steady clock).
    void set_idle_clock(CIdleClock *clock) { m_port.set_idle_clock(clock); }
    // The MIDI service the link, its scans and its watchers use (not owned; null: the
    // program's default, MidiBackend()). Set before the first open.
    void set_midi_backend(CMidiBackend *backend) { m_port.set_backend(backend); }
    CMidiBackend &midi_backend() const { return m_port.backend(); }

private:
    static ProgressFn ReceiverProgress(QObject *receiver)
    {
        return receiver ? PostProgressTo(receiver) : KeepEventsRunning();
    }
    // Checks the checksum of a reply of `received` bytes; shows the messages.
    bool check_reply_checksum(const unsigned char *packet, quint32 received);
    // Writes a 4-byte raw request and reads the 4-byte reply; false unless all 4 came.
    bool exchange_raw(const unsigned char (&request)[4], unsigned char (&reply)[4],
                      quint32 timeout);
    // Whether the status query's reply (`received` bytes) is the request itself and a
    // second request is echoed as well.
    bool is_loopback(const unsigned char *reply, quint32 received, quint32 requestLength);
    // Raw register read; false when the exchange failed.
    bool read_register(unsigned char reg, unsigned char &value);
    // Sends the request in the send packet buffer.
    bool send_request(quint32 length);

    // Tests put the link into states a pedal cannot (tests/support/PortTestAccess.h).
    friend struct CUSBPortTestAccess;

    CMidiPort m_port;
    PortMode m_nMode;
    QByteArray m_strLastError;
    quint32 m_nTimeoutCap = 0;
    std::function<void()> m_afterChunk;
    bool m_bLoopback = false;
    SPedalIdentity m_identity;
    bool m_bIdentityFailed = false;
    std::unique_ptr<CPortLock> m_pPortLock;
    unsigned char m_recvPacket[kPacketBufferSize];
    unsigned char m_sendPacket[kPacketBufferSize];
};
