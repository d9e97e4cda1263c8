// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

#include <functional>
#include <vector>

// A verb's command line, declared once and parsed with QCommandLineParser: "--opt=value",
// "--opt value", "--" (everything after it is an argument), "-h"/"--help". The usage line,
// the verb's help and the error texts all come from the declarations.
//
//     CCliArgs a("export", "SLOT FILE");
//     a.flag("native", QT_TRANSLATE_NOOP("CliArgs", "keep the pedal's 46875 Hz"));
//     a.value("quality", "standard|high", QT_TRANSLATE_NOOP("CliArgs", "the conversion"));
//     if (!a.parse(args, 2))
//         return a.status();
// `text` broken into lines of at most `width` characters, each after `indent` blanks.
QString CliWrapped(const QString &text, int indent, int width = 79);

class CCliArgs
{
public:
    // `verb` as typed; `positional`: the arguments in the usage line ("SLOT FILE").
    CCliArgs(const char *verb, const char *positional);

    // An option without a value: --name. `help`: marked with QT_TRANSLATE_NOOP("CliArgs", ...),
    // translated when shown.
    CCliArgs &flag(const char *name, const char *help);
    // An option with a value: --name VALUE or --name=VALUE.
    CCliArgs &value(const char *name, const char *valueName, const char *help);
    // The usage line to print instead of the generated one (verbs with several forms).
    CCliArgs &usage(const char *line);

    // Parses; between `minPositional` and `maxPositional` (-1: as many as
    // `minPositional`) arguments besides the options. False after the error and the usage
    // line on stderr, or after the verb's help on stdout (-h): status() is then the exit
    // status to end with.
    bool parse(const QStringList &args, int minPositional, int maxPositional = -1);
    int status() const { return m_nStatus; }

    bool isSet(const char *name) const;
    QString valueOf(const char *name) const;
    // Whether a value option was given more than once.
    bool isSetMoreThanOnce(const char *name) const;
    QStringList positional() const { return m_parser.positionalArguments(); }

    // "export SLOT FILE [--native] [--quality standard|high]"
    QString usageLine() const;
    // "Usage: pendrel-cli LINE" on stderr (after `error` when given); returns kExitUsage,
    // which status() gives from then on.
    int fail(const QString &error = QString());
    // What -h prints: the usage line, the verb's summary, its options.
    QString helpText() const;

    struct SOption
    {
        QString name;
        QString valueName; // empty for a flag
        QString help;      // untranslated
    };
    const std::vector<SOption> &options() const { return m_options; }
    const QString &verb() const { return m_strVerb; }

    // While a describer is set, parse() hands it the declarations instead of parsing and
    // returns false with status 0, so that a verb run then stops before it does anything:
    // the manual and the completion are made from the declarations this way.
    using Describer = std::function<void(const CCliArgs &)>;
    static void SetDescriber(Describer describer);

private:
    QString m_strVerb;
    QString m_strPositional;
    QString m_strUsage; // set by usage(): printed instead of the generated line
    std::vector<SOption> m_options;
    QCommandLineParser m_parser;
    int m_nStatus = 0;
};
