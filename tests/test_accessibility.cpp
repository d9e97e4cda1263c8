// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "support/ui/TestPedalWindow.h"
#include "support/ui/UiTestSupport.h"

#include "base/CommonServices.h"
#include "device/MidiBackends.h"
#include "ui/PendrelQT.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>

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
