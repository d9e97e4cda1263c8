// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// The window keeps a copy before an overwrite or delete and puts it back from "Recently
// deleted...", against a simulated TEMPO BOX with scripted prompts.
#include "support/SongFixtures.h"
#include "support/WaveFixtures.h"
#include "support/ui/UiTestSupport.h"
#include "support/ui/WindowSongs.h"

#include "base/CommonServices.h"
#include "library/SafetyCopies.h"
#include "songs/SongCommands.h"
#include "ui/PendrelQT.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>

#include <memory>

using namespace WaveFixture;

namespace
{
constexpr quint32 kTempoBox = 10002;

// Watches the bar while a command runs.
class CBarWatch : public QObject
{
public:
    explicit CBarWatch(QProgressBar *bar, QLabel *status = nullptr) : m_pBar(bar), m_pStatus(status)
    {
        bar->installEventFilter(this);
    }
    QStringList m_formats;
    QStringList m_statuses; // the status line while the bar showed

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint || event->type() == QEvent::UpdateRequest ||
            event->type() == QEvent::Show)
            if (m_formats.isEmpty() || m_formats.last() != m_pBar->format())
                m_formats << m_pBar->format();
        if (m_pStatus && m_pBar->isVisible() &&
            (m_statuses.isEmpty() || m_statuses.last() != m_pStatus->text()))
            m_statuses << m_pStatus->text();
        return false;
    }

private:
    QProgressBar *m_pBar;
    QLabel *m_pStatus;
};
} // namespace

class TestSongSafetyCopyWindow : public QObject
{
    Q_OBJECT

    CSimMidiBackend m_backend;
    std::shared_ptr<CPedalSimulator> m_pedal;
    std::unique_ptr<PendrelQT> m_window;
    QString m_trash;

    PendrelQT &w() { return *m_window; }

    void PutSong(unsigned slot, const QByteArray &bytes)
    {
        QVERIFY(PutWindowSong(w(), slot, bytes));
    }
    QByteArray Song(unsigned slot) { return WindowSong(w(), slot); }
    void Select(int row) { SelectWindowRow(w(), row); }

    QStringList DialogRows()
    {
        QStringList rows;
        for (int i = 0; i < w().m_lstSafetyCopies->count(); ++i)
            rows << w().m_lstSafetyCopies->item(i)->text();
        return rows;
    }

    QDialog *Dialog() { return w().findChild<QDialog *>("m_dlgRecentlyDeleted"); }

private slots:
    void initTestCase()
    {
        m_window = StartTestWindow(m_backend);
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_trash = CSafetyCopies().dir();
    }
    void cleanupTestCase() { m_window.reset(); }

    void init()
    {
        m_pedal = PlugFreshPedal(m_backend, w(), kTempoBox);
        QVERIFY(m_pedal);
        QCOMPARE(m_window->ui.m_lstSong->count(), 30);
        QDir(m_trash).removeRecursively();
        QDir().mkpath(m_trash);
        SetSafetyCopiesEnabled(true);
        TestPrompts().clear();
    }

    // Overwrite slot 5 and delete slot 6 through the window's commands, then put both back
    // through the dialog: the slots hold the original bytes.
    void overwriteDeleteAndPutBack()
    {
        const QByteArray a = PatternBytes(4032 * 70, 1); // more than one block
        const QByteArray c = PatternBytes(4032 * 3, 3);
        PutSong(4, a);
        PutSong(5, c);
        const QString rowA = w().ui.m_lstSong->rowText(4);
        const QString rowC = w().ui.m_lstSong->rowText(5);
        const QString b =
            WriteScratch("b.wav", SimpleWav(1, 1, 46875, 24, PatternBytes(3 * 2000, 2)));

        Select(4);
        TestPrompts().m_answers = {PromptAnswer::Yes};
        TestPrompts().m_fileNames = {b};
        CBarWatch watch(w().ui.progressBar, w().ui.m_labelStatus);
        w().OnDownloadSong();
        QVERIFY(watch.m_formats.join('|').contains("Keeping a copy... "));
        QCOMPARE(TestPrompts().m_messages, QStringList{"Successful !"});
        // Said once, in the status line, while the command runs; gone when it has ended.
        QVERIFY2(watch.m_statuses.join('|').contains("as long as an export"),
                 qPrintable(watch.m_statuses.join('|')));
        QVERIFY2(!w().ui.m_labelStatus->text().contains("as long as an export"),
                 qPrintable(w().ui.m_labelStatus->text()));

        Select(5);
        TestPrompts().clear();
        TestPrompts().m_answers = {PromptAnswer::Yes};
        w().OnDeleteSong();
        QVERIFY(TestPrompts().m_messages.isEmpty());
        QCOMPARE(w().ui.m_lstSong->rowText(5), QString("Song 006 -- (Empty)"));
        QCOMPARE(w().m_nOpState, int(OpIdle));
        QVERIFY(w().ui.progressBar->isHidden());

        w().m_actRecentlyDeleted->trigger();
        QVERIFY(Dialog() && Dialog()->isVisible());
        const QStringList rows = DialogRows();
        QCOMPARE(rows.size(), 2);
        QVERIFY2(rows[0].startsWith(rowC + "  "), qPrintable(rows[0])); // newest first
        QVERIFY2(rows[1].startsWith(rowA + "  "), qPrintable(rows[1]));
        QVERIFY(rows[1].endsWith("TEMPO BOX"));

        // C back into its empty slot: the slot it came from is proposed, nothing is asked.
        w().m_lstSafetyCopies->setCurrentRow(0);
        QCOMPARE(w().m_comPutBackSlot->currentIndex(), 5);
        TestPrompts().clear();
        w().m_btnPutBack->click();
        QVERIFY(TestPrompts().m_questions.isEmpty());
        QCOMPARE(TestPrompts().m_messages, QStringList{"Successful !"});
        QCOMPARE(Song(5), c);
        // The slot put back into is the row highlighted and the one the commands act on.
        QCOMPARE(w().ui.m_lstSong->currentRow(), 5);
        QCOMPARE(w().m_nCurSongRow, 5);
        QCOMPARE(w().ui.m_lstSong->selectedRows().size(), 1);
        QVERIFY(w().ui.m_lstSong->isRowSelected(5));

        // A over B: the overwrite question, answered No, changes nothing.
        w().m_lstSafetyCopies->setCurrentRow(1);
        QCOMPARE(w().m_comPutBackSlot->currentIndex(), 4);
        const QByteArray songB = Song(4);
        TestPrompts().clear();
        TestPrompts().m_answers = {PromptAnswer::No};
        w().m_btnPutBack->click();
        QCOMPARE(TestPrompts().m_questions.size(), 1);
        QCOMPARE(TestPrompts().m_questions.first().title, QString("Overwrite warning"));
        QCOMPARE(Song(4), songB);
        QCOMPARE(DialogRows().size(), 2);

        TestPrompts().clear();
        TestPrompts().m_answers = {PromptAnswer::Yes};
        w().m_btnPutBack->click();
        QCOMPARE(TestPrompts().m_messages, QStringList{"Successful !"});
        QCOMPARE(Song(4), a);
        QCOMPARE(w().ui.m_lstSong->rowText(4), rowA);
        // B was kept before A went back over it.
        QCOMPARE(DialogRows().size(), 3);

        // Saved as a 48000 Hz WAV file.
        w().m_lstSafetyCopies->setCurrentRow(2);
        const QString saved = TestDir() + "/files/saved.wav";
        TestPrompts().clear();
        TestPrompts().m_fileNames = {saved};
        w().m_btnSaveCopyAs->click();
        QCOMPARE(TestPrompts().m_messages, QStringList{"Successful !"});
        QCOMPARE(ReadLe32(FileBytes(saved), 24), 48000u);
        Dialog()->close();
    }

    // A song recorded into the chosen slot since the window's last reload: the put-back asks
    // about it, as an import does, and a No keeps it.
    void putBackAsksAboutTheSlotAsItIsNow()
    {
        const QByteArray a = PatternBytes(4032 * 3, 1);
        PutSong(4, a);
        Select(4);
        TestPrompts().m_answers = {PromptAnswer::Yes};
        w().OnDeleteSong();
        QCOMPARE(w().ui.m_lstSong->rowText(4), QString("Song 005 -- (Empty)"));

        // Behind the window's back: the pedal records into slot 5, the window's list still
        // shows it empty.
        const QByteArray recorded = PatternBytes(4032 * 2, 7);
        QCOMPARE(
            w().m_songStore.write_song(4, recorded.constData(), unsigned(recorded.size()), nullptr),
            0);
        w().m_songStore.song(4)->clear_song_info();

        w().m_actRecentlyDeleted->trigger();
        w().m_lstSafetyCopies->setCurrentRow(0);
        QCOMPARE(w().m_comPutBackSlot->currentIndex(), 4);
        TestPrompts().clear();
        TestPrompts().m_answers = {PromptAnswer::No};
        w().m_btnPutBack->click();
        QCOMPARE(TestPrompts().m_questions.size(), 1);
        QCOMPARE(TestPrompts().m_questions.first().title, QString("Overwrite warning"));
        QCOMPARE(Song(4), recorded);
        Dialog()->close();
    }

    // The pedal stops answering while the copy is read: the window says so, ends the
    // operation, and the slot keeps its song; no copy is listed.
    void copyFailsInTheWindow()
    {
        const QByteArray a = PatternBytes(4032 * 70, 1);
        PutSong(4, a);
        const QString rowA = w().ui.m_lstSong->rowText(4);
        Select(4);
        // The delete reads the song list afresh twice (before its question and before its
        // change); the reads after that, the copy's, go unanswered.
        m_pedal->clearLog();
        w().m_songStore.reload();
        const unsigned reloadOps = unsigned(m_pedal->flashLog().size());
        m_pedal->clearLog();
        m_pedal->addFault(
            {SimFault::NoReply, SimWhen::FlashOp, SimExchange::Any, 2 * reloadOps + 1});
        TestPrompts().m_answers = {PromptAnswer::Yes};
        w().OnDeleteSong();
        m_pedal->clearFaults();
        QCOMPARE(TestPrompts().m_messages,
                 QStringList{"Could not keep a copy of '" + rowA + "'; nothing was changed."});
        QCOMPARE(w().m_nOpState, int(OpIdle));
        for (const SSimOp &op : m_pedal->flashLog())
            QVERIFY(op.kind != SimExchange::Erase && op.kind != SimExchange::Write);
        QVERIFY(CSafetyCopies().list().isEmpty());
        QCOMPARE(Song(4), a);
    }

    // "Keep safety copies" is the setting, both ways.
    void keepSafetyCopiesItem()
    {
        QAction *item = w().m_actKeepSafetyCopies;
        QVERIFY(item->isCheckable());
        QVERIFY(item->isChecked());
        // Turning them off asks first, with what it means; No keeps them.
        TestPrompts().m_answers = {PromptAnswer::No};
        item->trigger();
        QVERIFY(item->isChecked());
        QVERIFY(SafetyCopiesEnabled());
        QCOMPARE(TestPrompts().m_questions.size(), 1);
        QVERIFY(TestPrompts().m_questions[0].text.contains("gone for good"));
        QCOMPARE(TestPrompts().m_questions[0].icon, PromptIcon::Warning);
        QCOMPARE(TestPrompts().m_questions[0].defaultButton, PromptDefault::No);
        TestPrompts().m_answers = {PromptAnswer::Yes};
        item->trigger();
        QVERIFY(!item->isChecked());
        QVERIFY(!SafetyCopiesEnabled());
        // Turning them on asks nothing.
        TestPrompts().clear();
        item->trigger();
        QVERIFY(SafetyCopiesEnabled());
        QVERIFY(TestPrompts().m_questions.isEmpty());
        TestPrompts().m_answers = {PromptAnswer::Yes};
        item->trigger();
        QVERIFY(!SafetyCopiesEnabled());
        QCOMPARE(TestPrompts().m_questions.size(), 1);
        PutSong(4, PatternBytes(4032, 1));
        Select(4);
        TestPrompts().m_answers = {PromptAnswer::Yes};
        w().OnDeleteSong();
        QVERIFY(CSafetyCopies().list().isEmpty());
        SetSafetyCopiesEnabled(true);
        emit w().m_menuSong->aboutToShow();
        QVERIFY(item->isChecked());
    }
};

PENDREL_UI_TEST_MAIN(TestSongSafetyCopyWindow)
#include "test_song_safety_copy_window.moc"
