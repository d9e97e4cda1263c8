// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "device/PedalScan.h"

#include "base/CommonServices.h"
#include "base/Version.h"
#include "device/CUSBPort.h"
#include "device/DeviceModels.h"
#include "device/MidiBackend.h"
#include "device/PortLock.h"

#include <QCoreApplication>

#include <memory>
#include <string>

namespace
{
// Its length is taken with sizeof, so the array must hold the command and nothing else.
const unsigned char kRawSwitchCommand[4] = {0x59, 0x21, 0x00, 0x21};

// What to do with a pedal that answered only the raw probe.
void HandleRawPedal(CUSBPort &port, bool tell, SScanResult &result)
{
    // Null for a model id the table does not list; such a pedal then counts as one without a
    // switch command, and the user is sent to the manual.
    const SDeviceModel *model = find_device_model(port.identity().modelId);
    result.outcome = ScanOutcome::RawPedal;
    result.rawModelId = port.identity().modelId;
    result.rawSwitch = model && model->rawModeSwitch == 1;
    // The result is already filled in, so a silent scan still reports RawPedal and the status line
    // keeps its advice.
    if (!tell)
    {
        // Told at an earlier scan of this plug-in: the pedal has not been switched yet.
        port.close();
        return;
    }
    if (result.rawSwitch)
    {
        // Raw mode is on, so the command goes out unpacked; the pedal does not answer it.
        quint32 written = 0;
        port.write(kRawSwitchCommand, sizeof kRawSwitchCommand, written);
        port.close();
        ShowMessage(QCoreApplication::translate(
            "PedalScan", "Please replug the USB cable to enter update mode!"));
    }
    else
    {
        port.close();
        ShowMessage(QCoreApplication::translate(
            "PedalScan", "You should enter update mode first! For how to enter update mode, please "
                         "refer to the manual"));
    }
}

// Logs the library's text as it came and returns it trimmed and decoded from the local 8-bit
// encoding. ListPedalPorts takes only that text, ScanPortsForPedal the whole result.
SScanResult NoService(const std::string &error)
{
    SScanResult result;
    result.outcome = ScanOutcome::NoMidiService;
    result.serviceError = QString::fromLocal8Bit(error.c_str()).trimmed();
    WriteLog(LogPath(), "MIDI service unavailable: %s", error.c_str());
    return result;
}
} // namespace

// Pairs each input with the first output of the same name and probes the pair through a temporary
// CUSBPort. A pair that is locked or does not answer leaves the listing running; only failing to
// create or count the ports ends it.
bool ListPedalPorts(CMidiBackend &backend, QList<SPedalPort> &pedals, QStringList &inUse,
                    QString &serviceError)
{
    pedals.clear();
    inUse.clear();
    std::string error;
    std::unique_ptr<CMidiInput> in = backend.createInput(error);
    // The output is made only once the input exists, so `error` still holds the input's text when
    // that failed.
    std::unique_ptr<CMidiOutput> out = in ? backend.createOutput(error) : nullptr;
    unsigned nIn = 0, nOut = 0;
    if (!in || !out || !in->portCount(nIn, error) || !out->portCount(nOut, error))
    {
        serviceError = NoService(error).serviceError;
        return false;
    }
    for (unsigned i = 0; i < nIn; ++i)
    {
        std::string nameIn;
        if (!in->portName(i, nameIn, error))
            continue;
        for (unsigned o = 0; o < nOut; ++o)
        {
            std::string nameOut;
            if (!out->portName(o, nameOut, error) || nameOut != nameIn)
                continue;
            const QString name = QString::fromStdString(nameIn);
            // Declared before `port` and so destroyed after it: the pair is let go only once the
            // transport is closed.
            CPortLock lock;
            std::string key;
            if (!in->portKey(i, key, error))
                key = "midi:" + nameIn;
            QString busy;
            if (!lock.tryLock(QString::fromLocal8Bit(key.c_str()), busy))
            {
                // Any refusal of the lock lands here, an unreadable lock file too; the sentence in
                // `busy` is dropped and only the name is kept.
                inUse << name;
                break;
            }
            // Two 64 KiB packet buffers: not on the stack.
            auto port = std::make_unique<CUSBPort>();
            port->set_midi_backend(&backend);
            // The output index goes in the upper 16 bits and the input index in the lower: output
            // 1 with input 2 is 0x00010002.
            if (port->connect(quint32(o) << 16 | quint32(i)) && port->mode() != PortClosed)
            {
                SPedalPort pedal;
                pedal.name = name;
                pedal.modelId = port->identity().modelId;
                pedal.raw = port->mode() != PortPacket;
                pedal.firmwareVersion = pedal.raw ? 0 : port->identity().firmwareVersion;
                pedals << pedal;
            }
            port->close();
            // One try per input: once a matching output was found, later outputs of that name are
            // not probed, whatever the answer.
            break;
        }
    }
    return true;
}

// Walks the pairs in the order of the inputs. A pedal in packet mode ends the walk; a raw one is
// dealt with and closed and the walk goes on, so a later pair can still turn RawPedal into
// Connected. The raw fields then keep their values, so read `outcome` first.
SScanResult ScanPortsForPedal(CUSBPort &port, CRawPedalMemory *memory, const QString &portName)
{
    std::string error;
    CMidiBackend &backend = port.midi_backend();
    std::unique_ptr<CMidiInput> in = backend.createInput(error);
    std::unique_ptr<CMidiOutput> out = in ? backend.createOutput(error) : nullptr;
    unsigned nIn = 0, nOut = 0;
    if (!in || !out || !in->portCount(nIn, error) || !out->portCount(nOut, error))
        return NoService(error);

    SScanResult result;
    QSet<QString> present;
    // Shared by all pairs: a granted lock leaves it alone, so at the end it holds the last
    // refusal, if there was one.
    QString busy;
    for (unsigned i = 0; i < nIn; ++i)
    {
        std::string nameIn;
        // A port that went away since the count was taken is skipped, as RtMidi does
        // (it only warns about an index out of range).
        if (!in->portName(i, nameIn, error))
            continue;
        const QString name = QString::fromStdString(nameIn);
        // Noted before the name filter, so a port the filter skips still counts as present and is
        // not forgotten for that reason.
        present.insert(name);
        if (!portName.isEmpty() && name != portName)
            continue;
        for (unsigned o = 0; o < nOut; ++o)
        {
            std::string nameOut;
            if (!out->portName(o, nameOut, error) || nameOut != nameIn)
                continue;
            // Taken before the port is opened: another program's requests must never meet
            // ours on the wire.
            auto lock = std::make_unique<CPortLock>();
            std::string key;
            if (!in->portKey(i, key, error))
                key = "midi:" + nameIn;
            if (!lock->tryLock(QString::fromLocal8Bit(key.c_str()), busy))
                continue;
            // On failure the local pointer goes out of scope and frees the lock before the next
            // output is tried.
            if (!port.connect(quint32(o) << 16 | quint32(i)))
                continue; // nothing behind it, or a loopback
            if (port.mode() == PortPacket)
            {
                // The lock moves into the transport; left in the local pointer it would be
                // released on return, with the pedal still in use.
                port.HoldLock(std::move(lock));
                result.outcome = ScanOutcome::Connected;
                result.portName = name;
                if (memory)
                    memory->KeepOnly(present);
                return result; // the first pedal that answers is the one
            }
            const bool tell = !memory || !memory->Told(name);
            HandleRawPedal(port, tell, result);
            if (memory)
                memory->Remember(name);
            // HandleRawPedal has closed the port, so the lock can go; the walk resumes with the
            // next input.
            break;
        }
    }
    if (memory)
        memory->KeepOnly(present);
    // A raw pedal outranks a busy one: with pair A refused and pair B raw, the outcome stays
    // RawPedal and `inUse` stays empty.
    if (!busy.isEmpty() && result.outcome == ScanOutcome::NoPedal)
    {
        result.outcome = ScanOutcome::InUse;
        result.inUse = busy;
    }
    return result;
}

QString DeviceTitleBase()
{
    return QString::fromLatin1(kProgramTitle);
}

QString DeviceTitle(const CUSBPort &port)
{
    const QString base = DeviceTitleBase();
    if (port.mode() == PortClosed)
        return QCoreApplication::translate("PedalScan", "%1 - (No device connected !)").arg(base);
    if (port.mode() != PortPacket)
        return QCoreApplication::translate("PedalScan", "%1 - (Please enter update mode !)")
            .arg(base);
    const SDeviceModel *model = find_device_model(port.identity().modelId);
    if (!model)
        return QCoreApplication::translate("PedalScan", "%1 - (Unknown device connected !)")
            .arg(base);
    return QCoreApplication::translate("PedalScan", "%1 - (Connected - %2, Ver=V%3)")
        .arg(base)
        .arg(FromPedalText(model->name))
        .arg(VersionText(int(port.identity().firmwareVersion)));
}

// The transport's present mode outranks the scan: in packet mode `scan` is not looked at,
// otherwise its outcome picks the sentence.
QString DeviceStatusText(const CUSBPort &port, const SScanResult &scan, int songCount)
{
    if (port.mode() == PortPacket)
    {
        const SDeviceModel *model = find_device_model(port.identity().modelId);
        if (!model)
            return QCoreApplication::translate(
                       "PedalScan",
                       "Connected to a pedal of a model this program does not know (id %1). "
                       "Its firmware can be updated from a local file.")
                .arg(port.identity().modelId);
        const QString name = FromPedalText(model->name);
        if (!ModelKeepsSongs(model))
            return QCoreApplication::translate(
                       "PedalScan",
                       "Connected to %1. This model keeps no songs; its firmware can be "
                       "updated.")
                .arg(name);
        if (songCount < 0)
            return QCoreApplication::translate("PedalScan", "Connected to %1.").arg(name);
        if (songCount == 0)
            return QCoreApplication::translate("PedalScan", "Connected to %1: no songs stored.")
                .arg(name);
        if (songCount == 1)
            return QCoreApplication::translate("PedalScan", "Connected to %1: 1 song stored.")
                .arg(name);
        // translate() puts the count in for %n first, then arg() adds the name: 3 songs on a TEMPO
        // BOX give "Connected to TEMPO BOX: 3 songs stored."
        return QCoreApplication::translate("PedalScan", "Connected to %1: %n songs stored.",
                                           nullptr, songCount)
            .arg(name);
    }
    switch (scan.outcome)
    {
    case ScanOutcome::NoMidiService:
        return QCoreApplication::translate(
                   "PedalScan", "No MIDI service is available on this computer, so no pedal can be "
                                "found (%1).")
            .arg(scan.serviceError);
    case ScanOutcome::RawPedal:
        if (scan.rawSwitch)
            return QCoreApplication::translate(
                "PedalScan", "A pedal is plugged in but not in update mode: unplug its USB "
                             "cable and plug it in again to switch it.");
        return QCoreApplication::translate(
            "PedalScan", "A pedal is plugged in but not in update mode: switch it to update "
                         "mode as its manual describes.");
    case ScanOutcome::InUse:
        return QCoreApplication::translate("PedalScan", "%1 It is tried again every second.")
            .arg(scan.inUse);
    // Connected gets here when a pedal answered at the scan but the port has since left packet
    // mode; the old outcome then counts as no pedal.
    case ScanOutcome::Connected:
    case ScanOutcome::NoPedal:
        break;
    }
    return QCoreApplication::translate("PedalScan",
                                       "No pedal found. Plug the pedal in with its USB cable.");
}

SDeviceControls DeviceControls(const CUSBPort &port)
{
    const bool connected = port.mode() == PortPacket;
    const SDeviceModel *model = find_device_model(port.identity().modelId);
    // Firmware needs only packet mode, so a pedal of an unknown model can still be updated; songs
    // also need a model that keeps them.
    return SDeviceControls{connected && ModelKeepsSongs(model), connected};
}

QString PedalDisconnectedText(PedalOperation operation)
{
    switch (operation)
    {
    case PedalOperation::Import:
        return QCoreApplication::translate("PedalScan",
                                           "The pedal was disconnected during the import.");
    case PedalOperation::Export:
        return QCoreApplication::translate("PedalScan",
                                           "The pedal was disconnected during the export.");
    case PedalOperation::Play:
        return QCoreApplication::translate(
            "PedalScan", "The pedal stopped answering while the song was read for playing.");
    case PedalOperation::FirmwareUpdate:
        // Leaves for the return after the switch, which would also serve a value without a case: a
        // new operation needs its own case or it reads as a firmware update.
        break;
    }
    return QCoreApplication::translate("PedalScan",
                                       "The pedal was disconnected during the firmware update.");
}
