#pragma once

#include "base/Prompts.h"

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
};

// The keyboard modifiers held down at this moment, as the window reads them (Shift lets a
// firmware package for another model through).
Qt::KeyboardModifiers HeldKeyboardModifiers();
// Replaces where HeldKeyboardModifiers reads from (an empty function restores the keyboard);
// tests script it. Returns the previous source.
using KeyboardModifiersSource = std::function<Qt::KeyboardModifiers()>;
KeyboardModifiersSource SetKeyboardModifiersSource(KeyboardModifiersSource source);
