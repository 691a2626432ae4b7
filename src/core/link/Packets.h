#pragma once
// Framing of logger commands in CRC-checked packets for TCP packet relays.

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace tarvik::link {

constexpr double DefaultPacketLatency = 3.0;  // seconds, before any round trip has been measured

// CRC-16/X-25 (reflected 0x1021, init 0xFFFF, final XOR 0xFFFF); 0x906E for "123456789".
uint16_t CalculateCRC(const QByteArray& data);
uint16_t CalculateCRC(const char* data, qsizetype size);
// Appends the CRC of the whole content, least significant byte first.
void AddCRCChecksum(QByteArray& data);

// Baud code carried in the request packet; 0 for a rate the relay does not know.
uint8_t BaudCode(int baudRate);

// Replaces the command in `data` by the request packet that carries it.
void MakePacket(int packetId, uint8_t expectedReturnSizeAsByte, int baudRate, QByteArray& data);

// The identifier a reply answers (byte 11), or -1 for a packet shorter than 12 bytes.
int GetPacketID(const QByteArray& packet);
// The payload of a reply packet (byte 18 on).
void ExtractPacketData(const QByteArray& dataPacketIn, QByteArray& extractedDataOut);
// Both header CRCs of a relay reply hold.
bool CRCChecksumIsOKHollindePacket(const QByteArray& data);
// Header CRC holds and the trailing CRC covers bytes 8 up to the third-to-last byte.
bool CRCChecksumIsOKForNotHollindePacket(const QByteArray& data);
// Two times of day (fractions of a day) from a packet longer than 21 bytes.
bool GetDatesFromPacket(const QByteArray& packet, double& startTime, double& endTime);
// The SIM text of a packet longer than 42 bytes.
bool GetSIMFromPacket(const QByteArray& packet, QString& sim);

// The relay side of the framing, used by the simulated relay and by tests.
struct ParsedRequest {
    int packetId = -1;
    int expectedReturnSize = 0;  // request byte 13
    int baudCode = 0;
    QByteArray command;
};
// Parses one request packet from the front of `buffer`. Returns the number of bytes it used,
// 0 when more bytes are needed, or -1 when the front of the buffer is not a valid request.
int ParseRequestPacket(const QByteArray& buffer, ParsedRequest& request);
// Builds a relay reply answering `packetId` that carries `payload`.
QByteArray MakeReplyPacket(int packetId, const QByteArray& payload);

}  // namespace tarvik::link
