/*
 * Converts between the one-byte UTC offset code, its "+hh:mm" text and a fraction of a day, and
 * derives the code of the computer's own offset. The text and day conversions share SplitCode's
 * clamping; parsing does not clamp.
 */
#include "data/UtcOffset.h"

#include "platform/RealText.h"

#include <QDateTime>

#include <cmath>
#include <cstdlib>

namespace tarvik::data {

namespace {

struct Split {
    int sign;
    int hours;
    int minutes;
};

// Clamps a code and splits it into sign, hours and minutes.
Split SplitCode(int value) {
    // The order matters: codes 254 and up become UTC first, then 184 to 253 become 183, and
    // anything below 79 becomes 79. For example, 149 splits into +, 5 h, 30 min.
    if (value > 253) value = 127;
    if (value > 183) value = 183;
    if (value < 79) value = 79;
    const int sign = value >= 127 ? 1 : -1;
    const int v = value >= 127 ? value - 127 : 127 - value;
    return Split{sign, v / 4, (v % 4) * 15};
}

}  // namespace

int GetUTCOffsetValueFromTextString(const QString& OffsetString, bool* ok) {
    if (ok) *ok = true;
    const qsizetype colon = OffsetString.indexOf(QLatin1Char(':'));
    if (colon < 0) return kNoUtcOffset;
    QString hoursText = OffsetString.left(colon);
    hoursText.remove(QLatin1Char('+')).remove(QLatin1Char(' '));
    QString minutesText = OffsetString.mid(colon + 1);
    minutesText.remove(QLatin1Char(' '));
    const bool noHours = hoursText.isEmpty() || hoursText == QLatin1String("-");
    // Both ":" and "-:" also give 255.
    if (noHours && minutesText.isEmpty()) return kNoUtcOffset;
    // The sign comes only from the hours text: "-05:30" gives -30/15 + -20 + 127 = 105. Minutes
    // divide with truncation, so "+05:20" gives 148.
    const qint64 sign = hoursText.contains(QLatin1Char('-')) ? -1 : 1;
    qint64 hours = 0, minutes = 0;
    if (!noHours) {
        const auto h = platform::ParseInteger(hoursText);
        if (!h || std::llabs(*h) > 1000000) {
            if (ok) *ok = false;
            return -1;
        }
        hours = std::llabs(*h);
    }
    if (!minutesText.isEmpty()) {
        const auto m = platform::ParseInteger(minutesText);
        if (!m || std::llabs(*m) > 1000000) {
            if (ok) *ok = false;
            return -1;
        }
        minutes = *m;
    }
    return int((sign * minutes) / 15 + sign * hours * 4 + 127);
}

QString GetUTCOffsetStringFromValue(int OffsetValue) {
    if (OffsetValue == kNoUtcOffset) return QString();
    const Split s = SplitCode(OffsetValue);
    return QString(s.sign > 0 ? QLatin1Char('+') : QLatin1Char('-')) + QStringLiteral("%1").arg(s.hours, 2, 10, QLatin1Char('0')) +
           QLatin1Char(':') + QStringLiteral("%1").arg(s.minutes, 2, 10, QLatin1Char('0'));
}

double GetUTCOffsetInDaysFromValue(int OffsetValue) {
    if (OffsetValue == kNoUtcOffset) return 0;
    const Split s = SplitCode(OffsetValue);
    return double(s.sign * s.hours) / 24.0 + double(s.sign * s.minutes) / 60.0 / 24.0;
}

int GetTimeZoneBias() { return -QDateTime::currentDateTime().offsetFromUtc() / 60; }

// A bias of -120 (UTC+2) gives 2 × 4 + 127 = 135. Any part of a quarter hour is truncated, and the
// code is not clamped.
int GetComputerUTCOffsetValue() { return int(std::trunc(double(GetTimeZoneBias()) / -60.0 * 4.0 + 127.0)); }

}  // namespace tarvik::data
