// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// The window's menu bar, the one rule for which commands can run, the Stop button, the keyboard
// focus and the About box.
#include "ui/PendrelQT.h"

#include "ui/AccessibleMenuItems.h"

#include "base/Prompts.h"
#include "base/Version.h"
#include "device/CUSBPort.h"
#include "device/PedalScan.h"
#include "library/SafetyCopies.h"
#include "net/CHttpFetch.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

void PendrelQT::InitMenuBar()
{
    // The Settings items are read as the check boxes they are.
    InstallAccessibleMenuItems();

    m_menuBar = new QMenuBar(this);
    m_menuBar->setObjectName("m_menuBar");
    setMenuBar(m_menuBar);

    m_actQuit = new QAction(tr("&Quit"), this);
    m_actQuit->setObjectName("m_actQuit");
    m_actQuit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_actQuit->setStatusTip(tr("Close the window; a transfer that runs is asked about first"));
    connect(m_actQuit, &QAction::triggered, this, &QWidget::close);

    // Esc stops as well (the window's key handler). The menu shows the key from the
    // shortcut, so that the item's name stays "Stop" for a screen reader; a shortcut of the
    // menu item alone never fires (an open menu takes Esc to close itself) and leaves the key
    // to the window and its dialogs.
    m_actStop = new QAction(tr("&Stop"), this);
    m_actStop->setShortcut(QKeySequence(Qt::Key_Escape));
    m_actStop->setShortcutContext(Qt::WidgetShortcut);
    m_actStop->setObjectName("m_actStop");
    m_actStop->setStatusTip(tr("Stop the transfer that runs, where nothing is lost"));
    connect(m_actStop, &QAction::triggered, this, &PendrelQT::OnStop);
    connect(ui.m_btnStop, &QPushButton::clicked, this, &PendrelQT::OnStop);

    m_actUpdateFirmware = new QAction(tr("&Update firmware..."), this);
    m_actUpdateFirmware->setObjectName("m_actUpdateFirmware");
    m_actUpdateFirmware->setStatusTip(
        tr("Write the firmware chosen on the Firmware Update tab into the pedal"));
    connect(m_actUpdateFirmware, &QAction::triggered, this, &PendrelQT::OnUpdateFirmwareItem);

    m_actReconnect = new QAction(tr("&Reconnect"), this);
    m_actReconnect->setObjectName("m_actReconnect");
    m_actReconnect->setShortcut(QKeySequence(Qt::Key_F5));
    m_actReconnect->setStatusTip(tr("Close the link to the pedal, look for it again and reread "
                                    "its songs"));
    connect(m_actReconnect, &QAction::triggered, this, &PendrelQT::OnReconnect);

    m_actAbout = new QAction(tr("&About Pendrel"), this);
    m_actAbout->setObjectName("m_actAbout");
    m_actAbout->setStatusTip(tr("Show the program's version and licence"));
    connect(m_actAbout, &QAction::triggered, this, &PendrelQT::OnAbout);

    // The song list's own actions, with mnemonics and what they do in the status line.
    m_actExportSong->setText(tr("&Export..."));
    m_actExportSong->setStatusTip(tr("Save the selected song as a WAV file on this computer"));
    m_actImportSong->setText(tr("&Import..."));
    m_actImportSong->setStatusTip(
        tr("Write an audio file into the selected slot of the pedal, converted to its format"));
    m_actDeleteSong->setText(tr("&Delete"));
    m_actDeleteSong->setStatusTip(tr("Delete the selected song from the pedal"));
    m_actBackupSongs->setText(tr("&Back up all songs..."));
    m_actBackupSongs->setStatusTip(
        tr("Save every song of the pedal into a folder, with a list to restore them from"));
    m_actRestoreSongs->setText(tr("&Restore from backup..."));
    m_actRestoreSongs->setStatusTip(
        tr("Write the songs of a backup folder back into the pedal, after showing what changes"));
    m_actRecentlyDeleted->setText(tr("Recentl&y deleted..."));
    m_actRecentlyDeleted->setStatusTip(
        tr("Songs kept before they were overwritten or deleted: put one back or save it"));
    m_actHighQuality->setText(tr("&High-quality conversion"));
    m_actHighQuality->setStatusTip(
        tr("On: cleaner sound, the treble kept as recorded; about 0.6 s of processor time "
           "per 5-minute song (slower import and export). Off: the standard conversion, about "
           "0.2 s, but it dulls the treble (about -2.4 dB at 10 kHz, -6 dB at 18 kHz)."));
    // Shown at the item as well: what each choice costs and gains is read in the menu.
    m_actHighQuality->setToolTip(m_actHighQuality->statusTip());
    m_actKeepSafetyCopies->setText(tr("&Keep safety copies"));
    m_actKeepSafetyCopies->setStatusTip(
        tr("Keep a copy of each song before it is overwritten or deleted; each overwrite and "
           "delete then takes as long as an export"));

    m_menuBarFile = m_menuBar->addMenu(tr("&File"));
    m_menuBarFile->setObjectName("m_menuBarFile");
    m_menuBarFile->addAction(m_actBackupSongs);
    m_menuBarFile->addAction(m_actRestoreSongs);
    m_menuBarFile->addAction(m_actRecentlyDeleted);
    m_menuBarFile->addSeparator();
    m_menuBarFile->addAction(m_actQuit);

    m_menuBarSong = m_menuBar->addMenu(tr("&Song"));
    m_menuBarSong->setObjectName("m_menuBarSong");
    m_menuBarSong->addAction(m_actExportSong);
    m_menuBarSong->addAction(m_actImportSong);
    m_menuBarSong->addAction(m_actDeleteSong);
    m_menuBarSong->addSeparator();
    m_menuBarSong->addAction(m_actPlay);
    m_menuBarSong->addAction(m_actRename);
    m_menuBarSong->addAction(m_actReadPeaks);
    m_menuBarSong->addSeparator();
    m_menuBarSong->addAction(m_actStop);

    m_menuBarPedal = m_menuBar->addMenu(tr("&Pedal"));
    m_menuBarPedal->setObjectName("m_menuBarPedal");
    m_menuBarPedal->addAction(m_actUpdateFirmware);
    m_menuBarPedal->addAction(m_actReconnect);
    InitPortChoice(m_menuBarPedal);

    m_menuBarSettings = m_menuBar->addMenu(tr("Se&ttings"));
    m_menuBarSettings->setObjectName("m_menuBarSettings");
    m_menuBarSettings->setToolTipsVisible(true);
    m_menuBarSettings->addAction(m_actHighQuality);
    m_menuBarSettings->addAction(m_actKeepSafetyCopies);
    InitUpdateCheckItem();

    m_menuBarHelp = m_menuBar->addMenu(tr("&Help"));
    m_menuBarHelp->setObjectName("m_menuBarHelp");
    m_menuBarHelp->addAction(m_actAbout);

    // The checkable items show the settings as they are now (pendrel-cli may have changed
    // them), as the song list's menu does.
    connect(m_menuBarSettings, &QMenu::aboutToShow, m_menuSong, &QMenu::aboutToShow);

    // The song commands' keys work anywhere on the song tab; Delete in the firmware tab's
    // path field keeps deleting text.
    for (QAction *action : {m_actExportSong, m_actImportSong, m_actDeleteSong, m_actRename})
        ui.song->addAction(action);
    // The rest work in the whole window.
    for (QAction *action : {m_actBackupSongs, m_actRestoreSongs, m_actQuit, m_actReconnect})
    {
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    }

    m_actSongContextMenu = new QAction(this);
    m_actSongContextMenu->setObjectName("m_actSongContextMenu");
    m_actSongContextMenu->setShortcuts(
        {QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::Key_Menu)});
    m_actSongContextMenu->setShortcutContext(Qt::WidgetShortcut);
    ui.m_lstSong->addAction(m_actSongContextMenu);
    connect(m_actSongContextMenu, &QAction::triggered, this,
            [this]
            {
                CSongTableView *list = ui.m_lstSong;
                const int row = list->currentRow();
                const QRect rect = row >= 0 ? list->rowRect(row) : QRect();
                ShowSongMenu(rect.isValid() ? rect.center() : QPoint(0, 0));
            });

    ui.m_btnStop->hide();
    UpdateCommandStates();
}

int PendrelQT::SelectedSongRow() const
{
    // Kept equal to the list's current row (currentRowChanged, FillSongList).
    return m_nCurSongRow;
}

SCommandStates PendrelQT::CommandStates() const
{
    SCommandStates c;
    const bool idle = m_nOpState == OpIdle && !m_pPackageFetch;
    const bool songs = SongsAvailable();
    const int row = SelectedSongRow();
    CLooperSongBase *store = songs && row >= 0 && unsigned(row) < m_songStore.count()
                                 ? const_cast<CLooperSongList &>(m_songStore).song(unsigned(row))
                                 : nullptr;
    const bool holdsSong = store && store->has_song();
    c.exportSong = idle && holdsSong;
    c.importSong = idle && store;
    // A damaged slot has nothing to export but can be deleted.
    c.deleteSong = idle && (holdsSong || (store && store->is_damaged()));
    c.backup = idle && songs;
    c.restore = idle && songs;
    c.recentlyDeleted = idle;
    const SDeviceControls device = DeviceControls(*m_pUSBPort);
    c.openFirmware = idle && device.firmware;
    c.updateFirmware = idle && device.firmware;
    c.reconnect = idle && !m_bScanning;
    // A firmware write cannot stop; a package download touched nothing yet.
    c.stop = ((m_nOpState == OpExportSong || m_nOpState == OpImportSong) && !m_bAskingStop) ||
             m_pPackageFetch;
    // Space stops what plays as it starts it.
    c.play = (idle && holdsSong) || m_bPlaying;
    c.rename = idle && holdsSong && m_songStore.library();
    c.readPeaks = idle && holdsSong;
    return c;
}

void PendrelQT::UpdateCommandStates()
{
    const SCommandStates c = CommandStates();
    ui.m_btnUpload->setEnabled(c.exportSong);
    ui.m_btnDownload->setEnabled(c.importSong);
    ui.m_btnDelete->setEnabled(c.deleteSong);
    ui.m_btnOpen->setEnabled(c.openFirmware);
    ui.m_btnUpdate->setEnabled(c.updateFirmware);
    ui.m_btnStop->setEnabled(c.stop);
    if (m_actExportSong)
    {
        m_actExportSong->setEnabled(c.exportSong);
        m_actImportSong->setEnabled(c.importSong);
        m_actDeleteSong->setEnabled(c.deleteSong);
        m_actBackupSongs->setEnabled(c.backup);
        m_actRestoreSongs->setEnabled(c.restore);
    }
    if (m_actRecentlyDeleted)
        m_actRecentlyDeleted->setEnabled(c.recentlyDeleted);
    if (m_actPlay)
    {
        m_actPlay->setEnabled(c.play);
        m_actPlay->setText(m_bPlaying ? tr("Stop &playing") : tr("&Play"));
        m_actRename->setEnabled(c.rename);
        m_actReadPeaks->setEnabled(c.readPeaks);
    }
    if (m_btnPlayCopy)
        m_btnPlayCopy->setText(m_bPlaying ? tr("Stop playing") : tr("Play"));
    if (m_btnPlay)
    {
        m_btnPlay->setEnabled(m_bPlaying || c.play);
        m_btnPlay->setText(m_bPlaying ? tr("Stop") : tr("Play"));
        m_btnPlay->setIcon(m_bPlaying ? m_iconStopPlay : m_iconPlay);
    }
    if (m_actStop)
    {
        m_actStop->setEnabled(c.stop);
        m_actUpdateFirmware->setEnabled(c.updateFirmware);
        m_actReconnect->setEnabled(c.reconnect);
    }
}

void PendrelQT::FocusSongList()
{
    CSongTableView *list = ui.m_lstSong;
    if (ui.propSheet->currentWidget() != ui.song || !list->isEnabled())
        return;
    if (list->currentRow() < 0 && list->count() > 0)
        list->setCurrentRow(0);
    list->setFocus(Qt::OtherFocusReason);
}

SPromptQuestion PendrelQT::WarningQuestion(const QString &title, const QString &text) const
{
    SPromptQuestion question;
    question.parent = const_cast<PendrelQT *>(this);
    question.icon = PromptIcon::Warning;
    question.title = title;
    question.text = text;
    question.defaultButton = PromptDefault::No;
    return question;
}

void PendrelQT::OnStop()
{
    if (m_pPackageFetch)
    {
        CancelWebDownload();
        return;
    }
    AskToStop();
}

void PendrelQT::OnReconnect()
{
    if (DeferWhilePlaying([this] { OnReconnect(); }))
        return;
    if (m_nOpState != OpIdle || m_bScanning || m_pPackageFetch)
        return;
    CancelFirmwareListFetch();
    m_pUSBPort->close();
    ui.song->clearSongs();
    StartConnectionMonitor();
    UpdateCommandStates();
    FocusSongList();
}

void PendrelQT::OnUpdateFirmwareItem()
{
    if (!CommandStates().updateFirmware)
        return;
    // The firmware tab says which package is written; the update asks before it starts.
    ui.propSheet->setCurrentWidget(ui.m_tabFirmwareUpdate);
    OnUpdateFirmware();
}

void PendrelQT::OnAbout()
{
    const QString text =
        tr("<p><b>Pendrel %1</b></p>"
           "<p>The companion of Marvane looper pedals: lists, exports, imports and backs up "
           "their songs and updates their firmware.</p>"
           "<p>Licence: GNU General Public License, version 3 or later. It comes with "
           "ABSOLUTELY NO WARRANTY.</p>"
           "<p>Built with Qt %2.</p>")
            .arg(QString::fromLatin1(kProgramVersion), QString::fromLatin1(qVersion()));
    QMessageBox::about(this, tr("About Pendrel"), text);
    FocusSongList();
}
