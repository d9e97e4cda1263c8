// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// Every reply time-out of the protocol, run out on a simulated clock: a reply that comes
// exactly at its time-out is taken, one a millisecond later is not. The pedal delays the
// reply of one kind of exchange; the transport's idle steps move the simulator's clock, so
// that a 50 s time-out costs a fraction of a second.
#include "support/MidiBackendGuard.h"
#include "support/TestSupport.h"

#include "device/CUSBPort.h"
#include "simulator/CSimMidiBackend.h"

#include <functional>
#include <memory>

Q_DECLARE_METATYPE(SimExchange)

namespace
{
using Exchange = std::function<bool(CUSBPort &)>;

bool Erase(CUSBPort &port)
{
    return port.flash_erase(1, 0);
}
bool Write(CUSBPort &port)
{
    const unsigned char data[16] = {1, 2, 3};
    return port.flash_write(1, 0x100, data, sizeof data, nullptr);
}
bool Verify(CUSBPort &port)
{
    const unsigned char data[16] = {4, 5, 6};
    return port.flash_write_verify(1, 0x200, data, sizeof data, nullptr) == 1;
}
bool Read(CUSBPort &port)
{
    unsigned char data[16];
    return port.flash_read(1, 0, data, sizeof data);
}
bool Alive(CUSBPort &port)
{
    return port.check_alive();
}
} // namespace
Q_DECLARE_METATYPE(Exchange)

class TestDeviceTimeouts : public QObject
{
    Q_OBJECT

private slots:
    void packetReplies_data()
    {
        QTest::addColumn<SimExchange>("kind");
        QTest::addColumn<quint32>("timeout");
        QTest::addColumn<Exchange>("exchange");
        QTest::newRow("erase acknowledgement") << SimExchange::Erase << 30000u << Exchange(Erase);
        QTest::newRow("write acknowledgement") << SimExchange::Write << 50000u << Exchange(Write);
        QTest::newRow("checksum reply") << SimExchange::Checksum << 30000u << Exchange(Verify);
        QTest::newRow("read reply") << SimExchange::Read << 5000u << Exchange(Read);
        QTest::newRow("status reply, check_alive") << SimExchange::Status << 50u << Exchange(Alive);
    }
    void packetReplies()
    {
        QFETCH(SimExchange, kind);
        QFETCH(quint32, timeout);
        QFETCH(Exchange, exchange);
        for (const quint32 late : {timeout, timeout + 1})
        {
            CSimMidiBackend backend;
            CMidiBackendGuard backendGuard(&backend);
            auto pedal = std::make_shared<CPedalSimulator>(10002, 0x00010203);
            backend.plug(pedal);
            auto port = std::make_unique<CUSBPort>();
            QVERIFY(port->connect(0));
            CSimIdleClock clock(backend);
            backend.setManualClock(true);
            port->set_idle_clock(&clock);
            pedal->setReplyDelay(kind, quint64(late) * 1000);
            const bool ok = exchange(*port);
            QVERIFY2(ok == (late == timeout), qPrintable(QString("reply %1 ms late").arg(late)));
            // The wait ran on the simulated clock, step by step, to the time-out.
            QVERIFY(clock.steps() >= timeout - 1);
            port.reset();
        }
    }

    // The short waits of the connect sequence and of the raw pedal's alive check.
    void connectReplies_data()
    {
        QTest::addColumn<SimExchange>("kind");
        QTest::addColumn<quint32>("timeout");
        QTest::addColumn<bool>("raw");   // a pedal in update mode
        QTest::addColumn<bool>("alive"); // the alive check after the connect (else the connect)
        QTest::newRow("status reply, connect") << SimExchange::Status << 200u << false << false;
        QTest::newRow("raw probe echo, connect") << SimExchange::Probe << 100u << true << false;
        QTest::newRow("raw probe echo, check_alive") << SimExchange::Probe << 50u << true << true;
    }
    void connectReplies()
    {
        QFETCH(SimExchange, kind);
        QFETCH(quint32, timeout);
        QFETCH(bool, raw);
        QFETCH(bool, alive);
        for (const quint32 late : {timeout, timeout + 1})
        {
            CSimMidiBackend backend;
            CMidiBackendGuard backendGuard(&backend);
            auto pedal = std::make_shared<CPedalSimulator>(raw ? 10001 : 10002, 0x00010203, raw);
            backend.plug(pedal);
            CSimIdleClock clock(backend);
            backend.setManualClock(true);
            auto port = std::make_unique<CUSBPort>();
            port->set_idle_clock(&clock);
            if (!alive)
                pedal->setReplyDelay(kind, quint64(late) * 1000);
            bool ok = port->connect(0);
            if (ok && !alive)
                QCOMPARE(port->mode(), raw ? int(PortRaw) : int(PortPacket));
            if (alive)
            {
                QVERIFY(ok);
                pedal->setReplyDelay(kind, quint64(late) * 1000);
                const quint64 before = clock.steps();
                ok = port->check_alive();
                QVERIFY(clock.steps() - before >= timeout - 1);
            }
            QVERIFY2(ok == (late == timeout), qPrintable(QString("reply %1 ms late").arg(late)));
            port.reset();
        }
    }

    void rawRegisterReads()
    {
        // Twelve register reads of 1000 ms each identify a pedal in raw mode.
        for (const quint32 late : {1000u, 1001u})
        {
            CSimMidiBackend backend;
            CMidiBackendGuard backendGuard(&backend);
            auto pedal = std::make_shared<CPedalSimulator>(10001, 0x00010203, true);
            backend.plug(pedal);
            pedal->setReplyDelay(SimExchange::RegisterRead, quint64(late) * 1000);
            CSimIdleClock clock(backend);
            backend.setManualClock(true);
            auto port = std::make_unique<CUSBPort>();
            port->set_idle_clock(&clock);
            QVERIFY(port->connect(0));
            QCOMPARE(port->mode(), int(PortRaw));
            // The first word's first read runs out when late (the late replies then answer
            // the reads after it, so only the first word is known to be lost).
            QCOMPARE(port->identity().firmwareVersion, late == 1000u ? 0x00010203u : 0xFFFFFFFFu);
            if (late == 1000u)
                QCOMPARE(port->identity().modelId, 10001u);
            port.reset();
        }
    }
};

PENDREL_TEST_MAIN(TestDeviceTimeouts)
#include "test_device_timeouts.moc"
