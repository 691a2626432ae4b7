// Header reads (0xC2, 81-byte reply) against the simulated logger on a pseudo-terminal.
#include "BenchMain.h"
#include "BenchSim.h"

#include <QCoreApplication>
#include <QFile>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace tarvik;

namespace {

// Each iteration sends C2 C2 through Talk and asks for an 81-byte reply. A result other than crOK
// is counted as a failure and does not stop the loop.
void RunHeaderReads(benchmark::State& state, const QStringList& simArgs, int baud) {
    bench::BenchSim sim(QStringList{"--model", "gen1", "--pty", "--ready-star-interval", "0"} + simArgs);
    link::TLoggerHWInterface* linkPtr = sim.Open(state, 1, baud, 64);
    // With no link, the function returns before the loop runs.
    if (!linkPtr) return;
    link::TLoggerHWInterface& link = *linkPtr;
    const QByteArray cmd = QByteArray::fromHex("C2C2");
    int failures = 0;
    // t0 is taken before the loop. The per-exchange figure below is the whole elapsed time divided
    // by the iteration count, with max(1, …) guarding against division by zero.
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        QByteArray in;
        if (link.Talk(cmd, in, 81, true, true) != link::crOK) ++failures;
    }
    // kIsRate divides the iteration count by the elapsed time, giving exchanges per second.
    state.counters["exchanges_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                           benchmark::Counter::kIsRate);
    state.counters["failures"] = failures;
    // The line-time figures are reported only for the paced run, where the simulator itself was
    // given --baud.
    if (baud > 0 && simArgs.contains("--baud")) {
        // Line time of the bytes exchanged: 2 command bytes and 81 reply bytes of 11 bits each.
        const double lineMs = 83.0 * 11.0 * 1000.0 / baud;
        const double perExchangeMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() /
            static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
        state.counters["line_time_ms"] = lineMs;
        // A value of 1.0 means each exchange took exactly the time the bytes need on the line.
        state.counters["time_over_line_time"] = perExchangeMs / lineMs;
    }
}

// The same exchange made with the bare system calls and nothing else: what this machine's pseudo-terminals and
// scheduler allow at this moment, to read the figure above against.
void BM_HeaderRead_BareCalls(benchmark::State& state) {
    bench::BenchSim sim(QStringList{"--model", "gen1", "--pty", "--ready-star-interval", "0"});
    // O_NOCTTY keeps the device from becoming this process's controlling terminal. O_NONBLOCK
    // makes reads return at once, so waiting is left to poll.
    const int fd = ::open(QFile::encodeName(sim.Device()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (sim.Device().isEmpty() || fd < 0) {
        state.SkipWithError("the simulator's terminal could not be opened");
        return;
    }
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
    char reply[4096];
    int failures = 0;
    for (auto _ : state) {
        ::tcflush(fd, TCIFLUSH);
        if (::write(fd, "\xC2\xC2", 2) != 2) ++failures;
        ssize_t got = 0;
        // Reading continues until at least 81 bytes have arrived. A poll that waits 1 s with no
        // data counts one failure and abandons this exchange.
        while (got < 81) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0) {
                ++failures;
                break;
            }
            const ssize_t n = ::read(fd, reply, sizeof reply);
            if (n > 0) got += n;
        }
    }
    ::close(fd);
    state.counters["exchanges_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                           benchmark::Counter::kIsRate);
    state.counters["failures"] = failures;
}

// The unpaced run gives no --baud to the simulator, so it reports no line-time counters.
void BM_HeaderRead_Unpaced(benchmark::State& state) { RunHeaderReads(state, {}, 115200); }
void BM_HeaderRead_115200(benchmark::State& state) { RunHeaderReads(state, {"--baud", "115200"}, 115200); }

}  // namespace

BENCHMARK(BM_HeaderRead_Unpaced)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_HeaderRead_BareCalls)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_HeaderRead_115200)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

int main(int argc, char** argv) {
    return RunBenchmarks<QCoreApplication>(argc, argv);
}
