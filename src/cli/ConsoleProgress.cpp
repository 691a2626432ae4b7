/*
 * Draws the progress line on stderr while a link runs. Attach, only when stderr is a terminal,
 * installs a listener on the progress object and three memory-download callbacks that keep the
 * byte counts and a clock for the rate. Draw allows at most one redraw per 150 ms and overwrites
 * the line with carriage return and erase-line codes. Finish removes the listener and clears the
 * line.
 */
#include "ConsoleProgress.h"

#include "reporting/ProgressText.h"

#include <unistd.h>

namespace tarvik::cli {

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
    QString line = reporting::ProgressLine(state, bytesDone_, bytesTotal_, seconds);
    // The line is cut to 150 characters before the terminal codes are added.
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
    // Only a line that was actually drawn is cleared, so output that is not a terminal never gets
    // these codes.
    if (active_ && drawn_) {
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
    }
    drawn_ = false;
}

} // namespace tarvik::cli
