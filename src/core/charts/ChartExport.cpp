/*
 * Turns a site download into the bytes for two exports: Save Chart writes the graph type's file
 * (or the raw download) under a name the person chose, and the spreadsheet export writes a CSV
 * under the first free temporary name. In both paths the GraphFileType string picks the source
 * file, and PRN is the fallback. Text that is not already the CSV file is split into lines, passed
 * through the PRN-to-ISO-8601 date conversion with the project's CSV options, and rejoined. Every
 * write goes through WriteFileAtomically.
 */
#include "charts/ChartExport.h"

#include "data/DataFileText.h"

#include "data/ProcessRaw.h"
#include "data/SensorFormat.h"
#include "platform/TextFile.h"

#include <QDir>
#include <QFileInfo>

namespace tarvik::charts {

TSaveChartChoice SaveChartChoice(const data::TSiteDownload& site) {
    const auto& f = site.Files;
    const QString t = site.GraphFileType;
    if (t == "MIN") return {&f.Min, "MIN", "Minimum Readings File (*.min) |*.min|"};
    if (t == "MAX") return {&f.Max, "MAX", "Maximum Readings File (*.max) |*.max|"};
    if (t == "AVG") return {&f.Avg, "AVG", "Average Readings File (*.avg) |*.avg|"};
    if (t == "TBZ") return {&f.Tbz, "TBZ", "Time Base Zero File (*.tbz) |*.tbz|"};
    if (t == "CSV") return {&f.Csv, "CSV", QString()};
    // Any other graph type, PRN included, saves the processed file and files it under the folder
    // "TXT".
    return {&f.Prn, "TXT", "Processed Data File (*.prn) |*.prn|"};
}

QByteArray SaveChartText(const data::TSiteDownload& site, const QString& fileName) {
    // The extension test ignores case, so "a.raw" and "A.RAW" both get the raw download; any other
    // name gets the graph type's file.
    if (fileName.toUpper().endsWith(".RAW")) return site.Files.Raw.Data;
    return SaveChartChoice(site).File->Data;
}

QString TemporaryCsvName(const QString& tempDir, const std::function<bool(const QString&)>& exists) {
    const QString base = QDir(tempDir).filePath("TemporaryCSVFileForExcel");
    if (!exists(base + ".csv")) return base + ".csv";
    // Up to 703 names are tried: the plain one, 26 one-letter ones, then 676 two-letter ones such
    // as "TemporaryCSVFileForExcelAB.csv".
    for (char a = 'A'; a <= 'Z'; ++a)
        if (const QString n = base + QChar(a) + ".csv"; !exists(n)) return n;
    for (char a = 'A'; a <= 'Z'; ++a)
        for (char b = 'A'; b <= 'Z'; ++b)
            if (const QString n = base + QChar(a) + QChar(b) + ".csv"; !exists(n)) return n;
    return QString();
}

QByteArray ExcelSourceText(const data::TSiteDownload& site) {
    const auto& f = site.Files;
    const QString t = site.GraphFileType;
    const data::TSiteDownloadFile* file = &f.Prn;
    if (t == "MIN")
        file = &f.Min;
    else if (t == "MAX")
        file = &f.Max;
    else if (t == "AVG")
        file = &f.Avg;
    else if (t == "TBZ")
        file = &f.Tbz;
    else if (t == "CSV")
        file = &f.Csv;
    // An empty chosen file falls back to the PRN text, e.g. a MIN graph type whose MIN file holds
    // nothing.
    return file->Data.isEmpty() ? f.Prn.Data : file->Data;
}

QByteArray ExcelCsvText(const data::TSiteDownload& site, const project::TProjectOptions& o,
                        const data::TQKSensorFormat& format) {
    QByteArray text = ExcelSourceText(site);
    if (site.GraphFileType != "CSV" && !text.isEmpty()) {
        data::TLineList lines;
        data::text::ForEachLine(text, [&](QByteArrayView l) { lines.push_back(l.toByteArray()); });
        // Empty separator options fall back to '-' for dates and ':' for times; only the first
        // character of a longer option is used.
        data::ConvertPrnDateTimesToISO8601(
            lines, o.CSVDateSeparator.isEmpty() ? QLatin1Char('-') : o.CSVDateSeparator[0], o.CSVDateFormat, format,
            o.NotForGraphingValue, o.CSVTimeStampHasUTCOffset, o.CSVDateStampInOneColumn, o.CSVTimeFormat,
            o.CSVTimeSeparator.isEmpty() ? QLatin1Char(':') : o.CSVTimeSeparator[0]);
        text.clear();
        // The converted lines are rejoined with CR LF after each one, the last one included.
        for (const QByteArray& l : lines) text += l + "\r\n";
    }
    return text;
}

QString WriteExcelCsv(const data::TSiteDownload& site, const project::TProjectOptions& o,
                      const data::TQKSensorFormat& format, const QString& tempDir, QString* error) {
    const QString name = TemporaryCsvName(tempDir, [](const QString& n) { return QFileInfo::exists(n); });
    if (name.isEmpty()) {
        if (error)
            *error =
                "Tarvik could not create a temporary csv file using its default naming structure, Please provide a "
                "file name.";
        return QString();
    }
    if (!platform::WriteFileAtomically(name, ExcelCsvText(site, o, format), error)) return QString();
    return name;
}

bool SaveChart(const data::TSiteDownload& site, const QString& fileName, QString* error) {
    return platform::WriteFileAtomically(fileName, SaveChartText(site, fileName), error);
}

}  // namespace tarvik::charts
