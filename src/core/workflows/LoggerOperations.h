#pragma once
// The operator's one-shot logger changes: setting the clock (plain, or with the next-recording time when
// programming with a delayed start), restarting the memory, presetting the strobe count or the older five
// accumulators, and switching the sensors between pulsed and continuous power. Each writes, then reads the
// configuration back (UpdateConfig); under the Dornick brand a site download follows. Also the status read.

#include "workflows/LoggerStatus.h"
#include "workflows/WorkflowContext.h"

#include "link/KanoRecords.h"

#include <QDateTime>
#include <QTime>

#include <array>
#include <optional>

namespace tarvik::workflows {

struct TProgrammingChoices;

// Reads readings, clock and configuration (UpdateConfig) and builds the status view from them.
bool ReadLoggerStatus(TWorkflowContext& ctx, int StartPosition, int StopPosition, TLoggerStatus& status);
// The status view of what the last configuration read left in the site download.
TLoggerStatus StatusOfSiteDownload(const TWorkflowContext& ctx);
// The same for any site download (a site file opened later).
TLoggerStatus StatusOfSite(const data::TSiteDownload& site, const TStatusOptions& options);

// ---- Clock
// The set-clock dialog reads years 80..99 as 1980..1999 and 0..79 as 2000..2079.
QDateTime SetClockDialogTime(const link::TKanoDateTime& clock, bool* valid);
// "The datalogger's clock contains values that are incorrect. ..." with the six raw values.
QString IncorrectClockMessage(const link::TKanoDateTime& clock);
// The next-recording picker's preset: the next whole hour of `now` (after hour 23 it shows 01:00).
QTime NextRecordingPreset(const QTime& now);
// The record written: year within the century, month, day, 1, then the clock time and the next recording
// (the clock time itself when none is given).
link::TKanoDateTime MakeClockRecord(const QDateTime& clock, std::optional<QTime> nextRecording);

// Opening the dialog: reads the clock; false when cancelled or failing. An impossible record shows the
// incorrect-values message and gives *valid false.
bool ReadClockForDialog(TWorkflowContext& ctx, link::TKanoDateTime& clock, QDateTime& loggerTime, bool* valid);

// The dialog's "Set". Plain: sets the clock and restarts the memory. With `programming` (start "After delay"):
// writes the configuration, sets the clock with `nextRecording` and restarts. The restart question is asked
// before anything is written, so declining leaves the logger untouched.
// `askRestart` false: the caller has asked already.
bool SetLoggerClock(TWorkflowContext& ctx, const QDateTime& clock, std::optional<QTime> nextRecording = {},
                    const TProgrammingChoices* programming = nullptr, bool askRestart = true);

// The generation of the logger on the line (1 or 2), from its header; false when the header cannot be read.
// An action whose exchange differs by generation (the clock's star wait) asks before it talks.
bool DetectLoggerGeneration(TWorkflowContext& ctx, int& generation);

// The delayed start for the logger's own configuration: it is read from the logger, written back with the
// start "After delay", the clock set with the next-recording time and the memory restarted.
bool SetLoggerClockWithNextRecording(TWorkflowContext& ctx, const QDateTime& clock, const QTime& nextRecording);

// ---- Restart, presets, sensor power
bool RestartDatalogger(TWorkflowContext& ctx, int Start, int Stop, bool Warn);
// "&Restart Datalogger": with the warning; under Dornick followed by a site download.
bool RestartDataloggerAction(TWorkflowContext& ctx);

// The largest strobe count four base-100 digits hold.
constexpr qint64 kMaxStrobePreset = 99999999;
// v as its four base-100 digits, most significant first.
std::array<uint8_t, 4> StrobePresetDigits(qint64 value);
// Asks for the value (title "Accumulator Preset") unless `value` is given; writes it as the strobe count.
bool PresetStrobe(TWorkflowContext& ctx, int Start, int Stop, std::optional<qint64> value = {});
bool PresetStrobeAction(TWorkflowContext& ctx, std::optional<qint64> value = {});
// The older accumulator preset: five values 0..99 into accumulators 1..5. An empty text gives nullopt
// and "Accumulator values must be from 0-99." when out of range; a non-number gives nullopt silently.
std::optional<int> AccumulatorPresetValue(TWorkflowContext& ctx, const QString& text);
bool ReadAccumulators(TWorkflowContext& ctx, std::array<int, 5>& values);
bool AccumulatorPreset(TWorkflowContext& ctx, const std::array<int, 5>& values);

bool SetAuxillary(TWorkflowContext& ctx, int Start, int Stop, bool PoweredContinuously);
bool SetAuxillaryAction(TWorkflowContext& ctx, bool PoweredContinuously);

// Under the Dornick brand: the window is cleared and the site downloaded over the band.
bool FollowWithSiteDownload(TWorkflowContext& ctx, int Start, int Stop);

}  // namespace tarvik::workflows
