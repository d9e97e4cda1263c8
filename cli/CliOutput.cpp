#include "cli/CliOutput.h"

#include "base/CommonServices.h"
#include "base/Prompts.h"
#include "base/StopRequest.h"
#include "songs/SongCommands.h"

#include <QCoreApplication>

#include <QFileInfo>

#include <csignal>
#include <cstdio>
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

extern "C" void OnStopSignal(int)
{
    RequestStop();
}
} // namespace

void SetCliQuiet(bool quiet)
{
    g_quiet = quiet;
}

int CliUsage(const char *usageLine)
{
    std::fprintf(stderr, "Usage: pendrel-cli %s\n", usageLine);
    return kExitUsage;
}

void CliNote(const QString &text)
{
    if (!g_quiet)
        PrintLine(text);
}

void CliError(const QString &text)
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
    CliError(QString("File '%1' does not exist").arg(path));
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
