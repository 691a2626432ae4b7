#include "charts/ChartRenderer.h"

namespace tarvik::charts {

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
    model.Sink = [&](data::MessageKind kind, const QString& m) {
        if (kind == data::MessageKind::Error && failure.isEmpty()) failure = m;
    };
    if (!model.LoadPRNData(text, options.UseMultipleVerticalAxes, true, true, QString())) {
        if (error) *error = failure;
        return false;
    }
    return RenderChart(model, type, size, fileName, error);
}

bool TChartRenderer::RenderSite(data::TSiteDownload& site, const data::TUnits* units, const TChartOptions& options,
                                TChartImageType type, QSize size, const QString& fileName, QString* error) {
    data::TSiteDownload copy = site;
    TChartModel model(copy, units, options);
    model.LoadSiteDownloadToGUI(QString());
    return RenderChart(model, type, size, fileName, error);
}

}  // namespace tarvik::charts
