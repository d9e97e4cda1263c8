// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// Where the keyboard is, seen at a glance: a ring around the focused button that shows on the
// dark pictures as on the light buttons, and a song list whose highlighted row is paler while
// the keyboard is elsewhere.
#include "ui/PendrelQT.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFocusFrame>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QStyle>

namespace
{
// A bright ring on the outside (it is on the dark pictures), a dark line inside it (it is on
// the light face of the button): both above 3:1 against what they lie on.
class CFocusRing : public QFocusFrame
{
public:
    using QFocusFrame::QFocusFrame;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRect r = rect();
        const int margin = qMax(2, style()->pixelMetric(QStyle::PM_FocusFrameHMargin));
        painter.setPen(Qt::NoPen);
        painter.setBrush(PendrelQT::FocusRingColour());
        const QRegion ring =
            QRegion(r).subtracted(QRegion(r.adjusted(margin, margin, -margin, -margin)));
        painter.setClipRegion(ring);
        painter.drawRect(r);
        painter.setClipping(false);
        painter.setPen(PendrelQT::FocusRingInnerColour());
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(r.adjusted(margin, margin, -margin - 1, -margin - 1));
    }
};
} // namespace

QColor PendrelQT::FocusRingColour()
{
    return QColor(0xff, 0xc9, 0x40);
}

QColor PendrelQT::FocusRingInnerColour()
{
    return QColor(0x1b, 0x24, 0x30);
}

void PendrelQT::InitFocusCues()
{
    auto *ring = new CFocusRing(this);
    ring->setObjectName(QStringLiteral("m_focusRing"));
    ring->setAttribute(Qt::WA_TransparentForMouseEvents);
    ring->hide();

    // The list's own highlight while it has the keyboard; a grey one while it has not, so that
    // the row the commands act on stays plain but is not taken for the keyboard's place.
    CSongTableView *list = ui.m_lstSong;
    const QPalette focused = list->palette();
    QPalette unfocused = focused;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
    {
        unfocused.setColor(group, QPalette::Highlight, QColor(0xc8, 0xcc, 0xd2));
        unfocused.setColor(group, QPalette::HighlightedText, QColor(0x10, 0x10, 0x10));
    }
    list->setPalette(list->hasFocus() ? focused : unfocused);

    // The ring is the connection's context and the list is watched: while the window is torn
    // down its children go one by one, and focus moves as they go.
    const QPointer<CSongTableView> watched(list);
    connect(
        qApp, &QApplication::focusChanged, ring,
        [this, ring, watched, focused, unfocused](QWidget *, QWidget *now)
        {
            CSongTableView *list = watched.data();
            if (!list)
                return;
            auto *button = qobject_cast<QAbstractButton *>(now);
            if (button && button->window() == this)
            {
                ring->setWidget(button);
                ring->show();
                ring->raise();
            }
            else if (!now || now->window() == this)
            {
                ring->setWidget(nullptr);
                ring->hide();
            }
            const bool listFocused = now == list;
            if (list->palette().color(QPalette::Active, QPalette::Highlight) !=
                (listFocused ? focused : unfocused).color(QPalette::Active, QPalette::Highlight))
                list->setPalette(listFocused ? focused : unfocused);
        });
}
