// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// The simulated pedal's side of every exchange, driven with hand-built frames.

#include "support/SimPackets.h"
#include "support/TestSupport.h"

#include "simulator/CPedalSimulator.h"
#include "simulator/CSimFlash.h"

#include <QFile>

#include <memory>

using namespace SimPackets;

// Feeds hand-built MIDI frames to the simulated pedal and checks its replies, its flash contents
// and its operation log. SPedal carries each exchange: it frames a packet, passes it to the
// simulator, collects what the reply sink receives and unframes the last reply. The simulator is
// built either in packet mode, with 7-bit packed and checksummed packets, or in raw mode, with
// bare four-byte messages, and ignores the other mode's traffic. Faults are queued before the
// exchange they should hit. The last tests use the flash store, the stream framer and the packer
// without a pedal.
Q_DECLARE_METATYPE(SimFault)
Q_DECLARE_METATYPE(SimExchange)

namespace
{
// A simulator with its replies collected.
struct SPedal
{
    // The model decides the erase sector sizes, and raw selects the mode for the simulator's whole
    // life. Version, model and id3 come back in the identity record and in the raw registers.
    explicit SPedal(uint32_t model = 10003, uint32_t version = 0x00010203, bool raw = false,
                    uint32_t id3 = 0x11223344)
        : sim(std::make_shared<CPedalSimulator>(model, version, raw, id3))
    {
        // The sink captures this, so an SPedal must stay where it was built: a copy would share
        // the simulator, but replies would still land in the first object.
        sim->setReplySink(
            [this](const std::vector<uint8_t> &frame, uint32_t delayUs)
            {
                frames.push_back(frame);
                delays.push_back(delayUs);
            });
    }
    void sendFrame(const Bytes &frame)
    {
        // Clearing first makes an empty list after the call mean that this message got no reply.
        // The sink is called from within handleMessage, so the result can be read as soon as it
        // returns.
        frames.clear();
        delays.clear();
        sim->handleMessage(frame.data(), frame.size());
    }
    // Sends a packet; returns the unpacked reply, or an empty vector for no reply.
    Bytes send(const Bytes &packet)
    {
        sendFrame(Frame(packet));
        return frames.empty() ? Bytes() : Unframe(frames.back());
    }
    // Sends the bytes between F0 and F7 without packing, so they must be below 0x80 themselves.
    Bytes sendRaw(const Bytes &bytes)
    {
        sendFrame(Frame(bytes, false));
        return frames.empty() ? Bytes() : Unframe(frames.back(), false);
    }
    Bytes read(uint8_t type, uint32_t address, uint32_t n)
    {
        const Bytes reply = send(Read(type, address, n));
        // A read reply is 14 bytes of header, the data, and one checksum byte. The header is 00
        // 59, the packet type, a 3-byte length, the flash type, a 4-byte address and a 3-byte
        // count. A reply of another size gives an empty result, so a caller's comparison fails
        // instead of reading past the end.
        return reply.size() == n + 15 ? Bytes(reply.begin() + 14, reply.end() - 1) : Bytes();
    }
    bool write(uint8_t type, uint32_t address, const Bytes &data)
    {
        const Bytes ack = send(Write(type, address, data));
        // An acknowledgement has 8 bytes; byte 2 is its packet type 0 and byte 6 the status, where
        // 0 means done.
        return ack.size() == 8 && ack[2] == 0 && ack[6] == 0;
    }
    bool erase(uint8_t type, uint32_t address)
    {
        const Bytes ack = send(Erase(type, address));
        return ack.size() == 8 && ack[2] == 0 && ack[6] == 0;
    }

    std::shared_ptr<CPedalSimulator> sim;
    // Reply frames as they travel, with F0 and F7 and still packed.
    std::vector<Bytes> frames;
    // Reply delays in microseconds, at the same index as the frame they belong to.
    std::vector<uint32_t> delays;
};

Bytes Fill(size_t n, uint8_t value)
{
    // Round brackets are needed: braces would build a two-element list from n and value.
    return Bytes(n, value);
}
} // namespace

class TestSimulator : public QObject
{
    Q_OBJECT
private slots:
    void statusQueryFromLiteralFrame()
    {
        SPedal pedal;
        // The status query as it travels: 00 59 11 00 00 00 FF packed.
        pedal.sendFrame({0xF0, 0x00, 0x32, 0x45, 0x00, 0x00, 0x00, 0x40, 0x7F, 0xF7});
        QCOMPARE(pedal.frames.size(), size_t(1));
        const Bytes reply = Unframe(pedal.frames[0]);
        QCOMPARE(reply.size(), size_t(34));
        QCOMPARE(reply[0], uint8_t(0x00));
        QCOMPARE(reply[1], uint8_t(0x59));
        QCOMPARE(reply[2], uint8_t(0x11));
        // The length field counts the payload alone: 34 bytes less 6 of header and 1 of checksum
        // is 27.
        QCOMPARE(GetLe(reply, 3, 3), 27u);
        QVERIFY(ChecksumOk(reply));
        // Every data byte of a MIDI frame is 7-bit.
        for (size_t i = 1; i + 1 < pedal.frames[0].size(); ++i)
            QVERIFY(pedal.frames[0][i] < 0x80);
    }

    void eraseFromLiteralPacket()
    {
        SPedal pedal(10003);
        // storeFlash sets the bytes directly, without an exchange, so a test can prepare contents
        // without adding to the log.
        pedal.sim->storeFlash(1, 0x1000, {0x12, 0x34});
        // Erase of flash type 1 at 0x1000, byte for byte.
        const Bytes ack =
            pedal.send({0x00, 0x59, 0x21, 0x05, 0x00, 0x00, 0x01, 0x00, 0x10, 0x00, 0x00, 0xEE});
        QCOMPARE(Hex(ack), QByteArray("00 59 00 01 00 00 00 ff"));
        QCOMPARE(Hex(pedal.sim->readFlash(1, 0x1000, 2)), QByteArray("ff ff"));
    }

    void identityRecord()
    {
        SPedal pedal(10002, 0x00010203, false, 0xCAFE0001);
        // The record is served by an ordinary read of flash type 0 and starts with three
        // little-endian words.
        const Bytes record = pedal.read(0, 0x2180, 16);
        QCOMPARE(record.size(), size_t(16));
        QCOMPARE(GetLe(record, 0, 4), 0x00010203u);
        QCOMPARE(GetLe(record, 4, 4), 10002u);
        QCOMPARE(GetLe(record, 8, 4), 0xCAFE0001u);
    }

    void readReplyEchoesAndSparseFlashIsErased()
    {
        SPedal pedal;
        const Bytes reply = pedal.send(Read(1, 0x123456, 1009));
        QCOMPARE(reply.size(), size_t(1009 + 15));
        QCOMPARE(reply[2], uint8_t(0x23));
        // The payload repeats the flash type, address and count, 1 + 4 + 3 = 8 bytes, in front of
        // the data.
        QCOMPARE(GetLe(reply, 3, 3), 1009u + 8);
        QCOMPARE(reply[6], uint8_t(1));
        QCOMPARE(GetLe(reply, 7, 4), 0x123456u);
        QCOMPARE(GetLe(reply, 11, 3), 1009u);
        QVERIFY(ChecksumOk(reply));
        QVERIFY(
            std::all_of(reply.begin() + 14, reply.end() - 1, [](uint8_t b) { return b == 0xFF; }));
        // Flash types are separate memories.
        pedal.sim->storeFlash(2, 0x10, {0x00});
        QCOMPARE(pedal.read(1, 0x10, 1), Bytes{0xFF});
        QCOMPARE(pedal.read(2, 0x10, 1), Bytes{0x00});
    }

    // A write can turn ones into zeros but not back, so the stored byte is old AND new: 0xF0 and
    // 0x0F give 0x00. Getting ones back takes an erase.
    void writeProgramsLikeNor_data()
    {
        QTest::addColumn<uint8_t>("before");
        QTest::addColumn<uint8_t>("written");
        QTest::addColumn<uint8_t>("after");
        QTest::newRow("erased takes the data") << uint8_t(0xFF) << uint8_t(0x5A) << uint8_t(0x5A);
        QTest::newRow("bits only clear") << uint8_t(0xF0) << uint8_t(0x0F) << uint8_t(0x00);
        QTest::newRow("same data again") << uint8_t(0x5A) << uint8_t(0x5A) << uint8_t(0x5A);
        QTest::newRow("cannot set a bit") << uint8_t(0x00) << uint8_t(0xFF) << uint8_t(0x00);
    }
    void writeProgramsLikeNor()
    {
        QFETCH(uint8_t, before);
        QFETCH(uint8_t, written);
        QFETCH(uint8_t, after);
        SPedal pedal;
        pedal.sim->storeFlash(1, 0x4FFF, {before, before}); // across a page boundary
        QVERIFY(pedal.write(1, 0x4FFF, {written, written}));
        QCOMPARE(pedal.read(1, 0x4FFF, 2), (Bytes{after, after}));
    }

    void writeThenReadAcrossPages()
    {
        SPedal pedal;
        // 5120 bytes is the largest write accepted; one more is refused in a later test. From
        // 0x0FF0 it ends before 0x23F0 and so crosses 0x1000 and 0x2000.
        Bytes data(5120);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = uint8_t(i * 7 + 3);
        QVERIFY(pedal.write(1, 0x0FF0, data));
        Bytes back;
        for (uint32_t off = 0; off < 5120; off += 1009)
        {
            // Reads are capped at 1009 bytes, so the block comes back as five full reads and a
            // last one of 75.
            const uint32_t n = std::min<uint32_t>(1009, 5120 - off);
            const Bytes chunk = pedal.read(1, 0x0FF0 + off, n);
            QCOMPARE(chunk.size(), size_t(n));
            back.insert(back.end(), chunk.begin(), chunk.end());
        }
        QVERIFY(back == data);
        // The byte before and the byte after the block must still be erased.
        QCOMPARE(pedal.read(1, 0x0FEF, 1), Bytes{0xFF});
        QCOMPARE(pedal.read(1, 0x0FF0 + 5120, 1), Bytes{0xFF});
    }

    // The request carries an address but no length, so the simulator has to derive the range from
    // model and flash type. The same type 1 has sectors of 128 KiB, 256 KiB or 4 KiB depending on
    // the model.
    void eraseClearsTheWholeSector_data()
    {
        QTest::addColumn<uint32_t>("model");
        QTest::addColumn<int>("flashType");
        QTest::addColumn<uint32_t>("sector");
        QTest::newRow("layout B song block") << 10003u << 1 << 0x20000u;
        QTest::newRow("layout A song block") << 10002u << 1 << 0x40000u;
        QTest::newRow("flag flash 2 KiB") << 10003u << 0 << 0x800u;
        QTest::newRow("other types 4 KiB") << 10003u << 3 << 0x1000u;
        QTest::newRow("model without songs") << 10001u << 1 << 0x1000u;
    }
    void eraseClearsTheWholeSector()
    {
        QFETCH(uint32_t, model);
        QFETCH(int, flashType);
        QFETCH(uint32_t, sector);
        SPedal pedal(model);
        const uint8_t type = uint8_t(flashType);
        QCOMPARE(pedal.sim->sectorSize(type), sector);
        // Sector 5 has a neighbour on both sides. With 0x20000 it spans 0xA0000 to 0xBFFFF, the
        // marks sit across both of its edges, and the erase is sent to 0xB0003. The two inner
        // marks must turn to FF and the two outer ones stay 00.
        const uint32_t base = 5 * sector;
        pedal.sim->storeFlash(type, base - 1, {0x00, 0x00});          // last of 4, first of 5
        pedal.sim->storeFlash(type, base + sector - 1, {0x00, 0x00}); // last of 5, first of 6
        QVERIFY(pedal.erase(type, base + sector / 2 + 3)); // any address inside the sector
        QCOMPARE(pedal.read(type, base - 1, 2), (Bytes{0x00, 0xFF}));
        QCOMPARE(pedal.read(type, base + sector - 1, 2), (Bytes{0xFF, 0x00}));
        const std::vector<SSimOp> ops = pedal.sim->flashLog();
        // The erase is the first entry, as the storeFlash calls before it are not logged.
        QCOMPARE(ops.front().kind, SimExchange::Erase);
        QCOMPARE(ops.front().length, sector);
    }

    void checksumQuery()
    {
        SPedal pedal;
        pedal.sim->storeFlash(1, 0x2000, Fill(300, 0xEE));
        // 300 x 0xEE plus 700 erased bytes.
        const uint32_t expected = (300u * 0xEE + 700u * 0xFF) % 65536;
        const Bytes reply = pedal.send(ChecksumQuery(1, 0x2000, 1000));
        QCOMPARE(reply.size(), size_t(18));
        QCOMPARE(reply[2], uint8_t(0x24));
        QCOMPARE(GetLe(reply, 3, 3), 11u);
        QCOMPARE(reply[6], uint8_t(1));
        QCOMPARE(GetLe(reply, 7, 4), 0x2000u);
        QCOMPARE(GetLe(reply, 11, 4), 1000u);
        QCOMPARE(GetLe(reply, 15, 2), expected);
        QVERIFY(ChecksumOk(reply));
        // A long erased range: 1 MiB of 0xFF.
        const Bytes big = pedal.send(ChecksumQuery(1, 0x100000, 0x100000));
        // 0x100000 x 0xFF is 0xFF00000, whose low 16 bits are 0.
        QCOMPARE(GetLe(big, 15, 2), uint32_t((0x100000ull * 0xFF) % 65536));
    }

    void requestsThePedalDoesNotUnderstand_data()
    {
        // Packets travel as QByteArray because Qt already knows it as a column type; the test
        // turns them back into Bytes.
        QTest::addColumn<QByteArray>("packet");
        auto q = [](const Bytes &b)
        { return QByteArray(reinterpret_cast<const char *>(b.data()), int(b.size())); };
        Bytes badSum = StatusQuery();
        badSum.back() ^= 1;
        Bytes badLength = Read(1, 0, 4);
        // Byte 3 is the low byte of the length field. The checksum covers the payload and not this
        // field, so the length is the one thing wrong.
        badLength[3] = 9;
        Bytes badHeader = StatusQuery();
        badHeader[1] = 0x58;
        QTest::newRow("wrong checksum") << q(badSum);
        QTest::newRow("length field off") << q(badLength);
        QTest::newRow("not 00 59") << q(badHeader);
        QTest::newRow("unknown type") << q(Packet(0x30, {1, 2}));
        QTest::newRow("read of 0 bytes") << q(Read(1, 0, 0));
        // One past the largest read of 1009 bytes, as the next row is one past the largest write.
        QTest::newRow("read beyond 1009") << q(Read(1, 0, 1010));
        QTest::newRow("write of 5121 bytes") << q(Write(1, 0, Fill(5121, 0)));
        QTest::newRow("too short") << q(Bytes{0x00, 0x59});
    }
    void requestsThePedalDoesNotUnderstand()
    {
        QFETCH(QByteArray, packet);
        SPedal pedal;
        const Bytes reply = pedal.send(Bytes(packet.begin(), packet.end()));
        QVERIFY(reply.empty());
        // A refused request leaves an entry in the log although nothing is sent back, so a test
        // can tell it from a message that did not arrive.
        QCOMPARE(pedal.sim->log().back().kind, SimExchange::Invalid);
        QCOMPARE(pedal.read(1, 0, 1), Bytes{0xFF}); // still answers the next one
    }

    // Three ways to miss being a frame: a start byte other than F0, no closing F7, and a data byte
    // with its high bit set.
    void nonSysExAndBrokenFramesAreIgnored()
    {
        SPedal pedal;
        pedal.sendFrame({0x90, 0x40, 0x7F});
        QVERIFY(pedal.frames.empty());
        Bytes frame = Frame(StatusQuery());
        frame.pop_back(); // no F7
        pedal.sendFrame(frame);
        QVERIFY(pedal.frames.empty());
        Bytes withHighBit = Frame(StatusQuery());
        withHighBit[2] |= 0x80;
        pedal.sendFrame(withHighBit);
        QVERIFY(pedal.frames.empty());
    }

    // --- raw mode ---

    void rawModeEchoesTheProbe()
    {
        SPedal pedal(10001, 0x00020304, true);
        const Bytes probe = {0x50, 0x44, 0x52, 0x4C};
        QCOMPARE(pedal.sendRaw(probe), probe);
        QCOMPARE(pedal.sim->log().back().kind, SimExchange::Probe);
        // A second, arbitrary message shows that the echo is not tied to one fixed probe. Neither
        // starts with 0x59, which leads the register and switch messages.
        QCOMPARE(pedal.sendRaw({0x01, 0x02, 0x03, 0x04}), (Bytes{0x01, 0x02, 0x03, 0x04}));
        // The reply frame carries the bytes unpacked.
        QCOMPARE(pedal.frames.back(), (Bytes{0xF0, 0x01, 0x02, 0x03, 0x04, 0xF7}));
    }

    void rawModeRegisterReads()
    {
        SPedal pedal(10007, 0x00A50312, true, 0x7788AA0F);
        // Bytes such as 0xA5 and 0xAA do not fit in 7 bits, which is why a register reply splits
        // its byte into two nibbles.
        const uint32_t words[3] = {0x00A50312, 10007, 0x7788AA0F};
        for (int w = 0; w < 3; ++w)
        {
            uint32_t word = 0;
            for (int j = 0; j < 4; ++j)
            {
                // Twelve registers from 0x13 hold the three words, low byte first. For 0x00A50312,
                // register 0x13 holds 0x12 and answers with 2 in byte 2 and 1 in byte 3.
                const uint8_t reg = uint8_t(0x13 + 4 * w + j);
                const Bytes reply = pedal.sendRaw({0x59, reg, 0x00, 0x00});
                QCOMPARE(reply.size(), size_t(4));
                QVERIFY(reply[2] < 0x10 && reply[3] < 0x10);
                // Low nibble in byte 2, high nibble in byte 3.
                word |= uint32_t(reply[3] << 4 | reply[2]) << (8 * j);
            }
            QCOMPARE(word, words[w]);
        }
    }

    void rawModeSwitchIsRecordedNotAnswered()
    {
        SPedal pedal(10001, 0x00010000, true);
        // Silence alone could also mean the message was ignored, so the switch count and the log
        // entry prove it was understood.
        QVERIFY(pedal.sendRaw({0x59, 0x21, 0x00, 0x21}).empty());
        QCOMPARE(pedal.sim->switchCount(), 1u);
        QCOMPARE(pedal.sim->log().back().kind, SimExchange::Switch);
    }

    void rawModeIgnoresPackets()
    {
        SPedal pedal(10001, 0x00010000, true);
        QVERIFY(pedal.send(StatusQuery()).empty());
        QVERIFY(pedal.send(Read(0, 0x2180, 16)).empty());
    }

    void packetModeIgnoresRawMessages()
    {
        SPedal pedal;
        QVERIFY(pedal.sendRaw({0x50, 0x44, 0x52, 0x4C}).empty());
        QVERIFY(pedal.sendRaw({0x59, 0x13, 0x00, 0x00}).empty());
    }

    // --- faults ---

    void faultsOnTheNextExchange_data()
    {
        QTest::addColumn<SimFault>("fault");
        QTest::addColumn<int>("request"); // 0 read, 1 checksum, 2 write, 3 status
        QTest::addColumn<QString>("expect");
        QTest::newRow("no reply") << SimFault::NoReply << 0 << "none";
        QTest::newRow("wrong checksum") << SimFault::WrongChecksum << 0 << "badsum";
        QTest::newRow("wrong echo address") << SimFault::WrongEchoAddress << 0 << "address";
        QTest::newRow("wrong echo count") << SimFault::WrongEchoCount << 0 << "count";
        QTest::newRow("wrong echo type") << SimFault::WrongEchoType << 0 << "type";
        QTest::newRow("short reply") << SimFault::ShortReply << 0 << "short";
        QTest::newRow("wrong packet type") << SimFault::WrongType << 3 << "ptype";
        QTest::newRow("checksum echo address") << SimFault::WrongEchoAddress << 1 << "address";
        QTest::newRow("checksum echo length") << SimFault::WrongEchoCount << 1 << "length";
        QTest::newRow("wrong sum") << SimFault::WrongSum << 1 << "sum";
        QTest::newRow("short ack") << SimFault::ShortReply << 2 << "short";
        QTest::newRow("ack status") << SimFault::AckStatus << 2 << "status";
    }
    void faultsOnTheNextExchange()
    {
        QFETCH(SimFault, fault);
        QFETCH(int, request);
        QFETCH(QString, expect);
        SPedal pedal;
        // 16 zero bytes make the true sum 0, so a falsified sum of 1 stands out.
        pedal.sim->storeFlash(1, 0x3000, Fill(16, 0x00));
        // Indexed by the request column. The write goes to 0x3010, just behind the prepared bytes,
        // where the flash is still erased and a refused write can be seen as FF.
        const Bytes requests[4] = {Read(1, 0x3000, 16), ChecksumQuery(1, 0x3000, 16),
                                   Write(1, 0x3000 + 16, Fill(4, 0x00)), StatusQuery()};
        // Apart from the kind of fault the defaults stay, which means the next exchange of any
        // kind, once.
        SSimFault f;
        f.fault = fault;
        pedal.sim->addFault(f);
        // Echo faults are off by one: address 0x3000 returns as 0x3001, count 16 as 17, flash type
        // 1 as 0. A short reply lacks one byte, so a read gives 30 instead of 31 and an
        // acknowledgement 7 instead of 8.
        const Bytes reply = pedal.send(requests[request]);
        if (expect == "none")
            QVERIFY(reply.empty());
        else if (expect == "badsum")
            QVERIFY(!ChecksumOk(reply) && reply.size() == 31);
        else if (expect == "address")
            QCOMPARE(GetLe(reply, 7, 4), 0x3001u);
        else if (expect == "count")
            QCOMPARE(GetLe(reply, 11, 3), 17u);
        else if (expect == "length")
            QCOMPARE(GetLe(reply, 11, 4), 17u);
        else if (expect == "type")
            QCOMPARE(reply[6], uint8_t(0));
        else if (expect == "short")
            QCOMPARE(reply.size(), size_t(request == 2 ? 7 : 30));
        else if (expect == "ptype")
            QVERIFY(reply[2] != 0x11);
        else if (expect == "sum")
            QCOMPARE(GetLe(reply, 15, 2), 1u); // 16 x 0x00 is 0
        else if (expect == "status")
        {
            QCOMPARE(reply.size(), size_t(8));
            QCOMPARE(reply[6], uint8_t(1));
            // Refused: nothing written.
            QCOMPARE(Hex(pedal.sim->readFlash(1, 0x3010, 1)), QByteArray("ff"));
        }
        // Echo faults keep a valid packet checksum, so the host sees the echo, not the sum.
        if (expect == "address" || expect == "count" || expect == "length" || expect == "type" ||
            expect == "sum")
            QVERIFY(ChecksumOk(reply));
        QVERIFY(pedal.sim->log().back().faulted);
        // One exchange only.
        QVERIFY(!pedal.send(requests[request]).empty());
        QVERIFY(!pedal.sim->log().back().faulted);
    }

    void noReplyStillCarriesTheRequestOut()
    {
        SPedal pedal;
        // The fields are the fault, its trigger, the kind of exchange it applies to, which
        // matching one it hits, and a value whose meaning depends on the fault, such as
        // milliseconds for a late reply or the status for a refused acknowledgement.
        pedal.sim->addFault({SimFault::NoReply, SimWhen::NextExchange, SimExchange::Any, 1, 0});
        QVERIFY(pedal.send(Write(1, 0x100, {0x12})).empty());
        // The write took effect although its reply was lost, so a host cannot conclude from
        // silence that nothing was written.
        QCOMPARE(pedal.read(1, 0x100, 1), Bytes{0x12});
    }

    void lateReplyAndLinkModel()
    {
        SPedal pedal;
        // The first number is a fixed delay in microseconds, the second a speed in bytes per
        // millisecond, where 0 adds no transfer time.
        pedal.sim->setLink({250, 0});
        pedal.send(StatusQuery());
        QCOMPARE(pedal.delays.back(), 250u);
        pedal.sim->addFault({SimFault::LateReply, SimWhen::NextExchange, SimExchange::Any, 1, 40});
        QVERIFY(!pedal.send(StatusQuery()).empty());
        // The fault's 40 ms come on top of the link's own delay: 40000 + 250.
        QCOMPARE(pedal.delays.back(), 40250u);
        // 10 bytes per ms: the 10-byte status query and its 41-byte reply frame take 5.1 ms.
        pedal.sim->setLink({0, 10});
        pedal.send(StatusQuery());
        // 34 reply bytes are 272 bits, which need 39 bytes of 7 bits; F0 and F7 make it 41. With
        // the 10 bytes of the request that is 51 bytes at 10 per millisecond.
        QCOMPARE(pedal.frames.back().size(), size_t(41));
        QCOMPARE(pedal.delays.back(), 5100u);
    }

    void faultTriggers()
    {
        SPedal pedal;
        // The next exchange of a kind: the status query passes, the read is hit.
        pedal.sim->addFault({SimFault::NoReply, SimWhen::NextExchange, SimExchange::Read, 1, 0});
        QVERIFY(!pedal.send(StatusQuery()).empty());
        QVERIFY(pedal.send(Read(1, 0, 4)).empty());
        QVERIFY(!pedal.send(Read(1, 0, 4)).empty());

        // The third flash operation from now; status queries do not count.
        pedal.sim->addFault({SimFault::NoReply, SimWhen::FlashOp, SimExchange::Any, 3, 0});
        QVERIFY(pedal.erase(1, 0));
        QVERIFY(!pedal.send(StatusQuery()).empty());
        QVERIFY(!pedal.read(1, 0, 4).empty());
        QVERIFY(pedal.send(ChecksumQuery(1, 0, 4)).empty());
        QVERIFY(!pedal.send(ChecksumQuery(1, 0, 4)).empty());

        // Every exchange of a kind until cleared.
        pedal.sim->addFault({SimFault::AckStatus, SimWhen::Every, SimExchange::Erase, 1, 7});
        for (int i = 0; i < 3; ++i)
        {
            const Bytes ack = pedal.send(Erase(1, 0));
            QCOMPARE(ack.size(), size_t(8));
            QCOMPARE(ack[6], uint8_t(7));
        }
        // The fault is bound to erases, so a write in between is acknowledged normally.
        QVERIFY(pedal.write(1, 0, {0x00}));
        pedal.sim->clearFaults();
        QVERIFY(pedal.erase(1, 0));
    }

    void powerCutTearsAWrite()
    {
        SPedal pedal;
        // Set for the second flash operation, so the first write completes and the one at 0x100 is
        // cut off.
        pedal.sim->addFault({SimFault::PowerCut, SimWhen::FlashOp, SimExchange::Any, 2, 0});
        QVERIFY(pedal.write(1, 0x000, Fill(100, 0x11)));
        QVERIFY(pedal.send(Write(1, 0x100, Fill(100, 0x22))).empty());
        QVERIFY(!pedal.sim->powered());
        // Dead until replugged: nothing is answered or carried out.
        QVERIFY(pedal.send(StatusQuery()).empty());
        QVERIFY(pedal.send(Write(1, 0x200, Fill(4, 0x33))).empty());
        // A request to a pedal without power is still logged, marked as ignored.
        QVERIFY(pedal.sim->log().back().ignored);
        pedal.sim->powerOn();
        // Half of the 100 bytes were programmed before the cut and survive it; the other half is
        // still erased. The write sent while the power was off has left no trace.
        const Bytes torn = pedal.read(1, 0x100, 100);
        QVERIFY(std::all_of(torn.begin(), torn.begin() + 50, [](uint8_t b) { return b == 0x22; }));
        QVERIFY(std::all_of(torn.begin() + 50, torn.end(), [](uint8_t b) { return b == 0xFF; }));
        QCOMPARE(pedal.read(1, 0x200, 4), Fill(4, 0xFF));
        const std::vector<SSimOp> ops = pedal.sim->flashLog();
        QVERIFY(ops[1].torn);
    }

    void powerCutTearsAnErase()
    {
        SPedal pedal(10003);
        const uint32_t sector = 0x20000;
        pedal.sim->storeFlash(1, sector, Fill(4, 0x00));
        // Marks the last four bytes of the same sector, 0x3FFFC to 0x3FFFF, so that both ends of
        // the half-done erase can be seen.
        pedal.sim->storeFlash(1, 2 * sector - 4, Fill(4, 0x00));
        pedal.sim->addFault({SimFault::PowerCut, SimWhen::NextExchange, SimExchange::Erase, 1, 0});
        QVERIFY(pedal.send(Erase(1, sector)).empty());
        pedal.sim->powerOn();
        QCOMPARE(pedal.read(1, sector, 4), Fill(4, 0xFF));         // first half erased
        QCOMPARE(pedal.read(1, 2 * sector - 4, 4), Fill(4, 0x00)); // second half not
    }

    void unplugFaultCallsTheHandler()
    {
        SPedal pedal;
        int unplugs = 0;
        pedal.sim->setUnplugHandler([&] { ++unplugs; });
        // The status query passes because it is not a flash operation; the write is the first one
        // that is.
        pedal.sim->addFault({SimFault::Unplug, SimWhen::FlashOp, SimExchange::Any, 1, 0});
        QVERIFY(!pedal.send(StatusQuery()).empty());
        QCOMPARE(unplugs, 0);
        QVERIFY(pedal.send(Write(1, 0, {0x00})).empty());
        QCOMPARE(unplugs, 1);
        // In contrast to the lost reply, the request is dropped as well. The simulator answers
        // this read without powerOn, so an unplug is not a power cut.
        QCOMPARE(pedal.read(1, 0, 1), Bytes{0xFF}); // the write never happened
    }

    void rawModeFaults()
    {
        SPedal pedal(10001, 0x00010000, true);
        pedal.sim->addFault({SimFault::NoReply, SimWhen::NextExchange, SimExchange::Probe, 1, 0});
        QVERIFY(pedal.sendRaw({1, 2, 3, 4}).empty());
        pedal.sim->addFault({SimFault::ShortReply, SimWhen::NextExchange, SimExchange::Any, 1, 2});
        // The usual four-byte register reply arrives with two bytes.
        QCOMPARE(pedal.sendRaw({0x59, 0x17, 0, 0}).size(), size_t(2));
        pedal.sim->addFault(
            {SimFault::WrongEchoAddress, SimWhen::NextExchange, SimExchange::Any, 1, 0});
        // A raw message has no address to falsify, so the fault changes the echoed bytes instead.
        QVERIFY(pedal.sendRaw({1, 2, 3, 4}) != (Bytes{1, 2, 3, 4}));
    }

    void logKeepsTheOrderOfOperations()
    {
        SPedal pedal;
        pedal.sim->clearLog();
        pedal.send(StatusQuery());
        pedal.erase(1, 0x20000);
        pedal.write(1, 0x20010, Fill(3, 0));
        pedal.read(1, 0x20010, 3);
        pedal.send(ChecksumQuery(1, 0x20010, 3));
        const std::vector<SSimOp> all = pedal.sim->log();
        // The full log also holds the status query; flashLog leaves it out and keeps the other
        // four in the order they were sent.
        QCOMPARE(all.size(), size_t(5));
        QCOMPARE(all[0].kind, SimExchange::Status);
        const std::vector<SSimOp> ops = pedal.sim->flashLog();
        QCOMPARE(ops.size(), size_t(4));
        const SimExchange kinds[4] = {SimExchange::Erase, SimExchange::Write, SimExchange::Read,
                                      SimExchange::Checksum};
        const uint32_t addresses[4] = {0x20000, 0x20010, 0x20010, 0x20010};
        // The erase is logged with the sector size it cleared, the others with the byte count they
        // asked for.
        const uint32_t lengths[4] = {0x20000, 3, 3, 3};
        for (int i = 0; i < 4; ++i)
        {
            QCOMPARE(ops[size_t(i)].kind, kinds[i]);
            QCOMPARE(ops[size_t(i)].flashType, uint8_t(1));
            QCOMPARE(ops[size_t(i)].address, addresses[i]);
            QCOMPARE(ops[size_t(i)].length, lengths[i]);
        }
    }

    // --- flash file and framing ---

    void flashFileRoundTrip()
    {
        CSimFlash flash;
        const uint8_t a[3] = {1, 2, 3};
        // Two bytes fit, at 0xFFFFFFFE and 0xFFFFFFFF, and those two are read back below.
        flash.store(1, 0xFFFFFFFE, a, 3); // the last byte falls off the address space
        flash.store(0, 0x2180, a, 3);
        const QString path = TestDir() + "/flash.bin";
        std::string error;
        QVERIFY2(flash.save(path.toStdString(), error), error.c_str());
        // No temporary file may be left beside the saved one.
        QVERIFY(!QFile::exists(path + ".tmp"));
        CSimFlash back;
        QVERIFY2(back.load(path.toStdString(), error), error.c_str());
        uint8_t out[4];
        back.read(1, 0xFFFFFFFE, out, 2);
        QCOMPARE(out[0], uint8_t(1));
        QCOMPARE(out[1], uint8_t(2));
        // Reads one byte past the stored three, which must come back as erased flash after loading
        // too.
        back.read(0, 0x2180, out, 4);
        QCOMPARE(out[2], uint8_t(3));
        QCOMPARE(out[3], uint8_t(0xFF));
    }

    void damagedFlashFileIsRefused()
    {
        const QString path = TestDir() + "/damaged.bin";
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 8 + 4 + 5 = 17 bytes. The length is given outright because the zero bytes would end the
        // text early if it were measured as a C string.
        file.write("PSIMFLSH\x01\x00\x00\x00"
                   "short",
                   17);
        file.close();
        CSimFlash flash;
        const uint8_t a[1] = {0x42};
        // Loading starts from a flash that already has contents, to show that a refused file does
        // not wipe or half replace them.
        flash.store(1, 0, a, 1);
        std::string error;
        QVERIFY(!flash.load(path.toStdString(), error));
        QVERIFY(!error.empty());
        uint8_t out;
        flash.read(1, 0, &out, 1);
        QCOMPARE(out, uint8_t(0x42)); // unchanged
    }

    void framerCutsTheStream()
    {
        CSysExFramer framer(16);
        std::vector<Bytes> frames;
        auto collect = [&](const std::vector<uint8_t> &f) { frames.push_back(f); };
        // Bytes outside F0 to F7 are noise to skip. The second frame is broken off here and ends
        // in the next feed, so the framer has to keep its partial frame between calls.
        const Bytes stream = {0x01, 0x02, 0xF0, 0x10, 0x11, 0xF7, 0x7F, 0xF0, 0x20};
        framer.feed(stream.data(), stream.size(), collect);
        const Bytes rest = {0x21, 0xF7};
        framer.feed(rest.data(), rest.size(), collect);
        QCOMPARE(frames.size(), size_t(2));
        QCOMPARE(frames[0], (Bytes{0xF0, 0x10, 0x11, 0xF7}));
        QCOMPARE(frames[1], (Bytes{0xF0, 0x20, 0x21, 0xF7}));
        // A frame longer than the limit is dropped whole; the next one comes through.
        Bytes big = {0xF0};
        // With F0 and F7 this frame has 42 bytes against a limit of 16. The framer must go on
        // skipping up to its F7, or the rest would pass as a frame or swallow the next.
        big.insert(big.end(), 40, 0x01);
        big.push_back(0xF7);
        big.insert(big.end(), {0xF0, 0x05, 0xF7});
        frames.clear();
        framer.feed(big.data(), big.size(), collect);
        QCOMPARE(frames.size(), size_t(1));
        QCOMPARE(frames[0], (Bytes{0xF0, 0x05, 0xF7}));
    }

    void packingMatchesTheWireFormat()
    {
        // The simulator's packer against the byte examples of the link.
        const Bytes seven = {0x00, 0x59, 0x11, 0x00, 0x00, 0x00, 0xFF};
        QCOMPARE(SimPack7(seven.data(), seven.size()),
                 (Bytes{0x00, 0x32, 0x45, 0x00, 0x00, 0x00, 0x40, 0x7F}));
        const Bytes two = {0x01, 0x02};
        QCOMPARE(SimPack7(two.data(), two.size()), (Bytes{0x01, 0x04, 0x00}));
        const Bytes one = {0xAB};
        // The low seven bits of 0xAB are 0x2B, and the top bit goes into a second byte as 0x01.
        QCOMPARE(SimPack7(one.data(), one.size()), (Bytes{0x2B, 0x01}));
        Bytes all(256);
        for (int i = 0; i < 256; ++i)
            all[size_t(i)] = uint8_t(i);
        const Bytes packed = SimPack7(all.data(), all.size());
        // Checks the simulator's packer against the separate one in the test helpers, over every
        // byte value.
        QCOMPARE(packed, Pack7(all));
        Bytes back;
        QVERIFY(SimUnpack7(packed.data(), packed.size(), back));
        // 256 bytes are 2048 bits and need 293 packed bytes, which hold 2051. Unpacking must drop
        // the 3 spare bits and not turn them into another byte.
        QCOMPARE(back, all);
    }
};

PENDREL_TEST_MAIN(TestSimulator)
#include "test_simulator.moc"
