// A complete download of a full sector from the simulated logger at line-speed pacing.
// efficiency = data bytes / (elapsed seconds x baud / 11): the share of the line time spent on data.
#include "link/LinkSettings.h"
#include "link/LoggerHWInterface.h"
#include "link/LoggerHeader.h"
#include "platform/SerialPort.h"

#include <QCoreApplication>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <chrono>

using namespace tarvik;

namespace {

struct Sim {
    QProcess process;
    QString device;
    explicit Sim(const QStringList& args) {
        process.start(QStringLiteral(TARVIK_BIN_DIR) + "/tarvik-sim", args);
        process.waitForStarted();
        while (!process.canReadLine() && process.waitForReadyRead(10000)) {
        }
        const QString line = QString::fromUtf8(process.readLine()).trimmed();
        if (line.startsWith("PTY ")) device = line.mid(4);
    }
    ~Sim() {
        process.kill();
        process.waitForFinished();
    }
};

void Download(benchmark::State& state, int baud, int blockSize, int memorySize) {
    Sim sim({"--model", "vd", "--pty", "--baud", QString::number(baud), "--wrap", "--memory-size",
             QString::number(memorySize), "--seed", "5"});
    if (sim.device.isEmpty()) {
        state.SkipWithError("the simulator did not start");
        return;
    }
    platform::SerialPort port(sim.device, baud);
    QString why;
    if (port.Open(&why) != platform::PortOpenStatus::Ok) {
        state.SkipWithError(why.toStdString().c_str());
        return;
    }
    link::TLoggerHWInterface link;
    link.SetPort(&port);
    link.Initialize();
    link.SetGeneration(2);
    link::TLinkSettings s = link::DefaultLinkSettings(link::ConnectionKind::Direct, 2);
    s.BaudRate = baud;
    s.DownloadBlockSize = blockSize;
    link::ApplyLinkSettings(link, s);

    double dataBytes = 0, seconds = 0;
    for (auto _ : state) {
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
        dataBytes += d.MemStartPointer < d.MemStopPointer ? d.MemStopPointer - d.MemStartPointer
                                                          : d.MaxRAM - d.MemStartPointer + d.MemStopPointer - 160;
    }
    state.counters["data_bytes"] = dataBytes / static_cast<double>(state.iterations());
    state.counters["seconds"] = seconds / static_cast<double>(state.iterations());
    state.counters["efficiency"] = dataBytes / (seconds * baud / 11.0);
}

void BM_Download_115200_Block512(benchmark::State& state) { Download(state, 115200, 512, 65024); }
void BM_Download_9600_Block64(benchmark::State& state) { Download(state, 9600, 64, 16384); }

}  // namespace

BENCHMARK(BM_Download_115200_Block512)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Download_9600_Block64)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
