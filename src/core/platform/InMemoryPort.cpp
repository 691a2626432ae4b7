/*
 * Provides two BytePort ends joined by two shared channels, each a buffer guarded by a mutex with
 * a condition variable. Write records the block and then either hands it straight to the peer's
 * receive handler or appends it to the outgoing channel and wakes any waiting reader. The reading
 * calls take bytes from the incoming channel.
 */
#include "platform/InMemoryPort.h"

#include <chrono>

namespace tarvik::platform {

InMemoryPort::InMemoryPort(QString name, std::shared_ptr<Channel> in, std::shared_ptr<Channel> out)
    : name_(std::move(name)), in_(std::move(in)), out_(std::move(out)) {}

std::pair<std::unique_ptr<InMemoryPort>, std::unique_ptr<InMemoryPort>> InMemoryPort::CreatePair() {
    auto ab = std::make_shared<Channel>();
    auto ba = std::make_shared<Channel>();
    // a reads the ba channel and writes ab, and b does the reverse. The peer pointers do not own
    // anything.
    std::unique_ptr<InMemoryPort> a(new InMemoryPort("memory:a", ba, ab));
    std::unique_ptr<InMemoryPort> b(new InMemoryPort("memory:b", ab, ba));
    a->peer_ = b.get();
    b->peer_ = a.get();
    return {std::move(a), std::move(b)};
}

PortOpenStatus InMemoryPort::Open(QString* message) {
    // busy_ stays set until SetBusy(false), so every Open fails meanwhile. Ports start open, so
    // Open matters only after Close.
    if (busy_) {
        if (message) *message = QString("The port %1 is busy: another program holds it open.").arg(name_);
        return PortOpenStatus::AlreadyOpen;
    }
    open_ = true;
    return PortOpenStatus::Ok;
}

bool InMemoryPort::Write(const QByteArray& data) {
    {
        std::lock_guard lock(writtenMutex_);
        written_.push_back(data);
    }
    // With a handler set, the block bypasses the channel, so the peer's ReadAvailable never sees
    // it, and the handler runs on the writer's thread. Write returns true in every case.
    if (peer_ && peer_->onReceive_) {
        peer_->onReceive_(data);
        return true;
    }
    {
        std::lock_guard lock(out_->mutex);
        out_->data.append(data);
    }
    out_->cv.notify_all();
    return true;
}

QByteArray InMemoryPort::ReadAvailable() {
    std::lock_guard lock(in_->mutex);
    QByteArray d;
    // Swapping under the lock empties the channel in one step, so no byte is read twice or lost
    // between a copy and a clear.
    d.swap(in_->data);
    return d;
}

qint64 InMemoryPort::BytesAvailable() {
    std::lock_guard lock(in_->mutex);
    return in_->data.size();
}

bool InMemoryPort::WaitForData(int timeoutMs) {
    std::unique_lock lock(in_->mutex);
    // Returns true at once if data is already waiting. The predicate ignores spurious wake-ups,
    // and false means the time ran out with nothing received.
    return in_->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !in_->data.isEmpty(); });
}

void InMemoryPort::FlushInput() {
    std::lock_guard lock(in_->mutex);
    in_->data.clear();
}

void InMemoryPort::SetOnReceive(std::function<void(const QByteArray&)> handler) { onReceive_ = std::move(handler); }

std::vector<QByteArray> InMemoryPort::Written() const {
    // Returns a copy taken under the lock, so a test can read it while another thread is writing.
    std::lock_guard lock(writtenMutex_);
    return written_;
}

}  // namespace tarvik::platform
