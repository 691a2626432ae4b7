/*
 * Maps TCommResult values to the names of their constants for logs and messages.
 */
#include "link/ResultCodes.h"

namespace tarvik::link {

const char* ResultCodeName(int32_t code) {
    switch (code) {
    case crOK: return "crOK";
    case crUnknown: return "crUnknown";
    case crTimedOut: return "crTimedOut";
    case crInvalidAddress: return "crInvalidAddress";
    case crXORFailed: return "crXORFailed";
    case crCancelled: return "crCancelled";
    case crPortAlreadyOpen: return "crPortAlreadyOpen";
    case crDataMisMatch: return "crDataMisMatch";
    case crMemoreyReset: return "crMemoreyReset";
    case crBadLoggerGeneration: return "crBadLoggerGeneration";
    case crIncompleteDownload: return "crIncompleteDownload";
    // Values outside the enum, such as 2 or 6, are also reported as "crUnknown".
    default: return "crUnknown";
    }
}

}  // namespace tarvik::link
