#pragma once
// The spreadsheet copy of a PRN file: dates and times in the project's patterns, numbers in fixed
// notation, one line of CSV for every line of PRN. Converts line by line so that a PRN being written can be
// copied as it grows.

#include "data/DataFileText.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QChar>
#include <QString>

#include <memory>
#include <vector>

namespace tarvik::data {

struct TRawProcessingOptions;

class CsvConverter {
public:
    CsvConverter(QChar CSVDateSeparator, const QString& CSVDateFormat, const QString& NotForGraphingValue,
                 bool CSVTimeStampHasUTCOffset, bool CSVDateStampInOneColumn, const QString& CSVTimeFormat,
                 QChar CSVTimeSeparator);
    explicit CsvConverter(const TRawProcessingOptions& o);
    ~CsvConverter();

    // The nine header lines (fewer when the file is shorter); appended to `out` with CR LF each.
    void Header(const std::vector<QByteArrayView>& lines, text::TextBuf& out);
    // A data line (line 9 on) given as PRN text.
    void Line(QByteArrayView line, text::TextBuf& out);
    // A data line given as the PRN date-time text ("mm/dd/yy","hh:mm:ss" quoted) and its fields, each a
    // comma and a text without blanks, commas or quotes; the same result as Line() on their concatenation
    // without splitting it again.
    void Fields(QByteArrayView dateTime, QByteArrayView fields, text::TextBuf& out);

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// True when a field text can take the unsplit path: not empty and free of blanks, commas, quotes and NUL.
bool PlainFieldText(QByteArrayView text);

} // namespace tarvik::data
