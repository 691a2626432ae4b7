#pragma once
// Exports of the chart's data: the file behind the chart saved under a new name, and the temporary CSV
// that the system's spreadsheet program opens.

#include "data/SiteDownload.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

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

}  // namespace tarvik::charts
