// run: a command file's queue to its end, or handed to the program that listens for it.
#include "CliAutomation.h"
#include "Command.h"

#include "automation/ShellMacros.h"
#include "automation/SingleInstance.h"

#include <QFileInfo>

namespace tarvik::cli {
namespace {

// Checks the run options and the optional .cll file, then tries to hand the file to a program
// already listening on the branded single-instance channel. Only when no listener exists, or with
// no file, does it run the queue in this process. The local path prepares a CliAutomation and
// resolves the job count. With --listen it starts listening, so macro requests handed over later
// pass through a TMacroReceiver to ExecuteMacros. It then loads the file into the automation and
// runs the queue at the tick interval; the exit code comes from the run.
int Run(CliContext& ctx) {
    // Works on a copy, so the Take helpers remove options without changing ctx.args.
    QStringList args = ctx.args;
    const bool listen = TakeFlag(args, "listen");
    const auto jobsText = TakeOption(args, "jobs");
    // An empty result means --tick-ms was rejected; TakeTickMs reports the reason itself.
    const auto tick = TakeTickMs(ctx, args);
    if (!tick)
        return kExitUsage;
    // Accepts exactly one file, or none when --listen is given. A leftover argument starting with
    // -- is an unknown option, not a file name.
    if (args.size() > 1 || (args.isEmpty() && !listen) || (!args.isEmpty() && args[0].startsWith("--")))
        return UsageError(ctx, "usage: run [--listen] [--tick-ms N] [--jobs N] [FILE.cll]");
    QString file;
    if (!args.isEmpty()) {
        // The path is made absolute so the path handed to another program does not depend on this
        // process's working directory.
        file = QFileInfo(args[0]).absoluteFilePath();
        // The suffix comparison ignores case, so FILE.CLL is accepted.
        if (QFileInfo(file).suffix().compare("cll", Qt::CaseInsensitive) != 0)
            return UsageError(ctx, args[0] + " is not a command file (.cll)");
        if (!QFileInfo(file).isFile()) {
            ctx.err << "tarvik-cli: " << file << ": no such file\n";
            return kExitBadInput;
        }
    }

    automation::TSingleInstanceChannel channel(
        automation::TSingleInstanceChannel::BrandChannelName("Tarvik"));
    // A handover is tried whenever a file is given, even with --listen. If it is delivered, this
    // process ends without listening or running anything.
    if (!file.isEmpty()) {
        QString why;
        switch (channel.HandOver(automation::OpenMacro(file), &why)) {
        case automation::TSingleInstanceChannel::THandOver::Delivered:
            ctx.out << "handed " << file << " to the running program\n";
            return kExitOk;
        // A listener exists but did not confirm; the file is not run locally and the exit code is
        // kExitComm.
        case automation::TSingleInstanceChannel::THandOver::NotConfirmed:
            ctx.err << "tarvik-cli: " << why << "\n";
            return kExitComm;
        case automation::TSingleInstanceChannel::THandOver::NoListener:
            // No listener exists, so execution continues below and the file runs here.
            break;
        }
    }

    CliAutomation run(ctx);
    if (!run.Prepare())
        return kExitBadInput;
    // An empty result means the --jobs value was rejected.
    const auto jobs = run.Jobs(jobsText);
    if (!jobs)
        return kExitUsage;
    auto& automation = run.Automation();
    automation::TMacroReceiver receiver;
    if (listen) {
        QString why;
        if (!channel.Listen(&why)) {
            ctx.err << "tarvik-cli: " << why << "\n";
            return kExitUsage;
        }
        // The lambdas capture channel, receiver and automation by reference. That is valid only
        // because RunQueue, which delivers the requests, runs before Run returns.
        channel.OnMacros = [&](const QStringList& request) { receiver.Receive(request); };
        receiver.AttachExecuteMacrohandler(
            [&](const QStringList& macros) { automation.ExecuteMacros(macros); });
        // Flushed at once so the listening notice appears before the queue starts.
        ctx.err << "tarvik-cli: listening on " << channel.ServerName() << "\n";
        ctx.err.flush();
    }
    // The file is loaded after listening starts, so requests handed over meanwhile are not lost to
    // an unready channel.
    if (!file.isEmpty() && !automation.LoadHollindeFile(file, {})) {
        ctx.err << "tarvik-cli: " << file << " could not be read\n";
        return kExitBadInput;
    }
    // With listen true, the queue keeps waiting for more command files after it empties, as
    // described in the usage text.
    run.RunQueue(*tick, listen, *jobs);
    return run.ExitCode();
}

} // namespace

TARVIK_CLI_DRAWING_COMMAND(
    "run", "a command file (.cll): its commands one per tick, unattended when it scans",
    "tarvik-cli [--project DIR] [--address ADDR] [--yes] run [--listen] [--tick-ms N] [--jobs N] [FILE.cll]\n\n"
    "Queues the lines of FILE.cll and executes one every 3 seconds (--tick-ms N: every N ms) until the\n"
    "queue is empty. Commands (the word is matched without regard to case):\n"
    "  PROJECT name                      activate the project of projects.ini named so\n"
    "  SET address speed                 the address and the first-generation direct speed\n"
    "  GEN n                             logger generation 1 or 2\n"
    "  DOWNLOAD address speed [GEN2]     the site download into the active project\n"
    "  SCANSITE project scanner site retries stamp address sitefile csv prn prnnow imagetype width\n"
    "           height image enabled channels days client script start readings complete noconnection\n"
    "           error [modem|\"modem name\"] [top left]\n"
    "                                    an unattended scan (see `help scan`)\n"
    "A line that is not a command, lacks an argument, names a project that does not exist or an address\n"
    "that cannot be parsed is reported and skipped; the rest run. Every file written is printed.\n"
    "Exit 0 only when every command succeeded; 3 when one failed while it ran; 4 when a line could not\n"
    "run; 5 after Ctrl-C.\n\n"
    "--jobs N (default: Jobs= in section [Automation] of the project's settings, else 1) runs up to N\n"
    "DOWNLOAD and SCANSITE lines at once, each on its own link, starting from the project, address and\n"
    "generation the lines before it chose. Lines on one serial device, the modem or one network address\n"
    "wait for each other in file order. Each line's outcome, the exit status and each site's scanner-log\n"
    "lines, mail and script calls are those of a run one line at a time; Ctrl-C or SIGTERM cancels every\n"
    "running line and starts no more.\n\n"
    "When another program listens (the desktop program, or `run --listen`), the file is handed to it and\n"
    "this start ends at once. --listen keeps running after the queue is empty and queues the command files\n"
    "handed to it, until Ctrl-C or SIGTERM; after a scan it ends with the queue, as unattended mode does.",
    Run);

} // namespace tarvik::cli
