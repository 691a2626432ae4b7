// Opening the shipped unit library (data/Units.xml, a few megabytes of XML) as the program does at start-up
// and for every project: the file read, parsed and merged into a cleared library.
#include "data/Units.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

namespace {

void BM_OpenShippedLibrary(benchmark::State& state) {
    const QString file = QStringLiteral(TARVIK_BIN_DIR) + "/data/Units.xml";
    tarvik::data::TUnits units;
    for (auto _ : state) {
        QString error;
        if (!tarvik::data::LoadUnits(units, file, {}, {}, false, {})) {
            state.SkipWithError("the library did not open");
            break;
        }
        benchmark::DoNotOptimize(units.Dimension(0).Name);
    }
}
BENCHMARK(BM_OpenShippedLibrary)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
