#include "data/TbzText.h"

#include "platform/RealText.h"

#include <charconv>
#include <cmath>

namespace tarvik::data {

namespace {

// The part of a PRN line after its date and time columns.
QByteArray Rest(const QByteArray& line) {
    return line.size() > 22 ? line.mid(22) : QByteArray();
}

bool TwoDigits(const QByteArray& line, qsizetype at, int& value) {
    if (at < 0 || at + 2 > line.size())
        return false;
    const char* b = line.constData() + at;
    auto r = std::from_chars(b, b + 2, value);
    return r.ec == std::errc() && r.ptr == b + 2;
}

} // namespace

bool MakeTbzText(const TLineList& prn, TLineList& tbz, QString* error) {
    tbz.clear();
    qsizetype i = 0;
    const qsizetype n = prn.size();
    while (i < n && !prn[i].contains("SAMPLE RATE"))
        tbz.append(prn[i++]);
    if (i == n) {
        if (error)
            *error = QStringLiteral("The data file has no SAMPLE RATE line");
        return false;
    }
    const QByteArray& rateLine = prn[i];
    const qsizetype p = rateLine.indexOf(':');
    int hours, minutes, seconds;
    if (!TwoDigits(rateLine, p + 4, hours) || !TwoDigits(rateLine, p + 7, minutes) ||
        !TwoDigits(rateLine, p + 10, seconds)) {
        if (error)
            *error = QStringLiteral("The sample rate of the data file is not readable: ") +
                     QString::fromLatin1(rateLine);
        return false;
    }
    const double step = hours + minutes / 60.0 + seconds / 3600.0;
    tbz.append(rateLine);
    ++i;
    tbz.append("\"PRECISION   :\",\"ZEROBASE\"");
    if (i < n)
        ++i;
    while (i < n && !prn[i].contains("DATE"))
        tbz.append(prn[i++]);
    static const char* const heads[] = {"\"TIME    \",", "\"HOURS   \",", "\"        \","};
    for (int k = 0; k < 3 && i < n; ++k, ++i)
        tbz.append(QByteArray(heads[k]) + Rest(prn[i]));
    // Every reading gets its elapsed time, the last one included.
    double t = 0;
    for (; i < n; ++i) {
        tbz.append(platform::FormatReal(t).toLatin1() + "," + Rest(prn[i]));
        t = std::nearbyint((t + step) * 10000) / 10000;
    }
    return true;
}

} // namespace tarvik::data
