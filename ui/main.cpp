#include "ui/PendrelQT.h"
#include "ui/WidgetPrompts.h"

#include "base/DebugOutput.h"

#include <QApplication>
#include <QTextCodec>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    InstallDebugOutput(app.arguments().contains("--verbose"));
#ifdef Q_OS_WIN
    // On Windows the pedal's 8-bit texts and the locale codec agree; elsewhere file names
    // and the terminal must stay in the system's encoding (UTF-8), so only the texts that
    // need GB18030 use it (PedalTextCodec).
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("GB18030"));
#endif
    CWidgetPrompts prompts;
    SetPrompts(&prompts);
    // On the screen first; the pedal is looked for right after.
    PendrelQT window(nullptr, false);
    window.ShowAndConnect();
    return app.exec();
}
