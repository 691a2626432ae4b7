// The data page as a person uses it, off-screen: a year of hourly readings of eight channels in a PRN file,
// one channel's unit changed from the side bar (readings converted, the file written again, the chart
// redrawn), and one wheel step of zoom over the chart (the unit axes follow, the chart is drawn again).
#include "BenchMain.h"
#include "support/TestPaths.h"
#include "ChartWidget.h"
#include "DataPage.h"

#include "data/Units.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <qcustomplot.h>

namespace {

// Eight temperature columns in °C, hourly from 1 January 2024.
QByteArray YearOfReadings() {
    // Eight columns with hourly sampling and "-SINGLE-" precision, in the same nine-line header
    // layout the other benchmarks write.
    QByteArray text = "\"DATALOGGER #:\",1\r\n\"DESCRIPTION :\",\"BENCH     \"\r\n"
                      "\"FILE TYPE   :\",\"01 7F";
    for (int c = 0; c < 8; ++c)
        text += " 00 00 00";
    text += "\"\r\n\"SAMPLE RATE :\",\"01:00:00\"\r\n\"PRECISION   :\",\"-SINGLE-\"\r\n"
            "\"LAST RECORDING:\",\"12/31/24\",\"23:00:00\"\r\n\"DATE    \",\"TIME    \"";
    for (int c = 1; c <= 8; ++c)
        text += ",\"ANALOG " + QByteArray::number(c) + "\"";
    text += "\r\n\"MM/DD/YY\",\"HH:MM:SS\"";
    for (int c = 1; c <= 8; ++c)
        text += ",\"Ground" + QByteArray::number(c) + " \"";
    text += "\r\n\"        \",\"        \"";
    for (int c = 1; c <= 8; ++c)
        text += ",\"C       \"";
    text += "\r\n";
    QDateTime t(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
    // 366 × 24 = 8784 hours, since 2024 is a leap year; the last row is 12/31/24 23:00:00,
    // matching the LAST RECORDING line.
    for (int h = 0; h < 366 * 24; ++h, t = t.addSecs(3600)) {
        text += "\"" + t.toString("MM/dd/yy").toLatin1() + "\",\"" + t.toString("hh:mm:ss").toLatin1() + "\"";
        for (int c = 0; c < 8; ++c)
            text += "," + QByteArray::number(c - 4 + 0.01 * (h % 500), 'f', 4).rightJustified(10);
        text += "\r\n";
    }
    return text;
}

struct TPage {
    // dir is declared before file, so the path is built from a folder that already exists.
    QTemporaryDir dir;
    QString file = dir.filePath("year.prn");
    tarvik::gui::TDataPage page;
    // ok stays false unless the file is written, the units load and the page opens the file.
    bool ok = false;
    TPage() {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(YearOfReadings()) < 0)
            return;
        f.close();
        tarvik::data::TUnits units;
        QString error;
        // The units come from the build's bin folder; ChangeUnit below asks for units by the names
        // this list gives them.
        if (!units.LoadFromXMLFile(tarvik::test::BinDir() + "/data/Units.xml", &error))
            return;
        page.SetUnits(units);
        page.resize(1200, 800);
        page.show();
        ok = page.OpenFile(file, {}, false, &error);
        // Processing events here lets the shown page lay out and paint before any timing starts.
        QApplication::processEvents();
    }
};

void BM_UnitChangeOfOneChannel(benchmark::State& state) {
    // Each benchmark builds its own page outside the timed loop, so the opening cost is not
    // measured.
    TPage p;
    if (!p.ok) {
        state.SkipWithError("the page did not open the file");
        return;
    }
    bool fahrenheit = false;
    for (auto _ : state) {
        // Toggling means each iteration asks for the unit the channel does not have at that
        // moment.
        fahrenheit = !fahrenheit;
        if (!p.page.ChangeUnit(0, fahrenheit ? "degrees Fahrenheit (°F)" : "degrees Celsius (°C)")) {
            state.SkipWithError("the unit did not change");
            break;
        }
        // The replot is inside the loop, so the redraw after the conversion is part of each
        // timing.
        p.page.Chart()->Plot()->replot();
    }
}
BENCHMARK(BM_UnitChangeOfOneChannel)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_WheelZoomStep(benchmark::State& state) {
    TPage p;
    if (!p.ok) {
        state.SkipWithError("the page did not open the file");
        return;
    }
    QCustomPlot* plot = p.page.Chart()->Plot();
    // The wheel is placed at the centre of the axis rectangle so it lands over the chart.
    const QPointF at = plot->axisRect()->rect().center();
    int step = 0;
    for (auto _ : state) {
        // One notch (120) in, then one out, alternately: step 1 zooms in, step 2 zooms back out,
        // so the range does not drift over the iterations.
        QWheelEvent wheel(at, plot->mapToGlobal(at), {}, {0, ++step % 2 ? 120 : -120}, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        // sendEvent delivers the wheel at once, so the zoom handler's work falls inside the
        // iteration.
        QApplication::sendEvent(plot, &wheel);
    }
}
BENCHMARK(BM_WheelZoomStep)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return RunBenchmarks<QApplication>(argc, argv, true);
}
