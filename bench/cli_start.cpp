// How quickly tarvik-cli starts: `help`, which does nothing but print, run as a process. A command that draws
// nothing starts as a core application without loading the drawing module; the figures are the whole
// process, start to exit, and its peak memory. Target: help in under 30 ms and 20 MB. For comparison, the
// start of a command that draws: `chart` without arguments loads the module and makes the widget
// application, then stops at its usage error.
#include "BenchProcess.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace tarvik;

namespace {

void CliRun(benchmark::State& state, const QStringList& args, int exitCode = 0) {
    QTemporaryDir config;
    setenv("TARVIK_CONFIG_DIR", config.path().toLocal8Bit().constData(), 1);
    double peak = 0;
    for (auto _ : state) {
        const auto run = bench::RunBuiltProgram("tarvik-cli", args);
        if (run.exitCode != exitCode) {
            state.SkipWithError("tarvik-cli failed");
            break;
        }
        state.SetIterationTime(run.seconds);
        peak = std::max(peak, run.peakMB);
    }
    state.counters["peak_MB"] = peak;
}

void BM_CliHelp(benchmark::State& state) {
    CliRun(state, {"help"});
}
BENCHMARK(BM_CliHelp)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_CliDrawingStart(benchmark::State& state) {
    CliRun(state, {"chart"}, 2);
}
BENCHMARK(BM_CliDrawingStart)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace

BENCHMARK_MAIN();
