// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#pragma once

// Packet and frame builders for the simulator and monitor tests, written from the pedal's
// packet tables (00 59 type L24 payload checksum; 7-bit packing LSB first), independent of
// the program's and the simulator's own code.

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <vector>

using Bytes = std::vector<uint8_t>;

namespace SimPackets
{
Bytes Le(uint32_t value, int width);
uint8_t Checksum(const Bytes &payload);
Bytes Packet(uint8_t type, const Bytes &payload);
Bytes Pack7(const Bytes &data);
Bytes Unpack7(const Bytes &data);
// F0 pack7(packet) F7, or F0 bytes F7 unpacked.
Bytes Frame(const Bytes &packet, bool packed = true);
// The payload of a frame (between F0 and F7), unpacked when `packed`.
Bytes Unframe(const Bytes &frame, bool packed = true);
uint32_t GetLe(const Bytes &b, size_t at, int width);

Bytes StatusQuery();
Bytes Erase(uint8_t type, uint32_t address);
Bytes Write(uint8_t type, uint32_t address, const Bytes &data);
Bytes Read(uint8_t type, uint32_t address, uint32_t n);
Bytes ChecksumQuery(uint8_t type, uint32_t address, uint32_t length);

// Whether the trailing checksum byte of `packet` matches its payload.
bool ChecksumOk(const Bytes &packet);
QByteArray Hex(const Bytes &b);
} // namespace SimPackets
