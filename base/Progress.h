// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include <QtGlobal>

#include <functional>

class QObject;

// How a long operation reports how far it is: `done` of `total` steps, in units of its own.
// The window's callback moves its progress bar and keeps the window alive; the CLI's draws a
// line on a terminal. An empty function reports nothing.
using ProgressFn = std::function<void(qint64 done, qint64 total)>;

// The window's kind of progress: every step posts a CEventBase (done, total) to `receiver`
// and then lets pending events run once, so that the window repaints while the operation
// holds the GUI thread. A null receiver gives an empty function.
ProgressFn PostProgressTo(QObject *receiver);

// Lets pending events run once per step and reports nothing: what the transport does for a
// caller that passes no receiver.
ProgressFn KeepEventsRunning();
