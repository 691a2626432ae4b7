#pragma once
// A TCP connection presented as a byte port (socket and packet-relay connections).

#include "platform/BytePort.h"

#include <QTcpSocket>

#include <memory>

namespace tarvik::platform {

class TcpPort final : public BytePort {
public:
    TcpPort(QString host, quint16 port, int connectTimeoutMs = 10000);
    ~TcpPort() override;

    QString Name() const override { return QString("%1:%2").arg(host_).arg(port_); }
    PortOpenStatus Open(QString* message) override;
    bool IsOpen() const override;
    void Close() override;
    bool Write(const QByteArray& data) override;
    QByteArray ReadAvailable() override;
    qint64 BytesAvailable() override;
    bool WaitForData(int timeoutMs) override;
    void FlushInput() override;
    // The relay is told the logger's line speed in each packet; the socket itself has none.
    int BaudRate() const override { return baud_; }
    void SetBaudRate(int baud) override { baud_ = baud; }
    bool IsAlive() const override;

private:
    QString host_;
    quint16 port_;
    int connectTimeoutMs_;
    int baud_ = 4800;
    std::unique_ptr<QTcpSocket> socket_;
};

}  // namespace tarvik::platform
