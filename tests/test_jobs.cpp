// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// The job runner: one worker thread, signals on the runner's thread, the queue and taking a
// waiting job out, each job's own cancel token, background jobs that give way between two
// steps and go on from where they stood.
#include "support/TestSupport.h"

#include "base/StopRequest.h"
#include "device/CUSBPort.h"
#include "jobs/CJobPrompts.h"
#include "jobs/CJobRunner.h"
#include "pedal/CPedal.h"
#include "simulator/CPedalSimulator.h"
#include "simulator/CSimMidiBackend.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStringList>
#include <QThread>
#include <QTimer>

namespace
{
// What the jobs did, in the order they did it, from whichever thread.
class CLog
{
public:
    void add(const QString &line)
    {
        QMutexLocker lock(&m_mutex);
        m_lines << line;
    }
    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }

private:
    mutable QMutex m_mutex;
    QStringList m_lines;
};

// A gate a job waits at until the test opens it. Never a time to wait out: a fault that
// would leave the gate shut fails the test after this bound instead of hanging the suite.
constexpr int kGateBoundMs = 10000;

SJobSpec LoggingJob(const QString &title, CLog &log, QSemaphore *gate = nullptr,
                    QSemaphore *entered = nullptr)
{
    SJobSpec spec;
    spec.title = title;
    spec.work = [title, &log, gate, entered](CJobContext &) -> QVariant
    {
        log.add(title);
        if (entered)
            entered->release();
        if (gate && !gate->tryAcquire(1, kGateBoundMs))
            return QStringLiteral("gate never opened");
        return title + " done";
    };
    return spec;
}

// Answers as the window's boxes would, noting on which thread each was asked.
class CThreadNotingPrompts : public CScriptedPrompts
{
public:
    void showMessage(const QString &text) override
    {
        CScriptedPrompts::showMessage(text);
        m_threads << QThread::currentThread();
    }
    void showInformation(const QString &text) override
    {
        m_log << "information: " + text;
        m_threads << QThread::currentThread();
    }
    PromptAnswer ask(const SPromptQuestion &question) override
    {
        m_threads << QThread::currentThread();
        return CScriptedPrompts::ask(question);
    }
    QString getSaveFileName(QWidget *parent, const QString &caption, const QString &dir,
                            const QString &filter) override
    {
        m_threads << QThread::currentThread();
        return CScriptedPrompts::getSaveFileName(parent, caption, dir, filter);
    }
    QList<QThread *> m_threads;
};

SPromptQuestion Question(const QString &text)
{
    SPromptQuestion question;
    question.title = "Restore from backup";
    question.text = text;
    question.defaultButton = PromptDefault::No;
    return question;
}

bool WaitIdle(CJobRunner &runner)
{
    if (runner.isIdle())
        return true;
    QSignalSpy idle(&runner, &CJobRunner::idle);
    return idle.wait(kGateBoundMs);
}
} // namespace

class TestJobs : public QObject
{
    Q_OBJECT
private slots:
    void runsOnTheWorkerAndSignalsOnTheRunnersThread()
    {
        CJobRunner runner;
        QThread *const mine = QThread::currentThread();
        QThread *workerThread = nullptr;
        QThread *doneThread = nullptr;
        QList<QThread *> signalThreads;
        QList<qint64> dones;
        QStringList texts;
        connect(&runner, &CJobRunner::jobProgress, this,
                [&](quint64, qint64 done, qint64 total, const QString &text)
                {
                    signalThreads << QThread::currentThread();
                    dones << done;
                    texts << text;
                    QCOMPARE(total, qint64(3));
                });
        QSignalSpy finished(&runner, &CJobRunner::jobFinished);
        QSignalSpy started(&runner, &CJobRunner::jobStarted);
        SJobSpec spec;
        spec.title = "Export Song 003";
        spec.work = [&](CJobContext &job) -> QVariant
        {
            workerThread = QThread::currentThread();
            for (int i = 1; i <= 3; ++i)
                job.progress(i, 3, QString("step %1").arg(i));
            return 42;
        };
        spec.done = [&](const QVariant &result, bool cancelled)
        {
            doneThread = QThread::currentThread();
            QCOMPARE(result.toInt(), 42);
            QVERIFY(!cancelled);
            // Before jobFinished: the caller's own end comes first.
            QCOMPARE(finished.count(), 0);
        };
        const quint64 id = runner.start(spec);
        QVERIFY(!runner.isIdle());
        QVERIFY(WaitIdle(runner));

        QVERIFY(workerThread && workerThread != mine);
        QCOMPARE(doneThread, mine);
        for (QThread *t : signalThreads)
            QCOMPARE(t, mine);
        QCOMPARE(dones, (QList<qint64>{1, 2, 3}));
        QCOMPARE(texts, (QStringList{"step 1", "step 2", "step 3"}));
        QCOMPARE(started.count(), 1);
        QCOMPARE(started.at(0).at(0).toULongLong(), id);
        QCOMPARE(started.at(0).at(1).toString(), QString("Export Song 003"));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toULongLong(), id);
        QCOMPARE(finished.at(0).at(1).toInt(), 42);
        QCOMPARE(finished.at(0).at(2).toBool(), false);
        QVERIFY(runner.statusText().isEmpty());
    }

    void oneJobAtATimeInTheOrderStarted()
    {
        CJobRunner runner;
        CLog log;
        QSemaphore gate, entered;
        runner.start(LoggingJob("Import Song 001", log, &gate, &entered));
        const quint64 second = runner.start(LoggingJob("Export Song 003", log));
        runner.start(LoggingJob("Delete Song 004", log));
        QVERIFY(entered.tryAcquire(1, kGateBoundMs));
        // The first holds the worker: the others wait, and the status line says so.
        QCOMPARE(log.lines(), QStringList{"Import Song 001"});
        QCOMPARE(runner.runningTitle(), QString("Import Song 001"));
        QCOMPARE(runner.statusText(), QString("Import Song 001 - then 2 more"));
        const QVector<CJobRunner::SWaiting> waiting = runner.waiting();
        QCOMPARE(waiting.size(), 2);
        QCOMPARE(waiting[0].id, second);
        QCOMPARE(waiting[0].title, QString("Export Song 003"));
        QCOMPARE(waiting[1].title, QString("Delete Song 004"));

        gate.release();
        QVERIFY(WaitIdle(runner));
        QCOMPARE(log.lines(),
                 (QStringList{"Import Song 001", "Export Song 003", "Delete Song 004"}));
    }

    void aWaitingJobCanBeTakenOut()
    {
        CJobRunner runner;
        CLog log;
        QSemaphore gate, entered;
        const quint64 running = runner.start(LoggingJob("Import Song 001", log, &gate, &entered));
        const quint64 removed = runner.start(LoggingJob("Export Song 003", log));
        runner.start(LoggingJob("Export Song 005", log));
        QVERIFY(entered.tryAcquire(1, kGateBoundMs));
        QSignalSpy finished(&runner, &CJobRunner::jobFinished);

        QVERIFY(!runner.remove(running)); // it has started
        QVERIFY(runner.remove(removed));
        QVERIFY(!runner.remove(removed));
        QCOMPARE(runner.statusText(), QString("Import Song 001 - then 1 more"));
        gate.release();
        QVERIFY(WaitIdle(runner));
        QCOMPARE(log.lines(), (QStringList{"Import Song 001", "Export Song 005"}));
        QCOMPARE(finished.count(), 2);
        for (const QList<QVariant> &args : finished)
            QVERIFY(args.at(0).toULongLong() != removed);

        // Taking out the last waiting job while nothing runs leaves the runner idle.
        QSemaphore gate2, entered2;
        runner.start(LoggingJob("Import Song 002", log, &gate2, &entered2));
        const quint64 last = runner.start(LoggingJob("Export Song 006", log));
        QVERIFY(entered2.tryAcquire(1, kGateBoundMs));
        QVERIFY(runner.remove(last));
        gate2.release();
        QVERIFY(WaitIdle(runner));
        QVERIFY(!log.lines().contains("Export Song 006"));
    }

    // Stopping the running job: its token, heard through StopRequested() by the code it
    // runs; the job waiting behind it runs with a token of its own, and a request for the
    // whole process is not heard inside a job.
    void cancelStopsTheRunningJobOnly()
    {
        CJobRunner runner;
        QSemaphore entered, gate;
        QList<bool> heard;
        QMutex heardMutex;
        auto job = [&](bool waitAtGate)
        {
            SJobSpec spec;
            spec.title = waitAtGate ? "Export Song 003" : "Export Song 004";
            spec.work = [&, waitAtGate](CJobContext &context) -> QVariant
            {
                if (waitAtGate)
                {
                    entered.release();
                    if (!gate.tryAcquire(1, kGateBoundMs))
                        return QVariant();
                }
                QMutexLocker lock(&heardMutex);
                heard << StopRequested() << context.cancelled();
                return QVariant();
            };
            return spec;
        };
        QSignalSpy finished(&runner, &CJobRunner::jobFinished);
        runner.start(job(true));
        runner.start(job(false));
        QVERIFY(entered.tryAcquire(1, kGateBoundMs));
        RequestStop(); // the process-wide request: not the job's
        runner.cancelRunning();
        gate.release();
        QVERIFY(WaitIdle(runner));
        ClearStopRequest();
        QCOMPARE(heard, (QList<bool>{true, true, false, false}));
        QCOMPARE(finished.count(), 2);
        QCOMPARE(finished.at(0).at(2).toBool(), true);
        QCOMPARE(finished.at(1).at(2).toBool(), false);
        // Outside a job the process-wide request holds as before.
        QVERIFY(!StopRequested());
        RequestStop();
        QVERIFY(StopRequested());
        ClearStopRequest();
    }

    // A background job gives way at its next step to a job the user starts, and goes on
    // from the step it stood at; Stop meanwhile stops the job in front, not the one behind.
    void backgroundJobGivesWayAndResumes()
    {
        CJobRunner runner;
        CLog log;
        QSemaphore atStep2, goOn;
        SJobSpec background;
        background.title = "Copy songs";
        background.background = true;
        background.work = [&](CJobContext &job) -> QVariant
        {
            int steps = 0;
            for (int i = 0; i < 5; ++i)
            {
                job.yieldPoint();
                if (job.cancelled())
                    return -1;
                log.add(QString("copy %1").arg(i));
                ++steps;
                if (i == 2)
                {
                    atStep2.release();
                    if (!goOn.tryAcquire(1, kGateBoundMs))
                        return -2;
                }
            }
            return steps;
        };
        QSignalSpy finished(&runner, &CJobRunner::jobFinished);
        const quint64 bg = runner.start(background);
        QVERIFY(atStep2.tryAcquire(1, kGateBoundMs));

        QSemaphore fgEntered, fgGate;
        const quint64 fg = runner.start(LoggingJob("Export Song 003", log, &fgGate, &fgEntered));
        QCOMPARE(runner.statusText(), QString("Copy songs - then 1 more"));
        goOn.release();
        QVERIFY(fgEntered.tryAcquire(1, kGateBoundMs));
        // In front now; the background job waits to go on.
        QCOMPARE(runner.runningTitle(), QString("Export Song 003"));
        QCOMPARE(runner.statusText(), QString("Export Song 003 - then 1 more"));
        runner.cancelRunning();
        fgGate.release();
        QVERIFY(WaitIdle(runner));

        QCOMPARE(log.lines(), (QStringList{"copy 0", "copy 1", "copy 2", "Export Song 003",
                                           "copy 3", "copy 4"}));
        QCOMPARE(finished.count(), 2);
        QCOMPARE(finished.at(0).at(0).toULongLong(), fg);
        QCOMPARE(finished.at(0).at(2).toBool(), true);
        QCOMPARE(finished.at(1).at(0).toULongLong(), bg);
        QCOMPARE(finished.at(1).at(1).toInt(), 5);
        QCOMPARE(finished.at(1).at(2).toBool(), false);
    }

    // Jobs the user starts go before a waiting background job, whenever they were started.
    void backgroundJobsWaitBehindTheOthers()
    {
        CJobRunner runner;
        CLog log;
        QSemaphore gate, entered;
        runner.start(LoggingJob("Import Song 001", log, &gate, &entered));
        QVERIFY(entered.tryAcquire(1, kGateBoundMs));
        SJobSpec background = LoggingJob("Copy songs", log);
        background.background = true;
        runner.start(background);
        runner.start(LoggingJob("Export Song 003", log));
        QCOMPARE(runner.waiting().size(), 2);
        QCOMPARE(runner.waiting()[0].title, QString("Export Song 003"));
        gate.release();
        QVERIFY(WaitIdle(runner));
        QCOMPARE(log.lines(), (QStringList{"Import Song 001", "Export Song 003", "Copy songs"}));
    }

    // pendrel-cli's way: the calling thread waits for the result.
    void runWaitsForTheResult()
    {
        CJobRunner runner;
        SJobSpec spec;
        spec.title = "Back up all songs";
        spec.work = [](CJobContext &job) -> QVariant
        {
            job.progress(1, 1);
            return QThread::currentThread() == qApp->thread() ? "main" : "worker";
        };
        bool cancelled = true;
        QCOMPARE(runner.run(spec, &cancelled).toString(), QString("worker"));
        QVERIFY(!cancelled);
        QVERIFY(WaitIdle(runner));
    }

    // Going away with a job running and others waiting: the running one is cancelled and
    // ended, the waiting ones never start, and nothing is delivered to a runner that is gone.
    void destroyedWhileBusy()
    {
        CLog log;
        QSemaphore entered;
        bool sawCancel = false;
        {
            CJobRunner runner;
            SJobSpec spec;
            spec.title = "Export Song 003";
            spec.work = [&](CJobContext &job) -> QVariant
            {
                entered.release();
                // Ends only when cancelled, as a transfer that hears its token does.
                while (!job.cancelled())
                    QThread::yieldCurrentThread();
                sawCancel = true;
                return QVariant();
            };
            spec.done = [&](const QVariant &, bool) { log.add("delivered"); };
            runner.start(spec);
            runner.start(LoggingJob("Export Song 004", log));
            QVERIFY(entered.tryAcquire(1, kGateBoundMs));
        }
        QCoreApplication::sendPostedEvents();
        QVERIFY(sawCancel);
        QVERIFY(log.lines().isEmpty());
    }

    // A question and a file dialog from inside a job are asked on the runner's thread, and
    // the job goes on with their answers; messages wait for the job's end and then come in
    // the order the job gave them.
    void jobPromptsAskOnTheRunnersThread()
    {
        CJobRunner runner;
        CThreadNotingPrompts target;
        CJobPrompts prompts(target, &runner);
        target.m_answers = {PromptAnswer::Yes};
        target.m_fileNames = {"/out/song.wav"};
        QStringList got;
        int keptWhileRunning = -1;
        SJobSpec spec;
        spec.title = "Restore from backup";
        spec.work = [&](CJobContext &) -> QVariant
        {
            prompts.showMessage("first");
            const bool yes = prompts.ask(Question("Overwrite slot 3?")) == PromptAnswer::Yes;
            prompts.showInformation("second");
            const QString name = prompts.getSaveFileName(nullptr, "Export song", "", "");
            prompts.showMessage("third");
            keptWhileRunning = prompts.keptCount();
            got << (yes ? "yes" : "no") << name;
            return QVariant();
        };
        spec.done = [&](const QVariant &, bool) { prompts.showKept(); };
        runner.start(spec);
        QVERIFY(WaitIdle(runner));
        QCOMPARE(got, (QStringList{"yes", "/out/song.wav"}));
        QCOMPARE(keptWhileRunning, 3);
        QCOMPARE(target.m_log,
                 (QStringList{"ask: Overwrite slot 3?", "save: Export song", "message: first",
                              "information: second", "message: third"}));
        for (QThread *t : target.m_threads)
            QCOMPARE(t, QThread::currentThread());
        QCOMPARE(prompts.keptCount(), 0);
    }

    // The window answers later, from its own event loop (a window-modal box and its
    // signal): the job waits meanwhile, and the loop keeps running.
    void jobWaitsForAnAnswerGivenLater()
    {
        CJobRunner runner;
        CThreadNotingPrompts target;
        CJobPrompts prompts(target, &runner);
        std::function<void(PromptAnswer)> pending;
        QString asked;
        prompts.setAskLater(
            [&](const SPromptQuestion &question, std::function<void(PromptAnswer)> answer)
            {
                asked = question.text;
                pending = std::move(answer);
            });
        PromptAnswer got = PromptAnswer::Closed;
        SJobSpec spec;
        spec.title = "Restore from backup";
        spec.work = [&](CJobContext &) -> QVariant
        {
            got = prompts.ask(Question("Overwrite slot 3?"));
            return QVariant();
        };
        runner.start(spec);
        QTRY_VERIFY(pending != nullptr);
        QCOMPARE(asked, QString("Overwrite slot 3?"));
        // Events still run here while the job waits for its answer.
        bool ticked = false;
        QTimer::singleShot(0, this, [&] { ticked = true; });
        QTRY_VERIFY(ticked);
        QVERIFY(!runner.isIdle());
        pending(PromptAnswer::Yes);
        QVERIFY(WaitIdle(runner));
        QCOMPARE(got, PromptAnswer::Yes);
        QVERIFY(target.m_log.isEmpty()); // the later answer, not the target's
    }

    // Cancelling a job that waits for an answer: the owner abandons the prompts, the wait
    // ends as Escape would end it, and nothing more is asked.
    void abandonedPromptsAnswerAsEscape()
    {
        CJobRunner runner;
        CThreadNotingPrompts target;
        CJobPrompts prompts(target, &runner);
        std::function<void(PromptAnswer)> pending;
        prompts.setAskLater([&](const SPromptQuestion &, std::function<void(PromptAnswer)> answer)
                            { pending = std::move(answer); });
        PromptAnswer got = PromptAnswer::Yes;
        QString name = "not asked";
        SJobSpec spec;
        spec.title = "Restore from backup";
        spec.work = [&](CJobContext &) -> QVariant
        {
            got = prompts.ask(Question("Overwrite slot 3?"));
            name = prompts.getSaveFileName(nullptr, "Export song", "", "");
            return QVariant();
        };
        runner.start(spec);
        QTRY_VERIFY(pending != nullptr);
        runner.cancelRunning();
        prompts.abandon();
        QVERIFY(WaitIdle(runner));
        QCOMPARE(got, PromptAnswer::Closed);
        QCOMPARE(name, QString());
        QVERIFY(target.m_log.isEmpty());
        // An answer that comes after all changes nothing.
        pending(PromptAnswer::Yes);
        QCOMPARE(got, PromptAnswer::Closed);
    }

    // The pedal's link works from the worker: a job connects, reads who the pedal is and
    // reads a page of flash, with the simulator's replies coming from its own thread.
    void jobsTalkToThePedalOnTheWorker()
    {
        CSimMidiBackend backend;
        auto sim = std::make_shared<CPedalSimulator>(10002);
        backend.plug(sim);
        CPedal pedal(CPedal::SSetup{TestPrompts(), nullptr, nullptr, &backend});
        CJobRunner runner(&pedal);
        SJobSpec spec;
        spec.title = "Reload";
        spec.work = [&](CJobContext &job) -> QVariant
        {
            CUSBPort &port = job.pedal().port();
            port.set_timeout_cap(150);
            if (!port.connect(0))
                return "no connection";
            QByteArray page(1009, '\0');
            if (!port.flash_read(0, 0x2180, page.data(), 16))
                return "no read";
            return QString::number(job.pedal().identity().modelId);
        };
        QCOMPARE(runner.run(spec).toString(), QString("10002"));
        QVERIFY(WaitIdle(runner));
        pedal.port().close();
    }
};

PENDREL_TEST_MAIN(TestJobs)
#include "test_jobs.moc"
