/*
 * Decodes a logger's text data files into TDownloadReadings. ReadDataFileReadings checks the nine
 * header lines and takes the logger, clock offset code, sample time and column headings from them,
 * then turns each dated line into a row of scaled values converted to UTC. Cells go through
 * ParseScaled first and MissingCell second, so only blank cells count as no reading. Reading a
 * companion file into the same TDownloadReadings appends its own block of series and rows and
 * widens the earlier rows' grid. FlagFutureReadings adds one event covering rows stamped after a
 * given time.
 */
#include "archive/ArchiveImport.h"

#include "data/DataFileText.h"

#include <QDateTime>
#include <QTimeZone>
#include <QFileInfo>

#include <cstdlib>

namespace tarvik::archive {

namespace {

// Any byte at or below space counts as blank, so tabs, CR and other control bytes are stripped as
// well.
QByteArrayView Trim(QByteArrayView v) {
    qsizetype a = 0, b = v.size();
    while (a < b && uchar(v[a]) <= ' ')
        ++a;
    while (b > a && uchar(v[b - 1]) <= ' ')
        --b;
    return v.sliced(a, b - a);
}

// Fails instead of reading past the end when fewer than two bytes remain at `at`.
bool TwoDigits(QByteArrayView v, qsizetype at, int* out) {
    if (at + 2 > v.size())
        return false;
    const char a = v[at], b = v[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9')
        return false;
    *out = (a - '0') * 10 + (b - '0');
    return true;
}

// "mm/dd/yy" and "hh:mm:ss" as the data files write them; "24:00:00" (a day's strobe total) is read as the
// last second of its day, as the charts draw it, so that it does not share a key with the next midnight.
bool ReadStamp(QByteArrayView date, QByteArrayView time, int64_t* seconds) {
    date = Trim(date);
    time = Trim(time);
    int mo = 0, d = 0, y = 0, h = 0, mi = 0, s = 0;
    if (date.size() != 8 || date[2] != '/' || date[5] != '/' || !TwoDigits(date, 0, &mo) ||
        !TwoDigits(date, 3, &d) || !TwoDigits(date, 6, &y))
        return false;
    if (time.size() != 8 || time[2] != ':' || time[5] != ':' || !TwoDigits(time, 0, &h) ||
        !TwoDigits(time, 3, &mi) || !TwoDigits(time, 6, &s))
        return false;
    // Two-digit years pivot at 68: "03/15/24" gives 2024, "12/31/99" gives 1999.
    const int year = y <= 68 ? 2000 + y : 1900 + y;
    // The 24:00:00 mapping comes before the range check, so any other hour of 24 still fails.
    if (h == 24 && mi == 0 && s == 0) {
        h = 23;
        mi = 59;
        s = 59;
    }
    if (!QDate::isValid(year, mo, d) || h > 23 || mi > 59 || s > 59)
        return false;
    *seconds = CivilSeconds(year, mo, d, h, mi, s);
    return true;
}

int HexNibble(QChar c) {
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

QString CellText(const QList<QByteArray>& cells, qsizetype i) {
    return i < cells.size() ? QString::fromLatin1(cells[i]).trimmed() : QString();
}

// A cell that holds text instead of a number: the sensor gave none ("NAN", "INF") or the channel is not for
// graphing (the project's text for it, whatever that was). A blank cell is no reading.
bool MissingCell(QByteArrayView cell, int64_t* value) {
    // Reached only after ParseScaled failed, so any non-blank text that is not NAN or INF in some
    // spelling is stored as NotForGraphing.
    const QByteArrayView t = Trim(cell);
    if (t.isEmpty())
        return false;
    TMissingCode code = TMissingCode::NotForGraphing;
    if (t.compare("NAN", Qt::CaseInsensitive) == 0)
        code = TMissingCode::NaN;
    else if (t.compare("INF", Qt::CaseInsensitive) == 0 || t.compare("+INF", Qt::CaseInsensitive) == 0)
        code = TMissingCode::Infinite;
    else if (t.compare("-INF", Qt::CaseInsensitive) == 0)
        code = TMissingCode::NegativeInfinite;
    *value = MissingValue(code);
    return true;
}

QString TimeText(int64_t t) {
    // Event texts always show UTC, because the times passed in have already had the logger's
    // offset taken off.
    return QDateTime::fromSecsSinceEpoch(t, Qt::UTC).toString(Qt::ISODate);
}

} // namespace

int64_t CivilSeconds(int y, int m, int d, int hh, int mm, int ss) {
    // Days from 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's days_from_civil).
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t days = era * 146097 + doe - 719468;
    return days * 86400 + hh * 3600 + mm * 60 + ss;
}

int UtcOffsetSeconds(int code) {
    // Code 255 and out-of-range codes mean no offset. Code 131 gives (131 - 127) * 900 = 3600 s,
    // one hour ahead of UTC.
    if (code < 0 || code >= 255)
        return 0;
    return (code - 127) * 15 * 60;
}

bool ParseScaled(QByteArrayView cell, int64_t* scaled) {
    const char* p = cell.data();
    const char* end = p + cell.size();
    // Only spaces and a trailing CR are trimmed here, not tabs. Text with a tab left in it fails
    // both the fast path and strtod.
    while (p < end && *p == ' ')
        ++p;
    while (end > p && (end[-1] == ' ' || end[-1] == '\r'))
        --end;
    if (p == end)
        return false;
    const char* start = p;
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    int64_t whole = 0;
    int digits = 0;
    // A fifteenth whole digit stops the loop with p still on a digit, which forces the strtod path
    // below.
    while (p < end && *p >= '0' && *p <= '9') {
        if (++digits > 14)
            break;
        whole = whole * 10 + (*p++ - '0');
    }
    int64_t fraction = 0;
    int decimals = 0;
    bool roundUp = false;
    if (p < end && *p == '.') {
        ++p;
        while (p < end && *p >= '0' && *p <= '9') {
            // At most four decimals are kept. The fifth decides rounding half away from zero,
            // because it is added before the sign. Later digits are only counted.
            if (decimals < 4) {
                fraction = fraction * 10 + (*p - '0');
                ++decimals;
            } else if (decimals == 4) {
                roundUp = *p >= '5';
                ++decimals;
            }
            ++digits;
            ++p;
        }
    }
    // Worked example: "-12.34567" gives whole 12, fraction 3456 and round-up from the 7, so v =
    // 123457 and the result is -123457. "3.5" pads its fraction to 5000, giving 35000. A round-up
    // carries into the whole part: "9.99995" becomes 100000.
    if (p == end && digits > 0 && digits <= 18) {
        for (int k = std::min(decimals, 4); k < 4; ++k)
            fraction *= 10;
        int64_t v = whole * kValueScale + fraction + (roundUp ? 1 : 0);
        *scaled = negative ? -v : v;
        return true;
    }
    // Scientific notation and other forms strtod reads whole.
    const QByteArray text(start, end - start);
    char* stop = nullptr;
    const double d = std::strtod(text.constData(), &stop);
    // A lone sign or "." fails here, because strtod consumes nothing. So do trailing letters such
    // as "NFG".
    if (stop == text.constData() || *stop != '\0')
        return false;
    return ScaledValue(d, scaled);
}

std::optional<TSeriesKind> SeriesKindOfFile(const QString& fileName) {
    // The suffix is lowercased, so "DATA.PRN" and "data.prn" both match.
    const QString ext = QFileInfo(fileName).suffix().toLower();
    if (ext == QLatin1String("prn"))
        return TSeriesKind::Prn;
    if (ext == QLatin1String("min"))
        return TSeriesKind::Min;
    if (ext == QLatin1String("max"))
        return TSeriesKind::Max;
    if (ext == QLatin1String("avg"))
        return TSeriesKind::Avg;
    return std::nullopt;
}

bool ReadDataFileReadings(QByteArrayView text, TSeriesKind kind, const QString& fileName, TDownloadReadings& out,
                          QString* error) {
    auto fail = [&](const QString& why) {
        if (error)
            *error = fileName + ": " + why;
        return false;
    };
    std::vector<QByteArrayView> lines;
    lines.reserve(size_t(text.size() / 64 + 16));
    data::text::ForEachLine(text, [&](QByteArrayView l) { lines.push_back(l); });
    // Empty lines count toward the nine, since every line ForEachLine yields is kept.
    if (lines.size() < 9)
        return fail(QStringLiteral("is not a data file: it ends before its nine header lines"));
    auto header = [&](int n) { return data::text::SplitCells(lines[size_t(n)], false); };

    const auto l0 = header(0), l1 = header(1), l2 = header(2), l3 = header(3), l4 = header(4);
    if (!CellText(l0, 0).startsWith(QLatin1String("DATALOGGER")))
        return fail(QStringLiteral("is not a data file: line 1 does not name a data logger"));
    bool ok = false;
    TLoggerKey logger;
    logger.Number = CellText(l0, 1).toInt(&ok);
    if (!ok)
        return fail(QStringLiteral("line 1: \"%1\" is not a logger number").arg(CellText(l0, 1)));
    logger.Description = CellText(l1, 1);
    const QString type = CellText(l2, 1);
    int code = 255;
    // Hex digits at positions 3 and 4 of the type text form the offset code, e.g. "7F" there gives
    // 127. Anything unreadable leaves 255, read as UTC.
    if (type.left(2) == QLatin1String("01") && type.size() >= 5) {
        const int hi = HexNibble(type[3]), lo = HexNibble(type[4]);
        if (hi >= 0 && lo >= 0)
            code = hi * 16 + lo;
    }
    int sample = 0;
    {
        // "00:15:00" gives 900. A part that does not parse adds 0, and a text without three parts
        // leaves 0.
        const QStringList hms = CellText(l3, 1).split(':');
        if (hms.size() == 3)
            sample = hms[0].toInt() * 3600 + hms[1].toInt() * 60 + hms[2].toInt();
    }
    const QString mode = CellText(l4, 1);
    if (mode == QLatin1String("SNAPSHOT") || mode == QLatin1String("ZEROBASE"))
        return fail(QStringLiteral("holds numbered readings, not dated ones"));
    const auto l6 = header(6), l7 = header(7), l8 = header(8);
    if (CellText(l6, 0) != QLatin1String("DATE") || CellText(l6, 1) != QLatin1String("TIME"))
        return fail(QStringLiteral("line 7: the columns do not begin with DATE and TIME"));

    // Only checked once rows exist, so the first file of a download sets the logger unopposed.
    if (!out.Rows.empty() && !(out.Logger == logger))
        return fail(QStringLiteral("belongs to logger %1 %2, not %3 %4")
                        .arg(logger.Number)
                        .arg(logger.Description)
                        .arg(out.Logger.Number)
                        .arg(out.Logger.Description));
    out.Logger = logger;
    out.UtcOffsetCode = code;
    // The PRN file's header and sample time win whatever order the files arrive in. A companion
    // fills them only while they are empty. The offset code is simply the last file's.
    if (kind == TSeriesKind::Prn || out.Header.isEmpty()) {
        out.Header.clear();
        for (int n = 0; n < 9; ++n)
            out.Header += lines[size_t(n)].toByteArray() + "\r\n";
    }
    if (kind == TSeriesKind::Prn || out.SampleSeconds == 0)
        out.SampleSeconds = sample;
    const int offset = UtcOffsetSeconds(code);

    // Existing rows keep their series; a companion file's columns are further series of the same rows
    // table, so each file gets its own block of series and rows.
    const size_t firstSeries = out.Series.size();
    const int columns = int(l6.size()) - 2;
    for (int c = 0; c < columns; ++c) {
        TSeriesInfo s;
        s.Kind = kind;
        s.Column = c;
        s.Heading = CellText(l6, c + 2);
        s.Name = CellText(l7, c + 2);
        s.Unit = CellText(l8, c + 2);
        out.Series.push_back(s);
    }
    const size_t width = out.Series.size();
    // Widen what earlier files read: their rows have no value in the new columns.
    if (width != firstSeries && !out.Rows.empty()) {
        std::vector<int64_t> values(out.Rows.size() * width, 0);
        std::vector<uint8_t> present(out.Rows.size() * width, 0);
        for (size_t r = 0; r < out.Rows.size(); ++r)
            for (size_t c = 0; c < firstSeries; ++c) {
                values[r * width + c] = out.Values[r * firstSeries + c];
                present[r * width + c] = out.Present[r * firstSeries + c];
            }
        out.Values.swap(values);
        out.Present.swap(present);
    }

    std::vector<QByteArrayView> cells;
    std::vector<QByteArray> storage;
    bool powerPending = false;
    std::optional<int64_t> previous;
    const size_t rowsBefore = out.Rows.size();
    out.Rows.reserve(rowsBefore + lines.size());
    out.Values.reserve((rowsBefore + lines.size()) * width);
    out.Present.reserve((rowsBefore + lines.size()) * width);
    for (size_t n = 9; n < lines.size(); ++n) {
        const QByteArrayView line = lines[n];
        if (Trim(line).isEmpty())
            continue;
        // Any line containing "POWER" only marks an interruption. It is closed by the next dated
        // row of this file, because the pending flag and `previous` start afresh for each file.
        if (data::text::Contains(line, "POWER")) {
            powerPending = true;
            continue;
        }
        data::text::SplitCellViews(line, cells, storage);
        int64_t local = 0;
        if (cells.size() < 2 || !ReadStamp(cells[0], cells[1], &local))
            return fail(QStringLiteral("line %1: \"%2\" is not a date and time (mm/dd/yy, hh:mm:ss)")
                            .arg(n + 1)
                            .arg(QString::fromLatin1(Trim(line.first(std::min<qsizetype>(line.size(), 40))))));
        // Logger wall time to UTC: with code 131, a local 12:00 is stored as 11:00.
        const int64_t t = local - offset;
        if (powerPending) {
            // A power line before the first dated row gives an event that starts and ends at that
            // row.
            const int64_t from = previous.value_or(t);
            out.Events.push_back({TEventKind::PowerInterruption, from, t,
                                  QStringLiteral("power interrupted between %1 and %2").arg(TimeText(from), TimeText(t))});
            powerPending = false;
        }
        if (previous && t < *previous) {
            const int64_t back = *previous - t;
            QString detail = QStringLiteral("the clock stepped back from %1 to %2").arg(TimeText(*previous), TimeText(t));
            // The one-hour hint allows a slack of max(60 s, sample): with a 900 s sample, any step
            // back of 2700 to 4500 s is flagged.
            if (std::llabs(back - 3600) <= std::max(60, sample))
                detail += QStringLiteral(" (one hour: looks like a daylight-saving change)");
            out.Events.push_back({TEventKind::ClockReset, t, *previous, detail});
        }
        previous = t;
        // Each file adds its own rows even where times repeat another file's. Line is the 1-based
        // line number within that file.
        out.Rows.push_back({t, int(n + 1), kind});
        const size_t base = out.Values.size();
        out.Values.resize(base + width, 0);
        out.Present.resize(base + width, 0);
        for (int c = 0; c < columns; ++c) {
            const size_t cell = size_t(c) + 2;
            // A short line leaves its remaining columns absent, and cells beyond the header's
            // columns are ignored.
            if (cell >= cells.size())
                break;
            int64_t v = 0;
            if (ParseScaled(cells[cell], &v) || MissingCell(cells[cell], &v)) {
                out.Values[base + firstSeries + size_t(c)] = v;
                out.Present[base + firstSeries + size_t(c)] = 1;
            }
        }
    }
    // A power line after the last dated row becomes a zero-length event at that row's time.
    if (powerPending && previous)
        out.Events.push_back({TEventKind::PowerInterruption, *previous, *previous,
                              QStringLiteral("power interrupted after %1").arg(TimeText(*previous))});
    return true;
}

void FlagFutureReadings(TDownloadReadings& d, int64_t nowUtc, int64_t slackSeconds) {
    std::optional<int64_t> first, last;
    for (const auto& r : d.Rows) {
        // Rows of every kind are checked. Only times strictly beyond nowUtc + slack count, and
        // they collapse into a single event from the earliest to the latest.
        if (r.Time <= nowUtc + slackSeconds)
            continue;
        if (!first || r.Time < *first)
            first = r.Time;
        if (!last || r.Time > *last)
            last = r.Time;
    }
    if (first)
        d.Events.push_back({TEventKind::FutureReading, *first, *last,
                            QStringLiteral("readings stamped after the computer's time %1, from %2 to %3")
                                .arg(TimeText(nowUtc), TimeText(*first), TimeText(*last))});
}

} // namespace tarvik::archive
