// The window while monitoring runs, off-screen against tarvik-sim on a pty: how long a click posted to the
// window waits before the window takes it (each iteration one click; the logger is read once a second on the
// link thread meanwhile). The target is 50 ms.
#include "Application.h"
#include "support/TestPaths.h"
#include "LinkThread.h"
#include "MainWindow.h"
#include "MonitorPage.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <memory>

namespace {

// The condition is checked before each pass, and events are processed for up to 5 ms per pass. A
// condition that is already true returns at once without processing any events.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The filter only records that a press reached the watched object. Returning false lets the event
// continue to its target.
class TPressSeen : public QObject {
public:
    bool seen = false;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonPress) seen = true;
        return false;
    }
};

void BM_ClickWhileMonitoring(benchmark::State& state) {
    QTemporaryDir home;
    // These variables are set in this process, before the application object is created, because
    // TApplication runs inside this process.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    qputenv("TARVIK_CONFIG_DIR", (home.path() + "/config").toUtf8());
    QDir().mkpath(home.path() + "/config");
    QDir().mkpath(home.path() + "/Documents/hollinde");
    QProcess sim;
    sim.start(tarvik::test::BinDir() + "/tarvik-sim", {"--model", "gen1-mux", "--pty", "--records", "20"});
    while (!sim.canReadLine() && sim.waitForReadyRead(10000)) {
    }
    const QString line = QString::fromUtf8(sim.readLine()).trimmed();
    if (!line.startsWith("PTY ")) {
        state.SkipWithError("the simulator did not start");
        return;
    }
    auto app = std::make_unique<tarvik::gui::TApplication>(tarvik::test::BinDir() + "/tarvik", QStringList{});
    app->Start();
    // The window counts as ready once its startup steps include "command line". It gets up to 20 s
    // to reach that.
    if (!WaitFor([&] { return app->Steps().contains("command line"); }, 20000)) {
        state.SkipWithError("the window did not start");
        return;
    }
    auto* main = app->MainWindow();
    // The device path comes from the simulator's "PTY " line, as in the address bar a person would
    // fill in.
    main->AddressBar()->setEditText(line.mid(4));
    main->SelectPage("monitor");
    auto* page = main->MonitorPage();
    page->MonitorButton()->click();
    // Measuring starts only after at least two monitoring cycles, so monitoring is already under
    // way.
    if (!WaitFor([&] { return page->Cycles() >= 2; }, 30000)) {
        state.SkipWithError("monitoring did not start");
        return;
    }
    QLabel* target = main->ResultLabel();
    TPressSeen seen;
    target->installEventFilter(&seen);
    for (auto _ : state) {
        seen.seen = false;
        QElapsedTimer t;
        t.start();
        // The press and release are posted rather than sent, so they wait behind whatever the
        // event queue already holds. The time runs until the filter sees the press.
        const QPointF at(3, 3);
        QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonPress, at, target->mapToGlobal(at),
                                                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonRelease, at, target->mapToGlobal(at),
                                                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
        while (!seen.seen) QApplication::processEvents(QEventLoop::AllEvents, 5);
        state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
        // Spread over several monitoring cycles.
        state.PauseTiming();
        // A condition that is never true makes this spin the event loop for 37 ms while monitoring
        // continues. Over 200 iterations that is about 7.4 s, outside the measured time.
        WaitFor([] { return false; }, 37);
        state.ResumeTiming();
    }
    state.counters["cycles"] = page->Cycles();
    // A second click stops monitoring. The filter is then removed while the target still exists,
    // before the application object is reset.
    page->MonitorButton()->click();
    WaitFor([&] { return !page->Monitoring(); }, 20000);
    target->removeEventFilter(&seen);
    app.reset();
    sim.kill();
    sim.waitForFinished();
}
BENCHMARK(BM_ClickWhileMonitoring)->Unit(benchmark::kMillisecond)->Iterations(200)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    // Offscreen is set only when no platform has been chosen, so an explicit setting is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Qt uses the organization and application names for default settings locations.
    QApplication::setOrganizationName("tarvik");
    QApplication::setApplicationName("tarvik");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // The result is 0 whatever the benchmarks report.
    return 0;
}
