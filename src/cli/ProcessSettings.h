#pragma once
// The project whose "Data Processing" settings steer the process and site commands, with --set overrides,
// and the processing run those commands share (the run itself is the core's).

#include "Command.h"

#include "data/SensorFormat.h"
#include "data/Units.h"
#include "project/ProjectSettings.h"
#include "workflows/Processing.h"

#include <QDateTime>
#include <QString>

namespace tarvik::cli {

// The command's project (as every command finds it), then every --set "Key=Value" of the "Data Processing"
// section applied to its settings. Returns kExitOk, or the exit code after reporting on stderr.
int LoadDataProcessingSettings(CliContext& ctx, QStringList& args, project::THollindeProject& project);

// The end-year question asked on the console (when it is one), and messages printed prefixed by `rawName`.
data::EndYearPrompt ConsoleYearPrompt(CliContext& ctx);
data::MessageSink ConsoleMessages(CliContext& ctx, const QString& rawName);

// Runs raw processing with the project's settings; messages along the way go to stderr prefixed by `rawName`.
workflows::TProcessedFiles ProcessRaw(CliContext& ctx, const QString& rawName, const QByteArray& raw,
                                      const data::TQKSensorFormat& format, const data::TUnits* units,
                                      const QDateTime& rawFileAge, const project::THollindeProject& project);

} // namespace tarvik::cli
