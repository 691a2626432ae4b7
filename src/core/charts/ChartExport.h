#pragma once
// Exports of the chart's data: the file behind the chart saved under a new name, and the temporary CSV
// that the system's spreadsheet program opens.

#include "data/SiteDownload.h"
#include "project/ProjectSettings.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace tarvik::data {
class TQKSensorFormat;
}

namespace tarvik::charts {

// What "Save Chart" offers for a graph type: the text, the folder below the project, the filter entry put
// first (empty for CSV, where the second entry of the list is selected).
struct TSaveChartChoice {
    const data::TSiteDownloadFile* File;
    QString Folder;
    QString FirstFilter;
};
TSaveChartChoice SaveChartChoice(const data::TSiteDownload& site);
// The text "Save Chart" writes to `fileName`: the raw download for a name ending in ".RAW" (any case).
QByteArray SaveChartText(const data::TSiteDownload& site, const QString& fileName);

// The first free temporary name in `tempDir`: "TemporaryCSVFileForExcel.csv", then with "A".."Z", then
// "AA".."ZZ" before ".csv". Empty when all are taken.
QString TemporaryCsvName(const QString& tempDir, const std::function<bool(const QString&)>& exists);

// The text "Open data in excel" writes, by graph type.
QByteArray ExcelSourceText(const data::TSiteDownload& site);

// The chart's data in the CSV form (converted from the PRN form unless it is the CSV file).
QByteArray ExcelCsvText(const data::TSiteDownload& site, const project::TProjectOptions& options,
                        const data::TQKSensorFormat& format);

// "Open data in excel": the chart's data written as CSV under the first free temporary name in `tempDir`
// (converted from the PRN form unless it is the CSV file). Returns the file's name; empty with *error when
// every temporary name is taken (the message the person is shown before choosing a name) or the file cannot
// be written.
QString WriteExcelCsv(const data::TSiteDownload& site, const project::TProjectOptions& options,
                      const data::TQKSensorFormat& format, const QString& tempDir, QString* error);

// "Save Chart": writes the chart's text (the raw download for a ".raw" name) to `fileName`, atomically.
bool SaveChart(const data::TSiteDownload& site, const QString& fileName, QString* error);

}  // namespace tarvik::charts
