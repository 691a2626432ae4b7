/*
 * Converts bytes to upper-case hex text, spaced or plain, and back again. HexToBytes accepts
 * digits in either case, with whitespace only between whole byte pairs.
 */
#include "platform/Hex.h"

#include <stdexcept>

namespace tarvik::platform {

namespace {
const char kDigits[] = "0123456789ABCDEF";
// Gives the value 0 to 15 of a hex digit, or -1 for any other character.
int Nibble(QChar c) {
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    return -1;
}
}  // namespace

QString HexSpaced(const QByteArray& data) {
    QString s;
    s.reserve(data.size() * 3);
    for (char ch : data) {
        const auto b = static_cast<uint8_t>(ch);
        // The high nibble comes first, so 0xC2 becomes "C2 ", and every byte, including the last,
        // gets a trailing space.
        s.append(QChar(kDigits[b >> 4])).append(QChar(kDigits[b & 0x0F])).append(QChar(' '));
    }
    return s;
}

QString HexPlain(const QByteArray& data) {
    QString s;
    s.reserve(data.size() * 2);
    for (char ch : data) {
        const auto b = static_cast<uint8_t>(ch);
        s.append(QChar(kDigits[b >> 4])).append(QChar(kDigits[b & 0x0F]));
    }
    return s;
}

QByteArray HexToBytes(const QString& text) {
    QByteArray out;
    int high = -1;
    for (QChar c : text) {
        if (c.isSpace()) {
            // Whitespace is accepted only between pairs: "C2 C2" parses, but "C 2" throws.
            if (high >= 0) throw std::invalid_argument("Illegal character in hex string");
            continue;
        }
        const int n = Nibble(c);
        if (n < 0) throw std::invalid_argument("Illegal character in hex string");
        if (high < 0) {
            high = n;
        } else {
            out.append(static_cast<char>((high << 4) | n));
            high = -1;
        }
    }
    // An odd number of digits, such as "C2C", throws. An empty or all-blank text gives an empty
    // array.
    if (high >= 0) throw std::invalid_argument("Illegal character in hex string");
    return out;
}

}  // namespace tarvik::platform
