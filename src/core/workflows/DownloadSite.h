#pragma once
// The site download: one command from the logger to the project's files. Reads the logger's configuration,
// clock, notepad and current readings, picks the sensor format, downloads and processes the memory and
// stores everything as one site file plus loose files in the project's folders. Also the older raw-file
// download ("Retrieve data from logger") and the steps the other workflows share.

#include "workflows/WorkflowContext.h"

#include "data/SensorFormat.h"
#include "link/LoggerHWInterface.h"
#include "link/LoggerHeader.h"

#include <QString>
#include <QStringList>

namespace tarvik::workflows {

struct TSiteDownloadRequest {
    // The site file to write; empty: the default name, held from the moment it is chosen (see
    // SiteFileNames.h), so that downloads at once, of this program or another, never share a name.
    QString SiteFileName;
};

// True when the download and its files succeeded. A failed memory download writes no site file and no
// data files (the newest site file stays the one the next download backloads from); what was read is kept
// as RAW/<name>.partial.raw. A cancel ends it without a message and without files.
bool DownloadSiteFromLogger(TWorkflowContext& ctx, int StartPosition, int StopPosition,
                            const TSiteDownloadRequest& request = {});

// Readings, clock and configuration header; false when one of them could not be read.
bool UpdateConfig(TWorkflowContext& ctx, int StartPosition, int StopPosition);
// Reads notepad 0 (of the current or chosen sector) and shows it.
bool UpdateNotepad(TWorkflowContext& ctx, int StartPosition, int StopPosition);
// Chooses the current sensor format: the logger's notepads, a format file named after the logger, the model's
// default. False only when a logger read was cancelled or failed.
bool AutoFormat(TWorkflowContext& ctx, int StartPosition, int StopPosition,
                const link::TLoggerHeader& EncodedHeader);

enum class TSensorsFromLogger { Loaded, NoSensorData, BadSensorData, ReadFailed, Cancelled };
// The sensor format from the logger's notepads into the current sensor format.
TSensorsFromLogger ReadSensorsFromLogger(TWorkflowContext& ctx, int StartPosition, int StopPosition,
                                         const link::TLoggerHeader& EncodedHeader, bool PromptOnBadDecode);
inline bool UpdateSensorsFromLogger(TWorkflowContext& ctx, int StartPosition, int StopPosition,
                                    const link::TLoggerHeader& EncodedHeader, bool PromptOnBadDecode) {
    return ReadSensorsFromLogger(ctx, StartPosition, StopPosition, EncodedHeader, PromptOnBadDecode) ==
           TSensorsFromLogger::Loaded;
}

// Warns about every expired service date of a format that came from a logger.
void WarnAboutExpiredBatteryAndCaluibration(TWorkflowContext& ctx, const data::TQKSensorFormat& format);

// Shows a notepad read from a logger: sensor data become the current sensor format ("[Sensor Data]"),
// anything else is free text, trimmed, kept in the site download's notepad file. The view's lines.
QStringList LoadNotepadToGUI(TWorkflowContext& ctx, const link::TLoggerNotepad& Data);

// The older raw download: header, format, memory, files named after `rawFileName` (empty: the operator
// chooses, proposing the default site name + "_DATA.raw"). The raw text is also written to `rawFileName`
// itself when that is outside the project's RAW folder. True when everything was downloaded and written.
bool RetrieveDataFromLogger(TWorkflowContext& ctx, const QString& rawFileName);

} // namespace tarvik::workflows
