// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "base/Progress.h"

#include "base/CEventBase.h"

#include <QCoreApplication>

namespace
{
void RunPendingEvents()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}
} // namespace

ProgressFn PostProgressTo(QObject *receiver)
{
    if (!receiver)
        return ProgressFn();
    // The lambda keeps only the raw pointer, so `receiver` must outlive the returned function.
    return [receiver](qint64 done, qint64 total)
    {
        // Qt's queue takes ownership of the event; posting first lets a receiver in this thread
        // handle this step before the callback returns.
        QCoreApplication::postEvent(receiver, new CEventBase(done, total));
        RunPendingEvents();
    };
}

ProgressFn KeepEventsRunning()
{
    return [](qint64, qint64) { RunPendingEvents(); };
}
