// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include "base/Prompts.h"

#include <QPointer>
#include <QWidget>
#include <Qt>

#include <functional>

// The window's prompts: message boxes and file dialogs.
class CWidgetPrompts : public CPrompts
{
public:
    void showMessage(const QString &text) override;
    void showInformation(const QString &text) override;
    PromptAnswer ask(const SPromptQuestion &question) override;
    QString getSaveFileName(QWidget *parent, const QString &caption, const QString &dir,
                            const QString &filter) override;
    QString getOpenFileName(QWidget *parent, const QString &caption, const QString &dir,
                            const QString &filter) override;
    QString getExistingDirectory(QWidget *parent, const QString &caption,
                                 const QString &dir) override;
    QString getNewDirectory(QWidget *parent, const QString &caption,
                            const QString &proposed) override;
    bool openUrl(const QUrl &url) override;
    QString getText(QWidget *parent, const QString &title, const QString &label,
                    const QString &text, bool &ok) override;

    // The window the boxes without a parent of their own are centred on (and modal to).
    void setWindow(QWidget *window) { m_window = window; }

    // The file type a save dialog adds to a name typed without one: the first pattern of
    // `filter` ("Wav Files(*.wav)" gives "wav"); empty when it names none.
    static QString DefaultSuffixOf(const QString &filter);

    // A failure's text as the box shows it: the text itself, and for the texts that speak of
    // a file's insides a second line in plain words (what is wrong, and that nothing was
    // changed).
    static QString WithPlainWords(const QString &text);

private:
    void showBox(const QString &text, bool failure);
    QWidget *parentFor(QWidget *parent) const;
    QPointer<QWidget> m_window;
};

// The keyboard modifiers held down at this moment, as the window reads them (Shift lets a
// firmware package for another model through).
Qt::KeyboardModifiers HeldKeyboardModifiers();
// Replaces where HeldKeyboardModifiers reads from (an empty function restores the keyboard);
// tests script it. Returns the previous source.
using KeyboardModifiersSource = std::function<Qt::KeyboardModifiers()>;
KeyboardModifiersSource SetKeyboardModifiersSource(KeyboardModifiersSource source);
