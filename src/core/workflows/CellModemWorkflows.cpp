/*
 * Reads and writes a cell modem's wake and sleep times, SIM, signal strength and battery voltage
 * over the workflow's link. It also converts stored times of day to and from the times shown for a
 * UTC offset. Each read step copies its result into both the caller's status and the current site
 * download's cell modem, so the site download keeps whatever was read before a later step failed.
 * Every link failure goes through Failed, which records it on the context and shows the message
 * unless it was a cancel.
 */
#include "workflows/CellModemWorkflows.h"

#include "data/UtcOffset.h"
#include "link/CellModem.h"

#include <cmath>

namespace tarvik::workflows {

using link::crCancelled;
using link::crOK;

namespace {

// The largest difference between a requested and a read-back time that still counts as set.
constexpr double kTwoSeconds = 2.3159722222222222E-5; // 2.001 s in days

void Describe(TWorkflowContext& ctx, const QString& description) {
    if (auto* p = ctx.Link.CommunicationProgress())
        p->SetActionDescription(description);
}

// Always returns false, so callers can return its result directly. A cancel is recorded with
// crCancelled and nothing is shown. Any other code is recorded as a time-out, whatever the link
// returned, and then displayed.
bool Failed(TWorkflowContext& ctx, int32_t r, const QString& message) {
    if (r == crCancelled) {
        ctx.NoteFailure(message, crCancelled);
        return false;
    }
    ctx.NoteFailure(message, link::crTimedOut);
    ctx.Reporter.DisplayError(message);
    return false;
}

} // namespace

double CellModemShownTime(double stored, int code) {
    if (code == -1)
        return stored;
    const double t = stored + 10 + data::GetUTCOffsetInDaysFromValue(code);
    return t - std::floor(t);
}

// The inverse shift: with the same -0.125 offset, a shown 0.925 gives 10 + 1.05 = 11.05, which is
// back to 0.05.
double CellModemStoredTime(double shown, int code) {
    if (code == -1)
        return shown;
    const double t = shown + 10 - data::GetUTCOffsetInDaysFromValue(code);
    return t - std::floor(t);
}

bool ReadCellModemStatus(TWorkflowContext& ctx, TCellModemStatus& status) {
    Describe(ctx, "Reading Cell Modem");
    auto& modem = ctx.State.CurrentSiteDownload->Devices.CellModem;
    // The three steps share the progress bar: times take 0-30, SIM 30-60 and signal 60-100.
    ctx.Progress("Reading wake and sleep times", 0, 30);
    QString trace;
    int32_t r = link::GetCellModemSleepWakeTimes(ctx.Link, status.WakeTime, status.SleepTime, trace);
    if (r != crOK) {
        // The link's trace text is kept as the error details before Failed records the failure.
        ctx.LastErrorText = trace;
        return Failed(ctx, r, "The wake up and sleep times could not be read");
    }
    status.TimesRead = true;
    modem.WakeTime = status.WakeTime;
    modem.SleepTime = status.SleepTime;
    ctx.Progress("Reading SIM", 30, 60);
    r = link::GetCellModemSIM(ctx.Link, status.SIM);
    if (r != crOK)
        return Failed(ctx, r, "The SIM number could not be read from the cell modem.");
    status.SIMRead = true;
    modem.SIM = status.SIM;
    ctx.Progress("Reading signal strength", 60, 100);
    if (!ReadCellModemSignal(ctx, status.SignalStrength, status.BatteryVoltage))
        return false;
    status.SignalRead = true;
    return true;
}

bool ReadCellModemSignal(TWorkflowContext& ctx, double& signalStrength, double& batteryVoltage) {
    const int32_t r =
        link::GetCellModemSignalStrengthAndBatteryVoltage(ctx.Link, signalStrength, batteryVoltage);
    if (r != crOK)
        return Failed(ctx, r,
                      "The signal strength and battery voltage could not be read from the cell modem.");
    return true;
}

bool WriteCellModemTimes(TWorkflowContext& ctx, double wakeTime, double sleepTime) {
    Describe(ctx, "Configuring Cell Modem");
    auto& modem = ctx.State.CurrentSiteDownload->Devices.CellModem;
    // The requested times go into the site download before the write, so it holds them even when
    // the write or the check fails.
    modem.WakeTime = wakeTime;
    modem.SleepTime = sleepTime;
    ctx.Progress("Writing wake and sleep times", 0, 50);
    QString trace;
    int32_t r = link::SetCellModemSleepWakeTimes(ctx.Link, wakeTime, sleepTime, trace);
    if (r != crOK) {
        ctx.LastErrorText = trace;
        return Failed(ctx, r, "The sleep and wake times on the cell modem could not be set.");
    }
    ctx.Progress("Reading wake and sleep times", 50, 100);
    double wake = 0, sleep = 0;
    r = link::GetCellModemSleepWakeTimes(ctx.Link, wake, sleep, trace);
    if (r != crOK) {
        ctx.LastErrorText = trace;
        return Failed(
            ctx, r,
            "The wake up and sleep times were set but could not be read back.  Please make sure that the "
            "sleep and wake times are set correctly");
    }
    // Only the fraction of a requested time is compared with the read-back value. A requested 1.25
    // is checked against 0.25, and a read-back within kTwoSeconds of it counts as set.
    auto frac = [](double t) { return t - std::floor(t); };
    const bool wakeRight = std::fabs(frac(wakeTime) - wake) <= kTwoSeconds;
    const bool sleepRight = std::fabs(frac(sleepTime) - sleep) <= kTwoSeconds;
    if (wakeRight && sleepRight) {
        ctx.Reporter.DisplayInfo("The sleep and wake times on the cell modem were set.");
        return true;
    }
    const QString tail = "   Please try again and make sure that the sleep and wake times are set correctly";
    const QString message = !wakeRight && !sleepRight
                                ? "The wake and sleep times were not set correctly." + tail
                            : !wakeRight ? "The start time was not set correctly." + tail
                                         : "The sleep time was not set correctly." + tail;
    // A mismatch is recorded with crOK because the link itself worked.
    ctx.NoteFailure(message, crOK);
    ctx.Reporter.DisplayError(message);
    return false;
}

bool WakeWirelessModem(TWorkflowContext& ctx) {
    QString error;
    const bool ok = link::WakeMaxstream(ctx.Link, error);
    // The link's own error text is shown first, then the general wake failure text when the wake
    // did not succeed.
    if (!error.isEmpty())
        ctx.Reporter.DisplayError(error);
    // A cancel leaves the error empty: nothing went wrong that the person should read about.
    if (!ok && !error.isEmpty())
        ctx.Reporter.DisplayError(QString::fromLatin1(WakeWirelessModemFailed));
    return ok;
}

} // namespace tarvik::workflows
