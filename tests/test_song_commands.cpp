// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// The song commands of the window (export, import, delete) against the simulated pedal,
// with scripted prompts.
#include "support/SongFixtures.h"
#include "support/WaveFixtures.h"
#include "support/ui/TestPedalWindow.h"
#include "support/ui/UiTestSupport.h"

#include "audio/AudioDecoder.h"
#include "audio/CWave.h"
#include "audio/HighQualityConverter.h"
#include "base/CommonServices.h"
#include "firmware/FirmwareUpdate.h"
#include "library/SongLibrary.h"
#include "songs/SongCommands.h"
#include "songs/SongJournal.h"
#include "ui/PendrelQT.h"
#include "ui/WidgetPrompts.h"

#include "base/CEventBase.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QTabWidget>
#include <QTimer>

#include <functional>
#include <memory>

using namespace WaveFixture;

namespace
{
// The one window of the test and the MIDI service it talks through; a fresh pedal is plugged
// in for every test.
struct SShared
{
    // Declared before the window, so it is destroyed after it: the window is built on this
    // backend.
    CSimMidiBackend backend;
    std::unique_ptr<PendrelQT> window;
};
// Created in initTestCase and freed in cleanupTestCase, because Qt allows no widget before the
// application object exists. CWindowRig uses it unchecked, so a rig may live only between those
// two.
SShared *g_shared = nullptr;

// A pedal with songs laid into its flash, and the window connected to it.
class CWindowRig
{
    // Declared before the library, so the folder is removed only after the library that uses it is
    // gone.
    QTemporaryDir libraryDir;
    std::unique_ptr<CSongLibrary> library = std::make_unique<CSongLibrary>(libraryDir.path());

public:
    // The window is shared by the tests, so the rig first closes the port, which may still be
    // connected to the pedal of the test before, and then plugs in its own pedal. Nothing is
    // connected yet: songs are stored first, then Open() is called.
    explicit CWindowRig(quint32 modelId)
        : layout(FixtureLayout(modelId)), pedal(std::make_shared<CPedalSimulator>(modelId)),
          window(g_shared->window.get())
    {
        window->m_pUSBPort->close();
        g_shared->backend.plug(pedal);
        // A fresh pedal on a computer that has seen none of its songs: a song library of the
        // rig's own, so that an export or a copy reads the pedal.
        window->m_songStore.set_library(library.get());
    }
    // The window outlives the rig, whose own library is destroyed right after this body, so the
    // window must be pointed back to the default library first.
    ~CWindowRig() { window->m_songStore.set_library(&DefaultSongLibrary()); }

    // Song bytes laid along chain in chain page order, then the slot's record at `page`,
    // written from the layout tables.
    void storeSlotSong(unsigned slot, unsigned page, const QVector<quint16> &chain,
                       const QByteArray &bytes)
    {
        // Counts the bytes laid down so far. Both loops stop once it reaches the size of the song,
        // so chain may name more blocks than needed but must not name fewer: the record below
        // describes the full size in either case.
        unsigned done = 0;
        for (int k = 0; k < chain.size() && done < unsigned(bytes.size()); ++k)
            for (unsigned i = 0; i < layout.pages && done < unsigned(bytes.size()); ++i)
            {
                // The last page gets just what is left. With 4032 bytes to a page, a song of 5000
                // bytes is stored as 4032 and 968.
                const unsigned n = qMin(layout.pageData, unsigned(bytes.size()) - done);
                StoreFlash(*pedal, layout.pageAddress(chain[k], ChainPage(layout, unsigned(k), i)),
                           bytes.mid(int(done), int(n)));
                done += n;
            }
        // There are two kinds of record. A layout with FAT pages stores the number of frames, and
        // since the division drops a part frame, such songs should be whole frames. The other kind
        // stores the position of the last frame.
        const unsigned size = unsigned(bytes.size());
        if (layout.fatPages)
        {
            StoreFlash(*pedal, layout.fatPageAddress(slot, page),
                       FatPageBytes(size / layout.frame, chain, layout.maxBlocks));
            return;
        }
        // Index of the last frame, counting a part frame as one: with frames of 186 bytes, 558
        // bytes give (558 + 185) / 186 - 1 = 2. The song must not be empty, as 0 - 1 would wrap
        // round to a huge index.
        const unsigned last = (size + layout.frame - 1) / layout.frame - 1;
        const unsigned perPage = layout.pageData / layout.frame;
        const unsigned perBlock = perPage * layout.pages;
        // The index is split into block, page and frame. If a page held 21 frames and a block 64
        // pages, a block would hold 1344 frames, and index 1400 would become block 1, page 2,
        // frame 14, because 1400 - 1344 = 56 = 2 * 21 + 14.
        StoreFlash(*pedal, layout.fatPageAddress(slot, page),
                   LoopRecordBytes(quint16(last / perBlock), quint8((last % perBlock) / perPage),
                                   quint8((last % perBlock) % perPage), chain));
    }

    // Call after the songs are stored: connects the window and loads its list.
    bool Open()
    {
        CUSBPort *port = window->m_pUSBPort;
        // A low cap on the timeouts keeps the tests short in which the pedal never answers, such
        // as exportFailedReadKeepsFiles.
        port->set_timeout_cap(150);
        if (!port->connect(0) || port->mode() != PortPacket)
            return false;
        // The state belongs to the shared window, so it is set back here in case an earlier test
        // ended half way.
        window->m_nOpState = OpIdle;
        window->LoadSongInfo();
        // Loading the list reads the flash and may ask a question. Both logs are cleared after it,
        // so that a test sees just what its own commands cause. Prompts must therefore be scripted
        // after Open(), not before.
        clearLog();
        TestPrompts().clear();
        // The list must have one row for each slot of the store and must not be empty. Whether the
        // slots hold songs does not matter.
        return window->ui.m_lstSong->count() == int(window->m_songStore.count()) &&
               window->m_songStore.count() > 0;
    }

    void clearLog() { pedal->clearLog(); }
    std::vector<SSimOp> flashLog() const { return pedal->flashLog(); }

    QStringList Rows() const
    {
        QStringList rows;
        for (int i = 0; i < window->ui.m_lstSong->count(); ++i)
            rows << window->ui.m_lstSong->rowText(i);
        return rows;
    }

    // The bar is checked with isHidden() because isVisible() is also false for a child of a window
    // that is not shown, as in most of these tests, and would then prove nothing.
    bool Idle() const
    {
        return window->m_nOpState == OpIdle && window->ui.progressBar->isHidden() &&
               window->ui.propSheet->isTabEnabled(1);
    }

    // Flash operations that change the pedal (erase, write).
    int ChangingOps() const
    {
        // Counts from the last clearLog(). Reads are left out, so an export may read as much as it
        // likes and still give 0.
        int n = 0;
        for (const SSimOp &op : pedal->flashLog())
            if (op.kind == SimExchange::Erase || op.kind == SimExchange::Write)
                ++n;
        return n;
    }

    // Calls the window's handler itself, so that it runs even if the row was the current one
    // already. A row of -1 selects nothing.
    void Select(int row)
    {
        window->ui.m_lstSong->setCurrentRow(row);
        window->currentRowChanged(row);
    }

    SFixtureLayout layout;
    // Shared with the backend it is plugged into, so a test can add faults, cut the power or read
    // the log while the window is talking to it.
    std::shared_ptr<CPedalSimulator> pedal;
    // Not owned: it belongs to g_shared and is used by one rig after another.
    PendrelQT *window;
};

// Creates the folder on demand, because init() removes it with its files before each test.
QString Scratch(const QString &name)
{
    const QString dir = TestDir() + "/files";
    QDir().mkpath(dir);
    return dir + "/" + name;
}

// A file that cannot be read gives the same empty array as an empty file, so callers compare with
// content that is not empty or check the size first.
QByteArray FileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Song bytes of whole frames for the layout (a multiple of its record frame too).
QByteArray SongBytes(const SFixtureLayout &layout, unsigned records, unsigned seed)
{
    // The seed selects the pattern, so that two songs in one test can be told apart by their
    // bytes.
    return PatternBytes(records * layout.frame, seed);
}

// The song of slot `slot` as the pedal holds it now.
QByteArray StoredSong(PendrelQT &window, unsigned slot)
{
    // An unknown slot, an empty slot and a failed read all come back as an empty array, which
    // makes a comparison with a real song fail.
    CLooperSongBase *store = window.m_songStore.song(slot);
    if (!store || !store->has_song())
        return QByteArray();
    // Sized from the slot's own record, so the length read back is whole records. A shorter import
    // shows padding at its end, as importStereoIntoMono checks.
    QByteArray bytes(int(store->get_song_size()), '\0');
    if (window.m_songStore.read_song(slot, bytes.data(), unsigned(bytes.size()), nullptr) != 0)
        return QByteArray();
    return bytes;
}
} // namespace

// Answers the real message boxes: every 20 ms, the active modal widget gets `keys` (then
// Escape, for anything that opens after them). Remembers the title and text of each box.
class CKeyAnswerer : public QObject
{
public:
    // A modal box runs an event loop of its own inside the command under test. The timer keeps
    // firing in that loop, which lets the keys arrive while the test function itself is blocked.
    // The object must therefore exist before the command is called.
    explicit CKeyAnswerer(QList<int> keys) : m_keys(std::move(keys))
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start();
    }
    QStringList m_seen; // "title: text" of every modal widget answered

private:
    void tick()
    {
        QWidget *modal = QApplication::activeModalWidget();
        // Each box is answered once. m_last is a QPointer and becomes null when its widget is
        // destroyed, so a later box at the same address is not taken for the old one.
        if (!modal || modal == m_last)
            return;
        m_last = modal;
        if (auto *box = qobject_cast<QMessageBox *>(modal))
            m_seen << box->windowTitle() + ": " + box->text();
        else
            m_seen << modal->metaObject()->className();
        // A key may close the box, but the widget stays valid for the rest of this tick, since the
        // loop that runs the box cannot return before the tick does.
        for (int key : m_keys)
            QTest::keyClick(modal, Qt::Key(key));
        // If the keys did not close the box, Escape does, so that a wrong answer fails the test
        // instead of hanging it.
        if (QApplication::activeModalWidget() == modal)
            QTest::keyClick(modal, Qt::Key_Escape);
    }
    QList<int> m_keys;
    QTimer m_timer;
    QPointer<QWidget> m_last;
};

// The window's message boxes with a file chosen without the dialog.
class CWidgetPromptsWithFile : public CWidgetPrompts
{
public:
    // Replaces the open dialog alone. Questions and messages still go through the real message
    // boxes, which is what the keys of CKeyAnswerer are meant for.
    explicit CWidgetPromptsWithFile(const QString &file) : m_file(file) {}
    QString getOpenFileName(QWidget *, const QString &, const QString &, const QString &) override
    {
        return m_file;
    }
    QString m_file;
};

// Answers the save dialog with `name` typed into it, then every box that follows with No
// (Escape on a message box). What each modal widget was is kept.
class CSaveDialogTyper : public QObject
{
public:
    // Works through the timer in the same way as CKeyAnswerer, but follows a fixed course: type
    // the name and press Return at the first dialog, say No to the question about the existing
    // file, then cancel the dialog when it is active again. This ends the export without a file
    // chosen.
    explicit CSaveDialogTyper(const QString &name) : m_name(name)
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start();
    }
    QStringList m_seen;
    // Taken from the dialog while it is open, because it is gone by the time the test can look.
    QString m_defaultSuffix;
    QWidget *m_dialogParent = nullptr;
    QMessageBox::Icon m_boxIcon = QMessageBox::NoIcon;

private:
    void tick()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == m_last)
            return;
        m_last = modal;
        if (auto *dialog = qobject_cast<QFileDialog *>(modal))
        {
            m_seen << "dialog: " + dialog->windowTitle();
            m_defaultSuffix = dialog->defaultSuffix();
            m_dialogParent = dialog->parentWidget();
            // The name was typed on an earlier tick, so the dialog being active again means that
            // the question has been answered with No.
            if (m_typed)
            {
                dialog->reject(); // back from the question: give up
                return;
            }
            m_typed = true;
            // This is the object name of the line edit in Qt's own file dialog. If it is not
            // found, the dialog is cancelled, and the test then fails on the number of entries in
            // m_seen instead of waiting forever.
            auto *edit = dialog->findChild<QLineEdit *>("fileNameEdit");
            if (!edit)
            {
                dialog->reject();
                return;
            }
            edit->setText(m_name);
            // From the event loop: the question it opens runs a loop of its own, and this
            // timer does not fire again while its tick runs.
            QTimer::singleShot(0, edit, [edit] { QTest::keyClick(edit, Qt::Key_Return); });
            return;
        }
        if (auto *box = qobject_cast<QMessageBox *>(modal))
        {
            m_seen << "box: " + box->text();
            m_boxIcon = box->icon();
            // Clicks the real No button if there is one; a box without it, such as a plain
            // message, is just dismissed.
            if (QAbstractButton *no = box->button(QMessageBox::No))
                no->click();
            else
                box->reject();
            m_last = nullptr; // the dialog comes back
            return;
        }
        m_seen << modal->metaObject()->className();
        QTest::keyClick(modal, Qt::Key_Escape);
    }
    QString m_name;
    bool m_typed = false;
    QTimer m_timer;
    QPointer<QWidget> m_last;
};

// Tests the window's commands by calling their slots directly. A test usually builds a CWindowRig,
// stores songs in the simulated flash, calls Open(), scripts the file names and answers, and runs
// a command, which returns only when it has ended. It then compares the prompts, the rows of the
// list, the files and the pedal's flash log. Window, settings and import journal outlast a test,
// so init() and the rig put them back to a known state.
class TestSongCommands : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        g_shared = new SShared;
        // The update check asks a port on this machine that answers nothing.
        WriteConfig("/Config/UpdateServerBaseUrl", "http://127.0.0.1:9");
        // Their songs are full-scale patterns, which the high-quality filter clips: these
        // tests are about the commands, at the standard conversion.
        StoreConversionQuality(ConversionQuality::Standard);
        // The window's pedal object talks through the simulator: nothing process-wide.
        g_shared->window = std::make_unique<CPedalWindow>(g_shared->backend);
    }
    void cleanupTestCase()
    {
        // The window goes first, while the backend it talks through still exists.
        g_shared->window.reset();
        delete g_shared;
        g_shared = nullptr;
    }

    // The remembered folders decide what the file dialogs propose, and files of an earlier test
    // could cause overwrite questions, so both are cleared before each test.
    void init()
    {
        TestPrompts().clear();
        WriteConfig("/Config/WavSaveDir", QString());
        WriteConfig("/Config/WavLoadDir", QString());
        QDir(TestDir() + "/files").removeRecursively();
        // A journal left by an interrupted import would make the next LoadSongInfo() ask whether
        // to finish it.
        SongJournal::Discard();
    }

    // Several codes share a text: 3 and 4, and also 6 and 8. The rows 12 and -1 lie outside the
    // codes with a text of their own and must give the general one.
    void resultTexts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "Successful !";
        QTest::newRow("1") << 1 << "Device not open !";
        QTest::newRow("2") << 2 << "Device not support !";
        QTest::newRow("3") << 3 << "Read data failed!";
        QTest::newRow("4") << 4 << "Read data failed!";
        QTest::newRow("5") << 5 << "Checksum error!";
        QTest::newRow("6") << 6 << "Space not enough!";
        QTest::newRow("7") << 7 << "File too large!";
        QTest::newRow("8") << 8 << "Space not enough!";
        QTest::newRow("9") << 9 << "FLASH erase failed!";
        QTest::newRow("10") << 10 << "File info erase failed!";
        QTest::newRow("11") << 11 << "Write wav flag failed!";
        QTest::newRow("12") << 12 << "Failed !";
        QTest::newRow("-1") << -1 << "Failed !";
    }
    void resultTexts()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        CWindowRig w(10003);
        QVERIFY(w.Open());
        // Called without any transfer, so only the choice of the text is tested.
        w.window->ShowSongResult(code);
        QCOMPARE(TestPrompts().m_messages, QStringList{text});
    }

    // Slots count from 0 here, while the proposed name counts from 1 with three digits: slot 11
    // becomes "Song 012". A stored folder may or may not end in a slash, and the proposal must
    // hold exactly one.
    void exportProposedName_data()
    {
        QTest::addColumn<quint32>("model");
        QTest::addColumn<int>("slot");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("proposed");
        // The model's name keeps the songs of two pedals apart in one folder; the suffix
        // lets the dialog ask about the file that is really written.
        QTest::newRow("no stored folder") << 10003u << 0 << QString() << "SMALL CYCLE Song 001.wav";
        QTest::newRow("stored folder") << 10003u << 0 << "/home/me/Music/"
                                       << "/home/me/Music/SMALL CYCLE Song 001.wav";
        QTest::newRow("stored folder without slash") << 10002u << 1 << "/home/me/Music"
                                                     << "/home/me/Music/TEMPO BOX Song 002.wav";
        QTest::newRow("slot 12 of 30") << 10002u << 11 << QString() << "TEMPO BOX Song 012.wav";
    }
    void exportProposedName()
    {
        QFETCH(quint32, model);
        QFETCH(int, slot);
        QFETCH(QString, stored);
        QFETCH(QString, proposed);
        CWindowRig w(model);
        // The slot needs a song of some kind, as exporting an empty slot opens no dialog at all.
        w.storeSlotSong(unsigned(slot), 0, {5}, SongBytes(w.layout, 3, 1));
        QVERIFY(w.Open());
        if (!stored.isEmpty())
            WriteConfig("/Config/WavSaveDir", stored);
        w.Select(slot);
        // Cancelled: nothing more happens.
        w.window->OnUploadSong();
        // No file name was scripted, which the scripted dialog treats as cancelled. The log must
        // hold the dialog and nothing after it.
        QCOMPARE(TestPrompts().m_log, QStringList{"save: Export song"});
        QCOMPARE(TestPrompts().m_dialogDirs, QStringList{proposed});
        QVERIFY(w.Idle());
        // The song is not read from the pedal until a file has been chosen.
        QCOMPARE(w.flashLog().size(), size_t(0));
    }

    // Two mono models and one stereo model, so that the channel count in the header and in the
    // conversion is tested with both values.
    void exportWritesTheWav_data()
    {
        QTest::addColumn<quint32>("model");
        QTest::addColumn<int>("channels");
        QTest::newRow("SMALL CYCLE") << 10003u << 1;
        QTest::newRow("DUAL CYCLER") << 10006u << 2;
        QTest::newRow("TEMPO BOX") << 10002u << 1;
    }
    void exportWritesTheWav()
    {
        QFETCH(quint32, model);
        QFETCH(int, channels);
        CWindowRig w(model);
        const QByteArray song = SongBytes(w.layout, 40, 7);
        w.storeSlotSong(0, 0, {3}, song);
        QVERIFY(w.Open());
        const QString path = Scratch("out.wav");
        TestPrompts().m_fileNames.push_back(path);
        w.window->OnUploadSong();

        QCOMPARE(TestPrompts().m_messages, QStringList{"Successful !"});
        QVERIFY(w.Idle());
        // The folder of the exported file becomes the one proposed next time.
        QCOMPARE(ReadConfig("/Config/WavSaveDir"), DirOfFile(path));
        QCOMPARE(w.ChangingOps(), 0);

        const QByteArray file = FileBytes(path);
        // The header takes 46 bytes: 12 for RIFF, 8 + 18 for the format chunk and 8 for the head
        // of the data chunk. The check also keeps the reads at fixed offsets below inside the
        // file.
        QVERIFY(file.size() > 46);
        // The offsets read below are the format tag at 20 (1 is PCM), channels at 22, sample rate
        // at 24, bits per sample at 34 and the data size at 42.
        QCOMPARE(file.left(4), QByteArray("RIFF"));
        QCOMPARE(ReadLe16(file, 20), quint16(1));
        QCOMPARE(ReadLe16(file, 22), quint16(channels));
        QCOMPARE(ReadLe32(file, 24), 48000u);
        QCOMPARE(ReadLe16(file, 34), quint16(24));
        QCOMPARE(ReadLe32(file, 42), quint32(file.size() - 46));

        // The data is the song converted from 46875 Hz.
        CWave expected;
        // The expected data comes from the program's own converter, so this checks that the export
        // uses it with the right channels and rates, not that the conversion itself is correct.
        expected.SetFormat(quint16(channels), 46875, 24);
        uchar *raw = new uchar[song.size()];
        memcpy(raw, song.constData(), size_t(song.size()));
        // The length is given in frames: 3 bytes for a sample, times the number of channels.
        expected.SetData(raw, quint32(song.size() / (3 * channels)));
        QVERIFY(expected.Convert(quint16(channels), 48000));
        QCOMPARE(file.mid(46), QByteArray(reinterpret_cast<const char *>(expected.Data()),
                                          int(expected.DataSize())));
    }

    void exportFailedReadKeepsFiles()
    {
        CWindowRig w(10003);
        w.storeSlotSong(0, 0, {4}, SongBytes(w.layout, 5, 2));
        QVERIFY(w.Open());
        const QString existing = Scratch("keep.wav");
        QVERIFY(WriteBytes(existing, "the user's old recording"));
        const QString fresh = Scratch("fresh.wav");
        // Added after Open(), because loading the list has to read the pedal as well and would
        // fail too.
        SSimFault fault;
        fault.fault = SimFault::NoReply;
        fault.when = SimWhen::Every;
        fault.exchange = SimExchange::Read;
        w.pedal->addFault(fault);

        // One name for each of the two exports: first a file that exists, then one that does not.
        TestPrompts().m_fileNames = {existing, fresh};
        w.window->OnUploadSong();
        QCOMPARE(TestPrompts().m_messages.last(), QString("Read data failed!"));
        QVERIFY(w.Idle());
        // A read that fails must leave the file already there as it was, so the old content may
        // not be truncated before the song has arrived.
        QCOMPARE(FileBytes(existing), QByteArray("the user's old recording"));

        TestPrompts().m_messages.clear();
        w.window->OnUploadSong();
        QCOMPARE(TestPrompts().m_messages.last(), QString("Read data failed!"));
        QVERIFY(!QFile::exists(fresh));
        // The folder is listed as a whole, so a temporary file left behind by either export would
        // show up too.
        QCOMPARE(QDir(TestDir() + "/files").entryList(QDir::Files), QStringList{"keep.wav"});
    }

    void exportCannotOpen()
    {
        CWindowRig w(10003);
        w.storeSlotSong(0, 0, {4}, SongBytes(w.layout, 5, 2));
        QVERIFY(w.Open());
        TestPrompts().m_fileNames.push_back(TestDir() + "/no such folder/out.wav");
        w.window->OnUploadSong();
        QCOMPARE(TestPrompts().m_messages,
                 QStringList{"Cannot open '" + TestDir() +
                             "/no such folder/out.wav': the folder '" + TestDir() +
                             "/no such folder' does not exist"});
        // A folder that could not be used must not be remembered for the next dialog.
        QVERIFY(ReadConfig("/Config/WavSaveDir").isEmpty());
        QVERIFY(w.Idle());
        // The destination is tried before the pedal is read, so a wrong path costs no transfer.
        QCOMPARE(w.flashLog().size(), size_t(0));
    }

    // "Song 002" typed into the real save dialog over an existing "Song 002.wav": the dialog
    // knows the suffix, so it asks about that file; No leaves it byte for byte.
    void exportOntoAnExistingFileAsks()
    {
        CWindowRig w(10002);
        w.storeSlotSong(1, 0, {4}, SongBytes(w.layout, 5, 2));
        QVERIFY(w.Open());
        w.Select(1);
        const QString existing = Scratch("Song 002.wav");
        QVERIFY(WriteBytes(existing, "the user's old recording"));
        WriteConfig("/Config/WavSaveDir", DirOfFile(existing));

        CWidgetPrompts boxes;
        // SetPrompts() returns the prompts used until now. They are put back right after the
        // command and before any check, because a failing check returns at once and would leave
        // the window with a pointer to the local object.
        CPrompts *scripted = SetPrompts(&boxes);
        CSaveDialogTyper typer("Song 002");
        w.window->OnUploadSong();
        SetPrompts(scripted);

        // Makes sure that the two entries exist before they are used by index.
        QVERIFY2(typer.m_seen.size() >= 2, qPrintable(typer.m_seen.join('|')));
        QCOMPARE(typer.m_seen[0], QString("dialog: Export song"));
        QVERIFY2(typer.m_seen[1].startsWith("box: ") && typer.m_seen[1].contains("Song 002.wav"),
                 qPrintable(typer.m_seen.join('|')));
        QCOMPARE(typer.m_defaultSuffix, QString("wav"));
        // The dialog must belong to the window.
        QCOMPARE(typer.m_dialogParent, static_cast<QWidget *>(w.window));
        QCOMPARE(FileBytes(existing), QByteArray("the user's old recording"));
        QCOMPARE(QDir(DirOfFile(existing)).entryList({"*.wav"}, QDir::Files),
                 QStringList{"Song 002.wav"});
        QVERIFY(w.Idle());
    }

    // A dialog that hands back a name without suffix (the scripted one): the window adds it
    // and asks before replacing that file, a warning that defaults to No.
    void exportNameWithoutSuffixAsks()
    {
        CWindowRig w(10002);
        w.storeSlotSong(1, 0, {4}, SongBytes(w.layout, 5, 2));
        QVERIFY(w.Open());
        w.Select(1);
        const QString existing = Scratch("Song 002.wav");
        QVERIFY(WriteBytes(existing, "the user's old recording"));
        // Cutting off the last four characters removes ".wav", which leaves a name that does not
        // exist as a file while the one with the suffix does.
        TestPrompts().m_fileNames.push_back(existing.chopped(4));
        TestPrompts().m_answers.push_back(PromptAnswer::No);
        w.window->OnUploadSong();
        QCOMPARE(TestPrompts().m_questions.size(), 1);
        QVERIFY(TestPrompts().m_questions[0].text.contains("Song 002.wav' already exists"));
        QCOMPARE(TestPrompts().m_questions[0].icon, PromptIcon::Warning);
        QCOMPARE(TestPrompts().m_questions[0].defaultButton, PromptDefault::No);
        // Answering No ends the export quietly, with no message about a failure or a success.
        QVERIFY(TestPrompts().m_messages.isEmpty());
        QCOMPARE(FileBytes(existing), QByteArray("the user's old recording"));
        QVERIFY(w.Idle());
    }

    void commandsDoNothingWhenTheyMayNot()
    {
        CWindowRig w(10002);
        w.storeSlotSong(1, 0, {4}, SongBytes(w.layout, 5, 2));
        QVERIFY(w.Open());
        // Empty slot: neither export nor delete ask anything.
        w.Select(0);
        // Both commands must return before asking, as there is no song to export or delete.
        w.window->OnUploadSong();
        w.window->OnDeleteSong();
        // Busy: every command returns at once.
        w.Select(1);
        // Any state other than idle would count as busy for the shared window, so it is set back
        // to idle below for the tests that follow.
        w.window->m_nOpState = OpFirmwareUpdate;
        w.window->OnUploadSong();
        w.window->OnDownloadSong();
        w.window->OnDeleteSong();
        w.window->m_nOpState = OpIdle;
        QVERIFY(TestPrompts().m_log.isEmpty());
        QCOMPARE(w.flashLog().size(), size_t(0));
    }

    void importIntoEmptySlot()
    {
        CWindowRig w(10003);
        QVERIFY(w.Open());
        // This model has a single slot, so the list is one row.
        QCOMPARE(w.Rows(), QStringList{"Song 001 -- (Empty)"});
        WriteConfig("/Config/WavLoadDir", "/somewhere/");
        const QString path = Scratch("in.wav");
        // 46875 Hz, 24-bit mono: stored as it is.
        const QByteArray samples = PatternBytes(186 * 30, 3);
        // The file has the pedal's own rate, width and channel count, so no conversion may touch
        // the samples, and the comparison at the end can be exact.
        QVERIFY(WriteBytes(path, SimpleWav(1, 1, 46875, 24, samples)));
        TestPrompts().m_fileNames.push_back(path);
        w.window->OnDownloadSong();

        QCOMPARE(TestPrompts().m_log,
                 (QStringList{"open: Open audio file", "message: Successful !"}));
        QCOMPARE(TestPrompts().m_dialogDirs, QStringList{"/somewhere/"});
        // The stored folder was where the dialog opened; afterwards it is replaced by the folder
        // of the file chosen.
        QCOMPARE(ReadConfig("/Config/WavLoadDir"), DirOfFile(path));
        QVERIFY(w.Idle());
        // 186 * 30 = 5580 bytes are 0.0053 MB, which is shown rounded to 0.01.
        QCOMPARE(w.Rows(), QStringList{"Song 001 -- (0.01  MB)"});
        QCOMPARE(w.window->m_nCurSongRow, 0);
        QVERIFY(w.window->ui.m_lstSong->isRowSelected(0));
        QCOMPARE(StoredSong(*w.window, 0), samples);
    }

    void importStereoIntoMono()
    {
        CWindowRig w(10003);
        QVERIFY(w.Open());
        const QString path = Scratch("stereo.wav");
        // The right channel is -1 throughout. If the two channels were averaged, the stored values
        // would differ from the left ones, so the test tells the two ways apart.
        QVERIFY(WriteBytes(path,
                           SimpleWav(1, 2, 46875, 16, S16({0x0102, -1, 0x0304, -1, -0x0506, -1}))));
        TestPrompts().m_fileNames.push_back(path);
        w.window->OnDownloadSong();
        QCOMPARE(TestPrompts().m_messages, QStringList{"Successful !"});
        // Left channel only, shifted to 24 bits.
        // The loop record keeps whole records of 186 bytes: the rest reads back as zeros.
        const QByteArray stored = StoredSong(*w.window, 0);
        QCOMPARE(stored.left(9), S24({0x010200, 0x030400, -0x050600}));
        // Three samples of 3 bytes fill 9 bytes of the single record, and the other 177 must be
        // zero.
        QCOMPARE(stored.mid(9), QByteArray(186 - 9, '\0'));
    }

    // Any audio file, converted at the stored quality; the dialog offers the audio formats.
    void importAudioFileAtTheStoredQuality_data()
    {
        // The quality is given as the text kept in the settings, because the test writes it there
        // and parses it again for the expected result.
        QTest::addColumn<QString>("quality");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        const QByteArray flac = FileBytes(QString(PENDREL_TEST_DATA_DIR) + "/audio/stereo16.flac");
        QTest::newRow("FLAC, standard") << "standard"
                                        << "in.flac" << flac << "Successful !";
        QTest::newRow("FLAC, high") << "high"
                                    << "in.flac" << flac << "Successful !";
        // Stereo float at the pedal's rate, averaged: 1.5 and -2.0 clip, 0.25 does not.
        const QByteArray loud =
            SimpleWav(3, 2, 46875, 32, F32({1.5f, 1.5f, 0.25f, 0.25f, -3.0f, -1.0f}));
        QTest::newRow("clipping, high")
            << "high"
            << "loud.wav" << loud << "Successful ! 2 samples were clipped at full scale.";
        // The same file clips here too, but the standard conversion adds no count of clipped
        // samples to the message.
        QTest::newRow("clipping, standard") << "standard"
                                            << "loud.wav" << loud << "Successful !";
    }
    void importAudioFileAtTheStoredQuality()
    {
        QFETCH(QString, quality);
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        const QString file = Scratch(name);
        QVERIFY(WriteBytes(file, bytes));
        CWindowRig w(10003);
        QVERIFY(w.Open());
        // Written after the window was created and connected, so the test also shows that the
        // setting is read at each import.
        WriteConfig("/Config/ConversionQuality", quality);
        TestPrompts().m_fileNames.push_back(file);
        w.window->OnDownloadSong();
        QCOMPARE(TestPrompts().m_dialogFilters,
                 QStringList{"Audio files (*.wav *.flac *.aif *.aiff *.aifc *.mp3 *.ogg *.oga "
                             "*.opus *.caf *.w64 *.rf64);;All files (*)"});
        QCOMPARE(TestPrompts().m_messages, QStringList{message});

        // The file goes through the same loader and converter with the quality under test. A
        // window that ignored the setting would store other samples wherever the two qualities
        // differ.
        CWave expected;
        QVERIFY(LoadAudioFile(file, expected));
        ConversionQuality q = ConversionQuality::Standard;
        QVERIFY(ParseConversionQuality(quality, q));
        QVERIFY(ConvertWave(expected, 1, 46875, q, nullptr));
        const QByteArray converted(reinterpret_cast<const char *>(expected.Data()),
                                   int(expected.DataSize()));
        const QByteArray stored = StoredSong(*w.window, 0);
        // The pedal keeps whole records, so the stored song may be longer than the converted one
        // by the padding at its end.
        QVERIFY(stored.startsWith(converted));
        WriteConfig("/Config/ConversionQuality", QString());
    }

    void importAsksBeforeOverwriting()
    {
        CWindowRig w(10002);
        // Exactly 1048576 bytes, spread over five blocks, so that the row and the question show
        // 1.00 MB.
        w.storeSlotSong(0, 0, {4, 5, 6, 7, 8}, PatternBytes(1048576, 5));
        QVERIFY(w.Open());
        const QString path = Scratch("in.wav");
        QVERIFY(WriteBytes(path, SimpleWav(1, 1, 46875, 24, PatternBytes(192 * 4, 6))));

        // The answer is for the overwrite question, which comes after the file dialog; the two are
        // scripted in separate lists, so the order of these lines does not matter.
        TestPrompts().m_answers.push_back(PromptAnswer::No);
        TestPrompts().m_fileNames.push_back(path);
        w.window->OnDownloadSong();
        // The file first, then the question about the slot.
        QCOMPARE(TestPrompts().m_log,
                 (QStringList{"open: Open audio file",
                              "ask: 'Song 001 -- (1.00  MB)' already exist, continue to overwrite "
                              "the song?"}));
        const SPromptQuestion q = TestPrompts().m_questions.first();
        QCOMPARE(q.title, QString("Overwrite warning"));
        QVERIFY(q.parent == nullptr); // the window's boxes centre it on the window
        QVERIFY(q.icon == PromptIcon::Warning);
        QCOMPARE(q.defaultButton, PromptDefault::No);
        // After No the pedal has been neither erased nor written.
        QCOMPARE(w.ChangingOps(), 0);

        TestPrompts().clear();
        TestPrompts().m_answers.push_back(PromptAnswer::Yes);
        TestPrompts().m_fileNames.push_back(path);
        w.window->OnDownloadSong();
        QCOMPARE(TestPrompts().m_messages, QStringList{"Successful !"});
        // 192 * 4 = 768 bytes round to 0.00 MB. The row still shows a size and not "(Empty)",
        // because the slot holds a song.
        QCOMPARE(w.Rows().first(), QString("Song 001 -- (0.00  MB)"));
        QCOMPARE(StoredSong(*w.window, 0), PatternBytes(192 * 4, 6));
    }

    void importKeepsTheSelectedRow()
    {
        CWindowRig w(10002);
        QVERIFY(w.Open());
        w.Select(4);
        const QString path = Scratch("in.wav");
        QVERIFY(WriteBytes(path, SimpleWav(1, 1, 46875, 24, PatternBytes(192 * 4, 6))));
        TestPrompts().m_fileNames.push_back(path);
        w.window->OnDownloadSong();
        QCOMPARE(TestPrompts().m_messages, QStringList{"Successful !"});
        QCOMPARE(w.Rows().size(), 30);
        QCOMPARE(w.Rows()[4], QString("Song 005 -- (0.00  MB)"));
        // The list is loaded again after an import, and the slot just filled must be the selected
        // one afterwards, not the first row.
        QCOMPARE(w.window->m_nCurSongRow, 4);
        QVERIFY(w.window->ui.m_lstSong->isRowSelected(4));
    }

    // The %1 in a message is replaced by the path of the file. Each row must be refused with a
    // reason of its own and not with a general failure.
    void importUnreadableLeavesThePedal_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("message");
        QTest::newRow("not RIFF") << "bad.wav" << QByteArray("not a wav file at all")
                                  << "Wave file '%1' RIFF not found";
        QTest::newRow("no sound") << "bad.wav" << SimpleWav(1, 1, 48000, 24, QByteArray())
                                  << "Wave file '%1' holds no sound";
        QTest::newRow("ADPCM") << "bad.wav"
                               << Riff(Chunk("fmt ", Fmt16(2, 1, 48000, 4, 256, 24000)) +
                                       Chunk("data", QByteArray(512, 'x')))
                               << "Wave file '%1' cannot be read: unsupported format (Microsoft "
                                  "ADPCM, 4 bits per sample, 1 channel, block align 256)";
        const QByteArray flac = FileBytes(QString(PENDREL_TEST_DATA_DIR) + "/audio/stereo16.flac");
        // Half of a good file has a valid start, so it is recognised as FLAC and fails only while
        // it is being decoded.
        QTest::newRow("truncated FLAC")
            << "bad.flac" << flac.left(flac.size() / 2)
            << "Audio file '%1' cannot be decoded: Error : flac decoder lost sync.";
        QTest::newRow("MP3 of zero frames")
            << "bad.mp3" << FileBytes(QString(PENDREL_TEST_DATA_DIR) + "/audio/no-frames.mp3")
            << "Audio file '%1' cannot be read: it is damaged or too short to hold any sound";
        QTest::newRow("text named .flac")
            << "bad.flac" << QByteArray("some words\n")
            << "Audio file '%1' cannot be read: Format not recognised.";
    }
    void importUnreadableLeavesThePedal()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, file);
        QFETCH(QString, message);
        CWindowRig w(10003);
        QVERIFY(w.Open());
        // A first import that works...
        const QString good = Scratch("good.wav");
        // Gives the slot a known song, so that the second half can show that a refused file leaves
        // that song in place.
        QVERIFY(WriteBytes(good, SimpleWav(1, 1, 46875, 24, PatternBytes(186 * 2, 8))));
        TestPrompts().m_answers.push_back(PromptAnswer::Yes);
        TestPrompts().m_fileNames.push_back(good);
        w.window->OnDownloadSong();
        QCOMPARE(TestPrompts().m_messages, QStringList{"Successful !"});
        const QStringList rows = w.Rows();

        // ... then one whose file cannot be used: its message, nothing written.
        const QString bad = Scratch(name);
        QVERIFY(WriteBytes(bad, file));
        TestPrompts().clear();
        w.clearLog();
        // Yes is scripted on purpose: if the overwrite question were asked, the import would go
        // on, so an untouched pedal cannot be explained by a No.
        TestPrompts().m_answers.push_back(PromptAnswer::Yes);
        TestPrompts().m_fileNames.push_back(bad);
        w.window->OnDownloadSong();
        QCOMPARE(TestPrompts().m_messages, QStringList{message.arg(bad)});
        QCOMPARE(w.ChangingOps(), 0);
        QVERIFY(w.Idle());
        QCOMPARE(w.Rows(), rows);
        QCOMPARE(StoredSong(*w.window, 0), PatternBytes(186 * 2, 8));
    }

    void importWithoutRow()
    {
        CWindowRig w(10002);
        QVERIFY(w.Open());
        // With no row selected there is no slot to write to. The file dialog still opens, and the
        // import then ends with the text for missing space.
        w.Select(-1);
        const QString path = Scratch("in.wav");
        QVERIFY(WriteBytes(path, SimpleWav(1, 1, 46875, 24, PatternBytes(192, 6))));
        TestPrompts().m_fileNames.push_back(path);
        w.window->OnDownloadSong();
        QCOMPARE(TestPrompts().m_log,
                 (QStringList{"open: Open audio file", "message: Space not enough!"}));
        QCOMPARE(w.ChangingOps(), 0);
        QVERIFY(w.Idle());
    }

    // The kind of exchange is passed as an int, a type that Qt Test columns take as it is, and is
    // cast back in the test.
    void importFailureTexts_data()
    {
        QTest::addColumn<int>("exchange");
        QTest::addColumn<QString>("text");
        QTest::newRow("erase refused") << int(SimExchange::Erase) << "FLASH erase failed!";
        QTest::newRow("write refused") << int(SimExchange::Write) << "Read data failed!";
    }
    void importFailureTexts()
    {
        QFETCH(int, exchange);
        QFETCH(QString, text);
        CWindowRig w(10003);
        QVERIFY(w.Open());
        const QString path = Scratch("in.wav");
        QVERIFY(WriteBytes(path, SimpleWav(1, 1, 46875, 24, PatternBytes(186 * 2, 8))));
        SSimFault fault;
        // The pedal answers each such exchange but reports a failure, unlike NoReply, where no
        // answer comes.
        fault.fault = SimFault::AckStatus;
        fault.when = SimWhen::Every;
        fault.exchange = SimExchange(exchange);
        w.pedal->addFault(fault);
        TestPrompts().m_fileNames.push_back(path);
        w.window->OnDownloadSong();
        // The last message is the one with the result.
        QCOMPARE(TestPrompts().m_messages.last(), text);
        QVERIFY(w.Idle());
        // A data page that could not be written leaves the slot's record alone.
        if (SimExchange(exchange) == SimExchange::Write)
            QCOMPARE(w.Rows(), QStringList{"Song 001 -- (Empty)"});
    }

    // With the window's own message boxes, Return and Escape answer No to
    // the destructive questions: the slot keeps its song and no file dialog follows.
    void destructiveQuestionsDefaultToNo_data()
    {
        QTest::addColumn<bool>("remove");
        QTest::addColumn<QList<int>>("keys");
        // Two questions with two keys each make four rows.
        for (bool remove : {false, true})
        {
            const char *name = remove ? "delete" : "overwrite";
            QTest::addRow("%s, Return", name) << remove << QList<int>{Qt::Key_Return};
            QTest::addRow("%s, Escape", name) << remove << QList<int>{Qt::Key_Escape};
        }
    }
    void destructiveQuestionsDefaultToNo()
    {
        QFETCH(bool, remove);
        QFETCH(QList<int>, keys);
        CWindowRig w(10003);
        // 186 * 3 = 558 bytes, shown as 0.00 MB, are enough for the slot to count as filled, so
        // that both questions are asked.
        w.storeSlotSong(0, 0, {4}, PatternBytes(186 * 3, 5));
        QVERIFY(w.Open());
        const QStringList rows = w.Rows();
        w.pedal->clearLog();

        // The window's boxes; the import's file comes first, from here.
        CWidgetPromptsWithFile boxes(Scratch("in.wav"));
        // The file must be readable, because the import asks about the slot only after a file has
        // been chosen.
        QVERIFY(WriteBytes(boxes.m_file, SimpleWav(1, 1, 46875, 24, PatternBytes(192 * 4, 6))));
        CPrompts *scripted = SetPrompts(&boxes);
        // Started before the command, which blocks until its box is closed.
        CKeyAnswerer answerer(keys);
        if (remove)
            w.window->OnDeleteSong();
        else
            w.window->OnDownloadSong();
        SetPrompts(scripted);

        const QString asked =
            remove ? "Delete: Continue to delete song 'Song 001 -- (0.00  MB)' ?"
                   : "Overwrite warning: 'Song 001 -- (0.00  MB)' already exist, continue to "
                     "overwrite the song?";
        // Exactly one box was seen. A result message or another dialog after the No would add an
        // entry.
        QCOMPARE(answerer.m_seen, QStringList{asked});
        QCOMPARE(w.ChangingOps(), 0);
        QCOMPARE(w.Rows(), rows);
    }

    void webFirmwareQuestionDefaultsToNo_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Escape") << int(Qt::Key_Escape);
    }
    void webFirmwareQuestionDefaultsToNo()
    {
        QFETCH(int, key);
        CWidgetPrompts boxes;
        CPrompts *scripted = SetPrompts(&boxes);
        CKeyAnswerer answerer({key});
        // The question is a function of its own, so no pedal is needed. It returns true for Yes,
        // which neither key may give.
        const bool update = ConfirmWebFirmwareVersion("PEDAL_V1.0.0.dat", 0xFFFFFF00u);
        SetPrompts(scripted);
        QVERIFY(!update);
        QCOMPARE(answerer.m_seen.size(), 1);
        QVERIFY(answerer.m_seen[0].startsWith("Update: The selected firmware version"));
    }

    // An import cut off by the pedal losing power in its record phase: at the next
    // connection the window offers to finish it (default Yes), and Song 002 then holds the
    // new song. Answered No, the slot keeps its old song and the offer comes again.
    void interruptedImportFinishedAtConnection()
    {
        CWindowRig w(10002);
        // The sizes are chosen so that the rows differ: the old song of 576 bytes shows 0.00 MB,
        // the new one of 8064 bytes 0.01 MB.
        const QByteArray oldSong = PatternBytes(192 * 3, 7);
        w.storeSlotSong(1, 0, {40}, oldSong);
        QVERIFY(w.Open());
        // A fixed number in place of a random one makes the import run the same way each time, so
        // the power cut hits the same step.
        w.window->m_songStore.set_random_source([] { return 100u; });
        // Two pages of 4032 bytes, or 21 records of 192 bytes each. The count of flash operations
        // before the cut depends on this length.
        const QByteArray newSong = PatternBytes(4032 * 2, 8);
        // Data phase: the block's erase and two pages; the record write is cut half way.
        w.pedal->addFault({SimFault::PowerCut, SimWhen::FlashOp, SimExchange::Any, 4, 0});
        QVERIFY(w.window->m_songStore.write_song(1, newSong.constData(), unsigned(newSong.size()),
                                                 nullptr) != SR_OK);
        // The journal must survive the failure, as it is what the offer at the next connection is
        // based on.
        QVERIFY(SongJournal::Pending());
        // The fault is removed before the power returns, so that finishing the import is not cut
        // off again.
        w.pedal->clearFaults();
        w.pedal->powerOn();

        const QString question = "The last import into Song 002 was interrupted. Finish it now?";
        QVERIFY(w.Open()); // answered No (the scripted default)
        QVERIFY(SongJournal::Pending());
        QCOMPARE(w.Rows()[1], QString("Song 002 -- (0.00  MB)"));

        // Connects and loads by hand this time. Open() clears the prompts, which would remove the
        // question that is to be checked.
        w.window->m_pUSBPort->close();
        CUSBPort *port = w.window->m_pUSBPort;
        QVERIFY(port->connect(0));
        TestPrompts().clear();
        TestPrompts().m_answers.push_back(PromptAnswer::Yes);
        w.window->LoadSongInfo();
        QCOMPARE(TestPrompts().m_questions.size(), 1);
        QCOMPARE(TestPrompts().m_questions[0].text, question);
        QCOMPARE(TestPrompts().m_questions[0].defaultButton, PromptDefault::Yes);
        QVERIFY(TestPrompts().m_messages.isEmpty());
        // Once the import is finished the journal is gone, so the offer is not made again.
        QVERIFY(!SongJournal::Pending());
        QCOMPARE(w.Rows()[1], QString("Song 002 -- (0.01  MB)"));
        QByteArray back(newSong.size(), 0);
        QCOMPARE(w.window->m_songStore.read_song(1, back.data(), unsigned(back.size()), nullptr),
                 int(SR_OK));
        QCOMPARE(back, newSong);
    }

    void deleteAsksWithTheRowText()
    {
        CWindowRig w(10003);
        // 1048576 / 186 * 186 rounds down to whole records: 5637 * 186 = 1048482 bytes, which is
        // still shown as 1.00 MB.
        w.storeSlotSong(0, 0, {4, 5, 6, 7, 8, 9, 10, 11, 12}, PatternBytes(1048576 / 186 * 186, 5));
        QVERIFY(w.Open());
        const QStringList rows = w.Rows();

        TestPrompts().m_answers.push_back(PromptAnswer::No);
        w.window->OnDeleteSong();
        QCOMPARE(TestPrompts().m_log,
                 QStringList{"ask: Continue to delete song 'Song 001 -- (1.00  MB)' ?"});
        const SPromptQuestion q = TestPrompts().m_questions.first();
        QCOMPARE(q.title, QString("Delete"));
        QVERIFY(q.parent == nullptr);
        QVERIFY(q.icon == PromptIcon::Warning);
        QCOMPARE(q.defaultButton, PromptDefault::No);
        QCOMPARE(w.ChangingOps(), 0);
        QCOMPARE(w.Rows(), rows);

        TestPrompts().clear();
        TestPrompts().m_answers.push_back(PromptAnswer::Yes);
        w.window->OnDeleteSong();
        // A delete that works shows no message, unlike an import or an export; the changed row is
        // the only sign.
        QCOMPARE(TestPrompts().m_messages, QStringList{});
        QCOMPARE(w.Rows(), QStringList{"Song 001 -- (Empty)"});
        QCOMPARE(w.window->m_nCurSongRow, 0);
        QVERIFY(w.window->ui.m_lstSong->isRowSelected(0));
        // The row stays selected but its slot is now empty, so there is nothing left to export or
        // delete.
        QVERIFY(!w.window->ui.m_btnUpload->isEnabled());
        QVERIFY(!w.window->ui.m_btnDelete->isEnabled());
        QCOMPARE(w.window->m_nOpState, int(OpIdle));
    }

    void deleteFails()
    {
        CWindowRig w(10003);
        w.storeSlotSong(0, 0, {4}, PatternBytes(186 * 3, 5));
        QVERIFY(w.Open());
        // The erase is refused each time, so the record stays in the flash and the row must go on
        // showing the song.
        SSimFault fault;
        fault.fault = SimFault::AckStatus;
        fault.when = SimWhen::Every;
        fault.exchange = SimExchange::Erase;
        w.pedal->addFault(fault);
        TestPrompts().m_answers.push_back(PromptAnswer::Yes);
        w.window->OnDeleteSong();
        QCOMPARE(TestPrompts().m_messages, QStringList{"FLASH erase failed!"});
        QCOMPARE(w.Rows(), QStringList{"Song 001 -- (0.00  MB)"});
    }

    // The bar's text from a scripted clock: the percent alone at first, then the time left
    // from the measured rate.
    void barShowsTimeLeft()
    {
        CWindowRig w(10003);
        QVERIFY(w.Open());
        // The clock of the estimate. The lambda refers to this variable, so changing it moves the
        // time without waiting.
        qint64 ms = 0;
        w.window->m_progress = CProgressEstimate([&ms] { return ms; });
        w.window->BeginSongTransfer(OpExportSong);
        auto post = [&](qint64 done)
        {
            // The total is fixed at 100000, so a thousand units are one percent.
            CEventBase event(done, 100000);
            // sendEvent() delivers the event before it returns, so the bar can be read straight
            // after a post.
            QCoreApplication::sendEvent(w.window, &event);
        };
        post(0);
        QCOMPARE(w.window->ui.progressBar->text(), QString("0%"));
        for (int t = 1; t <= 42; ++t)
        {
            // One second and 1000 units per step. After 42 steps 58000 units are left at 1000 a
            // second, which gives 42% and 0:58.
            ms = t * 1000;
            post(t * 1000);
        }
        QCOMPARE(w.window->ui.progressBar->value(), 42);
        QCOMPARE(w.window->ui.progressBar->text(), QString("42% - 0:58 left"));
        w.window->EndOperation();
        // The estimate refers to the local ms, which ends with this function, so the shared window
        // gets a fresh one.
        w.window->m_progress = CProgressEstimate();
    }

    // Esc or a close during a transfer asks whether to stop (default No). While it runs the
    // list and every song control are disabled.
    void stopDuringTransfer_data()
    {
        // "import" chooses the command, "byClose" closing the window instead of pressing Esc, and
        // "yes" the answer to the question whether to stop.
        QTest::addColumn<bool>("import");
        QTest::addColumn<bool>("byClose");
        QTest::addColumn<bool>("yes");
        QTest::newRow("export, Esc, Yes") << false << false << true;
        QTest::newRow("export, Esc, No") << false << false << false;
        QTest::newRow("export, close, Yes") << false << true << true;
        QTest::newRow("import, Esc, Yes") << true << false << true;
        QTest::newRow("import, close, No") << true << true << false;
    }
    void stopDuringTransfer()
    {
        QFETCH(bool, import);
        QFETCH(bool, byClose);
        QFETCH(bool, yes);
        CWindowRig w(10003);
        const QByteArray old = SongBytes(w.layout, 60, 3);
        w.storeSlotSong(0, 0, {3}, old);
        QVERIFY(w.Open());
        w.window->show();
        const QStringList rowsBefore = w.Rows();
        const QString out = Scratch("stopped.wav");
        const QString in = Scratch("in.wav");
        // 186 * 60 * 11 = 122760 bytes, eleven times the song in the slot.
        QVERIFY(WriteBytes(in, SimpleWav(1, 1, 46875, 24, PatternBytes(186 * 60 * 11, 4))));
        TestPrompts().m_fileNames.push_back(import ? in : out);
        if (import)
            TestPrompts().m_answers.push_back(PromptAnswer::Yes); // overwrite
        // Answers are used in the order they are queued, so for an import the overwrite answer
        // must come before the one about stopping.
        TestPrompts().m_answers.push_back(yes ? PromptAnswer::Yes : PromptAnswer::No);

        // The first two start as true, the value the checks reject, so they pass only if the
        // lambda has really seen the controls disabled.
        bool listEnabled = true, anyButton = true, asked = false;
        // The timer is due at once but fires only when events are handled, which happens inside
        // the command below while the transfer runs. The lambda just records what it sees, since a
        // failing QVERIFY in it would leave the lambda and not the test.
        QTimer::singleShot(0,
                           [&]
                           {
                               PendrelQT *win = w.window;
                               listEnabled = win->ui.m_lstSong->isEnabled();
                               anyButton = win->ui.m_btnUpload->isEnabled() ||
                                           win->ui.m_btnDownload->isEnabled() ||
                                           win->ui.m_btnDelete->isEnabled();
                               if (byClose)
                                   win->close();
                               else
                               {
                                   // Sent straight to the window, so it does not depend on which
                                   // widget has the focus.
                                   QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                                   QCoreApplication::sendEvent(win, &esc);
                               }
                               asked = true;
                           });
        if (import)
            w.window->OnDownloadSong();
        else
            w.window->OnUploadSong();
        QVERIFY(asked);
        QVERIFY(!listEnabled);
        QVERIFY(!anyButton);
        const QString question = import ? "Stop the import?" : "Stop the export?";
        QVERIFY2(TestPrompts().m_log.contains("ask: " + question),
                 qPrintable(TestPrompts().m_log.join('|')));
        QCOMPARE(TestPrompts().m_messages.last(), yes ? QString("Stopped !") : "Successful !");
        QVERIFY(w.Idle());
        QVERIFY(w.window->ui.m_lstSong->isEnabled());
        QVERIFY(w.window->ui.m_btnUpload->isEnabled());
        // An export that was stopped must leave no file; one that was allowed to go on must have
        // written it.
        if (!import)
            QCOMPARE(QFile::exists(out), !yes);
        else if (yes)
        {
            // A stopped import must not have touched the old song: both the row and the bytes are
            // as before.
            QCOMPARE(w.Rows(), rowsBefore);
            QCOMPARE(StoredSong(*w.window, 0), old);
        }
        // A close that was agreed to closes the window once the transfer has ended.
        QCoreApplication::processEvents();
        // The window stays open unless it was asked to close and the answer was Yes. Events are
        // handled first so that a close put off until the end of the transfer can take place.
        QCOMPARE(w.window->isVisible(), !(byClose && yes));
        w.window->hide();
    }

    // The list shows the imported song by the time "Successful !" is up.
    void listRebuiltBeforeTheResult()
    {
        class CWatchingPrompts : public CScriptedPrompts
        {
        public:
            std::function<void()> onMessage;
            void showMessage(const QString &text) override
            {
                // The base class records the message first, then the hook runs while the command
                // is still inside its call to showMessage().
                CScriptedPrompts::showMessage(text);
                if (onMessage)
                    onMessage();
            }
        } prompts;
        CWindowRig w(10003);
        QVERIFY(w.Open());
        QStringList rowsAtMessage;
        // Copies the rows at the moment of the message. Looking after the command has returned
        // could not tell whether the list was rebuilt before or after it.
        prompts.onMessage = [&] { rowsAtMessage = w.Rows(); };
        const QString in = Scratch("in.wav");
        QVERIFY(WriteBytes(in, SimpleWav(1, 1, 46875, 24, PatternBytes(186 * 30, 3))));
        prompts.m_fileNames.push_back(in);
        CPrompts *previous = SetPrompts(&prompts);
        w.window->OnDownloadSong();
        // Put back before the checks, as prompts is a local object.
        SetPrompts(previous);
        QCOMPARE(prompts.m_messages, QStringList{"Successful !"});
        QCOMPARE(rowsAtMessage, QStringList{"Song 001 -- (0.01  MB)"});
    }

    // A name typed without extension is saved as .wav.
    void exportAddsTheExtension()
    {
        CWindowRig w(10003);
        w.storeSlotSong(0, 0, {3}, SongBytes(w.layout, 3, 1));
        QVERIFY(w.Open());
        TestPrompts().m_fileNames.push_back(Scratch("no extension"));
        w.window->OnUploadSong();
        QCOMPARE(TestPrompts().m_log, (QStringList{"save: Export song", "message: Successful !"}));
        QVERIFY(QFile::exists(Scratch("no extension.wav")));
        // Only the name with the suffix may exist; the song must not be written under the typed
        // name as well.
        QVERIFY(!QFile::exists(Scratch("no extension")));
    }
};

// The class with Q_OBJECT is defined in this source file, so the generated moc code has to be
// included after it.
PENDREL_UI_TEST_MAIN(TestSongCommands)
#include "test_song_commands.moc"
