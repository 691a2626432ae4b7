/*
 * Turns the project's options into raw-processing settings and runs raw text through processing
 * into PRN, MIN, MAX, AVG and CSV text, plus TBZ text on request. It also checks a settings file's
 * "Data Processing" switches against the defaults a fresh project writes, resolves
 * project-relative paths and loads the unit library. In ProcessRawText the options go through
 * RawProcessingOptions, and the end-year question is routed to the operator. The TBZ text is built
 * from the PRN output only when the project asks to start readings at time zero.
 */
#include "workflows/Processing.h"

#include "data/TbzText.h"
#include "platform/Paths.h"
#include "reporting/Operator.h"

#include <QDir>
#include <QFileInfo>

namespace tarvik::workflows {

data::TRawProcessingOptions RawProcessingOptions(const project::TProjectOptions& o, bool runningAsScanner) {
    data::TRawProcessingOptions r;
    // Both not-for-graphing fields take the same project value.
    r.ANotForGraphingValue = o.NotForGraphingValue;
    r.NotForGraphingValue = o.NotForGraphingValue;
    r.TotalStrobeDaily = o.TotalStrobeDaily;
    r.RunningAsScanner = runningAsScanner;
    r.SkipFirstLineIfMUX = o.SkipFirstLineIfMultiplexed;
    r.PromptForEndYear = o.PromptForLastYear;
    r.DuplicateCSV = o.CreateCSVFileForExcel;
    // Only the first character of each separator counts; an empty one keeps the usual separator.
    r.CSVDateSeparator = o.CSVDateSeparator.isEmpty() ? QLatin1Char('-') : o.CSVDateSeparator[0];
    r.CSVTimeSeparator = o.CSVTimeSeparator.isEmpty() ? QLatin1Char(':') : o.CSVTimeSeparator[0];
    r.CSVDateFormat = o.CSVDateFormat;
    r.CSVTimeFormat = o.CSVTimeFormat;
    r.CSVDateStampInOneColumn = o.CSVDateStampInOneColumn;
    r.CSVTimeStampHasUTCOffset = o.CSVTimeStampHasUTCOffset;
    r.RemoveBadMUXBanks = o.RemoveBadMUXBanks;
    return r;
}

bool CheckDataProcessingSwitches(const platform::IniFile& ini, const QString& fileName, QString* error) {
    static const QString section = QStringLiteral("Data Processing");
    // The keys the store writes as Booleans are those whose default is written as 0 or 1.
    platform::IniFile defaults;
    project::THollindeProject().SaveConfigToIni(defaults);
    // Only keys present in the checked file are visited. A key is skipped when its value is empty,
    // when it is absent from the defaults, or when its default is neither 0 nor 1.
    for (const auto& [key, stored] : ini.readSectionValues(section)) {
        const QString value = stored.trimmed();
        const QString def = defaults.readString(section, key);
        if (value.isEmpty() || !defaults.valueExists(section, key) || (def != "0" && def != "1"))
            continue;
        bool number = false;
        // Any integer passes, not only 0 or 1: " 2 " is accepted, while "yes" or "true" is
        // refused.
        value.toInt(&number);
        if (!number) {
            if (error)
                *error = fileName + ": [" + section + "] \"" + key + "\" is not a Boolean (1 or 0): \"" + value + "\"";
            // The check stops at the first bad key, so the error names only that one.
            return false;
        }
    }
    return true;
}

// Example: with BaseFolder /p, "DAT\a.dat" becomes /p/DAT/a.dat. An absolute path, or an empty
// BaseFolder, only has its separators changed. An empty path is returned as it came.
QString ProjectFilePath(const project::THollindeProject& project, const QString& path) {
    if (path.isEmpty())
        return path;
    QString f = path;
    f.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (QFileInfo(f).isRelative() && !project.BaseFolder.isEmpty())
        f = QDir(project.BaseFolder).filePath(f);
    return f;
}

bool LoadProjectUnits(data::TUnits& units, const project::THollindeProject* project,
                      const data::MessageSink& sink) {
    const QString shipped = platform::DataDir() + QStringLiteral("/Units.xml");
    // Without a project, or with a project that has no folder, the custom-library arguments are
    // left empty.
    if (!project || project->BaseFolder.isEmpty())
        return data::LoadUnits(units, shipped, {}, {}, false, sink);
    // The one resolved path fills both custom-library arguments.
    const QString custom = ProjectFilePath(*project, project->Options.CustomUnitsFile);
    return data::LoadUnits(units, shipped, custom, custom, false, sink);
}

TProcessedFiles ProcessRawText(const QByteArray& raw, const data::TQKSensorFormat& format,
                               const data::TUnits* units, const QDateTime& rawFileAge,
                               const project::TProjectOptions& options, bool runningAsScanner,
                               reporting::TOperator* op, const data::MessageSink& sink) {
    TProcessedFiles out;
    // The answer becomes 31 December of the year typed; " 2019 " gives 2019-12-31. With no
    // operator, a cancel, a non-number or a year outside 1900..8000, the prompt returns nullopt.
    data::EndYearPrompt prompt = [op](const QDate& initial) -> std::optional<QDate> {
        if (!op)
            return std::nullopt;
        const auto text = op->EnterValue("Year of last recording: the last recording was made in",
                                         QString::number(initial.year()));
        if (!text)
            return std::nullopt;
        bool ok = false;
        const int year = text->trimmed().toInt(&ok);
        if (!ok || year < 1900 || year > 8000)
            return std::nullopt;
        return QDate(year, 12, 31);
    };
    out.ok = data::ProcessRAWFileAsStreams(raw, out.prn, out.min, out.max, out.avg, out.csv, format, units,
                                           rawFileAge, RawProcessingOptions(options, runningAsScanner),
                                           out.removedBadBanks, out.error, prompt, sink);
    // The TBZ step runs whenever PRN text exists, even if processing reported failure. A TBZ
    // failure goes only to sink and leaves ok and the other outputs unchanged.
    if (options.StartReadingsAtTimeZero && !out.prn.isEmpty()) {
        data::TLineList tbz;
        QString error;
        if (data::MakeTbzText(data::SplitDataLines(out.prn), tbz, &error))
            out.tbz = data::JoinDataLines(tbz);
        else if (sink)
            sink(data::MessageKind::Error, error);
    }
    return out;
}

} // namespace tarvik::workflows
