#pragma once
// Chart images and PDF pages without a window: the core asks, the plot library draws. The scan of a site
// exports its chart through this; without a renderer the image is reported as not written.

#include <QString>

#include <cstdint>

namespace tarvik::charts {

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
    // Draws the data file (PRN, MIN, MAX, AVG, CSV or TBZ text) and saves the image; false with *error.
    virtual bool RenderDataFileToImage(const QString& dataFile, const QString& imageFile,
                                       const TChartImageRequest& request, QString* error) = 0;
};

}  // namespace tarvik::charts
