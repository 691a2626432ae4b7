// open: files opened by their kind, as the desktop program opens them, without a window.
#include "CliAutomation.h"
#include "Command.h"

#include <QFileInfo>

namespace tarvik::cli {
namespace {

// Opens each named file as the desktop program would, then runs the queued work. --tick-ms is
// taken from a copy of the arguments, every remaining argument is a file, and each one is loaded
// by its absolute path.
int Run(CliContext& ctx) {
    QStringList args = ctx.args;
    const auto tick = TakeTickMs(ctx, args);
    // An empty result ends with kExitUsage and prints no message of its own here.
    if (!tick)
        return kExitUsage;
    if (args.isEmpty())
        return UsageError(ctx, "usage: open [--tick-ms N] FILE...");
    CliAutomation run(ctx);
    if (!run.Prepare())
        return kExitBadInput;
    auto& automation = run.Automation();
    int rc = kExitOk;
    for (const QString& arg : args) {
        const QString file = QFileInfo(arg).absoluteFilePath();
        // A file that fails to load marks the exit as bad input, but the remaining files are still
        // loaded and the queue still runs.
        if (!automation.LoadHollindeFile(file, {})) {
            ctx.err << "tarvik-cli: " << file
                    << (QFileInfo(file).isFile() ? " could not be opened\n" : ": no such file\n");
            rc = kExitBadInput;
        }
    }
    run.RunQueue(*tick, false);
    // The queue's exit code counts only when every file loaded; an earlier bad-input code is kept.
    if (rc == kExitOk)
        rc = run.ExitCode();
    // Declined opens turn an otherwise successful run into kExitCancelled.
    if (rc == kExitOk && automation.OpensDeclined > 0)
        rc = kExitCancelled;
    return rc;
}

} // namespace

TARVIK_CLI_DRAWING_COMMAND(
    "open", "files by their kind: raw and CMT processed, site files extracted, packages unpacked, .cll run",
    "tarvik-cli [--project DIR] [--yes] open [--tick-ms N] FILE...\n\n"
    "Opens each file as the desktop program does, without a window:\n"
    "  .raw .cmt   processed into TXT/<name>.prn and its MIN, MAX, AVG, CSV and TBZ companions in the\n"
    "              project (with \"Warn About PRN File Name Conflicts\" an existing PRN is replaced only\n"
    "              when confirmed: on a terminal, or with --yes)\n"
    "  .lsf        the site file's files written into the project's folders\n"
    "  .ppf        the packed project unpacked into <documents>/1log/<name up to the first dot> and\n"
    "              added to the project list (refused when that folder already holds files)\n"
    "  .cll        the command file run to its end (see `help run`)\n"
    "  .sff .fmt   the sensor format the raw files opened after it are processed with\n"
    "Data, chart, sensor and DAT files are only shown by the desktop program; here they are read and\n"
    "nothing else happens. Prints every file written. Exit 4 when a file is missing or could\n"
    "not be opened, 5 when a step was declined, else as run.",
    Run);

} // namespace tarvik::cli
