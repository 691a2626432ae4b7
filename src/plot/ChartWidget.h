#pragma once
// The chart of the main window on the chart model: mouse-wheel zoom, rubber-band zoom with the left
// button, Ctrl+Plus, Ctrl+Minus and Ctrl+0 (or a double click) to zoom in, out and back, panning with the
// right (or middle) button, unit axes that follow every zoom and pan of the left
// axis in proportion, and annotations dragged with the left button. Large series are decimated per pixel
// column keeping each column's lowest and highest reading, so no extreme disappears.

#include "charts/ChartModel.h"

#include <QWidget>

#include <optional>

class QCustomPlot;
class QLabel;
class QCPAxis;
class QCPRange;

namespace tarvik::plot {

class TChartWidget : public QWidget {
    Q_OBJECT
public:
    explicit TChartWidget(QWidget* parent = nullptr);

    // The chart drawn (the main or the clock-reset chart of a model); nullptr draws nothing. The chart
    // must outlive the widget or be replaced first.
    void SetChart(charts::TChart* chart);
    charts::TChart* Chart() const { return chart_; }
    // Draws the chart again from the model (after a load, a time-base change or a side-bar change).
    void Refresh();

    // Panning with the right button (default) or the middle one.
    void SetPanButton(Qt::MouseButton button);
    Qt::MouseButton PanButton() const { return panButton_; }

    // Zoom about the centre: factor below 1 zooms in. Undo returns to the automatic ranges.
    void Zoom(double factor);
    // Zoom as a percentage of the current view: 125 shows four fifths of it, 80 five fourths.
    void ZoomPercent(double percent) { Zoom(100.0 / percent); }
    void UndoZoom();

    // Current ranges in model units: the bottom axis, the left axis and unit axis k.
    std::pair<double, double> BottomRange() const;
    std::pair<double, double> LeftRange() const;
    std::pair<double, double> UnitAxisRange(int k) const;

    QCustomPlot* Plot() const { return plot_; }
    // The reading nearest to a point of the plot (within a few pixels of its line): its time (or number),
    // series and value with the unit. Nothing when no shown series passes near.
    std::optional<QString> ReadingAt(const QPointF& pos) const;
    // The readout shown under the mouse.
    QLabel* Readout() const { return readout_; }
    // The annotation last pressed with any button (-1: none), for the annotation menu's commands.
    int LastAnnotationHit() const { return lastHit_; }

signals:
    // A press on an annotation (the window shows the annotation menu for the right button).
    void AnnotationPressed(int index, Qt::MouseButton button);
    void AnnotationMoved(int index);
    void RangesChanged();
    // A right click that did not pan, away from any annotation: the chart's own context menu.
    void ContextMenuRequested(const QPoint& globalPos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LeftAxisChanged(const QCPRange& now, const QCPRange& before);
    void StoreRanges();
    int AnnotationAt(const QPointF& pos) const;

    void ShowReadout(const QPointF& pos);

    QCustomPlot* plot_;
    QLabel* readout_ = nullptr;
    charts::TChart* chart_ = nullptr;
    std::vector<QCPAxis*> unitAxes_;
    Qt::MouseButton panButton_ = Qt::RightButton;
    bool panning_ = false;
    bool panMoved_ = false;
    QPointF panFrom_, panStart_;
    int dragged_ = -1;
    int lastHit_ = -1;
    bool following_ = false;
};

}  // namespace tarvik::plot
