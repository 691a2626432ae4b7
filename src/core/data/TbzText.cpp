/*
 * Turns PRN data text into time-zero-based text with a state machine in TbzWriter. It copies lines
 * until the SAMPLE RATE line and reads hh:mm:ss from it as a step in hours. It writes a ZEROBASE
 * precision line and drops the PRN line after the rate line. It copies on to the DATE line,
 * rewrites three heading lines, and then prefixes each reading with its elapsed hours. MakeTbzText
 * feeds all PRN lines and splits the result into lines.
 */
#include "data/TbzText.h"

#include "platform/RealText.h"

#include <charconv>
#include <cmath>

namespace tarvik::data {

namespace {

// The part of a PRN line after its date and time columns.
QByteArrayView Rest(QByteArrayView line) {
    // A line of 22 characters or fewer has nothing after its date and time, so it gives an empty
    // view.
    return line.size() > 22 ? line.sliced(22) : QByteArrayView();
}

bool TwoDigits(QByteArrayView line, qsizetype at, int& value) {
    if (at < 0 || at + 2 > line.size())
        return false;
    const char* b = line.data() + at;
    auto r = std::from_chars(b, b + 2, value);
    // Success requires both characters to be consumed, so a single digit followed by a non-digit
    // fails.
    return r.ec == std::errc() && r.ptr == b + 2;
}

void Put(text::TextBuf& out, QByteArrayView a, QByteArrayView b = {}) {
    out.append(a).append(b).append("\r\n", 2);
}

} // namespace

bool TbzWriter::Line(QByteArrayView line, text::TextBuf& out) {
    static const char* const heads[] = {"\"TIME    \",", "\"HOURS   \",", "\"        \","};
    switch (state_) {
    case State::BeforeRate: {
        if (line.indexOf("SAMPLE RATE") < 0) {
            Put(out, line);
            return true;
        }
        const qsizetype p = line.indexOf(':');
        int hours, minutes, seconds;
        // The digits sit 4, 7 and 10 characters after the first colon. For a line like `"SAMPLE
        // RATE :","01:30:00"`, hours are 01, minutes 30 and seconds 00, so step_ = 1 + 30/60 = 1.5
        // hours.
        if (!TwoDigits(line, p + 4, hours) || !TwoDigits(line, p + 7, minutes) ||
            !TwoDigits(line, p + 10, seconds)) {
            error_ = QStringLiteral("The sample rate of the data file is not readable: ") +
                     QString::fromLatin1(line);
            state_ = State::Failed;
            return false;
        }
        step_ = hours + minutes / 60.0 + seconds / 3600.0;
        Put(out, line);
        Put(out, "\"PRECISION   :\",\"ZEROBASE\"");
        state_ = State::SkipPrecision;
        return true;
    }
    // Drops the one PRN line after the rate line, whatever it holds, since a ZEROBASE line was
    // already written in its place.
    case State::SkipPrecision:
        state_ = State::BeforeDate;
        return true;
    case State::BeforeDate:
        if (line.indexOf("DATE") < 0) {
            Put(out, line);
            return true;
        }
        state_ = State::Headings;
        // The DATE line is the first of the three heading lines, labelled TIME, then HOURS, then
        // blank.
        [[fallthrough]];
    case State::Headings:
        Put(out, heads[heading_], Rest(line));
        if (++heading_ == 3)
            state_ = State::Readings;
        return true;
    case State::Readings:
        // Every reading gets its elapsed time, the last one included.
        out.append(platform::FormatReal(t_).toLatin1()).append(',');
        Put(out, Rest(line));
        // The time is rounded to four decimals each step, and the rounded value is the one written
        // for the next reading.
        t_ = std::nearbyint((t_ + step_) * 10000) / 10000;
        return true;
    case State::Failed:
        return false;
    }
    return false;
}

bool TbzWriter::Finish(QString* error) const {
    // Ending still in BeforeRate means no SAMPLE RATE line appeared. Every other state, even one
    // before the DATE line, counts as success.
    if (state_ == State::Failed || state_ == State::BeforeRate) {
        if (error)
            *error =
                state_ == State::Failed ? error_ : QStringLiteral("The data file has no SAMPLE RATE line");
        return false;
    }
    return true;
}

bool MakeTbzText(const TLineList& prn, TLineList& tbz, QString* error) {
    TbzWriter writer;
    text::TextBuf out;
    // Stops at the first failure. `tbz` still receives the lines written before it, while the
    // result comes from Finish.
    for (const QByteArray& line : prn)
        if (!writer.Line(line, out))
            break;
    tbz = SplitDataLines(out.view().toByteArray());
    return writer.Finish(error);
}

} // namespace tarvik::data
