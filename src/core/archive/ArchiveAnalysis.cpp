/*
 * Explains a logger's archive from its stored series, downloads, contacts and events: where its
 * readings have gaps and why, how its clock drifted, and the state and alerts of each logger's
 * site. FindGaps reads everything for one logger, hands events, downloads and answered contacts to
 * a TGapWitness, and asks it for the cause of every step between readings that is longer than one
 * and a half sample intervals. SiteHealth walks every logger, derives memory, overwrite and
 * next-scan times from downloads and contacts, gathers alerts (through ContactAlerts and
 * FindGaps), and turns them into warnings. Every reader shares one error string: after the first
 * failure, the later results are discarded and the caller gets an empty result plus the message.
 * The ToJson overloads give the JSON form of gaps, drift points and health.
 */
#include "archive/ArchiveAnalysis.h"

#include "archive/ArchiveImport.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <map>

namespace tarvik::archive {

// These names are the "cause" values in the JSON form of a gap.
QString GapCauseName(TGapCause cause) {
    switch (cause) {
    case TGapCause::PowerInterruption: return QStringLiteral("power interruption");
    case TGapCause::ClockSetBack: return QStringLiteral("clock set back");
    case TGapCause::ClockSetForward: return QStringLiteral("clock set forward");
    case TGapCause::Restart: return QStringLiteral("restart");
    case TGapCause::StoppedFull: return QStringLiteral("stopped on full memory");
    case TGapCause::Lost: return QStringLiteral("lost");
    case TGapCause::NotCollectedYet: return QStringLiteral("not collected yet");
    case TGapCause::Unknown: return QStringLiteral("unknown");
    }
    return {};
}

// The argument is seconds since the epoch, and the output is marked as UTC: 86400 gives
// "1970-01-02T00:00:00Z".
QString UtcText(int64_t t) {
    return QDateTime::fromSecsSinceEpoch(t, Qt::UTC).toString(Qt::ISODate);
}

// 62.5 gives 62 and 63.5 gives 64.
int StatusPercent(double percent) {
    return int(std::nearbyint(percent)); // the default rounding mode rounds halves to even
}

// A stored "\data\site.prn" becomes "data/site.prn" before native separators are applied. A name
// starting with two backslashes keeps both, so "\\host\share" becomes "//host/share".
QString StoredFileName(const QString& stored) {
    QString name = stored;
    // The site file's form: a path below the project folder with Windows separators and a leading one.
    if (name.startsWith('\\') && !name.startsWith(QLatin1String("\\\\")))
        name = name.mid(1);
    name.replace('\\', '/');
    return QDir::toNativeSeparators(name);
}

// Shows the magnitude in its two largest units, each truncated: 90061 gives "1 d 1 h" and -3700
// gives "1 h 1 min".
static QString Duration(int64_t s) {
    s = std::llabs(s);
    if (s >= 86400)
        return QStringLiteral("%1 d %2 h").arg(s / 86400).arg((s % 86400) / 3600);
    if (s >= 3600)
        return QStringLiteral("%1 h %2 min").arg(s / 3600).arg((s % 3600) / 60);
    if (s >= 60)
        return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60);
    return QStringLiteral("%1 s").arg(s);
}

// Reads each series' reading times straight from the store over the given range.
std::vector<TGap> FindGaps(TArchiveStore& store, int64_t loggerId, const TTimeRange& range, int64_t nowUtc,
                           QString* error) {
    return FindGaps(
        store, loggerId, range, nowUtc,
        [&](const TArchiveSeries& s, std::vector<int64_t>& times, QString* e) {
            return store.ReadTimes(s.Id, range, times, e);
        },
        error);
}

// Seconds the logger clock is ahead of UTC; negative means behind. Offset code 255 means no offset
// of the logger's own. With an offset of 3600 s and a LoggerClock of ComputerUtc + 3630, the
// result is 30.
static int64_t ClockError(const TContact& c) {
    if (c.UtcOffsetCode != 255)
        return (c.LoggerClock - UtcOffsetSeconds(c.UtcOffsetCode)) - c.ComputerUtc;
    // A clock without an offset of its own is set to the computer's wall time.
    return c.LoggerClock - (c.ComputerUtc + c.ComputerOffsetSeconds);
}

namespace {

// The contacts that read the logger, without the records of how scans ended.
std::vector<TContact> AnsweredContacts(std::vector<TContact> all) {
    // Outcome records carry no clock or battery reading of their own, so every clock and memory
    // calculation skips them.
    all.erase(std::remove_if(all.begin(), all.end(), IsScanOutcome), all.end());
    return all;
}

// A reading of 100 or more counts as full.
bool MemoryFullAt(const TContact& c) {
    return c.MemoryUsedPercent >= 100;
}

// More than a crystal's drift since `a`: the clock was set (or jumped) between the two contacts.
std::optional<int64_t> ClockJump(const TContact& a, const TContact& b) {
    // The change in clock error, not the clock itself, is tested: it is positive when the clock
    // moved forward relative to UTC.
    const int64_t delta = ClockError(b) - ClockError(a);
    const double days = double(b.ComputerUtc - a.ComputerUtc) / 86400.0;
    // The allowance is 60 s plus 5 s per day between the contacts. Ten days apart allow 110 s, so
    // a change of 120 s is returned as a jump of 120.
    if (std::fabs(double(delta)) > 60.0 + 5.0 * std::fabs(days))
        return delta;
    return std::nullopt;
}

// What the downloads and the contacts of one logger say about the periods between its readings.
class TGapWitness {
public:
    // Downloads that brought no lines are dropped here, so the neighbour search in Between only
    // sees downloads that held readings.
    TGapWitness(std::vector<TEvent> events, std::vector<TArchiveDownload> downloads,
                std::vector<TContact> contacts)
        : events_(std::move(events)), contacts_(std::move(contacts)) {
        for (auto& d : downloads)
            if (d.Lines > 0)
                downloads_.push_back(std::move(d));
    }

    // Checks run in a fixed order, and the first that matches wins: a power interruption lying
    // inside the gap, then a clock reset that ended at the reading before the gap, then the
    // download that started at the reading after it.
    std::pair<TGapCause, QString> Between(int64_t from, int64_t to) const {
        for (const auto& ev : events_)
            if (ev.Kind == TEventKind::PowerInterruption && ev.From >= from && ev.To <= to && ev.To > ev.From)
                return {TGapCause::PowerInterruption, ev.Detail};
        for (const auto& ev : events_)
            if (ev.Kind == TEventKind::ClockReset && ev.To == from)
                return {TGapCause::ClockSetBack, ev.Detail};
        // The download that first began at the reading after the gap: the logger's memory began there.
        size_t k = 0;
        // Only a download whose first reading is exactly `to` shows that the memory began there.
        // With none, both sides came from one memory, and the cause stays unknown.
        while (k < downloads_.size() && downloads_[k].FirstTime != to)
            ++k;
        if (k == downloads_.size())
            return {TGapCause::Unknown,
                    QStringLiteral("the logger recorded nothing between %1 and %2: the readings on "
                                   "either side came from one memory")
                        .arg(UtcText(from), UtcText(to))};
        const TArchiveDownload& d = downloads_[k];
        // Downloads are kept in the order they came; the visit before is the download before it.
        const bool first = k == 0;
        // For the first download there is no earlier visit, so the lower bound 0 lets `at` be any
        // contact up to the import time.
        const int64_t previousVisit = first ? 0 : downloads_[k - 1].ImportedUtc;
        const TContact* at = nullptr;     // the contact of the download's visit
        const TContact* before = nullptr; // the contact of the visit before
        // Assumes contacts_ is in time order. `at` ends as the last contact in (previousVisit,
        // ImportedUtc], and `before` ends as the last contact at or before previousVisit.
        for (const auto& c : contacts_) {
            if (c.ComputerUtc <= d.ImportedUtc && (first || c.ComputerUtc > previousVisit))
                at = &c;
            if (!first && c.ComputerUtc <= previousVisit)
                before = &c;
        }
        if (!at)
            return {TGapCause::Unknown,
                    QStringLiteral(
                        "the download of %1 began at %2; no contact of that visit tells whether the memory "
                        "had wrapped or been restarted")
                        .arg(UtcText(d.ImportedUtc), UtcText(to))};
        // A wrapping memory that was full when read overwrote the readings before `to`, and no
        // earlier download held them.
        if (MemoryFullAt(*at) && !at->StopOnMemoryFull)
            return {TGapCause::Lost,
                    QStringLiteral("the memory had wrapped when it was downloaded on %1: it no longer "
                                   "held the readings before %2, and no download had read them")
                        .arg(UtcText(d.ImportedUtc), UtcText(to))};
        // The memory began again at `to`: it was restarted after the visit before.
        if (before) {
            // Walks contacts_ by pointer from the visit before up to, but not including, the
            // download's visit. It looks for a full reading from a logger that stops when full.
            for (const TContact* c = before; c < at; ++c)
                if (MemoryFullAt(*c) && c->StopOnMemoryFull)
                    return {TGapCause::StoppedFull,
                            QStringLiteral(
                                "the memory was full on %1 and the logger stops when full: nothing was "
                                "recorded after %2 until it was restarted")
                                .arg(UtcText(c->ComputerUtc), UtcText(from))};
            // A clock change beyond drift between the two visits explains the restart; its sign
            // picks forward or back.
            if (const auto jump = ClockJump(*before, *at))
                return {
                    *jump > 0 ? TGapCause::ClockSetForward : TGapCause::ClockSetBack,
                    QStringLiteral("the clock was set %1 by %2 between %3 and %4, and the memory restarted")
                        .arg(*jump > 0 ? QStringLiteral("forward") : QStringLiteral("back"), Duration(*jump),
                             UtcText(before->ComputerUtc), UtcText(at->ComputerUtc))};
        }
        // When nothing else explains the gap, the memory is taken to have been restarted; the text
        // names the visit before if there was one.
        return {TGapCause::Restart,
                QStringLiteral(
                    "the memory began again at %1 (restarted%2); it had not wrapped when it was downloaded "
                    "on %3")
                    .arg(UtcText(to),
                         before ? QStringLiteral(" after the visit of %1").arg(UtcText(before->ComputerUtc))
                                : QString(),
                         UtcText(d.ImportedUtc))};
    }

    // After the newest reading: a memory that is full and stops when full records nothing more.
    std::pair<TGapCause, QString> After(int64_t last) const {
        // Only the newest answered contact is consulted.
        if (!contacts_.empty() && MemoryFullAt(contacts_.back()) && contacts_.back().StopOnMemoryFull)
            return {TGapCause::StoppedFull,
                    QStringLiteral("the memory was full on %1 and the logger stops when full: "
                                   "nothing has been recorded after %2")
                        .arg(UtcText(contacts_.back().ComputerUtc), UtcText(last))};
        return {TGapCause::NotCollectedYet,
                QStringLiteral("no download has brought readings after %1").arg(UtcText(last))};
    }

private:
    // Event records of the logger, searched in Between for power interruptions and clock resets.
    std::vector<TEvent> events_;
    // Downloads that held readings, in the order the store returned them.
    std::vector<TArchiveDownload> downloads_;
    // Answered contacts in store order, with no scan outcome records.
    std::vector<TContact> contacts_;
};

} // namespace

// Each read runs only while the shared error string is still empty, so the first failure stops the
// rest. The caller then gets an empty list and the message.
std::vector<TGap> FindGaps(TArchiveStore& store, int64_t loggerId, const TTimeRange& range, int64_t nowUtc,
                           const TSeriesTimes& timesOf, QString* error) {
    QString e;
    const auto series = store.Series(loggerId, &e);
    auto events = e.isEmpty() ? store.Events(loggerId, {}, &e) : std::vector<TEvent>{};
    auto downloads = e.isEmpty() ? store.Downloads(loggerId, &e) : std::vector<TArchiveDownload>{};
    auto contacts = e.isEmpty() ? AnsweredContacts(store.Contacts(loggerId, &e)) : std::vector<TContact>{};
    if (!e.isEmpty()) {
        if (error)
            *error = e;
        return {};
    }
    const TGapWitness witness(std::move(events), std::move(downloads), std::move(contacts));

    // (from, to, cause) -> channels
    std::map<std::tuple<int64_t, int64_t, int>, TGap> merged;
    std::vector<int64_t> times;
    for (const auto& s : series) {
        // Only Prn series with a positive sample interval are checked; without an interval no step
        // can be judged a gap.
        if (s.Info.Kind != TSeriesKind::Prn || s.SampleSeconds <= 0)
            continue;
        if (!timesOf(s, times, &e)) {
            if (error)
                *error = e;
            return {};
        }
        // With 600 s sampling the limit is 900 s. A step of 900 s is no gap, and one of 1200 s is.
        const int64_t limit = s.SampleSeconds * 3 / 2;
        auto add = [&](int64_t from, int64_t to, const std::pair<TGapCause, QString>& why) {
            auto& g = merged[{from, to, int(why.first)}];
            g.From = from;
            g.To = to;
            g.Cause = why.first;
            g.Detail = why.second;
            g.Channels << s.Info.Heading;
        };
        for (size_t i = 1; i < times.size(); ++i)
            if (times[i] - times[i - 1] > limit)
                add(times[i - 1], times[i], witness.Between(times[i - 1], times[i]));
        // The open gap up to now is looked for only when the range has no end or reaches now.
        if (!times.empty() && (!range.To || *range.To >= nowUtc) && nowUtc - times.back() > limit)
            add(times.back(), nowUtc, witness.After(times.back()));
    }
    std::vector<TGap> out;
    for (auto& [key, g] : merged)
        out.push_back(std::move(g));
    // Orders gaps by start, then end, across all channels.
    std::sort(out.begin(), out.end(), [](const TGap& a, const TGap& b) {
        return a.From != b.From ? a.From < b.From : a.To < b.To;
    });
    return out;
}

// Works from answered contacts in store order. Each point is compared only with the point before
// it, so a jump does not change the drift of the points after it.
TDriftReport AnalyseDrift(TArchiveStore& store, int64_t loggerId, QString* error) {
    TDriftReport report;
    QString e;
    const auto contacts = AnsweredContacts(store.Contacts(loggerId, &e));
    const auto events = e.isEmpty() ? store.Events(loggerId, {}, &e) : std::vector<TEvent>{};
    if (!e.isEmpty()) {
        if (error)
            *error = e;
        return report;
    }
    // Drift is total seconds over total days, not a mean of rates. +10 s over 2 days and +2 s over
    // 1 day give 12 / 3 = 4 s a day.
    double driftSum = 0, daysSum = 0;
    for (size_t i = 0; i < contacts.size(); ++i) {
        TDriftPoint p;
        p.Contact = contacts[i];
        p.ClockError = ClockError(contacts[i]);
        if (i > 0) {
            const auto& prev = report.Points.back();
            const double days = double(contacts[i].ComputerUtc - prev.Contact.ComputerUtc) / 86400.0;
            const int64_t delta = p.ClockError - prev.ClockError;
            // A crystal keeps within seconds a day; more than a minute beyond that was a setting or a jump.
            if (std::fabs(double(delta)) > 60.0 + 5.0 * days) {
                p.Jump = delta;
                // Within 120 s of one hour either way: a change of 3590 or -3700 both count.
                p.LooksLikeDaylightSaving = std::llabs(std::llabs(delta) - 3600) <= 120;
                QString flag = QStringLiteral("%1: the clock %2 by %3")
                                   .arg(UtcText(contacts[i].ComputerUtc),
                                        delta < 0 ? QStringLiteral("jumped backwards") : QStringLiteral("jumped forward"),
                                        Duration(delta));
                if (p.LooksLikeDaylightSaving)
                    flag += QStringLiteral(" (one hour: looks like a daylight-saving change)");
                report.Flags << flag;
            } else if (days >= 1.0 / 24.0) {
                // Contacts minutes apart cannot resolve a clock read in whole seconds.
                p.DriftPerDay = double(delta) / days;
                driftSum += double(delta);
                daysSum += days;
            }
        }
        report.Points.push_back(p);
    }
    // With no usable interval, the report keeps its own default for DriftPerDay.
    if (daysSum > 0)
        report.DriftPerDay = driftSum / daysSum;
    // Clock resets and future readings recorded as events are added after the flags from the
    // contacts.
    for (const auto& ev : events) {
        if (ev.Kind == TEventKind::ClockReset || ev.Kind == TEventKind::FutureReading)
            report.Flags << ev.Detail;
    }
    return report;
}

// These keys are the "condition" values in the JSON alerts.
QString AlertKindKey(TAlertKind kind) {
    switch (kind) {
    case TAlertKind::Overwrite: return QStringLiteral("overwrite");
    case TAlertKind::BatteryLow: return QStringLiteral("battery low");
    case TAlertKind::BatteryFalling: return QStringLiteral("battery falling");
    case TAlertKind::Clock: return QStringLiteral("clock");
    case TAlertKind::NoAnswer: return QStringLiteral("no answer");
    case TAlertKind::Conflicts: return QStringLiteral("conflicts");
    case TAlertKind::Download: return QStringLiteral("download");
    }
    return {};
}

QString AlertKindTitle(TAlertKind kind) {
    switch (kind) {
    case TAlertKind::Overwrite: return QStringLiteral("unread readings overwritten");
    case TAlertKind::BatteryLow: return QStringLiteral("main battery low");
    case TAlertKind::BatteryFalling: return QStringLiteral("main battery falling");
    case TAlertKind::Clock: return QStringLiteral("clock off or jumped");
    case TAlertKind::NoAnswer: return QStringLiteral("site not answering");
    case TAlertKind::Conflicts: return QStringLiteral("conflicting readings");
    case TAlertKind::Download: return QStringLiteral("download lost or partial");
    }
    return {};
}

namespace {

// The conditions of the battery, the clock and the scans, from the contacts in time order. A visit ends
// with the record of how its scan ended, or when the next contact is more than ten minutes later; a visit
// reads the clock more than once, and its last reading is the one kept.
void ContactAlerts(const std::vector<TContact>& contacts, const project::TAlertOptions& limits,
                   std::vector<THealthAlert>& alerts) {
    std::vector<TContact> ordered = contacts;
    // When two records share a second, the contact comes before the outcome, so the outcome closes
    // the visit that began at that second.
    std::stable_sort(ordered.begin(), ordered.end(), [](const TContact& a, const TContact& b) {
        return a.ComputerUtc != b.ComputerUtc ? a.ComputerUtc < b.ComputerUtc
                                              : !IsScanOutcome(a) && IsScanOutcome(b);
    });
    std::vector<TContact> visits, outcomes;
    bool open = false;
    for (const auto& c : ordered) {
        if (IsScanOutcome(c)) {
            outcomes.push_back(c);
            open = false;
            continue;
        }
        // A contact within 600 s of the visit's kept contact replaces it, so each visit keeps its
        // last reading.
        if (open && c.ComputerUtc - visits.back().ComputerUtc <= 600)
            visits.back() = c;
        else
            visits.push_back(c);
        open = true;
    }
    auto add = [&](TAlertKind kind, const QString& text, int64_t utc) { alerts.push_back({kind, text, utc}); };
    auto volts = [](double v) { return QString::number(v, 'f', 2); };

    if (!visits.empty()) {
        const TContact& last = visits.back();
        // A battery reading of zero or less raises no alert.
        if (last.MainBattery > 0 && last.MainBattery < limits.MainBatteryVolts)
            add(TAlertKind::BatteryLow,
                QStringLiteral("The main battery is at %1 V, below %2 V (read on %3).")
                    .arg(volts(last.MainBattery), volts(limits.MainBatteryVolts), UtcText(last.ComputerUtc)),
                last.ComputerUtc);
    }
    if (visits.size() >= 2) {
        // Volts a day lost between visits; the usual rate is the median of those before the last.
        std::vector<double> rates;
        for (size_t i = 1; i < visits.size(); ++i) {
            // The interval is at least one second, so two visits in the same second cannot divide
            // by zero. A positive rate means the battery fell.
            const double days = std::max(1.0, double(visits[i].ComputerUtc - visits[i - 1].ComputerUtc)) / 86400.0;
            rates.push_back((visits[i - 1].MainBattery - visits[i].MainBattery) / days);
        }
        const TContact& a = visits[visits.size() - 2];
        const TContact& b = visits.back();
        const double drop = a.MainBattery - b.MainBattery;
        // The usual rate is the upper median of all rates but the newest, with a negative median
        // clamped to 0. Rates 0.01, 0.02 and 0.5 give a usual of 0.02, and an alert when 0.5
        // exceeds the factor times that. With only two visits the usual rate is 0.
        std::vector<double> before(rates.begin(), rates.end() - 1);
        double usual = 0;
        if (!before.empty()) {
            std::nth_element(before.begin(), before.begin() + long(before.size() / 2), before.end());
            usual = std::max(0.0, before[before.size() / 2]);
        }
        if (a.MainBattery > 0 && b.MainBattery > 0 && drop >= limits.BatteryFallVolts &&
            rates.back() > limits.BatteryFallFactor * usual)
            add(TAlertKind::BatteryFalling,
                QStringLiteral("The main battery fell from %1 V to %2 V between %3 and %4: %5 V a day, "
                               "against a usual %6 V a day.")
                    .arg(volts(a.MainBattery), volts(b.MainBattery), UtcText(a.ComputerUtc),
                         UtcText(b.ComputerUtc), volts(rates.back()), volts(usual)),
                b.ComputerUtc);
    }
    if (!visits.empty()) {
        const TContact& last = visits.back();
        QStringList clock;
        // Compared with the allowed seconds in either direction.
        const int64_t off = ClockError(last);
        if (std::llabs(off) > limits.ClockSeconds)
            clock << QStringLiteral("The logger clock is %1 s %2 the computer's (read on %3; allowed: %4 s).")
                         .arg(std::llabs(off))
                         .arg(off > 0 ? QStringLiteral("ahead of") : QStringLiteral("behind"))
                         .arg(UtcText(last.ComputerUtc))
                         .arg(limits.ClockSeconds);
        if (visits.size() >= 2)
            if (const auto jump = ClockJump(visits[visits.size() - 2], last))
                clock << QStringLiteral("The logger clock jumped %1 by %2 between %3 and %4.")
                             .arg(*jump > 0 ? QStringLiteral("forward") : QStringLiteral("back"), Duration(*jump),
                                  UtcText(visits[visits.size() - 2].ComputerUtc), UtcText(last.ComputerUtc));
        if (!clock.isEmpty())
            add(TAlertKind::Clock, clock.join(' '), last.ComputerUtc);
    }
    // At least one scan is required. The alert needs the newest `missed` outcomes all to be
    // no-answer, so one answered scan among them clears it.
    const size_t missed = size_t(std::max(1, limits.MissedScans));
    if (outcomes.size() >= missed &&
        std::all_of(outcomes.end() - long(missed), outcomes.end(),
                    [](const TContact& c) { return c.Kind == QLatin1String(kScanNoAnswer); })) {
        QStringList when;
        for (auto it = outcomes.end() - long(missed); it != outcomes.end(); ++it)
            when << UtcText(it->ComputerUtc);
        add(TAlertKind::NoAnswer,
            QStringLiteral("The site %1 did not answer on its last %2 scans (%3).")
                .arg(outcomes.back().Site)
                .arg(missed)
                .arg(when.join(QStringLiteral(", "))),
            outcomes.back().ComputerUtc);
    }
}

} // namespace

// Every logger's reads share one error string. The loop stops before the next logger once it is
// set, and then the whole result is discarded for an empty list.
std::vector<THealth> SiteHealth(TArchiveStore& store, int64_t nowUtc, QString* error,
                                const project::TAlertOptions& limits) {
    std::vector<THealth> out;
    QString e;
    const auto loggers = store.Loggers(&e);
    for (const auto& l : loggers) {
        if (!e.isEmpty())
            break;
        THealth h;
        h.Logger = l;
        const auto downloads = store.Downloads(l.Id, &e);
        const auto allContacts = store.Contacts(l.Id, &e);
        // ContactAlerts later gets allContacts, since it needs the scan outcomes; every other use
        // here takes only answered contacts.
        const auto contacts = AnsweredContacts(allContacts);
        const auto conflicts = store.Conflicts(l.Id, &e);
        h.Conflicts = int64_t(conflicts.size());
        for (const auto& s : store.Series(l.Id, &e)) {
            if (s.Info.Kind == TSeriesKind::Prn)
                h.Readings += store.CountReadings(s.Id, {}, &e).value_or(0);
        }
        // Files imported by hand are history, not a contact with the logger: a download counts before them.
        for (auto it = downloads.rbegin(); it != downloads.rend(); ++it)
            if (it->Lines > 0 && it->Source != QLatin1String("import")) {
                h.LastDownload = *it;
                break;
            }
        for (auto it = downloads.rbegin(); it != downloads.rend() && !h.LastDownload; ++it)
            if (it->Lines > 0)
                h.LastDownload = *it;
        std::vector<int64_t> scans;
        for (const auto& c : contacts) {
            h.MainBattery.emplace_back(c.ComputerUtc, c.MainBattery);
            h.AuxBattery.emplace_back(c.ComputerUtc, c.AuxBattery);
            // A scan reads the clock more than once; contacts minutes apart are one scan.
            if (c.Kind == QLatin1String("scan") && !c.Site.isEmpty()) {
                h.Site = c.Site;
                if (scans.empty() || c.ComputerUtc - scans.back() > 600)
                    scans.push_back(c.ComputerUtc);
            }
        }
        if (!contacts.empty())
            h.LastContact = contacts.back();
        // The newest reading is the largest LastTime over downloads that held lines.
        for (const auto& d : downloads)
            if (d.Lines > 0)
                h.NewestReadingUtc = std::max(h.NewestReadingUtc.value_or(d.LastTime), d.LastTime);
        if (h.LastContact) {
            const auto& c = *h.LastContact;
            h.MemoryUsedPercent = c.MemoryUsedPercent;
            h.MemoryFull = MemoryFullAt(c);
            h.StopsWhenFull = c.StopOnMemoryFull;
            // One memory cycle: what the whole memory records at the logger's rate, from the newest contact
            // that saw it not yet full; else from a download of a full memory, which held one whole cycle.
            for (auto it = contacts.rbegin(); it != contacts.rend() && h.MemoryCycleDays < 0; ++it)
                if (it->MemoryUsedPercent >= 0 && it->MemoryUsedPercent < 100 && it->DaysToFull >= 0 &&
                    it->SampleSeconds == c.SampleSeconds)
                    h.MemoryCycleDays = it->DaysToFull / (1.0 - it->MemoryUsedPercent / 100.0);
            // The fallback is the span of the last download, taken only when the memory is full
            // now.
            if (h.MemoryCycleDays < 0 && h.MemoryFull && h.LastDownload &&
                h.LastDownload->LastTime > h.LastDownload->FirstTime)
                h.MemoryCycleDays = double(h.LastDownload->LastTime - h.LastDownload->FirstTime) / 86400.0;
            if (h.MemoryFull) {
                // Full when it was read, since an unknown time; a memory that stops stopped at its newest
                // reading.
                h.MemoryFullUtc = c.ComputerUtc;
                // A memory that stops when full stopped at its newest reading, if that reading is
                // no later than the contact.
                if (c.StopOnMemoryFull && h.NewestReadingUtc && *h.NewestReadingUtc <= c.ComputerUtc)
                    h.MemoryFullUtc = *h.NewestReadingUtc;
            } else if (c.DaysToFull >= 0) {
                h.MemoryFullUtc = c.ComputerUtc + int64_t(std::llround(c.DaysToFull * 86400.0));
            }
            if (!c.StopOnMemoryFull && h.MemoryFullUtc) {
                // Once full, a wrapping memory overwrites its oldest readings; those not downloaded go when a
                // whole memory's worth has been recorded after the newest downloaded reading.
                int64_t overwrite = *h.MemoryFullUtc;
                if (h.NewestReadingUtc && h.MemoryCycleDays > 0) {
                    const int64_t cycleEnd =
                        *h.NewestReadingUtc + int64_t(std::llround(h.MemoryCycleDays * 86400.0));
                    overwrite = h.MemoryFull ? cycleEnd : std::max(overwrite, cycleEnd);
                }
                h.OverwriteUnreadUtc = overwrite;
            }
        }
        if (scans.size() >= 2) {
            std::vector<int64_t> steps;
            for (size_t i = 1; i < scans.size(); ++i)
                if (scans[i] > scans[i - 1])
                    steps.push_back(scans[i] - scans[i - 1]);
            if (!steps.empty()) {
                std::nth_element(steps.begin(), steps.begin() + long(steps.size() / 2), steps.end());
                // Steps of zero or less are left out. The median step is added again until the
                // time is no earlier than now: scans at 0, 86400 and 172800 with now 400000 give
                // 432000.
                int64_t next = scans.back() + steps[steps.size() / 2];
                while (next < nowUtc)
                    next += steps[steps.size() / 2];
                h.NextScanUtc = next;
            }
        }
        auto add = [&](TAlertKind kind, const QString& text, int64_t utc) { h.Alerts.push_back({kind, text, utc}); };
        // Overwrite alerts are timed at the last contact, or now when the logger has none.
        const int64_t seen = h.LastContact ? h.LastContact->ComputerUtc : nowUtc;
        // An overwrite due before the next scan takes precedence. Otherwise one already past now
        // is reported as under way.
        if (h.OverwriteUnreadUtc && h.NextScanUtc && *h.OverwriteUnreadUtc < *h.NextScanUtc)
            add(TAlertKind::Overwrite,
                QStringLiteral("Unread readings will be overwritten on %1, before the next scan on %2.")
                    .arg(UtcText(*h.OverwriteUnreadUtc), UtcText(*h.NextScanUtc)),
                seen);
        else if (h.OverwriteUnreadUtc && *h.OverwriteUnreadUtc <= nowUtc)
            add(TAlertKind::Overwrite,
                QStringLiteral("Unread readings are being overwritten since %1.").arg(UtcText(*h.OverwriteUnreadUtc)),
                seen);
        ContactAlerts(allContacts, limits, h.Alerts);
        // What the newest download brought: readings that disagree with those stored, or a memory that had
        // wrapped over readings no download read.
        const TArchiveDownload* newest = nullptr;
        const TArchiveDownload* before = nullptr;
        // `newest` and `before` end as the last two downloads that held lines.
        for (const auto& d : downloads)
            if (d.Lines > 0) {
                before = newest;
                newest = &d;
            }
        if (newest && newest->Conflicts > 0)
            add(TAlertKind::Conflicts,
                QStringLiteral("%1 readings of the download of %2 differ from readings stored earlier for the same "
                               "times; both are kept.")
                    .arg(newest->Conflicts)
                    .arg(UtcText(newest->ImportedUtc)),
                newest->ImportedUtc);
        QStringList lost;
        // A lost gap is looked for only when the newest download starts after the previous one
        // ended; just the one ending where the newest begins counts.
        if (newest && before && newest->FirstTime > before->LastTime) {
            const auto gaps = FindGaps(store, l.Id, TTimeRange{before->LastTime, newest->FirstTime}, nowUtc, &e);
            for (const auto& g : gaps)
                if (g.Cause == TGapCause::Lost && g.To == newest->FirstTime) {
                    lost << QStringLiteral("Readings from %1 to %2 were lost: %3.")
                                .arg(UtcText(g.From), UtcText(g.To), g.Detail);
                    break;
                }
        }
        const TContact* lastScan = nullptr;
        // The latest scan outcome; on equal times the later record in the list wins.
        for (const auto& c : allContacts)
            if (IsScanOutcome(c) && (!lastScan || c.ComputerUtc >= lastScan->ComputerUtc))
                lastScan = &c;
        if (lastScan && lastScan->Kind == QLatin1String(kScanIncomplete))
            lost << QStringLiteral("The scan of %1 on %2 reached the logger, but its download did not end.")
                        .arg(lastScan->Site, UtcText(lastScan->ComputerUtc));
        if (!lost.isEmpty())
            add(TAlertKind::Download, lost.join(' '),
                lastScan ? std::max(lastScan->ComputerUtc, newest ? newest->ImportedUtc : 0)
                         : newest->ImportedUtc);
        // Stable, so alerts of one kind keep the order they were added in; kinds follow the order
        // of the enum.
        std::stable_sort(h.Alerts.begin(), h.Alerts.end(),
                         [](const THealthAlert& a, const THealthAlert& b) { return a.Kind < b.Kind; });
        for (const auto& a : h.Alerts)
            h.Warnings << a.Text;
        // MemoryFull is set only when a last contact exists, so the fallback to LastContact has
        // one to read.
        if (h.StopsWhenFull && h.MemoryFull)
            h.Warnings << QStringLiteral(
                              "The memory is full and the logger stops when full: nothing has been recorded "
                              "since %1. Download and restart it.")
                              .arg(UtcText(h.MemoryFullUtc.value_or(h.LastContact->ComputerUtc)));
        else if (h.StopsWhenFull && h.MemoryFullUtc && h.NextScanUtc && *h.MemoryFullUtc < *h.NextScanUtc)
            h.Warnings << QStringLiteral("The memory will be full on %1, before the next scan on %2; recording stops then.")
                              .arg(UtcText(*h.MemoryFullUtc), UtcText(*h.NextScanUtc));
        out.push_back(std::move(h));
    }
    if (!e.isEmpty()) {
        if (error)
            *error = e;
        return {};
    }
    return out;
}

QJsonObject ToJson(const TGap& g) {
    // Seconds go out as a JSON number, the length of the gap.
    return {{"from", UtcText(g.From)},
            {"to", UtcText(g.To)},
            {"seconds", double(g.To - g.From)},
            {"cause", GapCauseName(g.Cause)},
            {"channels", QJsonArray::fromStringList(g.Channels)},
            {"detail", g.Detail}};
}

QJsonObject ToJson(const TDriftPoint& p) {
    QJsonObject o{{"computer", UtcText(p.Contact.ComputerUtc)},
                  {"logger", QDateTime::fromSecsSinceEpoch(p.Contact.LoggerClock, Qt::UTC).toString("yyyy-MM-ddTHH:mm:ss")},
                  {"kind", p.Contact.Kind},
                  {"clock_error_seconds", double(p.ClockError)}};
    if (p.DriftPerDay)
        o["drift_seconds_per_day"] = *p.DriftPerDay;
    if (p.Jump)
        o["jump_seconds"] = double(*p.Jump);
    if (p.LooksLikeDaylightSaving)
        o["daylight_saving"] = true;
    return o;
}

QJsonObject ToJson(const THealth& h) {
    QJsonObject o{{"logger", h.Logger.Key.Number},
                  {"description", h.Logger.Key.Description},
                  {"readings", double(h.Readings)},
                  {"conflicts", double(h.Conflicts)},
                  {"warnings", QJsonArray::fromStringList(h.Warnings)}};
    QJsonArray alerts;
    for (const auto& a : h.Alerts)
        alerts.append(QJsonObject{{"condition", AlertKindKey(a.Kind)}, {"text", a.Text}, {"time", UtcText(a.Utc)}});
    o["alerts"] = alerts;
    if (!h.Logger.Key.Serial.isEmpty())
        o["serial"] = h.Logger.Key.Serial;
    if (h.LastDownload) {
        o["last_download"] = UtcText(h.LastDownload->ImportedUtc);
        o["last_reading"] = UtcText(h.LastDownload->LastTime);
        o["last_download_file"] = StoredFileName(h.LastDownload->DataFile);
    }
    if (h.LastContact) {
        o["last_contact"] = UtcText(h.LastContact->ComputerUtc);
        o["main_battery"] = h.LastContact->MainBattery;
        o["aux_battery"] = h.LastContact->AuxBattery;
    }
    QJsonArray battery;
    // MainBattery and AuxBattery are filled together from the same contacts, so they have the same
    // length and index i refers to one contact in both.
    for (size_t i = 0; i < h.MainBattery.size(); ++i)
        battery.append(QJsonObject{{"time", UtcText(h.MainBattery[i].first)},
                                   {"main", h.MainBattery[i].second},
                                   {"aux", h.AuxBattery[i].second}});
    o["battery"] = battery;
    // Left out when the fill level is negative.
    if (h.MemoryUsedPercent >= 0) {
        o["memory_used_percent"] = StatusPercent(h.MemoryUsedPercent);
        o["memory_is_full"] = h.MemoryFull;
    }
    if (h.MemoryCycleDays > 0)
        o["memory_cycle_days"] = h.MemoryCycleDays;
    if (h.MemoryFullUtc)
        o["memory_full"] = UtcText(*h.MemoryFullUtc);
    if (h.OverwriteUnreadUtc)
        o["overwrites_unread"] = UtcText(*h.OverwriteUnreadUtc);
    o["stops_when_full"] = h.StopsWhenFull;
    if (!h.Site.isEmpty())
        o["site"] = h.Site;
    if (h.NextScanUtc)
        o["next_scan"] = UtcText(*h.NextScanUtc);
    return o;
}

} // namespace tarvik::archive
