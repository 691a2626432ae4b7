#pragma once
// What the site history says: periods without readings and why, how a logger's clock drifts and jumps, and
// each logger's health (downloads, contacts, batteries, memory against the next scan).

#include "archive/ArchiveStore.h"
#include "project/ProjectSettings.h"

#include <QJsonObject>

#include <functional>
#include <vector>

namespace tarvik::archive {

// Why a period has no readings. Causes that need the logger's memory at a visit read it from the contact
// of that visit (the status read every download makes); without one they stay unknown.
enum class TGapCause {
    PowerInterruption, // a "POWER INTERRUPTION" line between the readings on either side
    ClockSetBack,      // the clock stepped back after the reading before the gap, or was set back (and the
                       // memory restarted) between two visits
    ClockSetForward,   // the clock was set forward (and the memory restarted) between two visits
    Restart,           // the memory was restarted between two visits, and had not wrapped since
    StoppedFull,       // the memory filled and the logger stops when full: nothing recorded until a restart
    Lost,              // the memory wrapped over readings no download had read
    NotCollectedYet,   // after the newest reading: still in the logger (or not recorded yet)
    Unknown            // the data does not say
};
inline constexpr TGapCause kGapCauses[] = {
    TGapCause::Lost,    TGapCause::PowerInterruption, TGapCause::ClockSetBack,    TGapCause::ClockSetForward,
    TGapCause::Restart, TGapCause::StoppedFull,       TGapCause::NotCollectedYet, TGapCause::Unknown};
QString GapCauseName(TGapCause cause);

struct TGap {
    int64_t From = 0, To = 0; // the readings on either side (To: the analysis time for NotCollectedYet)
    TGapCause Cause = TGapCause::Unknown;
    QStringList Channels;     // headings of the channels without readings then
    QString Detail;
};

// The gaps longer than 1.5 sample intervals of the logger's primary channels within `range`, channels with
// the same gap merged, oldest first.
std::vector<TGap> FindGaps(TArchiveStore& store, int64_t loggerId, const TTimeRange& range, int64_t nowUtc,
                           QString* error);
// The same with the times of each series from `timesOf`, for a caller that has read them already.
using TSeriesTimes = std::function<bool(const TArchiveSeries&, std::vector<int64_t>& times, QString* error)>;
std::vector<TGap> FindGaps(TArchiveStore& store, int64_t loggerId, const TTimeRange& range, int64_t nowUtc,
                           const TSeriesTimes& timesOf, QString* error);

// The logger clock against the computer clock at one contact and since the one before.
struct TDriftPoint {
    TContact Contact;
    int64_t ClockError = 0;                  // logger minus computer, seconds
    std::optional<double> DriftPerDay;       // seconds a day since the previous contact (no jump between)
    std::optional<int64_t> Jump;             // the clock was set or jumped by this much since then
    bool LooksLikeDaylightSaving = false;    // the jump is one hour
};
struct TDriftReport {
    std::vector<TDriftPoint> Points;
    std::optional<double> DriftPerDay;       // over the intervals without a jump
    QStringList Flags;                       // jumps, hour shifts, readings stamped in the future
};
TDriftReport AnalyseDrift(TArchiveStore& store, int64_t loggerId, QString* error);

// What is mailed to the people who look after the loggers when it starts and again when it ends.
enum class TAlertKind { Overwrite, BatteryLow, BatteryFalling, Clock, NoAnswer, Conflicts, Download };
inline constexpr TAlertKind kAlertKinds[] = {TAlertKind::Overwrite, TAlertKind::BatteryLow,
                                             TAlertKind::BatteryFalling, TAlertKind::Clock,
                                             TAlertKind::NoAnswer, TAlertKind::Conflicts,
                                             TAlertKind::Download};
// A stable key ("overwrite", "battery low" ...) and a title for a mail's subject.
QString AlertKindKey(TAlertKind kind);
QString AlertKindTitle(TAlertKind kind);

struct THealthAlert {
    TAlertKind Kind = TAlertKind::Overwrite;
    QString Text;      // with its figures; also one of the logger's warnings
    int64_t Utc = 0;   // the contact or scan that shows it
};

struct THealth {
    TArchiveLogger Logger;
    std::optional<TArchiveDownload> LastDownload;
    std::optional<TContact> LastContact;
    int64_t Readings = 0;
    int64_t Conflicts = 0;
    std::vector<std::pair<int64_t, double>> MainBattery, AuxBattery; // contact time, volts
    double MemoryUsedPercent = -1;        // at the last contact, as the status view has it (100: full)
    bool MemoryFull = false;              // full or wrapped at the last contact
    double MemoryCycleDays = -1;          // what the whole memory records; negative: unknown
    std::optional<int64_t> MemoryFullUtc; // the memory fills (stops recording, or begins to overwrite); when
                                          // full already, since when (at the latest)
    std::optional<int64_t> OverwriteUnreadUtc; // a wrapping memory begins to overwrite readings not yet read
    std::optional<int64_t> NewestReadingUtc;   // of every download
    bool StopsWhenFull = false;
    QString Site;                           // the site a command file named
    std::optional<int64_t> NextScanUtc;     // the last scan plus the usual time between scans
    std::vector<THealthAlert> Alerts; // by the thresholds given, in the order of kAlertKinds
    QStringList Warnings;             // the alerts' texts, then what else needs a visit
};
std::vector<THealth> SiteHealth(TArchiveStore& store, int64_t nowUtc, QString* error,
                                const project::TAlertOptions& limits = {});

QJsonObject ToJson(const TGap& gap);
QJsonObject ToJson(const TDriftPoint& point);
QJsonObject ToJson(const THealth& health);
QString UtcText(int64_t t);
// A percentage as the status view rounds it (halves to even).
int StatusPercent(double percent);
// A data file's name as stored, in the platform's form; a name older versions kept the site file's way
// ("\TXT\A.PRN", below the project folder) becomes that path relative to the project ("TXT/A.PRN").
QString StoredFileName(const QString& stored);

} // namespace tarvik::archive
