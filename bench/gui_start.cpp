// The desktop application as a person starts it: from the process start to the main window's first paint,
// off-screen, with a fresh configuration (projects.ini made on the way).
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {

void BM_GuiStartToFirstPaint(benchmark::State& state) {
    QTemporaryDir home;
    QDir().mkpath(home.path() + "/config");
    QDir().mkpath(home.path() + "/Documents/hollinde");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.path() + "/.config");
    env.insert("TARVIK_CONFIG_DIR", home.path() + "/config");
    env.insert("TARVIK_REPORT_FIRST_PAINT", "1");
    for (auto _ : state) {
        QProcess tarvik;
        tarvik.setProcessEnvironment(env);
        tarvik.start(QStringLiteral(TARVIK_BIN_DIR) + "/tarvik", {});
        QByteArray out;
        while (!out.contains("first paint") && tarvik.waitForReadyRead(10000)) out += tarvik.readAllStandardOutput();
        if (!out.contains("first paint")) {
            state.SkipWithError("tarvik did not paint");
            break;
        }
        state.PauseTiming();
        tarvik.waitForFinished(10000);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GuiStartToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
