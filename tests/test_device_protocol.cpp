// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// The command protocol over a scripted fake backend: packet layouts, chunking, every check
// of a reply with its message, connect in packet and raw mode, check_alive.
#include "support/FakeMidi.h"
#include "support/MidiBackendGuard.h"
#include "support/PortTestAccess.h"
#include "support/TestSupport.h"

#include "base/CEventBase.h"
#include "base/CommonServices.h"
#include "device/CUSBPort.h"

#include <QElapsedTimer>
#include <QFile>
#include <optional>

#include <functional>
#include <memory>

using fake::Bytes;
// Lets Qt Test carry Bytes as a column type, as the reply tables of the status and acknowledgement
// tests do.
Q_DECLARE_METATYPE(Bytes)

namespace
{

// An unreadable log gives an empty array. The log grows from test to test, so a caller notes the
// size first and looks at what was added.
QByteArray ReadLog()
{
    QFile f(LogPath());
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// Reads a little-endian number of the given width: the bytes 80 21 00 00 give 0x2180. The caller
// makes sure that offset + width lies within the packet.
quint32 Le(const Bytes &b, size_t offset, int width)
{
    quint32 v = 0;
    for (int i = 0; i < width; ++i)
        v |= quint32(b[offset + size_t(i)]) << (8 * i);
    return v;
}

// i * 31 alone repeats every 256 bytes in its low byte, so i >> 8 is mixed in: with seed 3, index
// 0 gives 3 and index 256 gives 2. Data copied from a wrong offset therefore shows up.
Bytes Pattern(size_t n, unsigned seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<unsigned char>((i * 31 + seed) ^ (i >> 8));
    return b;
}

// Records the progress events posted by flash_write.
class CProgressSink : public QObject
{
public:
    QList<QPair<qint64, qint64>> m_events;
    int m_nOther = 0;
    bool event(QEvent *e) override
    {
        // The type is checked before the cast, because the current and total counts exist only in
        // CEventBase.
        if (e->type() == QEvent::Type(kProgressEventType))
        {
            auto *p = static_cast<CEventBase *>(e);
            m_events << qMakePair(p->m_nCurrent, p->m_nTotal);
            return true;
        }
        // Plain user events are markers posted by the tests; counting them shows whether the event
        // loop ran in the meantime.
        if (e->type() == QEvent::User)
        {
            ++m_nOther;
            return true;
        }
        return QObject::event(e);
    }
};

} // namespace

// Runs a CUSBPort against a fake MIDI backend. A frame the port sends reaches the responder set in
// init, which unpacks it, hands the packet to the script in m_pedal, and returns the framed reply
// whole or in pieces. Tests then look at three things: the port's result, the frames the fake
// recorded, and the messages collected by TestPrompts. The raw mode and loopback tests replace the
// responder itself, because they work on frames that the packet script does not cover.
class TestDeviceProtocol : public QObject
{
    Q_OBJECT

    std::unique_ptr<CFakeMidiBackend> m_fake;
    std::optional<CMidiBackendGuard> m_backendGuard;
    std::unique_ptr<CUSBPort> m_port;
    // Request packet (unpacked) -> reply packet; empty = no reply.
    std::function<Bytes(const Bytes &)> m_pedal;
    size_t m_nPiece = 0; // split replies into pieces of this size (0 = whole)
    bool m_bRawPedal = false;

    // May be called again in the middle of a test, since the responder looks at m_pedal anew for
    // each frame. Passing nullptr makes the pedal silent.
    void Script(std::function<Bytes(const Bytes &)> pedal) { m_pedal = std::move(pedal); }

    CUSBPort &Open()
    {
        // QVERIFY contains a bare return, which does not compile in a function that returns a
        // reference, so it sits in a lambda. A failed open is recorded as a test failure, yet the
        // port is still returned.
        [&] { QVERIFY(m_port->open(0, 1)); }();
        return *m_port;
    }
    // The request packets sent since the last call, unpacked.
    std::vector<Bytes> Requests(bool packed = true)
    {
        std::vector<Bytes> out;
        for (const Bytes &f : m_fake->sent())
            out.push_back(fake::unframe(f, packed));
        m_fake->clearSent();
        return out;
    }
    QStringList Messages() { return TestPrompts().m_messages; }

private slots:
    // Qt Test runs this before every test and every data row, on one and the same object, so
    // members changed by the last test have to be set back here.
    void init()
    {
        m_fake.reset(new CFakeMidiBackend);
        m_fake->m_responder = [this](const Bytes &sent) -> CFakeMidiBackend::Pieces
        {
            // Frames of two bytes or fewer are taken as unpacked.
            const bool packed = sent.size() > 2 && !m_bRawPedal;
            const Bytes request = fake::unframe(sent, packed);
            // Without a script the pedal is silent, and an operation that waits for a reply runs
            // into its time limit.
            if (!m_pedal)
                return {};
            const Bytes reply = m_pedal(request);
            if (reply.empty())
                return {};
            const Bytes f = fake::frame(reply, packed);
            if (m_nPiece)
                return fake::split(f, m_nPiece);
            return {f};
        };
        // Installed before the port is created, so that whenever the port asks for a backend it
        // finds the fake.
        m_backendGuard.emplace(m_fake.get());
        m_port.reset(new CUSBPort);
        m_pedal = nullptr;
        m_nPiece = 0;
        m_bRawPedal = false;
        TestPrompts().clear();
    }
    // Takes things down in reverse: the port while its backend still exists, then the guard that
    // points to the fake, then the fake.
    void cleanup()
    {
        m_port.reset();
        m_backendGuard.reset();
        m_fake.reset();
    }

    // --- layouts ---

    void constructionState()
    {
        QCOMPARE(m_port->mode(), int(PortClosed));
        // All ones stands for a value that has not been read from a pedal.
        QCOMPARE(m_port->identity().firmwareVersion, 0xFFFFFFFFu);
        QCOMPARE(m_port->identity().modelId, 0xFFFFFFFFu);
        QCOMPARE(m_port->identity().identity3, 0xFFFFFFFFu);
        QVERIFY(m_port->last_error().isEmpty());
    }

    void packetLayouts_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<QByteArray>("packet");
        // The packet is 00 59, the type, a three-byte little-endian payload length, the payload,
        // and a check byte. The check byte is the complement of the payload's sum: with no payload
        // the sum is 0, which gives FF.
        QTest::newRow("status") << 0 << QByteArray("00 59 11 00 00 00 FF");
        // Payload of 5 bytes: flash type 01, then the address with its low byte first. The sum is
        // 01 + 10 = 11 hex, and its complement is EE.
        QTest::newRow("erase 1 @0x1000") << 1 << QByteArray("00 59 21 05 00 00 01 00 10 00 00 EE");
        QTest::newRow("write 1 @0x12345678 AA BB CC")
            << 2 << QByteArray("00 59 22 0B 00 00 01 78 56 34 12 03 00 00 AA BB CC B6");
        // In a read or write the count takes three bytes, here 10 00 00 for 16 bytes.
        QTest::newRow("read 0 @0x2180 x16")
            << 3 << QByteArray("00 59 23 08 00 00 00 80 21 00 00 10 00 00 4E");
        // In a checksum query the count takes four bytes, 00 00 01 00 for 0x10000, which brings
        // the payload to 9 bytes.
        QTest::newRow("checksum 2 @0x40000 x0x10000")
            << 4 << QByteArray("00 59 24 09 00 00 02 00 00 04 00 00 00 01 00 F8");
    }
    void packetLayouts()
    {
        QFETCH(int, op);
        QFETCH(QByteArray, packet);
        CUSBPort &port = Open();
        // No replies: the operations fail, but only the request matters here. Time-outs are
        // kept short by answering with a non-matching acknowledgement.
        Script([](const Bytes &req) { return fake::ack(req[2] == 0x22 ? 0 : 1); });
        unsigned char buf[16];
        const Bytes data = fake::bytes({0xAA, 0xBB, 0xCC});
        switch (op)
        {
        case 0:
            port.query_status(5);
            break;
        case 1:
            port.flash_erase(1, 0x1000);
            break;
        case 2:
            port.flash_write(1, 0x12345678, data.data(), 3, nullptr);
            break;
        case 3:
            port.flash_read(0, 0x2180, buf, 16);
            break;
        // The query is sent only after the data was written. That is why the script answers a
        // write (0x22) with status 0 and other requests with 1.
        case 4:
            port.flash_write_verify(2, 0x40000, Pattern(0x10000, 1).data(), 0x10000, nullptr);
            break;
        }
        std::vector<Bytes> requests = Requests();
        QVERIFY(!requests.empty());
        // The last request is the one to compare, as the checksum case sends its write chunks
        // first.
        QCOMPARE(fake::hex(requests.back()), packet);
    }

    // --- chunking ---

    void writeChunks_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("withReceiver");
        QTest::addColumn<QList<int>>("chunks");
        // A write chunk holds at most 5120 data bytes, so one byte more starts a second chunk.
        QTest::newRow("5121") << 5121 << true << QList<int>{5120, 1};
        QTest::newRow("5120") << 5120 << true << QList<int>{5120};
        QTest::newRow("12000 no receiver") << 12000 << false << QList<int>{5120, 5120, 1760};
        // Writing nothing succeeds without a request to the pedal.
        QTest::newRow("0") << 0 << true << QList<int>{};
    }
    void writeChunks()
    {
        QFETCH(int, length);
        QFETCH(bool, withReceiver);
        QFETCH(QList<int>, chunks);
        CUSBPort &port = Open();
        Script([](const Bytes &) { return fake::ack(0); });
        const Bytes data = Pattern(size_t(length), 3);
        CProgressSink sink;
        // A pending event shows that events are processed after each chunk.
        QCoreApplication::postEvent(&sink, new QEvent(QEvent::User));
        QVERIFY(port.flash_write(1, 0x40000, data.data(), quint32(length),
                                 withReceiver ? &sink : nullptr));
        const std::vector<Bytes> requests = Requests();
        QCOMPARE(int(requests.size()), chunks.size());
        quint32 address = 0x40000;
        size_t offset = 0;
        // Rebuilds each expected packet from its own address and slice of the data. For 12000
        // bytes the addresses are 0x40000, 0x41400 and 0x42800.
        for (int k = 0; k < chunks.size(); ++k)
        {
            const int n = chunks[k];
            Bytes payload{0x01};
            fake::put32(payload, address);
            fake::put32(payload, quint32(n), 3);
            payload.insert(payload.end(), data.begin() + long(offset),
                           data.begin() + long(offset) + n);
            QCOMPARE(requests[size_t(k)], fake::packet(0x22, payload));
            address += quint32(n);
            offset += size_t(n);
        }
        // The marker is delivered even in the row without a receiver, so events are processed
        // whether or not somebody listens for progress. With no chunks there is no occasion to
        // process them.
        QCOMPARE(sink.m_nOther, chunks.isEmpty() ? 0 : 1);
        QList<QPair<qint64, qint64>> expected;
        if (withReceiver)
            for (int k = 1; k <= chunks.size(); ++k)
                expected << qMakePair(qint64(k), qint64(chunks.size()));
        // No events are run by the test itself, so the last progress event must also have been
        // delivered before flash_write returned.
        QCOMPARE(sink.m_events, expected);
    }

    void writeStopsAtFailedChunk()
    {
        CUSBPort &port = Open();
        int count = 0;
        // Accepts the first chunk and refuses the second.
        Script([&count](const Bytes &) { return fake::ack(++count == 2 ? 1 : 0); });
        CProgressSink sink;
        const Bytes data = Pattern(15000, 5);
        QVERIFY(!port.flash_write(1, 0, data.data(), 15000, &sink));
        // 15000 bytes would need three chunks; after the refusal the third is not sent.
        QCOMPARE(Requests().size(), size_t(2));
        // Delivers what is still queued, so that a progress event posted for the failed chunk
        // would be counted too.
        QCoreApplication::sendPostedEvents(&sink);
        QCOMPARE(sink.m_events.size(), 1);
        QVERIFY(Messages().isEmpty());
    }

    // The callback form reports each chunk to the caller and leaves the event loop alone:
    // only a caller that wants the window kept alive runs events.
    void writeProgressCallback()
    {
        CUSBPort &port = Open();
        Script([](const Bytes &) { return fake::ack(0); });
        const Bytes data = Pattern(12000, 4);
        CProgressSink sink;
        // A marker left in the queue: if either write below ran the event loop, the sink would
        // count it.
        QCoreApplication::postEvent(&sink, new QEvent(QEvent::User));
        QList<QPair<qint64, qint64>> heard;
        QVERIFY(port.flash_write(1, 0, data.data(), 12000,
                                 [&heard](qint64 done, qint64 total)
                                 { heard << qMakePair(done, total); }));
        QCOMPARE(heard, (QList<QPair<qint64, qint64>>{{1, 3}, {2, 3}, {3, 3}}));
        // Leaving out the last argument must not run events either.
        QVERIFY(port.flash_write(1, 0, data.data(), 12000));
        QCOMPARE(sink.m_nOther, 0);
        // Proves that the marker was still waiting, and so that the zero above means something.
        QCoreApplication::sendPostedEvents(&sink);
        QCOMPARE(sink.m_nOther, 1);
    }

    void readChunks_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<QList<int>>("chunks");
        // A read chunk asks for at most 1009 bytes. With the 15 bytes around the data, such a
        // reply is 1024 bytes long.
        QTest::newRow("2018") << 2018 << QList<int>{1009, 1009};
        QTest::newRow("1010") << 1010 << QList<int>{1009, 1};
        QTest::newRow("1") << 1 << QList<int>{1};
        QTest::newRow("0") << 0 << QList<int>{};
    }
    void readChunks()
    {
        QFETCH(int, length);
        QFETCH(QList<int>, chunks);
        CUSBPort &port = Open();
        const Bytes flash = Pattern(0x3000, 9);
        m_nPiece = 100; // replies arrive in pieces
        Script(
            [&flash](const Bytes &req)
            {
                // In a request the address starts at byte 7, behind the six header bytes and the
                // flash type, and the three-byte count follows at 11.
                const quint32 address = Le(req, 7, 4), n = Le(req, 11, 3);
                // The pattern's first byte stands for address 0x100, so the second chunk, at 0x100
                // + 1009, is taken from index 1009.
                return fake::readReply(
                    req[6], address,
                    Bytes(flash.begin() + address - 0x100, flash.begin() + address - 0x100 + n));
            });
        // Eight spare bytes behind the destination show whether a read writes past the requested
        // length.
        Bytes dest(size_t(length) + 8, 0xEE);
        QVERIFY(port.flash_read(1, 0x100, dest.data(), quint32(length)));
        QCOMPARE(Bytes(dest.begin(), dest.begin() + length),
                 Bytes(flash.begin(), flash.begin() + length));
        QCOMPARE(Bytes(dest.begin() + length, dest.end()), Bytes(8, 0xEE));
        const std::vector<Bytes> requests = Requests();
        QCOMPARE(int(requests.size()), chunks.size());
        quint32 address = 0x100;
        for (int k = 0; k < chunks.size(); ++k)
        {
            Bytes payload{0x01};
            fake::put32(payload, address);
            fake::put32(payload, quint32(chunks[k]), 3);
            QCOMPARE(requests[size_t(k)], fake::packet(0x23, payload));
            address += quint32(chunks[k]);
        }
    }

    // --- rejections ---

    void statusRejections_data()
    {
        QTest::addColumn<Bytes>("reply");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("message");
        Bytes good = fake::statusReply();
        QTest::newRow("good") << good << true << QString();
        // 30 of the 34 bytes of a status reply. This length error carries no byte counts, unlike
        // the one for a length field that promises too much.
        Bytes shortReply(good.begin(), good.begin() + 30);
        QTest::newRow("short") << shortReply << false << "Data length error";
        Bytes wrongType = good;
        wrongType[2] = 0x12;
        QTest::newRow("type") << wrongType << false << "Cmd type error";
        Bytes badSum = good;
        const int inPacket = badSum[33];
        // XOR with a value other than zero is certain to change the byte. The one the port
        // computes is still the one the good reply carried.
        badSum[33] = static_cast<unsigned char>(inPacket ^ 0x5A);
        QTest::newRow("checksum") << badSum << false
                                  << QString::asprintf("Checksum错误,算出来是%.2X, 包内校验是%.2X",
                                                       inPacket, inPacket ^ 0x5A);
        Bytes lengthPastEnd = good;
        // The length field counts the payload alone. Seven more bytes surround it, so 40 asks for
        // 47.
        lengthPastEnd[3] = 40;
        QTest::newRow("L past the bytes received")
            << lengthPastEnd << false << "Data length error,need 47 bytes,got 34 bytes";
        Bytes zeroLength = good;
        zeroLength[3] = 0;
        zeroLength[33] ^= 0xFF; // not looked at when L is 0
        QTest::newRow("L zero, no check") << zeroLength << true << QString();
        // Silence makes the query fail without a message to the user.
        QTest::newRow("no reply") << Bytes() << false << QString();
    }
    void statusRejections()
    {
        QFETCH(Bytes, reply);
        QFETCH(bool, accepted);
        QFETCH(QString, message);
        CUSBPort &port = Open();
        Script([&reply](const Bytes &) { return reply; });
        QCOMPARE(port.query_status(20), accepted);
        // An empty message column means that nothing may be shown at all, not that an empty
        // message is shown.
        QCOMPARE(Messages(), message.isEmpty() ? QStringList() : QStringList{message});
    }

    void checksumMessageText()
    {
        // Exact format: two upper-case hex digits each, computed value first.
        CUSBPort &port = Open();
        Bytes reply = fake::statusReply();
        const unsigned char computed = reply[33];
        // A value below 0x10 shows that the leading zero is printed.
        reply[33] = 0x0A;
        Script([&reply](const Bytes &) { return reply; });
        QVERIFY(!port.query_status(20));
        QCOMPARE(Messages(), QStringList{QString::asprintf(
                                 "Checksum错误,算出来是%.2X, 包内校验是0A", computed)});
    }

    void ackRejections_data()
    {
        QTest::addColumn<Bytes>("reply");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("message");
        QTest::newRow("good") << fake::ack(0) << true << QString();
        // A refusal by the pedal is reported through the return value and not as a message, and
        // the same holds for a reply of another type.
        QTest::newRow("status 1") << fake::ack(1) << false << QString();
        Bytes wrongType = fake::ack(0);
        wrongType[2] = 0x22;
        QTest::newRow("type") << wrongType << false << QString();
        Bytes shortAck = fake::ack(0);
        // An acknowledgement is 8 bytes long; one byte less is reported with both counts.
        shortAck.pop_back();
        QTest::newRow("7 bytes") << shortAck << false << "读取回复码长度错误,需要8字节,收到7字节";
    }
    void ackRejections()
    {
        QFETCH(Bytes, reply);
        QFETCH(bool, accepted);
        QFETCH(QString, message);
        CUSBPort &port = Open();
        Script([&reply](const Bytes &) { return reply; });
        QCOMPARE(port.flash_erase(1, 0x20000), accepted);
        QCOMPARE(Messages(), message.isEmpty() ? QStringList() : QStringList{message});
    }

    void readRejections_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("type") << 0 << QString();
        // 100 data bytes and the 15 around them make 115.
        QTest::newRow("short") << 1 << "Data length error,need 115 bytes,got 114 bytes";
        // The two values depend on the data, so the test fills them in once it knows the check
        // byte.
        QTest::newRow("checksum") << 2 << "Checksum错误,算出来是%1, 包内校验是%2";
        QTest::newRow("other address") << 3 << QString();
        QTest::newRow("other count") << 4 << QString();
        QTest::newRow("other flash type") << 5 << QString();
    }
    void readRejections()
    {
        QFETCH(int, fault);
        QFETCH(QString, message);
        CUSBPort &port = Open();
        const Bytes data = Pattern(100, 4);
        // Starts from a reply that would be accepted, so the single fault put in below is what
        // makes the read fail.
        Bytes reply = fake::readReply(1, 0x800, data);
        switch (fault)
        {
        case 0:
            reply[2] = 0x24;
            break;
        case 1:
            // Takes a byte out of the middle while the header goes on promising 100 data bytes.
            reply.erase(reply.begin() + 20);
            break;
        case 2:
        {
            const unsigned char sum = reply.back();
            // The cast wraps FF to 00, and the mask in the expected text does the same.
            reply.back() = static_cast<unsigned char>(sum + 1);
            message = message.arg(QString::asprintf("%.2X", sum),
                                  QString::asprintf("%.2X", (sum + 1) & 0xFF));
            break;
        }
        case 3:
        {
            // A well-formed packet with a correct check byte, for an address one byte off. Only
            // comparing the echoed address with the request can reject it.
            Bytes shifted = fake::readReply(1, 0x801, data);
            reply = shifted;
            break;
        }
        case 4:
        {
            // Consistent packet, but the echoed count differs from the request.
            Bytes payload{0x01};
            fake::put32(payload, 0x800);
            fake::put32(payload, 99, 3);
            payload.insert(payload.end(), data.begin(), data.end());
            reply = fake::packet(0x23, payload);
            break;
        }
        case 5:
            reply = fake::readReply(0, 0x800, data);
            break;
        }
        Script([&reply](const Bytes &) { return reply; });
        // Taken before the read, because earlier tests may have written the same line.
        const QByteArray logBefore = ReadLog();
        Bytes dest(120, 0xEE);
        QVERIFY(!port.flash_read(1, 0x800, dest.data(), 100));
        QCOMPARE(Messages(), message.isEmpty() ? QStringList() : QStringList{message});
        QVERIFY(ReadLog().mid(logBefore.size()).contains("CUSBConnect::flash_read failed"));
        if (fault >= 3)
            QCOMPARE(dest, Bytes(120, 0xEE)); // nothing copied from a wrong echo
    }

    void verifyResults_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("message");
        // Result 1 means written and verified, 3 that the pedal's sum differs, 0 that the write
        // failed, and 4 that the reply to the query was not usable.
        QTest::newRow("verified") << 0 << 1 << QString();
        QTest::newRow("sum differs") << 1 << 3 << QString();
        QTest::newRow("write fails") << 2 << 0 << QString();
        QTest::newRow("wrong reply type") << 3 << 4 << QString();
        QTest::newRow("short sum reply")
            << 4 << 4 << "Data length error,need 18 bytes,got 17 bytes";
        QTest::newRow("sum reply checksum") << 5 << 4 << "Checksum";
    }
    void verifyResults()
    {
        QFETCH(int, fault);
        QFETCH(int, result);
        QFETCH(QString, message);
        CUSBPort &port = Open();
        // 300 bytes of 0xFF: the sum 76500 is compared modulo 65536 (10964).
        const Bytes data(300, 0xFF);
        const quint16 sum = 76500 % 65536;
        Script(
            [&](const Bytes &req) -> Bytes
            {
                // With fault 2 the write itself is refused, and the result is 0 whatever the sum
                // would have been.
                if (req[2] == 0x22)
                    return fake::ack(fault == 2 ? 1 : 0);
                // The query carries the values passed in.
                if (Le(req, 7, 4) != 0x1000 || Le(req, 11, 4) != 300)
                    return Bytes();
                // One more than the right sum, in a packet that is otherwise correct, so this ends
                // as a differing sum and not as a bad reply.
                Bytes r = fake::checksumReply(1, 0x1000, 300, fault == 1 ? quint16(sum + 1) : sum);
                if (fault == 3)
                    r[2] = 0x23;
                // One of the 18 bytes is taken out, which leaves the 17 that the message names.
                if (fault == 4)
                    r.erase(r.begin() + 16);
                // Flipping one bit of the check byte spoils the packet but not the sum it carries.
                if (fault == 5)
                    r.back() ^= 1;
                return r;
            });
        QCOMPARE(port.flash_write_verify(1, 0x1000, data.data(), 300, nullptr), result);
        // The checksum message goes on with hex digits that depend on the data, so only its
        // beginning is compared.
        if (message.isEmpty())
            QCOMPARE(Messages(), QStringList());
        else
            QVERIFY2(Messages().size() == 1 && Messages()[0].startsWith(message),
                     qPrintable(Messages().join('|')));
    }

    // --- connect ---

    void connectPacketMode()
    {
        // Four little-endian words make up the 16 identity bytes. The first three are checked
        // below as version, model id and third word.
        Bytes identity;
        fake::put32(identity, 0x00010203);
        fake::put32(identity, 10002);
        fake::put32(identity, 0x11223344);
        fake::put32(identity, 0xCAFEBABE);
        // Replies arrive five bytes at a time, so connecting has to put the frames together again.
        m_nPiece = 5;
        Script(
            [&identity](const Bytes &req) -> Bytes
            {
                if (req[2] == 0x11)
                    return fake::statusReply();
                // Answers exactly the identity read, 16 bytes at 0x2180 of flash type 0. A read of
                // anything else stays without a reply, and the identity would then not be filled.
                if (req[2] == 0x23 && req[6] == 0 && Le(req, 7, 4) == 0x2180 &&
                    Le(req, 11, 3) == 16)
                    return fake::readReply(0, 0x2180, identity);
                return Bytes();
            });
        QVERIFY(m_port->connect(0));
        QCOMPARE(m_port->mode(), int(PortPacket));
        QCOMPARE(m_port->identity().firmwareVersion, 0x00010203u);
        QCOMPARE(m_port->identity().modelId, 10002u);
        QCOMPARE(m_port->identity().identity3, 0x11223344u);
        QVERIFY(m_port->check_alive());
        QVERIFY(Messages().isEmpty());
    }

    void connectIdentityReadFails()
    {
        // A value planted beforehand shows whether a failed identity read touches it.
        CUSBPortTestAccess::SetModelId(*m_port, 10003);
        Script(
            [](const Bytes &req) -> Bytes
            {
                if (req[2] == 0x11)
                    return fake::statusReply();
                return fake::readReply(0, 0x2190, Bytes(16, 0)); // wrong echo
            });
        // The status reply is enough to be connected; the identity read may fail without closing
        // the port.
        QVERIFY(m_port->connect(0));
        QCOMPARE(m_port->mode(), int(PortPacket));
        // Still the planted value, so the failed read stored nothing.
        QCOMPARE(m_port->identity().modelId, 10003u);
        QCOMPARE(m_port->identity().firmwareVersion, 0xFFFFFFFFu);
    }

    void connectRawMode()
    {
        // A pedal answering only raw frames: the probe is echoed, registers 0x13.. hold the
        // identity bytes, each sent back as two nibbles in bytes 2 and 3.
        const Bytes regs = []
        {
            // put32 stores the low byte first, so the version takes registers 0x13 to 0x16, the
            // model id 0x17 to 0x1A, and the third word 0x1B to 0x1E.
            Bytes r;
            fake::put32(r, 0x00020105); // version
            fake::put32(r, 0x000027A5); // model 10149: low byte from nibbles 0x05, 0x0A
            fake::put32(r, 0x7F8090A0);
            return r;
        }();
        // Replaces the responder from init, because raw frames are not packed and carry no packet
        // header.
        m_fake->m_responder = [&](const Bytes &sent) -> CFakeMidiBackend::Pieces
        {
            const Bytes raw = fake::unframe(sent, false);
            if (raw == Bytes(CUSBPort::kProbeWord, CUSBPort::kProbeWord + 4))
                return {fake::frame(raw, false)};
            if (raw.size() == 4 && raw[0] == 0x59 && raw[1] >= 0x13 && raw[1] <= 0x1E)
            {
                // Register 0x13 is index 0 and 0x1E is index 11, twelve bytes for three words.
                const unsigned char v = regs[raw[1] - 0x13];
                // Byte 2 holds the low nibble and byte 3 the high one: 05 | 0A << 4 = A5. It is
                // written out here so that the order of the nibbles does not rest on the general
                // formula below.
                if (raw[1] == 0x17) // the low byte of the model id, 0xA5, as bytes 05 0A
                    return {fake::frame(fake::bytes({0x59, 0x17, 0x05, 0x0A}), false)};
                // The high nibbles of bytes 2 and 3 carry nothing.
                return {fake::frame(fake::bytes({0x59, raw[1], 0x30 | (v & 0x0F), 0x60 | (v >> 4)}),
                                    false)};
            }
            return {};
        };
        QVERIFY(m_port->connect(0));
        QCOMPARE(m_port->mode(), int(PortRaw));
        QVERIFY(!m_port->packed());
        QCOMPARE(m_port->identity().firmwareVersion, 0x00020105u);
        QCOMPARE(m_port->identity().modelId, 0x000027A5u);
        QCOMPARE(m_port->identity().modelId & 0xFF, 0xA5u);
        QCOMPARE(m_port->identity().identity3, 0x7F8090A0u);
        const std::vector<Bytes> sent = m_fake->sent();
        // One status query that gets no reply, one raw probe, and twelve register reads.
        QCOMPARE(sent.size(), size_t(2 + 12));
        QCOMPARE(fake::hex(sent[0]), QByteArray("F0 00 32 45 00 00 00 40 7F F7"));
        QCOMPARE(fake::hex(sent[1]), QByteArray("F0 50 44 52 4C F7"));
        QCOMPARE(fake::hex(sent[2]), QByteArray("F0 59 13 00 00 F7"));
        QCOMPARE(fake::hex(sent[13]), QByteArray("F0 59 1E 00 00 F7"));
        QVERIFY(m_port->check_alive());
    }

    void connectRawRegisterFailure()
    {
        // Register 0x18 (second byte of word 2) never answers: word 2 is unknown, the others
        // are read.
        m_fake->m_responder = [&](const Bytes &sent) -> CFakeMidiBackend::Pieces
        {
            const Bytes raw = fake::unframe(sent, false);
            if (raw == Bytes(CUSBPort::kProbeWord, CUSBPort::kProbeWord + 4))
                return {fake::frame(raw, false)};
            // Bytes 2 and 3 give the nibbles 1 and 0, so each register reads as 0x01 and a
            // complete word as 0x01010101.
            if (raw.size() == 4 && raw[0] == 0x59 && raw[1] != 0x18)
                return {fake::frame(fake::bytes({0, 0, 0x01, 0x00}), false)};
            if (raw.size() == 4 && raw[1] == 0x18)
                return {};
            return {};
        };
        QVERIFY(m_port->connect(0));
        QCOMPARE(m_port->mode(), int(PortRaw));
        QCOMPARE(m_port->identity().firmwareVersion, 0x01010101u);
        // One missing byte makes the whole word unknown; the byte that was read before it does not
        // show in the result.
        QCOMPARE(m_port->identity().modelId, 0xFFFFFFFFu);
        QCOMPARE(m_port->identity().identity3, 0x01010101u);
    }

    void connectNothingBehind()
    {
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!m_port->connect(0));
        const qint64 ms = timer.elapsed();
        // The lower bound shows that the port did wait for replies, and the upper one that it
        // gives up in reasonable time.
        QVERIFY2(ms >= 300 && ms < 3000, qPrintable(QString::number(ms)));
        QCOMPARE(m_port->mode(), int(PortClosed));
        // A failed connect has to release both directions, or the next attempt would find them
        // taken.
        QVERIFY(!m_fake->inputOpen());
        QVERIFY(!m_fake->outputOpen());
        QVERIFY(Messages().isEmpty());
        QVERIFY(!m_port->check_alive());
    }

    void connectLoopback_data()
    {
        // Which requests the device behind the pair sends back unchanged.
        QTest::addColumn<bool>("echoStatus");
        QTest::addColumn<bool>("echoOthers");
        QTest::addColumn<bool>("loopback");
        QTest::newRow("echoes everything") << true << true << true;
        // Only the status query comes back: not confirmed, so it is handled as the reply
        // it looks like (too short), and raw mode is tried.
        QTest::newRow("echoes the status query only") << true << false << false;
    }
    void connectLoopback()
    {
        QFETCH(bool, echoStatus);
        QFETCH(bool, echoOthers);
        QFETCH(bool, loopback);
        // The status query as it goes over the wire, used both to recognise it among the sent
        // frames and to check that it comes first.
        const Bytes status = fake::frame(fake::fromHex("00 59 11 00 00 00 FF"));
        m_fake->m_responder = [&](const Bytes &sent) -> CFakeMidiBackend::Pieces
        {
            const bool isStatus = sent == status;
            // Sends the frame back as it is, in pieces of three bytes, so an echo has to be
            // recognised from its joined parts.
            if ((isStatus && echoStatus) || (!isStatus && echoOthers))
                return fake::split(sent, 3);
            return {};
        };
        QVERIFY(!m_port->connect(0));
        QCOMPARE(m_port->mode(), int(PortClosed));
        // Both rows fail to connect; this flag tells a confirmed loopback from a device that
        // merely did not answer properly.
        QCOMPARE(m_port->loopback(), loopback);
        QVERIFY(!m_fake->inputOpen());
        const std::vector<Bytes> sent = m_fake->sent();
        QVERIFY(sent.size() >= 2);
        QCOMPARE(fake::hex(sent[0]), fake::hex(status));
        // The confirmation is the identity read, a request of another type and length.
        QCOMPARE(fake::unframe(sent[1]),
                 fake::fromHex("00 59 23 08 00 00 00 80 21 00 00 10 00 00 4E"));
        if (loopback)
        {
            // Nothing shown, and no raw probe on a loopback.
            QCOMPARE(sent.size(), size_t(2));
            QVERIFY(Messages().isEmpty());
        }
        else
        {
            // The echoed query has 7 bytes, too few for a status reply, so it is reported the way
            // any short reply is.
            QCOMPARE(Messages(), QStringList{"Data length error"});
            QCOMPARE(fake::hex(sent[2]), QByteArray("F0 50 44 52 4C F7"));
        }
    }

    void checkAliveFailsWhenGone()
    {
        Script(
            [](const Bytes &req) -> Bytes {
                return req[2] == 0x11 ? fake::statusReply()
                                      : fake::readReply(0, 0x2180, Bytes(16, 0));
            });
        QVERIFY(m_port->connect(0));
        // The identity was read as zeros, which is a value and differs from the all ones of an
        // unread one.
        QCOMPARE(m_port->identity().modelId, 0u);
        // The ports stay open and the pedal falls silent, as if it had gone away after connecting.
        Script(nullptr);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!m_port->check_alive());
        // A reply is waited for before the pedal counts as gone, so a merely slow one is not
        // dropped at once.
        QVERIFY(timer.elapsed() >= 50);
        QVERIFY(timer.elapsed() < 2000);
    }
};

PENDREL_TEST_MAIN(TestDeviceProtocol)
#include "test_device_protocol.moc"
