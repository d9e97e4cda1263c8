#include "device/PortLock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

CPortLock::CPortLock() = default;

CPortLock::~CPortLock()
{
    unlock();
}

QString CPortLock::LockFilePath(const QString &key)
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty() || !QDir().mkpath(dir))
        dir = QDir::tempPath();
    // Port names carry blanks, colons and slashes: the file is named after a hash of the key.
    const QByteArray hash =
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex().left(20);
    return dir + "/pendrel-port-" + QString::fromLatin1(hash) + ".lock";
}

bool CPortLock::tryLock(const QString &key, QString &message)
{
    unlock();
    auto file = std::make_unique<QLockFile>(LockFilePath(key));
    // Held for as long as the pedal stays connected, which may be days: age alone never
    // makes it stale, only the death of its owner does.
    file->setStaleLockTime(0);
    // A short wait covers a lock that is just being written or removed.
    if (file->tryLock(100))
    {
        m_pFile = std::move(file);
        return true;
    }
    qint64 pid = 0;
    QString host, app;
    if (file->error() == QLockFile::LockFailedError && file->getLockInfo(&pid, &host, &app))
        message = QString("The pedal is in use by another Pendrel program (PID %1).").arg(pid);
    else if (file->error() == QLockFile::LockFailedError)
        message = "The pedal is in use by another Pendrel program.";
    else
        message = QString("Cannot take the lock file '%1' of the pedal's port")
                      .arg(QDir::toNativeSeparators(LockFilePath(key)));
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
