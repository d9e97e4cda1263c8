// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// The MIDI transport: ring, framing and packing, frame reception, open/close/write/read.
#include "support/FakeMidi.h"
#include "support/MidiBackendGuard.h"
#include "support/PortTestAccess.h"
#include "support/TestSupport.h"

#include "base/CommonServices.h"
#include "device/CRingBuffer.h"
#include "device/CUSBPort.h"

#include <QElapsedTimer>
#include <QFile>
#include <optional>

#include <memory>
#include <random>

using fake::Bytes;
// Exercises the MIDI transport at two levels: CRingBuffer by itself, and CUSBPort on a fake
// backend that records what is sent and plays back frames. init builds a fresh fake, guard and
// closed port before each test, and cleanup takes them down in reverse order. Most port tests call
// Open, then put frames in with inject or queue a reply to the next write, and collect the payload
// through Read. On the wire a payload sits between F0 and F7, repacked into seven-bit bytes unless
// packing is turned off.
Q_DECLARE_METATYPE(Bytes)

namespace
{

// Empties the ring one byte at a time, so a comparison with its result checks both the content and
// the order, and leaves the ring empty for the next step.
Bytes Pop(CRingBuffer &ring)
{
    Bytes out;
    unsigned char c;
    while (ring.pop(c))
        out.push_back(c);
    return out;
}

// Consecutive values make a lost, repeated or swapped byte show up in a comparison. Range(10, 3)
// gives 0A 0B 0C; values past 255 wrap through the cast.
Bytes Range(int from, int count)
{
    Bytes b;
    for (int i = 0; i < count; ++i)
        b.push_back(static_cast<unsigned char>(from + i));
    return b;
}

// A log that cannot be opened counts as empty, so a caller can take its size before the first
// entry exists.
QByteArray ReadLog()
{
    QFile f(LogPath());
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

} // namespace

class TestDeviceTransport : public QObject
{
    Q_OBJECT

    std::unique_ptr<CFakeMidiBackend> m_fake;
    // Optional because the guard needs the fake of the current test and so can only be made in
    // init. The members are declared in the order they depend on each other: fake, guard, port.
    std::optional<CMidiBackendGuard> m_backendGuard;
    std::unique_ptr<CUSBPort> m_port;

    // Opens the pair on the fake and returns the port.
    CUSBPort &Open()
    {
        // QVERIFY returns from the enclosing function without a value, which a function returning
        // a reference cannot do, hence the lambda. A failed open is recorded as a test failure,
        // but Open still returns the port.
        [&] { QVERIFY(m_port->open(0, 1)); }();
        return *m_port;
    }
    // Reads one frame's payload and checks the buffer's bounds at once. The buffer has 16 guard
    // bytes of EE after the capacity; if one has changed, the result is DE AD, which matches none
    // of the expected payloads. A failed read gives an empty result, so pass ok where failure is
    // what the test expects.
    Bytes Read(quint32 capacity, quint32 timeout, bool *ok = nullptr)
    {
        Bytes buffer(capacity + 16, 0xEE);
        quint32 received = 12345;
        const bool result = m_port->read(buffer.data(), capacity, received, timeout);
        if (ok)
            *ok = result;
        if (!result)
            return Bytes();
        // Nothing beyond `capacity` may have been touched.
        for (quint32 i = capacity; i < capacity + 16; ++i)
            if (buffer[i] != 0xEE)
                return Bytes{0xDE, 0xAD};
        buffer.resize(received);
        return buffer;
    }

private slots:
    void init()
    {
        m_fake.reset(new CFakeMidiBackend);
        m_backendGuard.emplace(m_fake.get());
        m_port.reset(new CUSBPort);
        TestPrompts().clear();
    }
    void cleanup()
    {
        // The port goes first, while the backend it was opened on still exists; the guard follows
        // before the fake it was given is deleted.
        m_port.reset();
        m_backendGuard.reset();
        m_fake.reset();
    }

    // --- ring ---

    void ringWrapsAround()
    {
        CRingBuffer ring(16);
        // Ten bytes in and out move the position to 10 of 16, so that the next write has to wrap.
        ring.write(Range(0, 10).data(), 10);
        QCOMPARE(Pop(ring), Range(0, 10));
        ring.write(Range(10, 10).data(), 10); // 6 at the end, 4 at the start
        QCOMPARE(ring.available(), 10u);
        QCOMPARE(Pop(ring), Range(10, 10));
        QVERIFY(ring.empty());
        // The position is now 4, and 4 + 12 = 16. The three bytes written next show that the
        // position went back to the start.
        ring.write(Range(20, 12).data(), 12); // ends exactly at the capacity
        QCOMPARE(Pop(ring), Range(20, 12));
        ring.write(Range(40, 3).data(), 3);
        QCOMPARE(Pop(ring), Range(40, 3));
    }

    // A ring of 16 holds 15 bytes, since a completely full one could not be told from an empty
    // one. Of the 40 bytes 100 to 139, the last 15 stay, 125 to 139. The ring is moved off
    // position 0 first, so the oversized write does not start at the beginning.
    void ringKeepsTailOfOversizedMessage()
    {
        CRingBuffer ring(16);
        ring.write(Range(0, 5).data(), 5);
        Pop(ring);
        const Bytes big = Range(100, 40);
        ring.write(big.data(), 40);
        QCOMPARE(ring.available(), 15u);
        QCOMPARE(Pop(ring), Bytes(big.end() - 15, big.end()));
        // A message of exactly the capacity must not make the ring look empty either.
        ring.write(Range(0, 16).data(), 16);
        // One byte too many: the oldest, 0, is given up and 1 to 15 remain.
        QCOMPARE(Pop(ring), Range(1, 15));
    }

    void ringDiscardDropsUnread()
    {
        CRingBuffer ring(16);
        ring.write(Range(0, 7).data(), 7);
        ring.discard();
        QVERIFY(ring.empty());
        // Writing must still work after the discard, and none of the seven dropped bytes may come
        // back.
        ring.write(Range(9, 2).data(), 2);
        QCOMPARE(Pop(ring), Range(9, 2));
    }

    void ringWaitWakesOnData()
    {
        CRingBuffer ring(64);
        QElapsedTimer timer;
        timer.start();
        // With no data the wait has to last its full time and report false.
        QVERIFY(!ring.wait_for_data(5));
        QVERIFY(timer.elapsed() >= 5);

        std::thread writer(
            [&ring]
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                const unsigned char b = 0x42;
                ring.write(&b, 1);
            });
        timer.restart();
        QVERIFY(ring.wait_for_data(20000));
        QVERIFY(timer.elapsed() < 10000); // woken, not timed out
        // The thread must be joined before its object is destroyed, as destroying a joinable
        // std::thread ends the program.
        writer.join();
        unsigned char c = 0;
        QVERIFY(ring.pop(c));
        QCOMPARE(int(c), 0x42);
    }

    // --- packing ---

    void packing_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("status query")
            << QByteArray("00 59 11 00 00 00 FF") << QByteArray("F0 00 32 45 00 00 00 40 7F F7");
        // Bits are repacked lowest first. 01 02 is the number 0x0201: its low seven bits give 01,
        // the next seven 04, and the last two 00. Sixteen bits thus need three bytes on the wire.
        QTest::newRow("two bytes") << QByteArray("01 02") << QByteArray("F0 01 04 00 F7");
        QTest::newRow("one byte") << QByteArray("AB") << QByteArray("F0 2B 01 F7");
        QTest::newRow("nothing") << QByteArray("") << QByteArray("F0 F7");
        // Seven bytes are 56 bits and fill eight wire bytes exactly, with no padding.
        QTest::newRow("seven FF") << QByteArray("FF FF FF FF FF FF FF")
                                  << QByteArray("F0 7F 7F 7F 7F 7F 7F 7F 7F F7");
    }
    void packing()
    {
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, frame);
        CUSBPort &port = Open();
        const Bytes payload = fake::fromHex(data.constData());
        quint32 written = 99;
        QVERIFY(port.write(payload.data(), quint32(payload.size()), written));
        QCOMPARE(written, quint32(payload.size()));
        QCOMPARE(m_fake->sent().size(), size_t(1));
        QCOMPARE(fake::hex(m_fake->sent()[0]), frame);
    }

    void packUnpackRoundTrip()
    {
        CUSBPort &port = Open();
        // The fixed seed gives the same data on every run. The sizes lie on both sides of
        // multiples of seven, where the number of padding bits changes, and go up to 5135.
        std::mt19937 rng(7);
        for (int n : {1, 6, 7, 8, 13, 14, 15, 100, 1024, 5135})
        {
            Bytes data(static_cast<size_t>(n));
            for (auto &b : data)
                b = static_cast<unsigned char>(rng());
            quint32 written = 0;
            QVERIFY(port.write(data.data(), quint32(n), written));
            const Bytes sent = m_fake->sent().back();
            QCOMPARE(sent, fake::frame(data)); // same as the wire format written here
            // frame_length has to agree with what was really sent. Eight bytes are 64 bits, so ten
            // wire bytes, and twelve with F0 and F7.
            QCOMPARE(quint64(sent.size()), CMidiPort::frame_length(quint64(n), true));
            // Injected only after the write, because a write discards input that has not been
            // read.
            m_fake->inject({sent});
            QCOMPARE(Read(quint32(n) + 100, 1000), data);
        }
    }

    void largestWriteChunkFitsSendBuffer()
    {
        CUSBPort &port = Open();
        Bytes data(5135, 0x5A);
        quint32 written = 0;
        QVERIFY(port.write(data.data(), 5135, written));
        // 5135 bytes are 41080 bits, which need 5869 wire bytes; F0 and F7 make 5871.
        QCOMPARE(m_fake->sent().back().size(), size_t(5871));
        // A payload whose frame would pass 51200 bytes is refused, not written past the buffer.
        Bytes huge(44800, 1);
        // 44800 bytes pack into exactly 51200, so it is the two framing bytes that take this one
        // over the limit. The refusal sets written to 0, leaves an error text and sends nothing.
        QVERIFY(!port.write(huge.data(), quint32(huge.size()), written));
        QCOMPARE(written, 0u);
        QVERIFY(!port.last_error().isEmpty());
        QCOMPARE(m_fake->sent().size(), size_t(1));
    }

    // Without packing the payload goes between F0 and F7 as it is. The 85 in the reply shows that
    // bytes with the top bit set also come in unaltered.
    void rawModeUnchanged()
    {
        CUSBPort &port = Open();
        CUSBPortTestAccess::SetPacked(port, false);
        const Bytes data = fake::bytes({0x59, 0x21, 0x00, 0x21});
        quint32 written = 0;
        QVERIFY(port.write(data.data(), 4, written));
        QCOMPARE(fake::hex(m_fake->sent().back()), QByteArray("F0 59 21 00 21 F7"));
        m_fake->inject({fake::bytes({0xF0, 0x01, 0x85, 0x7F, 0xF7})});
        QCOMPARE(Read(16, 500), fake::bytes({0x01, 0x85, 0x7F}));
    }

    // --- reception ---

    void framesSplitAcrossCallbacks_data()
    {
        QTest::addColumn<int>("pieceSize");
        QTest::newRow("1") << 1;
        QTest::newRow("3") << 3;
        QTest::newRow("64") << 64;
    }
    void framesSplitAcrossCallbacks()
    {
        QFETCH(int, pieceSize);
        Open();
        const Bytes data = Range(0, 200);
        // The 200 bytes make a frame of 231, so the pieces of 64 end in a shorter one, and a read
        // has to gather one frame from several callbacks.
        m_fake->inject(fake::split(fake::frame(data), size_t(pieceSize)));
        QCOMPARE(Read(1024, 1000), data);
    }

    void bytesBeforeFrameDropped()
    {
        Open();
        // The noise holds an F7 of its own: an end byte with no F0 before it must not count as a
        // frame.
        Bytes noise = fake::bytes({0x12, 0x34, 0xF7, 0x90, 0x40});
        const Bytes a = Range(1, 9), b = Range(50, 3);
        Bytes stream = noise;
        for (const Bytes &f : {fake::frame(a), fake::frame(b)})
            stream.insert(stream.end(), f.begin(), f.end());
        m_fake->inject({stream});
        QCOMPARE(Read(64, 500), a);
        QCOMPARE(Read(64, 500), b);
    }

    void frameLongerThanCapacity()
    {
        Open();
        const Bytes a = Range(0, 20), b = Range(100, 5);
        Bytes stream = fake::frame(a);
        const Bytes fb = fake::frame(b);
        stream.insert(stream.end(), fb.begin(), fb.end());
        m_fake->inject({stream});
        // A full buffer ends the read as a success with the first four bytes, not as an error.
        QCOMPARE(Read(4, 500), Range(0, 4));
        // The rest of the long frame is dropped on the way to the next F0.
        QCOMPARE(Read(64, 500), b);
    }

    void messageLongerThanRing()
    {
        Open();
        // One callback message longer than the whole ring: no write out of bounds, and the
        // frame after it is read normally.
        Bytes big{0xF0};
        big.insert(big.end(), 60000, 0x11);
        big.push_back(0xF7);
        m_fake->inject({big});
        m_fake->drain();
        // What was kept of it has lost its F0: the reader drops it all and times out.
        bool ok = true;
        Read(64, 5, &ok);
        QVERIFY(!ok);
        const Bytes b = Range(7, 11);
        m_fake->inject({fake::frame(b)});
        QCOMPARE(Read(64, 500), b);
    }

    // A frame without its F7 is not an error: the read waits out its 30 ms and then succeeds with
    // the ten bytes it has.
    void cutFrameYieldsBytesSoFar()
    {
        Open();
        Bytes f = fake::frame(Range(0, 10));
        f.pop_back(); // no F7
        m_fake->inject({f});
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(Read(64, 30), Range(0, 10));
        QVERIFY(timer.elapsed() >= 30);
    }

    // A time-out of 0 fails even though a whole frame is waiting, and must not use up any of it.
    void readTimeoutZero()
    {
        Open();
        m_fake->inject({fake::frame(Range(0, 3))});
        m_fake->drain();
        bool ok = true;
        Read(16, 0, &ok);
        QVERIFY(!ok);
        QCOMPARE(Read(16, 100), Range(0, 3)); // still there
    }

    void readNothingTimesOut()
    {
        Open();
        QElapsedTimer timer;
        timer.start();
        bool ok = true;
        Read(16, 40, &ok);
        QVERIFY(!ok);
        QVERIFY(timer.elapsed() >= 40);
        QVERIFY(timer.elapsed() < 2000);
    }

    // The reply comes after 30 ms against a time-out of 20 s. The upper bound of 10 s tells a read
    // that ends on the F7 from one that waits out its time.
    void replyTakenWhenItArrives()
    {
        CUSBPort &port = Open();
        m_fake->m_latency = std::chrono::milliseconds(30);
        m_fake->queueReply({fake::frame(Range(0, 8))});
        quint32 written = 0;
        QVERIFY(port.write(Range(0, 3).data(), 3, written));
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(Read(64, 20000), Range(0, 8));
        QVERIFY(timer.elapsed() < 10000);
    }

    // The late answer has to be in the ring before the write, as it is the write that clears it.
    // Otherwise the read would take it for the reply to the new request.
    void writeDropsLateAnswer()
    {
        CUSBPort &port = Open();
        m_fake->inject({fake::frame(Range(0, 5))}); // late answer to an earlier request
        m_fake->drain();
        m_fake->queueReply({fake::frame(Range(60, 4))});
        quint32 written = 0;
        QVERIFY(port.write(Range(0, 3).data(), 3, written));
        QCOMPARE(Read(64, 1000), Range(60, 4));
    }

    // --- open / close / write / read ---

    void openRefusesModeAboveTwo()
    {
        QVERIFY(!m_port->open(0, 3));
        // The mode is checked before the backend is asked for anything, so nothing was created.
        QCOMPARE(m_fake->createCount(), 0);
        QCOMPARE(m_port->mode(), int(PortClosed));
    }

    void openReopensOnSameObjects()
    {
        m_fake->m_outputNames = {"A", "B"};
        m_fake->m_inputNames = {"A", "B"};
        QVERIFY(m_port->open((1u << 16) | 1u, 2));
        QCOMPARE(m_port->mode(), int(PortPacket));
        QVERIFY(m_port->packed());
        QVERIFY(m_port->open(0, 1));
        // Two opens make four port openings but only two objects, so the second open reused those
        // of the first.
        QCOMPARE(m_fake->createCount(), 2);
        QCOMPARE(m_fake->openCount(), 4);
        m_port->close();
        QCOMPARE(m_port->mode(), int(PortClosed));
        QVERIFY(!m_fake->inputOpen());
        QVERIFY(!m_fake->outputOpen());
    }

    void openFailureLogsAndCloses()
    {
        m_fake->m_inputNames.clear(); // output opens, input does not
        const QByteArray before = ReadLog();
        QVERIFY(!m_port->open(0, 1));
        QCOMPARE(m_port->mode(), int(PortClosed));
        QCOMPARE(m_port->last_error(), QByteArray("fake: invalid input port"));
        // The output had already opened when the input failed, and must not stay open.
        QVERIFY(!m_fake->outputOpen());
        QVERIFY(ReadLog()
                    .mid(before.size())
                    .contains("CUSBPort::open failed=fake: invalid input port"));
    }

    void noMidiService()
    {
        m_fake->m_createError = "ALSA: no sequencer";
        QVERIFY(!m_port->open(0, 1));
        QCOMPARE(m_port->last_error(), QByteArray("ALSA: no sequencer"));
        QVERIFY(!m_port->connect(0));
        QCOMPARE(m_port->mode(), int(PortClosed));
    }

    // A closed port returns before it touches the count, unlike a failed send, which sets it to 0.
    // The 77 tells the two apart.
    void closedPortRefuses()
    {
        quint32 written = 77, received = 77;
        unsigned char buf[8] = {};
        QVERIFY(!m_port->write(buf, 4, written));
        QCOMPARE(written, 77u); // untouched
        QVERIFY(!m_port->read(buf, 8, received, 10));
        QCOMPARE(received, 77u);
        QVERIFY(m_fake->sent().empty());
    }

    void sendFailure()
    {
        CUSBPort &port = Open();
        m_fake->m_sendError = "fake: device gone";
        quint32 written = 77;
        QVERIFY(!port.write(Range(0, 4).data(), 4, written));
        QCOMPARE(written, 0u);
        QCOMPARE(port.last_error(), QByteArray("fake: device gone"));
        // With the output closed underneath, the write fails too.
        m_fake->m_sendError.clear();
        CUSBPortTestAccess::CloseOutput(port);
        QVERIFY(!port.write(Range(0, 4).data(), 4, written));
        QCOMPARE(written, 0u);
    }
};

// Supplies the program's main; the moc include after it is needed because the Q_OBJECT class is
// defined in a source file.
PENDREL_TEST_MAIN(TestDeviceTransport)
#include "test_device_transport.moc"
