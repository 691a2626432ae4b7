/*
 * Simulates the modem accessory on a receive buffer. take looks at the front of the buffer and
 * recognises either the fixed signal request or a packet that opens with kLead and carries one of
 * three request kinds; it then reports how many bytes that request used and builds the reply. A
 * set-times request stores wake and sleep times that later get-times requests read back.
 * replyPacket wraps reply data in a checked header and a checked body. spoil damages the last byte
 * of the first badCrcReplies replies.
 */
#include "CellModem.h"

#include "link/CellModem.h"
#include "link/Packets.h"

namespace tarvik::sim {

namespace {

constexpr int kModemRequestHead = 16; // lead, identifier, two zero bytes, the 8 bytes of the request kind
const uint8_t kLead[] = {0xFF, 0xFF, 0x00, 0x00, 0xFF};
const uint8_t kSetTimes[] = {0x0B, 0x40, 0x00, 0x0B, 0x01, 0xCD, 0x00, 0x04};
const uint8_t kGetTimes[] = {0x07, 0x30, 0x00, 0x0B, 0x01, 0xCD, 0x00, 0x04};
const uint8_t kGetSIM[] = {0x07, 0x30, 0x00, 0x0B, 0x0B, 0xA1, 0x00, 0x19};
const char kSignalRequest[] = {0x03, 0x03, 0x00, 0x00, 0x00, 0x02, char(0xC5), char(0xE9)};

// Bytes are read unsigned so comparisons with constants above 0x7F hold.
uint8_t At(const QByteArray& b, int i) {
    return static_cast<uint8_t>(b[i]);
}

} // namespace

CellModem::CellModem(const CellModemOptions& options) : options_(options) {}

// An XOR with a nonzero value always changes the final CRC byte, so the reply fails its check.
void CellModem::spoil(QByteArray& reply) {
    if (options_.badCrcReplies <= 0 || reply.isEmpty())
        return;
    --options_.badCrcReplies;
    reply[reply.size() - 1] = static_cast<char>(At(reply, int(reply.size()) - 1) ^ 0x5A);
}

// The header is kLead, a length byte and the checksum added by AddCRCChecksum. The body is request
// byte 8, two zero bytes, the id, request bytes 12 to 15 and the data, closed by its CRC with the
// low byte first. The length counts the body without its CRC: 8 plus data, so 12 for the four-byte
// times reply.
QByteArray CellModem::replyPacket(int id, const QByteArray& request, const QByteArray& data) {
    QByteArray r(reinterpret_cast<const char*>(kLead), sizeof kLead);
    r.append(static_cast<char>((8 + data.size()) & 0xFF));
    link::AddCRCChecksum(r);
    QByteArray body(3, '\0');
    body[0] = request[8];
    body.append(static_cast<char>(id));
    body.append(request.mid(12, 4));
    body.append(data);
    r.append(body);
    const uint16_t crc = link::CalculateCRC(body);
    r.append(static_cast<char>(crc & 0xFF)).append(static_cast<char>(crc >> 8));
    return r;
}

int CellModem::take(const QByteArray& b, QByteArray& reply) {
    reply.clear();
    const int have = static_cast<int>(b.size());
    if (have == 0)
        return 0;
    if (At(b, 0) == 0x03) {
        // Only the bytes that have arrived are compared, so a partial signal request returns 0 and
        // any mismatch returns -1.
        const int n = std::min<int>(have, sizeof kSignalRequest);
        if (b.left(n) != QByteArray(kSignalRequest, n))
            return -1;
        if (have < int(sizeof kSignalRequest))
            return 0;
        QByteArray r;
        r.append(char(0x03)).append(char(0x03)).append(char(0x04));
        r.append('\0').append(static_cast<char>(options_.signalDb & 0xFF));
        r.append(static_cast<char>((options_.batteryMv >> 8) & 0xFF))
            .append(static_cast<char>(options_.batteryMv & 0xFF));
        const uint16_t crc = link::ModbusCRC(r);
        r.append(static_cast<char>(crc & 0xFF)).append(static_cast<char>(crc >> 8));
        spoil(r);
        reply = r;
        return sizeof kSignalRequest;
    }
    for (int i = 0; i < std::min(have, 5); ++i)
        if (At(b, i) != kLead[i])
            return -1;
    // Bytes 8-15 name the request; a logger's packet never carries these there.
    auto kind = [&](const uint8_t* pattern) {
        for (int i = 8; i < std::min(have, 16); ++i)
            if (At(b, i) != pattern[i - 8])
                return false;
        return true;
    };
    const bool set = kind(kSetTimes);
    const bool getTimes = kind(kGetTimes);
    const bool getSIM = kind(kGetSIM);
    if (!set && !getTimes && !getSIM)
        return -1;
    if (have < 16)
        return 0;
    // A set request carries four data bytes, so it takes 22 bytes; the other requests take 18.
    const int size = set ? kModemRequestHead + 4 + 2 : kModemRequestHead + 2;
    if (have < size)
        return 0;
    const QByteArray request = b.left(size);
    // The CRC covers everything but the last two bytes, which hold it low byte first. A mismatch
    // uses up the request with an empty reply.
    if (link::CalculateCRC(request.constData(), size - 2) !=
        (At(request, size - 2) | (At(request, size - 1) << 8)))
        return size;
    const int id = At(request, 5);
    if (set) {
        // Wake and sleep times arrive high byte first and are answered the same way.
        wake_ = static_cast<uint16_t>((At(request, 16) << 8) | At(request, 17));
        sleep_ = static_cast<uint16_t>((At(request, 18) << 8) | At(request, 19));
        reply = replyPacket(id, request, {});
    } else if (getSIM) {
        // The SIM text is cut or zero-padded to exactly kCellSIMCharacters bytes.
        QByteArray sim = options_.sim.toLatin1().left(link::kCellSIMCharacters);
        sim.append(QByteArray(link::kCellSIMCharacters - sim.size(), '\0'));
        reply = replyPacket(id, request, sim);
    } else {
        QByteArray times;
        times.append(static_cast<char>(wake_ >> 8)).append(static_cast<char>(wake_ & 0xFF));
        times.append(static_cast<char>(sleep_ >> 8)).append(static_cast<char>(sleep_ & 0xFF));
        reply = replyPacket(id, request, times);
    }
    spoil(reply);
    return size;
}

} // namespace tarvik::sim
