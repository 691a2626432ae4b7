// The sensor page as a person uses it, off-screen: 200 calibration points in the table, "Calc." pressed
// (the page read into the sensor, the polynomial fitted, the coefficients shown) and the points, the curve
// and the residuals drawn again.
#include "BenchMain.h"
#include "GuiOperator.h"
#include "SensorPage.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPushButton>

#include <qcustomplot.h>

#include <cmath>

namespace {

void BM_RefitAndRedraw200Points(benchmark::State& state) {
    tarvik::gui::TGuiOperator op;
    tarvik::gui::TSensorPage page(op);
    tarvik::data::TQKSensor s;
    s.Name = "Bench";
    s.order = 3;
    for (int i = 0; i < 200; ++i) {
        const double v = 2.5 * i / 199;
        s.AddPoint(i, v, 3 + 40 * v - 2 * v * v + 0.3 * v * v * v + 0.01 * std::sin(i));
    }
    page.ShowSensor(s);
    page.resize(1200, 800);
    page.show();
    QApplication::processEvents();
    for (auto _ : state) {
        if (!page.CalcSensor()) {
            state.SkipWithError("the fit failed");
            break;
        }
        page.Plot()->replot(QCustomPlot::rpImmediateRefresh);
    }
}
BENCHMARK(BM_RefitAndRedraw200Points)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return RunBenchmarks<QApplication>(argc, argv, true);
}
