// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

// Shared set-up of the fuzz targets: an application object, silent prompts, private
// folders, and a scratch file to hand file-based readers their input.
#include "base/Prompts.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

class CSilentPrompts : public CPrompts
{
public:
    void showMessage(const QString &) override {}
    PromptAnswer ask(const SPromptQuestion &) override { return PromptAnswer::No; }
    QString getSaveFileName(QWidget *, const QString &, const QString &, const QString &) override
    {
        return QString();
    }
    QString getOpenFileName(QWidget *, const QString &, const QString &, const QString &) override
    {
        return QString();
    }
    bool openUrl(const QUrl &) override { return false; }
};

// Creates the application object once, installs silent prompts, redirects the settings,
// log and scratch files into a private temporary folder.
void FuzzInit();
// Writes `data` to this process's scratch input file and returns its path.
QString FuzzInputFile(const uint8_t *data, size_t size);
