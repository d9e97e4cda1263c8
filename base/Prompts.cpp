// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "base/Prompts.h"

#include <cstdio>

namespace
{
CConsolePrompts g_fallback;
CPrompts *g_prompts = nullptr;

void PrintLine(const QString &text)
{
    // Terminal output in the system's encoding (UTF-8 on Linux), one line per message.
    QString line = text;
    // Line breaks inside a message become spaces, so "a\nb" prints as "a b".
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}
} // namespace

CPrompts &Prompts()
{
    return g_prompts ? *g_prompts : g_fallback;
}

// The pointer is used by later Prompts() calls, so the object must stay alive until another is
// installed. A null return means the fallback was in force; passing it back restores that.
CPrompts *SetPrompts(CPrompts *prompts)
{
    CPrompts *previous = g_prompts;
    g_prompts = prompts;
    return previous;
}

QString CConsolePrompts::named(const QString &text) const
{
    QString out = text;
    // Keys apply in ascending order, each to the text left by the one before: with keys "/tmp/a"
    // and "/tmp/ab", the shorter is replaced first, even inside the longer path.
    for (auto it = m_pathNames.cbegin(); it != m_pathNames.cend(); ++it)
        out.replace(it.key(), it.value());
    return out;
}

void CConsolePrompts::showMessage(const QString &text)
{
    PrintLine(named(text.trimmed()));
}

PromptAnswer CConsolePrompts::ask(const SPromptQuestion &question)
{
    PrintLine(named(question.text));
    if (m_bAnswerYes)
        return PromptAnswer::Yes;
    // No may still go on another way when Cancel is offered, so Cancel is the answer that changes
    // nothing.
    return question.offerCancel ? PromptAnswer::Cancel : PromptAnswer::No;
}

QString CConsolePrompts::getSaveFileName(QWidget *, const QString &, const QString &,
                                         const QString &)
{
    return m_strFileName;
}

QString CConsolePrompts::getOpenFileName(QWidget *, const QString &, const QString &,
                                         const QString &)
{
    return m_strFileName;
}

bool CConsolePrompts::openUrl(const QUrl &url)
{
    PrintLine(url.toString());
    return false;
}
