// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

#include "simulator/CSimFlash.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// The pedal's side of the MIDI link: takes complete SysEx messages from the host and
// answers them the way the pedal does.
//
// Packet mode (the normal pedal): frames carry 7-bit packed packets (00 59 type L24 payload
// checksum); the simulator answers the status query, flash erase, flash write chunk, flash
// read chunk and checksum query. The identity words live in the 16-byte identity record at
// flash type 0, address 0x2180, exactly where the host reads them.
//
// Raw mode (a pedal in update mode): frames carry bytes unpacked; register reads
// 59 reg 00 00 are answered with the identity byte split into nibbles, the switch command
// 59 21 00 21 is recorded, and any other 4-byte message is echoed (the host's probe).
// Packets get no answer, so the host falls back to raw mode by itself.
//
// Faults can be injected for the next exchange, for the k-th flash operation from now, or
// for every exchange of a kind. All members are thread-safe.

enum class SimExchange
{
    Status,       // status query 0x11
    Erase,        // flash erase 0x21
    Write,        // flash write chunk 0x22
    Read,         // flash read chunk 0x23
    Checksum,     // checksum query 0x24
    Probe,        // raw mode: a 4-byte message echoed
    RegisterRead, // raw mode: 59 reg 00 00
    Switch,       // raw mode: 59 21 00 21
    Invalid,      // not understood (bad frame, bad checksum, unknown type): never answered
    Any           // matches every kind in a fault
};

bool IsFlashExchange(SimExchange kind);
const char *SimExchangeName(SimExchange kind);

enum class SimFault
{
    NoReply,          // the request is carried out, the reply is lost
    LateReply,        // the reply comes `param` ms late
    WrongChecksum,    // the packet's checksum byte is off
    WrongEchoAddress, // read/checksum reply echoes address + 1
    WrongEchoCount,   // read reply echoes n + 1 / checksum reply echoes length + 1
    WrongEchoType,    // read/checksum reply echoes another flash type
    WrongType,        // the reply carries another packet type
    WrongSum,         // checksum reply carries the 16-bit sum + 1
    ShortReply,       // the reply loses its last `param` bytes (1 when 0); still framed
    AckStatus,        // erase/write acknowledged with status `param` (1 when 0), not carried out
    PowerCut,         // the operation is torn (a write programs its first half, an erase
                      // leaves the sector half erased) and the pedal stops answering until
                      // powerOn() (the backend's replug); with `param` 1 the operation
                      // completes whole and the power goes before its reply
    Unplug,           // no reply; the unplug handler runs (the ports vanish)
    SwapBytes,        // a write programs its bytes `param` and `param` + 1 swapped: the
                      // 16-bit sum still agrees, only a byte-wise read-back tells
    ChangeByte        // a write programs its byte `param` with the lowest bit flipped: the
                      // block's 16-bit sum changes
};

enum class SimWhen
{
    NextExchange, // the next exchange of kind `exchange` (Any: the next exchange at all)
    FlashOp,      // the k-th flash operation (erase, write, read, checksum) from now
    Every         // every exchange of kind `exchange` until clearFaults()
};

struct SSimFault
{
    SimFault fault = SimFault::NoReply;
    SimWhen when = SimWhen::NextExchange;
    SimExchange exchange = SimExchange::Any;
    unsigned k = 1;     // FlashOp: 1 = the next flash operation
    unsigned param = 0; // LateReply: ms; ShortReply: bytes cut; AckStatus: the status
};

// One exchange as the simulator saw it.
struct SSimOp
{
    SimExchange kind = SimExchange::Invalid;
    uint8_t flashType = 0;
    uint32_t address = 0; // raw register reads: the register number
    uint32_t length = 0;  // bytes erased (the sector size), written, read or summed
    bool faulted = false; // a fault was applied to this exchange
    bool torn = false;    // a power cut tore this flash operation
    bool ignored = false; // the pedal was without power and did not see it
};

// Link model: each reply is delivered latency + (request + reply frame bytes) / rate after
// the request.
struct SSimLink
{
    uint32_t latencyUs = 0;
    uint32_t bytesPerMs = 0; // 0: no limit
};

class CPedalSimulator
{
public:
    // Frame bytes of a reply (F0 ... F7) and how long after the request it is to arrive.
    using ReplySink = std::function<void(const std::vector<uint8_t> &frame, uint32_t delayUs)>;

    static constexpr uint32_t kIdentityAddress = 0x2180;
    static constexpr uint8_t kIdentityFlashType = 0;
    static constexpr size_t kMaxFrame = 51200;

    // `version` is packed 8 bits per part (0x00010203 = 1.2.3). The sector size of flash
    // type 1 defaults to the model's song block size, type 0 to 2 KiB, others to 4 KiB.
    explicit CPedalSimulator(uint32_t modelId, uint32_t version = 0x00010000, bool raw = false,
                             uint32_t identity3 = 0);

    void setReplySink(ReplySink sink);
    // Called (without any lock held) when an Unplug fault fires.
    void setUnplugHandler(std::function<void()> handler);

    // One complete MIDI message from the host. Anything that is not a SysEx frame is
    // ignored.
    void handleMessage(const uint8_t *data, size_t size);

    // Identity.
    void setIdentity(uint32_t version, uint32_t modelId, uint32_t identity3);
    uint32_t modelId() const;
    uint32_t version() const;
    bool rawMode() const;
    void setRawMode(bool raw);

    // Direct flash access for fixtures and checks (not logged, no faults).
    std::vector<uint8_t> readFlash(uint8_t flashType, uint32_t address, uint32_t length) const;
    void storeFlash(uint8_t flashType, uint32_t address, const std::vector<uint8_t> &data);
    void setSectorSize(uint8_t flashType, uint32_t size);
    uint32_t sectorSize(uint8_t flashType) const;
    // Runs `f` on the flash under the simulator's lock (load/save, bulk fixtures).
    void withFlash(const std::function<void(CSimFlash &)> &f);
    // Whether a flash operation changed the memory since the last call (for saving).
    bool takeFlashDirty();

    // Faults and link.
    void addFault(const SSimFault &fault);
    void clearFaults();
    void setLink(const SSimLink &link);
    SSimLink link() const;
    // Every reply to an exchange of `kind` comes `delayUs` later (on top of the link model
    // and any LateReply fault); 0 removes the delay.
    void setReplyDelay(SimExchange kind, uint64_t delayUs);

    // Power: a PowerCut fault switches it off; replugging switches it on again.
    bool powered() const;
    void powerOn();

    // What happened, oldest first (the last kMaxLog exchanges at most).
    static constexpr size_t kMaxLog = 1u << 18;
    std::vector<SSimOp> log() const;
    // The newest entry of the log (kind Invalid when there is none).
    SSimOp lastOp() const;
    std::vector<SSimOp> flashLog() const; // erase, write, read and checksum only
    void clearLog();
    unsigned switchCount() const;

private:
    struct SReply
    {
        std::vector<uint8_t> packet; // unpacked packet or raw bytes
        bool packed = true;
        uint32_t extraDelayUs = 0;
        bool send = false;
        bool unplug = false;
    };

    void handlePacket(const std::vector<uint8_t> &packet, SReply &reply, SSimOp &op);
    void handleRaw(const std::vector<uint8_t> &bytes, SReply &reply, SSimOp &op);
    bool takeFault(SimExchange kind, SSimFault &fault);
    void appendLog(const SSimOp &op);
    void writeIdentityRecord();
    uint8_t registerValue(uint8_t reg) const;

    mutable std::mutex m_mutex;
    ReplySink m_sink;
    std::function<void()> m_unplugHandler;
    CSimFlash m_flash;
    bool m_bFlashDirty = false;
    uint32_t m_nModelId;
    uint32_t m_nVersion;
    uint32_t m_nIdentity3;
    bool m_bRaw;
    bool m_bPowered = true;
    SSimLink m_link;
    std::map<SimExchange, uint64_t> m_replyDelayUs;
    std::deque<SSimFault> m_faults;
    std::vector<SSimOp> m_log;
    unsigned m_nSwitchCount = 0;
};

// 7-bit packing as the pedal does it: the bytes as one little-endian bit stream cut into
// groups of seven bits, the last group filled with zero bits.
std::vector<uint8_t> SimPack7(const uint8_t *data, size_t size);
// The reverse; leftover fill bits are dropped. False when a byte has bit 7 set.
bool SimUnpack7(const uint8_t *data, size_t size, std::vector<uint8_t> &out);

// Cuts a byte stream into SysEx frames F0 ... F7: bytes outside a frame are dropped, a
// frame longer than `maxFrame` is dropped whole.
class CSysExFramer
{
public:
    explicit CSysExFramer(size_t maxFrame = CPedalSimulator::kMaxFrame) : m_nMax(maxFrame) {}
    void feed(const uint8_t *data, size_t size,
              const std::function<void(const std::vector<uint8_t> &frame)> &onFrame);
    void reset();

private:
    std::vector<uint8_t> m_frame;
    bool m_bInside = false;
    bool m_bOverflow = false;
    size_t m_nMax;
};
