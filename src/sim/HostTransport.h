#pragma once
// How a host reaches the simulated logger's line: a pseudo-terminal, a raw TCP socket or a packet relay.

#include <QByteArray>
#include <QObject>
#include <QString>

namespace tarvik::sim {

class HostTransport : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Opens the transport; on failure says why in `error`.
    virtual bool start(QString& error) = 0;
    // The first line the simulator prints: "PTY /dev/pts/N" or "LISTEN 127.0.0.1:PORT".
    virtual QString announcement() const = 0;
    // Whether a ready '*' sent now would reach someone.
    virtual bool listening() const = 0;

public slots:
    // Bytes from the logger's side of the line to the host.
    virtual void send(const QByteArray& bytes) = 0;

signals:
    // Bytes from the host for the logger.
    void received(const QByteArray& bytes);
};

}  // namespace tarvik::sim
