/*
 * Builds and checks framed request and reply packets for the link. A request has a fixed lead, the
 * packet identifier, sizes, the expected reply size and the baud code, then the command and a
 * CRC-16 over everything; ParseRequestPacket reads it back by the same offsets. A reply has two
 * CRC-protected blocks, with the identifier at offset 11, followed by the payload at offset 18,
 * which GetPacketID and ExtractPacketData rely on.
 */
#include "link/Packets.h"

#include <array>

namespace tarvik::link {

namespace {
// Four bits at a time; entry i is i * 0x1081 (the reflected polynomial folded over a nibble).
constexpr std::array<uint16_t, 16> kCrcTable = [] {
    std::array<uint16_t, 16> t{};
    for (uint16_t i = 0; i < 16; ++i) t[i] = static_cast<uint16_t>(i * 0x1081);
    return t;
}();

// Low byte first. The caller must ensure that at+1 lies inside the array.
uint16_t Le16(const QByteArray& d, qsizetype at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(d[at]) | (static_cast<uint8_t>(d[at + 1]) << 8));
}

// Fixed byte runs placed around the variable fields of a request. ParseRequestPacket matches
// kRequestLead to find where a packet starts, and replies start with it too.
const uint8_t kRequestLead[] = {0xFF, 0xFF, 0x00, 0x00, 0xFF};
const uint8_t kRequestMid[] = {0x40, 0x00, 0x22, 0xAA};
const uint8_t kRequestTail[] = {0x90, 0x01, 0x01, 0x05, 0x01, 0x00};
}  // namespace

// The CRC starts at 0xFFFF and takes each byte low nibble first, shifting right, and the result is
// complemented at the end.
uint16_t CalculateCRC(const char* data, qsizetype size) {
    uint16_t crc = 0xFFFF;
    for (qsizetype i = 0; i < size; ++i) {
        const uint8_t b = static_cast<uint8_t>(data[i]);
        crc = static_cast<uint16_t>((crc >> 4) ^ kCrcTable[(crc ^ b) & 0x0F]);
        crc = static_cast<uint16_t>((crc >> 4) ^ kCrcTable[(crc ^ (b >> 4)) & 0x0F]);
    }
    return static_cast<uint16_t>(crc ^ 0xFFFF);
}

uint16_t CalculateCRC(const QByteArray& data) { return CalculateCRC(data.constData(), data.size()); }

// The CRC is appended low byte first, matching Le16.
void AddCRCChecksum(QByteArray& data) {
    const uint16_t crc = CalculateCRC(data);
    data.append(static_cast<char>(crc & 0xFF));
    data.append(static_cast<char>(crc >> 8));
}

// Codes do not follow the rate order (38400 gives 12), and any unlisted rate gives 0.
uint8_t BaudCode(int baudRate) {
    switch (baudRate) {
    case 2400: return 4;
    case 4800: return 5;
    case 9600: return 6;
    case 14400: return 7;
    case 19200: return 8;
    case 28800: return 9;
    case 57600: return 10;
    case 115200: return 11;
    case 38400: return 12;
    default: return 0;
    }
}

// The command in data is replaced by the framed packet. Offsets are: 0 to 4 the lead, 5 the
// identifier, 8 the command length plus 13, 13 the expected size, 20 the baud code, 21 the command
// length, and 22 the command, followed by the CRC. Lengths are kept within a byte.
void MakePacket(int packetId, uint8_t expectedReturnSizeAsByte, int baudRate, QByteArray& data) {
    const QByteArray command = data;
    QByteArray p;
    p.reserve(command.size() + 24);
    p.append(reinterpret_cast<const char*>(kRequestLead), sizeof kRequestLead);
    p.append(static_cast<char>(packetId & 0xFF));
    p.append('\0').append('\0');
    p.append(static_cast<char>((command.size() + 13) & 0xFF));
    p.append(reinterpret_cast<const char*>(kRequestMid), sizeof kRequestMid);
    p.append(static_cast<char>(expectedReturnSizeAsByte));
    p.append(reinterpret_cast<const char*>(kRequestTail), sizeof kRequestTail);
    p.append(static_cast<char>(BaudCode(baudRate)));
    p.append(static_cast<char>(command.size() & 0xFF));
    p.append(command);
    AddCRCChecksum(p);
    data = p;
}

// Returns -1 for packets shorter than 12 bytes.
int GetPacketID(const QByteArray& packet) {
    if (packet.size() < 12) return -1;
    return static_cast<uint8_t>(packet[11]);
}

void ExtractPacketData(const QByteArray& dataPacketIn, QByteArray& extractedDataOut) {
    // The payload follows the 6-byte block, its CRC, the 8-byte block and its CRC.
    extractedDataOut = dataPacketIn.size() > 18 ? dataPacketIn.mid(18) : QByteArray();
}

bool CRCChecksumIsOKHollindePacket(const QByteArray& d) {
    if (d.size() < 18) return false;
    // The CRC of bytes 0 to 5 must sit at 6, and the CRC of bytes 8 to 15 must sit at 16.
    return Le16(d, 6) == CalculateCRC(d.constData(), 6) && Le16(d, 16) == CalculateCRC(d.constData() + 8, 8);
}

bool CRCChecksumIsOKForNotHollindePacket(const QByteArray& d) {
    if (d.size() < 11) return false;
    const qsizetype end = d.size() - 2;
    // Here the second CRC covers everything from byte 8 to the packet's last two bytes, which hold
    // it.
    return Le16(d, 6) == CalculateCRC(d.constData(), 6) && Le16(d, end) == CalculateCRC(d.constData() + 8, end - 8);
}

bool GetDatesFromPacket(const QByteArray& packet, double& startTime, double& endTime) {
    // It returns true even for short packets, leaving both outputs unchanged. Each value is a
    // big-endian count of two-second steps turned into days: 43200 gives 86400 s, or 1.0.
    if (packet.size() <= 21) return true;
    auto be16 = [&](int at) { return (static_cast<uint8_t>(packet[at]) << 8) | static_cast<uint8_t>(packet[at + 1]); };
    startTime = be16(16) * 2.0 / 86400.0;
    endTime = be16(18) * 2.0 / 86400.0;
    return true;
}

bool GetSIMFromPacket(const QByteArray& packet, QString& sim) {
    if (packet.size() <= 42) return true;
    // The bytes from offset 16 up to, but not including, the final two are read as Latin-1.
    // Packets of 42 bytes or fewer leave sim unchanged and still return true.
    sim = QString::fromLatin1(packet.mid(16, packet.size() - 2 - 16));
    return true;
}

// Returns -1 as soon as the lead bytes differ (this is checked even on a partial buffer), 0 when
// more bytes are needed, and otherwise the byte count used. For example, a command length of 3
// gives 22 + 3 + 2 = 27.
int ParseRequestPacket(const QByteArray& buffer, ParsedRequest& request) {
    const qsizetype have = buffer.size();
    for (qsizetype i = 0; i < std::min<qsizetype>(have, 5); ++i)
        if (static_cast<uint8_t>(buffer[i]) != kRequestLead[i]) return -1;
    if (have < 22) return 0;
    const int p = static_cast<uint8_t>(buffer[21]);
    const int total = 22 + p + 2;
    if (have < total) return 0;
    if (static_cast<uint8_t>(buffer[8]) != ((p + 13) & 0xFF)) return -1;
    if (Le16(buffer, 22 + p) != CalculateCRC(buffer.constData(), 22 + p)) return -1;
    request.packetId = static_cast<uint8_t>(buffer[5]);
    request.expectedReturnSize = static_cast<uint8_t>(buffer[13]);
    request.baudCode = static_cast<uint8_t>(buffer[20]);
    request.command = buffer.mid(22, p);
    return total;
}

QByteArray MakeReplyPacket(int packetId, const QByteArray& payload) {
    QByteArray r;
    r.reserve(payload.size() + 18);
    // First block: lead bytes and the payload length, CRC-protected.
    r.append(reinterpret_cast<const char*>(kRequestLead), sizeof kRequestLead);
    // The payload length is stored within a byte, so a 300-byte payload is recorded as 44.
    r.append(static_cast<char>(payload.size() & 0xFF));
    AddCRCChecksum(r);
    // Second block: the identifier answered sits at offset 11.
    QByteArray second(8, '\0');
    second[0] = static_cast<char>(0x40);
    second[2] = static_cast<char>(0x22);
    second[3] = static_cast<char>(packetId & 0xFF);
    r.append(second);
    const uint16_t crc = CalculateCRC(second);
    r.append(static_cast<char>(crc & 0xFF));
    r.append(static_cast<char>(crc >> 8));
    r.append(payload);
    return r;
}

}  // namespace tarvik::link
