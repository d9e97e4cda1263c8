// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "support/FakeMidi.h"

#include <cstdint>
#include <string>

#include <unistd.h>

#include <cstring>

// The bookkeeping both port objects share; attach() tells the backend that the port opened
// or closed.
template <class Interface> class CFakeMidiPort : public Interface
{
public:
    // The bOutput flag picks the name list that names() returns and the wording of the invalid
    // index error; opening and closing differ by direction only through attach().
    CFakeMidiPort(CFakeMidiBackend *backend, bool output) : m_pBackend(backend), m_bOutput(output)
    {
    }

    bool portCount(unsigned &count, std::string &) override
    {
        count = unsigned(names().size());
        return true;
    }
    bool portName(unsigned index, std::string &name, std::string &error) override
    {
        if (index >= names().size())
        {
            error = "fake: no such port";
            return false;
        }
        name = names()[index];
        return true;
    }
    // Fake ports belong to this process's test only.
    bool portKey(unsigned index, std::string &key, std::string &error) override
    {
        // portName() writes the bare name into key and refuses a bad index, so the prefix is added
        // only to a valid name.
        if (!portName(index, key, error))
            return false;
        // The process id and the backend's address keep equal port names apart: two backends
        // living side by side in one test both offer "Fake Pedal" but give different keys.
        key = "fake:" + std::to_string(::getpid()) + ":" +
              std::to_string(reinterpret_cast<std::uintptr_t>(m_pBackend)) + ":" + key;
        return true;
    }
    bool openPort(unsigned index, std::string &error) override
    {
        // Closing comes before the checks, so a failed open leaves the port closed even if it was
        // open before.
        closePort();
        if (!m_pBackend->m_openError.empty())
        {
            error = m_pBackend->m_openError;
            return false;
        }
        if (index >= names().size())
        {
            error = m_bOutput ? "fake: invalid output port" : "fake: invalid input port";
            return false;
        }
        m_bOpen = true;
        attach(true);
        // Reached only on success, so refused opens are not counted, while reopening an open port
        // counts once more.
        m_pBackend->countOpen();
        return true;
    }
    void closePort() override
    {
        // Only a port that is open may detach. Otherwise destroying an input that was never opened
        // would clear the backend's pointer to another input that is.
        if (m_bOpen)
            attach(false);
        m_bOpen = false;
    }
    bool isPortOpen() const override { return m_bOpen; }

protected:
    virtual void attach(bool open) = 0;

    CFakeMidiBackend *m_pBackend;

private:
    const std::vector<std::string> &names() const
    {
        return m_bOutput ? m_pBackend->m_outputNames : m_pBackend->m_inputNames;
    }

    bool m_bOutput;
    bool m_bOpen = false;
};

class CFakeMidiOutput : public CFakeMidiPort<CMidiOutput>
{
public:
    explicit CFakeMidiOutput(CFakeMidiBackend *backend) : CFakeMidiPort(backend, true) {}
    // The close has to happen in this destructor: once the base destructor runs, attach() can no
    // longer reach this class's override.
    ~CFakeMidiOutput() override { closePort(); }

    bool sendMessage(const unsigned char *data, size_t size, std::string &error) override
    {
        // A failing send returns before onSend(), so the message is not recorded and uses up no
        // queued reply.
        if (!m_pBackend->m_sendError.empty())
        {
            error = m_pBackend->m_sendError;
            return false;
        }
        m_pBackend->onSend(data, size);
        return true;
    }

protected:
    void attach(bool open) override { m_pBackend->setOutputOpen(open); }
};

class CFakeMidiInput : public CFakeMidiPort<CMidiInput>
{
public:
    explicit CFakeMidiInput(CFakeMidiBackend *backend) : CFakeMidiPort(backend, false) {}
    // Closing goes through setInput(), which waits for a running callback, so the delivery thread
    // is not left using a destroyed input.
    ~CFakeMidiInput() override { closePort(); }

    void setCallback(MidiInputCallback callback, void *userData) override
    {
        // The first callback set stays for the life of the object; later calls change neither it
        // nor its user data.
        if (m_callback)
            return;
        m_callback = callback;
        m_pUserData = userData;
    }

    MidiInputCallback m_callback = nullptr;
    void *m_pUserData = nullptr;

protected:
    void attach(bool open) override { m_pBackend->setInput(open ? this : nullptr); }
};

// The thread starts at once and uses the mutex, the queue and the flags. They are ready because
// m_thread is declared last in the class and members are built in declaration order; keep it last.
CFakeMidiBackend::CFakeMidiBackend() : m_thread([this] { deliveryLoop(); }) {}

CFakeMidiBackend::~CFakeMidiBackend()
{
    {
        // The flag changes under the mutex so that the loop cannot test it, miss the notification
        // and then sleep for good.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
    }
    m_cond.notify_all();
    // A delivery already under way finishes first. Entries still queued are dropped, because the
    // loop tests m_bStop before it looks at the queue.
    m_thread.join();
}

std::unique_ptr<CMidiOutput> CFakeMidiBackend::createOutput(std::string &error)
{
    if (!m_createError.empty())
    {
        error = m_createError;
        return nullptr;
    }
    ++m_nCreated;
    return std::unique_ptr<CMidiOutput>(new CFakeMidiOutput(this));
}

std::unique_ptr<CMidiInput> CFakeMidiBackend::createInput(std::string &error)
{
    if (!m_createError.empty())
    {
        error = m_createError;
        return nullptr;
    }
    ++m_nCreated;
    return std::unique_ptr<CMidiInput>(new CFakeMidiInput(this));
}

// An empty entry still takes a place: after queueNoReply() and queueReply(x), the first message
// sent gets no answer and the second gets x.
void CFakeMidiBackend::queueReply(const Pieces &pieces)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_replies.push_back(pieces);
}

void CFakeMidiBackend::inject(const Pieces &pieces)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The entry is due now but joins the back of the queue, and the loop looks only at the front.
    // Behind a reply that is due in 5 ms it waits those 5 ms too.
    m_queue.push_back({std::chrono::steady_clock::now(), pieces});
    m_cond.notify_all();
}

std::vector<CFakeMidiBackend::Bytes> CFakeMidiBackend::sent() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sent;
}

void CFakeMidiBackend::clearSent()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sent.clear();
}

int CFakeMidiBackend::openCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nOpenCount;
}

bool CFakeMidiBackend::inputOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pInput != nullptr;
}

bool CFakeMidiBackend::outputOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bOutputOpen;
}

void CFakeMidiBackend::drain()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // An empty queue is not enough, since an entry is popped before its callback runs; m_bBusy
    // covers that gap. Calling this from a callback on the delivery thread would wait for itself.
    m_idle.wait(lock, [this] { return m_queue.empty() && !m_bBusy; });
}

void CFakeMidiBackend::onSend(const unsigned char *data, size_t size)
{
    Bytes message(data, data + size);
    Pieces reply;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bRecord)
            m_sent.push_back(message);
        // With a responder set, the queued replies stay untouched.
        if (!m_responder && !m_replies.empty())
        {
            reply = m_replies.front();
            m_replies.pop_front();
        }
    }
    // The responder runs without m_mutex, which is not recursive, so it may itself call sent(),
    // inject() or queueReply().
    if (m_responder)
        reply = m_responder(message);
    if (reply.empty())
        return;
    if (m_bSynchronous)
    {
        // The callback runs before sendMessage() returns, and m_latency is not applied.
        deliverNow(reply);
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.push_back({std::chrono::steady_clock::now() + m_latency, std::move(reply)});
    m_cond.notify_all();
}

void CFakeMidiBackend::setInput(CFakeMidiInput *input)
{
    // The order is m_inputMutex, then m_mutex, as in deliverNow(); reversing it in one place could
    // deadlock. The first lock also waits out a running delivery, so a callback must not open or
    // close the input port.
    std::lock_guard<std::mutex> inputLock(m_inputMutex);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pInput = input;
}

void CFakeMidiBackend::setOutputOpen(bool open)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bOutputOpen = open;
}

void CFakeMidiBackend::countOpen()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_nOpenCount;
}

void CFakeMidiBackend::deliverNow(const Pieces &pieces)
{
    // Held across all pieces, so the input cannot be detached or destroyed between two of them.
    std::lock_guard<std::mutex> inputLock(m_inputMutex);
    CFakeMidiInput *input;
    {
        // m_mutex is released again before the callbacks, which leaves them free to call the
        // backend's locking getters.
        std::lock_guard<std::mutex> lock(m_mutex);
        input = m_pInput;
    }
    // Without an open input or a callback the bytes are dropped, as nothing keeps them for later.
    if (!input || !input->m_callback)
        return;
    Bytes message;
    for (const Bytes &piece : pieces)
    {
        // The same buffer serves each piece, so a callback must copy what it wants to keep.
        message = piece;
        input->m_callback(0.0, &message, input->m_pUserData);
    }
}

void CFakeMidiBackend::deliveryLoop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;)
    {
        m_cond.wait(lock, [this] { return m_bStop || !m_queue.empty(); });
        if (m_bStop)
            return;
        const auto due = m_queue.front().due;
        if (std::chrono::steady_clock::now() < due)
        {
            // A new entry or the stop flag can end this wait early, hence the fresh start of the
            // loop instead of a delivery.
            m_cond.wait_until(lock, due);
            continue;
        }
        SDelivery delivery = std::move(m_queue.front());
        m_queue.pop_front();
        // Set under the same lock as the pop, so drain() cannot see an empty queue while this
        // delivery is still to come.
        m_bBusy = true;
        lock.unlock();
        deliverNow(delivery.pieces);
        lock.lock();
        m_bBusy = false;
        if (m_queue.empty())
            m_idle.notify_all();
    }
}

// --- builders ----------------------------------------------------------------------------

namespace fake
{

Bytes bytes(std::initializer_list<int> values)
{
    Bytes b;
    for (int v : values)
        b.push_back(static_cast<unsigned char>(v));
    return b;
}

Bytes fromHex(const char *hex)
{
    const QByteArray raw = QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
    return Bytes(raw.begin(), raw.end());
}

Bytes unframe(const Bytes &frame, bool packed)
{
    // F0 F7 alone passes and gives an empty body, the same result as a malformed frame.
    if (frame.size() < 2 || frame.front() != 0xF0 || frame.back() != 0xF7)
        return Bytes();
    const Bytes body(frame.begin() + 1, frame.end() - 1);
    if (!packed)
        return body;
    // Inverse of pack7: the fill bits of the last MIDI byte are dropped.
    const size_t byteCount = body.size() * 7 / 8;
    // Rounded down: 8 body bytes hold 56 bits and give 7 bytes; 2 body bytes hold 14 bits and give
    // 1 byte, with 6 fill bits left over.
    Bytes out(byteCount, 0);
    for (size_t i = 0; i < byteCount * 8; ++i)
    {
        if (body[i / 7] & (1u << (i % 7)))
            out[i / 8] |= static_cast<unsigned char>(1u << (i % 8));
    }
    return out;
}

Bytes pack7(const Bytes &data)
{
    // Bit i of the stream is bit (i % 8) of byte i / 8; MIDI byte k takes bits 7k .. 7k+6.
    const size_t bitCount = data.size() * 8;
    // Rounded up so that the last bits get a byte of their own: FF has 8 bits, (8 + 6) / 7 = 2,
    // and becomes 7F 01.
    Bytes out((bitCount + 6) / 7, 0);
    for (size_t i = 0; i < bitCount; ++i)
    {
        if (data[i / 8] & (1u << (i % 8)))
            out[i / 7] |= static_cast<unsigned char>(1u << (i % 7));
    }
    return out;
}

Bytes frame(const Bytes &payload, bool packed)
{
    Bytes f{0xF0};
    // Packed bytes have their top bit clear, so none can be mistaken for F0 or F7; an unpacked
    // payload goes in as it is.
    const Bytes body = packed ? pack7(payload) : payload;
    f.insert(f.end(), body.begin(), body.end());
    f.push_back(0xF7);
    return f;
}

void put32(Bytes &b, quint32 v, int width)
{
    // Low byte first, and bytes above the width are lost: 0x123456 with width 3 gives 56 34 12.
    for (int i = 0; i < width; ++i)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

Bytes packet(int type, const Bytes &payload)
{
    Bytes p{0x00, 0x59, static_cast<unsigned char>(type)};
    put32(p, quint32(payload.size()), 3);
    unsigned sum = 0;
    for (unsigned char c : payload)
        sum += c;
    p.insert(p.end(), payload.begin(), payload.end());
    // The sum covers the payload only, not the six bytes before it. ack(0) thus becomes 00 59 00
    // 01 00 00 00 FF.
    p.push_back(static_cast<unsigned char>(~sum));
    return p;
}

Bytes statusReply()
{
    Bytes payload(27);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<unsigned char>(i * 7 + 1);
    return packet(0x11, payload);
}

Bytes ack(int status)
{
    return packet(0x00, bytes({status}));
}

Bytes readReply(int flashType, quint32 address, const Bytes &data)
{
    Bytes payload{static_cast<unsigned char>(flashType)};
    put32(payload, address);
    // The byte count takes three bytes here, while checksumReply() writes its length in four.
    put32(payload, quint32(data.size()), 3);
    payload.insert(payload.end(), data.begin(), data.end());
    return packet(0x23, payload);
}

Bytes checksumReply(int flashType, quint32 address, quint32 length, quint16 sum)
{
    Bytes payload{static_cast<unsigned char>(flashType)};
    put32(payload, address);
    put32(payload, length);
    put32(payload, sum, 2);
    return packet(0x24, payload);
}

CFakeMidiBackend::Pieces split(const Bytes &frame, size_t size)
{
    CFakeMidiBackend::Pieces pieces;
    // The size must be above zero or the loop does not advance. Ten bytes with size 4 give pieces
    // of 4, 4 and 2.
    for (size_t i = 0; i < frame.size(); i += size)
        pieces.emplace_back(frame.begin() + long(i),
                            frame.begin() + long(std::min(frame.size(), i + size)));
    return pieces;
}

QByteArray hex(const Bytes &b)
{
    return QByteArray(reinterpret_cast<const char *>(b.data()), int(b.size())).toHex(' ').toUpper();
}

} // namespace fake
