// The chart model: data files into series, titles, unit axes, time bases, the thaw estimate and the
// rewrites behind the side bar.

#include "charts/ChartExport.h"
#include "charts/ChartFiles.h"
#include "charts/ChartModel.h"
#include "data/ProcessRaw.h"
#include "data/SensorFormat.h"
#include "data/TbzText.h"
#include "support/DataFiles.h"

#include <QDate>
#include <QDir>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

using namespace tarvik;
using namespace tarvik::charts;

namespace {

struct Column {
    QString heading, name, unit;
    QString codes;  // "DD BB AA"
};

// A data file as the raw processing writes it; `rows` are the data lines after the header.
QByteArray DataFile(const std::vector<Column>& cols, const QStringList& rows, const QString& utc = "7F",
                    const QString& site = "1234", const QString& desc = "North Slope", bool typed = true,
                    const QString& mode = "-SINGLE-") {
    // The FILE TYPE value starts with "01" and the UTC code, then adds each column's three codes,
    // so DataFile({kLevel, kTemp}) gives "01 7F 01 00 01 00 00 00".
    QString type = "01 " + utc;
    QString h6 = "\"DATE    \",\"TIME    \"", h7 = "\"MM/DD/YY\",\"HH:MM:SS\"", h8 = "\"        \",\"        \"";
    for (const auto& c : cols) {
        type += " " + c.codes;
        h6 += ",\"" + c.heading + "\"";
        // leftJustified pads to eight characters without cutting, which is why sensor names come
        // back with trailing spaces, such as "Ground1 " and "Level   ".
        h7 += ",\"" + c.name.leftJustified(8) + "\"";
        h8 += ",\"" + c.unit.leftJustified(8) + "\"";
    }
    QString text = "\"DATALOGGER #:\"," + site + "\r\n\"DESCRIPTION :\",\"" + desc.leftJustified(15) + "\"\r\n" +
                   "\"FILE TYPE   :\",\"" + (typed ? type : QString("PRN")) + "\"\r\n" +
                   "\"SAMPLE RATE :\",\"01:00:00\"\r\n\"PRECISION   :\",\"" + mode + "\"\r\n" +
                   "\"LAST RECORDING:\",\"05/04/24\",\"14:00:00\"\r\n" + h6 + "\r\n" + h7 + "\r\n" + h8 + "\r\n";
    // Rows are copied as given, so lines that are not readings, such as "POWER INTERRUPTION", can
    // be placed between readings.
    for (const QString& r : rows) text += r + "\r\n";
    // Latin-1 keeps the degree sign as the single byte 0xB0, which is the form the tests search
    // for with "\xB0".
    return text.toLatin1();
}

// The side-bar codes read back in the tests show the first and last code bytes becoming the
// dimension and assigned-unit indexes: "00" and "00" for temperature, "01" and "01" for level.
const Column kTemp{"ANALOG 1", "Ground1", QString(QChar(0xB0)) + "C", "00 00 00"};
const Column kLevel{"ANALOG 2", "Level", "mm", "01 00 01"};
const Column kPress{"ANALOG 3", "Press", "kPa", "02 00 01"};

// Whole days since 30 December 1899, plus the hours as a fraction of a day, which is the X scale
// the model draws in; Day(1899, 12, 31, 12) is 1.5.
double Day(int y, int m, int d, double hours = 0) {
    return double(QDate(y, m, d).toJulianDay() - QDate(1899, 12, 30).toJulianDay()) + hours / 24.0;
}

// Members are built in declaration order, so `site` and `units` exist before `model` takes them.
// Each test builds its own Fixture, so no state carries over between loads.
struct Fixture {
    data::TSiteDownload site;
    data::TUnits units;
    TChartModel model{site, &units};
    QStringList warnings, errors;
    Fixture() {
        QString error;
        // The load error is not checked, yet unit lookups below, such as the Fahrenheit choice,
        // depend on this file having been read.
        units.LoadFromXMLFile(test::SourceDataDir() + "/Units.xml", &error);
        // Errors and warnings are kept apart, so a test can assert that a failing load gave
        // exactly one error and that a clean load gave no warnings.
        model.Sink = [this](data::MessageKind k, const QString& m) {
            (k == data::MessageKind::Error ? errors : warnings) << m;
        };
    }
};

}  // namespace

// AddSiteToTitle joins two sites with "and" and three or more with commas before the final "and".
// It skips a site already named and keeps only the trimmed first line of the old title.
TEST(ChartModel, TitlesNameEverySiteOnce) {
    struct Case {
        QString title, site, expected;
    } cases[] = {{"", "1 A", "1 A"},
                 {"1 A", "2 B", "1 A and 2 B"},
                 {"1 A and 2 B", "3 C", "1 A, 2 B and 3 C"},
                 {"1 A, 2 B and 3 C", "2 B", "1 A, 2 B and 3 C"},
                 {"  1 A  \nsecond line", "1 A", "1 A"}};
    for (const auto& c : cases) EXPECT_EQ(AddSiteToTitle(c.title, c.site), c.expected) << c.title.toStdString();

    Fixture f;
    ASSERT_TRUE(f.model.LoadPRNData(DataFile({kTemp}, {}), true, true, true, ""));
    // A second file adds its site to the existing title; the doubled quotes around its description
    // do not appear in the title.
    ASSERT_TRUE(f.model.LoadPRNData(DataFile({kTemp}, {}, "7F", "77", "\"\"Quoted\"\""), true, true, true, "MIN-"));
    EXPECT_EQ(f.model.MainChart.Title, "1234 North Slope and 77 Quoted");
    EXPECT_EQ(f.model.ClockResetChart.Title, "Clock resets in 1234 North Slope and 77 Quoted");
}

// The cases show colours repeating after ten entries while the line style steps on: 1 and 11 share
// a colour, and 11 is dashed. Both sequences start again at 50.
TEST(ChartModel, ColourAndStyleSequencesStayValidPastFiftySeries) {
    struct Case {
        int i;
        TColor color;
        TLineStyle style;
    } cases[] = {{0, {0, 0, 0}, TLineStyle::Solid},      {1, {101, 58, 58}, TLineStyle::Solid},
                 {3, {255, 165, 0}, TLineStyle::Solid},  {9, {0, 255, 255}, TLineStyle::Solid},
                 {11, {101, 58, 58}, TLineStyle::Dash},  {25, {0, 128, 0}, TLineStyle::Dot},
                 {36, {0, 0, 128}, TLineStyle::DashDot}, {49, {0, 255, 255}, TLineStyle::DashDotDot},
                 {50, {0, 0, 0}, TLineStyle::Solid},     {1234, {255, 255, 0}, TLineStyle::DashDot}};
    for (const auto& c : cases) {
        EXPECT_EQ(GetNextColor(c.i), c.color) << c.i;
        EXPECT_EQ(GetNextLineStyle(c.i), c.style) << c.i;
    }
    // The eleventh column of a file drawn into an empty chart.
    Fixture f;
    std::vector<Column> cols(11, kTemp);
    // Series index 10 matches entry 11 of both sequences, which has entry 1's colour and the
    // dashed style.
    ASSERT_TRUE(f.model.LoadPRNData(DataFile(cols, {}), false, false, false, ""));
    ASSERT_EQ(f.model.MainChart.Series.size(), 11u);
    EXPECT_EQ(f.model.MainChart.Series[10].Color, GetNextColor(1));
    EXPECT_EQ(f.model.MainChart.Series[10].Style, TLineStyle::Dash);
}

TEST(ChartModel, ReadsSeriesControlsAndPointsOfADatedFile) {
    Fixture f;
    // The third column's FF FF FF codes mark it as not for graphing. It still gets side-bar
    // controls, but it has no points and no row, and it stays inactive.
    const QByteArray text = DataFile({kTemp, kLevel, {"ANALOG 3", "NotGraph", "V", "FF FF FF"}},
                                     {"\"05/01/24\",\"06:00:00\",    1.5000,    2.0000,    3.0000",
                                      "\"05/01/24\",\"24:00:00\",     -9999,       NFG,    4.0000",
                                      "\"12/31/68\",\"00:00:00\",    2.0000,    3.0000,    5.0000"});
    // In row two, 24:00:00 becomes one second before the next midnight and -9999 is plotted as a
    // value. In row three, the year 68 is read as 2068.
    ASSERT_TRUE(f.model.LoadPRNData(text, true, true, true, "P-"));
    const auto& c = f.site.ChartSeriesControls;
    EXPECT_EQ(c.SensorNames, (QStringList{"P-Ground1 ", "P-Level   ", "P-NotGraph"}));
    EXPECT_EQ(c.ChannelDescriptors, (QStringList{"ANALOG 1", "ANALOG 2", "ANALOG 3"}));
    EXPECT_EQ(c.Units, (QStringList{"\u00B0C", "mm", "V"}));
    EXPECT_EQ(c.DimensionIndexes, (QStringList{"00", "01", "FF"}));
    EXPECT_EQ(c.AssignedUnitIndexes, (QStringList{"00", "01", "FF"}));
    // 0x7F is the UTC code given to DataFile, read from the second FILE TYPE field.
    EXPECT_EQ(c.UTCOffsetFromLogger, 0x7F);
    const auto& s = f.model.MainChart.Series;
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].Title, "P-Ground1 (\u00B0C)");
    EXPECT_EQ(s[0].X, (std::vector<double>{Day(2024, 5, 1, 6), Day(2024, 5, 1, 24) - 1 / 86400.0, Day(2068, 12, 31)}));
    EXPECT_EQ(s[0].Y, (std::vector<double>{1.5, -9999, 2}));
    EXPECT_EQ(s[1].Y, (std::vector<double>{2, 3}));  // the not-for-graphing cell adds no point
    EXPECT_TRUE(s[2].X.empty());
    EXPECT_FALSE(s[2].Active);
    ASSERT_EQ(f.model.Rows.size(), 2u);  // no row for the NotGraph sensor
    // The side-bar label is AbbreviatedHeading of "ANALOG 1".
    EXPECT_EQ(f.model.Rows[0].Label, "ALG1");
    EXPECT_TRUE(f.model.Rows[0].UnitChoices.contains("degrees Fahrenheit (\u00B0F)"));
    EXPECT_TRUE(f.warnings.isEmpty());
    EXPECT_FALSE(f.model.ClockResetChart.Visible);

    // Two-digit years split across centuries: 69 reads as 1969, while 68 above read as 2068.
    EXPECT_EQ(ReadDataDateTime("01/02/69", "00:00:00"), Day(1969, 1, 2));
    // A month of 13 or an hour of 25 gives no value rather than a rolled-over date.
    EXPECT_FALSE(ReadDataDateTime("13/02/69", "00:00:00"));
    EXPECT_FALSE(ReadDataDateTime("01/02/69", "25:00:00"));
}

TEST(ChartModel, HeaderOnlyFileAndNumberedFile) {
    Fixture f;
    ASSERT_TRUE(f.model.LoadPRNData(DataFile({kTemp, kLevel}, {}), true, true, true, ""));
    EXPECT_EQ(f.model.MainChart.Series.size(), 2u);
    EXPECT_TRUE(f.warnings.isEmpty());

    Fixture g;
    // With `typed` false the FILE TYPE is "PRN", so no dimension codes exist and both columns get
    // "FF". The first cell of each row is a running number.
    QByteArray text = DataFile({kTemp, kLevel}, {" 1,  5.0, 6.0", " 2,  7.0, 8.0"}, "7F", "1", "A", false, "SNAPSHOT");
    // Turns the two date and time header cells into a single NUMBER cell, so the names line has
    // one leading cell.
    text.replace("\"DATE    \",\"TIME    \"", "\"NUMBER  \"").replace("\"MM/DD/YY\",\"HH:MM:SS\"", "\"#\"");
    // The units line also loses one of its two leading blank cells, so its columns line up with
    // the single NUMBER column; "\xB0" is kTemp's degree byte.
    text.replace("\"        \",\"        \",\"\xB0", "\"        \",\"\xB0");
    ASSERT_TRUE(g.model.LoadPRNData(text, false, true, false, ""));
    EXPECT_FALSE(g.model.MainChart.DateTimeX);
    ASSERT_EQ(g.model.MainChart.Series.size(), 2u);
    // With no date column, the X values are the row numbers 1 and 2, and the chart is not on a
    // date axis.
    EXPECT_EQ(g.model.MainChart.Series[1].X, (std::vector<double>{1, 2}));
    EXPECT_EQ(g.model.MainChart.Series[1].Y, (std::vector<double>{6, 8}));
    EXPECT_EQ(g.site.ChartSeriesControls.DimensionIndexes, (QStringList{"FF", "FF"}));
}

// The spreadsheet copies and the time-zero file of a PRN draw the same readings.
TEST(ChartModel, CsvAndTbzCopiesDrawTheSameReadings) {
    // 24:00:00 and NFG are included so that each copy must reproduce both the end-of-day time and
    // the skipped cell.
    const QByteArray prn = DataFile({kTemp, kLevel}, {"\"05/01/24\",\"06:00:00\",    1.5000,    2.0000",
                                                      "\"05/01/24\",\"07:00:00\",    1.7500,       NFG",
                                                      "\"05/02/24\",\"24:00:00\",   -3.0000,    4.0000"});
    Fixture ref;
    ASSERT_TRUE(ref.model.LoadPRNData(prn, true, true, true, ""));
    struct Case {
        const char* name;
        bool oneColumn, offset;
        QString dateFormat;
        QChar dateSeparator;
    } cases[] = {{"OneColumnIso", true, false, "yyyy-mm-dd", '-'},
                 {"OneColumnWithOffset", true, true, "yyyy-mm-dd", '-'},
                 {"TwoColumnsDayFirst", false, false, "dd.mm.yyyy", '.'},
                 {"TwoColumnsWithOffset", false, true, "mm/dd/yy", '/'}};
    for (const auto& c : cases) {
        // Splitting on '\n' leaves each '\r', which trimmed() removes; the empty piece after the
        // final line ending is then dropped.
        data::TLineList lines = prn.split('\n');
        for (auto& l : lines) l = l.trimmed();
        lines.removeAll(QByteArray());
        // Each case rewrites the same lines in place, with the date in one column or two, and with
        // or without a UTC offset.
        data::ConvertPrnDateTimesToISO8601(lines, c.dateSeparator, c.dateFormat, data::TQKSensorFormat(), "NFG",
                                           c.offset, c.oneColumn, "hh:nn:ss", ':');
        Fixture f;
        ASSERT_TRUE(f.model.LoadPRNData(lines.join("\r\n"), true, true, true, ""))
            << c.name << f.errors.join("|").toStdString();
        ASSERT_EQ(f.model.MainChart.Series.size(), 2u) << c.name;
        for (size_t i = 0; i < 2; ++i) {
            // The copy writes 24:00:00 as the next midnight, a second after the 23:59:59 it is read as.
            const auto& x = f.model.MainChart.Series[i].X;
            const auto& want = ref.model.MainChart.Series[i].X;
            ASSERT_EQ(x.size(), want.size()) << c.name;
            // The 1.5 second tolerance covers the one-second gap between 23:59:59 in the reference
            // and the next midnight in the copy.
            for (size_t k = 0; k < x.size(); ++k) EXPECT_NEAR(x[k], want[k], 1.5 / 86400) << c.name;
            EXPECT_EQ(f.model.MainChart.Series[i].Y, ref.model.MainChart.Series[i].Y) << c.name;
        }
        EXPECT_EQ(f.site.ChartSeriesControls.SensorNames, ref.site.ChartSeriesControls.SensorNames) << c.name;
    }
    data::TLineList tbz;
    // The time-zero text carries no dates: X becomes 0, 1, 2 while the readings stay the same.
    ASSERT_TRUE(data::MakeTbzText(prn.split('\n'), tbz));
    Fixture t;
    ASSERT_TRUE(t.model.LoadPRNData(tbz.join("\n"), true, true, true, ""));
    ASSERT_EQ(t.model.MainChart.Series.size(), 2u);
    EXPECT_FALSE(t.model.MainChart.DateTimeX);
    EXPECT_EQ(t.model.MainChart.Series[0].X, (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(t.model.MainChart.Series[0].Y, ref.model.MainChart.Series[0].Y);
}

TEST(ChartModel, BadFilesFailWithAReasonAndKeepWhatWasRead) {
    Fixture f;
    // A file holding only its first line fails on the second header line, with a single error that
    // names it.
    EXPECT_FALSE(f.model.LoadPRNData("\"DATALOGGER #:\",1\r\n", true, true, true, ""));
    ASSERT_EQ(f.errors.size(), 1);
    EXPECT_TRUE(f.errors[0].contains("header line 2")) << f.errors[0].toStdString();

    Fixture g;
    EXPECT_FALSE(g.model.LoadPRNData(DataFile({kTemp}, {"\"05/01/24\",\"06:00:00\",1", "\"05/41/24\",\"07:00:00\",2",
                                                        "\"05/01/24\",\"08:00:00\",3"}),
                                     true, true, true, ""));
    ASSERT_EQ(g.errors.size(), 1);
    EXPECT_TRUE(g.errors[0].contains("Line 11")) << g.errors[0].toStdString();
    // The reading before the bad line stays in the series, and the row after it is not read.
    EXPECT_EQ(g.model.MainChart.Series[0].Y, (std::vector<double>{1}));
}

// A POWER INTERRUPTION line starts a period at the previous reading; with no later reading, the
// period runs to the end of the file. Two consecutive lines give two periods with the same bounds
// and the plural wording.
TEST(ChartModel, PowerInterruptionsAndClockResets) {
    struct Case {
        const char* name;
        QStringList rows;
        bool split;
        QString warning;
        size_t mainPoints, resetPoints;
    } cases[] = {
        {"OnePeriodToTheEnd",
         {"\"05/01/24\",\"06:00:00\",1", "POWER INTERRUPTION"},
         true,
         "A power interruption occurred between the readings for 05/01/24,06:00:00 to the end of the file.  The data "
         "logger clock may have frozen during that time.",
         1,
         0},
        {"TwoLinesTwoPeriods",
         {"\"05/01/24\",\"06:00:00\",1", "POWER INTERRUPTION", "POWER INTERRUPTION", "\"05/02/24\",\"07:00:00\",2"},
         true,
         "A power interruption occurred between the readings for:\r\n  05/01/24,06:00:00 to 05/02/24,07:00:00\r\n"
         "  05/01/24,06:00:00 to 05/02/24,07:00:00\r\nThe data logger clock may have frozen during those times.",
         2,
         0},
        {"EarlierTimeSameDayIsNoReset",
         {"\"05/01/24\",\"06:00:00\",1", "\"05/01/24\",\"08:00:00\",2", "\"05/01/24\",\"07:00:00\",3"},
         true,
         "",
         3,
         0},
        {"EarlierDateSendsTheRestToTheResetChart",
         {"\"05/02/24\",\"06:00:00\",1", "\"05/01/24\",\"08:00:00\",2", "\"05/03/24\",\"07:00:00\",3"},
         true,
         "The clock of the data logger was reset.  This can occur if the data logger has been without  power for too "
         "long a period of time.",
         1,
         2},
        {"NoSplitKeepsEverything",
         {"\"05/02/24\",\"06:00:00\",1", "\"05/01/24\",\"08:00:00\",2", "\"05/03/24\",\"07:00:00\",3"},
         false,
         "",
         3,
         0},
    };
    for (const auto& c : cases) {
        Fixture f;
        // The option is read while the file is parsed, so it must be set before LoadPRNData. An
        // earlier time on the same date stays on the main chart; only an earlier date moves that
        // reading and every one after it to the clock-reset chart.
        f.model.Options.SplitGraphOnBackwardsTime = c.split;
        ASSERT_TRUE(f.model.LoadPRNData(DataFile({kTemp}, c.rows), true, true, true, "")) << c.name;
        EXPECT_EQ(f.warnings.join("|"), c.warning) << c.name;
        EXPECT_EQ(f.model.MainChart.Series[0].X.size(), c.mainPoints) << c.name;
        EXPECT_EQ(f.model.ClockResetChart.Series[0].X.size(), c.resetPoints) << c.name;
        // The reset chart is shown only when it received points.
        EXPECT_EQ(f.model.ClockResetChart.Visible, c.resetPoints > 0) << c.name;
    }
}

TEST(ChartModel, OneAxisPerUnitPlacedOutwardsWithMargins) {
    Fixture f;
    // Columns Temp, Level, Temp and Press give three units and so three axes.
    ASSERT_TRUE(f.model.LoadPRNData(DataFile({kTemp, kLevel, kTemp, kPress}, {}), true, true, true, ""));
    // A second file in the same units adds no axis.
    ASSERT_TRUE(f.model.LoadPRNData(DataFile({kLevel}, {}), true, true, true, "MIN-"));
    const auto& axes = f.model.MainChart.Axes;
    ASSERT_EQ(axes.size(), 3u);
    struct Want {
        bool right;
        int offset;
        QString title;
    } want[] = {{false, 0, "Temperature (\u00B0C)"}, {true, 0, "Length (mm)"}, {false, 80, "Pressure (kPa)"}};
    // Axes alternate left, right, left in order of first use, and a second axis on the same side
    // sits 80 further out.
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(axes[k].Right, want[k].right) << k;
        EXPECT_EQ(axes[k].Offset, want[k].offset) << k;
        EXPECT_EQ(axes[k].Title, want[k].title) << k;
    }
    // The margins fit a base of 10 plus 80 per axis on that side: two left axes give 170, and one
    // right axis gives 90.
    EXPECT_EQ(f.model.MainChart.LeftMargin, 170);
    EXPECT_EQ(f.model.MainChart.RightMargin, 90);
    std::vector<int> bound;
    for (const auto& s : f.model.MainChart.Series) bound.push_back(s.Axis);
    // Each series is bound to the axis of its unit, including the second file's Level.
    EXPECT_EQ(bound, (std::vector<int>{0, 1, 0, 2, 1}));
    EXPECT_TRUE(f.errors.isEmpty());

    // ClearAllCharts(true) also empties the side-bar controls held by the site, and the margin
    // falls back to the base of 10.
    f.model.ClearAllCharts(true);
    EXPECT_TRUE(f.model.MainChart.Axes.empty());
    EXPECT_EQ(f.model.MainChart.LeftMargin, 10);
    EXPECT_TRUE(f.site.ChartSeriesControls.SensorNames.isEmpty());
}

TEST(ChartModel, TimeBaseShiftsEveryXByTheDifferenceOfCodes) {
    const QStringList rows = {"\"05/01/24\",\"06:00:00\",1"};
    struct Case {
        const char* name;
        QString utc;
        QString custom;  // empty: back to logger time
        double shiftHours;
    } cases[] = {{"CustomFromUtc", "7F", "+05:30", 5.5},
                 {"CustomFromMinusFive", "6B", "+01:00", 6},
                 {"LoggerTimeWithoutCode", "FF", "", 0},
                 {"UnreadableTextChangesNothing", "7F", "+0x:30", 0}};
    // Each case loads one reading, switches the time base and measures how far X moved. 7F is read
    // as UTC, so +05:30 moves X by 5.5 hours; a logger five hours behind UTC (6B) moved to +01:00
    // shifts by 6 hours.
    for (const auto& c : cases) {
        Fixture f;
        ASSERT_TRUE(f.model.LoadPRNData(DataFile({kTemp}, rows, c.utc), true, true, true, ""));
        const double x0 = f.model.MainChart.Series[0].X[0];
        if (c.custom.isEmpty())
            f.model.SetTimeBase(TTimeBase::Logger);
        else
            f.model.SetTimeBaseText(c.custom);
        // X is in days, hence the shift in hours divided by 24.
        EXPECT_NEAR(f.model.MainChart.Series[0].X[0] - x0, c.shiftHours / 24, 1e-9) << c.name;
        // Back to logger time restores the stored values.
        f.model.SetTimeBase(TTimeBase::Logger);
        // Returning to logger time gives the loaded X again, to within 1e-9 days.
        EXPECT_NEAR(f.model.MainChart.Series[0].X[0], x0, 1e-9) << c.name;
    }
}

TEST(ChartModel, AnnotationsAddEditMoveDelete) {
    Fixture f;
    ASSERT_TRUE(f.model.LoadPRNData(DataFile({kTemp}, {"\"05/01/24\",\"00:00:00\",0", "\"05/03/24\",\"00:00:00\",10"}),
                                    false, true, true, ""));
    // A new annotation is placed at the middle of the drawn ranges: X halfway between 1 and 3 May
    // is 2 May, and Y halfway between 0 and 10 is 5.
    f.model.AddAnnotation("frost");
    f.model.AddAnnotation("thaw");
    ASSERT_EQ(f.model.MainChart.Annotations.size(), 2u);
    EXPECT_DOUBLE_EQ(f.model.MainChart.Annotations[0].X, Day(2024, 5, 2));
    EXPECT_DOUBLE_EQ(f.model.MainChart.Annotations[0].Y, 5);
    f.model.EditAnnotation(1, "melt");
    // Edits and moves address annotations by index; the move here sets X to 1 and Y to 2.
    f.model.MoveAnnotation(1, 1, 2);
    EXPECT_EQ(f.model.MainChart.Annotations[1].Text, "melt");
    EXPECT_EQ(f.model.MainChart.Annotations[1].X, 1);
    // Deleting index 0 leaves the other annotation.
    f.model.DeleteAnnotation(0);
    EXPECT_EQ(f.model.MainChart.Annotations.size(), 1u);
    f.model.DeleteAllAnnotations();
    EXPECT_TRUE(f.model.MainChart.Annotations.empty());
}

TEST(ChartModel, RenameAndUnitChangeRewriteTheStoredText) {
    Fixture f;
    // The text is put straight into the site's PRN data and LoadSiteDownloadToGUI draws from
    // there, so the later edits rewrite this stored text.
    f.site.Files.Prn.Data =
        DataFile({kLevel, kTemp}, {"\"05/01/24\",\"06:00:00\",    1.0000,   10.0000", "POWER INTERRUPTION",
                                   "\"05/01/24\",\"07:00:00\",    2.0000,       NFG"});
    f.model.LoadSiteDownloadToGUI("");
    f.model.SeriesControlEditChange(1, "Deep");
    f.model.SeriesControlUnitEditChange(0, "mm!");
    QList<QByteArray> lines = f.site.Files.Prn.Data.split('\n');
    EXPECT_EQ(lines[7].trimmed(), "\"MM/DD/YY\",\"HH:MM:SS\",\"Level   \",\"Deep    \"");
    EXPECT_EQ(lines[8].trimmed(),
              "\"        \",\"        \",\"mm!     \",\"\xB0"
              "C      \"");
    EXPECT_EQ(f.model.MainChart.Series[1].Title, "Deep (\u00B0C)");

    // Choosing Fahrenheit rewrites three places: the column's last FILE TYPE code becomes 01, its
    // unit cell becomes °F, and each reading is converted, so 10 °C becomes 50 °F.
    ASSERT_TRUE(f.model.SeriesControlComboBoxChange(1, "degrees Fahrenheit (\u00B0F)"));
    lines = f.site.Files.Prn.Data.split('\n');
    EXPECT_EQ(lines[2].trimmed(), "\"FILE TYPE   :\",\"01 7F 01 00 01 00 00 01\"");
    EXPECT_EQ(lines[8].trimmed(),
              "\"        \",\"        \",\"mm!     \",\"\xB0"
              "F      \"");
    EXPECT_EQ(lines[9].trimmed(), "\"05/01/24\",\"06:00:00\",    1.0000,   50.0000");
    // Lines that are not readings, and NFG cells, are left unchanged by the conversion.
    EXPECT_EQ(lines[10].trimmed(), "POWER INTERRUPTION");
    EXPECT_EQ(lines[11].trimmed(), "\"05/01/24\",\"07:00:00\",    2.0000,       NFG");
    // Redrawn from the rewritten text.
    EXPECT_EQ(f.model.MainChart.Series[1].Y, (std::vector<double>{50}));
    EXPECT_EQ(f.site.ChartSeriesControls.AssignedUnitIndexes[1], "01");
    // FindUnitSlot looks the name up among dimension 0's units: °F is slot 1, kelvin is slot 2,
    // and an unknown name gives 255.
    EXPECT_EQ(FindUnitSlot(&f.units, 0, "\u00B0F"), 1);
    EXPECT_EQ(FindUnitSlot(&f.units, 0, "kelvin"), 2);
    EXPECT_EQ(FindUnitSlot(&f.units, 0, "nothing"), 255);
}

namespace {

// Readings every six hours from 1 May 00:00, the daily maximum (at noon) rising 2 a day from `start`.
QStringList ThawRows(int days, double start, int lastDayHours = 14) {
    QStringList rows;
    // Gives four readings a day, at hours 0, 6, 12 and 18, for days 0 to `days`. The last day
    // stops after `lastDayHours`, so the default of 14 keeps 00, 06 and 12.
    for (int d = 0; d <= days; ++d)
        for (int h = 0; h < 24; h += 6) {
            if (d == days && h > lastDayHours) break;
            // Noon is 3 above the other readings of its day, and every reading after midnight on
            // the last day gets 100 added, so a fit that used them would leave the line.
            // ThawRows(3, -10) gives -10 at 1 May noon, -13 at 06:00, and 96 at 4 May noon.
            const double v = start + 2 * d - (h == 12 ? 0 : 3) + (d == days && h > 0 ? 100 : 0);
            // Both columns of a row carry the same value.
            rows << QString("\"05/%1/24\",\"%2:00:00\",%3,%3")
                        .arg(d + 1, 2, 10, QChar('0'))
                        .arg(h, 2, 10, QChar('0'))
                        .arg(v);
        }
    return rows;
}

}  // namespace

TEST(ChartThaw, TrendThroughTheDailyMaximaOfTheWholeDays) {
    Fixture f;
    // The estimate is made during loading, so the option is set first.
    f.model.Options.EstimateSpringThaw = true;
    // Days 1..3 May whole, 4 May until 12:00 (readings after the last midnight are left out).
    ASSERT_TRUE(f.model.LoadPRNData(DataFile({kTemp, kTemp}, ThawRows(3, -10)), true, true, true, ""));
    const auto& s = f.model.MainChart.Series;
    // Two file series, two trends and one zero line.
    ASSERT_EQ(s.size(), 5u);
    EXPECT_EQ(s[2].Title, "Thaw Trend Ground1 (\u00B0C)");
    // A trend takes the colour of its source series.
    EXPECT_EQ(s[2].Color, s[0].Color);
    EXPECT_EQ(s[4].Title, "Zero (\u00B0C)");  // retitled from its side-bar entry
    const double SM = Day(2024, 5, 1);
    ASSERT_EQ(s[2].X.size(), 10u);  // the start midnight and the next 3 + 6 midnights
    for (size_t n = 0; n < s[2].X.size(); ++n) {
        // Trend points sit at whole midnights while the fit runs through the noon maxima: at n =
        // 0.5, -11 + 1 = -10, which is the 1 May maximum.
        EXPECT_DOUBLE_EQ(s[2].X[n], SM + double(n));
        // Maxima at noon: -10, -8, -6 → y = -11 + 2 n.
        EXPECT_NEAR(s[2].Y[n], -11 + 2.0 * double(n), 1e-9) << n;
    }
    // The zero line spans the same days as the trends, and the bottom axis ends at the last trend
    // midnight.
    EXPECT_EQ(s[4].X, (std::vector<double>{Day(2024, 5, 1), SM + 9}));
    EXPECT_EQ(f.model.MainChart.BottomAxisRange().second, SM + 9);
    const auto& c = f.site.ChartSeriesControls;
    EXPECT_EQ(c.SensorNames.mid(2), (QStringList{"Thaw Trend Ground1 ", "Thaw Trend Ground1 ", "Zero"}));
    // "THAW" and "0" mark the added entries among the side bar's channel descriptors.
    EXPECT_EQ(c.ChannelDescriptors.mid(2), (QStringList{"THAW", "THAW", "0"}));
    // With the estimate drawn, the left axis is kept so that it includes zero.
    EXPECT_TRUE(f.model.MainChart.ZeroInView);
}

TEST(ChartThaw, ZeroStaysInView) {
    TChart chart;
    chart.ZeroInView = true;
    chart.Series.resize(1);
    chart.Series[0].X = {1, 2};
    // A range on one side of zero, or one ending at it, is stretched to 2 past zero: -5..-1
    // becomes -5..2, 1..5 becomes -2..5, and -3..0 becomes -3..2. The range -1..1 already spans
    // zero and is kept.
    for (auto [lo, hi, wlo, whi] :
         {std::array<double, 4>{-5, -1, -5, 2}, {1, 5, -2, 5}, {-1, 1, -1, 1}, {-3, 0, -3, 2}}) {
        chart.Series[0].Y = {lo, hi};
        EXPECT_EQ(chart.LeftAxisRange(), (std::pair{wlo, whi})) << lo << " " << hi;
    }
}

TEST(ChartThaw, WindowEdgeCases) {
    struct Case {
        const char* name;
        QStringList rows;
        bool deactivateFirst;
        size_t series;  // after the file's own two
        size_t firstTrendPts;
    } cases[] = {
        {"OneAndAHalfDaysAddNothing",
         {"\"05/01/24\",\"12:00:00\",1,1", "\"05/02/24\",\"12:00:00\",2,2", "\"05/03/24\",\"01:00:00\",3,3"},
         false,
         0,
         0},
        {"InactiveSeriesGetsAnEmptyTrend", ThawRows(3, -10), true, 3, 0},
        {"SinglePointEndsEverything", {"\"05/01/24\",\"12:00:00\",1,1"}, false, 0, 0},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.model.Options.EstimateSpringThaw = true;
        QByteArray text = DataFile({kTemp, kTemp}, c.rows);
        if (c.deactivateFirst) text.replace("\"Ground1 \",\"Ground1 \"", "\"NotGraph\",\"Ground1 \"");
        ASSERT_TRUE(f.model.LoadPRNData(text, true, true, true, "")) << c.name;
        const auto& s = f.model.MainChart.Series;
        ASSERT_EQ(s.size(), 2 + c.series) << c.name;
        // The inactive series still gets a trend entry, which is empty, so the side bar has five
        // names and the second trend keeps its full ten points.
        if (c.series) {
            EXPECT_FALSE(s[2].Active) << c.name;
            EXPECT_EQ(s[2].X.size(), c.firstTrendPts) << c.name;
            EXPECT_EQ(s[3].X.size(), 10u) << c.name;
            EXPECT_EQ(f.site.ChartSeriesControls.SensorNames.size(), 5) << c.name;
        } else {
            // When no trend is added, zero is not forced into view.
            EXPECT_FALSE(f.model.MainChart.ZeroInView) << c.name;
        }
    }
}

TEST(ChartThaw, DaysWithoutReadingsAreLeftOutOfTheFit) {
    Fixture f;
    f.model.Options.EstimateSpringThaw = true;
    // ThawRows(4, -10) covers 1 to 5 May. Removing all of 3 May and the 4 May midnight reading
    // leaves 1, 2 and 4 May as whole days.
    QStringList rows = ThawRows(4, -10);
    rows.erase(std::remove_if(
                   rows.begin(), rows.end(),
                   [](const QString& r) { return r.startsWith("\"05/03/24\"") || r.startsWith("\"05/04/24\",\"00"); }),
               rows.end());
    // There is one column, so the trend is series 1.
    ASSERT_TRUE(f.model.LoadPRNData(DataFile({kTemp}, rows), true, false, false, ""));
    const auto& trend = f.model.MainChart.Series[1];
    ASSERT_EQ(trend.X.size(), 10u);
    // Maxima of 2 and 4 May only (-8 and -4 at noon), on y = -9 + 2 n from 2 May.
    EXPECT_DOUBLE_EQ(trend.X[0], Day(2024, 5, 2));
    // At 4 May noon, n = 2.5 gives -9 + 5 = -4, which is that day's maximum.
    for (size_t n = 0; n < trend.X.size(); ++n) EXPECT_NEAR(trend.Y[n], -9 + 2.0 * double(n), 1e-9) << n;
}

TEST(ChartModel, SideBarLabelsAbbreviateTheHeading) {
    struct Case {
        QString heading, label;
    } cases[] = {{"ANALOG 12", "ALG12"}, {"ACCUM. 9", "STRB"}, {"ACCUM. 3", "ACM3"},
                 {"HANDLE 2", "HDL2"},   {"PARALLEL", "PAR"},  {"TOTAL/DAY", "TOTAL/DAY"}};
    // Analog and handle headings shorten to a code plus their number. Accumulator 9 becomes STRB
    // while accumulator 3 keeps its number, and an unknown heading is returned unchanged.
    for (const auto& c : cases)
        EXPECT_EQ(TChartModel::AbbreviatedHeading(c.heading), c.label) << c.heading.toStdString();
}

TEST(ChartExport, SaveChartWritesTheTextOrTheRawDownload) {
    QTemporaryDir dir;
    data::TSiteDownload site;
    site.Files.Prn.Data = "prn text";
    site.Files.Raw.Data = "raw text";
    site.GraphFileType = "PRN";
    QString error;
    // A name ending in .RAW, in either case, saves the raw download; other names save the PRN
    // text.
    ASSERT_TRUE(SaveChart(site, dir.filePath("a.prn"), &error));
    ASSERT_TRUE(SaveChart(site, dir.filePath("b.RAW"), &error));
    EXPECT_EQ(test::ReadFileBytes(dir.filePath("a.prn")), "prn text");
    EXPECT_EQ(test::ReadFileBytes(dir.filePath("b.RAW")), "raw text");
    // A folder that does not exist makes the save fail and fills `error`.
    EXPECT_FALSE(SaveChart(site, dir.filePath("no/such/folder/c.prn"), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(ChartFiles, SeveralFilesShareOneChartWithTheirNamesAsPrefixes) {
    QTemporaryDir dir;
    // LoadChartFiles looks for a companion in a MIN folder beside the data file's own folder, so
    // both folders are created.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("TXT")) && QDir().mkpath(dir.filePath("MIN")));
    const QStringList row = {"\"05/01/24\",\"06:00:00\",1"};
    test::WriteFileBytes(dir.filePath("TXT/a.prn"), DataFile({kTemp}, row, "7F", "1", "A"));
    test::WriteFileBytes(dir.filePath("MIN/a.MIN"), DataFile({kTemp}, row, "7F", "1", "A"));
    test::WriteFileBytes(dir.filePath("TXT/b.prn"), DataFile({kLevel}, row, "7F", "2", "B"));
    Fixture f;
    QString error;
    TChartCompanions min;
    min.Min = true;
    // With more than one file, each series name starts with its file's base name and a dash, the
    // title joins both sites, and each unit gets an axis.
    ASSERT_TRUE(LoadChartFiles(f.model, {dir.filePath("TXT/a.prn"), dir.filePath("TXT/b.prn")}, {}, &error))
        << error.toStdString();
    EXPECT_EQ(f.site.ChartSeriesControls.SensorNames, (QStringList{"a-Ground1 ", "b-Level   "}));
    EXPECT_EQ(f.model.MainChart.Title, "1 A and 2 B");
    EXPECT_EQ(f.model.MainChart.Axes.size(), 2u);
    // One file alone has no prefix; its companion comes from the MIN folder beside its own.
    ASSERT_TRUE(LoadChartFiles(f.model, {dir.filePath("TXT/a.prn")}, min, &error)) << error.toStdString();
    EXPECT_EQ(f.site.ChartSeriesControls.SensorNames, (QStringList{"Ground1 ", "MIN-Ground1 "}));
    EXPECT_EQ(f.model.MainChart.Title, "1 A");
    // There is no MIN/b.MIN, so the load fails with the message shown.
    EXPECT_FALSE(LoadChartFiles(f.model, {dir.filePath("TXT/b.prn")}, min, &error));
    EXPECT_EQ(error, dir.filePath("TXT/b.prn") + ": no MIN file of the same name beside it");
}

TEST(ChartExport, FileIsGraphByExtension) {
    QTemporaryDir dir;
    // FileIsGraph accepts .PRN and .Raw whatever their case, and .lsf is accepted by
    // FileIsGraphOrRAW.
    for (const char* name : {"a.PRN", "b.lsf", "c.Raw", "d.txt"}) test::WriteFileBytes(dir.filePath(name), "x");
    EXPECT_TRUE(FileIsGraph(dir.filePath("a.PRN")));
    EXPECT_TRUE(FileIsGraphOrRAW(dir.filePath("b.lsf")));
    EXPECT_TRUE(FileIsGraph(dir.filePath("c.Raw")));
    EXPECT_FALSE(FileIsGraph(dir.filePath("d.txt")));
    // A missing file or a folder is not a graph file, even with a fitting name.
    EXPECT_FALSE(FileIsGraph(dir.filePath("missing.prn")));
    EXPECT_FALSE(FileIsGraph(dir.path()));
}

TEST(ChartExport, TemporaryCsvNamesAndSaveChoices) {
    struct Case {
        int taken;  // names already present: the plain one, then A, B, ...
        QString expected;
    } cases[] = {{0, "/t/TemporaryCSVFileForExcel.csv"},
                 {4, "/t/TemporaryCSVFileForExcelD.csv"},
                 {27, "/t/TemporaryCSVFileForExcelAA.csv"},
                 {28, "/t/TemporaryCSVFileForExcelAB.csv"},
                 {1 + 26 + 26 * 26, ""}};
    for (const auto& c : cases) {
        int asked = 0;
        // The callback answers whether a name is taken, true for the first `taken` calls. Names
        // are tried plain, then A to Z, then AA to ZZ: 4 taken leaves D, 27 leaves AA, and with
        // all 703 taken the result is empty.
        EXPECT_EQ(TemporaryCsvName("/t", [&](const QString&) { return asked++ < c.taken; }), c.expected) << c.taken;
    }
    data::TSiteDownload site;
    site.Files.Prn.Data = "prn";
    site.Files.Min.Data = "min";
    site.Files.Raw.Data = "raw";
    struct Type {
        QString type, folder, filter;
        QByteArray text, excel;
    } types[] = {{"PRN", "TXT", "Processed Data File (*.prn) |*.prn|", "prn", "prn"},
                 {"MIN", "MIN", "Minimum Readings File (*.min) |*.min|", "min", "min"},
                 {"AVG", "AVG", "Average Readings File (*.avg) |*.avg|", "", "prn"},
                 {"CSV", "CSV", "", "", "prn"},
                 {"DCF", "TXT", "Processed Data File (*.prn) |*.prn|", "prn", "prn"}};
    for (const auto& t : types) {
        site.GraphFileType = t.type;
        // The folder and the first filter follow the graph file type, with DCF treated like PRN.
        // AVG and CSV have no text to save under a .prn name, and their Excel source falls back to
        // the PRN text.
        const auto choice = SaveChartChoice(site);
        EXPECT_EQ(choice.Folder, t.folder);
        EXPECT_EQ(choice.FirstFilter, t.filter);
        EXPECT_EQ(SaveChartText(site, "x.prn"), t.text);
        // A .Raw name saves the raw data for every type listed.
        EXPECT_EQ(SaveChartText(site, "x.Raw"), "raw");
        EXPECT_EQ(ExcelSourceText(site), t.excel);
    }
}
