// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// The in-process MIDI backend with a simulated pedal behind it, through the program's own
// transport.

#include "support/MidiBackendGuard.h"
#include "support/SimPackets.h"
#include "support/TestSupport.h"

#include "device/CUSBPort.h"
#include "simulator/CSimMidiBackend.h"

#include <atomic>
#include <mutex>
#include <thread>

using namespace SimPackets;

namespace
{
// Holds what an input port's callback delivers, one entry per call. The callback runs on another
// thread than the test body, so both vectors are touched under the mutex.
struct SCapture
{
    std::mutex mutex;
    std::vector<Bytes> pieces;
    std::vector<std::thread::id> threads;
    // Static because the port wants a plain function pointer; `user` is the SCapture handed to
    // setCallback. The message is copied into `pieces`, so the entry does not depend on the
    // caller's vector after the call.
    static void callback(double, std::vector<unsigned char> *message, void *user)
    {
        auto *self = static_cast<SCapture *>(user);
        // One lock covers both pushes, so pieces[i] and threads[i] describe the same delivery.
        std::lock_guard<std::mutex> lock(self->mutex);
        self->pieces.push_back(*message);
        self->threads.push_back(std::this_thread::get_id());
    }
};

// Lists the names in port order. A failed count gives an empty list, just like having no ports; a
// failed portName still adds an entry, so indexes keep matching port numbers.
std::vector<std::string> Names(CMidiPortBase &port)
{
    std::vector<std::string> names;
    unsigned count = 0;
    std::string error;
    if (!port.portCount(count, error))
        return names;
    for (unsigned i = 0; i < count; ++i)
    {
        std::string name;
        port.portName(i, name, error);
        names.push_back(name);
    }
    return names;
}

// Port pair of the pedal (output high, input low) in the backend's lists.
quint32 PedalPair(CSimMidiBackend &backend)
{
    std::string error;
    auto in = backend.createInput(error);
    auto out = backend.createOutput(error);
    unsigned nIn = 0, nOut = 0;
    in->portCount(nIn, error);
    out->portCount(nOut, error);
    // Takes the last port on both sides, so it relies on the pedal being listed after the other
    // ports, the order before setPedalPortsFirst(true). A pedal alone gives 0; with 2 inputs and 3
    // outputs the result is 0x00020001. The pedal must be plugged in, because a count of 0 would
    // wrap around in the subtraction.
    return quint32(nOut - 1) << 16 | quint32(nIn - 1);
}
} // namespace

// Qt Test runs each private slot as a test. Every one builds its own backend, so no plug state,
// port list or fault carries over to the next.
class TestSimulatorBackend : public QObject
{
    Q_OBJECT
private slots:
    // The two port objects are created before the pedal exists and kept throughout: the lists are
    // asked for afresh after each change, so a port object must not hold on to an old list.
    void portsFollowThePlug()
    {
        CSimMidiBackend backend;
        std::string error;
        auto in = backend.createInput(error);
        auto out = backend.createOutput(error);
        QVERIFY(in && out);
        QVERIFY(Names(*in).empty());
        QVERIFY(Names(*out).empty());
        QVERIFY(!out->openPort(0, error));

        backend.plug(std::make_shared<CPedalSimulator>(10002));
        QCOMPARE(Names(*in), std::vector<std::string>{"Virtual Pedal"});
        QCOMPARE(Names(*out), std::vector<std::string>{"Virtual Pedal"});
        // Inputs come first, outputs second. The lists differ in length, so mixing them up would
        // show in the output names.
        backend.setOtherPorts({"Midi Through"}, {"Midi Through", "Synth"});
        QCOMPARE(Names(*out), (std::vector<std::string>{"Midi Through", "Synth", "Virtual Pedal"}));

        backend.setPedalPortsFirst(true);
        QCOMPARE(Names(*out), (std::vector<std::string>{"Virtual Pedal", "Midi Through", "Synth"}));
        // Only the pedal's entry goes; the other outputs keep their order.
        backend.unplug();
        QCOMPARE(Names(*out), (std::vector<std::string>{"Midi Through", "Synth"}));
        QVERIFY(!backend.plugged());
    }

    void repliesComeInPiecesFromAnotherThread()
    {
        CSimMidiBackend backend;
        backend.plug(std::make_shared<CPedalSimulator>(10003));
        std::string error;
        auto in = backend.createInput(error);
        auto out = backend.createOutput(error);
        SCapture capture;
        QVERIFY(in->openPort(0, error));
        // Set before the first request goes out, so no piece of a reply can arrive without a
        // receiver.
        in->setCallback(&SCapture::callback, &capture);
        QVERIFY(out->openPort(0, error));
        for (int i = 0; i < 2; ++i)
        {
            const Bytes frame = Frame(Read(1, 0, 100));
            QVERIFY(out->sendMessage(frame.data(), frame.size(), error));
            // Waiting after each request keeps the two replies from overlapping, which the joining
            // below depends on.
            QVERIFY(backend.waitDelivered());
        }
        // Locked only after the last wait: the callback needs this mutex, so holding it while
        // waiting would block the delivery being waited for.
        std::lock_guard<std::mutex> lock(capture.mutex);
        // Two replies, one in two pieces and one in three.
        QCOMPARE(capture.pieces.size(), size_t(5));
        Bytes joined;
        for (const Bytes &piece : capture.pieces)
        {
            QVERIFY(!piece.empty());
            joined.insert(joined.end(), piece.begin(), piece.end());
        }
        // Both requests are identical, so their replies have equal length and half of the joined
        // bytes is one frame. The F7 check below confirms the split.
        const size_t frameSize = joined.size() / 2;
        QCOMPARE(joined[0], uint8_t(0xF0));
        QCOMPARE(joined[frameSize - 1], uint8_t(0xF7));
        // 14 bytes before the data, the 100 bytes read and one byte after them make 115.
        QCOMPARE(Unframe(Bytes(joined.begin(), joined.begin() + long(frameSize))).size(),
                 size_t(115));
        for (std::thread::id id : capture.threads)
            QVERIFY(id != std::this_thread::get_id());
        QCOMPARE(backend.sentToPedal().size(), size_t(2));
    }

    void portsOpenedBeforeAnUnplugStayDead()
    {
        CSimMidiBackend backend;
        backend.plug(std::make_shared<CPedalSimulator>(10003));
        std::string error;
        auto out = backend.createOutput(error);
        QVERIFY(out->openPort(0, error));
        // The pedal is back at once, but the handle belongs to the earlier plug. Sending must fail
        // with an error text until openPort is called again on the same object.
        backend.replug();
        const Bytes frame = Frame(StatusQuery());
        QVERIFY(!out->sendMessage(frame.data(), frame.size(), error));
        QVERIFY(!error.empty());
        QVERIFY(out->openPort(0, error));
        QVERIFY(out->sendMessage(frame.data(), frame.size(), error));
    }

    void noMidiService()
    {
        CSimMidiBackend backend;
        backend.setServiceAvailable(false);
        std::string error;
        // A missing service shows as a null port plus an error text, unlike a missing pedal, where
        // the port is created and lists nothing.
        QVERIFY(!backend.createOutput(error));
        QVERIFY(!error.empty());
        QVERIFY(!backend.createInput(error));
    }

    void transportConnectsInPacketMode()
    {
        CSimMidiBackend backend;
        // Model, firmware version, raw flag and third identity value; the checks after connect
        // expect these same values back.
        auto pedal = std::make_shared<CPedalSimulator>(10002, 0x00010203, false, 7);
        backend.plug(pedal);
        // CUSBPort is given no backend of its own, so the guard is what ties it to this one. The
        // port dies at the end of the inner block, before the guard and the backend.
        CMidiBackendGuard backendGuard(&backend);
        {
            auto port = std::make_unique<CUSBPort>();
            QVERIFY(port->connect(PedalPair(backend)));
            QCOMPARE(port->mode(), int(PortPacket));
            QCOMPARE(port->identity().firmwareVersion, 0x00010203u);
            QCOMPARE(port->identity().modelId, 10002u);
            QCOMPARE(port->identity().identity3, 7u);

            // A full round trip: erase, write with verification, read back.
            Bytes data(12000);
            // Since 31 is odd, the pattern 1, 32, 63, ... runs through all 256 byte values before
            // repeating, so data shifted by less than 256 bytes would not compare equal.
            for (size_t i = 0; i < data.size(); ++i)
                data[i] = uint8_t(i * 31 + 1);
            QVERIFY(port->flash_erase(1, 0x40000));
            QCOMPARE(
                port->flash_write_verify(1, 0x40000, data.data(), quint32(data.size()), nullptr),
                1);
            Bytes back(data.size());
            QVERIFY(port->flash_read(1, 0x40000, back.data(), quint32(back.size())));
            QVERIFY(back == data);
            // Writing again without an erase ANDs: the sum differs.
            Bytes other(16, 0x0F);
            // The second byte shows it: 0x20 is stored, and 0x20 & 0x0F leaves 0x00 instead of
            // 0x0F. The result is 3 here, against 1 for the matching write above.
            QCOMPARE(port->flash_write_verify(1, 0x40000, other.data(), 16, nullptr), 3);
            QVERIFY(port->check_alive());

            // Unplugging: the ports vanish and the pedal stops answering.
            backend.unplug();
            QVERIFY(!port->check_alive());
        }
    }

    void transportConnectsInRawMode()
    {
        CSimMidiBackend backend;
        // The same constructor with the raw flag set. The identity must come out complete in this
        // mode too, including a third value that uses all four bytes.
        auto pedal = std::make_shared<CPedalSimulator>(10007, 0x00020100, true, 0x0A0B0C0D);
        backend.plug(pedal);
        CMidiBackendGuard backendGuard(&backend);
        {
            auto port = std::make_unique<CUSBPort>();
            QVERIFY(port->connect(PedalPair(backend)));
            QCOMPARE(port->mode(), int(PortRaw));
            QCOMPARE(port->identity().firmwareVersion, 0x00020100u);
            QCOMPARE(port->identity().modelId, 10007u);
            QCOMPARE(port->identity().identity3, 0x0A0B0C0Du);
            QVERIFY(port->check_alive());
        }
    }

    void unplugFaultMakesThePortsVanish()
    {
        CSimMidiBackend backend;
        auto pedal = std::make_shared<CPedalSimulator>(10003);
        backend.plug(pedal);
        CMidiBackendGuard backendGuard(&backend);
        {
            auto port = std::make_unique<CUSBPort>();
            QVERIFY(port->connect(PedalPair(backend)));
            // Added after connect, so the exchanges made while connecting cannot use it up. It
            // waits for a status exchange, which check_alive has to cause for the pedal to vanish.
            pedal->addFault({SimFault::Unplug, SimWhen::NextExchange, SimExchange::Status, 1, 0});
            QVERIFY(!port->check_alive());
            QVERIFY(!backend.plugged());
            std::string error;
            auto out = backend.createOutput(error);
            // Starts at 1 so that the 0 below proves portCount wrote it. The call itself succeeds:
            // having no ports is not an error.
            unsigned count = 1;
            QVERIFY(out->portCount(count, error));
            QCOMPARE(count, 0u);
        }
    }

    void powerCutNeedsAReplug()
    {
        CSimMidiBackend backend;
        auto pedal = std::make_shared<CPedalSimulator>(10003);
        backend.plug(pedal);
        CMidiBackendGuard backendGuard(&backend);
        {
            auto port = std::make_unique<CUSBPort>();
            QVERIFY(port->connect(PedalPair(backend)));
            pedal->addFault({SimFault::PowerCut, SimWhen::NextExchange, SimExchange::Any, 1, 0});
            QVERIFY(!port->check_alive());
            // The fault was set for one exchange, yet the second check fails as well, because the
            // pedal stays without power.
            QVERIFY(!port->check_alive());
            backend.replug();
            QVERIFY(pedal->powered());
            // A new connect is needed after the replug, since ports opened before it stay dead
            // even with the power back.
            QVERIFY(port->connect(PedalPair(backend)));
            QVERIFY(port->check_alive());
        }
    }
};

// The class with Q_OBJECT lives in this .cpp, so its moc output has to be included here as well.
PENDREL_TEST_MAIN(TestSimulatorBackend)
#include "test_simulator_backend.moc"
