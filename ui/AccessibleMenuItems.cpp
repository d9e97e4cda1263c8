// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "ui/AccessibleMenuItems.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QPointer>

namespace
{
// The menus `action` is in; the one shown first.
QMenu *MenuOf(QAction *action)
{
    // Stays null when the action is in no menu; isValid() and the factory both rely on that.
    QMenu *first = nullptr;
#if QT_VERSION_MAJOR >= 6
    const QList<QObject *> owners = action->associatedObjects();
#else
    const QList<QWidget *> owners = action->associatedWidgets();
#endif
    // A visible menu wins at once. With none visible, the first one in the list is the answer, so
    // a closed menu's item still has a parent.
    for (QObject *owner : owners)
        if (QMenu *menu = qobject_cast<QMenu *>(owner))
        {
            if (menu->isVisible())
                return menu;
            if (!first)
                first = menu;
        }
    return first;
}

// "&Keep safety copies" read as "Keep safety copies" ("&&" is a "&").
QString WithoutMnemonic(QString text)
{
    // Menu text may carry its shortcut after a tab: "Save\tCtrl+S" becomes "Save".
    text = text.section(QLatin1Char('\t'), 0, 0);
    // After a removal the next character moves to i and ++i steps over it, so "A&&B" becomes "A&B"
    // and keeps its second "&".
    for (int i = 0; i < text.size(); ++i)
        if (text[i] == QLatin1Char('&'))
            text.remove(i, 1);
    return text;
}

// Keeps no copy of the item's state: each query reads the action and looks its menu up again
// through MenuOf, so answers follow later changes.
class CCheckMenuItem : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    explicit CCheckMenuItem(QAction *action) : m_action(action) {}

    bool isValid() const override { return m_action && MenuOf(m_action); }
    QObject *object() const override { return m_action; }
    QWindow *window() const override
    {
        QAccessibleInterface *p = parent();
        return p ? p->window() : nullptr;
    }
    QAccessibleInterface *parent() const override
    {
        QMenu *menu = m_action ? MenuOf(m_action) : nullptr;
        return menu ? QAccessible::queryAccessibleInterface(menu) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        if (!m_action)
            return QString();
        switch (t)
        {
        case QAccessible::Name:
            return WithoutMnemonic(m_action->text());
        case QAccessible::Description:
            return m_action->statusTip();
        case QAccessible::Accelerator:
            return m_action->shortcut().toString(QKeySequence::NativeText);
        default:
            return QString();
        }
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        QMenu *menu = m_action ? MenuOf(m_action) : nullptr;
        if (!menu)
            return QRect();
        // actionGeometry is relative to the menu, while accessibility clients expect screen
        // coordinates; only the corner needs mapping, the size stays.
        const QRect r = menu->actionGeometry(m_action);
        return QRect(menu->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override
    {
        const QActionGroup *group = m_action ? m_action->actionGroup() : nullptr;
        return group && group->isExclusive() ? QAccessible::RadioButton : QAccessible::CheckBox;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!m_action)
            return s;
        QMenu *menu = MenuOf(m_action);
        // An action can be visible while its menu is closed, so both are checked.
        s.invisible = !m_action->isVisible() || !menu || !menu->isVisible();
        s.disabled = !m_action->isEnabled();
        s.focusable = true;
        // The menu's highlighted item counts as the focused one.
        s.focused = menu && menu->activeAction() == m_action;
        // Set without asking, since the factory accepts checkable actions only.
        s.checkable = true;
        s.checked = m_action->isChecked();
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast must come before the conversion to void*: the action interface is the second
        // base, and its address can differ from that of the object.
        return type == QAccessible::ActionInterface
                   ? static_cast<QAccessibleActionInterface *>(this)
                   : nullptr;
    }

    QStringList actionNames() const override { return {toggleAction()}; }
    void doAction(const QString &name) override
    {
        // trigger() runs the action as a click does, with its signals; setting the check alone
        // would not emit triggered().
        if (m_action && m_action->isEnabled() && name == toggleAction())
            m_action->trigger();
    }
    QStringList keyBindingsForAction(const QString &) const override { return QStringList(); }

private:
    // Becomes null when the action is destroyed, which a client still holding this interface can
    // outlast; hence the null checks above.
    QPointer<QAction> m_action;
};

QAccessibleInterface *CheckMenuItemFactory(const QString &, QObject *object)
{
    QAction *action = qobject_cast<QAction *>(object);
    // Null leaves the object to Qt's other factories, so plain items and separators keep their
    // usual handling.
    if (!action || !action->isCheckable() || action->isSeparator() || !MenuOf(action))
        return nullptr;
    return new CCheckMenuItem(action);
}
} // namespace

void InstallAccessibleMenuItems()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(CheckMenuItemFactory);
}
