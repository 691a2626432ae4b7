/*
 * Redraws the charts of a site download and proposes the file name for a chart PDF. The charts
 * come either from the site's stored data files or from processing its raw download again with the
 * current sensor format. ShowSiteDownloadCharts falls back on the reprocessing path when the site
 * has neither PRN nor TBZ data.
 */
#include "workflows/ChartWorkflows.h"

#include "workflows/SiteFileNames.h"
#include "workflows/UpdateData.h"

#include <QDir>
#include <QFileInfo>

namespace tarvik::workflows {

void UpdateGraphAndMonitorReadingsWithNewCurrentSensorFormat(TWorkflowContext& ctx, charts::TChartModel& model) {
    data::TSiteDownload& site = model.Site;
    // Everything drawn from the old format is cleared first, so an empty raw download leaves empty
    // charts.
    model.Rows.clear();
    site.ChartSeriesControls.Clear();
    site.ChartAxes.clear();
    if (!ctx.Dornick()) {
        const auto& l = site.Logger;
        // The second monitor header is shown only when the first reports more than one reading per
        // wakeup; otherwise the first is shown twice.
        const bool two = link::QKDecodeLoggerHeader(l.FirstMonitorHeader).ReadingsPerWakeup > 1;
        ctx.Views.ShowReadings(l.FirstMonitorHeader, two ? l.SecondMonitorHeader : l.FirstMonitorHeader);
    }
    auto& f = site.Files;
    if (f.Raw.Data.isEmpty()) return;
    // The derived files' names are cleared before processing, so none keeps the name of a file
    // made with the old format.
    for (auto* file : {&f.Prn, &f.Min, &f.Max, &f.Avg, &f.Csv, &f.Tbz}) file->Name.clear();
    ProcessRAWFile(ctx, site);
    // For the Dornick logger the charts are not redrawn here.
    if (ctx.Dornick()) return;
    model.ClearChart(model.MainChart);
    model.ClearChart(model.ClockResetChart);
    const bool axes = ctx.Project.Options.UseMultipleVerticalAxes;
    if (site.GraphFileType == "CSV" && !f.Csv.Data.isEmpty())
        model.LoadPRNData(f.Csv.Data, axes, true, false, QString());
    else if (site.GraphFileType == "TBZ" && !f.Tbz.Data.isEmpty())
        model.LoadPRNData(f.Tbz.Data, axes, true, false, QString());
    else
        model.LoadPRNData(f.Prn.Data, axes, true, false, QString());
    // The companion files are loaded into the same chart, each under its own prefix (MIN-, MAX-,
    // AVG-); empty ones are skipped.
    const std::pair<const data::TSiteDownloadFile*, const char*> companions[] = {
        {&f.Min, "MIN-"}, {&f.Max, "MAX-"}, {&f.Avg, "AVG-"}};
    for (const auto& [file, prefix] : companions)
        if (!file->Data.isEmpty()) model.LoadPRNData(file->Data, axes, true, false, prefix);
}

QString ProposedChartPdfFile(TWorkflowContext& ctx, const link::TLoggerHeader& StatusLoggerHeader) {
    const QString dir = ProjectFolder(ctx, "PDF");
    // A folder that is already there is left as it is.
    QDir().mkpath(dir);
    return QDir(dir).filePath(QFileInfo(DefaultSiteFileName(ctx, StatusLoggerHeader)).completeBaseName() +
                              "_CHART.pdf");
}

void ShowSiteDownloadCharts(TWorkflowContext& ctx, charts::TChartModel& model, const QString& ChannelPrefix) {
    const data::TSiteDownload& site = model.Site;
    if (!site.Files.Prn.Data.isEmpty() || !site.Files.Tbz.Data.isEmpty())
        model.LoadSiteDownloadToGUI(ChannelPrefix);
    else {
        model.ClearAllCharts(true);
        UpdateGraphAndMonitorReadingsWithNewCurrentSensorFormat(ctx, model);
    }
}

}  // namespace tarvik::workflows
