#include "ChartDrawing.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

namespace tarvik::plot {

namespace {

Qt::PenStyle PenStyle(charts::TLineStyle s) {
    switch (s) {
        case charts::TLineStyle::Solid:
            return Qt::SolidLine;
        case charts::TLineStyle::Dash:
            return Qt::DashLine;
        case charts::TLineStyle::Dot:
            return Qt::DotLine;
        case charts::TLineStyle::DashDot:
            return Qt::DashDotLine;
        case charts::TLineStyle::DashDotDot:
            return Qt::DashDotDotLine;
    }
    return Qt::SolidLine;
}

// A flat range would collapse the axis; give it some room.
QCPRange Widened(std::pair<double, double> r) {
    if (r.first == r.second) return QCPRange(r.first - 1, r.second + 1);
    const double pad = (r.second - r.first) * 0.02;
    return QCPRange(r.first - pad, r.second + pad);
}

// Qt strokes a wide or dashed polyline as one outline, which grows far worse than linearly with its length
// (minutes for a season of readings). The decimated line of a dense series is mostly vertical strokes, one
// per pixel column from its lowest to its highest reading: those are filled as bars, which is what they
// look like; the rest is stroked in short pieces, the dash pattern carried across.
class TChartGraph : public QCPGraph {
public:
    using QCPGraph::QCPGraph;

protected:
    void drawLinePlot(QCPPainter* painter, const QVector<QPointF>& lines) const override {
        QPen pen = painter->pen();
        if (pen.style() == Qt::NoPen || pen.color().alpha() == 0) return;
        applyDefaultAntialiasingHint(painter);
        painter->setBrush(Qt::NoBrush);
        const bool vector = painter->modes().testFlag(QCPPainter::pmVectorized);
        if (!vector && qFuzzyCompare(pen.widthF(), 1.0)) pen.setWidth(0);
        const double width = std::max(1.0, pen.widthF());
        const QColor colour = pen.color();
        constexpr qsizetype kPiece = 16;
        double dash = 0;
        QVector<QPointF> run;
        const bool smooth = painter->testRenderHint(QPainter::Antialiasing);
        auto stroke = [&] {
            if (run.size() > 1) painter->setRenderHint(QPainter::Antialiasing, smooth);
            for (qsizetype s = 0; s + 1 < run.size(); s += kPiece) {
                const qsizetype count = std::min(kPiece + 1, run.size() - s);
                pen.setDashOffset(dash);
                painter->setPen(pen);
                painter->drawPolyline(run.constData() + s, int(count));
                if (pen.style() != Qt::SolidLine)
                    for (qsizetype k = s + 1; k < s + count; ++k) dash += QLineF(run[k - 1], run[k]).length() / width;
            }
            run.clear();
        };
        const int w = int(std::lround(width));
        for (const QPointF& p : lines) {
            if (std::isnan(p.x()) || std::isnan(p.y()) || std::isinf(p.y())) {
                stroke();
                continue;
            }
            // A step of at most a pixel or so to the side is a bar at the new point covering both readings.
            if (!vector && !run.isEmpty() && std::abs(p.x() - run.back().x()) <= 1.5) {
                const QPointF q = run.back();
                const int top = int(std::floor(std::min(p.y(), q.y()) - width / 2));
                const int bottom = int(std::ceil(std::max(p.y(), q.y()) + width / 2));
                // Bars sit on whole pixels; smoothing them would only cost.
                painter->setRenderHint(QPainter::Antialiasing, false);
                painter->fillRect(QRect(int(std::lround(p.x() - width / 2)), top, w, bottom - top), colour);
                stroke();
            }
            run.push_back(p);
        }
        stroke();
    }
};

// Dates on one line, the time below only where it is not midnight: a day's ticks read as days.
class TDateTicker : public QCPAxisTickerDateTime {
protected:
    QString getTickLabel(double tick, const QLocale&, QChar, int) override { return DateTickLabel(tick); }
};

double Luminance(const QColor& c) {
    const auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

}  // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableColor(const QColor& colour, const QColor& background) {
    constexpr double kWanted = 3.0;
    if (ContrastRatio(colour, background) >= kWanted) return colour;
    const bool darkBackground = Luminance(background) < 0.2;
    const QColor target = darkBackground ? QColor(255, 255, 255) : QColor(0, 0, 0);
    // The smallest step towards black (or white) that reads: the hue stays recognisable.
    for (int step = 1; step <= 20; ++step) {
        const double t = step / 20.0;
        const QColor c(int(std::lround(colour.red() + (target.red() - colour.red()) * t)),
                       int(std::lround(colour.green() + (target.green() - colour.green()) * t)),
                       int(std::lround(colour.blue() + (target.blue() - colour.blue()) * t)));
        if (ContrastRatio(c, background) >= kWanted) return c;
    }
    return target;
}

QString DateTickLabel(double key) {
    const QDateTime t = QCPAxisTickerDateTime::keyToDateTime(key).toUTC();
    return t.time() == QTime(0, 0) ? t.toString("MM/dd/yy") : t.toString("MM/dd/yy\nhh:mm:ss");
}

std::pair<QString, QString> SeriesNameAndUnit(const charts::TChart& chart, const charts::TChartSeries& series) {
    QString name = series.Title.trimmed(), unit;
    if (name.endsWith(')')) {
        const qsizetype open = name.lastIndexOf(" (");
        if (open > 0) {
            unit = name.mid(open + 2, name.size() - open - 3).trimmed();
            name = name.left(open).trimmed();
        }
    }
    if (unit.isEmpty() && series.Axis >= 0 && size_t(series.Axis) < chart.Axes.size())
        unit = chart.Axes[size_t(series.Axis)].Title.trimmed();
    return {name, unit};
}

double PlotX(const charts::TChart& chart, double x) {
    return chart.DateTimeX ? charts::DaysToEpochSeconds(x) : x;
}
double ModelX(const charts::TChart& chart, double plotX) {
    return chart.DateTimeX ? plotX / 86400.0 + 25569.0 : plotX;
}

TDrawnChart DrawChart(QCustomPlot& plot, const charts::TChart& chart, bool legend, const QColor& background) {
    TDrawnChart drawn;
    plot.clearPlottables();
    plot.clearItems();
    QCPAxisRect* rect = plot.axisRect();
    for (QCPAxis* a : rect->axes(QCPAxis::atLeft | QCPAxis::atRight))
        if (a != plot.yAxis && a != plot.yAxis2) rect->removeAxis(a);

    // Title in a row of its own above the axis rect.
    QCPTextElement* title = nullptr;
    if (plot.plotLayout()->rowCount() > 1) title = qobject_cast<QCPTextElement*>(plot.plotLayout()->element(0, 0));
    if (!title) {
        plot.plotLayout()->insertRow(0);
        title = new QCPTextElement(&plot, QString(), QFont("sans", 11, QFont::Bold));
        plot.plotLayout()->addElement(0, 0, title);
    }
    title->setText(chart.Title);

    if (chart.DateTimeX) {
        auto ticker = QSharedPointer<TDateTicker>::create();
        ticker->setDateTimeSpec(Qt::UTC);  // the values are the logger's wall-clock times
        plot.xAxis->setTicker(ticker);
    } else {
        plot.xAxis->setTicker(QSharedPointer<QCPAxisTicker>::create());
    }
    // A zoomed range is shown as it is; an automatic one with a little room around the data.
    auto range = [](std::pair<double, double> r, bool manual) {
        return manual && r.first < r.second ? QCPRange(r.first, r.second) : Widened(r);
    };
    const auto [x0, x1] = chart.BottomAxisRange();
    plot.xAxis->setRange(range({PlotX(chart, x0), PlotX(chart, x1)}, chart.BottomRange.has_value()));
    // A chart with nothing in it has no dates to show: its axis would read day 0 (30 Dec 1899) otherwise.
    const bool anyPoint = std::any_of(chart.Series.begin(), chart.Series.end(),
                                      [](const charts::TChartSeries& s) { return !s.X.empty(); });
    plot.xAxis->setTickLabels(anyPoint || chart.BottomRange.has_value() || !chart.Bands.empty());

    const auto penColour = [&background](const charts::TChartSeries& s) {
        return ReadableColor(QColor(s.Color.r, s.Color.g, s.Color.b), background);
    };
    for (size_t k = 0; k < chart.Axes.size(); ++k) {
        const auto& a = chart.Axes[k];
        QCPAxis* axis = rect->addAxis(a.Right ? QCPAxis::atRight : QCPAxis::atLeft);
        // The axis names the series drawn against it; with one series it takes that series' colour.
        QStringList names;
        const charts::TChartSeries* only = nullptr;
        for (const auto& s : chart.Series)
            if (s.Axis == int(k) && s.Active && !s.X.empty()) {
                names << SeriesNameAndUnit(chart, s).first;
                only = names.size() == 1 ? &s : nullptr;
            }
        QString label = a.Title;
        if (!names.isEmpty()) {
            QString list = names.join(", ");
            if (list.size() > 40) list = list.left(38) + QChar(0x2026);
            label += "\n" + list;
        }
        axis->setLabel(label);
        if (only) {
            const QColor c = penColour(*only);
            axis->setLabelColor(c);
            axis->setBasePen(QPen(c, 2));
        }
        axis->setRange(range(chart.AxisRange(int(k)), a.Range.has_value()));
        drawn.UnitAxes.push_back(axis);
    }
    // With unit axes the left axis carries no series; it stays as the zoom reference, out of sight.
    plot.yAxis->setVisible(chart.Axes.empty());
    const auto left = chart.LeftAxisRange();
    plot.yAxis->setRange(left.first == 0 && left.second == 0 && !chart.Axes.empty()
                             ? QCPRange(-200, 200)
                             : range(left, chart.LeftRange.has_value()));

    plot.legend->setVisible(legend);
    plot.legend->setFont(QFont("sans", 7));
    for (const auto& s : chart.Series) {
        QCPAxis* valueAxis =
            s.Axis >= 0 && size_t(s.Axis) < drawn.UnitAxes.size() ? drawn.UnitAxes[size_t(s.Axis)] : plot.yAxis;
        QCPGraph* g = new TChartGraph(plot.xAxis, valueAxis);
        g->setName(s.Title);
        g->setPen(QPen(penColour(s), s.Width, PenStyle(s.Style)));
        g->setVisible(s.Active);
        // Per pixel column the graph keeps the first, lowest, highest and last value: no extreme is lost.
        g->setAdaptiveSampling(true);
        QVector<QCPGraphData> data(qsizetype(s.X.size()));
        bool sorted = true;
        for (size_t i = 0; i < s.X.size(); ++i) {
            data[qsizetype(i)] = QCPGraphData(PlotX(chart, s.X[i]), s.Y[i]);
            if (i && s.X[i] < s.X[i - 1]) sorted = false;
        }
        g->data()->set(data, sorted);
        if (!s.Active || s.X.empty()) g->removeFromLegend();
    }
    for (const auto& a : chart.Annotations) {
        auto* t = new QCPItemText(&plot);
        t->position->setType(QCPItemPosition::ptPlotCoords);
        t->position->setAxes(plot.xAxis, plot.yAxis);
        t->position->setCoords(PlotX(chart, a.X), a.Y);
        t->setText(a.Text);
        t->setPen(QPen(Qt::black));
        t->setBrush(QBrush(QColor(255, 255, 225)));
        t->setPadding(QMargins(4, 2, 4, 2));
    }
    // After the annotations, whose item indexes are theirs; drawn on the background layer, behind the data.
    for (const auto& b : chart.Bands) {
        auto* r = new QCPItemRect(&plot);
        r->setLayer(QStringLiteral("background"));
        r->setClipToAxisRect(true);
        for (auto* p : {r->topLeft, r->bottomRight}) {
            p->setTypeX(QCPItemPosition::ptPlotCoords);
            p->setTypeY(QCPItemPosition::ptAxisRectRatio);
            p->setAxes(plot.xAxis, plot.yAxis);
            p->setAxisRect(plot.axisRect());
        }
        r->topLeft->setCoords(PlotX(chart, b.X0), 0);
        r->bottomRight->setCoords(PlotX(chart, b.X1), 1);
        const QColor c(b.Color.r, b.Color.g, b.Color.b, 70);
        r->setPen(Qt::NoPen);
        r->setBrush(c);
        r->setSelectable(false);
    }
    return drawn;
}

}  // namespace tarvik::plot
