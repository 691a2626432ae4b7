#pragma once
// The logger status view as data: every item's text, colour class and gauge, the warnings to show and the
// clock, computed from a decoded header, the clock record read with it and the time now. A window shows the
// items as they are; the command line prints them. Nothing here talks to a logger.

#include "link/KanoRecords.h"
#include "link/LoggerHeader.h"
#include "reporting/Operator.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace tarvik::workflows {

// Battery thresholds in volts.
constexpr double MainBatWeakThresh = 7.0, MainBatFairThresh = 7.0, MainBatGoodThresh = 8.25, MainBatBestThresh = 9.0;
constexpr double AUXBatWeakThresh = 10.0, AUXBatFairThresh = 10.0, AUXBatGoodThresh = 12.0, AUXBatBestThresh = 13.0;
constexpr double Gen2MainBatWeakThresh = 3.7, Gen2MainBatFairThresh = 4.0;
// Refresh periods of the clock and of the blinking battery warnings.
constexpr int LoggerTimerMs = 1000, BatteryBlinkMs = 2000;

enum class TStatusColour { Default, Green, Yellow, Red };
// "default", "green", "yellow", "red".
QString ColourClassName(TStatusColour colour);

struct TStatusItem {
    QString Key;
    QString Text;
    TStatusColour Colour = TStatusColour::Default;
    // A gauge's value and full scale; GaugeMax 0: no gauge.
    int Gauge = 0, GaugeMax = 0;
    // A warning the item alternates with in red every BatteryBlinkMs; empty: it does not blink.
    QString BlinkText;
    bool Visible = true;
};

struct TStatusMessage {
    reporting::TMessageKind Kind;
    QString Text;
};

// Item keys: Site, UnitNumber, Description; MemoryFull, WrapAround, MemorySize, StartPointer, StopPointer,
// StartSector, CurrentSector, MemoryFreeBytes, MemoryGauge, MemoryFree, MemoryUsed; FillTime, FillDate; Version;
// AuxPower, Precision, StartMode, RecordMode, StrobeException, Multiplexor, Scale1..ScaleN, StrobeRange,
// LastRecording, SampleRate, WarmUp; MainBattery, MainBatterySummary, AuxBattery, AuxBatterySummary;
// LoggerTime, LoggerDate, NextRecording, TimeDifference.
struct TLoggerStatus {
    std::vector<TStatusItem> Items;
    // What the view shows the person once, in order (invalid clock values, a logger with a reset clock...).
    std::vector<TStatusMessage> Messages;
    QString ClockPageTitle = "Clock";
    // The fill calendar and the date it marks.
    bool FillCalendarVisible = false;
    QDateTime FillDate;
    double FillDays = 0;
    // The logger clock as read (invalid after a reset) and its next recording time.
    QDateTime LoggerTime;
    QTime LoggerNextRecTime;
    bool ClockReset = false;
    // The sensors are powered continuously ("Sen. ON"): the window keeps its auxiliary-power timer running.
    bool AuxPowerOn = false;
    // A logger has been read (the view shows "???" until then).
    bool LoggerRead = false;

    const TStatusItem* Item(const QString& key) const;
    QString Text(const QString& key) const;
    TStatusItem& Set(const QString& key, const QString& text, TStatusColour colour = TStatusColour::Default);
};

struct TStatusOptions {
    QDateTime Now;
    // The logger-to-computer difference is shown (and marks the clock page when over 5 minutes).
    bool ShowTimeDifference = true;
    // Unattended: the clock's information messages are not shown.
    bool RunningAsScanner = false;
};

// Every item of the status view from a configuration read (the clock record read with it).
TLoggerStatus UpdateStatusFromDecodedHeader(const link::TDecodedLoggerHeader& header, const link::TKanoDateTime& clock,
                                            const TStatusOptions& options);
// The clock items, the difference to the computer and the clock page's title.
void DisplayClockData(TLoggerStatus& status, const link::TKanoDateTime& clock, const TStatusOptions& options);

// The memory gauge: usable bytes, free bytes and the percentage used (100 when full or wrapped, before the
// view rounds it).
struct TMemoryGauge {
    QString SizeText;
    int MaxMem = 0, FreeBytes = 0;
    double Percent = 0;
    bool Full = false;    // the header's flag
    bool Wrapped = false; // the pointers show a wrapped memory (free shows "WRAP")
};
TMemoryGauge MemoryGauge(const link::TDecodedLoggerHeader& header);
// The memory items alone, and the free bytes they count (0 once the memory has wrapped).
int UpdateMemoryItems(TLoggerStatus& status, const link::TDecodedLoggerHeader& header);
// The battery items of a model.
void UpdateBatteryItems(TLoggerStatus& status, const link::TDecodedLoggerHeader& header);
// The clock record's fields are a date and time the fill date can count from.
bool ClockRecordIsValid(const link::TKanoDateTime& clock);

// What the one-second refresh shows at `now` for a status built at `readAt`.
struct TClockRefresh {
    QString LoggerTime, LoggerDate, ComputerTime, ComputerDate;
};
TClockRefresh LoggerTimerTimer(const TLoggerStatus& status, const QDateTime& readAt, const QDateTime& now,
                               bool clockFromSavedFile);
// The text a blinking item shows on tick `tick` of its blink timer (the stored text on even ticks).
QString BlinkPhaseText(const TStatusItem& item, qint64 tick);

// {"items": [{key, text, class, gauge, gaugeMax, blink, visible}], "messages": [...], "clockPageTitle", ...}
QJsonObject ToJson(const TLoggerStatus& status);

}  // namespace tarvik::workflows
