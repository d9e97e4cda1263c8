// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "simulator/CSimSocketServer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using Clock = std::chrono::steady_clock;

namespace
{
// The size must stay below that of sun_path so that the zeroed buffer leaves a terminating null.
// With the 108 bytes of Linux, a path of 107 characters fits and one of 108 is refused.
bool MakeAddress(const std::string &path, sockaddr_un &addr, std::string &error)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path)
    {
        error = "socket path is empty or too long: " + path;
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    return true;
}

// Whether a server answers on the socket file at `path`.
bool SomeoneListens(const sockaddr_un &addr)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // A connect succeeds only while some process listens; a file left behind by a dead one refuses
    // it. A live server sees this probe as a client that leaves at once.
    const bool live = ::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0;
    ::close(fd);
    return live;
}
} // namespace

// The pedal must not be null. Both handlers capture `this`, which is why the destructor takes them
// out again.
CSimSocketServer::CSimSocketServer(std::shared_ptr<CPedalSimulator> pedal)
    : m_pPedal(std::move(pedal))
{
    m_pPedal->setReplySink(
        [this](const std::vector<uint8_t> &frame, uint32_t delayUs)
        {
            std::lock_guard<std::mutex> lock(m_pendingMutex);
            // m_nAsking is the client whose bytes receive() is feeding at this moment. A reply
            // made outside a request gets -1 and is later discarded.
            m_pending.push_back(
                {Clock::now() + std::chrono::microseconds(delayUs), frame, m_nAsking});
        });
    // Only sets a flag; step() does the work, so connections are not closed in the middle of
    // receive().
    m_pPedal->setUnplugHandler([this] { m_bUnplugRequested = true; });
}

CSimSocketServer::~CSimSocketServer()
{
    close();
    m_pPedal->setReplySink(nullptr);
    m_pPedal->setUnplugHandler(nullptr);
}

bool CSimSocketServer::openListener(std::string &error)
{
    sockaddr_un addr;
    if (!MakeAddress(m_strPath, addr, error))
        return false;
    struct stat st;
    // lstat does not follow links, so a symbolic link at the path counts as something other than a
    // socket and is left alone.
    if (::lstat(m_strPath.c_str(), &st) == 0)
    {
        if (!S_ISSOCK(st.st_mode))
        {
            error = m_strPath + " exists and is not a socket; not touching it";
            return false;
        }
        if (SomeoneListens(addr))
        {
            error = "another server is already listening on " + m_strPath;
            return false;
        }
        ::unlink(m_strPath.c_str()); // left behind by a server that died
    }
    // Bound and listening under a temporary name first, then moved into place: whoever
    // sees the socket file can connect at once.
    const std::string temp = m_strPath + ".new" + std::to_string(::getpid());
    sockaddr_un tempAddr;
    if (!MakeAddress(temp, tempAddr, error))
        return false;
    ::unlink(temp.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    // The order matters: listening comes before the rename. The socket stays bound to the file
    // through the rename, so clients reach it under the new name.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&tempAddr), sizeof tempAddr) != 0 ||
        ::listen(fd, 4) != 0 || ::rename(temp.c_str(), m_strPath.c_str()) != 0)
    {
        // The message is built before the clean-up calls, which could overwrite errno.
        error = "cannot listen on " + m_strPath + ": " + std::strerror(errno);
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    }
    // Set only on success, so closeListener() removes the file only if this server put it there.
    m_nListen = fd;
    return true;
}

bool CSimSocketServer::listen(const std::string &path, std::string &error)
{
    // Has to come before the path changes, because closing removes the file at the old m_strPath.
    close();
    m_strPath = path;
    return openListener(error);
}

void CSimSocketServer::closeListener()
{
    if (m_nListen >= 0)
    {
        ::close(m_nListen);
        m_nListen = -1;
        ::unlink(m_strPath.c_str());
    }
}

void CSimSocketServer::close()
{
    dropClients();
    closeListener();
    // Without this, a later step() would open the listener again after an unplug that was still
    // pending.
    m_bRelistenPending = false;
}

void CSimSocketServer::dropClient(int fd)
{
    for (auto it = m_vecClients.begin(); it != m_vecClients.end(); ++it)
        if (it->fd == fd)
        {
            ::close(fd);
            m_vecClients.erase(it);
            if (m_bVerbose)
                std::fprintf(stderr, "pendrel-pedal-sim: client gone\n");
            break;
        }
    // The system reuses descriptor numbers, so a reply left here could reach the next client that
    // is given the same number.
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    m_pending.erase(std::remove_if(m_pending.begin(), m_pending.end(),
                                   [fd](const SPending &p) { return p.client == fd; }),
                    m_pending.end());
}

void CSimSocketServer::dropClients()
{
    while (!m_vecClients.empty())
        dropClient(m_vecClients.front().fd);
    // Removes what belongs to no connected client, such as replies queued with -1.
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    m_pending.clear();
}

// Sends in queueing order and stops at the first reply that is not due. A reply without delay
// queued behind one with 50 ms therefore waits for it.
void CSimSocketServer::flushDue()
{
    for (;;)
    {
        // The item is moved out so that the lock is free during the send and for dropClient(),
        // which takes it itself.
        SPending item;
        {
            std::lock_guard<std::mutex> lock(m_pendingMutex);
            if (m_pending.empty() || m_pending.front().due > Clock::now())
                return;
            item = std::move(m_pending.front());
            m_pending.pop_front();
        }
        const bool connected =
            std::any_of(m_vecClients.begin(), m_vecClients.end(),
                        [&item](const SClient &c) { return c.fd == item.client; });
        if (!connected)
            continue;
        size_t done = 0;
        while (done < item.frame.size())
        {
            // A stream socket may accept only part of the frame, hence the loop. MSG_NOSIGNAL
            // turns a vanished client into an error instead of a SIGPIPE that would end the
            // process.
            const ssize_t n = ::send(item.client, item.frame.data() + done,
                                     item.frame.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
            {
                dropClient(item.client);
                break;
            }
            done += size_t(n);
        }
    }
}

// One read per call, as poll() reports the socket again if more is waiting. An interrupted read
// keeps the client; end of stream or another error returns false, and step() drops it.
bool CSimSocketServer::receive(SClient &client)
{
    uint8_t buffer[8192];
    const ssize_t n = ::recv(client.fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR)
        return true;
    if (n <= 0)
        return false;
    m_lastActivity = Clock::now();
    if (m_bEcho)
    {
        // A loopback: every byte goes back as it came, in order.
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        m_pending.push_back({Clock::now(), std::vector<uint8_t>(buffer, buffer + n), client.fd});
        return true;
    }
    m_nAsking = client.fd;
    // A read may hold part of a frame or several frames. The rest stays in this client's own
    // framer until its next read, so clients cannot mix their bytes.
    client.framer.feed(buffer, size_t(n),
                       [this](const std::vector<uint8_t> &frame)
                       {
                           m_pPedal->handleMessage(frame.data(), frame.size());
                           if (m_bVerbose)
                               std::fprintf(stderr, "pendrel-pedal-sim: frame of %zu bytes (%s)\n",
                                            frame.size(), SimExchangeName(m_pPedal->lastOp().kind));
                       });
    m_nAsking = -1;
    return true;
}

// One round of the server: reopen if due, wait for input, read, then carry out an unplug or send
// what is due. While the listener is down and no client is left, poll() has nothing to watch and
// just sleeps.
void CSimSocketServer::step(int maxWaitMs)
{
    if (m_bRelistenPending && Clock::now() >= m_relistenAt)
    {
        std::string error;
        if (openListener(error))
        {
            m_bRelistenPending = false;
            m_pPedal->powerOn(); // plugged in again
        }
        else
            m_relistenAt = Clock::now() + std::chrono::milliseconds(200);
    }

    int waitMs = maxWaitMs;
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        if (!m_pending.empty())
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                m_pending.front().due - Clock::now());
            // Shortens the wait to the next reply. With a limit of 50, a reply due in 12.7 ms
            // gives 12, an overdue one gives 0, and one due in 3 s leaves 50.
            waitMs = int(std::max<long long>(0, std::min<long long>(waitMs, left.count())));
        }
    }

    std::vector<pollfd> fds;
    for (const SClient &client : m_vecClients)
        fds.push_back({client.fd, POLLIN, 0});
    // While all places are taken, a new connection waits in the listen queue.
    const bool accepting = m_nListen >= 0 && m_vecClients.size() < m_nMaxClients;
    // Added last, so clients are read before a new one is accepted. An accepted descriptor that
    // reuses a number just closed cannot then be matched with the old entry's events.
    if (accepting)
        fds.push_back({m_nListen, POLLIN, 0});
    const int ready = ::poll(fds.data(), nfds_t(fds.size()), waitMs);
    if (ready > 0)
    {
        for (const pollfd &p : fds)
        {
            if (!(p.revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            if (p.fd == m_nListen)
            {
                const int fd = ::accept4(m_nListen, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0)
                {
                    m_vecClients.push_back(SClient{fd, CSysExFramer()});
                    if (m_bVerbose)
                        std::fprintf(stderr, "pendrel-pedal-sim: client connected\n");
                }
                continue;
            }
            // Looked up again by descriptor, because drops earlier in this loop shift the elements
            // of the vector.
            auto it = std::find_if(m_vecClients.begin(), m_vecClients.end(),
                                   [&p](const SClient &c) { return c.fd == p.fd; });
            if (it != m_vecClients.end() && !receive(*it))
                dropClient(p.fd);
        }
    }

    // Reads and clears the flag in one step, so a request from another thread is not lost in
    // between. A request during the pause starts the 500 ms again.
    if (m_bUnplugRequested.exchange(false))
    {
        // The pedal is pulled out: the connections drop and the socket file goes away for
        // a moment; the new file tells the program the pedal is back.
        dropClients();
        closeListener();
        m_bRelistenPending = true;
        m_relistenAt = Clock::now() + std::chrono::milliseconds(500);
        return;
    }
    // Comes after reading, so a reply without delay goes out in the same round as its request.
    flushDue();
}

void CSimSocketServer::serve(const std::atomic<bool> &stop)
{
    while (!stop.load())
        step(50);
}

void CSimSocketServer::serveFor(int ms)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    // The wait is at least 1 ms: with 0.4 ms left the cast gives 0, and the loop would spin until
    // the end.
    while (Clock::now() < end)
        step(std::max(1,
                      int(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now())
                              .count())));
}
