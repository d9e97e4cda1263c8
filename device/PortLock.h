#pragma once

#include <QString>

#include <memory>

class QLockFile;

// Keeps two Pendrel programs (the window, pendrel-cli, another copy of either) off one pedal:
// their requests would interleave on the wire. One lock file per MIDI port, in the user's
// runtime folder (or the temporary folder), so that every program of the user sees it
// whatever settings folder it runs with. The lock of a program that died is taken over.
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

private:
    std::unique_ptr<QLockFile> m_pFile;
};
