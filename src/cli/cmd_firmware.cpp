// firmware: a new firmware image into a second-generation logger through its bootloader and a programming
// tool.
#include "CliWorkflow.h"
#include "Command.h"
#include "LinkSession.h"

#include "workflows/Firmware.h"

#include <QFileInfo>

namespace tarvik::cli {
namespace {

// Exactly one argument must remain, and it may not start with "--", so a misspelled option is not
// taken for the image file.
int RunFirmware(CliContext& ctx) {
    const auto programmer = TakeOption(ctx.args, "programmer");
    if (ctx.args.size() != 1 || ctx.args[0].startsWith("--"))
        return UsageError(ctx, "usage: firmware FILE.s19 [--programmer PATH]");
    const QString image = QFileInfo(ctx.args[0]).absoluteFilePath();
    CliLinkWorkflow run(ctx);
    if (const int rc = run.Open(); rc != kExitOk)
        return rc;
    workflows::TFirmwareUpdate update;
    update.AddressBarText = ctx.global.address;
    // Port and connect hooks are set only when the session has an owner. The lambdas keep the raw
    // owner pointer, which lives as long as run.
    if (auto* owner = run.Session().Owner()) {
        update.Port = owner->DirectDevice();
        update.Connect = [owner] { return owner->ConnectIfNeeded(); };
        update.Disconnect = [owner] { owner->DisconnectIfNeeded(); };
    }
    update.ImagePath = image;
    update.ProgrammerPath = workflows::FirmwareProgrammerPath(programmer.value_or(QString()));
    // Success means only that the workflow completed. The printed line says that configuration,
    // notepad and sensors were restored.
    const auto result = workflows::WriteFirmware(run.Context(), update, true);
    if (result.Completed) {
        ctx.out << "Firmware updated from " << image << "; configuration, notepad and sensors restored.\n";
        return kExitOk;
    }
    auto& w = run.Context();
    // A crOK link result with a failure text means the workflow itself stopped rather than the
    // link. Any other failure goes through run.Failed with the link's result.
    if (w.LastResult == link::crOK && !w.LastFailure.isEmpty()) {
        ctx.err << "tarvik-cli: the firmware update failed: " << w.LastFailure << "\n";
        // Refused before the bootloader was started: nothing was changed in the logger.
        return result.BootloaderAttempts == 0 ? kExitBadInput : kExitComm;
    }
    return run.Failed("the firmware update failed");
}

} // namespace

TARVIK_CLI_COMMAND(
    "firmware", "write a firmware image (.s19) into a second-generation logger",
    "tarvik-cli --address COMn|/dev/DEVICE [--yes] firmware FILE.s19 [--programmer PATH]\n\n"
    "Asks first (--yes answers yes). Reads the logger's configuration, notepad and sensor format, starts "
    "its\n"
    "bootloader (up to four update commands until it answers '*'), releases the port and runs the "
    "programming\n"
    "tool as PATH DEVICE! 115200 FILE.s19 (no shell is involved), then writes the configuration, notepad "
    "and\n"
    "sensors back and restarts the logger, also when the tool reported an error. The tool is --programmer,\n"
    "else Programmer in [Firmware] of firmware.ini in the configuration folder, else Firmware/programmer in\n"
    "the data folder. Needs a direct connection. The tool's output is printed on standard error.\n"
    "Exit 4 when the update is refused before the bootloader starts (no image, no tool, no direct\n"
    "connection, a first-generation logger): nothing in the logger changes. Exit 3 when the logger or the\n"
    "tool failed.",
    RunFirmware);

} // namespace tarvik::cli
