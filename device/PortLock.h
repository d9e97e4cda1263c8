// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>

class QLockFile;

// Keeps two Pendrel programs (the window, pendrel-cli, another copy of either) off one pedal:
// their requests would interleave on the wire. One lock file per MIDI port, in one folder
// shared by every user (Locations::LockDir), so that every program on the machine sees it
// whoever runs it and whatever settings or runtime folder it runs with. The lock of a
// program that died is taken over; one that cannot be read says which file and what to do.
class CPortLock
{
public:
    CPortLock();
    ~CPortLock(); // releases the lock
    CPortLock(const CPortLock &) = delete;
    CPortLock &operator=(const CPortLock &) = delete;

    // Takes the lock of the port known by `key` (see CMidiPortBase::portKey). False when
    // another live program holds it, with `message` saying so:
    // "The pedal is in use by another Pendrel program (PID n)."
    bool tryLock(const QString &key, QString &message);
    void unlock();
    bool isLocked() const;

    // The lock file of `key`.
    static QString LockFilePath(const QString &key);

    // Seams for tests: the time now, and the probe of whether process `pid` lives, answering
    // as kill(pid, 0) does: 0 or its errno (EPERM: alive, another user's).
    std::function<QDateTime()> m_clock;
    std::function<int(qint64 pid)> m_killProbe;

private:
    std::unique_ptr<QLockFile> m_pFile;
};
