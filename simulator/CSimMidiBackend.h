// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include "device/CMidiPort.h"
#include "device/MidiBackend.h"
#include "simulator/CPedalSimulator.h"

#include <memory>
#include <string>
#include <vector>

// A MIDI service inside the process, for tests and benchmarks: while a simulated pedal is
// plugged in it offers one input and one output port named "Virtual Pedal"; with none
// plugged in there are no pedal ports at all (a machine without a pedal). Replies are
// delivered from a thread of the backend's own, each split into two or three callback
// calls, as a MIDI input thread hands over a long SysEx.
//
// plug()/unplug() may be called from any thread; the port count may be read from another
// (the detection thread) at the same time. Ports opened before an unplug stay dead after
// a replug, as with a real USB device: the host has to open them again.
//
// The backend must outlive the port objects it created only in the sense that their calls
// fail once it is gone; nothing dangles.
class CSimMidiBackend : public CMidiBackend
{
public:
    static constexpr const char *kPortName = "Virtual Pedal";

    CSimMidiBackend();
    ~CSimMidiBackend() override;
    CSimMidiBackend(const CSimMidiBackend &) = delete;
    CSimMidiBackend &operator=(const CSimMidiBackend &) = delete;

    // Plugs `pedal` in (replacing any other) and switches its power on.
    void plug(std::shared_ptr<CPedalSimulator> pedal);
    // Plugs the last pedal in again (after unplug() or a power cut).
    void replug();
    void unplug();
    bool plugged() const;
    std::shared_ptr<CPedalSimulator> pedal() const;

    // Ports of other devices, present whether a pedal is plugged in or not. They open, but
    // nothing answers behind them.
    void setOtherPorts(const std::vector<std::string> &inputs,
                       const std::vector<std::string> &outputs);
    // Names of the pedal's two ports (both kPortName unless set).
    void setPedalPortNames(const std::string &input, const std::string &output);
    // Whether the pedal's ports come before the other devices' ports (after them unless set).
    void setPedalPortsFirst(bool first);
    // false: creating a port object fails, as on a machine without a MIDI service.
    void setServiceAvailable(bool available);

    // The last messages sent to the pedal's output port (at most 256 are kept).
    std::vector<std::vector<uint8_t>> sentToPedal() const;
    void clearSent();
    // Waits until every reply queued so far has been delivered (or `timeoutMs` passed).
    bool waitDelivered(int timeoutMs = 2000) const;

    // With a manual clock, replies fall due on a clock of the backend's own that only
    // advanceClock moves (from 0 when switched on): a test can let a reply come 50 s late
    // without waiting 50 s. advanceClock returns once every reply due by then is delivered.
    void setManualClock(bool manual);
    void advanceClock(uint64_t us);

    std::unique_ptr<CMidiOutput> createOutput(std::string &error) override;
    std::unique_ptr<CMidiInput> createInput(std::string &error) override;

    struct SState;

private:
    std::shared_ptr<SState> m_state;
};

// The transport's idle step on a backend's manual clock: each idle step moves the clock by
// 1 ms and delivers what fell due, so a read's time-out runs in simulated milliseconds.
class CSimIdleClock : public CIdleClock
{
public:
    explicit CSimIdleClock(CSimMidiBackend &backend) : m_backend(backend) {}
    bool idle_step(CRingBuffer &ring) override;
    // Idle steps taken so far.
    uint64_t steps() const { return m_nSteps; }

private:
    CSimMidiBackend &m_backend;
    uint64_t m_nSteps = 0;
};
