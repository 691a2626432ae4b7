/*
 * Shows a TChart on a QCustomPlot it owns and handles that plot's input itself, through an event
 * filter installed on the plot, with QCustomPlot's own drag and wheel interactions turned off.
 * Refresh redraws everything from the model with DrawChart and keeps the unit axes it returns.
 * Each zoom, pan or rubber band ends in StoreRanges, which writes the bottom, left and unit-axis
 * ranges back into the model and emits RangesChanged. The unit axes are moved by LeftAxisChanged
 * whenever the left axis range changes, and following_ stops that echo while ranges are being set
 * in code. Annotation drags write their new place into the model's annotation with the same index
 * as the plot item.
 */
#include "ChartWidget.h"

#include "ChartDrawing.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <qcustomplot.h>

#include <cmath>

namespace tarvik::plot {

TChartWidget::TChartWidget(QWidget* parent) : QWidget(parent), plot_(new QCustomPlot(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(plot_);
    // Rubber-band zoom is left to QCustomPlot and only starts when the filter lets a left-button
    // press through; wheel zoom and panning are done by hand in eventFilter so that each one can
    // store its ranges.
    plot_->setSelectionRectMode(QCP::srmZoom);
    plot_->setInteractions(QCP::Interactions());
    // Every mouse, wheel and key event of the plot goes through eventFilter before the plot sees
    // it.
    plot_->installEventFilter(this);
    // Strong focus lets the plot take the keyboard, so the Ctrl zoom keys reach the filter.
    plot_->setFocusPolicy(Qt::StrongFocus);
    connect(plot_->yAxis, qOverload<const QCPRange&, const QCPRange&>(&QCPAxis::rangeChanged), this,
            &TChartWidget::LeftAxisChanged);
    // Tracking delivers mouse moves with no button held, which the readout needs.
    plot_->setMouseTracking(true);
    // A child of the plot, so plot event positions place it directly; it is transparent for mouse
    // events so it never takes the events the filter depends on.
    readout_ = new QLabel(plot_);
    readout_->setObjectName("ChartReadout");
    readout_->setAccessibleName(tr("Reading under the mouse"));
    readout_->setAttribute(Qt::WA_TransparentForMouseEvents);
    readout_->setAutoFillBackground(true);
    readout_->setFrameShape(QFrame::Box);
    readout_->setMargin(3);
    readout_->setBackgroundRole(QPalette::ToolTipBase);
    readout_->setForegroundRole(QPalette::ToolTipText);
    readout_->hide();
}

// Graph g is paired with Series[g]. For each shown graph, it checks up to six readings starting at
// the one found for the mouse's key, and keeps the reading whose pixel distance to pos is smallest
// and below 12. For example, with readings 5 and 9 pixels away, 9 is not below 5, so the 5-pixel
// reading is shown.
std::optional<QString> TChartWidget::ReadingAt(const QPointF& pos) const {
    if (!chart_) return std::nullopt;
    constexpr double kNear = 12;  // pixels
    double best = kNear;
    std::optional<QString> found;
    for (int g = 0; g < plot_->graphCount(); ++g) {
        QCPGraph* graph = plot_->graph(g);
        // Graphs past the model's series have no name or unit to show, so they are skipped.
        if (!graph->visible() || g >= int(chart_->Series.size()) || graph->data()->isEmpty()) continue;
        const double key = graph->keyAxis()->pixelToCoord(pos.x());
        // The expanded search starts one reading before the mouse's key, so the reading on its
        // left is also checked.
        auto it = graph->data()->findBegin(key, true);
        // The readings on both sides of the mouse's time, and a few more where the line is dense.
        for (int n = 0; n < 6 && it != graph->data()->constEnd(); ++n, ++it) {
            const QPointF p(graph->keyAxis()->coordToPixel(it->key), graph->valueAxis()->coordToPixel(it->value));
            const double d = std::hypot(p.x() - pos.x(), p.y() - pos.y());
            // Written as a negation so a NaN distance, from a NaN value, is never chosen.
            if (!(d < best)) continue;
            best = d;
            const auto& series = chart_->Series[size_t(g)];
            const auto [name, unit] = SeriesNameAndUnit(*chart_, series);
            // toUTC keeps the stored wall-clock time as it is, without shifting it by the local
            // zone.
            const QString when = chart_->DateTimeX
                                     ? QCPAxisTickerDateTime::keyToDateTime(it->key).toUTC().toString(
                                           "MM/dd/yy hh:mm:ss")
                                     : QString::number(it->key, 'g', 10);
            found = when + "\n" + name + ": " + QString::number(it->value, 'g', 8) +
                    (unit.isEmpty() ? QString() : " " + unit);
        }
    }
    return found;
}

void TChartWidget::ShowReadout(const QPointF& pos) {
    const auto text = ReadingAt(pos);
    if (!text) {
        readout_->hide();
        return;
    }
    readout_->setText(*text);
    readout_->adjustSize();
    // Beside the mouse, kept inside the plot.
    QPoint at = pos.toPoint() + QPoint(14, 14);
    at.setX(std::min(at.x(), plot_->width() - readout_->width() - 2));
    at.setY(std::min(at.y(), plot_->height() - readout_->height() - 2));
    readout_->move(std::max(0, at.x()), std::max(0, at.y()));
    readout_->show();
    readout_->raise();
}

void TChartWidget::SetChart(charts::TChart* chart) {
    chart_ = chart;
    Refresh();
}

void TChartWidget::Refresh() {
    // DrawChart replaces the plot's content, so the old axis pointers must not outlive it.
    unitAxes_.clear();
    if (!chart_) {
        plot_->clearPlottables();
        plot_->clearItems();
        plot_->replot();
        return;
    }
    // Without this, each range the drawing sets would rescale the unit axes and store half-drawn
    // ranges into the model.
    following_ = true;  // the drawing sets every range itself
    unitAxes_ = DrawChart(*plot_, *chart_, false).UnitAxes;
    following_ = false;
    plot_->replot();
}

void TChartWidget::SetPanButton(Qt::MouseButton button) {
    panButton_ = button;
}

std::pair<double, double> TChartWidget::BottomRange() const {
    const QCPRange r = plot_->xAxis->range();
    // On dated charts the plot's x is seconds since 1970, so both ends are converted back to model
    // x.
    return chart_ ? std::pair{ModelX(*chart_, r.lower), ModelX(*chart_, r.upper)} : std::pair{r.lower, r.upper};
}

std::pair<double, double> TChartWidget::LeftRange() const {
    return {plot_->yAxis->range().lower, plot_->yAxis->range().upper};
}

std::pair<double, double> TChartWidget::UnitAxisRange(int k) const {
    // An out-of-range k gives 0 to 0, the same as an axis with no range.
    if (k < 0 || size_t(k) >= unitAxes_.size()) return {0, 0};
    return {unitAxes_[size_t(k)]->range().lower, unitAxes_[size_t(k)]->range().upper};
}

// The unit axes follow the left axis in proportion, whatever moved it (wheel, rubber band, pan).
void TChartWidget::LeftAxisChanged(const QCPRange& now, const QCPRange& before) {
    // Skipped while ranges are set in code and when the old range is empty, which would divide by
    // zero. Each unit axis keeps the same relative view. For example, left 0..100 becoming 10..60
    // turns a unit axis of 0..10 into 1..6.
    if (following_ || before.size() == 0) return;
    following_ = true;
    for (QCPAxis* axis : unitAxes_) {
        const QCPRange r = axis->range();
        // A unit axis still at 0 to 0 has no range to scale.
        if (r.lower == 0 && r.upper == 0) continue;
        const double a = r.lower, b = r.upper;
        axis->setRange(a + (b - a) * (now.lower - before.lower) / before.size(),
                       a + (b - a) * (now.upper - before.lower) / before.size());
    }
    following_ = false;
    StoreRanges();
}

// Zooms and pans are the chart's state: a refresh keeps them.
void TChartWidget::StoreRanges() {
    // Unit axes beyond the model's Axes entries are drawn but not stored.
    if (!chart_) return;
    const auto x = BottomRange();
    chart_->BottomRange = x;
    chart_->LeftRange = LeftRange();
    for (size_t k = 0; k < unitAxes_.size() && k < chart_->Axes.size(); ++k)
        chart_->Axes[k].Range = UnitAxisRange(int(k));
    emit RangesChanged();
}

void TChartWidget::Zoom(double factor) {
    // Both axes shrink or grow about their centres. The unit axes follow through the left axis's
    // rangeChanged signal, so StoreRanges afterwards stores them as well.
    plot_->xAxis->scaleRange(factor, plot_->xAxis->range().center());
    plot_->yAxis->scaleRange(factor, plot_->yAxis->range().center());
    StoreRanges();
    plot_->replot();
}

void TChartWidget::UndoZoom() {
    if (!chart_) return;
    // Clearing every stored range lets Refresh fall back to the drawing's own ranges.
    chart_->BottomRange.reset();
    chart_->LeftRange.reset();
    for (auto& a : chart_->Axes) a.Range.reset();
    Refresh();
}

int TChartWidget::AnnotationAt(const QPointF& pos) const {
    // Items are walked from the last one down, so the annotation drawn on top wins. The item index
    // returned is also used as the model's annotation index.
    for (int i = plot_->itemCount() - 1; i >= 0; --i) {
        auto* t = qobject_cast<QCPItemText*>(plot_->item(i));
        if (!t) continue;
        // Inside the text box the distance is just below the tolerance.
        const double d = t->selectTest(pos, false);
        // selectTest gives -1 when the item does not count as hit.
        if (d >= 0 && d < plot_->selectionTolerance()) return i;
    }
    return -1;
}

bool TChartWidget::eventFilter(QObject* watched, QEvent* event) {
    // Events of other objects, and every event when there is no chart, go on to the default
    // handling untouched.
    if (watched != plot_ || !chart_) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::Wheel: {
            auto* e = static_cast<QWheelEvent*>(event);
            // One notch of a usual wheel is 120. Trackpads can give fractions of a step.
            const double steps = e->angleDelta().y() / 120.0;
            // A purely horizontal scroll is taken but zooms nothing.
            if (steps == 0) return true;
            // 102 % per step up, 99 % per step down, about the mouse.
            const double factor = std::pow(steps > 0 ? 1 / 1.02 : 1 / 0.99, std::abs(steps));
            const QPointF p = e->position();
            // Scaling about the coordinate under the mouse keeps that point in place on screen.
            plot_->xAxis->scaleRange(factor, plot_->xAxis->pixelToCoord(p.x()));
            plot_->yAxis->scaleRange(factor, plot_->yAxis->pixelToCoord(p.y()));
            StoreRanges();
            plot_->replot();
            return true;
        }
        case QEvent::KeyPress: {
            // The usual zoom keys, for the chart that has the keyboard.
            auto* e = static_cast<QKeyEvent*>(event);
            // Without Ctrl the key goes on to the plot unchanged.
            if (!(e->modifiers() & Qt::ControlModifier)) break;
            // Ctrl with the = key also zooms in, without Shift.
            if (e->key() == Qt::Key_Plus || e->key() == Qt::Key_Equal) {
                ZoomPercent(125);
            } else if (e->key() == Qt::Key_Minus) {
                ZoomPercent(80);
            } else if (e->key() == Qt::Key_0) {
                UndoZoom();
            } else {
                break;
            }
            return true;
        }
        case QEvent::MouseButtonDblClick: {
            auto* e = static_cast<QMouseEvent*>(event);
            // A double click on an annotation is not taken as an undo and passes on.
            if (e->button() != Qt::LeftButton || AnnotationAt(e->position()) >= 0) break;
            UndoZoom();
            return true;
        }
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            plot_->setFocus();
            // A press on an annotation is taken with any button, and lastHit_ remembers it for the
            // menu's commands.
            if (const int hit = AnnotationAt(e->position()); hit >= 0) {
                lastHit_ = hit;
                emit AnnotationPressed(hit, e->button());
                // The left button drags it; no rubber band and no panning start on an annotation.
                if (e->button() == Qt::LeftButton) dragged_ = hit;
                return true;
            }
            lastHit_ = -1;
            // panFrom_ moves along with each move event, while panStart_ stays fixed for the shake
            // test on release.
            if (e->button() == panButton_) {
                panning_ = true;
                panMoved_ = false;
                panFrom_ = panStart_ = e->position();
                return true;
            }
            // Other buttons are taken so QCustomPlot does nothing with them. Only the left button
            // goes on, to start the rubber band.
            if (e->button() != Qt::LeftButton) return true;
            break;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            // The chart under the mouse of the active window takes the keyboard.
            if (isActiveWindow() && !plot_->hasFocus()) plot_->setFocus();
            if (panning_) {
                const QPointF p = e->position();
                // The range moves by the coordinate distance the mouse covered, in the opposite
                // direction, so the drawing follows the hand. Dragging right gives a negative dx
                // and shows earlier x.
                const double dx = plot_->xAxis->pixelToCoord(panFrom_.x()) - plot_->xAxis->pixelToCoord(p.x());
                const double dy = plot_->yAxis->pixelToCoord(panFrom_.y()) - plot_->yAxis->pixelToCoord(p.y());
                plot_->xAxis->moveRange(dx);
                plot_->yAxis->moveRange(dy);
                panFrom_ = p;
                // A hand that shakes a little while clicking has not panned.
                if ((p - panStart_).manhattanLength() > 3) panMoved_ = true;
                StoreRanges();
                // A queued replot merges a burst of moves into one redraw.
                plot_->replot(QCustomPlot::rpQueuedReplot);
                return true;
            }
            // The readout is hidden while dragging or while the left button is down, for example
            // during a rubber band.
            if (dragged_ < 0 && !(e->buttons() & Qt::LeftButton))
                ShowReadout(e->position());
            else
                readout_->hide();
            if (dragged_ >= 0) {
                // The index came from AnnotationAt, which only returns text items.
                auto* t = qobject_cast<QCPItemText*>(plot_->item(dragged_));
                const double x = plot_->xAxis->pixelToCoord(e->position().x());
                const double y = plot_->yAxis->pixelToCoord(e->position().y());
                // The item stays in plot x, and the model gets the converted x; y is in left-axis
                // units in both.
                t->position->setCoords(x, y);
                if (size_t(dragged_) < chart_->Annotations.size()) {
                    chart_->Annotations[size_t(dragged_)].X = ModelX(*chart_, x);
                    chart_->Annotations[size_t(dragged_)].Y = y;
                }
                plot_->replot(QCustomPlot::rpQueuedReplot);
                return true;
            }
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto* e = static_cast<QMouseEvent*>(event);
            // Releasing the pan button ends the pan. When that button is the right one and the
            // mouse did not move more than 3 pixels, the click opens the context menu instead, so
            // one button does both.
            if (panning_ && e->button() == panButton_) {
                panning_ = false;
                if (e->button() == Qt::RightButton && !panMoved_)
                    emit ContextMenuRequested(e->globalPosition().toPoint());
                return true;
            }
            // AnnotationMoved is emitted once, on release, rather than on every move.
            if (dragged_ >= 0 && e->button() == Qt::LeftButton) {
                const int moved = dragged_;
                dragged_ = -1;
                emit AnnotationMoved(moved);
                return true;
            }
            // Covers a right click when panning uses the middle button, unless the press was on an
            // annotation.
            if (e->button() == Qt::RightButton && dragged_ < 0 && lastHit_ < 0)
                emit ContextMenuRequested(e->globalPosition().toPoint());
            if (e->button() != Qt::LeftButton) return true;
            // A rubber band zooms the bottom and left axes; the unit axes follow through the left axis.
            const bool handled = QWidget::eventFilter(watched, event);
            QMetaObject::invokeMethod(
                this, [this] { StoreRanges(); }, Qt::QueuedConnection);
            return handled;
        }
        case QEvent::Leave:
            // The readout is hidden when the mouse leaves the plot.
            readout_->hide();
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace tarvik::plot
