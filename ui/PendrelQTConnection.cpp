// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "ui/PendrelQT.h"

#include "base/CommonServices.h"
#include "device/CUSBPort.h"
#include "device/MidiBackend.h"
#include "device/PedalScan.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>
#include <QTimerEvent>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace
{
// Output port count as the detection thread would see it; 0 without a MIDI service.
unsigned CurrentOutputCount(CMidiBackend &backend)
{
    std::string error;
    std::unique_ptr<CMidiOutput> out = backend.createOutput(error);
    unsigned count = 0;
    if (!out || !out->portCount(count, error))
        return 0;
    return count;
}

// Runs `start` once the window has been painted for the first time (or after a short
// while, should no paint come), so that the window is on the screen before the scan.
class CFirstPaintStarter : public QObject
{
public:
    CFirstPaintStarter(QWidget *window, std::function<void()> start)
        : QObject(window), m_start(std::move(start))
    {
        window->installEventFilter(this);
        QTimer::singleShot(500, this, [this] { fire(); });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            // After the paint has been handed to the window system.
            QTimer::singleShot(0, this, [this] { fire(); });
        return QObject::eventFilter(watched, event);
    }

private:
    void fire()
    {
        if (!m_start)
            return;
        auto start = std::move(m_start);
        m_start = nullptr;
        parent()->removeEventFilter(this);
        deleteLater();
        start();
    }
    std::function<void()> m_start;
};
} // namespace

void PendrelQT::ShowAndConnect()
{
    SetStatusText(tr("Looking for the pedal..."));
    show();
    new CFirstPaintStarter(this, [this] { StartConnectionMonitor(); });
}

void PendrelQT::StartConnectionMonitor()
{
    m_bMidiOutChanged = false;
    m_nDetectBaseline = CurrentOutputCount(m_pUSBPort->midi_backend());
    ScanForPedal();
    UpdateWindowTitle();
    UpdateDeviceControls();
    if (m_pUSBPort->mode() != PortClosed)
    {
        LoadSongInfo();
        LoadWebFirmwareList();
    }
    else
    {
        CancelFirmwareListFetch();
        ui.song->clearSongs();
        ui.m_comNewSoftware->clear();
        m_vecWebFirmwareUrl.clear(); // index for index with the list box
    }
    UpdateStatusText();
    if (m_pDetectThread)
        return; // already watching
    m_bStopDetect = false;
    m_pDetectThread =
        std::make_unique<std::thread>(&PendrelQT::DetectThreadProc, this, &m_bMidiOutChanged);
    m_nTimerId = startTimer(kTimerInterval, Qt::CoarseTimer);
}

void PendrelQT::StopConnectionMonitor()
{
    if (!m_pDetectThread)
        return;
    {
        std::lock_guard<std::mutex> lock(m_detectMutex);
        m_bStopDetect = true;
    }
    m_detectWake.notify_all();
    if (m_pDetectThread->joinable())
        m_pDetectThread->join();
    m_pDetectThread.reset();
}

void PendrelQT::ScanForPedal()
{
    m_bScanning = true;
    m_lastScan = ScanChosenPort();
    m_bScanning = false;
    if (m_lastScan.outcome == ScanOutcome::NoMidiService)
        qDebug("MIDI service: %s", qPrintable(m_lastScan.serviceError));
}

void PendrelQT::UpdateWindowTitle()
{
    // Another program holding the pedal is not "no device": the title says what the status
    // line says.
    if (m_pUSBPort->mode() == PortClosed && m_lastScan.outcome == ScanOutcome::InUse)
    {
        setWindowTitle(DeviceTitleBase() + " - (" + tr("Pedal in use by another program") + ")");
        return;
    }
    setWindowTitle(DeviceTitle(*m_pUSBPort));
}

void PendrelQT::UpdateDeviceControls()
{
    UpdateCommandStates();
}

bool PendrelQT::ReportLinkLost(bool failed, PedalOperation operation)
{
    if (!failed || !m_pUSBPort->link_lost())
        return false;
    HandleLinkLost();
    ShowMessage(PedalDisconnectedText(operation));
    return true;
}

void PendrelQT::HandleLinkLost()
{
    CancelFirmwareListFetch(); // for the pedal that went
    m_pUSBPort->close();
    UpdateWindowTitle();
    UpdateDeviceControls();
    ui.song->clearSongs();
    ui.m_comNewSoftware->clear();
    m_vecWebFirmwareUrl.clear();
    m_lastScan = SScanResult();
    UpdateStatusText();
    qDebug("CDevBaseDlg::connected=FALSE\n");
}

void PendrelQT::SetStatusText(const QString &text)
{
    ui.m_labelStatus->setText(text);
}

void PendrelQT::UpdateStatusText()
{
    int songs = -1;
    if (SongsAvailable())
    {
        songs = 0;
        for (unsigned i = 0; i < m_songStore.count(); ++i)
            if (CLooperSongBase *store = m_songStore.song(i))
                songs += store->has_song() ? 1 : 0;
    }
    SetStatusText(DeviceStatusText(*m_pUSBPort, m_lastScan, songs));
}

void PendrelQT::DetectThreadProc(std::atomic<bool> *flag)
{
    using Clock = std::chrono::steady_clock;
    unsigned lastCount = m_nDetectBaseline;
    std::unique_ptr<CMidiOutput> out;
    bool reportedNoService = false;
    // Without a MIDI service every attempt to create the output fails (and RtMidi prints
    // its complaint each time): try again at growing intervals, up to every 5 s.
    Clock::duration retryAfter = kDetectInterval;
    Clock::time_point nextAttempt = Clock::now();
    auto sleep = m_detectSleep;
    if (!sleep)
        sleep = [this](std::chrono::milliseconds interval)
        {
            // Measured from the start of the sleep; a closing window wakes it at once.
            std::unique_lock<std::mutex> lock(m_detectMutex);
            return !m_detectWake.wait_for(lock, interval, [this] { return m_bStopDetect.load(); });
        };
    while (!m_bStopDetect.load())
    {
        if (!sleep(kDetectInterval) || m_bStopDetect.load())
            break;

        std::string error;
        if (!out)
        {
            // No MIDI service (yet): keep trying, it may come up later.
            if (Clock::now() < nextAttempt)
                continue;
            out = m_pUSBPort->midi_backend().createOutput(error);
            if (!out)
            {
                if (!reportedNoService)
                    qDebug("Thread detect MIDI out: %s", error.c_str());
                reportedNoService = true;
                nextAttempt = Clock::now() + retryAfter;
                retryAfter = std::min<Clock::duration>(retryAfter * 2, std::chrono::seconds(5));
                continue;
            }
        }
        unsigned count = 0;
        if (!out->portCount(count, error))
            continue;
        m_nDetectPolls.fetch_add(1);
        if (count != lastCount)
        {
            qDebug("Thread detect MIDI out dev changed ....");
            if (count < lastCount)
                m_bMidiOutRemoved = true;
            lastCount = count;
            flag->store(true);
        }
    }
}

void PendrelQT::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_nTimerId)
    {
        QMainWindow::timerEvent(event);
        return;
    }
    // A change seen during a long operation or a scan stays flagged for a later tick. A pedal
    // another Pendrel program holds is tried again at every tick until it comes free.
    const bool retry = m_pUSBPort->mode() == PortClosed && m_lastScan.outcome == ScanOutcome::InUse;
    // Nor while a song plays: its read is on the link.
    if (m_nOpState != OpIdle || m_bScanning || m_bPlaying || !(m_bMidiOutChanged.load() || retry))
        return;
    m_bMidiOutChanged = false;
    // Ports went away: a raw-mode pedal plugged in again is a new plug-in, told again.
    if (m_bMidiOutRemoved.exchange(false))
        m_rawPedals.Forget();
    qDebug("timerEvent");

    if (m_pUSBPort->mode() != PortClosed)
    {
        if (m_pUSBPort->check_alive())
            return;
        HandleLinkLost();
        return;
    }

    ScanForPedal();
    if (m_pUSBPort->mode() == PortClosed)
    {
        UpdateWindowTitle(); // "in use" or not, as the status line
        UpdateStatusText();
        return;
    }
    UpdateWindowTitle();
    UpdateDeviceControls();
    LoadSongInfo();
    LoadWebFirmwareList();
    UpdateStatusText();
    qDebug("CDevBaseDlg::connected=TRUE %d\n", int(m_pUSBPort->identity().modelId));
}
