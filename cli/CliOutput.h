// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include "base/Progress.h"
#include "base/ProgressText.h"

#include <QString>

#include <memory>

struct SPromptQuestion;
class QJsonArray;
class QJsonObject;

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
    kExitStopped = 130, // stopped by a signal; main makes it 128 + the signal's number
};

// --quiet: only errors reach stderr (no notes, no progress, no success line).
void SetCliQuiet(bool quiet);

// "Usage: pendrel-cli LINE" on stderr; returns kExitUsage.
int CliUsage(const char *usageLine);
// A one-line note (a pending repair, "Successful !"); nothing under --quiet.
void CliNote(const QString &text);
// An error, "pendrel-cli: " before its first line; always shown.
void CliError(const QString &text);
// A usage line after an error, as it stands; always shown.
void CliUsageLine(const QString &text);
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
// What a run stopped by a signal exits with, as a shell reports a process the signal ended:
// 128 + its number (130 for SIGINT, 143 for SIGTERM; 130 when no signal came).
int CliStoppedStatus();

// A line on stdout (the verbs' results); a failed write is remembered for CliFinishOutput.
void CliPrint(const QString &line);
// Bytes as they are (an export to standard output), remembered as CliPrint does.
void CliWrite(const QByteArray &bytes);
// Writes stdout out; after a failed write there (a full disk, a closed pipe), prints "Cannot
// write the output: REASON" (once) and returns kExitFailed, else `status`.
int CliFinishOutput(int status);

// The standard streams of FILE "-". They wait in short pieces, so that SIGINT and SIGTERM
// stop them also when the other end of a pipe stalls.
enum class CliStreamResult
{
    Done,
    Failed, // after its message
    Stopped // StopRequested(); nothing said yet
};
// Copies the file at `path` to standard output (a closed pipe is a failed write, not the end
// of the tool, so that nothing is left behind).
CliStreamResult CliCopyToStdout(const QString &path);
// Up to `size` bytes of standard input into `buffer`: the count read, 0 at its end, -1 after
// a read error, -2 when a stop was requested.
qint64 CliReadStdin(char *buffer, qint64 size);

// --json: `object` indented, or `array` with one element a line, on stdout.
void CliPrintJson(const QJsonObject &object);
void CliPrintJson(const QJsonArray &array);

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
