// The sensor page's point table (paste from a spreadsheet, copy) and the sensor as a CSV table.
#include "data/SensorPoints.h"
#include "support/DataFiles.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tarvik::data;
using tarvik::test::ReadFileBytes;
using tarvik::test::SourceDataDir;
using tarvik::test::WriteFileBytes;

// Every case pastes into a copy of the same two rows at the zero-based row `at`. Pasted rows
// overwrite from that row on and run past the end as new rows: at 1, the row "2.5, 100" is
// replaced and "4, 160" is added. Heading rows, blank lines and cells after the second are
// dropped.
TEST(SensorPoints, PasteFromASpreadsheet) {
    const std::vector<TPointRow> two{{"0", "0"}, {"2.5", "100"}};
    struct Case {
        const char* name;
        int at;
        QString text;
        std::vector<TPointRow> expected;  // empty: refused
        QString error;
    } cases[] = {
        {"rows with LF", 2, "1\t40\n1.5\t60\n", {{"0", "0"}, {"2.5", "100"}, {"1", "40"}, {"1.5", "60"}}, {}},
        {"CR LF, a heading and blank lines", 2, "Volts\tValue\r\n\r\n1\t40\r\n", {{"0", "0"}, {"2.5", "100"}, {"1", "40"}}, {}},
        {"over the rows from the current one", 1, "3\t120\n4\t160", {{"0", "0"}, {"3", "120"}, {"4", "160"}}, {}},
        {"cells after the second are ignored", 0, "0.5\t20\tnote\t\n", {{"0.5", "20"}, {"2.5", "100"}}, {}},
        {"exponents and signs", 2, "+1e-3\t-2.5E+02", {{"0", "0"}, {"2.5", "100"}, {"0.001", "-250"}}, {}},
        {"a ragged row without its value", 2, "1\t40\n2\n", {}, "Pasted row 2: it needs a voltage and a value separated by a tab."},
        {"a row without its voltage", 2, "\t40\n", {}, "Pasted row 1: the voltage is missing."},
        {"a decimal comma", 2, "1\t40\n1,25\t50\n", {}, "Pasted row 2: \"1,25\" has a decimal comma; write it with a point (1.25)."},
        {"text that is no number", 2, "1\t40\n1\tforty\n", {}, "Pasted row 2: \"forty\" is not a number."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TPointRow> rows = two;
        QString error;
        // Row numbers in the errors count lines of the pasted text, not table rows. Accepted cells
        // are stored in normal form: "+1e-3" comes back as "0.001" and "-2.5E+02" as "-250".
        const bool ok = PastePointRows(rows, c.at, c.text, &error);
        EXPECT_EQ(ok, !c.expected.empty());
        // A refusal must leave the rows exactly as they were. In the decimal-comma case the valid
        // first row "1, 40" must not stay pasted either.
        EXPECT_EQ(rows, c.expected.empty() ? two : c.expected);
        EXPECT_EQ(error, c.error);
    }
}

TEST(SensorPoints, RowsIntoTheSensorAndBack) {
    TQKSensor s;
    // A leftover point. Afterwards only the two rows' points remain, so SetSensorPoints replaces
    // the points rather than adding to them.
    s.AddPoint(0, 9, 9);
    QString error;
    // The rows the table holds while someone edits it: a blank row in the middle is skipped.
    ASSERT_TRUE(SetSensorPoints(s, {{"0", "0"}, {"", ""}, {"2.5", "100"}}, &error)) << error.toStdString();
    EXPECT_EQ(s.PointCount(), 2);
    EXPECT_EQ(s.xValue(1), 2.5);
    // With order 1 the fit is the line through (0, 0) and (2.5, 100). Halfway, at 1.25, the value
    // is 100 × 1.25 / 2.5 = 50.
    s.order = 1;
    ASSERT_TRUE(s.FitCurve());
    EXPECT_NEAR(s.Value(nullptr, 1.25), 50, 1e-9);
    // Cells are split by a tab, and every row ends in CR LF, the last one included.
    EXPECT_EQ(PointRowsText(PointRows(s)), "0\t0\r\n2.5\t100\r\n");

    // Here rows are counted in the table from 1, and the message begins with "Row" where a paste's
    // begins with "Pasted row". A row with only one blank cell is refused as missing a value,
    // unlike the wholly blank row skipped above.
    EXPECT_FALSE(SetSensorPoints(s, {{"0", "0"}, {"1,5", "60"}}, &error));
    EXPECT_EQ(error, "Row 2: \"1,5\" has a decimal comma; write it with a point (1.5).");
    EXPECT_FALSE(SetSensorPoints(s, {{"0", "0"}, {"1", ""}}, &error));
    EXPECT_EQ(error, "Row 2: the value is missing.");
    // Both refusals leave the two points that were set before.
    EXPECT_EQ(s.PointCount(), 2);
}

TEST(SensorCsv, RoundTripKeepsTheWholeSensor) {
    TQKSensor s;
    QString error;
    ASSERT_TRUE(s.OpenFile(SourceDataDir() + "/Samples/Thermistor10k.sen", &error)) << error.toStdString();
    // Fields a spreadsheet mangles easily: commas, quotes, the adjustment notes.
    s.Desc = "Bridge, 10 kOhm \"NTC\"";
    s.SensorAdjusted = true;
    s.SetValueValueToSet = 10;
    s.SetValuePointsForAverage[0] = 4.25;
    s.SetValuePointsForAverageFilled[0] = true;
    QTemporaryDir dir;
    const QString csv = dir.filePath("Thermistor.csv");
    ASSERT_TRUE(s.SaveAsCsv(csv, &error)) << error.toStdString();
    const QByteArray text = ReadFileBytes(csv);
    EXPECT_TRUE(text.startsWith("Section,Key,Value\r\n"));
    // The description holds a comma and quotes, so it is written inside quotes with each inner
    // quote doubled.
    EXPECT_TRUE(text.contains("Sensor,Description,\"Bridge, 10 kOhm \"\"NTC\"\"\"\r\n"));

    TQKSensor back;
    ASSERT_TRUE(back.OpenFromCsv(csv, &error)) << error.toStdString();
    EXPECT_EQ(back.Desc, s.Desc);
    // Coefficients and points are compared exactly, so the CSV must keep enough digits to read
    // back the same doubles.
    EXPECT_EQ(back.coef, s.coef);
    EXPECT_EQ(back.order, s.order);
    EXPECT_EQ(back.Logarithmic, s.Logarithmic);
    EXPECT_EQ(back.PointCount(), s.PointCount());
    for (int i = 0; i < s.PointCount(); ++i) {
        EXPECT_EQ(back.xValue(i), s.xValue(i));
        EXPECT_EQ(back.sValue(i), s.sValue(i));
    }
    EXPECT_TRUE(back.SensorAdjusted);
    EXPECT_EQ(back.SetValuePointsForAverage[0], 4.25);
    // The same table is what the clipboard gets, with tabs.
    TQKSensor pasted;
    // The clipboard table has the CSV layout with tabs, and FromTable reads it back given the same
    // separator.
    ASSERT_TRUE(pasted.FromTable(s.AsTable('\t'), '\t', &error)) << error.toStdString();
    EXPECT_EQ(pasted.coef, s.coef);
}

// Each case writes its own file and opens it into a sensor named "kept". A refused table must
// leave the name unchanged and report the path, a colon and the message, with lines counted from 1
// including the heading.
TEST(SensorCsv, ATableThatIsNoSensorIsRefusedWithTheFileAndLine) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray text;
        QString error;  // after the file name
    } cases[] = {
        {"no heading", "Sensor,Name,A\r\n", "line 1: not a sensor table (the first row is not Section, Key, Value)"},
        {"a short row", "Section,Key,Value\r\nSensor,Name,A\r\nSensor,Channel\r\n",
         "line 3: a row needs a section, a key and a value"},
        {"an unclosed quote", "Section,Key,Value\r\nSensor,Name,\"A\r\n", "line 2: a row needs a section, a key and a value"},
        {"no sensor section", "Section,Key,Value\r\nCalibration,Notes,x\r\n",
         "the table has no row of the section \"Sensor\""},
        {"a decimal comma splits the row", "Section,Key,Value\r\nSensor,Name,A\r\nSensor Curve Fit,C0,1,5\r\n",
         "line 3: more than three cells"},
    };
    // An unclosed quote is refused at the line it opens on, as a row short of cells. A decimal
    // comma in a CSV value makes a fourth cell and is reported as too many cells, not as a comma.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.filePath(QString(c.name) + ".csv");
        ASSERT_TRUE(WriteFileBytes(file, c.text));
        TQKSensor s;
        s.Name = "kept";
        QString error;
        EXPECT_FALSE(s.OpenFromCsv(file, &error));
        EXPECT_EQ(error, file + ": " + c.error);
        EXPECT_EQ(s.Name, "kept");
    }
}
