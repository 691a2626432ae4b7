#pragma once
// The site history: every reading of every download, keyed by logger, channel and UTC time, with the
// downloads they came from, the contacts that read a logger's clock, the events the data shows (power
// interruptions, clock resets, readings stamped in the future) and the readings that disagreed with what
// was stored. One interface, several stores: SQLite per project (ARCHIVE/readings.sqlite) by default; a
// server database for an archive several computers share.
//
// Times are seconds since 1970 UTC. Values are kept in ten-thousandths (the data files write four decimals),
// so a reading round-trips to exactly the text it came from.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tarvik::archive {

// Schema version this code writes; stores migrate older archives to it on opening and refuse newer ones.
constexpr int kArchiveSchemaVersion = 1;
// What the meta table names as its application: a database without it is someone else's.
inline constexpr const char* kArchiveApplication = "tarvik-archive";

// Values are stored as integers of this many per unit.
constexpr int64_t kValueScale = 10000;
// Nothing is read from a cell that does not fit (about ±9e14).
bool ScaledValue(double value, int64_t* scaled);
inline double UnscaledValue(int64_t scaled) {
    return double(scaled) / double(kValueScale);
}

// A reading the logger recorded without a number (an open sensor, a channel not for graphing) is kept with
// the text its data file wrote, as a value no number can take: below -9.2e18, where ScaledValue never goes.
enum class TMissingCode { NotForGraphing = 1, NaN = 2, Infinite = 3, NegativeInfinite = 4 };
inline int64_t MissingValue(TMissingCode code) {
    return std::numeric_limits<int64_t>::min() + int64_t(code);
}
inline std::optional<TMissingCode> MissingCodeOf(int64_t value) {
    constexpr int64_t lowest = std::numeric_limits<int64_t>::min();
    if (value <= lowest || value > lowest + 4)
        return std::nullopt;
    return TMissingCode(value - lowest);
}
inline bool IsMissingValue(int64_t value) {
    return MissingCodeOf(value).has_value();
}

// The file the readings of a series come from: the primary data file or one of its companions.
enum class TSeriesKind { Prn = 0, Min = 1, Max = 2, Avg = 3 };
QString SeriesKindName(TSeriesKind kind);

struct TLoggerKey {
    int Number = 0;
    QString Description; // trimmed
    QString Serial;      // empty when the header has none
    bool operator==(const TLoggerKey&) const = default;
    // A serial tells one logger from another; many loggers keep their factory number, so without a serial
    // only number and description together do.
    bool SerialKnown() const {
        const QString s = Serial.trimmed();
        return !s.isEmpty() && std::any_of(s.begin(), s.end(), [](QChar c) { return c != u'0'; });
    }
};

// One column of a data file.
struct TSeriesInfo {
    TSeriesKind Kind = TSeriesKind::Prn;
    int Column = 0;   // 0-based among the value columns
    QString Heading;  // "ANALOG 1", "ACCUM. 2", "PARALLEL" ...; with Kind and Column the key
    QString Name;     // the sensor's name
    QString Unit;     // its unit abbreviation
};

enum class TEventKind { PowerInterruption = 0, ClockReset = 1, FutureReading = 2 };
QString EventKindName(TEventKind kind);

struct TEvent {
    TEventKind Kind = TEventKind::PowerInterruption;
    int64_t From = 0, To = 0; // the readings on either side (To: From when there is none after)
    QString Detail;
};

// One data file of a download, decoded: the readings of every column line by line.
struct TDownloadReadings {
    TLoggerKey Logger;
    QString Source;       // "download", "process", "open", "scan", "import", "window" ...
    QString RawFile;      // the raw download the data file was made from (may be empty)
    QString DataFile;     // the data file (or site file) the readings were read from
    int UtcOffsetCode = 255; // of the logger's clock; 255: none (times taken as UTC)
    int SampleSeconds = 0;
    QByteArray Header;    // the primary file's nine header lines (Latin-1, CR LF each)
    std::vector<TSeriesInfo> Series;
    // One row per data line, in file order.
    struct TRow {
        int64_t Time = 0;
        int Line = 0; // 1-based line of its data file
        TSeriesKind Kind = TSeriesKind::Prn;
    };
    std::vector<TRow> Rows;
    // Rows.size() x Series.size() values; no value where Present is 0. A cell without a number holds its
    // MissingValue and is present: the reading was recorded.
    std::vector<int64_t> Values;
    std::vector<uint8_t> Present;
    std::vector<TEvent> Events;

    // First and last time of the primary file's rows (its companions' when it has none); 0, 0 without rows.
    std::pair<int64_t, int64_t> Span() const {
        const bool hasPrn =
            std::any_of(Rows.begin(), Rows.end(), [](const TRow& r) { return r.Kind == TSeriesKind::Prn; });
        int64_t first = 0, last = 0;
        bool any = false;
        for (const auto& row : Rows) {
            if (hasPrn && row.Kind != TSeriesKind::Prn)
                continue;
            first = any ? std::min(first, row.Time) : row.Time;
            last = any ? std::max(last, row.Time) : row.Time;
            any = true;
        }
        return {first, last};
    }
};

struct TImportResult {
    int64_t DownloadId = 0;
    int64_t Stored = 0;     // new readings
    int64_t Duplicates = 0; // already present with the same value
    int64_t Conflicts = 0;  // already present with another value (kept, not overwritten)
};

struct TArchiveLogger {
    int64_t Id = 0;
    TLoggerKey Key;
};

struct TArchiveSeries {
    int64_t Id = 0;
    int64_t LoggerId = 0;
    TSeriesInfo Info;
    int SampleSeconds = 0; // of the newest download that held it
};

struct TArchiveDownload {
    int64_t Id = 0;
    int64_t LoggerId = 0;
    QString Source, RawFile, DataFile;
    int64_t ImportedUtc = 0;
    int64_t FirstTime = 0, LastTime = 0; // of its readings
    int64_t Lines = 0, Stored = 0, Duplicates = 0, Conflicts = 0;
    int SampleSeconds = 0;
    int UtcOffsetCode = 255;
    QByteArray Header;
};

// Lines of a download whose readings were new, with their time span: where a reading came from.
struct TProvenanceRun {
    int64_t DownloadId = 0;
    TSeriesKind Kind = TSeriesKind::Prn; // the data file the lines are of
    int FirstLine = 0, LastLine = 0;
    int64_t FirstTime = 0, LastTime = 0;
};

struct TConflict {
    int64_t SeriesId = 0;
    int64_t Time = 0;
    int64_t StoredValue = 0, NewValue = 0; // scaled
    int64_t DownloadId = 0;
    int Line = 0;
};

// A contact that read the logger's clock.
struct TContact {
    int64_t LoggerId = 0;     // filled by the store
    TLoggerKey Logger;
    QString Kind;             // "status", "download", "scan"
    QString Site;             // the site a command file named, when a scan
    int64_t ComputerUtc = 0;  // the computer's clock, UTC
    int ComputerOffsetSeconds = 0; // the computer's UTC offset then
    int64_t LoggerClock = 0;  // the logger's clock read as if it were UTC (its own wall time)
    int UtcOffsetCode = 255;
    double MainBattery = 0, AuxBattery = 0;
    double MemoryUsedPercent = -1; // negative: unknown
    double DaysToFull = -1;        // from the contact on; negative: unknown
    bool StopOnMemoryFull = false;
    int SampleSeconds = 0;
};

// How a scan of a command file ended, kept as a contact of the site's logger with only its time and site:
// it read no clock, battery or memory.
inline constexpr const char* kScanAnswered = "scan ok";
inline constexpr const char* kScanNoAnswer = "scan no answer";   // no connection, or the status read failed
inline constexpr const char* kScanIncomplete = "scan incomplete"; // answered, but the download did not end
inline bool IsScanOutcome(const TContact& c) {
    return c.Kind.startsWith(QLatin1String("scan "));
}

struct TTimeRange {
    std::optional<int64_t> From, To; // inclusive
    bool Contains(int64_t t) const { return (!From || t >= *From) && (!To || t <= *To); }
};

class TArchiveStore {
public:
    virtual ~TArchiveStore() = default;

    // Where the archive lives (a file, a connection's database name), for messages.
    virtual QString Location() const = 0;
    // Opens it, creating or migrating it to kArchiveSchemaVersion. A damaged or foreign database is refused
    // with a message naming it, and is not changed.
    virtual bool Open(QString* error) = 0;
    virtual int SchemaVersion() const = 0;
    // A second connection to the same archive, opened, for reading on another thread beside this one; null
    // where there is none to be had.
    virtual std::unique_ptr<TArchiveStore> OpenReader() { return nullptr; }
    // From now on this connection only reads: any write it is asked for fails in the database itself.
    virtual bool RefuseWrites(QString* error) = 0;
    // The whole check of the archive's consistency, reading all of it: true when sound; `report` says what
    // was found, or what could not be checked.
    virtual bool CheckIntegrity(QString* report) = 0;

    // One download in one transaction: after a failure (or a crash anywhere inside) the archive is as it
    // was before. Readings already present are not stored twice; a reading whose value differs from the
    // stored one is kept as a conflict.
    virtual std::optional<TImportResult> ImportDownload(const TDownloadReadings& d, int64_t importedUtc,
                                                        QString* error) = 0;
    virtual bool AddContact(const TContact& contact, QString* error) = 0;

    virtual std::vector<TArchiveLogger> Loggers(QString* error = nullptr) = 0;
    virtual std::vector<TArchiveSeries> Series(int64_t loggerId, QString* error = nullptr) = 0;
    virtual std::vector<TArchiveDownload> Downloads(int64_t loggerId, QString* error = nullptr) = 0;
    virtual std::vector<TProvenanceRun> Provenance(int64_t downloadId, QString* error = nullptr) = 0;
    virtual std::vector<TContact> Contacts(int64_t loggerId, QString* error = nullptr) = 0;
    virtual std::vector<TEvent> Events(int64_t loggerId, const TTimeRange& range, QString* error = nullptr) = 0;
    virtual std::vector<TConflict> Conflicts(int64_t loggerId, QString* error = nullptr) = 0;

    virtual std::optional<int64_t> CountReadings(int64_t seriesId, const TTimeRange& range,
                                                 QString* error = nullptr) = 0;
    // The readings of one series in time order; `reading` returns false to stop early.
    virtual bool ReadSeries(int64_t seriesId, const TTimeRange& range,
                            const std::function<bool(int64_t time, int64_t scaledValue)>& reading,
                            QString* error = nullptr) = 0;
    // The times of one series' readings in order (the gap search needs nothing else).
    bool ReadTimes(int64_t seriesId, const TTimeRange& range, std::vector<int64_t>& times,
                   QString* error = nullptr) {
        times.clear();
        return ReadSeries(
            seriesId, range,
            [&](int64_t t, int64_t) {
                times.push_back(t);
                return true;
            },
            error);
    }
};

// The archive file of a project folder.
QString ProjectArchivePath(const QString& projectFolder);

// The SQLite store of `fileName` (not yet opened).
std::unique_ptr<TArchiveStore> MakeSqliteArchive(const QString& fileName);

} // namespace tarvik::archive
