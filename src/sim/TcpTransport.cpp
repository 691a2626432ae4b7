#include "TcpTransport.h"

namespace tarvik::sim {

TcpTransport::TcpTransport(quint16 port, QObject* parent) : HostTransport(parent), requestedPort_(port) {
    connect(&server_, &QTcpServer::newConnection, this, &TcpTransport::onNewConnection);
}

bool TcpTransport::start(QString& error) {
    if (!server_.listen(QHostAddress::LocalHost, requestedPort_)) {
        error = QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(requestedPort_).arg(server_.errorString());
        return false;
    }
    return true;
}

QString TcpTransport::announcement() const { return QStringLiteral("LISTEN 127.0.0.1:%1").arg(server_.serverPort()); }

void TcpTransport::onNewConnection() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        if (client_) {
            client_->disconnect(this);
            client_->abort();
            client_->deleteLater();
        }
        client_ = socket;
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { emit received(socket->readAll()); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void TcpTransport::send(const QByteArray& bytes) {
    if (client_ && client_->state() == QAbstractSocket::ConnectedState) client_->write(bytes);
}

}  // namespace tarvik::sim
