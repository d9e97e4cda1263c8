// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "support/ui/TestPedalWindow.h"
#include "support/ui/UiTestSupport.h"

#include "base/CEventBase.h"
#include "base/CommonServices.h"
#include "device/MidiBackends.h"
#include "ui/PendrelQT.h"

#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QImage>
#include <QLoggingCategory>
#include <QResource>
#include <QTabBar>
#include <QTranslator>

#include <memory>

namespace
{
// The leading ":/" makes this a path into the resources built into the program; the trailing slash
// lets a bare file name be appended.
const char *const kPictures = ":/PendrelQT/Resources/Pictures/";

QString Picture(const char *name)
{
    return QString::fromLatin1(kPictures) + QString::fromUtf8(name);
}

// Average brightness (0..255) of a part of a picture.
double Brightness(const QImage &image, const QRect &area)
{
    // Every second pixel in each direction is enough for an average and quarters the work. The
    // area must lie inside the picture, as pixelColor() has no colour to give outside it.
    double sum = 0;
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2)
        {
            const QColor c = image.pixelColor(x, y);
            // The usual luma weights, green counting most and blue least. They add up to 1, so
            // white gives 255.
            sum += 0.299 * c.red() + 0.587 * c.green() + 0.114 * c.blue();
            ++count;
        }
    // An area without pixels counts as black instead of dividing by zero.
    return count ? sum / count : 0;
}

// Largest difference between the colour channels over the opaque pixels: 0 for gray.
int Colourfulness(const QImage &image)
{
    int most = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
        {
            const QColor c = image.pixelColor(x, y);
            // Fairly transparent pixels are left out: their colour hardly shows, and at low
            // opacity rounding can shift the channels apart. A picture with no opaque pixel gives
            // 0.
            if (c.alpha() < 200)
                continue;
            // For a pixel of 200, 120, 60 the differences are 80, 60 and 140, so it counts as 140.
            // One strongly coloured pixel is enough to raise the result for the whole picture.
            most = qMax(most, qMax(qAbs(c.red() - c.green()),
                                   qMax(qAbs(c.green() - c.blue()), qAbs(c.red() - c.blue()))));
        }
    return most;
}

// Where a label or the check box stands: its fixed place, grown where the font makes its text
// larger than the place (to the left for the two labels before a field, else to the right).
QRect FittedPlace(QWidget *widget, QRect place)
{
    const QStringList fitted{"m_labelEditSong", "m_labelFirmwareFile", "m_btnSelLocal",
                             "m_labelNewSoftware", "m_labelPath"};
    // Widgets that are not in the list must stand exactly at their place, whatever the font.
    if (!fitted.contains(widget->objectName()))
        return place;
    const QFontMetrics metrics = widget->fontMetrics();
    QSize need = place.size();
    // A label needs just the width and height of its text, while the check box needs its size
    // hint, which also holds the box and the gap beside the text.
    if (auto *label = qobject_cast<QLabel *>(widget))
        need = QSize(metrics.horizontalAdvance(label->text()), metrics.height());
    else if (qobject_cast<QCheckBox *>(widget))
        need = widget->sizeHint();
    const QStringList beforeField{"m_labelNewSoftware", "m_labelPath"};
    // Growing to the left keeps the right edge beside the field. A place at x 100 with width 50
    // ends at 149; a text 70 wide moves its left edge to 149 + 1 - 70 = 80, and it still ends at
    // 149.
    if (need.width() > place.width() && beforeField.contains(widget->objectName()))
        place.setLeft(place.right() + 1 - need.width());
    else if (need.width() > place.width())
        place.setWidth(need.width());
    // The height only grows, and downwards, since the top edge stays where it is.
    place.setHeight(qMax(place.height(), need.height()));
    return place;
}

// Records what the form asks to have translated.
class CRecordingTranslator : public QTranslator
{
public:
    // Each call adds one entry to both lists, so entry i of the contexts belongs to entry i of the
    // sources.
    QString translate(const char *context, const char *sourceText, const char *disambiguation,
                      int n) const override
    {
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        m_contexts << QString::fromUtf8(context);
        m_sources << QString::fromUtf8(sourceText);
        // A null string tells Qt that there is no translation here, so the source text is used and
        // the window's texts come out unchanged while being recorded.
        return QString();
    }
    // A translator with no messages loaded reports itself empty, and installing an empty one
    // counts as failed. This one answers from code, so it has to say otherwise.
    bool isEmpty() const override { return false; }
    // Mutable because translate() is const in QTranslator and still has to record.
    mutable QStringList m_contexts;
    mutable QStringList m_sources;
};
} // namespace

// Qt Test runs the functions in the order they are declared, and some rely on it: initialState()
// needs a window nobody has touched, and widgetProperties() a progress bar that no test has moved
// yet. A new test that changes the window belongs after those or has to restore what it changes,
// beyond what cleanup() resets.
class TestWindow : public QObject
{
    Q_OBJECT

    // The program has one window; the tests share one too and put back what they change.
    std::unique_ptr<PendrelQT> m_window;

    // The window's own form, valid only between initTestCase() and cleanupTestCase().
    Ui::PendrelQTClass &ui() { return m_window->ui; }

    // What a long operation's starter does: bar, other tab, state.
    void StartOperation(int state)
    {
        ui().progressBar->show();
        // The tab of the running operation stays usable and the other one is switched off: a
        // firmware update locks the songs (tab 0), a song transfer the firmware (tab 1). No
        // transfer is started, so tests can hold the window in a state as long as they like.
        if (state == OpFirmwareUpdate)
            ui().propSheet->setTabEnabled(0, false);
        else
            ui().propSheet->setTabEnabled(1, false);
        m_window->m_nOpState = state;
    }

    void PostProgress(qint64 done, qint64 total)
    {
        // The event queue owns a posted event and deletes it after delivery, so it must come from
        // new.
        QCoreApplication::postEvent(m_window.get(), new CEventBase(done, total));
        // Delivers the waiting progress events for this window before returning, so that a test
        // can check the bar on its next line. Events of other types stay queued.
        QCoreApplication::sendPostedEvents(m_window.get(), kProgressEventType);
    }

private slots:
    void initTestCase()
    {
        // A MIDI service with no pedal on it, whatever the machine has; kept until the
        // process ends, as the window's detection thread may still ask it for ports.
        SetMidiBackend(
            NewSocketMidiBackend((TestDir() + "/no-pedal.sock").toStdString()).release());
        // The update check asks a port on this machine that answers nothing.
        WriteConfig("/Config/UpdateServerBaseUrl", "http://127.0.0.1:9");
        // Comes last because the window may look for the pedal and for updates as soon as it
        // exists; by now the empty MIDI service and the local address have to be in place.
        m_window = std::make_unique<CPedalWindow>();
    }

    // Destroys the window inside the test run, while the application object it depends on still
    // exists.
    void cleanupTestCase() { m_window.reset(); }

    // Runs after every test function and after each data row, failed ones included, so that an
    // operation left open by one does not lock tabs or refuse a close in the next. The prompts are
    // cleared too, or a leftover answer would be given to another test's question.
    void cleanup()
    {
        m_window->m_nOpState = OpIdle;
        ui().propSheet->setTabEnabled(0, true);
        ui().propSheet->setTabEnabled(1, true);
        ui().progressBar->hide();
        TestPrompts().clear();
    }

    // Runs first: the state straight after construction.
    void initialState()
    {
        QCOMPARE(m_window->m_nOpState, int(OpIdle));
        // -1 stands for no current song row; rows count from 0.
        QCOMPARE(m_window->m_nCurSongRow, -1);
        // The window is created as a CPedalWindow, but its meta object is still that of PendrelQT,
        // which slotsInOrder() depends on when it lists the slots.
        QCOMPARE(QString(m_window->metaObject()->className()), QString("PendrelQT"));
        QCOMPARE(m_window->objectName(), QString("PendrelQTClass"));
        QVERIFY(m_window->parent() == nullptr);
        QCOMPARE(ui().propSheet->currentIndex(), 0);
        // The window has not been shown yet, so isVisible() would be false for every widget.
        // isHidden() tells which ones were hidden on purpose.
        QVERIFY(ui().progressBar->isHidden());
        QCOMPARE(ui().progressBar->minimum(), 0);
        QCOMPARE(ui().progressBar->maximum(), 100);
        // With the box unchecked the firmware comes from the list: list and caption are there, and
        // the path, its caption and the open button are hidden.
        QVERIFY(!ui().m_btnSelLocal->isChecked());
        QVERIFY(!ui().m_comNewSoftware->isHidden());
        QVERIFY(!ui().m_labelNewSoftware->isHidden());
        QVERIFY(ui().m_labelPath->isHidden());
        QVERIFY(ui().m_btnOpen->isHidden());
        QVERIFY(ui().m_editPath->isHidden());
        // No pedal: construction completes with both lists empty.
        QCOMPARE(ui().m_lstSong->count(), 0);
        QCOMPARE(ui().m_comNewSoftware->count(), 0);
        QVERIFY(!m_window->m_iconSong.isNull());
        QVERIFY(!m_window->m_iconNoSong.isNull());
        // An icon can hold pictures for the On state and the Off state separately; this checks
        // that the On state has one of its own.
        QVERIFY(!m_window->m_iconSong.availableSizes(QIcon::Normal, QIcon::On).isEmpty());
        QVERIFY(!m_window->m_iconNoSong.availableSizes(QIcon::Normal, QIcon::On).isEmpty());
    }

    void tabIconsFollowTheSelection()
    {
        // The selected tab shows its coloured picture, the other one its gray picture.
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QTabBar *bar = ui().propSheet->tabBar();
        // Measures the tab as painted, with icon, text and background, so it shows what the style
        // really draws and not just what the icon contains.
        auto colourOfTab = [&](int tab)
        { return Colourfulness(bar->grab(bar->tabRect(tab)).toImage()); };
        // Tab 1 comes first because tab 0 is already selected and would prove no change. Ending on
        // 0 leaves the window as it was found.
        for (int current : {1, 0})
        {
            ui().propSheet->setCurrentIndex(current);
            QCOMPARE(bar->currentIndex(), current);
            // The limits lie far apart, above 60 for the selected tab and below 20 for the other,
            // which leaves room for slightly tinted text or background.
            QVERIFY2(colourOfTab(current) > 60, qPrintable(QString::number(current)));
            QVERIFY2(colourOfTab(1 - current) < 20, qPrintable(QString::number(current)));
        }
    }

    // Laid out: it opens at 704 x 595, can be resized and maximised.
    void sizeAndResizing()
    {
        QCOMPARE(m_window->size(), QSize(704, 595));
        QVERIFY(m_window->minimumSize().width() <= 704);
        QVERIFY(m_window->minimumSize().height() <= 595);
        // QWIDGETSIZE_MAX is Qt's value for no upper limit; a smaller maximum would keep the
        // window from being maximised fully.
        QCOMPARE(m_window->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        const Qt::WindowFlags flags = m_window->windowFlags();
        QVERIFY(!(flags & Qt::MSWindowsFixedSizeDialogHint));
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_window->resize(900, 700);
        QCOMPARE(m_window->size(), QSize(900, 700));
        // Back to the opening size, since later tests compare heights in this same window.
        m_window->resize(704, 595);
        QCOMPARE(m_window->size(), QSize(704, 595));
    }

    void widgets_data()
    {
        // Each row names a widget, its exact class, its direct parent and its texts. The text
        // column stays empty for widgets that are neither label nor button, and widgets() insists
        // on that.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("parentName");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("toolTip");
        const QRect managed; // placed by a layout or the tab widget: not checked (every one is)
        QTest::newRow("centralWidget") << "centralWidget"
                                       << "QWidget"
                                       << "PendrelQTClass" << managed << ""
                                       << "";
        QTest::newRow("propSheet") << "propSheet"
                                   << "QTabWidget"
                                   << "centralWidget" << managed << ""
                                   << "";
        // The headings sit on the light strip at the top of their tab.
        QTest::newRow("label") << "label"
                               << "QLabel"
                               << "m_songBanner" << managed << "Song List"
                               << "";
        QTest::newRow("m_lstSong") << "m_lstSong"
                                   << "CSongTableView"
                                   << "song" << managed << ""
                                   << "";
        QTest::newRow("m_btnUpload") << "m_btnUpload"
                                     << "QPushButton"
                                     << "song" << managed << "Export"
                                     << "Export the selected song as a wav file";
        QTest::newRow("m_btnDelete") << "m_btnDelete"
                                     << "QPushButton"
                                     << "song" << managed << "Delete"
                                     << "Delte the selected song";
        QTest::newRow("m_btnDownload") << "m_btnDownload"
                                       << "QPushButton"
                                       << "song" << managed << "Import"
                                       << "Import a wav file to the selected song";
        QTest::newRow("m_labelEditSong") << "m_labelEditSong"
                                         << "QLabel"
                                         << "m_songBanner" << managed << "Edit Song"
                                         << "";
        QTest::newRow("m_btnUpdate") << "m_btnUpdate"
                                     << "QPushButton"
                                     << "m_tabFirmwareUpdate" << managed << "Update"
                                     << "";
        QTest::newRow("m_labelFirmwareFile") << "m_labelFirmwareFile"
                                             << "QLabel"
                                             << "m_firmwareBanner" << managed << "Firmware File"
                                             << "";
        QTest::newRow("m_labelNewSoftware") << "m_labelNewSoftware"
                                            << "QLabel"
                                            << "m_tabFirmwareUpdate" << managed << "Firmware list"
                                            << "";
        QTest::newRow("m_btnSelLocal")
            << "m_btnSelLocal"
            << "QCheckBox"
            << "m_tabFirmwareUpdate" << managed << "Select local file for updating"
            << "";
        QTest::newRow("m_labelPath") << "m_labelPath"
                                     << "QLabel"
                                     << "m_tabFirmwareUpdate" << managed << "Path"
                                     << "";
        QTest::newRow("m_btnOpen") << "m_btnOpen"
                                   << "QPushButton"
                                   << "m_tabFirmwareUpdate" << managed << ""
                                   << "Open a firmware file";
        QTest::newRow("m_comNewSoftware") << "m_comNewSoftware"
                                          << "QComboBox"
                                          << "m_tabFirmwareUpdate" << managed << ""
                                          << "";
        QTest::newRow("m_editPath") << "m_editPath"
                                    << "QLineEdit"
                                    << "m_tabFirmwareUpdate" << managed << ""
                                    << "";
        QTest::newRow("progressBar") << "progressBar"
                                     << "QProgressBar"
                                     << "centralWidget" << managed << ""
                                     << "";
    }
    void widgets()
    {
        QFETCH(QString, name);
        QFETCH(QString, className);
        QFETCH(QString, parentName);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        QFETCH(QString, toolTip);
        // Searches the whole tree below the window by object name, so a renamed widget fails here
        // before anything else is compared.
        auto *widget = m_window->findChild<QWidget *>(name);
        QVERIFY2(widget, qPrintable(name));
        QCOMPARE(QString(widget->metaObject()->className()), className);
        QVERIFY(widget->parentWidget());
        QCOMPARE(widget->parentWidget()->objectName(), parentName);
        // A default QRect is null, which marks a row whose position is left to a layout.
        if (!geometry.isNull())
            QCOMPARE(widget->geometry(), FittedPlace(widget, geometry));
        // QAbstractButton covers the push buttons and the check box alike. What a field, list or
        // bar contains is not compared; for those the row must merely expect no text.
        if (auto *label = qobject_cast<QLabel *>(widget))
            QCOMPARE(label->text(), text);
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            QCOMPARE(button->text(), text);
        else
            QVERIFY(text.isEmpty());
        QCOMPARE(widget->toolTip(), toolTip);
    }

    void creationOrder()
    {
        // children() lists the children in the order they were added, which is also the stacking
        // order, so raising or lowering a widget would change the result. Layouts are children too
        // and are filtered out by isWidgetType().
        auto childNames = [](QWidget *parent)
        {
            QStringList names;
            for (QObject *child : parent->children())
                if (child->isWidgetType())
                    names << child->objectName();
            return names;
        };
        QCOMPARE(childNames(ui().song),
                 (QStringList{"m_songBanner", "m_lstSong", "m_waveSelected", "m_btnUpload",
                              "m_btnDelete", "m_btnDownload", "m_labelStorage"}));
        QCOMPARE(childNames(ui().song->banner()), (QStringList{"label", "m_labelEditSong"}));
        QCOMPARE(
            childNames(ui().m_tabFirmwareUpdate),
            (QStringList{"m_firmwareBanner", "m_btnUpdate", "m_labelNewSoftware", "m_btnSelLocal",
                         "m_labelPath", "m_btnOpen", "m_comNewSoftware", "m_editPath"}));
        QCOMPARE(childNames(ui().m_tabFirmwareUpdate->banner()),
                 QStringList{"m_labelFirmwareFile"});
        // The form's pointers are the widgets with those names.
        QCOMPARE(m_window->findChild<QWidget *>("m_btnDelete"), ui().m_btnDelete);
        QCOMPARE(m_window->centralWidget(), ui().centralWidget);
    }

    void layoutAndTabs()
    {
        QVBoxLayout *layout = ui().verticalLayout;
        QCOMPARE(layout->objectName(), QString("verticalLayout"));
        QCOMPARE(layout->parentWidget(), ui().centralWidget);
        QCOMPARE(layout->spacing(), 6);
        QCOMPARE(layout->contentsMargins(), QMargins(11, 11, 11, 11));
        // Two rows only: the tab widget, and below it a nested layout for the transfer controls.
        QCOMPARE(layout->count(), 2);
        QCOMPARE(layout->itemAt(0)->widget(), static_cast<QWidget *>(ui().propSheet));
        // Below the tabs the bar with its Stop button, both keeping their place when hidden
        // so that a transfer starting does not squeeze the tabs.
        QCOMPARE(layout->itemAt(1)->layout(), static_cast<QLayout *>(ui().progressLayout));
        // With no stretch factor on either row, the size policies alone decide who gets extra
        // height.
        QCOMPARE(layout->stretch(0), 0);
        QCOMPARE(layout->stretch(1), 0);
        // Play and Stop of a song first, beside the bar.
        QCOMPARE(ui().progressLayout->count(), 3);
        QCOMPARE(ui().progressLayout->itemAt(0)->widget()->objectName(), QString("m_btnPlay"));
        QCOMPARE(ui().progressLayout->itemAt(1)->widget(),
                 static_cast<QWidget *>(ui().progressBar));
        QCOMPARE(ui().progressLayout->itemAt(2)->widget(), static_cast<QWidget *>(ui().m_btnStop));
        QVERIFY(ui().progressBar->sizePolicy().retainSizeWhenHidden());
        QVERIFY(ui().m_btnStop->sizePolicy().retainSizeWhenHidden());

        QTabWidget *tabs = ui().propSheet;
        QCOMPARE(tabs->count(), 2);
        // The page order is fixed here because the tabs are switched by number elsewhere: 0 is the
        // songs, 1 the firmware.
        QCOMPARE(tabs->widget(0), ui().song);
        QCOMPARE(tabs->widget(1), ui().m_tabFirmwareUpdate);
        QCOMPARE(tabs->tabText(0), QString("Song Edit"));
        QCOMPARE(tabs->tabText(1), QString("Firmware Update"));
        QCOMPARE(tabs->iconSize(), QSize(24, 24));
    }

    void widgetProperties()
    {
        QFont font = ui().label->font();
        QCOMPARE(font.pointSize(), 12);
        QVERIFY(font.bold());
        QCOMPARE(ui().m_lstSong->selectionBehavior(), QAbstractItemView::SelectRows);

        for (QPushButton *button : {ui().m_btnUpload, ui().m_btnDelete, ui().m_btnDownload,
                                    ui().m_btnUpdate, ui().m_btnOpen})
        {
            const QSizePolicy policy = button->sizePolicy();
            QCOMPARE(policy.horizontalPolicy(), QSizePolicy::Minimum);
            QCOMPARE(policy.verticalPolicy(), QSizePolicy::Minimum);
            QCOMPARE(policy.horizontalStretch(), 0);
            QCOMPARE(policy.verticalStretch(), 0);
            // The open button is the one small button, with a 32 pixel icon and normal direction;
            // the other four have 48 pixel icons.
            const bool small = button == ui().m_btnOpen;
            // Laid out by what its text and icon ask for, never below the old minimum.
            QCOMPARE(button->minimumSize(), QSize(0, 0));
            const QSize least = small ? QSize(32, 32) : QSize(50, 50);
            // The size hint grows with font and style, so only a lower limit is checked. A minimum
            // size of zero leaves the layout to work from that hint.
            QVERIFY(button->sizeHint().width() >= least.width());
            QVERIFY(button->sizeHint().height() >= least.height());
            QCOMPARE(button->iconSize(), small ? QSize(32, 32) : QSize(48, 48));
            // The big buttons draw their icon right of the text.
            QCOMPARE(button->layoutDirection(), small ? Qt::LeftToRight : Qt::RightToLeft);
        }
        QVERIFY(ui().m_btnOpen->autoFillBackground());
        QVERIFY(!ui().m_btnOpen->isFlat());

        // A buddy is the field that gets the focus when the label's shortcut is used, and it ties
        // the caption to its field for assistive tools.
        QCOMPARE(ui().m_labelNewSoftware->buddy(), static_cast<QWidget *>(ui().m_comNewSoftware));
        QCOMPARE(ui().m_labelPath->buddy(), static_cast<QWidget *>(ui().m_editPath));

        QProgressBar *bar = ui().progressBar;
        // 24 is the value the form gives the bar. It is still there only because the progress
        // tests, which set it to 7, come later.
        QCOMPARE(bar->value(), 24);
        QCOMPARE(bar->alignment(), Qt::AlignCenter);
        QVERIFY(bar->isTextVisible());
        QVERIFY(!bar->invertedAppearance());
        QCOMPARE(bar->textDirection(), QProgressBar::TopToBottom);
    }

    void translatedThroughTheFormContext()
    {
        CRecordingTranslator translator;
        // From here on every text lookup in the process passes through the recorder until it is
        // removed.
        QCoreApplication::installTranslator(&translator);
        translator.m_contexts.clear(); // what the application asks on installing it
        translator.m_sources.clear();
        // retranslateUi() sets the window title back to the form's, so the current title is kept
        // and restored after the form's has been read.
        const QString title = m_window->windowTitle();
        ui().retranslateUi(m_window.get());
        const QString formTitle = m_window->windowTitle();
        m_window->setWindowTitle(title);
        // Removed before the first comparison: a failing QCOMPARE returns from the function at
        // once, and the recorder would otherwise still be installed at that point.
        QCoreApplication::removeTranslator(&translator);

        QCOMPARE(formTitle, QString("PendrelQT"));
        QCOMPARE(translator.m_contexts.size(), translator.m_sources.size());
        // removeDuplicates() returns how many entries it took out. When all 24 lookups use one
        // context it removes 23 and leaves a single entry, which the next line names. It also
        // shortens the list, so the sizes have to be compared before it.
        QCOMPARE(translator.m_contexts.removeDuplicates(), translator.m_sources.size() - 1);
        QCOMPARE(translator.m_contexts, QStringList{"PendrelQTClass"});
        // The order is that of the calls in retranslateUi(), so a text that is added, dropped or
        // moved in the form shows up here.
        QCOMPARE(
            translator.m_sources,
            (QStringList{"PendrelQT",
                         "Song List",
                         "The pedal's song slots; the Song menu and the context menu act on the "
                         "highlighted one",
                         "Export the selected song as a wav file",
                         "Export",
                         "Delte the selected song",
                         "Delete",
                         "Import a wav file to the selected song",
                         "Import",
                         "Edit Song",
                         "Song Edit",
                         "Update",
                         "Firmware File",
                         "Firmware list",
                         "The firmware packages the update server offers for this pedal",
                         "Select local file for updating",
                         "Path",
                         "The firmware package file (.dat) written when a local file is "
                         "selected for updating",
                         "Open a firmware file",
                         "Open firmware file",
                         "Choose a firmware package file (.dat) on this computer",
                         "&Stop",
                         "Stop the transfer where nothing is lost (Esc)",
                         "Firmware Update"}));
        // The Delete and Update buttons are translated too.
        QCOMPARE(ui().m_btnDelete->text(), QString("Delete"));
        QCOMPARE(ui().m_btnUpdate->text(), QString("Update"));
    }

    void buttonIcons_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("picture");
        QTest::newRow("export") << "m_btnUpload" << Picture("Arrow2 Up.png");
        QTest::newRow("import") << "m_btnDownload" << Picture("Arrow2 Down.png");
        QTest::newRow("delete") << "m_btnDelete" << Picture("Trash.png");
        QTest::newRow("update") << "m_btnUpdate" << Picture("Refresh.png");
        QTest::newRow("open") << "m_btnOpen" << Picture("Search-Small.png");
    }
    void buttonIcons()
    {
        QFETCH(QString, name);
        QFETCH(QString, picture);
        auto *button = m_window->findChild<QPushButton *>(name);
        QVERIFY(button);
        const QIcon icon = button->icon();
        QVERIFY(!icon.isNull());
        // Asked for the On state and expected to give one size, so a second picture of another
        // size added to the icon would fail.
        const QList<QSize> sizes = icon.availableSizes(QIcon::Normal, QIcon::On);
        QCOMPARE(sizes.size(), 1);
        const QImage expected(picture);
        QVERIFY(!expected.isNull());
        QCOMPARE(sizes.first(), expected.size()); // natural size
        // Both sides go through the same premultiplied format. Without that, images with equal
        // pixels could differ in format, and translucent pixels could be rounded on one side only.
        QCOMPARE(icon.pixmap(sizes.first(), QIcon::Normal, QIcon::On)
                     .toImage()
                     .convertToFormat(QImage::Format_ARGB32_Premultiplied),
                 expected.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }

    void tabIcons_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("gray");
        QTest::addColumn<QString>("coloured");
        QTest::newRow("songs") << 0 << Picture("ChangeWav - Gray.png") << Picture("ChangeWav.png");
        QTest::newRow("firmware") << 1 << Picture("UpdateFirmware - Gray.png")
                                  << Picture("UpdateFirmware.png");
    }
    void tabIcons()
    {
        QFETCH(int, tab);
        QFETCH(QString, gray);
        QFETCH(QString, coloured);
        const QIcon icon = ui().propSheet->tabIcon(tab);
        QVERIFY(!icon.isNull());
        const QImage grayImage = QImage(gray).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage colourImage =
            QImage(coloured).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QVERIFY(!grayImage.isNull() && !colourImage.isNull());
        // Every picture is asked for at the gray picture's size, so the coloured one only matches
        // if it has the same dimensions and was not scaled.
        auto picture = [&](QIcon::Mode mode, QIcon::State state)
        {
            return icon.pixmap(grayImage.size(), mode, state)
                .toImage()
                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        };
        // Unselected tabs show the gray picture, the selected one the coloured picture.
        QCOMPARE(picture(QIcon::Normal, QIcon::Off), grayImage);
        QCOMPARE(picture(QIcon::Normal, QIcon::On), colourImage);
        // Active is the state under the mouse pointer: hovering over an unselected tab must not
        // colour its icon.
        QCOMPARE(picture(QIcon::Active, QIcon::Off), grayImage);
        // Checks the picture files themselves, gray below 12 and coloured above 60. The painted
        // tabs in tabIconsFollowTheSelection() are allowed a little more, up to 20, as text and
        // background are measured with them.
        QVERIFY(Colourfulness(grayImage) < 12);
        QVERIFY(Colourfulness(colourImage) > 60);
    }

    void resources_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : {"ChangeWav - Gray.png",
                                 "ChangeWav.png",
                                 "UpdateFirmware - Gray.png",
                                 "UpdateFirmware.png",
                                 "Arrow2 Up.png",
                                 "Arrow2 Down.png",
                                 "Trash.png",
                                 "Refresh.png",
                                 "Search-Small.png",
                                 "tone.ico",
                                 "toneNone.ico",
                                 "Marvane-Bg1.jpg",
                                 "Marvane-Bg2.jpg",
                                 "Marvane-Bg3.jpg",
                                 "Bg1.jpg",
                                 "Bg2.jpg",
                                 "Bg3.jpg",
                                 "Search.png",
                                 "Save.png",
                                 "Stop.png",
                                 "Start.png",
                                 "Folder.png",
                                 "FxDebug.png"})
            QTest::newRow(name) << QString::fromUtf8(name);
    }
    void resources()
    {
        QFETCH(QString, name);
        const QString path = QString::fromLatin1(kPictures) + name;
        const QResource resource(path);
        QVERIFY2(resource.isValid(), qPrintable(path));
        // Stored uncompressed, the resource has the size of the picture file, so the limit of 100
        // KiB (102400 bytes) below applies to the file itself.
        QCOMPARE(resource.compressionAlgorithm(), QResource::NoCompression);
        // Loading through QImage also shows that Qt can read each format used here, which for .ico
        // and .jpg depends on its image format plugins.
        const QImage image(path);
        QVERIFY2(!image.isNull(), qPrintable(path));
        QVERIFY(image.width() >= 16 && image.height() >= 16);
        QVERIFY2(resource.size() < 100 * 1024, qPrintable(name));
    }

    void backgroundsCarryWhiteText_data()
    {
        QTest::addColumn<QString>("name");
        // True for the pages that carry dark headings on a light strip; the window's own picture
        // has no such strip.
        QTest::addColumn<bool>("header");
        QTest::newRow("song tab") << Picture("Marvane-Bg1.jpg") << true;
        QTest::newRow("firmware tab") << Picture("Marvane-Bg3.jpg") << true;
        QTest::newRow("window") << Picture("Marvane-Bg2.jpg") << false;
    }
    void backgroundsCarryWhiteText()
    {
        QFETCH(QString, name);
        QFETCH(bool, header);
        // RGB32 drops any transparency, so the brightness is that of the plain colours.
        const QImage image = QImage(name).convertToFormat(QImage::Format_RGB32);
        QVERIFY(!image.isNull());
        // The body, where the white labels sit, is dark.
        const QRect body(0, image.height() / 8, image.width(), image.height() * 7 / 8);
        // The body leaves out the top eighth of the picture: with a height of 600 it covers rows
        // 75 to 599. An average below 60 of 255 keeps white text readable, whereas the strip
        // checked below has to average over 190 in its first 40 rows.
        QVERIFY2(Brightness(image, body.intersected(image.rect())) < 60, qPrintable(name));
        // The tab pages keep a light strip at the top for their dark headings.
        if (header)
            QVERIFY(Brightness(image, QRect(0, 0, image.width(), 40)) > 190);
    }

    void styleSheet()
    {
        // The three rules are joined by eight tabs and a space. The sheet is compared as one
        // string, so the order of the rules and this spacing count as well.
        const QString separator = QString(8, QLatin1Char('\t')) + QLatin1Char(' ');
        QCOMPARE(m_window->styleSheet(),
                 QString("QWidget#song{border-image: "
                         "url(:/PendrelQT/Resources/Pictures/Marvane-Bg1.jpg);}") +
                     separator +
                     "QWidget#m_tabFirmwareUpdate{border-image: "
                     "url(:/PendrelQT/Resources/Pictures/Marvane-Bg3.jpg);}" +
                     separator +
                     "QMainWindow{border-image: "
                     "url(:/PendrelQT/Resources/Pictures/Marvane-Bg2.jpg);}");
        // White is set on the captions that lie on the dark part of the page. The heading checked
        // last has no sheet of its own and keeps the default colour for the light strip.
        QCOMPARE(ui().m_labelNewSoftware->styleSheet(), QString("color: white;"));
        QCOMPARE(ui().m_labelPath->styleSheet(), QString("color: white;"));
        QCOMPARE(ui().m_btnSelLocal->styleSheet(), QString("color: white;"));
        QCOMPARE(ui().label->styleSheet(), QString());
    }

    void focusOrder()
    {
        // The song tab as it reads, then the tab bar, then the firmware tab the same way.
        QWidget *tabBar = ui().propSheet->findChild<QTabBar *>();
        const QList<QWidget *> ordered{ui().m_lstSong,     ui().m_btnUpload, ui().m_btnDownload,
                                       ui().m_btnDelete,   tabBar,           ui().m_comNewSoftware,
                                       ui().m_btnSelLocal, ui().m_editPath,  ui().m_btnOpen,
                                       ui().m_btnUpdate,   ui().m_btnStop};
        QList<QWidget *> seen;
        QWidget *widget = ui().m_lstSong;
        // The focus chain is a ring, so the walk ends when it is back at the song list. Widgets
        // that are not in `ordered`, such as inner parts of the combo box, are passed over; only
        // the relative order of the listed ones matters.
        do
        {
            if (ordered.contains(widget) && !seen.contains(widget))
                seen << widget;
            widget = widget->nextInFocusChain();
        } while (widget != ui().m_lstSong);
        QCOMPARE(seen, ordered);
    }

    void connections_data()
    {
        // SIGNAL() and SLOT() turn the signatures into strings that Qt looks up at run time, so a
        // misspelt or changed signature fails here and not when compiling.
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QByteArray>("signal");
        QTest::addColumn<QByteArray>("slot");
        QTest::newRow("open") << "m_btnOpen" << QByteArray(SIGNAL(clicked()))
                              << QByteArray(SLOT(OnOpenFirmwareFile()));
        QTest::newRow("update") << "m_btnUpdate" << QByteArray(SIGNAL(clicked()))
                                << QByteArray(SLOT(OnUpdateFirmware()));
        QTest::newRow("row") << "m_lstSong" << QByteArray(SIGNAL(currentRowChanged(int)))
                             << QByteArray(SLOT(currentRowChanged(int)));
        QTest::newRow("export") << "m_btnUpload" << QByteArray(SIGNAL(clicked()))
                                << QByteArray(SLOT(OnUploadSong()));
        QTest::newRow("import") << "m_btnDownload" << QByteArray(SIGNAL(clicked()))
                                << QByteArray(SLOT(OnDownloadSong()));
        QTest::newRow("delete") << "m_btnDelete" << QByteArray(SIGNAL(clicked()))
                                << QByteArray(SLOT(OnDeleteSong()));
        QTest::newRow("source") << "m_btnSelLocal" << QByteArray(SIGNAL(clicked(bool)))
                                << QByteArray(SLOT(OnSelectLocalFile(bool)));
    }
    void connections()
    {
        QFETCH(QString, sender);
        QFETCH(QByteArray, signal);
        QFETCH(QByteArray, slot);
        QObject *object = m_window->findChild<QObject *>(sender);
        QVERIFY(object);
        // Exactly one such connection: the first disconnect finds it, the second nothing.
        QVERIFY(QObject::disconnect(object, signal.constData(), m_window.get(), slot.constData()));
        QVERIFY(!QObject::disconnect(object, signal.constData(), m_window.get(), slot.constData()));
        // The check has taken the connection away, so it is made again: the window is shared, and
        // selectLocalSwapsControls() clicks m_btnSelLocal and needs its slot to run.
        QVERIFY(QObject::connect(object, signal.constData(), m_window.get(), slot.constData()));
    }

    void slotsInOrder()
    {
        const QMetaObject *meta = m_window->metaObject();
        QStringList slotNames;
        // Starting at methodOffset() leaves out everything inherited from QMainWindow and its
        // bases.
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
            if (meta->method(i).methodType() == QMetaMethod::Slot)
                slotNames << QString::fromLatin1(meta->method(i).methodSignature());
        // Only the first eight slots are fixed, in the order they are declared. New slots can be
        // added after them without touching this test.
        QCOMPARE(slotNames.mid(0, 8),
                 (QStringList{"OnOpenFirmwareFile()", "OnUpdateFirmware()",
                              "OnDownloadFinished(QNetworkReply*)", "OnSelectLocalFile(bool)",
                              "OnUploadSong()", "OnDownloadSong()", "OnDeleteSong()",
                              "currentRowChanged(int)"}));
    }

    void selectLocalSwapsControls()
    {
        // click() acts like a user's click and emits clicked(bool), so this goes through the real
        // connection to OnSelectLocalFile(). The checks use isHidden() because the firmware page
        // is not the current tab and none of its widgets is visible.
        ui().m_btnSelLocal->click();
        QVERIFY(ui().m_btnSelLocal->isChecked());
        QVERIFY(!ui().m_labelPath->isHidden());
        QVERIFY(!ui().m_btnOpen->isHidden());
        QVERIFY(!ui().m_editPath->isHidden());
        QVERIFY(ui().m_comNewSoftware->isHidden());
        QVERIFY(ui().m_labelNewSoftware->isHidden());
        // The second click checks the way back and also leaves the window as the other tests
        // expect it.
        ui().m_btnSelLocal->click();
        QVERIFY(!ui().m_btnSelLocal->isChecked());
        QVERIFY(ui().m_editPath->isHidden());
        QVERIFY(!ui().m_comNewSoftware->isHidden());
    }

    void closeRefusedDuringOperation_data()
    {
        QTest::addColumn<int>("state");
        QTest::newRow("export") << int(OpExportSong);
        QTest::newRow("import") << int(OpImportSong);
        QTest::newRow("firmware") << int(OpFirmwareUpdate);
    }
    void closeRefusedDuringOperation()
    {
        QFETCH(int, state);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        StartOperation(state);
        // close() returns false when the window refuses its close event. The window then has to
        // stay visible and the operation has to go on unchanged.
        QVERIFY(!m_window->close());
        QVERIFY(m_window->isVisible());
        QCOMPARE(m_window->m_nOpState, state);

        // Once the operation has ended the same call must succeed, which shows that the state
        // alone caused the refusal.
        m_window->EndOperation();
        QVERIFY(m_window->close());
        QVERIFY(!m_window->isVisible());
        QVERIFY(TestPrompts().m_messages.isEmpty()); // refused without a word
        // The close hid the shared window, so it is shown again for the tests that follow.
        m_window->show();
    }

    void closeAcceptedWhenIdle()
    {
        QCloseEvent event;
        // A QCloseEvent starts out accepted. Ignoring it first means that it is accepted at the
        // end only if the window's handler said so.
        event.ignore();
        QCoreApplication::sendEvent(m_window.get(), &event);
        QVERIFY(event.isAccepted());
        m_window->show();
    }

    void progressEvents_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("expected");
        // The bar starts at 7 in every case.
        QTest::newRow("export, half") << int(OpExportSong) << qint64(50) << qint64(100) << 50;
        // A song transfer shows done * 100 / total in whole numbers: 2 * 100 / 3 = 66.
        QTest::newRow("export, rounds down") << int(OpExportSong) << qint64(2) << qint64(3) << 66;
        QTest::newRow("export, done") << int(OpExportSong) << qint64(411) << qint64(411) << 100;
        QTest::newRow("import, a third") << int(OpImportSong) << qint64(1) << qint64(3) << 33;
        // Three of six thousand million do not fit in 32 signed bits, so the counts must travel
        // and be multiplied as 64-bit values to come out at 50.
        QTest::newRow("import, 64-bit counts")
            << int(OpImportSong) << qint64(3000000000LL) << qint64(6000000000LL) << 50;
        // A firmware update uses just the last fifth of the bar for these events, 80 + 20 * done /
        // total: 0 of 10 gives 80, 5 of 10 gives 90 and 10 of 10 gives 100.
        QTest::newRow("firmware, start") << int(OpFirmwareUpdate) << qint64(0) << qint64(10) << 80;
        QTest::newRow("firmware, half") << int(OpFirmwareUpdate) << qint64(5) << qint64(10) << 90;
        QTest::newRow("firmware, done") << int(OpFirmwareUpdate) << qint64(10) << qint64(10) << 100;
        QTest::newRow("idle ignored") << int(OpIdle) << qint64(50) << qint64(100) << 7;
        // A total of zero or less has no percentage. The event must leave the bar alone and not
        // lead to a division by zero, whichever operation is running.
        QTest::newRow("total 0, export") << int(OpExportSong) << qint64(5) << qint64(0) << 7;
        QTest::newRow("total 0, firmware") << int(OpFirmwareUpdate) << qint64(0) << qint64(0) << 7;
        QTest::newRow("negative total") << int(OpImportSong) << qint64(5) << qint64(-1) << 7;
    }
    void progressEvents()
    {
        QFETCH(int, state);
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(int, expected);
        // Idle is left out because StartOperation() treats everything but a firmware update as a
        // song transfer and would lock the firmware tab.
        if (state != OpIdle)
            StartOperation(state);
        // No row computes 7 as its percentage, so finding 7 afterwards means the event was
        // ignored.
        ui().progressBar->setValue(7);
        const bool debugShown = QLoggingCategory::defaultCategory()->isDebugEnabled();
        // An import also logs its position as a debug message. An announced message that never
        // comes fails the test, so it is announced only when the event will be acted on and debug
        // output is enabled. The two parameters are the low and high halves of `done` as signed
        // numbers: 3000000000 appears as -1294967296 and 0.
        if (state == OpImportSong && expected != 7 && debugShown)
            QTest::ignoreMessage(QtDebugMsg, qPrintable(QString("nNewPos=%1 Param1=%2, param2=%3")
                                                            .arg(expected)
                                                            .arg(qint32(done & 0xFFFFFFFF))
                                                            .arg(qint32(done >> 32))));
        PostProgress(done, total);
        QCOMPARE(ui().progressBar->value(), expected);
        // Progress never ends an operation, not even at 100; that is left to EndOperation().
        QCOMPARE(m_window->m_nOpState, state);
    }

    void otherCustomEventsIgnored()
    {
        StartOperation(OpExportSong);
        ui().progressBar->setValue(7);
        QEvent other(static_cast<QEvent::Type>(kProgressEventType + 1));
        // Sent directly and not posted, because the event lives on the stack and the queue would
        // try to delete it.
        QCoreApplication::sendEvent(m_window.get(), &other);
        QCOMPARE(ui().progressBar->value(), 7);
        // The right event type still moves the bar, so the one before was ignored for its type and
        // not because the window was not listening.
        PostProgress(1, 2);
        QCOMPARE(ui().progressBar->value(), 50);
    }

    // A transfer shows the bar and its Stop button in the place kept for them: the tabs
    // above keep their height, and the song list stays inside its tab.
    void stopButtonBesideTheBar()
    {
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        const int tabsHeight = ui().propSheet->height();
        // The bottom of the list is measured in its page's coordinates and must lie above the
        // page's lower edge, or the last rows would be cut off.
        QVERIFY2(ui().m_lstSong->geometry().bottom() < ui().song->height(),
                 qPrintable(QString("%1 in %2")
                                .arg(ui().m_lstSong->geometry().bottom())
                                .arg(ui().song->height())));
        // Uses the window's own starter, not StartOperation() of this test, because the button,
        // the menu action and the focus are set up there.
        m_window->BeginSongTransfer(OpExportSong);
        // isVisibleTo() asks whether the widget would show if the window does, so the result does
        // not depend on the state of the window on the desktop.
        QVERIFY(ui().m_btnStop->isVisibleTo(m_window.get()));
        QVERIFY(ui().progressBar->isVisibleTo(m_window.get()));
        QVERIFY(ui().m_btnStop->isEnabled());
        QVERIFY(m_window->m_actStop->isEnabled());
        QCOMPARE(m_window->focusWidget(), static_cast<QWidget *>(ui().m_btnStop));
        // Showing widgets only posts a request for a new layout. Delivering the requests now makes
        // any squeezing of the tabs show in the height compared next; before that the old height
        // would be read.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCOMPARE(ui().propSheet->height(), tabsHeight);
        // Clicked, it asks what Esc asks.
        TestPrompts().m_answers.push_back(PromptAnswer::No);
        // The question is asked and answered while the click is handled, so the answer had to be
        // queued before. No keeps the transfer running, and EndOperation() below is what ends it.
        QTest::mouseClick(ui().m_btnStop, Qt::LeftButton);
        QCOMPARE(TestPrompts().m_log, QStringList{"ask: Stop the export?"});
        m_window->EndOperation();
        QVERIFY(ui().m_btnStop->isHidden());
        QVERIFY(!m_window->m_actStop->isEnabled());
        // The same height a third time: hiding the bar and its button must not let the tabs grow
        // either.
        QCOMPARE(ui().propSheet->height(), tabsHeight);
    }

    void endOperation_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("songTab");
        QTest::addColumn<bool>("firmwareTab");
        // The columns give which tabs are on afterwards when both were off before. A song transfer
        // had locked only the firmware tab, so only that one comes back.
        QTest::newRow("export") << int(OpExportSong) << false << true;
        QTest::newRow("import") << int(OpImportSong) << false << true;
        QTest::newRow("firmware") << int(OpFirmwareUpdate) << true << false;
        // With nothing running there is no tab to release, so both stay as they were.
        QTest::newRow("idle") << int(OpIdle) << false << false;
        // A state that is none of the operations releases no tab, but still ends with the bar
        // hidden and the window idle.
        QTest::newRow("out of range") << 7 << false << false;
    }
    void endOperation()
    {
        QFETCH(int, state);
        QFETCH(bool, songTab);
        QFETCH(bool, firmwareTab);
        // Both tabs off, so that a wrong tab switched on shows.
        ui().progressBar->show();
        ui().propSheet->setTabEnabled(0, false);
        ui().propSheet->setTabEnabled(1, false);
        // Set directly, as StartOperation() would show the bar and touch the tabs in its own way,
        // while this test needs the same start for every state.
        m_window->m_nOpState = state;
        m_window->EndOperation();
        QVERIFY(ui().progressBar->isHidden());
        QCOMPARE(ui().propSheet->isTabEnabled(0), songTab);
        QCOMPARE(ui().propSheet->isTabEnabled(1), firmwareTab);
        QCOMPARE(m_window->m_nOpState, int(OpIdle));
    }
};

PENDREL_UI_TEST_MAIN(TestWindow)
#include "test_window.moc"
