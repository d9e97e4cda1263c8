// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

// Running pendrel-pedal-sim and pendrel-cli from a test.

#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

QString SimProgramPath();
// Starts the simulator with `args` and waits (up to 5 s) for its socket file. With
// QProcess::ForwardedErrorChannel its messages show in the test's output.
bool StartSim(QProcess &process, const QStringList &args, const QString &socketPath,
              QProcess::ProcessChannelMode mode = QProcess::SeparateChannels);
// SIGTERM, then waits for the end.
bool StopSim(QProcess &process);
// The pedal pulled out for good: SIGKILL, nothing cleaned up (the socket file stays, the
// connection drops).
void KillSim(QProcess &process);
// Starts the simulator with --verbose and its stderr in `logFile`, so that its frames can
// be waited for with WaitForLogLine, also from another thread.
bool StartSimLogged(QProcess &process, QStringList args, const QString &socketPath,
                    const QString &logFile);
// Waits until `logFile` holds `count` lines containing `needle`; safe on any thread.
bool WaitForLogLine(const QString &logFile, const QString &needle, int timeoutMs = 20000,
                    int count = 1);
// How many lines of `logFile` contain `needle`.
int CountLogLines(const QString &logFile, const QString &needle);

// What a run of pendrel-cli left: its exit status (-1 when it crashed or did not end in
// time) and its output.
struct SCliRun
{
    int exitCode = -1;
    QString out;
    QString err;
};
// Runs pendrel-cli `args` against the simulated pedal on `socketPath`, with its settings in
// `home`, Qt's logging left as the tool sets it and `extraEnv` added to the environment.
// `serveEvents` keeps this process's event loop running meanwhile (for a server the test
// itself runs). A run that has not ended after `timeoutMs` is killed.
SCliRun RunCli(const QStringList &args, const QString &socketPath, const QString &home,
               int timeoutMs = 60000, bool serveEvents = false,
               const QMap<QString, QString> &extraEnv = {});
// Starts pendrel-cli as RunCli does, without waiting for it to end.
void StartCli(QProcess &cli, const QStringList &args, const QString &socketPath,
              const QString &home, const QMap<QString, QString> &extraEnv = {});
// What a run started with StartCli left once the wait for its end is over; one that has not
// `finished` is killed and counts as not ended.
SCliRun CollectCli(QProcess &cli, bool finished);
// `lines` without Qt's own start-up warnings ("QStandardPaths: ..."): they depend on the
// machine, the verbs' words do not.
QStringList WithoutQtWarnings(const QStringList &lines);
