#pragma once

#include "base/Progress.h"
#include "base/ProgressText.h"

#include <QString>

#include <memory>

struct SPromptQuestion;

// What pendrel-cli puts on stderr and what it exits with. stderr carries only the texts the
// window would show in a box, one-line notes and, on a terminal, the progress line; debug
// traces appear only with --verbose or PENDREL_DEBUG=1.

// Exit statuses (listed in --help and the README).
enum CliExit
{
    kExitOk = 0,
    kExitFailed = 1,
    kExitUsage = 2,
    kExitDeclined = 3,  // a question not answered Yes (--yes missing)
    kExitStopped = 130, // stopped by SIGINT or SIGTERM
};

// --quiet: only errors reach stderr (no notes, no progress, no success line).
void SetCliQuiet(bool quiet);

// "Usage: pendrel-cli LINE" on stderr; returns kExitUsage.
int CliUsage(const char *usageLine);
// A one-line note (a pending repair, "Successful !"); nothing under --quiet.
void CliNote(const QString &text);
// An error line; always shown.
void CliError(const QString &text);
// Prints the question that would have been asked (as the window asks it) and returns
// kExitDeclined: nothing was changed because nobody said Yes.
int CliDeclined(const SPromptQuestion &question);
// An export onto the existing file `path` without --yes: the question, that nothing was
// written and that --yes replaces it; exit 3.
int CliDeclinedFile(const QString &path);

// False, after "File '...' does not exist", when there is no file at `path`.
bool CliInputExists(const QString &path);

// SIGINT and SIGTERM request a stop (StopRequested) instead of killing the tool, so that a
// transfer ends where it loses nothing.
void InstallCliStopHandler();

// A text before the progress line while a step of a longer command runs ("Keeping a
// copy..."); empty for none.
void SetCliProgressLabel(const QString &label);

// Progress on stderr when it is a terminal and not --quiet: one line redrawn in place, at
// most ten times a second, cleared when the object goes. Elsewhere it prints nothing.
class CCliProgress
{
public:
    // `bytes`: the steps are bytes, so a rate is shown.
    explicit CCliProgress(bool bytes = true);
    ~CCliProgress();
    CCliProgress(const CCliProgress &) = delete;
    CCliProgress &operator=(const CCliProgress &) = delete;

    // The callback to hand to the operation; empty when nothing is to be drawn.
    ProgressFn callback();
    void update(qint64 done, qint64 total);
    // Clears the line (before a message is printed).
    void clear();

private:
    std::unique_ptr<CProgressLine> m_line; // null: nothing is drawn
    int m_nDrawnWidth = 0;
};
