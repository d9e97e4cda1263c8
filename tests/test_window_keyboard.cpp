// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// The window as a keyboard user meets it, against a simulated TEMPO BOX: the menu bar, which
// commands can run, the row the commands act on, the focus, the Stop button and the texts of
// the bar, the questions and their boxes.
#include "support/SongFixtures.h"
#include "support/WaveFixtures.h"
#include "support/ui/UiTestSupport.h"
#include "support/ui/WindowSongs.h"

#include "audio/HighQualityConverter.h"
#include "base/CommonServices.h"
#include "base/Version.h"
#include "device/PedalScan.h"
#include "library/SafetyCopies.h"
#include "net/UpdateCheck.h"
#include "songs/SongCommands.h"
#include "ui/PendrelQT.h"
#include "ui/WidgetPrompts.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTabBar>
#include <QTimer>
#include <QUrl>

#include <memory>

using namespace WaveFixture;

namespace
{
constexpr quint32 kTempoBox = 10002;

QByteArray NativeMonoWav(const QByteArray &samples)
{
    return Riff(Chunk("fmt ", Fmt16(1, 1, 46875, 24) + Le16(18)) + Chunk("data", samples, false));
}

// The texts of a menu's items, separators as "--".
// The items as the menu shows them (a hidden one, as "Connected pedal" with one pedal, left out).
QStringList ItemTexts(const QMenu *menu)
{
    QStringList texts;
    for (QAction *a : menu->actions())
        if (a->isVisible())
            texts << (a->isSeparator() ? QString("--") : a->text());
    return texts;
}

// Runs `check` on the first popup or modal widget that shows, then closes it.
class CPopupWatch : public QObject
{
public:
    explicit CPopupWatch(std::function<void(QWidget *)> check) : m_check(std::move(check))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start();
    }
    int m_seen = 0;

private:
    void tick()
    {
        QWidget *shown = QApplication::activePopupWidget();
        if (!shown)
            shown = QApplication::activeModalWidget();
        if (!shown || shown == m_last)
            return;
        m_last = shown;
        ++m_seen;
        m_check(shown);
        // Closed from the event loop, not from inside this tick.
        QTimer::singleShot(0, shown, [shown] { shown->close(); });
    }
    std::function<void(QWidget *)> m_check;
    QTimer m_timer;
    QPointer<QWidget> m_last;
};
} // namespace

class TestWindowKeyboard : public QObject
{
    Q_OBJECT

    CSimMidiBackend m_backend;
    std::shared_ptr<CPedalSimulator> m_pedal;
    std::unique_ptr<PendrelQT> m_window;

    PendrelQT &w() { return *m_window; }
    CSongTableView *list() { return m_window->ui.m_lstSong; }
    void PutSong(unsigned slot, const QByteArray &bytes)
    {
        QVERIFY(PutWindowSong(w(), slot, bytes));
    }
    QByteArray Song(unsigned slot) { return WindowSong(w(), slot); }
    void Select(int row) { SelectWindowRow(w(), row); }

    // The row the user sees highlighted, the list's current row and the commands' row agree.
    void VerifyOneRow(int row)
    {
        QCOMPARE(list()->currentRow(), row);
        QCOMPARE(w().m_nCurSongRow, row);
        QCOMPARE(list()->selectedRows(), QList<int>{row});
    }

    void VerifyFocusOnTheList()
    {
        QCOMPARE(w().focusWidget(), static_cast<QWidget *>(list()));
        QVERIFY(list()->currentRow() >= 0);
    }

private slots:
    void initTestCase()
    {
        // Their songs are full-scale patterns, which the high-quality filter clips: these
        // tests are about the commands, at the standard conversion.
        StoreConversionQuality(ConversionQuality::Standard);
        m_window = StartTestWindow(m_backend);
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // No pedal yet: the keyboard is on the list from the start.
        QCOMPARE(w().focusWidget(), static_cast<QWidget *>(list()));
    }
    void cleanupTestCase() { m_window.reset(); }

    void init()
    {
        m_pedal = PlugFreshPedal(m_backend, w(), kTempoBox);
        QVERIFY(m_pedal);
        QCOMPARE(list()->count(), 30);
        TestPrompts().clear();
        QDir(TestDir() + "/files").removeRecursively();
        SetSafetyCopiesEnabled(false);
        w().ui.propSheet->setCurrentIndex(0);
        QApplication::setActiveWindow(m_window.get());
    }

    // Runs first, before anything opened a menu: the keys follow the row and the pedal.
    void keysWorkOnAFreshWindow()
    {
        PutSong(2, PatternBytes(3072, 3));
        list()->setFocus();
        QTest::keyClick(list(), Qt::Key_Down);
        QTest::keyClick(list(), Qt::Key_Down);
        VerifyOneRow(2);
        TestPrompts().m_answers.push_back(PromptAnswer::No);
        QTest::keyClick(list(), Qt::Key_Delete);
        QCOMPARE(TestPrompts().m_log,
                 QStringList{"ask: Continue to delete song 'Song 003 -- (0.00  MB)' ?"});
        TestPrompts().clear();
        QTest::keyClick(list(), Qt::Key_E, Qt::ControlModifier);
        QCOMPARE(TestPrompts().m_log, QStringList{"save: Export song"});
        QCOMPARE(TestPrompts().m_dialogDirs, QStringList{"TEMPO BOX Song 003.wav"});
        // An empty row: nothing to export or delete, and the keys do nothing.
        TestPrompts().clear();
        QTest::keyClick(list(), Qt::Key_Up);
        QVERIFY(!w().m_actDeleteSong->isEnabled());
        QVERIFY(!w().m_actExportSong->isEnabled());
        QVERIFY(w().m_actImportSong->isEnabled());
        QTest::keyClick(list(), Qt::Key_Delete);
        QTest::keyClick(list(), Qt::Key_E, Qt::ControlModifier);
        QVERIFY(TestPrompts().m_log.isEmpty());
    }

    // One rule for the buttons, the menu items and their keys.
    void enabledStateIsOneRule_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("song");
        QTest::newRow("empty slot") << 0 << false << false;
        QTest::newRow("song") << 4 << false << true;
        QTest::newRow("song, transfer running") << 4 << true << false;
    }
    void enabledStateIsOneRule()
    {
        QFETCH(int, row);
        QFETCH(bool, busy);
        QFETCH(bool, song);
        PutSong(4, PatternBytes(3072, 4));
        Select(row);
        if (busy)
            w().BeginSongTransfer(OpExportSong);
        const bool idle = !busy;
        QCOMPARE(w().ui.m_btnUpload->isEnabled(), song);
        QCOMPARE(w().m_actExportSong->isEnabled(), song);
        QCOMPARE(w().ui.m_btnDelete->isEnabled(), song);
        QCOMPARE(w().m_actDeleteSong->isEnabled(), song);
        QCOMPARE(w().ui.m_btnDownload->isEnabled(), idle);
        QCOMPARE(w().m_actImportSong->isEnabled(), idle);
        QCOMPARE(w().m_actBackupSongs->isEnabled(), idle);
        QCOMPARE(w().m_actRestoreSongs->isEnabled(), idle);
        QCOMPARE(w().m_actUpdateFirmware->isEnabled(), idle);
        QCOMPARE(w().ui.m_btnUpdate->isEnabled(), idle);
        QCOMPARE(w().m_actReconnect->isEnabled(), idle);
        QCOMPARE(w().m_actStop->isEnabled(), busy);
        QCOMPARE(w().ui.m_btnStop->isEnabled(), busy);
        QCOMPARE(w().ui.m_btnStop->isVisibleTo(m_window.get()), busy);
        if (busy)
            w().EndOperation();
    }

    void menuBarHoldsEveryCommand()
    {
        QMenuBar *bar = w().menuBar();
        QCOMPARE(bar, w().m_menuBar);
        QStringList titles;
        for (QAction *a : bar->actions())
            titles << a->text();
        QCOMPARE(titles, (QStringList{"&File", "&Song", "&Pedal", "Se&ttings", "&Help"}));
        QCOMPARE(ItemTexts(w().m_menuBarFile),
                 (QStringList{"&Back up all songs...", "&Restore from backup...",
                              "Recentl&y deleted...", "--", "&Quit"}));
        QCOMPARE(ItemTexts(w().m_menuBarSong),
                 (QStringList{"&Export...", "&Import...", "&Delete", "--", "&Play", "Re&name...",
                              "Re&ad", "--", "&Stop"}));
        QCOMPARE(ItemTexts(w().m_menuBarPedal), (QStringList{"&Update firmware...", "&Reconnect"}));
        QStringList settings{"&High-quality conversion", "&Keep safety copies"};
        if (kUpdateCheckBuilt) // a build without the check has no item for it
            settings << "Check for &updates at start";
        QCOMPARE(ItemTexts(w().m_menuBarSettings), settings);
        QCOMPARE(ItemTexts(w().m_menuBarHelp), QStringList{"&About Pendrel"});
        // Each item says what it does; the conversion what it costs and gains.
        for (QMenu *menu : {w().m_menuBarFile, w().m_menuBarSong, w().m_menuBarPedal,
                            w().m_menuBarSettings, w().m_menuBarHelp})
            for (QAction *a : menu->actions())
                QVERIFY2(a->isSeparator() || !a->statusTip().isEmpty(), qPrintable(a->text()));
        const QString hq = w().m_actHighQuality->statusTip();
        QVERIFY2(hq.contains("slower") && hq.contains("cleaner"), qPrintable(hq));
        // Hovering an item shows its tip in the status bar.
        QStatusTipEvent tip(w().m_actExportSong->statusTip());
        QCoreApplication::sendEvent(m_window.get(), &tip);
        QCOMPARE(w().statusBar()->currentMessage(), w().m_actExportSong->statusTip());
        w().statusBar()->clearMessage();
    }

    void aboutNamesVersionAndLicence()
    {
        QString text;
        QWidget *parent = nullptr;
        CPopupWatch watch(
            [&](QWidget *shown)
            {
                if (auto *box = qobject_cast<QMessageBox *>(shown))
                {
                    text = box->text();
                    parent = box->parentWidget();
                }
            });
        w().m_actAbout->trigger();
        QVERIFY(text.contains(QString("Pendrel ") + kProgramVersion));
        QVERIFY(text.contains("Licence"));
        QCOMPARE(parent, static_cast<QWidget *>(m_window.get()));
        VerifyFocusOnTheList();
    }

    // After every refill the highlighted row is the current row, and the next command acts
    // on it.
    void theRowSeenIsTheRowActedOn()
    {
        // Import into Song 007.
        Select(6);
        const QString wav = WriteScratch("in.wav", NativeMonoWav(PatternBytes(3072, 7)));
        TestPrompts().m_fileNames.push_back(wav);
        w().OnDownloadSong();
        QCOMPARE(TestPrompts().m_messages, QStringList{"Successful !"});
        VerifyOneRow(6);
        VerifyFocusOnTheList();
        // Tab away and back, then export: Song 007 is proposed.
        QTest::keyClick(list(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        TestPrompts().clear();
        w().m_actExportSong->trigger();
        QCOMPARE(TestPrompts().m_dialogDirs, QStringList{"TEMPO BOX Song 007.wav"});
        VerifyOneRow(6);

        // Delete it: the row stays the current one.
        TestPrompts().clear();
        TestPrompts().m_answers.push_back(PromptAnswer::Yes);
        w().m_actDeleteSong->trigger();
        QCOMPARE(Song(6), QByteArray());
        VerifyOneRow(6);
        VerifyFocusOnTheList();

        // A multi-file drop and a restore keep the row they started from.
        PutSong(1, PatternBytes(3072, 1));
        Select(1);
        const QString dir = TestDir() + "/files/backup";
        TestPrompts().clear();
        TestPrompts().m_fileNames.push_back(dir);
        w().m_actBackupSongs->trigger();
        QCOMPARE(w().m_songStore.song(1)->delete_song(), 0);
        QCOMPARE(w().m_songStore.reload(), 0);
        w().FillSongList(9);
        VerifyOneRow(9);
        TestPrompts().clear();
        TestPrompts().m_fileNames.push_back(dir);
        TestPrompts().m_answers.push_back(PromptAnswer::Yes);
        w().m_actRestoreSongs->trigger();
        QCOMPARE(Song(1), PatternBytes(3072, 1));
        VerifyOneRow(9);
        VerifyFocusOnTheList();
    }

    void focusAfterEachDialog_data()
    {
        QTest::addColumn<int>("step");
        QTest::newRow("export cancelled") << 0;
        QTest::newRow("export done") << 1;
        QTest::newRow("import cancelled") << 2;
        QTest::newRow("delete declined") << 3;
        QTest::newRow("backup folder cancelled") << 4;
    }
    void focusAfterEachDialog()
    {
        QFETCH(int, step);
        PutSong(3, PatternBytes(3072, 3));
        Select(3);
        // Somewhere else first, as after a click.
        w().ui.m_btnDownload->setFocus();
        switch (step)
        {
        case 0:
            w().OnUploadSong();
            break;
        case 1:
            TestPrompts().m_fileNames.push_back(TestDir() + "/out.wav");
            w().OnUploadSong();
            QCOMPARE(TestPrompts().m_messages, QStringList{"Successful !"});
            break;
        case 2:
            w().OnDownloadSong();
            break;
        case 3:
            w().OnDeleteSong();
            break;
        case 4:
            w().OnBackupSongs();
            break;
        }
        VerifyFocusOnTheList();
        VerifyOneRow(3);
    }

    // list -> Export -> Import -> Delete -> Play -> tab bar, by the Tab key.
    void tabOrder()
    {
        PutSong(0, PatternBytes(3072, 1));
        Select(0);
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        list()->setFocus();
        QList<QWidget *> seen;
        for (int i = 0; i < 6; ++i)
        {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            seen << QApplication::focusWidget();
        }
        QCOMPARE(seen,
                 (QList<QWidget *>{w().ui.m_btnUpload, w().ui.m_btnDownload, w().ui.m_btnDelete,
                                   m_window->findChild<QPushButton *>("m_btnPlay"),
                                   w().ui.propSheet->findChild<QTabBar *>(), list()}));
    }

    void contextMenuFromTheKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
        QTest::newRow("Menu") << int(Qt::Key_Menu) << int(Qt::NoModifier);
    }
    void contextMenuFromTheKeyboard()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        PutSong(5, PatternBytes(3072, 5));
        Select(5);
        list()->setFocus();
        QWidget *shown = nullptr;
        bool exportOn = false;
        CPopupWatch watch(
            [&](QWidget *popup)
            {
                shown = popup;
                exportOn = w().m_actExportSong->isEnabled();
            });
        QTest::keyClick(list(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_COMPARE(watch.m_seen, 1);
        QCOMPARE(shown, static_cast<QWidget *>(w().m_menuSong));
        QVERIFY(exportOn);
        VerifyOneRow(5);
    }

    void stopQuestionNamesTheJob_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("export") << int(SongJobKind::Export) << "Export song"
                                << "Stop the export?";
        QTest::newRow("import") << int(SongJobKind::Import) << "Import song"
                                << "Stop the import?";
        QTest::newRow("delete") << int(SongJobKind::Delete) << "Delete song"
                                << "Stop the delete?";
        QTest::newRow("backup") << int(SongJobKind::Backup) << "Back up all songs"
                                << "Stop the backup?";
        QTest::newRow("restore") << int(SongJobKind::Restore) << "Restore from backup"
                                 << "Stop the restore?";
        QTest::newRow("check") << int(SongJobKind::Check) << "Restore from backup"
                               << "Stop checking the backup?";
    }
    void stopQuestionNamesTheJob()
    {
        QFETCH(int, kind);
        QFETCH(QString, title);
        QFETCH(QString, text);
        w().BeginSongTransfer(OpExportSong, SongJobKind(kind));
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        QCOMPARE(TestPrompts().m_questions.size(), 1);
        QCOMPARE(TestPrompts().m_questions[0].title, title);
        QCOMPARE(TestPrompts().m_questions[0].text, text);
        QCOMPARE(TestPrompts().m_questions[0].defaultButton, PromptDefault::No);
        // The Stop button asks the same.
        w().ui.m_btnStop->click();
        QCOMPARE(TestPrompts().m_questions.size(), 2);
        QCOMPARE(TestPrompts().m_questions[1].text, text);
        w().EndOperation();
    }

    // Esc during a real delete (the safety copy being read) asks about the delete.
    void escapeDuringADelete()
    {
        SetSafetyCopiesEnabled(true);
        PutSong(8, PatternBytes(4032 * 8, 8));
        Select(8);
        TestPrompts().m_answers = {PromptAnswer::Yes, PromptAnswer::No};
        QTimer::singleShot(0, m_window.get(),
                           [this] { QTest::keyClick(m_window.get(), Qt::Key_Escape); });
        w().OnDeleteSong();
        QCOMPARE(TestPrompts().m_questions.size(), 2);
        QCOMPARE(TestPrompts().m_questions[1].text, QString("Stop the delete?"));
        QCOMPARE(TestPrompts().m_questions[1].title, QString("Delete song"));
        QCOMPARE(Song(8), QByteArray()); // not stopped: deleted
        SetSafetyCopiesEnabled(false);
    }

    // "Slot 3 of 30 - 9% - 2:10 left": the whole job's percent and time left.
    void jobBarText()
    {
        qint64 now = 0;
        w().m_progress = CProgressEstimate([&now] { return now; });
        w().BeginSongJob(OpExportSong, SongJobKind::Backup);
        // 30 slots at 6.5 s each: slot 3 is 70% through after 19.5 s, 9% of the job, and
        // about 3:17 are left.
        for (unsigned k = 1; k <= 3; ++k)
            for (int p = 0; p <= 10; ++p)
            {
                if (k == 3 && p > 7)
                    break;
                now = qint64(((k - 1) * 10 + p) * 650);
                w().SongJobProgress(k, 30, p, 10);
            }
        const QString format = w().ui.progressBar->format();
        QVERIFY2(
            QRegularExpression("^Slot 3 of 30 - 9% - \\d:\\d\\d left$").match(format).hasMatch(),
            qPrintable(format));
        QCOMPARE(w().ui.progressBar->value(), 9);
        w().EndSongJob();

        // The restore's check says what it does, apart from the writing.
        w().BeginSongJob(OpImportSong, SongJobKind::Check);
        QCOMPARE(w().ui.progressBar->format(), QString("Checking the backup..."));
        now = 0;
        w().SongJobProgress(1, 30, 0, 10);
        QVERIFY2(w().ui.progressBar->format().startsWith("Checking the backup... Slot 1 of 30 - "),
                 qPrintable(w().ui.progressBar->format()));
        w().EndSongJob();
        // The clock above reads a local of this function: give the window its own back.
        w().m_progress = CProgressEstimate();
    }

    // The firmware steps set their own text: no "99% - 0:01 left" of the last song transfer.
    void firmwareBarHasItsOwnText()
    {
        w().BeginSongTransfer(OpExportSong);
        w().m_progress.update(99, 100);
        w().ui.progressBar->setFormat(w().m_progress.text());
        w().EndOperation();
        w().UpdateFromPackage(WriteScratch("bogus.dat", "no package"));
        QCOMPARE(w().ui.progressBar->format(), QString("Updating the firmware... %p%"));
        w().EndOperation();
    }

    void titleSaysThePedalIsInUse()
    {
        w().m_pUSBPort->close();
        w().m_lastScan.outcome = ScanOutcome::InUse;
        w().m_lastScan.inUse = "Another Pendrel program holds the pedal.";
        w().UpdateWindowTitle();
        w().UpdateStatusText();
        QVERIFY2(w().windowTitle().contains("in use by another program"),
                 qPrintable(w().windowTitle()));
        QVERIFY(!w().windowTitle().contains("No device connected"));
        QVERIFY(w().ui.m_labelStatus->text().startsWith("Another Pendrel program holds"));
        w().m_lastScan = SScanResult();
        w().UpdateWindowTitle();
        QVERIFY(w().windowTitle().contains("No device connected"));
    }

    // Window texts: no command-line flags, plurals right.
    void restoreTextsHaveNoFlagsAndRightPlurals()
    {
        PutSong(0, PatternBytes(3072, 1));
        const QString dir = TestDir() + "/files/backup";
        TestPrompts().m_fileNames.push_back(dir);
        w().OnBackupSongs();
        QCOMPARE(TestPrompts().m_messages,
                 QStringList{"Backed up 1 song to '" + QDir::toNativeSeparators(dir) + "'"});
        // A song recorded since in a slot the backup has empty, the backed-up one lost.
        PutSong(3, PatternBytes(3072, 4));
        QCOMPARE(w().m_songStore.song(0)->delete_song(), 0);
        QCOMPARE(w().m_songStore.reload(), 0);
        w().FillSongList(0);
        TestPrompts().clear();
        TestPrompts().m_fileNames.push_back(dir);
        TestPrompts().m_answers = {PromptAnswer::Yes, PromptAnswer::No};
        w().OnRestoreSongs();
        QCOMPARE(TestPrompts().m_questions.size(), 2);
        const QString plan = TestPrompts().m_questions[0].text;
        QVERIFY2(!plan.contains("--exact") && !plan.contains("--yes"), qPrintable(plan));
        QVERIFY2(plan.contains("Slot 4: Song 004 -- (0.00  MB) stays (empty in the backup)"),
                 qPrintable(plan));
        QVERIFY2(plan.contains("1 slot to write, 0 to delete, 29 unchanged"), qPrintable(plan));
        QCOMPARE(TestPrompts().m_questions[1].text,
                 QString("1 slot holds a song the backup lists as empty. Delete that song too?"));
        QCOMPARE(TestPrompts().m_questions[1].icon, PromptIcon::Warning);
        QCOMPARE(TestPrompts().m_messages,
                 QStringList{"Restored 1 song, 29 slots unchanged, 0 failed. The songs written "
                             "were checked by the pedal's checksum of each block."});
        QCOMPARE(Song(3), PatternBytes(3072, 4));
    }

    void dropOfTooManyFilesCountsRight()
    {
        PutSong(28, PatternBytes(3072, 28));
        const QStringList files{WriteScratch("1.wav", NativeMonoWav(PatternBytes(300, 1))),
                                WriteScratch("2.wav", NativeMonoWav(PatternBytes(300, 2)))};
        QVERIFY(w().DropOnSongRow(29, files));
        QCOMPARE(TestPrompts().m_messages,
                 QStringList{"2 files do not fit: from Song 030 on there is only 1 slot to fill"});
    }

    // Song files without the backup's list are not "a backup already".
    void backupIntoAFolderOfSongFiles()
    {
        PutSong(0, PatternBytes(3072, 1));
        const QString dir = TestDir() + "/files/songs";
        QDir().mkpath(dir);
        QVERIFY(!WriteScratch("songs/Song 001.wav", "older").isEmpty());
        TestPrompts().m_fileNames.push_back(dir);
        w().OnBackupSongs();
        QCOMPARE(TestPrompts().m_questions.size(), 1);
        const SPromptQuestion &q = TestPrompts().m_questions[0];
        QVERIFY2(!q.text.contains("holds a backup already"), qPrintable(q.text));
        QVERIFY2(q.text.contains("song files"), qPrintable(q.text));
        QCOMPARE(q.icon, PromptIcon::Warning);
        QCOMPARE(FileBytes(dir + "/Song 001.wav"), QByteArray("older"));
    }

    // The import's dialog: its title, every format the drop takes; the file first, so a
    // cancelled dialog asks nothing.
    void importDialog_data()
    {
        QTest::addColumn<QString>("suffix");
        for (const char *s : {"wav", "flac", "aif", "aiff", "aifc", "mp3", "ogg", "oga", "opus",
                              "caf", "w64", "rf64"})
            QTest::newRow(s) << QString(s);
    }
    void importDialog()
    {
        QFETCH(QString, suffix);
        QVERIFY(IsImportableAudioName("a." + suffix));
        PutSong(2, PatternBytes(3072, 2));
        Select(2);
        w().OnDownloadSong();
        QCOMPARE(TestPrompts().m_log, QStringList{"open: Open audio file"});
        QVERIFY2(TestPrompts().m_dialogFilters.value(0).contains("*." + suffix + " ") ||
                     TestPrompts().m_dialogFilters.value(0).contains("*." + suffix + ")"),
                 qPrintable(TestPrompts().m_dialogFilters.value(0)));
        QCOMPARE(Song(2), PatternBytes(3072, 2));
    }

    // While files are dragged over the list the row they would go into is highlighted; away
    // again, the row of before is back.
    void dragHighlightsTheTargetRow()
    {
        Select(1);
        const QString wav = WriteScratch("take.wav", NativeMonoWav(PatternBytes(300, 1)));
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(wav)});
        QWidget *viewport = list()->viewport();
        const QPoint at = list()->rowRect(4).center();
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &enter);
        QVERIFY(enter.isAccepted());
        VerifyOneRow(4);
        const QPoint next = list()->rowRect(6).center();
        QDragMoveEvent move(next, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
        VerifyOneRow(6);
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(viewport, &leave);
        VerifyOneRow(1);
    }

    // Several files onto empty slots: one question with the plan, Yes by default (nothing is
    // replaced), then the slots written.
    void dropOfSeveralFilesOntoEmptySlots()
    {
        const QStringList files{WriteScratch("Take 10.wav", NativeMonoWav(PatternBytes(300, 1))),
                                WriteScratch("Take 2.wav", NativeMonoWav(PatternBytes(300, 2)))};
        TestPrompts().m_answers.push_back(PromptAnswer::Yes);
        QVERIFY(w().DropOnSongRow(1, files));
        QCOMPARE(TestPrompts().m_questions.size(), 1);
        const SPromptQuestion &q = TestPrompts().m_questions[0];
        QCOMPARE(q.text, QString::fromUtf8("Import 2 files into the pedal?\n\n"
                                           "Take 2.wav \u2192 Song 002\n"
                                           "Take 10.wav \u2192 Song 003"));
        QCOMPARE(q.defaultButton, PromptDefault::Yes);
        QCOMPARE(TestPrompts().m_messages,
                 QStringList{"Successful !\nWritten: Song 002, Song 003"});
        VerifyOneRow(1);
        // Declined: nothing written.
        TestPrompts().clear();
        const QByteArray before = Song(1);
        QVERIFY(w().DropOnSongRow(1, files));
        QCOMPARE(TestPrompts().m_questions.size(), 1);
        QCOMPARE(TestPrompts().m_questions[0].icon, PromptIcon::Warning);
        QCOMPARE(Song(1), before);
        QVERIFY(TestPrompts().m_messages.isEmpty());
    }

    // The window's boxes are centred on the window; a destroying question is a warning.
    void boxesBelongToTheWindow_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("message") << 0;
        QTest::newRow("delete question") << 1;
        QTest::newRow("overwrite question") << 2;
    }
    void boxesBelongToTheWindow()
    {
        QFETCH(int, kind);
        CWidgetPrompts boxes;
        boxes.setWindow(m_window.get());
        QWidget *parent = nullptr;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        CPopupWatch watch(
            [&](QWidget *shown)
            {
                parent = shown->parentWidget();
                if (auto *box = qobject_cast<QMessageBox *>(shown))
                    icon = box->icon();
            });
        if (kind == 0)
            boxes.showInformation("Successful !"); // a result, not a failure
        else
            boxes.ask(kind == 1 ? DeleteQuestion("Song 001 -- (1.00  MB)")
                                : OverwriteQuestion("Song 001 -- (1.00  MB)"));
        QCOMPARE(watch.m_seen, 1);
        QCOMPARE(parent, static_cast<QWidget *>(m_window.get()));
        QCOMPARE(icon, kind == 0 ? QMessageBox::Information : QMessageBox::Warning);
    }

    // A web list that never came (the server did not answer) says so.
    void unreachableUpdateServer()
    {
        w().LoadWebFirmwareList();
        QTRY_VERIFY_WITH_TIMEOUT(w().m_pListFetch == nullptr, 10000);
        w().ui.m_btnSelLocal->setChecked(false);
        w().RefreshFirmwareSource();
        w().OnUpdateFirmware();
        QCOMPARE(TestPrompts().m_messages.size(), 1);
        QVERIFY2(TestPrompts().m_messages[0].startsWith("The update server could not be reached: "),
                 qPrintable(TestPrompts().m_messages[0]));
    }
};

PENDREL_UI_TEST_MAIN(TestWindowKeyboard)
#include "test_window_keyboard.moc"
