// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include <QEvent>
#include <QtGlobal>

// Progress of a long device operation, posted to the main window.
constexpr int kProgressEventType = 1008;

class CEventBase : public QEvent
{
public:
    CEventBase(qint64 current, qint64 total)
        : QEvent(static_cast<QEvent::Type>(kProgressEventType)), m_nCurrent(current),
          m_nTotal(total)
    {
    }
    ~CEventBase() override = default;

    qint64 m_nCurrent;
    qint64 m_nTotal;
};
