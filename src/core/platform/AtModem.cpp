/*
 * Drives a Hayes modem over a BytePort. Command, Dial and HangUp clear the line buffer and flush
 * input before writing, then hand over to WaitForResult. WaitForResult reads into buffer_ until a
 * final result line appears, the time limit passes or the cancel callback answers true. Bytes that
 * arrive after that line stay in buffer_ for TakeLeftover, which gives the start of the data
 * stream after CONNECT. During the call, TModemDataPort wraps the port and watches the incoming
 * data for "NO CARRIER".
 */
#include "platform/AtModem.h"

#include <QElapsedTimer>
#include <QThread>

namespace tarvik::platform {

QString DialResultText(TDialResult r) {
    switch (r) {
    case TDialResult::Connected: return "connected";
    case TDialResult::NoCarrier: return "NO CARRIER";
    case TDialResult::Busy: return "BUSY";
    case TDialResult::NoDialtone: return "NO DIALTONE";
    case TDialResult::NoAnswer: return "NO ANSWER";
    case TDialResult::Error: return "ERROR";
    case TDialResult::TimedOut: return "no answer from the modem";
    case TDialResult::Cancelled: return "cancelled";
    case TDialResult::PortFailed: return "the modem port failed";
    }
    // Reached only for a value outside the enum.
    return {};
}

bool TAtModem::IsSafeDialString(const QString& number) {
    // Blank numbers are refused. Every other character must be an ASCII digit or one of the listed
    // modifiers, so "0123,456" passes and "123;H" fails at ';'.
    if (number.trimmed().isEmpty()) return false;
    for (QChar c : number) {
        const char16_t u = c.unicode();
        if (u >= '0' && u <= '9') continue;
        if (QStringLiteral(" ,WwPpTt!@*#+-()").contains(c)) continue;
        return false;
    }
    return true;
}

QByteArray TAtModem::TakeLeftover() {
    // The buffer is cleared after it is handed over, so a second call returns empty.
    QByteArray b = buffer_;
    buffer_.clear();
    return b;
}

QString TAtModem::WaitForResult(int timeoutMs, const std::function<bool()>& cancel, bool* cancelled) {
    static const char* kFinals[] = {"OK", "ERROR", "CONNECT", "NO CARRIER", "BUSY", "NO DIALTONE", "NO DIAL TONE",
                                    "NO ANSWER"};
    if (cancelled) *cancelled = false;
    QElapsedTimer clock;
    clock.start();
    while (true) {
        // Complete lines only; echo and blank lines are skipped.
        qsizetype eol;
        // A line ends at the first '\n', or at the first '\r' when no '\n' is buffered. For
        // "OK\r\n" the left part is "OK\r", which trims to "OK".
        while ((eol = buffer_.indexOf('\n')) >= 0 || (eol = buffer_.indexOf('\r')) >= 0) {
            const QString line = QString::fromLatin1(buffer_.left(eol)).trimmed();
            buffer_.remove(0, eol + 1);
            if (line.isEmpty()) continue;
            // A line is final only when it equals a result word or continues it after a space. So
            // "CONNECT 9600" ends the wait, but "OKAY", the command's echo and other lines are
            // dropped.
            for (const char* f : kFinals)
                if (line == QLatin1String(f) || line.startsWith(QLatin1String(f) + QLatin1Char(' '))) {
                    while (!buffer_.isEmpty() && (buffer_[0] == '\n' || buffer_[0] == '\r')) buffer_.remove(0, 1);
                    return line;
                }
        }
        if (cancel && cancel()) {
            if (cancelled) *cancelled = true;
            return {};
        }
        // Each wait lasts at most 50 ms so that the cancel callback is polled. A port that has
        // closed ends the wait at once with an empty result.
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0 || !port_.IsOpen()) return {};
        if (port_.WaitForData(static_cast<int>(std::min<qint64>(left, 50)))) buffer_ += port_.ReadAvailable();
    }
}

bool TAtModem::Command(const QByteArray& cmd, QString* error) {
    // Clearing stale input first keeps an answer left from an earlier command from being taken as
    // the answer to this one.
    buffer_.clear();
    port_.FlushInput();
    if (!port_.Write(cmd + "\r")) {
        if (error) *error = QString("The modem on %1 could not be written to.").arg(port_.Name());
        return false;
    }
    const QString r = WaitForResult(timing_.CommandTimeoutMs, nullptr, nullptr);
    if (r == QLatin1String("OK")) return true;
    // The message tells silence apart from a wrong answer, for example "answered ERROR to ATZ".
    if (error)
        *error = r.isEmpty() ? QString("The modem on %1 did not answer %2.").arg(port_.Name(), QString::fromLatin1(cmd))
                             : QString("The modem on %1 answered %2 to %3.").arg(port_.Name(), r, QString::fromLatin1(cmd));
    return false;
}

bool TAtModem::Initialize(const QByteArray& init, QString* error) {
    if (!Command("AT", error)) return false;
    // Each line is trimmed, which also removes a '\r' from CRLF text. Blank lines are skipped, and
    // the first command not answered OK stops the sequence.
    for (QByteArray line : init.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty()) continue;
        if (!Command(line, error)) return false;
    }
    return true;
}

TDialResult TAtModem::Dial(const QString& number, const std::function<bool()>& cancel, QString* connectLine) {
    // A refused number returns Error before anything is written to the modem.
    if (!IsSafeDialString(number)) return TDialResult::Error;
    buffer_.clear();
    port_.FlushInput();
    if (!port_.Write("ATDT" + number.trimmed().toLatin1() + "\r")) return TDialResult::PortFailed;
    bool cancelled = false;
    const QString r = WaitForResult(timing_.ConnectTimeoutMs, cancel, &cancelled);
    if (cancelled) {
        // Any character aborts a dial in progress.
        port_.Write("\r");
        return TDialResult::Cancelled;
    }
    if (r.startsWith(QLatin1String("CONNECT"))) {
        if (connectLine) *connectLine = r;
        return TDialResult::Connected;
    }
    if (r == QLatin1String("NO CARRIER")) return TDialResult::NoCarrier;
    if (r == QLatin1String("BUSY")) return TDialResult::Busy;
    // The "NO DIAL" prefix covers both spellings, "NO DIALTONE" and "NO DIAL TONE".
    if (r.startsWith(QLatin1String("NO DIAL"))) return TDialResult::NoDialtone;
    if (r == QLatin1String("NO ANSWER")) return TDialResult::NoAnswer;
    // An empty result here means a time-out while the port is still open, or otherwise a port that
    // failed during the wait.
    if (r.isEmpty()) return port_.IsOpen() ? TDialResult::TimedOut : TDialResult::PortFailed;
    return TDialResult::Error;
}

bool TAtModem::HangUp(QString* error) {
    if (!port_.IsOpen()) {
        if (error) *error = QString("The modem port %1 is not open.").arg(port_.Name());
        return false;
    }
    // The escape is recognised only with silence before and after "+++". The result of the write
    // is not checked; ATH's answer decides the outcome.
    QThread::msleep(static_cast<unsigned long>(timing_.GuardMs));
    port_.Write("+++");
    QThread::msleep(static_cast<unsigned long>(timing_.GuardMs));
    buffer_.clear();
    port_.FlushInput();
    // The escape's own OK may arrive late; ATH's answer decides.
    return Command("ATH", error);
}

QByteArray TModemDataPort::ReadAvailable() {
    // Data set aside with Prepend comes before new bytes. tail_ keeps the last 16 bytes seen, so a
    // "NO CARRIER" split across two reads, such as "NO CAR" and then "RIER", is still found. The
    // chunk is returned unchanged, and carrierLost_ stays set until ResetCarrier.
    QByteArray chunk = pending_ + inner_->ReadAvailable();
    pending_.clear();
    if (!chunk.isEmpty()) {
        const QByteArray seen = tail_ + chunk;
        if (seen.contains("NO CARRIER")) carrierLost_ = true;
        tail_ = seen.right(16);
    }
    return chunk;
}

}  // namespace tarvik::platform
