#pragma once
// How the core has charts drawn without knowing any widget: the command line, the scanner and the
// download's PDF hand a chart model (or a data file, or a whole site download) to a renderer that the
// front end supplies.

#include "charts/ChartModel.h"

#include <QByteArray>
#include <QSize>
#include <QString>

#include <cstdint>
#include <optional>

namespace tarvik::charts {

enum class TChartImageType { Png, Jpg, Bmp, Pdf };

// "PNG", "JPG" (or "JPEG"), "BMP", "PDF" in any case; empty when the text names none of them.
std::optional<TChartImageType> ChartImageTypeFromText(const QString& text);

// What a scan asks of its chart image.
struct TChartImageRequest {
    QString ImageType;  // "JPG" or "BMP"
    int Width = 0, Height = 0;
    // Bit i (from 0, least significant) shows series i; a clear bit hides it.
    int64_t EnabledSeries = -1;
    // The time axis ends at the data's last time and starts this many days earlier; 0 or less: all data.
    double DaysToShow = 0;
};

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
    // The chart of a data file on disk as a scan asks for it.
    bool RenderDataFileToImage(const QString& dataFile, const QString& imageFile, const TChartImageRequest& request,
                               QString* error);
    bool RenderSite(data::TSiteDownload& site, const data::TUnits* units, const TChartOptions& options,
                    TChartImageType type, QSize size, const QString& fileName, QString* error);
};

}  // namespace tarvik::charts
