// Header reads (0xC2, 81-byte reply) against the simulated logger on a pseudo-terminal.
#include "BenchSim.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

using namespace tarvik;

namespace {

void RunHeaderReads(benchmark::State& state, const QStringList& simArgs, int baud) {
    bench::BenchSim sim(QStringList{"--model", "gen1", "--pty", "--ready-star-interval", "0"} + simArgs);
    link::TLoggerHWInterface* linkPtr = sim.Open(state, 1, baud, 64);
    if (!linkPtr) return;
    link::TLoggerHWInterface& link = *linkPtr;
    const QByteArray cmd = QByteArray::fromHex("C2C2");
    int failures = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        QByteArray in;
        if (link.Talk(cmd, in, 81, true, true) != link::crOK) ++failures;
    }
    state.counters["exchanges_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                           benchmark::Counter::kIsRate);
    state.counters["failures"] = failures;
    if (baud > 0 && simArgs.contains("--baud")) {
        // Line time of the bytes exchanged: 2 command bytes and 81 reply bytes of 11 bits each.
        const double lineMs = 83.0 * 11.0 * 1000.0 / baud;
        const double perExchangeMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() /
            static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
        state.counters["line_time_ms"] = lineMs;
        state.counters["time_over_line_time"] = perExchangeMs / lineMs;
    }
}

void BM_HeaderRead_Unpaced(benchmark::State& state) { RunHeaderReads(state, {}, 115200); }
void BM_HeaderRead_115200(benchmark::State& state) { RunHeaderReads(state, {"--baud", "115200"}, 115200); }

}  // namespace

BENCHMARK(BM_HeaderRead_Unpaced)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_HeaderRead_115200)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
