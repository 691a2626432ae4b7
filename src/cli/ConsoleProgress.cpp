#include "ConsoleProgress.h"

#include <unistd.h>

namespace tarvik::cli {

namespace {

QString Bytes(qint64 n) {
    if (n < 10 * 1024)
        return QString::number(n) + " B";
    return QString::number(n / 1024.0, 'f', 1) + " KB";
}

QString Duration(double seconds) {
    const auto s = static_cast<qint64>(seconds + 0.5);
    return QString("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

QString ConsoleProgress::Line(const link::TProgressState& state, qint64 bytesDone, qint64 bytesTotal,
                              double seconds) {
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

void ConsoleProgress::Attach(link::TLoggerHWInterface& link, link::TCommunicationProgress& progress) {
    if (!::isatty(STDERR_FILENO))
        return;
    active_ = true;
    progress_ = &progress;
    lastDraw_.start();
    progress.SetListener([this](const link::TProgressState& s) { Draw(s, false); });
    link.OnMemDownloadStart = [this](int size) {
        bytesTotal_ = size;
        bytesDone_ = 0;
        memoryClock_.start();
    };
    link.OnMemDownloadProgress = [this](int size, int done) {
        // A new range of memory starts its own count.
        if (!memoryClock_.isValid() || done < bytesDone_ || size != bytesTotal_)
            memoryClock_.start();
        bytesTotal_ = size;
        bytesDone_ = done;
        if (progress_)
            Draw(progress_->State(), false);
    };
    link.OnMemDownloadStop = [this] {
        bytesTotal_ = 0;
        memoryClock_.invalidate();
    };
}

void ConsoleProgress::Draw(const link::TProgressState& state, bool force) {
    // A few redraws a second are enough for a person and cheap for a fast download.
    if (state.Caption().isEmpty() || (!force && drawn_ && lastDraw_.elapsed() < 150))
        return;
    lastDraw_.restart();
    const double seconds = memoryClock_.isValid() ? memoryClock_.elapsed() / 1000.0 : 0.0;
    QString line = Line(state, bytesDone_, bytesTotal_, seconds);
    if (line.size() > 150)
        line = line.left(150);
    std::fprintf(stderr, "\r\033[K%s", line.toLocal8Bit().constData());
    std::fflush(stderr);
    drawn_ = true;
}

void ConsoleProgress::Finish() {
    if (progress_)
        progress_->SetListener({});
    progress_ = nullptr;
    if (active_ && drawn_) {
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
    }
    drawn_ = false;
}

} // namespace tarvik::cli
