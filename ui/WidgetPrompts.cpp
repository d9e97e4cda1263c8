// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "ui/WidgetPrompts.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>

QWidget *CWidgetPrompts::parentFor(QWidget *parent) const
{
    if (parent)
        return parent;
    // A box over a dialog of the window belongs to that dialog.
    if (QWidget *active = QApplication::activeModalWidget())
        return active;
    if (QWidget *active = QApplication::activeWindow())
        return active;
    return m_window.data();
}

void CWidgetPrompts::showMessage(const QString &text)
{
    QMessageBox::information(parentFor(nullptr),
                             QCoreApplication::translate("CWidgetPrompts", "Message"), text,
                             QMessageBox::Ok, QMessageBox::NoButton);
}

PromptAnswer CWidgetPrompts::ask(const SPromptQuestion &question)
{
    QMessageBox::Icon icon = QMessageBox::Information;
    if (question.icon == PromptIcon::Question)
        icon = QMessageBox::Question;
    else if (question.icon == PromptIcon::Warning)
        icon = QMessageBox::Warning;
    QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No;
    if (question.offerCancel)
        buttons |= QMessageBox::Cancel;
    QMessageBox box(icon, question.title, question.text, buttons, parentFor(question.parent));
    QAbstractButton *yes = box.button(QMessageBox::Yes);
    QAbstractButton *no = box.button(QMessageBox::No);
    QAbstractButton *cancel = box.button(QMessageBox::Cancel);
    // Y and N (J and N in German) answer without the mouse, whatever the platform's texts.
    yes->setText(QCoreApplication::translate("CWidgetPrompts", "&Yes"));
    no->setText(QCoreApplication::translate("CWidgetPrompts", "&No"));
    if (cancel)
        cancel->setText(QCoreApplication::translate("CWidgetPrompts", "&Cancel"));
    switch (question.defaultButton)
    {
    case PromptDefault::Yes:
        box.setDefaultButton(QMessageBox::Yes);
        break;
    case PromptDefault::No:
        box.setDefaultButton(QMessageBox::No);
        break;
    case PromptDefault::None:
        break;
    }
    // Escape and the close button: Cancel where there is one (No goes on another way
    // there), else No. Said here rather than left to the box's own guess.
    box.setEscapeButton(cancel ? cancel : no);
    if (question.play)
    {
        // Clicking it plays and leaves the box open: it is taken off the box's own handling.
        QPushButton *play = box.addButton(QCoreApplication::translate("WidgetPrompts", "&Play"),
                                          QMessageBox::ActionRole);
        QObject::disconnect(play, &QAbstractButton::clicked, nullptr, nullptr);
        const std::function<void()> playIt = question.play;
        QObject::connect(play, &QAbstractButton::clicked, &box, [playIt] { playIt(); });
    }
    box.exec();
    if (box.clickedButton() == yes)
        return PromptAnswer::Yes;
    if (box.clickedButton() == no)
        return PromptAnswer::No;
    if (cancel && box.clickedButton() == cancel)
        return PromptAnswer::Cancel;
    return PromptAnswer::Closed;
}

QString CWidgetPrompts::DefaultSuffixOf(const QString &filter)
{
    static const QRegularExpression pattern(QStringLiteral("\\*\\.([A-Za-z0-9]+)"));
    const QRegularExpressionMatch match = pattern.match(filter);
    return match.hasMatch() ? match.captured(1) : QString();
}

QString CWidgetPrompts::getSaveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                        const QString &filter)
{
    // With the suffix the dialog knows the name that is written, so its own question about
    // replacing a file covers "Song 002" typed for "Song 002.wav".
    QFileDialog dialog(parentFor(parent), caption, dir, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(DefaultSuffixOf(filter));
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.selectedFiles().value(0);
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

QString CWidgetPrompts::getText(QWidget *parent, const QString &title, const QString &label,
                                const QString &text, bool &ok)
{
    return QInputDialog::getText(parentFor(parent), title, label, QLineEdit::Normal, text, &ok);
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
