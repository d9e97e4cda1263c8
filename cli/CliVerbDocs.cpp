// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// The manual's verb entries and the bash completion's verb table, from the same declarations
// the verbs parse their arguments with, so that neither can lack an option --help shows.
#include "cli/CliArgs.h"
#include "cli/CliOutput.h"
#include "cli/CliVerbs.h"

#include <QFile>
#include <QRegularExpression>

#include <cstdio>
#include <map>
#include <set>

namespace
{
// Turns the verbs' own argument declarations into manual entries or a bash completion table and
// fills them into a template. Declarations collects an SVerbDeclaration for each registered verb
// by running it with a describer installed. ManEntries writes these out as roff; BashTable first
// has Forms read the usage lines to learn which options and file arguments belong to which
// sub-verb. Both rely on Tokens and IsPlaceholder, so the usage text is parsed as a small grammar:
// brackets, bars, upper-case placeholders and literal words. DumpVerbDocs picks the format and
// replaces the markers between standard input and output.
struct SVerbDeclaration
{
    QString name;
    QString summary;
    QStringList usage; // one line a form
    std::vector<CCliArgs::SOption> options;
};

// Learns a verb's options by running it with no arguments while a describer is set; the describer
// copies the usage and options out of the CCliArgs it is given.
std::vector<SVerbDeclaration> Declarations(CPedal &pedal)
{
    std::vector<SVerbDeclaration> out;
    for (const SCliVerb &verb : CliVerbs())
    {
        SVerbDeclaration d;
        d.name = QString::fromLatin1(verb.name);
        d.summary = QString::fromUtf8(verb.summary);
        // The lambda holds a reference to d, which lives for one turn of the loop, so the
        // describer has to be cleared again before that turn ends.
        CCliArgs::SetDescriber(
            [&d](const CCliArgs &args)
            {
                // A CCliArgs made for another verb name is ignored, so it cannot replace this
                // verb's usage and options.
                if (args.verb() != d.name)
                    return;
                d.usage = args.usageLine().split('\n');
                d.options = args.options();
            });
        verb.run(pedal, QStringList());
        CCliArgs::SetDescriber(nullptr);
        // A verb whose describer never filled d still gets an entry, from its registered usage
        // line and without options.
        if (d.usage.isEmpty())
            d.usage = QStringList{QString::fromLatin1(verb.usage)};
        out.push_back(d);
    }
    return out;
}

// Upper case alone marks a placeholder: "SLOT" and "FILE" match, "restore", "--yes" and
// "standard|high" do not. A usage line that writes an operand in lower case would have it taken
// for a literal word.
bool IsPlaceholder(const QString &word)
{
    static const QRegularExpression upper(QStringLiteral("^[A-Z][A-Z0-9_]*$"));
    return upper.match(word).hasMatch();
}

// Takes the name without its leading dashes. The pointer leads into d.options and holds only while
// that vector is unchanged; null means the verb declares no such option.
const CCliArgs::SOption *FindOption(const SVerbDeclaration &d, const QString &name)
{
    for (const CCliArgs::SOption &option : d.options)
        if (option.name == name)
            return &option;
    return nullptr;
}

// A usage line in words and brackets: "[--json | restore ID SLOT [--yes]]" gives "[",
// "--json", "|", "restore", ... An option's value stays one word ("standard|high").
QStringList Tokens(const QString &line)
{
    QStringList out;
    for (QString word : line.split(' ', Qt::SkipEmptyParts))
    {
        while (word.startsWith('['))
        {
            out << QStringLiteral("[");
            word.remove(0, 1);
        }
        // Closing brackets are counted first and written after the word they were attached to:
        // "[--yes]]" gives "[", "--yes", "]", "]".
        int closing = 0;
        while (word.endsWith(']'))
        {
            ++closing;
            word.chop(1);
        }
        if (!word.isEmpty())
            out << word;
        for (int i = 0; i < closing; ++i)
            out << QStringLiteral("]");
    }
    return out;
}

// --- the manual ---

QString Roff(QString text)
{
    // Backslashes go first, since the next replacement adds some of its own that must stay single.
    // "--yes" becomes "\-\-yes", which roff prints as plain minus signs.
    text.replace('\\', QLatin1String("\\e"));
    text.replace('-', QLatin1String("\\-"));
    return text;
}

// A paragraph of running text, one sentence a line as the manual's source has it.
QString RoffParagraph(const QString &text)
{
    QString out;
    // The lookbehind splits at the space but leaves the full stop or semicolon with its sentence.
    for (QString sentence :
         text.split(QRegularExpression(QStringLiteral("(?<=[.;]) ")), Qt::SkipEmptyParts))
    {
        if (sentence.startsWith('.') || sentence.startsWith('\''))
            sentence.prepend(QLatin1String("\\&"));
        out += Roff(sentence) + '\n';
    }
    return out;
}

// The verb and its words in bold, placeholders in italics, brackets and bars upright.
QString RoffUsage(const SVerbDeclaration &d, const QString &line)
{
    QString out;
    const QStringList tokens = Tokens(line);
    QString previous;
    for (const QString &token : tokens)
    {
        // Brackets hug their contents, so no space goes after "[" or before "]", while a bar keeps
        // one on both sides: "[--json | restore" comes out spaced as in the usage line.
        const bool glue = token == QLatin1String("]") || previous == QLatin1String("[");
        if (!out.isEmpty() && !glue)
            out += ' ';
        if (token == QLatin1String("[") || token == QLatin1String("]") ||
            token == QLatin1String("|"))
            out += token;
        else if (IsPlaceholder(token))
            out += "\\fI" + Roff(token) + "\\fR";
        else
        {
            // A choice such as "standard|high" is a single token; its words are set bold one by
            // one so that the bar between them stays upright.
            QStringList parts = token.split('|');
            for (QString &part : parts)
                part = "\\fB" + Roff(part) + "\\fR";
            out += parts.join('|');
        }
        previous = token;
    }
    Q_UNUSED(d);
    return out;
}

QString ManEntries(const std::vector<SVerbDeclaration> &verbs)
{
    QString out;
    for (const SVerbDeclaration &d : verbs)
    {
        // The first usage line opens the entry with .TP; further ones use .TQ, which adds another
        // tag line above the same description.
        for (int i = 0; i < d.usage.size(); ++i)
            out += (i == 0 ? ".TP\n" : ".TQ\n") + RoffUsage(d, d.usage[i]) + '\n';
        out += RoffParagraph(d.summary);
        if (d.options.empty())
            continue;
        // .RS and .RE indent the options beneath their verb; a verb without options has skipped
        // this.
        out += ".RS\n";
        for (const CCliArgs::SOption &option : d.options)
        {
            out += ".TP\n";
            // .BI sets its arguments in bold and italics by turns and joins them without a space,
            // so the space before the value name has to stand inside the quotes.
            if (option.valueName.isEmpty())
                out += ".B " + Roff("--" + option.name) + '\n';
            else
                out += ".BI " + Roff("--" + option.name) + " \" " + Roff(option.valueName) + "\"\n";
            out += RoffParagraph(option.help);
        }
        out += ".RE\n";
    }
    return out;
}

// --- the completion ---

struct SForm
{
    QStringList options;
    QString what; // "file1", "dir0": a file or folder as argument N
};

// Each verb's forms: "" for the verb itself, and one for each word that starts an
// alternative (the sub-verbs: "trash restore ID SLOT"), with the options and the argument
// it takes.
std::map<QString, SForm> Forms(const SVerbDeclaration &d)
{
    // For the trash usage line this yields "" with --json, "restore" with --yes, and "export" with
    // --native, --yes and "file2".
    std::map<QString, SForm> forms;
    for (const QString &line : d.usage)
    {
        const QStringList tokens = Tokens(line);
        QString form; // the sub-verb whose words these are
        int formDepth = 0, depth = 0;
        int argument = 0;
        bool startsAlternative = false;
        // Token 0 is the verb's own name, hence the start at 1.
        for (int i = 1; i < tokens.size(); ++i)
        {
            const QString &token = tokens[i];
            if (token == QLatin1String("["))
            {
                ++depth;
                startsAlternative = true;
                continue;
            }
            if (token == QLatin1String("]") || token == QLatin1String("|"))
            {
                // A bar ends the sub-verb only at the depth where it began. In "restore ID SLOT
                // [--yes] | export" the bar is back at depth 1 and closes restore, whereas a bar
                // inside a deeper bracket separates options of the same form.
                if (!form.isEmpty() &&
                    (depth < formDepth || (depth == formDepth && token == QLatin1String("|"))))
                {
                    form.clear();
                    argument = 0;
                }
                if (token == QLatin1String("]"))
                    --depth;
                startsAlternative = token == QLatin1String("|");
                continue;
            }
            if (token.startsWith(QLatin1String("--")))
            {
                const CCliArgs::SOption *option = FindOption(d, token.mid(2));
                // The value is stepped over so that "--opt FILE" is not counted as a file
                // argument. token still refers to the option itself.
                if (option && !option->valueName.isEmpty())
                    ++i; // its value
                forms[form].options << token;
            }
            else if (IsPlaceholder(token))
            {
                // argument is the placeholder's position after the verb. In "export SLOT FILE" of
                // a plain verb FILE is number 1; in "trash export ID FILE" the sub-verb is number
                // 0 and FILE is number 2.
                if (token == QLatin1String("FILE"))
                    forms[form].what = QStringLiteral("file%1").arg(argument);
                else if (token == QLatin1String("DIR"))
                    forms[form].what = QStringLiteral("dir%1").arg(argument);
                ++argument;
            }
            else if (form.isEmpty() && (startsAlternative || i == 1))
            {
                form = token;
                formDepth = depth;
                // Creates the entry even if no option or file follows, so that the sub-verb is
                // still offered.
                forms[form];
                argument = 1;
            }
            startsAlternative = false;
        }
    }
    // Options the usage does not name belong to the verb itself.
    std::set<QString> named;
    for (const auto &entry : forms)
        for (const QString &option : entry.second.options)
            named.insert(option);
    for (const CCliArgs::SOption &option : d.options)
        if (!named.count("--" + option.name))
            forms[QString()].options << "--" + option.name;
    // An option can be met more than once in a form, for instance when several usage lines name
    // it.
    for (auto &entry : forms)
        entry.second.options.removeDuplicates();
    return forms;
}

QString FormAssignment(const SForm &form)
{
    // The list is quoted because it is one shell word with spaces: trash's export form gives
    // opts='--native --yes' what=file2.
    QString out = QStringLiteral("opts='%1'").arg(form.options.join(' '));
    if (!form.what.isEmpty())
        out += " what=" + form.what;
    return out;
}

// The completion's markers and what replaces them.
std::map<QString, QString> BashTable(const std::vector<SVerbDeclaration> &verbs)
{
    QStringList names;
    std::map<QString, QString> values; // option -> its words to offer, "" for free text
    QString cases;
    for (const SVerbDeclaration &d : verbs)
    {
        names << d.name;
        for (const CCliArgs::SOption &option : d.options)
            if (!option.valueName.isEmpty())
                values["--" + option.name] = IsPlaceholder(option.valueName)
                                                 ? QString()
                                                 : QString(option.valueName).replace('|', ' ');
        const std::map<QString, SForm> forms = Forms(d);
        // With a single form there is no sub-verb to choose between, so one assignment line is
        // enough.
        if (forms.size() <= 1)
        {
            const SForm form = forms.empty() ? SForm() : forms.begin()->second;
            cases += QStringLiteral("        %1) %2 ;;\n").arg(d.name, FormAssignment(form));
            continue;
        }
        QStringList subs;
        // The sub-verb is chosen by the first argument; the "-" in the expansion gives an empty
        // word while there is none, which falls to the "*" branch with the verb's own options and
        // the list of sub-verbs.
        cases += QStringLiteral("        %1)\n            case ${args[0]-} in\n").arg(d.name);
        for (const auto &entry : forms)
            if (!entry.first.isEmpty())
            {
                subs << entry.first;
                cases += QStringLiteral("                %1) %2 ;;\n")
                             .arg(entry.first, FormAssignment(entry.second));
            }
        const auto own = forms.find(QString());
        cases +=
            QStringLiteral("                *) %1 subs='%2' ;;\n")
                .arg(FormAssignment(own == forms.end() ? SForm() : own->second), subs.join(' '));
        cases += QStringLiteral("            esac\n            ;;\n");
    }
    QStringList valueOptions;
    QString valueCases;
    for (const auto &entry : values)
    {
        valueOptions << entry.first;
        // Free text returns with no suggestions; a fixed set of words is filtered by what has been
        // typed.
        valueCases += entry.second.isEmpty()
                          ? QStringLiteral("        %1) return ;;\n").arg(entry.first)
                          : QStringLiteral("        %1)\n            COMPREPLY=($(compgen -W "
                                           "'%2' -- \"$cur\"))\n            return\n"
                                           "            ;;\n")
                                .arg(entry.first, entry.second);
    }
    // The two multi-line markers include their line break, because the text replacing them ends in
    // one already. The other two are filled in within a line, the options as a case pattern joined
    // by bars.
    return {{QStringLiteral("@VERBS@"), names.join(' ')},
            {QStringLiteral("@VALUE_OPTIONS@"), valueOptions.join(QLatin1String(" | "))},
            {QStringLiteral("@VALUE_CASES@\n"), valueCases},
            {QStringLiteral("@VERB_CASES@\n"), cases}};
}
} // namespace

int DumpVerbDocs(CPedal &pedal, const QString &format)
{
    const std::vector<SVerbDeclaration> verbs = Declarations(pedal);
    std::map<QString, QString> markers;
    if (format == QLatin1String("man"))
        markers[QStringLiteral("@VERB_ENTRIES@\n")] = ManEntries(verbs);
    else if (format == QLatin1String("bash"))
        markers = BashTable(verbs);
    else
    {
        CliError(QStringLiteral("pendrel-cli: --dump-verbs takes man or bash"));
        return kExitUsage;
    }
    // The template on standard input, its markers replaced, on standard output.
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return kExitFailed;
    QString text = QString::fromUtf8(in.readAll());
    for (const auto &marker : markers)
    {
        // A missing marker stops the run before anything of the template is written, so a renamed
        // marker shows up as a failure instead of a document with a gap.
        if (!text.contains(marker.first))
        {
            CliError("pendrel-cli: the template lacks " + marker.first.trimmed());
            return kExitFailed;
        }
        text.replace(marker.first, marker.second);
    }
    std::fputs(text.toUtf8().constData(), stdout);
    return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
}
