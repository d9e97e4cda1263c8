// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// The window as laid out, against a simulated TEMPO BOX: it grows, keeps its size, clips no
// text (this test also runs under QT_FONT_DPI=144 and QT_SCALE_FACTOR=2), keeps its texts
// readable under a dark palette, and shows the song table and the storage line from the
// records alone.
#include "support/SongFixtures.h"
#include "support/ui/TestPedalWindow.h"
#include "support/ui/UiTestSupport.h"
#include "support/ui/WindowSongs.h"

#include "base/CommonServices.h"
#include "base/ProgressText.h"
#include "songs/SongCommands.h"
#include "ui/PendrelQT.h"
#include "ui/SongTable.h"
#include "ui/WindowTabs.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QTabBar>

#include <cmath>
#include <memory>

namespace
{
constexpr quint32 kTempoBox = 10002;

// Relative luminance of a colour, as the contrast guidelines define it.
double Luminance(const QColor &c)
{
    auto channel = [](int v)
    {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// The contrast of a text in a picture of it: the commonest luminance is the background, the
// pixel furthest from it the core of a stroke.
double TextContrast(const QImage &image)
{
    QVector<int> buckets(101, 0);
    QVector<double> values;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
        {
            const double l = Luminance(image.pixelColor(x, y));
            values << l;
            ++buckets[int(l * 100)];
        }
    int common = 0;
    for (int i = 1; i < buckets.size(); ++i)
        if (buckets[i] > buckets[common])
            common = i;
    double background = 0;
    int n = 0;
    for (double l : values)
        if (int(l * 100) == common)
        {
            background += l;
            ++n;
        }
    background = n ? background / n : 0;
    double text = background;
    for (double l : values)
        if (std::abs(l - background) > std::abs(text - background))
            text = l;
    const double hi = std::max(text, background), lo = std::min(text, background);
    return (hi + 0.05) / (lo + 0.05);
}

QPalette DarkPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(45, 45, 45));
    dark.setColor(QPalette::WindowText, QColor(235, 235, 235));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::AlternateBase, QColor(45, 45, 45));
    dark.setColor(QPalette::Text, QColor(235, 235, 235));
    dark.setColor(QPalette::Button, QColor(53, 53, 53));
    dark.setColor(QPalette::ButtonText, QColor(235, 235, 235));
    dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
    dark.setColor(QPalette::HighlightedText, Qt::black);
    return dark;
}

// Labels and peaks from the test.
class CFakeDetails : public ISongDetails
{
public:
    QString label(CLooperSongList &, unsigned slot) override
    {
        return slot == 4 ? QString("Bass loop") : QString();
    }
    SWavePeaks peaks(CLooperSongList &, unsigned slot) override
    {
        SWavePeaks p;
        if (slot == 4)
        {
            p.min = {-100, -2000, -30000};
            p.max = {100, 2000, 30000};
        }
        return p;
    }
};
} // namespace

class TestWindowLayout : public QObject
{
    Q_OBJECT

    CSimMidiBackend m_backend;
    std::shared_ptr<CPedalSimulator> m_pedal;
    std::unique_ptr<PendrelQT> m_window;

    PendrelQT &w() { return *m_window; }
    CSongTableView *list() { return m_window->ui.m_lstSong; }

    void Settle()
    {
        for (int i = 0; i < 3; ++i)
        {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
    }

    // Every text-carrying widget of the window that is shown.
    QList<QWidget *> Texts()
    {
        QList<QWidget *> widgets;
        for (QWidget *widget : m_window->findChildren<QWidget *>())
            if ((qobject_cast<QLabel *>(widget) || qobject_cast<QAbstractButton *>(widget)) &&
                widget->isVisibleTo(m_window.get()) && widget->objectName() != "m_labelStatus")
                widgets << widget;
        return widgets;
    }

private slots:
    void initTestCase()
    {
        qInfo("logical DPI %g, device pixel ratio %g",
              QGuiApplication::primaryScreen()->logicalDotsPerInchY(), qApp->devicePixelRatio());
        WriteConfig("/Config/WindowSize", QString());
        m_window = StartTestWindow(m_backend);
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_pedal = PlugFreshPedal(m_backend, w(), kTempoBox);
        QVERIFY(m_pedal);
        QVERIFY(PutWindowSong(w(), 0, PatternBytes(3 * 46875 * 2, 1))); // 2.0 s
        QVERIFY(PutWindowSong(w(), 4, PatternBytes(4032 * 10, 2)));
        Settle();
    }
    void cleanupTestCase() { m_window.reset(); }

    void init()
    {
        m_window->showNormal();
        m_window->resize(PendrelQT::DefaultWindowSize().expandedTo(m_window->minimumSizeHint()));
        w().ui.propSheet->setCurrentIndex(0);
        Settle();
    }

    // Larger, the list is wider and shows every row.
    void resizeGrowsTheList()
    {
        const int narrow = list()->width();
        const int low = list()->height();
        // The large waveform of the selected song sits under the list: 30 rows and it need
        // a little more than 900 pixels.
        m_window->resize(1200, 960);
        Settle();
        QCOMPARE(m_window->size(), QSize(1200, 960));
        QVERIFY2(list()->width() > narrow,
                 qPrintable(QString("%1 -> %2").arg(narrow).arg(list()->width())));
        QVERIFY(list()->height() > low);
        QCOMPARE(list()->count(), 30);
        const QRect viewport = list()->viewport()->rect();
        // At a font half as large again, 30 rows need more than 960 pixels.
        const bool largeFont = QGuiApplication::primaryScreen()->logicalDotsPerInchY() > 120;
        for (int row = 0; row < (largeFont ? 0 : 30); ++row)
            QVERIFY2(viewport.contains(list()->visualRect(list()->model()->index(row, 0))),
                     qPrintable(QString::number(row)));
        // The columns follow: the label column takes the room.
        QVERIFY(list()->columnWidth(CSongListModel::LabelColumn) > 0);
        // It can be maximised.
        QVERIFY(m_window->windowFlags() & Qt::WindowMaximizeButtonHint);
        m_window->showMaximized();
        Settle();
        QVERIFY(m_window->isMaximized());
        m_window->showNormal();
    }

    // A long status text (a firmware update's summary) leaves the window as wide as it was:
    // the line shows what fits, cut with "...", and the whole text as its tooltip.
    void longStatusTextIsElided()
    {
        auto *status = m_window->findChild<QLabel *>("m_labelStatus");
        QVERIFY(status);
        const QString before = status->text();
        const QSize size = m_window->size();
        const QString text =
            "Updating the firmware. Pedal firmware V1.0.0, package firmware version 1.2.3. "
            "Items to be written: 3. Data1: 20480 bytes at 0x00000000, flash type 1, 2 sectors "
            "erased first. Data2: 1048576 bytes at 0x00010000, flash type 1, 16 sectors erased "
            "first. Data3: 4096 bytes at 0x00200000, flash type 0, 1 sector erased first.";
        status->setText(text);
        Settle();
        QCOMPARE(m_window->size(), size);
        QVERIFY(status->width() < status->fontMetrics().horizontalAdvance(text));
        QVERIFY(status->grab().isNull() == false); // painted once: the tooltip follows
        QCOMPARE(status->toolTip(), text);
        QCOMPARE(status->text(), text);
        status->setText("Short.");
        status->grab();
        QCOMPARE(status->toolTip(), QString());
        status->setText(before);
    }

    // No text is cut: each label and button gets at least the room its text asks for, on
    // both tabs, at the size the window opens at (run under QT_FONT_DPI=144 as well).
    void noTextClipped()
    {
        for (int tab : {0, 1})
        {
            w().ui.propSheet->setCurrentIndex(tab);
            Settle();
            for (QWidget *widget : Texts())
            {
                const QSize hint = widget->sizeHint();
                const QSize size = widget->size();
                QVERIFY2(size.width() >= hint.width() && size.height() >= hint.height(),
                         qPrintable(QString("%1: %2x%3 for %4x%5")
                                        .arg(widget->objectName())
                                        .arg(size.width())
                                        .arg(size.height())
                                        .arg(hint.width())
                                        .arg(hint.height())));
            }
        }
        // The song table's columns fit their texts, headings included.
        QHeaderView *header = list()->horizontalHeader();
        for (int c = 0; c < CSongListModel::ColumnCount; ++c)
            QVERIFY2(header->sectionSize(c) >= header->sectionSizeHint(c),
                     qPrintable(QString("column %1: %2 for %3")
                                    .arg(c)
                                    .arg(header->sectionSize(c))
                                    .arg(header->sectionSizeHint(c))));
        const int songText = list()->fontMetrics().horizontalAdvance(list()->rowText(0)) +
                             list()->iconSize().width();
        QVERIFY(list()->columnWidth(CSongListModel::SongColumn) >= songText);
        QVERIFY(list()->columnWidth(CSongListModel::LengthColumn) >=
                list()->fontMetrics().horizontalAdvance("0:00.0"));
        // The headings stay on their strip.
        for (QWidget *banner : {static_cast<QWidget *>(w().ui.song->banner()),
                                static_cast<QWidget *>(w().ui.m_tabFirmwareUpdate->banner())})
            for (QLabel *label : banner->findChildren<QLabel *>())
                QVERIFY(banner->rect().contains(label->geometry()));
    }

    // The texts over the tabs' pictures keep a contrast of 4.5:1 or more under a dark
    // palette as under the light one, measured on what is drawn.
    void textsOverThePicturesReadable_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("name");
        for (bool dark : {false, true})
            for (const char *name : {"label", "m_labelEditSong", "m_labelStorage",
                                     "m_labelFirmwareFile", "m_labelNewSoftware", "m_labelPath"})
                QTest::addRow("%s, %s", dark ? "dark" : "light", name) << dark << QString(name);
    }
    void textsOverThePicturesReadable()
    {
        QFETCH(bool, dark);
        QFETCH(QString, name);
        const QPalette before = QApplication::palette();
        if (dark)
        {
            QApplication::setPalette(DarkPalette());
            // As at start: the window's style sheets applied under that palette.
            m_window->InitStyle();
        }
        auto *label = m_window->findChild<QLabel *>(name);
        QVERIFY(label);
        if (name == "m_labelPath")
        {
            w().ui.m_btnSelLocal->setChecked(true);
            w().RefreshFirmwareSource();
        }
        QWidget *tab =
            label->window() == m_window.get() && w().ui.m_tabFirmwareUpdate->isAncestorOf(label)
                ? static_cast<QWidget *>(w().ui.m_tabFirmwareUpdate)
                : static_cast<QWidget *>(w().ui.song);
        w().ui.propSheet->setCurrentWidget(tab);
        Settle();
        QVERIFY(!label->text().isEmpty());
        const QRect area(label->mapTo(tab, QPoint(0, 0)), label->size());
        const QImage image = tab->grab(area).toImage();
        const double contrast = TextContrast(image);
        QApplication::setPalette(before);
        m_window->InitStyle();
        w().ui.m_btnSelLocal->setChecked(false);
        w().RefreshFirmwareSource();
        qInfo("%s contrast %.1f:1", qPrintable(name), contrast);
        QVERIFY2(contrast >= 4.5, qPrintable(QString("%1: %2").arg(name).arg(contrast)));
    }

    void windowSizeIsKept_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QSize>("opens");
        QTest::newRow("none") << QString() << PendrelQT::DefaultWindowSize();
        QTest::newRow("last size") << "1000x750" << QSize(1000, 750);
        QTest::newRow("garbage") << "big" << PendrelQT::DefaultWindowSize();
        QTest::newRow("absurd") << "100000x20" << PendrelQT::DefaultWindowSize();
    }
    void windowSizeIsKept()
    {
        QFETCH(QString, stored);
        QFETCH(QSize, opens);
        WriteConfig("/Config/WindowSize", stored);
        {
            CPedalWindow window(m_backend, false);
            // Never larger than the screen has room for (unless the texts need more).
            const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
            QCOMPARE(window.size(),
                     opens.boundedTo(room.size()).expandedTo(window.minimumSizeHint()));
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            if (room.size().expandedTo(window.minimumSizeHint()) == room.size())
                QVERIFY2(room.contains(window.frameGeometry()),
                         qPrintable(QString("%1x%2 at %3,%4")
                                        .arg(window.frameGeometry().width())
                                        .arg(window.frameGeometry().height())
                                        .arg(window.frameGeometry().x())
                                        .arg(window.frameGeometry().y())));
            window.resize(opens.width() + 10, opens.height() + 20);
            QVERIFY(window.close());
        }
        QCOMPARE(ReadConfig("/Config/WindowSize"),
                 QString("%1x%2").arg(opens.width() + 10).arg(opens.height() + 20));
        WriteConfig("/Config/WindowSize", QString());
    }

    // One row a slot, empty slots too: the row text as always, the length from the record
    // (nothing read), the label and the waveform from the details.
    void tableFromTheRecords()
    {
        QCOMPARE(list()->count(), 30);
        QCOMPARE(list()->objectName(), QString("m_lstSong"));
        QAbstractItemModel *model = list()->model();
        QCOMPARE(model->columnCount(), 4);
        QStringList headers;
        for (int c = 0; c < 4; ++c)
            headers << model->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(headers, (QStringList{"Song", "Length", "Label", "Waveform"}));
        for (int row = 0; row < 30; ++row)
            QCOMPARE(list()->rowText(row), SongRowText(w().m_songStore, unsigned(row)));
        QCOMPARE(model->index(0, CSongListModel::LengthColumn).data().toString(),
                 QString("0:02.0"));
        QCOMPARE(model->index(1, CSongListModel::LengthColumn).data().toString(), QString());
        QVERIFY(
            model->index(4, CSongListModel::LengthColumn).data().toString().startsWith("0:00."));

        // Refilled with labels and peaks: shown, and the pedal is not asked for anything.
        CFakeDetails details;
        w().ui.song->setSongDetails(&details);
        m_pedal->clearLog();
        w().FillSongList(4);
        QCOMPARE(m_pedal->log().size(), size_t(0));
        QCOMPARE(model->index(4, CSongListModel::LabelColumn).data().toString(),
                 QString("Bass loop"));
        const SWavePeaks peaks = model->index(4, CSongListModel::WaveColumn)
                                     .data(CSongListModel::PeaksRole)
                                     .value<SWavePeaks>();
        QCOMPARE(peaks.max.size(), 3);
        QVERIFY(model->index(0, CSongListModel::WaveColumn)
                    .data(CSongListModel::PeaksRole)
                    .value<SWavePeaks>()
                    .isEmpty());
        // Drawn: the waveform cell of row 4 holds ink inside its frame, row 0's is empty.
        list()->setCurrentRow(1);
        Settle();
        auto inkInside = [this, model](int row)
        {
            const QRect cell = list()->visualRect(model->index(row, CSongListModel::WaveColumn));
            const QImage image = list()->viewport()->grab(cell.adjusted(5, 5, -5, -5)).toImage();
            const double background = Luminance(list()->palette().color(QPalette::Base));
            int ink = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    ink += std::abs(Luminance(image.pixelColor(x, y)) - background) > 0.5 ? 1 : 0;
            return ink;
        };
        QVERIFY(inkInside(4) > 10);
        QCOMPARE(inkInside(0), 0);
        w().ui.song->setSongDetails(nullptr);
        w().FillSongList(0);
    }

    void lengthTexts_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << -1.0 << QString();
        QTest::newRow("zero") << 0.0 << "0:00.0";
        QTest::newRow("tenths, nearest") << 83.46 << "1:23.5";
        QTest::newRow("tenths, down") << 83.44 << "1:23.4";
        QTest::newRow("up to the minute") << 59.97 << "1:00.0";
        QTest::newRow("minutes") << 600.0 << "10:00.0";
        QTest::newRow("exact tenth") << 0.3 << "0:00.3";
    }
    void lengthTexts()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(LengthColumnText(seconds), text);
    }

    // "12 songs - 23% used - about 41:10 of recording time free", from the records.
    void storageLine()
    {
        CLooperSongList &songs = w().m_songStore;
        const SSongFlashLayout &layout = songs.layout();
        const qint64 used = qint64(songs.used_blocks().count());
        const qint64 total = layout.dataBlockCount;
        const qint64 freeSeconds = qint64(double(total - used) * layout.pagesPerBlock *
                                          layout.pageDataSize / (46875.0 * 3));
        const QString expected = QString("2 songs - %1% used - about %2 of recording time free")
                                     .arg(std::lround(double(used) * 100.0 / double(total)))
                                     .arg(DurationText(freeSeconds));
        QCOMPARE(w().ui.m_labelStorage->text(), expected);
        QVERIFY(w().ui.m_labelStorage->isVisibleTo(m_window.get()));
        // One song: singular.
        QCOMPARE(songs.song(0)->delete_song(), 0);
        QCOMPARE(songs.reload(), 0);
        w().FillSongList(0);
        QVERIFY2(w().ui.m_labelStorage->text().startsWith("1 song - "),
                 qPrintable(w().ui.m_labelStorage->text()));
        QVERIFY(PutWindowSong(w(), 0, PatternBytes(3 * 46875 * 2, 1)));
    }
};

PENDREL_UI_TEST_MAIN(TestWindowLayout)
#include "test_window_layout.moc"
