#pragma once
// The chart half of showing a site download, and the redraw after the sensor format changed: both may
// process the raw download again, which is why they live with the workflows and not in the chart model.

#include "charts/ChartModel.h"
#include "workflows/WorkflowContext.h"

namespace tarvik::workflows {

// Re-processes the raw download of the model's site with the current sensor format and draws the result (the CSV or TBZ
// file when the chart shows one, else the PRN file, then the MIN, MAX and AVG files). A processing failure is shown and
// the charts are still drawn from whatever the data texts hold.
void UpdateGraphAndMonitorReadingsWithNewCurrentSensorFormat(TWorkflowContext& ctx, charts::TChartModel& model);

// Draws a whole site download: its PRN file with the companions, else its TBZ file, else what processing
// its raw download gives.
// The chart PDF's proposed file: the short name of the default site file of the status header + "_CHART.pdf"
// in the project's PDF folder, which is created when missing.
QString ProposedChartPdfFile(TWorkflowContext& ctx, const link::TLoggerHeader& StatusLoggerHeader);

void ShowSiteDownloadCharts(TWorkflowContext& ctx, charts::TChartModel& model, const QString& ChannelPrefix);

}  // namespace tarvik::workflows
