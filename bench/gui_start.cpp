// The desktop application as a person starts it: from the process start to the main window's first paint,
// off-screen, with a fresh configuration (projects.ini made on the way); and started on the demo's site file
// (a ten-day ground-temperature download), to its chart's first paint.
#include "BenchMain.h"
#include "support/TestPaths.h"
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {

// Each iteration starts the built tarvik binary and times it in real time until its standard
// output contains "first paint". The temporary home and its config folder are made once and shared
// by all ten iterations, so whatever the first start writes there is already present for the later
// ones.
void BM_GuiStartToFirstPaint(benchmark::State& state) {
    QTemporaryDir home;
    // Both folders exist before the first start, so the application finds them already in place
    // rather than having to create them.
    QDir().mkpath(home.path() + "/config");
    QDir().mkpath(home.path() + "/Documents/hollinde");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Qt's offscreen platform lets the window be created and painted with no display attached.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.path() + "/.config");
    env.insert("TARVIK_CONFIG_DIR", home.path() + "/config");
    // The loop below waits for the text "first paint" in the child's standard output.
    env.insert("TARVIK_REPORT_FIRST_PAINT", "1");
    for (auto _ : state) {
        QProcess tarvik;
        tarvik.setProcessEnvironment(env);
        tarvik.start(tarvik::test::BinDir() + "/tarvik", {});
        // Output is collected across reads because the marker may arrive split over several
        // chunks. The loop stops when the marker appears, or when a wait of 10 s brings nothing
        // because the process is silent or has exited.
        QByteArray out;
        while (!out.contains("first paint") && tarvik.waitForReadyRead(10000)) out += tarvik.readAllStandardOutput();
        // A start that never reports the paint marks the benchmark as failed. The loop is left, so
        // no further iterations run.
        if (!out.contains("first paint")) {
            state.SkipWithError("tarvik did not paint");
            break;
        }
        // Waiting for the process to end is kept out of the timed span. If it has not exited
        // within 10 s, the QProcess going out of scope at the end of the iteration kills it.
        state.PauseTiming();
        tarvik.waitForFinished(10000);
        state.ResumeTiming();
    }
}
// Real time is needed because the measured work happens in a child process, which this process's
// CPU time would not include.
BENCHMARK(BM_GuiStartToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// The demo's VD logger downloaded once with tarvik-cli into a project of its own; the site file written.
QString DemoSiteFile(const QString& folder, QString* why) {
    // Starts the simulator on a pseudo-terminal and waits for its first line, which should read
    // "PTY " followed by the device path.
    const QString bin = tarvik::test::BinDir();
    QProcess sim;
    sim.start(bin + "/tarvik-sim", {"--model", "vd", "--sectors", "3", "--memory-size", "8192", "--records", "960",
                                    "--channels", "1-8", "--format", bin + "/data/Samples/groundTempVD.sff",
                                    "--store-format", "--logger-number", "12", "--description", "NORTH BANK", "--pty"});
    // The empty body only waits: the loop ends once a whole line is ready, or when 10 s pass with
    // no data.
    while (!sim.canReadLine() && sim.waitForReadyRead(10000)) {
    }
    const QString line = QString::fromUtf8(sim.readLine()).trimmed();
    // Any other first line, or no line at all, sets the reason and returns an empty string, which
    // the caller treats as failure.
    if (!line.startsWith("PTY ")) {
        *why = "the simulator did not start";
        return {};
    }
    const QString project = folder + "/Demo";
    QDir().mkpath(project);
    // Opening for writing and closing at once leaves an empty Demo.ini in the new project folder.
    QFile ini(project + "/Demo.ini");
    ini.open(QIODevice::WriteOnly);
    ini.close();
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The command line uses the same config folder that the benchmark later gives the GUI, since
    // folder is the temporary home.
    env.insert("TARVIK_CONFIG_DIR", folder + "/config");
    cli.setProcessEnvironment(env);
    // mid(4) drops the "PTY " prefix, so a line like "PTY /dev/pts/5" passes "/dev/pts/5" as the
    // address.
    cli.start(bin + "/tarvik-cli", {"--project", project, "--generation", "2", "--address", line.mid(4), "download"});
    // The exit status is not checked here; success is judged only by whether a site file can be
    // found below.
    cli.waitForFinished(120000);
    sim.kill();
    sim.waitForFinished();
    // The first line of the command's output that ends in ".lsf", trimmed, is taken as the site
    // file's path.
    for (const QString& f : QString::fromUtf8(cli.readAllStandardOutput()).split('\n'))
        if (f.trimmed().endsWith(".lsf")) return f.trimmed();
    // If no output line names a file, the first .lsf file found in the project's SITE folder is
    // used instead.
    const QStringList sites = QDir(project + "/SITE").entryList({"*.lsf"}, QDir::Files);
    if (!sites.isEmpty()) return project + "/SITE/" + sites.first();
    *why = "the demo download wrote no site file: " + QString::fromUtf8(cli.readAllStandardError());
    return {};
}

// The site file is made once, outside the timed loop. Each iteration then starts tarvik with that
// file as its only argument and times it until "chart painted" appears on its output.
void BM_GuiOpenDemoSiteToChartPaint(benchmark::State& state) {
    QTemporaryDir home;
    QDir().mkpath(home.path() + "/config");
    QDir().mkpath(home.path() + "/Documents/hollinde");
    QString why;
    const QString site = DemoSiteFile(home.path(), &why);
    if (site.isEmpty()) {
        state.SkipWithError(why.toStdString().c_str());
        return;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.path() + "/.config");
    env.insert("TARVIK_CONFIG_DIR", home.path() + "/config");
    env.insert("TARVIK_REPORT_CHART_PAINT", "1");
    for (auto _ : state) {
        QProcess tarvik;
        tarvik.setProcessEnvironment(env);
        tarvik.start(tarvik::test::BinDir() + "/tarvik", {site});
        QByteArray out;
        while (!out.contains("chart painted") && tarvik.waitForReadyRead(10000)) out += tarvik.readAllStandardOutput();
        if (!out.contains("chart painted")) {
            state.SkipWithError("tarvik did not draw the site's chart");
            break;
        }
        state.PauseTiming();
        tarvik.waitForFinished(10000);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GuiOpenDemoSiteToChartPaint)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return RunBenchmarks<QCoreApplication>(argc, argv);
}
