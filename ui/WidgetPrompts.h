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
    PromptAnswer ask(const SPromptQuestion &question) override;
    QString getSaveFileName(QWidget *parent, const QString &caption, const QString &dir,
                            const QString &filter) override;
    QString getOpenFileName(QWidget *parent, const QString &caption, const QString &dir,
                            const QString &filter) override;
    QString getExistingDirectory(QWidget *parent, const QString &caption,
                                 const QString &dir) override;
    bool openUrl(const QUrl &url) override;
    QString getText(QWidget *parent, const QString &title, const QString &label,
                    const QString &text, bool &ok) override;

    // The window the boxes without a parent of their own are centred on (and modal to).
    void setWindow(QWidget *window) { m_window = window; }

    // The file type a save dialog adds to a name typed without one: the first pattern of
    // `filter` ("Wav Files(*.wav)" gives "wav"); empty when it names none.
    static QString DefaultSuffixOf(const QString &filter);

private:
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
