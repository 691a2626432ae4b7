/*
 * Stands between the host and the simulated logger as a dial-up modem. In command mode, fromHost
 * echoes bytes when echo is on, gathers them into lines ended by a carriage return and hands each
 * non-empty line to command(); result() wraps every answer in CRLF pairs. A dial sets connected_
 * and online_. From then on, fromHost passes host bytes to toLogger and fromLogger passes logger
 * bytes to toHost. The exception is a '+++' framed by kGuardMs of quiet, which is held in plus_
 * until escapeTimer_ calls escapeGuardPassed(). The escape clears only online_, so ATO can resume
 * the call and ATH ends it.
 */
#include "HayesModem.h"

namespace tarvik::sim {

HayesModem::HayesModem(QObject* parent) : QObject(parent) {
    sinceHost_.start();
    escapeTimer_.setSingleShot(true);
    connect(&escapeTimer_, &QTimer::timeout, this, &HayesModem::escapeGuardPassed);
}

void HayesModem::result(const char* text) { emit toHost(QByteArray("\r\n") + text + "\r\n"); }

void HayesModem::fromHost(const QByteArray& bytes) {
    // The gap is read before the restart, so it measures the silence since the previous host
    // bytes, not since this call.
    const bool quietBefore = sinceHost_.elapsed() >= kGuardMs;
    sinceHost_.restart();
    if (online_) {
        // "+++" alone between two quiet spells is the escape; anything else is data for the logger.
        if ((quietBefore || !plus_.isEmpty()) && bytes.count('+') == bytes.size() && plus_.size() + bytes.size() <= 3) {
            plus_ += bytes;
            if (plus_.size() == 3) escapeTimer_.start(kGuardMs);
            return;
        }
        // Any other byte cancels a pending escape, and the '+' bytes held so far are sent ahead of
        // it so no data is lost.
        escapeTimer_.stop();
        emit toLogger(plus_ + bytes);
        plus_.clear();
        return;
    }
    if (echo_) emit toHost(bytes);
    line_ += bytes;
    qsizetype cr;
    while ((cr = line_.indexOf('\r')) >= 0) {
        const QByteArray cmd = line_.left(cr).trimmed().toUpper();
        line_.remove(0, cr + 1);
        // A line feed right after the carriage return is dropped, so hosts that end lines with
        // CRLF do not leave a stray '\n' at the start of the next command.
        if (line_.startsWith('\n')) line_.remove(0, 1);
        if (!cmd.isEmpty()) command(cmd);
    }
    // Without this bound, bytes that never contain a carriage return would grow line_ without
    // limit.
    if (line_.size() > 256) line_.clear();  // noise without a line end
}

void HayesModem::escapeGuardPassed() {
    plus_.clear();
    online_ = false;
    result("OK");
}

void HayesModem::command(const QByteArray& cmd) {
    if (!cmd.startsWith("AT")) {
        result("ERROR");
        return;
    }
    const QByteArray body = cmd.mid(2);
    // Any body starting with 'D' dials, and no number is checked; the DT and DP tests are already
    // covered by the plain D test.
    if (body.startsWith("DT") || body.startsWith("DP") || body.startsWith("D")) {
        connected_ = true;
        online_ = true;
        result("CONNECT 9600");
        return;
    }
    if (body == "H" || body == "H0") {
        connected_ = false;
        online_ = false;
        result("OK");
        return;
    }
    if (body == "O" || body == "O0") {
        if (!connected_) {
            result("NO CARRIER");
            return;
        }
        online_ = true;
        result("CONNECT 9600");
        return;
    }
    // E0 or E1 may appear anywhere in the body, so "ATE0V1" turns echo off. Any other AT command
    // that reaches here just answers OK.
    if (body.contains("E0")) echo_ = false;
    if (body.contains("E1")) echo_ = true;
    result("OK");
}

void HayesModem::fromLogger(const QByteArray& bytes) {
    // Only a call carries the logger's bytes to the host.
    if (online_) emit toHost(bytes);
}

} // namespace tarvik::sim
