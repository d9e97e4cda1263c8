// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "ui/WidgetPrompts.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpacerItem>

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

namespace
{
// Window managers cut a title that does not fit into "M...ge": the box is made wide enough
// for its title, the title bar's buttons and its icon.
void GiveRoomForTitle(QMessageBox &box)
{
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    if (!grid)
        return;
    const QFontMetrics metrics(box.font());
    const int width = metrics.horizontalAdvance(box.windowTitle()) + 14 * metrics.height();
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

// A text of the program, as a pattern that its arguments (%1, %u, ...) may fill.
QRegularExpression TextPattern(const char *context, const char *source)
{
    const QString text = QCoreApplication::translate(context, source);
    // escape() puts a backslash before the % of every argument.
    static const QRegularExpression argument(QStringLiteral("\\\\%(\\d+|ul|u|s|d)"));
    QString pattern = QRegularExpression::escape(text);
    pattern.replace(argument, QStringLiteral(".*"));
    return QRegularExpression(QStringLiteral("^") + pattern + QStringLiteral("$"),
                              QRegularExpression::DotMatchesEverythingOption);
}

struct SPlainWords
{
    const char *context;
    const char *source;
    const char *plain; // context "PlainWords"
};

// Texts that name a file format's parts, and what they mean. Every one of them is said before
// anything is written, so "nothing was changed" holds.
const SPlainWords kPlainWords[] = {
    {"Wave", "Wave file '%1' RIFF not found",
     QT_TRANSLATE_NOOP("PlainWords", "The file is not a WAV file, or it is damaged: it does not "
                                     "begin as every WAV file does. Nothing was changed.")},
    {"Wave", "Wave file '%1' WAVEfmt not found",
     QT_TRANSLATE_NOOP("PlainWords", "The file does not say that it holds WAV sound: it may be "
                                     "another kind of file with a .wav name. Nothing was "
                                     "changed.")},
    {"Wave", "Wave file '%1' data segment not found",
     QT_TRANSLATE_NOOP("PlainWords", "The part of the file that holds the sound is missing: the "
                                     "file may be cut short. Nothing was changed.")},
    {"FirmwarePackage", "File Token Error",
     QT_TRANSLATE_NOOP("PlainWords", "The file is not a firmware package for these pedals: it "
                                     "does not begin as one. Nothing was written to the pedal.")},
    {"FirmwarePackage", "File header checksum Error",
     QT_TRANSLATE_NOOP("PlainWords", "The firmware package is damaged: its table of contents "
                                     "does not add up. Nothing was written to the pedal.")},
    {"FirmwarePackage", "Data%ul header checksum Error",
     QT_TRANSLATE_NOOP("PlainWords", "The firmware package is damaged: the description of one of "
                                     "its parts does not add up. Nothing was written to the "
                                     "pedal.")},
    {"FirmwarePackage", "decode bin file failed",
     QT_TRANSLATE_NOOP("PlainWords", "The firmware package is damaged: one of its parts cannot "
                                     "be unpacked. Nothing was written to the pedal.")},
    {"FirmwareUpdate", "File not match the connected device,please confirm",
     QT_TRANSLATE_NOOP("PlainWords", "The firmware package is made for another pedal model. "
                                     "Nothing was written to the pedal.")},
    {"PendrelQT", "File not match the connected device,please confirm",
     QT_TRANSLATE_NOOP("PlainWords", "The firmware package is made for another pedal model. "
                                     "Nothing was written to the pedal.")},
};
} // namespace

QString CWidgetPrompts::WithPlainWords(const QString &text)
{
    for (const SPlainWords &entry : kPlainWords)
        if (TextPattern(entry.context, entry.source).match(text).hasMatch())
            return text + QLatin1Char('\n') +
                   QCoreApplication::translate("PlainWords", entry.plain);
    return text;
}

void CWidgetPrompts::showBox(const QString &text, bool failure)
{
    QMessageBox box(failure ? QMessageBox::Warning : QMessageBox::Information,
                    QCoreApplication::translate("CWidgetPrompts", "Message"),
                    failure ? WithPlainWords(text) : text, QMessageBox::Ok, parentFor(nullptr));
    GiveRoomForTitle(box);
    box.exec();
}

void CWidgetPrompts::showMessage(const QString &text)
{
    showBox(text, true);
}

void CWidgetPrompts::showInformation(const QString &text)
{
    showBox(text, false);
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
    GiveRoomForTitle(box);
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

namespace
{
// The folder dialog that takes a name of a folder not there yet and creates it (Qt's own
// says "Directory not found").
class CNewFolderDialog : public QFileDialog
{
public:
    CNewFolderDialog(QWidget *parent, const QString &caption, const QString &place)
        : QFileDialog(parent, caption, place)
    {
        setObjectName(QStringLiteral("m_dlgNewFolder"));
        setFileMode(QFileDialog::Directory);
        setOption(QFileDialog::ShowDirsOnly);
        // The platform's dialog could not be taught to create the folder.
        setOption(QFileDialog::DontUseNativeDialog);
        // Qt's dialog greys its button out for a name that is not there yet; here such a
        // name is what the user may well want. Connected after the dialog's own handler.
        if (auto *edit = findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            connect(edit, &QLineEdit::textChanged, this, [this] { enableChoose(); });
        connect(this, &QFileDialog::directoryEntered, this, [this] { enableChoose(); });
    }

    void enableChoose()
    {
        auto *edit = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        auto *buttons = findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        QPushButton *choose = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
        if (!edit || !choose || edit->text().trimmed().isEmpty())
            return;
        const QFileInfo info(QDir(directory()).absoluteFilePath(edit->text().trimmed()));
        choose->setEnabled(!info.exists() || info.isDir());
    }

    void accept() override
    {
        auto *edit = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        const QString typed = edit ? edit->text().trimmed() : QString();
        if (!typed.isEmpty())
        {
            const QString path = QDir(directory()).absoluteFilePath(typed);
            const QFileInfo info(path);
            if (info.exists() && !info.isDir())
            {
                QMessageBox::warning(
                    this, windowTitle(),
                    QCoreApplication::translate("CWidgetPrompts",
                                                "'%1' is a file, not a folder. Choose another "
                                                "name.")
                        .arg(QDir::toNativeSeparators(path)));
                return;
            }
            if (!info.exists() && !QDir().mkpath(path))
            {
                QMessageBox::warning(this, windowTitle(),
                                     QCoreApplication::translate(
                                         "CWidgetPrompts", "The folder '%1' could not be created.")
                                         .arg(QDir::toNativeSeparators(path)));
                return;
            }
            m_strChosen = path;
        }
        else
            m_strChosen = directory().absolutePath();
        done(QDialog::Accepted);
    }
    QString m_strChosen;
};
} // namespace

QString CWidgetPrompts::getNewDirectory(QWidget *parent, const QString &caption,
                                        const QString &proposed)
{
    const QFileInfo info(proposed);
    CNewFolderDialog dialog(parentFor(parent), caption, info.absolutePath());
    auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (edit)
    {
        edit->setText(info.fileName());
        edit->selectAll();
    }
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.m_strChosen;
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
