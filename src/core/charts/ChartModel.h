#pragma once
// The charts of the data files without any widget: series, unit axes, margins, titles, annotations and the
// time base of the main chart and of its clock-reset chart, filled from the text data files of a site
// download. A chart widget or an off-screen renderer draws what this holds.

#include "data/MessageSink.h"
#include "data/SiteDownload.h"
#include "data/Units.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace tarvik::data {
class TQKSensorFormat;
}

namespace tarvik::charts {

struct TColor {
    int r = 0, g = 0, b = 0;
    bool operator==(const TColor&) const = default;
};

enum class TLineStyle { Solid, Dash, Dot, DashDot, DashDotDot };

// I mod 10 picks the colour; I div 10 the style (cycling past the fifth style, so any count is valid).
TColor GetNextColor(int I);
TLineStyle GetNextLineStyle(int I);

struct TChartSeries {
    QString Title;
    TColor Color;
    TLineStyle Style = TLineStyle::Solid;
    int Width = 2;
    bool Active = true;
    std::vector<double> X, Y;  // x: day-based date-time (days since 30 Dec 1899) or a plain number
    int Axis = -1;             // index into TChart::Axes; -1: the left axis
};

// A unit axis: left (even entries) or right (odd), placed Offset pixels outwards from the plot edge.
struct TChartAxis {
    QString Title;
    bool Right = false;
    int Offset = 0;
    // Manual range once a zoom has moved it; empty: fitted to its series.
    std::optional<std::pair<double, double>> Range;
};

// Free text placed at a point of the data (x on the bottom axis, y on the left axis).
struct TAnnotation {
    QString Text;
    double X = 0, Y = 0;
};

// A period shaded across the plot (x as the series' x), behind the series: periods without readings.
struct TBand {
    double X0 = 0, X1 = 0;
    TColor Color;
};

struct TChart {
    QString Title;
    bool DateTimeX = true;  // false: numbered or zero-based file, x is a plain number
    std::vector<TChartSeries> Series;
    std::vector<TChartAxis> Axes;
    int LeftMargin = 10, RightMargin = 10;
    std::vector<TAnnotation> Annotations;
    std::vector<TBand> Bands;
    // Manual ranges; empty: automatic.
    std::optional<std::pair<double, double>> BottomRange, LeftRange;
    double BottomMaxExtra = 0;  // days added to the automatic bottom maximum (the thaw projection)
    bool ZeroInView = false;    // automatic value ranges reach to 2 above or 2 below zero (thaw lines)
    bool Visible = true;

    // The range the series span (active series only; x of every series, y of those on `axis`). Empty when
    // there is no point.
    std::optional<std::pair<double, double>> DataXRange() const;
    std::optional<std::pair<double, double>> DataYRange(int axis) const;
    // What the axes show: the manual range, else the data range (bottom: plus BottomMaxExtra).
    std::pair<double, double> BottomAxisRange() const;
    std::pair<double, double> LeftAxisRange() const;
    std::pair<double, double> AxisRange(int axis) const;
    void Clear();
};

// The project options and window state the charts depend on.
struct TChartOptions {
    bool UseMultipleVerticalAxes = true;
    bool SplitGraphOnBackwardsTime = true;
    int LineWidth = 2;
    bool EstimateSpringThaw = false;
    int DaysOfDataForSpringThaw = 3;
    int DaysOfSpringThawExtrapolated = 6;
    bool MonitorCurrentReadings = false;
    bool RunningAsDornick = false;
};

enum class TTimeBase { Logger, Computer, Custom };

class TChartModel {
public:
    TChartModel(data::TSiteDownload& site, const data::TUnits* units, TChartOptions options = {});

    TChart MainChart, ClockResetChart;
    TChartOptions Options;
    data::TSiteDownload& Site;
    const data::TUnits* Units;
    data::TQKSensorFormat* SensorFormat = nullptr;  // renamed channels follow into it when set
    data::MessageSink Sink;                         // warnings and errors for the person
    QStringList InteruptedPeriods;                  // of the last file read
    bool ThereWasAClockReset = false;

    // Reads one data file (PRN, MIN, MAX, AVG, TBZ or CSV text) into both charts. False when the text
    // ends early or holds a date, time or number that cannot be read; what was read stays drawn.
    bool LoadPRNData(const QByteArray& text, bool UseMultipleVerticalAxes, bool AddSeriesControlLabels,
                     bool AddToChartTitle, const QString& ChannelPrefix);
    // Readings decoded already (the site history): a day-based date-time a row, and a value a row and column
    // (false: none). They take the place of a data file's lines after its nine header lines, which `header`
    // holds; the header may be a whole file, whose own readings are then ignored.
    struct TDecodedRows {
        size_t Count = 0, Columns = 0;
        std::function<double(size_t row)> X;
        std::function<bool(size_t row, size_t column, double& value)> Value;
    };
    bool LoadDecodedData(const QByteArray& header, const TDecodedRows& rows, bool UseMultipleVerticalAxes,
                         bool AddSeriesControlLabels, bool AddToChartTitle, const QString& ChannelPrefix);
    // The chart half of showing a site download: the PRN (or TBZ) with its MIN, MAX and AVG companions.
    void LoadSiteDownloadToGUI(const QString& ChannelPrefix);
    // The same without clearing first: the files are added to what the charts show.
    void DrawSiteFiles(const data::TSiteDownloadFiles& files, const QString& ChannelPrefix);
    void AddAllAxesToGraph(TChart& chart);
    // Trend lines through the daily maxima of the last days of the series from `firstSeries` on (the file
    // just read), and the zero line.
    void AddThawTrendLines(TChart& chart, const QString& ChannelPrefix, bool AAddSeriesControlLabels,
                           int firstSeries = 0);

    void ClearChart(TChart& chart);
    void ClearAllCharts(bool DestroyTheSeriesControls);
    void ClearMainChart();
    void ClearMainChartLeaveSeriesControls();

    // Side-bar rows: every series listed in the controls except "NotGraph" sensors.
    struct TSeriesRow {
        int Index;
        QString Label;  // abbreviated heading
        QString Name, Unit;
        int DimensionIndex;
        QStringList UnitChoices;  // the units of the dimension (empty when it has none)
    };
    std::vector<TSeriesRow> Rows;
    void AddAllSeriesControls();
    static QString AbbreviatedHeading(const QString& heading);

    // Row handlers (N is the series index). The clock-reset flag acts on the clock-reset chart.
    void SetSeriesActive(int N, bool active, bool clockReset = false);
    void SetAllClockResetSeriesActive(bool active);
    void SeriesControlEditChange(int N, const QString& name);
    void SeriesControlUnitEditChange(int N, const QString& unit);
    // A unit chosen from the list: rewrites the stored texts in the new unit and redraws. False, with the
    // texts unchanged, when a value cannot be converted.
    bool SeriesControlComboBoxChange(int N, const QString& unitText);
    void SetSeriesPen(int N, TColor color, TLineStyle style, int width, bool clockReset = false);

    // Time base: every x value carries InDays(code) - InDays(UTCOffsetFromLogger) from the logger time.
    void SetTimeBase(TTimeBase base, int customCode = 255);
    // The custom offset text ("+05:30"); an unreadable text changes nothing and gives false.
    bool SetTimeBaseText(const QString& offsetText);
    TTimeBase TimeBase = TTimeBase::Logger;

    // Annotations of the main chart.
    void AddAnnotation(const QString& text);
    void EditAnnotation(int index, const QString& text);
    void MoveAnnotation(int index, double x, double y);
    void DeleteAnnotation(int index);
    void DeleteAllAnnotations();

private:
    bool LoadData(const QByteArray& text, const TDecodedRows* decoded, bool UseMultipleVerticalAxes,
                  bool AddSeriesControlLabels, bool AddToChartTitle, const QString& ChannelPrefix);
    void ShiftX(double days);
    QString SeriesTitle(const QString& name, const QString& unit) const;
};

// The unit list of a dimension as the side bar shows it: "Name (abbreviation)" per defined slot.
QStringList UnitChoices(const data::TUnits* units, int dimension);
// The slot a chosen text names (name (abbreviation), abbreviation or name; the last match); 255 when none.
int FindUnitSlot(const data::TUnits* units, int dimension, const QString& text);

// The day-based date-time of a data line's date ("mm/dd/yy", years 00..68 → 2000s) and time ("24:00:00" is
// 23:59:59). `order` names the order of year, month and day: "mdy" for the data files (separated by "/"),
// another for the spreadsheet copy (any separators, its UTC offset after the time ignored). Empty when
// either does not read.
std::optional<double> ReadDataDateTime(QByteArrayView date, QByteArrayView time, const char* order = "mdy");
// The order of year, month and day in a date pattern ("yyyy-mm-dd" → "ymd"); "mdy" when it names none.
QByteArray DateOrderOfPattern(const QString& pattern);
// Converts a day-based date-time to and from seconds since 1970 UTC (the time axis of the widgets).
inline double DaysToEpochSeconds(double days) {
    return (days - 25569.0) * 86400.0;
}

// The chart title after adding a site (empty, already named, "A and B" → "A, B and C", else "T and S").
QString AddSiteToTitle(const QString& title, const QString& SiteDescriptor);

// Whether a file is one the charts open (by extension, case ignored; the file must exist).
bool FileIsGraph(const QString& FileToLoad);
bool FileIsGraphOrRAW(const QString& FileToLoad);

}  // namespace tarvik::charts
