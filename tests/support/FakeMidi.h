// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include "device/MidiBackend.h"

#include <QByteArray>
#include <QList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A scripted MIDI backend for device tests. Output objects record every message sent;
// each send may trigger a reply, which a thread of the backend hands to the open input's
// callback in pieces, as a MIDI input thread would.
//
// Replies come from m_replies (one entry per sent message, taken from the front; an empty
// entry or an empty queue means no reply) or, when set, from m_responder.
class CFakeMidiBackend : public CMidiBackend
{
public:
    using Bytes = std::vector<unsigned char>;
    using Pieces = std::vector<Bytes>;

    CFakeMidiBackend();
    ~CFakeMidiBackend() override;

    std::unique_ptr<CMidiOutput> createOutput(std::string &error) override;
    std::unique_ptr<CMidiInput> createInput(std::string &error) override;

    // --- configuration (set before use) ---
    std::vector<std::string> m_inputNames{"Fake Pedal"};
    std::vector<std::string> m_outputNames{"Fake Pedal"};
    // Non-empty: createOutput/createInput fail with this text (no MIDI service).
    std::string m_createError;
    // Non-empty: openPort fails with this text.
    std::string m_openError;
    // Non-empty: sendMessage fails with this text.
    std::string m_sendError;
    // Delay before each reply is delivered.
    std::chrono::microseconds m_latency{0};
    // Deliver replies inside sendMessage on the sender's thread (no thread hop).
    bool m_bSynchronous = false;
    // Keep copies of the messages sent (off for benchmarks).
    bool m_bRecord = true;

    std::function<Pieces(const Bytes &sent)> m_responder;

    // --- script ---
    void queueReply(const Pieces &pieces);
    void queueNoReply() { queueReply(Pieces()); }
    // Delivers bytes to the open input at once (from the backend's thread).
    void inject(const Pieces &pieces);

    // --- what happened ---
    std::vector<Bytes> sent() const;
    void clearSent();
    int openCount() const;
    int createCount() const { return m_nCreated; }
    bool inputOpen() const;
    bool outputOpen() const;
    // Waits until every queued delivery has been handed to the callback.
    void drain();

    // Internal, used by the port objects.
    void onSend(const unsigned char *data, size_t size);
    void setInput(class CFakeMidiInput *input);
    void setOutputOpen(bool open);
    void countOpen();

private:
    void deliveryLoop();
    void deliverNow(const Pieces &pieces);

    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    std::condition_variable m_idle;
    struct SDelivery
    {
        std::chrono::steady_clock::time_point due;
        Pieces pieces;
    };
    std::deque<SDelivery> m_queue;
    std::deque<Pieces> m_replies;
    std::vector<Bytes> m_sent;
    bool m_bBusy = false;
    bool m_bStop = false;
    int m_nOpenCount = 0;
    std::atomic<int> m_nCreated{0};
    bool m_bOutputOpen = false;
    std::mutex m_inputMutex; // held while a callback runs
    class CFakeMidiInput *m_pInput = nullptr;
    std::thread m_thread;
};

// Test-side builders, written from the protocol tables (not with the code under test).
namespace fake
{

using Bytes = CFakeMidiBackend::Bytes;

Bytes bytes(std::initializer_list<int> values);
Bytes fromHex(const char *hex); // "00 59 11 ..."
// 7-bit packing of the wire format: little-endian bit stream in groups of seven.
Bytes pack7(const Bytes &data);
Bytes frame(const Bytes &payload, bool packed = true); // F0 ... F7
// Payload of a frame sent by the program (empty when it is not F0 ... F7).
Bytes unframe(const Bytes &frame, bool packed = true);
// A packet: 00 59 type L(3) payload ~sum.
Bytes packet(int type, const Bytes &payload);
void put32(Bytes &b, quint32 v, int width = 4);
// Replies the pedal sends.
Bytes statusReply();
Bytes ack(int status = 0);
Bytes readReply(int flashType, quint32 address, const Bytes &data);
Bytes checksumReply(int flashType, quint32 address, quint32 length, quint16 sum);
// Splits a frame into pieces of at most `size` bytes.
CFakeMidiBackend::Pieces split(const Bytes &frame, size_t size);
QByteArray hex(const Bytes &b);

} // namespace fake
