// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// The song list of the main window: rows, icons, the selected row and the buttons that
// follow it, and a failed load.
#include "support/MidiBackendGuard.h"
#include "support/SongFixtures.h"
#include "support/ui/TestPedalWindow.h"
#include "support/ui/UiTestSupport.h"

#include "device/MidiBackend.h"
#include "ui/PendrelQT.h"

#include <QPushButton>
#include <optional>

namespace
{
constexpr unsigned kM = 160;
}

// Runs one main window, made once in initTestCase, against a simulated pedal that each test
// replaces through plug(). A test lays records into the pedal's flash, calls LoadSongInfo and then
// compares the rows, icons, buttons and recorded prompts. The window and its rows live on from
// test to test, so a test that needs an empty list clears it first, while init() empties the
// prompts.
class TestSongList : public QObject
{
    Q_OBJECT

    CSimMidiBackend m_backend;
    std::optional<CMidiBackendGuard> m_backendGuard;
    std::unique_ptr<PendrelQT> m_window;
    // Kept here after it is plugged in, so that tests can still write its flash and read its log.
    std::shared_ptr<CPedalSimulator> m_pedal;

    // Plugs in a fresh pedal of `model` and connects the window's transport to it.
    void plug(quint32 model)
    {
        m_pedal = std::make_shared<CPedalSimulator>(model);
        m_backend.plug(m_pedal);
        // The port may still be connected to the pedal of the test before, so it is closed first;
        // the model check then proves that the new one answers.
        m_window->m_pUSBPort->close();
        QVERIFY(m_window->m_pUSBPort->connect(0));
        QCOMPARE(m_window->m_pUSBPort->identity().modelId, model);
    }
    void storeFatPage(unsigned slot, unsigned page, const QByteArray &bytes)
    {
        // The address comes from the layout of model 10002 whichever pedal is plugged in, so call
        // this only after plug(10002).
        StoreFlash(*m_pedal, FixtureLayout(10002).fatPageAddress(slot, page), bytes);
    }
    QStringList rowTexts() const
    {
        QStringList texts;
        for (int i = 0; i < m_window->ui.m_lstSong->count(); ++i)
            texts << m_window->ui.m_lstSong->rowText(i);
        return texts;
    }
    Ui::PendrelQTClass &ui() { return m_window->ui; }

private slots:
    void initTestCase()
    {
        m_backendGuard.emplace(&m_backend);
        m_window = std::make_unique<CPedalWindow>();
        // rows() tells the two icons apart by cache key; with equal keys its check would prove
        // nothing.
        QVERIFY(m_window->m_iconSong.cacheKey() != m_window->m_iconNoSong.cacheKey());
    }
    void cleanupTestCase()
    {
        // The window goes before the guard, the reverse of the order in which they were set up.
        m_window.reset();
        m_backendGuard.reset();
    }
    void init() { TestPrompts().clear(); }

    void rows_data()
    {
        QTest::addColumn<quint32>("model");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("song");
        QTest::newRow("TEMPO BOX, song in slot 1") << 10002u << 30 << true;
        QTest::newRow("TEMPO BOX, empty") << 10002u << 30 << false;
        QTest::newRow("SMALL CYCLE, song") << 10003u << 1 << true;
        QTest::newRow("TAPE DECK, empty") << 10004u << 1 << false;
        QTest::newRow("POCKET UNIT, song") << 10005u << 1 << true;
        QTest::newRow("DUAL CYCLER, song") << 10006u << 1 << true;
    }
    void rows()
    {
        QFETCH(quint32, model);
        QFETCH(int, rows);
        QFETCH(bool, song);
        plug(model);
        const SFixtureLayout l = FixtureLayout(model);
        // A song of 1048576 bytes or a little more: whole frames.
        const unsigned frames = (1048576 + l.frame - 1) / l.frame;
        // Layouts with FAT pages take the song as a FAT page, the others as a loop record.
        if (song && l.fatPages)
            StoreFlash(*m_pedal, l.fatPageAddress(0, 0), FatPageBytes(frames, {1, 2, 3, 4, 5}, kM));
        else if (song)
        {
            // The record holds the place of the last frame, not a count, so f counts from 0 and is
            // split into block (64 pages each), page and frame. With frames of 186 bytes, 11 to a
            // page, the song has 5638 frames: f = 5637 gives block 8, page 0, frame 5.
            const unsigned f = frames - 1, perPage = l.pageData / l.frame;
            // Exactly the chain entries the length needs: more would make the record torn.
            QVector<quint16> chain;
            // Rounded up to whole blocks: 5638 frames of 186 bytes are 1048668 bytes, which at
            // 130944 bytes a block need 9 entries, 1 to 9.
            for (unsigned b = 0; b < (frames * l.frame + l.bytesPerBlock() - 1) / l.bytesPerBlock();
                 ++b)
                chain << quint16(b + 1);
            StoreFlash(*m_pedal, l.fatPageAddress(0, 0),
                       LoopRecordBytes(quint16(f / (64 * perPage)),
                                       quint8(f % (64 * perPage) / perPage), quint8(f % perPage),
                                       chain));
        }
        // Rows left by the previous model must not pass for rows of this load.
        ui().m_lstSong->clear();
        m_window->LoadSongInfo();
        QVERIFY(TestPrompts().m_messages.isEmpty());

        QStringList expected;
        expected << (song ? "Song 001 -- (1.00  MB)" : "Song 001 -- (Empty)");
        for (int i = 2; i <= rows; ++i)
            expected << QString::asprintf("Song %03d -- (Empty)", i);
        QCOMPARE(rowTexts(), expected);
        // QIcon has no equality operator, but copies of an icon share its cache key.
        for (int i = 0; i < rows; ++i)
            QCOMPARE(ui().m_lstSong->model()
                         ->index(i, 0)
                         .data(Qt::DecorationRole)
                         .value<QIcon>()
                         .cacheKey(),
                     (song && i == 0 ? m_window->m_iconSong : m_window->m_iconNoSong).cacheKey());

        // Row 0 is selected and the buttons follow slot 1.
        QVERIFY(ui().m_lstSong->isRowSelected(0));
        QCOMPARE(m_window->m_nCurSongRow, 0);
        // Upload and delete need a song in the slot; download only needs a selected row.
        QCOMPARE(ui().m_btnUpload->isEnabled(), song);
        QCOMPARE(ui().m_btnDelete->isEnabled(), song);
        QVERIFY(ui().m_btnDownload->isEnabled());
    }

    void buttonsFollowTheRow()
    {
        plug(10002);
        storeFatPage(0, 0, FatPageBytes(10, {1}, kM));
        storeFatPage(2, 0, FatPageBytes(10, {2}, kM));
        m_window->LoadSongInfo();
        QCOMPARE(ui().m_lstSong->count(), 30);
        // Noted before any row changes and compared at the end, so the test does not depend on
        // what state the button starts in.
        const bool firmwareOpen = ui().m_btnOpen->isEnabled();
        // Empty and filled slots alternate, so the buttons must go off, on, off and on again.
        for (int row : {1, 2, 29, 0})
        {
            ui().m_lstSong->setCurrentRow(row);
            QCOMPARE(m_window->m_nCurSongRow, row);
            const bool song = row == 0 || row == 2;
            QCOMPARE(ui().m_btnUpload->isEnabled(), song);
            QCOMPARE(ui().m_btnDelete->isEnabled(), song);
            QVERIFY(ui().m_btnDownload->isEnabled());
        }
        // No row: nothing to export, delete or import into.
        ui().m_lstSong->setCurrentRow(-1);
        QCOMPARE(m_window->m_nCurSongRow, -1);
        QVERIFY(!ui().m_btnUpload->isEnabled());
        QVERIFY(!ui().m_btnDelete->isEnabled());
        QVERIFY(!ui().m_btnDownload->isEnabled());
        // The firmware tab is not the song list's business.
        QCOMPARE(ui().m_btnOpen->isEnabled(), firmwareOpen);

        // FillSongList keeps the row it is given.
        m_window->FillSongList(2);
        // No row was selected before the call, so row 2 can only come from the argument.
        QVERIFY(ui().m_lstSong->isRowSelected(2));
        QCOMPARE(m_window->m_nCurSongRow, 2);
        QVERIFY(ui().m_btnUpload->isEnabled());
    }

    void damagedSlotBlocksNoOther()
    {
        plug(10002);
        storeFatPage(0, 0, FatPageBytes(5462, {1, 2, 3, 4, 5}, kM));
        m_window->LoadSongInfo();
        // The rows before the damage are the expectation; only entry 5 is replaced below, so a
        // change in any other row fails the test.
        QStringList expected = rowTexts();
        QCOMPARE(expected.size(), 30);
        QByteArray damaged = FatPageBytes(10, {7}, kM);
        // One flipped bit makes an otherwise valid page damaged. It is the only record stored for
        // slot 6, which is row 5.
        damaged[5] = char(damaged[5] ^ 1);
        storeFatPage(5, 0, damaged);
        // Drops anything the first load asked, so that the one question counted below belongs to
        // the second.
        TestPrompts().clear();
        m_window->LoadSongInfo(); // the repair question is answered No
        expected[5] = "Song 006 -- (Damaged)";
        QCOMPARE(rowTexts(), expected);
        QVERIFY(TestPrompts().m_messages.isEmpty());
        QCOMPARE(TestPrompts().m_questions.size(), 1);
        QCOMPARE(TestPrompts().m_questions[0].text,
                 QString("Song 006 on the pedal is damaged. Repair it now? Its last intact record "
                         "is written back."));
        QCOMPARE(TestPrompts().m_questions[0].defaultButton, PromptDefault::Yes);
        // The damaged row can be deleted, not exported.
        ui().m_lstSong->setCurrentRow(5);
        QVERIFY(ui().m_btnDelete->isEnabled());
        QVERIFY(!ui().m_btnUpload->isEnabled());
    }

    void modelWithoutSongs()
    {
        plug(10001); // ZR-07
        // Starting from no rows, a count of 0 shows that the load added none.
        ui().m_lstSong->clear();
        m_window->LoadSongInfo();
        QCOMPARE(ui().m_lstSong->count(), 0);
        QVERIFY(TestPrompts().m_messages.isEmpty());
    }

    void closedTransportLeavesTheList()
    {
        plug(10003);
        m_window->LoadSongInfo();
        QCOMPARE(ui().m_lstSong->count(), 1);
        m_window->m_pUSBPort->close();
        // Cleared after the close, so an empty log proves that the second load sent the pedal
        // nothing.
        m_pedal->clearLog();
        m_window->LoadSongInfo();
        QCOMPARE(ui().m_lstSong->count(), 1);
        QVERIFY(m_pedal->log().empty());
        QVERIFY(TestPrompts().m_messages.isEmpty());
    }
};

PENDREL_UI_TEST_MAIN(TestSongList)
#include "test_song_list.moc"
