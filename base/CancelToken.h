// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include <atomic>

// A request to stop one job: the window's Esc and Stop, pendrel-cli's SIGINT and SIGTERM set
// the token of the job that runs, and no other. Setting it is async-signal-safe.
//
// The code a job runs looks at it through StopRequested() (base/StopRequest.h): while a job
// runs, its token is the current one of the thread that runs it.
class CCancelToken
{
public:
    void cancel() { m_cancelled.store(true); }
    bool cancelled() const { return m_cancelled.load(); }

    // The token installed on the calling thread, or null when the thread runs no job.
    static const CCancelToken *current();

    // Makes `token` the calling thread's current one for its lifetime; the one before comes
    // back afterwards (a job that runs while a background job waits nests inside it).
    class Scope
    {
    public:
        explicit Scope(const CCancelToken *token);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        const CCancelToken *m_previous;
    };

private:
    std::atomic<bool> m_cancelled{false};
    static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
};
