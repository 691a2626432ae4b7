/*
 * Appends to a chart, for each series from firstSeries on, a straight trend line fitted to its
 * daily maxima over the last D whole days and run on for a number of extra days, then one black
 * zero line from the data's start to the last trend's end. When asked, each added line also gets a
 * side-bar entry that copies its source series' unit indexes, so the side bar's lists stay in step
 * with chart.Series. An active series that is too short or spans too few days ends the pass early.
 */
#include "charts/ChartModel.h"

#include "data/Sensor.h"

#include <cmath>

namespace tarvik::charts {

void TChartModel::AddThawTrendLines(TChart& chart, const QString& ChannelPrefix, bool AAddSeriesControlLabels,
                                    int firstSeries) {
    Q_UNUSED(ChannelPrefix);
    auto& c = Site.ChartSeriesControls;
    // D is not reset for each series: once a short series lowers it, every later series is fitted
    // over that shorter window too.
    int D = Options.DaysOfDataForSpringThaw;
    const int extra = Options.DaysOfSpringThawExtrapolated;
    // The count is taken before anything is appended, so the loop never reaches the lines it adds
    // itself.
    const int count = int(chart.Series.size());
    // Index lists too short for series i get "FF", and the unit list gets empty text.
    auto addEntry = [&](int i, const QString& name, const QString& heading) {
        if (!AAddSeriesControlLabels) return;
        c.SensorNames << name;
        c.ChannelDescriptors << heading;
        c.DimensionIndexes << (i < c.DimensionIndexes.size() ? c.DimensionIndexes[i] : QString("FF"));
        c.BaseUnitIndexes << (i < c.BaseUnitIndexes.size() ? c.BaseUnitIndexes[i] : QString("FF"));
        c.AssignedUnitIndexes << (i < c.AssignedUnitIndexes.size() ? c.AssignedUnitIndexes[i] : QString("FF"));
        c.Units << (i < c.Units.size() ? c.Units[i] : QString());
    };
    auto sensorName = [&](int i) {
        return i < c.SensorNames.size() ? c.SensorNames[i] : chart.Series[size_t(i)].Title;
    };
    double First = 0, lastTrendX = 0;
    bool anyTrend = false;
    for (int i = firstSeries; i < count; ++i) {
        // This is a copy rather than a reference, because the loop appends to chart.Series while
        // it reads from it.
        const TChartSeries src = chart.Series[size_t(i)];
        TChartSeries trend;
        trend.Title = "Thaw Trend " + src.Title;
        trend.Color = src.Color;
        trend.Width = 2;
        if (!src.Active) {
            // Kept, empty, so that the side-bar entries stay in step with the series.
            trend.Active = false;
            chart.Series.push_back(trend);
            addEntry(i, "Thaw Trend " + sensorName(i), "THAW");
            continue;
        }
        // This returns rather than continues: trends already appended stay, but no zero line is
        // added.
        if (src.X.size() < 2) return;
        First = src.X.front();
        const double Last = src.X.back();
        const double LM = std::floor(Last);
        // Worked: with First 90.3 and Last 100.7, LM is 100, a D of 14 becomes trunc(9.7) = 9, and
        // SM is 91.
        if (D > LM - First) D = int(std::trunc(LM - First));
        if (D < 2) return;
        const double SM = LM - D;
        // Daily maxima, newest day first; the first one met going backwards wins a tie. Days without a
        // reading are left out of the fit.
        std::vector<double> dayX(static_cast<size_t>(D)), dayMax(static_cast<size_t>(D));
        std::vector<char> have(static_cast<size_t>(D), 0);
        for (size_t p = src.X.size(); p-- > 0;) {
            const double x = src.X[p];
            if (x > LM || std::isnan(src.Y[p])) continue;
            // Day k is (LM - k - 1, LM - k].
            const int day = int(std::floor(LM - x));
            if (day >= D) continue;
            if (!have[size_t(day)] || src.Y[p] > dayMax[size_t(day)]) {
                have[size_t(day)] = 1;
                dayMax[size_t(day)] = src.Y[p];
                dayX[size_t(day)] = x;
            }
        }
        data::TQKSensor fit;
        fit.order = 1;
        fit.CurveFitIterations = 300;
        // Points go in oldest day first, each placed at its distance in days from SM.
        int points = 0;
        for (int day = D - 1; day >= 0; --day)
            if (have[size_t(day)]) fit.AddPoint(points++, dayX[size_t(day)] - SM, dayMax[size_t(day)]);
        // When fewer than two days had readings or the fit fails, the trend is still appended,
        // empty, so entries stay in step.
        if (points >= 2 && fit.FitCurve()) {
            // The line's x is counted from SM, so step n lies at SM + n. Worked: LM 100, D 9 and
            // extra 5 give 15 points from 91 to 105.
            for (int n = 0; n <= extra + D; ++n) {
                trend.X.push_back(SM + n);
                trend.Y.push_back(fit.coef[0] + fit.coef[1] * n);
            }
            lastTrendX = trend.X.back();
            anyTrend = true;
        }
        chart.Series.push_back(trend);
        addEntry(i, "Thaw Trend " + sensorName(i), "THAW");
    }
    if (!anyTrend) return;
    TChartSeries zero;
    zero.Title = "Zero";
    zero.Color = {0, 0, 0};
    zero.Width = 2;
    // First belongs to the last active series examined, not necessarily to the earliest data.
    zero.X = {First, lastTrendX};
    zero.Y = {0, 0};
    chart.Series.push_back(zero);
    // The zero line's side-bar entry copies the unit indexes of series firstSeries.
    addEntry(firstSeries, "Zero", "0");
    chart.ZeroInView = true;
}

}  // namespace tarvik::charts
