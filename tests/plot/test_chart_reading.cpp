// What makes the chart readable: series colours that stand out from the background, date labels, and unit
// axes that name their series.
#include "ChartDrawing.h"
#include "OffscreenChartRenderer.h"

#include <QDateTime>
#include <QImage>
#include <QTemporaryDir>

#include <qcustomplot.h>

#include <gtest/gtest.h>

using namespace tarvik;

// Covers the first ten colours of GetNextColor against white and a near-black (30, 30, 30).
// ReadableColor must reach a contrast ratio of at least 3 on both, and must leave unchanged any
// colour that already does.
TEST(ChartReading, EveryColourOfTheSequenceReadsOnLightAndDark) {
    const QColor white(255, 255, 255), dark(30, 30, 30);
    for (int i = 0; i < 10; ++i) {
        const auto c = charts::GetNextColor(i);
        const QColor colour(c.r, c.g, c.b);
        SCOPED_TRACE(i);
        for (const QColor& background : {white, dark}) {
            const QColor drawn = plot::ReadableColor(colour, background);
            EXPECT_GE(plot::ContrastRatio(drawn, background), 3.0);
            // Colours that already read are kept as they are.
            if (plot::ContrastRatio(colour, background) >= 3.0) EXPECT_EQ(drawn, colour);
        }
    }
    // Yellow on white keeps its hue: red and green stay equal, blue stays off.
    const QColor yellow = plot::ReadableColor(QColor(255, 255, 0), QColor(255, 255, 255));
    // Pure yellow on white falls far below 3:1, so it must be changed. Equal red and green with
    // zero blue show it was darkened along its own hue; red below 200 shows it was actually
    // darkened.
    EXPECT_EQ(yellow.red(), yellow.green());
    EXPECT_EQ(yellow.blue(), 0);
    EXPECT_LT(yellow.red(), 200);
}

TEST(ChartReading, DateLabelsShowTheTimeOnlyWhereItIsNotMidnight) {
    const auto key = [](int d, int h, int m) {
        // Keys are built from UTC times in seconds since the epoch, the key unit of
        // QCPAxisTickerDateTime.
        return QCPAxisTickerDateTime::dateTimeToKey(QDateTime(QDate(2024, 5, d), QTime(h, m), Qt::UTC));
    };
    // Midnight gives the date alone. Any other time, even 00:30, adds a second line with HH:MM:SS.
    EXPECT_EQ(plot::DateTickLabel(key(1, 0, 0)), "05/01/24");
    EXPECT_EQ(plot::DateTickLabel(key(1, 12, 0)), "05/01/24\n12:00:00");
    EXPECT_EQ(plot::DateTickLabel(key(2, 0, 30)), "05/02/24\n00:30:00");
}

TEST(ChartReading, UnitAxesNameTheirSeriesAndTheReadoutItsUnit) {
    charts::TChart chart;
    chart.DateTimeX = true;
    // Two unit axes, °C and mm. Each series' last field is the index of the axis it is drawn
    // against, so series 0 and 1 share °C and series 2 uses mm.
    chart.Axes = {{"°C", false, 0, {}}, {"mm", true, 0, {}}};
    chart.Series.push_back({"Ground1 (°C)", charts::GetNextColor(4), charts::TLineStyle::Solid, 2, true, {45000, 45001}, {1, 2}, 0});
    chart.Series.push_back({"Ground2 (°C)", charts::GetNextColor(5), charts::TLineStyle::Solid, 2, true, {45000, 45001}, {1, 3}, 0});
    // Level takes colour 4, which the check further down shows is pure yellow, so its pen should
    // be the darkened yellow.
    chart.Series.push_back({"Level (mm)", charts::GetNextColor(4), charts::TLineStyle::Solid, 2, true, {45000, 45001}, {5, 6}, 1});
    QCustomPlot plot;
    plot.resize(800, 500);
    const auto drawn = plot::DrawChart(plot, chart, false);
    ASSERT_EQ(drawn.UnitAxes.size(), 2u);
    // The label is the unit, a newline, then the series names without their unit suffix, joined by
    // ", ".
    EXPECT_EQ(drawn.UnitAxes[0]->label(), "°C\nGround1, Ground2");
    EXPECT_EQ(drawn.UnitAxes[1]->label(), "mm\nLevel");
    // The lone series of an axis lends it its (readable) colour.
    EXPECT_EQ(drawn.UnitAxes[1]->labelColor(), plot.graph(2)->pen().color());
    EXPECT_EQ(plot.graph(2)->pen().color(), plot::ReadableColor(QColor(255, 255, 0), Qt::white));
    // "Level (mm)" splits into the bare name and the unit of the axis it is drawn on.
    EXPECT_EQ(plot::SeriesNameAndUnit(chart, chart.Series[2]), std::make_pair(QString("Level"), QString("mm")));
}

TEST(ChartReading, ExportsDrawTheClockResetChartBelowTheChart) {
    data::TSiteDownload site;
    charts::TChartModel model(site, nullptr);
    model.MainChart.DateTimeX = model.ClockResetChart.DateTimeX = true;
    // A flat line: in the middle of the page alone, in the upper two thirds above the clock-reset chart.
    model.MainChart.Series.push_back({"A (C)", charts::GetNextColor(2), charts::TLineStyle::Solid, 2, true, {45000, 45001}, {2, 2}, -1});
    model.ClockResetChart.Series.push_back({"A (C)", charts::GetNextColor(2), charts::TLineStyle::Solid, 2, true, {44990, 44991}, {5, 1}, -1});
    QTemporaryDir dir;
    plot::TOffscreenChartRenderer renderer;
    QString error;
    // Renders the model to a 600×600 PNG and counts pixels with red above 200 and green below 80
    // in rows 420 to 599, the bottom 30% of the image.
    const auto bottomThird = [&](const QString& name) {
        const QString file = dir.filePath(name);
        EXPECT_TRUE(renderer.RenderChart(model, charts::TChartImageType::Png, QSize(600, 600), file, &error))
            << error.toStdString();
        const QImage image(file);
        EXPECT_EQ(image.size(), QSize(600, 600));
        int red = 0;
        for (int y = 420; y < 600; ++y)
            for (int x = 0; x < 600; ++x)
                if (QColor(image.pixel(x, y)).red() > 200 && QColor(image.pixel(x, y)).green() < 80) ++red;
        return red;
    };
    model.ClockResetChart.Visible = false;
    const int without = bottomThird("main.png");
    model.ClockResetChart.Visible = true;
    const int with = bottomThird("both.png");
    // With the clock-reset chart shown, its line falling from 5 to 1 lands in the bottom rows and
    // must add more than 50 such pixels to the main-only render.
    EXPECT_GT(with, without + 50);
    // For PDF, only success is checked, not the content.
    EXPECT_TRUE(renderer.RenderChart(model, charts::TChartImageType::Pdf, QSize(600, 600), dir.filePath("both.pdf"), &error))
        << error.toStdString();
}
