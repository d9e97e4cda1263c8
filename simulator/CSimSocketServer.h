// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include "simulator/CPedalSimulator.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

// Serves a simulated pedal on a Unix-domain stream socket, the peer of the program's
// socket MIDI backend: every byte the client writes is MIDI message bytes, concatenated;
// the server cuts them back into SysEx frames and writes each reply frame back.
//
// One client at a time by default: further connections wait in the listen queue until the
// current client hangs up. setMaxClients(n) serves up to n at once, as a MIDI service that
// lets several programs open the same port does: each gets the replies to its own
// requests, all talk to the one pedal. An Unplug fault drops every client and takes the
// socket file away for a moment, then listens again on a new file (the program sees the
// pedal come back).
class CSimSocketServer
{
public:
    explicit CSimSocketServer(std::shared_ptr<CPedalSimulator> pedal);
    ~CSimSocketServer(); // closes and removes the socket file
    CSimSocketServer(const CSimSocketServer &) = delete;
    CSimSocketServer &operator=(const CSimSocketServer &) = delete;

    // Creates the socket file. A stale socket file left by a dead server is replaced; a
    // live one, or any other kind of file at `path`, is an error.
    bool listen(const std::string &path, std::string &error);
    // Serves until `stop` is set (checked at least every 50 ms).
    void serve(const std::atomic<bool> &stop);
    // Serves for about `ms` milliseconds.
    void serveFor(int ms);
    void close();
    // Pulls the pedal out and plugs it in again: the client is dropped, the socket file
    // comes back after a moment and the pedal has power again (after a PowerCut fault).
    // May be called from a signal handler's flag check or another thread.
    void replug() { m_bUnplugRequested = true; }

    bool hasClient() const { return !m_vecClients.empty(); }
    void setMaxClients(size_t count) { m_nMaxClients = count < 1 ? 1 : count; }
    // When the last message arrived from a client.
    std::chrono::steady_clock::time_point lastActivity() const { return m_lastActivity; }
    void setVerbose(bool verbose) { m_bVerbose = verbose; }
    // Serve a loopback instead of the pedal: every byte the client writes comes back (as
    // ALSA's "Midi Through" port does).
    void setEcho(bool echo) { m_bEcho = echo; }

private:
    struct SPending
    {
        std::chrono::steady_clock::time_point due;
        std::vector<uint8_t> frame;
        int client; // the connection that asked
    };
    struct SClient
    {
        int fd;
        CSysExFramer framer;
    };
    void step(int maxWaitMs);
    void dropClients();
    void dropClient(int fd);
    // Reads what client `fd` sent; false when it hung up.
    bool receive(SClient &client);
    void flushDue();
    bool openListener(std::string &error);
    // Closes the listening socket and removes its file.
    void closeListener();

    std::shared_ptr<CPedalSimulator> m_pPedal;
    std::string m_strPath;
    int m_nListen = -1;
    std::vector<SClient> m_vecClients;
    size_t m_nMaxClients = 1;
    // The connection whose request the pedal is handling (its replies go there).
    int m_nAsking = -1;
    std::mutex m_pendingMutex;
    std::deque<SPending> m_pending;
    std::atomic<bool> m_bUnplugRequested{false};
    bool m_bRelistenPending = false;
    std::chrono::steady_clock::time_point m_relistenAt;
    std::chrono::steady_clock::time_point m_lastActivity;
    bool m_bVerbose = false;
    bool m_bEcho = false;
};
