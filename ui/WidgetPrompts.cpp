#include "ui/WidgetPrompts.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

void CWidgetPrompts::showMessage(const QString &text)
{
    QMessageBox::information(nullptr, "Message", text, QMessageBox::Ok, QMessageBox::NoButton);
}

PromptAnswer CWidgetPrompts::ask(const SPromptQuestion &question)
{
    QMessageBox box(
        question.icon == PromptIcon::Question ? QMessageBox::Question : QMessageBox::Information,
        question.title, question.text, QMessageBox::Yes | QMessageBox::No, question.parent);
    QAbstractButton *yes = box.button(QMessageBox::Yes);
    QAbstractButton *no = box.button(QMessageBox::No);
    switch (question.defaultButton)
    {
    case PromptDefault::Yes:
        box.setDefaultButton(QMessageBox::Yes);
        break;
    case PromptDefault::No:
        box.setDefaultButton(QMessageBox::No);
        box.setEscapeButton(no);
        // A typed letter must not answer Yes to a question that destroys something.
        yes->setText(yes->text().remove(QLatin1Char('&')));
        break;
    case PromptDefault::None:
        break;
    }
    box.exec();
    if (box.clickedButton() == yes)
        return PromptAnswer::Yes;
    if (box.clickedButton() == no)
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
