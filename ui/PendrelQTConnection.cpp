#include "ui/PendrelQT.h"

#include "device/CUSBPort.h"
#include "device/MidiBackend.h"
#include "device/PedalScan.h"

#include <QDebug>
#include <QTimerEvent>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

void PendrelQT::StartConnectionMonitor()
{
    m_bMidiOutChanged = false;
    ScanForPedal();
    UpdateWindowTitle();
    UpdateDeviceControls();
    if (m_pUSBPort->m_nMode != PortClosed)
    {
        LoadSongInfo();
        LoadWebFirmwareList();
    }
    else
    {
        ui.m_lstSong->clear();
        ui.m_comNewSoftware->clear();
        m_vecWebFirmwareUrl.clear(); // index for index with the list box
    }
    if (m_pDetectThread)
        return; // already watching
    m_bStopDetect = false;
    m_pDetectThread = new std::thread(&PendrelQT::DetectThreadProc, this, &m_bMidiOutChanged);
    m_nTimerId = startTimer(1000, Qt::CoarseTimer);
}

void PendrelQT::StopConnectionMonitor()
{
    if (!m_pDetectThread)
        return;
    m_bStopDetect = true;
    if (m_pDetectThread->joinable())
        m_pDetectThread->join();
    delete m_pDetectThread;
    m_pDetectThread = nullptr;
}

void PendrelQT::ScanForPedal()
{
    m_bScanning = true;
    ScanPortsForPedal(*m_pUSBPort);
    m_bScanning = false;
}

void PendrelQT::UpdateWindowTitle()
{
    setWindowTitle(DeviceTitle(*m_pUSBPort));
}

void PendrelQT::UpdateDeviceControls()
{
    const SDeviceControls controls = DeviceControls(*m_pUSBPort);
    ui.m_btnDownload->setEnabled(controls.songs);
    ui.m_btnUpload->setEnabled(controls.songs);
    ui.m_btnDelete->setEnabled(controls.songs);
    ui.m_btnOpen->setEnabled(controls.firmware);
    ui.m_btnUpdate->setEnabled(controls.firmware);
}

void PendrelQT::DetectThreadProc(std::atomic<bool> *flag)
{
    using Clock = std::chrono::steady_clock;
    // The count starts at 0, so the first poll that sees a port sets the flag.
    unsigned lastCount = 0;
    std::unique_ptr<CMidiOutput> out;
    bool reportedNoService = false;
    // Without a MIDI service every attempt to create the output fails (and RtMidi prints
    // its complaint each time): try again at growing intervals, up to every 5 s.
    Clock::duration retryAfter = std::chrono::milliseconds(200);
    Clock::time_point nextAttempt = Clock::now();
    while (!m_bStopDetect.load())
    {
        // Sleep 200 ms in short slices, so that a closing window is not kept waiting.
        const Clock::time_point wakeAt = Clock::now() + std::chrono::milliseconds(200);
        while (!m_bStopDetect.load() && Clock::now() < wakeAt)
            std::this_thread::sleep_for(
                std::min<Clock::duration>(std::chrono::milliseconds(20), wakeAt - Clock::now()));
        if (m_bStopDetect.load())
            break;

        std::string error;
        if (!out)
        {
            // No MIDI service (yet): keep trying, it may come up later.
            if (Clock::now() < nextAttempt)
                continue;
            out = MidiBackend().createOutput(error);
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
        if (count != lastCount)
        {
            qDebug("Thread detect MIDI out dev changed ....");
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
    // A change seen during a long operation or a scan stays flagged for a later tick.
    if (m_nOpState != OpIdle || m_bScanning || !m_bMidiOutChanged.load())
        return;
    m_bMidiOutChanged = false;
    qDebug("timerEvent");

    if (m_pUSBPort->m_nMode != PortClosed)
    {
        if (m_pUSBPort->check_alive())
            return;
        m_pUSBPort->close();
        UpdateWindowTitle();
        UpdateDeviceControls();
        ui.m_lstSong->clear();
        ui.m_comNewSoftware->clear();
        m_vecWebFirmwareUrl.clear(); // index for index with the list box
        qDebug("CDevBaseDlg::connected=FALSE\n");
        return;
    }

    ScanForPedal();
    if (m_pUSBPort->m_nMode == PortClosed)
        return;
    UpdateWindowTitle();
    UpdateDeviceControls();
    LoadSongInfo();
    LoadWebFirmwareList();
    qDebug("CDevBaseDlg::connected=TRUE %d\n", int(m_pUSBPort->m_nModelId));
}
