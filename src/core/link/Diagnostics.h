#pragma once
// What the link records for the diagnostics window: traffic logs, exchange traces and chart series,
// kept as plain data so any view (GUI window, CLI --trace, tests) can show them.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace tarvik::link {

enum class TDiagMemo {
    RawCom,                // "Events": received chunks, cumulative replies, transmitted commands
    FormattedRawCom,       // request and reply hex aligned in column pairs
    FormattedRawAsciiCom,  // the same as characters
    DataLog,               // ">" command and "<" reply of each checked attempt
    DeviceLog,             // "Device": raw exchanges
    ComInfo,               // "Log": trace of every checked exchange
    ErrorInfo,             // "Errors": traces of exchanges that needed a retry, exception texts
    PacketLog,             // packet requests and replies
};

// Chart series names as the diagnostics window labels them.
inline constexpr const char* kSeriesSendErrors = "Send Errors";
inline constexpr const char* kSeriesReceiveErrors = "Recieve Errors";
inline constexpr const char* kSeriesTimeOuts = "Time Outs";
inline constexpr const char* kSeriesRetries = "Communication Retries";
inline constexpr const char* kSeriesPacketTimeOut = "Packet Communication TimeOut";
inline constexpr const char* kSeriesPacketRoundTrip = "Packet Communication Round Trip";

struct TChartPoint {
    double Time;  // seconds since the epoch
    double Value;
};

class TDiagnosticsLog {
public:
    using Listener = std::function<void(TDiagMemo, const QString&)>;

    // Appends text; a text with line breaks becomes several lines.
    void Add(TDiagMemo memo, const QString& text);
    void AddFormattedOutput(const QByteArray& bytes);  // a transmitted command
    void AddFormattedInput(const QByteArray& bytes);   // a cumulative reply
    void AddChartPoint(const char* series, double value);

    QStringList Lines(TDiagMemo memo) const;
    std::vector<TChartPoint> Series(const QString& name) const;
    void Clear();
    void SetListener(Listener listener);

    // Each memo keeps at most this many lines; the oldest go first.
    static constexpr int kMaxLines = 20000;

private:
    struct FormattedPair {
        QStringList closed;
        QString in;
        QString out;
        bool started = false;
    };
    void Append(TDiagMemo memo, const QString& line);
    static void Extend(FormattedPair& pair, const QString& text, bool incoming, const QString& inPrefix,
                       const QString& outPrefix);
    static QStringList Render(const FormattedPair& pair);

    mutable std::mutex mutex_;
    std::map<TDiagMemo, QStringList> memos_;
    FormattedPair hexPair_;
    FormattedPair asciiPair_;
    std::map<QString, std::vector<TChartPoint>> series_;
    Listener listener_;
};

}  // namespace tarvik::link
