// wake-radio: wakes the MaxStream radio modem on the direct port so that the logger behind it answers.
#include "CliWorkflow.h"
#include "Command.h"
#include "LinkSession.h"

#include "workflows/CellModemWorkflows.h"

namespace tarvik::cli {
namespace {

int RunWakeRadio(CliContext& ctx) {
    if (!ctx.args.isEmpty())
        return UsageError(ctx, "usage: wake-radio");
    CliLinkWorkflow run(ctx);
    if (const int rc = run.Open(); rc != kExitOk)
        return rc;
    // The radio's errors and the closing advice are reported by the same call the window makes.
    if (!workflows::WakeWirelessModem(run.Context()))
        return run.Interrupted() ? kExitCancelled : kExitComm;
    ctx.out << "The wireless modem is awake.\n";
    return kExitOk;
}

} // namespace

TARVIK_CLI_COMMAND(
    "wake-radio", "wake the MaxStream radio modem on the direct port",
    "tarvik-cli --address COMn|/dev/DEVICE wake-radio\n\n"
    "Sends the radio's command-mode sequence, then ATFH and ATCN (about four seconds of guard\n"
    "times); a logger that answers at once is reachable already. Exit 3 when neither the radio nor\n"
    "the logger answers within 20 seconds.",
    RunWakeRadio);

} // namespace tarvik::cli
