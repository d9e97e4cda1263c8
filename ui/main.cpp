// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "ui/DesktopIdentity.h"
#include "ui/PendrelQT.h"
#include "ui/WidgetPrompts.h"

#include "base/CommonServices.h"
#include "base/DebugOutput.h"
#include "base/Translations.h"
#include "base/Version.h"
#include "device/MidiBackend.h"
#include "library/SongLibrary.h"
#include "pedal/CPedal.h"
#include "songs/SongCommands.h"

#include <QApplication>
#if defined(Q_OS_WIN) && QT_VERSION_MAJOR < 6
#include <QTextCodec>
#endif

#include <cstdio>
#include <cstring>

namespace
{
// --version and --help are answered before the application object exists: they need no
// display. Qt's own options (-platform, -style, ...) are left to QApplication.
bool AnswerWithoutWindow(int argc, char *argv[], int &status)
{
    for (int i = 1; i < argc; ++i)
    {
        const char *arg = argv[i];
        if (std::strcmp(arg, "--") == 0)
            break;
        if (std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "-V") == 0)
        {
            std::printf("%s\n", kProgramVersionLine);
            status = std::fflush(stdout) == 0 ? 0 : 1;
            return true;
        }
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0)
        {
            // A core application needs no display, and lets the text be translated.
            QCoreApplication core(argc, argv);
            InstallTranslations();
            std::fputs(QCoreApplication::translate(
                           "main", "Usage: pendrel [--verbose] [Qt options]\n\n"
                                   "The Pendrel window: the songs and the firmware of a Marvane "
                                   "looper pedal\nconnected over USB MIDI.\n\n"
                                   "Options:\n"
                                   "  --verbose      print the developer's debug traces on "
                                   "stderr\n"
                                   "  -V, --version  print the version and exit\n"
                                   "  -h, --help     print this text and exit\n\n"
                                   "The command-line tool is pendrel-cli.\n")
                           .toLocal8Bit()
                           .constData(),
                       stdout);
            status = std::fflush(stdout) == 0 ? 0 : 1;
            return true;
        }
    }
    return false;
}
} // namespace

int main(int argc, char *argv[])
{
    int status = 0;
    if (AnswerWithoutWindow(argc, argv, status))
        return status;
#if QT_VERSION_MAJOR < 6
    // Qt 6 always scales the window to the screen's pixel density; Qt 5 only when asked, so
    // both look alike on a high-density screen.
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    // The window draws with the raster engine only; Qt 5's xcb plugin would still load the
    // GL integration and with it the software OpenGL stack (about 50 MiB). Qt 6 loads it
    // only when asked. A choice made in the environment stands.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
#endif
    QApplication app(argc, argv);
    SetDesktopIdentity();
    // A write past `ulimit -f` fails and says so instead of ending the program.
    IgnoreFileSizeSignal();
    InstallTranslations();
    InstallDebugOutput(app.arguments().contains("--verbose"));
#if defined(Q_OS_WIN) && QT_VERSION_MAJOR < 6
    // On Windows the pedal's 8-bit texts and the locale codec agree; elsewhere file names
    // and the terminal must stay in the system's encoding (UTF-8), so only the texts that
    // need GB18030 use it (FromPedalText, ToPedalText). Qt 6 has no settable locale codec:
    // there the 8-bit form is the system's code page.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("GB18030"));
#endif
    CWidgetPrompts prompts;
    // The message boxes of the code that has no pedal object to ask through.
    SetPrompts(&prompts);
    // Every song read or written goes into the data folder's song library, with its label
    // and peaks; safety copies go by the program's default hooks; the MIDI service is the
    // one the environment names.
    CPedal pedal({prompts, &DefaultSongLibrary(), &SafetyCopyHooks(), &MidiBackend()});
    // On the screen first; the pedal is looked for right after.
    PendrelQT window(pedal, nullptr, false);
    prompts.setWindow(&window);
    window.ShowAndConnect();
    return app.exec();
}
