#pragma once
// The calibration point table of the sensor page: rows of (volts, engineering value) as text, read into
// the sensor's points, copied out and pasted in as tab-separated rows (a spreadsheet's columns).

#include "data/Sensor.h"

#include <QString>

#include <utility>
#include <vector>

namespace tarvik::data {

struct TPointRow {
    QString Volts;
    QString Value;
    bool operator==(const TPointRow&) const = default;
};

// The sensor's valid points as rows (numbers in their shortest form).
std::vector<TPointRow> PointRows(const TQKSensor& sensor);

// The rows as numbers. Blank rows are skipped; a row with one cell blank, or a cell that is not a number
// written with a point, fails with *error naming the row (1-based).
bool PointsFromRows(const std::vector<TPointRow>& rows, std::vector<std::pair<double, double>>* points,
                    QString* error);
// Replaces the sensor's points; false (sensor unchanged) as above or beyond the table's 1001 points.
bool SetSensorPoints(TQKSensor& sensor, const std::vector<TPointRow>& rows, QString* error);

// Tab-separated lines of the rows, as a spreadsheet pastes them.
QString PointRowsText(const std::vector<TPointRow>& rows);

// Pastes tab-separated text into `rows` from row `at` on, replacing the rows there and adding rows as
// needed. Line ends may be LF or CR LF; blank lines are skipped; a first line that holds no number is a
// heading and skipped; cells after the second are ignored. A line with one cell, or a cell that is not a
// number written with a point (a decimal comma), fails with *error naming the line and `rows` unchanged.
bool PastePointRows(std::vector<TPointRow>& rows, int at, const QString& text, QString* error);

}  // namespace tarvik::data
