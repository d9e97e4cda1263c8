// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include <QStringList>

class CConsolePrompts;
class CPedal;

// pendrel-cli is a thin driver: each verb lives in a file of its own and registers itself
// here with PENDREL_CLI_VERB. A verb gets the pedal object main() built and the arguments
// after its name, and returns the process's exit status.
using CliVerbFunction = int (*)(CPedal &pedal, const QStringList &args);

struct SCliVerb
{
    const char *name;
    const char *usage;   // one line: "export SLOT FILE [--native]"
    const char *summary; // what the verb does, one or two sentences
    CliVerbFunction run;
};

// The prompts the verbs run with (questions answered No unless a verb says otherwise).
CConsolePrompts &CliPrompts();

bool RegisterCliVerb(const SCliVerb &verb);
const SCliVerb *FindCliVerb(const QString &name);
QList<SCliVerb> CliVerbs();

#define PENDREL_CLI_VERB_CONCAT2(a, b) a##b
#define PENDREL_CLI_VERB_CONCAT(a, b) PENDREL_CLI_VERB_CONCAT2(a, b)
#define PENDREL_CLI_VERB(name, usage, summary, function)                                           \
    static const bool PENDREL_CLI_VERB_CONCAT(g_cliVerbRegistered_, __LINE__) =                    \
        RegisterCliVerb(SCliVerb{name, usage, summary, function})
