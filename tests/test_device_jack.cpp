// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// The real RtMidi path: CUSBPort over the RtMidi backend on the JACK API, looped back
// through a small JACK client of the test's own that passes every MIDI event from its input
// to its output. Needs a running JACK server (scripts/run-tests.sh starts a dummy one).
#include "support/MidiBackendGuard.h"
#include "support/TestSupport.h"

#include "device/CUSBPort.h"
#include "device/MidiBackends.h"

#include <QElapsedTimer>
#include <optional>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <memory>
#include <random>

namespace
{

// LoopProcess receives this struct as its callback argument, so both ports have to be registered
// before the client is activated, and the struct has to stay put until the client is deactivated.
struct SLoop
{
    jack_client_t *client = nullptr;
    jack_port_t *in = nullptr;
    jack_port_t *out = nullptr;
};

// JACK calls this once per process cycle on its own thread. The events go out in the same cycle
// with the frame offset they came in with, and the zero return tells JACK that the cycle went
// well.
int LoopProcess(jack_nframes_t frames, void *arg)
{
    auto *loop = static_cast<SLoop *>(arg);
    void *inBuf = jack_port_get_buffer(loop->in, frames);
    void *outBuf = jack_port_get_buffer(loop->out, frames);
    // JACK wants a MIDI output buffer cleared in every cycle before events are written to it;
    // without this, events of an earlier cycle could go out again.
    jack_midi_clear_buffer(outBuf);
    const jack_nframes_t count = jack_midi_get_event_count(inBuf);
    for (jack_nframes_t i = 0; i < count; ++i)
    {
        jack_midi_event_t ev;
        // The event data points into the input buffer and is valid for this cycle, which is enough
        // because it is written out at once.
        if (jack_midi_event_get(&ev, inBuf, i) == 0)
            jack_midi_event_write(outBuf, ev.time, ev.buffer, ev.size);
    }
    return 0;
}

// Returns the index of the first port whose name contains the needle, or -1 when the count cannot
// be had or no name matches. A port whose name cannot be read is passed over.
int FindPort(CMidiPortBase &port, const std::string &needle)
{
    unsigned count = 0;
    std::string error;
    if (!port.portCount(count, error))
        return -1;
    for (unsigned i = 0; i < count; ++i)
    {
        std::string name;
        if (port.portName(i, name, error) && name.find(needle) != std::string::npos)
            return int(i);
    }
    return -1;
}

} // namespace

// One JACK client and one RtMidi backend serve all tests of this class. A test finds its port
// indices by name, opens a CUSBPort on them and sends frames into "pendrel-loop:in"; LoopProcess
// passes them to "pendrel-loop:out", from where the port reads them back.
class TestDeviceJack : public QObject
{
    Q_OBJECT

    SLoop m_loop;
    std::unique_ptr<CMidiBackend> m_backend;
    // Holds a raw pointer to the backend, so it stands after m_backend and is destroyed before it.
    std::optional<CMidiBackendGuard> m_backendGuard;

private slots:
    void initTestCase()
    {
        jack_status_t status;
        // JackNoStartServer keeps the library from launching a server itself, so a missing server
        // shows up as a null client.
        m_loop.client = jack_client_open("pendrel-loop", JackNoStartServer, &status);
        if (!m_loop.client)
        {
            // The CI run insists on the real path: scripts/run-tests.sh started jackd there.
            if (qEnvironmentVariableIsSet("PENDREL_REQUIRE_JACK"))
                QFAIL("no JACK server reachable although PENDREL_REQUIRE_JACK is set");
            QSKIP("no JACK server reachable (jackd is not running; scripts/run-tests.sh starts "
                  "one with the dummy driver)");
        }
        m_loop.in =
            jack_port_register(m_loop.client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        m_loop.out =
            jack_port_register(m_loop.client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        // LoopProcess uses both ports without a check, so they are verified before activation
        // starts the callbacks.
        QVERIFY(m_loop.in && m_loop.out);
        jack_set_process_callback(m_loop.client, LoopProcess, &m_loop);
        QCOMPARE(jack_activate(m_loop.client), 0);
        // Set before NewRtMidiBackend runs, so that the choice is in place when the backend is
        // made.
        qputenv("PENDREL_MIDI_API", "jack");
        m_backend = NewRtMidiBackend();
        m_backendGuard.emplace(m_backend.get());
    }
    void cleanupTestCase()
    {
        m_backendGuard.reset();
        m_backend.reset();
        // The client is still null when the open in initTestCase failed.
        if (m_loop.client)
        {
            jack_deactivate(m_loop.client);
            jack_client_close(m_loop.client);
        }
    }

    void largestFramesOutAndBack()
    {
        std::string error;
        std::unique_ptr<CMidiOutput> out = m_backend->createOutput(error);
        std::unique_ptr<CMidiInput> in = m_backend->createInput(error);
        QVERIFY2(out && in, error.c_str());
        // The directions cross over: what the program sends enters the loop's "in", and what it
        // receives leaves the loop's "out".
        const int o = FindPort(*out, "pendrel-loop:in");
        const int i = FindPort(*in, "pendrel-loop:out");
        QVERIFY(o >= 0 && i >= 0);

        std::unique_ptr<CUSBPort> port(new CUSBPort);
        // The output index goes in the upper 16 bits and the input index in the lower 16: output 1
        // and input 2 give 0x00010002.
        QVERIFY2(port->open((quint32(o) << 16) | quint32(i), 1), port->last_error().constData());
        // The fixed seed gives the same bytes in every run, while the rounds differ from one
        // another, so a frame left over from an earlier round would not match.
        std::mt19937 rng(11);
        for (int round = 0; round < 4; ++round)
        {
            // A write chunk packet: 5135 bytes, 5871 bytes as a packed frame.
            std::vector<unsigned char> data(5135);
            for (auto &b : data)
                b = static_cast<unsigned char>(rng());
            // Packing spreads 8-bit bytes over 7-bit ones: 5135 * 8 / 7 rounds up to 5869, and the
            // F0 and F7 around them make 5871.
            QCOMPARE(CMidiPort::frame_length(data.size(), true), quint64(5871));
            quint32 written = 0;
            QVERIFY2(port->write(data.data(), quint32(data.size()), written),
                     port->last_error().constData());
            std::vector<unsigned char> back(6000, 0);
            quint32 received = 0;
            QVERIFY(port->read(back.data(), quint32(back.size()), received, 2000));
            QCOMPARE(received, quint32(data.size()));
            back.resize(received);
            QVERIFY(back == data);
        }
        port->close();
    }

    void vanishedPortEndsTheRead()
    {
        // RtMidi says nothing when the device behind an open port goes: the read looks at
        // the port list while it waits and gives up within half a second, not after 30 s.
        jack_status_t status;
        jack_client_t *device = jack_client_open("pendrel-gone", JackNoStartServer, &status);
        QVERIFY(device);
        QVERIFY(jack_port_register(device, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0));
        QCOMPARE(jack_activate(device), 0);
        std::string error;
        std::unique_ptr<CMidiOutput> out = m_backend->createOutput(error);
        std::unique_ptr<CMidiInput> in = m_backend->createInput(error);
        QVERIFY2(out && in, error.c_str());
        const int o = FindPort(*out, "pendrel-loop:in");
        const int i = FindPort(*in, "pendrel-gone:out");
        QVERIFY(o >= 0 && i >= 0);
        std::unique_ptr<CUSBPort> port(new CUSBPort);
        QVERIFY2(port->open((quint32(o) << 16) | quint32(i), 1), port->last_error().constData());
        // The device goes only after the port was opened on it, so the read below waits on a
        // connection that did exist.
        jack_deactivate(device);
        jack_client_close(device);

        const unsigned char request[7] = {0x00, 0x59, 0x11, 0x00, 0x00, 0x00, 0xFF};
        quint32 written = 0;
        // The output leads to the loop client, which is still running, so the write succeeds
        // although the input side is dead.
        QVERIFY(port->write(request, sizeof request, written));
        unsigned char reply[64];
        quint32 received = 0;
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!port->read(reply, sizeof reply, received, 30000));
        // Far below the 30000 ms the read was allowed, so the end cannot have come from the time
        // limit.
        QVERIFY2(timer.elapsed() < 1500, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(port->link_lost());
        port->close();
    }
};

PENDREL_TEST_MAIN(TestDeviceJack)
#include "test_device_jack.moc"
