/*
 * Stands between the host and the logger as a sleeping radio. While asleep, fromHost collects
 * bytes in pending_, looks for "%%%" to enter command mode, and then cuts carriage-return-ended
 * lines for command(). Only ATCN wakes the radio. After that, host bytes go straight to toLogger
 * and fromLogger bytes to toHost, and before it logger bytes are dropped.
 */
#include "MaxStreamRadio.h"

namespace tarvik::sim {

MaxStreamRadio::MaxStreamRadio(QObject* parent) : QObject(parent) {}

void MaxStreamRadio::fromHost(const QByteArray& bytes) {
    if (awake_) {
        emit toLogger(bytes);
        return;
    }
    // Example: "%%" at the end of one chunk and "%" at the start of the next are still found,
    // because the trimmed buffer keeps those two bytes.
    pending_.append(bytes);
    if (!commandMode_) {
        const qsizetype at = pending_.indexOf("%%%");
        if (at < 0) {
            // Only the tail can still begin the sequence.
            pending_ = pending_.right(2);
            return;
        }
        // Everything up to and including "%%%" is dropped; what follows in the same chunk may
        // already hold commands.
        pending_.remove(0, at + 3);
        commandMode_ = true;
        emit toHost("OK\r");
    }
    // The loop ends as soon as ATCN clears commandMode_. Because ATCN also clears pending_, bytes
    // after it in the same chunk are discarded, not passed to the logger.
    for (qsizetype end = pending_.indexOf('\r'); commandMode_ && end >= 0; end = pending_.indexOf('\r')) {
        const QByteArray line = pending_.left(end).trimmed();
        pending_.remove(0, end + 1);
        command(line);
    }
}

void MaxStreamRadio::command(const QByteArray& line) {
    // Blank lines, such as a stray line feed after the carriage return, get no reply.
    if (line.isEmpty())
        return;
    const QByteArray upper = line.toUpper();
    if (upper == "ATFH") {
        emit toHost("OK\r");
    } else if (upper == "ATCN") {
        emit toHost("OK\r");
        commandMode_ = false;
        awake_ = true;
        pending_.clear();
    } else {
        emit toHost("ERROR\r");
    }
}

void MaxStreamRadio::fromLogger(const QByteArray& bytes) {
    // Asleep, the radio carries nothing from the logger.
    if (awake_)
        emit toHost(bytes);
}

} // namespace tarvik::sim
