#pragma once
// The cellular modem accessory in front of the packet relay: it keeps its wake and sleep times, its SIM and
// its signal strength and battery voltage, and answers the modem's own requests and the Modbus signal
// request. Replies can be sent with a broken CRC a given number of times (a garbled line).

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace tarvik::sim {

struct CellModemOptions {
    QString sim = QStringLiteral("89014103211118510720");
    int signalDb = 85; // reported as -85 dB
    int batteryMv = 4200;
    int badCrcReplies = 0; // the first this many replies carry a wrong CRC
};

class CellModem {
public:
    explicit CellModem(const CellModemOptions& options);

    // Looks at the front of `buffer`: 0 when more bytes are needed to tell, -1 when it is not a modem
    // request, else the bytes the request used (a request with a bad CRC is used up without a reply).
    int take(const QByteArray& buffer, QByteArray& reply);

    uint16_t wake() const { return wake_; }
    uint16_t sleep() const { return sleep_; }

private:
    QByteArray replyPacket(int id, const QByteArray& request, const QByteArray& data);
    void spoil(QByteArray& reply);

    CellModemOptions options_;
    uint16_t wake_ = 21600 / 2;  // 06:00
    uint16_t sleep_ = 64800 / 2; // 18:00
};

} // namespace tarvik::sim
