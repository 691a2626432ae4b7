#include "archive/SiteHistory.h"

#include "archive/ArchiveExport.h"
#include "archive/ArchiveImport.h"

#include <algorithm>

namespace tarvik::archive {

charts::TColor GapColor(TGapCause cause) {
    switch (cause) {
    case TGapCause::PowerInterruption: return {245, 124, 0};
    case TGapCause::ClockReset: return {142, 36, 170};
    case TGapCause::Lost: return {229, 57, 53};
    case TGapCause::NotCollectedYet: return {117, 117, 117};
    case TGapCause::Unknown: return {30, 136, 229};
    }
    return {};
}

QString GapColorName(TGapCause cause) {
    switch (cause) {
    case TGapCause::PowerInterruption: return QStringLiteral("orange");
    case TGapCause::ClockReset: return QStringLiteral("purple");
    case TGapCause::Lost: return QStringLiteral("red");
    case TGapCause::NotCollectedYet: return QStringLiteral("grey");
    case TGapCause::Unknown: return QStringLiteral("blue");
    }
    return {};
}

bool LoadSiteHistory(TArchiveStore& store, int64_t loggerId, const TTimeRange& range, int64_t nowUtc,
                     const QByteArray& notForGraphing, TSiteHistory& history, QString* error) {
    history = {};
    TArchiveTable table;
    if (!ReadArchiveTable(store, loggerId, range, table, error))
        return false;
    history.Prn = ArchivePrnText(table, notForGraphing);
    for (uint8_t p : table.Present)
        history.Readings += p;
    // The gaps from the table just read: reading every series' times again would cost as much again.
    const size_t n = table.Series.size();
    auto timesOf = [&](const TArchiveSeries& s, std::vector<int64_t>& times, QString* e) {
        const auto column = std::find_if(table.Series.begin(), table.Series.end(),
                                         [&](const TArchiveSeries& t) { return t.Id == s.Id; });
        if (column == table.Series.end())
            return store.ReadTimes(s.Id, range, times, e);
        const size_t c = size_t(column - table.Series.begin());
        times.clear();
        for (size_t r = 0; r < table.Times.size(); ++r)
            if (table.Present[r * n + c])
                times.push_back(table.Times[r]);
        return true;
    };
    QString e;
    history.Gaps = FindGaps(store, loggerId, range, nowUtc, timesOf, &e);
    if (!e.isEmpty()) {
        if (error)
            *error = e;
        return false;
    }
    // The chart's x: days since 30 Dec 1899 in the logger's own time.
    const int offset = UtcOffsetSeconds(table.UtcOffsetCode);
    auto days = [&](int64_t t) { return double(t + offset) / 86400.0 + 25569.0; };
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

} // namespace tarvik::archive
