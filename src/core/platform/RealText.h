#pragma once
// Locale-independent text form of real numbers for every file the program writes.

#include <QString>
#include <QStringView>

#include <optional>

namespace tarvik::platform {

// Shortest text that reads back as exactly the same double, always with '.' as separator
// ("0.1", "1e-16", "40", "nan", "inf", "-inf").
QString FormatReal(double value);

// Reads a real written with '.' (surrounding blanks, a leading '+' and exponents "1.5E+03"
// accepted; "nan" and "inf" in any case too). Empty or malformed text gives nullopt.
std::optional<double> ParseReal(QStringView text);

// Reads a decimal integer (surrounding blanks and a sign accepted); nullopt when the text is not one
// or does not fit.
std::optional<qint64> ParseInteger(QStringView text);

}  // namespace tarvik::platform
