// The units page's grid rule: what a grid of one dimension makes of the library.
#include "data/UnitsGrid.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tarvik::data;

namespace {

// Dimensions 0, 1 and 7 leave slots 2..6 free, so a new dimension lands in slot 2; Temperature's
// Reaumur at 254, with Default false, is the only custom unit.
const char* kLibrary = R"(<unitsLibrary>
  <dimension><index>0</index><name>Temperature</name><default>true</default><enabled>true</enabled><units>
    <unit><index>0</index><name>Celsius</name><abbreviation>C</abbreviation><c0>0</c0><c1>1</c1><default>true</default></unit>
    <unit><index>1</index><name>Fahrenheit</name><abbreviation>F</abbreviation><c0>32</c0><c1>1.8</c1><default>true</default></unit>
    <unit><index>254</index><name>Reaumur</name><abbreviation>Re</abbreviation><c0>0</c0><c1>0.8</c1><default>false</default></unit>
  </units></dimension>
  <dimension><index>1</index><name>Length</name><units>
    <unit><index>0</index><name>metre</name><abbreviation>m</abbreviation><c0>0</c0><c1>1</c1><default>true</default></unit>
  </units></dimension>
  <dimension><index>7</index><name>Flow</name><units>
    <unit><index>0</index><name>litre per second</name><abbreviation>l/s</abbreviation><c0>0</c0><c1>1</c1><default>true</default></unit>
  </units></dimension>
</unitsLibrary>)";

// Returns a fresh library by value, so edits made in one case never reach another.
TUnits Library() {
    TUnits u;
    QString error;
    EXPECT_TRUE(u.LoadFromXMLUsingXMLDocument(QByteArrayView(kLibrary), &error)) << error.toStdString();
    return u;
}

// Name of every assigned slot of a dimension, by index.
std::map<int, QString> Slots(const TUnits& units, int d) {
    // All 255 slots 0..254 are scanned and unassigned ones are left out, so comparing maps checks
    // both which slots are filled and what they are named.
    std::map<int, QString> out;
    for (int i = 0; i < 255; ++i)
        if (units.Dimension(d).Units[size_t(i)].IsAssigned) out[i] = units.Dimension(d).Units[size_t(i)].Name;
    return out;
}

}  // namespace

TEST(UnitsGrid, RowsAreTheShippedUnitsThenTheProjectsFromTheTop) {
    // Shipped units come first in index order and are marked Fixed; custom units follow from slot
    // 254 downward. Factors come back as text, 32 and 1.8, in the form they were written.
    const auto rows = UnitsGridRows(Library(), 0);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].Name, "Celsius");
    EXPECT_TRUE(rows[0].Fixed);
    EXPECT_EQ(rows[1].C0, "32");
    EXPECT_EQ(rows[1].C1, "1.8");
    EXPECT_EQ(rows[2].Name, "Reaumur");
    EXPECT_FALSE(rows[2].Fixed);
}

TEST(UnitsGrid, GridIntoTheLibrary) {
    // A row holds name, abbreviation, C0 and C1 as text, plus the Fixed flag; the two shipped
    // Temperature rows are reused by several cases.
    const TUnitsGridRow celsius{"Celsius", "C", "0", "1", true}, fahrenheit{"Fahrenheit", "F", "32", "1.8", true};
    struct Case {
        const char* name;
        QString dimension;
        std::vector<TUnitsGridRow> rows;
        int slot;  // the dimension written
        std::map<int, QString> expected;
    } cases[] = {
        {"two custom units go to the top slots, downwards",
         "Temperature",
         {celsius, fahrenheit, {"Kelvin", "K", "273.15", "1", false}, {"Rankine", "R", "491.67", "1.8", false}},
         0,
         {{0, "Celsius"}, {1, "Fahrenheit"}, {254, "Kelvin"}, {253, "Rankine"}}},
        {"a custom unit taken out of the grid leaves its slot blank",
         "Temperature",
         {celsius, fahrenheit},
         0,
         {{0, "Celsius"}, {1, "Fahrenheit"}}},
        {"a blank row is no unit; a row with only a factor is one",
         "Temperature",
         {celsius, fahrenheit, {"", "", "", "", false}, {"", "", "", "2", false}},
         0,
         {{0, "Celsius"}, {1, "Fahrenheit"}, {254, ""}}},
        {"a dimension behind a gap is found by its name",
         "Flow",
         {{"litre per second", "l/s", "0", "1", true}, {"gallon per minute", "gpm", "0", "15.85", false}},
         7,
         {{0, "litre per second"}, {254, "gallon per minute"}}},
        {"a new dimension takes the first free slot",
         "Pressure",
         {{"kilopascal", "kPa", "0", "1", false}},
         2,
         {{254, "kilopascal"}}},
    };
    // In the first case Kelvin, the first custom row, goes to 254 and Rankine to 253. In the
    // second, Reaumur's slot 254 is cleared because no row holds it. In the third the all-blank
    // row is skipped, while the row holding only C1 2 takes 254 with an empty name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TUnits units = Library();
        QString error;
        ASSERT_TRUE(LoadGUIToUnits(units, c.dimension, c.rows, &error)) << error.toStdString();
        EXPECT_TRUE(units.Dimension(c.slot).IsAssigned);
        EXPECT_EQ(units.Dimension(c.slot).Name, c.dimension);
        EXPECT_EQ(Slots(units, c.slot), c.expected);
        // Shipped slots keep Default true, custom slots 253 and 254 are false, and in the new
        // dimension at slot 2 every unit is custom, so all are false.
        for (const auto& [index, name] : c.expected)
            EXPECT_EQ(units.Dimension(c.slot).Units[size_t(index)].Default, index < 253 && c.slot != 2);
    }
}

TEST(UnitsGrid, TwoNewDimensionsDoNotShareASlot) {
    TUnits units = Library();
    QString error;
    // AddDimension claims its slot at once, so the second call finds 2 taken and uses 3; each
    // first unit goes to slot 254 with C1 of 1.
    ASSERT_TRUE(AddDimension(units, "Pressure", "kilopascal", "kPa", &error)) << error.toStdString();
    ASSERT_TRUE(AddDimension(units, "Voltage", "volt", "V", &error)) << error.toStdString();
    EXPECT_EQ(units.Dimension(2).Name, "Pressure");
    EXPECT_EQ(units.Dimension(3).Name, "Voltage");
    EXPECT_EQ(units.Dimension(2).Units[254].Name, "kilopascal");
    EXPECT_EQ(units.Dimension(2).Units[254].C1, 1);
    // A name already in the library is refused with a message, and no second slot is used.
    EXPECT_FALSE(AddDimension(units, "Length", "foot", "ft", &error));
    EXPECT_EQ(error, "The dimension Length is already in the library.");
}

TEST(UnitsGrid, ARefusedGridLeavesTheLibraryAsItWas) {
    // Every free slot gets a placeholder dimension, so no slot is left for a new one.
    TUnits full = Library();
    for (int d = 0; d < 255; ++d)
        if (!full.Dimension(d).IsAssigned) {
            full.Dimension(d).IsAssigned = true;
            full.Dimension(d).Name = QString("D%1").arg(d);
        }
    struct Case {
        TUnits units;
        QString dimension;
        std::vector<TUnitsGridRow> rows;
        QString error;
    } cases[] = {
        {full, "Pressure", {{"kilopascal", "kPa", "0", "1", false}},
         "The dimension Pressure Could not be added to the library."},
        {Library(), "Temperature", {{"Celsius", "C", "0", "1", true}, {"Kelvin", "K", "273,15", "1", false}},
         "Temperature, row 2: C0 \"273,15\" is not a number (write it with a point, as 1.8)"},
    };
    // Each case works on its own copy. Comparing the custom document saved before and after shows
    // that a refusal, for a full library or for 273,15 written with a comma in row 2, changes
    // nothing that document records.
    for (auto& c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        const QByteArray before = c.units.SaveCustomUnitsToXMLUsingXMLDocument();
        QString error;
        EXPECT_FALSE(LoadGUIToUnits(c.units, c.dimension, c.rows, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(c.units.SaveCustomUnitsToXMLUsingXMLDocument(), before);
    }
}

TEST(UnitsGrid, AnAddedDimensionSavesAndLoadsBack) {
    TUnits units = Library();
    QString error;
    ASSERT_TRUE(AddDimension(units, "Pressure", "kilopascal", "kPa", &error));
    // psi's C1 of 0.145038 is psi per kPa, so 100 kPa at slot 254 converts to 14.5038 psi at slot
    // 253.
    ASSERT_TRUE(LoadGUIToUnits(units, "Pressure",
                               {{"kilopascal", "kPa", "0", "1", false}, {"psi", "psi", "0", "0.145038", false}}, &error));
    QTemporaryDir dir;
    ASSERT_TRUE(units.SaveCustomUnitsToXMLFile(dir.filePath("Units.xml"), &error)) << error.toStdString();
    // The file is read over a fresh shipped library, which has no Pressure, so slot 2 must come
    // from the file itself.
    TUnits back = Library();
    ASSERT_TRUE(back.LoadFromXMLFile(dir.filePath("Units.xml"), &error)) << error.toStdString();
    ASSERT_EQ(DimensionSlotFor(back, "Pressure"), 2);
    // Both rows are custom, so kilopascal comes first and psi second, following the 254-downward
    // order.
    const auto rows = UnitsGridRows(back, 2);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].Name, "psi");
    EXPECT_EQ(rows[1].C1, "0.145038");
    EXPECT_DOUBLE_EQ(TUnits::Convert(back.Dimension(2).Units[254], back.Dimension(2).Units[253], 100), 14.5038);
}
