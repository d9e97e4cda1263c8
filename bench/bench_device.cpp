// Cost of the device link: one exchange through CUSBPort -> CMidiPort -> backend and back,
// reading 1 MB of flash with no link latency, and reading 1 MB over a link that answers
// each request 1 ms late (against the ideal of exchanges x latency).
//
// The pedal here is a minimal in-process one: it answers the status query and flash reads
// from a thread of its own, as a MIDI input thread would deliver them.
#include "device/CUSBPort.h"
#include "device/MidiBackend.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

Bytes Unpack(const unsigned char *body, size_t size)
{
    Bytes out;
    out.reserve(size * 7 / 8);
    quint32 acc = 0;
    int bits = 0;
    for (size_t i = 0; i < size; ++i) {
        acc |= quint32(body[i]) << bits;
        bits += 7;
        if (bits >= 8) {
            out.push_back(static_cast<unsigned char>(acc));
            acc >>= 8;
            bits -= 8;
        }
    }
    return out;
}

Bytes Frame(const Bytes &packet)
{
    Bytes f(CMidiPort::frame_length(packet.size(), true));
    f[0] = 0xF0;
    const quint32 n = CMidiPort::pack7(packet.data(), quint32(packet.size()), f.data() + 1);
    f[n + 1] = 0xF7;
    return f;
}

Bytes Packet(unsigned char type, const Bytes &payload)
{
    const size_t l = payload.size();
    Bytes p(l + 7);
    p[0] = 0x00;
    p[1] = 0x59;
    p[2] = type;
    p[3] = static_cast<unsigned char>(l);
    p[4] = static_cast<unsigned char>(l >> 8);
    p[5] = static_cast<unsigned char>(l >> 16);
    unsigned char sum = 0;
    for (size_t i = 0; i < l; ++i) {
        p[6 + i] = payload[i];
        sum = static_cast<unsigned char>(sum + payload[i]);
    }
    p[6 + l] = static_cast<unsigned char>(~sum);
    return p;
}

class CBenchPedal : public CMidiBackend
{
public:
    explicit CBenchPedal(std::chrono::microseconds latency) : m_latency(latency)
    {
        m_thread = std::thread([this] { loop(); });
    }
    ~CBenchPedal() override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bStop = true;
        }
        m_cond.notify_all();
        m_thread.join();
    }

    class COut : public CMidiOutput
    {
    public:
        explicit COut(CBenchPedal *p) : m_p(p) {}
        bool portCount(unsigned &c, std::string &) override { return c = 1, true; }
        bool portName(unsigned, std::string &n, std::string &) override { return n = "Bench", true; }
        bool openPort(unsigned, std::string &) override { return m_bOpen = true; }
        void closePort() override { m_bOpen = false; }
        bool isPortOpen() const override { return m_bOpen; }
        bool sendMessage(const unsigned char *data, size_t size, std::string &) override
        {
            m_p->onRequest(data, size);
            return true;
        }
        CBenchPedal *m_p;
        bool m_bOpen = false;
    };
    class CIn : public CMidiInput
    {
    public:
        explicit CIn(CBenchPedal *p) : m_p(p) {}
        ~CIn() override { closePort(); }
        bool portCount(unsigned &c, std::string &) override { return c = 1, true; }
        bool portName(unsigned, std::string &n, std::string &) override { return n = "Bench", true; }
        bool openPort(unsigned, std::string &) override
        {
            std::lock_guard<std::mutex> lock(m_p->m_mutex);
            m_p->m_pIn = this;
            return m_bOpen = true;
        }
        void closePort() override
        {
            std::lock_guard<std::mutex> lock(m_p->m_mutex);
            m_p->m_pIn = nullptr;
            m_bOpen = false;
        }
        bool isPortOpen() const override { return m_bOpen; }
        void setCallback(MidiInputCallback cb, void *user) override
        {
            if (!m_cb)
                m_cb = cb, m_user = user;
        }
        CBenchPedal *m_p;
        bool m_bOpen = false;
        MidiInputCallback m_cb = nullptr;
        void *m_user = nullptr;
    };

    std::unique_ptr<CMidiOutput> createOutput(std::string &) override
    {
        return std::unique_ptr<CMidiOutput>(new COut(this));
    }
    std::unique_ptr<CMidiInput> createInput(std::string &) override
    {
        return std::unique_ptr<CMidiInput>(new CIn(this));
    }

private:
    void onRequest(const unsigned char *data, size_t size)
    {
        if (size < 2)
            return;
        const Bytes req = Unpack(data + 1, size - 2);
        Bytes reply;
        if (req.size() >= 7 && req[2] == 0x11) {
            reply = Frame(Packet(0x11, Bytes(27, 0x01)));
        } else if (req.size() >= 15 && req[2] == 0x23) {
            const quint32 n = req[11] | (req[12] << 8) | (req[13] << 16);
            Bytes payload(req.begin() + 6, req.begin() + 14);
            payload.resize(8 + n, 0x5A);
            reply = Frame(Packet(0x23, payload));
        }
        if (reply.empty())
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back({std::chrono::steady_clock::now() + m_latency, std::move(reply)});
        m_cond.notify_all();
    }

    void loop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        std::vector<unsigned char> message;
        for (;;) {
            m_cond.wait(lock, [this] { return m_bStop || !m_queue.empty(); });
            if (m_bStop)
                return;
            const auto due = m_queue.front().first;
            if (std::chrono::steady_clock::now() < due) {
                lock.unlock();
                std::this_thread::sleep_until(due);
                lock.lock();
                continue;
            }
            message = std::move(m_queue.front().second);
            m_queue.pop_front();
            if (m_pIn && m_pIn->m_cb)
                m_pIn->m_cb(0.0, &message, m_pIn->m_user);
        }
    }

    std::chrono::microseconds m_latency;
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<std::pair<std::chrono::steady_clock::time_point, Bytes>> m_queue;
    CIn *m_pIn = nullptr;
    bool m_bStop = false;
    std::thread m_thread;
};

struct SLink
{
    explicit SLink(std::chrono::microseconds latency) : pedal(latency), port(new CUSBPort)
    {
        SetMidiBackend(&pedal);
        port->open(0, 1);
    }
    ~SLink()
    {
        port.reset();
        SetMidiBackend(nullptr);
    }
    CBenchPedal pedal;
    std::unique_ptr<CUSBPort> port;
};

constexpr quint32 kMegabyte = 1 << 20;

void BM_StatusExchange(benchmark::State &state)
{
    SLink link(std::chrono::microseconds(0));
    for (auto _ : state) {
        if (!link.port->query_status(50))
            state.SkipWithError("no reply");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StatusExchange)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_ReadChunkExchange(benchmark::State &state)
{
    SLink link(std::chrono::microseconds(0));
    std::vector<unsigned char> buffer(1009);
    for (auto _ : state) {
        if (!link.port->flash_read(1, 0, buffer.data(), 1009))
            state.SkipWithError("read failed");
    }
    state.SetBytesProcessed(state.iterations() * 1009);
}
BENCHMARK(BM_ReadChunkExchange)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);

// 1 MB of flash with the link answering at once: real time, and process CPU time (both
// threads) per MB.
void BM_ReadMegabyte(benchmark::State &state)
{
    SLink link(std::chrono::microseconds(state.range(0)));
    std::vector<unsigned char> buffer(kMegabyte);
    const quint32 exchanges = (kMegabyte + 1008) / 1009;
    for (auto _ : state) {
        if (!link.port->flash_read(1, 0, buffer.data(), kMegabyte))
            state.SkipWithError("read failed");
    }
    state.SetBytesProcessed(state.iterations() * qint64(kMegabyte));
    state.counters["exchanges"] = exchanges;
    // The least a link of this latency allows: one latency per exchange.
    state.counters["ideal_ms"] = exchanges * double(state.range(0)) / 1000.0;
}
BENCHMARK(BM_ReadMegabyte)->Arg(0)->Arg(1000)->MeasureProcessCPUTime()->UseRealTime()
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
