#pragma once
// The views a workflow refreshes along the way (status page, notepad page, readings, chart, site label).
// The GUI shows them; the command line prints the few that matter (the files written); tests record them.
// Every notification has a do-nothing default so a front end implements only what it shows.

#include "link/LoggerHeader.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

namespace tarvik::workflows {

class TWorkflowViews {
public:
    virtual ~TWorkflowViews() = default;

    virtual void ShowStatus(const link::TDecodedLoggerHeader&) {}
    virtual void ShowClock(const std::array<uint8_t, 10>&) {}
    virtual void ShowNotepadText(const QStringList&) {}
    // Current readings of the first and second multiplexer bank (the same header twice without one).
    virtual void ShowReadings(const link::TLoggerHeader&, const link::TLoggerHeader&) {}
    // The PRN text the chart is drawn from.
    virtual void ShowChart(const QByteArray&) {}
    virtual void ShowSiteName(const QString&) {}
    // Every file a workflow wrote for the person, in the order written.
    virtual void FileWritten(const QString&) {}
    // What a workflow logged rather than showed (a backload that fell back to a complete download).
    virtual void Logged(const QString&) {}
    // A step the workflow skipped and why (for example the chart PDF without a renderer).
    virtual void StepSkipped(const QString&) {}
};

} // namespace tarvik::workflows
