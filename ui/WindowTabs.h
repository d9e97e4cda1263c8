// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

// The window's two tab pages as widgets of their own, laid out so that they grow with the
// window and never clip their texts: the song tab (the song table, the storage line, the
// three song buttons) and the firmware tab (the package source and the Update button).
#include "ui/SongTable.h"

#include <QLabel>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The light strip at the top of a tab, behind its heading: it follows the heading's height,
// so a larger font never puts the heading on the dark part of the picture.
class CBannerStrip : public QWidget
{
public:
    explicit CBannerStrip(QWidget *parent = nullptr);
    // The heading's ink on the strip, whatever the palette of the desktop.
    static QColor InkColour() { return QColor(0x1b, 0x24, 0x30); }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A one-line label that never asks for the width of its text: what does not fit is cut
// with "..." and the whole text is its tooltip (text() stays the whole text).
class CElidedLabel : public QLabel
{
public:
    using QLabel::QLabel;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

class CSongTab : public QWidget
{
    Q_OBJECT

public:
    explicit CSongTab(QWidget *parent = nullptr);

    QLabel *heading() const { return m_label; }
    QLabel *editLabel() const { return m_labelEditSong; }
    QLabel *storageLabel() const { return m_labelStorage; }
    CSongTableView *list() const { return m_lstSong; }
    QPushButton *exportButton() const { return m_btnUpload; }
    QPushButton *importButton() const { return m_btnDownload; }
    QPushButton *deleteButton() const { return m_btnDelete; }
    QWidget *banner() const { return m_banner; }

    // Where the labels and peaks come from (not owned; null: nowhere).
    void setSongDetails(ISongDetails *details);
    ISongDetails &songDetails() { return m_details ? *m_details : m_noDetails; }

    // The rows of every slot and the storage line below them, from the records.
    void showSongs(CLooperSongList &songs, quint32 modelId);
    // Labels and peaks learnt since the rows were shown (a command read a song), drawn in
    // place: the selection and the rows stay as they are.
    void refreshDetails(CLooperSongList &songs);
    CSongWaveView *waveView() const { return m_waveView; }
    // No pedal: no rows, no storage line.
    void clearSongs();

private:
    CBannerStrip *m_banner;
    QLabel *m_label;
    QLabel *m_labelEditSong;
    CSongTableView *m_lstSong;
    CSongWaveView *m_waveView;
    QLabel *m_labelStorage;
    QPushButton *m_btnUpload;
    QPushButton *m_btnDownload;
    QPushButton *m_btnDelete;
    CNoSongDetails m_noDetails;
    ISongDetails *m_details = nullptr;
};

class CFirmwareTab : public QWidget
{
    Q_OBJECT

public:
    explicit CFirmwareTab(QWidget *parent = nullptr);

    QLabel *heading() const { return m_labelFirmwareFile; }
    QPushButton *updateButton() const { return m_btnUpdate; }
    QLabel *listLabel() const { return m_labelNewSoftware; }
    QCheckBox *localFileBox() const { return m_btnSelLocal; }
    QLabel *pathLabel() const { return m_labelPath; }
    QPushButton *openButton() const { return m_btnOpen; }
    QComboBox *firmwareList() const { return m_comNewSoftware; }
    QLineEdit *pathEdit() const { return m_editPath; }
    QWidget *banner() const { return m_banner; }

private:
    CBannerStrip *m_banner;
    QPushButton *m_btnUpdate;
    QLabel *m_labelFirmwareFile;
    QLabel *m_labelNewSoftware;
    QCheckBox *m_btnSelLocal;
    QLabel *m_labelPath;
    QPushButton *m_btnOpen;
    QComboBox *m_comNewSoftware;
    QLineEdit *m_editPath;
};
