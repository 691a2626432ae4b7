#pragma once
// Readings of one logger over a period, across the downloads that brought them, as the files people use:
// the PRN text (what the charts read), the CSV copy a download writes, and a tidy CSV for data tools.

#include "archive/ArchiveStore.h"

#include <QByteArray>
#include <QIODevice>

#include <functional>

namespace tarvik::data {
struct TRawProcessingOptions;
}

namespace tarvik::archive {

// The readings of a logger's primary channels, one row per time that any channel has, in time order.
struct TArchiveTable {
    TArchiveLogger Logger;
    std::vector<TArchiveSeries> Series;
    std::vector<int64_t> Times;
    std::vector<int64_t> Values;   // Times.size() x Series.size()
    std::vector<uint8_t>
        Present; // 1: a number; 0: none, or a missing reading whose MissingValue is in Values
    int UtcOffsetCode = 255;       // of the newest download
    QByteArray Header;             // its nine header lines, CR LF each
};
bool ReadArchiveTable(TArchiveStore& store, int64_t loggerId, const TTimeRange& range, TArchiveTable& table,
                      QString* error);

// The logger of `number` (and description when not empty); nullopt with a message when there is none or
// more than one.
std::optional<TArchiveLogger> FindLogger(TArchiveStore& store, std::optional<int> number, QString* error);

// The nine header lines of the PRN text.
QByteArray ArchivePrnHeader(const TArchiveTable& table);
// The PRN text: the newest download's header, its last recording set to the last row, one line a row in the
// logger's own time; a missing reading as its data file wrote it ("NAN", "INF"), `missing` in other cells
// without a number.
QByteArray ArchivePrnText(const TArchiveTable& table, const QByteArray& missing);
// The CSV a download writes (Latin-1, the header block, the project's date and time patterns).
QByteArray ArchiveCsvText(const TArchiveTable& table, const data::TRawProcessingOptions& options);
// UTF-8, one header row "time,<title> [<unit>],..." (no brackets for a channel without a unit), ISO 8601
// times with their UTC offset, every reading a decimal with a dot, empty cells for missing readings.
QByteArray ArchiveTidyText(const TArchiveTable& table);
// Several loggers in one tidy text: "logger,description,time,..." with the channels of all of them by title
// (loggers that share a title share its column), each logger's rows in time order, one logger after another.
// `write` takes the text piece by piece; false from it stops the export.
bool WriteArchiveTidy(TArchiveStore& store, const std::vector<TArchiveLogger>& loggers,
                      const TTimeRange& range, const std::function<bool(const QByteArray&)>& write,
                      QString* error);

// The scaled value as the shortest decimal text with a decimal point ("12.5", "-0.0001", "3.0").
void AppendScaled(QByteArray& out, int64_t scaled);

} // namespace tarvik::archive
