#pragma once
// The service shortcut that loads the project's default sensor format: the format file the project names,
// or, when that file is missing, the project's "FMT/default.sff".

#include "workflows/WorkflowContext.h"

#include <QString>

namespace tarvik::workflows {

// The file the shortcut loads; empty when neither exists.
QString DefaultSensorFormatFile(const project::THollindeProject& project);

enum class TDefaultFormatLoad { Loaded, NoFile, Failed };
// Loads that file as the current sensor format. No file is not a failure (nothing is said); a file that
// cannot be read is reported with its name and leaves the current format as it was. `loadedFile` gets the
// file read.
TDefaultFormatLoad LoadDefaultSensorFormat(TWorkflowContext& ctx, QString* loadedFile = nullptr);

// Loads `file` as the current sensor format (a project's default format when the project is applied). A file
// that cannot be read is reported with its name and leaves the current format as it was.
TDefaultFormatLoad LoadSensorFormatAsCurrent(TWorkflowContext& ctx, const QString& file);

} // namespace tarvik::workflows
