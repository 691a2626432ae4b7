#pragma once
// Data files into archive readings: the nine-line header names the logger, the UTC offset of its clock,
// the sample rate and the columns; every dated line gives one reading per column that holds a number, or a
// missing reading with its code where the column holds text ("NAN", "NFG").
// "POWER INTERRUPTION" lines and times that step back become events.

#include "archive/ArchiveStore.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace tarvik::archive {

// Decimal text ("  -12.3456", "1.2E+11") to ten-thousandths; false for anything else (blank, "NFG").
bool ParseScaled(QByteArrayView cell, int64_t* scaled);

// Reads a PRN, MIN, MAX or AVG text. Rows, values and events are appended to `out` (whose Logger, series
// and offset are set from the header); `out` must be empty or hold the same logger's earlier kind of file.
// False with `error` naming `fileName` and the line when the text is not a dated data file.
bool ReadDataFileReadings(QByteArrayView text, TSeriesKind kind, const QString& fileName, TDownloadReadings& out,
                          QString* error);

// Readings stamped more than `slackSeconds` after `nowUtc` become one event (the clock ran ahead).
void FlagFutureReadings(TDownloadReadings& d, int64_t nowUtc, int64_t slackSeconds = 600);

// Seconds of a clock-offset code (127 = UTC, 15-minute steps; 255 = none, taken as UTC).
int UtcOffsetSeconds(int code);

// Day-based civil date to seconds since 1970 (no time zone).
int64_t CivilSeconds(int year, int month, int day, int hour, int minute, int second);

// The companion kind of a data file by its extension (".prn", ".min", ...); nullopt for other files.
std::optional<TSeriesKind> SeriesKindOfFile(const QString& fileName);

} // namespace tarvik::archive
