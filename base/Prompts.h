// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include <QMap>
#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

// Everything the program shows to or asks of the user passes through here, so that the
// window, the command-line tool and the tests can each answer in their own way.
enum class PromptAnswer
{
    Yes,
    No,
    Cancel, // the Cancel of a question that offers one: nothing is to happen
    Closed  // the box was closed some other way (Escape, window manager)
};

enum class PromptIcon
{
    Information,
    Question,
    Warning // a question whose Yes destroys something
};

// The answer Return gives. A question that destroys something defaults to No, and then
// Escape answers No as well.
enum class PromptDefault
{
    None, // no default button
    Yes,
    No
};

struct SPromptQuestion
{
    QWidget *parent = nullptr; // null: a box without parent
    PromptIcon icon = PromptIcon::Information;
    QString title;
    QString text;
    PromptDefault defaultButton = PromptDefault::None;
    // Yes, No and Cancel, for a question whose No goes on another way ("Back up the songs
    // first?"): Cancel, Escape and closing the box answer Cancel, and nothing happens.
    bool offerCancel = false;
    // When set, the window's box offers "Play" beside Yes and No (hearing a file before it
    // is written); the box stays open while it plays. Other prompts ignore it.
    std::function<void()> play;
};

class CPrompts
{
public:
    virtual ~CPrompts() = default;

    // The "Message" box: modal, one OK button. What comes here is a failure or a warning,
    // unless it comes through showInformation.
    virtual void showMessage(const QString &text) = 0;
    // The same box for a result that is no failure ("Successful !").
    virtual void showInformation(const QString &text) { showMessage(text); }
    // A Yes/No question.
    virtual PromptAnswer ask(const SPromptQuestion &question) = 0;
    virtual QString getSaveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                    const QString &filter) = 0;
    virtual QString getOpenFileName(QWidget *parent, const QString &caption, const QString &dir,
                                    const QString &filter) = 0;
    // A folder to read from or write into; empty when cancelled. Prompts without a folder
    // dialog answer empty.
    virtual QString getExistingDirectory(QWidget *parent, const QString &caption,
                                         const QString &dir)
    {
        Q_UNUSED(parent);
        Q_UNUSED(caption);
        Q_UNUSED(dir);
        return QString();
    }
    // A folder to write into, which the user may name anew: `proposed` (a path whose folder
    // need not exist yet) is offered, and a folder typed that does not exist is created.
    // Empty when cancelled or when it cannot be created (after saying so). Prompts without
    // such a dialog ask as getExistingDirectory does, from the proposal's place.
    virtual QString getNewDirectory(QWidget *parent, const QString &caption,
                                    const QString &proposed)
    {
        return getExistingDirectory(parent, caption, proposed);
    }
    virtual bool openUrl(const QUrl &url) = 0;
    // A line of text (a song's label), starting from `text`; `ok` false when cancelled.
    // Prompts without a text box answer cancelled.
    virtual QString getText(QWidget *parent, const QString &title, const QString &label,
                            const QString &text, bool &ok)
    {
        Q_UNUSED(parent);
        Q_UNUSED(title);
        Q_UNUSED(label);
        ok = false;
        return text;
    }
};

// The prompts in force. Until someone installs one, a console fallback that prints to
// stderr and answers No is used (the window installs the message boxes at start).
CPrompts &Prompts();
// Installs `prompts` (not owned; null restores the fallback). Returns the previous one.
CPrompts *SetPrompts(CPrompts *prompts);

// Prompts for a terminal: messages go to stderr one line each, questions are answered from
// a fixed choice and printed (a question that offers Cancel is cancelled unless the choice is
// Yes), file dialogs return what was preset.
class CConsolePrompts : public CPrompts
{
public:
    void showMessage(const QString &text) override;
    PromptAnswer ask(const SPromptQuestion &question) override;
    QString getSaveFileName(QWidget *, const QString &, const QString &, const QString &) override;
    QString getOpenFileName(QWidget *, const QString &, const QString &, const QString &) override;
    bool openUrl(const QUrl &url) override;

    bool m_bAnswerYes = false; // answer to every question
    QString m_strFileName;     // returned by both file dialogs
    // Paths the texts name by another name: a scratch file that stands for standard input
    // is "standard input" to the user.
    QMap<QString, QString> m_pathNames;

protected:
    QString named(const QString &text) const;
};
