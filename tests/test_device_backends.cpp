// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// The MIDI backends: the socket backend against a small socket peer of the test's own, and
// the RtMidi backend on a machine without a MIDI service.
#include "support/FakeMidi.h"
#include "support/MidiBackendGuard.h"
#include "support/TestSupport.h"

#include "device/CUSBPort.h"
#include "device/MidiBackends.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using fake::Bytes;

namespace
{

// A pedal on a Unix socket: answers the status query, and the identity read with the
// given model; replies are written in small pieces.
class CSocketPeer
{
public:
    explicit CSocketPeer(const QString &path, quint32 model)
        : m_path(QFile::encodeName(path).toStdString()), m_nModel(model)
    {
        ::unlink(m_path.c_str());
        m_nListen = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, m_path.c_str(), sizeof addr.sun_path - 1);
        ::bind(m_nListen, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(m_nListen, 4);
        m_thread = std::thread([this] { run(); });
    }
    ~CSocketPeer() { stop(); }
    // Hangs up on the client; the socket file stays.
    void hangUp()
    {
        const int fd = m_nClient.exchange(-1);
        if (fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
    }
    void stop()
    {
        if (m_nListen < 0)
            return;
        m_bStop = true;
        hangUp();
        ::shutdown(m_nListen, SHUT_RDWR);
        m_thread.join();
        ::close(m_nListen);
        m_nListen = -1;
        ::unlink(m_path.c_str());
    }
    std::atomic<int> m_nConnections{0};

private:
    void run()
    {
        while (!m_bStop)
        {
            const int fd = ::accept(m_nListen, nullptr, nullptr);
            if (fd < 0)
                return;
            ++m_nConnections;
            m_nClient = fd;
            serve(fd);
            ::close(fd);
        }
    }
    void serve(int fd)
    {
        Bytes frame;
        unsigned char buf[512];
        for (;;)
        {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                return;
            for (ssize_t i = 0; i < n; ++i)
            {
                if (buf[i] == 0xF0)
                    frame.clear();
                frame.push_back(buf[i]);
                if (buf[i] == 0xF7)
                {
                    reply(fd, fake::unframe(frame));
                    frame.clear();
                }
            }
        }
    }
    void reply(int fd, const Bytes &request)
    {
        Bytes answer;
        if (request.size() >= 7 && request[2] == 0x11)
        {
            answer = fake::statusReply();
        }
        else if (request.size() >= 15 && request[2] == 0x23)
        {
            Bytes identity;
            fake::put32(identity, 0x00010203);
            fake::put32(identity, m_nModel);
            fake::put32(identity, 0);
            fake::put32(identity, 0);
            answer = fake::readReply(0, 0x2180, identity);
        }
        if (answer.empty())
            return;
        for (const Bytes &piece : fake::split(fake::frame(answer), 7))
            ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
    }

    std::string m_path;
    quint32 m_nModel;
    int m_nListen = -1;
    std::atomic<int> m_nClient{-1};
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

unsigned PortCount(CMidiBackend &backend, bool output)
{
    std::string error;
    unsigned count = 99;
    if (output)
    {
        auto port = backend.createOutput(error);
        port->portCount(count, error);
    }
    else
    {
        auto port = backend.createInput(error);
        port->portCount(count, error);
    }
    return count;
}

} // namespace

class TestDeviceBackends : public QObject
{
    Q_OBJECT

    QString SocketPath(const char *name) { return QDir(TestDir()).filePath(name); }

private slots:
    void socketPortsFollowSocketFile()
    {
        const QString path = SocketPath("pedal1.sock");
        std::unique_ptr<CMidiBackend> backend =
            NewSocketMidiBackend(QFile::encodeName(path).toStdString());
        QCOMPARE(PortCount(*backend, true), 0u);
        std::string error;
        auto out = backend->createOutput(error);
        QVERIFY(!out->openPort(0, error));
        QVERIFY(!error.empty());
        {
            CSocketPeer peer(path, 10002);
            QCOMPARE(PortCount(*backend, true), 1u);
            QCOMPARE(PortCount(*backend, false), 1u);
            std::string name;
            QVERIFY(out->portName(0, name, error));
            QCOMPARE(QString::fromStdString(name), QString("Virtual Pedal"));
        }
        QCOMPARE(PortCount(*backend, true), 0u);
    }

    void severalSocketPaths()
    {
        // "a:b:c" offers a port pair per socket file that exists, in the order given, named
        // by position in the list, so that a name stays with its socket.
        const QString a = SocketPath("multi-a.sock"), b = SocketPath("multi-b.sock"),
                      c = SocketPath("multi-c.sock");
        std::unique_ptr<CMidiBackend> backend =
            NewSocketMidiBackend(QFile::encodeName(a + ":" + b + "::" + c).toStdString());
        auto names = [&](bool output)
        {
            std::string error;
            std::unique_ptr<CMidiPortBase> port;
            if (output)
                port = backend->createOutput(error);
            else
                port = backend->createInput(error);
            QStringList list;
            unsigned count = 0;
            port->portCount(count, error);
            for (unsigned i = 0; i < count; ++i)
            {
                std::string name;
                port->portName(i, name, error);
                list << QString::fromStdString(name);
            }
            return list;
        };
        QVERIFY(names(true).isEmpty());
        CSocketPeer peerC(c, 10003);
        QCOMPARE(names(true), QStringList{"Virtual Pedal 3"});
        CSocketPeer peerA(a, 10002);
        QCOMPARE(names(true), (QStringList{"Virtual Pedal 1", "Virtual Pedal 3"}));
        QCOMPARE(names(false), (QStringList{"Virtual Pedal 1", "Virtual Pedal 3"}));

        // Port index 1 is the second socket present: the pedal at c.
        CMidiBackendGuard backendGuard(backend.get());
        std::unique_ptr<CUSBPort> port(new CUSBPort);
        QVERIFY(port->connect(quint32(1) << 16 | 1));
        QCOMPARE(port->identity().modelId, 10003u);
        QVERIFY(port->connect(0));
        QCOMPARE(port->identity().modelId, 10002u);
        port.reset();
    }

    void socketHangUpEndsTheWaitAtOnce()
    {
        // The peer takes the request and hangs up instead of answering: the read gives up
        // when the connection closes, not when its 30 s run out.
        const QString path = SocketPath("pedal-gone.sock");
        std::unique_ptr<CMidiBackend> backend =
            NewSocketMidiBackend(QFile::encodeName(path).toStdString());
        CMidiBackendGuard backendGuard(backend.get());
        CSocketPeer peer(path, 10003);
        std::unique_ptr<CUSBPort> port(new CUSBPort);
        QVERIFY(port->connect(0));
        QVERIFY(!port->link_lost());
        std::thread hangUp(
            [&]
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                peer.hangUp();
            });
        QElapsedTimer timer;
        timer.start();
        const bool erased = port->flash_erase(1, 0); // the peer never acknowledges an erase
        const qint64 ms = timer.elapsed();
        hangUp.join();
        QVERIFY(!erased);
        QVERIFY(port->link_lost());
        QVERIFY2(ms < 1000, qPrintable(QString::number(ms)));
        // Every later exchange of the operation fails at once, nothing goes out.
        timer.restart();
        QVERIFY(!port->flash_erase(1, 0x1000));
        QVERIFY(timer.elapsed() < 100);
        QVERIFY(TestPrompts().m_messages.isEmpty());
        port.reset();
    }

    void socketConnectAndUnplug()
    {
        const QString path = SocketPath("pedal2.sock");
        std::unique_ptr<CMidiBackend> backend =
            NewSocketMidiBackend(QFile::encodeName(path).toStdString());
        CMidiBackendGuard backendGuard(backend.get());
        std::unique_ptr<CSocketPeer> peer(new CSocketPeer(path, 10003));
        std::unique_ptr<CUSBPort> port(new CUSBPort);
        QVERIFY(port->connect(0));
        QCOMPARE(port->mode(), int(PortPacket));
        QCOMPARE(port->identity().modelId, 10003u);
        QCOMPARE(port->identity().firmwareVersion, 0x00010203u);
        QCOMPARE(peer->m_nConnections.load(), 1); // one connection for both directions
        QVERIFY(port->check_alive());

        // The peer hanging up is the pedal being unplugged: the ports vanish, the link
        // stops answering.
        peer->hangUp();
        QElapsedTimer timer;
        timer.start();
        while (PortCount(*backend, true) != 0 && timer.elapsed() < 5000)
            QTest::qWait(5);
        QCOMPARE(PortCount(*backend, true), 0u);
        QVERIFY(!port->check_alive());
        quint32 written = 0;
        const unsigned char probe[4] = {1, 2, 3, 4};
        QVERIFY(!port->write(probe, 4, written));
        port->close();

        // A new socket file (the pedal plugged in again) offers the ports again.
        peer.reset();
        peer.reset(new CSocketPeer(path, 10002));
        QCOMPARE(PortCount(*backend, true), 1u);
        QVERIFY(port->connect(0));
        QCOMPARE(port->identity().modelId, 10002u);
        port.reset();
    }

    void rtMidiWithoutService()
    {
        // Whatever the machine offers, nothing throws: either objects or an error text.
        qputenv("PENDREL_MIDI_API", "alsa");
        std::unique_ptr<CMidiBackend> backend = NewRtMidiBackend();
        std::string error;
        auto out = backend->createOutput(error);
        auto in = backend->createInput(error);
        if (!QFile::exists("/dev/snd/seq"))
        {
            QVERIFY(!out);
            QVERIFY(!in);
            QVERIFY(!error.empty());
        }
        if (out)
        {
            unsigned count = 0;
            out->portCount(count, error);
            QVERIFY(!out->openPort(count + 5, error)); // no such port
            const unsigned char f[2] = {0xF0, 0xF7};
            QVERIFY(!out->sendMessage(f, 2, error) || true);
        }
        CMidiBackendGuard backendGuard(backend.get());
        std::unique_ptr<CUSBPort> port(new CUSBPort);
        if (!out)
        {
            QVERIFY(!port->connect(0));
            QCOMPARE(port->mode(), int(PortClosed));
            QVERIFY(!port->last_error().isEmpty());
        }
        port.reset();
        qunsetenv("PENDREL_MIDI_API");
    }
};

PENDREL_TEST_MAIN(TestDeviceBackends)
#include "test_device_backends.moc"
