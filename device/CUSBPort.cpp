// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "device/CUSBPort.h"

#include "base/CommonServices.h"
#include "device/PortLock.h"

#include <QCoreApplication>
#include <QDebug>

#include <cstring>

// Talks to the pedal over a MIDI port pair, one request and one reply at a time: a packet is built
// in m_sendPacket, sent as one MIDI frame, and the answer is read back and checked before the next
// request. Flash erase, write, read and checksum all run over this exchange, long transfers in
// chunks. connect() tries packet mode first and then the unpacked 4-byte raw mode; m_nMode records
// which one holds, and write() and read() refuse to work while it is PortClosed. The send buffer
// is shared by the packet requests, so each one overwrites the last.
constexpr unsigned char CUSBPort::kProbeWord[4];

namespace
{

// Full reply sizes, also passed as the read capacity. A reply is its payload plus 7 bytes of
// framing: the ack carries 1 payload byte (8), the checksum reply 11 (18).
constexpr quint32 kStatusReplyLength = 34;
constexpr quint32 kAckLength = 8;
constexpr quint32 kChecksumReplyLength = 18;

// Time-outs are counted in idle steps of at least 1 ms, so 200 means at least 200 ms without a
// byte. m_nTimeoutCap can shorten them in read().
constexpr quint32 kStatusTimeoutConnect = 200;
constexpr quint32 kStatusTimeoutAlive = 50;
constexpr quint32 kProbeTimeoutConnect = 100;
constexpr quint32 kProbeTimeoutAlive = 50;
constexpr quint32 kRegisterTimeout = 1000;
constexpr quint32 kEraseTimeout = 30000;
constexpr quint32 kWriteTimeout = 50000;
constexpr quint32 kReadTimeout = 5000;
constexpr quint32 kChecksumTimeout = 30000;

// Stores the low `width` bytes of `value`, lowest first: 0x2180 with width 4 becomes 80 21 00 00.
// Higher bytes are dropped, so a 3-byte field holds values below 0x1000000.
void put_le(unsigned char *p, quint32 value, int width)
{
    for (int i = 0; i < width; ++i)
        p[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Inverse of put_le. `width` must not exceed 4, or the shift would reach the size of the 32-bit
// value.
quint32 get_le(const unsigned char *p, int width)
{
    quint32 value = 0;
    for (int i = 0; i < width; ++i)
        value |= quint32(p[i]) << (8 * i);
    return value;
}

// Complement of the byte sum modulo 256. A payload of 00 80 21 00 00 10 00 00 sums to B1 and gives
// 4E; an empty payload gives FF.
unsigned char payload_checksum(const unsigned char *payload, quint32 length)
{
    unsigned char sum = 0;
    for (quint32 i = 0; i < length; ++i)
        sum = static_cast<unsigned char>(sum + payload[i]);
    return static_cast<unsigned char>(~sum);
}

QString LengthErrorText(int need, int got)
{
    return QCoreApplication::translate("CUSBPort", "Data length error,need %1 bytes,got %2 bytes")
        .arg(need)
        .arg(got);
}

} // namespace

CUSBPort::CUSBPort() : m_nMode(PortClosed) {}

CUSBPort::~CUSBPort() = default;

// --- transport -------------------------------------------------------------------------

bool CUSBPort::open(quint32 portPair, int requestedMode)
{
    if (requestedMode > 2)
        return false;
    // The high 16 bits of `portPair` pick the output and the low 16 the input: 0x00020001 opens
    // output 2 and input 1.
    bool ok = m_port.open_out(portPair >> 16);
    if (ok)
        ok = m_port.open_in(portPair & 0xFFFF);
    if (ok)
    {
        m_nMode = PortPacket;
        m_port.m_bPacked = true;
        // Bytes that came in while the ports were being opened answer no request of ours.
        m_port.discard_input();
        return true;
    }
    // The output may already be open when the input fails, so both are closed; closing a port that
    // is not open does nothing.
    m_port.close_out();
    m_port.close_in();
    m_strLastError = m_port.error_text();
    WriteLog(LogPath(), "CUSBPort::open failed=%s", m_strLastError.constData());
    return false;
}

void CUSBPort::close()
{
    m_port.close_out();
    m_port.close_in();
    m_nMode = PortClosed;
    // The lock goes last, once both ports are closed, so that nobody else can take the pair while
    // it is still in use here.
    m_pPortLock.reset();
}

// Takes ownership; a lock held before is released by the assignment.
void CUSBPort::HoldLock(std::unique_ptr<CPortLock> lock)
{
    m_pPortLock = std::move(lock);
}

// Sends one request. Success means the whole request went out, since CMidiPort::send() takes all
// of it or reports failure; `written` is therefore `length` or 0.
bool CUSBPort::write(const unsigned char *data, quint32 length, quint32 &written)
{
    if (m_nMode == PortClosed)
        return false;
    if (m_port.link_lost())
    {
        // Gone during an earlier exchange of this operation: nothing more goes out.
        written = 0;
        m_strLastError = m_port.error_text();
        return false;
    }
    // Leftovers must go before the request does, or read() would take them for its answer. They
    // include late replies and the closing F7 of a reply that exactly filled its read capacity,
    // because receive() returns before reaching that byte.
    m_port.discard_input();
    written = m_port.send(data, length) ? length : 0;
    if (written == length)
        return true;
    m_strLastError = m_port.error_text();
    return false;
}

bool CUSBPort::read(unsigned char *buffer, quint32 capacity, quint32 &received, quint32 timeout)
{
    if (m_nMode == PortClosed)
        return false;
    // A cap of 0 means no cap; any other value can only shorten the wait.
    if (m_nTimeoutCap != 0 && timeout > m_nTimeoutCap)
        timeout = m_nTimeoutCap;
    // A count of 0 stands for a time-out, a lost link or an empty frame alike, and each is a
    // failed read.
    received = m_port.receive(buffer, capacity, timeout);
    if (received > 0)
        return true;
    m_strLastError = m_port.error_text();
    return false;
}

// --- packets ---------------------------------------------------------------------------

quint32 CUSBPort::build_packet(unsigned char *out, unsigned char type, const unsigned char *payload,
                               quint32 payloadLength)
{
    // Layout: two fixed bytes, the type, a 3-byte payload length, the payload from byte 6, then
    // its checksum. That makes 7 bytes around the payload, so `out` needs room for payloadLength +
    // 7.
    out[0] = 0x00;
    out[1] = 0x59;
    out[2] = type;
    put_le(out + 3, payloadLength, 3);
    // Callers that assemble their payload in place at out + 6 need no copy; memmove also allows a
    // source that overlaps the packet.
    if (payloadLength > 0 && payload != out + 6)
        std::memmove(out + 6, payload, payloadLength);
    // Taken from the packet itself, so it must follow the copy.
    out[6 + payloadLength] = payload_checksum(out + 6, payloadLength);
    return payloadLength + 7;
}

// Sends the first `length` bytes of m_sendPacket, so build_packet() must have filled it just
// before.
bool CUSBPort::send_request(quint32 length)
{
    quint32 written = 0;
    return write(m_sendPacket, length, written);
}

bool CUSBPort::check_reply_checksum(const unsigned char *packet, quint32 received)
{
    if (received < 6)
    {
        // Not even a length field: nothing to check against.
        ShowMessage(LengthErrorText(7, int(received)));
        return false;
    }
    const quint32 length = get_le(packet + 3, 3);
    // An empty payload is accepted on its length field alone, without looking at the checksum
    // byte.
    if (length == 0)
        return true;
    // The checksum byte must lie inside what was received.
    if (quint64(length) + 7 > received)
    {
        ShowMessage(LengthErrorText(int(length + 7), int(received)));
        return false;
    }
    // From here length + 7 is known to lie within `received`, so both the payload and the byte
    // after it can be read.
    const unsigned char computed = payload_checksum(packet + 6, length);
    const unsigned char inPacket = packet[6 + length];
    if (computed != inPacket)
    {
        ShowMessage(
            QCoreApplication::translate("CUSBPort", "Checksum错误,算出来是%1, 包内校验是%2")
                .arg(QString::asprintf("%.2X", computed), QString::asprintf("%.2X", inPacket)));
        return false;
    }
    return true;
}

bool CUSBPort::query_status(quint32 timeout)
{
    const quint32 length = build_packet(m_sendPacket, kTypeStatus, nullptr, 0);
    if (!send_request(length))
        return false;
    unsigned char reply[kStatusReplyLength];
    return get_status_responds(reply, timeout);
}

// `buffer` must hold kStatusReplyLength bytes.
bool CUSBPort::get_status_responds(unsigned char *buffer, quint32 timeout)
{
    quint32 received = 0;
    if (!read(buffer, kStatusReplyLength, received, timeout))
        return false;
    return check_status_reply(buffer, received);
}

// Kept apart from the reading so that connect() can test a reply for loopback before any error
// message is shown. The length test comes first because the later ones index into the buffer.
bool CUSBPort::check_status_reply(const unsigned char *buffer, quint32 received)
{
    if (received < kStatusReplyLength)
    {
        ShowMessage(QCoreApplication::translate("CUSBPort", "Data length error"));
        return false;
    }
    if (buffer[2] != kTypeStatus)
    {
        ShowMessage(QCoreApplication::translate("CUSBPort", "Cmd type error"));
        return false;
    }
    return check_reply_checksum(buffer, received);
}

// One raw exchange: 4 bytes out, 4 bytes back, with no packet header or checksum. The array
// references make the compiler enforce both sizes.
bool CUSBPort::exchange_raw(const unsigned char (&request)[4], unsigned char (&reply)[4],
                            quint32 timeout)
{
    quint32 written = 0;
    if (!write(request, 4, written))
        return false;
    quint32 received = 0;
    if (!read(reply, 4, received, timeout))
        return false;
    // A shorter reply would leave the rest of `reply` undefined.
    return received == 4;
}

// The probe succeeds when the same word comes back unchanged.
bool CUSBPort::probe_raw(quint32 timeout)
{
    unsigned char reply[4];
    return exchange_raw(kProbeWord, reply, timeout) && std::memcmp(reply, kProbeWord, 4) == 0;
}

// Reads the answer to an erase or write request into m_recvPacket. Byte 6, the single payload
// byte, must be 0; any other result is a plain false with no message.
bool CUSBPort::get_ack(quint32 timeout)
{
    quint32 received = 0;
    if (!read(m_recvPacket, kAckLength, received, timeout))
        return false;
    if (received != kAckLength)
    {
        ShowMessage(
            QCoreApplication::translate("CUSBPort", "读取回复码长度错误,需要%1字节,收到%2字节")
                .arg(int(kAckLength))
                .arg(int(received)));
        return false;
    }
    return m_recvPacket[2] == kTypeAck && m_recvPacket[6] == 0;
}

bool CUSBPort::flash_erase(quint8 flashType, quint32 address)
{
    // The payload is assembled where the packet will hold it, behind the 6 header bytes;
    // build_packet() then adds header and checksum around it.
    unsigned char *payload = m_sendPacket + 6;
    payload[0] = flashType;
    put_le(payload + 1, address, 4);
    const quint32 length = build_packet(m_sendPacket, kTypeErase, payload, 5);
    if (!send_request(length))
        return false;
    return get_ack(kEraseTimeout);
}

// Sends the data in chunks and waits for the ack of each before the next one goes out. On failure
// the chunks already acknowledged stay written; there is no rollback.
bool CUSBPort::flash_write(quint8 flashType, quint32 address, const unsigned char *data,
                           quint32 length, const ProgressFn &progress)
{
    if (length == 0)
        return true;
    // Rounded up: kWriteChunk + 1 bytes make 2 chunks, the second of 1 byte.
    const quint32 chunks = (length + kWriteChunk - 1) / kWriteChunk;
    quint32 remaining = length;
    for (quint32 k = 1; k <= chunks; ++k)
    {
        const quint32 n = remaining < kWriteChunk ? remaining : kWriteChunk;
        unsigned char *payload = m_sendPacket + 6;
        payload[0] = flashType;
        put_le(payload + 1, address, 4);
        put_le(payload + 5, n, 3);
        // The data follow an 8-byte head of flash type, 4-byte address and 3-byte count, hence the
        // n + 8 below.
        std::memcpy(payload + 8, data, n);
        const quint32 packetLength = build_packet(m_sendPacket, kTypeWrite, payload, n + 8);
        if (!send_request(packetLength))
            return false;
        if (!get_ack(kWriteTimeout))
            return false;
        address += n;
        data += n;
        remaining -= n;
        // `progress` is given the 1-based number of the finished chunk; m_afterChunk runs only
        // when no progress function was passed.
        if (progress)
            progress(k, chunks);
        else if (m_afterChunk)
            m_afterChunk();
    }
    return true;
}

// The last three parameters go in as the request and come out as the reply's echo. True means a
// well-formed reply, not that data were copied: the caller must compare the echo with its request.
bool CUSBPort::get_upload_responds(unsigned char *destination, quint32 n, quint8 &flashType,
                                   quint32 &address, quint32 &count)
{
    // 7 bytes of framing, the 8-byte head and n data bytes: 16 bytes of flash arrive as 31. The
    // limit is tested before m_recvPacket is filled.
    const quint32 expected = n + 15;
    if (expected > kPacketBufferSize)
        return false;
    quint32 received = 0;
    if (!read(m_recvPacket, expected, received, kReadTimeout))
        return false;
    // With fewer than 3 bytes there is no type byte to look at.
    if (received < 3 || m_recvPacket[2] != kTypeRead)
    {
        qDebug("get_upload_responds::Data type not 0x23!\n");
        return false;
    }
    if (received != expected)
    {
        ShowMessage(LengthErrorText(int(expected), int(received)));
        return false;
    }
    if (!check_reply_checksum(m_recvPacket, received))
    {
        qDebug("get_upload_responds::Checksum error!\n");
        return false;
    }
    const quint8 echoType = m_recvPacket[6];
    const quint32 echoAddress = get_le(m_recvPacket + 7, 4);
    const quint32 echoCount = get_le(m_recvPacket + 11, 3);
    // Data are copied only for an exact echo of the request, so nothing past n bytes and
    // nothing from another address ever lands in the destination.
    if (echoType == flashType && echoAddress == address && echoCount == n)
        std::memcpy(destination, m_recvPacket + 14, n);
    flashType = echoType;
    address = echoAddress;
    count = echoCount;
    return true;
}

// Reads chunk by chunk and stops at the first failure; `destination` then holds the chunks read so
// far.
bool CUSBPort::flash_read(quint8 flashType, quint32 address, unsigned char *destination,
                          quint32 length)
{
    if (length == 0)
        return true;
    quint32 remaining = length;
    while (remaining > 0)
    {
        const quint32 n = remaining < kReadChunk ? remaining : kReadChunk;
        unsigned char *payload = m_sendPacket + 6;
        payload[0] = flashType;
        put_le(payload + 1, address, 4);
        put_le(payload + 5, n, 3);
        const quint32 packetLength = build_packet(m_sendPacket, kTypeRead, payload, 8);
        bool ok = send_request(packetLength);
        if (ok)
        {
            // Preset to the request, because get_upload_responds() compares the reply against them
            // before overwriting them.
            quint8 echoType = flashType;
            quint32 echoAddress = address;
            quint32 echoCount = n;
            ok = get_upload_responds(destination, n, echoType, echoAddress, echoCount) &&
                 echoType == flashType && echoAddress == address && echoCount == n;
        }
        if (!ok)
        {
            WriteLog(LogPath(), "CUSBConnect::flash_read failed");
            return false;
        }
        destination += n;
        address += n;
        remaining -= n;
    }
    return true;
}

bool CUSBPort::get_checksum_responds(quint8 &flashType, quint32 &address, quint32 &length,
                                     quint16 &sum)
{
    unsigned char reply[64];
    quint32 received = 0;
    if (!read(reply, kChecksumReplyLength, received, kChecksumTimeout))
        return false;
    if (received < 3 || reply[2] != kTypeChecksum)
        return false;
    // The sum lies at bytes 15-16: a shorter reply would be read from stale bytes.
    if (received < kChecksumReplyLength)
    {
        ShowMessage(LengthErrorText(int(kChecksumReplyLength), int(received)));
        return false;
    }
    if (!check_reply_checksum(reply, received))
        return false;
    flashType = reply[6];
    address = get_le(reply + 7, 4);
    length = get_le(reply + 11, 3);
    // Low byte first: 34 12 is the sum 0x1234.
    sum = static_cast<quint16>(get_le(reply + 15, 2));
    return true;
}

// Writes, then compares a locally computed sum with the pedal's. The result tells a failed write
// from a sum that could not be fetched and from sums that differ.
VerifyResult CUSBPort::flash_write_verify(quint8 flashType, quint32 address,
                                          const unsigned char *data, quint32 length,
                                          const ProgressFn &progress)
{
    if (!flash_write(flashType, address, data, length, progress))
        return VerifyWriteFailed;
    // Wrapping at 32 bits would not disturb the low 16 bits kept below. 300 bytes of FF add up to
    // 76500 (0x12AD4), which is compared as 0x2AD4.
    quint32 sum = 0;
    for (quint32 i = 0; i < length; ++i)
        sum += data[i];
    sum &= 0xFFFF;
    quint16 pedalSum = 0;
    if (!flash_checksum(flashType, address, length, pedalSum))
        return VerifySumQueryFailed;
    return pedalSum == sum ? VerifyOk : VerifySumsDiffer;
}

// Asks the pedal for its sum over a flash range. `sum` is written only when a reply passed its
// checks.
bool CUSBPort::flash_checksum(quint8 flashType, quint32 address, quint32 length, quint16 &sum)
{
    unsigned char *payload = m_sendPacket + 6;
    payload[0] = flashType;
    put_le(payload + 1, address, 4);
    put_le(payload + 5, length, 4);
    const quint32 packetLength = build_packet(m_sendPacket, kTypeChecksum, payload, 9);
    if (!send_request(packetLength))
        return false;
    quint8 echoType = 0;
    quint32 echoAddress = 0;
    quint32 echoLength = 0;
    return get_checksum_responds(echoType, echoAddress, echoLength, sum);
}

// --- connection ------------------------------------------------------------------------

bool CUSBPort::read_register(unsigned char reg, unsigned char &value)
{
    const unsigned char request[4] = {0x59, reg, 0x00, 0x00};
    // The value comes as two nibbles, low one first: 05 in byte 2 and 0A in byte 3 give 0xA5.
    unsigned char reply[4];
    if (!exchange_raw(request, reply, kRegisterTimeout))
        return false;
    // Bytes 2 and 3 carry the value.
    value = static_cast<unsigned char>(((reply[3] & 0x0F) << 4) | (reply[2] & 0x0F));
    return true;
}

// Needs two echoes to say yes. A 34-byte status reply already fails the length comparison with the
// 7-byte query, so a normal pedal costs no extra request. The second test overwrites m_sendPacket.
bool CUSBPort::is_loopback(const unsigned char *reply, quint32 received, quint32 requestLength)
{
    // The reply is the status query itself, byte for byte...
    unsigned char status[7];
    if (build_packet(status, kTypeStatus, nullptr, 0) != requestLength ||
        received != requestLength || std::memcmp(reply, status, requestLength) != 0)
        return false;
    // ...and a second, different request comes back unchanged as well: the identity read,
    // which a pedal answers with its identity record.
    unsigned char *payload = m_sendPacket + 6;
    payload[0] = 0;
    put_le(payload + 1, 0x2180, 4);
    put_le(payload + 5, 16, 3);
    const quint32 length = build_packet(m_sendPacket, kTypeRead, payload, 8);
    unsigned char request[15];
    std::memcpy(request, m_sendPacket, length);
    if (!send_request(length))
        return false;
    // Large enough for a real 31-byte identity reply, which then differs in length from the
    // 15-byte request and so is not taken for an echo.
    unsigned char echo[64];
    quint32 got = 0;
    return read(echo, sizeof echo, got, kStatusTimeoutConnect) && got == length &&
           std::memcmp(echo, request, length) == 0;
}

// Tries packet mode, then raw mode, on the same open ports. On failure both ports are closed, but
// a lock given to HoldLock() is kept, since only close() drops it.
bool CUSBPort::connect(quint32 portPair)
{
    m_bLoopback = false;
    if (open(portPair, 1))
    {
        // query_status() is not used here because it would report an echoed query as a bad reply
        // before is_loopback() could see it.
        const quint32 length = build_packet(m_sendPacket, kTypeStatus, nullptr, 0);
        unsigned char reply[kStatusReplyLength];
        quint32 received = 0;
        const bool answered = send_request(length) &&
                              read(reply, kStatusReplyLength, received, kStatusTimeoutConnect);
        if (answered && is_loopback(reply, received, length))
        {
            // A port pair that echoes what it is sent (ALSA's "Midi Through") is no pedal:
            // passed over without a word and without trying raw mode on it.
            m_bLoopback = true;
            m_port.close_out();
            m_port.close_in();
            m_nMode = PortClosed;
            return false;
        }
        if (answered && check_status_reply(reply, received))
        {
            // A failed identity read does not fail the connection: m_bIdentityFailed is set,
            // m_identity keeps its earlier values and the result is still true.
            unsigned char identity[16];
            // One bad reply is no reason to take the pedal for another model: asked again.
            m_bIdentityFailed = !flash_read(0, 0x2180, identity, sizeof identity) &&
                                !flash_read(0, 0x2180, identity, sizeof identity);
            if (!m_bIdentityFailed)
            {
                m_identity.firmwareVersion = get_le(identity, 4);
                m_identity.modelId = get_le(identity + 4, 4);
                m_identity.identity3 = get_le(identity + 8, 4);
            }
            return true;
        }
        // Both the mode and the packing must change before the probe, which travels as plain
        // bytes. Late packet-mode bytes are dropped, as they would be unpacked by the wrong rule.
        m_nMode = PortRaw;
        m_port.m_bPacked = false;
        m_port.discard_input();
        if (probe_raw(kProbeTimeoutConnect))
        {
            quint32 *words[3] = {&m_identity.firmwareVersion, &m_identity.modelId,
                                 &m_identity.identity3};
            for (int w = 0; w < 3; ++w)
            {
                // Four consecutive registers form one word, lowest byte first: 0x13 to 0x16, 0x17
                // to 0x1A, then 0x1B to 0x1E.
                const unsigned char first = static_cast<unsigned char>(0x13 + 4 * w);
                quint32 word = 0;
                // One unreadable register ends its word, which is then stored as all ones; the
                // following words are still tried.
                bool ok = true;
                for (int j = 0; j < 4 && ok; ++j)
                {
                    unsigned char value = 0;
                    ok = read_register(static_cast<unsigned char>(first + j), value);
                    word |= quint32(value) << (8 * j);
                }
                *words[w] = ok ? word : 0xFFFFFFFFu;
            }
            return true;
        }
    }
    // Reached when opening failed or neither mode got an answer.
    m_port.close_out();
    m_port.close_in();
    m_nMode = PortClosed;
    return false;
}

bool CUSBPort::check_alive()
{
    // Repeats the handshake of the current mode with the shorter time-outs. A failure leaves mode
    // and ports as they are, so closing is up to the caller.
    switch (m_nMode)
    {
    case PortPacket:
        return query_status(kStatusTimeoutAlive);
    case PortRaw:
        return probe_raw(kProbeTimeoutAlive);
    default:
        return false;
    }
}
