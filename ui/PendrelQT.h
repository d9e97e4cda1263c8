// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include "audio/CWave.h"
#include "device/PedalScan.h"
#include "firmware/CFirmwarePackage.h"
#include "firmware/FirmwareUpdate.h"
#include "songs/CLooperSongList.h"
#include "songs/SongBackup.h"
#include "songs/SongPlayer.h"
#include "ui/LibrarySongDetails.h"
#include "ui/QtAudioSink.h"
#include "ui/ui_PendrelQT.h"

#include "base/ProgressText.h"
#include "base/Prompts.h"

#include <QIcon>
#include <QMainWindow>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CPedal;
class CSongLibrary;
class CSongPlayer;
class CUSBPort;
class QTimer;
class QAction;
class QComboBox;
class QDialog;
class QPushButton;
class QMenu;
class QListWidget;
class QMenuBar;
class QNetworkAccessManager;
class QNetworkReply;

// Registers the window's compiled-in pictures (they live in a static library, so the linker
// would otherwise drop them). Safe to call more than once.
void InitPendrelResources();

// Whether `row` (-1: nothing selected) holds something a write or a delete destroys: a song or
// a damaged record.
bool RowHoldsRecord(CLooperSongList &songs, int row);

// The long operation the window is busy with.
enum OpState
{
    OpExportSong = 0,
    OpImportSong = 1,
    OpFirmwareUpdate = 2,
    OpIdle = 3
};

// What a song transfer is doing, for the question Esc and Stop ask.
enum class SongJobKind
{
    Export,
    Import,
    Delete, // the safety copy read before a delete
    Backup,
    Restore,
    Check, // reading the pedal's songs to compare them with a backup
    Read   // reading a song for its waveform
};

// Which commands can run now; one rule for the buttons, the menu items and their shortcuts.
struct SCommandStates
{
    bool exportSong = false, importSong = false, deleteSong = false;
    bool backup = false, restore = false, recentlyDeleted = false;
    bool updateFirmware = false, openFirmware = false, reconnect = false, stop = false;
    bool play = false, rename = false, readPeaks = false;
};

class PendrelQT : public QMainWindow
{
    Q_OBJECT

public:
    // The window shows and drives `pedal` (not owned; it outlives the window). With
    // `connectNow` false the first connection attempt waits for ShowAndConnect, so that the
    // window is on the screen before anything talks to the MIDI service.
    explicit PendrelQT(CPedal &pedal, QWidget *parent = nullptr, bool connectNow = true);
    ~PendrelQT() override;

    // Ends any long operation: hides the bar, re-enables the other tab, back to OpIdle.
    void EndOperation();

public slots:
    void OnOpenFirmwareFile();
    void OnUpdateFirmware();
    void OnDownloadFinished(QNetworkReply *reply);
    void OnSelectLocalFile(bool boSel);
    void OnUploadSong();
    void OnDownloadSong();
    void OnDeleteSong();
    void currentRowChanged(int currentRow);
    // The song list's menu items beyond the three buttons (ui/PendrelQTSongMenu.cpp).
    void OnBackupSongs();
    void OnRestoreSongs();
    // The menu bar's own commands (ui/PendrelQTMenuBar.cpp).
    void OnStop();
    void OnReconnect();
    void OnUpdateFirmwareItem();
    void OnAbout();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void customEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

public:
    // Construction steps.
    void InitIcons();
    void InitStyle();
    // The size the window opens at (704 x 595 unless it was closed at another) and its
    // keeping when it closes.
    static QSize DefaultWindowSize();
    void RestoreWindowSize();
    // `size` made to fit the available area of the window's screen, frame included (never
    // below the window's minimum).
    QSize FitToScreen(const QSize &size) const;
    bool m_bShownOnce = false;
    void SaveWindowSize();

    // --- connection monitor (ui/PendrelQTConnection.cpp) ---
    // Shows the window and makes the first connection attempt once it has been painted.
    void ShowAndConnect();
    void StartConnectionMonitor();
    void ScanForPedal();
    void UpdateWindowTitle();
    void UpdateDeviceControls();
    // Body of the detection thread: polls the MIDI output port count every 200 ms and sets
    // *flag when it changes, until StopConnectionMonitor.
    void DetectThreadProc(std::atomic<bool> *flag);
    // Ends and joins the detection thread (the window's destructor calls it).
    void StopConnectionMonitor();
    std::atomic<bool> m_bStopDetect{false};
    // Wakes the detection thread's sleep when the window closes.
    std::mutex m_detectMutex;
    std::condition_variable m_detectWake;
    // The detection thread's sleep between polls; returns false when it is to stop. Tests
    // replace it before StartConnectionMonitor to see the interval asked for.
    std::function<bool(std::chrono::milliseconds)> m_detectSleep;
    static constexpr std::chrono::milliseconds kDetectInterval{200};
    static constexpr int kTimerInterval = 1000;
    // Output port count seen just before the first scan: the detection thread reports only
    // changes from there, so that the first poll does not scan again.
    unsigned m_nDetectBaseline = 0;
    // Set by the detection thread when ports went away (a pedal was unplugged).
    std::atomic<bool> m_bMidiOutRemoved{false};
    // Polls done by the detection thread.
    std::atomic<unsigned> m_nDetectPolls{0};
    // The last scan's outcome and the raw-mode pedals already told to switch.
    SScanResult m_lastScan;
    CRawPedalMemory m_rawPedals;
    // The pedal went away under an operation: closes the link and shows the window
    // without a pedal at once (title, buttons, lists, status line).
    void HandleLinkLost();
    // After `operation` ended, `failed` or not: when it failed because the pedal went away,
    // shows the window without it and says so instead of the operation's own result. True
    // then.
    bool ReportLinkLost(bool failed, PedalOperation operation);
    // The status line below the tabs.
    void SetStatusText(const QString &text);
    // Puts the connection's state into the status line.
    void UpdateStatusText();
    // True while ScanForPedal runs: its message boxes run a nested event loop, and a tick
    // delivered there must not start a second scan over the first one's port lists.
    bool m_bScanning = false;
    // --- end connection monitor ---

    // --- song list (songs/PendrelQTSongList.cpp) ---
    // Reloads the song stores of the connected pedal and refills m_lstSong.
    void LoadSongInfo();
    // Offers, once per connection, to finish a cut-off import or delete and to repair
    // damaged slots.
    void OfferSongRepairs();
    // Rereads the pedal's songs before a command chooses what to change; false (after the
    // message) when they cannot be read.
    bool RefreshSongList();
    void InitTreeFromMicData();
    // Rebuilds every row; selects selectRow unless it is -1.
    void FillSongList(int selectRow);
    // Both follow UpdateCommandStates.
    void UpdateSongButtons();
    // A pedal is connected for songs and its song list is loaded: what every song command
    // and the whole-pedal jobs need before they start.
    bool SongsAvailable() const;
    // --- end song list ---

    // Starts an export or import: the bar at 0, the firmware tab, the song list and every
    // song control disabled (a click could not do anything sensible meanwhile).
    void BeginSongTransfer(int state);
    void BeginSongTransfer(int state, SongJobKind kind);
    SongJobKind m_songJob = SongJobKind::Export;
    // Asks "Stop the export?" or "Stop the import?" (default No) during a song transfer and
    // requests the stop on Yes; during a firmware write it asks nothing. True on Yes.
    bool AskToStop();
    // The bar's text: percent and time left, from the measured rate.
    CProgressEstimate m_progress;
    bool m_bAskingStop = false;
    // The user closed the window and agreed to stop: it closes once the transfer ended.
    bool m_bCloseWhenIdle = false;

    // --- song commands (songs/PendrelQTSongCommands.cpp) ---
    // The save dialog of an export of `slot` of a pedal of `modelId`: the proposed name, the
    // suffix; asks before a name typed without suffix replaces a file. Empty when cancelled.
    QString AskExportFile(const QString &caption, quint32 modelId, int slot);
    // The "Message" box for a song operation's result.
    void ShowSongResult(int code);
    // `text`, the result of code `code`: a success as information, anything else as a failure.
    static void ShowSongResultText(int code, const QString &text);
    // The end of an import into `row` with result `r`: the row loaded again and shown, the
    // operation ended, the result told (unless a message said it already).
    void FinishSongImport(int r, int row, quint64 clipped = 0);
    // --- end song commands ---

    // --- song list menu, shortcuts, drag and drop (ui/PendrelQTSongMenu.cpp) ---
    // The groups of the song list's context menu, top to bottom, a separator between them.
    enum class SongMenuSection
    {
        Song,    // Export, Import, Delete of the selected slot
        Backup,  // the whole pedal
        Options, // settings that apply to the song commands
        Count
    };
    void InitSongMenu();
    // Adds `action` (owned by its parent, usually the window) at the end of `section` of the
    // song list's context menu. Its shortcut, if any, works while the song list has focus.
    void AddSongMenuAction(SongMenuSection section, QAction *action);
    // Before the menu opens: the enabled state of every item for the selected row.
    void UpdateSongMenu();
    // --- menu bar, command states, focus (ui/PendrelQTMenuBar.cpp) ---
    void InitMenuBar();
    // What can run now, from the link, the selected row and the operation.
    SCommandStates CommandStates() const;
    // Applies CommandStates to every button, menu item and shortcut.
    void UpdateCommandStates();
    // The row the commands act on: the list's current row, which is also the highlighted
    // one (-1: none).
    int SelectedSongRow() const;
    // Puts the keyboard on the song list (when the song tab is shown and no transfer runs),
    // with a current row.
    void FocusSongList();
    // The question and text of a destroying prompt: the warning icon, parent the window.
    SPromptQuestion WarningQuestion(const QString &title, const QString &text) const;
    QMenuBar *m_menuBar = nullptr;
    QMenu *m_menuBarFile = nullptr;
    QMenu *m_menuBarSong = nullptr;
    QMenu *m_menuBarPedal = nullptr;
    QMenu *m_menuBarSettings = nullptr;
    QMenu *m_menuBarHelp = nullptr;
    QAction *m_actQuit = nullptr;
    QAction *m_actStop = nullptr;
    QAction *m_actUpdateFirmware = nullptr;
    QAction *m_actReconnect = nullptr;
    QAction *m_actAbout = nullptr;
    // Shift+F10 and the Menu key on the song list.
    QAction *m_actSongContextMenu = nullptr;
    // Rows the drag highlights: the row current before the drag came in (-2: no drag).
    int m_nRowBeforeDrag = -2;
    // --- end menu bar ---
    // --- the choice of pedal when several answer (ui/PendrelQTPortChoice.cpp) ---
    // Adds the "Connected pedal" submenu to `pedalMenu`, shown when more than one answers.
    void InitPortChoice(QMenu *pedalMenu);
    // Before the Pedal menu opens: one checkable item for each pedal that answers.
    void UpdatePortChoice();
    // Connects to the pedal on port pair `name` (from now on, while it answers).
    void ChoosePort(const QString &name);
    // The scan of the connection monitor: the chosen pedal's port pair first, else every one.
    SScanResult ScanChosenPort();
    QMenu *m_menuPort = nullptr;
    QString m_strPortChoice; // empty: the first pedal that answers
    // Opens the menu at `pos` of the list's viewport after selecting the row there.
    void ShowSongMenu(const QPoint &pos);
    // Files or a folder dropped onto `row` (-1: below the last row). True when the drop was
    // something the song list takes; the default imports audio files and offers to restore
    // a backup folder.
    bool DropOnSongRow(int row, const QStringList &paths);
    // Whether the window would take `paths` on a drop (the cursor shows it).
    bool AcceptsSongDrop(const QStringList &paths) const;
    // Imports `paths` (sorted by file name) into `row` and the empty slots after it; asks the
    // overwrite question once when `row` holds a song.
    void ImportFilesIntoRow(int row, QStringList paths);
    // Restores the backup in `dir` after showing what it would change and asking.
    void RestoreFromFolder(const QString &dir);
    // Imports paths[i] into targets[i], in order, as one job with the bar over all of it.
    void RunSongImportJob(const std::vector<unsigned> &targets, const QStringList &paths);
    // A job over several slots: the bar shows the whole job, its text "Slot k of n"; Escape
    // asks to stop it, which happens between pages where nothing is lost, else between slots.
    void BeginSongJob(int opState);
    void BeginSongJob(int opState, SongJobKind kind);
    // The bar's text at slot k of n.
    QString SongJobText(unsigned k, unsigned n) const;
    void SongJobProgress(unsigned k, unsigned n, qint64 done, qint64 total);
    void EndSongJob();
    SongJobProgressFn SongJobProgressCallback();
    // The folder dialog of the backup items. To write a backup (`toWrite`) it offers a new
    // folder, ProposedBackupFolder, and creates a folder typed that is not there yet; to read
    // one it starts where the last one ended.
    QString AskBackupFolder(const QString &caption, bool toWrite);
    // "TEMPO BOX 2026-12-21" (the pedal and today) beside the last backup, or in the folder
    // chosen last when that holds none (the home folder at first).
    QString ProposedBackupFolder() const;
    // Backs every song up into `dir`, asking first when that replaces a backup; true when
    // the backup is complete.
    bool BackUpSongsInto(const QString &dir);
    // Before a firmware update of a pedal holding songs: "Back up the songs first?" (Yes, No
    // and Cancel; default Yes). False when the update is not to go on: Cancel (also Escape
    // and closing the box), the folder dialog cancelled, or the backup failed.
    bool OfferSongBackup();
    QMenu *m_menuSong = nullptr;
    QAction *m_actExportSong = nullptr;
    QAction *m_actImportSong = nullptr;
    QAction *m_actDeleteSong = nullptr;
    QAction *m_actBackupSongs = nullptr;
    QAction *m_actRestoreSongs = nullptr;
    // Each section's first separator (none for the first section).
    QAction *m_songMenuSeparators[int(SongMenuSection::Count)] = {};
    // --- end song list menu ---

    // --- conversion quality (ui/PendrelQTConversionQuality.cpp) ---
    // The song list menu's checkable "High-quality conversion" item, kept equal to the
    // ConversionQuality setting (which pendrel-cli reads too).
    void InitConversionQualityItem();
    QAction *m_actHighQuality = nullptr;
    // --- end conversion quality ---

    // --- safety copies (ui/PendrelQTSafetyCopies.cpp) ---
    // The song list menu's "Keep safety copies" (the KeepSafetyCopies setting) and "Recently
    // deleted..."; the copies' step in the bar and their one-time note in the status line;
    // the trash's limits applied at start.
    void InitSafetyCopies();
    void OnRecentlyDeleted();
    // Refills the dialog's list of copies, newest first.
    void RefreshRecentlyDeleted();
    // The copy selected in the dialog into the slot chosen there, through the import.
    void PutBackSelectedCopy();
    void SaveSelectedCopyAs();
    QAction *m_actKeepSafetyCopies = nullptr;
    QAction *m_actRecentlyDeleted = nullptr;
    QDialog *m_dlgRecentlyDeleted = nullptr;
    QListWidget *m_lstSafetyCopies = nullptr;
    QComboBox *m_comPutBackSlot = nullptr;
    QPushButton *m_btnPutBack = nullptr;
    QPushButton *m_btnSaveCopyAs = nullptr;
    // Before the bar's percent while a step of a longer command runs ("Keeping a copy...").
    QString m_strProgressLabel;
    // --- end safety copies ---

    // --- firmware update and sources (firmware/PendrelQTFirmware.cpp) ---
    // Shows the local-file or the web-list controls of the firmware tab.
    void RefreshFirmwareSource(bool localFile);
    void RefreshFirmwareSource(); // for the state of m_btnSelLocal
    // Starts fetching the server's firmware list for the connected model; m_comNewSoftware
    // fills when it arrives (for the same pedal, still connected). A fetch still pending is
    // cancelled first.
    void LoadWebFirmwareList();
    // Drops a pending list fetch (the pedal went, or another one came).
    void CancelFirmwareListFetch();
    // Fills the list box from a fetched list for `modelId`.
    void ApplyWebFirmwareList(const QByteArray &xml, quint32 modelId);
    class CHttpFetch *m_pListFetch = nullptr;
    // Downloads a web package into WebFirmwarePath() with its progress in the bar; waits in
    // a nested event loop, so the window keeps answering (Esc or closing cancels it).
    // False after a failure (message shown) or a cancel (m_bDownloadCancelled, silent).
    bool DownloadWebPackage(const QString &serverPath);
    void CancelWebDownload();
    class CHttpFetch *m_pPackageFetch = nullptr;
    bool m_bDownloadCancelled = false;
    // Runs the update from a package file; shows its failures, not the final message.
    // `packageName` (the web list's name; the file's own name when empty) tells the
    // package's version in what is said before the first erase.
    bool UpdateFromPackage(const QString &path, const QString &packageName = QString());
    CFirmwareUpdater MakeFirmwareUpdater(const QString &packageName = QString());
    // The last question before the first erase: "Write firmware X.Y.Z into the TEMPO BOX
    // now?" (a warning, default No). True on Yes alone.
    bool ConfirmFirmwareWrite(const QString &packageName);
    // The last update stopped at that question: nothing was written, nothing is said.
    bool m_bFirmwareDeclined = false;
    // Opens the package at `path` and checks it is for the connected model; false after
    // the message.
    bool CheckFirmwareFile(const QString &path);
    // The firmware list is being fetched or a package downloaded: the Update button waits,
    // and no second package download starts.
    bool m_bFirmwareNetBusy = false;
    // Why the last firmware list fetch failed (empty: it did not, or none was made).
    QString m_strFirmwareListError;
    // Whether a fetch of the list ever got an answer from the server.
    bool m_bFirmwareListReached = false;
    // --- end firmware update and sources ---

    // --- playing, naming and drawing songs (ui/PendrelQTPlay.cpp) ---
    void InitPlayback();
    // Space and "Play": plays the selected song, or stops what plays.
    void OnPlay();
    // F2 and "Rename...": the selected song's label.
    void OnRename();
    // "Read": reads the selected song for its waveform.
    void OnReadPeaks();
    // Where labels, peaks and kept songs go (the data folder's library; tests: theirs or none).
    void SetSongLibrary(CSongLibrary *library);
    // Plays slot `slot`'s song, or the audio file `file` when `slot` is -1; returns once
    // everything is handed to the output (it may still be playing then).
    void PlaySound(int slot, const QString &file);
    // Ends the playing at once (nothing when nothing plays).
    void StopPlaying();
    bool IsPlaying() const { return m_bPlaying; }
    // While a song plays, a command stops it first and runs afterwards: true when `command`
    // was put off so (the caller returns).
    bool DeferWhilePlaying(std::function<void()> command);
    // Where played sound goes; tests put their own sink here.
    std::function<std::unique_ptr<IWindowAudioSink>()> m_makeAudioSink;
    std::unique_ptr<IWindowAudioSink> m_pAudioSink;
    std::unique_ptr<CSongPlayer> m_pPlayer;
    bool m_bPlaying = false;
    bool m_bInPlay = false; // inside the player's play call
    int m_nPlayRow = -1;
    QString m_strPlayFile;   // what plays when m_nPlayRow is -1
    qint64 m_nPlayBytes = 0; // what the whole song is at the playback format (0: unknown)
    QTimer *m_pPlayheadTimer = nullptr;
    std::function<void()> m_afterPlay;
    QAction *m_actPlay = nullptr;
    QAction *m_actRename = nullptr;
    QAction *m_actReadPeaks = nullptr;
    QPushButton *m_btnPlayCopy = nullptr;
    QPushButton *m_btnPlay = nullptr; // beside the bar: Play, or Stop while a song plays
    QIcon m_iconPlay, m_iconStopPlay;
    // The row's state and the position in the status line, while a song plays.
    void ShowPlayPosition();
    CLibrarySongDetails m_libraryDetails;
    // Called when the output has played out or stopped.
    void EndPlaying();
    // --- end playing ---

    // --- focus (ui/PendrelQTFocus.cpp) ---
    // The ring around the focused button and the song list's paler highlight without focus.
    void InitFocusCues();
    static QColor FocusRingColour();
    static QColor FocusRingInnerColour();
    // --- end focus ---

    // --- software update check (net/PendrelQTUpdateCheck.cpp) ---
    void CheckForUpdate();
    // --- end software update check ---

    Ui::PendrelQTClass ui;
    CPedal &m_pedal;
    CUSBPort *m_pUSBPort; // the pedal's link
    QNetworkAccessManager *m_pUpdateNet;
    std::vector<QString> m_vecWebFirmwareUrl;
    CFirmwarePackage m_firmwarePackage;
    CLooperSongList &m_songStore; // the pedal's song list
    int m_nOpState;
    int m_nCurSongRow;
    QIcon m_iconSong;
    QIcon m_iconNoSong;
    std::unique_ptr<std::thread> m_pDetectThread;
    std::atomic<bool> m_bMidiOutChanged;
    int m_nTimerId;
};
