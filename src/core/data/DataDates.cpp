/*
 * Converts between counts of seconds from the start of Julian day 0 and calendar fields, and
 * writes them as the quoted "mm/dd/yy","hh:mm:ss" text of data files. ToCivil() is the one place
 * that splits a count, and both formatters build on it. The rest checks date and time fields,
 * builds the message for a stamp that is no date or time, and moves a reference date back by whole
 * years for the year search.
 */
#include "data/DataDates.h"

#include "data/DataFileText.h"

#include <QTime>

namespace tarvik::data::dates {

using text::Append2;
using text::AppendInt;

Civil ToCivil(qint64 t) {
    qint64 day = t / kSecondsPerDay;
    qint64 sod = t % kSecondsPerDay;
    // Integer division truncates towards zero, so a negative count leaves a negative remainder.
    // For example, t = -1 gives day 0 and sod -1, which become day -1 and sod 86399, that is
    // 23:59:59 of the day before.
    if (sod < 0) {
        sod += kSecondsPerDay;
        --day;
    }
    int y, m, d;
    QDate::fromJulianDay(day).getDate(&y, &m, &d);
    // For example, sod 3725 splits into 1 hour, 2 minutes and 5 seconds.
    return Civil{y, m, d, int(sod / 3600), int(sod / 60 % 60), int(sod % 60)};
}

QDateTime ToDateTime(qint64 t) {
    const Civil c = ToCivil(t);
    return QDateTime(QDate(c.y, c.m, c.d), QTime(c.hh, c.nn, c.ss));
}

// The valid range of the calendar the data files use (years 1..9999).
bool EncodeDate(int y, int m, int d, qint64& day) {
    if (y < 1 || y > 9999 || !QDate::isValid(y, m, d))
        return false;
    // The result is a Julian day number, the same count that ToCivil() gets by dividing seconds by
    // a day.
    day = DayNumber(QDate(y, m, d));
    return true;
}

bool EncodeTime(int h, int n, int s, qint64& sec) {
    if (h < 0 || h > 23 || n < 0 || n > 59 || s < 0 || s > 59)
        return false;
    // The largest result is 86399 for 23:59:59, so it always fits within one day.
    sec = h * 3600 + n * 60 + s;
    return true;
}

void AppendDate(QByteArray& out, const Civil& c) {
    Append2(out, c.m);
    out.append('/');
    Append2(out, c.d);
    out.append('/');
    // The double modulo keeps the two digits non-negative: year 2024 gives 24, and year -3 gives
    // 97.
    Append2(out, ((c.y % 100) + 100) % 100);
}

void AppendTime(QByteArray& out, const Civil& c) {
    Append2(out, c.hh);
    out.append(':');
    Append2(out, c.nn);
    out.append(':');
    Append2(out, c.ss);
}

void DateTimeChars(qint64 t, char* out) {
    const Civil c = ToCivil(t);
    auto two = [](char* at, int v) {
        at[0] = char('0' + (v / 10) % 10);
        at[1] = char('0' + v % 10);
    };
    // The characters go at fixed offsets with no closing NUL, giving the same text as
    // DateTimeText() without a QByteArray.
    out[0] = '"';
    two(out + 1, c.m);
    out[3] = '/';
    two(out + 4, c.d);
    out[6] = '/';
    two(out + 7, ((c.y % 100) + 100) % 100);
    out[9] = '"';
    out[10] = ',';
    out[11] = '"';
    two(out + 12, c.hh);
    out[14] = ':';
    two(out + 15, c.nn);
    out[17] = ':';
    two(out + 18, c.ss);
    out[20] = '"';
}

QByteArray DateTimeText(qint64 t) {
    const Civil c = ToCivil(t);
    QByteArray s;
    s.reserve(21);
    s.append('"');
    AppendDate(s, c);
    s.append("\",\"");
    AppendTime(s, c);
    s.append('"');
    return s;
}

QByteArray TimeMessage(const char* what, int Year, int Month, int Day, int Hour, int Min, int Sec, int step,
                       bool withDate) {
    QByteArray s;
    if (withDate) {
        s = "There was an error calculating the date in the raw file. This is usually caused by a hardware "
            "problem "
            "or power interruption to the datalogger.  The following date was Stored in the raw file: Year "
            "= ";
    } else {
        s = "There was an error calculating the time in the raw file. This is usually caused by a hardware "
            "problem "
            "or power interruption to the datalogger.  The following time was stored in the raw file: Year "
            "= ";
    }
    AppendInt(s, Year);
    s += ",Month = ";
    AppendInt(s, Month);
    s += ",Day = ";
    AppendInt(s, Day);
    s += ",Hour = ";
    AppendInt(s, Hour);
    s += " ,Min = ";
    AppendInt(s, Min);
    s += " ,Sec = ";
    AppendInt(s, Sec);
    s += "  (";
    s += what;
    s += " Call # ";
    AppendInt(s, step);
    s += ")";
    return s;
}

QDate YearSearchDate(const QDate& reference, int attempt) {
    int y = reference.year() - attempt, m = reference.month(), d = reference.day();
    // For example, attempt 1 from 29 February 2024 falls in 2023, which has no leap day, so the
    // date becomes 1 March 2023. QDate(2023, 2, 29) would be an invalid date.
    if (m == 2 && d == 29 && !QDate::isLeapYear(y)) {
        m = 3;
        d = 1;
    }
    return QDate(y, m, d);
}

} // namespace tarvik::data::dates
