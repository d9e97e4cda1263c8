// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "ui/SongTable.h"

#include "base/ProgressText.h"
#include "songs/CLooperSongList.h"
#include "songs/SongCommands.h"

#include <QApplication>
#include <QHeaderView>
#include <QLocale>
#include <QPainter>
#include <QStyle>

#include <cmath>

// Turns the pedal's song slots into table rows and shows them as a list, with the current row's
// waveform in a larger view as well. SongRowsOf() builds the rows and CSongListModel::setRows()
// takes them in with a model reset, which also forgets the playhead and the row state. After that,
// details, state and playhead change in place and reach the views through dataChanged. The list's
// delegate and CSongWaveView read the same roles of the waveform column and both draw with
// PaintWave(). A negative length means unknown and gives an empty text.
QString LengthColumnText(double seconds)
{
    if (seconds < 0)
        return QString();
    // Rounded to tenths before it is split up, so that a carry reaches the minutes: 59.96 seconds
    // become 600 tenths and read 1:00.0, not 0:60.0.
    const qint64 tenths = qint64(std::llround(seconds * 10.0));
    // The tenths after the decimal separator of the user's language ("0:20,0" in German).
    return QString("%1:%2%3%4")
        .arg(tenths / 600)
        .arg((tenths / 10) % 60, 2, 10, QLatin1Char('0'))
        .arg(QString(QLocale().decimalPoint()))
        .arg(tenths % 10);
}

namespace
{
// Bytes of one second of the pedal's sound; 0 when the layout says nothing.
double BytesPerSecond(const SSongFlashLayout &layout)
{
    // 44100 Hz, 2 channels and 16 bits give 176400. The callers test for 0 before they divide by
    // this.
    return double(layout.sampleRate) * double(layout.channels) * double(layout.bitsPerSample / 8);
}
} // namespace

// Makes a row for every slot, empty ones too, so a row's number is also the song's index. A
// missing store counts as an empty slot, and details are asked for only where there is a song.
std::vector<SSongRow> SongRowsOf(CLooperSongList &songs, quint32 modelId, ISongDetails &details)
{
    Q_UNUSED(modelId);
    std::vector<SSongRow> rows;
    const double rate = BytesPerSecond(songs.layout());
    for (unsigned i = 0; i < songs.count(); ++i)
    {
        CLooperSongBase *store = songs.song(i);
        SSongRow row;
        row.text = SongRowText(songs, i);
        row.holdsSong = store && store->has_song();
        if (row.holdsSong)
        {
            // Without a rate the length cannot be worked out, and the row keeps its default.
            if (rate > 0)
                row.seconds = double(store->get_song_size()) / rate;
            row.label = details.label(songs, i);
            row.peaks = details.peaks(songs, i);
        }
        rows.push_back(row);
    }
    return rows;
}

// Builds the text in parts, each added only if its numbers are known: the song count, then the
// share used, then the recording time left. No slots at all give an empty text.
QString SongStorageText(CLooperSongList &songs)
{
    if (songs.count() == 0)
        return QString();
    int held = 0;
    for (unsigned i = 0; i < songs.count(); ++i)
        if (CLooperSongBase *store = songs.song(i))
            held += store->has_song() ? 1 : 0;
    const SSongFlashLayout &layout = songs.layout();
    const qint64 total = layout.dataBlockCount;
    // Held to the total, so that the share stays within 100% and the free space below cannot turn
    // negative.
    const qint64 used = qMin<qint64>(qint64(songs.used_blocks().count()), total);
    const QString count = held == 1
                              ? QCoreApplication::translate("SongTable", "1 song")
                              : QCoreApplication::translate("SongTable", "%1 songs").arg(held);
    if (total <= 0)
        return count;
    // Rounded to the nearest: 2 of 3 blocks show as 67%. The return above keeps a total of 0 out
    // of the division.
    const int percent = int(std::lround(double(used) * 100.0 / double(total)));
    const double rate = BytesPerSecond(layout);
    QString text =
        count + " - " + QCoreApplication::translate("SongTable", "%1% used").arg(percent);
    if (rate > 0)
    {
        // 100 free blocks of 64 pages with 2048 data bytes are 13,107,200 bytes; at 176400 bytes a
        // second that is 74 seconds, the fraction cut off. The product is taken in double, so
        // large layouts do not overflow an integer.
        const double freeBytes =
            double(total - used) * double(layout.pagesPerBlock) * double(layout.pageDataSize);
        text += " - " + QCoreApplication::translate("SongTable", "about %1 of recording time free")
                            .arg(DurationText(qint64(freeBytes / rate)));
    }
    return text;
}

CSongListModel::CSongListModel(QObject *parent) : QAbstractTableModel(parent) {}

// Sends no signal: cells already on screen take the new icons when they are next painted.
void CSongListModel::setIcons(const QIcon &song, const QIcon &empty)
{
    m_iconSong = song;
    m_iconEmpty = empty;
}

void CSongListModel::setRows(std::vector<SSongRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    // The playhead and the state are tied to row numbers, which mean other songs after the change.
    // m_playhead can keep its old value, as data() reads it only for m_nPlayRow.
    m_nPlayRow = -1;
    m_nStateRow = -1;
    m_strState.clear();
    endResetModel();
}

void CSongListModel::clear()
{
    setRows({});
}

// Null for a row out of range, which the callers rely on instead of checking themselves. The
// pointer is good only until the rows are next replaced.
const SSongRow *CSongListModel::row(int r) const
{
    return r >= 0 && size_t(r) < m_rows.size() ? &m_rows[size_t(r)] : nullptr;
}

// Moves the one playhead to a row; the position is a fraction of the song from 0 to 1, and a
// negative one takes the playhead away. Going from row 2 to row 5 repaints both cells, moving
// within row 5 repaints just that one.
void CSongListModel::setPlayhead(int r, double position)
{
    const int old = m_nPlayRow;
    m_nPlayRow = position < 0 ? -1 : r;
    m_playhead = position;
    if (old >= 0 && old != m_nPlayRow && old < rowCount())
        emit dataChanged(index(old, WaveColumn), index(old, WaveColumn));
    // The row comes from the caller unchecked, so it is compared with the row count before an
    // index is made of it.
    if (m_nPlayRow >= 0 && m_nPlayRow < rowCount())
        emit dataChanged(index(m_nPlayRow, WaveColumn), index(m_nPlayRow, WaveColumn));
}

// The texts CSongTableView::FitRowHeight() makes room for in the label column. A longer state set
// with setRowState() may not fit there.
QStringList CSongListModel::RowStateTexts()
{
    return {tr("Playing"), tr("Loading")};
}

// One row at a time has a state, and an empty text removes it. The old row is repainted if the
// state moved away, and the new one in any case, since its text may have changed.
void CSongListModel::setRowState(int r, const QString &state)
{
    const int old = m_nStateRow;
    m_nStateRow = state.isEmpty() ? -1 : r;
    m_strState = state;
    if (old >= 0 && old != m_nStateRow && old < rowCount())
        emit dataChanged(index(old, LabelColumn), index(old, LabelColumn));
    if (m_nStateRow >= 0 && m_nStateRow < rowCount())
        emit dataChanged(index(m_nStateRow, LabelColumn), index(m_nStateRow, LabelColumn));
}

// Fills in a label and waveform for a row that is already shown, without a reset, so selection and
// playhead stay.
void CSongListModel::setDetails(int r, const QString &label, const SWavePeaks &peaks)
{
    if (r < 0 || size_t(r) >= m_rows.size())
        return;
    SSongRow &row = m_rows[size_t(r)];
    // Nothing new means no signal, which spares a repaint.
    if (row.label == label && row.peaks.min == peaks.min && row.peaks.max == peaks.max)
        return;
    row.label = label;
    row.peaks = peaks;
    emit dataChanged(index(r, LabelColumn), index(r, WaveColumn));
}

// A table's cells have no children, so a valid parent has no rows; the same goes for the columns.
int CSongListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int CSongListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant CSongListModel::data(const QModelIndex &index, int role) const
{
    // An invalid index has row -1 and ends here as well.
    const SSongRow *r = row(index.row());
    if (!r)
        return QVariant();
    switch (index.column())
    {
    case SongColumn:
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return r->text;
        if (role == Qt::DecorationRole)
            return r->holdsSong ? m_iconSong : m_iconEmpty;
        break;
    case LengthColumn:
        if (role == Qt::DisplayRole)
            return LengthColumnText(r->seconds);
        // Passed as a plain int, the form in which views read an alignment from a QVariant.
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        break;
    case LabelColumn:
        // The state goes before the label: "Playing - Intro", or just "Playing" for a song without
        // a label.
        if ((role == Qt::DisplayRole || role == Qt::ToolTipRole) && index.row() == m_nStateRow)
            return r->label.isEmpty() ? m_strState : m_strState + " - " + r->label;
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return r->label;
        break;
    case WaveColumn:
        // The model's own roles are answered in this column alone, so a reader has to ask with an
        // index of WaveColumn.
        if (role == HoldsSongRole)
            return r->holdsSong;
        if (role == PeaksRole)
            return QVariant::fromValue(r->peaks);
        // PaintWave() draws no playhead for a negative value, so the other rows stay without one.
        if (role == PlayheadRole)
            return index.row() == m_nPlayRow ? m_playhead : -1.0;
        // Each cell by its song: a screen reader moving down the column says which one.
        if (role == Qt::AccessibleTextRole)
            return (r->peaks.isEmpty() ? tr("No waveform of Song %1") : tr("Waveform of Song %1"))
                .arg(index.row() + 1, 3, 10, QLatin1Char('0'));
        break;
    default:
        break;
    }
    return QVariant();
}

QVariant CSongListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section)
    {
    case SongColumn:
        return tr("Song");
    case LengthColumn:
        return tr("Length");
    case LabelColumn:
        return tr("Label");
    case WaveColumn:
        return tr("Waveform");
    default:
        return QVariant();
    }
}

void PaintWave(QPainter &painter, const QRect &frame, const QPalette &palette,
               QPalette::ColorGroup group, bool selected, bool holdsSong, const SWavePeaks &peaks,
               double playhead)
{
    // An empty slot has nothing to show: no frame either, so that it does not look like a
    // waveform that failed to come.
    if (!holdsSong || frame.width() < 4 || frame.height() < 4)
        return;
    const QColor ink = palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    // The painter belongs to the caller, and the list uses it for further cells: pens set here
    // must not carry over.
    painter.save();
    if (peaks.isEmpty())
    {
        // The song is there but its waveform is not: a pale frame marks the place.
        QColor edge = ink;
        edge.setAlpha(90);
        painter.setPen(edge);
        // An outline drawn with a pen reaches one pixel past the rectangle's size to the right and
        // below, hence the -1.
        painter.drawRect(frame.adjusted(0, 0, -1, -1));
    }
    else
    {
        const int n = peaks.min.size();
        const int width = frame.width() - 2;
        const double mid = frame.center().y() + 0.5;
        // In a frame 20 pixels high from 0, mid is 9.5 and half is 9, so the loudest sound spans
        // about 0.5 to 18.5 and stays inside.
        const double half = (frame.height() - 2) / 2.0;
        QColor axis = ink;
        axis.setAlpha(70);
        painter.setPen(axis);
        painter.drawLine(QPointF(frame.left() + 1, mid), QPointF(frame.right() - 1, mid));
        painter.setPen(ink);
        for (int x = 0; x < width; ++x)
        {
            // Each pixel covers its share of the columns: their lowest and highest.
            const int c0 = int(qint64(x) * n / width);
            // With 1000 columns on 400 pixels, pixel 1 covers columns 2 to 4. With 100 columns on
            // 400 pixels, pixel 5 would get the empty range 1 to 1; the qMax makes it column 1,
            // which neighbouring pixels share.
            const int c1 = qMax(c0 + 1, int(qint64(x + 1) * n / width));
            qint16 lo = peaks.min[c0], hi = peaks.max[c0];
            for (int c = c0 + 1; c < c1 && c < n; ++c)
            {
                lo = qMin(lo, peaks.min[c]);
                hi = qMax(hi, peaks.max[c]);
            }
            const int px = frame.left() + 1 + x;
            // Painter y grows downwards, so the highest sample is subtracted to land above the
            // axis: 16384 is half of half above it.
            painter.drawLine(QPointF(px, mid - hi / 32768.0 * half),
                             QPointF(px, mid - lo / 32768.0 * half));
        }
    }
    // Drawn last, to lie over the waveform, and also over the pale frame when there are no peaks
    // yet.
    if (playhead >= 0)
    {
        // In a frame 102 pixels wide, 0.5 falls 51 pixels from the left edge and 1.0 falls on the
        // last pixel, still inside.
        const int x = frame.left() + 1 + int(playhead * (frame.width() - 2));
        painter.setPen(QPen(palette.color(group, QPalette::Highlight), 2));
        painter.drawLine(x, frame.top(), x, frame.bottom());
    }
    painter.restore();
}

// Lets the style draw the cell's panel, with its selection colour, and then puts the waveform on
// top in place of the usual text and icon.
void CWaveDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget *widget = opt.widget;
    // An option need not name a widget; the application's style stands in then.
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
    const QPalette::ColorGroup group =
        opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    PaintWave(*painter, opt.rect.adjusted(3, 2, -3, -2), opt.palette, group,
              opt.state & QStyle::State_Selected,
              index.data(CSongListModel::HoldsSongRole).toBool(),
              index.data(CSongListModel::PeaksRole).value<SWavePeaks>(),
              index.data(CSongListModel::PlayheadRole).toDouble());
}

// CSongTableView stretches this column and fixes the row height, so the hint counts only in a view
// that sizes by contents.
QSize CWaveDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    Q_UNUSED(index);
    return QSize(option.fontMetrics.height() * 7, option.fontMetrics.height());
}

CSongTableView::CSongTableView(QWidget *parent)
    : QTableView(parent), m_model(new CSongListModel(this))
{
    // Comes first: the header has no sections to configure without a model, and setModel() creates
    // the selection model connected to below.
    setModel(m_model);
    // A view does not take ownership of a delegate, so the parent given here is what deletes it.
    setItemDelegateForColumn(CSongListModel::WaveColumn, new CWaveDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setShowGrid(false);
    setWordWrap(false);
    setAlternatingRowColors(false);
    setTabKeyNavigation(false); // Tab leaves the list, as it did
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    // Compact rows, so that a pedal's 30 slots fit a window of ordinary height.
    setIconSize(QSize(16, 16));
    // Without this the style's own minimum could keep the rows taller than FitRowHeight() asks
    // for.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    FitRowHeight();
    QHeaderView *header = horizontalHeader();
    header->setHighlightSections(false);
    header->setSectionResizeMode(CSongListModel::SongColumn, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(CSongListModel::LengthColumn, QHeaderView::ResizeToContents);
    // The waveform takes what the window gives beyond the texts: the wider, the more of
    // the song it shows. The label keeps a width of its own (the user may drag it).
    header->setSectionResizeMode(CSongListModel::LabelColumn, QHeaderView::Interactive);
    header->setSectionResizeMode(CSongListModel::WaveColumn, QHeaderView::Stretch);
    header->setMinimumSectionSize(fontMetrics().horizontalAdvance(QLatin1Char('M')) * 4);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current, const QModelIndex &)
            { emit currentRowChanged(current.isValid() ? current.row() : -1); });
    // A reset clears the current index without currentRowChanged from the selection model, so
    // listeners are told here.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { emit currentRowChanged(-1); });
    connect(this, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex &index)
            {
                if (index.isValid())
                    emit rowDoubleClicked(index.row());
            });
}

void CSongTableView::FitRowHeight()
{
    // The taller of icon and text decides: with 16 pixel icons, a 15 pixel font gives rows of 18
    // and a 22 pixel font rows of 22.
    verticalHeader()->setDefaultSectionSize(qMax(iconSize().height() + 2, fontMetrics().height()));
    // Room for its heading and the row states shown there; the waveform gets the rest (the
    // user may drag the label wider).
    QHeaderView *header = horizontalHeader();
    int label = header->sectionSizeHint(CSongListModel::LabelColumn);
    // A cell's text has a few pixels of margin on each side.
    const int margin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
    // The label column becomes as wide as the widest of its heading and the translated states, so
    // the width follows the language.
    for (const QString &state : CSongListModel::RowStateTexts())
        label = qMax(label, fontMetrics().horizontalAdvance(state) + margin);
    header->resizeSection(CSongListModel::LabelColumn, label);
}

bool CSongTableView::event(QEvent *event)
{
    // The base class goes first, so that the measuring below sees the new style or font.
    const bool done = QTableView::event(event);
    // The style and the font decide the rows' height: set again after either changed.
    if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange ||
        event->type() == QEvent::FontChange)
        FitRowHeight();
    return done;
}

int CSongTableView::currentRow() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : -1;
}

// Any row out of range, such as -1, leaves the list without a current row.
void CSongTableView::setCurrentRow(int row)
{
    if (row < 0 || row >= count())
    {
        selectionModel()->clearSelection();
        // Qt keeps the current index apart from the selection, so clearing the selection alone
        // would leave currentRow() at the old row.
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear);
        return;
    }
    selectionModel()->setCurrentIndex(m_model->index(row, 0), QItemSelectionModel::ClearAndSelect |
                                                                  QItemSelectionModel::Rows);
}

QString CSongTableView::rowText(int row) const
{
    const SSongRow *r = m_model->row(row);
    return r ? r->text : QString();
}

bool CSongTableView::isRowSelected(int row) const
{
    return row >= 0 && row < count() && selectionModel()->isRowSelected(row, QModelIndex());
}

QList<int> CSongTableView::selectedRows() const
{
    QList<int> rows;
    for (const QModelIndex &index : selectionModel()->selectedRows())
        rows << index.row();
    // The selection model promises no order, so the rows are sorted for the caller.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The rectangle of the row's first cell, not of the whole row, in the viewport's coordinates.
QRect CSongTableView::rowRect(int row) const
{
    return visualRect(m_model->index(row, 0));
}

// In a QTableView, Home and End move along the columns of a row. Here they go to the first and
// last song, as in a plain list.
QModelIndex CSongTableView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    if ((action == MoveHome || action == MoveEnd) && count() > 0)
        return m_model->index(action == MoveHome ? 0 : count() - 1, 0);
    return QTableView::moveCursor(action, modifiers);
}

CSongWaveView::CSongWaveView(QWidget *parent) : QWidget(parent)
{
    // Fixed takes the height from sizeHint(), four lines of text, while the width grows with the
    // window.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The view needs its model before this call: the connections go to the model and selection model
// it has now, and one set later would not be followed. That model has to answer CSongListModel's
// columns and roles.
void CSongWaveView::follow(QTableView *view)
{
    m_view = view;
    const auto repaint = [this] { update(); };
    connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, this, repaint);
    connect(view->model(), &QAbstractItemModel::dataChanged, this, repaint);
    connect(view->model(), &QAbstractItemModel::modelReset, this, repaint);
    update();
}

QSize CSongWaveView::sizeHint() const
{
    return QSize(fontMetrics().height() * 20, fontMetrics().height() * 4);
}

QSize CSongWaveView::minimumSizeHint() const
{
    return QSize(fontMetrics().height() * 4, fontMetrics().height() * 4);
}

void CSongWaveView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The list's own colours: the view reads as a part of it, on the dark picture too.
    const QPalette palette = m_view ? m_view->palette() : this->palette();
    // Filled before the returns below, so that without a view or a current row a plain background
    // remains.
    painter.fillRect(rect(), palette.color(QPalette::Base));
    if (!m_view)
        return;
    const QModelIndex current = m_view->currentIndex();
    if (!current.isValid())
        return;
    // The current cell may be in any column, but the waveform roles are answered in this one.
    const QModelIndex cell = m_view->model()->index(current.row(), CSongListModel::WaveColumn);
    // Passed as not selected although the row is the current one: the background here is the Base
    // colour, so the ink has to be the normal text colour.
    PaintWave(painter, rect().adjusted(4, 4, -4, -4), palette,
              isEnabled() ? QPalette::Normal : QPalette::Disabled, false,
              cell.data(CSongListModel::HoldsSongRole).toBool(),
              cell.data(CSongListModel::PeaksRole).value<SWavePeaks>(),
              cell.data(CSongListModel::PlayheadRole).toDouble());
}
