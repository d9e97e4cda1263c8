// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include "base/Prompts.h"

#include <QPointer>
#include <QVector>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QObject;

// The prompts for the code a job runs on the worker thread. A question or a file dialog is
// handed to the thread of `context` (the window's) and the job waits for the answer, which
// that thread gives from its own event loop. Messages are kept, in order, and shown there
// when the job has ended (showKept), so that no box comes up in the middle of a job.
// Called on the context's own thread, everything goes straight to `target`.
class CJobPrompts : public CPrompts
{
public:
    // The answer to a question, given later: the window opens a window-modal box with open()
    // and calls `answer` from its signal. Without one, `target` answers at once.
    using AskLater =
        std::function<void(const SPromptQuestion &question, std::function<void(PromptAnswer)>)>;

    CJobPrompts(CPrompts &target, QObject *context);
    ~CJobPrompts() override;

    void setAskLater(AskLater askLater) { m_askLater = std::move(askLater); }

    void showMessage(const QString &text) override;
    void showInformation(const QString &text) override;
    PromptAnswer ask(const SPromptQuestion &question) override;
    QString getSaveFileName(QWidget *parent, const QString &caption, const QString &dir,
                            const QString &filter) override;
    QString getOpenFileName(QWidget *parent, const QString &caption, const QString &dir,
                            const QString &filter) override;
    QString getExistingDirectory(QWidget *parent, const QString &caption,
                                 const QString &dir) override;
    QString getNewDirectory(QWidget *parent, const QString &caption,
                            const QString &proposed) override;
    bool openUrl(const QUrl &url) override;
    QString getText(QWidget *parent, const QString &title, const QString &label,
                    const QString &text, bool &ok) override;

    // On the context's thread: shows the kept messages through `target`, oldest first.
    void showKept();
    int keptCount() const;
    // Every wait ends now and every later question is answered at once as Escape answers it
    // (Closed, an empty name): the job is being cancelled or its window goes away.
    void abandon();

private:
    struct SKept
    {
        bool information;
        QString text;
    };
    bool OnContextThread() const;
    // Runs `ask` on the context's thread and waits for it to call its `done`; false when
    // abandoned first.
    bool Hand(std::function<void(std::function<void()> done)> ask);

    // Shared with the answers still to come on the context's thread, which may come after
    // this object has gone.
    struct SShared
    {
        std::mutex mutex;
        std::condition_variable answered;
        bool abandoned = false;
        QVector<SKept> kept;
    };

    CPrompts &m_target;
    QPointer<QObject> m_context;
    AskLater m_askLater;
    std::shared_ptr<SShared> m_shared = std::make_shared<SShared>();
};
