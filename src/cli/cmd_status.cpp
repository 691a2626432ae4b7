// status: the logger status view (memory, fill time, batteries, clock, versions) as text or JSON.
#include "CliWorkflow.h"
#include "Command.h"
#include "LinkSession.h"

#include "workflows/LoggerOperations.h"
#include "workflows/LoggerStatus.h"

#include <QJsonDocument>

namespace tarvik::cli {
namespace {

// Removes --json from the arguments and rejects anything else.
int RunStatus(CliContext& ctx) {
    const bool json = TakeFlag(ctx.args, "json");
    if (!ctx.args.isEmpty())
        return UsageError(ctx, "usage: status [--json]");
    CliLinkWorkflow run(ctx);
    if (const int rc = run.Open(); rc != kExitOk)
        return rc;
    auto& w = run.Context();
    // The progress description is set only when the link reports progress.
    if (auto* p = w.Link.CommunicationProgress())
        p->SetActionDescription("Updating setup");
    workflows::TLoggerStatus status;
    // A failed read goes through run.Failed, which picks the exit code.
    if (!workflows::ReadLoggerStatus(w, 0, 100, status))
        return run.Failed("reading the logger status failed");
    // JSON mode prints only the JSON document: the messages are not copied to stderr.
    if (json) {
        ctx.out << QJsonDocument(workflows::ToJson(status)).toJson(QJsonDocument::Indented);
        return kExitOk;
    }
    // Messages go to stderr, so stdout holds just the clock page title and the items.
    for (const auto& m : status.Messages)
        ctx.err << "tarvik-cli: " << m.Text << "\n";
    ctx.out << "Clock page: " << status.ClockPageTitle << "\n";
    for (const auto& i : status.Items) {
        // Hidden items are skipped. A colour class is appended only when it differs from Default,
        // and a blink text only when present.
        if (!i.Visible)
            continue;
        ctx.out << i.Key << ": " << i.Text;
        if (i.Colour != workflows::TStatusColour::Default)
            ctx.out << " [" << workflows::ColourClassName(i.Colour) << "]";
        if (!i.BlinkText.isEmpty())
            ctx.out << " [" << i.BlinkText << "]";
        ctx.out << "\n";
    }
    return kExitOk;
}

} // namespace

// Registers the status command and its help text.
TARVIK_CLI_COMMAND(
    "status", "the logger status: memory, fill time, batteries, clock and versions",
    "tarvik-cli [--address ADDR] status [--json]\n\n"
    "Reads the logger's readings, clock and configuration and prints every item of the status\n"
    "view: its key, its text and, where it has one, its colour class (green, yellow, red) and\n"
    "blinking warning. --json prints the items with their gauges, the messages the view shows\n"
    "and the clock page's title (\"Clock**\" when the clocks differ by over 5 minutes).",
    RunStatus);

} // namespace tarvik::cli
