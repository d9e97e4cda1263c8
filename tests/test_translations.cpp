// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "support/SimProcess.h"
#include "support/ui/TestPedalWindow.h"
#include "support/ui/UiTestSupport.h"

#include "base/CommonServices.h"
#include "base/Translations.h"
#include "device/CUSBPort.h"
#include "device/MidiBackends.h"
#include "device/PedalScan.h"
#include "songs/CLooperSongBase.h"
#include "songs/SongCommands.h"
#include "ui/PendrelQT.h"

#include <QCoreApplication>
#include <QLocale>
#include <QMenuBar>

namespace
{
const QLocale kGerman(QLocale::German, QLocale::Germany);

// What the program answers where it has to choose a text, the same in both languages.
struct SCoreTexts
{
    QString result, clippedOne, clippedMany, status, qtYes;
};

// Texts of the window made after the translation is installed, as the program makes it.
QStringList WindowTexts()
{
    CPedalWindow window;
    Ui::PendrelQTClass &ui = window.ui;
    return {ui.propSheet->tabText(0), ui.label->text(), ui.m_btnUpload->text(),
            ui.m_btnOpen->accessibleName(), window.menuBar()->actions().value(0)->text()};
}

SCoreTexts CoreTexts()
{
    CUSBPort port;
    SScanResult scan;
    scan.outcome = ScanOutcome::NoPedal;
    return {SongResultText(SR_OK), SongResultText(SR_OK, 1), SongResultText(SR_OK, 3),
            DeviceStatusText(port, scan, -1),
            // Qt's own: the Yes of every question box
            QCoreApplication::translate("QPlatformTheme", "&Yes")};
}
} // namespace

class TestTranslations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // No pedal, whatever the machine has; the update check asks a port that answers
        // nothing.
        SetMidiBackend(
            NewSocketMidiBackend((TestDir() + "/no-pedal.sock").toStdString()).release());
        WriteConfig("/Config/UpdateServerBaseUrl", "http://127.0.0.1:9");
    }

    void cleanup() { InstallTranslations(QLocale::c()); }

    void windowInGerman()
    {
        QVERIFY(InstallTranslations(kGerman));
        QCOMPARE(WindowTexts(), (QStringList{"Songs bearbeiten", "Songliste", "Exportieren",
                                             "Firmware-Datei öffnen", "&Datei"}));
    }

    void windowInEnglish()
    {
        InstallTranslations(kGerman);
        QVERIFY(!InstallTranslations(QLocale::c()));
        QCOMPARE(WindowTexts(),
                 (QStringList{"Song Edit", "Song List", "Export", "Open firmware file", "&File"}));
    }

    void germanForAGermanLocale()
    {
        QVERIFY(InstallTranslations(kGerman));
        const SCoreTexts t = CoreTexts();
        QCOMPARE(t.result, QString("Erfolgreich!"));
        // Both plural forms, from the count.
        QCOMPARE(t.clippedOne,
                 QString("Erfolgreich! 1 Sample wurde bei Vollaussteuerung begrenzt."));
        QCOMPARE(t.clippedMany,
                 QString("Erfolgreich! 3 Samples wurden bei Vollaussteuerung begrenzt."));
        QCOMPARE(t.status, QString("Kein Pedal gefunden. Bitte das Pedal mit seinem USB-Kabel "
                                   "anschließen."));
        QCOMPARE(t.qtYes, QString("&Ja"));
    }

    // The English texts are the code's own, unchanged, for the C locale and for English.
    void englishSourceTexts_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::newRow("C") << QLocale::c();
        QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates);
        QTest::newRow("en_GB") << QLocale(QLocale::English, QLocale::UnitedKingdom);
    }
    void englishSourceTexts()
    {
        QFETCH(QLocale, locale);
        InstallTranslations(kGerman); // what a second call must replace
        QVERIFY(!InstallTranslations(locale));
        const SCoreTexts t = CoreTexts();
        QCOMPARE(t.result, QString("Successful !"));
        QCOMPARE(t.clippedOne, QString("Successful ! 1 sample was clipped at full scale."));
        QCOMPARE(t.clippedMany, QString("Successful ! 3 samples were clipped at full scale."));
        QCOMPARE(t.status, QString("No pedal found. Plug the pedal in with its USB cable."));
        QCOMPARE(t.qtYes, QString("&Yes"));
    }

    // pendrel-cli picks its language from the environment, as a user's shell sets it.
    void cliFollowsLang_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("message");
        QTest::newRow("de_DE.UTF-8") << "de_DE.UTF-8"
                                     << "Kein Gerät angeschlossen!";
        QTest::newRow("C") << "C"
                           << "No device connected !";
        QTest::newRow("C.UTF-8") << "C.UTF-8"
                                 << "No device connected !";
    }
    void cliFollowsLang()
    {
        QFETCH(QString, lang);
        QFETCH(QString, message);
        // No pedal: the socket is never made.
        const SCliRun run = RunCli({"list"}, TestDir() + "/none.sock", TestDir() + "/home", 60000,
                                   false, {{"LANG", lang}});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(WithoutQtWarnings(run.err.split('\n', Qt::SkipEmptyParts)), QStringList{message});
    }

    // The help, a verb's help and the verbs' summaries in it, in the language of LANG.
    void cliHelpFollowsLang_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("holds");
        QTest::newRow("help de") << "de_DE.UTF-8" << QStringList{"--help"} << "Aufruf: pendrel-cli"
                                 << "Löscht Song SLOT; verlangt vorher --yes.";
        QTest::newRow("help C") << "C" << QStringList{"--help"} << "Usage: pendrel-cli"
                                << "Deletes song SLOT; asks for --yes first.";
        QTest::newRow("verb de") << "de_DE.UTF-8" << QStringList{"delete", "-h"}
                                 << "Aufruf: pendrel-cli delete"
                                 << "ohne Nachfrage löschen";
        QTest::newRow("verb C") << "C" << QStringList{"delete", "-h"} << "Usage: pendrel-cli delete"
                                << "delete without asking";
    }
    void cliHelpFollowsLang()
    {
        QFETCH(QString, lang);
        QFETCH(QStringList, args);
        QFETCH(QString, start);
        QFETCH(QString, holds);
        const SCliRun run = RunCli(args, TestDir() + "/none.sock", TestDir() + "/home", 60000,
                                   false, {{"LANG", lang}});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.startsWith(start), qPrintable(run.out));
        QVERIFY2(run.out.contains(holds), qPrintable(run.out));
    }
};

PENDREL_UI_TEST_MAIN(TestTranslations)
#include "test_translations.moc"
