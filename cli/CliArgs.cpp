// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "cli/CliArgs.h"

#include "cli/CliOutput.h"
#include "cli/CliVerbs.h"

#include <QCoreApplication>
#include <QtGlobal>

#include <algorithm>
#include <cstdio>

namespace
{
// Shared by every CCliArgs in the process. Empty by default; while it holds a function, parse()
// never reaches the parser.
CCliArgs::Describer g_describer;
} // namespace

// Fills each line greedily. Only spaces separate words and runs of them collapse to one; every
// line, the last too, ends in a newline, and empty text gives an empty string.
QString CliWrapped(const QString &text, int indent, int width)
{
    QString out, line;
    const QString pad(indent, ' ');
    for (const QString &word : text.split(' ', Qt::SkipEmptyParts))
    {
        // With indent 24 and width 79, a 50-character line still takes a 4-letter word (24 + 50 +
        // 1 + 4 = 79) but not a 5-letter one. A word too long for any line stands alone and
        // overruns the width; the isEmpty() test keeps a blank line from appearing before it.
        if (!line.isEmpty() && indent + line.size() + 1 + word.size() > width)
        {
            out += pad + line + '\n';
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QString(' ')) + word;
    }
    if (!line.isEmpty())
        out += pad + line + '\n';
    return out;
}

CCliArgs::CCliArgs(const char *verb, const char *positional)
    : m_strVerb(QString::fromLatin1(verb)), m_strPositional(QString::fromLatin1(positional))
{
    // "-abc" is -a -b -c; long options need two dashes, so "-native" is not --native.
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    // Known to the parser only, not to m_options: that is why isSet() makes an exception for it
    // and helpText() adds its line by hand.
    m_parser.addOption(QCommandLineOption(QStringList{"h", "help"}));
}

// Each option is recorded twice: in m_options for the texts, in the order declared, and in
// m_parser for the parsing. Both need the same name.
CCliArgs &CCliArgs::flag(const char *name, const char *help)
{
    m_options.push_back({QString::fromLatin1(name), QString(), QString::fromUtf8(help)});
    m_parser.addOption(QCommandLineOption(QString::fromLatin1(name)));
    return *this;
}

// The value name must not be empty: a QCommandLineOption without one takes no value, and
// usageLine() would show a flag.
CCliArgs &CCliArgs::value(const char *name, const char *valueName, const char *help)
{
    m_options.push_back(
        {QString::fromLatin1(name), QString::fromLatin1(valueName), QString::fromUtf8(help)});
    m_parser.addOption(
        QCommandLineOption(QString::fromLatin1(name), QString(), QString::fromLatin1(valueName)));
    return *this;
}

CCliArgs &CCliArgs::usage(const char *line)
{
    m_strUsage = QString::fromLatin1(line);
    return *this;
}

// An empty function brings normal parsing back.
void CCliArgs::SetDescriber(Describer describer)
{
    g_describer = std::move(describer);
}

bool CCliArgs::parse(const QStringList &args, int minPositional, int maxPositional)
{
    // Comes before any look at the arguments, so a verb can be described without valid ones.
    if (g_describer)
    {
        g_describer(*this);
        m_nStatus = kExitOk;
        return false;
    }
    if (maxPositional < 0)
        maxPositional = minPositional;
    // The parser takes the program's name first.
    if (!m_parser.parse(QStringList{QStringLiteral("pendrel-cli")} + args))
    {
        // The option as it was typed: the parser's own text drops its dashes.
        const QStringList unknown = m_parser.unknownOptionNames();
        // Empty for other errors, such as a missing value; the parser's own text serves then.
        if (!unknown.isEmpty())
        {
            const QString &name = unknown.first();
            fail(QCoreApplication::translate("CliArgs", "Unknown option '%1'.")
                     .arg((name.size() == 1 ? "-" : "--") + name));
        }
        else
            fail(m_parser.errorText());
        return false;
    }
    // Checked before the arguments are counted, so "export -h" shows the help instead of failing
    // for want of SLOT and FILE. An unknown option beside -h is still an error.
    if (m_parser.isSet("help"))
    {
        std::fputs(helpText().toLocal8Bit().constData(), stdout);
        m_nStatus = kExitOk;
        return false;
    }
    const int count = m_parser.positionalArguments().size();
    if (count < minPositional || count > maxPositional)
    {
        // A wrong number of arguments gets no error text, just the usage lines.
        fail();
        return false;
    }
    return true;
}

bool CCliArgs::isSet(const char *name) const
{
    // An option this verb does not declare is never set (the parser would warn).
    const QString option = QString::fromLatin1(name);
    if (option != QLatin1String("help") &&
        std::none_of(m_options.begin(), m_options.end(),
                     [&option](const SOption &o) { return o.name == option; }))
        return false;
    return m_parser.isSet(option);
}

// Empty when the option was not given; the last value when it was given several times. Unlike
// isSet(), this has no guard for undeclared names.
QString CCliArgs::valueOf(const char *name) const
{
    return m_parser.value(QString::fromLatin1(name));
}

bool CCliArgs::isSetMoreThanOnce(const char *name) const
{
    return m_parser.values(QString::fromLatin1(name)).size() > 1;
}

// With the verb "backup", "DIR" and the flags yes and full this gives "backup DIR [--yes]
// [--full]". A text set by usage() may hold several lines; fail() and helpText() split it.
QString CCliArgs::usageLine() const
{
    if (!m_strUsage.isEmpty())
        return m_strUsage;
    QString line = m_strVerb;
    if (!m_strPositional.isEmpty())
        line += ' ' + m_strPositional;
    for (const SOption &option : m_options)
        line +=
            QString(" [--%1%2]")
                .arg(option.name, option.valueName.isEmpty() ? QString() : ' ' + option.valueName);
    return line;
}

namespace
{
// "Usage: pendrel-cli " before a usage's first line, blanks as wide as "Usage: " before
// the others.
QString UsagePrefix(int line)
{
    // The blanks are counted from the translated word, so the lines stay aligned in every
    // language.
    const QString usage = QCoreApplication::translate("CliArgs", "Usage:") + ' ';
    return (line == 0 ? usage : QString(usage.size(), ' ')) + "pendrel-cli ";
}
} // namespace

// Returns the status as well as storing it, so a caller can end with it directly.
int CCliArgs::fail(const QString &error)
{
    if (!error.isEmpty())
        CliError(QString("%1: %2").arg(m_strVerb, error));
    // Each line of a usage with several forms gets its own "Usage:"-aligned start.
    const QStringList lines = usageLine().split('\n');
    for (int i = 0; i < lines.size(); ++i)
        CliUsageLine(UsagePrefix(i) + lines[i]);
    m_nStatus = kExitUsage;
    return kExitUsage;
}

QString CCliArgs::helpText() const
{
    QString text;
    const QStringList lines = usageLine().split('\n');
    for (int i = 0; i < lines.size(); ++i)
        text += UsagePrefix(i) + lines[i] + '\n';
    // A verb that is not found just goes without a summary. The context "CliVerbs" must match the
    // one the summaries are marked with.
    if (const SCliVerb *verb = FindCliVerb(m_strVerb))
        text += '\n' + CliWrapped(QCoreApplication::translate("CliVerbs", verb->summary), 0);
    text += '\n' + QCoreApplication::translate("CliArgs", "Options:") + '\n';
    for (const SOption &option : m_options)
    {
        QString head = "  --" + option.name;
        if (!option.valueName.isEmpty())
            head += ' ' + option.valueName;
        const QString help = CliWrapped(
            QCoreApplication::translate("CliArgs", option.help.toUtf8().constData()), 24);
        // Short heads share a line with their help: "  --yes" is padded to 24 and the help loses
        // its own 24 blanks of indent. "  --quality standard|high" has 25 characters, so its help
        // starts on the next line.
        if (head.size() < 24)
            text += head.leftJustified(24) + help.mid(24);
        else
            text += head + '\n' + help;
    }
    text += QString("  -h, --help").leftJustified(24) +
            QCoreApplication::translate("CliArgs", "show this text") + '\n';
    text += '\n' +
            CliWrapped(QCoreApplication::translate(
                           "CliArgs", "The options of every verb (--quiet, --verbose, "
                                      "--no-safety-copy, --port NAME), the exit statuses and the "
                                      "environment: pendrel-cli --help. After \"--\" every word "
                                      "is an argument, also one that begins with a dash."),
                       0);
    return text;
}
