// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "support/SimPackets.h"

namespace SimPackets
{
Bytes Le(uint32_t value, int width)
{
    Bytes b;
    // Low byte first; a width of 3 drops the top byte, so 0x123456 gives 56 34 12.
    for (int i = 0; i < width; ++i)
        b.push_back(uint8_t(value >> (8 * i)));
    return b;
}

uint8_t Checksum(const Bytes &payload)
{
    unsigned sum = 0;
    for (uint8_t x : payload)
        sum += x;
    return uint8_t(~sum & 0xFF);
}

Bytes Packet(uint8_t type, const Bytes &payload)
{
    Bytes p = {0x00, 0x59, type};
    // The length counts the payload only. An empty payload of type 0x11 gives 00 59 11 00 00 00
    // FF.
    const Bytes len = Le(uint32_t(payload.size()), 3);
    p.insert(p.end(), len.begin(), len.end());
    p.insert(p.end(), payload.begin(), payload.end());
    p.push_back(Checksum(payload));
    return p;
}

Bytes Pack7(const Bytes &data)
{
    // Bit i of the stream is bit (i % 8) of byte i / 8; output byte j takes stream bits
    // 7j .. 7j+6.
    const size_t bits = data.size() * 8;
    // Rounded up, with zero fill bits at the end: the single byte FF becomes 7F 01.
    Bytes out((bits + 6) / 7, 0);
    for (size_t i = 0; i < bits; ++i)
        if (data[i / 8] >> (i % 8) & 1)
            out[i / 7] |= uint8_t(1 << (i % 7));
    return out;
}

Bytes Unpack7(const Bytes &data)
{
    const size_t bits = data.size() * 7;
    // Rounded down, which drops the fill bits: 2 bytes hold 14 bits and give 1 byte back, so
    // Unpack7(Pack7(x)) returns x.
    Bytes out(bits / 8, 0);
    for (size_t i = 0; i < out.size() * 8; ++i)
        if (data[i / 7] >> (i % 7) & 1)
            out[i / 8] |= uint8_t(1 << (i % 8));
    return out;
}

Bytes Frame(const Bytes &packet, bool packed)
{
    Bytes f = {0xF0};
    const Bytes body = packed ? Pack7(packet) : packet;
    f.insert(f.end(), body.begin(), body.end());
    f.push_back(0xF7);
    return f;
}

Bytes Unframe(const Bytes &frame, bool packed)
{
    // Only the length is tested; the first and last byte are cut off whatever their values.
    if (frame.size() < 2)
        return {};
    const Bytes body(frame.begin() + 1, frame.end() - 1);
    return packed ? Unpack7(body) : body;
}

uint32_t GetLe(const Bytes &b, size_t at, int width)
{
    uint32_t v = 0;
    // at() throws std::out_of_range when the field reaches past the end, instead of reading beyond
    // the buffer.
    for (int i = 0; i < width; ++i)
        v |= uint32_t(b.at(at + size_t(i))) << (8 * i);
    return v;
}

Bytes StatusQuery()
{
    return Packet(0x11, {});
}

Bytes Erase(uint8_t type, uint32_t address)
{
    Bytes p = {type};
    const Bytes a = Le(address, 4);
    p.insert(p.end(), a.begin(), a.end());
    return Packet(0x21, p);
}

Bytes Write(uint8_t type, uint32_t address, const Bytes &data)
{
    Bytes p = {type};
    // The data count takes three bytes, unlike the four-byte length in ChecksumQuery().
    const Bytes a = Le(address, 4), n = Le(uint32_t(data.size()), 3);
    p.insert(p.end(), a.begin(), a.end());
    p.insert(p.end(), n.begin(), n.end());
    p.insert(p.end(), data.begin(), data.end());
    return Packet(0x22, p);
}

Bytes Read(uint8_t type, uint32_t address, uint32_t n)
{
    Bytes p = {type};
    const Bytes a = Le(address, 4), c = Le(n, 3);
    p.insert(p.end(), a.begin(), a.end());
    p.insert(p.end(), c.begin(), c.end());
    return Packet(0x23, p);
}

Bytes ChecksumQuery(uint8_t type, uint32_t address, uint32_t length)
{
    Bytes p = {type};
    const Bytes a = Le(address, 4), l = Le(length, 4);
    p.insert(p.end(), a.begin(), a.end());
    p.insert(p.end(), l.begin(), l.end());
    return Packet(0x24, p);
}

bool ChecksumOk(const Bytes &packet)
{
    // Six header bytes and the checksum make 7, the size of a packet with an empty payload. The
    // test also keeps the length field and the iterators below within range.
    if (packet.size() < 7)
        return false;
    const uint32_t L = GetLe(packet, 3, 3);
    // The declared length must match exactly, so a cut packet or one with extra bytes fails before
    // its sum is compared. The leading 00 59 and the type are not looked at.
    if (L + 7 != packet.size())
        return false;
    return Checksum(Bytes(packet.begin() + 6, packet.end() - 1)) == packet.back();
}

QByteArray Hex(const Bytes &b)
{
    return QByteArray(reinterpret_cast<const char *>(b.data()), int(b.size())).toHex(' ');
}
} // namespace SimPackets
