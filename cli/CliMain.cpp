// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "cli/CliVerbs.h"

#include "cli/CliOutput.h"
#include "cli/CliSession.h"

#include "base/CommonServices.h"
#include "base/DebugOutput.h"
#include "base/Prompts.h"
#include "base/Translations.h"
#include "base/Version.h"
#include "device/MidiBackend.h"
#include "library/SongLibrary.h"
#include "pedal/CPedal.h"
#include "songs/SongCommands.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>

namespace
{
QList<SCliVerb> &Registry()
{
    static QList<SCliVerb> verbs;
    return verbs;
}

void PrintHelp(FILE *out)
{
    std::fputs(
        QCoreApplication::translate(
            "CliMain",
            "Usage: pendrel-cli [--quiet | --verbose] [--no-safety-copy] [--port NAME] VERB\n"
            "                   [ARGUMENTS]\n\n"
            "Talks to a Marvane looper pedal over MIDI, as the Pendrel window does.\n"
            "Messages the window would show in a box are printed on stderr, one line\n"
            "each; on a terminal a progress line shows how far a transfer is.\n\n"
            "Options (anywhere on the line):\n"
            "  --quiet    print only errors\n"
            "  --verbose  print the developer's debug traces too\n"
            "  --no-safety-copy  overwrite or delete a song without keeping a copy\n"
            "             of it first (see the trash verb)\n")
            .toLocal8Bit()
            .constData(),
        out);
    std::fputs(QCoreApplication::translate(
                   "CliMain",
                   "  --port NAME  talk to the pedal on the MIDI port NAME (see the ports\n"
                   "             verb) when several are connected\n"
                   "  -V, --version  print the version and exit\n"
                   "  -h, --help     print this text; VERB -h: the verb's options\n\n"
                   "An option's value may follow it or an \"=\" (--quality=high). After \"--\"\n"
                   "every word is an argument, also one that begins with a dash. FILE may be\n"
                   "\"-\": standard output for an export, standard input for an import (WAV).\n\n"
                   "Verbs:\n")
                   .toLocal8Bit()
                   .constData(),
               out);
    QList<SCliVerb> verbs = CliVerbs();
    for (const SCliVerb &verb : verbs)
        std::fprintf(
            out, "  %s\n      %s\n", verb.usage,
            QCoreApplication::translate("CliVerbs", verb.summary).toLocal8Bit().constData());
    std::fputs(QCoreApplication::translate(
                   "CliMain",
                   "\nEnvironment:\n"
                   "  PENDREL_MIDI_SOCKET=PATH[:PATH...]\n"
                   "                            talk to simulated pedals on Unix sockets\n"
                   "  PENDREL_MIDI_API=NAME     RtMidi API to use (alsa, jack)\n"
                   "  PENDREL_PORT=NAME         as --port NAME\n"
                   "  PENDREL_HOME=DIR          keep settings, log and scratch files in DIR\n"
                   "  PENDREL_DEBUG=1           as --verbose\n"
                   "\nExit status:\n"
                   "  0    success\n"
                   "  1    failure (the message says what went wrong)\n"
                   "  2    usage: unknown verb, wrong arguments, a slot the pedal does not have\n"
                   "  3    declined: a question was not answered Yes (--yes missing)\n")
                   .toLocal8Bit()
                   .constData(),
               out);
    std::fputs(QCoreApplication::translate(
                   "CliMain", "  130  stopped by Ctrl-C (SIGINT); nothing was left half done\n"
                              "  143  stopped by SIGTERM; nothing was left half done\n")
                   .toLocal8Bit()
                   .constData(),
               out);
}
} // namespace

CConsolePrompts &CliPrompts()
{
    static CConsolePrompts prompts;
    return prompts;
}

bool RegisterCliVerb(const SCliVerb &verb)
{
    Registry().append(verb);
    return true;
}

const SCliVerb *FindCliVerb(const QString &name)
{
    for (const SCliVerb &verb : Registry())
        if (name == QLatin1String(verb.name))
            return &verb;
    return nullptr;
}

QList<SCliVerb> CliVerbs()
{
    QList<SCliVerb> verbs = Registry();
    std::sort(verbs.begin(), verbs.end(),
              [](const SCliVerb &a, const SCliVerb &b) { return qstrcmp(a.name, b.name) < 0; });
    return verbs;
}

namespace
{
// The options every verb takes, wherever they stand before a "--"; taken out of `args`.
// False after the message when --port lacks its name.
struct SGlobalOptions
{
    bool verbose = false;
    bool quiet = false;
    bool noSafetyCopy = false;
    bool version = false;
    QString port;
};

bool TakeGlobalOptions(QStringList &args, SGlobalOptions &options)
{
    for (int i = 0; i < args.size();)
    {
        const QString arg = args[i];
        if (arg == "--")
            break;
        bool taken = true;
        if (arg == "--verbose")
            options.verbose = true;
        else if (arg == "--quiet")
            options.quiet = true;
        else if (arg == "--no-safety-copy")
            options.noSafetyCopy = true;
        else if ((arg == "--version" || arg == "-V") && i == 0)
            options.version = true;
        else if (arg.startsWith("--port="))
            options.port = arg.mid(7);
        else if (arg == "--port")
        {
            if (i + 1 >= args.size())
            {
                CliError(QCoreApplication::translate("CliMain",
                                                     "pendrel-cli: Missing value after '--port'."));
                return false;
            }
            options.port = args[i + 1];
            args.removeAt(i + 1);
        }
        else
            taken = false;
        if (taken)
            args.removeAt(i);
        else
            ++i;
    }
    return true;
}

int Run(CPedal &pedal, QStringList args)
{
    SGlobalOptions options;
    options.port = qEnvironmentVariable("PENDREL_PORT");
    if (!TakeGlobalOptions(args, options))
        return kExitUsage;
    if (options.version)
    {
        CliPrint(QString::fromLatin1(kProgramVersionLine));
        return kExitOk;
    }
    SetCliQuiet(options.quiet && !options.verbose);
    SetCliPortName(options.port);
    SSafetyCopyHooks &copies = pedal.safety_copies();
    if (options.noSafetyCopy)
        copies.keep = false;
    copies.notice = [](const QString &text) { CliNote(text); };
    copies.phase = [](const QString &phase) { SetCliProgressLabel(phase); };
    InstallDebugOutput(options.verbose);
    if (args.isEmpty() || args.first() == "--help" || args.first() == "-h" ||
        args.first() == "help")
    {
        PrintHelp(args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? kExitUsage : kExitOk;
    }
    const QString name = args.takeFirst();
    const SCliVerb *verb = FindCliVerb(name);
    if (!verb)
    {
        std::fprintf(stderr, "%s\n\n",
                     QCoreApplication::translate("CliMain", "pendrel-cli: unknown verb '%1'")
                         .arg(name)
                         .toLocal8Bit()
                         .constData());
        PrintHelp(stderr);
        return kExitUsage;
    }
    // A change cut off earlier waits for the repair verb; the verbs that open the songs say
    // so once they know whether it is this pedal's.
    const int status = verb->run(pedal, args);
    return status == kExitStopped ? CliStoppedStatus() : status;
}
} // namespace

int main(int argc, char *argv[])
{
    // First of all: a Ctrl-C from here on stops a transfer instead of killing the tool.
    InstallCliStopHandler();
    // A write past `ulimit -f` fails and says so instead of ending the tool.
    IgnoreFileSizeSignal();
    // The HTTP client runs its own event loop and the settings want an application object;
    // a core one, since the tool never shows a window.
    QCoreApplication app(argc, argv);
    InstallTranslations();
    SetPrompts(&CliPrompts());
    // Every song read or written goes into the data folder's song library, with its label
    // and peaks; the safety copies go by the default hooks, which the options adjust; the
    // MIDI service is the one the environment names.
    CPedal pedal({CliPrompts(), &DefaultSongLibrary(), &SafetyCopyHooks(), &MidiBackend()});
    return CliFinishOutput(Run(pedal, app.arguments().mid(1)));
}
