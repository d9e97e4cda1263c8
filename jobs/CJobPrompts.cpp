// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "jobs/CJobPrompts.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

// Lets code on a worker thread put questions to the user. Each prompt method first compares
// threads: on the context's thread it calls the target directly. From another thread, messages go
// into a list that showKept() empties later, while questions and dialogs go through Hand(), which
// queues a functor to the context's thread and sleeps until the functor's `done` or abandon()
// wakes it. The list, the abandoned flag and the condition variable sit in one shared block under
// one mutex. Answers travel in shared_ptr boxes, so a functor that finishes late still writes to
// live memory.
CJobPrompts::CJobPrompts(CPrompts &target, QObject *context) : m_target(target), m_context(context)
{
}

CJobPrompts::~CJobPrompts()
{
    abandon();
}

bool CJobPrompts::OnContextThread() const
{
    // m_context turns null when the object it points to is destroyed. A null context counts as the
    // right thread, so prompts then go straight to the target and Hand() is not entered.
    return !m_context || QThread::currentThread() == m_context->thread();
}

void CJobPrompts::abandon()
{
    {
        // Set under the mutex, so a waiter cannot test the flag, miss this change and then sleep
        // through the notification. Nothing clears it again: from here on Hand() refuses new
        // questions.
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->abandoned = true;
    }
    m_shared->answered.notify_all();
}

bool CJobPrompts::Hand(std::function<void(std::function<void()> done)> ask)
{
    auto done = std::make_shared<bool>(false);
    // A reference of its own keeps the mutex and the condition variable alive if this object is
    // destroyed while the wait below is still on.
    const std::shared_ptr<SShared> shared = m_shared;
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        if (shared->abandoned)
            return false;
    }
    QMetaObject::invokeMethod(
        m_context.data(),
        [shared, done, ask]
        {
            {
                std::lock_guard<std::mutex> lock(shared->mutex);
                // Tested a second time because abandon() may come between queueing and running; a
                // dialog nobody waits for must not open.
                if (shared->abandoned)
                    return;
            }
            // `ask` may return before the answer exists. Only the call of `done` ends the wait, so
            // whoever takes it must call it once the answer is stored.
            ask(
                [shared, done]
                {
                    {
                        std::lock_guard<std::mutex> lock(shared->mutex);
                        *done = true;
                    }
                    shared->answered.notify_all();
                });
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(shared->mutex);
    // There is no time-out: the context's thread has to run its event loop, or abandon() has to be
    // called. If both an answer and abandon() came before the waiter woke, the answer wins.
    shared->answered.wait(lock, [&] { return *done || shared->abandoned; });
    return *done;
}

void CJobPrompts::showMessage(const QString &text)
{
    if (OnContextThread())
        return m_target.showMessage(text);
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->kept.push_back({false, text});
}

void CJobPrompts::showInformation(const QString &text)
{
    if (OnContextThread())
        return m_target.showInformation(text);
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->kept.push_back({true, text});
}

void CJobPrompts::showKept()
{
    QVector<SKept> kept;
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        // Swapped out so that the boxes are shown without the mutex; otherwise a worker adding a
        // message would block for as long as a box stays open. What is added meanwhile waits for
        // the next call.
        kept.swap(m_shared->kept);
    }
    for (const SKept &message : kept)
    {
        if (message.information)
            m_target.showInformation(message.text);
        else
            m_target.showMessage(message.text);
    }
}

int CJobPrompts::keptCount() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->kept.size();
}

PromptAnswer CJobPrompts::ask(const SPromptQuestion &question)
{
    if (OnContextThread())
        return m_target.ask(question);
    // Written on the context's thread before `done`, read here after it.
    auto answer = std::make_shared<PromptAnswer>(PromptAnswer::Closed);
    // The functor gets copies and the target's address instead of `this`, since it can still be
    // busy after this object has gone.
    CPrompts *target = &m_target;
    const AskLater askLater = m_askLater;
    const bool answered = Hand(
        [target, askLater, question, answer](std::function<void()> done)
        {
            // Without a later-answer function the target blocks the context's thread until it has
            // the answer, so `done` can follow directly.
            if (!askLater)
            {
                *answer = target->ask(question);
                done();
                return;
            }
            askLater(question,
                     [answer, done](PromptAnswer given)
                     {
                         *answer = given;
                         done();
                     });
        });
    // When abandoned, the box is not read at all: the context's thread may be writing to it at
    // this moment.
    return answered ? *answer : PromptAnswer::Closed;
}

namespace
{
// A name asked for on the context's thread; empty when the wait was abandoned.
QString AskForName(const std::function<bool(std::function<void(std::function<void()>)>)> &hand,
                   const std::function<QString()> &dialog)
{
    auto name = std::make_shared<QString>();
    const bool answered = hand(
        [name, dialog](std::function<void()> done)
        {
            *name = dialog();
            done();
        });
    return answered ? *name : QString();
}
} // namespace

QString CJobPrompts::getSaveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                     const QString &filter)
{
    if (OnContextThread())
        return m_target.getSaveFileName(parent, caption, dir, filter);
    CPrompts *target = &m_target;
    // Hand() is private, so the free helper receives it wrapped in a lambda. That lambda may use
    // `this` because it runs only during this call; the dialog lambda, which may outlive it,
    // captures just the target and the arguments.
    return AskForName([this](auto ask) { return Hand(std::move(ask)); },
                      [=] { return target->getSaveFileName(parent, caption, dir, filter); });
}

QString CJobPrompts::getOpenFileName(QWidget *parent, const QString &caption, const QString &dir,
                                     const QString &filter)
{
    if (OnContextThread())
        return m_target.getOpenFileName(parent, caption, dir, filter);
    CPrompts *target = &m_target;
    return AskForName([this](auto ask) { return Hand(std::move(ask)); },
                      [=] { return target->getOpenFileName(parent, caption, dir, filter); });
}

QString CJobPrompts::getExistingDirectory(QWidget *parent, const QString &caption,
                                          const QString &dir)
{
    if (OnContextThread())
        return m_target.getExistingDirectory(parent, caption, dir);
    CPrompts *target = &m_target;
    return AskForName([this](auto ask) { return Hand(std::move(ask)); },
                      [=] { return target->getExistingDirectory(parent, caption, dir); });
}

QString CJobPrompts::getNewDirectory(QWidget *parent, const QString &caption,
                                     const QString &proposed)
{
    if (OnContextThread())
        return m_target.getNewDirectory(parent, caption, proposed);
    CPrompts *target = &m_target;
    return AskForName([this](auto ask) { return Hand(std::move(ask)); },
                      [=] { return target->getNewDirectory(parent, caption, proposed); });
}

bool CJobPrompts::openUrl(const QUrl &url)
{
    if (OnContextThread())
        return m_target.openUrl(url);
    auto opened = std::make_shared<bool>(false);
    CPrompts *target = &m_target;
    const bool answered = Hand(
        [target, url, opened](std::function<void()> done)
        {
            *opened = target->openUrl(url);
            done();
        });
    // An abandoned wait reports the same as a link that could not be opened.
    return answered && *opened;
}

QString CJobPrompts::getText(QWidget *parent, const QString &title, const QString &label,
                             const QString &text, bool &ok)
{
    if (OnContextThread())
        return m_target.getText(parent, title, label, text, ok);
    struct SText
    {
        QString text;
        bool ok = false;
    };
    auto result = std::make_shared<SText>();
    CPrompts *target = &m_target;
    const bool answered = Hand(
        [=](std::function<void()> done)
        {
            result->text = target->getText(parent, title, label, text, result->ok);
            done();
        });
    ok = answered && result->ok;
    // When abandoned, the caller gets its own proposed text back with `ok` false, so `ok` has to
    // be tested before the text is used.
    return answered ? result->text : text;
}
