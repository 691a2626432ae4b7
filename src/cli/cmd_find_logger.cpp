// Looks for a first-generation logger on the serial ports.
#include "CliWorkflow.h"
#include "Command.h"

#include "link/PortSearch.h"
#include "workflows/FindLogger.h"

namespace tarvik::cli {

namespace {

// --port may be repeated, and every value is collected. The other arguments are checked before the
// workflow is prepared.
int RunFindLogger(CliContext& ctx) {
    const bool deep = TakeFlag(ctx.args, "deep");
    const QStringList ports = TakeOptionAll(ctx.args, "port");
    const auto timeout = TakeOption(ctx.args, "timeout");
    if (!ctx.args.isEmpty())
        return UsageError(ctx, "unexpected argument " + ctx.args.first());
    int timeoutMs = 0;
    if (timeout) {
        bool ok = false;
        // The timeout must parse as a positive whole number of milliseconds.
        timeoutMs = timeout->toInt(&ok);
        if (!ok || timeoutMs <= 0)
            return UsageError(ctx, "--timeout must be a positive number of milliseconds");
    }
    CliLinkWorkflow run(ctx);
    // Opened with prepareOnly set, for the session's reporter and project settings that the search
    // uses.
    if (const int rc = run.Open(/*prepareOnly=*/true); rc != kExitOk)
        return rc;
    auto& reporter = run.Session().Reporter();
    // Given ports replace the port list the reporter searches. Without --port, the list is left as
    // it was.
    if (!ports.isEmpty())
        reporter.PortList = [ports] { return ports; };
    // --timeout wins. Otherwise the project's direct time-out in seconds is used, raised to at
    // least 1. For example, 0 → 1000 ms and 5 → 5000 ms.
    reporter.SearchTimeOutMs =
        timeoutMs > 0 ? timeoutMs : std::max(1, run.Session().Project().ComSettings.Direct.TimeOut) * 1000;
    // The port found is printed; nothing here stays connected to it.
    reporter.SelectComPort = [](const QString&) {};
    // Progress text goes to standard error, so standard output carries only the port found.
    ctx.err << (deep ? "Deep search for logger" : "Quick search for logger") << "\n";
    ctx.err.flush();
    const auto found = workflows::FindDataLogger(run.Context(),
                                                 deep ? workflows::TLoggerSearch::Deep
                                                      : workflows::TLoggerSearch::Quick,
                                                 ports.isEmpty() ? workflows::AllPossibleComPorts() : QStringList{});
    if (found.Found()) {
        ctx.out << found.Port << "\n";
        return kExitOk;
    }
    // A search that was cancelled exits with kExitCancelled. Every other miss exits with
    // kExitComm.
    return found.Result == link::cpCancelled ? kExitCancelled : kExitComm;
}

} // namespace

TARVIK_CLI_COMMAND("find-logger", "look for a first-generation logger on the serial ports",
                   "tarvik-cli find-logger [--deep] [--port DEVICE ...] [--timeout MS]\n"
                   "Opens every serial port at once with RTS raised and waits for a logger's '*'.\n"
                   "Without --port: the ports of this machine (--deep, or yes to the deep search the quick one\n"
                   "offers when it finds nothing: COM1 to COM256 through ports.ini). --port takes \"COMn\" names\n"
                   "or device paths. Prints the port found (\"COMn\" or the device), or exits 3 when the search\n"
                   "times out (the project's direct time-out unless --timeout is given), 5 after Ctrl-C.",
                   RunFindLogger);

} // namespace tarvik::cli
