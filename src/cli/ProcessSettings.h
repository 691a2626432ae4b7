#pragma once
// The "Data Processing" settings that raw processing needs, and the processing run shared by the process
// and site commands.

#include "Command.h"

#include "data/ProcessRaw.h"
#include "data/SiteDownload.h"
#include "platform/Ini.h"

#include <QDateTime>
#include <QString>

namespace tarvik::cli {

struct DataProcessingSettings {
    data::TRawProcessingOptions options;
    bool startReadingsAtTimeZero = false;
    QString defaultFormatFile; // empty: the program's sample format
};

// Reads the keys of the "Data Processing" section with their defaults. Stands in for the project
// settings store until that is available here. False with *error for a value that is not readable.
bool ReadDataProcessingSettings(const platform::IniFile& ini, DataProcessingSettings& settings,
                                QString* error);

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

// The end-year question asked on the console (when it is one), and messages printed prefixed by `rawName`.
data::EndYearPrompt ConsoleYearPrompt(CliContext& ctx);
data::MessageSink ConsoleMessages(CliContext& ctx, const QString& rawName);

// Runs raw processing with the settings; messages shown along the way go to stderr prefixed by `rawName`.
ProcessedFiles ProcessRaw(CliContext& ctx, const QString& rawName, const QByteArray& raw,
                          const data::TQKSensorFormat& format, const data::TUnits* units,
                          const QDateTime& rawFileAge, const DataProcessingSettings& settings);

} // namespace tarvik::cli
