#include "PacketRelay.h"

namespace tarvik::sim {

PacketRelay::PacketRelay(quint16 port, QObject* parent) : LoopbackTransport(port, parent) {
    quietTimer_.setSingleShot(true);
    quietTimer_.setInterval(kQuietMs);
    maxWaitTimer_.setSingleShot(true);
    maxWaitTimer_.setInterval(kMaxWaitMs);
    connect(&quietTimer_, &QTimer::timeout, this, &PacketRelay::finish);
    connect(&maxWaitTimer_, &QTimer::timeout, this, &PacketRelay::finish);
}

void PacketRelay::adopt(QTcpSocket* socket) {
    inbox_.clear();
    queue_.clear();
    active_.reset(); // an answer for the previous client must not reach the new one
    quietTimer_.stop();
    maxWaitTimer_.stop();
    connect(socket, &QTcpSocket::readyRead, this, &PacketRelay::onReadyRead);
}

void PacketRelay::onReadyRead() {
    if (!client_)
        return;
    inbox_.append(client_->readAll());
    for (;;) {
        if (modem_) {
            QByteArray reply;
            const int taken = modem_->take(inbox_, reply);
            if (taken == 0)
                break;
            if (taken > 0) {
                inbox_.remove(0, taken);
                if (!reply.isEmpty() && client_)
                    client_->write(reply);
                continue;
            }
        }
        link::ParsedRequest request;
        const int used = link::ParseRequestPacket(inbox_, request);
        if (used == 0)
            break;
        if (used < 0) {
            inbox_.remove(0, 1); // not a request here: look for the next one
            continue;
        }
        inbox_.remove(0, used);
        queue_.push_back(request);
    }
    startNext();
}

void PacketRelay::startNext() {
    if (active_ || queue_.empty())
        return;
    active_ = queue_.front();
    queue_.pop_front();
    collected_.clear();
    maxWaitTimer_.start();
    emit received(active_->command);
}

void PacketRelay::send(const QByteArray& bytes) {
    if (!active_)
        return; // unsolicited logger output is not relayed
    collected_.append(bytes);
    // A reply shorter than announced (a second-generation logger sends no trailing star, a '?' is one
    // byte) is relayed once the line has been quiet a little longer.
    quietTimer_.start(collected_.size() >= active_->expectedReturnSize ? kQuietMs : kShortReplyQuietMs);
}

void PacketRelay::finish() {
    quietTimer_.stop();
    maxWaitTimer_.stop();
    if (!active_)
        return;
    // A relay that heard nothing from the logger has nothing to relay.
    if (!collected_.isEmpty() && client_ && client_->state() == QAbstractSocket::ConnectedState)
        client_->write(link::MakeReplyPacket(active_->packetId, collected_));
    active_.reset();
    collected_.clear();
    startNext();
}

} // namespace tarvik::sim
