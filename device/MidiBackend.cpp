// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "device/MidiBackend.h"

#include "device/MidiBackends.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QtGlobal>

#include <rtmidi/RtMidi.h>
#if defined(PENDREL_HAVE_ALSA)
#include <alsa/asoundlib.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <mutex>
#include <sstream>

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

// RtMidi prints every error and warning on std::cerr before it throws (also from its
// constructors, where no error callback can be set yet): the user would read the library's
// raw text beside the program's own. While a call runs, std::cerr writes into a buffer whose
// text goes to the developer's traces instead. The lock keeps two threads from swapping the
// stream's buffer at once.
std::mutex g_cerrLock;

class CQuietCerr
{
public:
    CQuietCerr() : m_lock(g_cerrLock), m_previous(std::cerr.rdbuf(m_captured.rdbuf())) {}
    ~CQuietCerr()
    {
        std::cerr.rdbuf(m_previous);
        const std::string text = m_captured.str();
        if (text.find_first_not_of(" \n") != std::string::npos)
            qDebug("RtMidi: %s", QByteArray::fromStdString(text).trimmed().constData());
    }
    CQuietCerr(const CQuietCerr &) = delete;
    CQuietCerr &operator=(const CQuietCerr &) = delete;

private:
    std::lock_guard<std::mutex> m_lock;
    std::ostringstream m_captured;
    std::streambuf *m_previous;
};

#if defined(PENDREL_HAVE_ALSA)
// ALSA's library prints its own lines ("ALSA lib seq_hw.c:...") on stderr; they are the
// developer's business.
extern "C" void QuietAlsaError(const char *file, int line, const char *function, int err,
                               const char *fmt, ...)
{
    Q_UNUSED(file);
    Q_UNUSED(line);
    Q_UNUSED(function);
    Q_UNUSED(err);
    Q_UNUSED(fmt);
}
#endif

void QuietMidiLibraries()
{
#if defined(PENDREL_HAVE_ALSA)
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(QuietAlsaError); });
#endif
}

template <typename Fn> bool Guard(std::string &error, Fn &&fn)
{
    QuietMidiLibraries();
    CQuietCerr quiet;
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

// The API RtMidi takes for `api`: UNSPECIFIED is the first one compiled in.
RtMidi::Api EffectiveApi(RtMidi::Api api)
{
    if (api != RtMidi::UNSPECIFIED)
        return api;
    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    return apis.empty() ? api : apis.front();
}

// A client object that cannot be made: the service itself is missing, said in words with
// what to check.
std::string ServiceFailure(const std::string &library)
{
    const RtMidi::Api api = EffectiveApi(SelectedApi());
    const QString text = MidiServiceErrorText(QString::fromStdString(RtMidi::getApiName(api)),
                                              QString::fromLocal8Bit(library.c_str()),
                                              QFileInfo::exists(QStringLiteral("/dev/snd/seq")));
    return text.toLocal8Bit().toStdString();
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
        {
            error = ServiceFailure(error);
            return nullptr;
        }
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
        {
            error = ServiceFailure(error);
            return nullptr;
        }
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

QString MidiServiceErrorText(const QString &api, const QString &library, bool seqDeviceExists)
{
    if (api == QLatin1String("alsa"))
    {
        const QString check = QCoreApplication::translate(
            "MidiBackend", "check that the snd-seq kernel module is loaded and that you may use "
                           "the sound devices.");
        if (!seqDeviceExists)
            return QCoreApplication::translate("MidiBackend", "The MIDI service is not available "
                                                              "(no /dev/snd/seq): %1")
                .arg(check);
        return QCoreApplication::translate("MidiBackend",
                                           "The MIDI service is not available (%1): %2")
            .arg(library, check);
    }
    if (api == QLatin1String("jack"))
        return QCoreApplication::translate("MidiBackend",
                                           "The MIDI service is not available (%1): %2")
            .arg(library, QCoreApplication::translate("MidiBackend",
                                                      "check that the JACK server is running."));
    return QCoreApplication::translate("MidiBackend", "The MIDI service is not available (%1).")
        .arg(library);
}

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
