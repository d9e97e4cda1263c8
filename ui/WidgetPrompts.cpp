#include "ui/WidgetPrompts.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>

void CWidgetPrompts::showMessage(const QString &text)
{
    QMessageBox::information(nullptr, "Message", text, QMessageBox::Ok, QMessageBox::NoButton);
}

PromptAnswer CWidgetPrompts::ask(const SPromptQuestion &question)
{
    const QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No;
    const QMessageBox::StandardButton defaultButton =
        question.defaultYes ? QMessageBox::Yes : QMessageBox::NoButton;
    const int answer = question.icon == PromptIcon::Question
                           ? QMessageBox::question(question.parent, question.title, question.text,
                                                   buttons, defaultButton)
                           : QMessageBox::information(question.parent, question.title,
                                                      question.text, buttons, defaultButton);
    if (answer == QMessageBox::Yes)
        return PromptAnswer::Yes;
    if (answer == QMessageBox::No)
        return PromptAnswer::No;
    return PromptAnswer::Closed;
}

QString CWidgetPrompts::getSaveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                        const QString &filter)
{
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

QString CWidgetPrompts::getOpenFileName(QWidget *parent, const QString &caption, const QString &dir,
                                        const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString CWidgetPrompts::getExistingDirectory(QWidget *parent, const QString &caption,
                                             const QString &dir)
{
    return QFileDialog::getExistingDirectory(parent, caption, dir);
}

bool CWidgetPrompts::openUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

namespace
{
KeyboardModifiersSource &ModifiersSource()
{
    static KeyboardModifiersSource source;
    return source;
}
} // namespace

Qt::KeyboardModifiers HeldKeyboardModifiers()
{
    if (ModifiersSource())
        return ModifiersSource()();
    return QGuiApplication::queryKeyboardModifiers();
}

KeyboardModifiersSource SetKeyboardModifiersSource(KeyboardModifiersSource source)
{
    KeyboardModifiersSource previous = std::move(ModifiersSource());
    ModifiersSource() = std::move(source);
    return previous;
}
