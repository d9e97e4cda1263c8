#pragma once

#include <QtGlobal>

#include <functional>

// How a long operation reports how far it is: `done` of `total` steps, in units of its own.
// The window's callback moves its progress bar and keeps the window alive; the CLI's draws a
// line on a terminal. An empty function reports nothing.
using ProgressFn = std::function<void(qint64 done, qint64 total)>;
