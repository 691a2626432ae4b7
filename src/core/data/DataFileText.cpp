/*
 * Formats and parses the comma text of data files. Numbers go through FixedImpl, which first tries
 * QuickFixed's integer arithmetic and otherwise falls back to GeneralFixed, which rounds the
 * value's 18-digit decimal form. FormatFixedChars, AppendFixed and FormatFixed are thin wrappers
 * that run the same template into a raw buffer or a QByteArray. SplitCells and SplitCellViews turn
 * one line into cells, as copies or as views. SplitDataLines and JoinDataLines convert a file
 * image into lines and back, with CRLF line ends.
 */
#include "data/DataFileText.h"

#include "data/ProcessRaw.h"

#include <algorithm>
#include <cmath>

namespace tarvik::data {

namespace text {

// Wraps the text in quotes and doubles each quote inside it, so a"b becomes "a""b". The reserve is
// exceeded only when there are quotes to double.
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

// Pads with blanks on the right up to n characters; a longer text is returned whole, never cut.
QByteArray PadRight(QByteArray s, qsizetype n) {
    while (s.size() < n)
        s.append(' ');
    return s;
}

QByteArray Hex2(int v) {
    static const char digits[] = "0123456789ABCDEF";
    // Only the low byte is written, as two uppercase digits: -1 becomes 0xFF and gives FF, and 300
    // gives 2C.
    v &= 0xFF;
    QByteArray h(2, '0');
    h[0] = digits[v >> 4];
    h[1] = digits[v & 15];
    return h;
}

// Comma-text splitting: cells separated by commas or blanks outside quotes; quotes removed ("" inside a
// quoted cell is one quote). `strict` separates at commas only and keeps blanks.
QList<QByteArray> SplitCells(QByteArrayView line, bool strict) {
    QList<QByteArray> cells;
    const char* p = line.data();
    const char* end = p + line.size();
    // Blanks are the bytes 1 to 32. Byte 0 is left out because in loose mode it ends a cell as a
    // separator of its own.
    auto blank = [](char c) { return uchar(c) >= 1 && uchar(c) <= ' '; };
    if (!strict)
        while (p < end && blank(*p))
            ++p;
    while (p < end) {
        QByteArray cell;
        // A quoted cell runs to its closing quote; an unclosed quote takes the rest of the line.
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
            // Strict cells run to the next comma and keep their blanks. Loose cells also end at a
            // blank or a NUL byte.
            if (strict)
                while (p < end && *p != ',')
                    ++p;
            else
                while (p < end && !blank(*p) && *p != ',' && *p != 0)
                    ++p;
            cell = QByteArray(s, p - s);
        }
        // In loose mode, text right after a closing quote, as in "a"b, is not joined to the quoted
        // cell: the loop starts a new cell at b.
        cells.append(cell);
        if (!strict)
            while (p < end && blank(*p))
                ++p;
        // A comma at the very end of the line still opens a cell. So loose "a, b," gives a, b and
        // an empty cell, and a lone comma gives two empty cells.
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
            // A NUL byte separates cells like a comma does, but a NUL at the end of the line adds
            // no empty cell.
            ++p;
        }
    }
    return cells;
}

// Comma-text splitting into views of the line; cells whose quotes hold doubled quotes are unescaped into
// `storage` (moved QByteArrays keep their buffers, so the views stay valid).
void SplitCellViews(QByteArrayView line, std::vector<QByteArrayView>& cells,
                    std::vector<QByteArray>& storage) {
    // Both outputs are cleared first, so the vectors can be reused line after line. Unescaped
    // cells view into storage and all other cells view into line, so line must outlive them.
    cells.clear();
    storage.clear();
    const char* p = line.data();
    const char* end = p + line.size();
    auto blank = [](char c) { return uchar(c) >= 1 && uchar(c) <= ' '; };
    while (p < end && blank(*p))
        ++p;
    while (p < end) {
        if (*p == '"') {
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
            // The view spans the raw quoted text. The closing quote, when there is one, is skipped
            // next; an unclosed quote takes the rest of the line.
            QByteArrayView cell(s, p - s);
            if (p < end)
                ++p;
            // Only cells holding doubled quotes are copied: a quoted a""b is stored as a"b.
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
            // As in SplitCells, a final comma gives a final empty cell, and NUL bytes also
            // separate cells.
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
    // Only the space character counts among blanks here, so an item holding a tab stays unquoted.
    if (item.contains(' ') || item.contains(',') || item.contains('"'))
        return Quoted(item);
    return item;
}

namespace {

// A fixed character buffer with the appending calls the number writer uses.
struct CharOut {
    // The caller's buffer, written without bounds checks; callers of the formatters supply at
    // least 64 characters.
    char* p;
    // The number of characters written so far, which the formatters return as the length.
    int n = 0;
    void append(char c) { p[n++] = c; }
    void append(const char* s, qsizetype len) {
        // Numbers are a few characters: a loop beats a call to memcpy.
        for (qsizetype k = 0; k < len; ++k)
            p[n + k] = s[k];
        n += int(len);
    }
    void append(const char* s) { append(s, qsizetype(std::strlen(s))); }
};

// Declared ahead because the exported formatters below call them before they are defined.
template <class Out> void FixedImpl(Out& out, double value, int decimals, int precision);
template <class Out> void GeneralFixed(Out& out, double value, int decimals, int precision);

} // namespace

// Tries the quick path first and falls back to GeneralFixed; NaN and infinities become NAN, INF
// and -INF.
int FormatFixedChars(char* buffer, double value, int decimals, int precision) {
    CharOut out{buffer};
    FixedImpl(out, value, decimals, precision);
    return out.n;
}

int FormatFixedCharsGeneral(char* buffer, double value, int decimals, int precision) {
    CharOut out{buffer};
    // Finite values skip QuickFixed and go straight to GeneralFixed. NaN and infinities go through
    // FixedImpl, which names them before any digits are made.
    if (std::isfinite(value))
        GeneralFixed(out, value, decimals, precision);
    else
        FixedImpl(out, value, decimals, precision);
    return out.n;
}

namespace {

template <class Out> void FixedImpl(Out& out, double value, int decimals, int precision) {
    if (std::isnan(value)) {
        out.append("NAN");
        return;
    }
    if (std::isinf(value)) {
        out.append(value < 0 ? "-INF" : "INF");
        return;
    }
    // QuickFixed writes leftwards, ending at end, and needs 32 characters of room; 40 leaves a
    // margin.
    char digits[40];
    char* const end = digits + sizeof digits;
    // The digits end at end, so they start n characters before it.
    if (const int n = QuickFixed(end, value, decimals, precision)) {
        out.append(end - n, n);
        return;
    }
    GeneralFixed(out, value, decimals, precision);
}

} // namespace

int QuickFixed(char* end, double value, int decimals, int precision) {
    static constexpr double kPow10[] = {1,    10,   100,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8, 1e9,
                                        1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
    // Digits are made from the magnitude. The sign is added last, and only when the rounded digits
    // are not all zero, so -0.00001 at four decimals gives 0.0000.
    const bool negative = value < 0;
    const double a = std::fabs(value);
    // Few enough digits for an exact integer, and not near a rounding tie. When the integer part leaves fewer
    // than `decimals` significant digits, the last decimals are zeros.
    if (!(decimals >= 0 && decimals <= 6 && precision <= 15 && precision >= decimals &&
          a < kPow10[precision]))
        return 0;        // NaN too
    int kept = decimals; // decimals that carry digits
    // Here the integer part has more than precision - decimals digits, so only precision -
    // integerDigits decimals are significant. Example: 1234.5678 with decimals 4 and precision 6
    // has four integer digits, so kept is 2. The scaled value 123456.78 rounds to 123457, and the
    // output is 1234.5700.
    if (a >= kPow10[precision - decimals]) {
        int integerDigits = precision - decimals + 1;
        while (integerDigits < precision && a >= kPow10[integerDigits])
            ++integerDigits;
        // Just below a power of ten the 17-digit form may already read as that power: leave it to the
        // general path.
        if (a > kPow10[integerDigits] * (1 - 1e-12))
            return 0;
        kept = precision - integerDigits;
    }
    // scaled stays below 10^precision, which is at most 10^15 and so below 2^53.
    const double scaled = a * kPow10[kept];
    // Positive and below 2^53: truncating is the floor, and far cheaper than std::floor without SSE4.1.
    const auto whole = int64_t(scaled);
    const double fr = scaled - double(whole);
    // A fraction within 1e-6 of one half may come from a decimal tie blurred by binary rounding;
    // GeneralFixed decides those.
    if (std::fabs(fr - 0.5) <= 1e-6)
        return 0;
    // Ties are already excluded, so this rounds to nearest. n may carry into a new digit: 99.99996
    // at four decimals and precision 6 gives 1000000, printed as 100.0000.
    const auto n = uint64_t(whole) + (fr > 0.5 ? 1 : 0);
    // Digits from the right, two at a time: the decimals, the point, then the integer part.
    static constexpr char kPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233"
                                     "34353637383940414243444546474849505152535455565758596061626364656667"
                                     "6869707172737475767778798081828384858687888990919293949596979899";
    char* p = end;
    // Decimals beyond kept are zeros. They are written first because the digits are made from the
    // right.
    for (int z = kept; z < decimals; ++z)
        *--p = '0';
    uint64_t v = n;
    int k = 0;
    if (kept == 4) { // the data files' usual form: the two pairs of decimals need not wait on each other
        // v keeps the digits above the last four, and four holds the last four: for n = 12345678,
        // v is 1234 and 56 and 78 are written.
        v = n / 10000;
        const auto four = uint32_t(n - v * 10000);
        const char* high = kPairs + 2 * (four / 100);
        const char* low = kPairs + 2 * (four % 100);
        p -= 4;
        p[0] = high[0];
        p[1] = high[1];
        p[2] = low[0];
        p[3] = low[1];
        k = 4;
    }
    for (; k + 2 <= kept; k += 2) {
        const char* pair = kPairs + 2 * (v % 100);
        p -= 2;
        p[0] = pair[0];
        p[1] = pair[1];
        v /= 100;
    }
    // An odd count of kept decimals leaves one digit to write singly.
    if (k < kept) {
        *--p = char('0' + v % 10);
        v /= 10;
    }
    if (decimals > 0)
        *--p = '.';
    // Writes the integer part two digits at a time, leaving at most one leading digit in v.
    while (v >= 10) {
        const char* pair = kPairs + 2 * (v % 100);
        p -= 2;
        p[0] = pair[0];
        p[1] = pair[1];
        v /= 100;
    }
    // Writes the lone leading digit, or a 0 when nothing precedes the point or nothing was written
    // at all. So 0.5 at four decimals gives 0.5000, and 0 with no decimals gives 0.
    if (v != 0 || p == end || *p == '.')
        *--p = char('0' + v);
    if (negative && n != 0)
        *--p = '-';
    // The length is counted back from end; the text starts that many characters before end.
    return int(end - p);
}

namespace {

template <class Out> void GeneralFixed(Out& out, double value, int decimals, int precision) {
    const bool negative = value < 0;
    const double a = std::fabs(value);
    // General path: 18 significant digits, then decimal rounding half away from zero.
    char buf[48];
    // Scientific form with 17 digits after the point, which is 18 significant digits, followed by
    // an exponent such as e+05 or e-03.
    auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, 17);
    char digits[20];
    int nd = 0;
    const char* p = buf;
    const char* e = std::find(buf, r.ptr, 'e');
    // digits receives the 18 significant digits with the point dropped.
    for (; p < e; ++p)
        if (*p != '.')
            digits[nd++] = *p;
    int exponent = 0;
    // std::from_chars does not accept a leading plus sign, so it is skipped; a minus sign is
    // parsed.
    std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), r.ptr, exponent);
    const bool zero = a == 0;
    // Keeps the first keep digits and rounds on the next one, half up, which is half away from
    // zero because these are the digits of the magnitude. A carry through nines turns 9996 kept to
    // three digits into 100 with the exponent one higher. keep 0 leaves either no digits or a
    // single 1 at the next power.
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
    // When the integer part has more digits than precision, the value is written in scientific
    // notation. 1234567 at precision 5 rounds to 12346 and prints as 1.2346E6; trailing zeros of
    // the mantissa are dropped.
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
    // Otherwise digits are kept down to the last decimal place, at most precision of them. 0.00123
    // with four decimals has exponent -3, keeps the 2 digits 12 and prints 0.0012. 0.006 with two
    // decimals keeps no digits but rounds up to 0.01.
    int kept = zero ? 0 : roundTo(std::min(precision, exponent + 1 + decimals));
    // Gives the digit for the given power of ten, or zero outside the kept digits.
    auto digitAt = [&](int power) -> char {
        const int idx = exponent - power;
        return idx >= 0 && idx < kept ? digits[idx] : '0';
    };
    bool anyNonZero = false;
    for (int k = 0; k < kept; ++k)
        if (digits[k] != '0')
            anyNonZero = true;
    // No minus sign is written when every kept digit is zero, so tiny negative values print as
    // zero.
    if (negative && anyNonZero)
        out.append('-');
    // Values below one get a single 0 before the point.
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

} // namespace text

using namespace text;

void AppendFixed(QByteArray& out, double value, int decimals, int precision) {
    // QByteArray provides the three append calls that FixedImpl uses, so the text goes straight
    // onto the end of out.
    FixedImpl(out, value, decimals, precision);
}

QByteArray FormatFixed(double value, int decimals, int precision) {
    QByteArray s;
    AppendFixed(s, value, decimals, precision);
    return s;
}

// Lines are split at LF, with one CR just before it removed. A final LF adds no empty line, empty
// input gives no lines, and a CR elsewhere stays. For example, a\r\n\nb gives a, an empty line and
// b.
TLineList SplitDataLines(const QByteArray& bytes) {
    TLineList lines;
    qsizetype start = 0;
    const qsizetype n = bytes.size();
    // Assumes about 64 bytes per line; this is only a capacity hint.
    lines.reserve(n / 64 + 1);
    while (start < n) {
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

// Every line, the last included, ends in CRLF; the reserve equals the final size.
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

// Pads on the left, which right-justifies: PadStr("7", '0', 3, false) gives 007. Longer text stays
// whole, and quoting does not double any inner quotes.
QString PadStr(const QString& Source, QChar Ch, int NumOfChars, bool Quoted) {
    QString s = Source;
    if (s.size() < NumOfChars)
        s = QString(NumOfChars - s.size(), Ch) + s;
    return Quoted ? QLatin1Char('"') + s + QLatin1Char('"') : s;
}

} // namespace tarvik::data
