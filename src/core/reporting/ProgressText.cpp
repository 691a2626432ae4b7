/*
 * Formats the progress state as one terminal line. The stage's 0–100 progress is mapped into the
 * Start..Stop band: Start 20, Stop 60 and Progress 50 give 20 + 40*50/100 = 40%. Byte counts
 * appear only when a total is known. Rate and time left appear only after half a second, once some
 * bytes have moved.
 */
#include "reporting/ProgressText.h"

#include <algorithm>

namespace tarvik::reporting {

namespace {

// Below 10 KB the count is shown in bytes; 10240 gives "10.0 KB".
QString Bytes(qint64 n) {
    if (n < 10 * 1024)
        return QString::number(n) + " B";
    return QString::number(n / 1024.0, 'f', 1) + " KB";
}

QString Duration(double seconds) {
    // Rounds to whole seconds: 65.4 gives "1:05".
    const auto s = static_cast<qint64>(seconds + 0.5);
    return QString("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

QString ProgressLine(const link::TProgressState& state, qint64 bytesDone, qint64 bytesTotal, double seconds) {
    const int span = state.Stop - state.Start;
    const int percent = state.Start + (span * std::clamp(state.Progress, 0, 100)) / 100;
    QString line = state.Caption() + QString("  %1%").arg(percent);
    if (bytesTotal > 0) {
        line += "  " + Bytes(bytesDone) + " of " + Bytes(bytesTotal);
        if (seconds > 0.5 && bytesDone > 0) {
            const double rate = bytesDone / seconds;
            line += "  " + Bytes(static_cast<qint64>(rate)) + "/s";
            line += "  " + Duration((bytesTotal - bytesDone) / rate) + " left";
        }
    }
    return line;
}

} // namespace tarvik::reporting
