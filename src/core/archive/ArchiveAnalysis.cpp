#include "archive/ArchiveAnalysis.h"

#include "archive/ArchiveImport.h"

#include <QDateTime>
#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <map>

namespace tarvik::archive {

QString GapCauseName(TGapCause cause) {
    switch (cause) {
    case TGapCause::PowerInterruption: return QStringLiteral("power interruption");
    case TGapCause::ClockReset: return QStringLiteral("clock reset");
    case TGapCause::Lost: return QStringLiteral("lost");
    case TGapCause::NotCollectedYet: return QStringLiteral("not collected yet");
    case TGapCause::Unknown: return QStringLiteral("unknown");
    }
    return {};
}

QString UtcText(int64_t t) {
    return QDateTime::fromSecsSinceEpoch(t, Qt::UTC).toString(Qt::ISODate);
}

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

std::vector<TGap> FindGaps(TArchiveStore& store, int64_t loggerId, const TTimeRange& range, int64_t nowUtc,
                           QString* error) {
    return FindGaps(
        store, loggerId, range, nowUtc,
        [&](const TArchiveSeries& s, std::vector<int64_t>& times, QString* e) {
            return store.ReadTimes(s.Id, range, times, e);
        },
        error);
}

std::vector<TGap> FindGaps(TArchiveStore& store, int64_t loggerId, const TTimeRange& range, int64_t nowUtc,
                           const TSeriesTimes& timesOf, QString* error) {
    QString e;
    const auto series = store.Series(loggerId, &e);
    const auto events = e.isEmpty() ? store.Events(loggerId, {}, &e) : std::vector<TEvent>{};
    const auto downloads = e.isEmpty() ? store.Downloads(loggerId, &e) : std::vector<TArchiveDownload>{};
    if (!e.isEmpty()) {
        if (error)
            *error = e;
        return {};
    }
    // The first reading of every download but the earliest: a download that begins after a gap found the
    // readings before it gone.
    std::vector<int64_t> downloadStarts;
    int64_t earliest = std::numeric_limits<int64_t>::max();
    for (const auto& d : downloads)
        earliest = std::min(earliest, d.FirstTime);
    for (const auto& d : downloads)
        if (d.FirstTime != earliest)
            downloadStarts.push_back(d.FirstTime);

    auto classify = [&](int64_t from, int64_t to) -> std::pair<TGapCause, QString> {
        for (const auto& ev : events)
            if (ev.Kind == TEventKind::PowerInterruption && ev.From >= from && ev.To <= to && ev.To > ev.From)
                return {TGapCause::PowerInterruption, ev.Detail};
        for (const auto& ev : events)
            if (ev.Kind == TEventKind::ClockReset && ev.To == from)
                return {TGapCause::ClockReset, ev.Detail};
        if (std::find(downloadStarts.begin(), downloadStarts.end(), to) != downloadStarts.end())
            return {TGapCause::Lost, QStringLiteral("the next download began at %1: the logger's memory no longer held "
                                                    "the readings before it")
                                         .arg(UtcText(to))};
        return {TGapCause::Unknown, QString()};
    };

    // (from, to, cause) -> channels
    std::map<std::tuple<int64_t, int64_t, int>, TGap> merged;
    std::vector<int64_t> times;
    for (const auto& s : series) {
        if (s.Info.Kind != TSeriesKind::Prn || s.SampleSeconds <= 0)
            continue;
        if (!timesOf(s, times, &e)) {
            if (error)
                *error = e;
            return {};
        }
        const int64_t limit = s.SampleSeconds * 3 / 2;
        auto add = [&](int64_t from, int64_t to, TGapCause cause, const QString& detail) {
            auto& g = merged[{from, to, int(cause)}];
            g.From = from;
            g.To = to;
            g.Cause = cause;
            g.Detail = detail;
            g.Channels << s.Info.Heading;
        };
        for (size_t i = 1; i < times.size(); ++i) {
            if (times[i] - times[i - 1] <= limit)
                continue;
            const auto [cause, detail] = classify(times[i - 1], times[i]);
            add(times[i - 1], times[i], cause, detail);
        }
        if (!times.empty() && (!range.To || *range.To >= nowUtc) && nowUtc - times.back() > limit)
            add(times.back(), nowUtc, TGapCause::NotCollectedYet,
                QStringLiteral("no download has brought readings after %1").arg(UtcText(times.back())));
    }
    std::vector<TGap> out;
    for (auto& [key, g] : merged)
        out.push_back(std::move(g));
    std::sort(out.begin(), out.end(), [](const TGap& a, const TGap& b) {
        return a.From != b.From ? a.From < b.From : a.To < b.To;
    });
    return out;
}

static int64_t ClockError(const TContact& c) {
    if (c.UtcOffsetCode != 255)
        return (c.LoggerClock - UtcOffsetSeconds(c.UtcOffsetCode)) - c.ComputerUtc;
    // A clock without an offset of its own is set to the computer's wall time.
    return c.LoggerClock - (c.ComputerUtc + c.ComputerOffsetSeconds);
}

TDriftReport AnalyseDrift(TArchiveStore& store, int64_t loggerId, QString* error) {
    TDriftReport report;
    QString e;
    const auto contacts = store.Contacts(loggerId, &e);
    const auto events = e.isEmpty() ? store.Events(loggerId, {}, &e) : std::vector<TEvent>{};
    if (!e.isEmpty()) {
        if (error)
            *error = e;
        return report;
    }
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
    if (daysSum > 0)
        report.DriftPerDay = driftSum / daysSum;
    for (const auto& ev : events) {
        if (ev.Kind == TEventKind::ClockReset || ev.Kind == TEventKind::FutureReading)
            report.Flags << ev.Detail;
    }
    return report;
}

std::vector<THealth> SiteHealth(TArchiveStore& store, int64_t nowUtc, QString* error) {
    std::vector<THealth> out;
    QString e;
    const auto loggers = store.Loggers(&e);
    for (const auto& l : loggers) {
        if (!e.isEmpty())
            break;
        THealth h;
        h.Logger = l;
        const auto downloads = store.Downloads(l.Id, &e);
        const auto contacts = store.Contacts(l.Id, &e);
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
        if (h.LastContact) {
            const auto& c = *h.LastContact;
            h.MemoryUsedPercent = c.MemoryUsedPercent;
            h.StopsWhenFull = c.StopOnMemoryFull;
            if (c.DaysToFull >= 0) {
                h.MemoryFullUtc = c.ComputerUtc + int64_t(std::llround(c.DaysToFull * 86400.0));
                if (!c.StopOnMemoryFull) {
                    // Once full, a wrapping memory overwrites its oldest readings; those not downloaded go
                    // when a whole memory's worth has been recorded after the newest downloaded reading.
                    int64_t overwrite = *h.MemoryFullUtc;
                    if (h.LastDownload && c.MemoryUsedPercent >= 0 && c.MemoryUsedPercent < 100) {
                        const double capacityDays = c.DaysToFull / (1.0 - c.MemoryUsedPercent / 100.0);
                        overwrite = std::max(overwrite, h.LastDownload->LastTime +
                                                            int64_t(std::llround(capacityDays * 86400.0)));
                    }
                    h.OverwriteUnreadUtc = overwrite;
                }
            }
        }
        if (scans.size() >= 2) {
            std::vector<int64_t> steps;
            for (size_t i = 1; i < scans.size(); ++i)
                if (scans[i] > scans[i - 1])
                    steps.push_back(scans[i] - scans[i - 1]);
            if (!steps.empty()) {
                std::nth_element(steps.begin(), steps.begin() + long(steps.size() / 2), steps.end());
                int64_t next = scans.back() + steps[steps.size() / 2];
                while (next < nowUtc)
                    next += steps[steps.size() / 2];
                h.NextScanUtc = next;
            }
        }
        if (h.OverwriteUnreadUtc && h.NextScanUtc && *h.OverwriteUnreadUtc < *h.NextScanUtc)
            h.Warnings << QStringLiteral("Unread readings will be overwritten on %1, before the next scan on %2.")
                              .arg(UtcText(*h.OverwriteUnreadUtc), UtcText(*h.NextScanUtc));
        else if (h.OverwriteUnreadUtc && *h.OverwriteUnreadUtc <= nowUtc)
            h.Warnings << QStringLiteral("Unread readings are being overwritten since %1.").arg(UtcText(*h.OverwriteUnreadUtc));
        if (h.StopsWhenFull && h.MemoryFullUtc && h.NextScanUtc && *h.MemoryFullUtc < *h.NextScanUtc)
            h.Warnings << QStringLiteral("The memory will be full on %1, before the next scan on %2; recording stops then.")
                              .arg(UtcText(*h.MemoryFullUtc), UtcText(*h.NextScanUtc));
        if (h.Conflicts > 0)
            h.Warnings << QStringLiteral("%1 readings differ from readings stored earlier for the same time.").arg(h.Conflicts);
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
    if (!h.Logger.Key.Serial.isEmpty())
        o["serial"] = h.Logger.Key.Serial;
    if (h.LastDownload) {
        o["last_download"] = UtcText(h.LastDownload->ImportedUtc);
        o["last_reading"] = UtcText(h.LastDownload->LastTime);
    }
    if (h.LastContact) {
        o["last_contact"] = UtcText(h.LastContact->ComputerUtc);
        o["main_battery"] = h.LastContact->MainBattery;
        o["aux_battery"] = h.LastContact->AuxBattery;
    }
    QJsonArray battery;
    for (size_t i = 0; i < h.MainBattery.size(); ++i)
        battery.append(QJsonObject{{"time", UtcText(h.MainBattery[i].first)},
                                   {"main", h.MainBattery[i].second},
                                   {"aux", h.AuxBattery[i].second}});
    o["battery"] = battery;
    if (h.MemoryUsedPercent >= 0)
        o["memory_used_percent"] = h.MemoryUsedPercent;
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
