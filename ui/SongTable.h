// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

// The song list as a table: one row a slot, the row text as the list always showed it, the
// song's length, its label and a waveform thumbnail. The model is filled from the song
// records alone; labels and peaks come through ISongDetails, kept on the computer.
#include <QAbstractTableModel>
#include <QIcon>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVector>

#include <vector>

class CLooperSongList;

// A waveform in columns: per column the lowest and highest sample, as 16-bit values.
struct SWavePeaks
{
    QVector<qint16> min, max;
    bool isEmpty() const { return min.isEmpty() || min.size() != max.size(); }
};
Q_DECLARE_METATYPE(SWavePeaks)

// What the computer knows of a slot's song beyond its record: the user's label and the
// waveform. The window asks it for every row it fills.
class ISongDetails
{
public:
    virtual ~ISongDetails() = default;
    virtual QString label(CLooperSongList &songs, unsigned slot) = 0;
    virtual SWavePeaks peaks(CLooperSongList &songs, unsigned slot) = 0;
};

// Knows nothing: no labels, no peaks (empty frames).
class CNoSongDetails : public ISongDetails
{
public:
    QString label(CLooperSongList &, unsigned) override { return QString(); }
    SWavePeaks peaks(CLooperSongList &, unsigned) override { return SWavePeaks(); }
};

struct SSongRow
{
    QString text; // "Song 001 -- (1.00  MB)", exactly as the list has always shown it
    bool holdsSong = false;
    double seconds = -1; // -1: no song
    QString label;
    SWavePeaks peaks;
};

// "1:23.4" (minutes, seconds and tenths, to the nearest tenth); empty for a negative length.
QString LengthColumnText(double seconds);
// The rows of every slot of `songs`, from their records (no read), with `details`.
std::vector<SSongRow> SongRowsOf(CLooperSongList &songs, quint32 modelId, ISongDetails &details);
// "12 songs - 23% used - about 41:10 of recording time free", from the records alone;
// empty when the list holds no slots.
QString SongStorageText(CLooperSongList &songs);

class CSongListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column
    {
        SongColumn,
        LengthColumn,
        LabelColumn,
        WaveColumn,
        ColumnCount
    };
    // The waveform's peaks (SWavePeaks) and the playhead (0..1, -1 none) of a row.
    static constexpr int PeaksRole = Qt::UserRole + 1;
    static constexpr int PlayheadRole = Qt::UserRole + 2;
    // Whether the row's slot holds a song (bool).
    static constexpr int HoldsSongRole = Qt::UserRole + 3;

    explicit CSongListModel(QObject *parent = nullptr);

    void setIcons(const QIcon &song, const QIcon &empty);
    void setRows(std::vector<SSongRow> rows);
    void clear();
    const SSongRow *row(int r) const;
    // Where the playhead is on row `r` (0..1), -1 to hide it.
    void setPlayhead(int r, double position);
    // What is happening to row `r`'s song ("Playing"), shown before its label; an empty
    // text shows the label alone.
    void setRowState(int r, const QString &state);
    // The states a row shows while its song plays: "Playing", and "Loading" while it is
    // read ahead.
    static QStringList RowStateTexts();
    // A row's label and peaks learnt since the rows were set (a song read by a command).
    void setDetails(int r, const QString &label, const SWavePeaks &peaks);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<SSongRow> m_rows;
    QIcon m_iconSong, m_iconEmpty;
    int m_nPlayRow = -1;
    double m_playhead = -1;
    int m_nStateRow = -1;
    QString m_strState;
};

// Draws `peaks` (a faint frame while a song's are not known, nothing for an empty slot) and
// the playhead (0..1, negative: none) into `frame`.
void PaintWave(QPainter &painter, const QRect &frame, const QPalette &palette,
               QPalette::ColorGroup group, bool selected, bool holdsSong, const SWavePeaks &peaks,
               double playhead);

// Draws a row's peaks in its cell and the playhead.
class CWaveDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// The current row's waveform, large, under the list: the thumbnails are too small to read.
class CSongWaveView : public QWidget
{
    Q_OBJECT

public:
    explicit CSongWaveView(QWidget *parent = nullptr);
    // Follows `view`'s current row and its model's changes.
    void follow(QTableView *view);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTableView *m_view = nullptr;
};

// The table itself, with the few row-wise calls the window and its tests use.
class CSongTableView : public QTableView
{
    Q_OBJECT

public:
    explicit CSongTableView(QWidget *parent = nullptr);

    CSongListModel *songModel() const { return m_model; }
    int count() const { return m_model->rowCount(); }
    // -1: none.
    int currentRow() const;
    // Makes `row` current and the only row selected (-1: none).
    void setCurrentRow(int row);
    QString rowText(int row) const;
    bool isRowSelected(int row) const;
    QList<int> selectedRows() const;
    // The row's first cell, in viewport coordinates.
    QRect rowRect(int row) const;
    void clear() { m_model->clear(); }

signals:
    void currentRowChanged(int row);
    void rowDoubleClicked(int row);

protected:
    bool event(QEvent *event) override;
    // Home and End go to the first and the last slot, as in a list.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private:
    void FitRowHeight();
    CSongListModel *m_model;
};
