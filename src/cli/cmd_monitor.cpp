// monitor: live readings of the connected logger, one line of engineering values per cycle.
#include "CliWorkflow.h"
#include "Command.h"
#include "LinkSession.h"

#include "link/ResultCodes.h"
#include "workflows/Monitoring.h"

#include <QFileInfo>
#include <QThread>

#include <chrono>

namespace tarvik::cli {
namespace {

// Shows live logger readings. Options are checked, the link is opened through CliLinkWorkflow, and
// a TMonitorSession is started with a watchdog widened by the interval. A loop on a steady-clock
// schedule then calls Cycle and prints one line for each complete set of readings. The heading is
// built once, from the first such set: each active channel is labelled by Column with its trimmed
// name, or "Channel N" when the name is blank, plus its units in parentheses. The loop ends on
// Ctrl-C, after --count lines or when a cycle reports Stopped; a tripped watchdog ends it with
// kExitComm.
QString Column(const workflows::TChannelReading& c) {
    QString name = c.Name.trimmed().isEmpty() ? "Channel " + QString::number(c.Channel) : c.Name.trimmed();
    if (!c.Units.isEmpty())
        name += " (" + c.Units + ")";
    return name;
}

int RunMonitor(CliContext& ctx) {
    // Each Take call removes what it recognises from ctx.args, so anything still there afterwards
    // is a stray argument and gets the usage error.
    const auto countText = TakeOption(ctx.args, "count");
    const auto intervalText = TakeOption(ctx.args, "interval");
    const auto file = TakeOption(ctx.args, "file");
    const bool csv = TakeFlag(ctx.args, "csv");
    if (!ctx.args.isEmpty())
        return UsageError(ctx, "usage: monitor [--count N] [--interval S] [--csv] [--file FILE.prn]");
    int count = 0;
    double interval = 1.0;
    bool ok = true;
    if (countText) {
        count = countText->toInt(&ok);
        if (!ok || count < 1)
            return UsageError(ctx, "--count takes a whole number from 1");
    }
    if (intervalText) {
        interval = intervalText->toDouble(&ok);
        if (!ok || interval < 0.1 || interval > 86400)
            return UsageError(ctx, "--interval takes seconds from 0.1 to 86400");
    }

    CliLinkWorkflow run(ctx);
    if (const int rc = run.Open(); rc != kExitOk)
        return rc;
    auto& w = run.Context();
    if (file)
        w.State.CurrentSiteDownload->Files.Mon.Name = QFileInfo(*file).absoluteFilePath();

    workflows::TMonitorSession::Options options;
    // The watchdog counts from the last good cycle, so a slow cadence widens it.
    options.WatchdogMs = 10000 + static_cast<int>(interval * 1000);
    workflows::TMonitorSession monitor(w, options);
    // A failed cycle is reported with the name of the link's last result code and flushed at once;
    // the loop carries on with the next cycle.
    monitor.OnCycleFailed = [&](const QString& why) {
        ctx.err << "tarvik-cli: " << why.trimmed() << " (" << link::ResultCodeName(w.LastResult) << ")\n";
        ctx.err.flush();
    };
    if (!monitor.Start())
        return run.Failed("monitoring could not start");

    const QString sep = csv ? "," : "  ";
    bool headed = false;
    int lines = 0;
    auto print = [&](const workflows::TMonitorReadings& r) {
        if (!headed) {
            QStringList heading{"Time"};
            for (const auto& c : r.Channels)
                if (c.Active)
                    heading << Column(c);
            ctx.out << heading.join(sep) << "\n";
            headed = true;
        }
        QStringList values{r.At.toString("yyyy-MM-dd HH:mm:ss")};
        for (const auto& c : r.Channels)
            if (c.Active)
                values << c.Text;
        ctx.out << values.join(sep) << "\n";
        ctx.out.flush();
        // lines counts printed lines, not cycles, so --count N waits for N complete sets of
        // readings.
        ++lines;
    };
    // A multiplexed logger shows one bank a cycle; a line is printed once both banks were read.
    auto complete = [](const workflows::TMonitorReadings& r) { return r.Complete; };
    // Readings that are already complete when Start returns are printed before the loop and count
    // toward --count; with --count 1 the loop then never runs.
    if (complete(monitor.LastReadings()))
        print(monitor.LastReadings());

    const auto step = std::chrono::milliseconds(static_cast<int>(interval * 1000));
    auto next = std::chrono::steady_clock::now() + step;
    while ((count == 0 || lines < count) && !LinkSession::Interrupted()) {
        // The cadence of the live view, ended at once by Ctrl-C.
        while (std::chrono::steady_clock::now() < next && !LinkSession::Interrupted())
            QThread::msleep(20);
        if (LinkSession::Interrupted())
            break;
        next += step;
        const auto result = monitor.Cycle();
        if (result == workflows::TMonitorSession::TCycleResult::Readings && complete(monitor.LastReadings()))
            print(monitor.LastReadings());
        if (monitor.WatchdogCheck(std::chrono::steady_clock::now())) {
            ctx.err << "tarvik-cli: " << workflows::TMonitorSession::kWatchdogMessage << "\n";
            return kExitComm;
        }
        if (result == workflows::TMonitorSession::TCycleResult::Stopped)
            break;
        // When a cycle overran the next deadline, the schedule restarts from now. With a 1 s step,
        // a deadline at 2 s and a cycle ending at 4 s, the next cycle runs at once and later ones
        // every second, with no burst of catch-up cycles.
        if (std::chrono::steady_clock::now() > next)
            next = std::chrono::steady_clock::now();
    }
    // Reached when the count is met, Ctrl-C is pressed or the session stopped; each of these ends
    // with kExitOk.
    monitor.Stop();
    return kExitOk;
}

} // namespace

TARVIK_CLI_COMMAND(
    "monitor", "live readings of the logger in engineering units",
    "tarvik-cli [--address ADDR] monitor [--count N] [--interval S] [--csv] [--file FILE.prn]\n\n"
    "Every S seconds (default 1) the logger takes fresh readings and one line of engineering\n"
    "values is printed (the heading names each active channel's sensor and units). A\n"
    "multiplexed logger prints a line once both banks were read. --count stops after N lines,\n"
    "otherwise Ctrl-C ends monitoring cleanly. --csv separates the values with commas. --file\n"
    "keeps the monitor file (PRN layout) up to date. A cycle that fails is reported and the\n"
    "next one runs; a logger silent for over 11.2 s ends monitoring (exit code 3).",
    RunMonitor);

} // namespace tarvik::cli
