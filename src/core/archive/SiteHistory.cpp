/*
 * Loads one logger's archived readings into a site history, finds the gaps in its series, and
 * turns each gap, clipped to the asked range, into a coloured band on the chart's day axis.
 * LoadSiteHistory fills the history. LoadSiteHistoryChart then uses only that history: it loads
 * the table into a chart model, sets the bands, and breaks each line where it crosses a band.
 * GapColor and GapColorName give each gap cause a colour and that colour's name.
 */
#include "archive/SiteHistory.h"

#include "archive/ArchiveExport.h"
#include "archive/ArchiveImport.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

namespace tarvik::archive {

// Each cause has one fixed colour. A value outside the listed causes gets a default-constructed
// colour.
charts::TColor GapColor(TGapCause cause) {
    switch (cause) {
    case TGapCause::PowerInterruption: return {245, 124, 0};
    case TGapCause::ClockSetBack: return {142, 36, 170};
    case TGapCause::ClockSetForward: return {216, 27, 96};
    case TGapCause::Restart: return {0, 137, 123};
    case TGapCause::StoppedFull: return {121, 85, 72};
    case TGapCause::Lost: return {229, 57, 53};
    case TGapCause::NotCollectedYet: return {117, 117, 117};
    case TGapCause::Unknown: return {30, 136, 229};
    }
    return {};
}

// Names the colour GapColor gives the same cause, for text beside the chart. An unlisted cause
// gets an empty name.
QString GapColorName(TGapCause cause) {
    switch (cause) {
    case TGapCause::PowerInterruption: return QStringLiteral("orange");
    case TGapCause::ClockSetBack: return QStringLiteral("purple");
    case TGapCause::ClockSetForward: return QStringLiteral("pink");
    case TGapCause::Restart: return QStringLiteral("teal");
    case TGapCause::StoppedFull: return QStringLiteral("brown");
    case TGapCause::Lost: return QStringLiteral("red");
    case TGapCause::NotCollectedYet: return QStringLiteral("grey");
    case TGapCause::Unknown: return QStringLiteral("blue");
    }
    return {};
}

namespace {
// The chart's x: days since 30 Dec 1899 in the logger's own time.
double ChartDays(int64_t utc, int offset) {
    // For example, utc 0 with offset 3600 gives 3600 / 86400 + 25569 = about 25569.042.
    return double(utc + offset) / 86400.0 + 25569.0;
}
} // namespace

bool LoadSiteHistory(TArchiveStore& store, int64_t loggerId, const TTimeRange& range, int64_t nowUtc,
                     const QByteArray& notForGraphing, TSiteHistory& history, QString* error) {
    // Cleared first, so nothing from an earlier call survives a failed read.
    history = {};
    TArchiveTable& table = history.Table;
    if (!ReadArchiveTable(store, loggerId, range, table, error))
        return false;
    history.NotForGraphing = notForGraphing;
    // Present holds one flag per row and series, so this sum counts the cells that hold a value.
    for (uint8_t p : table.Present)
        history.Readings += p;
    // The gaps from the table just read: reading every series' times again would cost as much again.
    const size_t n = table.Series.size();
    // FindGaps gets a series' times through this. A series missing from the table is read from the
    // store instead.
    auto timesOf = [&](const TArchiveSeries& s, std::vector<int64_t>& times, QString* e) {
        const auto column = std::find_if(table.Series.begin(), table.Series.end(),
                                         [&](const TArchiveSeries& t) { return t.Id == s.Id; });
        if (column == table.Series.end())
            return store.ReadTimes(s.Id, range, times, e);
        const size_t c = size_t(column - table.Series.begin());
        times.clear();
        // A reading without a number was still recorded: no gap.
        for (size_t r = 0; r < table.Times.size(); ++r)
            if (table.Present[r * n + c] || IsMissingValue(table.Values[r * n + c]))
                times.push_back(table.Times[r]);
        return true;
    };
    QString e;
    history.Gaps = FindGaps(store, loggerId, range, nowUtc, timesOf, &e);
    // FindGaps reports failure only through e, so a non-empty e ends the load.
    if (!e.isEmpty()) {
        if (error)
            *error = e;
        return false;
    }
    const auto days = [offset = UtcOffsetSeconds(table.UtcOffsetCode)](int64_t t) { return ChartDays(t, offset); };
    // A gap from 100 to 200 in a range from 150 to 180 gives a band from 150 to 180. A gap wholly
    // outside the range gives to <= from, so it gets no band.
    for (const auto& g : history.Gaps) {
        int64_t from = g.From, to = g.To;
        if (range.From)
            from = std::max(from, *range.From);
        if (range.To)
            to = std::min(to, *range.To);
        if (to > from)
            history.Bands.push_back({days(from), days(to), GapColor(g.Cause)});
    }
    return true;
}

// Inserts a NaN point midway between two neighbouring points whenever some band overlaps the span
// between them. The drawn line then stops there instead of crossing the band.
void BreakLinesAtBands(charts::TChart& chart) {
    if (chart.Bands.empty())
        return;
    std::vector<std::pair<double, double>> bands;
    for (const auto& b : chart.Bands)
        bands.emplace_back(std::min(b.X0, b.X1), std::max(b.X0, b.X1));
    std::sort(bands.begin(), bands.end());
    // The widest band end up to each band: whether any band overlaps (a, b) is one look-up.
    std::vector<double> reach(bands.size());
    for (size_t i = 0; i < bands.size(); ++i)
        reach[i] = std::max(bands[i].second, i ? reach[i - 1] : bands[i].second);
    const auto crosses = [&](double a, double b) {
        // The last band starting before b; some band up to it ends after a.
        const auto it = std::lower_bound(bands.begin(), bands.end(), std::pair{b, -std::numeric_limits<double>::infinity()});
        return it != bands.begin() && reach[size_t(it - bands.begin()) - 1] > a;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (auto& s : chart.Series) {
        // A series with fewer than two points, or with X and Y of different lengths, is left
        // unchanged.
        if (s.X.size() < 2 || s.X.size() != s.Y.size())
            continue;
        std::vector<double> x, y;
        x.reserve(s.X.size());
        y.reserve(s.Y.size());
        for (size_t i = 0; i < s.X.size(); ++i) {
            if (i > 0 && crosses(s.X[i - 1], s.X[i])) {
                x.push_back((s.X[i - 1] + s.X[i]) / 2);
                y.push_back(nan);
            }
            x.push_back(s.X[i]);
            y.push_back(s.Y[i]);
        }
        // The series is replaced only when a break was added.
        if (x.size() != s.X.size()) {
            s.X = std::move(x);
            s.Y = std::move(y);
        }
    }
}

bool LoadSiteHistoryChart(charts::TChartModel& model, const TSiteHistory& history, QByteArray* prn) {
    const TArchiveTable& t = history.Table;
    // A year of readings is tens of megabytes of text: written beside the chart, it costs no waiting.
    std::jthread text;
    if (prn)
        text = std::jthread([&] { *prn = ArchivePrnText(t, history.NotForGraphing); });
    const size_t n = t.Series.size();
    const int offset = UtcOffsetSeconds(t.UtcOffsetCode);
    charts::TChartModel::TDecodedRows rows;
    rows.Count = t.Times.size();
    rows.Columns = n;
    rows.X = [&](size_t r) { return ChartDays(t.Times[r], offset); };
    // An absent cell returns false and sets no value.
    rows.Value = [&](size_t r, size_t c, double& v) {
        if (!t.Present[r * n + c])
            return false;
        v = UnscaledValue(t.Values[r * n + c]);
        return true;
    };
    const bool ok = model.LoadDecodedData(ArchivePrnHeader(t), rows, model.Options.UseMultipleVerticalAxes, true,
                                          true, {});
    // The bands are set first because BreakLinesAtBands reads them from the chart.
    model.MainChart.Bands = history.Bands;
    BreakLinesAtBands(model.MainChart);
    return ok;
}

} // namespace tarvik::archive
