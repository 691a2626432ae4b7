#pragma once
// A logger's history over a period as the data page shows it: the readings as PRN text for the chart model,
// and the periods without readings as shaded bands, coloured by cause.

#include "archive/ArchiveAnalysis.h"
#include "archive/ArchiveStore.h"
#include "charts/ChartModel.h"

#include <QByteArray>

namespace tarvik::archive {

struct TSiteHistory {
    QByteArray Prn;
    std::vector<TGap> Gaps;
    std::vector<charts::TBand> Bands; // x in the chart's days, the logger's own time
    int64_t Readings = 0;
};

charts::TColor GapColor(TGapCause cause);
QString GapColorName(TGapCause cause);

bool LoadSiteHistory(TArchiveStore& store, int64_t loggerId, const TTimeRange& range, int64_t nowUtc,
                     const QByteArray& notForGraphing, TSiteHistory& history, QString* error);

} // namespace tarvik::archive
