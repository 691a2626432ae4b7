#pragma once
// The date and year rules of raw processing: calendar arithmetic on whole seconds (every stamp and rate is
// whole seconds, so a day count cannot drift), the date and time texts of data files, the messages for a
// stamp that is no calendar date, and the year search of loggers whose stamps carry no year.

#include <QByteArray>
#include <QDate>
#include <QDateTime>

namespace tarvik::data::dates {

constexpr qint64 kSecondsPerDay = 86400;

struct Civil {
    int y, m, d, hh, nn, ss;
};

inline qint64 DayNumber(const QDate& d) {
    return d.toJulianDay();
}
Civil ToCivil(qint64 t);
QDateTime ToDateTime(qint64 t);
// The whole day of a time, rounding towards the past.
inline qint64 DayOf(qint64 t) {
    return t >= 0 ? t / kSecondsPerDay : (t - kSecondsPerDay + 1) / kSecondsPerDay;
}

// The valid range of the calendar the data files use (years 1..9999).
bool EncodeDate(int y, int m, int d, qint64& day);
bool EncodeTime(int h, int n, int s, qint64& sec);

// "mm/dd/yy" and "hh:mm:ss".
void AppendDate(QByteArray& out, const Civil& c);
void AppendTime(QByteArray& out, const Civil& c);
// The date quoted, a comma and the time quoted.
QByteArray DateTimeText(qint64 t);
constexpr int kDateTimeTextLength = 21;
// The same into `out`, which holds kDateTimeTextLength characters.
void DateTimeChars(qint64 t, char* out);

// The message for a stamp that is no calendar date (`withDate`) or no time of day.
QByteArray TimeMessage(const char* what, int Year, int Month, int Day, int Hour, int Min, int Sec, int step,
                       bool withDate);

// The reference date of attempt n of the year search: n years earlier, 29 February becoming 1 March.
QDate YearSearchDate(const QDate& reference, int attempt);
// Whether another attempt is due: the last record lies after the reference day.
inline bool LaterThanReference(const QDateTime& end, const QDate& reference) {
    return end.date() > reference;
}
constexpr int kYearSearchAttempts = 100;

} // namespace tarvik::data::dates
