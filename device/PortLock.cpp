// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "device/PortLock.h"

#include "base/CommonServices.h"
#include "base/Locations.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <sys/types.h>
#endif

namespace
{
// A lock file this young may be one another program is writing this very moment.
constexpr qint64 kJustWrittenMs = 2000;

bool ProcessIsGone(qint64 pid, const std::function<int(qint64)> &probe)
{
#ifdef Q_OS_UNIX
    if (pid <= 0)
        return false;
    const int error = probe ? probe(pid) : (::kill(pid_t(pid), 0) == 0 ? 0 : errno);
    // EPERM: alive, another user's.
    return error == ESRCH;
#else
    Q_UNUSED(pid);
    Q_UNUSED(probe);
    return false;
#endif
}

QString Native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}
} // namespace

CPortLock::CPortLock() = default;

CPortLock::~CPortLock()
{
    unlock();
}

QString CPortLock::LockFilePath(const QString &key)
{
    // Port names carry blanks, colons and slashes: the file is named after a hash of the key.
    const QByteArray hash =
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex().left(20);
    return Locations::LockDir() + "pendrel-port-" + QString::fromLatin1(hash) + ".lock";
}

bool CPortLock::tryLock(const QString &key, QString &message)
{
    unlock();
    const QString path = LockFilePath(key);
    const QString unreadable =
        QCoreApplication::translate("PortLock",
                                    "The lock file '%1' of the pedal's port cannot be read (it is "
                                    "empty, damaged, not a file, or another user's). If no other "
                                    "Pendrel program is running, remove it: rm -r '%1'")
            .arg(Native(path));
    // A link there could point anywhere, a dangling one where the lock file would be made.
    if (IsLink(path))
    {
        message = QCoreApplication::translate(
                      "PortLock", "The lock file '%1' of the pedal's port is a link, which Pendrel "
                                  "does not follow. If no other Pendrel program is running, "
                                  "remove it: rm '%1'")
                      .arg(Native(path));
        return false;
    }
    // A named pipe or a device there would hang the read of who holds it.
    if (!IsRegularOrMissing(path) && !QFileInfo(path).isDir())
    {
        message = unreadable;
        return false;
    }
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        auto file = std::make_unique<QLockFile>(path);
        // Held for as long as the pedal stays connected, which may be days: age alone never
        // makes it stale, only the death of its owner does.
        file->setStaleLockTime(0);
        // A short wait covers a lock that is just being written or removed.
        if (file->tryLock(100))
        {
            // Other users' programs must be able to read who holds it.
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ReadGroup | QFileDevice::ReadOther);
            m_pFile = std::move(file);
            return true;
        }
        qint64 pid = 0;
        QString host, app;
        const QFileInfo info(path);
        if (file->error() == QLockFile::LockFailedError && file->getLockInfo(&pid, &host, &app))
        {
            if (host == QSysInfo::machineHostName() && ProcessIsGone(pid, m_killProbe))
            {
                // QLockFile could not take over a dead owner's lock: another user's file in
                // the shared folder.
                message =
                    QCoreApplication::translate(
                        "PortLock", "The lock file '%1' of the pedal's port was left by a Pendrel "
                                    "program that has ended (PID %2), and this user may not remove "
                                    "it. Remove it as its owner or as root: rm '%1'")
                        .arg(Native(path))
                        .arg(pid);
                return false;
            }
            message = QCoreApplication::translate(
                          "PortLock", "The pedal is in use by another Pendrel program (PID %1).")
                          .arg(pid);
            return false;
        }
        if (file->error() == QLockFile::LockFailedError && info.isFile() && !info.isSymLink() &&
            info.lastModified().msecsTo(m_clock ? m_clock() : QDateTime::currentDateTime()) >
                kJustWrittenMs &&
            attempt == 0 && QFile::remove(path))
            continue; // empty or damaged, and no one is writing it: it holds no one's lock
        if (info.exists() && (!info.isFile() || file->error() == QLockFile::LockFailedError))
            message = unreadable;
        else
            message =
                QCoreApplication::translate("PortLock", "Cannot take the lock file '%1' of the "
                                                        "pedal's port: check that the folder '%2' "
                                                        "exists and can be written")
                    .arg(Native(path), Native(QFileInfo(path).absolutePath()));
        return false;
    }
    return false;
}

void CPortLock::unlock()
{
    if (m_pFile)
        m_pFile->unlock();
    m_pFile.reset();
}

bool CPortLock::isLocked() const
{
    return m_pFile && m_pFile->isLocked();
}
