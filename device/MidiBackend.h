// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include <memory>
#include <string>
#include <vector>

// The seam between the program and the computer's MIDI service. Nothing here throws:
// every failure comes back as false (or null) with an error text.
//
// Objects are used from one thread each, but createOutput()/createInput() and the port
// enumeration of separate objects may run on different threads at once (the detection
// thread enumerates output ports while the GUI thread talks to the pedal).

// Same shape as RtMidi's input callback; runs on the backend's input thread.
using MidiInputCallback = void (*)(double timeStamp, std::vector<unsigned char> *message,
                                   void *userData);

class CMidiPortBase
{
public:
    virtual ~CMidiPortBase() = default;
    virtual bool portCount(unsigned &count, std::string &error) = 0;
    virtual bool portName(unsigned index, std::string &name, std::string &error) = 0;
    // What tells the port apart from every other one of the computer, for the lock that
    // keeps two programs off one pedal (device/PortLock.h). By default its name.
    virtual bool portKey(unsigned index, std::string &key, std::string &error)
    {
        if (!portName(index, key, error))
            return false;
        key = "midi:" + key;
        return true;
    }
    virtual bool openPort(unsigned index, std::string &error) = 0;
    virtual void closePort() = 0;
    virtual bool isPortOpen() const = 0;
};

class CMidiOutput : public CMidiPortBase
{
public:
    // Sends one complete MIDI message.
    virtual bool sendMessage(const unsigned char *data, size_t size, std::string &error) = 0;
};

class CMidiInput : public CMidiPortBase
{
public:
    // Registers the callback for every incoming message, SysEx included. Only the first
    // registration counts, as with RtMidi.
    virtual void setCallback(MidiInputCallback callback, void *userData) = 0;
    // Whether the device behind the open port has gone (unplugged). Asked at every idle
    // step of a read, so it must be cheap; a backend whose check is costly does it at most
    // every few hundred milliseconds and answers from the last check in between.
    virtual bool linkLost() { return false; }
    // Whether the thread that waits for input may take it itself with pull(). Backends that
    // deliver only on a thread of their own (RtMidi) say no.
    virtual bool canPull() const { return false; }
    // Waits up to `timeoutMs` for input on the calling thread and hands what came to the
    // callback there and then; true when something was handed over. While a thread pulls,
    // the backend's own thread hands nothing over: the reply is taken where it is waited
    // for, without a second thread to wake. With `timeoutMs` 0 it only takes what is
    // waiting already.
    virtual bool pull(int timeoutMs)
    {
        (void)timeoutMs;
        return false;
    }
};

class CMidiBackend
{
public:
    virtual ~CMidiBackend() = default;
    virtual std::unique_ptr<CMidiOutput> createOutput(std::string &error) = 0;
    virtual std::unique_ptr<CMidiInput> createInput(std::string &error) = 0;
};

// The backend in force. On first use it is chosen from the environment:
// PENDREL_MIDI_SOCKET=PATH[:PATH...] selects the socket backend, otherwise RtMidi with the API
// named by PENDREL_MIDI_API (alsa, jack, core, winmm) or the platform default.
CMidiBackend &MidiBackend();
// Installs `backend` (not owned; null returns to the environment's choice). Returns the
// previous one. Call only while no device object is in use.
CMidiBackend *SetMidiBackend(CMidiBackend *backend);
