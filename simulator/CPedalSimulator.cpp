// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "simulator/CPedalSimulator.h"

#include "device/DeviceModels.h"

#include <algorithm>
#include <cstring>

namespace
{
// Byte 2 of a packet. A reply repeats the type of its request, except that erase and write are
// both answered with kTypeAck.
constexpr uint8_t kTypeAck = 0x00;
constexpr uint8_t kTypeStatus = 0x11;
constexpr uint8_t kTypeErase = 0x21;
constexpr uint8_t kTypeWrite = 0x22;
constexpr uint8_t kTypeRead = 0x23;
constexpr uint8_t kTypeChecksum = 0x24;
// Most data bytes one write or read may ask for; handlePacket() treats a larger count as Invalid
// and does not answer.
constexpr uint32_t kMaxWriteChunk = 5120;
constexpr uint32_t kMaxReadChunk = 1009;
constexpr size_t kStatusPayload = 27;
// Twelve registers in a row, one for each byte of the three 32-bit identity words; see
// registerValue().
constexpr uint8_t kFirstIdentityRegister = 0x13;
constexpr uint8_t kLastIdentityRegister = 0x1E;
const uint8_t kSwitchCommand[4] = {0x59, 0x21, 0x00, 0x21};

// Numbers in packets are little-endian: the bytes 34 12 00 read as 0x1234. The caller makes sure
// that three bytes are there.
uint32_t Get24(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
}

uint32_t Get32(const uint8_t *p)
{
    return Get24(p) | uint32_t(p[3]) << 24;
}

void Put24(std::vector<uint8_t> &v, size_t at, uint32_t x)
{
    v[at] = uint8_t(x);
    v[at + 1] = uint8_t(x >> 8);
    v[at + 2] = uint8_t(x >> 16);
}

void Put32(std::vector<uint8_t> &v, size_t at, uint32_t x)
{
    Put24(v, at, x);
    v[at + 3] = uint8_t(x >> 24);
}

// The complement of the byte sum modulo 256: payload 01 02 gives FC, an empty payload gives FF.
// The header bytes are not covered.
uint8_t PayloadChecksum(const uint8_t *payload, size_t size)
{
    uint8_t sum = 0;
    for (size_t i = 0; i < size; ++i)
        sum = uint8_t(sum + payload[i]);
    return uint8_t(~sum);
}

// A packet 00 59 type L payload checksum with room for `payloadSize` bytes; the checksum
// is filled in by Seal().
std::vector<uint8_t> NewPacket(uint8_t type, size_t payloadSize)
{
    // Six header bytes plus the checksum make the 7, so the payload starts at index 6. The offsets
    // in handlePacket() count from there.
    std::vector<uint8_t> p(payloadSize + 7, 0);
    p[0] = 0x00;
    p[1] = 0x59;
    p[2] = type;
    Put24(p, 3, uint32_t(payloadSize));
    return p;
}

void Seal(std::vector<uint8_t> &p)
{
    // Call it after the last change to the payload; a later change leaves a checksum that no
    // longer fits.
    p.back() = PayloadChecksum(p.data() + 6, p.size() - 7);
}

// The song flash is erased block by block: its sector is the model's song block.
uint32_t SongSectorSize(uint32_t modelId)
{
    // A model that is unknown or has no song layout gets the default sector size.
    const SDeviceModel *model = find_device_model(modelId);
    return model && model->songLayout ? model->songLayout->blockSize
                                      : CSimFlash::kDefaultSectorSize;
}
} // namespace

// These are the kinds that move the countdowns in takeFault() and that flashLog() keeps.
bool IsFlashExchange(SimExchange kind)
{
    return kind == SimExchange::Erase || kind == SimExchange::Write || kind == SimExchange::Read ||
           kind == SimExchange::Checksum;
}

const char *SimExchangeName(SimExchange kind)
{
    switch (kind)
    {
    case SimExchange::Status:
        return "status";
    case SimExchange::Erase:
        return "erase";
    case SimExchange::Write:
        return "write";
    case SimExchange::Read:
        return "read";
    case SimExchange::Checksum:
        return "checksum";
    case SimExchange::Probe:
        return "probe";
    case SimExchange::RegisterRead:
        return "register";
    case SimExchange::Switch:
        return "switch";
    case SimExchange::Invalid:
        return "invalid";
    case SimExchange::Any:
        return "any";
    }
    return "?";
}

// Packs bytes into groups of seven bits, lowest bits first, so that no output byte reaches 0x80
// and could be taken for F0 or F7. FF 01 becomes 7F 03 00. SimUnpack7() reverses it.
std::vector<uint8_t> SimPack7(const uint8_t *data, size_t size)
{
    std::vector<uint8_t> out;
    out.reserve((size * 8 + 6) / 7);
    uint32_t acc = 0;
    int bits = 0;
    for (size_t i = 0; i < size; ++i)
    {
        acc |= uint32_t(data[i]) << bits;
        bits += 8;
        // Up to 6 bits are carried over, so 8 new ones can make 14 and yield two groups at once.
        while (bits >= 7)
        {
            out.push_back(uint8_t(acc & 0x7F));
            acc >>= 7;
            bits -= 7;
        }
    }
    // The last bits go out in a group of their own, filled up with zeros.
    if (bits > 0)
        out.push_back(uint8_t(acc & 0x7F));
    return out;
}

// Reverses SimPack7(): 7F 03 00 gives FF 01, and the 5 bits left over are padding and dropped.
// After a false result `out` may hold the bytes decoded so far.
bool SimUnpack7(const uint8_t *data, size_t size, std::vector<uint8_t> &out)
{
    out.clear();
    out.reserve(size * 7 / 8);
    uint32_t acc = 0;
    int bits = 0;
    for (size_t i = 0; i < size; ++i)
    {
        if (data[i] & 0x80)
            return false;
        acc |= uint32_t(data[i]) << bits;
        bits += 7;
        // One test is enough here: at most 7 bits are carried over, and 14 bits hold only one
        // whole byte.
        if (bits >= 8)
        {
            out.push_back(uint8_t(acc & 0xFF));
            acc >>= 8;
            bits -= 8;
        }
    }
    return true;
}

// Cuts a byte stream into frames from F0 to F7. The state lives in members, so a frame may arrive
// in pieces over several calls, and one call may deliver several frames. The callback gets a
// reference to m_frame, which is cleared right afterwards, so it must copy what it wants to keep.
void CSysExFramer::feed(const uint8_t *data, size_t size,
                        const std::function<void(const std::vector<uint8_t> &)> &onFrame)
{
    for (size_t i = 0; i < size; ++i)
    {
        const uint8_t b = data[i];
        if (!m_bInside)
        {
            if (b == 0xF0)
            {
                m_bInside = true;
                m_bOverflow = false;
                m_frame.assign(1, 0xF0);
            }
            // Bytes between frames are skipped.
            continue;
        }
        // An overlong frame is still followed to its F7 and then dropped whole; otherwise its tail
        // would be searched for a new start. A frame of exactly m_nMax bytes, F0 and F7 included,
        // still passes.
        if (!m_bOverflow)
        {
            if (m_frame.size() < m_nMax)
                m_frame.push_back(b);
            else
                m_bOverflow = true;
        }
        if (b == 0xF7)
        {
            if (!m_bOverflow)
                onFrame(m_frame);
            m_bInside = false;
            m_frame.clear();
        }
    }
}

// Forgets a half-received frame, so the next bytes are skipped until a new F0.
void CSysExFramer::reset()
{
    m_frame.clear();
    m_bInside = false;
    m_bOverflow = false;
}

// Takes no lock for writeIdentityRecord(), since no other thread can know the object yet.
CPedalSimulator::CPedalSimulator(uint32_t modelId, uint32_t version, bool raw, uint32_t identity3)
    : m_nModelId(modelId), m_nVersion(version), m_nIdentity3(identity3), m_bRaw(raw)
{
    m_flash.setSectorSize(0, 0x800);
    m_flash.setSectorSize(1, SongSectorSize(modelId));
    writeIdentityRecord();
}

// Keeps the flash copy of the identity in step with the members that status replies and registers
// report. Version, model and third word lie at offsets 0, 4 and 8; the last four bytes stay zero.
// Once the object is shared, the caller must hold m_mutex.
void CPedalSimulator::writeIdentityRecord()
{
    std::vector<uint8_t> record(16, 0);
    Put32(record, 0, m_nVersion);
    Put32(record, 4, m_nModelId);
    Put32(record, 8, m_nIdentity3);
    m_flash.store(kIdentityFlashType, kIdentityAddress, record.data(), uint32_t(record.size()));
}

// handleMessage() copies the sink under the same lock and calls the copy later, so a reply already
// on its way may still reach the old sink.
void CPedalSimulator::setReplySink(ReplySink sink)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sink = std::move(sink);
}

void CPedalSimulator::setUnplugHandler(std::function<void()> handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_unplugHandler = std::move(handler);
}

// All three words and the flash record change under one lock, so an exchange sees either the old
// identity or the new one, never a mix.
void CPedalSimulator::setIdentity(uint32_t version, uint32_t modelId, uint32_t identity3)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nVersion = version;
    m_nModelId = modelId;
    m_nIdentity3 = identity3;
    writeIdentityRecord();
}

uint32_t CPedalSimulator::modelId() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nModelId;
}

uint32_t CPedalSimulator::version() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nVersion;
}

bool CPedalSimulator::rawMode() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bRaw;
}

// Decides how handleMessage() reads the next message. A switch command does not do this by itself:
// handleRaw() only counts it.
void CPedalSimulator::setRawMode(bool raw)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bRaw = raw;
}

std::vector<uint8_t> CPedalSimulator::readFlash(uint8_t flashType, uint32_t address,
                                                uint32_t length) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<uint8_t> data(length);
    m_flash.read(flashType, address, data.data(), length);
    return data;
}

// Leaves m_bFlashDirty alone, unlike an erase or write that arrives as a message.
void CPedalSimulator::storeFlash(uint8_t flashType, uint32_t address,
                                 const std::vector<uint8_t> &data)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_flash.store(flashType, address, data.data(), uint32_t(data.size()));
}

void CPedalSimulator::setSectorSize(uint8_t flashType, uint32_t size)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_flash.setSectorSize(flashType, size);
}

uint32_t CPedalSimulator::sectorSize(uint8_t flashType) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_flash.sectorSize(flashType);
}

// `f` runs with m_mutex held. It must not call a method of the simulator that locks, because the
// mutex is not recursive, and it must not keep the reference for later.
void CPedalSimulator::withFlash(const std::function<void(CSimFlash &)> &f)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    f(m_flash);
}

// Reading and clearing happen under one lock, so a write that comes in between cannot have its
// mark lost.
bool CPedalSimulator::takeFlashDirty()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool dirty = m_bFlashDirty;
    m_bFlashDirty = false;
    return dirty;
}

// Order counts: among faults of the same SimWhen that fit an exchange, takeFault() picks the one
// added first.
void CPedalSimulator::addFault(const SSimFault &fault)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults.push_back(fault);
}

void CPedalSimulator::clearFaults()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults.clear();
}

void CPedalSimulator::setLink(const SSimLink &link)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_link = link;
}

SSimLink CPedalSimulator::link() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_link;
}

bool CPedalSimulator::powered() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bPowered;
}

// Brings back the power only. The flash with any torn operation, the waiting faults and the log
// stay as they were.
void CPedalSimulator::powerOn()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bPowered = true;
}

// An empty log gives a default SSimOp, since back() on an empty vector is undefined.
SSimOp CPedalSimulator::lastOp() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_log.empty() ? SSimOp() : m_log.back();
}

std::vector<SSimOp> CPedalSimulator::log() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_log;
}

std::vector<SSimOp> CPedalSimulator::flashLog() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<SSimOp> ops;
    for (const SSimOp &op : m_log)
        if (IsFlashExchange(op.kind))
            ops.push_back(op);
    return ops;
}

// Starts the count of switch commands again as well.
void CPedalSimulator::clearLog()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_log.clear();
    m_nSwitchCount = 0;
}

unsigned CPedalSimulator::switchCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nSwitchCount;
}

// Finds the fault that applies to an exchange of `kind` and consumes it unless it holds for
// every exchange. The countdowns of flash-operation faults move on every flash operation.
bool CPedalSimulator::takeFault(SimExchange kind, SSimFault &fault)
{
    // Three passes set the priority: a countdown that runs out now, then a one-time fault, then a
    // lasting one. The caller holds m_mutex.
    bool found = false;
    if (IsFlashExchange(kind))
    {
        for (auto it = m_faults.begin(); it != m_faults.end();)
        {
            // With k = 3 the fault strikes on the third flash operation after it was added. An
            // entry with k = 0 never strikes here. The loop goes on after a hit so that the other
            // countdowns move too; if two run out together, the first applies and both are
            // removed.
            if (it->when == SimWhen::FlashOp && it->k > 0 && --it->k == 0)
            {
                if (!found)
                {
                    fault = *it;
                    found = true;
                }
                it = m_faults.erase(it);
                continue;
            }
            ++it;
        }
    }
    // A one-time fault that would also fit stays in the list for a later exchange.
    if (found)
        return true;
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it)
    {
        if (it->when != SimWhen::NextExchange)
            continue;
        if (it->exchange == SimExchange::Any || it->exchange == kind)
        {
            fault = *it;
            m_faults.erase(it);
            return true;
        }
    }
    // Left in the list, so it strikes again whenever no fault from the first two passes does.
    for (const SSimFault &f : m_faults)
        if (f.when == SimWhen::Every && (f.exchange == SimExchange::Any || f.exchange == kind))
        {
            fault = f;
            return true;
        }
    return false;
}

void CPedalSimulator::appendLog(const SSimOp &op)
{
    // A simulator serving for hours must not grow without bound: the oldest quarter goes.
    if (m_log.size() >= kMaxLog)
        m_log.erase(m_log.begin(), m_log.begin() + long(kMaxLog / 4));
    m_log.push_back(op);
}

uint8_t CPedalSimulator::registerValue(uint8_t reg) const
{
    // Registers outside the identity range read as FF.
    if (reg < kFirstIdentityRegister || reg > kLastIdentityRegister)
        return 0xFF;
    // Four registers per word, lowest byte first: 0x13 is the low byte of the version, 0x17 has
    // index 4 and is the low byte of the model.
    const unsigned index = reg - kFirstIdentityRegister;
    const uint32_t words[3] = {m_nVersion, m_nModelId, m_nIdentity3};
    return uint8_t(words[index / 4] >> (8 * (index % 4)));
}

// Comes on top of the link's latency and transfer time for replies to this kind; 0 removes the
// entry.
void CPedalSimulator::setReplyDelay(SimExchange kind, uint64_t delayUs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (delayUs == 0)
        m_replyDelayUs.erase(kind);
    else
        m_replyDelayUs[kind] = delayUs;
}

// Takes one whole message from F0 to F7. Decoding, the operation, the log entry and the reply
// frame are done under the lock. The handlers are copied there and called after it is released, so
// that they may call the simulator again without a deadlock.
void CPedalSimulator::handleMessage(const uint8_t *data, size_t size)
{
    ReplySink sink;
    std::function<void()> unplug;
    std::vector<uint8_t> frame;
    uint32_t delayUs = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        SSimOp op;
        // A message without proper framing is logged as a default SSimOp and gets no answer.
        if (size < 2 || data[0] != 0xF0 || data[size - 1] != 0xF7)
        {
            appendLog(op);
            return;
        }
        // Without power the message only leaves a log entry marked ignored; it uses up no fault.
        if (!m_bPowered)
        {
            op.ignored = true;
            appendLog(op);
            return;
        }

        SReply reply;
        if (m_bRaw)
        {
            handleRaw(std::vector<uint8_t>(data + 1, data + size - 1), reply, op);
        }
        else
        {
            std::vector<uint8_t> packet;
            // If unpacking fails, `op` keeps its defaults and is still logged below.
            if (SimUnpack7(data + 1, size - 2, packet))
                handlePacket(packet, reply, op);
        }
        // Logged after handling, so that the entry shows faulted and torn, and before the reply
        // leaves, so that whoever reacts to the reply finds the operation in the log.
        appendLog(op);
        if (reply.unplug)
            unplug = m_unplugHandler;
        if (reply.send)
        {
            frame.reserve(reply.packet.size() * 8 / 7 + 3);
            frame.push_back(0xF0);
            if (reply.packed)
            {
                const std::vector<uint8_t> packed =
                    SimPack7(reply.packet.data(), reply.packet.size());
                frame.insert(frame.end(), packed.begin(), packed.end());
            }
            else
            {
                frame.insert(frame.end(), reply.packet.begin(), reply.packet.end());
            }
            frame.push_back(0xF7);
            // Summed in 64 bits so that the parts cannot overflow on the way. The simulator does
            // not wait itself; it hands the delay to the sink.
            uint64_t us = uint64_t(m_link.latencyUs) + reply.extraDelayUs;
            const auto delay = m_replyDelayUs.find(op.kind);
            if (delay != m_replyDelayUs.end())
                us += delay->second;
            // Request and reply both count. A 20-byte request and a 30-byte reply at 50 bytes per
            // ms add 1000 us. A rate of 0 means no transfer time.
            if (m_link.bytesPerMs > 0)
                us += (uint64_t(size) + frame.size()) * 1000 / m_link.bytesPerMs;
            delayUs = uint32_t(std::min<uint64_t>(us, 0xFFFFFFFFu));
            sink = m_sink;
        }
    }
    if (unplug)
        unplug();
    if (sink && !frame.empty())
        sink(frame, delayUs);
}

void CPedalSimulator::handlePacket(const std::vector<uint8_t> &in, SReply &reply, SSimOp &op)
{
    // A packet the pedal does not understand is dropped without an answer.
    if (in.size() < 7 || in[0] != 0x00 || in[1] != 0x59)
        return;
    // The stated length must match the real one exactly. This is tested before the checksum, which
    // reads L bytes, and every payload access below relies on it.
    const uint32_t L = Get24(&in[3]);
    if (size_t(L) + 7 != in.size() || PayloadChecksum(&in[6], L) != in[6 + L])
        return;
    const uint8_t type = in[2];
    const uint8_t *payload = &in[6];
    SimExchange kind = SimExchange::Invalid;
    // A kind is set only when the payload has the right shape. Anything else stays Invalid, is
    // logged without an address or length, and gets no answer.
    switch (type)
    {
    case kTypeStatus:
        if (L == 0)
            kind = SimExchange::Status;
        break;
    case kTypeErase:
        if (L == 5)
        {
            kind = SimExchange::Erase;
            op.flashType = payload[0];
            op.address = Get32(payload + 1);
            // An erase request names no length, so the log shows the size of the sector it hits.
            op.length = m_flash.sectorSize(op.flashType);
        }
        break;
    case kTypeWrite:
        if (L >= 9)
        {
            const uint32_t n = Get24(payload + 5);
            // The payload is flash type (1), address (4), count (3) and the data, hence n + 8: 256
            // data bytes need L = 264. The match keeps the programming below inside the packet.
            if (n >= 1 && n <= kMaxWriteChunk && L == n + 8)
            {
                kind = SimExchange::Write;
                op.flashType = payload[0];
                op.address = Get32(payload + 1);
                op.length = n;
            }
        }
        break;
    case kTypeRead:
        if (L == 8)
        {
            const uint32_t n = Get24(payload + 5);
            if (n >= 1 && n <= kMaxReadChunk)
            {
                kind = SimExchange::Read;
                op.flashType = payload[0];
                op.address = Get32(payload + 1);
                op.length = n;
            }
        }
        break;
    case kTypeChecksum:
        if (L == 9)
        {
            // The length here is a full 32-bit number without an upper limit, as the reply holds
            // only a sum and not the data.
            kind = SimExchange::Checksum;
            op.flashType = payload[0];
            op.address = Get32(payload + 1);
            op.length = Get32(payload + 5);
        }
        break;
    default:
        break;
    }
    op.kind = kind;
    if (kind == SimExchange::Invalid)
        return;

    // Taken only now that the request is valid, so a malformed packet neither uses up a fault nor
    // moves a countdown.
    SSimFault fault;
    const bool faulted = takeFault(kind, fault);
    op.faulted = faulted;
    // The operation is not carried out; handleMessage() calls the unplug handler instead of
    // sending a reply.
    if (faulted && fault.fault == SimFault::Unplug)
    {
        reply.unplug = true;
        return;
    }
    // param 1: the operation completes, then the power goes before the reply.
    const bool cutAfter = faulted && fault.fault == SimFault::PowerCut && fault.param == 1;
    if (faulted && fault.fault == SimFault::PowerCut && !cutAfter)
    {
        // The operation in progress is torn, then the pedal is dead until replugged.
        if (kind == SimExchange::Write)
        {
            // Half the data, rounded down: of 5 bytes the first 2 are programmed, of a single byte
            // none.
            m_flash.program(op.flashType, op.address, payload + 8, op.length / 2);
            m_bFlashDirty = true;
            op.torn = true;
        }
        else if (kind == SimExchange::Erase)
        {
            // Starts at the beginning of the sector, wherever in it the requested address lies.
            const uint32_t size = m_flash.sectorSize(op.flashType);
            m_flash.eraseRange(op.flashType, m_flash.sectorStart(op.flashType, op.address),
                               size / 2);
            m_bFlashDirty = true;
            op.torn = true;
        }
        // From here on messages are ignored until powerOn().
        m_bPowered = false;
        return;
    }
    // A refused erase or write leaves the flash untouched and says so in the acknowledgement. For
    // the other kinds an AckStatus fault changes nothing.
    const bool refused = faulted && fault.fault == SimFault::AckStatus &&
                         (kind == SimExchange::Erase || kind == SimExchange::Write);

    std::vector<uint8_t> &out = reply.packet;
    switch (kind)
    {
    case SimExchange::Status:
    {
        out = NewPacket(kTypeStatus, kStatusPayload);
        // Payload offsets 0, 4 and 8; the other 15 of the 27 bytes stay zero.
        Put32(out, 6, m_nVersion);
        Put32(out, 10, m_nModelId);
        Put32(out, 14, m_nIdentity3);
        break;
    }
    case SimExchange::Erase:
    case SimExchange::Write:
    {
        if (!refused)
        {
            if (kind == SimExchange::Erase)
                m_flash.eraseSector(op.flashType, op.address);
            else if (faulted && fault.fault == SimFault::SwapBytes && fault.param + 1 < op.length)
            {
                // A copy is altered because the payload belongs to the const request. A position
                // outside the data does not get here, and the write goes through unchanged.
                std::vector<uint8_t> data(payload + 8, payload + 8 + op.length);
                std::swap(data[fault.param], data[fault.param + 1]);
                m_flash.program(op.flashType, op.address, data.data(), op.length);
            }
            else if (faulted && fault.fault == SimFault::ChangeByte && fault.param < op.length)
            {
                // Programming clears bits only: on erased flash the flipped bit lands as asked.
                std::vector<uint8_t> data(payload + 8, payload + 8 + op.length);
                data[fault.param] ^= 0x01;
                m_flash.program(op.flashType, op.address, data.data(), op.length);
            }
            else
                m_flash.program(op.flashType, op.address, payload + 8, op.length);
            m_bFlashDirty = true;
        }
        out = NewPacket(kTypeAck, 1);
        // 0 means success. A refusal carries the fault's param, or 1 when param is 0, since 0
        // would read as success.
        out[6] = refused ? uint8_t(fault.param ? fault.param : 1) : 0;
        break;
    }
    case SimExchange::Read:
    {
        // The request's 8 payload bytes come back at 6 to 13, followed by the data from 14 on.
        out = NewPacket(kTypeRead, op.length + 8);
        std::memcpy(&out[6], payload, 8);
        m_flash.read(op.flashType, op.address, &out[14], op.length);
        break;
    }
    case SimExchange::Checksum:
    {
        // Nine echoed request bytes, then the 16-bit sum at 15 and 16, low byte first.
        out = NewPacket(kTypeChecksum, 11);
        std::memcpy(&out[6], payload, 9);
        const uint16_t sum = m_flash.sum16(op.flashType, op.address, op.length);
        out[15] = uint8_t(sum);
        out[16] = uint8_t(sum >> 8);
        break;
    }
    default:
        return;
    }
    // The reply is complete and valid here. The faults below spoil it afterwards, so each decides
    // for itself whether the checksum is made to fit again.
    Seal(out);
    // The change to the flash stays, but the sender never hears of it.
    if (cutAfter)
    {
        m_bPowered = false;
        return;
    }
    reply.send = true;
    if (!faulted)
        return;

    // Only these two replies repeat the request's type, address and count, so only they can carry
    // a wrong echo.
    const bool echoes = kind == SimExchange::Read || kind == SimExchange::Checksum;
    switch (fault.fault)
    {
    case SimFault::NoReply:
        reply.send = false;
        break;
    // param counts milliseconds, the delay microseconds: 250 becomes 250000.
    case SimFault::LateReply:
        reply.extraDelayUs = fault.param * 1000u;
        break;
    case SimFault::WrongChecksum:
        out.back() ^= 0x5A;
        break;
    // The three echo faults seal the packet again, so that the receiver can notice them only by
    // comparing the echo with its request, not by the checksum.
    case SimFault::WrongEchoAddress:
        if (echoes)
            Put32(out, 7, Get32(&out[7]) + 1);
        Seal(out);
        break;
    case SimFault::WrongEchoCount:
        // The count has 24 bits in a read and 32 bits in a checksum request, both at index 11.
        if (kind == SimExchange::Read)
            Put24(out, 11, Get24(&out[11]) + 1);
        else if (kind == SimExchange::Checksum)
            Put32(out, 11, Get32(&out[11]) + 1);
        Seal(out);
        break;
    case SimFault::WrongEchoType:
        if (echoes)
            out[6] ^= 0x01;
        Seal(out);
        break;
    // The checksum covers only the payload, so it still fits after the type has changed.
    case SimFault::WrongType:
        out[2] ^= 0x40;
        break;
    case SimFault::WrongSum:
        if (kind == SimExchange::Checksum)
        {
            // Off by one, wrapping at 16 bits: FFFF becomes 0000. Sealed again, so only the sum
            // itself is wrong.
            const uint16_t sum = uint16_t((out[15] | out[16] << 8) + 1);
            out[15] = uint8_t(sum);
            out[16] = uint8_t(sum >> 8);
            Seal(out);
        }
        break;
    case SimFault::ShortReply:
    {
        // Removes at least one byte and leaves at least one: an 8-byte acknowledgement with param
        // 20 loses 7. The cut comes before the 7-bit packing, so the frame around it stays whole.
        const size_t cut = std::min<size_t>(fault.param ? fault.param : 1, out.size() - 1);
        out.resize(out.size() - cut);
        break;
    }
    // These either took effect before the reply was built or do not apply to this kind.
    case SimFault::AckStatus:
    case SimFault::PowerCut:
    case SimFault::Unplug:
    case SimFault::SwapBytes:
    case SimFault::ChangeByte:
        break;
    }
}

// Answers the unpacked four-byte messages of update mode. The reply goes out unpacked too, and
// there is no checksum.
void CPedalSimulator::handleRaw(const std::vector<uint8_t> &in, SReply &reply, SSimOp &op)
{
    reply.packed = false;
    if (in.size() != 4)
        return; // packed packets and anything else get no answer in update mode
    // Four bytes that are neither the switch command nor a register read count as a probe and are
    // sent back unchanged.
    SimExchange kind = SimExchange::Probe;
    if (std::equal(in.begin(), in.end(), kSwitchCommand))
        kind = SimExchange::Switch;
    else if (in[0] == 0x59 && in[2] == 0x00 && in[3] == 0x00)
        kind = SimExchange::RegisterRead;
    op.kind = kind;
    // For a register read the log's address is the register number.
    op.address = kind == SimExchange::RegisterRead ? in[1] : 0;

    SSimFault fault;
    const bool faulted = takeFault(kind, fault);
    op.faulted = faulted;
    if (faulted && fault.fault == SimFault::Unplug)
    {
        reply.unplug = true;
        return;
    }
    // param plays no part here: no flash operation is running that could be torn or completed
    // first.
    if (faulted && fault.fault == SimFault::PowerCut)
    {
        m_bPowered = false;
        return;
    }
    if (kind == SimExchange::Switch)
    {
        // The pedal restarts into its other mode; it sends nothing back.
        ++m_nSwitchCount;
        return;
    }
    if (kind == SimExchange::RegisterRead)
    {
        // The value travels as two half bytes, low one first, because unpacked data between F0 and
        // F7 must stay below 0x80: A7 goes out as 07 0A.
        const uint8_t value = registerValue(in[1]);
        reply.packet = {0x59, in[1], uint8_t(value & 0x0F), uint8_t(value >> 4)};
    }
    else
    {
        reply.packet = in;
    }
    reply.send = true;
    if (!faulted)
        return;
    switch (fault.fault)
    {
    case SimFault::NoReply:
        reply.send = false;
        break;
    case SimFault::LateReply:
        reply.extraDelayUs = fault.param * 1000u;
        break;
    case SimFault::ShortReply:
    {
        // At most 3 of the 4 bytes go, so the reply is never empty.
        const size_t cut = std::min<size_t>(fault.param ? fault.param : 1, 3);
        reply.packet.resize(reply.packet.size() - cut);
        break;
    }
    case SimFault::WrongEchoAddress:
    case SimFault::WrongEchoCount:
    case SimFault::WrongEchoType:
    case SimFault::WrongChecksum:
        // Raw replies have no separate echo fields or checksum, so these faults all flip one bit:
        // in the low half of a register's value, or in the first byte of an echoed probe.
        reply.packet[kind == SimExchange::RegisterRead ? 2 : 0] ^= 0x01;
        break;
    // Other faults have no raw counterpart and leave the reply as it is, though takeFault() has
    // already used up a one-time one.
    default:
        break;
    }
}
