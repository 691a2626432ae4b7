// Opening a unit library as the program does at start-up and for every project: the file read, parsed and
// merged into a cleared library; and as the person meets it on the units page: read, merged and shown in
// the grid. Our shipped library is small; a library of about 4.8 MB (a site's own, with many dimensions
// and units) is generated beside it so the page's target (under 300 ms) is measured at that size.
#include "BenchMain.h"
#include "support/TestPaths.h"
#include "GuiOperator.h"
#include "UnitsPage.h"
#include "data/Units.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTableWidget>
#include <QTemporaryDir>

namespace {

// Dimensions of ordinary units, each written as the shipped library writes them.
QByteArray LargeLibrary(int dimensions, int unitsPerDimension) {
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<unitsLibrary>\n";
    for (int d = 0; d < dimensions; ++d) {
        xml += "  <dimension>\n    <index>" + QByteArray::number(d) + "</index>\n    <name>Quantity " +
               QByteArray::number(d) + "</name>\n    <default>true</default>\n    <enabled>true</enabled>\n"
               "    <units>\n";
        for (int u = 0; u < unitsPerDimension; ++u) {
            xml += "      <unit>\n        <index>" + QByteArray::number(u) + "</index>\n        <name>unit " +
                   QByteArray::number(d) + "." + QByteArray::number(u) + "</name>\n        <abbreviation>u" +
                   QByteArray::number(d) + "_" + QByteArray::number(u) + "</abbreviation>\n        <c0>" +
                   QByteArray::number(u == 0 ? 0.0 : 0.125 * u, 'g', 17) + "</c0>\n        <c1>" +
                   QByteArray::number(u == 0 ? 1.0 : 1.0 + u / 7.0, 'g', 17) +
                   "</c1>\n        <default>true</default>\n        <enabled>true</enabled>\n      </unit>\n";
        }
        xml += "    </units>\n  </dimension>\n";
    }
    return xml + "</unitsLibrary>\n";
}

struct Large {
    QTemporaryDir dir;
    QString file;
    qint64 bytes = 0;
    Large() {
        file = dir.filePath("Units.xml");
        QFile f(file);
        const QByteArray xml = LargeLibrary(120, 160);
        bytes = xml.size();
        if (!f.open(QIODevice::WriteOnly) || f.write(xml) != xml.size()) qFatal("could not write %s", qPrintable(file));
    }
    static Large& Get() {
        static Large large;
        return large;
    }
};

void Open(benchmark::State& state, const QString& file) {
    tarvik::data::TUnits units;
    for (auto _ : state) {
        if (!tarvik::data::LoadUnits(units, file, {}, {}, false, {})) {
            state.SkipWithError("the library did not open");
            break;
        }
        benchmark::DoNotOptimize(units.Dimension(0).Name);
    }
    state.counters["bytes"] = double(QFile(file).size());
}

void BM_OpenShippedLibrary(benchmark::State& state) {
    Open(state, tarvik::test::BinDir() + "/data/Units.xml");
}
BENCHMARK(BM_OpenShippedLibrary)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_OpenLargeLibrary(benchmark::State& state) {
    Open(state, Large::Get().file);
}
BENCHMARK(BM_OpenLargeLibrary)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// What the person waits for: the library read and merged, then shown on the page with its first dimension.
void BM_UnitsPageOpensLargeLibrary(benchmark::State& state) {
    const QString file = Large::Get().file;
    tarvik::gui::TGuiOperator op;
    tarvik::gui::TUnitsPage page(op);
    page.resize(1000, 700);
    page.show();
    QApplication::processEvents();
    for (auto _ : state) {
        tarvik::data::TUnits units;
        if (!tarvik::data::LoadUnits(units, file, {}, {}, false, {})) {
            state.SkipWithError("the library did not open");
            break;
        }
        page.SetLibrary(units, {}, {});
        page.ShowDimension(0);
        QApplication::processEvents();
        benchmark::DoNotOptimize(page.Grid()->rowCount());
    }
    state.counters["bytes"] = double(Large::Get().bytes);
}
BENCHMARK(BM_UnitsPageOpensLargeLibrary)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return RunBenchmarks<QApplication>(argc, argv, true);
}
