/*
 * Parses the text of PRN-style data files into chart series, and holds the chart state that the
 * chart view and the series controls edit. LoadData reads nine header lines and then the rows. It
 * fills MainChart, and also ClockResetChart when dates step back and splitting is on. It appends
 * to the site's ChartSeriesControls and ChartAxes, which build up across files until
 * ClearAllCharts(true). AddAllSeriesControls builds Rows from those controls, and
 * AddAllAxesToGraph gives each series an axis index. Edits of names, units and time base are
 * written back into both the charts and the stored Prn and Mon texts, and messages go out through
 * Sink.
 */
#include "charts/ChartModel.h"

#include "data/DataFileText.h"
#include "data/Sensor.h"
#include "data/SensorFormat.h"
#include "data/UtcOffset.h"
#include "platform/TextFile.h"

#include <QDate>
#include <QFileInfo>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace tarvik::charts {

namespace {

// Ten colour entries, which GetNextColor cycles through.
constexpr TColor kColors[10] = {{0, 0, 0},   {101, 58, 58}, {255, 0, 0},   {255, 165, 0},   {255, 255, 0},
                                {0, 128, 0}, {0, 0, 128},   {128, 0, 128}, {128, 128, 128}, {0, 255, 255}};

// Strips every byte up to and including the space from both ends, so tabs and control characters
// count as blanks.
QByteArrayView Trimmed(QByteArrayView v) {
    while (!v.isEmpty() && uchar(v.front()) <= ' ') v = v.sliced(1);
    while (!v.isEmpty() && uchar(v.back()) <= ' ') v.chop(1);
    return v;
}

// A leading '+', which from_chars rejects, is skipped first. The whole trimmed cell must be used
// and the value must be finite, so "12.5x", "inf" and an empty cell give no value.
std::optional<double> ReadNumber(QByteArrayView v) {
    v = Trimmed(v);
    if (v.isEmpty()) return std::nullopt;
    const char* b = v.data();
    const char* e = b + v.size();
    if (*b == '+') ++b;
    double d = 0;
    const auto r = std::from_chars(b, e, d);
    if (r.ec != std::errc() || r.ptr != e || !std::isfinite(d)) return std::nullopt;
    return d;
}

// Succeeds only for a whole, trimmed, non-empty decimal integer: " 7" gives 7, while "7a" fails.
bool ReadInt(QByteArrayView v, int& out) {
    v = Trimmed(v);
    const auto r = std::from_chars(v.data(), v.data() + v.size(), out);
    return r.ec == std::errc() && r.ptr == v.data() + v.size() && !v.isEmpty();
}

// Whole lines of a file image, line ends dropped.
std::vector<QByteArrayView> Lines(QByteArrayView text) {
    std::vector<QByteArrayView> lines;
    data::text::ForEachLine(text, [&](QByteArrayView l) { lines.push_back(l); });
    return lines;
}

QStringList HeaderCells(QByteArrayView line) {
    QStringList out;
    for (const QByteArray& c : data::text::SplitCells(line, false)) out << platform::DecodeText(c);
    return out;
}

// An index out of range, a negative one included, gives an empty string instead of failing.
QString Cell(const QStringList& cells, int i) {
    return i >= 0 && i < cells.size() ? cells[i] : QString();
}

// Reads hex after trimming, e.g. "1A" gives 26; unreadable text gives kNoIndex, which callers test
// for as the missing mark.
int HexValue(const QString& s) {
    bool ok = false;
    const int v = s.trimmed().toInt(&ok, 16);
    return ok ? v : data::kNoIndex;
}

// The quoted comma line of header cells.
QByteArray QuotedLine(const QStringList& cells) {
    // Each cell is converted to Latin-1 and passed through Quoted, and the cells are joined by
    // commas with no comma at the end.
    QByteArray out;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i) out += ',';
        out += data::text::Quoted(cells[i].toLatin1());
    }
    return out;
}

QByteArray JoinLines(const std::vector<QByteArray>& lines) {
    QByteArray out;
    // Every line, the last one included, ends in CR LF.
    for (const QByteArray& l : lines) out += l + "\r\n";
    return out;
}

QByteArray PadRight8(const QString& s) {
    // Latin-1 text padded on the right to eight bytes, the width used for the header cells written
    // back.
    return data::text::PadRight(s.toLatin1(), 8);
}

const char* const kPowerOne = "A power interruption occurred between the readings for ";

}  // namespace

TColor GetNextColor(int I) {
    return kColors[((I % 10) + 10) % 10];
}

TLineStyle GetNextLineStyle(int I) {
    const int k = ((I / 10) % 5 + 5) % 5;
    return static_cast<TLineStyle>(k);
}

// Returns a spreadsheet-style day number: the whole days from a fixed base date, plus the time as
// a fraction of a day, so 06:00:00 adds 0.25.
std::optional<double> ReadDataDateTime(QByteArrayView date, QByteArrayView time, const char* order) {
    date = Trimmed(date);
    time = Trimmed(time);
    // A time stamp of the spreadsheet copy may carry its UTC offset ("Z", "+05:30") after the time.
    for (qsizetype i = 1; i < time.size(); ++i)
        if (time[i] == '+' || time[i] == '-' || time[i] == 'Z') {
            time = time.first(i);
            break;
        }
    // Splits v into at most n integers; more than n parts, or a part that cannot be read, gives
    // -1. With anySeparator any non-digit ends a part, so '-' and '.' both separate date parts.
    auto parts = [](QByteArrayView v, bool anySeparator, char sep, int* out, int n) {
        int k = 0;
        qsizetype start = 0;
        for (qsizetype i = 0; i <= v.size(); ++i) {
            const bool end = i == v.size() || (anySeparator ? !std::isdigit(uchar(v[i])) : v[i] == sep);
            if (end) {
                if (k >= n || !ReadInt(v.sliced(start, i - start), out[k])) return -1;
                ++k;
                start = i + 1;
            }
        }
        return k;
    };
    // Only the PRN order "mdy" requires '/' between date parts; the other orders accept any
    // non-digit separator.
    const bool prn = std::string_view(order) == "mdy";
    int dv[3] = {}, tv[3] = {};
    if (parts(date, !prn, '/', dv, 3) != 3) return std::nullopt;
    const int tn = parts(time, false, ':', tv, 3);
    // Seconds are optional, so "13:45" reads as 13:45:00, but an hour on its own is rejected.
    if (tn < 2) return std::nullopt;
    int y = 0, m = 0, d = 0;
    for (int k = 0; k < 3; ++k) (order[k] == 'y' ? y : order[k] == 'm' ? m : d) = dv[k];
    int hh = tv[0], nn = tv[1], ss = tn == 3 ? tv[2] : 0;
    // Two-digit years pivot at 68: 5 becomes 2005, and 75 becomes 1975.
    if (y >= 0 && y < 100) y += y <= 68 ? 2000 : 1900;
    // A midnight stamp written as 24:00:00 is read as 23:59:59 of the same day, so it stays inside
    // that day.
    if (hh == 24 && nn == 0 && ss == 0) hh = 23, nn = 59, ss = 59;
    const QDate qd(y, m, d);
    // QDate rejects impossible days such as the 31st of April, so a bad date gives no value.
    if (!qd.isValid() || hh < 0 || hh > 23 || nn < 0 || nn > 59 || ss < 0 || ss > 59) return std::nullopt;
    return double(qd.toJulianDay() - QDate(1899, 12, 30).toJulianDay()) + (hh * 3600 + nn * 60 + ss) / 86400.0;
}

// Collects y, m and d in the order they first appear: "dd/mm/yyyy" gives "dmy", and "yyyy-mm-dd
// hh:mm" gives "ymd" because the scan stops at the space before the minutes' m. Fewer than three
// letters fall back to "mdy".
QByteArray DateOrderOfPattern(const QString& pattern) {
    QByteArray order;
    for (const QChar c : pattern.toLower()) {
        const char k = c.toLatin1();
        if ((k == 'y' || k == 'm' || k == 'd') && !order.contains(k)) order += k;
        if (c == ' ') break;  // the time pattern of a one-column stamp follows
    }
    return order.size() == 3 ? order : QByteArray("mdy");
}

// Only the title's first line is kept, and a descriptor already present changes nothing. Otherwise
// the descriptor joins as the last item of a list: "A" plus B gives "A and B", then adding C gives
// "A, B and C".
QString AddSiteToTitle(const QString& title, const QString& SiteDescriptor) {
    const QString t = title.section('\n', 0, 0).trimmed();
    if (t.isEmpty()) return SiteDescriptor;
    if (t.contains(SiteDescriptor)) return t;
    const qsizetype at = t.indexOf(" and ");
    if (at >= 0) return t.left(at) + ", " + t.mid(at + 5) + " and " + SiteDescriptor;
    return t + " and " + SiteDescriptor;
}

// True only for an existing regular file whose suffix, in any case, is on the list.
bool FileIsGraph(const QString& FileToLoad) {
    static const QStringList kExt = {".PRN", ".MIN", ".MAX", ".AVG", ".TBZ", ".CSV", ".LSF", ".DCF", ".RAW"};
    const QFileInfo fi(FileToLoad);
    if (!fi.exists() || !fi.isFile()) return false;
    return kExt.contains("." + fi.suffix().toUpper());
}

bool FileIsGraphOrRAW(const QString& FileToLoad) {
    return FileIsGraph(FileToLoad);
}

// Lists the assigned units of the dimension as "Name (Abbr)"; a null table, or a dimension outside
// 0..kNoIndex-1, gives an empty list.
QStringList UnitChoices(const data::TUnits* units, int dimension) {
    QStringList out;
    if (!units || dimension < 0 || dimension >= data::kNoIndex) return out;
    for (int i = 0; i < data::kNoIndex; ++i) {
        const data::TUnit* u = units->Unit(dimension, i);
        if (u && u->IsAssigned && !u->Name.isEmpty()) out << u->Name + " (" + u->Abbreviation + ")";
    }
    return out;
}

// Matches the "Name (Abbr)" form, the abbreviation, or the name; when several slots match, the
// last one wins.
int FindUnitSlot(const data::TUnits* units, int dimension, const QString& text) {
    int found = data::kNoIndex;
    if (!units || dimension < 0 || dimension >= data::kNoIndex) return found;
    for (int i = 0; i < data::kNoIndex; ++i) {
        const data::TUnit* u = units->Unit(dimension, i);
        if (!u || !u->IsAssigned) continue;
        if (text == u->Name + " (" + u->Abbreviation + ")" || text == u->Abbreviation || text == u->Name) found = i;
    }
    return found;
}

// --- TChart ---

std::optional<std::pair<double, double>> TChart::DataXRange() const {
    // lo starts at +infinity and hi at -infinity, so lo > hi at the end means no active series had
    // any points.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const auto& s : Series) {
        if (!s.Active || s.X.empty()) continue;
        // x grows along a series but the clock can step back: look at every value.
        const auto [a, b] = std::minmax_element(s.X.begin(), s.X.end());
        lo = std::min(lo, *a), hi = std::max(hi, *b);
    }
    if (lo > hi) return std::nullopt;
    return std::pair{lo, hi};
}

// The same scan over Y, limited to active series on the given axis index; LeftAxisRange passes -1.
std::optional<std::pair<double, double>> TChart::DataYRange(int axis) const {
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const auto& s : Series) {
        if (!s.Active || s.Axis != axis || s.Y.empty()) continue;
        const auto [a, b] = std::minmax_element(s.Y.begin(), s.Y.end());
        lo = std::min(lo, *a), hi = std::max(hi, *b);
    }
    if (lo > hi) return std::nullopt;
    return std::pair{lo, hi};
}

std::pair<double, double> TChart::BottomAxisRange() const {
    // A fixed range wins. Otherwise the data range is used with BottomMaxExtra added to its upper
    // end, or 0..1 when nothing is drawn.
    if (BottomRange) return *BottomRange;
    auto r = DataXRange().value_or(std::pair{0.0, 1.0});
    r.second += BottomMaxExtra;
    return r;
}

std::pair<double, double> TChart::LeftAxisRange() const {
    return AxisRange(-1);
}

std::pair<double, double> TChart::AxisRange(int axis) const {
    // A negative axis uses LeftRange and an existing axis uses its own Range; an axis with
    // neither, and no data, gives 0..0.
    if (axis < 0 && LeftRange) return *LeftRange;
    if (axis >= 0 && axis < int(Axes.size()) && Axes[size_t(axis)].Range) return *Axes[size_t(axis)].Range;
    const auto data = DataYRange(axis);
    if (!data) return {0.0, 0.0};
    auto r = *data;
    if (ZeroInView) {
        // The zero line sits on the data range's edge otherwise.
        if (r.second <= 0) r.second = 2;
        if (r.first >= 0) r.first = -2;
    }
    return r;
}

void TChart::Clear() {
    Series.clear();
    Title.clear();
    Annotations.clear();
    Bands.clear();
    Axes.clear();
    // The margins go back to the 10 used when no extra axes are placed.
    LeftMargin = RightMargin = 10;
    BottomRange.reset();
    LeftRange.reset();
    BottomMaxExtra = 0;
    ZeroInView = false;
}

// --- TChartModel ---

TChartModel::TChartModel(data::TSiteDownload& site, const data::TUnits* units, TChartOptions options)
    : Options(options), Site(site), Units(units) {
    // The clock-reset chart stays hidden until a load finds a reset.
    ClockResetChart.Visible = false;
}

QString TChartModel::SeriesTitle(const QString& name, const QString& unit) const {
    // An empty unit leaves the bare name; "Temp" with "C" gives "Temp (C)".
    return unit.isEmpty() ? name : name + " (" + unit + ")";
}

bool TChartModel::LoadPRNData(const QByteArray& text, bool UseMultipleVerticalAxes, bool AddSeriesControlLabels,
                              bool AddToChartTitle, const QString& ChannelPrefix) {
    // Without decoded rows, LoadData takes the values from the text lines after the header.
    return LoadData(text, nullptr, UseMultipleVerticalAxes, AddSeriesControlLabels, AddToChartTitle, ChannelPrefix);
}

bool TChartModel::LoadDecodedData(const QByteArray& header, const TDecodedRows& rows, bool UseMultipleVerticalAxes,
                                  bool AddSeriesControlLabels, bool AddToChartTitle, const QString& ChannelPrefix) {
    // The header text supplies the nine header lines, and the values come from rows instead of
    // text lines.
    return LoadData(header, &rows, UseMultipleVerticalAxes, AddSeriesControlLabels, AddToChartTitle, ChannelPrefix);
}

bool TChartModel::LoadData(const QByteArray& text, const TDecodedRows* decoded, bool UseMultipleVerticalAxes,
                           bool AddSeriesControlLabels, bool AddToChartTitle, const QString& ChannelPrefix) {
    // Fixed ranges from the previous view are dropped, so the new data sets the axes.
    auto& controls = Site.ChartSeriesControls;
    for (TChart* chart : {&MainChart, &ClockResetChart}) {
        chart->BottomRange.reset();
        chart->LeftRange.reset();
        for (auto& a : chart->Axes) a.Range.reset();
    }
    // The interruptions and the clock-reset flag describe only this load and are rebuilt below.
    InteruptedPeriods.clear();
    ThereWasAClockReset = false;
    QString failure;
    const std::vector<QByteArrayView> lines = Lines(text);
    // Returns header line n as cells, or records which header line is missing and fails.
    auto header = [&](int n) -> std::optional<QStringList> {
        if (size_t(n) >= lines.size()) {
            failure = QString("The data file ends before its header line %1.").arg(n + 1);
            return std::nullopt;
        }
        return HeaderCells(lines[size_t(n)]);
    };

    // The lambda returns at the first failure; the warnings after it still report whatever was
    // gathered before that point.
    bool ok = [&] {
        const auto l0 = header(0), l1 = header(1);
        if (!l0 || !l1) return false;
        QString name = Cell(*l1, 1).trimmed();
        // Quotes left around the name after splitting are stripped.
        if (name.startsWith('"') && name.endsWith('"') && name.size() >= 2) name = name.mid(1, name.size() - 2);
        const QString SiteDescriptor = Cell(*l0, 1) + " " + name.trimmed();
        if (AddToChartTitle) {
            MainChart.Title = AddSiteToTitle(MainChart.Title, SiteDescriptor);
            ClockResetChart.Title = "Clock resets in " + MainChart.Title;
        }
        const auto l2 = header(2);
        if (!l2) return false;
        const QString type = Cell(*l2, 1);
        // A type cell starting with "01" carries hex indexes: the UTC offset code at characters
        // 3..4 and, for each column, the dimension, base unit and assigned unit at 6, 9 and 12
        // plus 9 per column.
        const bool hasIndexes = type.left(2) == "01";
        if (hasIndexes) {
            controls.UTCOffsetFromLogger = HexValue(type.mid(3, 2));
            controls.UTCOffset = controls.UTCOffsetFromLogger;
        } else {
            controls.UTCOffsetFromLogger = controls.UTCOffset = data::kNoUtcOffset;
        }
        TimeBase = TTimeBase::Logger;
        if (hasIndexes && AddSeriesControlLabels) {
            // Columns are counted from the type cell's length: 24 characters give lround(18/9.0 -
            // 1) + 1 = 2 columns, read at 6/9/12 and 15/18/21.
            const int columns = int(std::lround((type.size() - 6) / 9.0 - 1)) + 1;
            for (int c = 0; c < columns; ++c) {
                controls.DimensionIndexes << type.mid(6 + 9 * c, 2);
                controls.BaseUnitIndexes << type.mid(9 + 9 * c, 2);
                controls.AssignedUnitIndexes << type.mid(12 + 9 * c, 2);
            }
        }
        if (!header(3)) return false;
        const auto l4 = header(4);
        if (!l4) return false;
        const QString mode = Cell(*l4, 1).trimmed();
        // SNAPSHOT and ZEROBASE files number their rows instead of dating them, so their x axis is
        // not a date axis.
        const bool numbered = mode == "SNAPSHOT" || mode == "ZEROBASE";
        MainChart.DateTimeX = ClockResetChart.DateTimeX = !numbered;
        if (!header(5)) return false;
        const auto l6 = header(6), l7 = header(7), l8 = header(8);
        if (!l6 || !l7 || !l8) return false;
        // Dated files: date and time in cells 0 and 1; numbered files: the number in cell 0. The spreadsheet
        // copy can hold its stamp in one heading cell ("DATETIME") and names its date pattern in line 8.
        const bool oneStamp = Cell(*l6, 0).trimmed() == "DATETIME";
        // Value columns start after the stamp: one cell for a number or a one-column stamp, two
        // for separate date and time.
        const int first = numbered || oneStamp ? 1 : 2;
        const QString pattern = Cell(*l8, 0);
        // Only a pattern that names a year changes the date order; any other pattern keeps "mdy".
        const QByteArray order = pattern.contains("yy", Qt::CaseInsensitive) ? DateOrderOfPattern(pattern) : "mdy";
        const int columns = std::max<int>(0, int(l6->size()) - first);
        // Series drawn from earlier files stay, and the new ones follow at these offsets.
        const int initial = int(MainChart.Series.size());
        const int initialReset = int(ClockResetChart.Series.size());
        for (int j = 0; j < columns; ++j) {
            const QString unit = Cell(*l8, j + first).trimmed();
            // The sensor name in the title from the start, so that "NotGraph" columns draw nothing.
            const QString title = SeriesTitle((ChannelPrefix + Cell(*l7, j + first)).trimmed(), unit);
            auto make = [&](int i) {
                TChartSeries s;
                s.Title = title;
                s.Color = GetNextColor(i);
                s.Style = GetNextLineStyle(i);
                s.Width = Options.LineWidth;
                return s;
            };
            // Colours and styles continue the count after the earlier series, with 1 for the first
            // new one. Both charts get one series per column, so their indexes stay parallel.
            MainChart.Series.push_back(make(j + 1 + initial));
            ClockResetChart.Series.push_back(make(j + 1 + initialReset));
            if (AddSeriesControlLabels) {
                controls.ChannelDescriptors << Cell(*l6, j + first);
                controls.SensorNames << ChannelPrefix + Cell(*l7, j + first);
                controls.Units << unit;
                // Without type indexes, each column is marked "FF", so axis matching falls back to
                // the unit text.
                if (!hasIndexes) {
                    controls.DimensionIndexes << "FF";
                    controls.BaseUnitIndexes << "FF";
                    controls.AssignedUnitIndexes << "FF";
                }
            }
        }
        // One axis per distinct unit, over every file drawn so far.
        auto& axes = Site.ChartAxes;
        for (qsizetype i = 0; i < controls.Units.size(); ++i) {
            // A missing entry reads as 255. A known dimension and assigned unit match an axis by
            // index; otherwise the trimmed unit text is matched. A unit with no match adds an
            // axis.
            const int dim = i < controls.DimensionIndexes.size() ? HexValue(controls.DimensionIndexes[i]) : 255;
            const int assigned =
                i < controls.AssignedUnitIndexes.size() ? HexValue(controls.AssignedUnitIndexes[i]) : 255;
            const QString eng = controls.Units[i];
            const bool defined = dim != data::kNoIndex && assigned != data::kNoIndex;
            const bool have = std::any_of(axes.begin(), axes.end(), [&](const data::TSiteDownloadAxis& a) {
                return defined ? a.BaseDimensionIndex == dim && a.AssignedUnitIndex == assigned
                               : a.EngUnit.trimmed() == eng.trimmed();
            });
            if (!have) axes.emplace_back(eng, assigned, dim);
        }

        // Columns whose title contains "NotGraph" get no points and end up inactive.
        std::vector<char> graph(static_cast<size_t>(columns));
        for (int j = 0; j < columns; ++j)
            graph[size_t(j)] = !MainChart.Series[size_t(initial + j)].Title.contains("NotGraph");
        // Each series gets a point a line at most: reserving once spares the regrowing of a year's vectors.
        const size_t rows = decoded ? decoded->Count : lines.size() > 9 ? lines.size() - 9 : 0;
        for (int j = 0; j < columns; ++j) {
            if (!graph[size_t(j)]) continue;
            auto& s = MainChart.Series[size_t(initial + j)];
            s.X.reserve(rows);
            s.Y.reserve(rows);
        }
        std::vector<QByteArrayView> cells;
        std::vector<QByteArray> storage;
        size_t lastDated = 0;  // the last dated line, named by the power interruptions; 0: none yet
        double FirstDateTimeInFile = 0, previousDay = 0;
        bool DatessWentBackwards = false, firstLine = true;
        // Which chart a dated row goes to: a day earlier than the last one starts the clock-reset chart.
        auto toMainChart = [&](double dt) {
            // The first dated row of the file fixes the reference time.
            if (firstLine) {
                FirstDateTimeInFile = dt;
                firstLine = false;
            } else if (std::floor(dt) < previousDay) {
                DatessWentBackwards = true;
            }
            previousDay = std::floor(dt);
            // With splitting on, a row goes to the main chart only while its time is not before
            // the file's first time and no day has stepped back. For days 10, 11, 9, 12, the rows
            // from the 9 onward, the 12 included, go to the clock-reset chart.
            return !Options.SplitGraphOnBackwardsTime || (dt >= FirstDateTimeInFile && !DatessWentBackwards);
        };
        auto put = [&](bool toMain, size_t j, double x, double y) {
            auto& s = toMain ? MainChart.Series[size_t(initial) + j] : ClockResetChart.Series[size_t(initialReset) + j];
            s.X.push_back(x);
            s.Y.push_back(y);
            // Any point on the clock-reset chart marks the load as having a reset, which later
            // shows that chart and raises a warning.
            if (!toMain) ThereWasAClockReset = true;
        };
        if (decoded) {
            // Only columns present in both the header and the decoded rows are drawn; a value that
            // Value declines leaves no point.
            const size_t count = std::min(size_t(columns), decoded->Columns);
            for (size_t r = 0; r < decoded->Count; ++r) {
                const double dt = decoded->X(r);
                const bool toMain = toMainChart(dt);
                for (size_t j = 0; j < count; ++j) {
                    double v = 0;
                    if (graph[j] && decoded->Value(r, j, v)) put(toMain, j, dt, v);
                }
            }
        }
        for (size_t n = 9; !decoded && n < lines.size(); ++n) {
            const QByteArrayView line = lines[n];
            if (Trimmed(line).isEmpty()) continue;
            // A POWER line records a span running from the last dated row's stamp to the first
            // following line without POWER, or to the end of the file.
            if (line.contains("POWER")) {
                size_t k = n + 1;
                while (k < lines.size() && lines[k].contains("POWER")) ++k;
                QString period;
                if (lastDated) {
                    data::text::SplitCellViews(lines[lastDated], cells, storage);
                    QByteArrayView time = cells[1];
                    // 24:00:00 is shown as 23:59:59, matching how the stamp is read.
                    if (Trimmed(time) == "24:00:00") time = "23:59:59";
                    period = QString::fromLatin1(cells[0]) + "," + QString::fromLatin1(time);
                }
                period += " to ";
                if (k < lines.size()) {
                    data::text::SplitCellViews(lines[k], cells, storage);
                    period += QString::fromLatin1(cells.size() > 0 ? cells[0] : QByteArrayView()) + "," +
                              QString::fromLatin1(cells.size() > 1 ? cells[1] : QByteArrayView());
                } else {
                    period += "the end of the file";
                }
                InteruptedPeriods << period;
                continue;
            }
            data::text::SplitCellViews(line, cells, storage);
            // Numbered rows go only to the main chart; a first cell that is not a number ends the
            // load, and the failure names the line.
            if (numbered) {
                const auto x = ReadNumber(cells.empty() ? QByteArrayView() : cells[0]);
                if (!x) {
                    failure = QString("Line %1 of the data file: \"%2\" is not a number.")
                                  .arg(n + 1)
                                  .arg(QString::fromLatin1(cells.empty() ? QByteArrayView() : cells[0]));
                    return false;
                }
                for (size_t a = 1; a < cells.size() && int(a) - 1 < columns; ++a) {
                    if (!graph[a - 1]) continue;
                    // A value cell that cannot be read, such as a not-for-graphing marker, leaves
                    // a gap instead of failing.
                    if (const auto v = ReadNumber(cells[a])) {
                        auto& s = MainChart.Series[size_t(initial) + a - 1];
                        s.X.push_back(*x);
                        s.Y.push_back(*v);
                    }
                }
                continue;
            }
            if (cells.size() < 2) {
                failure = QString("Line %1 of the data file has no date and time.").arg(n + 1);
                return false;
            }
            QByteArrayView time = cells[1];
            if (Trimmed(time) == "24:00:00") time = "23:59:59";
            // The row's number is kept so that a later POWER line can name it as the start of its
            // span.
            lastDated = n;
            const auto dt = ReadDataDateTime(cells[0], time, order.constData());
            if (!dt) {
                failure = QString("Line %1 of the data file: \"%2 %3\" is not a date and time.")
                              .arg(n + 1)
                              .arg(QString::fromLatin1(cells[0]), QString::fromLatin1(cells[1]));
                return false;
            }
            const bool toMain = toMainChart(*dt);
            for (size_t c = 2; c < cells.size() && int(c) - 2 < columns; ++c) {
                const size_t j = c - 2;
                if (!graph[j]) continue;
                if (const auto v = ReadNumber(cells[c])) put(toMain, j, *dt, *v);
            }
        }
        for (int j = 0; j < columns; ++j)
            if (!graph[size_t(j)]) MainChart.Series[size_t(initial + j)].Active = false;
        if (Options.EstimateSpringThaw) AddThawTrendLines(MainChart, ChannelPrefix, AddSeriesControlLabels, initial);
        if (AddSeriesControlLabels) AddAllSeriesControls();
        // Axes are assigned after the controls, so every series, old and new, is matched against
        // the axes built up so far.
        if (UseMultipleVerticalAxes) {
            AddAllAxesToGraph(MainChart);
            AddAllAxesToGraph(ClockResetChart);
        }
        return true;
    }();

    // Warnings go out whether or not the load succeeded, with the error after them; power warnings
    // are skipped while current readings are being monitored.
    if (!InteruptedPeriods.isEmpty() && !Options.MonitorCurrentReadings) {
        QString w;
        if (InteruptedPeriods.size() == 1) {
            w = kPowerOne + InteruptedPeriods[0] + ".  The data logger clock may have frozen during that time.";
        } else {
            w = "A power interruption occurred between the readings for:\r\n";
            for (const QString& p : InteruptedPeriods) w += "  " + p + "\r\n";
            w += "The data logger clock may have frozen during those times.";
        }
        data::Report(Sink, data::MessageKind::Warning, w);
    }
    // This is the only place the clock-reset chart becomes visible; ClearAllCharts hides it again.
    if (ThereWasAClockReset) {
        ClockResetChart.Visible = true;
        data::Report(Sink, data::MessageKind::Warning,
                     "The clock of the data logger was reset.  This can occur if the data logger has been "
                     "without  power for too long a period of time.");
    }
    if (!ok) data::Report(Sink, data::MessageKind::Error, failure);
    return ok;
}

void TChartModel::LoadSiteDownloadToGUI(const QString& ChannelPrefix) {
    ClearAllCharts(true);
    DrawSiteFiles(Site.Files, ChannelPrefix);
}

// PRN comes first, and its MIN, MAX and AVG companions are drawn after it, each prefixed with its
// kind and always on separate axes; TBZ is drawn only when there is no PRN.
void TChartModel::DrawSiteFiles(const data::TSiteDownloadFiles& f, const QString& ChannelPrefix) {
    if (!f.Prn.Data.isEmpty()) {
        LoadPRNData(f.Prn.Data, Options.UseMultipleVerticalAxes, true, true, ChannelPrefix);
        const std::pair<const data::TSiteDownloadFile*, const char*> companions[] = {
            {&f.Min, "MIN-"}, {&f.Max, "MAX-"}, {&f.Avg, "AVG-"}};
        for (const auto& [file, prefix] : companions)
            if (!file->Data.isEmpty()) LoadPRNData(file->Data, true, true, true, ChannelPrefix + prefix);
    } else if (!f.Tbz.Data.isEmpty()) {
        LoadPRNData(f.Tbz.Data, Options.UseMultipleVerticalAxes, true, true, ChannelPrefix);
    }
}

// Axes alternate left and right, with each pair placed 80 further out, and the margin on that side
// grows to fit: four axes give offsets 0, 0, 80, 80 and margins of 170 on both sides.
void TChartModel::AddAllAxesToGraph(TChart& chart) {
    chart.Axes.clear();
    chart.LeftMargin = chart.RightMargin = 10;
    const auto& axes = Site.ChartAxes;
    for (size_t k = 0; k < axes.size(); ++k) {
        TChartAxis a;
        a.Right = k % 2 == 1;
        a.Offset = 80 * int(k / 2);
        a.Title = axes[k].AxisTitle(Units);
        chart.Axes.push_back(a);
        if (k % 2 == 0)
            chart.LeftMargin = int((k + 2) / 2) * 80 + 10;
        else
            chart.RightMargin = int((k + 1) / 2) * 80 + 10;
    }
    const auto& c = Site.ChartSeriesControls;
    // Series i takes the first axis that matches its unit by index or by text; a series with no
    // match keeps its axis, and an error is reported.
    for (qsizetype i = 0; i < c.Units.size(); ++i) {
        const int dim = i < c.DimensionIndexes.size() ? HexValue(c.DimensionIndexes[i]) : 255;
        const int assigned = i < c.AssignedUnitIndexes.size() ? HexValue(c.AssignedUnitIndexes[i]) : 255;
        const bool defined = dim != data::kNoIndex && assigned != data::kNoIndex;
        int found = -1;
        for (size_t k = 0; k < axes.size() && found < 0; ++k)
            if (defined ? axes[k].BaseDimensionIndex == dim && axes[k].AssignedUnitIndex == assigned
                        : axes[k].EngUnit.trimmed() == c.Units[i].trimmed())
                found = int(k);
        if (found < 0) {
            data::Report(Sink, data::MessageKind::Error, "No Axis found for Chart Series " + QString::number(i));
            continue;
        }
        if (i < qsizetype(chart.Series.size())) chart.Series[size_t(i)].Axis = found;
    }
}

void TChartModel::ClearChart(TChart& chart) {
    // The chart's visibility survives the clear.
    const bool visible = chart.Visible;
    chart.Clear();
    chart.Visible = visible;
}

void TChartModel::ClearAllCharts(bool DestroyTheSeriesControls) {
    ClearChart(MainChart);
    ClearChart(ClockResetChart);
    // Only with true are the rows, series controls and built-up axes dropped, so the next load
    // starts its units and axes afresh.
    if (DestroyTheSeriesControls) {
        Rows.clear();
        Site.ChartSeriesControls.Clear();
        Site.ChartAxes.clear();
    }
    // A cleared clock-reset chart is hidden whatever the argument, until a load reports a reset.
    ClockResetChart.Visible = false;
}

void TChartModel::ClearMainChart() {
    // Like the call below, but also drops the rows and series controls; the clock-reset chart and
    // the axes stay.
    ClearMainChartLeaveSeriesControls();
    Rows.clear();
    Site.ChartSeriesControls.Clear();
}

void TChartModel::ClearMainChartLeaveSeriesControls() {
    // Only the main chart's ranges, series, title and annotations go; its axes, bands and margins
    // stay.
    MainChart.BottomRange.reset();
    MainChart.LeftRange.reset();
    MainChart.Series.clear();
    MainChart.Title.clear();
    MainChart.Annotations.clear();
}

QString TChartModel::AbbreviatedHeading(const QString& heading) {
    QString h = heading;
    // "ACCUM. 9" is replaced before "ACCUM. ", since the shorter pattern would otherwise turn it
    // into "ACM9"; "ANALOG 3" gives "ALG3".
    h.replace("ANALOG ", "ALG");
    h.replace("ACCUM. 9", "STRB");
    h.replace("ACCUM. ", "ACM");
    h.replace("HANDLE ", "HDL");
    h.replace("PARALLEL", "PAR");
    return h;
}

void TChartModel::AddAllSeriesControls() {
    Rows.clear();
    const auto& c = Site.ChartSeriesControls;
    for (qsizetype i = 0; i < c.SensorNames.size(); ++i) {
        // NotGraph sensors get no row, yet Index still equals i, so rows keep pointing at their
        // series and control slots.
        if (c.SensorNames[i].contains("NotGraph")) continue;
        const QString name = c.SensorNames[i].trimmed();
        const QString heading = Cell(c.ChannelDescriptors, int(i));
        const QString unit = Cell(c.Units, int(i));
        TSeriesRow row{int(i),
                       AbbreviatedHeading(heading),
                       name.isEmpty() ? heading.trimmed() : name,
                       unit,
                       HexValue(Cell(c.DimensionIndexes, int(i))),
                       {}};
        // The unit choices come from the row's dimension; an unknown dimension gives none.
        row.UnitChoices = UnitChoices(Units, row.DimensionIndex);
        const QString title = SeriesTitle(row.Name, unit);
        // Titles on both charts are rebuilt from the trimmed name, or from the heading when the
        // name is blank.
        for (TChart* chart : {&MainChart, &ClockResetChart})
            if (size_t(i) < chart->Series.size()) chart->Series[size_t(i)].Title = title;
        Rows.push_back(row);
    }
}

void TChartModel::SetSeriesActive(int N, bool active, bool clockReset) {
    TChart& chart = clockReset ? ClockResetChart : MainChart;
    if (N >= 0 && size_t(N) < chart.Series.size()) chart.Series[size_t(N)].Active = active;
}

void TChartModel::SetAllClockResetSeriesActive(bool active) {
    // Rows and titles are rebuilt after the flags change.
    for (auto& s : ClockResetChart.Series) s.Active = active;
    AddAllSeriesControls();
}

namespace {

// Rewrites header line `lineNo` of a data text, cell `cell` becoming `value`, every cell quoted.
void RewriteHeaderCell(QByteArray& text, int lineNo, int cell, const QByteArray& value) {
    std::vector<QByteArray> lines;
    data::text::ForEachLine(text, [&](QByteArrayView l) { lines.push_back(l.toByteArray()); });
    // A text with seven lines or fewer, or too few lines to reach lineNo, is left as it is.
    if (lines.size() <= 7 || size_t(lineNo) >= lines.size()) return;
    // Missing cells up to `cell` are added empty, and the whole line is rewritten with every cell
    // quoted.
    QStringList cells = HeaderCells(lines[size_t(lineNo)]);
    while (cells.size() <= cell) cells << QString();
    cells[cell] = QString::fromLatin1(value);
    lines[size_t(lineNo)] = QuotedLine(cells);
    text = JoinLines(lines);
}

}  // namespace

void TChartModel::SeriesControlEditChange(int N, const QString& name) {
    auto& c = Site.ChartSeriesControls;
    const QString unit = Cell(c.Units, N);
    // Only the main chart's series title changes here.
    for (TChart* chart : {&MainChart})
        if (N >= 0 && size_t(N) < chart->Series.size()) chart->Series[size_t(N)].Title = SeriesTitle(name, unit);
    if (N >= 0 && N < c.SensorNames.size()) c.SensorNames[N] = name;
    for (auto& row : Rows)
        if (row.Index == N) {
            row.Name = name;
            // A row labelled "ALG<n>" renames channel n of the sensor format when 1 <= n <=
            // ChannelCount and that channel exists; a STRB row renames the strobe.
            if (SensorFormat && row.Label.startsWith("ALG")) {
                bool ok = false;
                const int ch = row.Label.mid(3).trimmed().toInt(&ok);
                if (ok && ch >= 1 && ch <= data::TQKSensorFormat::ChannelCount && SensorFormat->Channel[size_t(ch)])
                    SensorFormat->Channel[size_t(ch)]->Name = name.trimmed();
            } else if (SensorFormat && row.Label.contains("STRB") && SensorFormat->Strobe) {
                SensorFormat->Strobe->Name = name.trimmed();
            }
        }
    for (auto* file : {&Site.Files.Prn, &Site.Files.Mon}) RewriteHeaderCell(file->Data, 7, N + 2, PadRight8(name));
}

void TChartModel::SeriesControlUnitEditChange(int N, const QString& unit) {
    auto& c = Site.ChartSeriesControls;
    for (auto* file : {&Site.Files.Prn, &Site.Files.Mon}) RewriteHeaderCell(file->Data, 8, N + 2, PadRight8(unit));
    if (N >= 0 && N < c.Units.size()) c.Units[N] = unit;
    const QString name = Cell(c.SensorNames, N).trimmed();
    if (N >= 0 && size_t(N) < MainChart.Series.size()) MainChart.Series[size_t(N)].Title = SeriesTitle(name, unit);
    for (auto& row : Rows)
        if (row.Index == N) row.Unit = unit;
}

// Returns true with nothing changed when the dimension, the current unit or the chosen unit cannot
// be resolved; returns false only when a text fails to convert.
bool TChartModel::SeriesControlComboBoxChange(int N, const QString& unitText) {
    auto& c = Site.ChartSeriesControls;
    const int dim = HexValue(Cell(c.DimensionIndexes, N));
    const int current = HexValue(Cell(c.AssignedUnitIndexes, N));
    const int slot = FindUnitSlot(Units, dim, unitText);
    if (dim == data::kNoIndex || current == data::kNoIndex || slot == data::kNoIndex || unitText.trimmed().isEmpty())
        return true;
    const data::TUnit* from = Units->Unit(dim, current);
    const data::TUnit* to = Units->Unit(dim, slot);
    if (!from || !to) return true;

    // Both texts are rebuilt aside and replace the stored ones only when every line converted.
    auto rewrite = [&](const QByteArray& text, QByteArray& out, QString& why) {
        std::vector<QByteArray> lines;
        data::text::ForEachLine(text, [&](QByteArrayView l) { lines.push_back(l.toByteArray()); });
        // A text with no data lines, an empty MON text included, is kept unchanged.
        if (lines.size() <= 8) {
            out = text;
            return true;
        }
        QStringList l2 = HeaderCells(lines[2]);
        if (Cell(l2, 1).left(2) == "01") {
            QString type = l2[1];
            const int at = 12 + 9 * N;
            // The assigned-unit index of column N in the type cell is replaced by the new slot in
            // upper-case hex, so the reload labels the axis with the new unit.
            if (at + 2 <= type.size()) type.replace(at, 2, QString::fromLatin1(data::text::Hex2(slot)).toUpper());
            l2[1] = type;
            lines[2] = QuotedLine(l2);
        }
        QStringList l8 = HeaderCells(lines[8]);
        while (l8.size() <= N + 2) l8 << QString();
        l8[N + 2] = QString::fromLatin1(PadRight8(to->Abbreviation));
        lines[8] = QuotedLine(l8);
        std::vector<QByteArrayView> cells;
        std::vector<QByteArray> storage;
        // Every data row is rewritten: date and time are quoted, and each value is right-aligned
        // in at least 10 characters with four decimals; only cell N+2 is converted.
        for (size_t n = 9; n < lines.size(); ++n) {
            if (lines[n].contains("POWER") || Trimmed(lines[n]).isEmpty()) continue;
            data::text::SplitCellViews(lines[n], cells, storage);
            if (cells.size() < 2) {
                why = QString("Line %1 has no date and time.").arg(n + 1);
                return false;
            }
            QByteArray line = "\"" + cells[0].toByteArray() + "\",\"" + cells[1].toByteArray() + "\",";
            for (size_t k = 2; k < cells.size(); ++k) {
                if (k > 2) line += ',';
                auto v = ReadNumber(cells[k]);
                QByteArray field;
                if (!v) {
                    // A not-for-graphing marker stays what it is.
                    field = Trimmed(cells[k]).toByteArray();
                } else {
                    if (int(k) == N + 2) *v = data::TUnits::Convert(*from, *to, *v);
                    char buf[80];
                    field = QByteArray(buf, data::text::FormatFixedChars(buf, *v, 4, 10));
                }
                line += QByteArray(std::max<qsizetype>(0, 10 - field.size()), ' ') + field;
            }
            lines[n] = line;
        }
        out = JoinLines(lines);
        return true;
    };
    QByteArray prn, mon;
    QString why;
    // Both texts must convert before either is stored, so a failure leaves both as they were.
    if (!rewrite(Site.Files.Prn.Data, prn, why) || !rewrite(Site.Files.Mon.Data, mon, why)) {
        data::Report(Sink, data::MessageKind::Error, "The readings could not be converted to " + unitText + ": " + why);
        return false;
    }
    Site.Files.Prn.Data = prn;
    Site.Files.Mon.Data = mon;
    // The reload, with AddToChartTitle false, rebuilds the controls, rows and axes from the
    // rewritten text.
    ClearAllCharts(true);
    LoadPRNData(Site.Files.Prn.Data, Options.UseMultipleVerticalAxes, true, false, QString());
    return true;
}

void TChartModel::SetSeriesPen(int N, TColor color, TLineStyle style, int width, bool clockReset) {
    TChart& chart = clockReset ? ClockResetChart : MainChart;
    if (N < 0 || size_t(N) >= chart.Series.size()) return;
    auto& s = chart.Series[size_t(N)];
    s.Color = color;
    s.Style = style;
    s.Width = width;
}

void TChartModel::ShiftX(double days) {
    // Every series point, every annotation and any fixed bottom range move by the same number of
    // days; a zero shift does nothing.
    if (days == 0) return;
    for (TChart* chart : {&MainChart, &ClockResetChart}) {
        for (auto& s : chart->Series)
            for (double& x : s.X) x += days;
        for (auto& a : chart->Annotations) a.X += days;
        if (chart->BottomRange)
            chart->BottomRange = std::pair{chart->BottomRange->first + days, chart->BottomRange->second + days};
    }
}

void TChartModel::SetTimeBase(TTimeBase base, int customCode) {
    auto& c = Site.ChartSeriesControls;
    int code = c.UTCOffset;
    switch (base) {
        case TTimeBase::Logger:
            code = c.UTCOffsetFromLogger;
            break;
        case TTimeBase::Computer:
            // The computer's bias becomes an offset code by bias / -60 * 4 + 127: a bias of -120
            // gives 8 + 127 = 135.
            code = int(std::trunc(std::trunc(double(data::GetTimeZoneBias())) / -60.0 * 4 + 127));
            break;
        case TTimeBase::Custom:
            code = customCode;
            break;
    }
    TimeBase = base;
    // The shift uses the old code before it is overwritten: going from a code worth 0 days to one
    // worth 0.25 moves every x by +0.25.
    ShiftX(data::GetUTCOffsetInDaysFromValue(code) - data::GetUTCOffsetInDaysFromValue(c.UTCOffset));
    c.UTCOffset = code;
}

bool TChartModel::SetTimeBaseText(const QString& offsetText) {
    const int code = data::GetUTCOffsetValueFromTextString(offsetText);
    // A result of -1 from the parser marks text that is not an offset; the time base is then left
    // as it was.
    if (code == -1) return false;
    SetTimeBase(TTimeBase::Custom, code);
    return true;
}

void TChartModel::AddAnnotation(const QString& text) {
    // A new annotation is placed at the centre of the current bottom and left ranges.
    const auto [x0, x1] = MainChart.BottomAxisRange();
    const auto [y0, y1] = MainChart.LeftAxisRange();
    MainChart.Annotations.push_back({text, (x0 + x1) / 2, (y0 + y1) / 2});
}

void TChartModel::EditAnnotation(int index, const QString& text) {
    if (index >= 0 && size_t(index) < MainChart.Annotations.size()) MainChart.Annotations[size_t(index)].Text = text;
}

void TChartModel::MoveAnnotation(int index, double x, double y) {
    if (index >= 0 && size_t(index) < MainChart.Annotations.size()) {
        MainChart.Annotations[size_t(index)].X = x;
        MainChart.Annotations[size_t(index)].Y = y;
    }
}

void TChartModel::DeleteAnnotation(int index) {
    // An index out of range is ignored; the annotations after the deleted one move down one index.
    if (index >= 0 && size_t(index) < MainChart.Annotations.size())
        MainChart.Annotations.erase(MainChart.Annotations.begin() + index);
}

void TChartModel::DeleteAllAnnotations() {
    MainChart.Annotations.clear();
}

}  // namespace tarvik::charts
