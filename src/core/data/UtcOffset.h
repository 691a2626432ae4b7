#pragma once
// The UTC offset code: one byte, 127 = UTC, one step per 15 minutes (above 127 east of UTC), 255 = no
// offset; usable codes 79 (−12:00) to 183 (+14:00). Its text form is "+05:30", or empty for 255.

#include <QString>

namespace tarvik::data {

constexpr int kNoUtcOffset = 255;

// The code of an offset text ("+05:30" → 149). A text without ':' gives 255. Hours or minutes that are not
// whole numbers give -1 and clear *ok.
int GetUTCOffsetValueFromTextString(const QString& OffsetString, bool* ok = nullptr);
// The text of a code, clamped to the usable range (values above 253 count as UTC); 255 gives "".
QString GetUTCOffsetStringFromValue(int OffsetValue);
// The offset in days (0 for 255).
double GetUTCOffsetInDaysFromValue(int OffsetValue);

// The computer's current offset from UTC in minutes, daylight saving included: UTC = local time + bias.
int GetTimeZoneBias();
// The code of the computer's current offset.
int GetComputerUTCOffsetValue();

}  // namespace tarvik::data
