#include "ui/PendrelQT.h"

#include "base/CEventBase.h"
#include "device/CUSBPort.h"

#include <QCloseEvent>
#include <QDebug>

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

PendrelQT::PendrelQT(QWidget *parent, bool connectNow)
    : QMainWindow(nullptr), m_pUSBPort(new CUSBPort), m_pUpdateNet(nullptr),
      m_songStore(m_pUSBPort), m_nOpState(OpIdle), m_nCurSongRow(-1), m_pDetectThread(nullptr),
      m_bMidiOutChanged(false), m_nTimerId(0)
{
    Q_UNUSED(parent); // the window is always top-level
    InitPendrelResources();
    ui.setupUi(this);

    ui.progressBar->hide();
    ui.progressBar->setRange(0, 100);

    ui.m_labelEditSong->move(ui.m_labelEditSong->pos() + QPoint(1, -3));
    ui.m_labelFirmwareFile->move(ui.m_labelFirmwareFile->pos() + QPoint(1, -4));

    setWindowFlags((windowFlags() & ~Qt::WindowMaximizeButtonHint) |
                   Qt::MSWindowsFixedSizeDialogHint);
    // Outside Windows the fixed-size hint means nothing to the window manager.
    setFixedSize(size());

    m_wave.SetFormat(1, 12000, 16);

    QEvent::registerEventType(kProgressEventType);

    InitIcons();
    InitStyle();
    InitSongMenu();
    if (connectNow)
        StartConnectionMonitor();
    CheckForUpdate();
}

// The program never destroys its window (it ends with the process); tests do.
PendrelQT::~PendrelQT()
{
    StopConnectionMonitor(); // ends the detection thread before its object goes
    delete m_pUSBPort;
}

void PendrelQT::InitIcons()
{
    m_iconSong.addFile(":/PendrelQT/Resources/Pictures/tone.ico", QSize(), QIcon::Normal,
                       QIcon::On);
    m_iconNoSong.addFile(":/PendrelQT/Resources/Pictures/toneNone.ico", QSize(), QIcon::Normal,
                         QIcon::On);
    RefreshFirmwareSource(ui.m_btnSelLocal->isChecked());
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
        position = 80 + done * 20 / total;
        break;
    default:
        return;
    }
    const int newPos = static_cast<int>(position);
    if (newPos == ui.progressBar->value())
        return;
    ui.progressBar->setValue(newPos);
    if (m_nOpState == OpImportSong)
        qDebug("nNewPos=%d Param1=%d, param2=%d", newPos, static_cast<int>(done & 0xFFFFFFFF),
               static_cast<int>(done >> 32));
}

void PendrelQT::closeEvent(QCloseEvent *event)
{
    if (m_nOpState == OpIdle)
        event->accept();
    else
        event->ignore();
}

void PendrelQT::EndOperation()
{
    ui.progressBar->hide();
    if (m_nOpState == OpExportSong || m_nOpState == OpImportSong)
        ui.propSheet->setTabEnabled(1, true);
    else if (m_nOpState == OpFirmwareUpdate)
        ui.propSheet->setTabEnabled(0, true);
    m_nOpState = OpIdle;
}
