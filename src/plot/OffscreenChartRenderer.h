#pragma once
// Draws a chart model into an image or PDF file without showing any window (QT_QPA_PLATFORM=offscreen is
// enough). Needs a QApplication; called from another thread it draws on the GUI thread and waits.

#include "charts/ChartRenderer.h"

namespace tarvik::plot {

class TOffscreenChartRenderer : public charts::TChartRenderer {
public:
    bool Legend = true;
    bool RenderChart(const charts::TChartModel& model, charts::TChartImageType type, QSize size,
                     const QString& fileName, QString* error) override;

private:
    bool RenderOnGuiThread(const charts::TChartModel& model, charts::TChartImageType type, QSize size,
                           const QString& fileName, QString* error);
};

}  // namespace tarvik::plot
