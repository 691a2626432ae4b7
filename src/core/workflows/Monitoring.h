#pragma once
// Live monitoring: once a cycle the logger takes fresh readings, its header is read and each channel's
// voltage becomes an engineering value through the current sensor format; the readings are appended to the
// site download's monitor file. A session is driven from outside, one cycle at a time, on the link's thread
// (a GUI's link queue or a command-line loop): Start, then Cycle as often as wanted, Stop from any thread.
// Cycles never overlap. A failed cycle is reported and the next one runs; the watchdog ends a session whose
// logger stopped answering.

#include "workflows/WorkflowContext.h"

#include "link/LoggerHeader.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <vector>

namespace tarvik::workflows {

// What a reading shows: exactly 0 V becomes 0.00001 V, a reading above the channel's scale the scale.
double MonitorVoltage(double reading, bool fiveVoltScale);
// Data monitoring downloads once more than a sample period has passed since the last download (or when
// nothing was downloaded yet).
bool DataDownloadDue(const link::TDecodedLoggerHeader& header, const QDateTime& lastDownload, const QDateTime& now);
// Two readings a wake-up, or exception recording on the parallels alone.
bool IsMultiplexedForMonitoring(const link::TDecodedLoggerHeader& header);

struct TChannelReading {
    int Channel = 0;
    bool Active = false;
    double Volts = 0;
    double Value = 0;
    QString Name, Units;
    QString ScaleText;  // "2.5" or "5.0"
    int GaugeMax = 2500;
    QString Text;  // the value as shown, "DISABLED" or the not-for-graphing value
};

struct TMonitorReadings {
    QDateTime At;
    bool Multiplexed = false;
    int Bank = 1;          // the bank this header held
    bool Complete = true;  // every bank has been read at least once
    std::vector<TChannelReading> Channels;
    QStringList Accumulators;  // count or "DISABLED", accumulators 1..8
    QStringList Parallels;     // "1" or "0", inputs 1..8
    QString Strobe;
    bool AuxOn = false;
};

// The readings of a bank-1 and (multiplexed) bank-2 header through a sensor format; sensors' current
// readings are stored for the set-value tools.
TMonitorReadings ConvertMonitorReadings(TWorkflowContext& ctx, const link::TDecodedLoggerHeader& first,
                                        const link::TDecodedLoggerHeader& second, bool multiplexed);
// The readings of the two monitor headers a workflow showed (a download reads both banks), for a view that
// shows them as the monitoring does.
TMonitorReadings ReadingsOfHeaders(TWorkflowContext& ctx, const link::TLoggerHeader& first,
                                   const link::TLoggerHeader& second);
// The monitor file's data line of the two monitor headers: date and time, then the values ("???" for a
// bank not read yet).
QByteArray AnalogValuesString(TWorkflowContext& ctx, const link::TLoggerHeader& first,
                              const link::TLoggerHeader& second, const QDateTime& at);

// Shows (and with RecordData records) the readings of one header; the readings shown into *out.
bool DisplayAnalogReadings(TWorkflowContext& ctx, const link::TLoggerHeader& header, bool RecordData,
                           TMonitorReadings* out = nullptr);

// Another logger is on the line: the monitor file of the one before ends, and the new logger's readings start
// one of their own (in memory until a site file names it).
void ForgetMonitorFile(TWorkflowState& state);
// True when two monitor headers come from one logger (its number, description and firmware); a header of
// zeros is no logger yet.
bool SameMonitoredLogger(const link::TLoggerHeader& before, const link::TLoggerHeader& now);

class TMonitorSession {
public:
    struct Options {
        bool MonitorCurrentReadings = true;
        // Recorded data are downloaded whenever a sample period has passed since the last download.
        bool MonitorDownloadedData = false;
        bool RecordData = true;
        int WatchdogMs = 10000;
        int WatchdogGraceMs = 1200;
        // Sensor format from the logger or its files before the first readings (never under Dornick).
        bool DetermineSensors = true;
    };
    enum class TCycleResult { Readings, Failed, Stopped, Busy };

    TMonitorSession(TWorkflowContext& ctx, Options options);

    // StartMonitoring: first readings, the sensors' warm-up and the sensor format; false when it could not
    // start (the reason in the context's LastFailure).
    bool Start();
    // One monitoring cycle; Stopped once a stop was requested (the cycle then does nothing more).
    TCycleResult Cycle();
    // StopMonitoring: takes effect at the end of a running cycle. Any thread.
    void Stop() { stopRequested_ = true; }
    bool StopRequested() const { return stopRequested_; }
    bool Running() const { return started_ && !stopRequested_; }
    // The watchdog ended the session (the logger stopped answering).
    bool EndedByWatchdog() const { return watchdogFired_; }
    static constexpr const char* kWatchdogMessage = "The datalogger stopped answering; monitoring ended.";

    // The watchdog, every WatchdogMs from any thread: a session without a good cycle for the watchdog period
    // and its grace (10 to 11.2 s) is stopped. True when it stopped it.
    bool WatchdogCheck(std::chrono::steady_clock::time_point now);
    std::chrono::steady_clock::time_point LastGoodCycle() const { return lastGood_.load(); }

    const TMonitorReadings& LastReadings() const { return readings_; }
    // The header of the last good cycle (its readings as the logger gave them).
    const link::TLoggerHeader& LastHeader() const { return lastHeader_; }
    int FailedCycles() const { return failed_; }
    // Each failed cycle, with the step's message (default: logged through the views).
    std::function<void(const QString&)> OnCycleFailed;

private:
    bool TakeReadings(link::TLoggerHeader& header, QString& failure);
    void Warmup(const link::TLoggerHeader& header);

    TWorkflowContext& ctx_;
    Options options_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> inCycle_{false};
    std::atomic<std::chrono::steady_clock::time_point> lastGood_;
    std::atomic<bool> started_{false};
    std::atomic<bool> watchdogFired_{false};
    int failed_ = 0;
    TMonitorReadings readings_;
    link::TLoggerHeader lastHeader_{};
};

}  // namespace tarvik::workflows
