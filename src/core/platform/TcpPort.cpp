/*
 * Presents a TCP client socket as a blocking byte port. Open connects within a time limit, writes
 * block until the socket has sent everything, and reads return what the socket has already
 * buffered. Every wait runs on the caller's thread through the socket's waitFor calls, so no event
 * loop is needed. The socket exists only between a successful Open and Close.
 */
#include "platform/TcpPort.h"

namespace tarvik::platform {

TcpPort::TcpPort(QString host, quint16 port, int connectTimeoutMs)
    : host_(std::move(host)), port_(port), connectTimeoutMs_(connectTimeoutMs) {}

TcpPort::~TcpPort() { Close(); }

PortOpenStatus TcpPort::Open(QString* message) {
    if (IsOpen()) return PortOpenStatus::Ok;
    socket_ = std::make_unique<QTcpSocket>();
    socket_->connectToHost(host_, port_);
    // Connecting blocks for up to connectTimeoutMs. A refused connection or a timeout gives
    // Failed, and only an unknown host maps to NotFound.
    if (!socket_->waitForConnected(connectTimeoutMs_)) {
        const auto err = socket_->error();
        if (message) {
            *message = QString("Could not connect to %1: %2").arg(Name(), socket_->errorString());
        }
        socket_.reset();
        return err == QAbstractSocket::HostNotFoundError ? PortOpenStatus::NotFound : PortOpenStatus::Failed;
    }
    // Turns off packet coalescing, so a request of a few bytes is sent at once rather than held
    // back for more data.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return PortOpenStatus::Ok;
}

bool TcpPort::IsOpen() const { return socket_ && socket_->state() == QAbstractSocket::ConnectedState; }

void TcpPort::Close() {
    if (!socket_) return;
    socket_->disconnectFromHost();
    // Waits up to one second, and only while a disconnect is still in progress, so that queued
    // data can leave before the socket is destroyed.
    if (socket_->state() != QAbstractSocket::UnconnectedState) socket_->waitForDisconnected(1000);
    socket_.reset();
}

bool TcpPort::Write(const QByteArray& data) {
    if (!IsOpen()) return false;
    // The socket buffers whatever it accepts. Any shorter count is treated as failure, and the
    // caller gets no partial length.
    if (socket_->write(data) != data.size()) return false;
    // A short request leaves in one system call; only what the socket did not take needs a wait.
    if (socket_->bytesToWrite() > 0) socket_->flush();
    // Each round waits up to 5 s. A connection that stalls longer fails the write, even though
    // part of the data may already be gone.
    while (socket_->bytesToWrite() > 0)
        if (!socket_->waitForBytesWritten(5000)) return false;
    return true;
}

// Needs no connected state, so bytes that arrived before the peer closed can still be collected.
QByteArray TcpPort::ReadAvailable() { return socket_ ? socket_->readAll() : QByteArray(); }

qint64 TcpPort::BytesAvailable() { return socket_ ? socket_->bytesAvailable() : 0; }

bool TcpPort::WaitForData(int timeoutMs) {
    if (!socket_) return false;
    if (socket_->bytesAvailable() > 0) return true;
    if (socket_->state() != QAbstractSocket::ConnectedState) return false;
    // Data already buffered counts as success even when the wait itself reports false.
    return socket_->waitForReadyRead(timeoutMs) || socket_->bytesAvailable() > 0;
}

void TcpPort::FlushInput() {
    // Discards only what the socket has already buffered. Bytes still in transit arrive later.
    if (socket_) socket_->readAll();
}

bool TcpPort::IsAlive() const { return IsOpen(); }

}  // namespace tarvik::platform
