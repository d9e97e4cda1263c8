#include "FuzzMidiBackend.h"

#include <algorithm>
#include <vector>

namespace
{

class CFuzzOutput : public CMidiOutput
{
public:
    explicit CFuzzOutput(CFuzzMidiBackend &backend) : m_backend(backend) {}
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
    bool sendMessage(const unsigned char *, size_t, std::string &error) override
    {
        if (!m_bOpen)
        {
            error = "port not open";
            return false;
        }
        m_backend.deliverReply();
        return true;
    }

private:
    CFuzzMidiBackend &m_backend;
    bool m_bOpen = false;
};

class CFuzzInput : public CMidiInput
{
public:
    explicit CFuzzInput(CFuzzMidiBackend &backend) : m_backend(backend) {}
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
    void setCallback(MidiInputCallback callback, void *userData) override
    {
        if (!m_backend.m_callback)
        {
            m_backend.m_callback = callback;
            m_backend.m_pUser = userData;
        }
    }

private:
    CFuzzMidiBackend &m_backend;
    bool m_bOpen = false;
};
} // namespace

void CFuzzMidiBackend::reset(const uint8_t *data, size_t size)
{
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
    if (m_nPos + 2 <= m_nSize)
    {
        const size_t n = m_pData[m_nPos];
        const uint8_t flags = m_pData[m_nPos + 1];
        m_nPos += 2;
        const size_t take = std::min(n, m_nSize - m_nPos);
        const uint8_t *bytes = m_pData + m_nPos;
        m_nPos += take;
        if (flags & 1)
        {
            unsigned acc = 0;
            int bits = 0;
            for (size_t i = 0; i < take; ++i)
            {
                acc |= unsigned(bytes[i]) << bits;
                bits += 8;
                while (bits >= 7)
                {
                    frame.push_back(acc & 0x7F);
                    acc >>= 7;
                    bits -= 7;
                }
            }
            if (bits > 0)
                frame.push_back(acc & 0x7F);
        }
        else
        {
            frame.insert(frame.end(), bytes, bytes + take);
        }
    }
    frame.push_back(0xF7);
    m_callback(0.0, &frame, m_pUser);
}
