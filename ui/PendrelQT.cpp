// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "ui/PendrelQT.h"

#include "base/CEventBase.h"
#include "base/CommonServices.h"
#include "base/Prompts.h"
#include "base/StopRequest.h"
#include "device/CUSBPort.h"
#include "library/SongLibrary.h"
#include "pedal/CPedal.h"
#include "songs/SongCommands.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void InitPendrelResourcesOnce()
{
    Q_INIT_RESOURCE(PendrelQT);
}

void InitPendrelResources()
{
    static const bool done = (InitPendrelResourcesOnce(), true);
    Q_UNUSED(done);
}

PendrelQT::PendrelQT(CPedal &pedal, QWidget *parent, bool connectNow)
    : QMainWindow(nullptr), m_pedal(pedal), m_pUSBPort(&pedal.port()), m_pUpdateNet(nullptr),
      m_songStore(pedal.songs()), m_nOpState(OpIdle), m_nCurSongRow(-1), m_bMidiOutChanged(false),
      m_nTimerId(0)
{
    Q_UNUSED(parent); // the window is always top-level
    m_pUSBPort->set_after_chunk([] { QCoreApplication::processEvents(); });
    InitPendrelResources();
    ui.setupUi(this);

    ui.progressBar->hide();
    ui.progressBar->setRange(0, 100);
    // A screen reader reads the bar by this name, its value and the text on it.
    ui.progressBar->setAccessibleName(tr("Transfer progress"));

    // Laid out: it can be resized and maximised, and opens at the size it had when it was
    // last closed (never below what its texts need).
    RestoreWindowSize();

    QEvent::registerEventType(kProgressEventType);

    InitIcons();
    InitStyle();
    InitSongMenu();
    InitConversionQualityItem();
    InitSafetyCopies();
    InitPlayback();
    InitMenuBar();
    InitFocusCues();
    if (connectNow)
        StartConnectionMonitor();
    CheckForUpdate();
    FocusSongList();
    // Now that every part is in, its minimum is known: within the screen, above that.
    resize(FitToScreen(size()));
}

// The program never destroys its window (it ends with the process); tests do.
PendrelQT::~PendrelQT()
{
    StopConnectionMonitor(); // ends the detection thread before its object goes
    m_pedal.safety_copies().phase = nullptr;
    m_pedal.safety_copies().notice = nullptr;
}

void PendrelQT::InitIcons()
{
    m_iconSong.addFile(":/PendrelQT/Resources/Pictures/tone.ico", QSize(), QIcon::Normal,
                       QIcon::On);
    m_iconNoSong.addFile(":/PendrelQT/Resources/Pictures/toneNone.ico", QSize(), QIcon::Normal,
                         QIcon::On);
    ui.m_lstSong->songModel()->setIcons(m_iconSong, m_iconNoSong);
    RefreshFirmwareSource(ui.m_btnSelLocal->isChecked());
}

namespace
{
const char kWindowSizeKey[] = "/Config/WindowSize";
} // namespace

QSize PendrelQT::DefaultWindowSize()
{
    return QSize(704, 595);
}

void PendrelQT::RestoreWindowSize()
{
    QSize size = DefaultWindowSize();
    // "800x600" as SaveWindowSize writes it; anything else is the default.
    const QStringList parts = ReadConfig(kWindowSizeKey).split(QLatin1Char('x'));
    bool okW = false, okH = false;
    const int w = parts.size() == 2 ? parts[0].toInt(&okW) : 0;
    const int h = parts.size() == 2 ? parts[1].toInt(&okH) : 0;
    if (okW && okH && w >= 200 && h >= 150 && w <= 16384 && h <= 16384)
        size = QSize(w, h);
    resize(FitToScreen(size.expandedTo(minimumSizeHint())));
}

QSize PendrelQT::FitToScreen(const QSize &size) const
{
    const QScreen *screen = windowHandle() ? windowHandle()->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::screenAt(geometry().center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return size;
    // The frame is known once the window is shown; before that, room for a usual one
    // (platforms without a window manager draw none).
    QSize frame = frameGeometry().size() - geometry().size();
    const QString platform = QGuiApplication::platformName();
    if (!isVisible() && platform != "offscreen" && platform != "minimal")
        frame = frame.expandedTo(QSize(16, 40));
    const QSize room = screen->availableGeometry().size() - frame;
    // Never below what the texts need, whatever the screen: then at least no larger.
    return size.boundedTo(room).expandedTo(minimumSizeHint());
}

void PendrelQT::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_bShownOnce || isMaximized() || isFullScreen())
        return;
    m_bShownOnce = true;
    // The parts built after the size was read (menus, buttons) may have grown it.
    const QSize fitted = FitToScreen(size());
    if (fitted != size())
        resize(fitted);
    if (const QScreen *screen = windowHandle() ? windowHandle()->screen() : nullptr)
    {
        const QRect room = screen->availableGeometry();
        if (!room.contains(frameGeometry()))
            move(QPoint(qBound(room.left(), x(), qMax(room.left(), room.right() - width())),
                        qBound(room.top(), y(), qMax(room.top(), room.bottom() - height()))));
    }
}

void PendrelQT::SaveWindowSize()
{
    // The size of the normal window, also when it was closed maximised.
    const QSize size = (isMaximized() || isFullScreen()) ? normalGeometry().size() : this->size();
    if (size.isValid() && !size.isEmpty())
        WriteConfig(kWindowSizeKey, QString("%1x%2").arg(size.width()).arg(size.height()));
}

void PendrelQT::InitStyle()
{
    const QString separator = QString(8, QLatin1Char('\t')) + QLatin1Char(' ');
    setStyleSheet(
        "QWidget#song{border-image: url(:/PendrelQT/Resources/Pictures/Marvane-Bg1.jpg);}" +
        separator +
        "QWidget#m_tabFirmwareUpdate{border-image: "
        "url(:/PendrelQT/Resources/Pictures/Marvane-Bg3.jpg);}" +
        separator +
        "QMainWindow{border-image: url(:/PendrelQT/Resources/Pictures/Marvane-Bg2.jpg);}");
    ui.m_labelNewSoftware->setStyleSheet("color: white;");
    ui.m_labelPath->setStyleSheet("color: white;");
    ui.m_btnSelLocal->setStyleSheet("color: white;");
    ui.m_labelStatus->setStyleSheet("color: white;");
    // The menu items' status tips show in the bar itself, over the same dark picture.
    ui.statusBar->setStyleSheet("QStatusBar{color: white;}");
}

void PendrelQT::customEvent(QEvent *event)
{
    if (event->type() != static_cast<QEvent::Type>(kProgressEventType))
        return;
    const auto *progress = static_cast<const CEventBase *>(event);
    const qint64 done = progress->m_nCurrent;
    // Every sender posts a positive total; treat anything else as "nothing to show yet".
    const qint64 total = progress->m_nTotal > 0 ? progress->m_nTotal : 0;
    qint64 position;
    switch (m_nOpState)
    {
    case OpExportSong:
    case OpImportSong:
        if (total == 0)
            return;
        position = done * 100 / total;
        break;
    case OpFirmwareUpdate:
        if (total == 0)
            return;
        position = FirmwareWriteBarPosition(done, total);
        break;
    default:
        return;
    }
    const int newPos = static_cast<int>(position);
    if (m_nOpState == OpExportSong || m_nOpState == OpImportSong)
    {
        m_progress.update(done, total);
        // The bar's format takes %p, %v and %m; the text holds none of them.
        ui.progressBar->setFormat(m_strProgressLabel.isEmpty()
                                      ? m_progress.text()
                                      : m_strProgressLabel + " " + m_progress.text());
    }
    if (newPos == ui.progressBar->value())
        return;
    ui.progressBar->setValue(newPos);
    if (m_nOpState == OpImportSong)
        qDebug("nNewPos=%d Param1=%d, param2=%d", newPos, static_cast<int>(done & 0xFFFFFFFF),
               static_cast<int>(done >> 32));
}

void PendrelQT::closeEvent(QCloseEvent *event)
{
    // A package download has touched nothing yet: it never keeps the window open.
    if (m_pPackageFetch)
    {
        CancelWebDownload();
        event->accept();
        return;
    }
    if (m_nOpState == OpIdle)
    {
        StopPlaying();
        SaveWindowSize();
        event->accept();
        return;
    }
    // A firmware write is refused without a word, as before: stopping it could brick the
    // pedal. A song transfer can stop where it loses nothing.
    event->ignore();
    if (AskToStop())
        m_bCloseWhenIdle = true;
}

void PendrelQT::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && m_bPlaying)
    {
        StopPlaying();
        return;
    }
    if (event->key() == Qt::Key_Escape && m_pPackageFetch)
    {
        CancelWebDownload();
        return;
    }
    if (event->key() == Qt::Key_Escape && m_nOpState != OpIdle)
    {
        AskToStop();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

bool PendrelQT::AskToStop()
{
    if ((m_nOpState != OpExportSong && m_nOpState != OpImportSong) || m_bAskingStop)
        return false;
    m_bAskingStop = true;
    UpdateCommandStates();
    SPromptQuestion question;
    question.parent = this;
    question.icon = PromptIcon::Question;
    switch (m_songJob)
    {
    case SongJobKind::Export:
        question.title = tr("Export song");
        question.text = tr("Stop the export?");
        break;
    case SongJobKind::Import:
        question.title = tr("Import song");
        question.text = tr("Stop the import?");
        break;
    case SongJobKind::Delete:
        question.title = tr("Delete song");
        question.text = tr("Stop the delete?");
        break;
    case SongJobKind::Backup:
        question.title = tr("Back up all songs");
        question.text = tr("Stop the backup?");
        break;
    case SongJobKind::Restore:
        question.title = tr("Restore from backup");
        question.text = tr("Stop the restore?");
        break;
    case SongJobKind::Check:
        question.title = tr("Restore from backup");
        question.text = tr("Stop checking the backup?");
        break;
    case SongJobKind::Read:
        question.title = tr("Read song");
        question.text = tr("Stop reading the song?");
        break;
    }
    question.defaultButton = PromptDefault::No;
    const bool stop = m_pedal.prompts().ask(question) == PromptAnswer::Yes;
    m_bAskingStop = false;
    UpdateCommandStates();
    // The transfer may have ended while the question was up; then there is nothing to stop.
    if (!stop || (m_nOpState != OpExportSong && m_nOpState != OpImportSong))
        return false;
    RequestStop();
    return true;
}

void PendrelQT::BeginSongTransfer(int state)
{
    BeginSongTransfer(state, state == OpExportSong ? SongJobKind::Export : SongJobKind::Import);
}

void PendrelQT::BeginSongTransfer(int state, SongJobKind kind)
{
    ClearStopRequest();
    m_bCloseWhenIdle = false;
    m_songJob = kind;
    m_progress.restart();
    ui.progressBar->setFormat("%p%");
    ui.progressBar->setValue(0);
    ui.progressBar->show();
    m_nOpState = state;
    ui.propSheet->setTabEnabled(1, false);
    ui.m_lstSong->setEnabled(false);
    ui.m_btnStop->show();
    UpdateCommandStates();
    // The keyboard stays in the window: Space on Stop asks as Esc does.
    ui.m_btnStop->setFocus(Qt::OtherFocusReason);
}

void PendrelQT::EndOperation()
{
    ui.progressBar->hide();
    ui.m_btnStop->hide();
    const bool songTransfer = m_nOpState == OpExportSong || m_nOpState == OpImportSong;
    if (songTransfer)
    {
        ui.propSheet->setTabEnabled(1, true);
        ui.m_lstSong->setEnabled(true);
    }
    else if (m_nOpState == OpFirmwareUpdate)
        ui.propSheet->setTabEnabled(0, true);
    m_nOpState = OpIdle;
    m_strProgressLabel.clear();
    ClearStopRequest();
    UpdateCommandStates();
    if (songTransfer)
    {
        // Songs the command read (an export, a backup, a safety copy) left their peaks in
        // the library: their waveforms show now, not after the next reload.
        if (SongsAvailable())
            ui.song->refreshDetails(m_songStore);
        // A note about the transfer (the safety copy's) ends with it.
        UpdateStatusText();
        FocusSongList();
    }
    if (m_bCloseWhenIdle)
    {
        m_bCloseWhenIdle = false;
        QTimer::singleShot(0, this, &QWidget::close);
    }
}
