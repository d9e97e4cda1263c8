#include "ui/DesktopIdentity.h"
#include "ui/PendrelQT.h"
#include "ui/WidgetPrompts.h"

#include "base/CommonServices.h"
#include "base/DebugOutput.h"

#include <QApplication>
#if defined(Q_OS_WIN) && QT_VERSION_MAJOR < 6
#include <QTextCodec>
#endif

int main(int argc, char *argv[])
{
#if QT_VERSION_MAJOR < 6
    // Qt 6 always scales the window to the screen's pixel density; Qt 5 only when asked, so
    // both look alike on a high-density screen.
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
#endif
    QApplication app(argc, argv);
    SetDesktopIdentity();
    // A write past `ulimit -f` fails and says so instead of ending the program.
    IgnoreFileSizeSignal();
    InstallDebugOutput(app.arguments().contains("--verbose"));
#if defined(Q_OS_WIN) && QT_VERSION_MAJOR < 6
    // On Windows the pedal's 8-bit texts and the locale codec agree; elsewhere file names
    // and the terminal must stay in the system's encoding (UTF-8), so only the texts that
    // need GB18030 use it (FromPedalText, ToPedalText). Qt 6 has no settable locale codec:
    // there the 8-bit form is the system's code page.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("GB18030"));
#endif
    CWidgetPrompts prompts;
    SetPrompts(&prompts);
    // On the screen first; the pedal is looked for right after.
    PendrelQT window(nullptr, false);
    prompts.setWindow(&window);
    window.ShowAndConnect();
    return app.exec();
}
