#pragma once
// Raw logger bytes over TCP on the loopback interface, as a serial-to-network converter offers them.

#include "LoopbackTransport.h"

namespace tarvik::sim {

class TcpTransport : public LoopbackTransport {
    Q_OBJECT
public:
    using LoopbackTransport::LoopbackTransport;

    bool listening() const override { return client_ != nullptr; }

public slots:
    void send(const QByteArray& bytes) override;

protected:
    void adopt(QTcpSocket* socket) override;
};

} // namespace tarvik::sim
