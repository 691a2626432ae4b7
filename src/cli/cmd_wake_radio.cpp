// wake-radio: wakes the MaxStream radio modem on the direct port so that the logger behind it answers.
#include "Command.h"
#include "LinkSession.h"

#include "link/CellModem.h"

namespace tarvik::cli {
namespace {

int RunWakeRadio(CliContext& ctx) {
    if (!ctx.args.isEmpty())
        return UsageError(ctx, "usage: wake-radio");
    LinkSession session;
    if (const int rc = session.Open(ctx); rc != kExitOk)
        return rc;
    QString error;
    const bool ok = link::WakeMaxstream(session.Link(), error);
    if (!error.isEmpty())
        ctx.err << "tarvik-cli: " << error << "\n";
    if (!ok) {
        if (LinkSession::Interrupted())
            return kExitCancelled;
        ctx.err
            << "tarvik-cli: There was a problem trying to wake the wireless modem.  Please ensure that your "
               "wireless modem is plugged in and turned on and then try again.\n";
        return kExitComm;
    }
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
