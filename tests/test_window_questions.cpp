// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// The window's own boxes, answered with keys as a user answers them: the firmware update's
// two questions (Escape and the close button write nothing), the letters of Yes and No, the
// backup's new folder, failures in plain words, and where the keyboard is.
#include "support/FirmwareFixtures.h"
#include "support/PackageBuilder.h"
#include "support/SongFixtures.h"
#include "support/WaveFixtures.h"
#include "support/ui/UiTestSupport.h"
#include "support/ui/WindowSongs.h"

#include "base/CommonServices.h"
#include "base/Translations.h"
#include "library/SafetyCopies.h"
#include "simulator/CSimFlash.h"
#include "ui/PendrelQT.h"
#include "ui/WidgetPrompts.h"

#include <QCheckBox>
#include <QDate>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <cmath>
#include <memory>

namespace
{
constexpr quint32 kTempoBox = 10002;
constexpr int kClose = -1; // the box's close button instead of a key

// The pedal's whole flash, every type, as one byte string.
QByteArray FlashImage(CPedalSimulator &pedal)
{
    const QString path = TestDir() + "/flash-image";
    bool saved = false;
    pedal.withFlash(
        [&](CSimFlash &flash)
        {
            std::string error;
            saved = flash.save(QFile::encodeName(path).toStdString(), error);
        });
    return saved ? FileBytes(path) : QByteArray("not saved");
}

// A box as the user saw it.
struct SBoxSeen
{
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons; // their texts, in the box's order
    QString defaultButton, escapeButton;
    int width = 0;
};

// Answers every modal box that opens with the next of `keys` (kClose: its close button;
// Escape when none is left) and keeps what each showed. File dialogs go to `onDialog`.
class CBoxAnswerer : public QObject
{
public:
    explicit CBoxAnswerer(QList<int> keys) : m_keys(std::move(keys))
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start();
    }
    QList<SBoxSeen> m_seen;
    std::function<void(QFileDialog *)> onDialog;

private:
    void tick()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == m_last)
            return;
        m_last = modal;
        if (auto *dialog = qobject_cast<QFileDialog *>(modal))
        {
            if (onDialog)
                onDialog(dialog);
            else
                dialog->reject();
            return;
        }
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box)
            return;
        SBoxSeen seen;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        for (QAbstractButton *b : box->buttons())
            seen.buttons << b->text();
        seen.buttons.sort(); // the platform decides their order
        if (box->defaultButton())
            seen.defaultButton = box->defaultButton()->text();
        if (box->escapeButton())
            seen.escapeButton = box->escapeButton()->text();
        seen.width = box->width();
        m_seen << seen;
        const int key = m_keys.isEmpty() ? int(Qt::Key_Escape) : m_keys.takeFirst();
        if (key == kClose)
            box->close(); // what the title bar's button does
        else
        {
            QWidget *to = box->focusWidget() ? box->focusWidget() : box;
            QTest::keyClick(to, Qt::Key(key));
        }
    }
    QList<int> m_keys;
    QTimer m_timer;
    QPointer<QWidget> m_last;
};

// The window's boxes, with the folder and file dialogs answered without a dialog.
class CBoxPrompts : public CWidgetPrompts
{
public:
    QString getNewDirectory(QWidget *parent, const QString &caption,
                            const QString &proposed) override
    {
        if (m_strFolder.isEmpty())
            return CWidgetPrompts::getNewDirectory(parent, caption, proposed);
        QDir().mkpath(m_strFolder);
        return m_strFolder;
    }
    QString getOpenFileName(QWidget *, const QString &, const QString &, const QString &) override
    {
        return m_strFile;
    }
    QString getExistingDirectory(QWidget *parent, const QString &caption,
                                 const QString &dir) override
    {
        if (m_strFolder.isEmpty())
            return CWidgetPrompts::getExistingDirectory(parent, caption, dir);
        return m_strFolder;
    }
    QString m_strFolder, m_strFile;
};

// WCAG's contrast ratio of two colours.
double Luminance(QColor c)
{
    auto channel = [](double v)
    { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
double Contrast(QColor a, QColor b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
} // namespace

class TestWindowQuestions : public QObject
{
    Q_OBJECT

    CSimMidiBackend m_backend;
    std::shared_ptr<CPedalSimulator> m_pedal;
    std::unique_ptr<PendrelQT> m_window;
    CBoxPrompts m_boxes;
    CPrompts *m_previousPrompts = nullptr;

    template <typename T> T *find(const char *name)
    {
        T *widget = m_window->findChild<T *>(name);
        [&] { QVERIFY2(widget, name); }();
        return widget;
    }

    // The firmware tab with `path` typed as the local file, the keyboard on Update.
    void typeLocalPackage(const QString &path)
    {
        find<QTabWidget>("propSheet")->setCurrentIndex(1);
        auto *local = find<QCheckBox>("m_btnSelLocal");
        if (!local->isChecked())
        {
            local->setFocus();
            QTest::keyClick(local, Qt::Key_Space);
        }
        QVERIFY(local->isChecked());
        auto *edit = find<QLineEdit>("m_editPath");
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, path);
        find<QPushButton>("m_btnUpdate")->setFocus();
    }
    void pressUpdate() { QTest::keyClick(find<QPushButton>("m_btnUpdate"), Qt::Key_Space); }

    QString package(const QString &name, const QByteArray &model = "10002")
    {
        CPackageBuilder builder;
        builder.modelNumber = model;
        builder.add(CPackageBuilder::mapText(2, 0x0, 0x10000, 0x4000),
                    CPackageBuilder::imageBytes(0x5000, 9));
        QDir().mkpath(TestDir() + "/files");
        return builder.write(TestDir() + "/files/" + name);
    }

private slots:
    void initTestCase()
    {
        m_window = StartTestWindow(m_backend);
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_previousPrompts = SetPrompts(&m_boxes);
        m_boxes.setWindow(m_window.get());
    }
    void cleanupTestCase()
    {
        SetPrompts(m_previousPrompts);
        m_window.reset();
    }

    void init()
    {
        m_pedal = PlugFreshPedal(m_backend, *m_window, kTempoBox);
        QVERIFY(m_pedal);
        m_pedal->setSectorSize(2, 0x4000);
        SetSafetyCopiesEnabled(false);
        QVERIFY(PutWindowSong(*m_window, 0, PatternBytes(3072, 5)));
        m_boxes.m_strFolder.clear();
        m_boxes.m_strFile.clear();
        QDir(TestDir() + "/files").removeRecursively();
        find<QTabWidget>("propSheet")->setCurrentIndex(0);
        QApplication::setActiveWindow(m_window.get());
        m_pedal->clearLog();
    }

    // "Back up the songs first?" then "Write firmware 1.3.0 into the TEMPO BOX now?": only Yes
    // to the last one writes; Escape, the close button, No and Return leave every byte.
    void firmwareQuestions_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<bool>("lastAsked"); // the question before the first erase
        QTest::addColumn<bool>("written");
        QTest::newRow("backup question, Escape") << QList<int>{Qt::Key_Escape} << false << false;
        QTest::newRow("backup question, closed") << QList<int>{kClose} << false << false;
        QTest::newRow("backup question, C") << QList<int>{Qt::Key_C} << false << false;
        QTest::newRow("last question, Escape")
            << QList<int>{Qt::Key_N, Qt::Key_Escape} << true << false;
        QTest::newRow("last question, closed") << QList<int>{Qt::Key_N, kClose} << true << false;
        QTest::newRow("last question, N") << QList<int>{Qt::Key_N, Qt::Key_N} << true << false;
        QTest::newRow("last question, Return")
            << QList<int>{Qt::Key_N, Qt::Key_Return} << true << false;
        QTest::newRow("backed up, last question Escape")
            << QList<int>{Qt::Key_Y, Qt::Key_Return, Qt::Key_Escape} << true << false;
        QTest::newRow("no backup, Y") << QList<int>{Qt::Key_N, Qt::Key_Y} << true << true;
        // Y, the backup's result (Return), Y.
        QTest::newRow("Y, Y") << QList<int>{Qt::Key_Y, Qt::Key_Return, Qt::Key_Y} << true << true;
    }
    void firmwareQuestions()
    {
        QFETCH(QList<int>, keys);
        QFETCH(bool, lastAsked);
        QFETCH(bool, written);
        const QString backup = TestDir() + "/files/before-update";
        m_boxes.m_strFolder = backup;
        typeLocalPackage(package("TempoBox_10002_v1.3.0.dat"));
        const QByteArray before = FlashImage(*m_pedal);
        CBoxAnswerer answers(keys); // then Escape: the result's box
        pressUpdate();

        QStringList texts;
        for (const SBoxSeen &seen : answers.m_seen)
            texts << seen.text;
        const SBoxSeen &first = answers.m_seen.value(0);
        QCOMPARE(first.text, QString("Back up the songs first?"));
        QCOMPARE(first.buttons, (QStringList{"&Cancel", "&No", "&Yes"}));
        QCOMPARE(first.defaultButton, QString("&Yes"));
        QCOMPARE(first.escapeButton, QString("&Cancel"));
        const QString lastText = "Write firmware 1.3.0 into the TEMPO BOX now? The pedal must "
                                 "stay plugged in until it is done.";
        QCOMPARE(texts.contains(lastText), lastAsked);
        if (lastAsked)
        {
            const SBoxSeen &last = answers.m_seen[texts.indexOf(lastText)];
            QCOMPARE(last.title, QString("Firmware update"));
            QCOMPARE(last.icon, QMessageBox::Warning);
            QCOMPARE(last.buttons, (QStringList{"&No", "&Yes"}));
            QCOMPARE(last.defaultButton, QString("&No"));
            QCOMPARE(last.escapeButton, QString("&No"));
        }
        // Only Y at the first question backs up, and that before anything is written.
        const bool backedUp = keys.value(0) == Qt::Key_Y;
        QCOMPARE(QFile::exists(backup + "/pendrel-backup.json"), backedUp);
        QCOMPARE(texts.value(1).startsWith("Backed up 1 song to '"), backedUp);
        if (written)
        {
            QCOMPARE(texts.last(), QString("Successful!"));
            QCOMPARE(answers.m_seen.last().icon, QMessageBox::Information);
            QCOMPARE(ReadFlash(*m_pedal, 2, 0, 0x5000), CPackageBuilder::imageBytes(0x5000, 9));
        }
        else
        {
            // Nothing said after the answer, nothing erased or written.
            QCOMPARE(texts.last(), lastAsked ? lastText : first.text);
            QCOMPARE(FlashImage(*m_pedal), before);
            QCOMPARE(FlashOps(*m_pedal, "erase"), QStringList());
            QCOMPARE(FlashOps(*m_pedal, "write"), QStringList());
        }
        // Back to idle: the song tab can be used again.
        QVERIFY(find<QTabWidget>("propSheet")->isTabEnabled(0));
        QVERIFY(find<QWidget>("progressBar")->isHidden());
    }

    // A restore that would write songs asks then whether to delete the songs the backup has
    // as empty: there No restores and keeps them, so Escape and closing must do nothing.
    void restoresSecondQuestion_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<bool>("restored");
        QTest::addColumn<bool>("emptied");
        QTest::newRow("Escape") << QList<int>{Qt::Key_Y, Qt::Key_Escape} << false << false;
        QTest::newRow("closed") << QList<int>{Qt::Key_Y, kClose} << false << false;
        QTest::newRow("N") << QList<int>{Qt::Key_Y, Qt::Key_N} << true << false;
        QTest::newRow("Y") << QList<int>{Qt::Key_Y, Qt::Key_Y} << true << true;
    }
    void restoresSecondQuestion()
    {
        QFETCH(QList<int>, keys);
        QFETCH(bool, restored);
        QFETCH(bool, emptied);
        m_boxes.m_strFolder = TestDir() + "/files/backup";
        auto *list = find<CSongTableView>("m_lstSong");
        list->setFocus();
        {
            CBoxAnswerer done({Qt::Key_Return});
            QTest::keyClick(list, Qt::Key_B, Qt::ControlModifier);
            QVERIFY(QFile::exists(m_boxes.m_strFolder + "/pendrel-backup.json"));
        }
        // Since then: slot 1 recorded over, a song in slot 4 the backup has empty.
        QVERIFY(PutWindowSong(*m_window, 0, PatternBytes(3072, 6)));
        QVERIFY(PutWindowSong(*m_window, 3, PatternBytes(3072, 7)));
        QApplication::setActiveWindow(m_window.get()); // back from the backup's box
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        CBoxAnswerer answers(keys);
        QTest::keyClick(list, Qt::Key_R, Qt::ControlModifier);
        QVERIFY(answers.m_seen.size() >= 2);
        const SBoxSeen &second = answers.m_seen[1];
        QVERIFY2(second.text.contains("Delete that song too?"), qPrintable(second.text));
        QCOMPARE(second.buttons, (QStringList{"&Cancel", "&No", "&Yes"}));
        QCOMPARE(second.escapeButton, QString("&Cancel"));
        QCOMPARE(WindowSong(*m_window, 0), PatternBytes(3072, restored ? 5 : 6));
        QCOMPARE(WindowSong(*m_window, 3), emptied ? QByteArray() : PatternBytes(3072, 7));
        QCOMPARE(answers.m_seen.size(), restored ? 3 : 2); // the report after a restore
    }

    // In German the letters are J and N.
    void yesNoLettersInGerman_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("answer");
        QTest::newRow("J") << int(Qt::Key_J) << int(PromptAnswer::Yes);
        QTest::newRow("N") << int(Qt::Key_N) << int(PromptAnswer::No);
    }
    void yesNoLettersInGerman()
    {
        QFETCH(int, key);
        QFETCH(int, answer);
        QVERIFY(InstallTranslations(QLocale(QLocale::German, QLocale::Germany)));
        SPromptQuestion question;
        question.title = "Frage";
        question.text = "Weiter?";
        question.defaultButton = PromptDefault::No;
        CBoxAnswerer answers({key, Qt::Key_Escape});
        const PromptAnswer got = m_boxes.ask(question);
        InstallTranslations(QLocale::c());
        QCOMPARE(answers.m_seen.value(0).buttons, (QStringList{"&Ja", "&Nein"}));
        QCOMPARE(int(got), answer);
    }

    // The backup offers "TEMPO BOX <today>" beside the last backup and creates the folder
    // typed; the last backup stays as it was.
    void backupCreatesItsFolder_data()
    {
        QTest::addColumn<QString>("typed"); // empty: the proposal as it stands
        QTest::newRow("the proposal") << QString();
        QTest::newRow("a name typed") << QString("Tour/after the gig");
    }
    void backupCreatesItsFolder()
    {
        QFETCH(QString, typed);
        const QString place = TestDir() + "/files/backups";
        const QString last = place + "/older";
        QDir().mkpath(last);
        QVERIFY(!WriteScratch("backups/older/pendrel-backup.json", "{}").isEmpty());
        WriteConfig("/Config/BackupDir", last);
        const QString proposal = "TEMPO BOX " + QDate::currentDate().toString(Qt::ISODate);
        QString shownName, shownPlace;
        bool chooseEnabled = false;
        CBoxAnswerer answers({Qt::Key_Return});
        answers.onDialog = [&](QFileDialog *dialog)
        {
            auto *edit = dialog->findChild<QLineEdit *>("fileNameEdit");
            if (!edit)
                return dialog->reject();
            shownName = edit->text();
            shownPlace = dialog->directory().absolutePath();
            if (!typed.isEmpty())
                edit->setText(typed);
            // A folder not there yet can be chosen with the button, not only with Return.
            auto *buttons = dialog->findChild<QDialogButtonBox *>("buttonBox");
            chooseEnabled = buttons && buttons->button(QDialogButtonBox::Open)->isEnabled();
            QTimer::singleShot(0, edit, [edit] { QTest::keyClick(edit, Qt::Key_Return); });
        };
        auto *list = find<CSongTableView>("m_lstSong");
        list->setFocus();
        QTest::keyClick(list, Qt::Key_B, Qt::ControlModifier);
        QCOMPARE(shownName, proposal);
        QCOMPARE(shownPlace, QDir(place).absolutePath());
        QVERIFY(chooseEnabled);
        const QString made = place + "/" + (typed.isEmpty() ? proposal : typed);
        QVERIFY2(QFile::exists(made + "/pendrel-backup.json"), qPrintable(made));
        QCOMPARE(answers.m_seen.size(), 1);
        QVERIFY2(answers.m_seen[0].text.startsWith("Backed up 1 song to '"),
                 qPrintable(answers.m_seen[0].text));
        QCOMPARE(answers.m_seen[0].icon, QMessageBox::Information);
        QCOMPARE(FileBytes(last + "/pendrel-backup.json"), QByteArray("{}"));
    }

    // A file that is not what it claims: the text as it always was, a second line in plain
    // words, a warning icon, and a box wide enough for its title.
    void failuresInPlainWords_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("not a WAV file")
            << "import"
            << "Wave file '%1' RIFF not found"
            << "The file is not a WAV file, or it is damaged: it does not begin as every WAV "
               "file does. Nothing was changed.";
        QTest::newRow("not a package")
            << "garbage"
            << "File Token Error"
            << "The file is not a firmware package for these pedals: it does not begin as one. "
               "Nothing was written to the pedal.";
        QTest::newRow("package of another model")
            << "model"
            << "File not match the connected device,please confirm"
            << "The firmware package is made for another pedal model. Nothing was written to "
               "the pedal.";
    }
    void failuresInPlainWords()
    {
        QFETCH(QString, kind);
        QFETCH(QString, first);
        QFETCH(QString, second);
        const QByteArray before = FlashImage(*m_pedal);
        CBoxAnswerer answers({Qt::Key_Return});
        if (kind == "import")
        {
            m_boxes.m_strFile = WriteScratch("notes.wav", "just some words\n");
            auto *list = find<CSongTableView>("m_lstSong");
            list->setFocus();
            QTest::keyClick(list, Qt::Key_Down);
            QTest::keyClick(list, Qt::Key_I, Qt::ControlModifier);
        }
        else
        {
            typeLocalPackage(kind == "garbage" ? WriteScratch("garbage.dat", "no package here")
                                               : package("other.dat", "10004"));
            pressUpdate();
        }
        QCOMPARE(answers.m_seen.size(), 1);
        const SBoxSeen &box = answers.m_seen[0];
        QCOMPARE(box.text, first.arg(m_boxes.m_strFile) + "\n" + second);
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.title, QString("Message"));
        const QFontMetrics metrics(m_window->font());
        QVERIFY2(box.width >= metrics.horizontalAdvance(box.title) + 8 * metrics.height(),
                 qPrintable(QString::number(box.width)));
        QCOMPARE(FlashImage(*m_pedal), before);
    }

    void homeAndEndInTheSongList()
    {
        auto *list = find<CSongTableView>("m_lstSong");
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_End);
        QCOMPARE(list->currentRow(), 29);
        QCOMPARE(list->selectedRows(), QList<int>{29});
        QTest::keyClick(list, Qt::Key_Home);
        QCOMPARE(list->currentRow(), 0);
        QCOMPARE(list->selectedRows(), QList<int>{0});
    }

    // The highlighted row is plain with the keyboard on the list and paler without it.
    void highlightShowsWhereTheKeyboardIs()
    {
        auto *list = find<CSongTableView>("m_lstSong");
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Home);
        QTRY_VERIFY(list->hasFocus());
        const QPoint at = list->rowRect(0).center();
        const QColor focused = list->viewport()->grab().toImage().pixelColor(at);
        QTest::keyClick(list, Qt::Key_Tab);
        QTRY_VERIFY(!list->hasFocus());
        const QColor unfocused = list->viewport()->grab().toImage().pixelColor(at);
        QVERIFY2(Contrast(focused, unfocused) > 1.5,
                 qPrintable(focused.name() + " " + unfocused.name()));
    }

    // The focused button has a ring at 3:1 or more against the picture it lies on.
    void focusRingIsSeen_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("button");
        QTest::newRow("Export on the song tab") << 0 << "song"
                                                << "m_btnUpload";
        QTest::newRow("Update on the firmware tab") << 1 << "m_tabFirmwareUpdate"
                                                    << "m_btnUpdate";
    }
    void focusRingIsSeen()
    {
        QFETCH(int, tab);
        QFETCH(QString, page);
        QFETCH(QString, button);
        find<QTabWidget>("propSheet")->setCurrentIndex(tab);
        auto *pageWidget = find<QWidget>(page.toLatin1().constData());
        auto *target = find<QPushButton>(button.toLatin1().constData());
        const QPoint origin = target->mapTo(pageWidget, QPoint(0, 0));
        const int y = origin.y() + target->height() / 2;
        auto sample = [&](int x) { return pageWidget->grab().toImage().pixelColor(x, y); };
        // Focus elsewhere first: the ring is not there.
        find<QTabWidget>("propSheet")->setFocus();
        QTRY_VERIFY(!target->hasFocus());
        const QColor picture = sample(origin.x() - 12);
        QVERIFY(Contrast(sample(origin.x() - 1), picture) < 1.5);
        // The keyboard comes to the button by Tab.
        for (int i = 0; i < 12 && !target->hasFocus(); ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(target->hasFocus());
        const QColor ring = sample(origin.x() - 1);
        QVERIFY2(Contrast(ring, picture) >= 3.0, qPrintable(ring.name() + " " + picture.name()));
        find<QTabWidget>("propSheet")->setCurrentIndex(0);
    }
};

PENDREL_UI_TEST_MAIN(TestWindowQuestions)
#include "test_window_questions.moc"
