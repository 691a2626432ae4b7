/*
 * Builds the logger status view from a decoded header, the clock record read with it and options
 * such as the current time. UpdateStatusFromDecodedHeader fills a fresh TLoggerStatus in a fixed
 * order: site, memory, fill time, version and settings, recording times, batteries, then the
 * clock. Each step writes keyed items through TLoggerStatus::Set and appends to Messages, so items
 * and messages come out in that order. After the read, LoggerTimerTimer and BlinkPhaseText give
 * the texts for the one-second clock refresh and the battery blink. ToJson turns the whole status
 * into the object the command line prints.
 */
#include "workflows/LoggerStatus.h"

#include "workflows/FillTime.h"

#include <QJsonArray>

#include <cmath>
#include <cstdlib>

namespace tarvik::workflows {

using link::TDecodedLoggerHeader;
using link::TKanoDateTime;
using reporting::TMessageKind;

namespace {

// Zero-pads to two digits, e.g. 7 gives "07"; a value of 100 or more keeps all its digits.
QString Two(int v) {
    return QString("%1").arg(v, 2, 10, QChar('0'));
}

QString HmsText(int h, int m, int s) {
    return Two(h) + ":" + Two(m) + ":" + Two(s);
}

// The logger keeps times of day as three bytes; a value out of range is shown as midnight.
bool TimeInRange(int h, int m, int s, int maxHour) {
    // Only upper bounds are checked. maxHour 24 lets a sample rate of 24 hours pass here; the
    // caller then rejects 24 with any minutes or seconds.
    return h <= maxHour && m <= 59 && s <= 59;
}

// Delphi-style rounding (halves to even), which the percentages and gauges were defined with.
int RoundHalfEven(double v) {
    // std::nearbyint follows the current floating-point rounding mode, which is
    // round-to-nearest-even by default. So 74.5 gives 74 and 75.5 gives 76.
    return static_cast<int>(std::nearbyint(v));
}

// Fallback date when the clock's month or day is out of range; DateText prints it as "12/30/99".
const QDate kZeroDate(1899, 12, 30);

QString DateText(const QDate& d) {
    // Two-digit year, so 1905 and 2005 print alike.
    return d.toString("MM/dd/yy");
}
QString TimeText(const QTime& t) {
    return t.toString("HH:mm:ss");
}

}  // namespace

// Gives the "class" value in ToJson. The default branch covers TStatusColour::Default and any
// value outside the enum.
QString ColourClassName(TStatusColour colour) {
    switch (colour) {
        case TStatusColour::Green:
            return "green";
        case TStatusColour::Yellow:
            return "yellow";
        case TStatusColour::Red:
            return "red";
        default:
            return "default";
    }
}

// Linear search that returns the first item with the key. The pointer points into Items and stops
// being valid once a later Set appends.
const TStatusItem* TLoggerStatus::Item(const QString& key) const {
    for (const auto& i : Items)
        if (i.Key == key) return &i;
    return nullptr;
}

QString TLoggerStatus::Text(const QString& key) const {
    const auto* i = Item(key);
    return i ? i->Text : QString();
}

// An existing key is updated in place and keeps its position, so items stay in the order their
// keys were first set. Gauge, BlinkText and Visible keep their earlier values, and colour falls
// back to Default unless passed. The returned reference is valid only until the next append.
TStatusItem& TLoggerStatus::Set(const QString& key, const QString& text, TStatusColour colour) {
    for (auto& i : Items)
        if (i.Key == key) {
            i.Text = text;
            i.Colour = colour;
            return i;
        }
    Items.push_back({key, text, colour});
    return Items.back();
}

// Usable size comes from the sector count when there is more than one sector, else from MaxRAM
// bands. For example, TotalSectors 4 gives "256K" and MaxMem 3 * 64863 = 194589, while MaxRAM
// 30000 gives "32K" and 32096.
TMemoryGauge MemoryGauge(const TDecodedLoggerHeader& h) {
    TMemoryGauge g;
    if (h.TotalSectors > 1) {
        g.SizeText = QString::number(h.TotalSectors * 64) + "K";
        g.MaxMem = (h.TotalSectors - 1) * 64863;
    } else if (h.MaxRAM > 60000) {
        g.SizeText = "64K", g.MaxMem = 64863;
    } else if (h.MaxRAM > 29000) {
        g.SizeText = "32K", g.MaxMem = 32096;
    } else {
        g.SizeText = "8K", g.MaxMem = 7520;
    }
    // Right after a restart the stop pointer still sits on the start pointer in the start sector: nothing has
    // been recorded, which is no wrapped memory.
    const bool empty =
        !h.MemoryFull && h.MemStopPointer == h.MemStartPointer && h.CurrentSector == h.StartSector;
    if (empty) {
        g.FreeBytes = g.MaxMem;
    } else if ((h.MemStopPointer > h.MemStartPointer && h.StartSector - h.CurrentSector != 1) || h.MemoryFull) {
        // Free space is counted back from the stop pointer, so a stop pointer of 160 leaves all of
        // MaxMem free. Example: MaxMem 64863 and stop 10160 give 54863 free.
        g.FreeBytes = g.MaxMem - h.MemStopPointer + 160;
        // Starts at 100 and is only recomputed when not full, so a full memory reports 100 %.
        g.Percent = 100;
        g.Full = h.MemoryFull;
        if (!h.MemoryFull) {
            if (h.TotalSectors <= 1) {
                // Single-sector case: stop 10160 with MaxMem 64863 gives (10000 / 64863) * 100,
                // about 15.42.
                g.Percent = (h.MemStopPointer - 160.0) / g.MaxMem * 100.0;
            } else {
                // Counts the sectors from the start sector through the current one inclusive,
                // wrapping past the last. With 4 sectors, start 3 and current 1 give 1 + 4 - 3 =
                // 2; start 1 and current 2 give 2.
                const int n = h.StartSector > h.CurrentSector ? h.CurrentSector + h.TotalSectors - h.StartSector
                                                              : h.CurrentSector - h.StartSector + 1;
                // Full sectors before the current one plus the fraction of the current one, over
                // TotalSectors - 1 sectors. Example: 5 sectors, n 2, pointers 32428 apart gives
                // (0.5 + 1) / 4 * 100, about 37.5.
                g.Percent = ((h.MemStopPointer - h.MemStartPointer) / 64856.0 + (n - 1)) /
                            (h.TotalSectors - 1) * 100.0;
            }
        }
    } else {
        // Covers a stop pointer at or before the start, or a current sector just before the start
        // sector. FreeBytes stays 0 here.
        g.Wrapped = true;
        g.Percent = 100;
    }
    return g;
}

// Returns the gauge's FreeBytes, which stays 0 for a wrapped memory. The fill-time step uses that
// value to decide whether the logger is full.
int UpdateMemoryItems(TLoggerStatus& st, const TDecodedLoggerHeader& h) {
    st.Set("MemoryFull", h.MemoryFull ? "YES" : "NO");
    st.Set("WrapAround", h.StopOnMemFull ? "Disabled" : "Enabled");
    const TMemoryGauge m = MemoryGauge(h);
    st.Set("MemorySize", m.SizeText);
    st.Set("StartPointer", QString::number(h.MemStartPointer));
    st.Set("StopPointer", QString::number(h.MemStopPointer));
    st.Set("StartSector", QString::number(h.StartSector));
    st.Set("CurrentSector", QString::number(h.CurrentSector));

    if (m.Wrapped) {
        st.Set("MemoryFreeBytes", "WRAP");
        // A wrapped memory shows a full green gauge rather than a red one.
        auto& g = st.Set("MemoryGauge", "WRAPPED", TStatusColour::Green);
        g.Gauge = 100;
        g.GaugeMax = 100;
    } else {
        const int percent = RoundHalfEven(m.Percent);
        st.Set("MemoryFreeBytes", QString::number(m.FreeBytes));
        // Applied to the rounded percent: up to 74 is green, 75 to 84 yellow, 85 and over red.
        // 84.5 rounds to 84 and stays yellow.
        const TStatusColour c = percent >= 85   ? TStatusColour::Red
                                : percent >= 75 ? TStatusColour::Yellow
                                                : TStatusColour::Green;
        auto& g = st.Set("MemoryGauge", QString::number(percent) + "%", c);
        g.Gauge = percent;
        g.GaugeMax = 100;
    }
    st.Set("MemoryFree", "Free - " + QString::number(m.FreeBytes));
    // With a wrapped memory FreeBytes is 0, so the whole MaxMem counts as used.
    st.Set("MemoryUsed", "Used - " + QString::number(m.MaxMem - m.FreeBytes));
    return m.FreeBytes;
}

void UpdateBatteryItems(TLoggerStatus& st, const TDecodedLoggerHeader& h) {
    // RB and VD boards share the gen-2 main-battery bands and hide the auxiliary battery.
    const bool gen2 = h.IsRBLogger || h.IsVDLogger;
    struct Battery {
        QString key;
        double volts, coef;
        QString warning;
    };
    const Battery batteries[] = {
        {"MainBattery", h.MainBatteryVolt, link::MainBatteryCoef, "!!! REPLACE OR RECHARGE BATTERY !!!"},
        {"AuxBattery", h.AUXBatteryVolt, link::AUXBatteryCoef, "Replace or recharge battery!"}};
    for (const auto& b : batteries) {
        const bool main = b.key == "MainBattery";
        // Volts are scaled to a 0..127 gauge of the model's coefficient. Example: volts at half
        // the coefficient give 63.5, which rounds to 64.
        const int gauge = RoundHalfEven(b.volts / b.coef * 127.0);
        // Recomputed from the rounded gauge, so the printed voltage matches the gauge step rather
        // than the raw reading.
        const double shown = gauge / 127.0 * b.coef;
        const double v = b.volts;
        QString label;
        TStatusColour colour = TStatusColour::Green;
        bool blink = false;
        // Labels use the raw volts and inclusive bounds: 3.7 V or less is POOR and blinks, up to
        // 4.0 V is WEAK, anything above is GOOD.
        if (main && gen2) {
            if (v <= Gen2MainBatWeakThresh)
                label = "(POOR)", colour = TStatusColour::Red, blink = true;
            else if (v <= Gen2MainBatFairThresh)
                label = "(WEAK)", colour = TStatusColour::Yellow;
            else
                label = "(GOOD)";
        } else if (main) {
            // Gen-1 main battery: 7.0 V or less is POOR, up to 8.25 WEAK, up to 9.0 GOOD, above
            // that BEST.
            if (v <= MainBatWeakThresh)
                label = "(POOR)", colour = TStatusColour::Red, blink = true;
            else if (v <= MainBatGoodThresh)
                label = "(WEAK)", colour = TStatusColour::Yellow;
            else if (v <= MainBatBestThresh)
                label = "(GOOD)";
            else
                label = "(BEST)";
        } else {
            // Auxiliary battery: 10.0 V or less is WEAK in red and blinks, up to 12.0 FAIR, up to
            // 13.0 GOOD, above that BEST.
            if (v <= AUXBatWeakThresh)
                label = "(WEAK)", colour = TStatusColour::Red, blink = true;
            else if (v <= AUXBatGoodThresh)
                label = "(FAIR)", colour = TStatusColour::Yellow;
            else if (v <= AUXBatBestThresh)
                label = "(GOOD)";
            else
                label = "(BEST)";
        }
        auto& item = st.Set(b.key, QString::number(shown, 'f', 2) + " Volts " + label, colour);
        item.Gauge = gauge;
        item.GaugeMax = 127;
        // Only the red bands set a warning, so only those items blink.
        item.BlinkText = blink ? b.warning : QString();
        // The auxiliary items are hidden on gen-2 boards; the main battery is always visible.
        item.Visible = main || !gen2;
        // The short summary copies the colour and visibility of the full item.
        auto& summary = st.Set(b.key + "Summary", QString::number(shown, 'f', 2) + "V", colour);
        summary.Visible = item.Visible;
    }
}

bool ClockRecordIsValid(const TKanoDateTime& c) {
    // Hour 24 is accepted, and the day is not checked against the month's length, because the fill
    // date counts both forward with addDays and addSecs.
    return c.Month >= 1 && c.Month <= 12 && c.Day >= 1 && c.Day <= 31 && c.Hour <= 24 && c.Min < 60 && c.Sec < 60;
}

void DisplayClockData(TLoggerStatus& st, const TKanoDateTime& c, const TStatusOptions& o) {
    st.ClockReset = false;
    st.ClockPageTitle = "Clock";
    if (c.Month == 0 || c.Day == 0) {
        st.ClockReset = true;
        st.LoggerTime = {};
        st.Messages.push_back(
            {TMessageKind::Error, "The datalogger's clock has reset.  Please set a new date and time."});
        for (const char* key : {"LoggerTime", "LoggerDate", "NextRecording", "TimeDifference"})
            st.Set(key, "Clock Reset", TStatusColour::Red);
        return;
    }
    QTime time(0, 0);
    // An out-of-range time shows as 00:00:00. The information message is dropped when running as a
    // scanner, while the invalid-date message below is not.
    if (!TimeInRange(c.Hour, c.Min, c.Sec, 23)) {
        if (!o.RunningAsScanner)
            st.Messages.push_back(
                {TMessageKind::Information,
                 "The logger clock time reading was invalid.  The time displayed may be inaccurate."});
    } else {
        time = QTime(c.Hour, c.Min, c.Sec);
    }
    QDate date = kZeroDate;
    if (c.Month > 12 || c.Day > 31) {
        st.Messages.push_back({TMessageKind::Information,
                               "The logger clock date reading was invalid.  The time displayed may be inaccurate."});
    } else {
        // Two-digit years 0..90 map to 2000..2090, and 91 and above to the 1900s, e.g. 95 gives
        // 1995.
        const int year = c.Year <= 90 ? 2000 + c.Year : 1900 + c.Year;
        // A day past the month's end (31 April) counts on into the next month, as the date arithmetic does.
        date = QDate(year, c.Month, 1).addDays(c.Day - 1);
    }
    QTime next(0, 0);
    if (!TimeInRange(c.NextRecHour, c.NextRecMin, c.NextRecSec, 23)) {
        if (!o.RunningAsScanner)
            st.Messages.push_back(
                {TMessageKind::Information,
                 "The logger's next recording time stamp was invalid.  The time displayed may be inaccurate."});
    } else {
        next = QTime(c.NextRecHour, c.NextRecMin, c.NextRecSec);
    }
    st.LoggerTime = QDateTime(date, time);
    st.LoggerNextRecTime = next;
    st.Set("LoggerTime", TimeText(time));
    st.Set("LoggerDate", DateText(date));
    st.Set("NextRecording", TimeText(next));

    // Positive when the logger is ahead. Without a valid Now the difference is 0 and reads as
    // synchronized.
    const qint64 diff = o.Now.isValid() ? o.Now.secsTo(st.LoggerTime) : 0;  // logger minus computer
    const qint64 a = std::llabs(diff);
    QString text;
    if (diff == 0) {
        // "&&" shows a single "&" in a Qt label.
        text = "The datalogger clock && CPU clock are synchronized.";
    } else {
        // Example: a logger 90061 seconds behind gives 1 day and a rest of 3661, so the text is "1
        // days -01:01:01 LOGGER to COMPUTER TIME".
        const int rest = static_cast<int>(a % 86400);
        text = QString::number(a / 86400) + " days " + (diff < 0 ? "-" : "+") +
               HmsText(rest / 3600, rest / 60 % 60, rest % 60) + " LOGGER to COMPUTER TIME";
    }
    // Red only past 300 seconds, so exactly five minutes keeps the default colour.
    auto& d = st.Set("TimeDifference", text, a > 300 ? TStatusColour::Red : TStatusColour::Default);
    d.Visible = o.ShowTimeDifference;
    // The title mark follows the same 300-second limit, but only while the difference is shown.
    if (o.ShowTimeDifference && a > 300) st.ClockPageTitle = "Clock**";
}

TLoggerStatus UpdateStatusFromDecodedHeader(const TDecodedLoggerHeader& h, const TKanoDateTime& clock,
                                            const TStatusOptions& o) {
    TLoggerStatus st;
    st.LoggerRead = true;
    const bool gen2 = h.IsRBLogger || h.IsVDLogger;

    st.Set("Site", h.UnitDescription.trimmed() + " Site: " + QString::number(h.UnitNumber));
    st.Set("UnitNumber", QString::number(h.UnitNumber));
    st.Set("Description", h.UnitDescription.trimmed());

    const int freeBytes = UpdateMemoryItems(st, h);

    // Fill time
    if (!h.StopOnMemFull) {
        // With wraparound the memory never fills, so no fill time is computed.
        st.Set("FillTime", "N/A (Wraparound enabled)");
        st.Set("FillDate", "N/A");
    } else {
        // FillDays is stored even when the logger turns out to be full below.
        st.FillDays = CalcMemFill(h);
        // Fewer than 11 free bytes counts as full; the 0 from a wrapped gauge also lands here.
        if (freeBytes < 11) {
            st.Set("FillTime", "Logger is full", TStatusColour::Red);
            st.Set("FillDate", "N/A");
        } else {
            st.Set("FillTime", StatusFillLengthText(st.FillDays));
            // The fill date counts from the clock record with the year taken as 2000 + Year. Hour
            // 24 rolls into the next day through addSecs.
            if (ClockRecordIsValid(clock)) {
                // Hour 24 counts into the next day.
                const QDateTime at =
                    QDateTime(QDate(2000 + clock.Year, clock.Month, 1).addDays(clock.Day - 1), QTime(0, 0))
                        .addSecs(clock.Hour * 3600 + clock.Min * 60 + clock.Sec);
                // Fractional days go to milliseconds, e.g. 2.5 days adds 216000000 ms.
                st.FillDate = at.addMSecs(static_cast<qint64>(std::llround(st.FillDays * 86400000.0)));
                st.FillCalendarVisible = true;
                st.Set("FillDate", DateText(st.FillDate.date()) + " " + TimeText(st.FillDate.time()));
            } else {
                st.Set("FillDate", "???");
            }
        }
    }

    // Versions
    if (gen2) {
        QString v = "Gen. 2 Ver. " + QString::number(h.MajorVersion) + "." + QString::number(h.MinorVersion);
        // The release number is added only from major version 4: 4.1 with release 3 gives "Gen. 2
        // Ver. 4.1.3", while 3.2 gives "Gen. 2 Ver. 3.2".
        if (h.MajorVersion >= 4) v += "." + QString::number(h.ReleaseVersion);
        st.Set("Version", v);
    } else {
        st.Set("Version", h.ROMVer40 ? "Gen. 1 Ver. >= 4.0 " : "Gen. 1 Ver. <= 3.5");
    }

    st.Set("AuxPower", h.AUXOn ? "Sen. ON" : "PULSED", h.AUXOn ? TStatusColour::Red : TStatusColour::Default);
    st.AuxPowerOn = h.AUXOn;
    st.Set("Precision", h.DoublePrecision ? "Double (2 bytes stored)" : "Single (1 bytes stored)");
    static const char* startModes[] = {"IMMEDIATE", "DELAYED", "EXCEPTION"};
    // The range check keeps an unexpected mode byte from indexing past the table.
    st.Set("StartMode", h.StartMode >= 0 && h.StartMode <= 2 ? startModes[h.StartMode] : "???");
    static const char* recordModes[] = {"TIMED", "EXCEPTION", "SNAPSHOT"};
    st.Set("RecordMode", h.RecordingMode >= 0 && h.RecordingMode <= 2 ? recordModes[h.RecordingMode] : "???");
    st.Set("StrobeException", h.StrobeExcept ? "Enabled" : "Disabled");
    st.Set("Multiplexor", h.MultiplexorEnabled ? "Enabled" : "Disabled");
    // Gen-1 headers always have eight scale flags, read 1-based. Gen-2 models get one empty ScaleN
    // item per channel.
    const int channels = gen2 ? h.ChannelCount() : 8;
    for (int c = 1; c <= channels; ++c)
        st.Set("Scale" + QString::number(c),
               gen2 ? QString() : (h.Analog5VoltScale[static_cast<std::size_t>(c)] ? "5" : "2.5"));
    st.Set("StrobeRange", h.BytesOfStrobeCount == 4 ? "0-99,999,999" : h.BytesOfStrobeCount == 2 ? "0-9,999" : "0-99");

    const auto& lr = h.LastRecording;
    // An invalid last-recording time is reported as an Error, unlike the clock's Information
    // messages.
    if (TimeInRange(lr.Hour, lr.Min, lr.Sec, 23)) {
        st.Set("LastRecording", HmsText(lr.Hour, lr.Min, lr.Sec));
    } else {
        st.Set("LastRecording", "00:00:00");
        st.Messages.push_back(
            {TMessageKind::Error,
             "The logger's last recording time stamp was invalid.  The time displayed may be inaccurate."});
    }
    const auto& sr = h.SampleRate;
    // A sample rate may be exactly 24:00:00 but not 24:00:01 or 24:01:00.
    if (TimeInRange(sr.Hour, sr.Min, sr.Sec, 24) && !(sr.Hour == 24 && (sr.Min || sr.Sec))) {
        st.Set("SampleRate", HmsText(sr.Hour, sr.Min, sr.Sec));
    } else {
        st.Set("SampleRate", "00:00:00");
        st.Messages.push_back(
            {TMessageKind::Error, "The logger's sample rate was invalid.  The rate displayed may be inaccurate."});
    }
    if (gen2) {
        st.Set("WarmUp", link::RBWarmupTimeString(h.WarmUp));
    } else if (h.IsKano) {
        st.Set("WarmUp", link::KanoWarmupTimeString(h.WarmUp));
    } else {
        // Without a known model the Kano warm-up text is still shown, with an error message.
        st.Messages.push_back({TMessageKind::Error, "No data logger type was selected for the warmup time."});
        st.Set("WarmUp", link::KanoWarmupTimeString(h.WarmUp));
    }

    UpdateBatteryItems(st, h);
    // The clock step runs last, so its items and messages follow all the header ones.
    DisplayClockData(st, clock, o);
    return st;
}

// A live read advances the stored logger clock by the seconds since readAt. Example: read at
// 10:00:00 with the logger at 09:59:50; at 10:00:30 it shows 10:00:20. A clock from a saved file
// stays as read.
TClockRefresh LoggerTimerTimer(const TLoggerStatus& st, const QDateTime& readAt, const QDateTime& now,
                               bool clockFromSavedFile) {
    TClockRefresh r;
    if (st.LoggerRead && st.LoggerTime.isValid()) {
        const QDateTime t = clockFromSavedFile ? st.LoggerTime : st.LoggerTime.addSecs(readAt.secsTo(now));
        r.LoggerTime = TimeText(t.time());
        r.LoggerDate = DateText(t.date());
    } else {
        r.LoggerTime = r.LoggerDate = "???";
    }
    r.ComputerTime = TimeText(now.time());
    r.ComputerDate = DateText(now.date());
    return r;
}

QString BlinkPhaseText(const TStatusItem& item, qint64 tick) {
    // Even ticks and items without a warning show the stored text. Any odd tick shows the warning,
    // including negative ones, since -1 % 2 is -1.
    if (item.BlinkText.isEmpty() || tick % 2 == 0) return item.Text;
    return item.BlinkText;
}

QJsonObject ToJson(const TLoggerStatus& st) {
    QJsonArray items;
    for (const auto& i : st.Items) {
        QJsonObject o{{"key", i.Key}, {"text", i.Text}, {"class", ColourClassName(i.Colour)}, {"visible", i.Visible}};
        // Gauge fields are written only for items with a gauge (GaugeMax above 0).
        if (i.GaugeMax > 0) {
            o["gauge"] = i.Gauge;
            o["gaugeMax"] = i.GaugeMax;
        }
        if (!i.BlinkText.isEmpty()) o["blink"] = i.BlinkText;
        items.append(o);
    }
    QJsonArray messages;
    for (const auto& m : st.Messages) {
        // Any kind other than Error or Warning is written as "information".
        const char* kind = m.Kind == TMessageKind::Error     ? "error"
                           : m.Kind == TMessageKind::Warning ? "warning"
                                                             : "information";
        messages.append(QJsonObject{{"kind", kind}, {"text", m.Text}});
    }
    QJsonObject o{{"items", items},
                  {"messages", messages},
                  {"clockPageTitle", st.ClockPageTitle},
                  {"fillCalendarVisible", st.FillCalendarVisible}};
    // fillDate is left out when no fill date was computed; fillDays is always written, 0 by
    // default.
    if (st.FillDate.isValid()) o["fillDate"] = st.FillDate.toString("yyyy-MM-ddTHH:mm:ss");
    o["fillDays"] = st.FillDays;
    return o;
}

}  // namespace tarvik::workflows
