// A complete download of a full sector from the simulated logger at line-speed pacing.
// efficiency = data bytes / (elapsed seconds x baud / 11): the share of the line time spent on data.
#include "BenchMain.h"
#include "BenchSim.h"
#include "link/LoggerHeader.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>

using namespace tarvik;

namespace {

void Download(benchmark::State& state, int baud, int blockSize, int memorySize) {
    // The simulator runs at the benchmark's baud with the given memory size.
    bench::BenchSim sim({"--model", "vd", "--pty", "--baud", QString::number(baud), "--wrap", "--memory-size",
                         QString::number(memorySize), "--seed", "5"});
    // A null link means Open has already marked the benchmark as skipped.
    link::TLoggerHWInterface* linkPtr = sim.Open(state, 2, baud, blockSize);
    if (!linkPtr) return;
    link::TLoggerHWInterface& link = *linkPtr;

    double dataBytes = 0, seconds = 0;
    for (auto _ : state) {
        // The header read happens before t0, so only the download itself goes into seconds.
        link::TLoggerHeader header{};
        if (link.QKReadLoggerHeader(header) != link::crOK) {
            state.SkipWithError("header read failed");
            return;
        }
        QStringList raw;
        const auto t0 = std::chrono::steady_clock::now();
        const int32_t r = link.DownloadLogger(raw, header);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (r != link::crOK) {
            state.SkipWithError("download failed");
            return;
        }
        const auto d = link::QKDecodeLoggerHeader(header);
        // Without wrap the data is the span between the pointers, e.g. start 1000 and stop 5000
        // give 4000 bytes; with wrap it runs from start to the end of memory and on from the
        // beginning to stop.
        dataBytes += d.MemStartPointer < d.MemStopPointer ? d.MemStopPointer - d.MemStartPointer
                                                          : d.MaxRAM - d.MemStartPointer + d.MemStopPointer - 160;
    }
    state.counters["data_bytes"] = dataBytes / static_cast<double>(state.iterations());
    state.counters["seconds"] = seconds / static_cast<double>(state.iterations());
    // At 115200 baud the line carries 115200 / 11 ≈ 10 473 bytes a second, so 52 364 data bytes in
    // 10 seconds give 0.5.
    state.counters["efficiency"] = dataBytes / (seconds * baud / 11.0);
}

void BM_Download_115200_Block512(benchmark::State& state) { Download(state, 115200, 512, 65024); }
void BM_Download_9600_Block64(benchmark::State& state) { Download(state, 9600, 64, 16384); }

}  // namespace

BENCHMARK(BM_Download_115200_Block512)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Download_9600_Block64)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv) {
    return RunBenchmarks<QCoreApplication>(argc, argv);
}
