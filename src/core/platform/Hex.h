#pragma once
// Hexadecimal text of byte blocks as the logs and files use it.

#include <QByteArray>
#include <QString>

namespace tarvik::platform {

// "C2 C2 ": two upper-case digits each followed by one space.
QString HexSpaced(const QByteArray& data);
// "C2C2": no separators.
QString HexPlain(const QByteArray& data);
// Reads pairs of hex digits, ignoring blanks; throws std::invalid_argument("Illegal character in hex string").
QByteArray HexToBytes(const QString& text);

}  // namespace tarvik::platform
