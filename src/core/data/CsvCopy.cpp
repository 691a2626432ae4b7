/*
 * Turns PRN text into its CSV copy. Header lines are copied or rewritten with new heading and
 * format lines. Each data line gets its date and time rendered through the configured patterns,
 * and the file's UTC offset is added when wanted; readings are rewritten in fixed notation.
 * CsvConverter keeps its compiled patterns and caches in Impl. Header must run before Line or
 * Fields, because it sets the offset suffix that they append. Fields is the fast path for lines
 * laid out as the PRN writer makes them: it copies well-formed numbers without reading them again.
 */
#include "data/CsvCopy.h"

#include "data/DataFileText.h"
#include "data/ProcessRaw.h"
#include "data/UtcOffset.h"

#include <QDate>
#include <QList>

#include <algorithm>
#include <charconv>

namespace tarvik::data {

using namespace text;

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
    // Tokens are 'L' literal, 'y', 'm' month, 'd', 'h', 'n' minute, 's', 'z' milliseconds, 'A'
    // am/pm and 'P' a/p. Letters ignore case, and a run of one letter forms one token. Worked:
    // "yyyy-mm-dd hh:mm:ss" gives y4, "-", m2, "-", d2, " ", h2, ":", n2, ":", s2; the second "mm"
    // is minutes because only a separator lies between it and the hour.
    CompiledPattern(const QString& pattern, QChar dateSep, QChar timeSep) {
        const qsizetype n = pattern.size();
        bool afterHour = false;
        // An am/pm or a/p anywhere in the pattern puts every hour token into 12-hour form.
        twelveHour_ = pattern.contains(QLatin1String("am/pm"), Qt::CaseInsensitive) ||
                      pattern.contains(QLatin1String("a/p"), Qt::CaseInsensitive);
        auto literal = [&](QChar c) {
            if (tokens_.empty() || tokens_.back().kind != 'L')
                tokens_.push_back({'L', 0, {}});
            // Unquoted '/' and ':' become the configured separators, and adjacent literals merge
            // into one token.
            tokens_.back().text += c == QLatin1Char('/') ? dateSep : c == QLatin1Char(':') ? timeSep : c;
        };
        qsizetype i = 0;
        while (i < n) {
            const QChar c = pattern[i];
            const QChar lc = c.toLower();
            qsizetype run = 1;
            while (i + run < n && pattern[i + run].toLower() == lc)
                ++run;
            // Quoted text is copied as it stands, separators included; an unclosed quote runs to
            // the end of the pattern.
            if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                qsizetype j = i + 1;
                if (tokens_.empty() || tokens_.back().kind != 'L')
                    tokens_.push_back({'L', 0, {}});
                while (j < n && pattern[j] != c)
                    tokens_.back().text += pattern[j++];
                i = j + 1;
                continue;
            }
            // An 'a' that starts neither am/pm nor a/p falls through and is written as a literal.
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
            // Runs longer than four count as four, so "mmmmm" still writes the long month name.
            const int w = int(std::min<qsizetype>(run, 4));
            if (lc == QLatin1Char('y')) {
                // One or two y give the last two digits of the year; three or more give the whole
                // year.
                tokens_.push_back({'y', run <= 2 ? 2 : 4, {}});
            } else if (lc == QLatin1Char('m')) {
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
                // Three or more z give milliseconds padded to 3 digits; fewer give them unpadded.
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

    // Writes the tokens in order into out, which needs only byte, character and range appends.
    template <class Out> void Render(Out& out, int y, int mo, int d, int h, int mi, int s, int ms) const {
        const bool morning = h < 12;
        // Worked: hour 0 shows as 12 and hour 13 as 1, while am or pm is decided from the 24-hour
        // value.
        const int hh = twelveHour_ ? (h % 12 == 0 ? 12 : h % 12) : h;
        auto num = [&](int v, int width) {
            char buf[12];
            auto r = std::to_chars(buf, buf + sizeof buf, v);
            // Zeros pad up to the width, and a number already that wide or wider is written whole.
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

// Reads month/day/year of any digit counts. A one- or two-digit year maps 0 to 69 into the 2000s
// and 70 to 99 into the 1900s, and the result must be a real calendar day.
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

// "mm/dd/yy" and "hh:mm:ss" exactly, as the PRN writer makes them: read without the general parser, with the
// same checks. False when the texts have another form (the general parser then decides).
bool FixedPrnStamp(QByteArrayView date, QByteArrayView time, int& y, int& mo, int& d, int& h, int& mi,
                   int& s) {
    // Any other length or separator position sends the caller on to the general readers.
    if (date.size() != 8 || time.size() != 8 || date[2] != '/' || date[5] != '/' || time[2] != ':' ||
        time[5] != ':')
        return false;
    bool ok = true;
    auto two = [&](QByteArrayView t, int at) {
        const char a = t[at], b = t[at + 1];
        // Digits are checked as they are read, but the values are used only after ok has been
        // tested.
        ok = ok && a >= '0' && a <= '9' && b >= '0' && b <= '9';
        return (a - '0') * 10 + (b - '0');
    };
    mo = two(date, 0);
    d = two(date, 3);
    const int yy = two(date, 6);
    h = two(time, 0);
    mi = two(time, 3);
    s = two(time, 6);
    if (!ok)
        return false;
    y = yy <= 69 ? 2000 + yy : 1900 + yy;
    // Hour 24 is allowed only as 24:00:00, the midnight that ReadStamp moves to the next day.
    return QDate::isValid(y, mo, d) && h <= 24 && mi <= 59 && s <= 59 && (h < 24 || (mi == 0 && s == 0));
}

bool ParsePrnTime(QByteArrayView t, int& h, int& m, int& s) {
    t = t.trimmed();
    int parts[3] = {0, 0, 0};
    int k = 0;
    qsizetype i = 0;
    // Reads up to three colon-separated parts; two are enough, and the seconds are then 0.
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

// Heading lines pass 2 here to drop their date and time cells, which the caller writes itself.
QByteArray QuoteAll(const QList<QByteArray>& cells, int from) {
    QByteArray out;
    for (int k = from; k < cells.size(); ++k) {
        if (k > from)
            out += ',';
        out += Quoted(cells[k]);
    }
    return out;
}

// The end of a text at `s` that the fixed notation with 4 decimals and 10 significant digits writes (no
// leading zero, no negative zero, and past 6 integer digits the decimals beyond the tenth digit are zeros),
// when the text runs to `end` or to a comma; null otherwise. Reading and writing such a text again gives
// the same text.
inline const char* CanonicalFixed4End(const char* s, const char* end) {
    const char* p = s;
    const bool negative = p < end && *p == '-';
    if (negative)
        ++p;
    const char* digits = p;
    while (p < end && unsigned(*p - '0') < 10)
        ++p;
    const qsizetype integerDigits = p - digits;
    // One to ten integer digits with no leading zero, except a lone 0 such as "0.5000".
    if (integerDigits < 1 || integerDigits > 10 || (integerDigits > 1 && *digits == '0'))
        return nullptr;
    // Exactly four decimals must follow, ending either the text or the field at a comma.
    if (end - p < 5 || *p != '.' || (end - p > 5 && p[5] != ','))
        return nullptr;
    bool nonZero = integerDigits > 1 || *digits != '0';
    for (int k = 1; k <= 4; ++k) {
        if (unsigned(p[k] - '0') >= 10)
            return nullptr;
        nonZero = nonZero || p[k] != '0';
    }
    // Past six integer digits, the tenth significant digit is the last one that may be non-zero.
    // Worked: "1234567.1230" passes, while "1234567.1234" fails, since seven integer digits leave
    // room for three decimals.
    for (qsizetype z = 6; z < integerDigits; ++z)
        if (p[4 - (z - 6)] != '0')
            return nullptr;
    // "-0.0000" is refused, because the writer produces no negative zero.
    return !negative || nonZero ? p + 5 : nullptr;
}

inline bool CanonicalFixed4(QByteArrayView t) {
    return CanonicalFixed4End(t.data(), t.data() + t.size()) == t.data() + t.size();
}

} // namespace

struct CsvConverter::Impl {
    Impl(QChar dateSep, const QString& dateFormat, const QString& nfgText, bool utcOffset, bool oneColumn,
         const QString& timeFormat, QChar timeSep)
        : one(oneColumn), hasUtcOffset(utcOffset), CSVDateFormat(dateFormat), CSVTimeFormat(timeFormat),
          nfg(nfgText.toLatin1()), datePattern(dateFormat, dateSep, timeSep),
          timePattern(timeFormat, dateSep, timeSep) {
        // c is reused for every line, so it is reserved once rather than grown on each split.
        c.reserve(64);
    }

    // Reads a PRN date and time; 24:00:00 is midnight of the next day.
    bool ReadStamp(QByteArrayView date, QByteArrayView time) {
        int y, mo, d, h, mi, s;
        // The exact-form reader is tried first; the general readers decide only when it refuses.
        if (!FixedPrnStamp(date, time, y, mo, d, h, mi, s) &&
            (!ParsePrnDate(date, y, mo, d) || !ParsePrnTime(time, h, mi, s)))
            return false;
        // Worked: 24:00:00 on a month's last day becomes 00:00:00 on the next month's first day,
        // through QDate::addDays.
        if (h == 24) {
            const QDate next = QDate(y, mo, d).addDays(1);
            y = next.year();
            mo = next.month();
            d = next.day();
            h = 0;
        }
        dateText.clear();
        timeText.clear();
        datePattern.Render(dateText, y, mo, d, h, mi, s, 0);
        timePattern.Render(timeText, y, mo, d, h, mi, s, 0);
        return true;
    }
    // The stamp of a data line, read again only when it changed.
    bool Stamp(QByteArrayView date, QByteArrayView time) {
        // Consecutive lines with the same stamp reuse dateText and timeText without reading or
        // rendering again.
        if (date == lastDate.view() && time == lastTime.view())
            return true;
        // A failed read returns before anything is cleared, so the caches and rendered texts keep
        // the last good stamp.
        if (!ReadStamp(date, time))
            return false;
        lastDate.clear();
        lastDate.append(date);
        lastTime.clear();
        lastTime.append(time);
        return true;
    }
    template <class Out> void StampText(Out& out) const {
        out.append(dateText);
        out.append(one ? ' ' : ',');
        out.append(timeText);
        out.append(utc);
    }
    template <class Out> void Cell(QByteArrayView cell, Out& out) const {
        // A number already in the form the copy writes would come back unchanged: skip reading it.
        if (CanonicalFixed4(cell)) {
            AppendField(out, cell);
            return;
        }
        double v = 0;
        const char* b = cell.data();
        const char* e = b + cell.size();
        if (b < e && *b == '+')
            ++b;
        auto r = std::from_chars(b, e, v);
        // Cells holding "NFG" or the configured not-for-graphing text stay text even when they
        // would read as numbers.
        const bool number =
            b < e && !Contains(cell, "NFG") && !Contains(cell, nfg) && r.ec == std::errc() && r.ptr == e;
        if (number) {
            char field[80];
            const int len = FormatFixedChars(field, v, 4, 10);
            AppendField(out, QByteArrayView(field, len));
        } else {
            // Anything else that is not a number is copied with its surrounding spaces trimmed.
            AppendField(out, cell.trimmed());
        }
    }
    void PowerLine(TextBuf& out) const {
        // The two-column form keeps a comma and padding after the text.
        out.append(one ? QByteArrayView("POWER INTERRUPTION")
                       : QByteArrayView("POWER INTERRUPTION,        "));
        out.append("\r\n", 2);
    }

    // When set, date and time share one column, separated by a space.
    const bool one;
    const bool hasUtcOffset;
    const QString CSVDateFormat, CSVTimeFormat;
    const QByteArray nfg;
    const CompiledPattern datePattern, timePattern;
    // offset is the file's UTC offset text found by Header; utc holds that text only when stamps
    // are to carry it, otherwise nothing.
    QByteArray offset, utc;
    // lastDate and lastTime hold the raw PRN texts of the last stamp read and are the keys of
    // Stamp's cache.
    TextBuf dateText, timeText, lastDate, lastTime;
    std::vector<QByteArrayView> c;
    std::vector<QByteArray> storage;
};

CsvConverter::CsvConverter(QChar CSVDateSeparator, const QString& CSVDateFormat,
                           const QString& NotForGraphingValue, bool CSVTimeStampHasUTCOffset,
                           bool CSVDateStampInOneColumn, const QString& CSVTimeFormat, QChar CSVTimeSeparator)
    : d_(std::make_unique<Impl>(CSVDateSeparator, CSVDateFormat, NotForGraphingValue,
                                CSVTimeStampHasUTCOffset, CSVDateStampInOneColumn, CSVTimeFormat,
                                CSVTimeSeparator)) {}

CsvConverter::CsvConverter(const TRawProcessingOptions& o)
    : CsvConverter(o.CSVDateSeparator, o.CSVDateFormat, o.NotForGraphingValue, o.CSVTimeStampHasUTCOffset,
                   o.CSVDateStampInOneColumn, o.CSVTimeFormat, o.CSVTimeSeparator) {}

CsvConverter::~CsvConverter() = default;

void CsvConverter::Header(const std::vector<QByteArrayView>& L, TextBuf& out) {
    Impl& m = *d_;
    const bool one = m.one;
    const size_t n = L.size();
    auto line = [&](QByteArrayView text) { out.append(text).append("\r\n", 2); };

    // The UTC offset from the file type code.
    if (n > 2) {
        const QList<QByteArray> cells = SplitCells(L[2], false);
        int code = kNoUtcOffset;
        // The offset code is the two hex characters at positions 3 and 4 of a type code that
        // begins with "01"; a shorter cell or characters that are not hex leave no offset.
        if (cells.size() > 1 && cells[1].startsWith("01") && cells[1].size() >= 5) {
            bool ok = false;
            const int v = cells[1].mid(3, 2).toInt(&ok, 16);
            if (ok)
                code = v;
        }
        if (code != kNoUtcOffset) {
            m.offset = GetUTCOffsetStringFromValue(code).toLatin1();
            // A zero offset is written as Z.
            if (m.offset == "+00:00" || m.offset == "-00:00")
                m.offset = "Z";
        }
    }
    // This is set before any data line, because StampText appends utc to every stamp.
    m.utc = m.hasUtcOffset ? m.offset : QByteArray();

    for (size_t k = 0; k < 5 && k < n; ++k)
        line(L[k]);
    if (n > 5) {
        const QList<QByteArray> c = SplitCells(L[5], false);
        if (c.size() >= 3 && m.ReadStamp(c[1], c[2])) {
            QByteArray l5 = Quoted(c[0]) + ",";
            if (one)
                l5 += Quoted(m.dateText.view().toByteArray() + ' ' + m.timeText.view().toByteArray() + m.utc);
            else
                l5 += Quoted(m.dateText.view()) + "," + Quoted(m.timeText.view().toByteArray() + m.utc);
            line(l5 + ",");
        } else {
            line(L[5]);
        }
    }
    for (size_t k = 6; k <= 7 && k < n; ++k) {
        const QList<QByteArray> c = SplitCells(L[k], false);
        line((one ? QByteArray("\"DATETIME           \",") : QByteArray("\"DATE    \",\"TIME    \",")) +
             QuoteAll(c, 2));
    }
    if (n > 8) {
        const QList<QByteArray> c = SplitCells(L[8], false);
        QByteArray timeFormat = m.CSVTimeFormat.toLatin1();
        // The format line names the UTC offset only when it is both wanted and known from the
        // file.
        if (m.hasUtcOffset && !m.offset.isEmpty())
            timeFormat += "+/-UTCOFFSET";
        const QByteArray head = one ? Quoted(m.CSVDateFormat.toLatin1() + " " + timeFormat) + ","
                                    : Quoted(m.CSVDateFormat.toLatin1()) + "," + Quoted(timeFormat) + ",";
        line(head + QuoteAll(c, 2));
    }
}

void CsvConverter::Line(QByteArrayView text, TextBuf& out) {
    Impl& m = *d_;
    std::vector<QByteArrayView>& c = m.c;
    SplitCellViews(text, c, m.storage);
    // Any line whose first cell contains POWER becomes the fixed power-interruption line.
    if (!c.empty() && c[0].indexOf("POWER") >= 0) {
        m.PowerLine(out);
        return;
    }
    if (c.size() < 2 || !m.Stamp(c[0], c[1])) { // not a data line: left as it is
        out.append(text).append("\r\n", 2);
        return;
    }
    m.StampText(out);
    // A line with no readings still gets a comma after its stamp.
    if (c.size() == 2)
        out.append(',');
    for (size_t k = 2; k < c.size(); ++k)
        m.Cell(c[k], out);
    out.append("\r\n", 2);
}

void CsvConverter::Fields(QByteArrayView dateTime, QByteArrayView fields, TextBuf& out) {
    Impl& m = *d_;
    // 21 characters is a quoted 8-character date, a comma and a quoted 8-character time. Any other
    // form, or an unreadable stamp, goes through Line on the joined text.
    if (dateTime.size() != 21 || !m.Stamp(dateTime.sliced(1, 8), dateTime.sliced(12, 8))) {
        QByteArray line = dateTime.toByteArray();
        line.append(fields);
        Line(line, out);
        return;
    }
    TextBuf& line = out;
    m.StampText(line);
    if (fields.isEmpty())
        line.append(',');
    // A field whose number the copy writes as it stands is copied with its padding, a run at a time.
    const char* p = fields.data();
    const char* const end = p + fields.size();
    const char* run = nullptr;
    while (p < end) {
        // fields must have a comma before every field; p steps over that comma and then over the
        // padding spaces.
        const char* field = p++; // the comma
        while (p < end && *p == ' ')
            ++p;
        const char* s = p;
        if (const char* number = CanonicalFixed4End(s, end)) {
            p = number;
            // A number of up to ten characters is copied only when its field is exactly 11 bytes,
            // the comma plus ten right-justified characters; a longer number is copied only when
            // unpadded. Worked: ",   12.5000" is copied, while ",12.5000" is written afresh by
            // Cell.
            if (p - s <= 10 ? p - field == 11 : s == field + 1) {
                if (!run)
                    run = field;
                continue;
            }
        }
        while (p < end && *p != ',')
            ++p;
        const QByteArrayView cell(s, p - s);
        // Before a field that must be rewritten, the pending run of copied fields is written out
        // up to this field's comma.
        if (run) {
            line.append(run, field - run);
            run = nullptr;
        }
        m.Cell(cell, line);
    }
    // A run that reaches the end of the fields is written out here.
    if (run)
        line.append(run, end - run);
    line.append("\r\n", 2);
}

// False for empty text and for any control character, space, comma or quote.
bool PlainFieldText(QByteArrayView text) {
    if (text.isEmpty())
        return false;
    for (char ch : text)
        if (uchar(ch) <= ' ' || ch == ',' || ch == '"')
            return false;
    return true;
}

QString FormatDateTimePattern(const QString& pattern, const QDateTime& value, QChar dateSeparator,
                              QChar timeSeparator) {
    QByteArray out;
    const QDate d = value.date();
    const QTime t = value.time();
    // The pattern is compiled for this one call, and unlike the CSV lines it receives the value's
    // milliseconds.
    CompiledPattern(pattern, dateSeparator, timeSeparator)
        .Render(out, d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec());
    return QString::fromLatin1(out);
}

void ConvertPrnDateTimesToISO8601(TLineList& PrnStringList, QChar CSVDateSeparator,
                                  const QString& CSVDateFormat, const TQKSensorFormat& /*ASensorFormat*/,
                                  const QString& NotForGraphingValue, bool CSVTimeStampHasUTCOffset,
                                  bool CSVDateStampInOneColumn, const QString& CSVTimeFormat,
                                  QChar CSVTimeSeparator) {
    CsvConverter csv(CSVDateSeparator, CSVDateFormat, NotForGraphingValue, CSVTimeStampHasUTCOffset,
                     CSVDateStampInOneColumn, CSVTimeFormat, CSVTimeSeparator);
    std::vector<QByteArrayView> head;
    // The first nine lines go to Header; each later line is converted on its own by Line.
    for (qsizetype k = 0; k < 9 && k < PrnStringList.size(); ++k)
        head.emplace_back(PrnStringList[k]);
    TextBuf out;
    csv.Header(head, out);
    for (qsizetype k = 9; k < PrnStringList.size(); ++k)
        csv.Line(PrnStringList[k], out);
    // The converted text replaces the list, split back into lines.
    PrnStringList = SplitDataLines(out.view().toByteArray());
}

} // namespace tarvik::data
