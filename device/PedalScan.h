#pragma once

#include <QString>

class CUSBPort;

// Finding and presenting the pedal, shared by the window's connection monitor and
// pendrel-cli.

// Tries every pair of equally named MIDI input and output ports (byte for byte) with
// `port.connect`, and stops at the first pair that answers in packet mode. A pedal that
// answers only in raw mode is never kept: a model whose raw mode switches gets the switch
// command 59 21 00 21 and the user is asked to replug; any other is told to enter update
// mode by hand (both through ShowMessage). A failure of the MIDI service itself is shown
// with its text and ends the scan. The outcome is `port.m_nMode`.
void ScanPortsForPedal(CUSBPort &port);

// The base window title.
QString DeviceTitleBase();
// The window title for the link's state: "Marvane V1.8 - (No device connected !)",
// "Marvane V1.8 - (Connected - TEMPO BOX, Ver=V1.2.3)" and so on.
QString DeviceTitle(const CUSBPort &port);

// Which of the window's device controls the link's state allows.
struct SDeviceControls
{
    bool songs;    // export, import, delete
    bool firmware; // open a firmware file, update
};
SDeviceControls DeviceControls(const CUSBPort &port);
