// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// The command protocol against the simulated pedal, with faults injected: the right
// results and messages, no crash, and nothing waiting past its time-out.
#include "support/MidiBackendGuard.h"
#include "support/TestSupport.h"

#include "base/CommonServices.h"
#include "device/CUSBPort.h"
#include "simulator/CPedalSimulator.h"
#include "simulator/CSimMidiBackend.h"

#include <QElapsedTimer>
#include <QFile>
#include <optional>

#include <memory>

namespace
{

// An unopenable log reads as empty, so a log that does not exist yet counts as length 0 when
// faults() compares before and after.
QByteArray ReadLog()
{
    QFile f(LogPath());
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// i * 13 alone repeats every 256 bytes. The shift adds one more for each 512, so data landing 512
// bytes off does not compare equal: b[0] is 0, while b[512] is 6656 + 1, which is 1 as a byte.
std::vector<unsigned char> Pattern(size_t n)
{
    std::vector<unsigned char> b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<unsigned char>(i * 13 + (i >> 9));
    return b;
}

// The values index kinds[] in faults(), so both lists must keep the same order; OpVerify pairs
// with SimExchange::Checksum there.
enum Op
{
    OpStatus,
    OpErase,
    OpWrite,
    OpRead,
    OpVerify
};

} // namespace

// QtTest needs these declarations to carry the enums through addColumn and QFETCH.
Q_DECLARE_METATYPE(SimFault)
Q_DECLARE_METATYPE(SimExchange)

class TestDeviceSimulator : public QObject
{
    Q_OBJECT

    std::unique_ptr<CSimMidiBackend> m_backend;
    // Optional, so that init() can build the guard around a fresh backend and cleanup() can end it
    // at a chosen point, before that backend is destroyed.
    std::optional<CMidiBackendGuard> m_backendGuard;
    // Shared with the backend, which lets a test queue faults and read the flash log while the
    // pedal is plugged in.
    std::shared_ptr<CPedalSimulator> m_pedal;
    std::unique_ptr<CUSBPort> m_port;

    // The connect tests expect the version 0x00010203 and the 0x44 given here to come back from
    // identity(), so change them together.
    void Plug(quint32 model, bool raw = false)
    {
        m_pedal = std::make_shared<CPedalSimulator>(model, 0x00010203, raw, 0x44);
        m_backend->plug(m_pedal);
    }
    QStringList Messages() { return TestPrompts().m_messages; }

private slots:
    // QtTest runs this before each test function and each data row, so no pedal, fault or recorded
    // message carries over from one row to the next.
    void init()
    {
        m_backend.reset(new CSimMidiBackend);
        m_backendGuard.emplace(m_backend.get());
        m_port.reset(new CUSBPort);
        TestPrompts().clear();
    }
    void cleanup()
    {
        // The reverse of the order in init(): the port goes while its backend is still alive, and
        // the guard goes before the backend it was given.
        m_port.reset();
        m_backendGuard.reset();
        m_backend.reset();
        m_pedal.reset();
    }

    void connectPacketMode()
    {
        Plug(10002);
        QVERIFY(m_port->connect(0));
        QCOMPARE(m_port->mode(), int(PortPacket));
        QCOMPARE(m_port->identity().modelId, 10002u);
        QCOMPARE(m_port->identity().firmwareVersion, 0x00010203u);
        QCOMPARE(m_port->identity().identity3, 0x44u);
        QVERIFY(m_port->check_alive());
        QVERIFY(Messages().isEmpty());
    }

    void connectRawMode()
    {
        Plug(10007, true);
        QVERIFY(m_port->connect(0));
        QCOMPARE(m_port->mode(), int(PortRaw));
        QCOMPARE(m_port->identity().modelId, 10007u);
        QCOMPARE(m_port->identity().firmwareVersion, 0x00010203u);
        QVERIFY(m_port->check_alive());
    }

    void connectRawRegisterFault()
    {
        Plug(10007, true);
        // The second register read of the model id word loses a byte of its reply: that word
        // is unknown, the others are read.
        SSimFault fault;
        fault.fault = SimFault::ShortReply;
        fault.exchange = SimExchange::RegisterRead;
        fault.when = SimWhen::NextExchange;
        // Faults are used up one per register read. Four of these cover word 1 and the fifth the
        // first byte of word 2, which puts the short reply queued after them on the second byte of
        // word 2.
        for (int i = 0; i < 5; ++i) // word 1 and the first byte of word 2 answer normally
            m_pedal->addFault(
                {SimFault::LateReply, SimWhen::NextExchange, SimExchange::RegisterRead, 1, 0});
        m_pedal->addFault(fault);
        QVERIFY(m_port->connect(0));
        QCOMPARE(m_port->mode(), int(PortRaw));
        QCOMPARE(m_port->identity().firmwareVersion, 0x00010203u);
        // One missing byte makes the whole word 0xFFFFFFFF rather than a partly filled model id,
        // and connect() still succeeds.
        QCOMPARE(m_port->identity().modelId, 0xFFFFFFFFu);
        QCOMPARE(m_port->identity().identity3, 0x44u);
    }

    // Ports exist but no pedal answers on them. The lower limit shows that connect() really waited
    // for a reply, the upper one that it gave up in reasonable time.
    void connectNothingBehind()
    {
        m_backend->setOtherPorts({"Synth"}, {"Synth"});
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!m_port->connect(0));
        QVERIFY(timer.elapsed() >= 300);
        QVERIFY(timer.elapsed() < 3000);
        QCOMPARE(m_port->mode(), int(PortClosed));
    }

    void writeVerifyReadBack()
    {
        Plug(10003);
        QVERIFY(m_port->connect(0));
        const std::vector<unsigned char> data = Pattern(12000);
        const quint32 sector = m_pedal->sectorSize(1);
        // Flash must be erased over the whole range before it is written. With a sector of 4096,
        // for example, this call and the loop erase at 0, 4096 and 8192, which covers 12288 bytes.
        QVERIFY(m_port->flash_erase(1, 0));
        if (sector < 12000)
            for (quint32 a = sector; a < 12000; a += sector)
                QVERIFY(m_port->flash_erase(1, a));
        QCOMPARE(m_port->flash_write_verify(1, 0, data.data(), 12000, nullptr), 1);
        std::vector<unsigned char> back(12000);
        QVERIFY(m_port->flash_read(1, 0, back.data(), 12000));
        QVERIFY(back == data);
        // Writing again without an erase programs AND-wise: the pedal's sum differs.
        const std::vector<unsigned char> other(100, 0x0F);
        // Byte 1 holds 13, or 0x0D, from the first write, and 0x0D & 0x0F stays 0x0D instead of
        // becoming 0x0F. The result is 3, sums differ, and no message is shown.
        QCOMPARE(m_port->flash_write_verify(1, 0, other.data(), 100, nullptr), 3);
        QVERIFY(Messages().isEmpty());
    }

    // Each row puts one fault on one operation. Results are 1 for success and 0 for failure,
    // except that a verify gives 3 when the sums differ and 4 when the checksum reply itself is
    // unusable. The log line is expected for failed reads only.
    void faults_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<SimFault>("fault");
        QTest::addColumn<unsigned>("param");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("message"); // prefix; empty: none
        QTest::addColumn<bool>("logLine");
        QTest::newRow("status no reply")
            << int(OpStatus) << SimFault::NoReply << 0u << 0 << "" << false;
        // The message goes on with the computed value, so only its fixed beginning is compared.
        QTest::newRow("status checksum") << int(OpStatus) << SimFault::WrongChecksum << 0u << 0
                                         << "Checksum错误,算出来是" << false;
        QTest::newRow("status short")
            << int(OpStatus) << SimFault::ShortReply << 1u << 0 << "Data length error" << false;
        QTest::newRow("status type")
            << int(OpStatus) << SimFault::WrongType << 0u << 0 << "Cmd type error" << false;
        QTest::newRow("status late")
            << int(OpStatus) << SimFault::LateReply << 10u << 1 << "" << false;
        QTest::newRow("erase status")
            << int(OpErase) << SimFault::AckStatus << 1u << 0 << "" << false;
        QTest::newRow("erase type")
            << int(OpErase) << SimFault::WrongType << 0u << 0 << "" << false;
        QTest::newRow("erase short") << int(OpErase) << SimFault::ShortReply << 1u << 0
                                     << "读取回复码长度错误,需要8字节,收到7字节" << false;
        QTest::newRow("write ack checksum not examined")
            << int(OpWrite) << SimFault::WrongChecksum << 0u << 1 << "" << false;
        QTest::newRow("write status")
            << int(OpWrite) << SimFault::AckStatus << 2u << 0 << "" << false;
        QTest::newRow("read address")
            << int(OpRead) << SimFault::WrongEchoAddress << 0u << 0 << "" << true;
        QTest::newRow("read count")
            << int(OpRead) << SimFault::WrongEchoCount << 0u << 0 << "" << true;
        QTest::newRow("read flash type")
            << int(OpRead) << SimFault::WrongEchoType << 0u << 0 << "" << true;
        QTest::newRow("read checksum")
            << int(OpRead) << SimFault::WrongChecksum << 0u << 0 << "Checksum错误,算出来是" << true;
        // The reply to a read of 100 bytes is 115 bytes long, and the parameter 1 cuts one off.
        QTest::newRow("read short") << int(OpRead) << SimFault::ShortReply << 1u << 0
                                    << "Data length error,need 115 bytes,got 114 bytes" << true;
        QTest::newRow("read type") << int(OpRead) << SimFault::WrongType << 0u << 0 << "" << true;
        QTest::newRow("read late") << int(OpRead) << SimFault::LateReply << 20u << 1 << "" << false;
        QTest::newRow("verify sum")
            << int(OpVerify) << SimFault::WrongSum << 0u << 3 << "" << false;
        QTest::newRow("verify type")
            << int(OpVerify) << SimFault::WrongType << 0u << 4 << "" << false;
        QTest::newRow("verify short") << int(OpVerify) << SimFault::ShortReply << 1u << 4
                                      << "Data length error,need 18 bytes,got 17 bytes" << false;
        QTest::newRow("verify checksum") << int(OpVerify) << SimFault::WrongChecksum << 0u << 4
                                         << "Checksum错误,算出来是" << false;
    }
    void faults()
    {
        QFETCH(int, op);
        QFETCH(SimFault, fault);
        QFETCH(unsigned, param);
        QFETCH(int, result);
        QFETCH(QString, message);
        QFETCH(bool, logLine);
        Plug(10003);
        QVERIFY(m_port->connect(0));
        // The fault is queued after the connect and this erase, so neither of them uses it up and
        // it meets the operation under test.
        QVERIFY(m_port->flash_erase(1, 0));
        const SimExchange kinds[] = {SimExchange::Status, SimExchange::Erase, SimExchange::Write,
                                     SimExchange::Read, SimExchange::Checksum};
        SSimFault f;
        f.fault = fault;
        f.param = param;
        f.when = SimWhen::NextExchange;
        f.exchange = kinds[op];
        m_pedal->addFault(f);
        // Taken just before the operation, so that the check further down looks only at what this
        // row added to the log.
        const QByteArray logBefore = ReadLog();
        std::vector<unsigned char> data = Pattern(300);
        // The 8 bytes past the 100 requested are a guard area filled with 0xEE, which shows
        // whether a read writes beyond its length.
        std::vector<unsigned char> dest(100 + 8, 0xEE);
        QElapsedTimer timer;
        timer.start();
        // No row expects -1, so an operation that the switch does not handle fails the comparison.
        int actual = -1;
        switch (op)
        {
        case OpStatus:
            actual = m_port->check_alive() ? 1 : 0;
            break;
        case OpErase:
            actual = m_port->flash_erase(1, 0) ? 1 : 0;
            break;
        case OpWrite:
            actual = m_port->flash_write(1, 0, data.data(), 300, nullptr) ? 1 : 0;
            break;
        case OpRead:
            actual = m_port->flash_read(1, 0, dest.data(), 100) ? 1 : 0;
            break;
        case OpVerify:
            // The code is kept as it is, not reduced to 0 or 1, because the rows tell 3 from 4.
            actual = m_port->flash_write_verify(1, 0, data.data(), 300, nullptr);
            break;
        }
        QCOMPARE(actual, result);
        QVERIFY(timer.elapsed() < 3000); // none of these waits for a long time-out
        if (message.isEmpty())
            QCOMPARE(Messages(), QStringList());
        else
            QVERIFY2(Messages().size() == 1 && Messages()[0].startsWith(message),
                     qPrintable(Messages().join('|')));
        QCOMPARE(ReadLog().mid(logBefore.size()).contains("CUSBConnect::flash_read failed"),
                 logLine);
        // Only the guard area is compared; what a failed read leaves in the first 100 bytes is
        // left open.
        if (op == OpRead && result == 0)
            QCOMPARE(std::vector<unsigned char>(dest.begin() + 100, dest.end()),
                     std::vector<unsigned char>(8, 0xEE));
    }

    void writeFailsAtSecondChunk()
    {
        Plug(10003);
        QVERIFY(m_port->connect(0));
        // Clears the log so that the count below covers this write alone.
        m_pedal->clearLog();
        m_pedal->addFault({SimFault::AckStatus, SimWhen::FlashOp, SimExchange::Any, 2, 1});
        const std::vector<unsigned char> data = Pattern(12000);
        QVERIFY(!m_port->flash_write(1, 0, data.data(), 12000, nullptr));
        // The accepted chunk and the refused one make two entries: the write stops at the refusal
        // and sends nothing more.
        QCOMPARE(m_pedal->flashLog().size(), size_t(2));
        QVERIFY(Messages().isEmpty());
    }

    void unplugWhileConnected()
    {
        Plug(10002);
        QVERIFY(m_port->connect(0));
        m_backend->unplug();
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!m_port->check_alive());
        QVERIFY(timer.elapsed() < 2000);
        // The same port object is closed and then connected again, which shows that a lost link
        // leaves nothing behind to prevent a new connection.
        m_port->close();
        m_backend->replug();
        QVERIFY(m_port->connect(0));
        QCOMPARE(m_port->mode(), int(PortPacket));
    }
};

PENDREL_TEST_MAIN(TestDeviceSimulator)
#include "test_device_simulator.moc"
