#include "charts/ChartExport.h"

#include <QDir>

namespace tarvik::charts {

TSaveChartChoice SaveChartChoice(const data::TSiteDownload& site) {
    const auto& f = site.Files;
    const QString t = site.GraphFileType;
    if (t == "MIN") return {&f.Min, "MIN", "Minimum Readings File (*.min) |*.min|"};
    if (t == "MAX") return {&f.Max, "MAX", "Maximum Readings File (*.max) |*.max|"};
    if (t == "AVG") return {&f.Avg, "AVG", "Average Readings File (*.avg) |*.avg|"};
    if (t == "TBZ") return {&f.Tbz, "TBZ", "Time Base Zero File (*.tbz) |*.tbz|"};
    if (t == "CSV") return {&f.Csv, "CSV", QString()};
    return {&f.Prn, "TXT", "Processed Data File (*.prn) |*.prn|"};
}

QByteArray SaveChartText(const data::TSiteDownload& site, const QString& fileName) {
    if (fileName.toUpper().endsWith(".RAW")) return site.Files.Raw.Data;
    return SaveChartChoice(site).File->Data;
}

QString TemporaryCsvName(const QString& tempDir, const std::function<bool(const QString&)>& exists) {
    const QString base = QDir(tempDir).filePath("TemporaryCSVFileForExcel");
    if (!exists(base + ".csv")) return base + ".csv";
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
    return file->Data.isEmpty() ? f.Prn.Data : file->Data;
}

}  // namespace tarvik::charts
