// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "support/SimProcess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTest>

#include <chrono>
#include <thread>

#include <signal.h>

// Runs the pedal simulator and the command-line tool as child processes and judges them by what
// they leave outside: a socket file, a log file, an exit status and output. StartSimLogged is
// StartSim with stderr sent to a file, which WaitForLogLine then polls through CountLogLines.
// StartCli and CollectCli are the two halves of RunCli; a test that calls them itself has to do
// the waiting in between and pass on whether the tool ended.
QString SimProgramPath()
{
    return QStringLiteral(PENDREL_BIN_DIR "/pendrel-pedal-sim");
}

bool StartSim(QProcess &process, const QStringList &args, const QString &socketPath,
              QProcess::ProcessChannelMode mode)
{
    process.setProcessChannelMode(mode);
    process.start(SimProgramPath(), args);
    if (!process.waitForStarted(5000))
        return false;
    QElapsedTimer timer;
    timer.start();
    // Ready means that the socket file exists, not merely that the process runs. A file already at
    // that path counts at once, so use a fresh path for each start.
    while (timer.elapsed() < 5000)
    {
        if (QFileInfo::exists(socketPath))
            return true;
        // Serves as the 10 ms pause between two looks and also ends the wait early when the
        // simulator exits.
        if (process.waitForFinished(10))
            return false;
    }
    return false;
}

bool StopSim(QProcess &process)
{
    // Needed before the signal: processId() is 0 for a process that is not running, and kill(0,
    // ...) would signal the test's own process group.
    if (process.state() == QProcess::NotRunning)
        return true;
    ::kill(pid_t(process.processId()), SIGTERM);
    return process.waitForFinished(5000);
}

// Does not wait, so `process` may still report Running on return; call waitForFinished() where the
// end matters.
void KillSim(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(process.processId()), SIGKILL);
}

bool StartSimLogged(QProcess &process, QStringList args, const QString &socketPath,
                    const QString &logFile)
{
    args << "--verbose";
    // Takes effect only for a start that follows, so it has to come before StartSim.
    process.setStandardErrorFile(logFile);
    return StartSim(process, args, socketPath, QProcess::SeparateChannels);
}

int CountLogLines(const QString &logFile, const QString &needle)
{
    QFile file(logFile);
    // A log that does not exist yet counts as 0, so a wait may begin before the simulator has
    // created it.
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return QString::fromLocal8Bit(file.readAll()).count(needle);
}

bool WaitForLogLine(const QString &logFile, const QString &needle, int timeoutMs, int count)
{
    // The count covers the whole file, not just what is new: to wait for a second occurrence, pass
    // 2. With a timeout of 0 the file is not read at all and the result is false.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (CountLogLines(logFile, needle) >= count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

void StartCli(QProcess &cli, const QStringList &args, const QString &socketPath,
              const QString &home, const QMap<QString, QString> &extraEnv)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PENDREL_MIDI_SOCKET", socketPath);
    env.insert("PENDREL_HOME", home);
    // The tool's own quiet is what is tested: no logging rules of the test's.
    env.remove("QT_LOGGING_RULES");
    // The English texts whatever the machine's language; a test asks for another by LANG.
    for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
        env.remove(name);
    env.insert("LANG", "C.UTF-8");
    // Applied last, so a test can override everything set above or bring back a removed variable.
    for (auto it = extraEnv.constBegin(); it != extraEnv.constEnd(); ++it)
        env.insert(it.key(), it.value());
    cli.setProcessEnvironment(env);
    cli.start(QStringLiteral(PENDREL_BIN_DIR "/pendrel-cli"), args);
}

SCliRun RunCli(const QStringList &args, const QString &socketPath, const QString &home,
               int timeoutMs, bool serveEvents, const QMap<QString, QString> &extraEnv)
{
    QProcess cli;
    StartCli(cli, args, socketPath, home, extraEnv);
    bool finished = false;
    if (serveEvents)
    {
        QElapsedTimer timer;
        timer.start();
        // waitForFinished() would block this thread's event loop, and a server living in it could
        // never answer the tool. qWait keeps events running, which also lets `cli` notice its own
        // end.
        while (cli.state() != QProcess::NotRunning && timer.elapsed() < timeoutMs)
            QTest::qWait(5);
        finished = cli.state() == QProcess::NotRunning;
    }
    else
        finished = cli.waitForFinished(timeoutMs);
    return CollectCli(cli, finished);
}

SCliRun CollectCli(QProcess &cli, bool finished)
{
    // Starts out as the failure result: a killed run returns it untouched, with -1 and without the
    // output written so far.
    SCliRun run;
    if (!finished)
    {
        cli.kill();
        cli.waitForFinished();
        return run;
    }
    // exitCode() has a meaning only after a normal exit. A crash gives -1 too, but keeps its
    // output.
    run.exitCode = cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
    run.out = QString::fromLocal8Bit(cli.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(cli.readAllStandardError());
    return run;
}

QStringList WithoutQtWarnings(const QStringList &lines)
{
    QStringList kept;
    for (const QString &line : lines)
        if (!line.startsWith("QStandardPaths:"))
            kept << line;
    return kept;
}
