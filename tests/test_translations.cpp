// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "support/SimProcess.h"
#include "support/WaveFixtures.h"
#include "support/ui/TestPedalWindow.h"
#include "support/ui/UiTestSupport.h"

#include "base/CommonServices.h"
#include "base/ProgressText.h"
#include "base/Translations.h"
#include "device/CUSBPort.h"
#include "device/MidiBackends.h"
#include "device/PedalScan.h"
#include "songs/CLooperSongBase.h"
#include "songs/SongBackup.h"
#include "songs/SongCommands.h"
#include "ui/PendrelQT.h"
#include "ui/SongTable.h"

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

    // Numbers are written as the language of the texts writes them, and counts take its
    // plural forms (English included: "1 slot", never "1 slots").
    void numbersAndCounts_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("length");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("one");
        QTest::addColumn<QString>("two");
        QTest::newRow("C") << QLocale::c() << "0:20.0"
                           << "2.7 MB/s"
                           << "1 slot to write, 0 to delete, 1 unchanged"
                           << "2 slots to write, 0 to delete, 0 unchanged";
        QTest::newRow("de") << kGerman << "0:20,0"
                            << "2,7 MB/s"
                            << "1 Platz zu schreiben, 0 zu löschen, 1 unverändert"
                            << "2 Plätze zu schreiben, 0 zu löschen, 0 unverändert";
    }
    void numbersAndCounts()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, length);
        QFETCH(QString, rate);
        QFETCH(QString, one);
        QFETCH(QString, two);
        InstallTranslations(locale);
        QCOMPARE(SongLengthText(20.0), length);
        QCOMPARE(LengthColumnText(20.0), length); // the window's Length column
        QCOMPARE(ByteRateText(2.68 * 1024 * 1024), rate);
        SRestorePlan plan;
        SRestoreStep write;
        write.action = RestoreAction::Write;
        SRestoreStep keep;
        plan.steps = {write, keep};
        QVERIFY2(plan.describe().contains(one), qPrintable(plan.describe().join(" | ")));
        plan.steps = {write, write};
        QVERIFY2(plan.describe().contains(two), qPrintable(plan.describe().join(" | ")));
    }

    // The song list's sizes in German, as pendrel-cli shows them.
    void cliRowsInGerman()
    {
        const QString socket = TestDir() + "/rows.sock";
        QProcess sim;
        QVERIFY(StartSim(sim, {"--model", "10002", "--socket", socket}, socket,
                         QProcess::ForwardedErrorChannel));
        const QString wav = TestDir() + "/rows.wav";
        QVERIFY(WaveFixture::WriteBytes(
            wav, WaveFixture::SimpleWav(1, 2, 46875, 24, QByteArray(6 * 5000, '\x21'))));
        QCOMPARE(RunCli({"import", "1", wav}, socket, TestDir() + "/rows-home").exitCode, 0);
        const SCliRun german = RunCli({"list"}, socket, TestDir() + "/rows-home", 60000, false,
                                      {{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "de"}});
        const SCliRun english =
            RunCli({"list"}, socket, TestDir() + "/rows-home", 60000, false, {{"LANG", "C"}});
        StopSim(sim);
        QCOMPARE(german.exitCode, 0);
        QCOMPARE(german.out.section('\n', 0, 0), QString("Song 001 -- (0,01  MB)"));
        QCOMPARE(english.out.section('\n', 0, 0), QString("Song 001 -- (0.01  MB)"));
    }

    // pendrel-cli picks its language from the environment, as a user's shell sets it.
    void cliFollowsLang_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("message");
        QTest::newRow("de_DE.UTF-8") << "de_DE.UTF-8"
                                     << "pendrel-cli: Kein Gerät angeschlossen!";
        QTest::newRow("C") << "C"
                           << "pendrel-cli: No device connected !";
        QTest::newRow("C.UTF-8") << "C.UTF-8"
                                 << "pendrel-cli: No device connected !";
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
