// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "support/ui/TestPedalWindow.h"
#include "support/ui/UiTestSupport.h"

#include "base/CommonServices.h"
#include "device/MidiBackends.h"
#include "ui/PendrelQT.h"
#include "ui/SongTable.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QScrollBar>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>

#include <memory>

namespace
{
QString AccessibleText(QWidget *widget, QAccessible::Text kind)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(kind) : QString();
}

QString Describe(const QWidget *widget)
{
    return QString("%1 '%2'").arg(widget->metaObject()->className(), widget->objectName());
}

// The controls of a tab page: everything a user can reach or press. The scroll bars and
// viewports inside a list belong to the list.
QList<QWidget *> Controls(QWidget *page)
{
    QList<QWidget *> controls;
    for (QWidget *w : page->findChildren<QWidget *>())
    {
        // A tab widget is read through its tabs, which carry the pages' names.
        if (qobject_cast<QLabel *>(w) || qobject_cast<QScrollBar *>(w) ||
            qobject_cast<QTabWidget *>(w))
            continue;
        bool inner = false;
        for (QWidget *p = w->parentWidget(); p && p != page; p = p->parentWidget())
            inner = inner || qobject_cast<QAbstractItemView *>(p) || qobject_cast<QComboBox *>(p);
        if (inner)
            continue;
        if (qobject_cast<QAbstractButton *>(w) || w->focusPolicy() != Qt::NoFocus)
            controls << w;
    }
    return controls;
}
} // namespace

class TestAccessibility : public QObject
{
    Q_OBJECT

    std::unique_ptr<PendrelQT> m_window;

    Ui::PendrelQTClass &ui() { return m_window->ui; }

    // Both tabs, and the bar below them with its Stop button.
    QList<QWidget *> Pages() { return {ui().song, ui().m_tabFirmwareUpdate, ui().centralWidget}; }

private slots:
    void initTestCase()
    {
        SetMidiBackend(
            NewSocketMidiBackend((TestDir() + "/no-pedal.sock").toStdString()).release());
        WriteConfig("/Config/UpdateServerBaseUrl", "http://127.0.0.1:9");
        m_window = std::make_unique<CPedalWindow>();
    }

    void cleanupTestCase() { m_window.reset(); }

    // What a screen reader says for each control: a name of its own, without the blanks a
    // text may carry for spacing.
    void everyEnabledControlIsNamed()
    {
        // The song controls are enabled only with a pedal; a screen reader still reads them.
        QList<QWidget *> checked;
        for (QWidget *page : Pages())
            for (QWidget *w : Controls(page))
            {
                const bool enabled = w->isEnabled();
                w->setEnabled(true);
                const QString name = AccessibleText(w, QAccessible::Name);
                w->setEnabled(enabled);
                QVERIFY2(!name.trimmed().isEmpty(), qPrintable(Describe(w) + " has no name"));
                QVERIFY2(name == name.trimmed(),
                         qPrintable(Describe(w) + " is named with blanks: '" + name + "'"));
                checked << w;
            }
        // The tabs are named after their pages.
        QAccessibleInterface *bar =
            QAccessible::queryAccessibleInterface(ui().propSheet->findChild<QTabBar *>());
        QVERIFY(bar);
        QStringList tabNames;
        for (int i = 0; i < bar->childCount(); ++i)
            tabNames << bar->child(i)->text(QAccessible::Name);
        QVERIFY2(!tabNames.contains(QString()), qPrintable(tabNames.join(", ")));
        QVERIFY(tabNames.contains("Song Edit"));
        QVERIFY(tabNames.contains("Firmware Update"));
        // The walk reaches the list, the fields and the buttons of both pages.
        for (QWidget *w :
             QList<QWidget *>{ui().m_lstSong, ui().m_btnUpload, ui().m_btnDownload,
                              ui().m_btnDelete, ui().m_comNewSoftware, ui().m_btnSelLocal,
                              ui().m_editPath, ui().m_btnOpen, ui().m_btnUpdate})
            QVERIFY2(checked.contains(w), qPrintable(Describe(w) + " was not reached"));
    }

    // Where the name alone leaves the purpose open, a description says it.
    void describedWhereTheNameIsNotEnough()
    {
        for (QWidget *w : QList<QWidget *>{ui().m_lstSong, ui().m_comNewSoftware, ui().m_editPath,
                                           ui().m_btnOpen})
            QVERIFY2(!AccessibleText(w, QAccessible::Description).isEmpty(),
                     qPrintable(Describe(w) + " has no description"));
        // The icon-only button is named after what it does.
        QCOMPARE(AccessibleText(ui().m_btnOpen, QAccessible::Name), QString("Open firmware file"));
    }

    // A label names the field it stands before, and its mnemonic moves there.
    void labelsAreBuddiesOfTheirFields()
    {
        QCOMPARE(ui().m_labelNewSoftware->buddy(), static_cast<QWidget *>(ui().m_comNewSoftware));
        QCOMPARE(ui().m_labelPath->buddy(), static_cast<QWidget *>(ui().m_editPath));
        QCOMPARE(ui().label->buddy(), static_cast<QWidget *>(ui().m_lstSong));
        QCOMPARE(AccessibleText(ui().m_comNewSoftware, QAccessible::Name),
                 QString("Firmware list"));
        QCOMPARE(AccessibleText(ui().m_editPath, QAccessible::Name), QString("Path"));
        QCOMPARE(AccessibleText(ui().m_lstSong, QAccessible::Name), QString("Song List"));
    }

    // The bar of a transfer is named, so that its value is read as what it is.
    void progressBarIsNamed()
    {
        QProgressBar *bar = m_window->findChild<QProgressBar *>("progressBar");
        QVERIFY(bar);
        QCOMPARE(AccessibleText(bar, QAccessible::Name), QString("Transfer progress"));
    }

    // A menu item is named by its text alone; its key is its accelerator, not part of the
    // name ("Stop", not "Stop\tEsc").
    void menuItemsNamedWithoutTheirKeys()
    {
        int items = 0;
        for (QMenu *menu : m_window->menuBar()->findChildren<QMenu *>())
        {
            QAccessibleInterface *face = QAccessible::queryAccessibleInterface(menu);
            QVERIFY(face);
            for (int i = 0; i < face->childCount(); ++i)
            {
                const QString name = face->child(i)->text(QAccessible::Name);
                QVERIFY2(!name.contains('\t'), qPrintable(menu->objectName() + ": " + name));
                ++items;
            }
        }
        QVERIFY(items > 10);
        QMenu *song = m_window->findChild<QMenu *>("m_menuBarSong");
        QVERIFY(song);
        QAccessibleInterface *stop = nullptr;
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(song);
        for (int i = 0; i < face->childCount(); ++i)
            if (face->child(i)->text(QAccessible::Name) == QLatin1String("Stop"))
                stop = face->child(i);
        QVERIFY(stop);
        QCOMPARE(stop->text(QAccessible::Accelerator), QString("Esc"));
    }

    // The Settings items are announced as what they are: checkable, with their state.
    void settingsItemsAreCheckable()
    {
        QMenu *settings = m_window->findChild<QMenu *>("m_menuBarSettings");
        QVERIFY(settings);
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(settings);
        QVERIFY(face);
        QCOMPARE(face->childCount(), settings->actions().size());
        QSet<bool> seen;
        for (int i = 0; i < face->childCount(); ++i)
        {
            QAction *action = settings->actions().at(i);
            QVERIFY(action->isCheckable());
            // Turning copies off asks first (answered No here): the state read is the item's.
            for (bool checked : {true, false})
            {
                action->setChecked(checked);
                const QAccessible::State state = face->child(i)->state();
                QVERIFY2(state.checkable, qPrintable(action->objectName()));
                QCOMPARE(bool(state.checked), action->isChecked());
                QCOMPARE(face->child(i)->role(), QAccessible::CheckBox);
                QCOMPARE(face->child(i)->text(QAccessible::Name),
                         action->text().remove(QLatin1Char('&')));
                seen << bool(state.checked);
            }
        }
        QCOMPARE(seen.size(), 2);
        // Toggled from the screen reader as from the menu.
        QAction *quality = m_window->findChild<QAction *>("m_actHighQuality");
        QVERIFY(quality);
        const int index = settings->actions().indexOf(quality);
        QAccessibleActionInterface *toggle = face->child(index)->actionInterface();
        QVERIFY(toggle);
        const bool before = quality->isChecked();
        toggle->doAction(QAccessibleActionInterface::toggleAction());
        QCOMPARE(quality->isChecked(), !before);
        QCOMPARE(bool(face->child(index)->state().checked), !before);
        // The plain items stay menu items.
        QMenu *song = m_window->findChild<QMenu *>("m_menuBarSong");
        QAccessibleInterface *songFace = QAccessible::queryAccessibleInterface(song);
        QCOMPARE(songFace->child(0)->role(), QAccessible::MenuItem);
    }

    // The buttons' descriptions say what they do, spelt right; the import's names the
    // formats it reads beside WAV.
    void buttonDescriptions()
    {
        QAbstractButton *del = m_window->findChild<QAbstractButton *>("m_btnDelete");
        QAbstractButton *import = m_window->findChild<QAbstractButton *>("m_btnDownload");
        QVERIFY(del && import);
        QCOMPARE(AccessibleText(del, QAccessible::Description),
                 QString("Delete the selected song"));
        const QString importText = AccessibleText(import, QAccessible::Description);
        for (const char *format : {"WAV", "FLAC", "MP3"})
            QVERIFY2(importText.contains(format), qPrintable(importText));
    }

    // Each waveform cell is named by its song, as the table's cell is read.
    void waveformCellsNamedBySong()
    {
        CSongListModel model;
        std::vector<SSongRow> rows(3);
        for (int i = 0; i < 3; ++i)
            rows[size_t(i)].text = QString::asprintf("Song %03d -- (Empty)", i + 1);
        rows[2].peaks.min = {-3, -1};
        rows[2].peaks.max = {4, 2};
        rows[2].holdsSong = true;
        model.setRows(rows);
        QTableView view;
        view.setModel(&model);
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(&view);
        QVERIFY(face && face->tableInterface());
        const auto name = [&](int row)
        {
            QAccessibleInterface *cell =
                face->tableInterface()->cellAt(row, CSongListModel::WaveColumn);
            return cell ? cell->text(QAccessible::Name) : QString();
        };
        QCOMPARE(name(0), QString("No waveform of Song 001"));
        QCOMPARE(name(2), QString("Waveform of Song 003"));
    }

    // The buttons' own texts carry no padding; their spacing comes from the style.
    void buttonTextsWithoutPadding()
    {
        for (QWidget *page : Pages())
            for (QAbstractButton *b : page->findChildren<QAbstractButton *>())
                QVERIFY2(b->text() == b->text().trimmed(),
                         qPrintable(Describe(b) + ": '" + b->text() + "'"));
    }
};

PENDREL_UI_TEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
