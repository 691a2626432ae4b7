/*
 * Converts between the programming page's choices and a decoded logger header, and programs a
 * logger from those choices. Choices become a decoded header, which becomes the DAT lines sent to
 * the logger; a header read from a logger or a DAT file goes back into choices through the reverse
 * conversion. ProgramDataLogger validates the choices, writes, restarts and runs UpdateConfig,
 * then compares the site download's status header with the header the sent DAT encodes, field by
 * field. The sample-rate and clock helpers read the logger's configuration first, change one part
 * and program the result. The file functions check a DAT's line count and byte range before
 * loading or sending it.
 */
#include "workflows/Programming.h"

#include "workflows/DownloadSite.h"
#include "workflows/LoggerOperations.h"
#include "workflows/ReadWithRetry.h"

#include "link/KanoRecords.h"
#include "link/ResultCodes.h"

#include <QFileInfo>

#include <algorithm>

#include <stdexcept>

namespace tarvik::workflows {

using namespace tarvik::link;
using reporting::TMessageKind;

namespace {

// None counts as first generation, in line with the fallback in the choices-to-header conversion.
bool IsFirstGeneration(TLoggerModelChoice m) {
    return m == TLoggerModelChoice::FirstGeneration || m == TLoggerModelChoice::FirstGenerationExtendedDelay ||
           m == TLoggerModelChoice::None;
}

// VD has 25 channels, RB 11, and every other choice, None included, 8.
int ModelChannels(TLoggerModelChoice m) {
    return m == TLoggerModelChoice::VD ? 25 : m == TLoggerModelChoice::RB ? 11 : 8;
}

// Builds 32 entries for the codes 0, 4, ..., 124, so a list index times four is the code shown at
// that index.
QStringList WarmUpTexts(QString (*text)(int)) {
    QStringList list;
    for (int k = 0; k < 32; ++k) list << text(k * 4);
    return list;
}

const char* kFirmwareMessage = "Your data logger firmware could not determine if it is running on an RB or VD board.";
const char* kSupportSentence = "  Please contact technical support for help with this logger.";

// Warm-up bit code of the chosen text for the model; a text that is not a number counts as the first time.
int WarmUpCode(TLoggerModelChoice m, const QString& text) {
    try {
        // RB and VD share one table; None and FirstGeneration use the plain Kano table.
        if (m == TLoggerModelChoice::RB || m == TLoggerModelChoice::VD) return RBWarmupTimeBitCode(text);
        if (m == TLoggerModelChoice::FirstGenerationExtendedDelay) return KanoExtendedDelayWarmupTimeBitCode(text);
        return KanoWarmupTimeBitCode(text);
    } catch (const std::invalid_argument&) {
        return 0;
    }
}

QString WarmUpText(TLoggerModelChoice m, int code) {
    if (m == TLoggerModelChoice::RB || m == TLoggerModelChoice::VD) return RBWarmupTimeString(code);
    if (m == TLoggerModelChoice::FirstGenerationExtendedDelay) return KanoExtendedDelayWarmupTimeString(code);
    return KanoWarmupTimeString(code);
}

}  // namespace

// Fresh choices with only exception channel 1 marked; everything else keeps the struct's defaults.
TProgrammingChoices LoadNewDatFile() {
    TProgrammingChoices c;
    c.ExceptionChannels[1] = true;
    return c;
}

// None and FirstGeneration both map to "gen1".
QString ModelChoiceName(TLoggerModelChoice m) {
    switch (m) {
        case TLoggerModelChoice::FirstGenerationExtendedDelay:
            return "gen1-ext";
        case TLoggerModelChoice::RB:
            return "rb";
        case TLoggerModelChoice::VD:
            return "vd";
        default:
            return "gen1";
    }
}

// First generation keeps the struct's defaults for the scale, multiplexor and statistics offers.
// RB and VD turn those off and offer fewer recording modes and exception types, with "If <" listed
// before "If >".
TModelOffers SetLoggerType(TLoggerModelChoice m) {
    TModelOffers o;
    if (IsFirstGeneration(m)) {
        o.Channels = 8;
        o.RecordingModes = {"Timed", "Exception", "Timed&Exception"};
        o.ExceptionTypes = {"None", "If > position", "If < position", "Tracking Window", "Fixed Window"};
        o.WarmUpTimes =
            WarmUpTexts(m == TLoggerModelChoice::FirstGenerationExtendedDelay ? KanoExtendedDelayWarmupTimeString
                                                                              : KanoWarmupTimeString);
    } else {
        o.Channels = ModelChannels(m);
        o.ScaleChoice = o.Multiplexor = o.Statistics = false;
        o.RecordingModes = {"Timed", "Exception"};
        o.ExceptionTypes = {"None", "If < position", "If > position"};
        o.WarmUpTimes = WarmUpTexts(RBWarmupTimeString);
    }
    return o;
}

// Examples: 24:00:00 and 0:00:01 are valid; 24:00:01 and 0:00:00 are not.
bool SampleRateIsValid(int h, int m, int s) {
    if (h < 0 || h > 24 || m < 0 || m > 59 || s < 0 || s > 59) return false;
    if (h == 24 && (m != 0 || s != 0)) return false;
    return h != 0 || m != 0 || s != 0;
}

TDecodedLoggerHeader QKLoadProgrammingTabToDecodedHeader(const TProgrammingChoices& c, TChoiceMessages* msgs) {
    TChoiceMessages local;
    TChoiceMessages& out = msgs ? *msgs : local;
    // The decoding of an all-zero header is the starting point, so any field not set below keeps
    // what that decoding gave it.
    TDecodedLoggerHeader h = QKDecodeLoggerHeader(TLoggerHeader{});
    TLoggerModelChoice model = c.Model;
    // A missing model is reported but not refused; the conversion goes on as first generation.
    if (model == TLoggerModelChoice::None) {
        model = TLoggerModelChoice::FirstGeneration;
        out.Errors << "No data logger type was selected for the warmup time.";
    }
    const bool gen1 = IsFirstGeneration(model);
    h.IsKano = gen1;
    h.IsRBLogger = model == TLoggerModelChoice::RB;
    h.IsVDLogger = model == TLoggerModelChoice::VD;
    h.IsUnknownLogger = !gen1;
    // Only the low byte of the number is kept, so 257 would become 1. ValidateChoices refuses
    // numbers outside 1..255 before anything is sent.
    h.UnitNumber = static_cast<uint8_t>(c.LoggerNumber & 0xFF);
    h.UnitDescription = c.Description;

    const int channels = ModelChannels(model);
    h.AnalogsEnabled = false;
    for (int ch = 1; ch <= kMaxChannels; ++ch) {
        const auto i = static_cast<std::size_t>(ch);
        // A channel is active only within the model's count: channel 9 on a first-generation
        // logger stays inactive even if chosen. The 5 V scale is kept only for first-generation
        // channels 1..8.
        h.AnalogActive[i] = ch <= channels && c.ChannelEnabled[i];
        h.AnalogsEnabled = h.AnalogsEnabled || h.AnalogActive[i];
        h.Analog5VoltScale[i] = gen1 && ch <= 8 && c.FiveVoltScale[i];
    }
    // The multiplexor is allowed only on first generation, and it makes two readings per wake-up
    // instead of one.
    h.MultiplexorEnabled = gen1 && c.Multiplexor;
    h.ReadingsPerWakeup = h.MultiplexorEnabled ? 2 : 1;
    h.StrobeEnabled = h.StrobeAccumEnabled = c.StrobeOn;
    // Any range other than "0-99" or "0-9999" gives four bytes, so "Total" and unknown texts both
    // get four. Only "Total" sets overflow.
    h.BytesOfStrobeCount = c.StrobeRange == "0-99" ? 1 : c.StrobeRange == "0-9999" ? 2 : 4;
    h.AccumOverflow = c.StrobeRange == "Total";
    h.AccumEnabled = false;
    for (int a = 1; a <= 8; ++a) {
        h.AccumActive[static_cast<std::size_t>(a)] = c.Accumulators[static_cast<std::size_t>(a)];
        h.AccumEnabled = h.AccumEnabled || c.Accumulators[static_cast<std::size_t>(a)];
    }
    h.ParallelsEnabled = c.ParallelsEnabled;
    h.ParallelMUX = c.ParallelsMultiplexed;

    if (c.RecordingMode == "Timed") {
        h.RecordingMode = rmTimed;
    } else if (c.RecordingMode == "Exception" || c.RecordingMode == "Timed&Exception") {
        h.RecordingMode = rmException;
    } else if (c.RecordingMode == "Snapshot") {
        h.RecordingMode = rmSnapshot;
        out.Errors << "Tarvik does not support snapshot mode yet.";
        out.Refused = true;
    } else {
        out.Errors << "Unknow recording mode!";
        out.Refused = true;
    }
    h.AnalogExcept = c.AnalogException;
    h.ParallelExcept = c.ParallelException;
    h.StrobeExcept = c.StrobeException;
    for (int ch = 1; ch <= kMaxChannels; ++ch)
        h.ExceptionChannels[static_cast<std::size_t>(ch)] = c.ExceptionChannels[static_cast<std::size_t>(ch)];
    // Any unmatched type, including "None" and "If > position", becomes greater-than.
    if (c.ExceptionType == "If < position")
        h.ExceptionMode = emLessThan;
    else if (c.ExceptionType == "Tracking Window")
        h.ExceptionMode = emTrackingWindow;
    else if (c.ExceptionType == "Fixed Window")
        h.ExceptionMode = emFixedWindow;
    else
        h.ExceptionMode = emGreaterThan;
    // The position and the window are clamped to 0..32764.
    h.AnalogExceptValue = std::clamp(c.ExceptionPosition, 0, 32764);
    h.AnalogWindowSize = std::clamp(c.WindowSize, 0, 32764);
    h.StopOnMemFull = c.StopWhenFull;
    // Any other start text, "Now" included, starts immediately.
    h.StartMode = c.Start == "After delay"       ? smAfterClockDelay
                  : c.Start == "After exception" ? smAfterException
                                                 : smImmediate;
    h.PowerSwitcherDisabled = !c.PowerSwitcherEnabled;
    h.VoltageBoosterDisabled = !c.VoltageBoosterEnabled;
    h.AutoAlert = c.Alert;
    // The values are narrowed to bytes without a check here; ValidateChoices checks the ranges
    // before programming.
    h.SampleRate = {static_cast<uint8_t>(c.Hours), static_cast<uint8_t>(c.Minutes), static_cast<uint8_t>(c.Seconds)};
    h.DoublePrecision = c.DoublePrecision;
    h.Minimum = c.MinOn;
    h.Maximum = c.MaxOn;
    h.Average = c.AvgOn;
    h.MinCount = c.MinEvery, h.MinDelay = c.MinAfter;
    h.MaxCount = c.MaxEvery, h.MaxDelay = c.MaxAfter;
    h.AvgCount = c.AvgEvery, h.AvgDelay = c.AvgAfter;
    // The resolved model picks the table, so None converts with the first-generation one.
    h.WarmUp = static_cast<uint8_t>(WarmUpCode(model, c.WarmUp));
    return h;
}

void QKLoadDecodedHeaderToProgrammingTab(const TDecodedLoggerHeader& h, TProgrammingChoices& c, TChoiceMessages* msgs) {
    TChoiceMessages local;
    TChoiceMessages& out = msgs ? *msgs : local;
    if (h.IsVDLogger) {
        c.Model = TLoggerModelChoice::VD;
    } else if (h.IsRBLogger) {
        c.Model = TLoggerModelChoice::RB;
    } else if (h.IsKano) {
        // A Kano header keeps an extended-delay choice as it was; any other model becomes
        // FirstGeneration.
        if (c.Model != TLoggerModelChoice::FirstGenerationExtendedDelay) c.Model = TLoggerModelChoice::FirstGeneration;
    } else {
        // The header is neither VD, RB nor Kano: the model stays as chosen and the error is
        // recorded, and the conversion goes on with that model's channel count.
        out.Errors << QString(kFirmwareMessage) + kSupportSentence;
    }
    const int channels = ModelChannels(c.Model);
    // Cleared first, so channels beyond the model's count end up off.
    c.ChannelEnabled.fill(false);
    for (int ch = 1; ch <= channels; ++ch)
        c.ChannelEnabled[static_cast<std::size_t>(ch)] = h.AnalogActive[static_cast<std::size_t>(ch)];
    c.Multiplexor = IsFirstGeneration(c.Model) && h.MultiplexorEnabled;
    if (c.Multiplexor)  // the second bank mirrors the first
        for (int ch = 1; ch <= 8; ++ch)
            c.ChannelEnabled[static_cast<std::size_t>(ch + 8)] = h.AnalogActive[static_cast<std::size_t>(ch)];
    for (int ch = 1; ch <= 8; ++ch)
        c.FiveVoltScale[static_cast<std::size_t>(ch)] = h.Analog5VoltScale[static_cast<std::size_t>(ch)];
    c.StrobeOn = h.StrobeEnabled;
    // Any byte count other than 1 or 2 is shown as "Total".
    c.StrobeRange = h.BytesOfStrobeCount == 1 ? "0-99" : h.BytesOfStrobeCount == 2 ? "0-9999" : "Total";
    for (int a = 1; a <= 8; ++a)
        c.Accumulators[static_cast<std::size_t>(a)] = h.AccumActive[static_cast<std::size_t>(a)];
    // The strobe's wider counts borrow accumulators 6..8; they are not accumulators of their own then.
    if (h.StrobeEnabled && h.BytesOfStrobeCount >= 2) {
        c.Accumulators[8] = false;
        if (h.BytesOfStrobeCount == 4) c.Accumulators[6] = c.Accumulators[7] = false;
    }
    c.ParallelsEnabled = h.ParallelsEnabled;
    c.ParallelsMultiplexed = h.ParallelMUX;
    c.RecordingMode = h.RecordingMode == rmException  ? "Exception"
                      : h.RecordingMode == rmSnapshot ? "Snapshot"
                                                      : "Timed";
    c.AnalogException = h.AnalogExcept;
    c.ParallelException = h.ParallelExcept;
    c.StrobeException = h.StrobeExcept;
    for (int ch = 1; ch <= kMaxChannels; ++ch)
        c.ExceptionChannels[static_cast<std::size_t>(ch)] = h.ExceptionChannels[static_cast<std::size_t>(ch)];
    // The mode's low two bits index this table, so its order must follow the exception mode
    // values.
    static const char* types[] = {"If > position", "If < position", "Tracking Window", "Fixed Window"};
    const bool anySource = h.AnalogExcept || h.ParallelExcept || h.StrobeExcept;
    // Greater-than with no exception source shows as "None", the reverse of "None" becoming
    // greater-than in the other direction.
    c.ExceptionType = h.ExceptionMode == emGreaterThan && !anySource ? "None" : types[h.ExceptionMode & 3];
    c.ExceptionPosition = h.AnalogExceptValue;
    c.WindowSize = h.AnalogWindowSize;
    c.StopWhenFull = h.StopOnMemFull;
    c.Start = h.StartMode == smAfterClockDelay  ? "After delay"
              : h.StartMode == smAfterException ? "After exception"
                                                : "Now";
    c.PowerSwitcherEnabled = !h.PowerSwitcherDisabled;
    c.VoltageBoosterEnabled = !h.VoltageBoosterDisabled;
    c.Alert = h.AutoAlert;
    c.Hours = h.SampleRate.Hour, c.Minutes = h.SampleRate.Min, c.Seconds = h.SampleRate.Sec;
    c.DoublePrecision = h.DoublePrecision;
    c.MinOn = h.Minimum, c.MaxOn = h.Maximum, c.AvgOn = h.Average;
    c.MinEvery = h.MinCount, c.MinAfter = h.MinDelay;
    c.MaxEvery = h.MaxCount, c.MaxAfter = h.MaxDelay;
    c.AvgEvery = h.AvgCount, c.AvgAfter = h.AvgDelay;
    // Uses the model settled above, so an extended-delay choice kept from before reads its own
    // table.
    c.WarmUp = WarmUpText(c.Model, h.WarmUp);
}

// Conversion messages go to msgs, and the DAT is built even when the conversion refused.
QStringList MakeDatFromChoices(const TProgrammingChoices& c, TChoiceMessages* msgs) {
    QStringList dat;
    QKMakeDatFromDecodedHeader(dat, QKLoadProgrammingTabToDecodedHeader(c, msgs));
    return dat;
}

// Returns the names of the fields that differ between the two headers; an empty list means they
// match. The first header's model sets the channel count. Descriptions are compared trimmed, 5 V
// scales only on channels 1..8, exception channels only when the first header is in exception
// mode, and the strobe byte count only when its strobe is on. Each statistic's count and delay are
// reported together under the count's name.
QStringList ConfigurationDifferences(const TDecodedLoggerHeader& w, const TDecodedLoggerHeader& r) {
    QStringList d;
    auto check = [&](const char* name, bool same) {
        if (!same) d << name;
    };
    check("UnitNumber", w.UnitNumber == r.UnitNumber);
    check("UnitDescription", w.UnitDescription.trimmed() == r.UnitDescription.trimmed());
    check("IsRBLogger", w.IsRBLogger == r.IsRBLogger);
    check("IsVDLogger", w.IsVDLogger == r.IsVDLogger);
    const int channels = w.IsVDLogger ? 25 : w.IsRBLogger ? 11 : 8;
    bool active = true, scale = true, exceptions = true, accums = true;
    for (int ch = 1; ch <= channels; ++ch) {
        const auto i = static_cast<std::size_t>(ch);
        active = active && w.AnalogActive[i] == r.AnalogActive[i];
        scale = scale && (ch > 8 || w.Analog5VoltScale[i] == r.Analog5VoltScale[i]);
        exceptions = exceptions && (w.RecordingMode != rmException || w.ExceptionChannels[i] == r.ExceptionChannels[i]);
    }
    for (int a = 1; a <= 8; ++a)
        accums = accums && w.AccumActive[static_cast<std::size_t>(a)] == r.AccumActive[static_cast<std::size_t>(a)];
    check("AnalogActive", active);
    check("Analog5VoltScale", scale);
    check("ExceptionChannels", exceptions);
    check("AccumActive", accums);
    check("MultiplexorEnabled", w.MultiplexorEnabled == r.MultiplexorEnabled);
    check("StrobeEnabled", w.StrobeEnabled == r.StrobeEnabled);
    check("StrobeAccumEnabled", w.StrobeAccumEnabled == r.StrobeAccumEnabled);
    check("BytesOfStrobeCount", !w.StrobeEnabled || w.BytesOfStrobeCount == r.BytesOfStrobeCount);
    check("ParallelsEnabled", w.ParallelsEnabled == r.ParallelsEnabled);
    check("ParallelMUX", w.ParallelMUX == r.ParallelMUX);
    check("RecordingMode", w.RecordingMode == r.RecordingMode);
    check("ExceptionMode", w.ExceptionMode == r.ExceptionMode);
    check("StopOnMemFull", w.StopOnMemFull == r.StopOnMemFull);
    check("StartMode", w.StartMode == r.StartMode);
    check("SampleRate", w.SampleRate == r.SampleRate);
    check("DoublePrecision", w.DoublePrecision == r.DoublePrecision);
    check("WarmUp", w.WarmUp == r.WarmUp);
    check("Minimum", w.Minimum == r.Minimum);
    check("Maximum", w.Maximum == r.Maximum);
    check("Average", w.Average == r.Average);
    check("MinCount", w.MinCount == r.MinCount && w.MinDelay == r.MinDelay);
    check("MaxCount", w.MaxCount == r.MaxCount && w.MaxDelay == r.MaxDelay);
    check("AvgCount", w.AvgCount == r.AvgCount && w.AvgDelay == r.AvgDelay);
    return d;
}

namespace {

// The checks before anything is sent; false after showing why.
bool ValidateChoices(TWorkflowContext& ctx, const TProgrammingChoices& c, bool WarnAboutRestart) {
    // The checks run in this order and stop at the first failure. The restart question comes only
    // after the choices themselves passed.
    if (!SampleRateIsValid(c.Hours, c.Minutes, c.Seconds)) {
        ctx.NoteFailure("The sample rate is not valid please enter a valid sample rate and try again", crOK);
        ctx.Reporter.DisplayError(ctx.LastFailure);
        return false;
    }
    TChoiceMessages msgs;
    // The conversion runs only for its messages; the header it returns is discarded.
    QKLoadProgrammingTabToDecodedHeader(c, &msgs);
    if (msgs.Refused) {
        for (const auto& e : msgs.Errors) ctx.Reporter.DisplayError(e);
        ctx.NoteFailure(msgs.Errors.join(" "), crOK);
        return false;
    }
    if (c.LoggerNumber < 1 || c.LoggerNumber > 255) {
        ctx.NoteFailure("Logger number must be between 1 and 255", crOK);
        ctx.Reporter.DisplayError(ctx.LastFailure);
        return false;
    }
    // A declined restart returns false without noting a failure.
    if (WarnAboutRestart &&
        !ctx.Operator.AskOkCancel(TMessageKind::Warning,
                                  "This Action will restart the loggers memory.  Do you want to proceed? "))
        return false;
    // Only first generation warns when no input is enabled, looking at channels 1..8, the strobe
    // and the parallels; RB and VD choices skip this check.
    if (IsFirstGeneration(c.Model)) {
        bool any = c.StrobeOn || c.ParallelsEnabled;
        for (int ch = 1; ch <= 8; ++ch) any = any || c.ChannelEnabled[static_cast<std::size_t>(ch)];
        if (!any) {
            // The beep is sounded only when the link has a beep handler set.
            if (ctx.Link.OnBeep) ctx.Link.OnBeep();
            if (!ctx.Operator.AskYesNo(TMessageKind::Warning,
                                       "None of the datalogger's inputs are enabled.  The "
                                       "datalogger will not record any data!  Are you sure you want to proceed?")) {
                ctx.Reporter.DisplayWarning("The datalogger was not reprogramed.");
                return false;
            }
        }
    }
    return true;
}

}  // namespace

bool ProgramDataLogger(TWorkflowContext& ctx, const TProgrammingChoices& c, int Start, int Stop, bool WarnAboutRestart,
                       const std::optional<TDelayedStart>& delayed,
                       const std::function<bool(const TProgrammingChoices&)>& openSetClockDialog) {
    if (!ValidateChoices(ctx, c, WarnAboutRestart)) return false;
    // A delayed start goes through the clock instead of a header write. With a dialog callback the
    // dialog takes over, and true is returned without looking at its result. Without one, delayed
    // must be present, and SetLoggerClock does the programming.
    if (c.Start == "After delay") {
        if (openSetClockDialog) {
            openSetClockDialog(c);
            return true;
        }
        if (!delayed) {
            ctx.NoteFailure("A delayed start needs the time of the first recording.", crOK);
            return false;
        }
        return SetLoggerClock(ctx, delayed->Clock, delayed->NextRecording, &c, false);
    }

    const TDecodedLoggerHeader written = QKLoadProgrammingTabToDecodedHeader(c);
    QStringList dat;
    QKMakeDatFromDecodedHeader(dat, written);

    ctx.Progress("Writing Header", Start, BandPosition(Start, Stop, 20));
    // Cancellation is off only around the header write and is turned back on right after it,
    // whatever the result.
    ctx.Link.SetCommunicationCanBeCancelled(false);
    int32_t r = ReadWithRetry(ctx, "  There was a communications error trying to program the datalogger",
                              [&] { return ctx.Link.QKWriteLogger(c.LoggerNumber, c.Description, dat); });
    ctx.Link.SetCommunicationCanBeCancelled(true);
    if (r != crOK) return false;

    ctx.Progress("Restarting data logger", BandPosition(Start, Stop, 20), BandPosition(Start, Stop, 40));
    r = ReadWithRetry(ctx, "There was an error trying to restart the data logger after it was programmed.",
                      [&] { return ctx.Link.Restart(); });
    // The logger is not reread when the restart fails.
    if (r != crOK) return false;

    // The comparison below reads the current site download's status header after UpdateConfig has
    // run, so CurrentSiteDownload must be set.
    if (!UpdateConfig(ctx, BandPosition(Start, Stop, 40), Stop)) return false;
    // What the logger now holds must be what was written; anything else is a failed programming.
    TLoggerHeader expected{};
    // The expected header is rebuilt from the DAT lines that were sent. Number and description
    // come from the choices, the description trimmed and cut to 11 characters.
    QKInsertDatFile(dat, expected);
    TDecodedLoggerHeader want = QKDecodeLoggerHeader(expected);
    want.UnitNumber = static_cast<uint8_t>(c.LoggerNumber);
    want.UnitDescription = c.Description.trimmed().left(11);
    const QStringList diff =
        ConfigurationDifferences(want, QKDecodeLoggerHeader(ctx.State.CurrentSiteDownload->Logger.StatusLoggerHeader));
    if (!diff.isEmpty()) {
        // crDataMisMatch marks the mismatch apart from communication failures, and the message
        // lists the differing fields.
        ctx.NoteFailure("The configuration read back from the datalogger differs from the one written (" +
                            diff.join(", ") + ").  The datalogger was not reprogramed correctly.",
                        crDataMisMatch);
        ctx.Reporter.DisplayError(ctx.LastFailure);
        return false;
    }
    return true;
}

bool ProgramLoggerAction(TWorkflowContext& ctx, const TProgrammingChoices& c,
                         const std::optional<TDelayedStart>& delayed) {
    if (auto* p = ctx.Link.CommunicationProgress()) p->SetActionDescription("Programing logger");
    ctx.Operator.SetProgressVisible(true);
    bool ok = false;
    // Under Dornick, programming takes 0..20 of the bar and a site download follows in 20..80, but
    // only when programming succeeded. Otherwise programming uses 0..50. The progress bar is
    // hidden again whatever the outcome.
    if (ctx.Dornick()) {
        ok = ProgramDataLogger(ctx, c, 0, 20, true, delayed) && FollowWithSiteDownload(ctx, 20, 80);
    } else {
        ok = ProgramDataLogger(ctx, c, 0, 50, true, delayed);
    }
    ctx.Operator.SetProgressVisible(false);
    return ok;
}

// The number and description are taken here; QKLoadDecodedHeaderToProgrammingTab leaves both
// alone.
void LoadLoggerToProgrammingTab(const TDecodedLoggerHeader& h, TProgrammingChoices& c, TChoiceMessages* msgs) {
    c.LoggerNumber = h.UnitNumber;
    c.Description = h.UnitDescription.trimmed();
    QKLoadDecodedHeaderToProgrammingTab(h, c, msgs);
}

bool ReadFromLogger(TWorkflowContext& ctx, TProgrammingChoices& c) {
    TLoggerHeader header{};
    // A single read, with no retry and no failure noted here.
    if (ctx.Link.QKReadLoggerHeader(header) != crOK) return false;
    int number = 0;
    QString description;
    QStringList dat;
    if (!QKExtractDatFile(header, number, description, dat)) return false;
    c.LoggerNumber = number;
    c.Description = description.trimmed();
    QKLoadDecodedHeaderToProgrammingTab(QKDecodeLoggerHeader(header), c);
    // CurrentSiteDownload is dereferenced without a check. The extracted DAT replaces its DAT file
    // in memory, joined with CRLF and ending in one, under TemporaryDatFile.dat in the project's
    // DAT folder.
    auto& site = *ctx.State.CurrentSiteDownload;
    site.Files.Dat.Data = dat.join("\r\n").toLatin1() + "\r\n";
    site.Files.Dat.Name = ctx.ActiveProjectPath() + "/DAT/TemporaryDatFile.dat";
    return true;
}

bool ProgramSampleRate(TWorkflowContext& ctx, int hours, int minutes, int seconds) {
    TProgrammingChoices choices = LoadNewDatFile();
    if (!ReadFromLogger(ctx, choices)) {
        // A cancel returns quietly; any other failure is noted and shown.
        if (ctx.Cancelled() || ctx.Link.CommunicationCancelled()) return false;
        const QString message = "The configuration could not be read from the datalogger; nothing was programmed.";
        ctx.NoteFailure(message, crUnknown);
        ctx.Reporter.DisplayError(message);
        return false;
    }
    choices.Hours = hours;
    choices.Minutes = minutes;
    choices.Seconds = seconds;
    // A delayed start needs a start time the page does not ask for.
    if (choices.Start == "After delay") choices.Start = "Now";
    // Only the sample rate, and a delayed start turned into "Now", differ from the configuration
    // just read.
    return ProgramLoggerAction(ctx, choices);
}

bool SetLoggerClockWithNextRecording(TWorkflowContext& ctx, const QDateTime& clock, const QTime& nextRecording) {
    TProgrammingChoices choices = LoadNewDatFile();
    if (!ReadFromLogger(ctx, choices)) {
        // A failure already noted is kept; a generic one is noted only when none is.
        if (ctx.LastFailure.isEmpty())
            ctx.NoteFailure("The configuration could not be read from the datalogger.", crUnknown);
        return false;
    }
    // Forced to a delayed start, so SetLoggerClock programs the logger with the given clock and
    // next recording.
    choices.Start = "After delay";
    return SetLoggerClock(ctx, clock, nextRecording, &choices);
}

// Trailing blank lines are dropped first, so a file ending in empty lines still counts as 48 or
// 64. A blank line in the middle fails the number check. Error line numbers start at 1, and the
// header is zeroed before the lines are inserted.
bool DatToHeader(const QStringList& dat, TLoggerHeader& header, QString* error) {
    QStringList lines = dat;
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty()) lines.removeLast();
    if (lines.size() != 48 && lines.size() != 64) {
        if (error) *error = QString("has %1 lines; a configuration has 48 (first generation) or 64").arg(lines.size());
        return false;
    }
    for (int i = 0; i < lines.size(); ++i) {
        bool ok = false;
        const int v = lines[i].trimmed().toInt(&ok);
        if (!ok || v < 0 || v > 255) {
            if (error)
                *error = QString("line %1 is not a number from 0 to 255: '%2'").arg(i + 1).arg(lines[i].trimmed());
            return false;
        }
    }
    header.fill(0);
    QKInsertDatFile(lines, header);
    return true;
}

// Only the configuration and the file name are loaded into c; the logger number and description
// stay as they were.
bool LoadConfigFile(const QString& fileName, TProgrammingChoices& c, QString* error) {
    if (!QFileInfo::exists(fileName)) {
        if (error) *error = "File not found";
        return false;
    }
    QStringList dat;
    QString why;
    TLoggerHeader header{};
    if (!LoadDatFile(fileName, dat, &why) || !DatToHeader(dat, header, &why)) {
        // The file name is put in front of the reason unless the reason already starts with it.
        if (error) *error = why.startsWith(fileName) ? why : fileName + ": " + why;
        return false;
    }
    QKLoadDecodedHeaderToProgrammingTab(QKDecodeLoggerHeader(header), c);
    c.ConfigFileName = fileName;
    return true;
}

bool SaveConfigFile(const QString& fileName, const TProgrammingChoices& c, QString* error) {
    return SaveDatFile(fileName, MakeDatFromChoices(c), error);
}

// Trimmed, then padded or cut to exactly 11 characters: "  Well A " becomes "Well A" followed by
// five blanks.
QString AdvancedSendDescription(const QString& description) {
    return description.trimmed().leftJustified(11, QChar(' '), true);
}

bool SendProgramFile(TWorkflowContext& ctx, const QString& fileName, int number, const QString& description,
                     bool restart) {
    // The number, the file and the DAT contents are all checked before the restart question. The
    // lines sent are those loaded, while the header built here serves only for the check.
    if (number < 1 || number > 255) {
        ctx.NoteFailure("Logger number must be between 1 and 255", crOK);
        ctx.Reporter.DisplayError(ctx.LastFailure);
        return false;
    }
    if (!QFileInfo::exists(fileName)) {
        ctx.NoteFailure("File not found", crOK);
        ctx.Reporter.DisplayError(ctx.LastFailure);
        return false;
    }
    QStringList dat;
    QString why;
    TLoggerHeader header{};
    if (!LoadDatFile(fileName, dat, &why) || !DatToHeader(dat, header, &why)) {
        ctx.NoteFailure(why.startsWith(fileName) ? why : fileName + ": " + why, crOK);
        ctx.Reporter.DisplayError(ctx.LastFailure);
        return false;
    }
    const QString desc = AdvancedSendDescription(description);
    // A declined restart shows a warning but notes no failure.
    if (restart &&
        !ctx.Operator.AskOkCancel(TMessageKind::Warning,
                                  "This Action will restart the loggers memory.  Do you want to proceed. ")) {
        ctx.Reporter.DisplayWarning("The datalogger was not reprogramed");
        return false;
    }
    int32_t r = ReadWithRetry(ctx, "  There was a communications error trying to program the datalogger",
                              [&] { return ctx.Link.QKWriteLogger(number, desc, dat); });
    if (r != crOK) return false;
    // Without a restart, success means the write alone succeeded.
    if (!restart) return true;
    // With a restart, Restart is sent twice, each time with its own retries. The second is skipped
    // when the first fails.
    for (int i = 0; i < 2 && r == crOK; ++i)
        r = ReadWithRetry(ctx, "There was an error trying to restart the data logger after it was programmed.",
                          [&] { return ctx.Link.Restart(); });
    return r == crOK;
}

}  // namespace tarvik::workflows
