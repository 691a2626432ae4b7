#pragma once
// The time-zero-based text: a PRN data file with the elapsed hours since the first reading in place of
// the date and time columns.

#include "data/ProcessRaw.h"

#include <QString>

namespace tarvik::data {

// Builds the text from PRN lines. False, with *error saying why, when the PRN has no readable sample rate.
bool MakeTbzText(const TLineList& prn, TLineList& tbz, QString* error = nullptr);

} // namespace tarvik::data
