// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// Hearing, naming and drawing songs in the window, against a simulated TEMPO BOX, the sound
// going to a recording sink behind the window's seam.
#include "support/SongFixtures.h"
#include "support/WaveFixtures.h"
#include "support/ui/UiTestSupport.h"
#include "support/ui/WindowSongs.h"

#include "base/CommonServices.h"
#include "library/SafetyCopies.h"
#include "library/SongLibrary.h"
#include "songs/KnownSongs.h"
#include "songs/SongCommands.h"
#include "ui/PendrelQT.h"

#include <QAction>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTimer>

#include <cmath>
#include <memory>

using namespace WaveFixture;

namespace
{
constexpr quint32 kTempoBox = 10002;

// What reached the output, kept by the test across the window's sinks.
struct SRecord
{
    bool failStart = false;
    QString startError;
    SAudioFormat format;
    QByteArray bytes;
    int writes = 0;
    bool drained = false;
    bool stopped = false;
    int writesAfterStop = 0;
    std::function<void(int)> onWrite; // after write n (from 1)
    // Plays in real time from the first write: a write that comes after the output has
    // played everything before it (by more than a scheduling hiccup) is a gap.
    bool realTime = false;
    QElapsedTimer clock;
    int gaps = 0;
};

class CRecordingSink : public IWindowAudioSink
{
public:
    explicit CRecordingSink(SRecord &record) : m_record(record) {}
    bool start(const SAudioFormat &format, QString &error) override
    {
        if (m_record.failStart)
        {
            error = m_record.startError;
            return false;
        }
        m_record.format = format;
        return true;
    }
    bool write(const char *data, qint64 length) override
    {
        if (m_bStopped)
        {
            ++m_record.writesAfterStop;
            return false;
        }
        if (m_record.realTime)
        {
            if (!m_record.clock.isValid())
                m_record.clock.start();
            else if (m_record.bytes.size() < PlayedByClock() - BytesPerSecond() / 20)
                ++m_record.gaps;
        }
        m_record.bytes.append(data, int(length));
        ++m_record.writes;
        if (m_record.onWrite)
            m_record.onWrite(m_record.writes);
        return !m_bStopped;
    }
    void drain() override { m_record.drained = true; }
    void stopOutput() override
    {
        m_bStopped = true;
        m_record.stopped = true;
    }
    qint64 playedBytes() const override
    {
        return m_record.realTime ? qMin<qint64>(m_record.bytes.size(), PlayedByClock())
                                 : m_record.bytes.size();
    }
    bool finished() const override
    {
        if (m_record.realTime && !m_bStopped)
            return m_record.drained && PlayedByClock() >= m_record.bytes.size();
        return m_record.drained || m_bStopped;
    }

private:
    qint64 BytesPerSecond() const
    {
        return qint64(m_record.format.sampleRate) * m_record.format.frameBytes();
    }
    qint64 PlayedByClock() const
    {
        return m_record.clock.isValid() ? m_record.clock.elapsed() * BytesPerSecond() / 1000 : 0;
    }
    SRecord &m_record;
    bool m_bStopped = false;
};

int Reads(const CPedalSimulator &pedal)
{
    int n = 0;
    for (const SSimOp &op : pedal.log())
        n += op.kind == SimExchange::Read ? 1 : 0;
    return n;
}

// The samples of a 24-bit WAV file's data chunk cut to their upper 16 bits.
QByteArray Upper16(const QByteArray &wav)
{
    const int data = wav.indexOf("data");
    if (data < 0)
        return QByteArray();
    const QByteArray samples = wav.mid(data + 8);
    QByteArray out;
    for (int i = 0; i + 2 < samples.size(); i += 3)
        out.append(samples[i + 1]).append(samples[i + 2]);
    return out;
}
} // namespace

class TestWindowPlay : public QObject
{
    Q_OBJECT

    CSimMidiBackend m_backend;
    std::shared_ptr<CPedalSimulator> m_pedal;
    std::unique_ptr<PendrelQT> m_window;
    SRecord m_record;

    PendrelQT &w() { return *m_window; }
    CSongTableView *list() { return m_window->ui.m_lstSong; }
    void PutSong(unsigned slot, const QByteArray &bytes)
    {
        QVERIFY(PutWindowSong(w(), slot, bytes));
    }
    void Select(int row) { SelectWindowRow(w(), row); }
    QVariant Cell(int row, int column, int role = Qt::DisplayRole)
    {
        return list()->model()->index(row, column).data(role);
    }

private slots:
    void initTestCase()
    {
        m_window = StartTestWindow(m_backend);
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_window->m_makeAudioSink = [this]
        { return std::unique_ptr<IWindowAudioSink>(new CRecordingSink(m_record)); };
    }
    void cleanupTestCase() { m_window.reset(); }
    void init()
    {
        m_pedal = PlugFreshPedal(m_backend, w(), kTempoBox);
        QVERIFY(m_pedal);
        m_record = SRecord();
        TestPrompts().clear();
        SetSafetyCopiesEnabled(false);
        QApplication::setActiveWindow(m_window.get());
        list()->setFocus();
    }

    // Space plays: the first buffer goes out before the song is read through, and what is
    // played is the export's conversion at 16 bits.
    void spacePlaysWhileReading()
    {
        const QByteArray song = PatternBytes(4032 * 40, 5);
        PutSong(2, song);
        Select(2);
        m_pedal->clearLog();
        int readsAtFirst = -1;
        double playhead = -1;
        bool playingShown = false;
        m_record.onWrite = [&](int n)
        {
            if (n == 1)
                readsAtFirst = Reads(*m_pedal);
            if (n == 3)
            {
                // The playhead follows what the output has played, over the row's waveform.
                QTest::qWait(60);
                playhead =
                    Cell(2, CSongListModel::WaveColumn, CSongListModel::PlayheadRole).toDouble();
                playingShown = w().m_actPlay->text() == "Stop &playing";
            }
        };
        QTest::keyClick(list(), Qt::Key_Space);
        QVERIFY(!w().IsPlaying());
        QVERIFY2(playhead > 0 && playhead < 1, qPrintable(QString::number(playhead)));
        QVERIFY(playingShown);
        QCOMPARE(Cell(2, CSongListModel::WaveColumn, CSongListModel::PlayheadRole).toDouble(),
                 -1.0);
        const int reads = Reads(*m_pedal);
        QVERIFY2(readsAtFirst >= 0 && readsAtFirst < reads,
                 qPrintable(QString("%1 of %2").arg(readsAtFirst).arg(reads)));
        QCOMPARE(m_record.format.sampleRate, 48000u);
        QCOMPARE(m_record.format.bitsPerSample, quint16(16));
        QVERIFY(m_record.drained);
        QVERIFY(TestPrompts().m_messages.isEmpty());

        QSaveFile file(TestDir() + "/exported.wav");
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(ExportSongToFile(w().m_songStore, kTempoBox, 2, file, ProgressFn(), false,
                                  ConversionQuality::Standard),
                 int(SR_OK));
        QCOMPARE(m_record.bytes, Upper16(FileBytes(TestDir() + "/exported.wav")));
    }

    // Space again, Esc, or another command stop it within 100 ms; the command then runs.
    void stopEndsPlayingAtOnce_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("Esc") << int(Qt::Key_Escape);
        QTest::newRow("Delete") << int(Qt::Key_Delete);
    }
    void stopEndsPlayingAtOnce()
    {
        QFETCH(int, key);
        PutSong(3, PatternBytes(4032 * 120, 6));
        Select(3);
        QElapsedTimer clock;
        m_record.onWrite = [&](int n)
        {
            if (n != 2)
                return;
            QTimer::singleShot(0, m_window.get(),
                               [&, key]
                               {
                                   clock.start();
                                   QTest::keyClick(list(), Qt::Key(key));
                               });
        };
        TestPrompts().m_answers.push_back(PromptAnswer::No);
        w().OnPlay();
        const qint64 took = clock.elapsed();
        QVERIFY(clock.isValid());
        QVERIFY2(took < 100, qPrintable(QString::number(took)));
        QVERIFY(m_record.stopped);
        QVERIFY(!w().IsPlaying());
        QCOMPARE(m_record.writesAfterStop, 0);
        QVERIFY(m_record.bytes.size() < PatternBytes(4032 * 120, 6).size() / 3 * 2);
        // A command waits for the stop, then runs as asked.
        if (key == Qt::Key_Delete)
        {
            QTRY_COMPARE(TestPrompts().m_questions.size(), 1);
            QVERIFY(TestPrompts().m_questions[0].text.startsWith("Continue to delete song"));
        }
        else
        {
            QTest::qWait(20);
            QVERIFY(TestPrompts().m_questions.isEmpty());
        }
        QCOMPARE(WindowSong(w(), 3).size(), PatternBytes(4032 * 120, 6).size() / 192 * 192);
    }

    // Space stops what plays even once the highlight has moved on to an empty row.
    void spaceStopsWhileTheHighlightIsOnAnEmptyRow()
    {
        PutSong(3, PatternBytes(4032 * 120, 6));
        Select(3);
        auto *table = w().findChild<CSongTableView *>("m_lstSong");
        auto *play = w().findChild<QAction *>("m_actPlay");
        QVERIFY(table && play);
        int highlighted = -1;
        bool playEnabled = false;
        m_record.onWrite = [&](int n)
        {
            if (n != 2)
                return;
            QTimer::singleShot(0, m_window.get(),
                               [&]
                               {
                                   QTest::keyClick(table, Qt::Key_Down); // slot 4: empty
                                   highlighted = table->currentIndex().row();
                                   playEnabled = play->isEnabled();
                                   QTest::keyClick(table, Qt::Key_Space);
                               });
        };
        QTest::keyClick(table, Qt::Key_Space);
        QCOMPARE(highlighted, 4);
        QVERIFY(playEnabled);
        QVERIFY(m_record.stopped);
        QVERIFY(!w().IsPlaying());
        QVERIFY(m_record.bytes.size() < PatternBytes(4032 * 120, 6).size() / 3 * 2);
    }

    CSongTableView *songList() { return m_window->findChild<CSongTableView *>("m_lstSong"); }
    QPushButton *playButton() { return m_window->findChild<QPushButton *>("m_btnPlay"); }
    QString statusText() { return m_window->findChild<QLabel *>("m_labelStatus")->text(); }

    // Over a link slower than the sound, the sound starts once the rest will come in time,
    // then plays every sample in order without a gap; the window shows the state, the
    // position and Stop meanwhile.
    void slowLinkPlaysWithoutAGap()
    {
        const QByteArray song = PatternBytes(4032 * 40, 21);
        PutSong(4, song);
        PutSong(5, song);
        // The samples as a fast link plays them.
        Select(5);
        QTest::keyClick(songList(), Qt::Key_Space);
        QTRY_COMPARE(playButton()->text(), QString("Play"));
        const QByteArray fast = m_record.bytes;
        QVERIFY(!fast.isEmpty());

        m_record = SRecord();
        m_record.realTime = true;
        m_pedal->setLink({8000, 0}); // 8 ms an exchange: reading is slower than playing
        Select(4);
        m_pedal->clearLog();
        int readsAtFirst = -1;
        QString rowState, status, button;
        m_record.onWrite = [&](int n)
        {
            if (n == 1)
                readsAtFirst = Reads(*m_pedal);
            if (n == 2)
            {
                QTest::qWait(80); // the window's timer shows the position
                rowState = Cell(4, CSongListModel::LabelColumn).toString();
                status = statusText();
                button = playButton()->text();
            }
        };
        QElapsedTimer clock;
        clock.start();
        QTest::keyClick(songList(), Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(playButton()->text(), QString("Play"), 10000);
        m_pedal->setLink({0, 0});
        const int reads = Reads(*m_pedal);
        // It waited for much of the song, then played all of it, as the fast link did.
        QVERIFY2(readsAtFirst > reads / 4,
                 qPrintable(QString("%1 of %2").arg(readsAtFirst).arg(reads)));
        QCOMPARE(m_record.gaps, 0);
        QCOMPARE(m_record.bytes.size(), fast.size());
        QVERIFY(m_record.bytes == fast);
        QVERIFY(TestPrompts().m_messages.isEmpty());
        QCOMPARE(rowState, QString("Playing"));
        QVERIFY2(QRegularExpression("^Playing 'Song 005 -- .*': 0:00 of 0:0\\d$")
                     .match(status)
                     .hasMatch(),
                 qPrintable(status));
        QCOMPARE(button, QString("Stop"));
        QCOMPARE(Cell(4, CSongListModel::LabelColumn).toString(), QString());
    }

    // The pedal going away while the song is read for playing is said in words, at once.
    void unplugWhileReadingSaysSo()
    {
        PutSong(6, PatternBytes(4032 * 60, 22));
        Select(6);
        m_pedal->addFault({SimFault::Unplug, SimWhen::FlashOp, SimExchange::Any, 30, 0});
        QTest::keyClick(songList(), Qt::Key_Space);
        QTRY_COMPARE(playButton()->text(), QString("Play"));
        QCOMPARE(TestPrompts().m_messages,
                 QStringList{"The pedal stopped answering while the song was read for playing."});
        QVERIFY(!playButton()->isEnabled()); // no pedal, nothing to play
        m_backend.replug();
    }

    // A song an export read has its waveform drawn at once, in its row and large under the
    // list, without a reload; an empty slot draws no box at all.
    void exportDrawsTheWaveform()
    {
        PutSong(7, PatternBytes(4032 * 8, 23));
        Select(7);
        const QModelIndex cell = songList()->model()->index(7, CSongListModel::WaveColumn);
        QVERIFY(cell.data(CSongListModel::PeaksRole).value<SWavePeaks>().isEmpty());
        auto *large = m_window->findChild<QWidget *>("m_waveSelected");
        QVERIFY(large && large->isVisible());
        QVERIFY(large->height() >= 3 * songList()->verticalHeader()->defaultSectionSize());
        const QImage before = large->grab().toImage();

        TestPrompts().m_fileNames.push_back(TestDir() + "/drawn.wav");
        m_window->findChild<QPushButton *>("m_btnUpload")->click();
        QVERIFY(QFileInfo(TestDir() + "/drawn.wav").size() > 0);
        QVERIFY(!cell.data(CSongListModel::PeaksRole).value<SWavePeaks>().isEmpty());
        QCOMPARE(songList()->currentIndex().row(), 7);
        QVERIFY(large->grab().toImage() != before);

        // The empty slot below: one colour, no frame.
        const QRect empty =
            songList()->visualRect(songList()->model()->index(8, CSongListModel::WaveColumn));
        const QImage blank = songList()->viewport()->grab(empty.adjusted(1, 1, -1, -1)).toImage();
        for (int y = 0; y < blank.height(); ++y)
            for (int x = 0; x < blank.width(); ++x)
                QCOMPARE(blank.pixel(x, y), blank.pixel(0, 0));
        // The waveform column takes the window's width, not the label.
        QVERIFY(songList()->columnWidth(CSongListModel::WaveColumn) >
                songList()->columnWidth(CSongListModel::LabelColumn));
    }

    // Pictures of Play and of the large waveform for the documentation, light and dark:
    // written only when PENDREL_SCREENSHOT_DIR names a folder.
    void screenshots()
    {
        const QString dir = qEnvironmentVariable("PENDREL_SCREENSHOT_DIR");
        if (dir.isEmpty())
            QSKIP("PENDREL_SCREENSHOT_DIR is not set");
        // A stereo song with a shape: three swells.
        QByteArray song;
        const int frames = 46875 * 3;
        for (int i = 0; i < frames; ++i)
        {
            const double t = double(i) / frames;
            const double env = std::fabs(std::sin(t * M_PI * 3)) * (1.0 - 0.4 * t);
            for (int c = 0; c < 2; ++c)
            {
                const double v = env * std::sin(2 * M_PI * (c ? 165 : 110) * i / 46875.0);
                const auto x = qint32(v * 0.8 * 8388607);
                song.append(char(x)).append(char(x >> 8)).append(char(x >> 16));
            }
        }
        PutSong(1, song);
        PutSong(3, song.left(song.size() / 2));
        Select(1);
        TestPrompts().m_fileNames.push_back(TestDir() + "/shape.wav");
        m_window->findChild<QPushButton *>("m_btnUpload")->click();
        TestPrompts().m_fileNames.push_back(TestDir() + "/shape3.wav");
        Select(3);
        m_window->findChild<QPushButton *>("m_btnUpload")->click();
        Select(1);
        const QPalette light = QApplication::palette();
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(0x2b, 0x2e, 0x33));
        dark.setColor(QPalette::WindowText, QColor(0xe6, 0xe6, 0xe6));
        dark.setColor(QPalette::Base, QColor(0x1e, 0x20, 0x24));
        dark.setColor(QPalette::AlternateBase, QColor(0x2b, 0x2e, 0x33));
        dark.setColor(QPalette::Text, QColor(0xe6, 0xe6, 0xe6));
        dark.setColor(QPalette::Button, QColor(0x3a, 0x3e, 0x44));
        dark.setColor(QPalette::ButtonText, QColor(0xe6, 0xe6, 0xe6));
        dark.setColor(QPalette::Highlight, QColor(0x3d, 0x8e, 0xe0));
        dark.setColor(QPalette::HighlightedText, Qt::white);
        for (const auto &[name, palette] :
             {std::make_pair(QString("light"), light), std::make_pair(QString("dark"), dark)})
        {
            QApplication::setPalette(palette);
            // The window's style sheet decides its children's palettes: set it again.
            m_window->setStyleSheet(m_window->styleSheet());
            QTest::qWait(50);
            QVERIFY(m_window->grab().save(dir + "/31-waveform-" + name + ".png"));
            m_record = SRecord();
            m_record.realTime = true;
            m_record.onWrite = [&, name = name](int n)
            {
                if (n != 2)
                    return;
                QTest::qWait(300);
                QVERIFY(m_window->grab().save(dir + "/31-play-" + name + ".png"));
                QTest::keyClick(songList(), Qt::Key_Space);
            };
            QTest::keyClick(songList(), Qt::Key_Space);
            QTRY_COMPARE(playButton()->text(), QString("Play"));
        }
        QApplication::setPalette(light);
        m_window->setStyleSheet(m_window->styleSheet());
    }

    // No output: said in the status line, nothing else changes.
    void noAudioOutput()
    {
        PutSong(1, PatternBytes(4032 * 4, 7));
        Select(1);
        const QStringList rows = [this]
        {
            QStringList r;
            for (int i = 0; i < list()->count(); ++i)
                r << list()->rowText(i);
            return r;
        }();
        m_record.failStart = true;
        m_record.startError = "no sound device";
        QTest::keyClick(list(), Qt::Key_Space);
        QCOMPARE(w().ui.m_labelStatus->text(),
                 QString("No audio output is available: no sound device"));
        QVERIFY(TestPrompts().m_log.isEmpty());
        QVERIFY(!w().IsPlaying());
        QCOMPARE(w().m_nOpState, int(OpIdle));
        QCOMPARE(list()->currentRow(), 1);
        for (int i = 0; i < rows.size(); ++i)
            QCOMPARE(list()->rowText(i), rows[i]);
    }

    // F2 names the song; the name stays with that recording only.
    void renameSetsALabel()
    {
        PutSong(5, PatternBytes(4032 * 3, 8));
        Select(5);
        TestPrompts().m_texts.push_back("  Bass loop ");
        QTest::keyClick(list(), Qt::Key_F2);
        QCOMPARE(TestPrompts().m_log, QStringList{"text: Rename song"});
        QCOMPARE(Cell(5, CSongListModel::LabelColumn).toString(), QString("Bass loop"));
        // Read again from the pedal: still there.
        QCOMPARE(w().m_songStore.reload(), 0);
        w().FillSongList(5);
        QCOMPARE(Cell(5, CSongListModel::LabelColumn).toString(), QString("Bass loop"));
        // Cancelled: unchanged; emptied: gone.
        TestPrompts().clear();
        w().m_actRename->trigger();
        QCOMPARE(Cell(5, CSongListModel::LabelColumn).toString(), QString("Bass loop"));
        TestPrompts().m_texts.push_back("");
        w().m_actRename->trigger();
        QCOMPARE(Cell(5, CSongListModel::LabelColumn).toString(), QString());
        // Another song in the slot shows no label.
        TestPrompts().m_texts.push_back("Old take");
        w().m_actRename->trigger();
        QCOMPARE(Cell(5, CSongListModel::LabelColumn).toString(), QString("Old take"));
        PutSong(5, PatternBytes(4032 * 5, 9));
        QCOMPARE(Cell(5, CSongListModel::LabelColumn).toString(), QString());
        // An empty slot has nothing to name.
        Select(6);
        QVERIFY(!w().m_actRename->isEnabled());
    }

    // Without a song library there is nowhere to keep a name: Rename is off.
    void renameNeedsTheSongLibrary()
    {
        PutSong(5, PatternBytes(4032 * 3, 8));
        Select(5);
        auto *table = w().findChild<CSongTableView *>("m_lstSong");
        auto *rename = w().findChild<QAction *>("m_actRename");
        QVERIFY(table && rename);
        QVERIFY(rename->isEnabled());
        const auto restore = qScopeGuard([this] { w().SetSongLibrary(&DefaultSongLibrary()); });
        w().SetSongLibrary(nullptr);
        QVERIFY(!rename->isEnabled());
        QTest::keyClick(table, Qt::Key_F2);
        QVERIFY(TestPrompts().m_log.isEmpty());
    }

    // "Read" draws the waveform of a song never read; playing draws it too.
    void readDrawsTheWaveform()
    {
        CSongLibrary *library = w().m_songStore.library();
        w().m_songStore.set_library(nullptr); // written behind the library's back
        PutSong(7, PatternBytes(4032 * 6, 10));
        w().m_songStore.set_library(library);
        w().FillSongList(7);
        QVERIFY(Cell(7, CSongListModel::WaveColumn, CSongListModel::PeaksRole)
                    .value<SWavePeaks>()
                    .isEmpty());
        w().m_actReadPeaks->trigger();
        QVERIFY(TestPrompts().m_messages.isEmpty());
        QVERIFY(!Cell(7, CSongListModel::WaveColumn, CSongListModel::PeaksRole)
                     .value<SWavePeaks>()
                     .isEmpty());
        QCOMPARE(list()->currentRow(), 7);
        QCOMPARE(w().m_nOpState, int(OpIdle));
    }

    // The same Play for a safety copy in "Recently deleted...".
    void playASafetyCopy()
    {
        SetSafetyCopiesEnabled(true);
        PutSong(9, PatternBytes(4032 * 3, 11));
        Select(9);
        TestPrompts().m_answers.push_back(PromptAnswer::Yes);
        w().OnDeleteSong();
        w().m_actRecentlyDeleted->trigger();
        QVERIFY(w().m_btnPlayCopy && w().m_btnPlayCopy->isEnabled());
        w().m_btnPlayCopy->click();
        QVERIFY(m_record.bytes.size() > 0);
        QVERIFY(m_record.drained);
        w().m_dlgRecentlyDeleted->close();
        SetSafetyCopiesEnabled(false);
    }

    // The import's question can play the file before it is written.
    void playBeforeImport()
    {
        PutSong(10, PatternBytes(4032 * 3, 12));
        Select(10);
        const QString wav =
            WriteScratch("take.wav", SimpleWav(1, 1, 48000, 16, PatternBytes(9600, 3)));
        TestPrompts().m_fileNames.push_back(wav);
        TestPrompts().m_answers.push_back(PromptAnswer::No);
        w().OnDownloadSong();
        QCOMPARE(TestPrompts().m_questions.size(), 1);
        QVERIFY(TestPrompts().m_questions[0].play);
        TestPrompts().m_questions[0].play();
        QCOMPARE(m_record.bytes.size(), 9600);
        QCOMPARE(m_record.bytes, PatternBytes(9600, 3));
        QCOMPARE(WindowSong(w(), 10), PatternBytes(4032 * 3, 12));
    }
};

PENDREL_UI_TEST_MAIN(TestWindowPlay)
#include "test_window_play.moc"
