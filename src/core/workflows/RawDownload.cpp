/*
 * Fetches one sector's raw text, either as a complete download or as a backload. A backload the
 * logger refuses keeps its code and the link's explanation, and is followed by a complete download
 * only when fallBack is set.
 */
#include "workflows/RawDownload.h"

namespace tarvik::workflows {

using namespace tarvik::link;

TRawDownloadResult DownloadOrBackload(TLoggerHWInterface& link, const TLoggerHeader& header,
                                      const QStringList* previous, bool fallBack, QStringList& raw) {
    TRawDownloadResult r;
    raw.clear();
    if (!previous) {
        r.Result = link.DownloadLogger(raw, header);
        return r;
    }
    r.Result = link.BackloadLogger(raw, *previous, header);
    if (r.Result == crDataMisMatch || r.Result == crMemoreyReset) {
        r.Refused = r.Result;
        r.RefusalText = link.DownloadErrorText();
        if (!fallBack)
            return r;
        r.FellBack = true;
        // Cleared again so the complete download does not add to whatever the refused backload
        // left in raw.
        raw.clear();
        r.Result = link.DownloadLogger(raw, header);
    }
    return r;
}

} // namespace tarvik::workflows
