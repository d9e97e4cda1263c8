// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include "base/Prompts.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <deque>

// Prompts for tests: records every text shown or asked, answers from queues.
class CScriptedPrompts : public CPrompts
{
public:
    void showMessage(const QString &text) override;
    PromptAnswer ask(const SPromptQuestion &question) override;
    QString getSaveFileName(QWidget *parent, const QString &caption, const QString &dir,
                            const QString &filter) override;
    QString getOpenFileName(QWidget *parent, const QString &caption, const QString &dir,
                            const QString &filter) override;
    // Answers from m_fileNames too; logged as "folder: <caption>".
    QString getExistingDirectory(QWidget *parent, const QString &caption,
                                 const QString &dir) override;
    bool openUrl(const QUrl &url) override;
    // Answers from m_texts (cancelled when it is empty); logged as "text: <title>".
    QString getText(QWidget *parent, const QString &title, const QString &label,
                    const QString &text, bool &ok) override;

    void clear();

    // What happened, in order. Each entry is "<kind>: <text>", kind one of message,
    // ask, save, open, folder, url. Messages alone are also kept in m_messages.
    QStringList m_log;
    QStringList m_messages;
    QList<SPromptQuestion> m_questions;
    QStringList m_dialogDirs;    // start folder passed to each file dialog
    QStringList m_dialogFilters; // file type filter of each open dialog
    QList<QUrl> m_urls;

    // Answers, taken from the front; an empty queue answers as Escape does (No, or Cancel
    // where the question offers it) and gives empty text.
    std::deque<PromptAnswer> m_answers;
    std::deque<QString> m_fileNames;
    std::deque<QString> m_texts;
    // Held down as the window reads them (the window tests' main installs the source).
    Qt::KeyboardModifiers m_modifiers = Qt::NoModifier;

private:
    // The next of m_fileNames, or empty text when none is left.
    QString takeFileName();
};

// The scripted prompts installed by PENDREL_TEST_MAIN.
CScriptedPrompts &TestPrompts();

// A fresh folder per test executable; settings, log and scratch files are redirected there.
QString TestDir();

// What every test needs before its application object exists (the offscreen platform).
void PrepareTestEnvironment();

// Runs `test` inside the application object the caller made, with a private folder and the
// scripted prompts in place.
int RunPendrelTest(int argc, char *argv[], QObject *test);

// Core tests run on a QCoreApplication: they cannot use, and so cannot hide a dependency
// on, the window libraries. Window tests use PENDREL_UI_TEST_MAIN (support/UiTestSupport.h).
#define PENDREL_TEST_MAIN(TestClass)                                                               \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        PrepareTestEnvironment();                                                                  \
        QCoreApplication app(argc, argv);                                                          \
        TestClass test;                                                                            \
        return RunPendrelTest(argc, argv, &test);                                                  \
    }
