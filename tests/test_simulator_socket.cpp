// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// pendrel-pedal-sim as a program: serving a socket, one client at a time, keeping its
// flash in a file, cleaning up on SIGTERM.

#include "support/MidiBackendGuard.h"
#include "support/SimPackets.h"
#include "support/SimProcess.h"
#include "support/TestSupport.h"

#include "device/CUSBPort.h"
#include "device/MidiBackends.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <cstring>

#include <signal.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace SimPackets;

namespace
{
// A plain client socket, no program code involved.
class CClient
{
public:
    // Also runs when a failed QVERIFY returns early from a test, so the simulator still sees this
    // client hang up.
    ~CClient() { close(); }
    // Makes a new socket on each call. After a failure the descriptor stays open, so call close()
    // before trying again with the same object.
    bool connect(const QString &path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr;
        // Zeroing also supplies the terminating zero after a path shorter than sun_path, as the
        // copy below brings none.
        std::memset(&addr, 0, sizeof addr);
        addr.sun_family = AF_UNIX;
        const QByteArray p = path.toLocal8Bit();
        std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
        return ::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        // Makes a second close() harmless: the destructor after an explicit close() does nothing,
        // instead of closing a number that may since belong to another descriptor.
        m_fd = -1;
    }
    // True only if the kernel took every byte in one call. MSG_NOSIGNAL turns a write to a closed
    // connection into a plain failure; otherwise SIGPIPE would end the test program.
    bool send(const Bytes &bytes)
    {
        return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
    // Reads until a complete frame F0 .. F7 has arrived, or `ms` passed.
    Bytes frame(int ms = 2000)
    {
        Bytes got;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms)
        {
            pollfd pfd = {m_fd, POLLIN, 0};
            // Waits in steps of 20 ms so that the overall limit is looked at regularly. A timeout
            // or an error just leads to the next round.
            if (::poll(&pfd, 1, 20) <= 0)
                continue;
            uint8_t buffer[4096];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            // A hang-up ends the wait at once and returns what came so far, so an empty result
            // means either silence or a closed connection.
            if (n <= 0)
                break;
            got.insert(got.end(), buffer, buffer + n);
            // Only the first and last byte of everything received are looked at. Two replies
            // arriving together would come back as one, so the tests fetch one reply before asking
            // the same client's next question.
            if (got.size() >= 2 && got.front() == 0xF0 && got.back() == 0xF7)
                return got;
        }
        return got;
    }

private:
    int m_fd = -1;
};

} // namespace

// Each test starts its own simulator process, and those that serve a socket use their own file
// name in TestDir(), so a file left by one cannot pass for another's.
class TestSimulatorSocket : public QObject
{
    Q_OBJECT
private slots:
    void helpDescribesEveryOption()
    {
        QProcess process;
        process.start(SimProgramPath(), {"--help"});
        QVERIFY(process.waitForFinished(5000));
        QCOMPARE(process.exitCode(), 0);
        const QString help = QString::fromLocal8Bit(process.readAllStandardOutput());
        // The option itself is the failure message, so a failing run names the one that is missing
        // from the help.
        for (const char *option : {"--model", "--version", "--raw", "--socket", "--flash-file",
                                   "--latency-ms", "--bytes-per-ms", "--sector-size", "--help"})
            QVERIFY2(help.contains(QLatin1String(option)), option);
    }

    // Qt Test calls this first and then runs badArguments once per row. Each row has a single
    // defect and is otherwise complete, so the refusal can be put down to that defect.
    void badArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no model") << QStringList{"--socket", "/tmp/x"};
        QTest::newRow("no socket") << QStringList{"--model", "10002"};
        QTest::newRow("model not a number") << QStringList{"--model", "ten", "--socket", "/tmp/x"};
        // A version part takes one byte, as 1.2.3 becomes 0x00010203, so 255 is the largest that
        // fits.
        QTest::newRow("version part too big")
            << QStringList{"--model", "1", "--version", "1.256.0", "--socket", "/tmp/x"};
        QTest::newRow("unknown fault")
            << QStringList{"--model", "1", "--socket", "/tmp/x", "--fault", "melt"};
        // Operations count from 1: `power-cut@op:2` below hits the second write. Number 0 would
        // therefore name no operation.
        QTest::newRow("fault with a bad trigger")
            << QStringList{"--model", "1", "--socket", "/tmp/x", "--fault", "no-reply@op:0"};
        QTest::newRow("unknown option")
            << QStringList{"--model", "1", "--socket", "/tmp/x", "--fast"};
    }
    void badArguments()
    {
        QFETCH(QStringList, args);
        QProcess process;
        process.start(SimProgramPath(), args);
        QVERIFY(process.waitForFinished(5000));
        // Refusal means exit code 2 with a message on stderr; --help above ends with 0 and writes
        // to stdout.
        QCOMPARE(process.exitCode(), 2);
        QVERIFY(!process.readAllStandardError().isEmpty());
    }

    void servesTheSocketAndCleansUp()
    {
        const QString socketPath = TestDir() + "/pedal.sock";
        QProcess sim;
        QVERIFY(StartSim(sim, {"--model", "10002", "--version", "1.2.3", "--socket", socketPath},
                         socketPath));
        CClient client;
        QVERIFY(client.connect(socketPath));
        // Bytes before the frame and the frame in two writes: the stream is re-framed.
        QVERIFY(client.send({0x01, 0x02}));
        const Bytes status = Frame(StatusQuery());
        QVERIFY(client.send(Bytes(status.begin(), status.begin() + 4)));
        // Gives the simulator time to read the first four bytes alone. Without the pause both
        // writes could arrive in a single read, and joining a split frame would go untested.
        QTest::qWait(20);
        QVERIFY(client.send(Bytes(status.begin() + 4, status.end())));
        const Bytes reply = Unframe(client.frame());
        QCOMPARE(reply.size(), size_t(34));
        QCOMPARE(reply[2], uint8_t(0x11));

        // The reply carries 14 bytes, the 16 asked for and one more, 31 in all. The data thus
        // starts at offset 14 with the version from the command line, and the model number follows
        // at 18.
        QVERIFY(client.send(Frame(Read(0, 0x2180, 16))));
        const Bytes identity = Unframe(client.frame());
        QCOMPARE(identity.size(), size_t(31));
        QCOMPARE(GetLe(identity, 14, 4), 0x00010203u);
        QCOMPARE(GetLe(identity, 18, 4), 10002u);

        // A second client waits until the first hangs up.
        CClient second;
        // Connecting and sending succeed although nobody serves this client yet: the kernel queues
        // the connection and keeps the request.
        QVERIFY(second.connect(socketPath));
        QVERIFY(second.send(Frame(StatusQuery())));
        QVERIFY(second.frame(300).empty());
        client.close();
        // The request was not sent again; the answer is to the one queued before the first client
        // hung up.
        QCOMPARE(Unframe(second.frame()).size(), size_t(34));

        QVERIFY(StopSim(sim));
        QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.exitCode(), 0);
        // A listening Unix socket leaves its file behind unless it is removed, so the missing file
        // shows that the program cleaned up.
        QVERIFY(!QFileInfo::exists(socketPath));
    }

    void twoClientsAtOnce()
    {
        const QString socketPath = TestDir() + "/two.sock";
        QProcess sim;
        QVERIFY(StartSim(
            sim,
            {"--model", "10002", "--socket", socketPath, "--clients", "2", "--latency-ms", "30"},
            socketPath));
        CClient first, second, third;
        QVERIFY(first.connect(socketPath));
        QVERIFY(second.connect(socketPath));
        QVERIFY(third.connect(socketPath)); // waits in the queue: two places only
        // Both requests are in before either reply is due: each reply goes to its asker.
        QVERIFY(first.send(Frame(Read(0, 0x2180, 16))));
        QVERIFY(second.send(Frame(StatusQuery())));
        QVERIFY(third.send(Frame(StatusQuery())));
        QCOMPARE(Unframe(second.frame()).size(), size_t(34));
        const Bytes identity = Unframe(first.frame());
        QCOMPARE(identity.size(), size_t(31));
        QCOMPARE(GetLe(identity, 18, 4), 10002u);
        // The third request was sent before either reply was fetched, so the silence comes from
        // the limit of two clients, not from a late question.
        QVERIFY(third.frame(200).empty());

        // Both reach the same flash.
        QVERIFY(first.send(Frame(Erase(1, 0))));
        QVERIFY(!Unframe(first.frame()).empty());
        QVERIFY(first.send(Frame(Write(1, 0, {1, 2, 3, 4}))));
        QVERIFY(!Unframe(first.frame()).empty());
        QVERIFY(second.send(Frame(Read(1, 0, 4))));
        const Bytes read = Unframe(second.frame());
        QVERIFY(read.size() >= 4);
        // One byte follows the data in a read reply, so the four bytes read lie from end - 5 up to
        // end - 1.
        QCOMPARE(Bytes(read.end() - 5, read.end() - 1), (Bytes{1, 2, 3, 4}));

        first.close();
        QCOMPARE(Unframe(third.frame()).size(), size_t(34)); // a place came free
        QVERIFY(StopSim(sim));
    }

    void rawModeOverTheSocket()
    {
        const QString socketPath = TestDir() + "/raw.sock";
        QProcess sim;
        QVERIFY(StartSim(sim, {"--model", "10001", "--raw", "--socket", socketPath}, socketPath));
        CClient client;
        QVERIFY(client.connect(socketPath));
        QVERIFY(client.send(Frame(StatusQuery())));
        // In raw mode the status query that packet mode answers gets no reply, and it must not
        // disturb the register request that follows.
        QVERIFY(client.frame(200).empty());
        // The register value 0x11 comes back as two half bytes, 01 01, because the bytes inside
        // such a MIDI frame must stay below 0x80.
        QVERIFY(client.send(Frame({0x59, 0x17, 0x00, 0x00}, false)));
        // 10001 = 0x2711: register 0x17 holds 0x11.
        QCOMPARE(client.frame(), (Bytes{0xF0, 0x59, 0x17, 0x01, 0x01, 0xF7}));
        QVERIFY(StopSim(sim));
        QVERIFY(!QFileInfo::exists(socketPath));
    }

    void powerCutFromTheCommandLineAndReplug()
    {
        const QString socketPath = TestDir() + "/cut.sock";
        QProcess sim;
        QVERIFY(StartSim(sim,
                         {"--model", "10003", "--socket", socketPath, "--fault", "power-cut@op:2"},
                         socketPath));
        CClient client;
        QVERIFY(client.connect(socketPath));
        // Operation 1, which must succeed in full: the fault is set for operation 2, the write to
        // 0x200.
        QVERIFY(client.send(Frame(Write(1, 0x100, Bytes(8, 0x00)))));
        QCOMPARE(Unframe(client.frame()).size(), size_t(8));
        QVERIFY(client.send(Frame(Write(1, 0x200, Bytes(8, 0x00)))));
        QVERIFY(client.frame(200).empty()); // torn, and the power is gone
        QVERIFY(client.send(Frame(StatusQuery())));
        // The connection is still open, but a pedal without power answers nothing. Only the replug
        // below ends this state.
        QVERIFY(client.frame(200).empty());

        // SIGUSR1 replugs: the connection drops, the socket file comes back, power is on.
        ::kill(pid_t(sim.processId()), SIGUSR1);
        // Returns as soon as the hang-up arrives. Since a mere timeout would look the same, the
        // new connection below is what proves the replug.
        QVERIFY(client.frame(2000).empty()); // hung up
        QElapsedTimer timer;
        timer.start();
        CClient again;
        bool connected = false;
        // The socket file is missing for a while during a replug, so failed attempts are expected.
        // Each is closed before the next, because connect() would overwrite the old descriptor.
        while (!connected && timer.elapsed() < 3000)
        {
            QTest::qWait(50);
            connected = again.connect(socketPath);
            if (!connected)
                again.close();
        }
        QVERIFY(connected);
        QVERIFY(again.send(Frame(Read(1, 0x200, 8))));
        const Bytes torn = Unframe(again.frame());
        QCOMPARE(torn.size(), size_t(23));
        // The write of eight zeros stopped halfway: four bytes are programmed, the other four
        // still read ff as unwritten flash does. The half-done write has to survive the power cut
        // and the replug.
        QCOMPARE(Hex(Bytes(torn.begin() + 14, torn.end() - 1)),
                 QByteArray("00 00 00 00 ff ff ff ff"));
        QVERIFY(StopSim(sim));
    }

    void unplugFaultDropsTheClient()
    {
        const QString socketPath = TestDir() + "/unplug.sock";
        QProcess sim;
        QVERIFY(StartSim(
            sim, {"--model", "10003", "--socket", socketPath, "--fault", "unplug@next:status"},
            socketPath));
        CClient client;
        QVERIFY(client.connect(socketPath));
        QVERIFY(client.send(Frame(StatusQuery())));
        // The status query sets off the fault, so it gets no reply, and the wait ends early once
        // the connection drops.
        QVERIFY(client.frame(1000).empty());
        QElapsedTimer timer;
        timer.start();
        bool gone = false;
        // The file is away only for a short time, so it is polled every 5 ms. The assignment
        // inside the condition keeps the last result, and `gone` is true only if the absence was
        // really seen.
        while (timer.elapsed() < 2000 && !(gone = !QFileInfo::exists(socketPath)))
            QTest::qWait(5);
        QVERIFY(gone);
        // No SIGUSR1 is sent here: after this fault the simulator plugs itself in again.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socketPath), 3000);
        QVERIFY(StopSim(sim));
    }

    void programSeesThePedalGoAndComeBack()
    {
        const QString socketPath = TestDir() + "/program.sock";
        QProcess sim;
        QVERIFY(StartSim(sim, {"--model", "10003", "--version", "3.1.4", "--socket", socketPath},
                         socketPath));
        // Declared before the guard and the port, so it is destroyed after both of them.
        std::unique_ptr<CMidiBackend> backend = NewSocketMidiBackend(socketPath.toStdString());
        CMidiBackendGuard backendGuard(backend.get());
        {
            auto port = std::make_unique<CUSBPort>();
            // Port pair 0 means output 0 and input 0, as the pedal's ports are the first on this
            // backend.
            QVERIFY(port->connect(0));
            QCOMPARE(port->mode(), int(PortPacket));
            QCOMPARE(port->identity().firmwareVersion, 0x00030104u);
            QCOMPARE(port->identity().modelId, 10003u);

            ::kill(pid_t(sim.processId()), SIGUSR1); // pulled out and plugged in again
            // The signal is handled in the other process at its own pace, so the first checks may
            // still succeed; the macro repeats the call until one fails.
            QTRY_VERIFY_WITH_TIMEOUT(!port->check_alive(), 3000);
            port->close();
            std::string error;
            auto out = backend->createOutput(error);
            unsigned count = 0;
            // Polls until the one output is listed again, since connecting while the socket file
            // is missing would fail. The count is looked at only when portCount succeeded.
            QTRY_VERIFY_WITH_TIMEOUT(out->portCount(count, error) && count == 1, 3000);
            QVERIFY(port->connect(0));
            QVERIFY(port->check_alive());
            port->close();
        }
        QVERIFY(StopSim(sim));
    }

    void flashFileKeepsTheFlashBetweenRuns()
    {
        const QString socketPath = TestDir() + "/keep.sock";
        const QString flashPath = TestDir() + "/keep.flash";
        // A file left by an earlier run would end the wait below at once and could supply the
        // expected bytes.
        QFile::remove(flashPath);
        const QStringList args = {"--model",  "10003",        "--socket",
                                  socketPath, "--flash-file", flashPath};
        {
            QProcess sim;
            QVERIFY(StartSim(sim, args, socketPath));
            CClient client;
            QVERIFY(client.connect(socketPath));
            QVERIFY(client.send(Frame(Write(1, 0x1234, {0xDE, 0xAD}))));
            QCOMPARE(Unframe(client.frame()).size(), size_t(8));
            // Saved after the batch, before the program ends.
            QElapsedTimer timer;
            timer.start();
            while (!QFileInfo::exists(flashPath) && timer.elapsed() < 3000)
                QTest::qWait(20);
            // Checked while the simulator is still running, so a program that saved only on exit
            // would fail here.
            QVERIFY(QFileInfo::exists(flashPath));
            QVERIFY(StopSim(sim));
        }
        {
            // A new process with the same arguments: the flash file is the only place the two
            // bytes can come from.
            QProcess sim;
            QVERIFY(StartSim(sim, args, socketPath));
            CClient client;
            QVERIFY(client.connect(socketPath));
            // Reads one byte more than was written. The trailing ff shows that the neighbouring
            // byte came through the save and load unwritten.
            QVERIFY(client.send(Frame(Read(1, 0x1234, 3))));
            const Bytes reply = Unframe(client.frame());
            QCOMPARE(reply.size(), size_t(18));
            QCOMPARE(Hex(Bytes(reply.begin() + 14, reply.end() - 1)), QByteArray("de ad ff"));
            QVERIFY(StopSim(sim));
        }
    }

    void damagedFlashFileIsLeftAlone()
    {
        const QString socketPath = TestDir() + "/damaged.sock";
        const QString flashPath = TestDir() + "/damaged.flash";
        QFile file(flashPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a flash file");
        file.close();
        QProcess sim;
        // Started directly, not through StartSim, because the program is expected to end by itself
        // without serving a socket.
        sim.start(SimProgramPath(),
                  {"--model", "10003", "--socket", socketPath, "--flash-file", flashPath});
        QVERIFY(sim.waitForFinished(5000));
        QCOMPARE(sim.exitCode(), 2);
        QVERIFY(!QFileInfo::exists(socketPath));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The contents are compared, not just the file's presence, so replacing the damaged file
        // with an empty flash image would be noticed.
        QCOMPARE(file.readAll(), QByteArray("not a flash file"));
    }

    void refusesToReplaceAnOrdinaryFile()
    {
        const QString path = TestDir() + "/not-a-socket";
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep me");
        file.close();
        QProcess sim;
        // The file sits exactly where the socket should go. A leftover socket may be cleared away,
        // but other files must make the start fail with code 2 and keep their contents.
        sim.start(SimProgramPath(), {"--model", "10003", "--socket", path});
        QVERIFY(sim.waitForFinished(5000));
        QCOMPARE(sim.exitCode(), 2);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("keep me"));
    }
};

// As the Q_OBJECT class is defined in this .cpp, the moc output is included right after the main
// function.
PENDREL_TEST_MAIN(TestSimulatorSocket)
#include "test_simulator_socket.moc"
