#pragma once
// The current readings a scan takes before it downloads: the logger's readings refreshed into the site
// download's headers, and the one line of them the scanner system shows.

#include "workflows/WorkflowContext.h"

#include <QDateTime>
#include <QString>

namespace tarvik::automation {

// Refreshes the readings and reads the header into the site download's status header and the monitor
// header of its bank; false when the logger could not be read (reported).
bool UpdateCurrentReadings(workflows::TWorkflowContext& ctx);

// One PRN-form line: date and time quoted, then `channels` value fields right-justified in 10 from the
// first and second monitor headers through the current sensor format (bank 2's channels 1 to 8 as 9 to 16
// of a multiplexed logger); a channel the logger does not record gives the not-for-graphing text.
QString AnalogValuesString(const workflows::TWorkflowContext& ctx, const QDateTime& when, int channels);

}  // namespace tarvik::automation
