#pragma once
// What the main window kept between operator actions, owned by whoever runs the workflows (the GUI's main
// window, one CLI command, a test). Only DownloadTerminated is touched from another thread (the cancel).

#include "data/SiteDownload.h"

#include <QDateTime>

#include <atomic>
#include <memory>

namespace tarvik::workflows {

struct TWorkflowState {
    // Large (headers and every file of a download); held by pointer so the state stays cheap to create.
    std::unique_ptr<data::TSiteDownload> CurrentSiteDownload = std::make_unique<data::TSiteDownload>();
    // The file the current sensor format came from; empty when it came from the logger's notepads. Kept
    // here, beside the format's owner, so that it outlives the context of the action that loaded it.
    QString SensorFormatFile;
    // A notepad or reading failure in a download; while set, later downloads skip the notepad.
    bool SiteDownloadTerminated = false;
    // One-sector download of a second-generation logger.
    bool DoPartialMemoryDownload = false;
    int SectorForPartialMemoryDownload = 0;
    QDateTime LastDataDownload;
    // The main chart's title: set while the chart shows a site download's data.
    QString ChartTitle;
    // False once the clock has been read from the logger.
    bool ClockDataIsFromSavedFile = true;
    // Unattended: questions are not asked, messages are logged.
    bool RunningAsScanner = false;
    // The site file the scanner keeps for the site it calls; it is the one a scan backloads from.
    QString CurrentScannerSiteFileName;
    // What the site history records a clock reading as ("download" while one runs; empty: "status"), and
    // the site name of the scan on its way.
    QString ArchiveContactKind;
    QString ArchiveSiteName;
    // The operator cancelled; a notepad step that failed because of it clears it without a message.
    std::atomic<bool> DownloadTerminated{false};
};

} // namespace tarvik::workflows
