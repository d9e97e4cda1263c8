// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class CMidiBackend;
class CUSBPort;

// Finding and presenting the pedal, shared by the window's connection monitor and
// pendrel-cli.

// How a scan ended.
enum class ScanOutcome
{
    NoMidiService, // the MIDI service could not be reached (error text in the result)
    NoPedal,       // no pair of ports answered as a pedal
    Connected,     // a pedal answers in packet mode (the transport is open on it)
    RawPedal,      // a pedal answered only in raw mode and was told to switch
    InUse          // no pedal connected: another Pendrel program holds a pedal's port
};

struct SScanResult
{
    ScanOutcome outcome = ScanOutcome::NoPedal;
    QString serviceError; // NoMidiService: the MIDI library's own text
    // RawPedal: the model it reported and whether its raw mode switches by command.
    quint32 rawModelId = 0xFFFFFFFFu;
    bool rawSwitch = false;
    // InUse: "The pedal is in use by another Pendrel program (PID n)."
    QString inUse;
    // Connected: the name of the port pair the pedal answers on.
    QString portName;
};

// Raw-mode pedals already told to switch, by port name, so that a pedal left in raw mode
// is told once per plug-in and not at every later scan. A name that is absent at a scan is
// forgotten; Forget() drops everything (the ports went away).
class CRawPedalMemory
{
public:
    bool Told(const QString &port) const { return m_names.contains(port); }
    void Remember(const QString &port) { m_names.insert(port); }
    // Keeps only the names in `present`.
    void KeepOnly(const QSet<QString> &present) { m_names.intersect(present); }
    void Forget() { m_names.clear(); }

private:
    QSet<QString> m_names;
};

// Tries every pair of equally named MIDI input and output ports (byte for byte) with
// `port.connect`, and stops at the first pair that answers in packet mode. A loopback (a
// port pair that echoes what it is sent) is passed over silently. A pedal that answers
// only in raw mode is never kept: a model whose raw mode switches gets the switch command
// 59 21 00 21 and the user is asked to replug; any other is told to enter update mode by
// hand (both through ShowMessage, once per plug-in when `memory` is given). A failure of
// the MIDI service itself ends the scan; its text is logged and returned, not shown. The
// transport's state is `port.mode()`.
//
// A port pair whose lock (device/PortLock.h) another Pendrel program holds is not touched
// at all; when no pedal answered, the outcome is then InUse. A connected pedal keeps its
// lock until `port.close()`.
//
// With `portName`, only the pair of that name is tried (one pedal among several).
SScanResult ScanPortsForPedal(CUSBPort &port, CRawPedalMemory *memory = nullptr,
                              const QString &portName = QString());

// A port pair that answered as a pedal.
struct SPedalPort
{
    QString name;
    quint32 modelId = 0;
    quint32 firmwareVersion = 0; // packed; 0 for a pedal in raw mode
    bool raw = false;            // answered only in raw (update) mode
};
// Every pair of equally named ports that answers as a pedal, in the MIDI service's order.
// Each is opened, asked who it is and closed again; a pedal in raw mode is listed, not told
// to switch; a pair another Pendrel program holds is not touched (its name is added to
// `inUse`). False, with the MIDI library's text in `serviceError`, when the service cannot
// be reached. The ports are those of `backend`.
bool ListPedalPorts(CMidiBackend &backend, QList<SPedalPort> &pedals, QStringList &inUse,
                    QString &serviceError);

// The base window title.
QString DeviceTitleBase();
// The window title for the link's state: "Marvane V1.8 - (No device connected !)",
// "Marvane V1.8 - (Connected - TEMPO BOX, Ver=V1.2.3)" and so on.
QString DeviceTitle(const CUSBPort &port);

// One line telling the user what is connected and what to do: no MIDI service, no pedal
// (plug it in), a pedal to switch (and how), a model without songs, connected with N songs
// (`songCount` songs stored; -1 when the list is not loaded).
QString DeviceStatusText(const CUSBPort &port, const SScanResult &scan, int songCount);

// Which of the window's device controls the link's state allows.
struct SDeviceControls
{
    bool songs;    // export, import, delete
    bool firmware; // open a firmware file, update
};
SDeviceControls DeviceControls(const CUSBPort &port);

// The long operations whose link can go away under them.
enum class PedalOperation
{
    Import,
    Export,
    FirmwareUpdate,
    Play // reading a song for playing it
};
// "The pedal was disconnected during the import." and the like.
QString PedalDisconnectedText(PedalOperation operation);
