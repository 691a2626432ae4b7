#pragma once
// One sector's memory into raw text: a complete download, or a backload of only what is new since a
// previous raw text, which falls back to a complete download when the logger refuses it (its memory no
// longer matches the previous text, or it was restarted).

#include "link/LoggerHWInterface.h"
#include "link/LoggerHeader.h"

#include <QString>
#include <QStringList>

namespace tarvik::workflows {

struct TRawDownloadResult {
    int32_t Result = link::crOK;
    // The backload was refused (crDataMisMatch or crMemoreyReset): the code and the link's explanation.
    int32_t Refused = link::crOK;
    QString RefusalText;
    bool FellBack = false; // and a complete download followed
};

// `previous` null: a complete download. Throws std::invalid_argument for a previous text whose first line
// is not a header in hexadecimal (nothing is sent then).
TRawDownloadResult DownloadOrBackload(link::TLoggerHWInterface& link, const link::TLoggerHeader& header,
                                      const QStringList* previous, bool fallBack, QStringList& raw);

} // namespace tarvik::workflows
