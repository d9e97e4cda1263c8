// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "base/DebugOutput.h"

#include <QByteArray>
#include <QtGlobal>

#include <atomic>

namespace
{
std::atomic<bool> g_verbose{false};
QtMessageHandler g_previous = nullptr;

void Filter(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // Warnings and info messages are dropped along with debug ones unless the flag is set.
    if (type != QtCriticalMsg && type != QtFatalMsg && !g_verbose.load())
        return;
    if (g_previous)
        g_previous(type, context, text);
}
} // namespace

void InstallDebugOutput(bool verbose)
{
    g_verbose = verbose || qgetenv("PENDREL_DEBUG") == "1";
    QtMessageHandler previous = qInstallMessageHandler(Filter);
    // On a second call Qt hands back Filter itself; storing it would make Filter call itself
    // without end.
    if (previous != Filter)
        g_previous = previous;
}
