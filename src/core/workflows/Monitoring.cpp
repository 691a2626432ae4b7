/*
 * Runs live monitoring of a logger: reading current sensor values, converting them, showing them
 * and optionally appending them to the site's MON data. TMonitorSession::Start checks the logger,
 * waits out any sensor warm-up and may auto-format sensors. Cycle is then called repeatedly and
 * reads a header each time, possibly running a data download. A multiplexed logger delivers its
 * two eight-channel banks in separate headers. Those are kept in the current site download's
 * FirstMonitorHeader and SecondMonitorHeader, and conversion always combines both. WatchdogCheck
 * runs on another thread and stops the session when no cycle has succeeded within the allowed
 * time.
 */
#include "workflows/Monitoring.h"

#include "workflows/DownloadSite.h"
#include "workflows/ReadWithRetry.h"
#include "workflows/UpdateData.h"

#include "data/DataDates.h"
#include "data/DataFileText.h"
#include "data/ProcessRaw.h"
#include "link/ResultCodes.h"
#include "platform/TextFile.h"

#include <QThread>

#include <algorithm>

namespace tarvik::workflows {

using namespace tarvik::link;

namespace {

// Used both as the failure note for the link result and as the text handed to OnCycleFailed or the
// log.
const char* kReadingsFailure =
    "There was a communications error trying to obtain current sensor readings from your datalogger.";

int ModelChannels(const TDecodedLoggerHeader& h) {
    // VD boards report 25 channels, RB 11 and others 8.
    return h.IsVDLogger ? 25 : h.IsRBLogger ? 11 : 8;
}

bool AllZero(const TLoggerHeader& h) {
    // A header of only zero bytes marks a bank not read yet; ForgetMonitorFile zeroes both banks.
    return std::all_of(h.begin(), h.end(), [](uint8_t b) { return b == 0; });
}

QString NotForGraphing(const TWorkflowContext& ctx) {
    return ctx.Project.Options.NotForGraphingValue;
}

bool Graphed(const data::TQKSensor* sensor) {
    // A channel without a sensor counts as graphed and shows its voltage.
    return !sensor || !sensor->Name.contains("NotGraph");
}

}  // namespace

double MonitorVoltage(double reading, bool fiveVoltScale) {
    const double scale = fiveVoltScale ? 5.0 : 2.5;
    // A zero reading is replaced by 0.00001. Readings above the scale are clamped, e.g. 3.1 on the
    // 2.5 V scale gives 2.5; negative values pass through.
    if (reading == 0) return 0.00001;
    return std::min(reading, scale);
}

bool DataDownloadDue(const TDecodedLoggerHeader& h, const QDateTime& last, const QDateTime& now) {
    const qint64 period = h.SampleRate.Hour * 3600 + h.SampleRate.Min * 60 + h.SampleRate.Sec;
    // Due when no download is recorded yet, or when strictly more than one sample period has
    // passed. With a 00:15:00 rate that means 901 seconds after the last one. A last time in the
    // future is never due.
    return !last.isValid() || period < last.secsTo(now);
}

bool IsMultiplexedForMonitoring(const TDecodedLoggerHeader& h) {
    // Multiplexed means more than one reading per wakeup, or exception recording with parallels
    // enabled but no analog, parallel or strobe exception.
    return h.ReadingsPerWakeup > 1 || (h.RecordingMode == rmException && !h.AnalogExcept && !h.ParallelExcept &&
                                       !h.StrobeExcept && h.ParallelsEnabled);
}

TMonitorReadings ConvertMonitorReadings(TWorkflowContext& ctx, const TDecodedLoggerHeader& first,
                                        const TDecodedLoggerHeader& second, bool multiplexed) {
    TMonitorReadings r;
    r.At = ctx.CurrentTime();
    r.Multiplexed = multiplexed;
    r.AuxOn = first.AUXOn;
    // A multiplexed logger always shows 16 channels, whatever the model's own count.
    const int channels = multiplexed ? 16 : ModelChannels(first);
    for (int ch = 1; ch <= channels; ++ch) {
        // Bank 2's channels 1..8 show as 9..16.
        const TDecodedLoggerHeader& h = multiplexed && ch > 8 ? second : first;
        // Example: display channel 11 reads index 3 of the second header.
        const auto k = static_cast<std::size_t>(multiplexed && ch > 8 ? ch - 8 : ch);
        TChannelReading c;
        c.Channel = ch;
        c.Active = h.AnalogActive[k];
        // Only indices 1..8 consult the 5 V flags; higher channels of RB and VD boards always use
        // the 2.5 V scale.
        const bool five = k <= 8 && h.Analog5VoltScale[k];
        c.ScaleText = five ? "5.0" : "2.5";
        c.GaugeMax = five ? 5000 : 2500;
        // The sensor is looked up by display channel, so bank 2's sensors sit at 9..16.
        data::TQKSensor* sensor = ctx.SensorFormat.Channel[static_cast<std::size_t>(ch)].get();
        if (sensor) {
            c.Name = sensor->Name;
            c.Units = sensor->UnitAbbreviation(ctx.Units);
        }
        if (!c.Active) {
            c.Text = "DISABLED";
        } else {
            c.Volts = MonitorVoltage(h.AnalogReading[k], five);
            c.Value = sensor ? sensor->Value(ctx.Units, c.Volts) : c.Volts;
            if (sensor) sensor->SetValueCurrentReading = c.Value;
            // A sensor whose name contains "NotGraph" shows the project's not-for-graphing text
            // instead of the value.
            c.Text = Graphed(sensor) ? QString::number(c.Value, 'f', 4) : NotForGraphing(ctx);
        }
        r.Channels.push_back(c);
    }
    // Accumulators and parallels always come from the first header.
    for (int a = 1; a <= 8; ++a) {
        const auto i = static_cast<std::size_t>(a);
        r.Accumulators << (first.AccumEnabled && first.AccumActive[i] ? QString::number(first.AccumReading[i])
                                                                      : "DISABLED");
        r.Parallels << (first.ParallelReading[i] ? "1" : "0");
    }
    double count = first.StrobeAccumReading;
    // Wider strobe counts take their high digits from accumulators 6..8. For 4 bytes, 1, 23, 45
    // and a strobe count of 67 give 1000000 + 230000 + 4500 + 67 = 1234567.
    if (first.BytesOfStrobeCount == 4)
        count = first.AccumReading[6] * 1000000.0 + first.AccumReading[7] * 10000.0 + first.AccumReading[8] * 100.0 +
                first.StrobeAccumReading;
    else if (first.BytesOfStrobeCount == 2)
        count = first.AccumReading[8] * 100.0 + first.StrobeAccumReading;
    const data::TQKSensor* strobe = ctx.SensorFormat.Strobe.get();
    // Without a strobe sensor the raw count is shown; otherwise the linear coef[1] * count +
    // coef[0].
    const double value = strobe ? count * strobe->coef[1] + strobe->coef[0] : count;
    r.Strobe = QString::number(value, 'f', 2) + (first.BytesOfStrobeCount == 4 ? " (strobe counts)  -  (Mode: Totalize)"
                                                 : first.BytesOfStrobeCount == 2 ? " (strobe counts) : (Mode: 0-9999)"
                                                                                 : " (strobe counts) : (Mode: 0-99)");
    return r;
}

TMonitorReadings ReadingsOfHeaders(TWorkflowContext& ctx, const TLoggerHeader& first, const TLoggerHeader& second) {
    const TDecodedLoggerHeader d1 = QKDecodeLoggerHeader(first);
    const bool multiplexed = IsMultiplexedForMonitoring(d1);
    TMonitorReadings r = ConvertMonitorReadings(ctx, d1, QKDecodeLoggerHeader(second), multiplexed);
    // A multiplexed reading is complete only once both banks hold a header.
    r.Complete = !multiplexed || (!AllZero(first) && !AllZero(second));
    return r;
}

QByteArray AnalogValuesString(TWorkflowContext& ctx, const TLoggerHeader& first, const TLoggerHeader& second,
                              const QDateTime& at) {
    const TDecodedLoggerHeader d1 = QKDecodeLoggerHeader(first);
    const bool multiplexed = IsMultiplexedForMonitoring(d1);
    qint64 day = 0, sec = 0;
    // The timestamp is turned into days and seconds, then combined into one seconds value for the
    // line's date-time text.
    data::dates::EncodeDate(at.date().year(), at.date().month(), at.date().day(), day);
    data::dates::EncodeTime(at.time().hour(), at.time().minute(), at.time().second(), sec);
    QByteArray line = data::dates::DateTimeText(day * 86400 + sec);
    const bool secondRead = !AllZero(second);
    const TMonitorReadings r = ConvertMonitorReadings(ctx, d1, QKDecodeLoggerHeader(second), multiplexed);
    for (const auto& c : r.Channels) {
        if (!c.Active) continue;
        if (multiplexed && c.Channel > 8 && !secondRead)
            data::text::AppendField(line, "???");
        else if (c.Text == NotForGraphing(ctx) && !c.Text.isEmpty())
            data::text::AppendField(line, c.Text.toLatin1());
        else
            data::text::AppendFixedField(line, c.Value, 4, 10);
    }
    // Only accumulators 1..7 are written; 8 may be part of the strobe count.
    for (int a = 1; a <= 7; ++a)
        if (d1.AccumEnabled && d1.AccumActive[static_cast<std::size_t>(a)])
            data::text::AppendField(line, QByteArray::number(d1.AccumReading[static_cast<std::size_t>(a)]));
    // The strobe value is parsed back from the first word of the display text, so it carries that
    // text's two-decimal rounding.
    if (d1.StrobeAccumEnabled) data::text::AppendFixedField(line, r.Strobe.section(' ', 0, 0).toDouble(), 2, 15);
    return line;
}

bool DisplayAnalogReadings(TWorkflowContext& ctx, const TLoggerHeader& header, bool RecordData, TMonitorReadings* out) {
    auto& site = *ctx.State.CurrentSiteDownload;
    const TDecodedLoggerHeader d = QKDecodeLoggerHeader(header);
    const bool multiplexed = IsMultiplexedForMonitoring(d);
    int bank = 1;
    // On a multiplexed logger a header whose first parallel reading is off belongs to bank 2;
    // every other header goes to bank 1.
    if (multiplexed && !d.ParallelReading[1]) {
        site.Logger.SecondMonitorHeader = header;
        bank = 2;
    } else {
        site.Logger.FirstMonitorHeader = header;
    }
    // Conversion always starts from the stored bank-1 header. When not multiplexed, that is the
    // header just stored and it is also passed as the second argument.
    TMonitorReadings r = ConvertMonitorReadings(
        ctx, QKDecodeLoggerHeader(site.Logger.FirstMonitorHeader),
        QKDecodeLoggerHeader(multiplexed ? site.Logger.SecondMonitorHeader : header), multiplexed);
    r.Bank = bank;
    r.Complete =
        !multiplexed || (!AllZero(site.Logger.FirstMonitorHeader) && !AllZero(site.Logger.SecondMonitorHeader));
    ctx.Views.ShowReadings(site.Logger.FirstMonitorHeader,
                           multiplexed ? site.Logger.SecondMonitorHeader : site.Logger.FirstMonitorHeader);

    if (RecordData) {
        data::TLineList lines = data::SplitDataLines(site.Files.Mon.Data);
        QString error;
        // The header lines are rewritten from the bank-1 header on every call; a failure is shown
        // but the value line is still added.
        if (!data::WriteFileHeaders(QKDecodeLoggerHeader(site.Logger.FirstMonitorHeader), lines, "MON", error,
                                    ctx.Project.Options.TotalStrobeDaily, ctx.Units, ctx.SensorFormat))
            ctx.Reporter.DisplayError(error);
        const QByteArray line =
            AnalogValuesString(ctx, site.Logger.FirstMonitorHeader,
                               multiplexed ? site.Logger.SecondMonitorHeader : site.Logger.FirstMonitorHeader, r.At);
        if (!line.contains("???")) {
            lines.append(line);
            while (lines.size() < 5) lines.append(QByteArray());
            // The fifth line holds the last-recording label with the first 21 bytes of the new
            // line.
            lines[4] = "\"LAST RECORDING:\"," + line.left(21);
        }
        // The data is kept in memory even when there is no file name to write it to.
        site.Files.Mon.Data = data::JoinDataLines(lines);
        if (!site.Files.Mon.Name.isEmpty()) {
            if (!platform::WriteFileAtomically(site.Files.Mon.Name, site.Files.Mon.Data, &error))
                ctx.Reporter.DisplayError(error);
        }
        ctx.Views.ShowChart(site.Files.Mon.Data);
    }
    // The pulse sound plays on every call, recorded or not.
    ctx.Reporter.PlaySoundNotification(reporting::sndMonitorPulse);
    if (out) *out = r;
    return true;
}

void ForgetMonitorFile(TWorkflowState& state) {
    auto& site = *state.CurrentSiteDownload;
    // Zeroed headers make the next logger count as the same one and mark readings incomplete until
    // both banks are read again.
    site.Files.Mon = {};
    site.Logger.FirstMonitorHeader.fill(0);
    site.Logger.SecondMonitorHeader.fill(0);
}

bool SameMonitoredLogger(const TLoggerHeader& before, const TLoggerHeader& now) {
    // With nothing stored yet, any logger is accepted.
    if (AllZero(before)) return true;
    const TDecodedLoggerHeader a = QKDecodeLoggerHeader(before), b = QKDecodeLoggerHeader(now);
    return a.UnitNumber == b.UnitNumber && a.UnitDescription == b.UnitDescription &&
           a.VersionString == b.VersionString;
}

// ---- The session

TMonitorSession::TMonitorSession(TWorkflowContext& ctx, Options options)
    : ctx_(ctx), options_(options), lastGood_(std::chrono::steady_clock::now()) {}

bool TMonitorSession::TakeReadings(TLoggerHeader& header, QString& failure) {
    // The header is read only after the readings update succeeds; the first failure is recorded
    // through NoteFailure.
    int32_t r = ctx_.Link.UpdateHeaderReadings();
    if (r == crOK) r = ctx_.Link.QKReadLoggerHeader(header);
    if (r == crOK) return true;
    ctx_.NoteFailure(kReadingsFailure, r);
    failure = kReadingsFailure;
    return false;
}

void TMonitorSession::Warmup(const TLoggerHeader& header) {
    // Switched sensor power: the sensors need their warm-up time before the readings mean anything.
    if ((header[21] >> 6) != 1) return;
    const TDecodedLoggerHeader d = QKDecodeLoggerHeader(header);
    // The warm-up text plus one second, e.g. "5" waits 6000 ms in 120 steps of 50 ms.
    const double seconds = RBWarmupTimeString(d.WarmUp).toDouble() + 1.0;
    const int ms = static_cast<int>(seconds * 1000);
    ctx_.Progress("Powering on sensors", 0, 100);
    // Cancelling the link or stopping the session ends the wait early.
    for (int waited = 0; waited < ms && !ctx_.Link.CommunicationCancelled() && !stopRequested_; waited += 50) {
        if (auto* p = ctx_.Link.CommunicationProgress()) p->SetProgress(waited * 100 / std::max(1, ms));
        QThread::msleep(50);
    }
}

bool TMonitorSession::Start() {
    // A second Start on a running session does nothing; after Stop it starts afresh and clears the
    // failure count and watchdog flag.
    if (started_ && !stopRequested_) return true;  // already running
    stopRequested_ = false;
    watchdogFired_ = false;
    started_ = true;
    failed_ = 0;
    // Without current readings there is no link traffic here; the watchdog clock just restarts.
    if (!options_.MonitorCurrentReadings) {
        lastGood_ = std::chrono::steady_clock::now();
        return true;
    }
    TLoggerHeader header{};
    // Only the readings update is retried; the header read that follows gets one try, and a cancel
    // shows no error.
    int32_t r = ReadWithRetry(ctx_, kReadingsFailure, [&] { return ctx_.Link.UpdateHeaderReadings(); });
    if (r == crOK) {
        r = ctx_.Link.QKReadLoggerHeader(header);
        if (r != crOK && r != crCancelled) {
            ctx_.NoteFailure(kReadingsFailure, r);
            ctx_.Reporter.DisplayComError(kReadingsFailure);
        }
    }
    if (r != crOK) {
        stopRequested_ = true;
        return false;
    }
    const TDecodedLoggerHeader d = QKDecodeLoggerHeader(header);
    // A model that cannot be identified is only reported; starting continues.
    if (d.IsUnknownLogger && !(d.IsRBLogger || d.IsVDLogger))
        ctx_.Reporter.DisplayError(
            "Your data logger firmware could not determine if it is running on an RB or VD board.  Please contact "
            "technical support for help with this logger.");
    else if (!(d.IsKano || d.IsRBLogger || d.IsVDLogger))
        ctx_.Reporter.DisplayError("Bad logger version number");
    Warmup(header);
    // Checked after the warm-up, which may have been cut short by a cancel.
    if (ctx_.Link.CommunicationCancelled()) {
        stopRequested_ = true;
        ctx_.NoteFailure({}, crCancelled);
        return false;
    }
    // A monitor file holds one logger's readings: joined to another's, one line would span both.
    if (!SameMonitoredLogger(ctx_.State.CurrentSiteDownload->Logger.FirstMonitorHeader, header))
        ForgetMonitorFile(ctx_.State);
    auto& site = *ctx_.State.CurrentSiteDownload;
    // Bank assignment uses the same rule as DisplayAnalogReadings.
    if (d.ParallelReading[1] || !IsMultiplexedForMonitoring(d))
        site.Logger.FirstMonitorHeader = header;
    else
        site.Logger.SecondMonitorHeader = header;
    // Sensor detection runs only when requested and Dornick() is false; a failure aborts the
    // start.
    if (options_.DetermineSensors && !ctx_.Dornick()) {
        if (auto* p = ctx_.Link.CommunicationProgress()) p->SetActionDescription("Determining sensors");
        ctx_.Operator.SetProgressVisible(true);
        const bool ok = AutoFormat(ctx_, 0, 100, header);
        ctx_.Operator.SetProgressVisible(false);
        if (!ok) {
            stopRequested_ = true;
            return false;
        }
    }
    DisplayAnalogReadings(ctx_, header, options_.RecordData, &readings_);
    // Counts as a good read for the watchdog.
    lastGood_ = std::chrono::steady_clock::now();
    return true;
}

TMonitorSession::TCycleResult TMonitorSession::Cycle() {
    if (stopRequested_) return TCycleResult::Stopped;
    // One cycle at a time: a tick that finds one running does nothing.
    if (inCycle_.exchange(true)) return TCycleResult::Busy;
    // Clears the busy flag on every return path.
    struct Guard {
        std::atomic<bool>& flag;
        ~Guard() { flag = false; }
    } guard{inCycle_};

    TLoggerHeader header{};
    QString failure;
    if (!TakeReadings(header, failure)) {
        // A cancelled read stops the session instead of counting as a failure.
        if (ctx_.LastResult == crCancelled || ctx_.Link.CommunicationCancelled()) {
            stopRequested_ = true;
            return TCycleResult::Stopped;
        }
        ++failed_;
        // A failure goes to OnCycleFailed when set, else to the log.
        if (OnCycleFailed)
            OnCycleFailed(failure);
        else
            ctx_.Views.Logged(failure);
        // A callback or the watchdog may have asked for a stop during this cycle.
        return stopRequested_ ? TCycleResult::Stopped : TCycleResult::Failed;
    }
    if (options_.MonitorDownloadedData) {
        const QDateTime now = ctx_.CurrentTime();
        // UpdateData notes the time of a download that succeeded.
        if (DataDownloadDue(QKDecodeLoggerHeader(header), ctx_.State.LastDataDownload, now))
            UpdateData(ctx_, 12, 100, header);
    }
    if (options_.MonitorCurrentReadings) DisplayAnalogReadings(ctx_, header, options_.RecordData, &readings_);
    lastHeader_ = header;
    // Only a successful cycle advances lastGood_, so repeated failures let the watchdog limit run
    // out.
    lastGood_ = std::chrono::steady_clock::now();
    return stopRequested_ ? TCycleResult::Stopped : TCycleResult::Readings;
}

bool TMonitorSession::WatchdogCheck(std::chrono::steady_clock::time_point now) {
    if (!Running()) return false;
    // Fires only past WatchdogMs + WatchdogGraceMs since the last good read. With 10000 and 2000
    // that is more than 12 s; exactly 12 s does not fire.
    if (now - lastGood_.load() <= std::chrono::milliseconds(options_.WatchdogMs + options_.WatchdogGraceMs))
        return false;
    // Runs on the watchdog's thread: only atomics are touched here.
    watchdogFired_ = true;
    Stop();
    return true;
}

}  // namespace tarvik::workflows
