#pragma once
// The cell modem page's operations: read the wake and sleep times, SIM, signal and battery; write the times
// and check them read back; the display shift by a UTC offset.

#include "workflows/WorkflowContext.h"

#include <QString>

namespace tarvik::workflows {

// A stored time of day as shown with UTC offset code `code` (-1: unconverted), and back.
double CellModemShownTime(double stored, int code);
double CellModemStoredTime(double shown, int code);

struct TCellModemStatus {
    bool TimesRead = false, SIMRead = false, SignalRead = false;
    double WakeTime = 0, SleepTime = 0;
    QString SIM;
    double SignalStrength = 0, BatteryVoltage = 0;
};

// "Read From Orvel": the times, then the SIM and, when that was read, the signal and battery. Kept in the
// site download's cell modem. False when a step failed (after its message) or was cancelled.
bool ReadCellModemStatus(TWorkflowContext& ctx, TCellModemStatus& status);
// The signal strength and battery voltage alone.
bool ReadCellModemSignal(TWorkflowContext& ctx, double& signalStrength, double& batteryVoltage);
// "Write To Orvel": writes the times (fractions of a day), reads them back and compares (2.001 s apart at
// most). True when both were set correctly.
bool WriteCellModemTimes(TWorkflowContext& ctx, double wakeTime, double sleepTime);

// Ctrl+Shift+W: wakes the MaxStream radio on the link's port (opened by the caller). Its own errors and, on
// failure, WakeWirelessModemFailed are reported; a cancel ends quietly. True when the radio or the logger
// behind it answered.
inline constexpr const char* WakeWirelessModemFailed =
    "There was a problem trying to wake the wireless modem.  Please ensure that your wireless modem is "
    "plugged in and turned on and then try again.";
bool WakeWirelessModem(TWorkflowContext& ctx);

} // namespace tarvik::workflows
