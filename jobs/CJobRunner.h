// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include "base/CancelToken.h"
#include "base/Progress.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVector>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class CJobRunner;
class CPedal;
struct SJobState;

// What a job's function gets: its cancel token, a way to report how far it is, and (for a
// background job) the points where a job the user started may run first.
class CJobContext
{
public:
    // The runner's pedal object: a job reaches the port through here alone, on the worker.
    CPedal &pedal() const;
    const CCancelToken &token() const;
    bool cancelled() const { return token().cancelled(); }
    // Queued to the runner's thread as jobProgress; `text` may stay empty.
    void progress(qint64 done, qint64 total, const QString &text = QString());
    // The same as a ProgressFn for the core's functions that take one; valid while the job
    // runs.
    ProgressFn progressFn();
    // A background job calls this between two exchanges: the jobs waiting that are not
    // background run here, on this thread, and the background job goes on from where it
    // stood when they have ended. For any other job it does nothing.
    void yieldPoint();
    bool background() const;

private:
    friend class CJobRunner;
    CJobContext(CJobRunner &runner, SJobState &job) : m_runner(runner), m_job(job) {}
    CJobRunner &m_runner;
    SJobState &m_job;
};

struct SJobSpec
{
    QString title; // shown while it runs or waits: "Export Song 003"
    // Runs on the worker thread; its value comes back in jobFinished.
    std::function<QVariant(CJobContext &)> work;
    // Runs on the runner's thread when the job has ended, just before jobFinished.
    std::function<void(const QVariant &result, bool cancelled)> done;
    bool background = false;
};

// Runs pedal operations one at a time on a worker thread of its own, which is the only
// thread that touches the pedal's port while a job runs. Jobs started while one runs wait in
// a queue; a waiting job can be taken out before it starts. Every signal comes on the thread
// the runner lives on, in the order the worker saw the events. start(), run(), remove() and
// cancelRunning() are called on that thread too (a job does not start another).
class CJobRunner : public QObject
{
    Q_OBJECT
public:
    using JobId = quint64;

    // `pedal` (not owned; may be null for jobs that need none) is the object whose port the
    // worker alone touches while a job runs.
    explicit CJobRunner(CPedal *pedal = nullptr, QObject *parent = nullptr);
    // Cancels the running jobs, drops the waiting ones, and waits for the worker.
    ~CJobRunner() override;

    JobId start(SJobSpec spec);
    // Runs `spec` and blocks the calling thread until it has ended: for pendrel-cli, whose
    // main thread has nothing else to do. Never call it on the worker.
    QVariant run(SJobSpec spec, bool *cancelled = nullptr);
    // Takes a waiting job out; false when it has started or is unknown.
    bool remove(JobId id);
    // Cancels the job that runs now (the one a background job gave way to, if any), and
    // only that one.
    void cancelRunning();
    // The running job's token for a signal handler: cancelling it is async-signal-safe.
    // Null while no job runs.
    CCancelToken *runningToken() const { return m_runningToken.load(); }

    // No job waits, runs, or has a jobFinished still to come.
    bool isIdle() const { return m_undelivered == 0; }
    QString runningTitle() const;
    struct SWaiting
    {
        JobId id;
        QString title;
    };
    // The jobs that have not started, in the order they will.
    QVector<SWaiting> waiting() const;
    // The status line's words: "Export Song 003 - then 2 more"; empty while idle.
    QString statusText() const;

signals:
    // JobId spelt out, so that queued connections and QSignalSpy know the type.
    void jobStarted(quint64 id, const QString &title);
    void jobProgress(quint64 id, qint64 done, qint64 total, const QString &text);
    void jobFinished(quint64 id, const QVariant &result, bool cancelled);
    // The waiting or running jobs changed (one queued, removed, started, paused, ended).
    void queueChanged();
    // The last job has ended and its jobFinished has been sent.
    void idle();

private:
    friend class CJobContext;
    std::shared_ptr<SJobState> Enqueue(SJobSpec spec);
    void WorkerLoop();
    // Takes the next job that may run now; with `foregroundOnly`, a background one never.
    // Called with m_mutex held.
    std::shared_ptr<SJobState> TakeNext(bool foregroundOnly);
    void RunJob(const std::shared_ptr<SJobState> &job);
    void RunWaitingForeground();
    // Runs `fn` on the runner's thread, unless the runner is gone by then.
    void Post(std::function<void()> fn);
    void Delivered();

    CPedal *const m_pedal;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<SJobState>> m_queue;
    // The running jobs, outermost first: a background job and the one that pre-empted it.
    std::vector<std::shared_ptr<SJobState>> m_running;
    std::atomic<bool> m_foregroundWaiting{false};
    std::atomic<CCancelToken *> m_runningToken{nullptr};
    bool m_stopping = false;
    JobId m_nextId = 1;
    int m_undelivered = 0; // the runner's thread only
    std::thread m_worker;
};
