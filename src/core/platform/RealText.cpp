/*
 * Converts doubles and 64-bit integers to and from text with std::to_chars and std::from_chars,
 * which use '.' whatever the locale. Both parsers trim the text, copy it into a fixed ASCII buffer
 * and strip a leading '+' that from_chars would refuse. A result counts only when every character
 * was consumed.
 */
#include "platform/RealText.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace tarvik::platform {

QString FormatReal(double value) {
    if (std::isnan(value)) return QStringLiteral("nan");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    char buf[64];
    // Without a precision, to_chars writes the shortest form that reads back as the same double,
    // and 64 bytes hold any such form.
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    return QString::fromLatin1(buf, res.ptr - buf);
}

std::optional<double> ParseReal(QStringView text) {
    text = text.trimmed();
    // The 400-character cap fits the 401-byte buffer, and any non-ASCII character returns nullopt.
    if (text.isEmpty() || text.size() > 400) return std::nullopt;
    char buf[401] = {};
    qsizetype n = 0;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u > 0x7F) return std::nullopt;
        buf[n++] = static_cast<char>(u);
    }
    const char* begin = buf;
    const char* end = buf + n;
    if (*begin == '+') {
        ++begin;
        // A lone "+", "+-1" and "++1" are refused.
        if (begin == end || *begin == '-' || *begin == '+') return std::nullopt;
    }
    double v = 0;
    const auto res = std::from_chars(begin, end, v, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range) {
        // Underflow reads as zero and overflow as infinity, as the hardware would compute them.
        const bool negative = *begin == '-';
        const char* e = begin;
        while (e != end && *e != 'e' && *e != 'E') ++e;
        // A negative exponent means underflow: "1e-400" reads as 0.0 and "-1e400" as negative
        // infinity.
        const bool underflow = e != end && (e + 1) != end && e[1] == '-';
        v = underflow ? (negative ? -0.0 : 0.0)
                      : (negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity());
        // from_chars does not report how far it read on range errors; accept only well-formed text.
        return res.ptr == end ? std::optional<double>(v) : std::nullopt;
    }
    if (res.ec != std::errc() || res.ptr != end) return std::nullopt;
    return v;
}

std::optional<qint64> ParseInteger(QStringView text) {
    text = text.trimmed();
    if (text.isEmpty() || text.size() > 40) return std::nullopt;
    char buf[41] = {};
    qsizetype n = 0;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u > 0x7F) return std::nullopt;
        buf[n++] = static_cast<char>(u);
    }
    const char* begin = buf;
    if (*begin == '+') ++begin;
    if (begin == buf + n) return std::nullopt;
    qint64 v = 0;
    // from_chars reports a value beyond qint64 as out of range, which returns nullopt.
    const auto res = std::from_chars(begin, buf + n, v, 10);
    if (res.ec != std::errc() || res.ptr != buf + n) return std::nullopt;
    return v;
}

}  // namespace tarvik::platform
