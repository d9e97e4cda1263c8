// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// The lock that keeps two programs off one pedal, and the scan that takes it.

#include "support/FirmwareFixtures.h"
#include "support/TestSupport.h"

#include "base/Locations.h"
#include "device/CUSBPort.h"
#include "device/MidiBackend.h"
#include "device/PedalScan.h"
#include "device/PortLock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>

#include <cerrno>
#include <ctime>

#include <utime.h>

namespace
{
// The complete text that a refused lock reports, so the tests check the PID in it along with the
// wording.
QString InUse(qint64 pid)
{
    return QString("The pedal is in use by another Pendrel program (PID %1).").arg(pid);
}

// A lock file as another program leaves it: its PID, its program name, the host.
void WriteLockFile(const QString &key, qint64 pid, const QString &app)
{
    // Written to the path CPortLock itself works out for the key, so the lock under test meets
    // this file.
    QFile file(CPortLock::LockFilePath(key));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray::number(pid) + "\n" + app.toUtf8() + "\n" +
               QSysInfo::machineHostName().toUtf8() + "\n");
}

// The PID keeps test runs going on at the same time apart, and the name keeps the tests of one run
// apart. Both matter because the lock files lie outside the test folder.
QString UniqueKey(const char *name)
{
    return QString("test:%1:%2").arg(QCoreApplication::applicationPid()).arg(name);
}
} // namespace

// Covers CPortLock on its own first and then through ScanPortsForPedal. The state the locks share
// is a file on disk, found from the port key, so two lock objects in one process compete just as
// two programs would. Owners that cannot be had in a test, such as another user's process, are
// imitated by writing the lock file by hand or by replacing the lock's kill probe and clock.
class TestDevicePortLock : public QObject
{
    Q_OBJECT

private slots:
    void init() { TestPrompts().clear(); }

    void secondHolderIsToldWhoHasIt()
    {
        const QString key = UniqueKey("second");
        CPortLock first, second;
        QString message;
        QVERIFY(first.tryLock(key, message));
        QVERIFY(!second.tryLock(key, message));
        // The holder is a lock in this same process, so the message names the test's own PID.
        QCOMPARE(message, InUse(QCoreApplication::applicationPid()));
        first.unlock();
        QVERIFY(second.tryLock(key, message));
        QVERIFY(second.isLocked());
    }

    void lockFileDoesNotFollowTheSettingsFolder()
    {
        const QString key = UniqueKey("folder");
        const QString before = CPortLock::LockFilePath(key);
        Locations::SetBaseDir(TestDir() + "/elsewhere");
        QCOMPARE(CPortLock::LockFilePath(key), before);
        // Set back to the test folder for the tests that follow.
        Locations::SetBaseDir(TestDir());
        // Programs that run with different settings folders must still meet at the same lock file.
        QVERIFY(!before.startsWith(TestDir()));
    }

    void liveOwnerKeepsItDeadOwnerLosesIt()
    {
        const QString key = UniqueKey("other");
        QProcess other;
        // A real process supplies a PID that is alive now and can be ended on demand.
        other.start("sleep", {"30"});
        QVERIFY(other.waitForStarted());
        WriteLockFile(key, other.processId(), "sleep");
        // However old the file: a pedal stays connected for days.
        const QByteArray path = QFile::encodeName(CPortLock::LockFilePath(key));
        // 30 * 86400 seconds, so the file looks 30 days old.
        const time_t longAgo = std::time(nullptr) - 30 * 86400;
        struct utimbuf times = {longAgo, longAgo};
        QCOMPARE(utime(path.constData(), &times), 0);
        CPortLock lock;
        QString message;
        QVERIFY(!lock.tryLock(key, message));
        QCOMPARE(message, InUse(other.processId()));

        other.kill();
        // Waiting also reaps the child. A killed process that nobody has waited for still answers
        // a kill probe as if it were alive.
        QVERIFY(other.waitForFinished());
        QVERIFY(lock.tryLock(key, message)); // stale: its owner is gone
        lock.unlock();
        // Unlocking removes the file, so nothing stale is left for the next program.
        QVERIFY(!QFile::exists(CPortLock::LockFilePath(key)));
    }

    // Another user's program holds it: the kill probe answers EPERM, which is a live owner.
    void otherUsersLiveOwnerKeepsIt()
    {
        const QString key = UniqueKey("other-user");
        CPortLock first, second;
        QString message;
        QVERIFY(first.tryLock(key, message));
        // The probe returns an errno value, and EPERM means that the process exists but may not be
        // signalled. Only the second lock gets the replacement.
        second.m_killProbe = [](qint64) { return EPERM; };
        QVERIFY(!second.tryLock(key, message));
        QCOMPARE(message, InUse(QCoreApplication::applicationPid()));
    }

    // An empty lock file is taken over only once it is old enough not to be one another
    // program is writing this very moment.
    void emptyLockFileTakenOverOnlyWhenOld_data()
    {
        QTest::addColumn<int>("ageMs");
        QTest::addColumn<bool>("taken");
        QTest::newRow("just written") << 0 << false;
        QTest::newRow("almost 2 s") << 1999 << false;
        QTest::newRow("over 2 s") << 2001 << true;
    }
    void emptyLockFileTakenOverOnlyWhenOld()
    {
        QFETCH(int, ageMs);
        QFETCH(bool, taken);
        const QString key = UniqueKey("empty");
        const QString path = CPortLock::LockFilePath(key);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.close();
        // A fixed file time together with a replaced clock makes the age exact to the millisecond,
        // with no waiting: a row of 1999 puts the lock's present 1999 ms after the file was
        // written.
        const time_t written = 1700000000;
        struct utimbuf times = {written, written};
        QCOMPARE(utime(QFile::encodeName(path).constData(), &times), 0);
        CPortLock lock;
        lock.m_clock = [=] { return QDateTime::fromSecsSinceEpoch(written).addMSecs(ageMs); };
        QString message;
        QCOMPARE(lock.tryLock(key, message), taken);
        if (!taken)
        {
            QVERIFY2(message.contains("cannot be read"), qPrintable(message));
            // A refused lock must leave the file as it was, since its writer may be about to fill
            // it.
            QCOMPARE(QFileInfo(path).size(), qint64(0));
        }
        lock.unlock();
        // When the lock was refused, the file is still there and has to be removed by hand.
        QFile::remove(path);
    }

    void scanLeavesALockedPedalAlone()
    {
        CSimPedalLink link;
        std::string error, key;
        // This input serves to learn the key of port 0, under which the scan has to look for the
        // lock.
        auto in = link.m_backend.createInput(error);
        QVERIFY(in && in->portKey(0, key, error));
        const QString portKey = QString::fromStdString(key);

        CPortLock other;
        QString message;
        QVERIFY(other.tryLock(portKey, message));
        auto port = std::make_unique<CUSBPort>();
        SScanResult scan = ScanPortsForPedal(*port);
        QCOMPARE(port->mode(), int(PortClosed));
        QCOMPARE(scan.outcome, ScanOutcome::InUse);
        QCOMPARE(scan.inUse, InUse(QCoreApplication::applicationPid()));
        // Waits before the log is read, so that bytes still on their way would be seen too.
        link.m_backend.waitDelivered();
        QVERIFY(link.m_pedal->log().empty()); // not even a status query
        QVERIFY(TestPrompts().m_messages.isEmpty());

        // Free again: the scan connects and holds the lock while connected.
        other.unlock();
        // The same port object is used again, so a scan that was refused must leave it fit to
        // connect.
        scan = ScanPortsForPedal(*port);
        QCOMPARE(port->mode(), int(PortPacket));
        QCOMPARE(scan.outcome, ScanOutcome::Connected);
        QVERIFY(scan.inUse.isEmpty());
        QVERIFY(!other.tryLock(portKey, message));
        // Closing the port gives up the lock, which the next line proves by taking it.
        port->close();
        QVERIFY(other.tryLock(portKey, message));
    }
};

PENDREL_TEST_MAIN(TestDevicePortLock)
#include "test_device_portlock.moc"
