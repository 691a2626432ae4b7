#pragma once
// What the web page shows, made from the site history: the sites table worst first, a site's page, the
// chart's readings thinned to the pixel columns it has, and the tidy CSV of a period. No server here: the
// server only routes to these, so every answer can be checked without one.

#include "archive/ArchiveAnalysis.h"
#include "archive/ArchiveStore.h"

#include <QByteArray>
#include <QString>
#include <QUrlQuery>

#include <optional>
#include <vector>

namespace tarvik::web {

// An answer: its status, type and body. Everything outside input can make is a 4xx with a short message.
struct TWebReply {
    int Status = 200;
    QByteArray ContentType = "text/html; charset=utf-8";
    QByteArray Body;
    QByteArray Disposition; // Content-Disposition, for a download
};
TWebReply TextReply(int status, const QString& message);

QString HtmlEscape(const QString& text);

// One row of the sites table: the health as the site history has it, with what the table adds.
struct TSiteRow {
    archive::THealth Health;
    std::optional<double> Battery;          // the newest main battery reading, volts
    std::optional<double> BatteryPerDay;    // its trend over the last 30 days of contacts, volts a day
    std::optional<double> DriftPerDay;      // seconds a day
    std::optional<int64_t> ClockError;      // at the last contact, seconds
    QStringList DriftFlags;
    int Severity = 0;                       // higher is worse
};
// Every logger's row, worst first (then the longest without contact, then by number).
std::vector<TSiteRow> SiteRows(archive::TArchiveStore& store, int64_t nowUtc, QString* error);
int Severity(const TSiteRow& row, int64_t nowUtc);
// Volts a day by least squares over the contacts of the last 30 days before the newest; none with fewer than
// two contacts or less than an hour between them.
std::optional<double> BatteryTrend(const std::vector<std::pair<int64_t, double>>& readings);

// What the sites table depends on besides the clock: every logger's downloads, contacts and conflicts as
// counted. Equal fingerprints mean the table read then is the table now.
std::optional<QByteArray> SitesFingerprint(archive::TArchiveStore& store, QString* error);

QByteArray SitesHtml(const std::vector<TSiteRow>& rows, const QString& project, int64_t nowUtc);
QByteArray SitesJson(const std::vector<TSiteRow>& rows);

// The period of a request: "from" and "to" as ISO 8601 dates or date-times (UTC without a zone; a date
// alone is its first second as from, its last as to). Nullopt with *error when either is not one, or from
// is after to.
std::optional<archive::TTimeRange> ParsePeriod(const QUrlQuery& query, QString* error);
// The logger a request names by "logger" (its id in the archive). Nullopt with the reply to give otherwise.
std::optional<archive::TArchiveLogger> RequestedLogger(archive::TArchiveStore& store, const QUrlQuery& query,
                                                       TWebReply* refusal);

// The period to show: the one asked, its open ends closed by the logger's first and last readings.
archive::TTimeRange ShownPeriod(archive::TArchiveStore& store, int64_t loggerId, const archive::TTimeRange& asked,
                                QString* error);

QByteArray SiteHtml(archive::TArchiveStore& store, const archive::TArchiveLogger& logger,
                    const archive::TTimeRange& asked, const archive::TTimeRange& shown, QString* error);

inline constexpr int kMinChartWidth = 50;
inline constexpr int kMaxChartWidth = 8000;
// The chart's data: per channel and pixel column the lowest and highest reading (null where there is none),
// the columns before which its line breaks (a gap lies between), and the gaps with their causes and colours.
std::optional<QByteArray> ChartJson(archive::TArchiveStore& store, const archive::TArchiveLogger& logger,
                                    const archive::TTimeRange& shown, int width, int64_t nowUtc, QString* error);

// The tidy CSV of the period.
std::optional<QByteArray> PeriodCsv(archive::TArchiveStore& store, const archive::TArchiveLogger& logger,
                                    const archive::TTimeRange& shown, QString* error);
// "logger-12-2024-01-01-2024-02-01.csv": only digits and dashes, whatever the logger is called.
QByteArray CsvFileName(const archive::TArchiveLogger& logger, const archive::TTimeRange& shown);

} // namespace tarvik::web
