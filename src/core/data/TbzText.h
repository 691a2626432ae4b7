#pragma once
// The time-zero-based text: a PRN data file with the elapsed hours since the first reading in place of
// the date and time columns.

#include "data/DataFileText.h"
#include "data/ProcessRaw.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace tarvik::data {

// Builds the text from PRN lines. False, with *error saying why, when the PRN has no readable sample rate.
bool MakeTbzText(const TLineList& prn, TLineList& tbz, QString* error = nullptr);

// The same a PRN line at a time, for a PRN being written.
class TbzWriter {
public:
    // Appends the lines that PRN line gives to `out` (with CR LF); false once the sample rate line turned
    // out unreadable (nothing more is written then).
    bool Line(QByteArrayView prnLine, text::TextBuf& out);
    // False, with *error saying why, when the PRN had no readable sample rate.
    bool Finish(QString* error) const;

private:
    enum class State { BeforeRate, SkipPrecision, BeforeDate, Headings, Readings, Failed };
    State state_ = State::BeforeRate;
    int heading_ = 0;
    double step_ = 0;
    double t_ = 0;
    QString error_;
};

} // namespace tarvik::data
