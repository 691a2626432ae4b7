/*
 * Carries out single logger actions over ctx.Link. Each reads what it needs, asks the operator
 * before a memory restart or a power change, writes, and most then re-read the configuration with
 * UpdateConfig over the rest of their progress band. Failures are recorded with ctx.NoteFailure
 * and shown through ctx.Reporter, while a cancel returns false without a message. Writes that must
 * not stop halfway are bracketed by SetCommunicationCanBeCancelled(false) and (true). The Action
 * wrappers show the progress bar and, when ctx.Dornick() holds, split the band so that a site
 * download follows the change.
 */
#include "workflows/LoggerOperations.h"

#include "workflows/DownloadSite.h"
#include "workflows/Programming.h"
#include "workflows/ReadWithRetry.h"

#include "link/ResultCodes.h"

#include <QThread>

#include <cmath>
#include <cstring>

namespace tarvik::workflows {

using namespace tarvik::link;
using reporting::TMessageKind;

namespace {

// Gives the logger time it needs between two commands, ending early on cancel.
void LoggerPause(TWorkflowContext& ctx, int ms) {
    // Sleeps in 50 ms steps so a cancel is noticed within one step. The wait is rounded up to
    // whole steps: 1000 gives 20 sleeps, and 30 gives one 50 ms sleep.
    for (int waited = 0; waited < ms && !ctx.Link.CommunicationCancelled(); waited += 50) QThread::msleep(50);
}

const char* kRestartWarning =
    "This Action will reinitialize the datalogger's memory.  Download any important recorded data before "
    "proceeding.  Do you still wish to continue?";

// Copies the raw clock bytes stored in the site download into a TKanoDateTime. ClockData must hold
// at least sizeof(TKanoDateTime) bytes.
TKanoDateTime ClockOfSite(const data::TSiteDownload& site) {
    TKanoDateTime clock{};
    std::memcpy(&clock, site.Logger.ClockData.data(), sizeof clock);
    return clock;
}

}  // namespace

// Needs ctx.State.CurrentSiteDownload to be set. The status is judged against the context's
// current time.
TLoggerStatus StatusOfSiteDownload(const TWorkflowContext& ctx) {
    TStatusOptions o;
    o.Now = ctx.CurrentTime();
    o.RunningAsScanner = ctx.State.RunningAsScanner;
    return StatusOfSite(*ctx.State.CurrentSiteDownload, o);
}

TLoggerStatus StatusOfSite(const data::TSiteDownload& site, const TStatusOptions& options) {
    return UpdateStatusFromDecodedHeader(QKDecodeLoggerHeader(site.Logger.StatusLoggerHeader), ClockOfSite(site),
                                         options);
}

// When UpdateConfig fails, status is left untouched.
bool ReadLoggerStatus(TWorkflowContext& ctx, int Start, int Stop, TLoggerStatus& status) {
    if (!UpdateConfig(ctx, Start, Stop)) return false;
    status = StatusOfSiteDownload(ctx);
    return true;
}

// ---- Clock

QDateTime SetClockDialogTime(const TKanoDateTime& c, bool* valid) {
    // Two-digit year window: 95 gives 1995 and 5 gives 2005. A raw year above 99 is never
    // accepted, because *valid also requires c.Year <= 99.
    const int year = c.Year >= 80 ? 1900 + c.Year : 2000 + c.Year;
    const QDate date(year, c.Month, c.Day);
    const QTime time(c.Hour, c.Min, c.Sec);
    *valid = c.Year <= 99 && date.isValid() && time.isValid();
    return *valid ? QDateTime(date, time) : QDateTime();
}

QString IncorrectClockMessage(const TKanoDateTime& c) {
    return QString(
               "The datalogger's clock contains values that are incorrect.  This can happen if all power is lost "
               "for an extended period of time or the datalogger has never had its clock set before. The following "
               "values were read from the datalogger clock:") +
           "\r\n    Year = " + QString::number(c.Year) + "\r\n    Month = " + QString::number(c.Month) +
           "\r\n    Day = " + QString::number(c.Day) + "\r\n    Hour = " + QString::number(c.Hour) +
           "\r\n    Min = " + QString::number(c.Min) + "\r\n    Sec = " + QString::number(c.Sec);
}

// 14:35 gives 15:00. 23:10 would give hour 24, which is replaced by 01:00 rather than 00:00.
QTime NextRecordingPreset(const QTime& now) {
    const int hour = now.hour() + 1;
    return QTime(hour > 23 ? 1 : hour, 0);
}

TKanoDateTime MakeClockRecord(const QDateTime& clock, std::optional<QTime> next) {
    TKanoDateTime t{};
    const QDate d = clock.date();
    const QTime tm = clock.time();
    // The inverse of SetClockDialogTime: 2024 gives 24 and 1995 gives 95. SetLoggerClock admits
    // only 1980 to 2079, so the stored year stays within 0..99.
    t.Year = static_cast<uint8_t>(d.year() >= 2000 ? d.year() - 2000 : d.year() - 1900);
    t.Month = static_cast<uint8_t>(d.month());
    t.Day = static_cast<uint8_t>(d.day());
    t.DayOfWeek = 1;
    t.Hour = static_cast<uint8_t>(tm.hour());
    t.Min = static_cast<uint8_t>(tm.minute());
    t.Sec = static_cast<uint8_t>(tm.second());
    // Without a next-recording time the clock time itself is written there, so 10:15:30 fills
    // both.
    const QTime n = next.value_or(tm);
    t.NextRecHour = static_cast<uint8_t>(n.hour());
    t.NextRecMin = static_cast<uint8_t>(n.minute());
    t.NextRecSec = static_cast<uint8_t>(n.second());
    return t;
}

bool ReadClockForDialog(TWorkflowContext& ctx, TKanoDateTime& clock, QDateTime& loggerTime, bool* valid) {
    // The progress object may be absent, so each use is guarded.
    if (auto* p = ctx.Link.CommunicationProgress()) p->SetActionDescription("Reading clock");
    const int32_t r = ReadWithRetry(ctx, "There was an error trying read the data logger clock.",
                                    [&] { return ctx.Link.GetKanoDateTime(clock); });
    // ReadWithRetry handles the retry question. Any other result returns false here with
    // loggerTime unchanged.
    if (r != crOK) return false;
    loggerTime = SetClockDialogTime(clock, valid);
    // True is still returned for an impossible clock. The caller must check *valid.
    if (!*valid) ctx.Reporter.DisplayError(IncorrectClockMessage(clock));
    return true;
}

bool DetectLoggerGeneration(TWorkflowContext& ctx, int& generation) {
    link::TLoggerHeader header{};
    if (ReadWithRetry(ctx, "There was an error trying to read the data logger's configuration.",
                      [&] { return ctx.Link.QKReadLoggerHeader(header); }) != crOK)
        return false;
    const link::TDecodedLoggerHeader d = link::QKDecodeLoggerHeader(header);
    // Generation 2 when the decoded header marks an RB or VD logger; any other header gives 1.
    generation = d.IsRBLogger || d.IsVDLogger ? 2 : 1;
    return true;
}

bool SetLoggerClock(TWorkflowContext& ctx, const QDateTime& clock, std::optional<QTime> next,
                    const TProgrammingChoices* programming, bool askRestart) {
    const int year = clock.date().year();
    // Checked before any exchange: 2080, or an invalid QDateTime, stops here. crOK is passed
    // because no link error occurred.
    if (!clock.isValid() || year < 1980 || year > 2079) {
        ctx.NoteFailure("The logger clock holds the years 1980 to 2079 only.", crOK);
        ctx.Reporter.DisplayError(ctx.LastFailure);
        return false;
    }
    // Setting the clock restarts the memory: asked before anything is written so a refusal changes nothing.
    if (askRestart && !ctx.Operator.AskOkCancel(TMessageKind::Warning, kRestartWarning)) return false;
    // next is used only when programming. A plain set writes the clock time as the next recording.
    const TKanoDateTime record = MakeClockRecord(clock, programming ? next : std::nullopt);
    auto* progress = ctx.Link.CommunicationProgress();

    if (programming) {
        TChoiceMessages msgs;
        const QStringList dat = MakeDatFromChoices(*programming, &msgs);
        if (progress) progress->SetActionDescription("Programing data logger");
        ctx.Progress("Writing the header", 0, 20);
        int32_t r = crUnknown;
        // An invalid_argument from QKWriteLogger leaves r at crUnknown, so it is reported like a
        // failed programming write.
        try {
            r = ctx.Link.QKWriteLogger(programming->LoggerNumber, programming->Description, dat);
        } catch (const std::invalid_argument&) {
        }
        if (r != crOK) {
            if (r == crCancelled) return false;
            ctx.NoteFailure(
                "There was an error programing the datalogger.  The dataloggers memory was not reset and the "
                "dataloggers clock was not set.",
                r);
            ctx.Reporter.DisplayComError(ctx.LastFailure);
            return false;
        }
        // One second separates the header write from the clock set. A cancel shortens the wait,
        // and the next exchange then reports it.
        LoggerPause(ctx, 1000);
        ctx.Progress("Setting the clock", 20, 40);
        r = ctx.Link.QKSetKanoDateTime(record);
        if (r != crOK) {
            if (r == crCancelled) return false;
            ctx.NoteFailure("There was a communications error trying to set the datalogger clock", r);
            ctx.Reporter.DisplayComError(ctx.LastFailure);
            return false;
        }
        // Bands: header 0..20 and clock 20..40. Under Dornick the restart takes 40..60 and the
        // download 60..100; otherwise the restart takes 40..100.
        if (ctx.Dornick()) return RestartDatalogger(ctx, 40, 60, false) && FollowWithSiteDownload(ctx, 60, 100);
        return RestartDatalogger(ctx, 40, 100, false);
    }

    if (progress) progress->SetActionDescription("Setting the clock");
    ctx.Progress("Setting the clock", 0, 20);
    const int32_t r = ctx.Link.QKSetKanoDateTime(record);
    if (r != crOK) {
        if (r == crCancelled) return false;
        ctx.NoteFailure("There was a communications error trying to set the datalogger clock.", r);
        ctx.Reporter.DisplayComError(ctx.LastFailure);
        return false;
    }
    // Plain path: the clock takes 0..20. Under Dornick the restart takes 40..60 and the download
    // 60..100; otherwise the restart takes 20..100.
    if (ctx.Dornick()) return RestartDatalogger(ctx, 40, 60, false) && FollowWithSiteDownload(ctx, 60, 100);
    return RestartDatalogger(ctx, 20, 100, false);
}

// ---- Restart

bool RestartDatalogger(TWorkflowContext& ctx, int Start, int Stop, bool Warn) {
    if (Warn && !ctx.Operator.AskOkCancel(TMessageKind::Warning, kRestartWarning)) return false;
    // The restart takes the first half of the band and the configuration read the second: 0..100
    // splits at 50, and 0..20 at 10.
    const int mid = static_cast<int>(std::lround((Start + Stop) / 2.0));
    ctx.Progress("Restarting logger", Start, mid);
    // The restart command cannot be cancelled midway. Cancelling is re-enabled whatever the
    // result.
    ctx.Link.SetCommunicationCanBeCancelled(false);
    const int32_t r =
        ReadWithRetry(ctx, "There was an error trying to restart the data logger.", [&] { return ctx.Link.Restart(); });
    ctx.Link.SetCommunicationCanBeCancelled(true);
    if (r != crOK) return false;
    // UpdateConfig's result is ignored, so the restart counts as done once its command succeeded.
    UpdateConfig(ctx, mid, Stop);
    return true;
}

bool FollowWithSiteDownload(TWorkflowContext& ctx, int Start, int Stop) {
    // Needs CurrentSiteDownload. The stored status header is zeroed before the download fills the
    // site again.
    ctx.State.CurrentSiteDownload->Logger.StatusLoggerHeader.fill(0);
    if (auto* p = ctx.Link.CommunicationProgress()) p->SetActionDescription("Downloading site");
    return DownloadSiteFromLogger(ctx, Start, Stop);
}

bool RestartDataloggerAction(TWorkflowContext& ctx) {
    if (auto* p = ctx.Link.CommunicationProgress()) p->SetActionDescription("Restarting memory");
    ctx.Operator.SetProgressVisible(true);
    // Under Dornick the restart takes 0..20 and the download 20..80; otherwise the restart uses
    // the whole 0..100.
    const bool ok = ctx.Dornick() ? RestartDatalogger(ctx, 0, 20, true) && FollowWithSiteDownload(ctx, 20, 80)
                                  : RestartDatalogger(ctx, 0, 100, true);
    ctx.Operator.SetProgressVisible(false);
    return ok;
}

// ---- Presets

std::array<uint8_t, 4> StrobePresetDigits(qint64 v) {
    // 12345678 gives {12, 34, 56, 78}, and 99 gives {0, 0, 0, 99}. Callers keep the value within
    // kMaxStrobePreset because higher digits would be lost.
    return {static_cast<uint8_t>(v / 1000000 % 100), static_cast<uint8_t>(v / 10000 % 100),
            static_cast<uint8_t>(v / 100 % 100), static_cast<uint8_t>(v % 100)};
}

bool PresetStrobe(TWorkflowContext& ctx, int Start, int Stop, std::optional<qint64> value) {
    // Reading takes the band up to BandPosition(Start, Stop, 25), writing continues to the 50
    // position, and UpdateConfig takes the rest.
    ctx.Progress("Reading strobe value", Start, BandPosition(Start, Stop, 25));
    TKanoPrimaryHeader encoded{};
    int32_t r = ReadWithRetry(ctx, "There was an error trying to read the   current accumulator value.",
                              [&] { return ctx.Link.ReadPrimaryHeader(encoded); });
    if (r != crOK) return false;
    // A value outside what four base-100 digits hold would be stored wrongly: it is asked for again.
    while (!value) {
        const auto text = ctx.Operator.EnterValue("Accumulator Preset: Preset value:", "0");
        // A cancelled entry ends the action after the header was read but before anything is
        // written.
        if (!text) return false;
        bool ok = false;
        const qint64 v = text->trimmed().toLongLong(&ok);
        if (ok && v >= 0 && v <= kMaxStrobePreset) value = v;
    }
    // A value passed in skips the prompt, so it is range-checked here.
    if (*value < 0 || *value > kMaxStrobePreset) {
        ctx.NoteFailure(QString("The preset value must be from 0 to %1.").arg(kMaxStrobePreset), crOK);
        ctx.Reporter.DisplayError(ctx.LastFailure);
        return false;
    }
    TKanoDecodedPrimaryHeader decoded = DecodePrimaryHeader(encoded);
    const auto digits = StrobePresetDigits(*value);
    // The decoded header read above is changed only in these four fields and re-encoded, so its
    // other fields are written back as read. 12345678 puts 12, 34 and 56 into AccumReading[5..7]
    // and 78 into StrobeAccumReading.
    decoded.AccumReading[5] = digits[0];
    decoded.AccumReading[6] = digits[1];
    decoded.AccumReading[7] = digits[2];
    decoded.StrobeAccumReading = digits[3];
    EncodePrimaryHeader(decoded, encoded);

    ctx.Progress("Setting strobe value", BandPosition(Start, Stop, 25), BandPosition(Start, Stop, 50));
    ctx.Link.SetCommunicationCanBeCancelled(false);
    r = ctx.Link.WritePrimaryHeader(encoded, wphBlock2);
    ctx.Link.SetCommunicationCanBeCancelled(true);
    if (r != crOK) {
        if (r == crCancelled) return false;
        ctx.NoteFailure("There was a communications error trying to preset the accumulator.", r);
        ctx.Reporter.DisplayComError(ctx.LastFailure);
        return false;
    }
    // Success is returned even when the re-read fails. The completion message appears only after a
    // good re-read.
    if (UpdateConfig(ctx, BandPosition(Start, Stop, 50), Stop))
        ctx.Reporter.DisplayInfo("Accumulator preset complete.");
    return true;
}

bool PresetStrobeAction(TWorkflowContext& ctx, std::optional<qint64> value) {
    if (auto* p = ctx.Link.CommunicationProgress()) p->SetActionDescription("Setting strobe");
    ctx.Operator.SetProgressVisible(true);
    const bool ok = ctx.Dornick() ? PresetStrobe(ctx, 0, 20, value) && FollowWithSiteDownload(ctx, 20, 80)
                                  : PresetStrobe(ctx, 0, 100, value);
    ctx.Operator.SetProgressVisible(false);
    return ok;
}

std::optional<int> AccumulatorPresetValue(TWorkflowContext& ctx, const QString& text) {
    bool ok = false;
    // A non-number beeps when a beep handler is set and returns nullopt with no message.
    const int v = text.trimmed().toInt(&ok);
    if (!ok) {
        if (ctx.Link.OnBeep) ctx.Link.OnBeep();
        return std::nullopt;
    }
    if (v < 0 || v > 99) {
        ctx.Reporter.DisplayError("Accumulator values must be from 0-99.");
        return std::nullopt;
    }
    return v;
}

bool ReadAccumulators(TWorkflowContext& ctx, std::array<int, 5>& values) {
    TKanoPrimaryHeader encoded{};
    // This read goes through no retry question. A cancel returns false without a message.
    const int32_t r = ctx.Link.ReadPrimaryHeader(encoded);
    if (r != crOK) {
        if (r != crCancelled) {
            ctx.NoteFailure("There was a communications error trying to set the accumulator of the datalogger.", r);
            ctx.Reporter.DisplayComError(ctx.LastFailure);
        }
        return false;
    }
    const auto decoded = DecodePrimaryHeader(encoded);
    for (int i = 0; i < 5; ++i) values[static_cast<std::size_t>(i)] = decoded.AccumReading[static_cast<std::size_t>(i)];
    return true;
}

bool AccumulatorPreset(TWorkflowContext& ctx, const std::array<int, 5>& values) {
    // The whole array is checked before any exchange, so one out-of-range entry writes nothing.
    for (int v : values)
        if (v < 0 || v > 99) {
            ctx.NoteFailure("Accumulator values must be from 0-99.", crOK);
            ctx.Reporter.DisplayError(ctx.LastFailure);
            return false;
        }
    TKanoPrimaryHeader encoded{};
    int32_t r = ctx.Link.ReadPrimaryHeader(encoded);
    // A failed read skips the write, and both failures reach the same message below.
    if (r == crOK) {
        auto decoded = DecodePrimaryHeader(encoded);
        for (int i = 0; i < 5; ++i)
            decoded.AccumReading[static_cast<std::size_t>(i)] =
                static_cast<uint8_t>(values[static_cast<std::size_t>(i)]);
        EncodePrimaryHeader(decoded, encoded);
        r = ctx.Link.WritePrimaryHeader(encoded, wphBlock2);
    }
    if (r != crOK) {
        if (r == crCancelled) return false;
        ctx.NoteFailure("There was a communications error trying to set the accumulator of the datalogger.", r);
        ctx.Reporter.DisplayComError(ctx.LastFailure);
        return false;
    }
    ctx.Reporter.DisplayInfo("Accumulator preset complete.");
    return true;
}

// ---- Sensor power

bool SetAuxillary(TWorkflowContext& ctx, int Start, int Stop, bool continuous) {
    const QString question =
        continuous ? "Powering the sensors continuously uses more power.  This can cause the batteries to die "
                     "prematurly  Do you still wish to continue?"
                   : "Some sensors require continuous power to work correctly.  Setting your sensors for pulsed "
                     "power will turn the  sensors on for the warm up time before  taking a reading.  Do you still "
                     "wish to continue?";
    if (!ctx.Operator.AskOkCancel(TMessageKind::Warning, question)) return false;
    // mid is 20% of Stop, not of the band: Stop 100 gives 20 and Stop 20 gives 4. With Start 0
    // this is the band's first fifth.
    const int mid = static_cast<int>(std::lround(Stop * 0.2));
    ctx.Progress(continuous ? "Setting sensors to continuous power" : "Setting sensors to switched power", Start, mid);
    ctx.Link.SetCommunicationCanBeCancelled(false);
    // Continuous power is sent as 1 and switched (pulsed) power as 0. The command cannot be
    // cancelled midway.
    const int32_t r = ReadWithRetry(ctx, "There was an error trying to change the way the sensors are powered.",
                                    [&] { return ctx.Link.SetAUXPowerStatus(continuous ? 1 : 0); });
    ctx.Link.SetCommunicationCanBeCancelled(true);
    if (r != crOK) return false;
    UpdateConfig(ctx, mid, Stop);
    return true;
}

bool SetAuxillaryAction(TWorkflowContext& ctx, bool continuous) {
    if (auto* p = ctx.Link.CommunicationProgress()) p->SetActionDescription("Set switched power");
    ctx.Operator.SetProgressVisible(true);
    // Under Dornick the power change takes 0..20 and the download 20..80; otherwise it takes
    // 0..100.
    const bool ok = ctx.Dornick() ? SetAuxillary(ctx, 0, 20, continuous) && FollowWithSiteDownload(ctx, 20, 80)
                                  : SetAuxillary(ctx, 0, 100, continuous);
    ctx.Operator.SetProgressVisible(false);
    return ok;
}

}  // namespace tarvik::workflows
