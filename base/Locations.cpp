// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "base/Locations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace
{
QString g_baseDir;
bool g_envChecked = false;
QString g_lockDir;
QString g_logPath;          // worked out on first use
QString g_configPath;       // worked out on first use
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

// An XDG base directory: the variable when it holds an absolute path, else the default
// below the home folder.
QString XdgDir(const char *variable, const char *fallback)
{
    const QString dir = qEnvironmentVariable(variable);
    if (!dir.isEmpty() && QDir::isAbsolutePath(dir))
        return dir;
    return QDir::homePath() + '/' + QLatin1String(fallback);
}

// ~/.config/Pendrel (QStandardPaths' GenericConfigLocation, which honours its test mode).
QString UserConfigDir()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty())
        base = XdgDir("XDG_CONFIG_HOME", ".config");
    return WithSlash(base) + "Pendrel/";
}

// ~/.local/state/Pendrel: Qt 5 knows no state location.
QString UserStateDir()
{
    return WithSlash(XdgDir("XDG_STATE_HOME", ".local/state")) + "Pendrel/";
}

// `path` in the user's folder `dir`, with a file of that name moved there once from the
// data folder where older versions kept it. A file already at the new place stays as it
// is, and so does the old one then.
QString MovedOnce(const QString &dir, const QString &name)
{
    QDir().mkpath(dir);
    const QString path = dir + name;
    const QString old = WithSlash(UserDataDir()) + name;
    if (!QFileInfo::exists(path) && QFileInfo(old).isFile())
    {
        // A rename does not overwrite; across file systems copy, then remove.
        if (!QFile::rename(old, path) && QFile::copy(old, path))
            QFile::remove(old);
    }
    return path;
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
    g_configPath.clear();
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
    if (g_configPath.isEmpty())
    {
        const QString base = EffectiveBaseDir();
        g_configPath = !base.isEmpty() ? WithSlash(base) + "Config.ini"
                                       : ConfigFilePathFor(QCoreApplication::applicationDirPath());
    }
    return g_configPath;
}

QString LogFilePath()
{
    if (g_logPath.isEmpty())
    {
        const QString base = EffectiveBaseDir();
        g_logPath = !base.isEmpty() ? WithSlash(base) + "log.txt"
                                    : LogFilePathFor(QCoreApplication::applicationDirPath());
    }
    return g_logPath;
}

QString ConfigFilePathFor(const QString &programDir)
{
    if (KeepsFilesBeside(programDir))
        return WithSlash(programDir) + "Config.ini";
    return MovedOnce(UserConfigDir(), QStringLiteral("Config.ini"));
}

QString LogFilePathFor(const QString &programDir)
{
    if (KeepsFilesBeside(programDir))
        return WithSlash(programDir) + "log.txt";
    return MovedOnce(UserStateDir(), QStringLiteral("log.txt"));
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
