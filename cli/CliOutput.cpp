// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "cli/CliOutput.h"

#include "base/CommonServices.h"
#include "base/Prompts.h"
#include "base/StopRequest.h"
#include "songs/SongCommands.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace
{
bool g_quiet = false;

void PrintLine(const QString &text)
{
    // Names from files and the pedal may carry escape codes: they never reach the terminal
    // as such (the lines of a message stay lines).
    QStringList lines = text.split('\n');
    for (QString &line : lines)
        line = EscapeControlChars(line);
    std::fprintf(stderr, "%s\n", lines.join('\n').toLocal8Bit().constData());
    std::fflush(stderr);
}

volatile sig_atomic_t g_stopSignal = 0;
int g_outputErrno = 0; // the first failed write on stdout

extern "C" void OnStopSignal(int signal)
{
    if (g_stopSignal == 0)
        g_stopSignal = signal;
    RequestStop();
}

void PutOut(const QByteArray &bytes)
{
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) != size_t(bytes.size()) &&
        g_outputErrno == 0)
        g_outputErrno = errno ? errno : EIO;
}
} // namespace

void SetCliQuiet(bool quiet)
{
    g_quiet = quiet;
}

int CliUsage(const char *usageLine)
{
    CliUsageLine(QCoreApplication::translate("CliArgs", "Usage:") + " pendrel-cli " +
                 QString::fromUtf8(usageLine));
    return kExitUsage;
}

void CliNote(const QString &text)
{
    if (!g_quiet)
        PrintLine(text);
}

void CliError(const QString &text)
{
    // Every error the tool prints passes here: the program's name first, as on the lines of
    // other tools in a script's log.
    PrintLine(QStringLiteral("pendrel-cli: ") + text);
}

void CliUsageLine(const QString &text)
{
    PrintLine(text);
}

int CliDeclined(const SPromptQuestion &question)
{
    CliError(question.text);
    return kExitDeclined;
}

int CliDeclinedFile(const QString &path)
{
    CliError(ReplaceFileQuestion(path).text);
    CliError(QCoreApplication::translate("Cli", "Nothing was written; --yes replaces it."));
    return kExitDeclined;
}

bool CliInputExists(const QString &path)
{
    if (QFileInfo::exists(path))
        return true;
    CliError(QCoreApplication::translate("CliOutput", "File '%1' does not exist").arg(path));
    return false;
}

void InstallCliStopHandler()
{
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // Restart the reads and writes a signal interrupts: the stop is taken between pages.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int CliStoppedStatus()
{
    return 128 + (g_stopSignal ? int(g_stopSignal) : SIGINT);
}

void CliPrint(const QString &line)
{
    // A result line is one line: labels, names and row texts from files or a backup never
    // reach the terminal as escape codes or line breaks of their own (tabs part columns).
    QStringList columns = line.split('\t');
    for (QString &column : columns)
        column = EscapeControlChars(column);
    PutOut(columns.join('\t').toLocal8Bit() + '\n');
}

void CliWrite(const QByteArray &bytes)
{
    PutOut(bytes);
}

int CliFinishOutput(int status)
{
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    if (!flushed && g_outputErrno == 0)
        g_outputErrno = errno ? errno : EIO;
    // A write that failed earlier (ferror stays set) without a reason seen here.
    if (g_outputErrno == 0 && std::ferror(stdout))
        g_outputErrno = EIO;
    if (g_outputErrno == 0)
        return status;
    static bool reported = false;
    if (reported)
        return kExitFailed;
    reported = true;
    CliError(QCoreApplication::translate("CliOutput", "Cannot write the output: %1")
                 .arg(QString::fromLocal8Bit(std::strerror(g_outputErrno))));
    return kExitFailed;
}

namespace
{
// Waits up to a fifth of a second for `fd` to be ready for `events`; false on a stop.
bool WaitForStream(int fd, short events)
{
    pollfd p{fd, events, 0};
    while (!StopRequested())
    {
        const int n = ::poll(&p, 1, 200);
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return true; // the read or write that follows says what is wrong
    }
    return false;
}
} // namespace

CliStreamResult CliCopyToStdout(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
    {
        ShowMessage(OpenFileFailedText(path));
        return CliStreamResult::Failed;
    }
    if (std::fflush(stdout) != 0 && g_outputErrno == 0)
        g_outputErrno = errno ? errno : EIO;
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &previous);
    CliStreamResult result = CliStreamResult::Done;
    const int fd = fileno(stdout);
    while (result == CliStreamResult::Done && g_outputErrno == 0 && !file.atEnd())
    {
        const QByteArray piece = file.read(1 << 16);
        if (piece.isEmpty())
            break;
        qint64 done = 0;
        while (done < piece.size())
        {
            if (!WaitForStream(fd, POLLOUT))
            {
                result = CliStreamResult::Stopped;
                break;
            }
            const ssize_t n = ::write(fd, piece.constData() + done, size_t(piece.size() - done));
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0)
            {
                g_outputErrno = n < 0 ? errno : EIO;
                break;
            }
            done += n;
        }
    }
    sigaction(SIGPIPE, &previous, nullptr);
    if (result == CliStreamResult::Done && CliFinishOutput(kExitOk) != kExitOk)
        return CliStreamResult::Failed;
    return result;
}

qint64 CliReadStdin(char *buffer, qint64 size)
{
    const int fd = fileno(stdin);
    for (;;)
    {
        if (!WaitForStream(fd, POLLIN))
            return -2;
        const ssize_t n = ::read(fd, buffer, size_t(size));
        if (n >= 0)
            return qint64(n);
        if (errno != EINTR && errno != EAGAIN)
            return -1;
    }
}

void CliPrintJson(const QJsonObject &object)
{
    PutOut(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

void CliPrintJson(const QJsonArray &array)
{
    // One element a line: readable, and still one document for a JSON parser.
    QByteArray out = "[";
    for (int i = 0; i < array.size(); ++i)
    {
        out += i == 0 ? "\n  " : ",\n  ";
        const QJsonValue v = array.at(i);
        out += v.isObject()
                   ? QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact)
                   : QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    }
    out += array.isEmpty() ? "]\n" : "\n]\n";
    PutOut(out);
}

namespace
{
QString g_progressLabel;
} // namespace

void SetCliProgressLabel(const QString &label)
{
    g_progressLabel = label;
}

CCliProgress::CCliProgress(bool bytes)
{
    if (!g_quiet && isatty(fileno(stderr)))
        m_line = std::make_unique<CProgressLine>(bytes);
}

CCliProgress::~CCliProgress()
{
    clear();
}

ProgressFn CCliProgress::callback()
{
    if (!m_line)
        return ProgressFn();
    return [this](qint64 done, qint64 total) { update(done, total); };
}

void CCliProgress::update(qint64 done, qint64 total)
{
    if (!m_line || total <= 0 || !m_line->update(done, total))
        return;
    const QString line = m_line->text();
    const QByteArray text =
        (g_progressLabel.isEmpty() ? line : g_progressLabel + " " + line).toLocal8Bit();
    // Blanks over what a longer line left behind.
    const int pad = std::max(0, m_nDrawnWidth - int(text.size()));
    std::fprintf(stderr, "\r%s%*s", text.constData(), pad, "");
    std::fflush(stderr);
    m_nDrawnWidth = int(text.size());
}

void CCliProgress::clear()
{
    if (m_nDrawnWidth == 0)
        return;
    std::fprintf(stderr, "\r%*s\r", m_nDrawnWidth, "");
    std::fflush(stderr);
    m_nDrawnWidth = 0;
}
