#pragma once
// The "Data Processing" settings that raw processing needs, and the processing run shared by the process
// and site commands.

#include "Command.h"

#include "data/ProcessRaw.h"
#include "data/SiteDownload.h"
#include "platform/Ini.h"

#include <QDateTime>
#include <QString>

#include <functional>

namespace tarvik::cli {

struct DataProcessingSettings {
    data::TRawProcessingOptions options;
    bool startReadingsAtTimeZero = false;
    QString defaultFormatFile; // empty: the program's sample format
};

// Reads the keys of the "Data Processing" section with their defaults. Stands in for the project
// settings store until that is available here. False with *error for a value that is not readable; the
// message starts with `origin(key)` (where the value came from: a file and section, an option), or with
// the section name when no origin is given, followed by the key and the value.
bool ReadDataProcessingSettings(const platform::IniFile& ini, DataProcessingSettings& settings,
                                QString* error, const std::function<QString(const QString&)>& origin = {});

// Settings from --project DIR (DIR/<folder name>.ini), then every --set "Key=Value" of the section.
// Returns kExitOk, or the exit code after reporting on stderr.
int LoadDataProcessingSettings(CliContext& ctx, QStringList& args, DataProcessingSettings& settings);

// The processed files of one raw text.
struct ProcessedFiles {
    QByteArray prn, min, max, avg, csv, tbz;
    bool ok = false;
    bool removedBadBanks = false;
    QString error;
};

// Runs raw processing with the settings; messages shown along the way go to stderr prefixed by `rawName`.
ProcessedFiles ProcessRaw(CliContext& ctx, const QString& rawName, const QByteArray& raw,
                          const data::TQKSensorFormat& format, const data::TUnits* units,
                          const QDateTime& rawFileAge, const DataProcessingSettings& settings);

} // namespace tarvik::cli
