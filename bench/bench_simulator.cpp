// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// The simulated pedal's own cost, so that the device benchmarks can tell the stack from the
// simulator: one exchange handled by CPedalSimulator (unpack, flash, pack), a checksum over
// 1 MiB of sparse flash, and a status query round trip through pendrel-pedal-sim's socket
// server with a plain client.
#include "simulator/CPedalSimulator.h"
#include "simulator/CSimSocketServer.h"

#include <benchmark/benchmark.h>

#include <QDir>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
using Bytes = std::vector<uint8_t>;

// Emits the low byte first, so Le(1009, 3) gives F1 03 00; bytes of v beyond the first n are
// dropped.
Bytes Le(uint32_t v, int n)
{
    Bytes b;
    for (int i = 0; i < n; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
    return b;
}

// The three length bytes count the payload alone, and the last byte is the complement of the
// payload's byte sum. An empty payload sums to 0, so a type 0x11 query becomes 00 59 11 00 00 00
// FF.
Bytes Packet(uint8_t type, const Bytes &payload)
{
    Bytes p = {0x00, 0x59, type};
    const Bytes len = Le(uint32_t(payload.size()), 3);
    p.insert(p.end(), len.begin(), len.end());
    p.insert(p.end(), payload.begin(), payload.end());
    uint8_t sum = 0;
    for (uint8_t b : payload)
        sum = uint8_t(sum + b);
    p.push_back(uint8_t(~sum));
    return p;
}

// The F0 and F7 markers go around the packed body and are not packed themselves. The socket
// benchmark's receive loop relies on F7 coming only at the end of a frame.
Bytes Frame(const Bytes &packet)
{
    Bytes f = {0xF0};
    const Bytes body = SimPack7(packet.data(), packet.size());
    f.insert(f.end(), body.begin(), body.end());
    f.push_back(0xF7);
    return f;
}

// The count takes four bytes for type 0x24 and three for the others, so a read's payload is 1 + 4
// + 3 = 8 bytes and a checksum's is 9. Only a write passes data, which follows the count.
Bytes Request(uint8_t type, uint8_t flashType, uint32_t address, uint32_t n, const Bytes &data = {})
{
    Bytes payload = {flashType};
    const Bytes a = Le(address, 4);
    payload.insert(payload.end(), a.begin(), a.end());
    const Bytes c = Le(n, type == 0x24 ? 4 : 3);
    payload.insert(payload.end(), c.begin(), c.end());
    payload.insert(payload.end(), data.begin(), data.end());
    return Frame(Packet(type, payload));
}

// The frame is built by the caller, so its packing stays out of the timed loop. The sink captures
// a local by reference and has to be removed before returning, as the pedal outlives this call.
void RunExchange(benchmark::State &state, const Bytes &frame, CPedalSimulator &pedal)
{
    size_t replyBytes = 0;
    pedal.setReplySink([&](const std::vector<uint8_t> &reply, uint32_t)
                       { replyBytes = reply.size(); });
    for (auto _ : state)
    {
        pedal.handleMessage(frame.data(), frame.size());
        benchmark::DoNotOptimize(replyBytes);
    }
    state.counters["reply_bytes"] = double(replyBytes);
    pedal.setReplySink(nullptr);
}

void BM_SimRead1009(benchmark::State &state)
{
    CPedalSimulator pedal(10003);
    // The 4096 bytes stored from 0x1000 cover the whole 1009-byte read, so it meets programmed
    // flash only.
    pedal.storeFlash(1, 0x1000, Bytes(4096, 0x5A));
    RunExchange(state, Request(0x23, 1, 0x1000, 1009), pedal);
}
BENCHMARK(BM_SimRead1009);

void BM_SimWrite5120(benchmark::State &state)
{
    CPedalSimulator pedal(10003);
    RunExchange(state, Request(0x22, 1, 0x1000, 5120, Bytes(5120, 0xA5)), pedal);
    // Counts flash data only, without the header, checksum and packing of the frame.
    state.SetBytesProcessed(int64_t(state.iterations()) * 5120);
}
BENCHMARK(BM_SimWrite5120);

void BM_SimChecksum1MiB(benchmark::State &state)
{
    CPedalSimulator pedal(10003);
    // Half of the range programmed, half erased (sparse).
    pedal.storeFlash(1, 0, Bytes(512 * 1024, 0x11));
    RunExchange(state, Request(0x24, 1, 0, 1024 * 1024), pedal);
    state.SetBytesProcessed(int64_t(state.iterations()) * 1024 * 1024);
}
BENCHMARK(BM_SimChecksum1MiB);

void BM_SimSocketStatusRoundTrip(benchmark::State &state)
{
    // The process id keeps runs going on at the same time from sharing a socket path.
    const std::string path =
        QDir::tempPath().toStdString() + "/bench-sim-" + std::to_string(::getpid()) + ".sock";
    auto pedal = std::make_shared<CPedalSimulator>(10002);
    CSimSocketServer server(pedal);
    std::string error;
    if (!server.listen(path, error))
    {
        state.SkipWithError(error.c_str());
        return;
    }
    std::atomic<bool> stop{false};
    // The thread holds references to server and stop, so it must be joined before either goes out
    // of scope.
    std::thread serving([&] { server.serve(stop); });

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    // No return here: the skipped state keeps the loop from running, and control still reaches the
    // join below.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
        state.SkipWithError("connect failed");
    const Bytes query = Frame(Packet(0x11, {}));
    uint8_t buffer[256];
    for (auto _ : state)
    {
        ::send(fd, query.data(), query.size(), MSG_NOSIGNAL);
        size_t got = 0;
        // A stream socket may deliver the reply in pieces, so reading goes on until the last byte
        // is F7; got == 0 is tested first to avoid indexing before the buffer.
        while (got == 0 || buffer[got - 1] != 0xF7)
        {
            const ssize_t n = ::recv(fd, buffer + got, sizeof buffer - got, 0);
            if (n <= 0)
                break;
            got += size_t(n);
        }
    }
    ::close(fd);
    stop = true;
    serving.join();
}
// The server works on another thread, so wall time is what covers the whole round trip.
BENCHMARK(BM_SimSocketStatusRoundTrip)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
