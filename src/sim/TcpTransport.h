#pragma once
// Raw logger bytes over TCP on the loopback interface, as a serial-to-network converter offers them.
// One client at a time: a new connection replaces the previous one, as a converter would.

#include "HostTransport.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace tarvik::sim {

class TcpTransport : public HostTransport {
    Q_OBJECT
public:
    explicit TcpTransport(quint16 port, QObject* parent = nullptr);

    bool start(QString& error) override;
    QString announcement() const override;
    bool listening() const override { return client_ != nullptr; }
    quint16 port() const { return server_.serverPort(); }

public slots:
    void send(const QByteArray& bytes) override;

private:
    void onNewConnection();

    quint16 requestedPort_;
    QTcpServer server_;
    QPointer<QTcpSocket> client_;
};

}  // namespace tarvik::sim
