#pragma once
// Puts a chart of the model onto a QCustomPlot: one graph per series, the unit axes, the title and the
// annotations. Shared by the chart widget and the off-screen renderer, so both draw alike.

#include "charts/ChartModel.h"

#include <QColor>
#include <QString>

#include <utility>

class QCustomPlot;
class QCPAxis;

namespace tarvik::plot {

struct TDrawnChart {
    std::vector<QCPAxis*> UnitAxes;  // one per TChart::Axes entry
};

// Replaces whatever the plot holds. x values become seconds since 1970 on a date axis for dated charts.
// Series are drawn in colours that read on `background`.
TDrawnChart DrawChart(QCustomPlot& plot, const charts::TChart& chart, bool legend,
                      const QColor& background = QColor(255, 255, 255));

// The series colour as drawn on `background`: the same hue, darkened (or, on a dark background, lightened)
// until it stands out from the background at least 3 to 1, so yellow and aqua read on white and black on a
// dark palette. Colours that already stand out are kept.
QColor ReadableColor(const QColor& colour, const QColor& background);
// The contrast ratio of two colours (1 to 21).
double ContrastRatio(const QColor& a, const QColor& b);

// A date axis label: the date, and below it the time unless the tick falls on midnight. `key` is seconds
// since 1970 (the logger's wall clock, kept as UTC).
QString DateTickLabel(double key);

// A series' name and unit from its title "name (unit)" (the unit of its axis when it has one).
std::pair<QString, QString> SeriesNameAndUnit(const charts::TChart& chart, const charts::TChartSeries& series);

// The x value of the plot for a model x, and back.
double PlotX(const charts::TChart& chart, double x);
double ModelX(const charts::TChart& chart, double plotX);

}  // namespace tarvik::plot
