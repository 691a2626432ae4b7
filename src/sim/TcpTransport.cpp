/*
 * Emits each adopted socket's bytes as received; send writes to client_ only while it is connected
 * and drops the bytes otherwise.
 */
#include "TcpTransport.h"

namespace tarvik::sim {

void TcpTransport::adopt(QTcpSocket* socket) {
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { emit received(socket->readAll()); });
}

void TcpTransport::send(const QByteArray& bytes) {
    if (client_ && client_->state() == QAbstractSocket::ConnectedState)
        client_->write(bytes);
}

} // namespace tarvik::sim
