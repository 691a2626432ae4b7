#include "SimLine.h"

#include <algorithm>

namespace tarvik::sim {

namespace {
constexpr int64_t kNsPerMs = 1'000'000;
// Timers tick in whole milliseconds; bytes due within half a tick go out now, so the pacing is right to
// within half a millisecond instead of always running up to a whole one late.
constexpr int64_t kSlackNs = kNsPerMs / 2;
}

SimLine::SimLine(SimLogger& logger, const SimClock& clock, const LineOptions& options, uint64_t seed,
                 QObject* parent)
    : QObject(parent), logger_(logger), clock_(clock), options_(options), faults_(options.faults, seed) {
    if (options_.baud > 0) byteNs_ = 11LL * 1'000'000'000LL / options_.baud;
    logger_.setFateHook([this](const QByteArray& command) { return faults_.fateOf(command); });
    logger_.setReplySink([this](const QByteArray& reply) { onReply(reply); });

    pumpTimer_.setSingleShot(true);
    pumpTimer_.setTimerType(Qt::PreciseTimer);
    connect(&pumpTimer_, &QTimer::timeout, this, &SimLine::pump);

    if (options_.readyStarIntervalMs > 0 && !options_.silent) {
        readyTimer_.setInterval(options_.readyStarIntervalMs);
        connect(&readyTimer_, &QTimer::timeout, this, &SimLine::readyTick);
        readyTimer_.start();
    }
}

void SimLine::fromHost(const QByteArray& bytes) {
    if (options_.silent || bytes.isEmpty()) return;
    lastTrafficMs_ = clock_.monotonicMs();
    if (byteNs_ == 0 && inbound_.empty()) {
        logger_.receive(bytes);
        return;
    }
    const int64_t start = std::max(clock_.monotonicNs(), inFreeNs_);
    inbound_.push_back({bytes, start + byteNs_});
    inFreeNs_ = start + byteNs_ * bytes.size();
    pump();
}

void SimLine::onReply(const QByteArray& reply) {
    const QByteArray wire = faults_.shapeReply(reply);
    emit replyShaped(reply, wire);
    lastTrafficMs_ = clock_.monotonicMs();
    queueOut(wire, clock_.monotonicNs() + options_.delayMs * kNsPerMs);
}

void SimLine::queueOut(const QByteArray& wire, int64_t earliestNs) {
    if (wire.isEmpty()) return;
    if (byteNs_ == 0 && outbound_.empty() && earliestNs <= clock_.monotonicNs()) {
        emit toHost(wire);
        return;
    }
    const int64_t start = std::max(earliestNs, outFreeNs_);
    outbound_.push_back({wire, start + byteNs_});
    outFreeNs_ = start + byteNs_ * wire.size();
    schedule();
}

void SimLine::pump() {
    // Takes the bytes of the front chunk that are due by `now`.
    auto take = [this](std::deque<Chunk>& queue, int64_t now) -> QByteArray {
        Chunk& c = queue.front();
        qsizetype n = c.bytes.size();
        if (byteNs_ > 0) n = std::min<qsizetype>(n, static_cast<qsizetype>((now - c.dueNs) / byteNs_ + 1));
        QByteArray due = c.bytes.left(n);
        if (n == c.bytes.size()) {
            queue.pop_front();
        } else {
            c.bytes.remove(0, n);
            c.dueNs += byteNs_ * n;
        }
        return due;
    };
    bool progressed = true;
    while (progressed) {
        progressed = false;
        const int64_t now = clock_.monotonicNs() + kSlackNs;
        if (!inbound_.empty() && inbound_.front().dueNs <= now) {
            logger_.receive(take(inbound_, now));
            progressed = true;
        }
        if (!outbound_.empty() && outbound_.front().dueNs <= now) {
            emit toHost(take(outbound_, now));
            progressed = true;
        }
    }
    schedule();
}

void SimLine::schedule() {
    int64_t next = -1;
    if (!inbound_.empty()) next = inbound_.front().dueNs;
    if (!outbound_.empty()) next = next < 0 ? outbound_.front().dueNs : std::min(next, outbound_.front().dueNs);
    if (next < 0) {
        pumpTimer_.stop();
        return;
    }
    const int64_t waitNs = std::max<int64_t>(0, next - clock_.monotonicNs() - kSlackNs);
    pumpTimer_.start(static_cast<int>((waitNs + kNsPerMs - 1) / kNsPerMs));
}

void SimLine::readyTick() {
    const int64_t now = clock_.monotonicMs();
    const bool idle = inbound_.empty() && outbound_.empty() && !logger_.midCommand() &&
                      now - lastTrafficMs_ >= options_.readyStarIntervalMs;
    if (!idle || (listenerProbe_ && !listenerProbe_())) return;
    queueOut(QByteArray(1, SimLogger::kReady), clock_.monotonicNs());
}

}  // namespace tarvik::sim
