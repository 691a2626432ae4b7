#pragma once
// Puts a chart of the model onto a QCustomPlot: one graph per series, the unit axes, the title and the
// annotations. Shared by the chart widget and the off-screen renderer, so both draw alike.

#include "charts/ChartModel.h"

class QCustomPlot;
class QCPAxis;

namespace tarvik::plot {

struct TDrawnChart {
    std::vector<QCPAxis*> UnitAxes;  // one per TChart::Axes entry
};

// Replaces whatever the plot holds. x values become seconds since 1970 on a date axis for dated charts.
TDrawnChart DrawChart(QCustomPlot& plot, const charts::TChart& chart, bool legend);

// The x value of the plot for a model x, and back.
double PlotX(const charts::TChart& chart, double x);
double ModelX(const charts::TChart& chart, double plotX);

}  // namespace tarvik::plot
