#pragma once
// The progress window of the command line: one line on stderr, redrawn in place, with the description,
// details, percent, bytes, rate and time left of the running operation. Drawn only on a terminal.

#include "link/CommunicationProgress.h"
#include "link/LoggerHWInterface.h"

#include <QElapsedTimer>
#include <QString>

#include <cstdio>

namespace tarvik::cli {

class ConsoleProgress {
public:
    // Hooks into the link's progress object and memory events when stderr is a terminal.
    void Attach(link::TLoggerHWInterface& link, link::TCommunicationProgress& progress);
    // Clears the line (the next output starts on a clean line).
    void Finish();
    ~ConsoleProgress() { Finish(); }

    // The line for a state, without the terminal codes (exposed for tests).
    static QString Line(const link::TProgressState& state, qint64 bytesDone, qint64 bytesTotal,
                        double seconds);

private:
    void Draw(const link::TProgressState& state, bool force);

    bool active_ = false;
    bool drawn_ = false;
    qint64 bytesDone_ = 0, bytesTotal_ = 0;
    QElapsedTimer memoryClock_;
    QElapsedTimer lastDraw_;
    link::TCommunicationProgress* progress_ = nullptr;
};

} // namespace tarvik::cli
