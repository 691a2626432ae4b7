// The chart widget driven with real input events: wheel zoom, rubber-band zoom, panning with the right or
// middle button with the unit axes in step, and annotations dragged with the mouse; the off-screen
// renderer's file checks.

#include "ChartWidget.h"
#include "OffscreenChartRenderer.h"

#include <QElapsedTimer>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <qcustomplot.h>
#include <atomic>
#include <thread>

using namespace tarvik;

namespace {

// Two units, so three unit axes are not needed: temperature left, level right.
QByteArray TwoUnitFile(int rows) {
    // A header for two channels, Ground in C and Level in mm. Each row is one hour from 05/01/24
    // 00:00, with Ground rising from -5 by 0.1 and Level from 1000 by 1.
    QByteArray t =
        "\"DATALOGGER #:\",7\r\n\"DESCRIPTION :\",\"Pit 3          \"\r\n"
        "\"FILE TYPE   :\",\"01 7F 00 00 00 01 00 01\"\r\n\"SAMPLE RATE :\",\"01:00:00\"\r\n"
        "\"PRECISION   :\",\"-SINGLE-\"\r\n\"LAST RECORDING:\",\"05/04/24\",\"14:00:00\"\r\n"
        "\"DATE    \",\"TIME    \",\"ANALOG 1\",\"ANALOG 2\"\r\n\"MM/DD/YY\",\"HH:MM:SS\",\"Ground  \",\"Level   \"\r\n"
        "\"        \",\"        \",\"C       \",\"mm      \"\r\n";
    for (int i = 0; i < rows; ++i) {
        // 24 rows per day. For example, row 30 is day 2, hour 6, written as
        // "05/02/24","06:00:00",-2,1030, so 48 rows span May 1 and 2.
        const int day = 1 + i / 24, hour = i % 24;
        t += QString("\"05/%1/24\",\"%2:00:00\",%3,%4\r\n")
                 .arg(day, 2, 10, QChar('0'))
                 .arg(hour, 2, 10, QChar('0'))
                 .arg(-5 + i * 0.1)
                 .arg(1000 + i)
                 .toLatin1();
    }
    return t;
}

// The fixture loads 48 rows, attaches the main chart to an 800×600 widget and waits until it is
// exposed. It then replots so the axis rect and pixel mapping are current before any event is
// sent.
struct Shown {
    data::TSiteDownload site;
    // Members are built in declaration order, so site already exists when the model takes it.
    charts::TChartModel model{site, nullptr};
    plot::TChartWidget widget;
    Shown() {
        EXPECT_TRUE(model.LoadPRNData(TwoUnitFile(48), true, true, true, ""));
        widget.resize(800, 600);
        widget.SetChart(&model.MainChart);
        widget.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&widget));
        widget.Plot()->replot();
    }
    QCustomPlot* plot() { return widget.Plot(); }
    // The centre of the axis rect in plot coordinates, where wheel and mouse events are aimed.
    QPoint Centre() { return plot()->axisRect()->rect().center(); }
    // The span of a (lower, upper) range.
    double Size(std::pair<double, double> r) { return r.second - r.first; }
};

}  // namespace

TEST(ChartWidget, DrawsTheModelsSeriesAndUnitAxes) {
    Shown s;
    EXPECT_EQ(s.plot()->graphCount(), 2);
    EXPECT_EQ(s.plot()->graph(0)->dataCount(), 48);
    EXPECT_EQ(s.plot()->graph(0)->name(), "Ground (C)");
    ASSERT_EQ(s.plot()->axisRect()->axes(QCPAxis::atLeft).size(), 2);  // the hidden left axis and "C"
    EXPECT_EQ(s.plot()->axisRect()->axes(QCPAxis::atRight).size(), 2);
    // The unit axis names the series drawn against it.
    EXPECT_EQ(s.plot()->graph(1)->valueAxis()->label(), "mm\nLevel");
    // The default left axis stays hidden; values are read against the unit axes.
    EXPECT_FALSE(s.plot()->yAxis->visible());
    // Hiding a series in the side bar hides its graph.
    s.model.SetSeriesActive(1, false);
    s.widget.Refresh();
    EXPECT_FALSE(s.plot()->graph(1)->visible());
}

TEST(ChartWidget, WheelAndRubberBandZoomKeepUnitAxesInStep) {
    Shown s;
    const auto x0 = s.widget.BottomRange();
    const auto l0 = s.widget.LeftRange();
    const auto u0 = s.widget.UnitAxisRange(1);

    // One wheel notch (angle delta 120) at the centre is expected to divide each span by 1.02: a
    // span of 102 becomes 100.
    QWheelEvent up(QPointF(s.Centre()), QPointF(s.plot()->mapToGlobal(s.Centre())), QPoint(), QPoint(0, 120),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(s.plot(), &up);
    // The tolerance scales with the span, since the ranges are not in pixels.
    EXPECT_NEAR(s.Size(s.widget.BottomRange()), s.Size(x0) / 1.02, 1e-6 * s.Size(x0));
    EXPECT_NEAR(s.Size(s.widget.UnitAxisRange(1)), s.Size(u0) / 1.02, 1e-6 * s.Size(u0));

    // A band over the middle quarter of the plot.
    const QRect r = s.plot()->axisRect()->rect();
    // Corners at 3/8 and 5/8 of the width and height give a band one quarter of each side, so the
    // left range should shrink to about 0.25. The 0.02 allows for pixel rounding.
    const QPoint a(r.left() + r.width() * 3 / 8, r.top() + r.height() * 3 / 8);
    const QPoint b(r.left() + r.width() * 5 / 8, r.top() + r.height() * 5 / 8);
    const auto lBefore = s.widget.LeftRange();
    const auto uBefore = s.widget.UnitAxisRange(1);
    QTest::mousePress(s.plot(), Qt::LeftButton, Qt::NoModifier, a);
    QTest::mouseMove(s.plot(), b);
    QTest::mouseRelease(s.plot(), Qt::LeftButton, Qt::NoModifier, b);
    const double ratio = s.Size(s.widget.LeftRange()) / s.Size(lBefore);
    EXPECT_NEAR(ratio, 0.25, 0.02);
    // The unit axis shrinks by exactly the left axis's ratio, which keeps the two in step.
    EXPECT_NEAR(s.Size(s.widget.UnitAxisRange(1)) / s.Size(uBefore), ratio, 1e-9);
    // After the 1.02 wheel zoom and the quarter-width band, the bottom span is about 0.245 of the
    // original, well under a third.
    EXPECT_LT(s.Size(s.widget.BottomRange()), s.Size(x0) / 3);
    // The zoom is the chart's: a refresh keeps it, undo gives the whole range back.
    QCoreApplication::processEvents();
    const auto zoomed = s.widget.BottomRange();
    s.widget.Refresh();
    EXPECT_NEAR(s.widget.BottomRange().first, zoomed.first, 1e-9);
    // UndoZoom goes back past both zooms to the ranges read right after the fixture was set up.
    s.widget.UndoZoom();
    EXPECT_NEAR(s.widget.BottomRange().first, x0.first, 1e-9);
    EXPECT_NEAR(s.widget.LeftRange().second, l0.second, 1e-9);
}

TEST(ChartWidget, PanWithTheChosenButton) {
    // Each case gives the configured pan button, the button actually pressed and whether the view
    // should move. The third case presses right while middle pans, and nothing must move.
    struct Case {
        Qt::MouseButton pan, pressed;
        bool moves;
    } cases[] = {{Qt::RightButton, Qt::RightButton, true},
                 {Qt::MiddleButton, Qt::MiddleButton, true},
                 {Qt::MiddleButton, Qt::RightButton, false}};
    for (const auto& c : cases) {
        Shown s;
        s.widget.SetPanButton(c.pan);
        const auto x0 = s.widget.BottomRange();
        const auto l0 = s.widget.LeftRange();
        const auto u0 = s.widget.UnitAxisRange(1);
        const QPoint from = s.Centre();
        QTest::mousePress(s.plot(), c.pressed, Qt::NoModifier, from);
        // Dragging 100 pixels right brings earlier times into view, so the bottom range's lower
        // bound drops. Dragging 50 pixels down raises the values shown.
        QTest::mouseMove(s.plot(), from + QPoint(100, 50));
        QTest::mouseRelease(s.plot(), c.pressed, Qt::NoModifier, from + QPoint(100, 50));
        // Panning shifts the range but keeps its span.
        EXPECT_NEAR(s.Size(s.widget.BottomRange()), s.Size(x0), 1e-9 * s.Size(x0));
        EXPECT_EQ(s.widget.BottomRange().first < x0.first, c.moves) << int(c.pressed);
        // Moved down: the values shown go up, the unit axis by the same share of its range.
        const double share = (s.widget.LeftRange().first - l0.first) / s.Size(l0);
        EXPECT_NEAR((s.widget.UnitAxisRange(1).first - u0.first) / s.Size(u0), share, 1e-9);
        EXPECT_EQ(share > 0, c.moves);
    }
}

TEST(ChartWidget, AnnotationsAreDraggedWithoutZooming) {
    Shown s;
    s.model.AddAnnotation("frost heave");
    s.widget.Refresh();
    auto* item = qobject_cast<QCPItemText*>(s.plot()->item(0));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), "frost heave");
    // The annotation's anchor in pixels, where both presses below start.
    const QPoint at = item->position->pixelPosition().toPoint();
    const auto x0 = s.widget.BottomRange();
    QSignalSpy moved(&s.widget, &plot::TChartWidget::AnnotationMoved);
    QSignalSpy pressed(&s.widget, &plot::TChartWidget::AnnotationPressed);
    // The right button on an annotation is for its menu, not for panning.
    QTest::mousePress(s.plot(), Qt::RightButton, Qt::NoModifier, at);
    QTest::mouseMove(s.plot(), at + QPoint(50, 0));
    QTest::mouseRelease(s.plot(), Qt::RightButton, Qt::NoModifier, at + QPoint(50, 0));
    // The press is reported once; its second signal argument is the button. The hit index is 0 and
    // the range has not moved, so no pan took place.
    ASSERT_EQ(pressed.count(), 1);
    EXPECT_EQ(pressed[0][1].value<Qt::MouseButton>(), Qt::RightButton);
    EXPECT_EQ(s.widget.LastAnnotationHit(), 0);
    EXPECT_EQ(s.widget.BottomRange(), x0);
    // A left drag that starts on the annotation moves it rather than drawing a rubber band, so the
    // ranges stay exactly as they were.
    QTest::mousePress(s.plot(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseMove(s.plot(), at + QPoint(-120, 40));
    QTest::mouseRelease(s.plot(), Qt::LeftButton, Qt::NoModifier, at + QPoint(-120, 40));
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(s.widget.BottomRange(), x0);
    const auto& a = s.model.MainChart.Annotations[0];
    // The stored X is converted with DaysToEpochSeconds into the x axis's coordinate; both
    // coordinates map back to the release point within one pixel.
    EXPECT_NEAR(s.plot()->xAxis->coordToPixel(charts::DaysToEpochSeconds(a.X)), at.x() - 120, 1);
    EXPECT_NEAR(s.plot()->yAxis->coordToPixel(a.Y), at.y() + 40, 1);
}

TEST(OffscreenRenderer, WritesEveryTypeAtTheAskedSize) {
    QTemporaryDir dir;
    data::TSiteDownload site;
    charts::TChartModel model(site, nullptr);
    // 100 rows cover May 1 to 5.
    ASSERT_TRUE(model.LoadPRNData(TwoUnitFile(100), true, true, true, ""));
    plot::TOffscreenChartRenderer renderer;
    struct Case {
        charts::TChartImageType type;
        const char* name;
    } cases[] = {{charts::TChartImageType::Png, "c.png"},
                 {charts::TChartImageType::Jpg, "c.jpg"},
                 {charts::TChartImageType::Bmp, "c.bmp"}};
    for (const auto& c : cases) {
        QString error;
        ASSERT_TRUE(renderer.RenderChart(model, c.type, QSize(640, 400), dir.filePath(c.name), &error))
            << error.toStdString();
        // Each format is read back at exactly the requested size.
        EXPECT_EQ(QImage(dir.filePath(c.name)).size(), QSize(640, 400)) << c.name;
    }
    QString error;
    EXPECT_FALSE(
        renderer.RenderChart(model, charts::TChartImageType::Png, QSize(0, 10), dir.filePath("z.png"), &error));
    // A zero-size request fails, names the size in the error and leaves no file behind.
    EXPECT_TRUE(error.contains("0 x 10")) << error.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("z.png")));
}

TEST(OffscreenRenderer, DrawsOnTheGuiThreadForAWorker) {
    QTemporaryDir dir;
    data::TSiteDownload site;
    charts::TChartModel model(site, nullptr);
    ASSERT_TRUE(model.LoadPRNData(TwoUnitFile(30), true, true, true, ""));
    plot::TOffscreenChartRenderer renderer;
    // finished is atomic because the main thread polls it while the worker sets it. ok and error
    // are read only after join, which orders those writes.
    std::atomic<bool> finished = false;
    bool ok = false;
    QString error;
    std::thread worker([&] {
        ok = renderer.RenderChart(model, charts::TChartImageType::Png, QSize(300, 200), dir.filePath("w.png"), &error);
        finished = true;
    });
    // The GUI thread takes the job from its event queue.
    QElapsedTimer waited;
    waited.start();
    while (!finished && waited.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // Joined before ok and error are read.
    worker.join();
    ASSERT_TRUE(ok) << error.toStdString();
    EXPECT_EQ(QImage(dir.filePath("w.png")).size(), QSize(300, 200));
}
