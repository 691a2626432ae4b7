/*
 * Builds the web page's replies from the archive store: a sites table ranked by how urgent each
 * logger is, as HTML and JSON, and a page per logger with its period form, channel table, and the
 * chart data and CSV it links to. SiteRows gathers each logger's health, battery trend and clock
 * drift, scores them with Severity and sorts them; SitesHtml and SitesJson render those rows. For
 * one logger, RequestedLogger reads the logger from the query, ParsePeriod the asked period, and
 * ShownPeriod fills its open ends from the downloads; SiteHtml, ChartJson, PeriodCsv and
 * CsvFileName take that shown period. Archive text is escaped with HtmlEscape in HTML and with
 * AppendJsonString in the chart JSON.
 */
#include "web/WebPages.h"

#include "archive/ArchiveExport.h"
#include "archive/SiteHistory.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace tarvik::web {

using archive::TArchiveLogger;
using archive::TArchiveStore;
using archive::TTimeRange;

namespace {

QByteArray Utf8(const QString& s) {
    return s.toUtf8();
}

// Times are shown in UTC to the minute, e.g. 0 becomes "1970-01-01 00:00".
QString Time(int64_t t) {
    return QDateTime::fromSecsSinceEpoch(t, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString Number(double v, int decimals) {
    return QString::number(v, 'f', decimals);
}

// The title is escaped here; the body and the closing tags are appended by the callers.
QByteArray PageHead(const QString& title) {
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<title>" + Utf8(HtmlEscape(title)) + "</title>"
           "<link rel=\"stylesheet\" href=\"/style.css\"></head>\n<body>\n";
}

// Returns seconds since the epoch in UTC. With end set, a bare date means its last second:
// "2024-05-31" as an end gives that day's midnight plus 86399, i.e. 23:59:59.
std::optional<int64_t> ParseTime(const QString& text, bool end) {
    // A date alone first: Qt reads it as a date-time at midnight too, which would cut off the day's end.
    if (const QDate d = QDate::fromString(text, Qt::ISODate); d.isValid() && text.size() == 10)
        return QDateTime(d, QTime(0, 0), Qt::UTC).toSecsSinceEpoch() + (end ? 86399 : 0);
    QDateTime t = QDateTime::fromString(text, Qt::ISODate);
    if (t.isValid()) {
        // A date-time without an offset is taken as UTC, matching the page's "(UTC)" labels; one
        // with an offset keeps it.
        if (t.timeSpec() == Qt::LocalTime)
            t.setTimeSpec(Qt::UTC);
        return t.toSecsSinceEpoch();
    }
    return std::nullopt;
}

// Builds the "&from=...&to=..." tail for links that already carry "?logger=N"; an open end is left
// out, so a range with neither end adds nothing.
QString PeriodQuery(const TTimeRange& r) {
    QString q;
    if (r.From)
        q += QStringLiteral("&from=") + QDateTime::fromSecsSinceEpoch(*r.From, Qt::UTC).toString("yyyy-MM-ddTHH:mm:ss");
    if (r.To)
        q += QStringLiteral("&to=") + QDateTime::fromSecsSinceEpoch(*r.To, Qt::UTC).toString("yyyy-MM-ddTHH:mm:ss");
    return q;
}

} // namespace

TWebReply TextReply(int status, const QString& message) {
    TWebReply r;
    r.Status = status;
    r.ContentType = "text/plain; charset=utf-8";
    r.Body = message.toUtf8() + '\n';
    return r;
}

// Replaces the five characters that can end text or an attribute value in HTML; every other
// character, non-ASCII included, is copied unchanged.
QString HtmlEscape(const QString& text) {
    QString out;
    out.reserve(text.size() + 16);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '&': out += QLatin1String("&amp;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&#39;"); break;
        default: out += c;
        }
    }
    return out;
}

// Returns the least-squares slope of volts over time, in volts per day. The last pair's time is
// the reference, x counts days before it, and only readings within 30 days of it with a positive
// voltage count. Example: 12.2 V one day before and 12.1 V at the reference give x = -1 and 0, n =
// 2, det = 2·1 − 1 = 1 and a slope of (2·(−12.2) − (−1)·24.3)/1 = −0.1 V/day.
std::optional<double> BatteryTrend(const std::vector<std::pair<int64_t, double>>& readings) {
    if (readings.size() < 2)
        return std::nullopt;
    const int64_t newest = readings.back().first;
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    int64_t oldest = newest;
    for (const auto& [t, v] : readings) {
        if (t < newest - 30 * 86400 || v <= 0)
            continue;
        const double x = double(t - newest) / 86400.0;
        n += 1;
        sx += x;
        sy += v;
        sxx += x * x;
        sxy += x * v;
        oldest = std::min(oldest, t);
    }
    const double det = n * sxx - sx * sx;
    // Fewer than two usable readings, readings spanning under an hour, or a zero determinant (all
    // at one time) give no trend instead of an extreme slope.
    if (n < 2 || newest - oldest < 3600 || std::abs(det) < 1e-12)
        return std::nullopt;
    return (n * sxy - sx * sy) / det;
}

// Adds 10 per warning; 40 when the overwrite time of unread readings is not after now, otherwise
// 30 when it falls before the next scan; 20 for full memory and 20 more when a logger that stops
// when full fills before the next scan; 5 per drift flag up to three; and 5 each for drift beyond
// 2 s/day or a battery falling faster than 0.05 V/day. Example: two warnings, full memory and an
// overwrite time already past give 20 + 40 + 20 = 80.
int Severity(const TSiteRow& row, int64_t nowUtc) {
    const auto& h = row.Health;
    int s = 10 * int(h.Warnings.size());
    if (h.OverwriteUnreadUtc && *h.OverwriteUnreadUtc <= nowUtc)
        s += 40;
    else if (h.OverwriteUnreadUtc && h.NextScanUtc && *h.OverwriteUnreadUtc < *h.NextScanUtc)
        s += 30;
    if (h.MemoryFull)
        s += 20;
    if (h.StopsWhenFull && h.MemoryFullUtc && h.NextScanUtc && *h.MemoryFullUtc < *h.NextScanUtc)
        s += 20;
    s += 5 * std::min<int>(3, int(row.DriftFlags.size()));
    if (row.DriftPerDay && std::abs(*row.DriftPerDay) > 2.0)
        s += 5;
    if (row.BatteryPerDay && *row.BatteryPerDay < -0.05)
        s += 5;
    return s;
}

std::vector<TSiteRow> SiteRows(TArchiveStore& store, int64_t nowUtc, QString* error) {
    QString e;
    // An error from the health read or from any logger's drift analysis returns no rows at all,
    // with the message in *error.
    auto health = archive::SiteHealth(store, nowUtc, &e);
    if (!e.isEmpty()) {
        if (error)
            *error = e;
        return {};
    }
    std::vector<TSiteRow> rows;
    rows.reserve(health.size());
    for (auto& h : health) {
        TSiteRow row;
        row.Health = std::move(h);
        if (!row.Health.MainBattery.empty())
            row.Battery = row.Health.MainBattery.back().second;
        row.BatteryPerDay = BatteryTrend(row.Health.MainBattery);
        const auto drift = archive::AnalyseDrift(store, row.Health.Logger.Id, &e);
        if (!e.isEmpty()) {
            if (error)
                *error = e;
            return {};
        }
        row.DriftPerDay = drift.DriftPerDay;
        row.DriftFlags = drift.Flags;
        if (!drift.Points.empty())
            row.ClockError = drift.Points.back().ClockError;
        // Severity reads the battery and drift fields set above, so it is computed last.
        row.Severity = Severity(row, nowUtc);
        rows.push_back(std::move(row));
    }
    // Most severe first; among equals the logger heard from longest ago comes first, a logger
    // never contacted counting as time 0, then the lower logger number. stable_sort keeps the
    // store's order for rows equal in all three.
    std::stable_sort(rows.begin(), rows.end(), [](const TSiteRow& a, const TSiteRow& b) {
        if (a.Severity != b.Severity)
            return a.Severity > b.Severity;
        const int64_t ca = a.Health.LastContact ? a.Health.LastContact->ComputerUtc : 0;
        const int64_t cb = b.Health.LastContact ? b.Health.LastContact->ComputerUtc : 0;
        if (ca != cb)
            return ca < cb;
        return a.Health.Logger.Key.Number < b.Health.Logger.Key.Number;
    });
    return rows;
}

// Concatenates, per logger, its id, the count and last id of its downloads, the count and last
// computer time of its contacts and the count of its conflicts, e.g. "3:12:57:40:1717156800:0;".
// Comparing two fingerprints shows whether any of these counts or last entries changed.
std::optional<QByteArray> SitesFingerprint(TArchiveStore& store, QString* error) {
    QString e;
    QByteArray f;
    for (const auto& l : store.Loggers(&e)) {
        const auto downloads = store.Downloads(l.Id, &e);
        const auto contacts = store.Contacts(l.Id, &e);
        const auto conflicts = store.Conflicts(l.Id, &e);
        f += QByteArray::number(qint64(l.Id)) + ':' + QByteArray::number(qulonglong(downloads.size())) + ':' +
             QByteArray::number(qint64(downloads.empty() ? 0 : downloads.back().Id)) + ':' +
             QByteArray::number(qulonglong(contacts.size())) + ':' +
             QByteArray::number(qint64(contacts.empty() ? 0 : contacts.back().ComputerUtc)) + ':' +
             QByteArray::number(qulonglong(conflicts.size())) + ';';
    }
    if (!e.isEmpty()) {
        if (error)
            *error = e;
        return std::nullopt;
    }
    return f;
}

namespace {

// Builds the memory cell's text. The overwrite time, when known, is reported instead of the full
// time; *bad is set only when one of these times is known and it falls before the next scan or the
// memory is already full. Example: full memory with a known full time and StopsWhenFull gives
// "full; full since 2024-05-31 12:00 (stops)".
QString MemoryText(const archive::THealth& h, bool* bad) {
    *bad = false;
    QString t;
    if (h.MemoryFull)
        t = QStringLiteral("full");
    else if (h.MemoryUsedPercent >= 0)
        t = QStringLiteral("%1 % used").arg(archive::StatusPercent(h.MemoryUsedPercent));
    else
        t = QStringLiteral("unknown");
    if (h.OverwriteUnreadUtc) {
        const bool before = h.NextScanUtc && *h.OverwriteUnreadUtc < *h.NextScanUtc;
        *bad = before || h.MemoryFull;
        t += QStringLiteral("; overwrites unread readings %1").arg(Time(*h.OverwriteUnreadUtc));
        if (before)
            t += QStringLiteral(", before the next scan");
    } else if (h.MemoryFullUtc) {
        const bool before = h.NextScanUtc && *h.MemoryFullUtc < *h.NextScanUtc;
        *bad = before || h.MemoryFull;
        t += QStringLiteral("; full %1%2 %3")
                 .arg(h.MemoryFull ? QStringLiteral("since ") : QString(), Time(*h.MemoryFullUtc),
                      h.StopsWhenFull ? QStringLiteral("(stops)") : QString());
        if (before)
            t += QStringLiteral(", before the next scan");
    }
    // Trimming drops the trailing space that "%3" leaves when the logger does not stop when full.
    return t.trimmed();
}

// The text is escaped; the class goes in as given, and the callers here pass only fixed names.
QString Td(const QString& text, const QString& cls = {}) {
    return (cls.isEmpty() ? QStringLiteral("<td>") : QStringLiteral("<td class=\"") + cls + "\">") +
           HtmlEscape(text) + QStringLiteral("</td>");
}

} // namespace

QByteArray SitesHtml(const std::vector<TSiteRow>& rows, const QString& project, int64_t nowUtc) {
    QString html;
    html += QStringLiteral("<header><h1>Sites</h1><p class=\"sub\">%1 &middot; %2 loggers &middot; %3 UTC</p></header>\n")
                .arg(HtmlEscape(project))
                .arg(rows.size())
                .arg(Time(nowUtc));
    html += QStringLiteral(
        "<table id=\"sites\" class=\"sites\"><thead><tr><th>Logger</th><th>Description</th><th>Site</th>"
        "<th>Last download</th><th>Last contact</th><th>Battery</th><th>Memory</th><th>Next scan</th>"
        "<th>Clock drift</th><th>Warnings</th></tr></thead>\n<tbody>\n");
    for (const auto& r : rows) {
        const auto& h = r.Health;
        // Severity 30 or more marks the row bad, above 0 warn, 0 ok; 30 is what an overwrite
        // before the next scan scores on its own.
        html += QStringLiteral("<tr class=\"%1\">").arg(r.Severity >= 30 ? "bad" : r.Severity > 0 ? "warn" : "ok");
        // The link carries the archive id that RequestedLogger looks up, while the visible text is
        // the logger's number.
        html += QStringLiteral("<td><a href=\"/site?logger=%1\">%2</a></td>").arg(h.Logger.Id).arg(h.Logger.Key.Number);
        html += Td(h.Logger.Key.Description);
        html += Td(h.Site);
        html += Td(h.LastDownload ? Time(h.LastDownload->ImportedUtc) : QStringLiteral("never"));
        html += Td(h.LastContact ? Time(h.LastContact->ComputerUtc) : QStringLiteral("never"));
        QString battery = r.Battery ? Number(*r.Battery, 2) + QStringLiteral(" V") : QStringLiteral("unknown");
        // A rising trend gets an explicit "+", e.g. "12.10 V (-0.100 V/day)" or "12.10 V (+0.010
        // V/day)".
        if (r.BatteryPerDay)
            battery += QStringLiteral(" (%1%2 V/day)").arg(*r.BatteryPerDay >= 0 ? "+" : "").arg(Number(*r.BatteryPerDay, 3));
        // The same −0.05 V/day threshold as Severity marks the cell bad.
        html += Td(battery, r.BatteryPerDay && *r.BatteryPerDay < -0.05 ? QStringLiteral("bad") : QString());
        bool memoryBad = false;
        const QString memory = MemoryText(h, &memoryBad);
        html += Td(memory, memoryBad ? QStringLiteral("bad") : QString());
        html += Td(h.NextScanUtc ? Time(*h.NextScanUtc) : QStringLiteral("unknown"));
        QString drift = r.DriftPerDay ? Number(*r.DriftPerDay, 2) + QStringLiteral(" s/day") : QStringLiteral("unknown");
        if (r.ClockError)
            drift += QStringLiteral(", off by %1 s").arg(*r.ClockError);
        for (const QString& f : r.DriftFlags)
            drift += QStringLiteral("; ") + f;
        html += Td(drift, r.DriftFlags.isEmpty() ? QString() : QStringLiteral("warn"));
        html += QStringLiteral("<td class=\"warnings\">");
        if (!h.Warnings.isEmpty()) {
            html += QStringLiteral("<ul>");
            for (const QString& w : h.Warnings)
                html += QStringLiteral("<li>") + HtmlEscape(w) + QStringLiteral("</li>");
            html += QStringLiteral("</ul>");
        }
        html += QStringLiteral("</td></tr>\n");
    }
    html += QStringLiteral("</tbody></table>\n");
    if (rows.empty())
        html += QStringLiteral("<p>No logger in the site history yet.</p>\n");
    // The project goes into the title unescaped here because PageHead escapes the whole title.
    return PageHead(QStringLiteral("Sites - ") + project) + Utf8(html) + "</body></html>\n";
}

// Each element is the health's own JSON plus the archive id, the severity and, when known,
// battery, battery trend and drift; unknown values are left out rather than written as null.
QByteArray SitesJson(const std::vector<TSiteRow>& rows) {
    QJsonArray out;
    for (const auto& r : rows) {
        QJsonObject o = archive::ToJson(r.Health);
        o["id"] = double(r.Health.Logger.Id);
        o["severity"] = r.Severity;
        if (r.Battery)
            o["battery_volts"] = *r.Battery;
        if (r.BatteryPerDay)
            o["battery_volts_per_day"] = *r.BatteryPerDay;
        if (r.DriftPerDay)
            o["drift_seconds_per_day"] = *r.DriftPerDay;
        o["drift_flags"] = QJsonArray::fromStringList(r.DriftFlags);
        out.append(o);
    }
    return QJsonDocument(out).toJson(QJsonDocument::Compact);
}

// Reads "from" and "to" as a date or an ISO date-time; an absent or blank one leaves that end
// open, and a bare date as "to" covers its whole day. An unreadable or out-of-range value, or from
// after to, gives nullopt with *error set. Example: from=2024-05-01&to=2024-05-31 runs through
// 23:59:59 on the 31st.
std::optional<TTimeRange> ParsePeriod(const QUrlQuery& query, QString* error) {
    TTimeRange r;
    for (const char* name : {"from", "to"}) {
        // The only names are "from" and "to", so the first letter tells which end this is.
        const bool end = name[0] == 't';
        if (!query.hasQueryItem(QLatin1String(name)))
            continue;
        const QString v = query.queryItemValue(QLatin1String(name), QUrl::FullyDecoded).trimmed();
        if (v.isEmpty())
            continue;
        const auto t = ParseTime(v, end);
        // Years the archive's times and the browser's dates both hold.
        if (!t || *t < 0 || *t > 4102444800) {
            if (error)
                *error = QStringLiteral("\"%1\" must be a date or date and time (ISO 8601, like 2024-05-31 or "
                                        "2024-05-31T12:00) from 1970 to 2099.").arg(QLatin1String(name));
            return std::nullopt;
        }
        (end ? r.To : r.From) = *t;
    }
    if (r.From && r.To && *r.From > *r.To) {
        if (error)
            *error = QStringLiteral("The period ends before it begins (\"from\" is after \"to\").");
        return std::nullopt;
    }
    return r;
}

// Sets *refusal, which must not be null, to 400 for a missing, non-numeric or non-positive id, 503
// when the logger list cannot be read and 404 when no logger has that id.
std::optional<TArchiveLogger> RequestedLogger(TArchiveStore& store, const QUrlQuery& query, TWebReply* refusal) {
    bool ok = false;
    const qlonglong id = query.queryItemValue(QStringLiteral("logger")).toLongLong(&ok);
    if (!ok || id <= 0) {
        *refusal = TextReply(400, QStringLiteral("\"logger\" must name a logger of the sites table by its number in "
                                                 "the page's links."));
        return std::nullopt;
    }
    QString e;
    const auto loggers = store.Loggers(&e);
    if (!e.isEmpty()) {
        *refusal = TextReply(503, QStringLiteral("The site history could not be read."));
        return std::nullopt;
    }
    for (const auto& l : loggers)
        if (l.Id == id)
            return l;
    *refusal = TextReply(404, QStringLiteral("There is no such logger in this site history."));
    return std::nullopt;
}

// Fills only the ends the request left open, from downloads that hold lines: From becomes the
// earliest first time and To the latest last time, never before From. Without such downloads an
// open From becomes To or 0 and an open To becomes From. Example: asked to=1000 with downloads
// spanning 500..900 gives From 500, To 1000.
TTimeRange ShownPeriod(TArchiveStore& store, int64_t loggerId, const TTimeRange& asked, QString* error) {
    TTimeRange shown = asked;
    if (shown.From && shown.To)
        return shown;
    std::optional<int64_t> first, last;
    for (const auto& d : store.Downloads(loggerId, error)) {
        if (d.Lines <= 0)
            continue;
        first = std::min(first.value_or(d.FirstTime), d.FirstTime);
        last = std::max(last.value_or(d.LastTime), d.LastTime);
    }
    if (!shown.From)
        shown.From = first.value_or(shown.To.value_or(0));
    if (!shown.To)
        shown.To = std::max(*shown.From, last.value_or(*shown.From));
    return shown;
}

// The form shows the asked ends and falls back to the shown ones, while the period line, the CSV
// link and the chart's data-src use the shown period.
QByteArray SiteHtml(TArchiveStore& store, const TArchiveLogger& logger, const TTimeRange& asked,
                    const TTimeRange& shown, QString* error) {
    const auto series = store.Series(logger.Id, error);
    const QString title = QStringLiteral("Logger %1 %2").arg(logger.Key.Number).arg(logger.Key.Description);
    QString html;
    html += QStringLiteral("<header><p class=\"nav\"><a href=\"/\">Sites</a></p><h1 id=\"title\">%1</h1>")
                .arg(HtmlEscape(title));
    if (!logger.Key.Serial.isEmpty())
        html += QStringLiteral("<p class=\"sub\">Serial %1</p>").arg(HtmlEscape(logger.Key.Serial));
    html += QStringLiteral("</header>\n");
    const auto dateValue = [](const std::optional<int64_t>& t) {
        return t ? QDateTime::fromSecsSinceEpoch(*t, Qt::UTC).toString("yyyy-MM-ddTHH:mm") : QString();
    };
    html += QStringLiteral(
                "<form class=\"period\" method=\"get\" action=\"/site\">"
                "<input type=\"hidden\" name=\"logger\" value=\"%1\">"
                "<label>From (UTC) <input type=\"datetime-local\" name=\"from\" value=\"%2\" aria-label=\"From\"></label> "
                "<label>To (UTC) <input type=\"datetime-local\" name=\"to\" value=\"%3\" aria-label=\"To\"></label> "
                "<button type=\"submit\">Show</button> "
                "<a id=\"csv\" class=\"button\" href=\"/site/readings.csv?logger=%1%4\" download>Download CSV</a>"
                "</form>\n")
                .arg(logger.Id)
                .arg(dateValue(asked.From ? asked.From : shown.From), dateValue(asked.To ? asked.To : shown.To),
                     HtmlEscape(PeriodQuery(shown)));
    html += QStringLiteral("<p class=\"sub\" id=\"period\">%1 to %2 UTC</p>\n")
                .arg(Time(shown.From.value_or(0)), Time(shown.To.value_or(0)));
    html += QStringLiteral("<div id=\"legend\" class=\"legend\" aria-label=\"Gaps\"></div>\n");
    html += QStringLiteral("<div id=\"chart\" class=\"chart\" data-src=\"/site/chart.json?logger=%1%2\"></div>\n")
                .arg(logger.Id)
                .arg(HtmlEscape(PeriodQuery(shown)));
    html += QStringLiteral("<noscript><p>The chart needs JavaScript; the CSV holds the same readings.</p></noscript>\n");
    html += QStringLiteral("<h2>Channels</h2>\n<table id=\"channels\" class=\"channels\"><thead><tr><th>Channel</th>"
                           "<th>Title</th><th>Unit</th><th>Sample interval</th></tr></thead><tbody>\n");
    // Only Prn series are listed, the same ones ChartJson plots.
    for (const auto& s : series) {
        if (s.Info.Kind != archive::TSeriesKind::Prn)
            continue;
        html += QStringLiteral("<tr>") + Td(s.Info.Heading) + Td(s.Info.Name) + Td(s.Info.Unit) +
                Td(s.SampleSeconds > 0 ? QStringLiteral("%1 s").arg(s.SampleSeconds) : QString()) +
                QStringLiteral("</tr>\n");
    }
    html += QStringLiteral("</tbody></table>\n<h2>Gaps</h2>\n<table id=\"gaps\" class=\"gaps\"><thead><tr><th>From</th>"
                           "<th>To</th><th>Cause</th><th>Channels</th></tr></thead><tbody></tbody></table>\n");
    html += QStringLiteral("<script src=\"/chart.js\"></script>\n");
    return PageHead(title) + Utf8(html) + "</body></html>\n";
}

namespace {

// The string is serialised inside a one-element JSON array and the brackets are cut off, leaving
// the quoted, escaped string; a"b becomes "a\"b".
void AppendJsonString(QByteArray& out, const QString& s) {
    // QJsonValue escapes quotes, backslashes and control characters; "<" and ">" too, so nothing in the data
    // could close a tag wherever the text ends up.
    QByteArray q = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    q = q.mid(1, q.size() - 2);
    q.replace("<", "\\u003c").replace(">", "\\u003e").replace("&", "\\u0026");
    out += q;
}

// Each component is masked to one byte so it takes exactly two hex digits, and "#rrggbb" plus its
// terminator fits the eight-byte buffer.
QByteArray HexColor(archive::TGapCause cause) {
    const auto c = archive::GapColor(cause);
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r & 0xff, c.g & 0xff, c.b & 0xff);
    return buf;
}

} // namespace

// Returns one JSON object: the period, the column count, the readings counted, the title, per Prn
// channel its minimum and maximum per column (null where empty) and its break columns, and the
// gaps with cause, colour, channels and detail. The channels' times are kept so FindGaps need not
// read them again.
std::optional<QByteArray> ChartJson(TArchiveStore& store, const TArchiveLogger& logger, const TTimeRange& shown,
                                    int width, int64_t nowUtc, QString* error) {
    QString e;
    std::vector<archive::TArchiveSeries> series;
    for (const auto& s : store.Series(logger.Id, &e))
        if (s.Info.Kind == archive::TSeriesKind::Prn)
            series.push_back(s);
    if (!e.isEmpty()) {
        if (error)
            *error = e;
        return std::nullopt;
    }
    // t1 is at least t0, so span is at least 1 and the column division never divides by zero.
    const int64_t t0 = shown.From.value_or(0), t1 = std::max(t0, shown.To.value_or(t0));
    const double span = double(t1 - t0 + 1);
    // The requested width is clamped between kMinChartWidth and kMaxChartWidth before it sizes
    // every column vector.
    const size_t w = size_t(std::clamp(width, kMinChartWidth, kMaxChartWidth));

    // One pass over each channel's readings: the gap search gets their times, the columns their extremes.
    std::unordered_map<int64_t, std::vector<int64_t>> times;
    struct TColumns {
        std::vector<int64_t> Min, Max;
        std::vector<uint8_t> Any;
        std::vector<std::pair<int64_t, size_t>> Steps; // (time before, column after) where columns change
    };
    std::vector<TColumns> columns(series.size());
    int64_t readings = 0;
    for (size_t i = 0; i < series.size(); ++i) {
        auto& c = columns[i];
        c.Min.assign(w, 0);
        c.Max.assign(w, 0);
        c.Any.assign(w, 0);
        auto& ts = times[series[i].Id];
        int64_t prevTime = 0;
        // SIZE_MAX marks that no reading has set a column yet, so the first reading records no
        // step.
        size_t prevCol = SIZE_MAX;
        const bool ok = store.ReadSeries(
            series[i].Id, shown,
            [&](int64_t t, int64_t v) {
                // Missing values still go into the times handed to the gap search, but they add
                // nothing to the columns or to the reading count.
                ts.push_back(t);
                if (archive::IsMissingValue(v))
                    return true;
                ++readings;
                // Maps time proportionally onto columns: with t0 = 0, t1 = 999 (span 1000) and w =
                // 500, a reading at t = 10 lands in column 5; std::min keeps the index below w.
                const size_t col = std::min(w - 1, size_t(double(t - t0) * double(w) / span));
                if (!c.Any[col]) {
                    c.Any[col] = 1;
                    c.Min[col] = c.Max[col] = v;
                } else {
                    c.Min[col] = std::min(c.Min[col], v);
                    c.Max[col] = std::max(c.Max[col], v);
                }
                // A step is recorded only where the column changes, pairing the previous reading's
                // time with the new column; breaks are later chosen among these steps.
                if (prevCol != SIZE_MAX && col != prevCol)
                    c.Steps.emplace_back(prevTime, col);
                prevTime = t;
                prevCol = col;
                return true;
            },
            &e);
        if (!ok) {
            if (error)
                *error = e;
            return std::nullopt;
        }
    }
    const auto gaps = archive::FindGaps(
        store, logger.Id, shown, nowUtc,
        [&](const archive::TArchiveSeries& s, std::vector<int64_t>& out, QString* why) {
            // Channels read above come from the cache; any other series FindGaps asks for is read
            // from the store.
            const auto it = times.find(s.Id);
            if (it != times.end()) {
                out = it->second;
                return true;
            }
            return store.ReadTimes(s.Id, shown, out, why);
        },
        &e);
    if (!e.isEmpty()) {
        if (error)
            *error = e;
        return std::nullopt;
    }
    // A line breaks where it would cross a gap of its channel: at the reading each gap begins after.
    std::unordered_map<QString, std::unordered_set<int64_t>> gapStarts;
    // Gap channels are matched by heading, so breaks are looked up with s.Info.Heading below.
    for (const auto& g : gaps)
        for (const QString& ch : g.Channels)
            gapStarts[ch].insert(g.From);

    QByteArray out;
    out.reserve(int(64 + series.size() * w * 16));
    out += "{\"from\":" + QByteArray::number(qint64(t0)) + ",\"to\":" + QByteArray::number(qint64(t1)) +
           ",\"columns\":" + QByteArray::number(qulonglong(w)) + ",\"readings\":" + QByteArray::number(qint64(readings)) +
           ",\"title\":";
    AppendJsonString(out, QStringLiteral("Logger %1 %2").arg(logger.Key.Number).arg(logger.Key.Description));
    out += ",\"channels\":[";
    for (size_t i = 0; i < series.size(); ++i) {
        const auto& s = series[i];
        const auto& c = columns[i];
        if (i)
            out += ',';
        out += "{\"heading\":";
        AppendJsonString(out, s.Info.Heading);
        out += ",\"title\":";
        AppendJsonString(out, s.Info.Name.trimmed().isEmpty() ? s.Info.Heading : s.Info.Name.trimmed());
        out += ",\"unit\":";
        AppendJsonString(out, s.Info.Unit.trimmed());
        for (const char* which : {"min", "max"}) {
            const auto& v = which[1] == 'i' ? c.Min : c.Max;
            out += ",\"";
            out += which;
            out += "\":[";
            for (size_t k = 0; k < w; ++k) {
                if (k)
                    out += ',';
                if (c.Any[k])
                    archive::AppendScaled(out, v[k]);
                else
                    out += "null";
            }
            out += ']';
        }
        out += ",\"breaks\":[";
        bool first = true;
        const auto found = gapStarts.find(s.Info.Heading);
        if (found != gapStarts.end())
            for (const auto& [before, col] : c.Steps)
                if (found->second.count(before)) {
                    if (!first)
                        out += ',';
                    out += QByteArray::number(qulonglong(col));
                    first = false;
                }
        out += "]}";
    }
    out += "],\"gaps\":[";
    for (size_t i = 0; i < gaps.size(); ++i) {
        const auto& g = gaps[i];
        if (i)
            out += ',';
        out += "{\"from\":" + QByteArray::number(qint64(g.From)) + ",\"to\":" + QByteArray::number(qint64(g.To)) +
               ",\"cause\":";
        AppendJsonString(out, archive::GapCauseName(g.Cause));
        out += ",\"color\":\"" + HexColor(g.Cause) + "\",\"channels\":";
        QByteArray list = "[";
        for (int k = 0; k < g.Channels.size(); ++k) {
            if (k)
                list += ',';
            AppendJsonString(list, g.Channels[k]);
        }
        out += list + "],\"detail\":";
        AppendJsonString(out, g.Detail);
        out += '}';
    }
    out += "]}";
    return out;
}

// The CSV is the tidy text of the archive table for the shown period; a failed read returns
// nullopt with the store's message in *error.
std::optional<QByteArray> PeriodCsv(TArchiveStore& store, const TArchiveLogger& logger, const TTimeRange& shown,
                                    QString* error) {
    archive::TArchiveTable table;
    if (!archive::ReadArchiveTable(store, logger.Id, shown, table, error))
        return std::nullopt;
    return archive::ArchiveTidyText(table);
}

// Names the file after the logger number and the shown days, "all" for an open end, e.g.
// "logger-12-2024-05-01-2024-05-31.csv".
QByteArray CsvFileName(const TArchiveLogger& logger, const TTimeRange& shown) {
    const auto day = [](const std::optional<int64_t>& t) {
        return t ? QDateTime::fromSecsSinceEpoch(*t, Qt::UTC).toString("yyyy-MM-dd").toLatin1() : QByteArray("all");
    };
    return "logger-" + QByteArray::number(logger.Key.Number) + '-' + day(shown.From) + '-' + day(shown.To) + ".csv";
}

} // namespace tarvik::web
