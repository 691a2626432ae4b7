#pragma once
// The progress window as one line of text, for front ends that draw it on a terminal.

#include "link/CommunicationProgress.h"

#include <QString>

namespace tarvik::reporting {

// "Description - details  45%", then for a memory transfer "12.0 KB of 25.4 KB  3.3 KB/s  0:04 left" (rate
// and time left once half a second has passed).
QString ProgressLine(const link::TProgressState& state, qint64 bytesDone, qint64 bytesTotal, double seconds);

} // namespace tarvik::reporting
