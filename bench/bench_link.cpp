// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// What the device link costs per exchange over a socket, against the least any program
// could spend: one status query and one 1009-byte flash read through CUSBPort on the
// socket backend, beside a minimal client on one thread that writes the request frame and
// then poll()s and read()s the same socket until the reply's F7.
//
// Both talk to the same simulated pedal, served on a Unix socket by the simulator's own
// socket server (the code of pendrel-pedal-sim --socket) on a thread of this process, with
// the link answering at once (0) or 1 ms late (1000). Each iteration runs one exchange of
// each, one after the other, so that both see the same machine at the same moment. The
// time shown is the port's mean; "port_us" and "client_us" are the two means and "ratio"
// the one over the other, "*_med_us" and "ratio_med" the same of the medians.
#include "device/CUSBPort.h"
#include "device/MidiBackend.h"
#include "device/MidiBackends.h"
#include "simulator/CPedalSimulator.h"
#include "simulator/CSimSocketServer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{

using Clock = std::chrono::steady_clock;

std::vector<unsigned char> RequestFrame(unsigned char type,
                                        const std::vector<unsigned char> &payload)
{
    std::vector<unsigned char> packet(payload.size() + 7);
    const quint32 n =
        CUSBPort::build_packet(packet.data(), type, payload.data(), quint32(payload.size()));
    std::vector<unsigned char> frame(CMidiPort::frame_length(n, true));
    frame[0] = 0xF0;
    const quint32 packed = CMidiPort::pack7(packet.data(), n, frame.data() + 1);
    frame[packed + 1] = 0xF7;
    return frame;
}

// The least a program can do for one exchange: write the frame, then wait on the socket
// and read until the reply frame ends.
class CMinimalClient
{
public:
    ~CMinimalClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool connect(const std::string &path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr;
        std::memset(&addr, 0, sizeof addr);
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.c_str(), path.size());
        return ::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    }
    // The reply frame's length, 0 when the link failed.
    size_t exchange(const std::vector<unsigned char> &request)
    {
        if (::send(m_fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
            return 0;
        size_t got = 0;
        for (;;)
        {
            pollfd pfd = {m_fd, POLLIN, 0};
            if (::poll(&pfd, 1, 5000) <= 0)
                return 0;
            const ssize_t n = ::read(m_fd, m_buffer + got, sizeof m_buffer - got);
            if (n <= 0)
                return 0;
            const size_t end = got + size_t(n);
            for (size_t i = got; i < end; ++i)
                if (m_buffer[i] == 0xF7)
                    return i + 1;
            got = end;
            if (got == sizeof m_buffer)
                return 0;
        }
    }

private:
    int m_fd = -1;
    unsigned char m_buffer[8192];
};

// The simulated pedal on a socket, served on a thread of its own, with the port and the
// minimal client both connected to it.
struct SSocketRig
{
    explicit SSocketRig(uint32_t latencyUs)
        : pedal(std::make_shared<CPedalSimulator>(10003, 0x00010203)), server(pedal)
    {
        SSimLink model;
        model.latencyUs = latencyUs;
        pedal->setLink(model);
        server.setMaxClients(2);
        std::string error;
        path = QFile::encodeName(dir.filePath("pedal.sock")).toStdString();
        ok = dir.isValid() && server.listen(path, error);
        if (!ok)
            return;
        serving = std::thread([this] { server.serve(stop); });
        backend = NewSocketMidiBackend(path);
        SetMidiBackend(backend.get());
        port = std::make_unique<CUSBPort>();
        ok = port->open(0, 1) && client.connect(path);
    }
    ~SSocketRig()
    {
        if (port)
            port->close();
        port.reset();
        SetMidiBackend(nullptr);
        stop = true;
        if (serving.joinable())
            serving.join();
        server.close();
    }

    QTemporaryDir dir;
    std::string path;
    std::shared_ptr<CPedalSimulator> pedal;
    CSimSocketServer server;
    std::atomic<bool> stop{false};
    std::thread serving;
    std::unique_ptr<CMidiBackend> backend;
    std::unique_ptr<CUSBPort> port;
    CMinimalClient client;
    bool ok = false;
};

double Median(std::vector<double> &values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// One exchange of each side per iteration, the port's first in every other one, so that
// neither side always follows the other; `viaPort` runs the port's, `request` is the
// client's frame of the same exchange and `replyFrame` the length of its reply frame.
template <class PortExchange>
void RunSideBySide(benchmark::State &state, SSocketRig &rig, PortExchange viaPort,
                   const std::vector<unsigned char> &request, size_t replyFrame)
{
    if (!rig.ok)
    {
        state.SkipWithError("no simulator on the socket");
        return;
    }
    std::vector<double> portUs, clientUs;
    bool portFirst = true;
    for (auto _ : state)
    {
        double port = 0, client = 0;
        bool portOk = true, clientOk = true;
        for (int side = 0; side < 2; ++side)
        {
            const bool runPort = (side == 0) == portFirst;
            const Clock::time_point start = Clock::now();
            if (runPort)
                portOk = viaPort();
            else
                clientOk = rig.client.exchange(request) == replyFrame;
            const double us =
                std::chrono::duration<double, std::micro>(Clock::now() - start).count();
            (runPort ? port : client) = us;
        }
        portFirst = !portFirst;
        if (!portOk || !clientOk)
        {
            state.SkipWithError(portOk ? "the client's exchange failed"
                                       : "the port's exchange failed");
            break;
        }
        portUs.push_back(port);
        clientUs.push_back(client);
        state.SetIterationTime(port / 1e6);
    }
    if (portUs.empty())
        return;
    const double portSum = std::accumulate(portUs.begin(), portUs.end(), 0.0);
    const double clientSum = std::accumulate(clientUs.begin(), clientUs.end(), 0.0);
    const double n = double(portUs.size());
    state.counters["port_us"] = portSum / n;
    state.counters["client_us"] = clientSum / n;
    state.counters["ratio"] = portSum / clientSum;
    // The medians, which a busy machine's stray long waits move less.
    const double portMedian = Median(portUs), clientMedian = Median(clientUs);
    state.counters["port_med_us"] = portMedian;
    state.counters["client_med_us"] = clientMedian;
    state.counters["ratio_med"] = clientMedian > 0 ? portMedian / clientMedian : 0.0;
}

void BM_LinkStatusExchange(benchmark::State &state)
{
    SSocketRig rig(uint32_t(state.range(0)));
    RunSideBySide(
        state, rig, [&rig] { return rig.port->query_status(50); },
        RequestFrame(CUSBPort::kTypeStatus, {}), CMidiPort::frame_length(34, true));
}
BENCHMARK(BM_LinkStatusExchange)->Arg(0)->Arg(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_LinkReadExchange(benchmark::State &state)
{
    SSocketRig rig(uint32_t(state.range(0)));
    std::vector<unsigned char> buffer(CUSBPort::kReadChunk);
    // Flash type 1, address 0, 1009 bytes.
    const std::vector<unsigned char> payload{0x01, 0, 0, 0, 0, 0xF1, 0x03, 0x00};
    RunSideBySide(
        state, rig, [&] { return rig.port->flash_read(1, 0, buffer.data(), CUSBPort::kReadChunk); },
        RequestFrame(CUSBPort::kTypeRead, payload),
        CMidiPort::frame_length(CUSBPort::kReadChunk + 15, true));
}
BENCHMARK(BM_LinkReadExchange)->Arg(0)->Arg(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
