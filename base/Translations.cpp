// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "base/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace
{
// The program's translations are compiled into it (from translations/*.ts), so the window,
// pendrel-cli and the tests find them wherever they run from.
const char kOwnTranslations[] = ":/translations";

QString QtTranslationsPath()
{
#if QT_VERSION_MAJOR >= 6
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#else
    return QLibraryInfo::location(QLibraryInfo::TranslationsPath);
#endif
}

struct STranslators
{
    std::unique_ptr<QTranslator> own;
    std::unique_ptr<QTranslator> qt;
};

STranslators &Installed()
{
    static STranslators translators;
    return translators;
}

std::unique_ptr<QTranslator> Load(const QLocale &locale, const QString &name, const QString &dir)
{
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(locale, name, "_", dir))
        return nullptr;
    QCoreApplication::installTranslator(translator.get());
    return translator;
}
} // namespace

bool InstallTranslations(const QLocale &locale)
{
    // The resource lives in a static library; naming it here keeps the linker from leaving
    // it out.
    Q_INIT_RESOURCE(pendrel_translations);
    STranslators &installed = Installed();
    for (std::unique_ptr<QTranslator> *old : {&installed.own, &installed.qt})
    {
        if (*old)
            QCoreApplication::removeTranslator(old->get());
        old->reset();
    }
    // Numbers follow the language of the texts ("2,68 MB" beside German words).
    QLocale::setDefault(locale);
    // English is the source language: no pendrel_en exists, so the code's own texts show.
    installed.qt = Load(locale, "qtbase", QtTranslationsPath());
    installed.own = Load(locale, "pendrel", kOwnTranslations);
    return installed.own != nullptr;
}
