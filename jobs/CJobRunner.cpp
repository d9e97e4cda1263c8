// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "jobs/CJobRunner.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>

// Carries each job from the caller's thread to one worker thread and its outcome back. start() and
// run() put a job in the queue, foreground ahead of background; the worker takes it, runs its
// function without the lock and posts the completion to the runner's thread. A background job that
// reaches yieldPoint() runs the waiting foreground jobs inside its own call, so the running jobs
// form a stack. m_mutex guards the queue, that stack and the stop flag, while the count of
// undelivered jobs belongs to the runner's thread and needs no lock.
struct SJobState
{
    CJobRunner::JobId id = 0;
    SJobSpec spec;
    CCancelToken token;
    // For run(): set by the worker when the job has ended.
    bool ended = false;
    QVariant result;
};

CPedal &CJobContext::pedal() const
{
    Q_ASSERT(m_runner.m_pedal);
    return *m_runner.m_pedal;
}

const CCancelToken &CJobContext::token() const
{
    return m_job.token;
}

bool CJobContext::background() const
{
    return m_job.spec.background;
}

void CJobContext::progress(qint64 done, qint64 total, const QString &text)
{
    const CJobRunner::JobId id = m_job.id;
    // The context lives on the worker's stack and may be gone when the queued call runs, so the
    // runner and the id are captured instead of `this`.
    CJobRunner *runner = &m_runner;
    m_runner.Post([runner, id, done, total, text]
                  { emit runner->jobProgress(id, done, total, text); });
}

ProgressFn CJobContext::progressFn()
{
    return [this](qint64 done, qint64 total) { progress(done, total); };
}

void CJobContext::yieldPoint()
{
    // Between two exchanges of a long background job: one load when nothing waits.
    if (!m_job.spec.background || !m_runner.m_foregroundWaiting.load())
        return;
    // Nesting stops at two levels: only foreground jobs are taken here, and their own yieldPoint()
    // returns at once.
    m_runner.RunWaitingForeground();
}

CJobRunner::CJobRunner(CPedal *pedal, QObject *parent) : QObject(parent), m_pedal(pedal)
{
    // Started last, when the other members are ready, because WorkerLoop() locks m_mutex straight
    // away.
    m_worker = std::thread([this] { WorkerLoop(); });
}

CJobRunner::~CJobRunner()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        // Jobs dropped here get neither their `done` nor a jobFinished.
        m_queue.clear();
        m_foregroundWaiting = false;
        for (const auto &job : m_running)
            job->token.cancel();
    }
    m_wake.notify_all();
    // Cancelling only sets the tokens; the join lasts until the running functions notice and
    // return. The worker uses this object until then, so it must end before the members go.
    m_worker.join();
}

void CJobRunner::Post(std::function<void()> fn)
{
    // A functor with a context object is dropped when the context is destroyed first.
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

std::shared_ptr<SJobState> CJobRunner::Enqueue(SJobSpec spec)
{
    auto job = std::make_shared<SJobState>();
    job->spec = std::move(spec);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        job->id = m_nextId++;
        // Background jobs wait behind every other; among their own kind, in order.
        if (job->spec.background)
            m_queue.push_back(job);
        else
        {
            // With F1, B1 waiting, a new foreground F2 goes before B1: F1, F2, B1. With no
            // background job the search gives end() and the job is appended.
            const auto firstBackground = std::find_if(m_queue.begin(), m_queue.end(),
                                                      [](const std::shared_ptr<SJobState> &j)
                                                      { return j->spec.background; });
            m_queue.insert(firstBackground, job);
            m_foregroundWaiting = true;
        }
    }
    // The worker may already have the job, but the matching decrement is a queued call on this
    // same thread, so it cannot come before this increment.
    ++m_undelivered;
    m_wake.notify_all();
    emit queueChanged();
    return job;
}

CJobRunner::JobId CJobRunner::start(SJobSpec spec)
{
    return Enqueue(std::move(spec))->id;
}

QVariant CJobRunner::run(SJobSpec spec, bool *cancelled)
{
    // On the worker this would wait forever, as the thread that has to run the job would be the
    // one blocked.
    Q_ASSERT(std::this_thread::get_id() != m_worker.get_id());
    const std::shared_ptr<SJobState> job = Enqueue(std::move(spec));
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // No event loop turns during this wait, so the job's `done` and its signals arrive only
        // after run() has returned. The result is therefore read from the job itself.
        m_wake.wait(lock, [&] { return job->ended || m_stopping; });
    }
    if (cancelled)
        *cancelled = job->token.cancelled();
    return job->result;
}

bool CJobRunner::remove(JobId id)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it =
            std::find_if(m_queue.begin(), m_queue.end(),
                         [id](const std::shared_ptr<SJobState> &j) { return j->id == id; });
        if (it == m_queue.end())
            return false;
        m_queue.erase(it);
        // Computed afresh, since the job taken out may have been the last foreground one; a stale
        // true would send a background job looking for nothing.
        m_foregroundWaiting =
            std::any_of(m_queue.begin(), m_queue.end(),
                        [](const std::shared_ptr<SJobState> &j) { return !j->spec.background; });
    }
    emit queueChanged();
    // A removed job posts no completion, so its share of the undelivered count is settled here.
    Delivered();
    return true;
}

void CJobRunner::cancelRunning()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The last entry is the innermost job; a background job paused beneath it keeps its token
    // untouched and goes on afterwards.
    if (!m_running.empty())
        m_running.back()->token.cancel();
}

QString CJobRunner::runningTitle() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running.empty() ? QString() : m_running.back()->spec.title;
}

QVector<CJobRunner::SWaiting> CJobRunner::waiting() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QVector<SWaiting> list;
    for (const auto &job : m_queue)
        list.push_back({job->id, job->spec.title});
    return list;
}

QString CJobRunner::statusText() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_running.empty() && m_queue.empty())
        return QString();
    // The job shown is the one that runs (or is about to); a background job that gave way
    // to it still has to finish and counts as one to come.
    const bool running = !m_running.empty();
    const QString title = running ? m_running.back()->spec.title : m_queue.front()->spec.title;
    // With a paused background job, a foreground job running over it and one job waiting, this is
    // 1 + 2 - 1 = 2: "title - then 2 more".
    const int more = int(m_queue.size() + m_running.size()) - 1;
    if (more == 0)
        return title;
    return QCoreApplication::translate("CJobRunner", "%1 - then %n more", nullptr, more).arg(title);
}

std::shared_ptr<SJobState> CJobRunner::TakeNext(bool foregroundOnly)
{
    const auto it = std::find_if(m_queue.begin(), m_queue.end(),
                                 [foregroundOnly](const std::shared_ptr<SJobState> &j)
                                 { return !foregroundOnly || !j->spec.background; });
    if (it == m_queue.end())
        return nullptr;
    std::shared_ptr<SJobState> job = *it;
    m_queue.erase(it);
    m_foregroundWaiting =
        std::any_of(m_queue.begin(), m_queue.end(),
                    [](const std::shared_ptr<SJobState> &j) { return !j->spec.background; });
    // Moved from queue to stack under one lock, so other threads never see the job as neither
    // waiting nor running.
    m_running.push_back(job);
    // Points into the job's state, which m_running and RunJob()'s caller keep alive. It is atomic
    // so that it can be read without the mutex.
    m_runningToken = &job->token;
    return job;
}

void CJobRunner::WorkerLoop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;)
    {
        // The lock is held except while sleeping or running a job. The stop flag is tested before
        // the queue, so stopping wins over waiting work.
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_stopping)
            return;
        const std::shared_ptr<SJobState> job = TakeNext(false);
        lock.unlock();
        RunJob(job);
        lock.lock();
    }
}

void CJobRunner::RunWaitingForeground()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Goes on until no foreground job is left, including those queued while an earlier one ran;
    // then the background job resumes.
    while (!m_stopping)
    {
        const std::shared_ptr<SJobState> job = TakeNext(true);
        if (!job)
            break;
        lock.unlock();
        RunJob(job);
        lock.lock();
    }
}

void CJobRunner::RunJob(const std::shared_ptr<SJobState> &job)
{
    // Called without m_mutex; `job` is already the innermost in m_running.
    const JobId id = job->id;
    const QString title = job->spec.title;
    Post(
        [this, id, title]
        {
            emit jobStarted(id, title);
            emit queueChanged();
        });
    QVariant result;
    {
        CCancelToken::Scope scope(&job->token);
        CJobContext context(*this, *job);
        // A job without a function still passes through every step and ends with an invalid
        // QVariant.
        if (job->spec.work)
            result = job->spec.work(context);
    }
    // Read once, so `done` and jobFinished report the same even if the token is cancelled later. A
    // cancelled job can still carry a result.
    const bool cancelled = job->token.cancelled();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Jobs nested in this one have ended by now, so the last entry is this job. The token then
        // goes back to the paused job beneath, or to null.
        m_running.pop_back();
        m_runningToken = m_running.empty() ? nullptr : &m_running.back()->token;
        job->result = result;
        // Set under the mutex together with the result: once run() sees it, the result is complete
        // and is not written again.
        job->ended = true;
    }
    m_wake.notify_all();
    Post(
        [this, job, result, cancelled]
        {
            if (job->spec.done)
                job->spec.done(result, cancelled);
            emit jobFinished(job->id, result, cancelled);
            emit queueChanged();
            // Comes last, so a job started from `done` or from a slot is counted first: 1 rises to
            // 2, drops to 1, and idle() is not sent too early.
            Delivered();
        });
}

void CJobRunner::Delivered()
{
    // Each queued job is counted down once, either by remove() or by its posted completion, both
    // on the runner's thread.
    if (--m_undelivered == 0)
        emit idle();
}
