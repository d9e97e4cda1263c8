// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// The song list's context menu, keyboard, double-click and drag and drop, against a
// simulated TEMPO BOX with scripted prompts.
#include "support/PackageBuilder.h"
#include "support/SongFixtures.h"
#include "support/WaveFixtures.h"
#include "support/ui/UiTestSupport.h"
#include "support/ui/WindowSongs.h"

#include "audio/AudioDecoder.h"
#include "audio/CWave.h"
#include "audio/HighQualityConverter.h"
#include "base/CommonServices.h"
#include "songs/SongCommands.h"
#include "ui/PendrelQT.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QUrl>

#include <memory>

using namespace WaveFixture;

namespace
{
// Model id that init() plugs the simulated pedal in with before each test.
constexpr quint32 kTempoBox = 10002;

// A file in the pedal's own format (46875 Hz, 24-bit mono), as the export writes it.
QByteArray NativeMonoWav(const QByteArray &samples)
{
    // The samples need no conversion, so after an import the slot holds exactly these bytes and a
    // test can compare Song() with the pattern it wrote.
    return Riff(Chunk("fmt ", Fmt16(1, 1, 46875, 24) + Le16(18)) + Chunk("data", samples, false));
}

} // namespace

// One window and one MIDI backend serve all tests, while init() plugs in a fresh pedal and clears
// the prompts for each. A test queues file names and answers in TestPrompts() before it acts,
// since the command takes them while it runs. It then checks the prompts that were shown, the
// bytes in the slots and the state of the window. Settings or menu items that a test changes
// outlive it and have to be put back.
class TestSongMenu : public QObject
{
    Q_OBJECT

    CSimMidiBackend m_backend;
    std::shared_ptr<CPedalSimulator> m_pedal;
    // Built in initTestCase() and freed in cleanupTestCase(); w() dereferences it and is valid
    // only between the two.
    std::unique_ptr<PendrelQT> m_window;

    PendrelQT &w() { return *m_window; }

    // Slots and rows count from 0 throughout these tests, while the texts on screen count from 1:
    // slot 3 is "Song 004".
    void PutSong(unsigned slot, const QByteArray &bytes)
    {
        QVERIFY(PutWindowSong(w(), slot, bytes));
    }
    // An empty slot gives an empty array, which is how the tests check that a song is gone or was
    // never written.
    QByteArray Song(unsigned slot) { return WindowSong(w(), slot); }
    void Select(int row) { SelectWindowRow(w(), row); }

    // Whether the list takes `paths` dragged onto `row`.
    bool DragEnterAccepted(int row, const QStringList &paths, QMimeData &mime)
    {
        QList<QUrl> urls;
        for (const QString &p : paths)
            urls << QUrl::fromLocalFile(p);
        mime.setUrls(urls);
        // The events go to the viewport, so the point has to be in the viewport's coordinates, as
        // the row's rectangle is.
        const QPoint at = w().ui.m_lstSong->rowRect(row).center();
        // The event keeps only a pointer to the mime data, so the caller owns it and must keep it
        // alive until the event has been delivered.
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w().ui.m_lstSong->viewport(), &enter);
        return enter.isAccepted();
    }

    void Drop(int row, const QStringList &paths)
    {
        auto *mime = new QMimeData;
        // The drag has to be accepted on this row first, since in a real drag a refused enter
        // never leads to a drop.
        QVERIFY(DragEnterAccepted(row, paths, *mime));
        QWidget *viewport = w().ui.m_lstSong->viewport();
        const QPoint at = w().ui.m_lstSong->rowRect(row).center();
        QDropEvent drop(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        // sendEvent() returns once the handlers have run. The tests check slots and prompts right
        // after Drop() without waiting, so they rely on the import or restore finishing inside
        // this call.
        QCoreApplication::sendEvent(viewport, &drop);
        QVERIFY(drop.isAccepted());
        delete mime;
    }

    QStringList MenuTexts() const
    {
        QStringList texts;
        // Gives the menu as the user sees it: hidden actions are left out, separators become "--",
        // and the ampersands of the shortcuts stay in the text.
        for (QAction *a : m_window->m_menuSong->actions())
            if (a->isVisible())
                texts << (a->isSeparator() ? QString("--") : a->text());
        return texts;
    }

private slots:
    void initTestCase()
    {
        // Their songs are full-scale patterns, which the high-quality filter clips: these
        // tests are about the commands, at the standard conversion.
        StoreConversionQuality(ConversionQuality::Standard);
        // Comes after the setting is stored, so whatever the window reads at its start is already
        // the standard quality.
        m_window = StartTestWindow(m_backend);
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void cleanupTestCase() { m_window.reset(); }

    // Qt Test runs this before every test function and again before each data row, so no row sees
    // the songs or prompts of the one before.
    void init()
    {
        m_pedal = PlugFreshPedal(m_backend, w(), kTempoBox);
        QVERIFY(m_pedal);
        // An empty pedal still shows a row for each of its 30 slots, so a row number can stand for
        // a slot number.
        QCOMPARE(m_window->ui.m_lstSong->count(), 30);
        // Cleared after the pedal is plugged in, so that a prompt shown while connecting would not
        // count towards the test.
        TestPrompts().clear();
        // Without this, a file left by an earlier test could satisfy a check that an export or
        // backup exists.
        QDir(TestDir() + "/files").removeRecursively();
    }

    void menuHoldsTheCommands()
    {
        // The list is in parentheses because the preprocessor would otherwise take its commas as
        // separators between macro arguments.
        QCOMPARE(MenuTexts(), (QStringList{"&Export...", "&Import...", "&Delete", "&Play",
                                           "Re&name...", "Re&ad", "--", "&Back up all songs...",
                                           "&Restore from backup...", "Recentl&y deleted...", "--",
                                           "&High-quality conversion", "&Keep safety copies"}));
        // Others add their items to a section; the layout of the rest stays.
        auto *option = new QAction("An option", m_window.get());
        auto *command = new QAction("Another command", m_window.get());
        // The Options item is added before the Song item, yet the Song item must come out higher
        // in the menu: the section decides the place, not the order of the calls.
        w().AddSongMenuAction(PendrelQT::SongMenuSection::Options, option);
        w().AddSongMenuAction(PendrelQT::SongMenuSection::Song, command);
        QCOMPARE(MenuTexts(),
                 (QStringList{"&Export...", "&Import...", "&Delete", "&Play", "Re&name...", "Re&ad",
                              "Another command", "--", "&Back up all songs...",
                              "&Restore from backup...", "Recentl&y deleted...", "--",
                              "&High-quality conversion", "&Keep safety copies", "An option"}));
        // Deleting an action also takes it out of the menu, so later tests get the usual items
        // back.
        delete option;
        delete command;
    }

    void menuFollowsTheRow()
    {
        PutSong(1, PatternBytes(3072, 1));
        Select(0);
        // Called by hand because the menu is never opened here.
        w().UpdateSongMenu();
        QVERIFY(!w().m_actExportSong->isEnabled());
        QVERIFY(!w().m_actDeleteSong->isEnabled());
        QVERIFY(w().m_actImportSong->isEnabled());
        // A backup covers the whole pedal, so it stays available with an empty row selected,
        // unlike export and delete.
        QVERIFY(w().m_actBackupSongs->isEnabled());
        Select(1);
        w().UpdateSongMenu();
        QVERIFY(w().m_actExportSong->isEnabled());
        QVERIFY(w().m_actDeleteSong->isEnabled());
    }

    void menuActionsRunTheCommands()
    {
        // 3072 bytes are 1024 samples of 3 bytes. In MB that is about 0.003, so the row shows
        // "(0.00  MB)" although it holds a song.
        const QByteArray song = PatternBytes(3072, 2);
        const QString wav = WriteScratch("in.wav", NativeMonoWav(song));
        Select(3);
        // Answers the file dialog that the import opens. Slot 3 is empty, so no question about
        // overwriting follows, and the success message is the only one expected.
        TestPrompts().m_fileNames.push_back(wav);
        w().m_actImportSong->trigger();
        QCOMPARE(Song(3), song);
        QCOMPARE(TestPrompts().m_messages, QStringList{"Successful !"});

        TestPrompts().clear();
        const QString out = TestDir() + "/files/out.wav";
        TestPrompts().m_fileNames.push_back(out);
        w().m_actExportSong->trigger();
        QCOMPARE(TestPrompts().m_messages, QStringList{"Successful !"});
        QVERIFY(QFile::exists(out));

        TestPrompts().clear();
        // Deleting asks first, so the answer has to be in the queue before the action is
        // triggered.
        TestPrompts().m_answers.push_back(PromptAnswer::Yes);
        w().m_actDeleteSong->trigger();
        QCOMPARE(TestPrompts().m_questions.size(), 1);
        QCOMPARE(TestPrompts().m_questions[0].text,
                 QString("Continue to delete song 'Song 004 -- (0.00  MB)' ?"));
        QCOMPARE(Song(3), QByteArray());
    }

    void deleteKeyDeletesTheSelectedSong()
    {
        PutSong(2, PatternBytes(3072, 3));
        Select(2);
        w().ui.m_lstSong->setFocus();
        TestPrompts().m_answers.push_back(PromptAnswer::No);
        // The first press is answered with No, and the song must survive it byte for byte; the
        // second press then finds the same row still selected.
        QTest::keyClick(w().ui.m_lstSong, Qt::Key_Delete);
        QCOMPARE(TestPrompts().m_log,
                 QStringList{"ask: Continue to delete song 'Song 003 -- (0.00  MB)' ?"});
        QCOMPARE(Song(2), PatternBytes(3072, 3));
        TestPrompts().m_answers.push_back(PromptAnswer::Yes);
        QTest::keyClick(w().ui.m_lstSong, Qt::Key_Delete);
        QCOMPARE(Song(2), QByteArray());
        // The test does not refill the list itself, so the new text shows that the command
        // refreshed the row.
        QCOMPARE(w().ui.m_lstSong->rowText(2), QString("Song 003 -- (Empty)"));
    }

    void doubleClickExports()
    {
        PutSong(4, PatternBytes(3072, 4));
        const QString out = TestDir() + "/files/double.wav";
        // init() removed the folder, and nothing else in this test creates it before the export
        // writes there.
        QDir().mkpath(TestDir() + "/files");
        TestPrompts().m_fileNames.push_back(out);
        CSongTableView *list = w().ui.m_lstSong;
        // Brings the row into view, so that the point taken below lies inside the visible part of
        // the list.
        list->scrollTo(list->model()->index(4, 0));
        const QPoint at = list->rowRect(4).center();
        // A double-click follows a press on the same row, as a real one does.
        QTest::mousePress(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        // Comparing the whole log shows that the press, release and double-click together started
        // one export, not two.
        QCOMPARE(TestPrompts().m_log.join("|"), QString("save: Export song|message: Successful !"));
        QCOMPARE(TestPrompts().m_messages, QStringList{"Successful !"});
        // In a WAV file that starts with its format chunk, offset 24 holds the sample rate. The
        // pedal's own rate is 46875, so 48000 proves that the song was converted.
        QCOMPARE(ReadLe32(FileBytes(out), 24), 48000u); // the export, not a native copy
    }

    void dropOneFileAsksBeforeOverwriting()
    {
        PutSong(5, PatternBytes(3072, 5));
        // Twice the length of the song already in the slot and another pattern, so the old and the
        // new song cannot be mistaken for each other.
        const QByteArray song = PatternBytes(6144, 6);
        const QString wav = WriteScratch("one.wav", NativeMonoWav(song));
        TestPrompts().m_answers.push_back(PromptAnswer::No);
        Drop(5, {wav});
        QCOMPARE(TestPrompts().m_log,
                 QStringList{"ask: 'Song 006 -- (0.00  MB)' already exist, continue to "
                             "overwrite the song?"});
        QCOMPARE(Song(5), PatternBytes(3072, 5));

        TestPrompts().clear();
        TestPrompts().m_answers.push_back(PromptAnswer::Yes);
        Drop(5, {wav});
        QCOMPARE(Song(5), song);
        QCOMPARE(TestPrompts().m_messages, QStringList{"Successful !"});
        // The drop also moves the window's current row to the slot it wrote; the two checks after
        // this one show that the operation has ended.
        QCOMPARE(w().m_nCurSongRow, 5);
        QCOMPARE(w().m_nOpState, int(OpIdle));
        QVERIFY(w().ui.progressBar->isHidden());
    }

    // Several files fill the dropped slot and the empty ones after it, by file name, with
    // one question for the slot that holds a song.
    void dropSeveralFilesFillsEmptySlots()
    {
        PutSong(10, PatternBytes(3072, 10));
        PutSong(12, PatternBytes(3072, 12));
        // The lengths are 2, 3 and 5 times 192 bytes. The slots keep whole records of that size,
        // so nothing is cut off and the songs compare equal.
        const QByteArray a = PatternBytes(384, 20), b2 = PatternBytes(576, 21),
                         b10 = PatternBytes(960, 22);
        // Given out of order on purpose. Sorting has to treat the digits as a number, since a
        // plain text sort would put "b 10" before "b 2".
        const QStringList files{WriteScratch("b 10.wav", NativeMonoWav(b10)),
                                WriteScratch("a.wav", NativeMonoWav(a)),
                                WriteScratch("b 2.wav", NativeMonoWav(b2))};
        TestPrompts().m_answers.push_back(PromptAnswer::Yes);
        Drop(10, files);
        // One question with the whole plan; the song it replaces makes it a warning.
        QCOMPARE(TestPrompts().m_questions.size(), 1);
        const SPromptQuestion &q = TestPrompts().m_questions[0];
        // The first file takes slot 10 because it was dropped there, although that slot holds a
        // song. The others take empty slots only: 11 is free, 12 is occupied and skipped, 13 is
        // free. On screen these are Song 011, 012 and 014.
        QCOMPARE(q.text, QString::fromUtf8("Import 3 files into the pedal?\n\n"
                                           "a.wav \u2192 Song 011 (replaces 'Song 011 -- "
                                           "(0.00  MB)')\n"
                                           "b 2.wav \u2192 Song 012\n"
                                           "b 10.wav \u2192 Song 014"));
        QCOMPARE(q.icon, PromptIcon::Warning);
        QCOMPARE(q.defaultButton, PromptDefault::No);
        QCOMPARE(Song(10), a);
        QCOMPARE(Song(11), b2);
        // The occupied slot in between must keep its song.
        QCOMPARE(Song(12), PatternBytes(3072, 12));
        QCOMPARE(Song(13), b10);
        // The result names every slot written.
        QCOMPARE(TestPrompts().m_messages,
                 QStringList{"Successful !\nWritten: Song 011, Song 012, Song 014"});
        // With several slots written, the selection ends on the first of them, which is the row of
        // the drop.
        QCOMPARE(w().ui.m_lstSong->currentRow(), 10);
        QVERIFY(w().ui.m_lstSong->isRowSelected(10));
    }

    void dropOfTooManyFilesWritesNothing()
    {
        // Of the slots from 27 to the end, only 27 and 29 are now free, one too few for three
        // files.
        PutSong(28, PatternBytes(3072, 28));
        const QStringList files{WriteScratch("1.wav", NativeMonoWav(PatternBytes(300, 1))),
                                WriteScratch("2.wav", NativeMonoWav(PatternBytes(300, 2))),
                                WriteScratch("3.wav", NativeMonoWav(PatternBytes(300, 3)))};
        Drop(27, files);
        // The count is checked before anything is asked, so the user gets one message and no plan
        // to confirm.
        QCOMPARE(TestPrompts().m_questions.size(), 0);
        QCOMPARE(TestPrompts().m_messages.size(), 1);
        // Both free slots stay empty: the files that would have fitted are not imported either.
        QCOMPARE(Song(27), QByteArray());
        QCOMPARE(Song(29), QByteArray());
    }

    // The checkable item is the ConversionQuality setting: it shows it and sets it.
    void highQualityItemIsTheSetting()
    {
        QAction *item = w().findChild<QAction *>("m_actHighQuality");
        QVERIFY(item && item->isCheckable());
        // setChecked() emits no signal when the state stays the same. Going to true first makes
        // the step to false a real change, so the setting is written whatever the state was
        // before.
        item->setChecked(true);
        item->setChecked(false);
        QCOMPARE(ReadConfig("/Config/ConversionQuality"), QString("standard"));
        // Triggering a checkable action flips it, as a click in the menu does.
        item->trigger();
        QVERIFY(item->isChecked());
        QCOMPARE(ReadConfig("/Config/ConversionQuality"), QString("high"));
        // Changed elsewhere (pendrel-cli, the file): the menu shows it when it opens.
        WriteConfig("/Config/ConversionQuality", "standard");
        // Stands in for opening the menu, which is when the item reads the setting again. It also
        // leaves the item unchecked, as the later tests expect.
        emit w().m_menuSong->aboutToShow();
        QVERIFY(!item->isChecked());
    }

    // Audio files of the formats the import reads can be dropped; other files cannot.
    void dropTakesAudioFiles_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("FLAC") << QStringList{"a.flac"} << true;
        // Mixes upper and lower case, so the extension has to be matched without regard to case.
        QTest::newRow("formats") << QStringList{"a.MP3", "b.ogg", "c.opus", "d.aiff", "e.aif",
                                                "f.wav", "g.caf", "h.w64",  "i.aifc"}
                                 << true;
        QTest::newRow("text") << QStringList{"notes.txt"} << false;
        // One unsuitable file refuses the whole drag; the list does not pick out the files it
        // could import.
        QTest::newRow("one text among audio") << QStringList{"a.flac", "notes.txt"} << false;
    }
    void dropTakesAudioFiles()
    {
        QFETCH(QStringList, names);
        QFETCH(bool, accepted);
        QStringList paths;
        for (const QString &name : names)
            paths << WriteScratch(name, "x");
        QMimeData mime;
        // The files hold a single "x" and are not audio, so an accepted row shows that the drag is
        // judged by file name. Nothing is dropped, so no import runs.
        QCOMPARE(DragEnterAccepted(3, paths, mime), accepted);
    }

    // A FLAC file dropped with the item checked is imported at high quality.
    void droppedFlacAtHighQuality()
    {
        w().findChild<QAction *>("m_actHighQuality")->setChecked(true);
        const QString flac = QString(PENDREL_TEST_DATA_DIR) + "/audio/stereo16.flac";
        // Slot 2 is empty on the fresh pedal, so the import runs without a question and no answer
        // is queued.
        Drop(2, {flac});
        QCOMPARE(TestPrompts().m_messages, QStringList{"Successful !"});
        CWave expected;
        QVERIFY(LoadAudioFile(flac, expected));
        // Repeats the import's conversion on the same file: one channel at 46875 Hz and high
        // quality. The result replaces the wave that was loaded.
        QVERIFY(ConvertWave(expected, 1, 46875, ConversionQuality::High, nullptr));
        const QByteArray converted(reinterpret_cast<const char *>(expected.Data()),
                                   int(expected.DataSize()));
        // The FAT page layout keeps whole records of 192 bytes.
        const QByteArray stored = Song(2);
        // The integer division rounds down to whole records: 1000 bytes would give 5 * 192 = 960.
        // What is stored has to match the start of the converted data, with only the tail missing.
        QCOMPARE(stored.size(), converted.size() / 192 * 192);
        QVERIFY(converted.startsWith(stored));
        // The window and the setting are shared, and the other tests count on the standard
        // conversion.
        w().findChild<QAction *>("m_actHighQuality")->setChecked(false);
    }

    // Back up from the menu, lose a song, restore it from the menu.
    void backupAndRestoreFromTheMenu()
    {
        // Lengths that are multiples of 192, so each song reads back whole. The slots used are the
        // first, one in between and the last, so a range that is off by one at either end would
        // show.
        const QByteArray s1 = PatternBytes(3072, 31), s5 = PatternBytes(6144, 35),
                         s30 = PatternBytes(960, 60);
        PutSong(0, s1);
        PutSong(4, s5);
        PutSong(29, s30);
        const QString dir = TestDir() + "/files/backup";
        TestPrompts().m_fileNames.push_back(dir);
        w().m_actBackupSongs->trigger();
        QCOMPARE(TestPrompts().m_log, (QStringList{"folder: Back up all songs",
                                                   "message: Backed up 3 songs to '" +
                                                       QDir::toNativeSeparators(dir) + "'"}));
        QVERIFY(QFile::exists(dir + "/pendrel-backup.json"));
        QVERIFY(w().ui.progressBar->isHidden());
        // "%p%" is the default format of a QProgressBar, so any text shown during the backup has
        // been taken back.
        QCOMPARE(w().ui.progressBar->format(), QString("%p%"));

        // A second backup into the folder asks first; No changes nothing.
        TestPrompts().clear();
        // Kept to compare byte for byte, since a second backup that went ahead would write the
        // file anew.
        const QByteArray manifest = FileBytes(dir + "/pendrel-backup.json");
        TestPrompts().m_fileNames.push_back(dir);
        w().m_actBackupSongs->trigger();
        QCOMPARE(TestPrompts().m_questions.size(), 1);
        QVERIFY(TestPrompts().m_questions[0].text.endsWith("holds a backup already. Replace it?"));
        QCOMPARE(FileBytes(dir + "/pendrel-backup.json"), manifest);

        // Deletes in the store directly, past the window's command and its question. The store
        // then has to be reloaded and the list filled by hand, or the window would still show the
        // song.
        QCOMPARE(w().m_songStore.song(4)->delete_song(), 0);
        QCOMPARE(w().m_songStore.reload(), 0);
        w().FillSongList(0);
        TestPrompts().clear();
        TestPrompts().m_fileNames.push_back(dir);
        TestPrompts().m_answers.push_back(PromptAnswer::Yes);
        w().m_actRestoreSongs->trigger();
        QCOMPARE(TestPrompts().m_questions.size(), 1);
        // The plan covers all 30 slots: slot 5 differs from the backup, and the 29 unchanged ones
        // are the two songs still in place and the 27 slots that are empty on both sides.
        QCOMPARE(TestPrompts().m_questions[0].text,
                 QString("Slot 5: Song 005 -- (Empty) would be replaced by Song 005.wav\n"
                         "1 slot to write, 0 to delete, 29 unchanged\n\nRestore these songs?"));
        QCOMPARE(TestPrompts().m_questions[0].defaultButton, PromptDefault::No);
        QCOMPARE(TestPrompts().m_questions[0].icon, PromptIcon::Warning);
        QCOMPARE(TestPrompts().m_messages,
                 QStringList{"Restored 1 song, 29 slots unchanged, 0 failed. The songs written "
                             "were checked by the pedal's checksum of each block."});
        QCOMPARE(Song(0), s1);
        QCOMPARE(Song(4), s5);
        QCOMPARE(Song(29), s30);
        // 6144 bytes are about 0.006 MB, which rounds to 0.01.
        QCOMPARE(w().ui.m_lstSong->rowText(4), QString("Song 005 -- (0.01  MB)"));
        QCOMPARE(w().m_nOpState, int(OpIdle));
        QVERIFY(w().ui.m_lstSong->isEnabled());
    }

    // A backup folder dropped on the list offers its restore; No writes nothing.
    void dropOfABackupFolderOffersTheRestore()
    {
        PutSong(2, PatternBytes(3072, 40));
        const QString dir = TestDir() + "/files/dropped";
        TestPrompts().m_fileNames.push_back(dir);
        w().m_actBackupSongs->trigger();
        // The song is lost after the backup was made, so the restore has exactly one slot to
        // write.
        QCOMPARE(w().m_songStore.song(2)->delete_song(), 0);
        QCOMPARE(w().m_songStore.reload(), 0);
        w().FillSongList(0);
        TestPrompts().clear();
        m_pedal->clearLog();
        TestPrompts().m_answers.push_back(PromptAnswer::No);
        // The row of the drop does not matter for a folder: the manifest names the slots, so the
        // song comes back to slot 2 and not 7.
        Drop(7, {dir});
        QCOMPARE(TestPrompts().m_questions.size(), 1);
        QCOMPARE(TestPrompts().m_questions[0].title, QString("Restore from backup"));
        QCOMPARE(Song(2), QByteArray());

        TestPrompts().clear();
        // The same drop with Yes shows that the refusal before it left the backup usable.
        TestPrompts().m_answers.push_back(PromptAnswer::Yes);
        Drop(7, {dir});
        QCOMPARE(Song(2), PatternBytes(3072, 40));
    }

    // Before a firmware update of a pedal with songs: one offer to back them up, default Yes.
    void firmwareUpdateOffersABackup_data()
    {
        QTest::addColumn<bool>("songs");
        QTest::addColumn<QByteArray>("package"); // empty: a valid package with no items
        QTest::addColumn<int>("answer");         // PromptAnswer
        QTest::addColumn<bool>("backedUp");
        QTest::addColumn<QString>("message"); // the first one shown
        QTest::newRow("no songs") << false << QByteArray() << int(PromptAnswer::Yes) << false
                                  << "Successful!";
        QTest::newRow("declined") << true << QByteArray() << int(PromptAnswer::No) << false
                                  << "Successful!";
        QTest::newRow("accepted") << true << QByteArray() << int(PromptAnswer::Yes) << true
                                  << "Backed up 1 song to '";
        // A file that is no package says so before anything is asked.
        QTest::newRow("bogus file") << true << QByteArray("no package") << int(PromptAnswer::Yes)
                                    << false << "File Token Error";
        QTest::newRow("empty file")
            << true << QByteArray("") << int(PromptAnswer::Yes) << false << "";
    }
    void firmwareUpdateOffersABackup()
    {
        QFETCH(bool, songs);
        QFETCH(QByteArray, package);
        QFETCH(int, answer);
        QFETCH(bool, backedUp);
        QFETCH(QString, message);
        if (songs)
            PutSong(0, PatternBytes(3072, 50));
        const QString dir = TestDir() + "/files/before-update";
        QDir(dir).removeRecursively();
        // Null, not empty, marks the row as using a valid package, so a row can also hand over a
        // file of zero bytes.
        const bool valid = package.isNull();
        QDir().mkpath(TestDir() + "/files");
        const QString path = valid ? CPackageBuilder().write(TestDir() + "/files/empty-items.dat")
                                   : WriteScratch("not-a-package.dat", package);
        // Makes the local file the source of the update, so that the path set below is the one
        // used.
        w().ui.m_btnSelLocal->setChecked(true);
        w().ui.m_editPath->setText(path);
        TestPrompts().clear();
        // Both are queued for each row, even where no question or folder dialog is expected; the
        // checks below tell whether they were used.
        TestPrompts().m_answers.push_back(PromptAnswer(answer));
        TestPrompts().m_fileNames.push_back(dir);
        w().OnUpdateFirmware();
        const QStringList asked = TestPrompts().m_log.filter("ask: Back up the songs first?");
        // The offer needs both a song to lose and a file that is a real package.
        QCOMPARE(asked.size(), songs && valid ? 1 : 0);
        if (songs && valid)
        {
            const SPromptQuestion &q = TestPrompts().m_questions.first();
            QCOMPARE(q.title, QString("Firmware update"));
            // Yes is the default here, unlike the questions about overwriting and restoring,
            // because a backup changes nothing on the pedal.
            QCOMPARE(q.defaultButton, PromptDefault::Yes);
        }
        else if (!valid)
        {
            QCOMPARE(TestPrompts().m_questions.size(), 0);
            QCOMPARE(TestPrompts().m_messages.size(), 1);
        }
        // value(0) gives an empty string when there are no messages, so the check fails cleanly
        // and does not read past the end. Only the start is compared because the folder's path
        // follows in the "accepted" row, where the backup reports before the update does.
        QVERIFY2(TestPrompts().m_messages.value(0).startsWith(message),
                 qPrintable(TestPrompts().m_messages.join('|')));
        QCOMPARE(QFile::exists(dir + "/pendrel-backup.json"), backedUp);
        QCOMPARE(w().m_nOpState, int(OpIdle));
        // Puts the source, its display and the page of the shared window back for the next row.
        w().ui.m_btnSelLocal->setChecked(false);
        w().RefreshFirmwareSource();
        w().ui.propSheet->setCurrentIndex(0);
    }
};

// The class carries Q_OBJECT inside a .cpp file, so its moc output has to be included after it, as
// the next line does.
PENDREL_UI_TEST_MAIN(TestSongMenu)
#include "test_song_menu.moc"
