/*
 * Frames host bytes into commands and passes each complete, parity-checked command to its
 * registered handler. receive() takes the bytes one at a time: it forgets a partial command after
 * a long gap, skips the rest of a rejected burst, and asks the command's length function how many
 * bytes complete it. dispatch() checks the XOR parity, consults the fate hook and the observer,
 * and then runs the handler, replies '?', or does nothing. Replies go out through reply() to the
 * sink, if one is set.
 */
#include "SimLogger.h"

#include "link/KanoRecords.h"

namespace tarvik::sim {

SimLogger::SimLogger(const SimClock& clock) : clock_(clock) {}

SimLogger::~SimLogger() = default;

void SimLogger::addCommand(uint8_t code, int fixedLength, Handler handler) {
    addCommand(code, [fixedLength](const QByteArray&) { return fixedLength; }, std::move(handler));
}

void SimLogger::addCommand(uint8_t code, LengthFn length, Handler handler) {
    // Registering the same code again replaces the earlier command.
    commands_[code] = Command{std::move(length), std::move(handler)};
}

void SimLogger::reply(const QByteArray& bytes) {
    if (replySink_) replySink_(bytes);
}

void SimLogger::replyRecord(const QByteArray& record) {
    QByteArray r = record;
    // The XOR parity of the record's own bytes becomes its last byte.
    r.append(static_cast<char>(link::XorParity(reinterpret_cast<const uint8_t*>(record.constData()),
                                               static_cast<std::size_t>(record.size()))));
    reply(r);
}

void SimLogger::rejectBurst() {
    pending_.clear();
    // Dropping the partial command and skipping bytes until a gap longer than kBurstGapMs keeps
    // the tail of a bad command from being read as new commands.
    skippingBurst_ = true;
    reply(QByteArray(1, kSendAgain));
}

void SimLogger::receive(const QByteArray& bytes) {
    for (const char c : bytes) {
        const auto b = static_cast<uint8_t>(c);
        const int64_t now = clock_.monotonicMs();
        const int64_t gap = now - lastByteMs_;
        lastByteMs_ = now;
        // The timeout check comes before the burst check, so a pause longer than kCommandTimeoutMs
        // throws away a half-received command even while a burst is being skipped.
        if (!pending_.isEmpty() && gap > kCommandTimeoutMs) pending_.clear();
        if (skippingBurst_) {
            if (gap <= kBurstGapMs) continue;
            skippingBurst_ = false;
        }
        if (pending_.isEmpty()) {
            if (commands_.count(b) == 0) {
                // An unsupported command byte is refused; anything else is noise between commands.
                if (IsCommandByte(b)) rejectBurst();
                continue;
            }
        }
        pending_.append(c);
        const Command& command = commands_.at(static_cast<uint8_t>(pending_[0]));
        // The length function sees the bytes received so far; it returns 0 while it cannot tell
        // yet, and the command is dispatched as soon as pending_ reaches the returned length.
        const int length = command.length(pending_);
        if (length < 0) {
            rejectBurst();
            continue;
        }
        if (length == 0 || pending_.size() < length) continue;
        dispatch(command);
    }
}

void SimLogger::dispatch(const Command& command) {
    const QByteArray cmd = pending_;
    pending_.clear();
    const auto* data = reinterpret_cast<const uint8_t*>(cmd.constData());
    const std::size_t n = static_cast<std::size_t>(cmd.size());
    // The last byte must equal the XOR of all the bytes before it; on a mismatch the observer sees
    // AskAgain and '?' is sent without the fate hook being asked.
    if (link::XorParity(data, n - 1) != data[n - 1]) {
        if (observer_) observer_(cmd, CommandFate::AskAgain);
        reply(QByteArray(1, kSendAgain));
        return;
    }
    const CommandFate fate = fateHook_ ? fateHook_(cmd) : CommandFate::Execute;
    if (observer_) observer_(cmd, fate);
    switch (fate) {
    case CommandFate::Execute: command.handler(cmd); break;
    case CommandFate::AskAgain: reply(QByteArray(1, kSendAgain)); break;
    case CommandFate::Lose: break;
    }
}

}  // namespace tarvik::sim
