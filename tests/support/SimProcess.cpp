#include "support/SimProcess.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <chrono>
#include <thread>

#include <signal.h>

QString SimProgramPath()
{
    return QStringLiteral(PENDREL_BIN_DIR "/pendrel-pedal-sim");
}

bool StartSim(QProcess &process, const QStringList &args, const QString &socketPath)
{
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(SimProgramPath(), args);
    if (!process.waitForStarted(5000))
        return false;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 5000)
    {
        if (QFileInfo::exists(socketPath))
            return true;
        if (process.waitForFinished(10))
            return false;
    }
    return false;
}

bool StopSim(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return true;
    ::kill(pid_t(process.processId()), SIGTERM);
    return process.waitForFinished(5000);
}
