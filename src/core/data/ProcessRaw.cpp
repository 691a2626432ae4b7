/*
 * Turns a logger's raw hex dump into PRN, MIN, MAX and AVG line lists, with an optional CSV copy
 * of the PRN. ProcessRAWFileAsStreams decodes the header line and the hex memory lines into one
 * byte image, writes the nine header lines of each list, then runs Decoder over the image. Derive
 * computes the layout quantities that the headers and the decoder both use. Decoder walks the
 * image record by record, turning day marks and stamps into a running CurrentTime in whole seconds
 * and each record's bytes into right-justified fields. The joined text may then have wrong-bank
 * fields blanked, and ConvertCsv rewrites the PRN with configurable date and time patterns.
 */
#include "data/ProcessRaw.h"

#include "data/UtcOffset.h"
#include "link/KanoRecords.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tarvik::data {

using link::TDecodedLoggerHeader;

namespace {

constexpr qint64 kSecondsPerDay = 86400;

// ---------------------------------------------------------------------------------------------------------
// Text helpers

template <class Out> void AppendUInt(Out& out, uint64_t v) {
    // 24 characters are enough for any 64-bit value in decimal.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr - buf);
}

template <class Out> void AppendInt(Out& out, int64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr - buf);
}

// Always writes exactly two digits, the last two of v. For example, 7 gives 07 and 2024 gives 24.
void Append2(QByteArray& out, int v) {
    const char two[2] = {char('0' + (v / 10) % 10), char('0' + v % 10)};
    out.append(two, 2);
}

// A comma and the text right-justified in 10.
void AppendField(QByteArray& out, QByteArrayView text) {
    // The text is right-justified in ten characters after the comma, so 3.5 becomes a comma, seven
    // blanks and 3.5. Only the first eleven bytes of buf are used. Text longer than ten characters
    // is appended whole, with no padding.
    char buf[16] = {',', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    if (text.size() <= 10) {
        std::memcpy(buf + 11 - text.size(), text.data(), size_t(text.size()));
        out.append(buf, 11);
        return;
    }
    out.append(',');
    out.append(text);
}

} // namespace

// The fixed notation into a buffer of at least 64 characters; returns the length.
int FormatFixedChars(char* buffer, double value, int decimals, int precision);

namespace {

void AppendFixedField(QByteArray& out, double v, int decimals, int precision) {
    // FormatFixedChars needs at least 64 characters, so 80 leaves room.
    char buf[80];
    const int len = FormatFixedChars(buf, v, decimals, precision);
    AppendField(out, QByteArrayView(buf, len));
}

// Doubles every embedded quote: a"b becomes "a""b".
QByteArray Quoted(QByteArrayView text) {
    QByteArray q;
    q.reserve(text.size() + 2);
    q.append('"');
    for (char c : text) {
        if (c == '"')
            q.append('"');
        q.append(c);
    }
    q.append('"');
    return q;
}

QByteArray Latin1(const QString& s) {
    return s.toLatin1();
}

// Only ever adds blanks. A string already n characters or longer is returned unchanged.
QByteArray PadRight(QByteArray s, qsizetype n) {
    while (s.size() < n)
        s.append(' ');
    return s;
}

QByteArray Hex2(int v) {
    static const char digits[] = "0123456789ABCDEF";
    // Only the low byte counts: 300 gives 2C and -1 gives FF.
    v &= 0xFF;
    QByteArray h(2, '0');
    h[0] = digits[v >> 4];
    h[1] = digits[v & 15];
    return h;
}

bool Contains(QByteArrayView hay, QByteArrayView needle) {
    // An empty needle never matches, so an empty not-for-graphing value cannot mark every cell as
    // non-numeric.
    return !needle.isEmpty() && hay.indexOf(needle) >= 0;
}

// Comma-text splitting: cells separated by commas or blanks outside quotes; quotes removed ("" inside a
// quoted cell is one quote). `strict` separates at commas only and keeps blanks.
QList<QByteArray> SplitCells(QByteArrayView line, bool strict) {
    QList<QByteArray> cells;
    const char* p = line.data();
    const char* end = p + line.size();
    // Control characters and the space, 1 to 32, count as blank. NUL does not count as blank; in
    // non-strict mode it ends an unquoted cell and is then skipped.
    auto blank = [](char c) { return uchar(c) >= 1 && uchar(c) <= ' '; };
    if (!strict)
        while (p < end && blank(*p))
            ++p;
    while (p < end) {
        QByteArray cell;
        if (*p == '"') {
            ++p;
            while (p < end) {
                if (*p == '"') {
                    if (p + 1 < end && p[1] == '"') {
                        cell.append('"');
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                cell.append(*p++);
            }
        } else {
            const char* s = p;
            if (strict)
                while (p < end && *p != ',')
                    ++p;
            else
                while (p < end && !blank(*p) && *p != ',' && *p != 0)
                    ++p;
            cell = QByteArray(s, p - s);
        }
        cells.append(cell);
        if (!strict)
            while (p < end && blank(*p))
                ++p;
        // A comma at the very end adds one empty cell, so a, gives two cells: a and an empty one.
        if (p < end && *p == ',') {
            ++p;
            if (p == end)
                cells.append(QByteArray());
            if (!strict)
                while (p < end && blank(*p))
                    ++p;
        } else if (strict && p < end) {
            // text after a closing quote belongs to the next cell, as the reader of these files does
        } else if (!strict && p < end && *p == 0) {
            // Without a comma, any blank run separates cells in non-strict mode, so a b gives a
            // and b.
            ++p;
        }
    }
    return cells;
}

// Comma-text splitting into views of the line; cells whose quotes hold doubled quotes are unescaped into
// `storage` (moved QByteArrays keep their buffers, so the views stay valid).
void SplitCellViews(QByteArrayView line, std::vector<QByteArrayView>& cells,
                    std::vector<QByteArray>& storage) {
    // Views point into `line` or into `storage`, so both must outlive `cells`. Each call clears
    // both before filling them.
    cells.clear();
    storage.clear();
    const char* p = line.data();
    const char* end = p + line.size();
    auto blank = [](char c) { return uchar(c) >= 1 && uchar(c) <= ' '; };
    while (p < end && blank(*p))
        ++p;
    while (p < end) {
        if (*p == '"') {
            // Scans to the closing quote without copying anything. Only cells that contain a
            // doubled quote are unescaped into storage.
            const char* s = ++p;
            bool escaped = false;
            while (p < end) {
                if (*p == '"') {
                    if (p + 1 < end && p[1] == '"') {
                        escaped = true;
                        p += 2;
                        continue;
                    }
                    break;
                }
                ++p;
            }
            QByteArrayView cell(s, p - s);
            if (p < end)
                ++p;
            if (escaped) {
                QByteArray u = cell.toByteArray();
                u.replace("\"\"", "\"");
                storage.push_back(std::move(u));
                cell = QByteArrayView(storage.back());
            }
            cells.push_back(cell);
        } else {
            const char* s = p;
            while (p < end && !blank(*p) && *p != ',' && *p != 0)
                ++p;
            cells.emplace_back(s, p - s);
        }
        while (p < end && blank(*p))
            ++p;
        if (p < end && *p == ',') {
            ++p;
            if (p == end)
                cells.emplace_back();
            while (p < end && blank(*p))
                ++p;
        } else if (p < end && *p == 0) {
            ++p;
        }
    }
}

QByteArray CommaTextItem(const QByteArray& item) {
    // A blank, comma or quote forces quoting; any other item is written bare.
    if (item.contains(' ') || item.contains(',') || item.contains('"'))
        return Quoted(item);
    return item;
}

// ---------------------------------------------------------------------------------------------------------
// Calendar arithmetic on whole seconds (every stamp and rate is whole seconds; a day count cannot drift).

struct Civil {
    int y, m, d, hh, nn, ss;
};

qint64 DayNumber(const QDate& d) {
    return d.toJulianDay();
}

// Floor division, so times before day 0 still get a time of day between 0 and 86399 seconds. For
// example, t = -1 gives 23:59:59 on the day before day 0.
Civil ToCivil(qint64 t) {
    qint64 day = t / kSecondsPerDay;
    qint64 sod = t % kSecondsPerDay;
    if (sod < 0) {
        sod += kSecondsPerDay;
        --day;
    }
    int y, m, d;
    QDate::fromJulianDay(day).getDate(&y, &m, &d);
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
    day = DayNumber(QDate(y, m, d));
    return true;
}

bool EncodeTime(int h, int n, int s, qint64& sec) {
    // Hour 24 is rejected here, even where a caller's own range check let it through.
    if (h < 0 || h > 23 || n < 0 || n > 59 || s < 0 || s > 59)
        return false;
    sec = h * 3600 + n * 60 + s;
    return true;
}

void AppendDate(QByteArray& out, const Civil& c) {
    Append2(out, c.m);
    out.append('/');
    Append2(out, c.d);
    out.append('/');
    // MM/DD/YY with the year reduced to 0..99; the added 100 keeps the result non-negative for
    // negative years.
    Append2(out, ((c.y % 100) + 100) % 100);
}

void AppendTime(QByteArray& out, const Civil& c) {
    Append2(out, c.hh);
    out.append(':');
    Append2(out, c.nn);
    out.append(':');
    Append2(out, c.ss);
}

QByteArray DateTimeText(qint64 t) {
    const Civil c = ToCivil(t);
    QByteArray s;
    // The quoted date, the "," separator and the quoted time come to 21 characters.
    s.reserve(21);
    s.append('"');
    AppendDate(s, c);
    s.append("\",\"");
    AppendTime(s, c);
    s.append('"');
    return s;
}

// ---------------------------------------------------------------------------------------------------------
// Quantities derived from the header

struct Derived {
    TDecodedLoggerHeader h; // local copy: exception data without a source becomes daily timed data
    // Analog channel count: 25, 11 or 8 depending on the logger type.
    int TotalChannels = 8;
    bool NoExceptionSource = false;
    // Seconds between timed records; a full day when exception data has no source.
    qint64 RecordingRate = 0; // seconds
    bool FortyEightHourRecordings = false;
    bool MUXLoop = false;
    // Bytes in the start stamp: 6 when the stamp carries a year, otherwise 5.
    int NumberOfDateMarkers = 5;
    // Bytes in one record of one bank, before any doubling for two readings per wakeup.
    int RecordSize = 0;
    double StrobeMultiplier = 0;
};

Derived Derive(const TDecodedLoggerHeader& header, const TQKSensorFormat& format) {
    Derived d;
    d.h = header;
    const TDecodedLoggerHeader& h = header;
    d.TotalChannels = h.IsVDLogger ? 25 : h.IsRBLogger ? 11 : 8;
    // Exception recording with no analog, parallel or strobe exception enabled is treated as timed
    // data with a 24:00:00 rate, giving one line per day.
    d.NoExceptionSource =
        h.RecordingMode == link::rmException && !h.AnalogExcept && !h.ParallelExcept && !h.StrobeExcept;
    if (d.NoExceptionSource) {
        d.h.RecordingMode = link::rmTimed;
        d.h.SampleRate = link::TKanoTimeReading{24, 0, 0};
        d.RecordingRate = kSecondsPerDay;
    } else {
        d.RecordingRate = qint64(h.SampleRate.Hour) * 3600 + h.SampleRate.Min * 60 + h.SampleRate.Sec;
    }
    // A daily parallel recording with fewer than two readings per wakeup still alternates banks,
    // so it also runs as a multiplexed loop.
    d.FortyEightHourRecordings = d.NoExceptionSource && h.ParallelsEnabled && h.ReadingsPerWakeup < 2;
    d.MUXLoop = h.ReadingsPerWakeup >= 2 || d.FortyEightHourRecordings;
    // Only RB and VD loggers newer than version 4.1 write the year byte. 4.2 qualifies; 4.1 does
    // not.
    d.NumberOfDateMarkers =
        (h.IsRBLogger || h.IsVDLogger) && (h.MajorVersion > 4 || (h.MajorVersion == 4 && h.MinorVersion > 1))
            ? 6
            : 5;
    // Bytes per record: two per active analog in double precision or one in single, one per active
    // accumulator, and one each for parallels and strobe. For example, four double analogs, two
    // accumulators and parallels make 8 + 2 + 1 = 11.
    int size = 0;
    for (int j = 1; j <= d.TotalChannels; ++j)
        if (h.AnalogActive[size_t(j)])
            size += h.DoublePrecision ? 2 : 1;
    for (int j = 1; j <= 8; ++j)
        if (h.AccumActive[size_t(j)])
            ++size;
    if (h.ParallelsEnabled)
        ++size;
    if (h.StrobeAccumEnabled)
        ++size;
    d.RecordSize = size;
    // Without a strobe sensor the multiplier is 0, so every strobe value comes out as 0.00.
    d.StrobeMultiplier = format.Strobe ? format.Strobe->coef[1] : 0.0;
    return d;
}

const TQKSensor* ChannelSensor(const TQKSensorFormat& format, int k) {
    // An out-of-range channel gives null, which callers show as a blank or not-for-graphing
    // column.
    if (k < 1 || k > TQKSensorFormat::ChannelCount)
        return nullptr;
    return format.Channel[size_t(k)].get();
}

// The step number names which stamp or mark failed, so the message points to the place in the
// decode where the bad value was found.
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

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Public text helpers

TLineList SplitDataLines(const QByteArray& bytes) {
    TLineList lines;
    qsizetype start = 0;
    const qsizetype n = bytes.size();
    lines.reserve(n / 64 + 1);
    while (start < n) {
        // Strips one CR before each LF. A trailing LF gives no empty last line: a\r\nb and
        // a\r\nb\n both give a and b. An empty input gives an empty list.
        qsizetype lf = bytes.indexOf('\n', start);
        qsizetype end = lf < 0 ? n : lf;
        qsizetype stop = end;
        if (stop > start && bytes[stop - 1] == '\r')
            --stop;
        lines.append(bytes.mid(start, stop - start));
        if (lf < 0)
            break;
        start = lf + 1;
    }
    return lines;
}

QByteArray JoinDataLines(const TLineList& lines) {
    qsizetype total = 0;
    for (const QByteArray& l : lines)
        total += l.size() + 2;
    QByteArray out;
    out.reserve(total);
    for (const QByteArray& l : lines) {
        out.append(l);
        out.append("\r\n", 2);
    }
    return out;
}

bool DecodeHexStr(QByteArrayView DataStr, QByteArray& DataStream) {
    // An odd length is rejected before anything is appended.
    if (DataStr.size() % 2 != 0)
        return false;
    auto nib = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    const qsizetype old = DataStream.size();
    DataStream.resize(old + DataStr.size() / 2);
    char* out = DataStream.data() + old;
    for (qsizetype i = 0; i < DataStr.size(); i += 2) {
        const int hi = nib(DataStr[i]);
        const int lo = nib(DataStr[i + 1]);
        // A bad digit truncates DataStream back to its old size, so on failure the caller's bytes
        // are unchanged. For example, 0aFF appends 0A FF, while 0aFG appends nothing.
        if (hi < 0 || lo < 0) {
            DataStream.resize(old);
            return false;
        }
        *out++ = char(hi << 4 | lo);
    }
    return true;
}

QString PadStr(const QString& Source, QChar Ch, int NumOfChars, bool Quoted) {
    QString s = Source;
    // Pads on the left and never truncates: PadStr("7", '0', 3, true) gives "007" in quotes.
    if (s.size() < NumOfChars)
        s = QString(NumOfChars - s.size(), Ch) + s;
    return Quoted ? QLatin1Char('"') + s + QLatin1Char('"') : s;
}

namespace {

// A fixed character buffer with the appending calls the number writer uses.
struct CharOut {
    // CharOut never checks bounds; the caller's buffer must hold the whole result.
    char* p;
    int n = 0;
    void append(char c) { p[n++] = c; }
    void append(const char* s, qsizetype len) {
        std::memcpy(p + n, s, size_t(len));
        n += int(len);
    }
    void append(const char* s) { append(s, qsizetype(std::strlen(s))); }
};

template <class Out> void FixedImpl(Out& out, double value, int decimals, int precision);

} // namespace

void AppendFixed(QByteArray& out, double value, int decimals, int precision) {
    FixedImpl(out, value, decimals, precision);
}

int FormatFixedChars(char* buffer, double value, int decimals, int precision) {
    CharOut out{buffer};
    FixedImpl(out, value, decimals, precision);
    return out.n;
}

namespace {

template <class Out> void FixedImpl(Out& out, double value, int decimals, int precision) {
    if (std::isnan(value)) {
        // NAN, INF and -INF are written as words, whatever decimals and precision are asked for.
        out.append("NAN");
        return;
    }
    if (std::isinf(value)) {
        out.append(value < 0 ? "-INF" : "INF");
        return;
    }
    static constexpr double kPow10[] = {1,    10,   100,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8, 1e9,
                                        1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
    const bool negative = value < 0;
    const double a = std::fabs(value);
    // Fast path: few enough digits for an exact integer, and not near a rounding tie.
    if (decimals >= 0 && decimals <= 6 && precision <= 15 && precision >= decimals &&
        a < kPow10[precision - decimals]) {
        const double scaled = a * kPow10[decimals];
        const double fl = std::floor(scaled);
        const double fr = scaled - fl;
        // A fraction within 1e-6 of one half is left to the general path, which rounds on decimal
        // digits instead of the binary value.
        if (std::fabs(fr - 0.5) > 1e-6) {
            const uint64_t n = uint64_t(fl) + (fr > 0.5 ? 1 : 0);
            const uint64_t div = uint64_t(kPow10[decimals]);
            // A negative value that rounds to zero loses its sign: -0.00001 with 4 decimals gives
            // 0.0000.
            if (negative && n != 0)
                out.append('-');
            AppendUInt(out, n / div);
            if (decimals > 0) {
                out.append('.');
                char frac[8];
                uint64_t f = n % div;
                for (int k = decimals - 1; k >= 0; --k) {
                    frac[k] = char('0' + f % 10);
                    f /= 10;
                }
                out.append(frac, decimals);
            }
            return;
        }
    }
    // General path: 18 significant digits, then decimal rounding half away from zero.
    char buf[48];
    // 17 digits after the point give 18 significant digits, collected into `digits` without the
    // point.
    auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, 17);
    char digits[20];
    int nd = 0;
    const char* p = buf;
    const char* e = std::find(buf, r.ptr, 'e');
    for (; p < e; ++p)
        if (*p != '.')
            digits[nd++] = *p;
    int exponent = 0;
    std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), r.ptr, exponent);
    const bool zero = a == 0;
    // Rounds half away from zero at digit `keep`. A carry out of the first digit makes it 1 and
    // raises the exponent, so 9.99996 kept to five digits becomes 1.0000 × 10^1, which is written
    // as 10.0000.
    auto roundTo = [&](int keep) -> int { // returns kept digit count; may bump the exponent
        if (keep >= nd)
            return nd;
        if (keep < 0)
            return 0;
        const bool up = digits[keep] >= '5';
        if (keep == 0) {
            if (up) {
                digits[0] = '1';
                ++exponent;
                return 1;
            }
            return 0;
        }
        if (up) {
            int k = keep - 1;
            while (k >= 0 && digits[k] == '9')
                digits[k--] = '0';
            if (k < 0) {
                digits[0] = '1';
                for (int q = 1; q < keep; ++q)
                    digits[q] = '0';
                ++exponent;
            } else {
                ++digits[k];
            }
        }
        return keep;
    };
    // Too many integer digits for the precision switches to E notation with trailing zeros
    // trimmed. For example, 1.5e12 with precision 10 gives 1.5E12.
    if (!zero && exponent + 1 > precision) {
        int kept = roundTo(precision);
        while (kept > 1 && digits[kept - 1] == '0')
            --kept;
        if (negative)
            out.append('-');
        out.append(digits[0]);
        if (kept > 1) {
            out.append('.');
            out.append(digits + 1, kept - 1);
        }
        out.append('E');
        AppendInt(out, exponent);
        return;
    }
    // Keeps the integer digits plus the decimals, capped at the precision. With 4 decimals,
    // 0.00005 is a tie, so it reaches this path: keep is 0, the 5 rounds up and the exponent
    // becomes -4, giving 0.0001.
    int kept = zero ? 0 : roundTo(std::min(precision, exponent + 1 + decimals));
    // Positions outside the kept digits read as 0, which supplies zeros both before the first
    // digit and after the last.
    auto digitAt = [&](int power) -> char {
        const int idx = exponent - power;
        return idx >= 0 && idx < kept ? digits[idx] : '0';
    };
    bool anyNonZero = false;
    for (int k = 0; k < kept; ++k)
        if (digits[k] != '0')
            anyNonZero = true;
    if (negative && anyNonZero)
        out.append('-');
    if (exponent < 0 || kept == 0) {
        out.append('0');
    } else {
        for (int pw = exponent; pw >= 0; --pw)
            out.append(digitAt(pw));
    }
    if (decimals > 0) {
        out.append('.');
        for (int pw = -1; pw >= -decimals; --pw)
            out.append(kept == 0 ? '0' : digitAt(pw));
    }
}

} // namespace

QByteArray FormatFixed(double value, int decimals, int precision) {
    QByteArray s;
    AppendFixed(s, value, decimals, precision);
    return s;
}

// ---------------------------------------------------------------------------------------------------------
// Headers

bool WriteFileHeaders(const TDecodedLoggerHeader& DecodedHeader, TLineList& FileStringList,
                      const QString& /*FileTypeString*/, QString& ErrorString, bool TotalStrobeDaily,
                      const TUnits* AUnits, const TQKSensorFormat& ASensorFormat) {
    // Same header builder as the PRN writer's. It fills or appends the first nine entries of
    // FileStringList and returns false, with ErrorString set, when the sample rate is not a time
    // of day.
    const TDecodedLoggerHeader& h = DecodedHeader;
    const auto& rate = h.SampleRate;
    if (rate.Hour > 24 || rate.Min > 59 || rate.Sec > 59) {
        ErrorString += QStringLiteral("\r\nBad recording rate");
        return false;
    }
    // 24:00:00 passes the range check, but the PRN header cannot show it; ErrorString is replaced
    // here, not appended to.
    if (rate.Hour == 24) {
        ErrorString =
            QStringLiteral(
                "There was an error calculating the time in the raw file. This is usually caused by a "
                "hardware problem or power interruption to the datalogger.  The following time was stored "
                "in the raw file: Hour = %1 ,Min = %2 ,Sec = %3  (EncodeTime Call # 1)")
                .arg(rate.Hour)
                .arg(rate.Min)
                .arg(rate.Sec);
        return false;
    }
    const Derived d = Derive(h, ASensorFormat);
    QList<QByteArray> lines(9);

    lines[0] = "\"DATALOGGER #:\"," + QByteArray::number(h.UnitNumber);
    // Padded to at least 15 characters; blanks added by the padding make CommaTextItem quote it.
    lines[1] = "\"DESCRIPTION :\"," + CommaTextItem(PadRight(Latin1(h.UnitDescription.trimmed()), 15));
    {
        QByteArray s = "\"SAMPLE RATE :\",\"";
        AppendTime(s, Civil{0, 0, 0, rate.Hour, rate.Min, rate.Sec});
        lines[3] = s + "\"";
    }
    lines[4] = QByteArray("\"PRECISION   :\",") + (h.DoublePrecision ? "\"-DOUBLE-\"" : "\"-SINGLE-\"");
    {
        const auto& lr = h.LastRecording;
        Civil c{0, 0, 0, 0, 0, 0};
        if (!(lr.Hour > 23 || lr.Min > 59 || lr.Sec > 59))
            c = Civil{0, 0, 0, lr.Hour, lr.Min, lr.Sec};
        QByteArray s = "\"LAST RECORDING:\",\"12/30/99\",\"";
        AppendTime(s, c);
        lines[5] = s + "\"";
    }

    QByteArray l6 = "\"DATE    \",\"TIME    \"";
    QByteArray l7 = "\"MM/DD/YY\",\"HH:MM:SS\"";
    const QString offset = ASensorFormat.UTCTimeOffset.trimmed();
    QByteArray l8 = "\"        \",";
    l8 += offset.isEmpty() ? Quoted("        ") : Quoted("UTC" + PadRight(Latin1(offset), 5));
    bool ok = true;
    // The units row shows the offset text as typed. A text that fails to parse, or a code outside
    // one byte, still sets the type code to kNoUtcOffset.
    int utcCode = offset.isEmpty() ? kNoUtcOffset : GetUTCOffsetValueFromTextString(offset, &ok);
    if (!ok || utcCode < 0 || utcCode > 255)
        utcCode = kNoUtcOffset;
    QByteArray type = "01 " + Hex2(utcCode);

    auto column = [&](const QByteArray& heading, const QByteArray& name, const QByteArray& unit, int c1,
                      int c2, int c3) {
        l6 += "," + Quoted(heading);
        l7 += "," + Quoted(name);
        l8 += "," + Quoted(unit);
        type += " " + Hex2(c1) + " " + Hex2(c2) + " " + Hex2(c3);
    };
    auto sensorColumn = [&](const QByteArray& heading, const TQKSensor* s) {
        if (!s) {
            column(heading, PadRight("", 8), PadRight("", 8), 0xFF, 0xFF, 0xFF);
            return;
        }
        column(heading, PadRight(Latin1(s->Name), 8), PadRight(Latin1(s->UnitAbbreviation(AUnits)), 8),
               s->BaseDimensionIndex, s->BaseUnitIndex, s->AssignedUnitIndex);
    };
    // In a multiplexed loop every column is repeated for bank 2, with analogs numbered i + 8 and
    // accumulators i + 7.
    const int groups = d.MUXLoop ? 2 : 1;
    for (int g = 1; g <= groups; ++g) {
        if (h.AnalogsEnabled)
            for (int i = 1; i <= d.TotalChannels; ++i)
                if (h.AnalogActive[size_t(i)]) {
                    const int j = g == 1 ? i : i + 8;
                    sensorColumn("ANALOG " + QByteArray::number(j), ChannelSensor(ASensorFormat, j));
                }
        if (h.AccumEnabled)
            for (int i = 1; i <= 7; ++i) {
                // With AccumOverflow set, accumulators 6 and 7 are not columns; ReadFields reads
                // the strobe count as four bytes in that case.
                if (i >= 6 && h.AccumOverflow)
                    break;
                if (!h.AccumActive[size_t(i)])
                    continue;
                const int k = g == 1 ? i : i + 7;
                column("ACCUM. " + QByteArray::number(k), "-       ", "-       ", 0xFF, 0xFF, 0xFF);
            }
        if (h.StrobeEnabled && h.StrobeAccumEnabled) {
            sensorColumn("ACCUM. 9", ASensorFormat.Strobe.get());
            if (TotalStrobeDaily)
                sensorColumn("TOTAL/DAY", ASensorFormat.Strobe.get());
        }
        // One PARALLEL column per group; the wrong-bank removal needs exactly this pair.
        if (h.ParallelsEnabled)
            column("PARALLEL", "-       ", "Status  ", 0xFF, 0xFF, 0xFF);
    }
    lines[2] = "\"FILE TYPE   :\"," + Quoted(type);
    lines[6] = l6;
    lines[7] = l7;
    lines[8] = l8;
    for (int k = 0; k < 9; ++k) {
        if (k < FileStringList.size())
            FileStringList[k] = lines[k];
        else
            FileStringList.append(lines[k]);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// The decoder

namespace {

// One decode of a memory image into the caller's line lists, which already hold their nine header
// lines. CurrentTime and the Year to Sec fields carry the clock from one record to the next.
// Fields for each bank are gathered in bank1_ and bank2_ and joined into a line at the end of each
// cycle.
class Decoder {
public:
    Decoder(const Derived& d, QByteArray image, const TQKSensorFormat& format, const TUnits* units,
            const TRawProcessingOptions& o, TLineList& prn, TLineList& min, TLineList& max, TLineList& avg,
            QString& error)
        : d_(d), h_(d.h), img_(std::move(image)), format_(format), units_(units), o_(o), prn_(prn), min_(min),
          max_(max), avg_(avg), error_(error), nfg_(o.ANotForGraphingValue.toLatin1()) {
        // Doubled by Run when a wakeup holds two readings, so one cycle covers both banks.
        recordSize_ = d.RecordSize;
    }

    TProcessDataResult Run(const QDate& reference);

private:
    bool Read(uint8_t& b) {
        // Returns false at the end of the image without moving pos_.
        if (pos_ >= img_.size())
            return false;
        b = uint8_t(img_[pos_++]);
        return true;
    }
    bool DateFail(int step) {
        // In scanner mode the message is dropped. The function always returns false, so a caller
        // can report and fail in one expression.
        if (!o_.RunningAsScanner)
            error_ =
                QString::fromLatin1(TimeMessage("EncodeDate", Year, Month, Day, Hour, Min, Sec, step, true));
        return false;
    }
    bool TimeFail(int step) {
        if (!o_.RunningAsScanner)
            error_ =
                QString::fromLatin1(TimeMessage("EncodeTime", Year, Month, Day, Hour, Min, Sec, step, false));
        return false;
    }
    // The date of a day or data-file stamp, 29 February moved to 28 in a year not divisible by 4.
    bool StampDate(int year, int month, int day, int movedStep, int otherStep, qint64& dayNumber) {
        // For example, 29 February 2023 is encoded as 28 February 2023, and movedStep is recorded
        // for any error message.
        if (month == 2 && day == 29 && year % 4 != 0) {
            dateStep_ = movedStep;
            return EncodeDate(year, 2, 28, dayNumber);
        }
        dateStep_ = otherStep;
        return EncodeDate(year, month, day, dayNumber);
    }
    bool Timed() const { return h_.RecordingMode == link::rmTimed; }
    bool ExceptionData() const { return h_.RecordingMode == link::rmException && !d_.NoExceptionSource; }

    enum class Pass { Record, EndMark, ImageEnd, Failed };
    Pass ReadPass(int pass);
    bool ReadFields(bool firstBank);

    const Derived& d_;
    TDecodedLoggerHeader h_;
    QByteArray img_;
    qsizetype pos_ = 0;
    const TQKSensorFormat& format_;
    const TUnits* units_;
    const TRawProcessingOptions& o_;
    TLineList &prn_, &min_, &max_, &avg_;
    QString& error_;
    QByteArray nfg_;
    int recordSize_ = 0;
    int stampLength_ = 5;

    qint64 CurrentTime = 0;
    int Year = 0, Month = 0, Day = 0, Hour = 0, Min = 0, Sec = 0;
    int OldYear = 0, OldMonth = 0;
    int dateStep_ = 0, timeStep_ = 0;
    TLineList* target_ = nullptr;
    bool FirstExceptionLoop = false;
    bool midnight_ = false;
    QByteArray bank1_, bank2_, dateTime_, midnight1_, midnight2_;
    double QKOldX = 0, QKStrobeTotalToPreviousDay = 0, QKStrobeTotal = 0;
};

// Returns Record after one record's fields are read, EndMark on FF FF, ImageEnd when the bytes run
// out, and Failed after a date or time error has been reported. Leading bytes are sorted by value:
// 255 starts a day mark, 240 to 242 a MIN, MAX or AVG stamp, 243 to 254 are skipped, 128 to 239
// may start a power-interruption stamp, and anything lower is the record's first byte.
Decoder::Pass Decoder::ReadPass(int pass) {
    uint8_t b = 0;
    // Marks and stamps before the record.
    for (;;) {
        if (!Read(b))
            return Pass::ImageEnd;
        if (b == 255) {
            uint8_t second;
            if (!Read(second))
                return Pass::ImageEnd;
            if (second == 255)
                return Pass::EndMark;
            midnight_ = true;
            OldMonth = Month;
            Year = OldYear;
            // A day mark stores month and day plus 128.
            Month = int(second) - 128;
            uint8_t dayByte;
            if (!Read(dayByte))
                return Pass::ImageEnd;
            Day = int(dayByte) - 128;
            // A month lower than the previous one means the year rolled over, so month 1 after
            // month 12 adds a year.
            if (Month < OldMonth)
                ++Year;
            OldYear = Year;
            qint64 dn;
            if (!StampDate(Year, Month, Day, 3, 4, dn))
                return DateFail(dateStep_), Pass::Failed;
            CurrentTime = dn * kSecondsPerDay;
            // Timed data steps back one rate so that pass 1's increment lands the next record
            // exactly on midnight of the marked day.
            if (Timed())
                CurrentTime -= d_.RecordingRate;
            // The first exception record after a day mark reads no stamp of its own.
            if (ExceptionData())
                FirstExceptionLoop = true;
            continue;
        }
        if (b >= 240 && b <= 242) {
            // Redirects this cycle's line to the MIN, MAX or AVG list. The five stamp bytes are
            // month, day, hour, minute and second, each plus 128, and the year is taken from
            // CurrentTime.
            target_ = b == 240 ? &min_ : b == 241 ? &max_ : &avg_;
            uint8_t v[5];
            for (auto& x : v)
                if (!Read(x))
                    return Pass::ImageEnd;
            Month = v[0] - 128;
            Day = v[1] - 128;
            Hour = v[2] - 128;
            Min = v[3] - 128;
            Sec = v[4] - 128;
            const int year = ToCivil(CurrentTime).y;
            const int moved = b == 240 ? 5 : b == 241 ? 7 : 9;
            qint64 dn;
            if (!StampDate(year, Month, Day, moved, moved + 1, dn))
                return DateFail(dateStep_), Pass::Failed;
            CurrentTime = dn * kSecondsPerDay;
            // A time out of range keeps only the date; an hour of 24 passes this check but fails
            // EncodeTime.
            if (Hour <= 24 && Min <= 59 && Sec <= 59) {
                timeStep_ = b == 240 ? 5 : b == 241 ? 6 : 10;
                qint64 sec;
                if (!EncodeTime(Hour, Min, Sec, sec))
                    return TimeFail(timeStep_), Pass::Failed;
                CurrentTime += sec;
            }
            if (Timed())
                CurrentTime -= d_.RecordingRate;
            FirstExceptionLoop = true;
            continue;
        }
        if (b >= 243)
            continue;
        if (b >= 128) {
            // A power-interruption stamp, with or without the year; otherwise not a mark.
            const qsizetype after = pos_;
            // True when all n bytes from `at` exist and lie in 128..239, the range of stamp bytes.
            auto inRange = [&](qsizetype at, int n) {
                if (at + n > img_.size())
                    return false;
                for (int k = 0; k < n; ++k) {
                    const uint8_t x = uint8_t(img_[at + k]);
                    if (x < 128 || x > 239)
                        return false;
                }
                return true;
            };
            const qsizetype at = after - 1;
            int n = 0;
            if (inRange(at, 6)) {
                const int v = uint8_t(img_[at]) - 128;
                // The year byte minus 128 gives the year: below 70 it is 20xx, otherwise 19xx. For
                // example, byte 151 gives 2023.
                Year = v < 70 ? 2000 + v : 1900 + v;
                n = 6;
                dateStep_ = 99;
            } else if (inRange(at, 5)) {
                n = 5;
                dateStep_ = 100;
            }
            if (n) {
                const qsizetype o = at + n - 5;
                Month = uint8_t(img_[o]) - 128;
                Day = uint8_t(img_[o + 1]) - 128;
                Hour = uint8_t(img_[o + 2]) - 128;
                Min = uint8_t(img_[o + 3]) - 128;
                Sec = uint8_t(img_[o + 4]) - 128;
                qint64 dn, sec;
                if (!EncodeDate(Year, Month, Day, dn))
                    return DateFail(dateStep_), Pass::Failed;
                if (!EncodeTime(Hour, Min, Sec, sec))
                    return TimeFail(timeStep_), Pass::Failed;
                CurrentTime = dn * kSecondsPerDay + sec;
                OldYear = Year;
                if (Timed())
                    CurrentTime -= d_.RecordingRate;
                // Writes an interruption line to the PRN and moves pos_ past the stamp.
                prn_.append("POWER INTERRUPTION");
                pos_ = at + n;
            } else {
                // A lone byte in the stamp range is consumed. For exception data, pass 1 then
                // steps back onto it and reads it as a time stamp.
                pos_ = after;
            }
            break;
        }
        // A byte below 128 begins the record, so it is put back.
        --pos_; // the record's first byte
        break;
    }

    if (pass == 1) {
        if (Timed()) {
            // Each timed cycle advances by one rate; at 00:15:00, each line is 900 seconds after
            // the previous one.
            CurrentTime += d_.RecordingRate;
        } else if (ExceptionData()) {
            bool source = h_.StrobeEnabled || h_.ParallelsEnabled;
            for (int k = 1; k <= 8; ++k)
                source = source || h_.ExceptionChannels[size_t(k)];
            if (source && !FirstExceptionLoop) {
                // Steps back onto the byte consumed by the mark loop, so the stamp is read from
                // its first byte.
                if (pos_ > 0)
                    --pos_;
                if (pos_ + 5 > img_.size())
                    return Pass::ImageEnd;
                int v[5];
                for (int k = 0; k < 5; ++k)
                    v[k] = uint8_t(img_[pos_ + k]);
                bool allStamp = true;
                for (int x : v)
                    allStamp = allStamp && x >= 128 && x <= 239;
                const qint64 day = CurrentTime >= 0 ? CurrentTime / kSecondsPerDay
                                                    : (CurrentTime - kSecondsPerDay + 1) / kSecondsPerDay;
                // Five stamp bytes in a row form a full power-interruption stamp, dated with the
                // current Year.
                if (allStamp) {
                    Month = v[0] - 128;
                    Day = v[1] - 128;
                    Hour = v[2] - 128;
                    Min = v[3] - 128;
                    Sec = v[4] - 128;
                    dateStep_ = 1000;
                    qint64 dn, sec;
                    if (!EncodeDate(Year, Month, Day, dn))
                        return DateFail(dateStep_), Pass::Failed;
                    if (!EncodeTime(Hour, Min, Sec, sec))
                        return TimeFail(timeStep_), Pass::Failed;
                    CurrentTime = dn * kSecondsPerDay + sec;
                    prn_.append("POWER INTERRUPTION");
                    pos_ += 5;
                } else {
                    // The top bits of the second and third bytes give the stamp length. For
                    // example, 0x85 0x9E followed by a byte below 128 gives length 2: minute 5,
                    // second 30, with the hour kept from CurrentTime.
                    const int L = (v[1] & 0x80) && (v[2] & 0x80) ? 3 : (v[1] & 0x80) ? 2 : 1;
                    const Civil c = ToCivil(CurrentTime);
                    if (L == 3) {
                        Hour = v[0] - 128;
                        Min = v[1] - 128;
                        Sec = v[2] - 128;
                    } else if (L == 2) {
                        Hour = c.hh;
                        Min = v[0] - 128;
                        Sec = v[1] - 128;
                    } else {
                        Hour = c.hh;
                        Min = c.nn;
                        Sec = v[0] - 128;
                    }
                    pos_ += L;
                    if (Hour <= 24 && Min <= 59 && Sec <= 59) {
                        timeStep_ = L == 3 ? 7 : L == 2 ? 8 : 9;
                        qint64 sec;
                        if (!EncodeTime(Hour, Min, Sec, sec))
                            return TimeFail(timeStep_), Pass::Failed;
                        // Keeps the current day and replaces only its time of day.
                        CurrentTime = day * kSecondsPerDay + sec;
                    }
                }
            }
        }
        FirstExceptionLoop = false;
        // The date and time text is taken once per cycle, and pass 2 reuses it.
        dateTime_ = DateTimeText(CurrentTime);
    }

    if (d_.NoExceptionSource) {
        // Every byte of 128 or more before the record is skipped, then the first byte below 128 is
        // put back.
        uint8_t x;
        do {
            if (!Read(x))
                return Pass::ImageEnd;
        } while (x >= 128);
        --pos_;
    }

    // The bank comes from the record's status byte.
    bool firstBank = true;
    if (d_.MUXLoop) {
        // Bit 0 of the last byte of the first record in the cycle, or of the record itself in
        // 48-hour mode, picks the bank. With RecordSize 11 and a doubled recordSize_ of 22, it is
        // the byte at pos_ + 10.
        const qsizetype at = pos_ + (d_.FortyEightHourRecordings ? recordSize_ - 1 : recordSize_ / 2 - 1);
        if (at < pos_ || at >= img_.size())
            return Pass::ImageEnd;
        firstBank = (uint8_t(img_[at]) & 1) != 0;
    }
    if (!ReadFields(firstBank))
        return Pass::ImageEnd;
    return Pass::Record;
}

bool Decoder::ReadFields(bool firstBank) {
    // Fields are collected apart and committed only when the record is complete.
    const int bankOffset = firstBank ? 0 : 8;
    QByteArray& bankText = firstBank ? bank1_ : bank2_;
    QByteArray& otherText = firstBank ? bank2_ : bank1_;
    const qsizetype start = pos_;
    const qsizetype textStart = bankText.size();
    QByteArray& f = bankText; // fields go straight to the bank text; a record cut short is taken back
    QByteArray other, copy;
    bool copied = false;
    // On a short image, need rewinds pos_ to the record start and cuts the bank text back, so no
    // partial fields remain and the caller reports ImageEnd.
    auto need = [&](int n) {
        if (pos_ + n <= img_.size())
            return true;
        pos_ = start;
        bankText.truncate(textStart);
        return false;
    };
    for (int j = 1; j <= d_.TotalChannels; ++j) {
        if (!h_.AnalogActive[size_t(j)])
            continue;
        double v;
        // The range belongs to the logger input, which both banks share.
        const double S = h_.Analog5VoltScale[size_t(j)] ? 5.0 : 2.5;
        if (h_.DoublePrecision) {
            if (!need(2))
                return false;
            const int msb = uint8_t(img_[pos_]);
            const int lsb = uint8_t(img_[pos_ + 1]);
            pos_ += 2;
            // The two bytes form a 16-bit count. For example, msb 64 and lsb 0 give 16384 / 32767
            // × 2.5 ≈ 1.25004 V. A full count above S is clamped just below it, and zero becomes
            // 0.00001.
            const double raw = msb * 256.0 + lsb * 2.0;
            v = raw / 32767.0 * S;
            if (v <= 0.00001)
                v = 0.00001;
            if (v >= S)
                v = S == 5.0 ? 4.9999 : 2.4999;
        } else {
            if (!need(1))
                return false;
            // A byte of 127 gives exactly S; zero is raised to 0.00001.
            v = uint8_t(img_[pos_++]) / 127.0 * S;
            if (v == 0)
                v = 0.00001;
        }
        // Bank 2 uses the sensor of channel j + 8. A missing sensor, or one whose name contains
        // NotGraph, writes the not-for-graphing text. Otherwise the sensor's Value for units_ is
        // written with 4 decimals and 10 significant digits.
        const TQKSensor* s = ChannelSensor(format_, j + bankOffset);
        if (!s || s->Name.contains(QLatin1String("NotGraph")))
            AppendField(f, nfg_);
        else
            AppendFixedField(f, s->Value(units_, v), 4, 10);
    }
    if (h_.AccumEnabled)
        for (int i = 1; i <= 7; ++i) {
            if (i >= 6 && h_.AccumOverflow)
                break;
            if (!h_.AccumActive[size_t(i)])
                continue;
            if (!need(1))
                return false;
            char buf[4];
            // Accumulators are raw one-byte counts, written as whole numbers.
            auto r = std::to_chars(buf, buf + 4, int(uint8_t(img_[pos_++])));
            AppendField(f, QByteArrayView(buf, r.ptr - buf));
        }
    if (d_.FortyEightHourRecordings) {
        // Daily records of one bank: the other bank's columns are filled as not for graphing.
        const bool firstEmpty = bank1_.isEmpty();
        QByteArray filler;
        for (int j = 1; j <= 8; ++j)
            if (h_.AnalogActive[size_t(j)])
                AppendField(filler, nfg_);
        filler += firstEmpty ? ",       1" : ",       0";
        if (firstEmpty == firstBank)
            f += filler;
        else
            other = filler;
    }
    if (h_.StrobeAccumEnabled) {
        double count;
        if (h_.AccumOverflow) {
            if (!need(4))
                return false;
            const int b4 = uint8_t(img_[pos_]), b3 = uint8_t(img_[pos_ + 1]), b2 = uint8_t(img_[pos_ + 2]),
                      b1 = uint8_t(img_[pos_ + 3]);
            pos_ += 4;
            // Four base-100 bytes: 0, 1, 23, 45 gives 12345.
            count = b4 * 1000000.0 + b3 * 10000.0 + b2 * 100.0 + b1;
        } else if (h_.AccumActive[8]) {
            if (!need(2))
                return false;
            const int b2 = uint8_t(img_[pos_]), b1 = uint8_t(img_[pos_ + 1]);
            pos_ += 2;
            // Two base-100 bytes: 3 and 7 give 307.
            count = b2 * 100.0 + b1;
        } else {
            if (!need(1))
                return false;
            count = uint8_t(img_[pos_++]);
        }
        const double value = count * d_.StrobeMultiplier;
        AppendFixedField(f, value, 2, 15);
        if (o_.TotalStrobeDaily) {
            // When the counter drops, the daily total continues from the old total. For example,
            // old total 50, multiplier 1 and a new reading of 2 give 53.
            if (QKOldX > value)
                QKStrobeTotalToPreviousDay = -d_.StrobeMultiplier - QKStrobeTotal;
            QKStrobeTotal = value - QKStrobeTotalToPreviousDay;
            // At midnight, a copy of the bank text with a daily total of 0.00 is kept for the
            // 00:00:00 line. The running base is then reset to the current value, so the next day
            // starts at zero.
            if (midnight_) {
                copy = bankText;
                AppendField(copy, "0.00");
                copied = true;
            }
            AppendFixedField(f, QKStrobeTotal, 2, 15);
            QKOldX = value;
            if (midnight_) {
                QKStrobeTotalToPreviousDay = value;
                QKStrobeTotal = 0;
            }
        }
    }
    if (h_.ParallelsEnabled) {
        if (!need(1))
            return false;
        char buf[4];
        auto r = std::to_chars(buf, buf + 4, int(uint8_t(img_[pos_++])));
        AppendField(f, QByteArrayView(buf, r.ptr - buf));
        if (copied)
            AppendField(copy, QByteArrayView(buf, r.ptr - buf));
    }
    // The other bank's filler and the midnight copy are stored only here, once every read has
    // succeeded.
    otherText += other;
    if (copied)
        (firstBank ? midnight1_ : midnight2_) = copy;
    return true;
}

TProcessDataResult Decoder::Run(const QDate& reference) {
    TProcessDataResult result;
    Year = reference.year();
    auto finish = [&](bool ok, bool setLine5) {
        result.ok = ok;
        result.EndDate = ToDateTime(CurrentTime);
        if (setLine5 && prn_.size() > 5) {
            QByteArray s = "\"LAST RECORDING:\",\"";
            const Civil c = ToCivil(CurrentTime);
            AppendDate(s, c);
            s += "\",\"";
            AppendTime(s, c);
            prn_[5] = s + "\"";
        }
        return result;
    };
    // No memory at all: nothing was recorded.
    if (img_.isEmpty()) {
        // An empty image yields EndDate at midnight of the reference date, and no line is added.
        result.EndDate = QDateTime(reference, QTime(0, 0));
        return result;
    }
    stampLength_ = d_.NumberOfDateMarkers == 6 ? 6 : 5;
    auto stampByte = [&](int& value) {
        uint8_t b;
        if (!Read(b)) {
            value = -1;
            return;
        }
        // An exhausted image gives -1, which fails the range check below.
        value =
            int(b) - 128; // a byte with its top bit clear is a logger fault, flagged by a range check below
    };
    if (d_.NumberOfDateMarkers == 6) {
        uint8_t b = 0;
        if (!Read(b))
            b = 0;
        // Bytes 128 to 197 give 2000 to 2069; any other byte maps as b + 1772, and values outside
        // 1900..8000 fail the check below.
        Year = b >= 128 && b <= 197 ? 2000 + (b - 128) : b + 1772;
    }
    stampByte(Month);
    stampByte(Day);
    stampByte(Hour);
    stampByte(Min);
    stampByte(Sec);
    CurrentTime = qint64(DayNumber(reference)) * kSecondsPerDay;
    // pos_ < stampLength_ means the image ended inside the start stamp. Five-marker loggers take
    // the Year from the reference date.
    if (Month < 1 || Month > 12 || Day > 31 || Year < 1900 || Year > 8000 || pos_ < stampLength_) {
        error_ += QStringLiteral("Bad start date");
        result.ok = false;
        result.EndDate = QDateTime(reference, QTime(0, 0));
        return result;
    }
    qint64 dn;
    dateStep_ = 2;
    if (!EncodeDate(Year, Month, Day, dn)) {
        DateFail(2);
        result.ok = false;
        result.EndDate = QDateTime(reference, QTime(0, 0));
        return result;
    }
    // An hour of 24 passes this check and is reported by TimeFail through EncodeTime.
    if (Hour > 24 || Min > 59 || Sec > 59) {
        error_ += QStringLiteral("Bad start time");
        result.ok = false;
        result.EndDate = QDateTime(reference, QTime(0, 0));
        return result;
    }
    timeStep_ = 4;
    qint64 sec;
    if (!EncodeTime(Hour, Min, Sec, sec)) {
        TimeFail(4);
        result.ok = false;
        result.EndDate = QDateTime(reference, QTime(0, 0));
        return result;
    }
    CurrentTime = dn * kSecondsPerDay + sec;
    OldYear = Year;
    if (Timed())
        CurrentTime -= d_.RecordingRate;

    // Bank alignment: an odd number of records before the first day mark means the first one lost its
    // partner; a filler record of the other bank restores the pairs.
    if (h_.ReadingsPerWakeup >= 2) {
        const int n = d_.RecordSize;
        qsizetype p = stampLength_;
        int count = 0;
        if (n > 0) {
            // Counts whole records after the stamp up to the first FF byte. For example, with
            // RecordSize 5, three records before a day mark give count 3.
            for (;;) {
                if (p + n - 1 > img_.size())
                    break;
                bool any255 = false;
                for (int k = 0; k < n - 1; ++k)
                    if (uint8_t(img_[p + k]) == 255)
                        any255 = true;
                p += n - 1;
                if (any255 || p >= img_.size())
                    break;
                if (uint8_t(img_[p++]) == 255)
                    break;
                ++count;
            }
        }
        // An odd count inserts a zero-filled record after the first one. Its last byte's bit 0 is
        // the opposite of the first record's, so bank pairs line up from the second record on.
        if (count % 2 == 1) {
            const qsizetype firstEnd = stampLength_ + n;
            if (firstEnd <= img_.size()) {
                const bool lastOdd = (uint8_t(img_[firstEnd - 1]) & 1) != 0;
                QByteArray filler(n - 1, '\0');
                filler.append(char(lastOdd ? 0 : 1));
                img_.insert(firstEnd, filler);
            }
        }
        // Each cycle now spans both banks' records.
        recordSize_ = d_.RecordSize * 2;
    }

    // The first exception record takes its time from the start stamp, not from a stamp of its own.
    FirstExceptionLoop = h_.RecordingMode == link::rmException;
    // Two passes read bank 1 and bank 2; 48-hour mode reads one record per cycle.
    const int passes = d_.MUXLoop && !d_.FortyEightHourRecordings ? 2 : 1;
    for (;;) {
        const qsizetype cycleStart = pos_;
        bank1_.resize(0); // keeps the capacity for the next line
        bank2_.resize(0);
        // Each cycle writes to the PRN unless a 240 to 242 stamp redirects it.
        target_ = &prn_;
        bool stop = false, anyRecord = false;
        for (int pass = 1; pass <= passes; ++pass) {
            const Pass r = ReadPass(pass);
            if (r == Pass::Failed)
                return finish(false, true);
            if (r == Pass::Record) {
                anyRecord = true;
                continue;
            }
            stop = true;
            break;
        }
        if (anyRecord) {
            // pos_ still within one cycle plus the start stamp means this is the first line.
            if (o_.SkipFirstLineIfMUX && d_.MUXLoop && pos_ <= recordSize_ + stampLength_) {
                // the first multiplexed line is usually half a wake-up
            } else if (target_ != &prn_) {
                target_->append(dateTime_ + bank1_ + bank2_);
            } else if (midnight_ && o_.TotalStrobeDaily && h_.StrobeAccumEnabled) {
                QByteArray before = dateTime_;
                const qsizetype at = before.indexOf("00:00:00");
                if (at >= 0)
                    before.replace(at, 8, "24:00:00");
                const Civil prev = ToCivil(CurrentTime - kSecondsPerDay);
                QByteArray date;
                AppendDate(date, prev);
                // Position 1 skips the opening quote, and 8 is the length of MM/DD/YY.
                before.replace(1, 8, date);
                prn_.append(before + bank1_ + bank2_);
                prn_.append(dateTime_ + (midnight1_.isEmpty() ? bank1_ : midnight1_) +
                            (midnight2_.isEmpty() ? bank2_ : midnight2_));
            } else {
                prn_.append(dateTime_ + bank1_ + bank2_);
            }
        }
        midnight1_.resize(0);
        midnight2_.resize(0);
        if (stop)
            break;
        // Bytes left over that cannot fill a cycle end the decode unread.
        if (img_.size() - pos_ < recordSize_)
            break;
        if (pos_ == cycleStart)
            break; // a record without any field: nothing would ever advance
        // midnight_ is cleared only after the whole cycle, so both passes' fields see the day
        // mark.
        midnight_ = false;
    }
    return finish(true, true);
}

} // namespace

// Derive, then one Decoder run from ReferenceDate; the lists receive data lines after their
// headers.
TProcessDataResult ProcessData(const TDecodedLoggerHeader& DecodedHeader, const QByteArray& MemoryImage,
                               const QDate& ReferenceDate, TLineList& Prn, TLineList& Min, TLineList& Max,
                               TLineList& Avg, const TQKSensorFormat& ASensorFormat, const TUnits* AUnits,
                               const TRawProcessingOptions& Options, QString& ErrorString) {
    const Derived d = Derive(DecodedHeader, ASensorFormat);
    Decoder decoder(d, MemoryImage, ASensorFormat, AUnits, Options, Prn, Min, Max, Avg, ErrorString);
    return decoder.Run(ReferenceDate);
}

// ---------------------------------------------------------------------------------------------------------
// The whole run

namespace {
void ConvertCsv(const std::vector<QByteArrayView>& L, QByteArray& out, QChar CSVDateSeparator,
                const QString& CSVDateFormat, const QString& NotForGraphingValue,
                bool CSVTimeStampHasUTCOffset, bool CSVDateStampInOneColumn, const QString& CSVTimeFormat,
                QChar CSVTimeSeparator);
std::vector<QByteArrayView> LineViews(const QByteArray& bytes);
} // namespace

bool ProcessRAWFileAsStreams(const QByteArray& RawStream, QByteArray& PrnStream, QByteArray& MinStream,
                             QByteArray& MaxStream, QByteArray& AvgStream, QByteArray& CsvStream,
                             const TQKSensorFormat& ASensorFormat, const TUnits* AUnits,
                             const QDateTime& ARawFileAge, const TRawProcessingOptions& Options,
                             bool& RemovedBadMUXBanks, QString& ErrorString,
                             const EndYearPrompt& PromptForYear, const MessageSink& sink) {
    PrnStream.clear();
    MinStream.clear();
    MaxStream.clear();
    AvgStream.clear();
    CsvStream.clear();
    RemovedBadMUXBanks = false;

    QDate reference = ARawFileAge.date();
    // The prompt starts at 31 December of the current year; no answer, or an invalid one, keeps
    // that date.
    if (Options.PromptForEndYear) {
        const QDate initial(QDate::currentDate().year(), 12, 31);
        std::optional<QDate> chosen = PromptForYear ? PromptForYear(initial) : std::nullopt;
        reference = chosen && chosen->isValid() ? *chosen : initial;
    }
    if (!reference.isValid())
        reference = QDate::currentDate();

    // The container: header line, then memory lines.
    QByteArray image;
    link::TLoggerHeader headerBytes{};
    {
        qsizetype start = 0;
        int lineNo = 0;
        const qsizetype n = RawStream.size();
        bool haveHeader = false;
        image.reserve(n / 2);
        while (start < n || (!haveHeader && lineNo == 0)) {
            qsizetype lf = RawStream.indexOf('\n', start);
            const qsizetype end = lf < 0 ? n : lf;
            QByteArrayView line = QByteArrayView(RawStream).sliced(start, end - start).trimmed();
            if (lineNo == 0) {
                if (line.size() < 160 || (line.size() > 160 && line.size() < 320)) {
                    ErrorString +=
                        QStringLiteral(
                            "The raw file does not start with a logger header: its first line holds %1 "
                            "characters where 320 (or 160) hexadecimal digits are expected")
                            .arg(line.size());
                    return false;
                }
                QByteArray bytes;
                if (!DecodeHexStr(line.first(line.size() >= 320 ? 320 : 160), bytes)) {
                    ErrorString += QStringLiteral("Illegal character in hex string (line 1 of the raw file)");
                    return false;
                }
                std::memcpy(headerBytes.data(), bytes.constData(), size_t(bytes.size()));
                haveHeader = true;
            } else if (!line.isEmpty()) {
                // An odd-length memory line is reported and skipped without stopping the run. A
                // bad character, by contrast, ends it.
                if (line.size() % 2 != 0) {
                    Report(sink, MessageKind::Error,
                           QStringLiteral("There is a error in the raw file.  One of the 2 character Hex "
                                          "values is unpaired"));
                } else if (!DecodeHexStr(line, image)) {
                    ErrorString += QStringLiteral("Illegal character in hex string (line %1 of the raw file)")
                                       .arg(lineNo + 1);
                    return false;
                }
            }
            ++lineNo;
            if (lf < 0)
                break;
            start = lf + 1;
        }
    }

    const TDecodedLoggerHeader header = link::QKDecodeLoggerHeader(headerBytes);
    TLineList prn, min, max, avg;
    // Clears all four lists and rebuilds their headers; && stops at the first failure, leaving its
    // message in ErrorString.
    auto writeHeaders = [&]() {
        prn.clear();
        min.clear();
        max.clear();
        avg.clear();
        return WriteFileHeaders(header, prn, "PRN", ErrorString, Options.TotalStrobeDaily, AUnits,
                                ASensorFormat) &&
               WriteFileHeaders(header, min, "MIN", ErrorString, Options.TotalStrobeDaily, AUnits,
                                ASensorFormat) &&
               WriteFileHeaders(header, max, "MAX", ErrorString, Options.TotalStrobeDaily, AUnits,
                                ASensorFormat) &&
               WriteFileHeaders(header, avg, "AVG", ErrorString, Options.TotalStrobeDaily, AUnits,
                                ASensorFormat);
    };
    if (!writeHeaders())
        return false;

    const Derived d = Derive(header, ASensorFormat);
    // Each retry restores this text, so only the final attempt's errors remain.
    const QString errorBefore = ErrorString;
    TProcessDataResult r = ProcessData(header, image, reference, prn, min, max, avg, ASensorFormat, AUnits,
                                       Options, ErrorString);
    // Five-marker loggers do not record the year: go back a year at a time until the last record is not
    // after the reference date. Six-marker stamps carry the year, so another pass would change nothing.
    if (d.NumberOfDateMarkers == 5) {
        // Each attempt moves one more year back, up to 100 times, until EndDate is not after the
        // reference. For example, 2024-03-10 tries 2023-03-10, then 2022-03-10. 29 February in a
        // non-leap year becomes 1 March.
        for (int attempt = 1; attempt <= 100 && r.EndDate.date() > reference; ++attempt) {
            int y = reference.year() - attempt, m = reference.month(), dd = reference.day();
            if (m == 2 && dd == 29 && !QDate::isLeapYear(y)) {
                m = 3;
                dd = 1;
            }
            ErrorString = errorBefore;
            if (!writeHeaders())
                return false;
            r = ProcessData(header, image, QDate(y, m, dd), prn, min, max, avg, ASensorFormat, AUnits,
                            Options, ErrorString);
        }
    }

    PrnStream = JoinDataLines(prn);
    // Removal is run on the PRN first. MIN, MAX and AVG are cleaned only when the PRN changed, and
    // only for files the header enables.
    const bool removed =
        Options.RemoveBadMUXBanks && DidRemoveDataFromWrongBanks(PrnStream, Options.NotForGraphingValue);
    RemovedBadMUXBanks = removed;
    if (header.Minimum)
        MinStream = JoinDataLines(min);
    if (header.Maximum)
        MaxStream = JoinDataLines(max);
    if (header.Average)
        AvgStream = JoinDataLines(avg);
    if (removed) {
        if (!MinStream.isEmpty())
            DidRemoveDataFromWrongBanks(MinStream, Options.NotForGraphingValue);
        if (!MaxStream.isEmpty())
            DidRemoveDataFromWrongBanks(MaxStream, Options.NotForGraphingValue);
        if (!AvgStream.isEmpty())
            DidRemoveDataFromWrongBanks(AvgStream, Options.NotForGraphingValue);
    }
    if (Options.DuplicateCSV) {
        // The CSV is made from the PRN text after any removal.
        ConvertCsv(LineViews(PrnStream), CsvStream, Options.CSVDateSeparator, Options.CSVDateFormat,
                   Options.NotForGraphingValue, Options.CSVTimeStampHasUTCOffset,
                   Options.CSVDateStampInOneColumn, Options.CSVTimeFormat, Options.CSVTimeSeparator);
    }
    // A header failure returns false earlier; otherwise the result is the decoder's.
    return r.ok;
}

// ---------------------------------------------------------------------------------------------------------
// Wrong-bank removal

bool DidRemoveDataFromWrongBanks(QByteArray& ADataStream, const QString& ANotForGraphingValue) {
    return DidRemoveDataFromWrongBanksWithNumberOfDateAndTimeColumns(ADataStream, ANotForGraphingValue, 2);
}

bool DidRemoveDataFromWrongBanksWithNumberOfDateAndTimeColumns(QByteArray& ADataStream,
                                                               const QString& ANotForGraphingValue,
                                                               int NumberOfDateAndTimeColumns) {
    if (ADataStream.isEmpty())
        return false;
    // Only multiplexed files have two parallel columns; look at the headings before splitting the whole file.
    qsizetype at = 0;
    for (int k = 0; k < 6 && at >= 0; ++k) {
        at = ADataStream.indexOf('\n', at);
        if (at >= 0)
            ++at;
    }
    if (at < 0)
        return false;
    qsizetype endOf6 = ADataStream.indexOf('\n', at);
    if (endOf6 < 0)
        endOf6 = ADataStream.size();
    {
        const QByteArrayView l6 = QByteArrayView(ADataStream).sliced(at, endOf6 - at);
        const qsizetype first = l6.indexOf("PARALLEL");
        // Fewer than two PARALLEL headings means the file is not multiplexed, so nothing is
        // removed.
        if (first < 0 || l6.indexOf("PARALLEL", first + 1) < 0)
            return false;
    }
    TLineList lines = SplitDataLines(ADataStream);
    if (lines.size() < 7)
        return false;
    const QList<QByteArray> headings = SplitCells(lines[6], true);
    int p1 = -1, p2 = -1;
    for (int k = 0; k < headings.size(); ++k)
        if (headings[k].contains("PARALLEL")) {
            if (p1 < 0)
                p1 = k;
            else {
                p2 = k;
                break;
            }
        }
    if (p2 < 0)
        return false;
    const int dt = std::max(0, NumberOfDateAndTimeColumns);
    QByteArray nfg;
    // The not-for-graphing text is right-justified in ten characters, matching the data fields,
    // with the comma dropped.
    AppendField(nfg, ANotForGraphingValue.toLatin1());
    nfg.remove(0, 1);
    // Accepts surrounding blanks and a leading plus sign; any other text makes the line unchanged.
    auto readInt = [](const QByteArray& cell, int& v) {
        QByteArrayView t = QByteArrayView(cell).trimmed();
        if (t.startsWith('+'))
            t = t.sliced(1);
        auto r = std::from_chars(t.data(), t.data() + t.size(), v);
        return !t.isEmpty() && r.ec == std::errc() && r.ptr == t.data() + t.size();
    };
    bool changed = false;
    for (qsizetype i = 10; i < lines.size(); ++i) {
        if (lines[i].contains("POWER"))
            continue;
        QList<QByteArray> cells = SplitCells(lines[i], true);
        if (cells.size() <= p2)
            continue;
        int v1, v2;
        // Equal parallel values in both banks mark one bank's fields as wrong.
        if (!readInt(cells[p1], v1) || !readInt(cells[p2], v2) || v1 != v2)
            continue;
        // A non-zero value blanks the columns between the two PARALLEL cells; zero blanks those
        // between the date and time columns and the first PARALLEL. For example, with headings
        // DATE, TIME, A1, A2, PARALLEL, A9, A10, PARALLEL, value 1 blanks cells 5 to 6, and value
        // 0 blanks cells 2 to 3.
        const int from = v1 != 0 ? p1 + 1 : dt;
        const int to = v1 != 0 ? p2 - 1 : p1 - 1;
        for (int k = from; k <= to; ++k)
            cells[k] = nfg;
        QByteArray line;
        line.reserve(lines[i].size());
        for (int k = 0; k < cells.size(); ++k) {
            // The date and time cells are quoted again because splitting removed their quotes;
            // other cells go back as they were.
            if (k < dt)
                line += Quoted(cells[k]);
            else
                line += cells[k];
            if (k + 1 < cells.size())
                line += ',';
        }
        // A line counts as changed only when its text differs, so blanking already-blank cells
        // reports nothing.
        if (line != lines[i]) {
            changed = true;
            lines[i] = line;
        }
    }
    if (changed)
        ADataStream = JoinDataLines(lines);
    return changed;
}

// ---------------------------------------------------------------------------------------------------------
// CSV copy

namespace {

const char* const kMonthShort[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kMonthLong[] = {"January", "February", "March",     "April",   "May",      "June",
                                  "July",    "August",   "September", "October", "November", "December"};
const char* const kDayShort[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char* const kDayLong[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

// A date-time pattern read once and rendered for every line.
class CompiledPattern {
public:
    // Splits the pattern into runs of one letter, case ignored, each becoming a token, and merges
    // everything else into literal tokens. A / or : in a literal becomes the date or time
    // separator. Quoted text is kept as written. For example, dd/mm/yyyy with '-' renders
    // 05-03-2024.
    CompiledPattern(const QString& pattern, QChar dateSep, QChar timeSep) {
        const qsizetype n = pattern.size();
        bool afterHour = false;
        // Any am/pm or a/p anywhere switches the hours to the 12-hour form.
        twelveHour_ = pattern.contains(QLatin1String("am/pm"), Qt::CaseInsensitive) ||
                      pattern.contains(QLatin1String("a/p"), Qt::CaseInsensitive);
        auto literal = [&](QChar c) {
            if (tokens_.empty() || tokens_.back().kind != 'L')
                tokens_.push_back({'L', 0, {}});
            tokens_.back().text += c == QLatin1Char('/') ? dateSep : c == QLatin1Char(':') ? timeSep : c;
        };
        qsizetype i = 0;
        while (i < n) {
            const QChar c = pattern[i];
            const QChar lc = c.toLower();
            qsizetype run = 1;
            while (i + run < n && pattern[i + run].toLower() == lc)
                ++run;
            if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                qsizetype j = i + 1;
                if (tokens_.empty() || tokens_.back().kind != 'L')
                    tokens_.push_back({'L', 0, {}});
                // An unterminated quote takes the rest of the pattern as literal.
                while (j < n && pattern[j] != c)
                    tokens_.back().text += pattern[j++];
                i = j + 1;
                continue;
            }
            if (lc == QLatin1Char('a')) {
                const QString rest = pattern.mid(i);
                if (rest.startsWith(QLatin1String("am/pm"), Qt::CaseInsensitive)) {
                    tokens_.push_back({'A', 0, {}});
                    i += 5;
                    continue;
                }
                if (rest.startsWith(QLatin1String("a/p"), Qt::CaseInsensitive)) {
                    tokens_.push_back({'P', 0, {}});
                    i += 3;
                    continue;
                }
            }
            // Runs are capped at 4 characters, so mmmmm is treated as a long month name.
            const int w = int(std::min<qsizetype>(run, 4));
            if (lc == QLatin1Char('y')) {
                // y or yy gives two digits; anything longer gives four.
                tokens_.push_back({'y', run <= 2 ? 2 : 4, {}});
            } else if (lc == QLatin1Char('m')) {
                // An m or mm run right after an hour, with only separators between them, means
                // minutes, so hh:mm gives minutes and mm/dd gives the month.
                tokens_.push_back({afterHour && run <= 2 ? 'n' : 'm', w, {}});
            } else if (lc == QLatin1Char('d')) {
                tokens_.push_back({'d', w, {}});
            } else if (lc == QLatin1Char('h')) {
                tokens_.push_back({'h', std::min(w, 2), {}});
            } else if (lc == QLatin1Char('n')) {
                tokens_.push_back({'n', std::min(w, 2), {}});
            } else if (lc == QLatin1Char('s')) {
                tokens_.push_back({'s', std::min(w, 2), {}});
            } else if (lc == QLatin1Char('z')) {
                tokens_.push_back({'z', run >= 3 ? 3 : 1, {}});
            } else {
                for (qsizetype k = 0; k < run; ++k)
                    literal(c);
                i += run;
                continue; // separators keep the hour context for a following "mm"
            }
            afterHour = lc == QLatin1Char('h');
            i += run;
        }
        for (Token& t : tokens_)
            t.latin1 = t.text.toLatin1();
    }

    void Render(QByteArray& out, int y, int mo, int d, int h, int mi, int s, int ms) const {
        const bool morning = h < 12;
        // In 12-hour form, 0 and 12 show as 12 and 13 shows as 1. am/pm still follows the 24-hour
        // value.
        const int hh = twelveHour_ ? (h % 12 == 0 ? 12 : h % 12) : h;
        // Zero-pads to the width but never cuts: a width-2 year gets y % 100, while any other
        // value that is too long is written whole.
        auto num = [&](int v, int width) {
            char buf[12];
            auto r = std::to_chars(buf, buf + sizeof buf, v);
            for (qsizetype k = r.ptr - buf; k < width; ++k)
                out.append('0');
            out.append(buf, r.ptr - buf);
        };
        for (const Token& t : tokens_) {
            switch (t.kind) {
            case 'L':
                out.append(t.latin1);
                break;
            case 'y':
                num(t.width == 2 ? y % 100 : y, t.width);
                break;
            case 'm':
                if (t.width <= 2)
                    num(mo, t.width);
                else
                    out.append(t.width == 3 ? kMonthShort[mo - 1] : kMonthLong[mo - 1]);
                break;
            case 'd':
                if (t.width <= 2)
                    num(d, t.width);
                else
                    out.append(t.width == 3 ? kDayShort[QDate(y, mo, d).dayOfWeek() - 1]
                                            : kDayLong[QDate(y, mo, d).dayOfWeek() - 1]);
                break;
            case 'h':
                num(hh, t.width);
                break;
            case 'n':
                num(mi, t.width);
                break;
            case 's':
                num(s, t.width);
                break;
            case 'z':
                num(ms, t.width);
                break;
            case 'A':
                out.append(morning ? "am" : "pm");
                break;
            case 'P':
                out.append(morning ? "a" : "p");
                break;
            }
        }
    }

private:
    struct Token {
        char kind;
        int width;
        QString text;
        QByteArray latin1 = {};
    };
    std::vector<Token> tokens_;
    bool twelveHour_ = false;
};

// Reads a PRN date as M/D/Y. A year of at most two digits maps 0..69 to 20xx and the rest to 19xx,
// so 07/04/85 gives 1985. An impossible date fails.
bool ParsePrnDate(QByteArrayView t, int& y, int& m, int& d) {
    t = t.trimmed();
    const qsizetype a = t.indexOf('/');
    const qsizetype b = a < 0 ? -1 : t.indexOf('/', a + 1);
    if (a < 0 || b < 0)
        return false;
    auto part = [](QByteArrayView v, int& out) {
        auto r = std::from_chars(v.data(), v.data() + v.size(), out);
        return !v.isEmpty() && r.ec == std::errc() && r.ptr == v.data() + v.size();
    };
    if (!part(t.first(a), m) || !part(t.sliced(a + 1, b - a - 1), d) || !part(t.sliced(b + 1), y))
        return false;
    if (t.size() - b - 1 <= 2)
        y = y <= 69 ? 2000 + y : 1900 + y;
    return QDate::isValid(y, m, d);
}

// Accepts H:M or H:M:S, so 12:30 gives 12:30:00. An hour of 24 is accepted only as 24:00:00.
bool ParsePrnTime(QByteArrayView t, int& h, int& m, int& s) {
    t = t.trimmed();
    int parts[3] = {0, 0, 0};
    int k = 0;
    qsizetype i = 0;
    while (k < 3) {
        qsizetype j = t.indexOf(':', i);
        QByteArrayView v = j < 0 ? t.sliced(i) : t.sliced(i, j - i);
        auto r = std::from_chars(v.data(), v.data() + v.size(), parts[k]);
        if (v.isEmpty() || r.ec != std::errc() || r.ptr != v.data() + v.size())
            return false;
        ++k;
        if (j < 0)
            break;
        i = j + 1;
    }
    if (k < 2)
        return false;
    h = parts[0];
    m = parts[1];
    s = parts[2];
    return h >= 0 && h <= 24 && m >= 0 && m <= 59 && s >= 0 && s <= 59 && (h < 24 || (m == 0 && s == 0));
}

QByteArray QuoteAll(const QList<QByteArray>& cells, int from) {
    QByteArray out;
    for (int k = from; k < cells.size(); ++k) {
        if (k > from)
            out += ',';
        out += Quoted(cells[k]);
    }
    return out;
}

// Views of the lines of a file image (line ends dropped).
std::vector<QByteArrayView> LineViews(const QByteArray& bytes) {
    std::vector<QByteArrayView> lines;
    lines.reserve(size_t(bytes.size() / 64 + 1));
    qsizetype start = 0;
    const qsizetype n = bytes.size();
    while (start < n) {
        const qsizetype lf = bytes.indexOf('\n', start);
        const qsizetype end = lf < 0 ? n : lf;
        qsizetype stop = end;
        if (stop > start && bytes[stop - 1] == '\r')
            --stop;
        lines.emplace_back(bytes.constData() + start, stop - start);
        if (lf < 0)
            break;
        start = lf + 1;
    }
    return lines;
}

// The CSV form of PRN lines, appended to `out` as a file image (every line ending CR LF).
void ConvertCsv(const std::vector<QByteArrayView>& L, QByteArray& out, QChar CSVDateSeparator,
                const QString& CSVDateFormat, const QString& NotForGraphingValue,
                bool CSVTimeStampHasUTCOffset, bool CSVDateStampInOneColumn, const QString& CSVTimeFormat,
                QChar CSVTimeSeparator) {
    const bool one = CSVDateStampInOneColumn;
    const size_t n = L.size();
    qsizetype total = 0;
    for (QByteArrayView l : L)
        total += l.size() + 8;
    out.reserve(out.size() + total);
    auto line = [&](QByteArrayView text) { out.append(text).append("\r\n", 2); };

    // The UTC offset from the file type code.
    QByteArray offset;
    // Hex digits 3 and 4 of the FILE TYPE cell give the UTC code, so 01 followed by a code reads
    // that code. A zero offset is written as Z.
    if (n > 2) {
        const QList<QByteArray> cells = SplitCells(L[2], false);
        int code = kNoUtcOffset;
        if (cells.size() > 1 && cells[1].startsWith("01") && cells[1].size() >= 5) {
            bool ok = false;
            const int v = cells[1].mid(3, 2).toInt(&ok, 16);
            if (ok)
                code = v;
        }
        if (code != kNoUtcOffset) {
            offset = GetUTCOffsetStringFromValue(code).toLatin1();
            if (offset == "+00:00" || offset == "-00:00")
                offset = "Z";
        }
    }
    const QByteArray utc = CSVTimeStampHasUTCOffset ? offset : QByteArray();

    const CompiledPattern datePattern(CSVDateFormat, CSVDateSeparator, CSVTimeSeparator);
    const CompiledPattern timePattern(CSVTimeFormat, CSVDateSeparator, CSVTimeSeparator);
    QByteArray dateText, timeText;
    // Reads a PRN date and time; 24:00:00 is midnight of the next day.
    auto readStamp = [&](QByteArrayView date, QByteArrayView time) {
        int y, mo, d, h, mi, s;
        if (!ParsePrnDate(date, y, mo, d) || !ParsePrnTime(time, h, mi, s))
            return false;
        if (h == 24) {
            const QDate next = QDate(y, mo, d).addDays(1);
            y = next.year();
            mo = next.month();
            d = next.day();
            h = 0;
        }
        dateText.resize(0);
        timeText.resize(0);
        datePattern.Render(dateText, y, mo, d, h, mi, s, 0);
        timePattern.Render(timeText, y, mo, d, h, mi, s, 0);
        return true;
    };

    for (size_t k = 0; k < 5 && k < n; ++k)
        line(L[k]);
    if (n > 5) {
        const QList<QByteArray> c = SplitCells(L[5], false);
        if (c.size() >= 3 && readStamp(c[1], c[2])) {
            QByteArray l5 = Quoted(c[0]) + ",";
            if (one)
                l5 += Quoted(dateText + ' ' + timeText + utc);
            else
                l5 += Quoted(dateText) + "," + Quoted(timeText + utc);
            line(l5 + ",");
        } else {
            line(L[5]);
        }
    }
    for (size_t k = 6; k <= 7 && k < n; ++k) {
        const QList<QByteArray> c = SplitCells(L[k], false);
        // The two date and time headings become one DATETIME heading, or stay as DATE and TIME.
        // The sensor headings follow, quoted.
        line((one ? QByteArray("\"DATETIME           \",") : QByteArray("\"DATE    \",\"TIME    \",")) +
             QuoteAll(c, 2));
    }
    if (n > 8) {
        const QList<QByteArray> c = SplitCells(L[8], false);
        QByteArray timeFormat = CSVTimeFormat.toLatin1();
        if (CSVTimeStampHasUTCOffset && !offset.isEmpty())
            timeFormat += "+/-UTCOFFSET";
        const QByteArray head = one ? Quoted(CSVDateFormat.toLatin1() + " " + timeFormat) + ","
                                    : Quoted(CSVDateFormat.toLatin1()) + "," + Quoted(timeFormat) + ",";
        line(head + QuoteAll(c, 2));
    }

    const QByteArray nfg = NotForGraphingValue.toLatin1();
    QByteArray lastDate, lastTime;
    std::vector<QByteArrayView> c;
    std::vector<QByteArray> storage;
    c.reserve(64);
    char field[80];
    for (size_t i = 9; i < n; ++i) {
        SplitCellViews(L[i], c, storage);
        // A line with fewer than two cells is either an interruption line or is copied unchanged.
        if (c.empty() || c.size() < 2) {
            if (!c.empty() && c[0].indexOf("POWER") >= 0)
                line(one ? QByteArrayView("POWER INTERRUPTION")
                         : QByteArrayView("POWER INTERRUPTION,        "));
            else
                line(L[i]);
            continue;
        }
        if (c[0].indexOf("POWER") >= 0) {
            line(one ? QByteArrayView("POWER INTERRUPTION") : QByteArrayView("POWER INTERRUPTION,        "));
            continue;
        }
        // Consecutive lines with the same stamp reuse the last rendered text, so the pattern is
        // rendered only when the date or time changes.
        if (c[0] != lastDate || c[1] != lastTime) {
            if (!readStamp(c[0], c[1])) { // not a data line: left as it is
                line(L[i]);
                continue;
            }
            lastDate = c[0].toByteArray();
            lastTime = c[1].toByteArray();
        }
        out.append(dateText);
        out.append(one ? ' ' : ',');
        out.append(timeText);
        out.append(utc);
        // A stamp with no fields still ends with a comma.
        if (c.size() == 2)
            out.append(',');
        for (size_t k = 2; k < c.size(); ++k) {
            const QByteArrayView cell = c[k];
            double v = 0;
            const char* b = cell.data();
            const char* e = b + cell.size();
            if (b < e && *b == '+')
                ++b;
            auto r = std::from_chars(b, e, v);
            // A cell is reformatted only when it is wholly a number and holds neither NFG nor the
            // not-for-graphing text. It is then written with 4 decimals and 10 significant digits;
            // any other cell is trimmed and re-justified.
            const bool number =
                b < e && !Contains(cell, "NFG") && !Contains(cell, nfg) && r.ec == std::errc() && r.ptr == e;
            if (number) {
                const int len = FormatFixedChars(field, v, 4, 10);
                AppendField(out, QByteArrayView(field, len));
            } else {
                AppendField(out, cell.trimmed());
            }
        }
        out.append("\r\n", 2);
    }
}

} // namespace

QString FormatDateTimePattern(const QString& pattern, const QDateTime& value, QChar dateSeparator,
                              QChar timeSeparator) {
    QByteArray out;
    const QDate d = value.date();
    const QTime t = value.time();
    // The pattern is compiled again on every call; milliseconds render only through z tokens.
    CompiledPattern(pattern, dateSeparator, timeSeparator)
        .Render(out, d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec());
    return QString::fromLatin1(out);
}

void ConvertPrnDateTimesToISO8601(TLineList& PrnStringList, QChar CSVDateSeparator,
                                  const QString& CSVDateFormat, const TQKSensorFormat& /*ASensorFormat*/,
                                  const QString& NotForGraphingValue, bool CSVTimeStampHasUTCOffset,
                                  bool CSVDateStampInOneColumn, const QString& CSVTimeFormat,
                                  QChar CSVTimeSeparator) {
    // The views point into PrnStringList, which is replaced only after the conversion has
    // finished.
    std::vector<QByteArrayView> views;
    views.reserve(size_t(PrnStringList.size()));
    for (const QByteArray& l : PrnStringList)
        views.emplace_back(l);
    QByteArray out;
    ConvertCsv(views, out, CSVDateSeparator, CSVDateFormat, NotForGraphingValue, CSVTimeStampHasUTCOffset,
               CSVDateStampInOneColumn, CSVTimeFormat, CSVTimeSeparator);
    PrnStringList = SplitDataLines(out);
}

} // namespace tarvik::data
