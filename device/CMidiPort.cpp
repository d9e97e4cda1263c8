// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "device/CMidiPort.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <string>

CMidiPort::CMidiPort() : m_ring(CRingBuffer::kDefaultCapacity), m_bPacked(true) {}

CMidiPort::~CMidiPort()
{
    close_out();
    close_in();
    m_pIn.reset();
    m_pOut.reset();
}

namespace
{

// Creates the port object on first use (else closes it) and opens port `index`; on
// failure `errorText` holds the backend's text.
template <class Port>
bool open_midi_port(CMidiBackend &backend, std::unique_ptr<Port> &port,
                    std::unique_ptr<Port> (CMidiBackend::*create)(std::string &), quint32 index,
                    QByteArray &errorText)
{
    std::string error;
    if (!port)
    {
        port = (backend.*create)(error);
        if (!port)
        {
            errorText = QByteArray::fromStdString(error);
            return false;
        }
    }
    else
    {
        port->closePort();
    }
    if (!port->openPort(index, error))
    {
        errorText = QByteArray::fromStdString(error);
        return false;
    }
    return true;
}

} // namespace

CMidiBackend &CMidiPort::backend() const
{
    return m_pBackend ? *m_pBackend : MidiBackend();
}

bool CMidiPort::check_link_lost()
{
    if (!m_bLinkLost && m_pIn && m_pIn->isPortOpen() && m_pIn->linkLost())
    {
        m_bLinkLost = true;
        m_strError = "The MIDI device was disconnected";
    }
    return m_bLinkLost;
}

bool CMidiPort::open_out(quint32 index)
{
    m_bLinkLost = false;
    return open_midi_port(backend(), m_pOut, &CMidiBackend::createOutput, index, m_strError);
}

bool CMidiPort::open_in(quint32 index)
{
    m_bLinkLost = false;
    if (!open_midi_port(backend(), m_pIn, &CMidiBackend::createInput, index, m_strError))
        return false;
    m_pIn->setCallback(&CMidiPort::on_midi_input, this);
    return true;
}

void CMidiPort::close_out()
{
    if (m_pOut && m_pOut->isPortOpen())
        m_pOut->closePort();
}

void CMidiPort::close_in()
{
    if (m_pIn && m_pIn->isPortOpen())
        m_pIn->closePort();
}

bool CMidiPort::output_open() const
{
    return m_pOut && m_pOut->isPortOpen();
}

bool CMidiPort::input_open() const
{
    return m_pIn && m_pIn->isPortOpen();
}

quint64 CMidiPort::frame_length(quint64 n, bool packed)
{
    return 2 + (packed ? (8 * n + 6) / 7 : n);
}

quint32 CMidiPort::pack7(const unsigned char *data, quint32 n, unsigned char *out)
{
    // Little-endian bit stream cut into groups of seven, first bit = bit 0 of the MIDI byte.
    quint32 count = 0;
    quint32 acc = 0;
    int bits = 0;
    for (quint32 i = 0; i < n; ++i)
    {
        acc |= quint32(data[i]) << bits;
        bits += 8;
        while (bits >= 7)
        {
            out[count++] = static_cast<unsigned char>(acc & 0x7F);
            acc >>= 7;
            bits -= 7;
        }
    }
    if (bits > 0)
        out[count++] = static_cast<unsigned char>(acc & 0x7F);
    return count;
}

bool CMidiPort::send(const unsigned char *data, quint32 length)
{
    if (!output_open())
    {
        m_strError = "MIDI output port is not open";
        return false;
    }
    const quint64 frameLength = frame_length(length, m_bPacked);
    if (frameLength > kSendBufferSize)
    {
        m_strError = "Message too long for the MIDI send buffer";
        return false;
    }
    quint32 pos = 0;
    m_sendBuffer[pos++] = 0xF0;
    if (m_bPacked)
    {
        pos += pack7(data, length, m_sendBuffer + pos);
    }
    else
    {
        for (quint32 i = 0; i < length; ++i)
            m_sendBuffer[pos++] = data[i];
    }
    m_sendBuffer[pos++] = 0xF7;
    std::string error;
    if (!m_pOut->sendMessage(m_sendBuffer, pos, error))
    {
        m_strError = QByteArray::fromStdString(error);
        check_link_lost();
        return false;
    }
    return true;
}

bool CMidiPort::pulls_input() const
{
    return !m_pClock && m_pIn && m_pIn->isPortOpen() && m_pIn->canPull();
}

void CMidiPort::discard_input()
{
    if (pulls_input())
        m_pIn->pull(0);
    m_ring.discard();
}

bool CMidiPort::wait_for_input(quint32 &tries)
{
    if (!pulls_input())
    {
        // One idle step: at least 1 ms with nothing waiting. A byte arriving during the
        // wait ends it early and the step does not count as idle.
        const bool ready = m_pClock ? m_pClock->idle_step(m_ring) : m_ring.wait_for_data(1);
        if (!ready)
            --tries;
        return ready;
    }
    // The reply is read where it is waited for, in one wait that it ends: no other thread
    // has to wake this one, and no 1 ms step runs out just as it arrives. The steps are
    // counted all the same: every whole millisecond that passed with nothing waiting.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    for (;;)
    {
        const quint64 idleMs = quint64(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        const quint32 idle = quint32(std::min<quint64>(idleMs, tries));
        if (!m_ring.empty())
        {
            tries -= idle;
            return true;
        }
        if (idle == tries || m_pIn->linkLost())
        {
            tries -= idle;
            return false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            start + std::chrono::milliseconds(tries) - Clock::now());
        // Whole milliseconds, rounded up: the wait may last a little longer, never shorter.
        const qint64 ms = std::max<qint64>(1, (qint64(left.count()) + 999) / 1000);
        m_pIn->pull(int(std::min<qint64>(ms, std::numeric_limits<int>::max())));
    }
}

quint32 CMidiPort::receive(unsigned char *buffer, quint32 capacity, quint32 tries)
{
    if (tries == 0)
        return 0;
    quint32 count = 0;
    quint32 acc = 0;
    int bits = 0;
    bool inside = false;
    const bool packed = m_bPacked;
    for (;;)
    {
        const unsigned char *bytes = nullptr;
        const quint32 available = m_ring.readable(bytes);
        if (available == 0)
        {
            if (wait_for_input(tries))
                continue;
            // A device that is gone will not answer: the wait ends now, not at the time-out,
            // and a frame it cut short is not taken for a reply.
            if (check_link_lost())
                return 0;
            if (tries == 0)
                return count;
            continue;
        }
        // The waiting bytes in one run; only those looked at are taken from the ring, so
        // that what follows a frame stays for the next read.
        quint32 used = 0;
        while (used < available)
        {
            const unsigned char byte = bytes[used++];
            if (!inside)
            {
                inside = byte == 0xF0;
                continue;
            }
            if (byte == 0xF7)
            {
                m_ring.consume(used);
                return count;
            }
            if (capacity == 0)
            {
                m_ring.consume(used);
                return 0;
            }
            if (!packed)
            {
                buffer[count++] = byte;
                if (count >= capacity)
                {
                    m_ring.consume(used);
                    return count;
                }
                continue;
            }
            acc |= quint32(byte & 0xFF) << bits;
            bits += 7;
            if (bits >= 8)
            {
                buffer[count++] = static_cast<unsigned char>(acc & 0xFF);
                acc >>= 8;
                bits -= 8;
                if (count >= capacity)
                {
                    m_ring.consume(used);
                    return count;
                }
            }
        }
        m_ring.consume(used);
    }
}

void CMidiPort::on_midi_input(double timeStamp, std::vector<unsigned char> *message, void *userData)
{
    Q_UNUSED(timeStamp);
    if (!message || message->empty() || !userData)
        return;
    auto *port = static_cast<CMidiPort *>(userData);
    port->m_ring.write(message->data(), static_cast<quint32>(message->size()));
}
