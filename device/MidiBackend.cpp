// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "device/MidiBackend.h"

#include "device/MidiBackends.h"

#include <rtmidi/RtMidi.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>

// RtMidi throws RtMidiError from constructors (no MIDI service at all, e.g. no
// /dev/snd/seq in a container), from openPort and from sendMessage. Every call is wrapped
// here so that no exception leaves the seam.

namespace
{

constexpr unsigned kSysexBufferSize = 51200;

RtMidi::Api SelectedApi()
{
    const char *name = std::getenv("PENDREL_MIDI_API");
    if (!name || !*name)
        return RtMidi::UNSPECIFIED;
    // An unknown name gives UNSPECIFIED, which is RtMidi's own default search.
    return RtMidi::getCompiledApiByName(name);
}

template <typename Fn> bool Guard(std::string &error, Fn &&fn)
{
    try
    {
        fn();
        return true;
    }
    catch (const RtMidiError &e)
    {
        error = e.getMessage();
    }
    catch (const std::exception &e)
    {
        error = e.what();
    }
    return false;
}

template <typename Base, typename Rt> class CRtMidiPort : public Base
{
public:
    explicit CRtMidiPort(std::unique_ptr<Rt> rt) : m_pRt(std::move(rt)) {}

    bool portCount(unsigned &count, std::string &error) override
    {
        return Guard(error, [&] { count = m_pRt->getPortCount(); });
    }
    bool portName(unsigned index, std::string &name, std::string &error) override
    {
        return Guard(error, [&] { name = m_pRt->getPortName(index); });
    }
    void closePort() override
    {
        std::string ignored;
        Guard(ignored, [&] { m_pRt->closePort(); });
    }
    bool isPortOpen() const override
    {
        try
        {
            return m_pRt->isPortOpen();
        }
        catch (...)
        {
            return false;
        }
    }

protected:
    std::unique_ptr<Rt> m_pRt;
};

class CRtMidiOutput : public CRtMidiPort<CMidiOutput, RtMidiOut>
{
public:
    using CRtMidiPort::CRtMidiPort;

    bool openPort(unsigned index, std::string &error) override
    {
        return Guard(error, [&] { m_pRt->openPort(index, "RtMidi Output"); });
    }
    bool sendMessage(const unsigned char *data, size_t size, std::string &error) override
    {
        return Guard(error, [&] { m_pRt->sendMessage(data, size); });
    }
};

class CRtMidiInput : public CRtMidiPort<CMidiInput, RtMidiIn>
{
public:
    using CRtMidiPort::CRtMidiPort;

    bool openPort(unsigned index, std::string &error) override
    {
        m_strOpenName.clear();
        m_bLost = false;
        return Guard(error,
                     [&]
                     {
                         // SysEx must reach the callback; timing and active sensing stay filtered.
                         m_pRt->ignoreTypes(false, true, true);
                         m_strOpenName = m_pRt->getPortName(index);
                         m_pRt->openPort(index, "RtMidi Input");
                         m_lastCheck = std::chrono::steady_clock::now();
                     });
    }
    // RtMidi says nothing when the device behind an open port goes (and sends to a vanished
    // ALSA port still succeed): look for the port's name in the port list, at most every
    // 250 ms, so that a read notices an unplug within half a second.
    bool linkLost() override
    {
        if (m_bLost || m_strOpenName.empty())
            return m_bLost;
        const auto now = std::chrono::steady_clock::now();
        if (now - m_lastCheck < std::chrono::milliseconds(250))
            return false;
        m_lastCheck = now;
        bool present = false;
        std::string ignored;
        Guard(ignored,
              [&]
              {
                  const unsigned count = m_pRt->getPortCount();
                  for (unsigned i = 0; i < count && !present; ++i)
                      present = m_pRt->getPortName(i) == m_strOpenName;
              });
        m_bLost = !present;
        return m_bLost;
    }
    void setCallback(MidiInputCallback callback, void *userData) override
    {
        // RtMidi keeps the first registration and warns on later ones; keep it quiet.
        if (m_bCallbackSet)
            return;
        std::string ignored;
        m_bCallbackSet = Guard(ignored, [&] { m_pRt->setCallback(callback, userData); });
    }

private:
    bool m_bCallbackSet = false;
    std::string m_strOpenName; // the port's name when it was opened
    bool m_bLost = false;
    std::chrono::steady_clock::time_point m_lastCheck;
};

class CRtMidiBackend : public CMidiBackend
{
public:
    std::unique_ptr<CMidiOutput> createOutput(std::string &error) override
    {
        std::unique_ptr<RtMidiOut> rt;
        if (!Guard(error, [&] { rt.reset(new RtMidiOut(SelectedApi(), "RtMidi Output Client")); }))
            return nullptr;
        return std::unique_ptr<CMidiOutput>(new CRtMidiOutput(std::move(rt)));
    }
    std::unique_ptr<CMidiInput> createInput(std::string &error) override
    {
        std::unique_ptr<RtMidiIn> rt;
        if (!Guard(error,
                   [&]
                   {
                       rt.reset(new RtMidiIn(SelectedApi(), "RtMidi Input Client", 100));
                       // One SysEx buffer of the largest frame the link carries.
                       rt->setBufferSize(kSysexBufferSize, 1);
                   }))
            return nullptr;
        return std::unique_ptr<CMidiInput>(new CRtMidiInput(std::move(rt)));
    }
};

std::atomic<CMidiBackend *> g_installedBackend{nullptr};

CMidiBackend &EnvironmentBackend()
{
    static CMidiBackend *backend = []() -> CMidiBackend *
    {
        const char *socketPath = std::getenv("PENDREL_MIDI_SOCKET");
        if (socketPath && *socketPath)
            return NewSocketMidiBackend(socketPath).release();
        return new CRtMidiBackend;
    }();
    return *backend;
}

} // namespace

std::unique_ptr<CMidiBackend> NewRtMidiBackend()
{
    return std::unique_ptr<CMidiBackend>(new CRtMidiBackend);
}

CMidiBackend &MidiBackend()
{
    if (CMidiBackend *installed = g_installedBackend.load(std::memory_order_acquire))
        return *installed;
    return EnvironmentBackend();
}

CMidiBackend *SetMidiBackend(CMidiBackend *backend)
{
    return g_installedBackend.exchange(backend, std::memory_order_acq_rel);
}
