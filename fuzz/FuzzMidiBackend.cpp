// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "FuzzMidiBackend.h"

#include "simulator/CPedalSimulator.h"

#include <algorithm>
#include <vector>

namespace
{

// The one port pair of the fuzz pedal; input and output keep the same bookkeeping.
template <class Interface> class CFuzzPort : public Interface
{
public:
    // Ports keep only a reference, so the backend must outlive every port it creates.
    explicit CFuzzPort(CFuzzMidiBackend &backend) : m_backend(backend) {}
    bool portCount(unsigned &count, std::string &) override
    {
        count = 1;
        return true;
    }
    bool portName(unsigned, std::string &name, std::string &) override
    {
        name = "Fuzz Pedal";
        return true;
    }
    bool openPort(unsigned index, std::string &error) override
    {
        // Index 0 is the only port, in step with the count of 1 reported by portCount.
        if (index != 0)
        {
            error = "no such port";
            return false;
        }
        m_bOpen = true;
        return true;
    }
    void closePort() override { m_bOpen = false; }
    bool isPortOpen() const override { return m_bOpen; }

protected:
    CFuzzMidiBackend &m_backend;
    bool m_bOpen = false;
};

class CFuzzOutput : public CFuzzPort<CMidiOutput>
{
public:
    using CFuzzPort::CFuzzPort;
    bool sendMessage(const unsigned char *, size_t, std::string &error) override
    {
        if (!m_bOpen)
        {
            error = "port not open";
            return false;
        }
        // The message itself is ignored; sending only triggers the next reply. The callback runs
        // inside this call, before sendMessage returns.
        m_backend.deliverReply();
        return true;
    }
};

class CFuzzInput : public CFuzzPort<CMidiInput>
{
public:
    using CFuzzPort::CFuzzPort;
    void setCallback(MidiInputCallback callback, void *userData) override
    {
        // The first callback set after a reset stays; later ones are ignored until reset() clears
        // it.
        if (!m_backend.m_callback)
        {
            m_backend.m_callback = callback;
            m_backend.m_pUser = userData;
        }
    }
};
} // namespace

void CFuzzMidiBackend::reset(const uint8_t *data, size_t size)
{
    // The bytes are borrowed, not copied, and must stay valid as long as replies are drawn from
    // them.
    m_pData = data;
    m_nSize = size;
    m_nPos = 0;
    m_callback = nullptr;
    m_pUser = nullptr;
}

std::unique_ptr<CMidiOutput> CFuzzMidiBackend::createOutput(std::string &)
{
    return std::make_unique<CFuzzOutput>(*this);
}

std::unique_ptr<CMidiInput> CFuzzMidiBackend::createInput(std::string &)
{
    return std::make_unique<CFuzzInput>(*this);
}

void CFuzzMidiBackend::deliverReply()
{
    if (!m_callback)
        return;
    std::vector<unsigned char> frame;
    frame.push_back(0xF0);
    // Each reply takes a length byte, a flag byte and then the payload: 03 00 41 42 43 becomes F0
    // 41 42 43 F7. With fewer than two bytes left, the reply is an empty F0 F7.
    if (m_nPos + 2 <= m_nSize)
    {
        const size_t n = m_pData[m_nPos];
        const uint8_t flags = m_pData[m_nPos + 1];
        m_nPos += 2;
        // A length beyond the input is cut to what remains: 200 with 10 bytes left takes 10.
        const size_t take = std::min(n, m_nSize - m_nPos);
        const uint8_t *bytes = m_pData + m_nPos;
        m_nPos += take;
        if (flags & 1)
        {
            const std::vector<uint8_t> packed = SimPack7(bytes, take);
            frame.insert(frame.end(), packed.begin(), packed.end());
        }
        else
        {
            // Raw bytes go in unchanged, so a frame may carry values above 0x7F or an early F7.
            frame.insert(frame.end(), bytes, bytes + take);
        }
    }
    frame.push_back(0xF7);
    // The frame is a local, so its pointer is valid only during the callback.
    m_callback(0.0, &frame, m_pUser);
}
