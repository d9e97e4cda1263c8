#pragma once

#include "base/Prompts.h"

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
    Qt::KeyboardModifiers keyboardModifiers() override;
    bool openUrl(const QUrl &url) override;
};
