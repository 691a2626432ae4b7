#pragma once
// Raw processing as the project's options steer it, shared by the site download, the command line's
// process and site commands and the coming GUI: the options, the run and the TBZ text.

#include "data/ProcessRaw.h"
#include "data/SensorFormat.h"
#include "data/Units.h"
#include "platform/Ini.h"
#include "project/ProjectSettings.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace tarvik::reporting {
class TOperator;
}

namespace tarvik::workflows {

// The processing options of the project's "Data Processing" settings.
data::TRawProcessingOptions RawProcessingOptions(const project::TProjectOptions& options,
                                                 bool runningAsScanner);

// The store takes the default for a Boolean it cannot read; the switches that decide which data files are
// written must not change silently, so processing refuses a settings file whose "Data Processing" switch is
// not a number. False with `error` naming the file, key and value.
bool CheckDataProcessingSwitches(const platform::IniFile& ini, const QString& fileName, QString* error);

// A path from the settings file: Windows separators turned, a relative path taken from the project folder.
QString ProjectFilePath(const project::THollindeProject& project, const QString& path);

// The shipped unit library with the project's custom library merged into it (created from the shipped one
// when the configured file is missing). No project (empty folder): the shipped library alone. False when a
// library could not be read; the reasons go to `sink`.
bool LoadProjectUnits(data::TUnits& units, const project::THollindeProject* project,
                      const data::MessageSink& sink);

struct TProcessedFiles {
    QByteArray prn, min, max, avg, csv, tbz;
    bool ok = false;
    bool removedBadBanks = false;
    QString error;
};

// Processes a raw text into the data files and, with "Start Readings at Time Zero", the TBZ text. The year
// question goes to `op` (none: the offered year stands); messages along the way go to `sink`.
TProcessedFiles ProcessRawText(const QByteArray& raw, const data::TQKSensorFormat& format,
                               const data::TUnits* units, const QDateTime& rawFileAge,
                               const project::TProjectOptions& options, bool runningAsScanner,
                               reporting::TOperator* op, const data::MessageSink& sink);

} // namespace tarvik::workflows
