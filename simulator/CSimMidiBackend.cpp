// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "simulator/CSimMidiBackend.h"

#include <cstdint>
#include <string>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

using Clock = std::chrono::steady_clock;

namespace
{
constexpr size_t kSentKept = 256;

class CSimInput;
} // namespace

// Everything the backend, its ports and the delivery thread share. Replies enter through
// enqueue(), wait in the queue until they fall due, and leave through run(), which hands them to
// the inputs listed below. Ports keep it alive through their own shared_ptr, so their calls still
// have valid state after the backend is destroyed.
struct CSimMidiBackend::SState
{
    struct SDelivery
    {
        std::vector<uint8_t> frame;
        // The plug generation at the time of queueing. run() compares it again before delivery, so
        // a reply cannot cross an unplug.
        uint64_t generation;
    };

    // Guards everything below except the inputs list.
    mutable std::mutex mutex;
    // Wakes run() when the queue, the clock mode, the virtual time or the stop flag changes.
    std::condition_variable wake;
    // Tells waitDelivered() and advanceClock() to test their conditions again. Mutable, like the
    // mutex, because waitDelivered() is const.
    mutable std::condition_variable delivered;
    bool stopping = false;
    bool serviceAvailable = true;
    std::shared_ptr<CPedalSimulator> pedal;
    bool plugged = false;
    // Starts at 1, so that 0 stays free to mark a port of another device.
    uint64_t generation = 1; // moves on at every plug and unplug
    std::vector<std::string> otherInputs, otherOutputs;
    std::string pedalInput = kPortName, pedalOutput = kPortName;
    bool pedalFirst = false;
    // Ordered by due time. A multimap keeps equal keys in insertion order, so replies due at the
    // same instant come out as they were queued.
    std::multimap<Clock::time_point, SDelivery> queue;
    std::deque<std::vector<uint8_t>> sent;
    unsigned pieceCounter = 0;
    // True while run() has taken a reply off the queue but not finished its callbacks. An empty
    // queue alone therefore does not mean that everything was delivered.
    bool delivering = false;

    // The inputs opened on the pedal's port. Held while a callback runs, so that an input
    // cannot go away in the middle of its own callback.
    std::mutex inputsMutex;
    // Raw pointers without ownership: each input must take itself out before it dies, which
    // closePort() does.
    std::vector<CSimInput *> inputs;

    std::thread thread;

    // Manual clock: replies fall due on a clock that only advance() moves.
    bool manualClock = false;
    uint64_t virtualUs = 0;
    // Call with the mutex held, since the clock mode and the virtual time can change from other
    // threads.
    Clock::time_point current() const
    {
        return manualClock ? Clock::time_point(std::chrono::microseconds(virtualUs)) : Clock::now();
    }
    bool dueNow() const { return !queue.empty() && queue.begin()->first <= current(); }

    // Builds the port list as a host sees it; a port's index is its position here. With two other
    // inputs the pedal is index 2, or index 0 when pedalFirst is set. Call with the mutex held.
    std::vector<std::string> names(bool input) const
    {
        std::vector<std::string> list = input ? otherInputs : otherOutputs;
        if (plugged)
            list.insert(pedalFirst ? list.begin() : list.end(), input ? pedalInput : pedalOutput);
        return list;
    }
    // Has to agree with the placement in names(): a change to the order there needs the same
    // change here.
    bool isPedalIndex(bool input, size_t index) const
    {
        if (!plugged)
            return false;
        const size_t others = input ? otherInputs.size() : otherOutputs.size();
        return index == (pedalFirst ? 0 : others);
    }

    // Takes a reply from the pedal's sink. `gen` is the generation the sink was installed with, so
    // a reply from before an unplug or a new plug is dropped here without notice.
    void enqueue(uint64_t gen, const std::vector<uint8_t> &frame, uint32_t delayUs)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (gen != generation || !plugged)
            return;
        queue.emplace(current() + std::chrono::microseconds(delayUs), SDelivery{frame, gen});
        // The new reply may be due before the one run() is sleeping for, so the thread has to work
        // out its wait again.
        wake.notify_all();
    }

    void run();
    void deliver(const SDelivery &item);
    void doUnplug();
};

namespace
{
// What input and output ports share: the port list of their direction, the open state and
// the plug generation of the pedal they were opened on (0: another device).
template <class Interface, bool kInput> class CSimPort : public Interface
{
public:
    explicit CSimPort(std::shared_ptr<CSimMidiBackend::SState> state) : m_state(std::move(state)) {}

    bool portCount(unsigned &count, std::string &) override
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        count = unsigned(m_state->names(kInput).size());
        return true;
    }
    bool portName(unsigned index, std::string &name, std::string &error) override
    {
        // The index check and the read use one copy of the list. A count fetched earlier may be
        // out of date by now, in which case the index is refused with an error.
        std::lock_guard<std::mutex> lock(m_state->mutex);
        const std::vector<std::string> list = m_state->names(kInput);
        if (!checkIndex(list, index, error))
            return false;
        name = list[index];
        return true;
    }
    // The simulated pedal lives in this process only: its lock must not meet another
    // process's simulator of the same name.
    bool portKey(unsigned index, std::string &key, std::string &error) override
    {
        if (!portName(index, key, error))
            return false;
        // The address of the shared state keeps two backends in one process apart, as the process
        // id does for two processes.
        key = "sim:" + std::to_string(::getpid()) + ":" +
              std::to_string(reinterpret_cast<std::uintptr_t>(m_state.get())) + ":" + key;
        return true;
    }
    bool isPortOpen() const override { return m_bOpen; }

protected:
    static bool checkIndex(const std::vector<std::string> &list, unsigned index, std::string &error)
    {
        if (index < list.size())
            return true;
        error = std::string(kInput ? "invalid input" : "invalid output") + " port index " +
                std::to_string(index);
        return false;
    }

    std::shared_ptr<CSimMidiBackend::SState> m_state;
    bool m_bOpen = false;
    uint64_t m_nGeneration = 0;
};

class CSimInput : public CSimPort<CMidiInput, true>
{
public:
    using CSimPort::CSimPort;
    // Needed because the state holds a raw pointer to this object. closePort() waits for
    // inputsMutex, so a callback in progress finishes before the object goes away.
    ~CSimInput() override { closePort(); }

    bool openPort(unsigned index, std::string &error) override
    {
        // Closing first keeps this input from being listed twice on a second open. It also means
        // that a bad index leaves the port closed, even if it was open before.
        closePort();
        bool pedal = false;
        uint64_t generation = 0;
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            if (!checkIndex(m_state->names(true), index, error))
                return false;
            pedal = m_state->isPedalIndex(true, index);
            // Read under the same lock as the index check. If the pedal is unplugged before the
            // port is registered below, the port holds an old generation and linkLost() reports it
            // at once.
            generation = m_state->generation;
        }
        std::lock_guard<std::mutex> lock(m_state->inputsMutex);
        m_bOpen = true;
        m_nGeneration = pedal ? generation : 0;
        // An input on another device is open but never listed, so no callback runs for it.
        if (pedal)
            m_state->inputs.push_back(this);
        return true;
    }
    // Must not be called from this port's own callback: the delivery thread holds inputsMutex
    // there, and the mutex is not recursive. Calling it on a closed port is harmless, and the
    // registered callback survives for the next open.
    void closePort() override
    {
        std::lock_guard<std::mutex> lock(m_state->inputsMutex);
        auto &inputs = m_state->inputs;
        inputs.erase(std::remove(inputs.begin(), inputs.end(), this), inputs.end());
        m_bOpen = false;
        m_nGeneration = 0;
    }
    void setCallback(MidiInputCallback callback, void *userData) override
    {
        std::lock_guard<std::mutex> lock(m_state->inputsMutex);
        if (m_callback)
            return; // as RtMidi: the first registration stays
        m_callback = callback;
        m_pUserData = userData;
    }

    bool linkLost() override
    {
        if (!m_bOpen || m_nGeneration == 0)
            return false;
        std::lock_guard<std::mutex> lock(m_state->mutex);
        // The generation catches a quick replug that the flag alone would miss. A port opened at
        // generation 2 sees 3 after unplug() and 4 after replug(): the pedal is plugged in again,
        // yet this port stays dead.
        return !m_state->plugged || m_state->generation != m_nGeneration;
    }

    // Called by the delivery thread with inputsMutex held.
    void deliver(std::vector<unsigned char> &piece, uint64_t generation)
    {
        // A port left open across a replug is still in the list, and the comparison keeps the new
        // plug's replies from it.
        if (m_callback && m_nGeneration == generation)
            m_callback(0.0, &piece, m_pUserData);
    }

private:
    MidiInputCallback m_callback = nullptr;
    void *m_pUserData = nullptr;
};

// Unlike an input it is not registered anywhere, because nothing calls back into it. Closing
// therefore only resets its own fields.
class CSimOutput : public CSimPort<CMidiOutput, false>
{
public:
    using CSimPort::CSimPort;

    bool openPort(unsigned index, std::string &error) override
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (!checkIndex(m_state->names(false), index, error))
        {
            m_bOpen = false;
            return false;
        }
        m_bOpen = true;
        m_nGeneration = m_state->isPedalIndex(false, index) ? m_state->generation : 0;
        return true;
    }
    void closePort() override
    {
        m_bOpen = false;
        m_nGeneration = 0;
    }

    // Hands one message to the pedal on the caller's thread. Replies do not come back from this
    // call but through the queue and the delivery thread.
    bool sendMessage(const unsigned char *data, size_t size, std::string &error) override
    {
        if (!m_bOpen)
        {
            error = "output port not open";
            return false;
        }
        if (m_nGeneration == 0)
            return true; // another device: it takes the bytes and says nothing
        std::shared_ptr<CPedalSimulator> pedal;
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            if (!m_state->plugged || m_state->generation != m_nGeneration)
            {
                error = "the device behind the port was unplugged";
                return false;
            }
            // The copy keeps the pedal alive during the call below, even if another thread plugs
            // in a different one meanwhile.
            pedal = m_state->pedal;
            m_state->sent.emplace_back(data, data + size);
            if (m_state->sent.size() > kSentKept)
                m_state->sent.pop_front();
        }
        // Called without the mutex, because the pedal's reply sink and unplug handler both lock it
        // and would block if the pedal used them from inside this call.
        pedal->handleMessage(data, size);
        return true;
    }
};
} // namespace

// The delivery thread. It holds the mutex except while sleeping and while callbacks run, and
// checks every condition afresh after each wake, so spurious wake-ups and a queue changed
// meanwhile do no harm.
void CSimMidiBackend::SState::run()
{
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping)
    {
        if (queue.empty())
        {
            // The queue may have been emptied by an unplug rather than by a delivery; waiters have
            // to hear of that too.
            delivered.notify_all();
            wake.wait(lock);
            continue;
        }
        auto first = queue.begin();
        if (first->first > current())
        {
            if (manualClock)
            {
                delivered.notify_all(); // nothing due: advance() may return
                // No time limit here: virtual time moves only in advanceClock(), which notifies.
                wake.wait(lock);
            }
            else
                wake.wait_until(lock, first->first);
            continue;
        }
        SDelivery item = std::move(first->second);
        queue.erase(first);
        const bool current = item.generation == generation && plugged;
        // Alternates between 2 and 3 from one queued reply to the next, so both ways of splitting
        // get exercised in a repeatable order.
        const unsigned pieces = 2 + (pieceCounter++ % 2);
        // Set before the mutex is released; otherwise a waiter could see an empty queue and return
        // before the callbacks have run.
        delivering = true;
        // Callbacks run without this mutex, so they may send messages or ask linkLost(), which
        // lock it.
        lock.unlock();
        if (current)
        {
            const size_t size = item.frame.size();
            std::lock_guard<std::mutex> inputsLock(inputsMutex);
            size_t start = 0;
            for (unsigned p = 1; p <= pieces && start < size; ++p)
            {
                // Splits evenly, with at least one byte per piece, and the last piece takes the
                // rest. Ten bytes in 3 pieces end at 3, 6 and 10. Two bytes in 3 pieces end at 1
                // and 2, and the loop stops there, so a very short frame gives fewer calls and an
                // empty one gives none.
                const size_t end = p == pieces ? size : std::max(start + 1, size * p / pieces);
                std::vector<unsigned char> piece(item.frame.begin() + long(start),
                                                 item.frame.begin() + long(end));
                for (CSimInput *input : inputs)
                    input->deliver(piece, item.generation);
                start = end;
            }
        }
        lock.lock();
        delivering = false;
        delivered.notify_all();
    }
}

// Does nothing when already unplugged, so the generation moves once per real unplug. The pedal
// pointer stays, which lets replug() find it.
void CSimMidiBackend::SState::doUnplug()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!plugged)
        return;
    plugged = false;
    ++generation;
    queue.clear();
    // run() may be asleep until a reply that is now gone; once awake it finds the queue empty and
    // releases the waiters.
    wake.notify_all();
}

CSimMidiBackend::CSimMidiBackend() : m_state(std::make_shared<SState>())
{
    // The raw pointer is enough because the destructor joins the thread before the backend gives
    // up its share of the state.
    m_state->thread = std::thread([state = m_state.get()] { state->run(); });
}

CSimMidiBackend::~CSimMidiBackend()
{
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->stopping = true;
        // Ports that outlive the backend see this as an unplug: sendMessage() fails and linkLost()
        // is true for those on the pedal.
        m_state->plugged = false;
        ++m_state->generation;
        m_state->queue.clear();
        m_state->wake.notify_all();
    }
    // Joined after the lock is released, since run() needs the mutex to see the stop flag. A
    // callback in progress is waited for, so the backend must not be destroyed from one.
    m_state->thread.join();
    std::shared_ptr<CPedalSimulator> pedal = m_state->pedal;
    if (pedal)
    {
        pedal->setReplySink(nullptr);
        pedal->setUnplugHandler(nullptr);
    }
}

// A null pedal acts as an unplug that also forgets the last pedal. Plugging in the same pedal
// again still starts a new generation, so ports opened earlier go dead.
void CSimMidiBackend::plug(std::shared_ptr<CPedalSimulator> pedal)
{
    std::shared_ptr<CPedalSimulator> previous;
    uint64_t generation;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        previous = m_state->pedal;
        m_state->pedal = pedal;
        m_state->plugged = pedal != nullptr;
        generation = ++m_state->generation;
        m_state->queue.clear();
    }
    // When the pedal is the same, its handlers are simply replaced below.
    if (previous && previous != pedal)
    {
        previous->setReplySink(nullptr);
        previous->setUnplugHandler(nullptr);
    }
    if (!pedal)
        return;
    // The state owns the pedal and the pedal owns these handlers, so a shared_ptr here would form
    // a cycle that is never freed.
    std::weak_ptr<SState> weak = m_state;
    pedal->setReplySink(
        [weak, generation](const std::vector<uint8_t> &frame, uint32_t delayUs)
        {
            if (auto state = weak.lock())
                state->enqueue(generation, frame, delayUs);
        });
    pedal->setUnplugHandler(
        [weak]
        {
            if (auto state = weak.lock())
                state->doUnplug();
        });
    // Comes last, so that the handlers are in place before the pedal starts working.
    pedal->powerOn();
}

// The pointer is copied and the lock released first, because unplug() and plug() lock the same
// mutex. If the pedal is still plugged in, the generation moves twice.
void CSimMidiBackend::replug()
{
    std::shared_ptr<CPedalSimulator> pedal;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        pedal = m_state->pedal;
    }
    unplug();
    plug(pedal);
}

void CSimMidiBackend::unplug()
{
    m_state->doUnplug();
}

bool CSimMidiBackend::plugged() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->plugged;
}

std::shared_ptr<CPedalSimulator> CSimMidiBackend::pedal() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->pedal;
}

// Replaces both lists and can shift the pedal's index. Ports already open are not affected, as
// they remember a generation and not an index.
void CSimMidiBackend::setOtherPorts(const std::vector<std::string> &inputs,
                                    const std::vector<std::string> &outputs)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->otherInputs = inputs;
    m_state->otherOutputs = outputs;
}

void CSimMidiBackend::setPedalPortNames(const std::string &input, const std::string &output)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->pedalInput = input;
    m_state->pedalOutput = output;
}

void CSimMidiBackend::setPedalPortsFirst(bool first)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->pedalFirst = first;
}

// Checked only when a port object is created; existing ones go on working.
void CSimMidiBackend::setServiceAvailable(bool available)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->serviceAvailable = available;
}

std::vector<std::vector<uint8_t>> CSimMidiBackend::sentToPedal() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return std::vector<std::vector<uint8_t>>(m_state->sent.begin(), m_state->sent.end());
}

void CSimMidiBackend::clearSent()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->sent.clear();
}

// Returns false on a time-out. On a manual clock a reply that is not yet due stays queued, so this
// runs into the time-out unless another thread advances the clock.
bool CSimMidiBackend::waitDelivered(int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_state->mutex);
    return m_state->delivered.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                       [this]
                                       { return m_state->queue.empty() && !m_state->delivering; });
}

void CSimMidiBackend::setManualClock(bool manual)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->manualClock = manual;
    // run() may be sleeping by the other clock and has to choose its wait again.
    m_state->wake.notify_all();
}

// A reply queued at time 0 with a delay of 2500 us is delivered during the third call of
// advanceClock(1000), when the time reaches 3000. Must not be called from an input callback:
// `delivering` is true there and the wait would never end.
void CSimMidiBackend::advanceClock(uint64_t us)
{
    std::unique_lock<std::mutex> lock(m_state->mutex);
    m_state->virtualUs += us;
    m_state->wake.notify_all();
    m_state->delivered.wait(lock, [this] { return !m_state->dueNow() && !m_state->delivering; });
}

bool CSimIdleClock::idle_step(CRingBuffer &ring)
{
    // Bytes already waiting cost no simulated time and are not counted as a step.
    if (!ring.empty())
        return true;
    m_backend.advanceClock(1000);
    ++m_nSteps;
    // advanceClock() returns only after the callbacks have run, so whatever they put into the ring
    // is visible here.
    return !ring.empty();
}

std::unique_ptr<CMidiOutput> CSimMidiBackend::createOutput(std::string &error)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (!m_state->serviceAvailable)
    {
        error = "no MIDI service (simulated): cannot create an output client";
        return nullptr;
    }
    return std::make_unique<CSimOutput>(m_state);
}

std::unique_ptr<CMidiInput> CSimMidiBackend::createInput(std::string &error)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (!m_state->serviceAvailable)
    {
        error = "no MIDI service (simulated): cannot create an input client";
        return nullptr;
    }
    return std::make_unique<CSimInput>(m_state);
}
