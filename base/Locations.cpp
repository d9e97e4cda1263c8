// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "base/Locations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace
{
QString g_baseDir;
bool g_envChecked = false;
QString g_lockDir;
QString g_logPath;          // worked out on first use
QString g_programOrUserDir; // worked out on first use

QString WithSlash(const QString &dir)
{
    return dir.endsWith('/') ? dir : dir + '/';
}

QString EffectiveBaseDir()
{
    if (!g_envChecked)
    {
        g_envChecked = true;
        const QString env = qEnvironmentVariable("PENDREL_HOME");
        if (g_baseDir.isEmpty() && !env.isEmpty())
        {
            QDir().mkpath(env);
            g_baseDir = QDir(env).absolutePath();
        }
    }
    return g_baseDir;
}

// One folder for the window and pendrel-cli alike (a per-application location would give
// each executable a folder of its own): ~/.local/share/Pendrel on Linux.
QString UserDataDir()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + "/.local/share";
    const QString dir = WithSlash(base) + "Pendrel";
    QDir().mkpath(dir);
    return dir;
}

// The program's folder when it keeps its files there, else the user's data folder.
QString ProgramOrUserDir()
{
    if (g_programOrUserDir.isEmpty())
    {
        const QString base = EffectiveBaseDir();
        g_programOrUserDir = !base.isEmpty()
                                 ? WithSlash(base)
                                 : Locations::DataDirFor(QCoreApplication::applicationDirPath());
    }
    return g_programOrUserDir;
}
} // namespace

namespace Locations
{
void SetBaseDir(const QString &dir)
{
    g_envChecked = true;
    g_logPath.clear();
    g_programOrUserDir.clear();
    g_baseDir.clear();
    if (!dir.isEmpty())
    {
        QDir().mkpath(dir);
        g_baseDir = QDir(dir).absolutePath();
    }
}

QString ConfigFilePath()
{
    return ProgramOrUserDir() + "Config.ini";
}

QString LogFilePath()
{
    if (g_logPath.isEmpty())
    {
        const QString base = EffectiveBaseDir();
        if (!base.isEmpty())
            g_logPath = WithSlash(base) + "log.txt";
        else if (IsWritableDir(QDir::currentPath()))
            g_logPath = QDir::currentPath() + "/log.txt";
        else
            g_logPath = WithSlash(UserDataDir()) + "log.txt";
    }
    return g_logPath;
}

QString ScratchDir()
{
    return ProgramOrUserDir();
}

QString ScratchFilePath(const QString &name)
{
    return ScratchDir() + name;
}

QString DataDir()
{
    return ProgramOrUserDir();
}

QString DataSubDir(const QString &sub)
{
    const QString dir = DataDir() + sub + '/';
    QDir().mkpath(dir);
    return dir;
}

QString DataDirFor(const QString &programDir)
{
    if (KeepsFilesBeside(programDir))
        return WithSlash(programDir);
    return WithSlash(UserDataDir());
}

bool KeepsFilesBeside(const QString &programDir)
{
    if (programDir.isEmpty())
        return false;
    const QDir dir(programDir);
    const bool buildTree = dir.exists("CMakeCache.txt") ||
                           QFileInfo::exists(dir.absoluteFilePath("../CMakeCache.txt"));
    const bool portable = dir.exists(kPortableMarker);
    return (buildTree || portable) && IsWritableDir(programDir);
}

QString LockDir()
{
    if (!g_lockDir.isEmpty())
        return WithSlash(g_lockDir);
    const QString env = qEnvironmentVariable("PENDREL_LOCK_DIR");
    if (!env.isEmpty())
    {
        QDir().mkpath(env);
        return WithSlash(QDir(env).absolutePath());
    }
#ifdef Q_OS_UNIX
    for (const char *shared : {"/run/lock", "/var/lock", "/tmp"})
        if (IsWritableDir(QString::fromLatin1(shared)))
            return WithSlash(QString::fromLatin1(shared));
#endif
    return WithSlash(QDir::tempPath());
}

void SetLockDir(const QString &dir)
{
    g_lockDir = dir;
    if (!dir.isEmpty())
        QDir().mkpath(dir);
}

bool IsWritableDir(const QString &dir)
{
    if (!QDir(dir).exists())
        return false;
    QTemporaryFile probe(WithSlash(dir) + ".pendrel-probe-XXXXXX");
    return probe.open();
}
} // namespace Locations
