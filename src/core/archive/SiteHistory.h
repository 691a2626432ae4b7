#pragma once
// A logger's history over a period as the data page shows it: the readings in the chart and as PRN text
// (the data page's file), and the periods without readings as shaded bands, coloured by cause.

#include "archive/ArchiveAnalysis.h"
#include "archive/ArchiveExport.h"
#include "archive/ArchiveStore.h"
#include "charts/ChartModel.h"

#include <QByteArray>

namespace tarvik::archive {

struct TSiteHistory {
    TArchiveTable Table;
    QByteArray NotForGraphing; // the PRN text's missing cells
    std::vector<TGap> Gaps;
    std::vector<charts::TBand> Bands; // x in the chart's days, the logger's own time
    int64_t Readings = 0;
};

charts::TColor GapColor(TGapCause cause);
QString GapColorName(TGapCause cause);

bool LoadSiteHistory(TArchiveStore& store, int64_t loggerId, const TTimeRange& range, int64_t nowUtc,
                     const QByteArray& notForGraphing, TSiteHistory& history, QString* error);

// Fills a chart model as reading the history's PRN text would, straight from the readings, and adds the
// bands; writes that text to `prn` (when given) on a second thread meanwhile.
// No line is drawn across a period without readings: each series gets a point without a value (NaN) between
// two readings on either side of a band.
void BreakLinesAtBands(charts::TChart& chart);

bool LoadSiteHistoryChart(charts::TChartModel& model, const TSiteHistory& history, QByteArray* prn = nullptr);

} // namespace tarvik::archive
