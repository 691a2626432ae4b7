// Charts of a season: 25 series of 40 000 readings (a million points) read from their PRN and drawn
// off-screen, a zoom to a tenth of the time range drawn again, and the export to PNG at 1600 x 1000.
#include "BenchMain.h"
#include "ChartDrawing.h"
#include "OffscreenChartRenderer.h"
#include "charts/ChartModel.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <qcustomplot.h>

#include <cmath>

namespace {

// 25 columns of 40 000 rows make the 1 000 000 points reported at the end of the first benchmark;
// at 15 minutes a row the rows span 10 000 hours.
constexpr int kColumns = 25;
constexpr int kRows = 40000;

const QByteArray& SeasonPrn() {
    // The text is built once, on the first call, and kept in the function-local static; later
    // calls return the same bytes.
    static const QByteArray text = [] {
        QByteArray t = "\"DATALOGGER #:\",4711\r\n\"DESCRIPTION :\",\"Bench string   \"\r\n\"FILE TYPE   :\",\"01 7F";
        // Odd columns get a different type triple here and the unit "mm" below, even ones "C", so
        // the chart has series of two units.
        for (int c = 0; c < kColumns; ++c) t += c % 2 ? " 01 00 01" : " 00 00 00";
        t += "\"\r\n\"SAMPLE RATE :\",\"00:15:00\"\r\n\"PRECISION   :\",\"-DOUBLE-\"\r\n"
             "\"LAST RECORDING:\",\"01/01/25\",\"00:00:00\"\r\n\"DATE    \",\"TIME    \"";
        for (int c = 0; c < kColumns; ++c) t += ",\"ANALOG " + QByteArray::number(c + 1) + "\"";
        t += "\r\n\"MM/DD/YY\",\"HH:MM:SS\"";
        // leftJustified(7) pads each name to a fixed width, e.g. "T1" becomes "T1      ".
        for (int c = 0; c < kColumns; ++c) t += ",\"T" + QByteArray::number(c + 1).leftJustified(7) + "\"";
        t += "\r\n\"        \",\"        \"";
        for (int c = 0; c < kColumns; ++c) t += c % 2 ? ",\"mm      \"" : ",\"C       \"";
        t += "\r\n";
        const QDateTime start(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
        char buf[32];
        for (int r = 0; r < kRows; ++r) {
            const QDateTime at = start.addSecs(qint64(r) * 900);
            t += "\"" + at.toString("MM/dd/yy").toLatin1() + "\",\"" + at.toString("hh:mm:ss").toLatin1() + "\"";
            for (int c = 0; c < kColumns; ++c) {
                // A daily wave (96 rows a day, 6.2831853 close to 2π) plus a drift of 0.0005 a
                // row; e.g. column 0 at row 24, a quarter day in, gives -10 + 8 + 0.012 = -1.988.
                const double v = -10 + c * 0.3 + 8 * std::sin(r / 96.0 * 6.2831853) + r * 0.0005;
                // "%10.4f" right-aligns each value in ten characters with four decimals, e.g. -10
                // becomes "  -10.0000".
                std::snprintf(buf, sizeof buf, ",%10.4f", v);
                t += buf;
            }
            t += "\r\n";
        }
        return t;
    }();
    return text;
}

// Each iteration parses, draws into a new plot and grabs it, so the plot's setup and layout are
// timed as well.
void BM_LoadPrnAndRenderMillionPoints(benchmark::State& state) {
    const QByteArray& prn = SeasonPrn();
    for (auto _ : state) {
        tarvik::data::TSiteDownload site;
        tarvik::charts::TChartModel model(site, nullptr);
        model.LoadPRNData(prn, true, true, true, "");
        QCustomPlot plot;
        plot.resize(1200, 800);
        tarvik::plot::DrawChart(plot, model.MainChart, false);
        // toPixmap renders the plot off-screen at 1200 x 800 and scale 1, so the drawing itself is
        // measured.
        QPixmap shot = plot.toPixmap(1200, 800, 1.0);
        benchmark::DoNotOptimize(shot);
    }
    state.counters["points"] = double(kColumns) * kRows;
}
BENCHMARK(BM_LoadPrnAndRenderMillionPoints)->Unit(benchmark::kMillisecond);

// Parsing alone; the first benchmark's time less this one is roughly what drawing costs.
void BM_LoadPrnOnly(benchmark::State& state) {
    for (auto _ : state) {
        tarvik::data::TSiteDownload site;
        tarvik::charts::TChartModel model(site, nullptr);
        model.LoadPRNData(SeasonPrn(), true, true, true, "");
    }
}
BENCHMARK(BM_LoadPrnOnly)->Unit(benchmark::kMillisecond);

void BM_ZoomToATenthAndRerender(benchmark::State& state) {
    // The model and the first drawing are made before the loop, so only the zoomed redraws are
    // timed.
    tarvik::data::TSiteDownload site;
    tarvik::charts::TChartModel model(site, nullptr);
    model.LoadPRNData(SeasonPrn(), true, true, true, "");
    QCustomPlot plot;
    plot.resize(1200, 800);
    tarvik::plot::DrawChart(plot, model.MainChart, false);
    const QCPRange whole = plot.xAxis->range();
    int step = 0;
    for (auto _ : state) {
        // step % 9 picks starts from 0 to 8 tenths, so the window always stays inside the whole
        // range: step 8 gives lower + 0.8 to lower + 0.9 of it.
        const double from = whole.lower + whole.size() * 0.1 * (step++ % 9);
        plot.xAxis->setRange(from, from + whole.size() / 10);
        // What the widget does on a zoom: every layer drawn again into its buffer.
        plot.replot(QCustomPlot::rpImmediateRefresh);
    }
}
BENCHMARK(BM_ZoomToATenthAndRerender)->Unit(benchmark::kMillisecond);

void BM_ExportPng1600x1000(benchmark::State& state) {
    tarvik::data::TSiteDownload site;
    tarvik::charts::TChartModel model(site, nullptr);
    model.LoadPRNData(SeasonPrn(), true, true, true, "");
    QTemporaryDir dir;
    tarvik::plot::TOffscreenChartRenderer renderer;
    for (auto _ : state) {
        QString error;
        // Every iteration renders to the same path in the temporary folder.
        const bool ok = renderer.RenderChart(model, tarvik::charts::TChartImageType::Png, QSize(1600, 1000),
                                             dir.filePath("season.png"), &error);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_ExportPng1600x1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return RunBenchmarks<QApplication>(argc, argv, true);
}
