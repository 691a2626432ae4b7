/*
 * Serves the host over a loopback TCP listener and leaves wiring each socket to the subclass
 * through adopt(). start() listens on the requested port; announcement() and port() report the
 * port actually bound, which is how a chosen port of 0 becomes visible. Each accepted connection
 * replaces the previous client. client_ is a QPointer, so it turns null once a client that
 * disconnected on its own is deleted.
 */
#include "LoopbackTransport.h"

namespace tarvik::sim {

LoopbackTransport::LoopbackTransport(quint16 port, QObject* parent) : HostTransport(parent), requestedPort_(port) {
    connect(&server_, &QTcpServer::newConnection, this, &LoopbackTransport::onNewConnection);
}

bool LoopbackTransport::start(QString& error) {
    if (!server_.listen(QHostAddress::LocalHost, requestedPort_)) {
        error = QStringLiteral("cannot listen on 127.0.0.1:%1: %2")
                    .arg(requestedPort_)
                    .arg(server_.errorString());
        return false;
    }
    return true;
}

QString LoopbackTransport::announcement() const {
    return QStringLiteral("LISTEN 127.0.0.1:%1").arg(server_.serverPort());
}

void LoopbackTransport::onNewConnection() {
    // All pending connections are drained in one call, and only the last one ends up as client_.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        if (client_) {
            // The old client's connections to this transport are dropped before it is aborted, so
            // its final signals no longer reach this object.
            client_->disconnect(this);
            client_->abort();
            client_->deleteLater();
        }
        client_ = socket;
        // Low delay sends small replies, such as single prompts, at once instead of batching them.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        adopt(socket);
    }
}

} // namespace tarvik::sim
