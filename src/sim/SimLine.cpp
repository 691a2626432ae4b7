/*
 * Stands between a host transport and a SimLogger and adds line timing and faults. fromHost()
 * gives the host's bytes to the logger at once but records in inFreeNs_ when they would have
 * finished crossing the line. The logger's reply returns through onReply(), which shapes it with
 * the FaultInjector and queues it for no earlier than that moment plus the configured delay.
 * queueOut() and pump() release the queued chunks byte by byte through toHost(), and schedule()
 * arms the wake timer for the next byte that falls due. A fate hook on the logger loses commands
 * after set counts of memory reads or readings updates, and a periodic tick sends a ready star
 * when the line is idle.
 */
#include "SimLine.h"

#include <algorithm>

namespace tarvik::sim {

namespace {
constexpr int64_t kNsPerMs = 1'000'000;
// Paced bytes leave in small batches rather than one wake-up per byte at high speeds.
constexpr int64_t kMinWakeNs = 200'000;
} // namespace

SimLine::SimLine(SimLogger& logger, const SimClock& clock, const LineOptions& options, uint64_t seed,
                 QObject* parent)
    : QObject(parent), logger_(logger), clock_(clock), options_(options), faults_(options.faults, seed) {
    if (options_.baud > 0)
        byteNs_ = 11LL * 1'000'000'000LL / options_.baud;
    logger_.setFateHook([this](const QByteArray& command) {
        // A logger that stops answering part way through a download.
        if (options_.silentAfterMemoryReads > 0) {
            // Once the count is reached, every later command is lost, or only the next
            // silentCommands of them. For example, with 3 reads and 2 commands, the two commands
            // after the third read get no answer, and answers resume after that; commandsLost_ is
            // shared by both triggers.
            if (memoryReads_ >= options_.silentAfterMemoryReads &&
                (options_.silentCommands == 0 || commandsLost_ < options_.silentCommands)) {
                ++commandsLost_;
                return CommandFate::Lose;
            }
            if (!command.isEmpty() && static_cast<uint8_t>(command[0]) == kReadMemoryCommand)
                ++memoryReads_;
        }
        if (options_.silentAfterUpdates > 0) {
            if (updates_ >= options_.silentAfterUpdates &&
                (options_.silentCommands == 0 || commandsLost_ < options_.silentCommands)) {
                ++commandsLost_;
                return CommandFate::Lose;
            }
            if (!command.isEmpty() && static_cast<uint8_t>(command[0]) == kUpdateReadingsCommand)
                ++updates_;
        }
        // A command that survives these counts still goes to the seeded FaultInjector, which
        // decides among executing, asking again and losing it.
        return faults_.fateOf(command);
    });
    logger_.setReplySink([this](const QByteArray& reply) { onReply(reply); });

    connect(&pumpTimer_, &WakeTimer::timeout, this, &SimLine::pump);

    // With a zero interval or a silent logger the timer is never started; each tick also checks on
    // its own that the line is idle.
    if (options_.readyStarIntervalMs > 0 && !options_.silent) {
        readyTimer_.setInterval(options_.readyStarIntervalMs);
        connect(&readyTimer_, &QTimer::timeout, this, &SimLine::readyTick);
        readyTimer_.start();
    }
}

void SimLine::fromHost(const QByteArray& bytes) {
    if (options_.silent || bytes.isEmpty())
        return;
    lastTrafficMs_ = clock_.monotonicMs();
    // The logger reads the bytes at once, but its answer waits until they would have crossed the line.
    const int64_t start = std::max(clock_.monotonicNs(), inFreeNs_);
    inFreeNs_ = start + byteNs_ * bytes.size();
    logger_.receive(bytes);
}

void SimLine::onReply(const QByteArray& reply) {
    const QByteArray wire = faults_.shapeReply(reply);
    emit replyShaped(reply, wire);
    lastTrafficMs_ = clock_.monotonicMs();
    // A reply can begin only after the command has crossed the line; without pacing inFreeNs_ does
    // not run ahead of the clock, so only delayMs separates command and reply.
    const int64_t commandEnd = std::max(clock_.monotonicNs(), inFreeNs_);
    queueOut(wire, commandEnd + options_.delayMs * kNsPerMs);
}

void SimLine::queueOut(const QByteArray& wire, int64_t earliestNs) {
    if (wire.isEmpty())
        return;
    // Without pacing, with nothing queued and nothing to wait for, the bytes go out immediately;
    // otherwise they are queued so that they stay in order behind earlier chunks.
    if (byteNs_ == 0 && outbound_.empty() && earliestNs <= clock_.monotonicNs()) {
        emit toHost(wire);
        return;
    }
    // dueNs is one byte time after the line becomes free, when the first byte has fully arrived;
    // outFreeNs_ moves on by the length of the whole chunk.
    const int64_t start = std::max(earliestNs, outFreeNs_);
    outbound_.push_back({wire, start + byteNs_});
    outFreeNs_ = start + byteNs_ * wire.size();
    schedule();
}

void SimLine::pump() {
    while (!outbound_.empty()) {
        const int64_t now = clock_.monotonicNs();
        Chunk& c = outbound_.front();
        if (c.dueNs > now)
            break;
        qsizetype n = c.bytes.size();
        // Releases every byte already due: if dueNs was 3 ms ago at 1 ms per byte, (3 / 1) + 1 = 4
        // bytes go out now and dueNs of the remainder moves 4 byte times later. Without pacing,
        // the whole chunk goes out.
        if (byteNs_ > 0)
            n = std::min<qsizetype>(n, static_cast<qsizetype>((now - c.dueNs) / byteNs_ + 1));
        const QByteArray due = c.bytes.left(n);
        if (n == c.bytes.size()) {
            outbound_.pop_front();
        } else {
            c.bytes.remove(0, n);
            c.dueNs += byteNs_ * n;
        }
        emit toHost(due);
    }
    schedule();
}

void SimLine::schedule() {
    if (outbound_.empty()) {
        pumpTimer_.stop();
        return;
    }
    const int64_t waitNs = outbound_.front().dueNs - clock_.monotonicNs();
    // A chunk that is already due wakes the timer at once; a future one wakes it no sooner than
    // kMinWakeNs, so fast lines release several bytes per wake-up.
    pumpTimer_.startNs(waitNs <= 0 ? 0 : std::max(waitNs, kMinWakeNs));
}

void SimLine::readyTick() {
    const int64_t now = clock_.monotonicMs();
    // Idle means nothing queued outward, no partial command in the logger, and no traffic for a
    // full interval; a probe, when set, must also report a reader.
    const bool idle =
        outbound_.empty() && !logger_.midCommand() && now - lastTrafficMs_ >= options_.readyStarIntervalMs;
    if (!idle || (listenerProbe_ && !listenerProbe_()))
        return;
    queueOut(QByteArray(1, SimLogger::kReady), clock_.monotonicNs());
}

} // namespace tarvik::sim
