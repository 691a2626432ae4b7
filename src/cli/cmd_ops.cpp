// The operator's one-shot logger changes: set-clock, restart, preset-strobe and aux, each followed by the
// configuration read-back.
#include "CliWorkflow.h"
#include "Command.h"
#include "LinkSession.h"

#include "workflows/LoggerOperations.h"

#include <QDateTime>

#include <array>

namespace tarvik::cli {
namespace {

// Runs one workflow on an open link; `what` names it in the failure message.
int RunOperation(CliContext& ctx, const QString& what,
                 const std::function<bool(workflows::TWorkflowContext&)>& operation) {
    // The operator commands here check their arguments before any link is opened, then pass one
    // workflow call to RunOperation. RunOperation opens the link through CliLinkWorkflow, returns
    // Open's exit code when that fails, and turns a false result into run.Failed with the given
    // text. Each lambda prints its read-back only after the workflow call succeeded, so a failed
    // step prints nothing on stdout. RunSetClockSequence is also used by `clock --set`, where
    // print chooses whether the clock read back is shown.
    CliLinkWorkflow run(ctx);
    if (const int rc = run.Open(); rc != kExitOk)
        return rc;
    if (!operation(run.Context()))
        return run.Failed(what);
    return kExitOk;
}

std::optional<QTime> ParseHourMinute(const QString& text) {
    const QTime t = QTime::fromString(text, "HH:mm");
    // The parse alone is not enough: exactly five characters are also required, so only a
    // two-digit hour and minute such as 07:45 pass.
    if (!t.isValid() || text.size() != 5)
        return std::nullopt;
    return t;
}

} // namespace

// Shared with `clock --set`: the set-clock sequence, then the clock as read back.
int RunSetClockSequence(CliContext& ctx, const QDateTime& target, std::optional<QTime> next, bool print) {
    return RunOperation(ctx, "setting the clock failed", [&](workflows::TWorkflowContext& w) {
        // An invalid target, as left by "now" or by no argument, means the computer's clock, read
        // when the lambda runs after the link is open.
        const QDateTime clock = target.isValid() ? target : QDateTime::currentDateTime();
        // With a next time, the clock and the next recording time are written in one sequence;
        // otherwise only the clock is written.
        if (next ? !workflows::SetLoggerClockWithNextRecording(w, clock, *next)
                 : !workflows::SetLoggerClock(w, clock))
            return false;
        if (!print)
            return true;
        // The status is fetched after the sequence, so the printed date, time and next recording
        // are the values as read back.
        const auto status = workflows::StatusOfSiteDownload(w);
        ctx.out << "Logger clock: " << status.Text("LoggerDate") << " " << status.Text("LoggerTime")
                << " (next recording " << status.Text("NextRecording") << ")\n";
        return true;
    });
}

namespace {

int RunSetClock(CliContext& ctx) {
    const auto nextText = TakeOption(ctx.args, "next");
    // --next is taken first. At most one positional argument, the time, may remain, and none means
    // now.
    if (ctx.args.size() > 1)
        return UsageError(ctx, "usage: set-clock [now|YYYY-MM-DDTHH:MM:SS] [--next HH:MM]");
    QDateTime target;
    if (!ctx.args.isEmpty() && ctx.args.first() != "now") {
        target = QDateTime::fromString(ctx.args.first(), Qt::ISODate);
        // 19 is the length of YYYY-MM-DDTHH:MM:SS, so a text carrying fractional seconds or a zone
        // suffix is refused even though ISODate parsing may accept it.
        if (!target.isValid() || ctx.args.first().size() != 19)
            return UsageError(ctx, "set-clock takes now or YYYY-MM-DDTHH:MM:SS, not " + ctx.args.first());
        if (target.date().year() < 1980 || target.date().year() > 2079)
            return UsageError(ctx, "the logger clock holds years 1980 to 2079 only");
    }
    std::optional<QTime> next;
    if (nextText) {
        next = ParseHourMinute(*nextText);
        if (!next)
            return UsageError(ctx, "--next takes HH:MM, not " + *nextText);
    }
    // With --next the logger's configuration is written back with a delayed start.
    return RunSetClockSequence(ctx, target, next, true);
}

int RunRestart(CliContext& ctx) {
    if (!ctx.args.isEmpty())
        return UsageError(ctx, "restart takes no arguments");
    return RunOperation(ctx, "restarting the logger failed", [&](workflows::TWorkflowContext& w) {
        if (!workflows::RestartDataloggerAction(w))
            return false;
        ctx.out << "Logger restarted.\n";
        return true;
    });
}

int RunPresetStrobe(CliContext& ctx) {
    if (ctx.args.size() != 1)
        return UsageError(ctx, "usage: preset-strobe VALUE");
    bool ok = false;
    // Parsed as 64-bit and then bounded by kMaxStrobePreset; negatives and non-numbers get the
    // usage error before the link opens.
    const qint64 value = ctx.args.first().toLongLong(&ok);
    if (!ok || value < 0 || value > workflows::kMaxStrobePreset)
        return UsageError(ctx, QString("preset-strobe takes a whole number from 0 to %1, not %2")
                                   .arg(workflows::kMaxStrobePreset)
                                   .arg(ctx.args.first()));
    return RunOperation(ctx, "presetting the strobe failed", [&](workflows::TWorkflowContext& w) {
        if (!workflows::PresetStrobeAction(w, value))
            return false;
        // The four printed values come from the status header held after the preset, in the order
        // accumulators 6, 7, 8 and then the strobe byte; they are not VALUE echoed back.
        const auto d = link::QKDecodeLoggerHeader(w.State.CurrentSiteDownload->Logger.StatusLoggerHeader);
        ctx.out << "Strobe count: " << d.AccumReading[6] << " " << d.AccumReading[7] << " "
                << d.AccumReading[8] << " " << d.StrobeAccumReading << "\n";
        return true;
    });
}

int RunPresetAccumulators(CliContext& ctx) {
    if (ctx.args.size() != 5)
        return UsageError(ctx, "usage: preset-accum V1 V2 V3 V4 V5");
    std::array<int, 5> values{};
    for (int i = 0; i < 5; ++i) {
        bool ok = false;
        values[static_cast<std::size_t>(i)] = ctx.args[i].toInt(&ok);
        // Every value is checked before the link opens; the first one that is not a number from 0
        // to 99 stops the command.
        if (!ok || values[static_cast<std::size_t>(i)] < 0 || values[static_cast<std::size_t>(i)] > 99)
            return UsageError(ctx, "Accumulator values must be from 0-99.");
    }
    return RunOperation(ctx, "presetting the accumulators failed", [&](workflows::TWorkflowContext& w) {
        std::array<int, 5> before{};
        // A failed first read aborts before anything is written to the logger.
        if (!workflows::ReadAccumulators(w, before))
            return false;
        if (!workflows::AccumulatorPreset(w, values))
            return false;
        std::array<int, 5> after{};
        // The printed values are read again after the preset rather than echoed from the
        // arguments.
        if (!workflows::ReadAccumulators(w, after))
            return false;
        ctx.out << "Accumulators:";
        for (int v : after)
            ctx.out << " " << v;
        ctx.out << "\n";
        return true;
    });
}

int RunAux(CliContext& ctx) {
    // on and off are synonyms of continuous and pulsed; the static lists are built once per
    // process.
    static const QStringList continuous{"continuous", "on"}, pulsed{"pulsed", "off"};
    if (ctx.args.size() != 1 || !(continuous.contains(ctx.args[0]) || pulsed.contains(ctx.args[0])))
        return UsageError(ctx, "aux takes continuous or pulsed");
    // Only continuous or on sets on to true; every other accepted argument means pulsed.
    const bool on = continuous.contains(ctx.args[0]);
    return RunOperation(ctx, "switching the sensor power failed", [&](workflows::TWorkflowContext& w) {
        if (!workflows::SetAuxillaryAction(w, on))
            return false;
        ctx.out << "Sensors " << (on ? "powered continuously" : "on pulsed power") << ".\n";
        return true;
    });
}

} // namespace

// Each registration pairs the command name, a one-line summary and the help text with its handler.
TARVIK_CLI_COMMAND(
    "set-clock", "set the logger clock and restart its memory",
    "tarvik-cli [--address ADDR] set-clock [now|YYYY-MM-DDTHH:MM:SS] [--next HH:MM]\n\n"
    "Sets the logger clock to the computer's clock (now, the default) or the given time, then\n"
    "restarts the logger's memory and reads its configuration back. The restart clears the\n"
    "recording: the question is asked first (answer on a terminal, or give --yes).\n"
    "--next HH:MM starts recording at that time: the logger's configuration is written back with\n"
    "the start \"After delay\" and the next-recording time is written with the clock.",
    RunSetClock);
TARVIK_CLI_COMMAND(
    "restart", "restart the logger's memory (clears the recording)",
    "tarvik-cli [--address ADDR] restart\n\n"
    "Restarts recording after the warning (answer on a terminal, or give --yes): the logger's\n"
    "memory starts afresh. The configuration is read back afterwards.",
    RunRestart);
TARVIK_CLI_COMMAND("preset-strobe", "preset the strobe count",
                   "tarvik-cli [--address ADDR] preset-strobe VALUE\n\n"
                   "Writes VALUE (0 to 99999999) as the strobe count, four base-100 digits in accumulators\n"
                   "6, 7, 8 and the strobe byte, reads the configuration back and prints the four digits.",
                   RunPresetStrobe);
TARVIK_CLI_COMMAND("preset-accum", "preset the five accumulators of an older logger",
                   "tarvik-cli [--address ADDR] preset-accum V1 V2 V3 V4 V5\n\n"
                   "The older accumulator preset: writes five values from 0 to 99 into accumulators 1 to 5\n"
                   "and prints them as read back.",
                   RunPresetAccumulators);
TARVIK_CLI_COMMAND(
    "aux", "power the sensors continuously or pulsed",
    "tarvik-cli [--address ADDR] aux continuous|pulsed\n\n"
    "Switches the sensors between continuous and pulsed (switched) power after the warning\n"
    "(answer on a terminal, or give --yes); on and off are accepted for continuous and pulsed.",
    RunAux);

} // namespace tarvik::cli
