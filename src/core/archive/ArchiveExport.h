#pragma once
// Readings of one logger over a period, across the downloads that brought them, as the files people use:
// the PRN text (what the charts read), the CSV copy a download writes, and a tidy CSV for data tools.

#include "archive/ArchiveStore.h"

#include <QByteArray>
#include <QIODevice>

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
    std::vector<uint8_t> Present;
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
// logger's own time; `missing` in cells without a reading.
QByteArray ArchivePrnText(const TArchiveTable& table, const QByteArray& missing);
// The CSV a download writes (Latin-1, the header block, the project's date and time patterns).
QByteArray ArchiveCsvText(const TArchiveTable& table, const data::TRawProcessingOptions& options);
// UTF-8, one header row "time,<title> [<unit>],...", ISO 8601 times with their UTC offset, dot decimals,
// empty cells for missing readings.
QByteArray ArchiveTidyText(const TArchiveTable& table);

// The scaled value as the shortest decimal text ("12.5", "-0.0001", "3").
void AppendScaled(QByteArray& out, int64_t scaled);

} // namespace tarvik::archive
