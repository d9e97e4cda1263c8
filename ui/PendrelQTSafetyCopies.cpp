// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
// Safety copies in the window: the song list menu's "Keep safety copies" and "Recently
// deleted...", a dialog listing the copies kept before an overwrite or delete, with "Put back
// into slot..." (the import's path and question) and "Save as WAV...".
#include "ui/PendrelQT.h"

#include "pedal/CPedal.h"

#include "audio/HighQualityConverter.h"
#include "base/CommonServices.h"
#include "base/Prompts.h"
#include "device/CUSBPort.h"
#include "library/SafetyCopies.h"
#include "songs/SongCommands.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace
{
// Offers the stored copies of overwritten or deleted songs from the song menu and lets the user
// play them, export them or write them back to the pedal. The dialog is built on first use and
// refilled at each opening. A list row carries only a copy's id; playing, putting back and saving
// pass through the lookup here, which resolves that id in the trash folder again at that moment
// and fails when no row is current. Putting back then joins the import path, from the overwrite
// question to FinishSongImport.
bool FindSelectedCopy(const QString &trashDir, QListWidget *list, SSafetyCopy &copy)
{
    const QListWidgetItem *item = list ? list->currentItem() : nullptr;
    if (!item)
        return false;
    return CSafetyCopies(trashDir).find(item->data(Qt::UserRole).toString(), copy);
}
} // namespace

// InitSongMenu must have run first: both actions go into m_menuSong, and its aboutToShow signal is
// connected here.
void PendrelQT::InitSafetyCopies()
{
    m_actKeepSafetyCopies = new QAction(tr("Keep safety copies"), this);
    m_actKeepSafetyCopies->setObjectName("m_actKeepSafetyCopies");
    m_actKeepSafetyCopies->setCheckable(true);
    // Set before toggled is connected, so showing the stored setting at start neither asks the
    // question nor writes the setting back.
    m_actKeepSafetyCopies->setChecked(SafetyCopiesEnabled());
    connect(m_actKeepSafetyCopies, &QAction::toggled, this,
            [this](bool on)
            {
                // Asks only when the stored setting is really going from on to off; turning copies
                // on, or off when they are off already, goes straight to the write below.
                if (!on && SafetyCopiesEnabled())
                {
                    // Turning them off is what makes the next overwrite or delete final.
                    const SPromptQuestion question = WarningQuestion(
                        tr("Keep safety copies"),
                        tr("Without safety copies a song that is overwritten or deleted is "
                           "gone for good: \"Recently deleted...\" cannot bring it back. "
                           "Overwrites and deletes get quicker. Turn safety copies off?"));
                    if (m_pedal.prompts().ask(question) != PromptAnswer::Yes)
                    {
                        // Without the blocker, setting the check mark back would emit toggled
                        // again and run this handler a second time. The early return leaves the
                        // stored setting on, as it was.
                        const QSignalBlocker blocker(m_actKeepSafetyCopies);
                        m_actKeepSafetyCopies->setChecked(true);
                        return;
                    }
                }
                SetSafetyCopiesEnabled(on);
            });
    // pendrel-cli or an edited settings file may have changed it meanwhile; showing that
    // asks nothing.
    connect(m_menuSong, &QMenu::aboutToShow, this,
            [this]
            {
                const QSignalBlocker blocker(m_actKeepSafetyCopies);
                m_actKeepSafetyCopies->setChecked(SafetyCopiesEnabled());
            });
    AddSongMenuAction(SongMenuSection::Options, m_actKeepSafetyCopies);

    m_actRecentlyDeleted = new QAction(tr("Recently deleted..."), this);
    m_actRecentlyDeleted->setObjectName("m_actRecentlyDeleted");
    connect(m_actRecentlyDeleted, &QAction::triggered, this, &PendrelQT::OnRecentlyDeleted);
    AddSongMenuAction(SongMenuSection::Backup, m_actRecentlyDeleted);

    // A reference, so the hooks set here change the pedal's own. They capture this window and may
    // only be called while it lives.
    SSafetyCopyHooks &hooks = m_pedal.safety_copies();
    hooks.phase = [this](const QString &phase) { m_strProgressLabel = phase; };
    // For the command that runs: EndOperation puts the connection's state back.
    hooks.notice = [this](const QString &text) { SetStatusText(text); };
    // Copies past their time go at every start, not only when a new one is kept.
    CSafetyCopies(hooks.trashDir).prune();
}

void PendrelQT::OnRecentlyDeleted()
{
    // Closing only hides the dialog, so the pointer and its widgets stay valid and the connections
    // below are made once.
    if (!m_dlgRecentlyDeleted)
    {
        m_dlgRecentlyDeleted = new QDialog(this);
        m_dlgRecentlyDeleted->setObjectName("m_dlgRecentlyDeleted");
        m_dlgRecentlyDeleted->setWindowTitle(tr("Recently deleted"));
        auto *layout = new QVBoxLayout(m_dlgRecentlyDeleted);
        layout->addWidget(new QLabel(tr("Songs kept before they were overwritten or deleted, "
                                        "newest first:")));
        m_lstSafetyCopies = new QListWidget;
        m_lstSafetyCopies->setObjectName("m_lstSafetyCopies");
        m_lstSafetyCopies->setMinimumWidth(420);
        layout->addWidget(m_lstSafetyCopies);
        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(tr("Slot:")));
        // Entry index and zero-based slot number are the same: index 0 reads "Song 001". The
        // preselection and PutBackSelectedCopy rely on that.
        m_comPutBackSlot = new QComboBox;
        m_comPutBackSlot->setObjectName("m_comPutBackSlot");
        row->addWidget(m_comPutBackSlot, 1);
        m_btnPutBack = new QPushButton(tr("Put back into slot..."));
        m_btnPutBack->setObjectName("m_btnPutBack");
        row->addWidget(m_btnPutBack);
        m_btnPlayCopy = new QPushButton(tr("Play"));
        m_btnPlayCopy->setObjectName("m_btnPlayCopy");
        row->addWidget(m_btnPlayCopy);
        connect(m_btnPlayCopy, &QPushButton::clicked, this,
                [this]
                {
                    SSafetyCopy copy;
                    // The button is a toggle: whatever sound is playing stops first, and a second
                    // click is needed to hear the selected copy.
                    if (m_bPlaying)
                        StopPlaying();
                    else if (FindSelectedCopy(m_pedal.safety_copies().trashDir, m_lstSafetyCopies,
                                              copy))
                        PlaySound(-1, copy.filePath());
                });
        m_btnSaveCopyAs = new QPushButton(tr("Save as WAV..."));
        m_btnSaveCopyAs->setObjectName("m_btnSaveCopyAs");
        row->addWidget(m_btnSaveCopyAs);
        auto *close = new QPushButton(tr("Close"));
        row->addWidget(close);
        layout->addLayout(row);
        connect(m_btnPutBack, &QPushButton::clicked, this, &PendrelQT::PutBackSelectedCopy);
        connect(m_btnSaveCopyAs, &QPushButton::clicked, this, &PendrelQT::SaveSelectedCopyAs);
        connect(close, &QPushButton::clicked, m_dlgRecentlyDeleted, &QDialog::close);
        // Choosing a copy proposes the slot it came from.
        connect(
            m_lstSafetyCopies, &QListWidget::currentRowChanged, this,
            [this](int)
            {
                SSafetyCopy copy;
                // A copy can name a slot the combo box lacks, for instance when no pedal's slots
                // are loaded and the box is empty. The current choice then stays as it is.
                if (FindSelectedCopy(m_pedal.safety_copies().trashDir, m_lstSafetyCopies, copy) &&
                    int(copy.entry.slot) < m_comPutBackSlot->count())
                    m_comPutBackSlot->setCurrentIndex(int(copy.entry.slot));
            });
    }
    RefreshRecentlyDeleted();
    m_dlgRecentlyDeleted->show();
    m_dlgRecentlyDeleted->raise();
}

void PendrelQT::RefreshRecentlyDeleted()
{
    // The list, combo box and buttons are created together with the dialog, so there is nothing to
    // fill before it was first opened.
    if (!m_dlgRecentlyDeleted)
        return;
    // The slots are filled before the list because selecting row 0 below fires currentRowChanged,
    // whose handler picks the copy's slot from this box. In the other order it would find no
    // entries to choose from.
    m_comPutBackSlot->clear();
    for (unsigned i = 0; i < m_songStore.count(); ++i)
        m_comPutBackSlot->addItem(QString::asprintf("Song %.3u", i + 1));
    m_lstSafetyCopies->clear();
    const QList<SSafetyCopy> copies = CSafetyCopies(m_pedal.safety_copies().trashDir).list();
    for (const SSafetyCopy &copy : copies)
    {
        auto *item = new QListWidgetItem(SafetyCopyListText(copy, false), m_lstSafetyCopies);
        // This id is what FindSelectedCopy reads back; the row's text is for display only.
        item->setData(Qt::UserRole, copy.id);
    }
    if (!copies.isEmpty())
        m_lstSafetyCopies->setCurrentRow(0);
    // Only putting back needs a pedal with song slots. Saving and playing work from the copy's own
    // file, so they stay enabled without one.
    const bool connected = SongsAvailable();
    m_btnPutBack->setEnabled(connected && !copies.isEmpty());
    m_btnSaveCopyAs->setEnabled(!copies.isEmpty());
    m_btnPlayCopy->setEnabled(!copies.isEmpty());
}

void PendrelQT::PutBackSelectedCopy()
{
    // When this returns true the call was handed over, and the lambda starts the method from the
    // top, reading the selection and slot afresh.
    if (DeferWhilePlaying([this] { PutBackSelectedCopy(); }))
        return;
    SSafetyCopy copy;
    const int slot = m_comPutBackSlot ? m_comPutBackSlot->currentIndex() : -1;
    // The test for a negative slot comes before the cast to unsigned; -1 means the box is missing
    // or has no choice. Slot and copy are held in locals from here on, so the list refresh and the
    // question do not change what is written where.
    if (m_nOpState != OpIdle || slot < 0 || unsigned(slot) >= m_songStore.count() ||
        !FindSelectedCopy(m_pedal.safety_copies().trashDir, m_lstSafetyCopies, copy))
        return;
    // Ask about what the slot holds now (a song recorded since the last reload, a damaged
    // record), as an import does.
    if (!RefreshSongList())
        return;
    // A damaged record counts as held and is asked about too; an empty slot is written without a
    // question.
    if (RowHoldsRecord(m_songStore, slot) &&
        m_pedal.prompts().ask(OverwriteQuestion(SongRowText(m_songStore, unsigned(slot)))) !=
            PromptAnswer::Yes)
        return;

    // From here the window is busy until FinishSongImport, which calls EndOperation on each of its
    // paths. A return added in between would leave the operation open.
    BeginSongTransfer(OpImportSong);
    CWave wave;
    const int r = PutBackSafetyCopy(m_songStore, m_pUSBPort->identity().modelId, copy,
                                    unsigned(slot), wave, PostProgressTo(this));
    // Reloads the slot written to, refills the song list and tells the result, or handles a lost
    // link, just as after a file import.
    FinishSongImport(r, slot);
    // The song it replaced is a copy of its own now.
    RefreshRecentlyDeleted();
}

void PendrelQT::SaveSelectedCopyAs()
{
    SSafetyCopy copy;
    if (m_nOpState != OpIdle ||
        !FindSelectedCopy(m_pedal.safety_copies().trashDir, m_lstSafetyCopies, copy))
        return;
    // The proposed name uses the model and slot recorded with the copy, not those of the connected
    // pedal, so it tells where the song came from. An empty path means the user cancelled or
    // declined to replace a file.
    const QString path = AskExportFile(tr("Save as WAV"), copy.entry.modelId, int(copy.entry.slot));
    if (path.isEmpty())
        return;
    // The same key as the song export uses, so both dialogs open in the folder last saved to.
    WriteConfig("/Config/WavSaveDir", DirOfFile(path));
    if (SaveSafetyCopy(copy, path, false, StoredConversionQuality()))
        ShowInformation(SongResultText(SR_OK));
}
