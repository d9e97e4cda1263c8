// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "ui/WindowTabs.h"

#include "songs/CLooperSongList.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace
{
// Builds the two tab pages in code and fills the song page with data. Each tab's constructor
// creates its widgets as children of the tab or of its banner strip, then nests the layouts that
// place them; the buttons are left unconnected, for the window to wire. Song data goes one way:
// showSongs turns the records and the current details source into table rows, refreshDetails later
// patches labels and peaks into those rows, and clearSongs empties the page. So refreshDetails has
// an effect only after showSongs has filled the table.
QString PicturePath(const char *name)
{
    return QString::fromUtf8(":/PendrelQT/Resources/Pictures/") + QString::fromUtf8(name);
}

// A big song or firmware button: its icon right of its text.
QPushButton *BigButton(QWidget *parent, const char *name, const char *picture)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QString::fromUtf8(name));
    // No fixed minimum: the layout gives it what its text and icon ask for, at any font.
    button->setSizePolicy(QSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum));
    // Right-to-left direction is what moves the icon to the right of the text; Qt puts it on the
    // left otherwise.
    button->setLayoutDirection(Qt::RightToLeft);
    QIcon icon;
    icon.addFile(PicturePath(picture), QSize(), QIcon::Normal, QIcon::On);
    button->setIcon(icon);
    button->setIconSize(QSize(48, 48));
    return button;
}

// Texts on the dark part of a tab's picture: white, whatever the desktop's palette.
void OnDarkPicture(QWidget *widget)
{
    QPalette palette = widget->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::WindowText, Qt::white);
    // Disabled text gets a light grey instead, so that it still reads on the dark picture yet
    // looks different from enabled text.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0xc8, 0xcc, 0xd2));
    widget->setPalette(palette);
}
} // namespace

// The rule reaches the QLabels placed inside the strip, so a heading gets the ink just by having
// the strip as its parent. InkColour().name() yields "#1b2430".
CBannerStrip::CBannerStrip(QWidget *parent) : QWidget(parent)
{
    // The window's style sheet decides its children's palette, so the ink is a rule too.
    setStyleSheet(QString("QLabel{color: %1;}").arg(InkColour().name()));
}

void CBannerStrip::paintEvent(QPaintEvent *)
{
    // The colours of the picture's own strip, so that the two meet without a seam.
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, QColor(244, 248, 251));
    gradient.setColorAt(1, QColor(207, 217, 226));
    painter.fillRect(rect(), gradient);
    // Drawn after the gradient, over its last two rows: in a strip 40 pixels high the line covers
    // y 38 and 39.
    painter.fillRect(QRect(0, height() - 2, width(), 2), QColor(33, 170, 184));
}

// Asks for about eight average characters, whatever the text: at 7 pixels each, 56. A longer text
// therefore never widens the layout; further width has to come from a stretch factor.
QSize CElidedLabel::sizeHint() const
{
    return QSize(fontMetrics().averageCharWidth() * 8, QLabel::sizeHint().height());
}

// Width 0 lets a layout shrink the label freely. QLabel's own minimum is the width of its
// unwrapped text, which would keep the window from getting narrower than a long message.
QSize CElidedLabel::minimumSizeHint() const
{
    return QSize(0, QLabel::minimumSizeHint().height());
}

void CElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    // The tooltip is decided while painting, since only here is the available width known. It is
    // emptied when the whole text fits, so a tooltip set from outside does not last.
    const QString tip = shown == text() ? QString() : text();
    if (toolTip() != tip)
        setToolTip(tip);
    // Replaces QLabel's own painting, which would draw the uncut text. Going through the style
    // keeps the alignment and the look of a disabled label.
    style()->drawItemText(&painter, area, int(alignment()), palette(), isEnabled(), shown,
                          foregroundRole());
}

CSongTab::CSongTab(QWidget *parent) : QWidget(parent)
{
    setObjectName(QString::fromUtf8("song"));
    setAttribute(Qt::WA_StyledBackground, true); // the window's style sheet paints the picture
    m_banner = new CBannerStrip(this);
    m_banner->setObjectName(QString::fromUtf8("m_songBanner"));
    m_label = new QLabel(m_banner);
    m_label->setObjectName(QString::fromUtf8("label"));
    QFont font;
    font.setPointSize(12);
    font.setBold(true);
    m_label->setFont(font);
    m_lstSong = new CSongTableView(this);
    m_lstSong->setObjectName(QString::fromUtf8("m_lstSong"));
    m_waveView = new CSongWaveView(this);
    m_waveView->setObjectName(QString::fromUtf8("m_waveSelected"));
    // The table must already exist here, as its pointer is handed over.
    m_waveView->follow(m_lstSong);
    m_btnUpload = BigButton(this, "m_btnUpload", "Arrow2 Up.png");
    m_btnDelete = BigButton(this, "m_btnDelete", "Trash.png");
    m_btnDownload = BigButton(this, "m_btnDownload", "Arrow2 Down.png");
    m_labelEditSong = new QLabel(m_banner);
    m_labelEditSong->setObjectName(QString::fromUtf8("m_labelEditSong"));
    m_labelEditSong->setAlignment(Qt::AlignCenter);
    m_labelStorage = new QLabel(this);
    m_labelStorage->setObjectName(QString::fromUtf8("m_labelStorage"));
    // This label lies on the tab's picture and not on the strip, so the strip's dark ink does not
    // reach it.
    m_labelStorage->setStyleSheet(QString::fromUtf8("color: white;"));

    // The strip: the heading over the list, "Edit Song" over the buttons.
    auto *bannerLayout = new QHBoxLayout(m_banner);
    bannerLayout->setContentsMargins(20, 4, 20, 5);
    // The heading takes the spare width, which pushes "Edit Song" to the right end, above the
    // button column.
    bannerLayout->addWidget(m_label, 1);
    bannerLayout->addWidget(m_labelEditSong, 0);

    auto *buttons = new QVBoxLayout;
    buttons->setSpacing(28);
    buttons->addSpacing(20);
    buttons->addWidget(m_btnUpload);
    buttons->addWidget(m_btnDownload);
    buttons->addWidget(m_btnDelete);
    buttons->addStretch(1);

    auto *left = new QVBoxLayout;
    left->setSpacing(4);
    // Only the table grows with the window's height; the wave view and the storage line get no
    // share of it.
    left->addWidget(m_lstSong, 1);
    left->addWidget(m_waveView, 0);
    left->addWidget(m_labelStorage, 0);

    auto *body = new QHBoxLayout;
    body->setContentsMargins(20, 6, 20, 6);
    body->setSpacing(40);
    body->addLayout(left, 1);
    body->addLayout(buttons, 0);

    auto *page = new QVBoxLayout(this);
    // No margins here, so that the strip runs from edge to edge; the body below brings its own.
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(m_banner, 0);
    page->addLayout(body, 1);

    // "Edit Song" centred over the buttons.
    m_labelEditSong->setMinimumWidth(151);
}

// Only stores the pointer: rows already shown keep their labels and peaks until showSongs or
// refreshDetails runs. The object must stay alive while it is set; passing null goes back to
// m_noDetails.
void CSongTab::setSongDetails(ISongDetails *details)
{
    m_details = details;
}

void CSongTab::showSongs(CLooperSongList &songs, quint32 modelId)
{
    m_lstSong->songModel()->setRows(SongRowsOf(songs, modelId, songDetails()));
    m_labelStorage->setText(SongStorageText(songs));
}

void CSongTab::refreshDetails(CLooperSongList &songs)
{
    CSongListModel *model = m_lstSong->songModel();
    // Row r is taken as song r, so rows must stay in record order. The loop ends at the shorter of
    // the two: with 10 rows and 8 records it stops after row 7. Rows without a song are skipped.
    for (int r = 0; r < model->rowCount() && unsigned(r) < songs.count(); ++r)
        if (const SSongRow *row = model->row(r); row && row->holdsSong)
            model->setDetails(r, songDetails().label(songs, unsigned(r)),
                              songDetails().peaks(songs, unsigned(r)));
}

// The details source stays set, so the next showSongs uses it again.
void CSongTab::clearSongs()
{
    m_lstSong->clear();
    m_labelStorage->clear();
}

CFirmwareTab::CFirmwareTab(QWidget *parent) : QWidget(parent)
{
    setObjectName(QString::fromUtf8("m_tabFirmwareUpdate"));
    setAttribute(Qt::WA_StyledBackground, true);
    m_banner = new CBannerStrip(this);
    m_banner->setObjectName(QString::fromUtf8("m_firmwareBanner"));
    m_btnUpdate = BigButton(this, "m_btnUpdate", "Refresh.png");
    m_labelFirmwareFile = new QLabel(m_banner);
    m_labelFirmwareFile->setObjectName(QString::fromUtf8("m_labelFirmwareFile"));
    m_labelNewSoftware = new QLabel(this);
    m_labelNewSoftware->setObjectName(QString::fromUtf8("m_labelNewSoftware"));
    m_btnSelLocal = new QCheckBox(this);
    m_btnSelLocal->setObjectName(QString::fromUtf8("m_btnSelLocal"));
    m_btnSelLocal->setChecked(false);
    m_labelPath = new QLabel(this);
    m_labelPath->setObjectName(QString::fromUtf8("m_labelPath"));
    m_btnOpen = new QPushButton(this);
    m_btnOpen->setObjectName(QString::fromUtf8("m_btnOpen"));
    m_btnOpen->setSizePolicy(QSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum));
    m_btnOpen->setAutoFillBackground(true);
    QIcon open;
    open.addFile(PicturePath("Search-Small.png"), QSize(), QIcon::Normal, QIcon::On);
    m_btnOpen->setIcon(open);
    m_btnOpen->setIconSize(QSize(32, 32));
    m_btnOpen->setFlat(false);
    m_comNewSoftware = new QComboBox(this);
    m_comNewSoftware->setObjectName(QString::fromUtf8("m_comNewSoftware"));
    m_comNewSoftware->setMinimumWidth(271);
    m_editPath = new QLineEdit(this);
    m_editPath->setObjectName(QString::fromUtf8("m_editPath"));
    m_editPath->setMinimumWidth(300);
    // The heading is not among these: it sits on the light strip and needs the dark ink.
    for (QWidget *w :
         std::initializer_list<QWidget *>{m_labelNewSoftware, m_btnSelLocal, m_labelPath})
        OnDarkPicture(w);

    auto *bannerLayout = new QHBoxLayout(m_banner);
    bannerLayout->setContentsMargins(30, 6, 30, 6);
    bannerLayout->addWidget(m_labelFirmwareFile);

    auto *grid = new QGridLayout;
    grid->setContentsMargins(60, 20, 60, 20);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(16);
    grid->addWidget(m_labelNewSoftware, 0, 0);
    // Spans columns 1 and 2, so the list ends level with the open button that follows the path
    // field in row 2.
    grid->addWidget(m_comNewSoftware, 0, 1, 1, 2);
    grid->addWidget(m_btnSelLocal, 1, 1, 1, 2);
    grid->addWidget(m_labelPath, 2, 0);
    grid->addWidget(m_editPath, 2, 1);
    grid->addWidget(m_btnOpen, 2, 2);
    grid->setColumnStretch(1, 1);
    // Row 3 holds no widget; it is a gap that sets the Update button apart from the fields.
    grid->setRowMinimumHeight(3, 20);
    // With an alignment the button keeps its own width in the middle of the three columns instead
    // of being stretched across them.
    grid->addWidget(m_btnUpdate, 4, 0, 1, 3, Qt::AlignHCenter);
    // The empty row 5 takes the leftover height, which keeps the fields together at the top.
    grid->setRowStretch(5, 1);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(m_banner, 0);
    page->addLayout(grid, 1);
}
