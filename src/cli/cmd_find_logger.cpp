// Looks for a first-generation logger on the serial ports.
#include "CliProject.h"
#include "Command.h"

#include "link/PortSearch.h"
#include "platform/SerialPort.h"

#include <QThread>

namespace tarvik::cli {

namespace {

int RunFindLogger(CliContext& ctx) {
    const bool deep = TakeFlag(ctx.args, "deep");
    QStringList ports = TakeOptionAll(ctx.args, "port");
    const auto timeout = TakeOption(ctx.args, "timeout");
    if (!ctx.args.isEmpty()) return UsageError(ctx, "unexpected argument " + ctx.args.first());
    project::THollindeProject p;
    if (!LoadCliProject(ctx, &p)) return kExitBadInput;
    int timeoutMs = std::max(1, p.ComSettings.Direct.TimeOut) * 1000;
    if (timeout) {
        bool ok = false;
        timeoutMs = timeout->toInt(&ok);
        if (!ok || timeoutMs <= 0) return UsageError(ctx, "--timeout must be a positive number of milliseconds");
    }
    auto cells = std::make_shared<link::TSearchCells>();
    cells->TimeOutInms = timeoutMs;
    std::unique_ptr<link::TFindLoggerComNumber> search;
    if (!ports.isEmpty())
        search = std::make_unique<link::TFindLoggerComNumber>(cells, ports);
    else if (deep)
        search = link::TFindLoggerComNumber::CheckAllPossiblePorts(cells);
    else
        search = std::make_unique<link::TFindLoggerComNumber>(cells, platform::AvailableSerialPorts());
    ctx.err << (deep ? "Deep search for logger" : "Quick search for logger") << "\n";
    ctx.err.flush();
    search->Start();
    while (!cells->AllThreadsComplete.load()) QThread::msleep(20);
    const int result = cells->DataLoggerOn.load();
    if (result > 0) {
        ctx.out << search->FoundPortName() << "\n";
        return kExitOk;
    }
    ctx.err << "The search timed out.\n";
    return kExitComm;
}

}  // namespace

TARVIK_CLI_COMMAND("find-logger", "look for a first-generation logger on the serial ports",
                   "tarvik-cli find-logger [--deep] [--port DEVICE ...] [--timeout MS]\n"
                   "Opens every serial port at once with RTS raised and waits for a logger's '*'.\n"
                   "Without --port: the ports of this machine (--deep: COM1 to COM256 through ports.ini).\n"
                   "Prints the port found, or exits 3 when the search times out (the project's direct\n"
                   "time-out unless --timeout is given).",
                   RunFindLogger);

}  // namespace tarvik::cli
