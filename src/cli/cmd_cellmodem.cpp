// cellmodem: the cellular modem in front of a remote logger (show, set the wake and sleep times, signal).
#include "CliWorkflow.h"
#include "Command.h"
#include "LinkSession.h"

#include "data/UtcOffset.h"
#include "link/CellModem.h"
#include "workflows/CellModemWorkflows.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTime>

#include <cmath>

namespace tarvik::cli {
namespace {

using namespace workflows;

// Offset code used when no --utc-offset is given. The help text calls this default +00:00. The
// same code feeds the stored-time conversion, the shown-time conversion and the site download's
// modem state, just like a parsed code would.
constexpr int kUtcCode = 127;

// Turns a fraction of a day into HH:mm:ss. It rounds to whole seconds and reduces them modulo
// 86400, so 1.0 shows as 00:00:00. For example, 0.5 → 43200 s → 12:00:00. QTime::addSecs wraps
// past midnight, so a negative remainder still lands on a valid time of day.
QString TimeText(double fraction) {
    return QTime(0, 0).addSecs(static_cast<int>(std::lround(fraction * 86400)) % 86400).toString("HH:mm:ss");
}

// Inverse of TimeText: a time of day as a fraction of 24 hours. Surrounding blanks are trimmed,
// and the text must match HH:mm:ss exactly. For example, "06:00:00" → 21600000 ms / 86400000 =
// 0.25. Text QTime rejects, such as "24:00:00" or "6:00", gives nullopt.
std::optional<double> ParseTime(const QString& text) {
    const QTime t = QTime::fromString(text.trimmed(), "HH:mm:ss");
    if (!t.isValid())
        return std::nullopt;
    return t.msecsSinceStartOfDay() / 86400000.0;
}

// Handles show, set and signal. All argument checks run before any connection is opened, so a bad
// command line never touches the modem. The offset code is written into the site download's modem
// state before any action. Times are then converted through it in both directions: given times to
// stored times for set, stored times to shown times for show.
int RunCellModem(CliContext& ctx) {
    if (ctx.args.isEmpty())
        return UsageError(ctx,
                          "usage: cellmodem show [--json] | set --wake HH:MM:SS --sleep HH:MM:SS | signal");
    // The action must be the first word. The flags and options are then removed wherever they
    // stand among the remaining arguments.
    const QString action = ctx.args.takeFirst();
    const bool json = TakeFlag(ctx.args, "json");
    const auto wakeText = TakeOption(ctx.args, "wake");
    const auto sleepText = TakeOption(ctx.args, "sleep");
    const auto offsetText = TakeOption(ctx.args, "utc-offset");
    // Anything left over after the known options is an error, as is an action other than the three
    // listed.
    if (!ctx.args.isEmpty() || (action != "show" && action != "set" && action != "signal"))
        return UsageError(ctx, "usage: cellmodem show [--json] | set --wake HH:MM:SS --sleep HH:MM:SS "
                               "[--utc-offset +HH:MM] | signal");
    int code = kUtcCode;
    if (offsetText) {
        bool ok = false;
        code = data::GetUTCOffsetValueFromTextString(*offsetText, &ok);
        // The code must both parse and lie within 0 to 254. A parse that fails, or that yields a
        // value outside that range, is a usage error.
        if (!ok || code < 0 || code > 254)
            return UsageError(ctx, *offsetText + " is not a vaild UTC offset.");
    }
    std::optional<double> wake, sleep;
    if (action == "set") {
        // set needs both times. The other actions reject them instead of ignoring them.
        if (!wakeText || !sleepText)
            return UsageError(ctx, "cellmodem set needs --wake HH:MM:SS and --sleep HH:MM:SS");
        wake = ParseTime(*wakeText);
        sleep = ParseTime(*sleepText);
        if (!wake || !sleep)
            return UsageError(ctx, "--wake and --sleep take a time of day HH:MM:SS");
    } else if (wakeText || sleepText) {
        return UsageError(ctx, "--wake and --sleep belong to cellmodem set");
    }

    CliLinkWorkflow run(ctx);
    if (const int rc = run.Open(); rc != kExitOk)
        return rc;
    auto& w = run.Context();
    // Recorded before any action, so the workflows see the same offset code as the conversions in
    // this function.
    w.State.CurrentSiteDownload->Devices.CellModem.SleepWakeTimeGUIUTCOffset = code;

    if (action == "set") {
        // Both times are converted from the chosen offset to the modem's stored form before
        // writing.
        if (!WriteCellModemTimes(w, CellModemStoredTime(*wake, code), CellModemStoredTime(*sleep, code)))
            return run.Failed("setting the cell modem times failed");
        return kExitOk;
    }
    if (action == "signal") {
        double signal = 0, battery = 0;
        if (!ReadCellModemSignal(w, signal, battery))
            return run.Failed("reading the cell modem signal failed");
        // Signal is printed to whole dB and the battery to three decimals, for example "-71dB
        // 12.345V".
        ctx.out << QString::number(signal, 'f', 0) << "dB " << QString::number(battery, 'f', 3) << "V\n";
        return kExitOk;
    }
    TCellModemStatus s;
    // Whatever part of the status was read is still printed below. The overall result only decides
    // the exit code at the end.
    const bool ok = ReadCellModemStatus(w, s);
    // Computed from the raw stored times even when they were not read, but only printed when
    // TimesRead is set.
    const double average = link::CellModemAverageCurrent(s.WakeTime, s.SleepTime);
    const double life = link::CellModemBatteryLifeDays(average);
    if (json) {
        QJsonObject o;
        if (s.TimesRead) {
            o["wake"] = TimeText(CellModemShownTime(s.WakeTime, code));
            o["sleep"] = TimeText(CellModemShownTime(s.SleepTime, code));
            o["utcOffset"] = data::GetUTCOffsetStringFromValue(code);
            // JSON rounds the current to two decimals (3.456 → 3.46) and the life to one decimal
            // (412.37 → 412.4). The text output uses two decimals and zero decimals instead.
            o["averageCurrentmA"] = std::round(average * 100) / 100;
            o["batteryLifeDays"] = std::round(life * 10) / 10;
        }
        // JSON gives the SIM as read. The text form passes it through CellModemSIMDisplay and
        // trims it.
        if (s.SIMRead)
            o["sim"] = s.SIM;
        if (s.SignalRead) {
            o["signalDb"] = s.SignalStrength;
            o["batteryV"] = s.BatteryVoltage;
        }
        ctx.out << QJsonDocument(o).toJson(QJsonDocument::Indented);
    } else {
        if (s.TimesRead) {
            ctx.out << "Wake up at: " << TimeText(CellModemShownTime(s.WakeTime, code)) << " (UTC"
                    << data::GetUTCOffsetStringFromValue(code) << ")\n";
            ctx.out << "Go to sleep at: " << TimeText(CellModemShownTime(s.SleepTime, code)) << "\n";
            ctx.out << "Average current: " << QString::number(average, 'f', 2) << " mA\n";
            ctx.out << "Battery life with 17Ah Battery: " << QString::number(life, 'f', 0) << " days\n";
        }
        if (s.SIMRead)
            ctx.out << "SIM Number: " << link::CellModemSIMDisplay(s.SIM).trimmed() << "\n";
        if (s.SignalRead)
            ctx.out << "Signal: " << QString::number(s.SignalStrength, 'f', 0)
                    << "dB\nBattery: " << QString::number(s.BatteryVoltage, 'f', 3) << "V\n";
    }
    // Flushed before a possible failure report, so the partial results reach standard output
    // first.
    ctx.out.flush();
    // A failed status read still exits through run.Failed, even when some fields were printed.
    return ok ? kExitOk : run.Failed("reading the cell modem failed");
}

} // namespace

// Binds the name "cellmodem", its summary and its help text to RunCellModem.
TARVIK_CLI_COMMAND(
    "cellmodem", "the cell modem in front of a remote logger: wake and sleep times, SIM, signal, battery",
    "tarvik-cli --address PHOST:PORT cellmodem show [--json] [--utc-offset +HH:MM]\n"
    "tarvik-cli --address PHOST:PORT cellmodem set --wake HH:MM:SS --sleep HH:MM:SS [--utc-offset +HH:MM]\n"
    "tarvik-cli --address PHOST:PORT cellmodem signal\n\n"
    "Talks to the modem itself over the packet connection. show reads the wake and sleep times, the SIM and\n"
    "(once the SIM was read) the signal strength and battery voltage, with the day's average current (14 mA\n"
    "awake, 0.15 mA asleep) and the life of a 17 Ah battery. set writes the times (kept in 2-second steps),\n"
    "reads them back and says whether they were set. Times are shown and given in the UTC offset\n"
    "--utc-offset (default +00:00, the modem's own UTC). signal reads the signal strength and battery "
    "alone.\n"
    "Each request is tried up to the project's retry count; exit 3 when every attempt failed.",
    RunCellModem);

} // namespace tarvik::cli
