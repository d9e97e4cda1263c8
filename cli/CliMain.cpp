#include "cli/CliVerbs.h"

#include "cli/CliOutput.h"

#include "base/CommonServices.h"
#include "base/DebugOutput.h"
#include "base/Prompts.h"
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
    std::fprintf(out,
                 "Usage: pendrel-cli [--quiet | --verbose] [--no-safety-copy] VERB [ARGUMENTS]\n\n"
                 "Talks to a Marvane looper pedal over MIDI, as the Pendrel window does.\n"
                 "Messages the window would show in a box are printed on stderr, one line\n"
                 "each; on a terminal a progress line shows how far a transfer is.\n\n"
                 "Options (anywhere on the line):\n"
                 "  --quiet    print only errors\n"
                 "  --verbose  print the developer's debug traces too\n"
                 "  --no-safety-copy  overwrite or delete a song without keeping a copy\n"
                 "             of it first (see the trash verb)\n\n"
                 "Verbs:\n");
    QList<SCliVerb> verbs = CliVerbs();
    for (const SCliVerb &verb : verbs)
        std::fprintf(out, "  %s\n      %s\n", verb.usage, verb.summary);
    std::fprintf(out,
                 "\nEnvironment:\n"
                 "  PENDREL_MIDI_SOCKET=PATH[:PATH...]\n"
                 "                            talk to simulated pedals on Unix sockets\n"
                 "  PENDREL_MIDI_API=NAME     RtMidi API to use (alsa, jack)\n"
                 "  PENDREL_HOME=DIR          keep settings, log and scratch files in DIR\n"
                 "  PENDREL_DEBUG=1           as --verbose\n"
                 "\nExit status:\n"
                 "  0    success\n"
                 "  1    failure (the message says what went wrong)\n"
                 "  2    usage: unknown verb, wrong arguments, a slot the pedal does not have\n"
                 "  3    declined: a question was not answered Yes (--yes missing)\n"
                 "  130  stopped by Ctrl-C (SIGINT) or SIGTERM; nothing was left half done\n");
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

int main(int argc, char *argv[])
{
    // First of all: a Ctrl-C from here on stops a transfer instead of killing the tool.
    InstallCliStopHandler();
    // A write past `ulimit -f` fails and says so instead of ending the tool.
    IgnoreFileSizeSignal();
    // The HTTP client runs its own event loop and the settings want an application object;
    // a core one, since the tool never shows a window.
    QCoreApplication app(argc, argv);
    SetPrompts(&CliPrompts());

    QStringList args = app.arguments().mid(1);
    const bool verbose = args.removeAll("--verbose") > 0;
    SetCliQuiet(args.removeAll("--quiet") > 0 && !verbose);
    SSafetyCopyHooks &copies = SafetyCopyHooks();
    if (args.removeAll("--no-safety-copy") > 0)
        copies.keep = false;
    copies.notice = [](const QString &text) { CliNote(text); };
    copies.phase = [](const QString &phase) { SetCliProgressLabel(phase); };
    InstallDebugOutput(verbose);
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
        std::fprintf(stderr, "pendrel-cli: unknown verb '%s'\n\n", name.toLocal8Bit().constData());
        PrintHelp(stderr);
        return kExitUsage;
    }
    // A change cut off earlier waits for the repair verb; the verbs that open the songs say
    // so once they know whether it is this pedal's.
    return verb->run(args);
}
