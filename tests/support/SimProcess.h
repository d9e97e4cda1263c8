#pragma once

// Running pendrel-pedal-sim from a test.

#include <QProcess>
#include <QString>
#include <QStringList>

QString SimProgramPath();
// Starts the simulator with `args` and waits (up to 5 s) for its socket file.
bool StartSim(QProcess &process, const QStringList &args, const QString &socketPath);
// SIGTERM, then waits for the end.
bool StopSim(QProcess &process);
