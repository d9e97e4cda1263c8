// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "base/StopRequest.h"

#include "base/CancelToken.h"

#include <atomic>

namespace
{
std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
} // namespace

void RequestStop()
{
    g_stop.store(true);
}

bool StopRequested()
{
    // A job hears its own token only: stopping one job never stops another.
    if (const CCancelToken *token = CCancelToken::current())
        return token->cancelled();
    return g_stop.load();
}

void ClearStopRequest()
{
    g_stop.store(false);
}
