#pragma once
// How the core has charts drawn without knowing any widget: the command line, the scanner and the
// download's PDF hand a chart model (or a data file, or a whole site download) to a renderer that the
// front end supplies.

#include "charts/ChartModel.h"

#include <QByteArray>
#include <QSize>
#include <QString>

namespace tarvik::charts {

enum class TChartImageType { Png, Jpg, Bmp, Pdf };

// "PNG", "JPG" (or "JPEG"), "BMP", "PDF" in any case; empty when the text names none of them.
std::optional<TChartImageType> ChartImageTypeFromText(const QString& text);

class TChartRenderer {
public:
    virtual ~TChartRenderer() = default;
    // Draws the model's main chart at `size` pixels (a PDF page of that size) into `fileName`, written
    // atomically. False with *error saying why.
    virtual bool RenderChart(const TChartModel& model, TChartImageType type, QSize size, const QString& fileName,
                             QString* error) = 0;

    // The chart of a data file's text, or of a site download (PRN with its companions).
    bool RenderDataFile(const QByteArray& text, const data::TUnits* units, const TChartOptions& options,
                        TChartImageType type, QSize size, const QString& fileName, QString* error);
    bool RenderSite(data::TSiteDownload& site, const data::TUnits* units, const TChartOptions& options,
                    TChartImageType type, QSize size, const QString& fileName, QString* error);
};

}  // namespace tarvik::charts
