// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// pendrel-pedal-sim: a simulated Marvane pedal on a Unix-domain socket, for trying the
// program and its command-line tool without a pedal (PENDREL_MIDI_SOCKET=PATH).

#include "base/Version.h"
#include "device/DeviceModels.h"
#include "simulator/CPedalSimulator.h"
#include "simulator/CSimSocketServer.h"

#include <QCommandLineParser>
#include <QStringList>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <sys/stat.h>

namespace
{
// Set by the handler for SIGINT, SIGTERM and SIGHUP and polled by the loop in main. The handler
// only stores a flag, because very little else is allowed inside a signal handler; closing the
// socket and the last save of the flash then run as ordinary code after the loop.
std::atomic<bool> g_stop{false};
// Raised by SIGUSR1 and taken with exchange(false) in the main loop, so several signals that
// arrive within one turn lead to a single replug.
std::atomic<bool> g_replug{false};

void OnSignal(int)
{
    g_stop = true;
}

void OnReplugSignal(int)
{
    g_replug = true;
}

// Pairs the spelling used in --fault with the simulator's value. ParseFault looks names up here,
// while the help text in kOptions lists them by hand, so a new fault needs a change in both
// places.
struct SFaultName
{
    const char *name;
    SimFault fault;
};
const SFaultName kFaultNames[] = {
    {"no-reply", SimFault::NoReply},
    {"late", SimFault::LateReply},
    {"bad-checksum", SimFault::WrongChecksum},
    {"bad-echo-address", SimFault::WrongEchoAddress},
    {"bad-echo-count", SimFault::WrongEchoCount},
    {"bad-echo-type", SimFault::WrongEchoType},
    {"bad-type", SimFault::WrongType},
    {"bad-sum", SimFault::WrongSum},
    {"short", SimFault::ShortReply},
    {"ack-status", SimFault::AckStatus},
    {"power-cut", SimFault::PowerCut},
    {"unplug", SimFault::Unplug},
    {"swap-bytes", SimFault::SwapBytes},
    {"change-byte", SimFault::ChangeByte},
};

// The kinds that ParseExchange can find. Their spelling comes from SimExchangeName, so a kind left
// out of this array cannot be named in --fault or --delay, even if it has a name.
const SimExchange kExchanges[] = {
    SimExchange::Status, SimExchange::Erase,        SimExchange::Write,
    SimExchange::Read,   SimExchange::Checksum,     SimExchange::Probe,
    SimExchange::Any,    SimExchange::RegisterRead, SimExchange::Switch,
};

// Exact, case-sensitive match. On failure `kind` keeps the value the caller gave it, so a default
// set beforehand survives.
bool ParseExchange(const std::string &text, SimExchange &kind)
{
    for (SimExchange e : kExchanges)
        if (text == SimExchangeName(e))
        {
            kind = e;
            return true;
        }
    return false;
}

// Declared ahead of its definition because ParseFault, which comes first, needs it for the
// parameter and for op:K.
bool ParseUnsigned(const std::string &text, unsigned long long max, unsigned long long &value);

// KIND[=PARAM][@WHEN], WHEN one of next (default), next:EXCHANGE, op:K, every:EXCHANGE.
bool ParseFault(const std::string &spec, SSimFault &fault)
{
    // The text is cut at "@" first and at "=" second, so an "=" is looked for only in the part
    // that names the fault. For "late=200@next:write" this gives kind "late", param "200" and when
    // "next:write"; without an "@" the trigger stays "next".
    std::string kind = spec, when = "next";
    const size_t at = spec.find('@');
    if (at != std::string::npos)
    {
        kind = spec.substr(0, at);
        when = spec.substr(at + 1);
    }
    std::string param;
    const size_t eq = kind.find('=');
    if (eq != std::string::npos)
    {
        param = kind.substr(eq + 1);
        kind = kind.substr(0, eq);
    }
    // An unknown name is only noted here and refused below, together with a bad parameter.
    bool known = false;
    for (const SFaultName &f : kFaultNames)
        if (kind == f.name)
        {
            fault.fault = f.fault;
            known = true;
        }
    // A missing or empty parameter leaves n at 0, so "late=" means the same as "late". The upper
    // limit of 1000000 is the same for all kinds, whatever the number means to them.
    unsigned long long n = 0;
    if (!known || (!param.empty() && !ParseUnsigned(param, 1000000, n)))
        return false;
    fault.param = unsigned(n);

    // Without a colon, substr(0, npos) yields the whole text, so "next" gives head "next" and an
    // empty arg, while "op:3" gives "op" and "3".
    const size_t colon = when.find(':');
    const std::string head = when.substr(0, colon);
    const std::string arg = colon == std::string::npos ? std::string() : when.substr(colon + 1);
    if (head == "next")
    {
        // Any is set before the argument is parsed, so plain "next" hits whichever exchange comes
        // first. A named exchange overwrites it, and an unknown one fails the whole option.
        fault.when = SimWhen::NextExchange;
        fault.exchange = SimExchange::Any;
        return arg.empty() || ParseExchange(arg, fault.exchange);
    }
    if (head == "every")
    {
        // There is no default here: the argument goes to ParseExchange even when it is empty, so
        // matching all exchanges has to be asked for by name.
        fault.when = SimWhen::Every;
        return ParseExchange(arg, fault.exchange);
    }
    if (head == "op")
    {
        // Flash operations are counted from 1, which is why 0 is refused. The limit of 0xFFFFFFFF
        // keeps the narrowing to unsigned below from losing bits.
        fault.when = SimWhen::FlashOp;
        if (!ParseUnsigned(arg, 0xFFFFFFFFull, n) || n == 0)
            return false;
        fault.k = unsigned(n);
        return true;
    }
    return false;
}

// The options, declared once: the parser, the help text and its errors come from here.
struct SSimOption
{
    const char *names;     // "model", or "V,version" for a short name too
    const char *valueName; // null for a flag
    const char *help;      // lines of at most 57 characters
};
// The rows appear in the help in this order. ParseOptions looks values up by the long name, so
// renaming a row needs the same change there: QCommandLineParser answers an undeclared name with
// just a warning and an empty result.
const SSimOption kOptions[] = {
    {"model", "ID",
     "model id the pedal reports (decimal, or hex with 0x), e.g.\n"
     "10002 (TEMPO BOX) or 10003 (SMALL CYCLE). Required."},
    {"firmware", "X.Y.Z",
     "firmware version the pedal reports (default 1.0.0; each part\n"
     "0..255); --version X.Y.Z says the same"},
    {"identity3", "N", "the third identity word (default 0)"},
    {"raw", nullptr,
     "start in update mode: answer only the raw probe, the register\n"
     "reads of the identity and the switch command"},
    {"socket", "PATH",
     "where to create the socket. Required. A stale socket left by\n"
     "a dead simulator is replaced; any other file is left alone."},
    {"flash-file", "FILE",
     "keep the flash contents in FILE between runs: read at start\n"
     "(a missing file means blank flash), written atomically after\n"
     "each batch of flash operations and on exit. The identity\n"
     "record always follows --model/--firmware/--identity3."},
    {"sector-size", "T=N",
     "erase sector size in bytes of flash type T (default: the\n"
     "model's song block for type 1, 2048 for type 0, 4096 else)"},
    {"latency-ms", "N", "deliver each reply N ms after the request"},
    {"latency-us", "N", "the same in microseconds"},
    {"bytes-per-ms", "N", "link speed: add (request + reply bytes) / N ms per reply"},
    {"delay", "KIND=MS",
     "every reply to an exchange of KIND (status, erase, write,\n"
     "read, checksum, probe, register) comes MS ms late\n"
     "(repeatable)"},
    {"fault", "KIND[=N][@WHEN]",
     "inject a fault (repeatable). KIND: no-reply, late (N ms),\n"
     "bad-checksum, bad-echo-address, bad-echo-count, bad-echo-type,\n"
     "bad-type, bad-sum, short (N bytes cut), ack-status (status N),\n"
     "power-cut (the operation is torn, then no answers until\n"
     "SIGUSR1), unplug (the socket file goes away for a moment),\n"
     "swap-bytes (a write programs its bytes N and N+1 swapped),\n"
     "change-byte (a write programs byte N with a bit flipped).\n"
     "WHEN: next (the next exchange, default), next:EXCHANGE,\n"
     "op:K (the K-th flash operation), every:EXCHANGE; EXCHANGE is\n"
     "status, erase, write, read, checksum, probe, register, switch\n"
     "or any. Example: --fault power-cut@op:3"},
    {"clients", "N",
     "serve up to N clients at once (default 1), as a MIDI service\n"
     "that lets several programs open the pedal's port: each gets\n"
     "the replies to its own requests, all reach the same flash"},
    {"echo", nullptr,
     "serve a loopback instead of a pedal: every byte comes back\n"
     "as it was sent, as a MIDI through port does (--model is\n"
     "then not needed)"},
    {"verbose", nullptr, "print every frame and connection on stderr"},
    {"V,version", nullptr, "print the version and exit"},
    {"h,help", nullptr, "show this text"},
};

// "V,version" becomes the two names "V" and "version"; a string without a comma gives a list of
// one.
QStringList OptionNames(const SSimOption &option)
{
    return QString::fromLatin1(option.names).split(',');
}

// Builds the whole text first and writes it in one go. The option names fill a left column of 22
// characters and the help text starts right after it. `out` is stdout when help was asked for and
// stderr after a usage error.
void PrintHelp(FILE *out)
{
    std::string text =
        "Usage: pendrel-pedal-sim --model ID --socket PATH [OPTIONS]\n"
        "       pendrel-pedal-sim --echo --socket PATH\n"
        "\n"
        "Simulates a Marvane looper pedal and serves it on a Unix-domain stream socket.\n"
        "Start the program with PENDREL_MIDI_SOCKET=PATH to talk to it: the program then\n"
        "sees one MIDI port pair named \"Virtual Pedal\". One client is served at a time;\n"
        "the next one is taken when it hangs up (see --clients). The socket file is removed\n"
        "on exit\n"
        "(also on SIGINT and SIGTERM). SIGUSR1 replugs the pedal: the client is dropped,\n"
        "the socket file comes back and a pedal without power (power-cut) has it again.\n"
        "\n"
        "Options (a value may also follow an \"=\": --model=10002):\n";
    for (const SSimOption &option : kOptions)
    {
        std::string head = "  ";
        const QStringList names = OptionNames(option);
        for (const QString &name : names)
        {
            // The head starts as two spaces of indentation, so a size above 2 means that a name is
            // already there and a comma is due.
            if (head.size() > 2)
                head += ", ";
            // One-letter names take a single dash and longer ones two, which gives "-V,
            // --version".
            head += (name.size() == 1 ? "-" : "--") + name.toStdString();
        }
        if (option.valueName)
            head += std::string(" ") + option.valueName;
        std::string help = option.help;
        // Each line break inside the help text is followed by 22 spaces, so continuation lines
        // stay in the right-hand column.
        std::string indented;
        for (char c : help)
        {
            indented += c;
            if (c == '\n')
                indented += std::string(22, ' ');
        }
        // The comparison is strict so that at least one space separates the columns. "  --model
        // ID" has 12 characters and gets 10 spaces; "  --fault KIND[=N][@WHEN]" has 25 and stands
        // on a line of its own, with its help text below.
        if (head.size() < 22)
            text += head + std::string(22 - head.size(), ' ') + indented + "\n";
        else
            text += head + "\n" + std::string(22, ' ') + indented + "\n";
    }
    std::fputs(text.c_str(), out);
}

// Accepts a whole number from 0 to `max` and writes `value` only on success. Base 0 lets strtoull
// read decimal, hex after 0x and octal after a leading 0, so "010" is 8.
bool ParseUnsigned(const std::string &text, unsigned long long max, unsigned long long &value)
{
    // strtoull would accept a minus sign and wrap the number around to a huge one, so the sign is
    // turned away before the call.
    if (text.empty() || text[0] == '-')
        return false;
    // strtoull sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would look like an error here.
    errno = 0;
    char *end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    // `end` must have reached the terminator, so trailing text as in "12k" is refused and not cut
    // off.
    if (errno != 0 || *end != '\0' || v > max)
        return false;
    value = v;
    return true;
}

// The same number rules as ParseUnsigned for a C string, where a null pointer is refused like an
// empty text. `value` is untouched on failure.
bool ParseNumber(const char *text, unsigned long long max, unsigned long long &value)
{
    if (!text || !*text)
        return false;
    errno = 0;
    char *end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 0);
    if (errno != 0 || *end != '\0' || v > max || text[0] == '-')
        return false;
    value = v;
    return true;
}

// Reads exactly three parts. The extra %c catches trailing text: "1.2.3" converts 3 items,
// "1.2.3x" converts 4 and "1.2" converts 2, so a result other than 3 is refused.
bool ParseVersion(const std::string &text, uint32_t &packed)
{
    unsigned parts[3];
    char tail;
    if (std::sscanf(text.c_str(), "%u.%u.%u%c", &parts[0], &parts[1], &parts[2], &tail) != 3)
        return false;
    // Each part gets one byte of the packed word; a larger one would spill into its neighbour.
    for (unsigned p : parts)
        if (p > 255)
            return false;
    // The major part is highest: 1.2.3 becomes 0x010203. main unpacks the same bytes for its start
    // message.
    packed = parts[0] << 16 | parts[1] << 8 | parts[2];
    return true;
}

// Returns the exit status 2 so that a caller can print the reason and pass the status on in one
// expression.
int Fail(const std::string &text)
{
    std::fprintf(stderr, "pendrel-pedal-sim: %s\n", text.c_str());
    return 2;
}
} // namespace

// What the command line asks for.
struct SSimOptions
{
    bool haveModel = false, raw = false, verbose = false, echo = false;
    size_t clients = 1;
    // Wide because ParseNumber writes this type. The parser limits both to 0xFFFFFFFF, so the
    // casts to 32 bits in main lose nothing.
    unsigned long long model = 0, identity3 = 0;
    // 1.0.0 in the packing of ParseVersion, the default that the help text promises.
    uint32_t version = 0x00010000;
    std::string socketPath, flashFile;
    SSimLink link;
    // Flash type and sector size in bytes, in the order given on the command line.
    std::vector<std::pair<uint8_t, uint32_t>> sectorSizes;
    std::vector<SSimFault> faults;
    // The delays are held in microseconds, although --delay takes milliseconds.
    std::vector<std::pair<SimExchange, uint64_t>> delays;
};

// Sets the exit status and returns the false that tells main to end, so each early exit in
// ParseOptions is one statement.
bool Stop(int &status, int value)
{
    status = value;
    return false;
}

// Reads the command line into `o`; false when the program is to end at once with `status`
// (after the help, the version or an error).

bool ParseOptions(int argc, char *argv[], SSimOptions &o, int &status)
{
    // "--version X.Y.Z" is the firmware option of older scripts; alone (or before another
    // option) it prints the program's version.
    QStringList args{QStringLiteral("pendrel-pedal-sim")};
    // The arguments are rewritten before Qt sees them: "--version 1.2.3" becomes "--firmware
    // 1.2.3", while "--version --raw" stays as it is. The list already starts with a program name
    // because QCommandLineParser skips its first entry.
    for (int i = 1; i < argc; ++i)
    {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        const bool valueFollows = i + 1 < argc && argv[i + 1][0] != '-';
        if (arg == "--version" && valueFollows)
            args << "--firmware";
        else if (arg.startsWith("--version="))
            args << "--firmware=" + arg.mid(10);
        else
            args << arg;
        // Whatever follows "--" is copied without rewriting. Qt takes these words as positional
        // arguments, which are refused further down.
        if (arg == "--")
        {
            for (++i; i < argc; ++i)
                args << QString::fromLocal8Bit(argv[i]);
        }
    }
    QCommandLineParser parser;
    // Letters after a single dash are read as separate short options, so "-Vh" means -V and -h,
    // and long names need two dashes.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    for (const SSimOption &option : kOptions)
        parser.addOption(option.valueName
                             ? QCommandLineOption(OptionNames(option), QString(),
                                                  QString::fromLatin1(option.valueName))
                             : QCommandLineOption(OptionNames(option)));
    // parse() reports errors through its result, unlike process(), which ends the program by
    // itself and needs an application object that main does not create.
    if (!parser.parse(args))
    {
        std::fprintf(stderr, "pendrel-pedal-sim: %s\n\n",
                     parser.errorText().toLocal8Bit().constData());
        PrintHelp(stderr);
        return Stop(status, 2);
    }
    if (parser.isSet("help"))
    {
        PrintHelp(stdout);
        return Stop(status, 0);
    }
    // Help is tested before this, so it wins when both are given. Both come before the checks for
    // required options and work without them.
    if (parser.isSet("version"))
    {
        std::printf("pendrel-pedal-sim %s\n", kPackageVersionText);
        // The flush brings out a failed write, for example to a full disk, and turns it into exit
        // status 1.
        return Stop(status, std::fflush(stdout) == 0 ? 0 : 1);
    }
    if (!parser.positionalArguments().isEmpty())
    {
        std::fprintf(stderr, "pendrel-pedal-sim: unknown option '%s'\n\n",
                     parser.positionalArguments().first().toLocal8Bit().constData());
        PrintHelp(stderr);
        return Stop(status, 2);
    }
    // For an option given more than once this yields the last value, and for one not given an
    // empty text.
    auto text = [&](const char *name) { return parser.value(name).toStdString(); };
    unsigned long long n = 0;
    if (parser.isSet("model"))
    {
        // 0 is an accepted model id, so haveModel, and not the number, records that the option was
        // there.
        if (!ParseNumber(text("model").c_str(), 0xFFFFFFFFull, o.model))
            return Stop(status, Fail("--model takes a number from 0 to 0xFFFFFFFF"));
        o.haveModel = true;
    }
    if (parser.isSet("firmware") && !ParseVersion(text("firmware"), o.version))
        return Stop(status, Fail("--firmware takes X.Y.Z with parts from 0 to 255"));
    if (parser.isSet("identity3") &&
        !ParseNumber(text("identity3").c_str(), 0xFFFFFFFFull, o.identity3))
        return Stop(status, Fail("--identity3 takes a number from 0 to 0xFFFFFFFF"));
    o.raw = parser.isSet("raw");
    o.socketPath = text("socket");
    o.flashFile = text("flash-file");
    // "1=0x40000" sets type 1 to 262144 bytes. The type must fit in a byte and the size in 32
    // bits, and a size of 0 is refused.
    for (const QString &value : parser.values("sector-size"))
    {
        const std::string spec = value.toStdString();
        const size_t eq = spec.find('=');
        unsigned long long type = 0;
        if (eq == std::string::npos || !ParseNumber(spec.substr(0, eq).c_str(), 255, type) ||
            !ParseNumber(spec.substr(eq + 1).c_str(), 0xFFFFFFFFull, n) || n == 0)
            return Stop(status, Fail("--sector-size takes TYPE=BYTES, e.g. 1=0x40000"));
        o.sectorSizes.emplace_back(uint8_t(type), uint32_t(n));
    }
    // The last of the two latency options given wins, as before.
    for (const QString &name : parser.optionNames())
    {
        if (name == "latency-ms")
        {
            // The limit keeps the product in 32 bits: 4000000 ms are 4000000000 us, just below
            // 4294967295.
            if (!ParseNumber(text("latency-ms").c_str(), 4000000, n))
                return Stop(status, Fail("--latency-ms takes a number of milliseconds"));
            o.link.latencyUs = uint32_t(n * 1000);
        }
        else if (name == "latency-us")
        {
            if (!ParseNumber(text("latency-us").c_str(), 0xFFFFFFFFull, n))
                return Stop(status, Fail("--latency-us takes a number of microseconds"));
            o.link.latencyUs = uint32_t(n);
        }
    }
    if (parser.isSet("bytes-per-ms"))
    {
        if (!ParseNumber(text("bytes-per-ms").c_str(), 0xFFFFFFFFull, n))
            return Stop(status, Fail("--bytes-per-ms takes a number"));
        o.link.bytesPerMs = uint32_t(n);
    }
    for (const QString &value : parser.values("delay"))
    {
        const std::string spec = value.toStdString();
        const size_t eq = spec.find('=');
        // "any" is a valid name for ParseExchange but is refused for a delay, so each delay
        // belongs to one kind. "write=5000" is stored as 5000000 us.
        SimExchange kind = SimExchange::Any;
        if (eq == std::string::npos || !ParseExchange(spec.substr(0, eq), kind) ||
            kind == SimExchange::Any || !ParseNumber(spec.substr(eq + 1).c_str(), 4000000, n))
            return Stop(status, Fail("--delay takes KIND=MS, e.g. write=5000"));
        o.delays.emplace_back(kind, n * 1000);
    }
    for (const QString &value : parser.values("fault"))
    {
        SSimFault fault;
        const std::string spec = value.toStdString();
        if (!ParseFault(spec, fault))
            return Stop(status, Fail("cannot read the fault '" + spec + "' (see --help)"));
        o.faults.push_back(fault);
    }
    if (parser.isSet("clients"))
    {
        if (!ParseNumber(text("clients").c_str(), 64, n) || n == 0)
            return Stop(status, Fail("--clients takes a number from 1 to 64"));
        o.clients = size_t(n);
    }
    o.verbose = parser.isSet("verbose");
    o.echo = parser.isSet("echo");
    // Checked last, so a malformed value is reported before a missing option. --echo lifts the
    // need for a model but not for a socket path.
    if ((!o.haveModel && !o.echo) || o.socketPath.empty())
    {
        std::fprintf(stderr, "pendrel-pedal-sim: --model and --socket are required\n\n");
        PrintHelp(stderr);
        return Stop(status, 2);
    }
    return true;
}

// Sets up the pedal from the options, loads its flash, installs the signal handlers and then opens
// the socket. After that a single loop serves clients, replugs on request and saves the flash,
// until a signal ends it.
int main(int argc, char *argv[])
{
    SSimOptions o;
    int status = 0;
    if (!ParseOptions(argc, argv, o, status))
        return status;
    const bool raw = o.raw, verbose = o.verbose, echo = o.echo;
    const size_t clients = o.clients;
    const unsigned long long model = o.model, identity3 = o.identity3;
    const uint32_t version = o.version;
    const std::string &flashFile = o.flashFile, &socketPath = o.socketPath;

    // Shared because the server is given the same pedal, while main goes on using it for loading
    // and saving the flash.
    auto pedal =
        std::make_shared<CPedalSimulator>(uint32_t(model), version, raw, uint32_t(identity3));
    for (const auto &s : o.sectorSizes)
        pedal->setSectorSize(s.first, s.second);
    pedal->setLink(o.link);
    for (const SSimFault &fault : o.faults)
        pedal->addFault(fault);
    for (const auto &delay : o.delays)
        pedal->setReplyDelay(delay.first, delay.second);

    // A path that does not exist yet is no error: the pedal starts with the flash it was built
    // with, and the first save creates the file.
    if (!flashFile.empty())
    {
        struct stat st;
        if (::stat(flashFile.c_str(), &st) == 0)
        {
            std::string error;
            bool loaded = false;
            pedal->withFlash([&](CSimFlash &flash) { loaded = flash.load(flashFile, error); });
            // A damaged file is kept as it is: the user decides what to do with it.
            if (!loaded)
                return Fail(error);
        }
        // Comes after the load because the loaded contents may carry the identity of an earlier
        // run with other options; the command line has to win.
        pedal->setIdentity(version, uint32_t(model), uint32_t(identity3));
    }

    // With all flags zero, SA_RESTART is not set, so a blocking system call may return early with
    // EINTR when one of these signals comes in.
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    // Without this, writing to a client that has just hung up would kill the process; ignored, the
    // write fails with EPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction replugAction = action;
    replugAction.sa_handler = OnReplugSignal;
    sigaction(SIGUSR1, &replugAction, nullptr);

    // The handlers are in place before listen, so a signal sent as soon as the socket appears is
    // already handled and does not end the program abruptly.
    CSimSocketServer server(pedal);
    server.setVerbose(verbose);
    server.setMaxClients(clients);
    server.setEcho(echo);
    std::string error;
    if (!server.listen(socketPath, error))
        return Fail(error);

    // Used for the name in the message alone. An id missing from the table gives null and is still
    // simulated.
    const SDeviceModel *row = find_device_model(uint32_t(model));
    if (echo)
        std::fprintf(stderr, "pendrel-pedal-sim: loopback on %s\n", socketPath.c_str());
    else
        std::fprintf(stderr, "pendrel-pedal-sim: model %llu (%s), version %u.%u.%u%s on %s\n",
                     model, row ? row->name : "not in the model table", (version >> 16) & 0xFF,
                     (version >> 8) & 0xFF, version & 0xFF, raw ? ", update mode" : "",
                     socketPath.c_str());

    // Without --flash-file there is nothing to do, which counts as success. A failed save is
    // reported on stderr and does not stop the simulator.
    auto saveFlash = [&]()
    {
        if (flashFile.empty())
            return true;
        bool saved = false;
        std::string saveError;
        pedal->withFlash([&](CSimFlash &flash) { saved = flash.save(flashFile, saveError); });
        if (!saved)
            std::fprintf(stderr, "pendrel-pedal-sim: %s\n", saveError.c_str());
        return saved;
    };

    // Save once a batch of flash operations is over (no message for a moment), so that a
    // long transfer is not slowed down by a save after every chunk.
    bool unsaved = false;
    while (!g_stop.load())
    {
        // Both signal flags are looked at between these calls, so the loop depends on serveFor
        // returning regularly.
        server.serveFor(100);
        if (g_replug.exchange(false))
            server.replug();
        // Kept in `unsaved` because the pedal is asked anew each turn; a later "not dirty" must
        // not wipe out a change still waiting to be saved.
        if (pedal->takeFlashDirty())
            unsaved = true;
        // Each new message pushes the save back. With the last one at 0 ms, a turn ending at 250
        // ms still waits and one ending at 310 ms saves. The steady clock keeps this free of
        // changes to the system time.
        if (unsaved && std::chrono::steady_clock::now() - server.lastActivity() >
                           std::chrono::milliseconds(300))
        {
            saveFlash();
            unsaved = false;
        }
    }
    server.close();
    // Catches operations from the last turn, and a batch whose quiet time had not yet passed when
    // the signal came.
    if (unsaved || pedal->takeFlashDirty())
        saveFlash();
    return 0;
}
