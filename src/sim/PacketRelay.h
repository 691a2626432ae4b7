#pragma once
// The packet relay in front of a logger: takes CRC-checked request packets over TCP, hands each command
// to the logger's line, collects the logger's answer and returns it in a reply packet.

#include "CellModem.h"
#include "LoopbackTransport.h"

#include "link/Packets.h"

#include <QTimer>

#include <deque>
#include <optional>

namespace tarvik::sim {

class PacketRelay : public LoopbackTransport {
    Q_OBJECT
public:
    // An answer is complete once it holds the expected size and the line stays quiet this long ...
    static constexpr int kQuietMs = 10;
    static constexpr int kShortReplyQuietMs = 40;
    // ... or when this much time has passed since the command went out.
    static constexpr int kMaxWaitMs = 2000;

    explicit PacketRelay(quint16 port, QObject* parent = nullptr);
    // The cell modem that answers its own requests in front of the relay (none: those bytes are noise).
    void setCellModem(CellModem* modem) { modem_ = modem; }

    // The relay only listens to the logger while a request is open.
    bool listening() const override { return false; }

public slots:
    void send(const QByteArray& bytes) override;

protected:
    void adopt(QTcpSocket* socket) override;

private:
    void onReadyRead();
    void startNext();
    void finish();

    QByteArray inbox_;
    std::deque<link::ParsedRequest> queue_;
    std::optional<link::ParsedRequest> active_;
    QByteArray collected_;
    QTimer quietTimer_;
    QTimer maxWaitTimer_;
    CellModem* modem_ = nullptr;
};

} // namespace tarvik::sim
