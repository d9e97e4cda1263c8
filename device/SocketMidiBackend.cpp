// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "device/MidiBackends.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

const char *const kVirtualPedalPortName = "Virtual Pedal";

namespace
{

// Identity of a socket file, so that "the same file the peer hung up on" can be told from
// a new one created by a restarted peer.
struct SFileId
{
    dev_t dev = 0;
    ino_t ino = 0;
    // Inode numbers are reused at once; the change time tells a new file from the old one.
    long long ctimeNs = 0;
    bool valid = false;
    bool operator==(const SFileId &o) const
    {
        return valid == o.valid && dev == o.dev && ino == o.ino && ctimeNs == o.ctimeNs;
    }
};

SFileId SocketFileId(const std::string &path)
{
    SFileId id;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
    {
        id.dev = st.st_dev;
        id.ino = st.st_ino;
        id.ctimeNs = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
        id.valid = true;
    }
    return id;
}

// How long the reader thread leaves the socket to the thread that pulls after its last
// pull: long enough that a transfer's exchanges, one after the other, never wake it, short
// enough that bytes arriving between operations and a hang-up while idle are seen soon.
constexpr std::chrono::milliseconds kHandBack(20);

// The longest a pull holds the socket in one go, so that a long wait for a reply never
// keeps another thread of the link (the reader, a second port on the same socket) waiting
// long for its turn.
constexpr int kPullSliceMs = 100;

// One read from the socket: replies are at most a few KiB.
constexpr size_t kReadSize = 4096;

// Where the reader thread delivers: the input object whose port is open.
struct SInputSink
{
    MidiInputCallback callback = nullptr;
    void *userData = nullptr;
};

// One connection shared by the output and the input of a backend.
class CSocketLink
{
public:
    explicit CSocketLink(std::string path) : m_strPath(std::move(path)) {}
    const std::string &path() const { return m_strPath; }
    ~CSocketLink() { disconnect(); }

    unsigned portCount()
    {
        const SFileId id = SocketFileId(m_strPath);
        if (!id.valid)
            return 0;
        std::lock_guard<std::mutex> lock(m_stateMutex);
        return (m_deadFile.valid && m_deadFile == id) ? 0 : 1;
    }

    // Called by each side's openPort; connects when no live connection exists.
    bool attach(bool output, SInputSink *sink, std::string &error)
    {
        std::lock_guard<std::mutex> openLock(m_openMutex);
        if (m_nFd >= 0 && !m_bDead.load())
            return setOpen(output, sink), true;
        disconnectLocked();
        if (portCount() == 0)
        {
            error = "No virtual pedal at " + m_strPath;
            return false;
        }
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
        {
            error = std::string("socket: ") + std::strerror(errno);
            return false;
        }
        sockaddr_un addr;
        std::memset(&addr, 0, sizeof addr);
        addr.sun_family = AF_UNIX;
        if (m_strPath.size() >= sizeof addr.sun_path)
        {
            ::close(fd);
            error = "Socket path too long: " + m_strPath;
            return false;
        }
        std::memcpy(addr.sun_path, m_strPath.c_str(), m_strPath.size());
        if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
        {
            error = "connect " + m_strPath + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        m_nFd = fd;
        m_bDead = false;
        m_fileId = SocketFileId(m_strPath);
        m_reader = std::thread([this, fd] { readLoop(fd); });
        setOpen(output, sink);
        return true;
    }

    void detach(bool output)
    {
        std::lock_guard<std::mutex> openLock(m_openMutex);
        setOpen(output, nullptr);
        if (!m_bOutOpen && !m_pSink)
            disconnectLocked();
    }

    bool send(const unsigned char *data, size_t size, std::string &error)
    {
        std::lock_guard<std::mutex> sendLock(m_sendMutex);
        const int fd = m_nFd;
        if (fd < 0 || m_bDead.load())
        {
            error = "Virtual pedal disconnected";
            return false;
        }
        size_t done = 0;
        while (done < size)
        {
            const ssize_t n = ::send(fd, data + done, size - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
            {
                error = std::string("Virtual pedal: ") + std::strerror(errno);
                markDead();
                return false;
            }
            done += size_t(n);
        }
        return true;
    }

    // The peer hung up (or a send failed) on the connection that is open now.
    bool dead() const { return m_bDead.load(); }

    // The reader thread's work done on the calling thread (see CMidiInput::pull). The
    // reader stays out of the socket meanwhile, so that the waiting thread is the one the
    // reply wakes; m_readMutex keeps every read and its delivery in order whoever does it.
    bool pull(int timeoutMs)
    {
        const int slice = std::min(timeoutMs, kPullSliceMs);
        int fd = -1;
        {
            std::lock_guard<std::mutex> io(m_ioMutex);
            if (m_bDead.load())
                return false; // gone: the waiter learns it from linkLost at once
            if (m_nFd >= 0 && !m_bClosing.load())
            {
                fd = m_nFd;
                ++m_nPulling;
                ++m_nPullSerial;
            }
        }
        if (fd < 0)
        {
            // Between connections: a wait in which nothing comes.
            if (slice > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(slice));
            return false;
        }
        bool delivered = false;
        bool hungUp = false;
        {
            std::lock_guard<std::mutex> read(m_readMutex);
            pollfd pfd = {fd, POLLIN, 0};
            int ready;
            do
                ready = ::poll(&pfd, 1, slice);
            while (ready < 0 && errno == EINTR);
            if (ready > 0)
            {
                unsigned char buffer[kReadSize];
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n > 0)
                    delivered = deliver(buffer, size_t(n), m_pullMessage);
                else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                    hungUp = true;
            }
        }
        bool closing;
        {
            std::lock_guard<std::mutex> io(m_ioMutex);
            --m_nPulling;
            closing = m_bClosing.load();
        }
        if (closing)
            m_ioCond.notify_all(); // disconnect waits for the last pull to leave the socket
        else if (hungUp)
            markDead();
        return delivered;
    }

    // Registration on the input object; the lock keeps it from racing a delivery.
    void setCallback(SInputSink &sink, MidiInputCallback callback, void *userData)
    {
        std::lock_guard<std::mutex> lock(m_deliverMutex);
        if (sink.callback)
            return;
        sink.callback = callback;
        sink.userData = userData;
    }

private:
    void setOpen(bool output, SInputSink *sink)
    {
        if (output)
        {
            m_bOutOpen = sink != nullptr;
        }
        else
        {
            // Once closePort has returned, no callback runs any more.
            std::lock_guard<std::mutex> lock(m_deliverMutex);
            m_pSink = sink;
        }
    }

    void markDead()
    {
        if (m_bDead.exchange(true))
            return;
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_deadFile = m_fileId;
    }

    // Hands the bytes of one read to the open input's callback; true when there was one.
    bool deliver(const unsigned char *data, size_t size, std::vector<unsigned char> &message)
    {
        std::lock_guard<std::mutex> lock(m_deliverMutex);
        if (!m_pSink || !m_pSink->callback)
            return false;
        message.assign(data, data + size);
        m_pSink->callback(0.0, &message, m_pSink->userData);
        return true;
    }

    // Delivers what arrives while nobody pulls: bytes between exchanges, and the hang-up
    // of an idle connection.
    void readLoop(int fd)
    {
        std::vector<unsigned char> message;
        unsigned char buffer[kReadSize];
        std::unique_lock<std::mutex> io(m_ioMutex);
        uint64_t seen = m_nPullSerial;
        for (;;)
        {
            // Step aside while a thread pulls, and until none has for a while.
            while (!m_bClosing.load() && (m_nPulling > 0 || m_nPullSerial != seen))
            {
                seen = m_nPullSerial;
                m_ioCond.wait_for(io, kHandBack);
            }
            if (m_bClosing.load())
                break;
            io.unlock();
            pollfd pfd = {fd, POLLIN, 0};
            const int ready = ::poll(&pfd, 1, -1);
            io.lock();
            if (m_bClosing.load())
                break;
            // A pull began meanwhile: what came is its to take.
            if (ready <= 0 || m_nPulling > 0 || m_nPullSerial != seen)
                continue;
            io.unlock();
            bool hungUp = false;
            {
                std::lock_guard<std::mutex> read(m_readMutex);
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n > 0)
                    deliver(buffer, size_t(n), message);
                else
                    hungUp = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
            }
            io.lock();
            if (hungUp)
                break;
        }
        // Our own shutdown also ends here; only a hang-up by the peer is an unplug.
        const bool closing = m_bClosing.load();
        io.unlock();
        if (!closing)
            markDead();
    }

    void disconnect()
    {
        std::lock_guard<std::mutex> openLock(m_openMutex);
        disconnectLocked();
    }

    void disconnectLocked()
    {
        const int fd = m_nFd;
        if (fd < 0)
            return;
        {
            std::lock_guard<std::mutex> io(m_ioMutex);
            m_bClosing = true;
        }
        m_ioCond.notify_all();
        ::shutdown(fd, SHUT_RDWR); // ends the reader's poll and any pull's
        if (m_reader.joinable())
            m_reader.join();
        {
            std::unique_lock<std::mutex> io(m_ioMutex);
            m_ioCond.wait(io, [this] { return m_nPulling == 0; });
            m_nFd = -1;
        }
        {
            std::lock_guard<std::mutex> sendLock(m_sendMutex);
            ::close(fd);
        }
        m_bClosing = false;
    }

    const std::string m_strPath;
    std::mutex m_openMutex;    // attach/detach
    std::mutex m_sendMutex;    // the fd while sending
    std::mutex m_deliverMutex; // callback and input state
    std::mutex m_stateMutex;   // m_deadFile
    std::mutex m_ioMutex;      // who reads the socket: m_nPulling, m_nPullSerial
    std::condition_variable m_ioCond;
    std::mutex m_readMutex; // one read and its delivery at a time, in order
    std::atomic<int> m_nFd{-1};
    int m_nPulling = 0;         // threads inside pull()
    uint64_t m_nPullSerial = 0; // pulls begun, so the reader sees one that came and went
    std::vector<unsigned char> m_pullMessage; // under m_readMutex
    std::thread m_reader;
    std::atomic<bool> m_bDead{false};
    std::atomic<bool> m_bClosing{false};
    bool m_bOutOpen = false;
    SInputSink *m_pSink = nullptr;
    SFileId m_fileId;
    SFileId m_deadFile;
};

// The socket paths of a backend, in the order given, with their port names.
struct SSocketLinks
{
    std::vector<std::shared_ptr<CSocketLink>> links;
    std::vector<std::string> names;

    // Indices into `links` of the sockets that offer their ports now, in order.
    std::vector<size_t> present() const
    {
        std::vector<size_t> list;
        for (size_t i = 0; i < links.size(); ++i)
            if (links[i]->portCount() > 0)
                list.push_back(i);
        return list;
    }
};

template <typename Base> class CSocketPort : public Base
{
public:
    CSocketPort(std::shared_ptr<const SSocketLinks> links, bool output)
        : m_pLinks(std::move(links)), m_bOutput(output)
    {
    }
    ~CSocketPort() override { closePort(); }

    bool portCount(unsigned &count, std::string &) override
    {
        count = unsigned(m_pLinks->present().size());
        return true;
    }
    bool portName(unsigned index, std::string &name, std::string &error) override
    {
        const std::vector<size_t> present = m_pLinks->present();
        if (index >= present.size())
        {
            error = "Invalid MIDI port index";
            name.clear();
            return false;
        }
        name = m_pLinks->names[present[index]];
        return true;
    }
    // Every program pointed at the same socket file talks to the same pedal.
    bool portKey(unsigned index, std::string &key, std::string &error) override
    {
        const std::vector<size_t> present = m_pLinks->present();
        if (index >= present.size())
        {
            error = "Invalid MIDI port index";
            key.clear();
            return false;
        }
        char resolved[PATH_MAX];
        const std::string &path = m_pLinks->links[present[index]]->path();
        key = "socket:" + std::string(::realpath(path.c_str(), resolved) ? resolved : path.c_str());
        return true;
    }
    bool openPort(unsigned index, std::string &error) override
    {
        closePort();
        const std::vector<size_t> present = m_pLinks->present();
        if (index >= present.size())
        {
            error = "Invalid MIDI port index";
            return false;
        }
        m_pLink = m_pLinks->links[present[index]];
        m_bOpen = m_pLink->attach(m_bOutput, &m_sink, error);
        return m_bOpen;
    }
    void closePort() override
    {
        if (!m_bOpen)
            return;
        m_bOpen = false;
        m_pLink->detach(m_bOutput);
    }
    bool isPortOpen() const override { return m_bOpen; }

protected:
    std::shared_ptr<const SSocketLinks> m_pLinks;
    std::shared_ptr<CSocketLink> m_pLink; // the socket of the open port
    const bool m_bOutput;
    bool m_bOpen = false;
    SInputSink m_sink; // used by the input side only
};

class CSocketOutput : public CSocketPort<CMidiOutput>
{
public:
    explicit CSocketOutput(std::shared_ptr<const SSocketLinks> links)
        : CSocketPort(std::move(links), true)
    {
    }
    bool sendMessage(const unsigned char *data, size_t size, std::string &error) override
    {
        if (!m_bOpen)
        {
            error = "MIDI output port is not open";
            return false;
        }
        return m_pLink->send(data, size, error);
    }
};

class CSocketInput : public CSocketPort<CMidiInput>
{
public:
    explicit CSocketInput(std::shared_ptr<const SSocketLinks> links)
        : CSocketPort(std::move(links), false)
    {
    }
    void setCallback(MidiInputCallback callback, void *userData) override
    {
        // The sink travels with this object to whichever socket it opens; as with RtMidi
        // the first registration stays.
        if (m_pLink)
            m_pLink->setCallback(m_sink, callback, userData);
        else if (!m_sink.callback)
        {
            m_sink.callback = callback;
            m_sink.userData = userData;
        }
    }
    // The peer closing its end is the pedal being pulled out: known at once.
    bool linkLost() override { return m_bOpen && m_pLink->dead(); }
    // The socket can be read on any thread: the waiting one takes its replies itself.
    bool canPull() const override { return m_bOpen; }
    bool pull(int timeoutMs) override
    {
        if (!m_bOpen)
            return false;
        return m_pLink->pull(timeoutMs);
    }
};

class CSocketMidiBackend : public CMidiBackend
{
public:
    explicit CSocketMidiBackend(const std::vector<std::string> &paths)
    {
        auto links = std::make_shared<SSocketLinks>();
        for (size_t i = 0; i < paths.size(); ++i)
        {
            links->links.push_back(std::make_shared<CSocketLink>(paths[i]));
            links->names.push_back(paths.size() == 1 ? std::string(kVirtualPedalPortName)
                                                     : std::string(kVirtualPedalPortName) + " " +
                                                           std::to_string(i + 1));
        }
        m_pLinks = links;
    }
    std::unique_ptr<CMidiOutput> createOutput(std::string &) override
    {
        return std::unique_ptr<CMidiOutput>(new CSocketOutput(m_pLinks));
    }
    std::unique_ptr<CMidiInput> createInput(std::string &) override
    {
        return std::unique_ptr<CMidiInput>(new CSocketInput(m_pLinks));
    }

private:
    std::shared_ptr<const SSocketLinks> m_pLinks;
};

} // namespace

std::unique_ptr<CMidiBackend> NewSocketMidiBackend(const std::string &paths)
{
    std::vector<std::string> list;
    size_t start = 0;
    while (start <= paths.size())
    {
        const size_t colon = paths.find(':', start);
        const size_t end = colon == std::string::npos ? paths.size() : colon;
        if (end > start)
            list.push_back(paths.substr(start, end - start));
        start = end + 1;
    }
    return std::unique_ptr<CMidiBackend>(new CSocketMidiBackend(list));
}
