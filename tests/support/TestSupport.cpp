// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "support/TestSupport.h"

#include "base/Locations.h"

#include <QFile>

#include <memory>

namespace
{
// Stands in for the user during a test run and gives the run its own folders. RunPendrelTest
// installs this object as the program's prompts, runs the test and takes it out again; in between,
// each prompt is logged and, where it needs an answer, takes the next one from a queue the test
// has filled. Tests reach it through TestPrompts().
CScriptedPrompts g_prompts;
// Set only while RunPendrelTest is running; outside that time TestDir() returns a null string.
std::unique_ptr<QTemporaryDir> g_dir;
} // namespace

void CScriptedPrompts::showMessage(const QString &text)
{
    m_log << "message: " + text;
    m_messages << text;
}

PromptAnswer CScriptedPrompts::ask(const SPromptQuestion &question)
{
    m_log << "ask: " + question.text;
    m_questions << question;
    // Nothing scripted: what Escape answers in the window.
    if (m_answers.empty())
        return question.offerCancel ? PromptAnswer::Cancel : PromptAnswer::No;
    const PromptAnswer answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

QString CScriptedPrompts::takeFileName()
{
    // An empty name is what a cancelled file dialog returns. The save, open and folder dialogs
    // share this one queue, so names must be scripted in the order the dialogs appear.
    if (m_fileNames.empty())
        return QString();
    const QString name = m_fileNames.front();
    m_fileNames.pop_front();
    return name;
}

QString CScriptedPrompts::getSaveFileName(QWidget *, const QString &caption, const QString &dir,
                                          const QString &)
{
    m_log << "save: " + caption;
    m_dialogDirs << dir;
    return takeFileName();
}

QString CScriptedPrompts::getOpenFileName(QWidget *, const QString &caption, const QString &dir,
                                          const QString &filter)
{
    m_log << "open: " + caption;
    m_dialogDirs << dir;
    m_dialogFilters << filter;
    return takeFileName();
}

QString CScriptedPrompts::getExistingDirectory(QWidget *, const QString &caption,
                                               const QString &dir)
{
    m_log << "folder: " + caption;
    m_dialogDirs << dir;
    return takeFileName();
}

bool CScriptedPrompts::openUrl(const QUrl &url)
{
    m_log << "url: " + url.toString();
    m_urls << url;
    return true;
}

QString CScriptedPrompts::getText(QWidget *, const QString &title, const QString &,
                                  const QString &text, bool &ok)
{
    m_log << "text: " + title;
    // With no text scripted, the dialog counts as cancelled and the proposed text is returned.
    ok = !m_texts.empty();
    if (!ok)
        return text;
    const QString answer = m_texts.front();
    m_texts.pop_front();
    return answer;
}

// Assigns a fresh object in place, dropping scripts and logs together. The address stays the same,
// so the pointer given to SetPrompts remains valid.
void CScriptedPrompts::clear()
{
    *this = CScriptedPrompts();
}

CScriptedPrompts &TestPrompts()
{
    return g_prompts;
}

QString TestDir()
{
    return g_dir ? g_dir->path() : QString();
}

void PrepareTestEnvironment()
{
    // Qt reads this when the application object is created, so the call must come before that. A
    // platform chosen from outside is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

int RunPendrelTest(int argc, char *argv[], QObject *test)
{
    g_dir = std::make_unique<QTemporaryDir>();
    Locations::SetBaseDir(g_dir->path());
    // Port locks of this test and the programs it starts, apart from other test runs on the
    // machine (the system-wide place would make them collide).
    std::unique_ptr<QTemporaryDir> lockDir;
    if (qEnvironmentVariableIsEmpty("PENDREL_LOCK_DIR"))
    {
        lockDir = std::make_unique<QTemporaryDir>();
        // Set in the environment because child processes inherit it. A directory given from
        // outside is used as it is.
        qputenv("PENDREL_LOCK_DIR", QFile::encodeName(lockDir->path()));
    }
    SetPrompts(&g_prompts);
    const int result = QTest::qExec(test, argc, argv);
    // Taken out before the folders are removed, so the program no longer points at the scripted
    // prompts once the run is over.
    SetPrompts(nullptr);
    g_dir.reset();
    // Non-null only if the variable was set above, so a value from outside survives.
    if (lockDir)
        qunsetenv("PENDREL_LOCK_DIR");
    return result;
}
