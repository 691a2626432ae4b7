/*
 * Renders a chart of a data file or of a site download to an image file, with no widget. Each
 * entry point builds a TChartModel over a local TSiteDownload, loads the data through the model,
 * and hands the model to RenderChart to draw. Load failures reach the caller through the model's
 * Sink, as the first error message reported.
 */
#include "charts/ChartRenderer.h"

#include <QFile>

namespace tarvik::charts {

// Trims and upper-cases the text first, so " jpeg" gives Jpg. Any other text gives empty.
std::optional<TChartImageType> ChartImageTypeFromText(const QString& text) {
    const QString t = text.trimmed().toUpper();
    if (t == "PNG") return TChartImageType::Png;
    if (t == "JPG" || t == "JPEG") return TChartImageType::Jpg;
    if (t == "BMP") return TChartImageType::Bmp;
    if (t == "PDF") return TChartImageType::Pdf;
    return std::nullopt;
}

bool TChartRenderer::RenderDataFile(const QByteArray& text, const data::TUnits* units, const TChartOptions& options,
                                    TChartImageType type, QSize size, const QString& fileName, QString* error) {
    data::TSiteDownload site;
    TChartModel model(site, units, options);
    QString failure;
    // Keeps only the first error and drops warnings, so the caller gets the message that explains
    // why the load stopped.
    model.Sink = [&](data::MessageKind kind, const QString& m) {
        if (kind == data::MessageKind::Error && failure.isEmpty()) failure = m;
    };
    if (!model.LoadPRNData(text, options.UseMultipleVerticalAxes, true, true, QString())) {
        if (error) *error = failure;
        return false;
    }
    return RenderChart(model, type, size, fileName, error);
}

bool TChartRenderer::RenderDataFileToImage(const QString& dataFile, const QString& imageFile,
                                           const TChartImageRequest& request, QString* error) {
    const std::optional<TChartImageType> type = ChartImageTypeFromText(request.ImageType);
    if (!type) {
        if (error) *error = "the image type " + request.ImageType + " is not one this program writes";
        return false;
    }
    QFile file(dataFile);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = dataFile + " could not be read: " + file.errorString();
        return false;
    }
    const QByteArray text = file.readAll();
    data::TSiteDownload site;
    // Uses no units and default options, so only the request shapes the image; the load call below
    // turns multiple axes on.
    TChartModel model(site, nullptr, {});
    QString failure;
    model.Sink = [&](data::MessageKind kind, const QString& m) {
        if (kind == data::MessageKind::Error && failure.isEmpty()) failure = m;
    };
    if (!model.LoadPRNData(text, true, true, true, QString())) {
        if (error) *error = dataFile + ": " + failure;
        return false;
    }
    std::vector<TChartSeries>& series = model.MainChart.Series;
    // Bit i of EnabledSeries keeps series i drawn when set. Series past the 63rd stay as loaded.
    for (size_t i = 0; i < series.size() && i < 63; ++i)
        if (!(request.EnabledSeries & (int64_t(1) << i))) series[i].Active = false;
    // Shows the last DaysToShow days, ending at the data's last x. For example, a last x of 45000
    // with 7 days gives a range of 44993 to 45000.
    if (request.DaysToShow > 0)
        if (const auto range = model.MainChart.DataXRange())
            model.MainChart.BottomRange = std::make_pair(range->second - request.DaysToShow, range->second);
    return RenderChart(model, *type, QSize(request.Width, request.Height), imageFile, error);
}

bool TChartRenderer::RenderSite(data::TSiteDownload& site, const data::TUnits* units, const TChartOptions& options,
                                TChartImageType type, QSize size, const QString& fileName, QString* error) {
    data::TSiteDownload copy = site;
    TChartModel model(copy, units, options);
    // Passes no channel prefix, so the series titles are unprefixed.
    model.LoadSiteDownloadToGUI(QString());
    return RenderChart(model, type, size, fileName, error);
}

}  // namespace tarvik::charts
