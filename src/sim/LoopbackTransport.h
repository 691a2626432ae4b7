#pragma once
// A transport that listens on the loopback interface and serves one client at a time: a new connection
// replaces the previous one, as a serial-to-network converter or a relay would.

#include "HostTransport.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace tarvik::sim {

class LoopbackTransport : public HostTransport {
    Q_OBJECT
public:
    explicit LoopbackTransport(quint16 port, QObject* parent = nullptr);

    bool start(QString& error) override;
    QString announcement() const override;
    quint16 port() const { return server_.serverPort(); }

protected:
    // Called for each new client once the previous one is gone; connects the client's signals.
    virtual void adopt(QTcpSocket* socket) = 0;

    QPointer<QTcpSocket> client_;

private:
    void onNewConnection();

    quint16 requestedPort_;
    QTcpServer server_;
};

} // namespace tarvik::sim
