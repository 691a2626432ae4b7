#pragma once
// Result codes of every logger operation.

#include <cstdint>

namespace tarvik::link {

enum TCommResult : int32_t {
    crOK = 0,
    crUnknown = -1,
    crTimedOut = 1,
    crInvalidAddress = 3,
    crXORFailed = 4,
    crCancelled = 5,
    crPortAlreadyOpen = 7,
    crDataMisMatch = 8,
    crMemoreyReset = 9,
    crBadLoggerGeneration = 10,
    crIncompleteDownload = 11,
};

// The constant's name, for logs and messages ("crTimedOut").
const char* ResultCodeName(int32_t code);

}  // namespace tarvik::link
