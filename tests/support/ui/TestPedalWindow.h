// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include "base/Prompts.h"
#include "library/SongLibrary.h"
#include "pedal/CPedal.h"
#include "songs/SongCommands.h"
#include "ui/PendrelQT.h"

#include <memory>

// The prompts a test's pedal asks through: those the test has in force at the time of
// asking, so that a test may put in boxes of its own while its window is open.
class CInForcePrompts : public CPrompts
{
public:
    void showMessage(const QString &text) override { Prompts().showMessage(text); }
    void showInformation(const QString &text) override { Prompts().showInformation(text); }
    PromptAnswer ask(const SPromptQuestion &question) override { return Prompts().ask(question); }
    QString getSaveFileName(QWidget *parent, const QString &caption, const QString &dir,
                            const QString &filter) override
    {
        return Prompts().getSaveFileName(parent, caption, dir, filter);
    }
    QString getOpenFileName(QWidget *parent, const QString &caption, const QString &dir,
                            const QString &filter) override
    {
        return Prompts().getOpenFileName(parent, caption, dir, filter);
    }
    QString getExistingDirectory(QWidget *parent, const QString &caption,
                                 const QString &dir) override
    {
        return Prompts().getExistingDirectory(parent, caption, dir);
    }
    QString getNewDirectory(QWidget *parent, const QString &caption,
                            const QString &proposed) override
    {
        return Prompts().getNewDirectory(parent, caption, proposed);
    }
    bool openUrl(const QUrl &url) override { return Prompts().openUrl(url); }
    QString getText(QWidget *parent, const QString &title, const QString &label,
                    const QString &text, bool &ok) override
    {
        return Prompts().getText(parent, title, label, text, ok);
    }
};

// A pedal object as the program's main() builds it: the data folder's song library (the
// test's folder) and the default safety copy hooks; its MIDI service is `midi`, or the one
// in force when its link is first opened.
inline std::unique_ptr<CPedal> MakeTestPedal(CMidiBackend *midi = nullptr)
{
    static CInForcePrompts prompts;
    return std::make_unique<CPedal>(
        CPedal::SSetup{prompts, &DefaultSongLibrary(), &SafetyCopyHooks(), midi});
}

// Holds the pedal object of a test window; a base of the window so that it is built before
// the window and goes after it.
struct STestPedalHolder
{
    explicit STestPedalHolder(CMidiBackend *midi = nullptr) : m_testPedal(MakeTestPedal(midi)) {}
    std::unique_ptr<CPedal> m_testPedal;
};

// The window on a pedal object of its own, talking through `midi` when one is given (else
// the MIDI service in force).
class CPedalWindow : private STestPedalHolder, public PendrelQT
{
public:
    explicit CPedalWindow(bool connectNow = true) : PendrelQT(*m_testPedal, nullptr, connectNow) {}
    explicit CPedalWindow(CMidiBackend &midi, bool connectNow = true)
        : STestPedalHolder(&midi), PendrelQT(*m_testPedal, nullptr, connectNow)
    {
    }
};
