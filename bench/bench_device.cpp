// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// Cost of the device link: one exchange through CUSBPort -> CMidiPort -> backend and back,
// reading 1 MB of flash with no link latency, and reading 1 MB over a link that answers
// each request 1 ms late (against the ideal of exchanges x latency).
//
// The pedal is the simulator on the in-process backend: replies come from the backend's
// own thread in two or three pieces, as a MIDI input thread delivers them.
#include "device/CUSBPort.h"
#include "device/MidiBackend.h"
#include "simulator/CPedalSimulator.h"
#include "simulator/CSimMidiBackend.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <memory>
#include <vector>

namespace
{

struct SLink
{
    explicit SLink(uint32_t latencyUs)
        : pedal(std::make_shared<CPedalSimulator>(10003, 0x00010203)), port(new CUSBPort)
    {
        SSimLink model;
        model.latencyUs = latencyUs;
        pedal->setLink(model);
        backend.plug(pedal);
        SetMidiBackend(&backend);
        port->open(0, 1);
    }
    ~SLink()
    {
        port.reset();
        SetMidiBackend(nullptr);
    }
    CSimMidiBackend backend;
    std::shared_ptr<CPedalSimulator> pedal;
    std::unique_ptr<CUSBPort> port;
};

// The stack alone: a backend that answers every send at once, on the sending thread, with
// one canned reply frame (no thread hop, no pedal logic).
class CCannedBackend : public CMidiBackend
{
public:
    std::vector<unsigned char> m_reply;
    MidiInputCallback m_cb = nullptr;
    void *m_user = nullptr;

    class COut : public CMidiOutput
    {
    public:
        explicit COut(CCannedBackend *b) : m_b(b) {}
        bool portCount(unsigned &c, std::string &) override { return c = 1, true; }
        bool portName(unsigned, std::string &n, std::string &) override
        {
            return n = "Canned", true;
        }
        bool openPort(unsigned, std::string &) override { return m_bOpen = true; }
        void closePort() override { m_bOpen = false; }
        bool isPortOpen() const override { return m_bOpen; }
        bool sendMessage(const unsigned char *, size_t, std::string &) override
        {
            if (m_b->m_cb)
                m_b->m_cb(0.0, &m_b->m_reply, m_b->m_user);
            return true;
        }
        CCannedBackend *m_b;
        bool m_bOpen = false;
    };
    class CIn : public CMidiInput
    {
    public:
        explicit CIn(CCannedBackend *b) : m_b(b) {}
        bool portCount(unsigned &c, std::string &) override { return c = 1, true; }
        bool portName(unsigned, std::string &n, std::string &) override
        {
            return n = "Canned", true;
        }
        bool openPort(unsigned, std::string &) override { return m_bOpen = true; }
        void closePort() override { m_bOpen = false; }
        bool isPortOpen() const override { return m_bOpen; }
        void setCallback(MidiInputCallback cb, void *user) override
        {
            if (!m_b->m_cb)
                m_b->m_cb = cb, m_b->m_user = user;
        }
        CCannedBackend *m_b;
        bool m_bOpen = false;
    };
    std::unique_ptr<CMidiOutput> createOutput(std::string &) override
    {
        return std::unique_ptr<CMidiOutput>(new COut(this));
    }
    std::unique_ptr<CMidiInput> createInput(std::string &) override
    {
        return std::unique_ptr<CMidiInput>(new CIn(this));
    }
};

// Reply frame of a 1009-byte read of flash type 1 at address 0.
std::vector<unsigned char> CannedReadReply()
{
    std::vector<unsigned char> packet{0x00, 0x59, 0x23, 0xF9, 0x03, 0x00, 0x01,
                                      0,    0,    0,    0,    0xF1, 0x03, 0x00};
    packet.resize(14 + 1009, 0x5A);
    unsigned char sum = 0;
    for (size_t i = 6; i < packet.size(); ++i)
        sum = static_cast<unsigned char>(sum + packet[i]);
    packet.push_back(static_cast<unsigned char>(~sum));
    std::vector<unsigned char> frame(CMidiPort::frame_length(packet.size(), true));
    frame[0] = 0xF0;
    const quint32 n = CMidiPort::pack7(packet.data(), quint32(packet.size()), frame.data() + 1);
    frame[n + 1] = 0xF7;
    return frame;
}

void BM_StackOnlyReadChunk(benchmark::State &state)
{
    CCannedBackend backend;
    backend.m_reply = CannedReadReply();
    SetMidiBackend(&backend);
    std::unique_ptr<CUSBPort> port(new CUSBPort);
    port->open(0, 1);
    std::vector<unsigned char> buffer(1009);
    for (auto _ : state)
    {
        if (!port->flash_read(1, 0, buffer.data(), 1009))
            state.SkipWithError("read failed");
    }
    state.SetBytesProcessed(state.iterations() * 1009);
    port.reset();
    SetMidiBackend(nullptr);
}
BENCHMARK(BM_StackOnlyReadChunk)->Unit(benchmark::kMicrosecond);

constexpr quint32 kMegabyte = 1 << 20;

void BM_StatusExchange(benchmark::State &state)
{
    SLink link(0);
    for (auto _ : state)
    {
        if (!link.port->query_status(50))
            state.SkipWithError("no reply");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StatusExchange)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_ReadChunkExchange(benchmark::State &state)
{
    SLink link(0);
    std::vector<unsigned char> buffer(1009);
    for (auto _ : state)
    {
        if (!link.port->flash_read(1, 0, buffer.data(), 1009))
            state.SkipWithError("read failed");
    }
    state.SetBytesProcessed(state.iterations() * 1009);
}
BENCHMARK(BM_ReadChunkExchange)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// 1 MB of flash with the link answering at once: real time, and process CPU time (both
// threads) per MB.
void BM_ReadMegabyte(benchmark::State &state)
{
    SLink link(uint32_t(state.range(0)));
    std::vector<unsigned char> buffer(kMegabyte);
    const quint32 exchanges = (kMegabyte + 1008) / 1009;
    for (auto _ : state)
    {
        if (!link.port->flash_read(1, 0, buffer.data(), kMegabyte))
            state.SkipWithError("read failed");
    }
    state.SetBytesProcessed(state.iterations() * qint64(kMegabyte));
    state.counters["exchanges"] = exchanges;
    // The least a link of this latency allows: one latency per exchange.
    state.counters["ideal_ms"] = exchanges * double(state.range(0)) / 1000.0;
}
BENCHMARK(BM_ReadMegabyte)
    ->Arg(0)
    ->Arg(1000)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
