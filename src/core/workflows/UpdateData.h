#pragma once
// A download turned into files: the logger's memory sector by sector into the site download's raw text
// (whole, or backloaded from the newest site file of the logger), processed into data files, and the
// site download's files written into the project's folders.

#include "workflows/WorkflowContext.h"

#include "data/SiteDownload.h"
#include "link/LoggerHeader.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace tarvik::workflows {

// The sectors of one download, in the order they are read.
struct TSectorPlan {
    int Start = 1, Current = 1, Total = 1;
    bool ExtendedMemoryUsed = false;
    std::vector<int> Sectors;
};
// From a decoded header: first-generation headers and headers with start and current 0 count as one sector.
// `partialSector` > 0: that sector alone. `from` > 0: from that sector (a backload) instead of the start.
TSectorPlan MakeSectorPlan(const link::TDecodedLoggerHeader& header, int partialSector = 0, int from = 0);

// crOK, crCancelled, another link code, or -1 when nothing was downloaded.
int32_t UpdateData(TWorkflowContext& ctx, int StartPosition, int StopPosition,
                   link::TLoggerHeader EncodedHeader);

// Merges one sector's raw text into the raw text so far.
void AddRawStrings(QStringList& RawStrings, const QStringList& CurrentRawStrings, int CurrentSector);

// Processes the site download's raw text into its PRN, MIN, MAX, AVG, CSV and TBZ files; errors are shown.
void ProcessRAWFile(TWorkflowContext& ctx, data::TSiteDownload& SiteDownload);

// Writes the site download's files below the project (folder and extension of FileName are ignored), each
// atomically, and names them in the site download. False with *error naming the file that failed.
bool SaveFilesFromSiteFile(TWorkflowContext& ctx, data::TSiteDownload& SiteDownload, const QString& FileName,
                           QString* error);

} // namespace tarvik::workflows
