// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "FuzzSupport.h"

#include "base/Locations.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

// Qt's JSON parser leaks an object of a document that names a key twice (seen on 5.15); the
// readers under test hold nothing of their own outside Qt's containers.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt5Core.so\nleak:libQt6Core.so\n";
}

namespace
{
CSilentPrompts g_prompts;
QTemporaryDir *g_dir = nullptr;
QCoreApplication *g_app = nullptr;
} // namespace

void FuzzInit()
{
    if (g_app)
        return;
    static int argc = 1;
    static char name[] = "pendrel-fuzz";
    static char *argv[] = {name, nullptr};
    g_app = new QCoreApplication(argc, argv);
    g_dir = new QTemporaryDir();
    Locations::SetBaseDir(g_dir->path());
    SetPrompts(&g_prompts);
    qputenv("QT_LOGGING_RULES", "*.debug=false");
}

QString FuzzInputFile(const uint8_t *data, size_t size)
{
    const QString path = g_dir->path() + "/input.bin";
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    {
        file.write(reinterpret_cast<const char *>(data), qint64(size));
        file.close();
    }
    return path;
}
