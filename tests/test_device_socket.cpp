// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// The socket link when the waiting thread reads the socket itself: replies in pieces, a
// reply begun before anybody waited, a late answer still at the socket, a hang-up in the
// middle of a wait, the idle steps of a pulled wait, and a test's idle clock.
#include "support/FakeMidi.h"
#include "support/MidiBackendGuard.h"
#include "support/PortTestAccess.h"
#include "support/TestSupport.h"

#include "device/CUSBPort.h"
#include "device/MidiBackends.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using fake::Bytes;

namespace
{

// What the peer does: after a pause, send bytes or hang up.
struct SStep
{
    int pauseMs = 0;
    Bytes bytes;
    bool hangUp = false;
};
using Script = std::vector<SStep>;

Script Pieces(const Bytes &frame, size_t size, int pauseMs)
{
    Script script;
    for (const Bytes &piece : fake::split(frame, size))
        script.push_back({pauseMs, piece, false});
    return script;
}

// A pedal of the test's own on a Unix socket: each request frame it receives runs the next
// script queued with onRequest (none: no answer); sendNow runs a script at once.
class CScriptedPeer
{
public:
    explicit CScriptedPeer(const QString &path) : m_path(QFile::encodeName(path).toStdString())
    {
        ::unlink(m_path.c_str());
        m_nListen = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, m_path.c_str(), sizeof addr.sun_path - 1);
        ::bind(m_nListen, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(m_nListen, 1);
        m_thread = std::thread([this] { run(); });
    }
    ~CScriptedPeer()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bStop = true;
        }
        ::shutdown(m_nListen, SHUT_RDWR);
        m_thread.join();
        ::close(m_nListen);
        ::unlink(m_path.c_str());
    }
    void onRequest(const Script &script)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answers.push_back(script);
    }
    void sendNow(const Script &script)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_now.push_back(script);
        ++m_nPending;
    }
    // Waits until every script handed to sendNow has run and `requests` requests came.
    bool waitDone(int requests)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_done.wait_for(lock, std::chrono::seconds(10),
                               [&] { return m_nPending == 0 && m_nRequests >= requests; });
    }

private:
    void run()
    {
        const int fd = ::accept(m_nListen, nullptr, nullptr);
        if (fd < 0)
            return;
        Bytes frame;
        bool open = true;
        while (open)
        {
            Script script;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_bStop)
                    break;
                if (!m_now.empty())
                {
                    script = m_now.front();
                    m_now.pop_front();
                }
            }
            if (!script.empty())
            {
                open = play(fd, script);
                std::lock_guard<std::mutex> lock(m_mutex);
                --m_nPending;
                m_done.notify_all();
                continue;
            }
            pollfd pfd = {fd, POLLIN, 0};
            if (::poll(&pfd, 1, 2) <= 0)
                continue;
            unsigned char buffer[512];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            for (ssize_t i = 0; i < n && open; ++i)
            {
                if (buffer[i] == 0xF0)
                    frame.clear();
                frame.push_back(buffer[i]);
                if (buffer[i] != 0xF7)
                    continue;
                Script answer;
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    if (!m_answers.empty())
                    {
                        answer = m_answers.front();
                        m_answers.pop_front();
                    }
                }
                open = play(fd, answer);
                std::lock_guard<std::mutex> lock(m_mutex);
                ++m_nRequests;
                m_done.notify_all();
            }
        }
        ::close(fd);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nPending = 0;
        m_done.notify_all();
    }
    // False when the script hung up.
    static bool play(int fd, const Script &script)
    {
        for (const SStep &step : script)
        {
            if (step.pauseMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(step.pauseMs));
            if (step.hangUp)
            {
                ::shutdown(fd, SHUT_RDWR);
                return false;
            }
            ::send(fd, step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL);
        }
        return true;
    }

    std::string m_path;
    int m_nListen = -1;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_done;
    std::deque<Script> m_answers;
    std::deque<Script> m_now;
    int m_nPending = 0;
    int m_nRequests = 0;
    bool m_bStop = false;
};

// A test's idle clock: counts the steps, each a real millisecond on the ring.
class CCountingClock : public CIdleClock
{
public:
    bool idle_step(CRingBuffer &ring) override
    {
        ++m_nSteps;
        return ring.wait_for_data(1);
    }
    int m_nSteps = 0;
};

Bytes Pattern(int count)
{
    Bytes b;
    for (int i = 0; i < count; ++i)
        b.push_back(static_cast<unsigned char>(i * 37 + 11));
    return b;
}

const Bytes kRequest = {0x01, 0x02, 0x03};

} // namespace
Q_DECLARE_METATYPE(Bytes)
Q_DECLARE_METATYPE(Script)

class TestDeviceSocket : public QObject
{
    Q_OBJECT

    std::unique_ptr<CScriptedPeer> m_peer;
    std::unique_ptr<CMidiBackend> m_backend;
    std::unique_ptr<CMidiBackendGuard> m_guard;
    std::unique_ptr<CUSBPort> m_port;

    // The port opened on a fresh peer.
    CUSBPort &Open()
    {
        const QString path = QDir(TestDir()).filePath("link.sock");
        m_peer = std::make_unique<CScriptedPeer>(path);
        m_backend = NewSocketMidiBackend(QFile::encodeName(path).toStdString());
        m_guard = std::make_unique<CMidiBackendGuard>(m_backend.get());
        m_port = std::make_unique<CUSBPort>();
        [&] { QVERIFY(m_port->open(0, 1)); }();
        return *m_port;
    }
    bool Send(const Bytes &request)
    {
        quint32 written = 0;
        return m_port->write(request.data(), quint32(request.size()), written);
    }
    // One frame's payload; empty when the read failed.
    Bytes Read(quint32 timeout)
    {
        Bytes buffer(4096);
        quint32 received = 0;
        if (!m_port->read(buffer.data(), quint32(buffer.size()), received, timeout))
            return Bytes();
        buffer.resize(received);
        return buffer;
    }

private slots:
    void cleanup()
    {
        m_port.reset();
        m_guard.reset();
        m_backend.reset();
        m_peer.reset();
    }

    void replyInPieces_data()
    {
        QTest::addColumn<Bytes>("data");
        QTest::addColumn<Script>("script");
        const Bytes small = Pattern(200), largest = Pattern(1024);
        const Bytes largestFrame = fake::frame(largest);
        QTest::newRow("byte by byte") << small << Pieces(fake::frame(small), 1, 0);
        QTest::newRow("7 bytes at a time, 1 ms apart") << small << Pieces(fake::frame(small), 7, 1);
        QTest::newRow("largest reply, 100 bytes at a time, 1 ms apart")
            << largest << Pieces(largestFrame, 100, 1);
        QTest::newRow("F0 alone, the rest 5 ms later")
            << largest
            << Script{{0, {0xF0}, false},
                      {5, Bytes(largestFrame.begin() + 1, largestFrame.end()), false}};
    }
    void replyInPieces()
    {
        QFETCH(Bytes, data);
        QFETCH(Script, script);
        Open();
        m_peer->onRequest(script);
        QVERIFY(Send(kRequest));
        QCOMPARE(Read(5000), data);
    }

    void replyBegunBeforeTheWait()
    {
        // The first half comes while nobody waits, through the link's own thread; the rest
        // comes during the read, which takes it on its own thread: one frame.
        CUSBPort &port = Open();
        const Bytes data = Pattern(300);
        const Bytes frame = fake::frame(data);
        const size_t half = frame.size() / 2;
        m_peer->sendNow({{0, Bytes(frame.begin(), frame.begin() + long(half)), false}});
        QTRY_COMPARE_WITH_TIMEOUT(CUSBPortTestAccess::Midi(port).m_ring.available(), quint32(half),
                                  5000);
        m_peer->sendNow({{20, Bytes(frame.begin() + long(half), frame.end()), false}});
        QCOMPARE(Read(5000), data);
    }

    void lateAnswerAtTheSocketIsDropped()
    {
        // A second frame follows the answer; nobody reads it before the next request, which
        // must get its own answer, not that one.
        Open();
        const Bytes first = Pattern(20), late = Pattern(30), second = Pattern(40);
        m_peer->onRequest({{0, fake::frame(first), false}});
        m_peer->onRequest({{0, fake::frame(first), false}, {1, fake::frame(late), false}});
        m_peer->onRequest({{0, fake::frame(second), false}});
        // Exchanges one after the other, as in a transfer: the link's own thread stays out.
        QVERIFY(Send(kRequest));
        QCOMPARE(Read(5000), first);
        QVERIFY(Send(kRequest));
        QCOMPARE(Read(5000), first);
        QVERIFY(m_peer->waitDone(2));
        QVERIFY(Send(kRequest));
        QCOMPARE(Read(5000), second);
    }

    void hangUpEndsThePulledWait_data()
    {
        const Bytes frame = fake::frame(Pattern(100));
        QTest::addColumn<Script>("script");
        QTest::newRow("no answer") << Script{{10, {}, true}};
        QTest::newRow("half an answer")
            << Script{{0, Bytes(frame.begin(), frame.begin() + 50), false}, {10, {}, true}};
    }
    void hangUpEndsThePulledWait()
    {
        QFETCH(Script, script);
        CUSBPort &port = Open();
        m_peer->onRequest(script);
        QVERIFY(Send(kRequest));
        QElapsedTimer timer;
        timer.start();
        // The read gives up when the peer goes, not when its 30 s run out, and a frame
        // cut short is not taken for a reply.
        QVERIFY(Read(30000).empty());
        QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(port.link_lost());
        QVERIFY(!Send(kRequest));
    }

    void pulledWaitCountsItsSteps_data()
    {
        QTest::addColumn<quint32>("timeout");
        QTest::addColumn<int>("lateMs");
        QTest::addColumn<bool>("taken");
        QTest::newRow("within the time-out") << 300u << 20 << true;
        QTest::newRow("after the time-out") << 20u << 300 << false;
    }
    void pulledWaitCountsItsSteps()
    {
        QFETCH(quint32, timeout);
        QFETCH(int, lateMs);
        QFETCH(bool, taken);
        Open();
        const Bytes data = Pattern(10);
        m_peer->onRequest({{lateMs, fake::frame(data), false}});
        QVERIFY(Send(kRequest));
        QElapsedTimer timer;
        timer.start();
        const Bytes got = Read(timeout);
        QCOMPARE(got, taken ? data : Bytes());
        if (!taken)
        {
            // Every step ran, and no more than the time-out's worth.
            QVERIFY(timer.elapsed() >= qint64(timeout));
            QVERIFY2(timer.elapsed() < lateMs, qPrintable(QString::number(timer.elapsed())));
        }
    }

    void cutFrameGivesTheBytesSoFar()
    {
        Open();
        const Bytes data = Pattern(30);
        Bytes frame = fake::frame(data);
        frame.pop_back(); // no F7
        m_peer->onRequest({{0, frame, false}});
        QVERIFY(Send(kRequest));
        QCOMPARE(Read(30), data);
    }

    void testClockStillDrivesTheWaits()
    {
        // With an idle clock of a test's own the waits are its steps, and the link's own
        // thread delivers.
        CUSBPort &port = Open();
        CCountingClock clock;
        port.set_idle_clock(&clock);
        const Bytes data = Pattern(50);
        m_peer->onRequest({{30, fake::frame(data), false}});
        QVERIFY(Send(kRequest));
        QCOMPARE(Read(5000), data);
        QVERIFY(clock.m_nSteps > 0);
        port.set_idle_clock(nullptr);
    }
};

PENDREL_TEST_MAIN(TestDeviceSocket)
#include "test_device_socket.moc"
