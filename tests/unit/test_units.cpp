/*
 * Exercises the unit library: converting between two units of a dimension through its base unit,
 * loading library XML, merging custom files over a shipped library, writing back only the custom
 * part, and the LoadUnits helper that chains these with file paths and reports through a message
 * sink. Each test builds its own TUnits, mostly from the inline kSmallLibrary, so no test depends
 * on another's state. Loading is expected to be all-or-nothing: a refused document must leave what
 * was loaded before untouched. Errors are checked by substring, so only those fragments of the
 * wording are pinned down.
 */
#include "data/Units.h"
#include "support/DataFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

using namespace tarvik::data;
using tarvik::test::ReadFileBytes;
using tarvik::test::SourceDataDir;
using tarvik::test::WriteFileBytes;

namespace {

// Builds an assigned unit from just its two factors; name, abbreviation and Default are left as
// TUnit initialises them.
TUnit MakeUnit(double c0, double c1) {
    TUnit u;
    u.C0 = c0;
    u.C1 = c1;
    u.IsAssigned = true;
    return u;
}

// Feeds an in-memory document to the same XML reader the file loaders use; error may be left null
// when a test doesn't check the reason.
bool Load(TUnits& units, const char* xml, QString* error = nullptr) {
    return units.LoadFromXMLUsingXMLDocument(QByteArrayView(xml), error);
}

// Temperature sits at index 0 with two shipped units, and Length at index 4 is buried under
// unrelated group and deeper elements, so the reader must search the whole tree and not only the
// root's children. Length has no default or enabled element.
const char* kSmallLibrary = R"(<?xml version="1.0"?>
<unitsLibrary>
  <dimension><index>0</index><name>Temperature</name><default>true</default><enabled>true</enabled>
    <units>
      <unit><index>0</index><name>Celsius</name><abbreviation>C</abbreviation><c0>0</c0><c1>1</c1><default>true</default></unit>
      <unit><index>1</index><name>Fahrenheit</name><abbreviation>F</abbreviation><c0>32</c0><c1>1.8</c1><default>true</default></unit>
    </units>
  </dimension>
  <group><deeper>
    <dimension><index>4</index><name>Length</name>
      <units><unit><index>0</index><name>metre</name><abbreviation>m</abbreviation><c0>0</c0><c1>1</c1><default>true</default></unit></units>
    </dimension>
  </deeper></group>
</unitsLibrary>)";

}  // namespace

TEST(Units, ConvertGoesThroughTheBaseUnit) {
    struct Case {
        double fromC0, fromC1, toC0, toC1, value, expected;
    };
    // A unit's value is C0 + C1 × base value, so conversion divides out the source unit and
    // applies the target. For example, 100 °F gives (100 − 32) / 1.8 = 37.78 °C, and 212 °F gives
    // 100 in the base, then 273.15 + 100 = 373.15 K.
    const Case cases[] = {
        {32, 1.8, 0, 1, 100, 37.77777777777778},  // °F to °C
        {0, 1, 32, 1.8, 0, 32},                   // °C to °F
        {32, 1.8, 273.15, 1, 212, 373.15},        // °F to K
        {0, 1000, 0, 1, 2500, 2.5},               // mm to m
        {0, 1 / 0.3048, 0, 1 / 0.0254, 1, 12},    // ft to in
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The bound is absolute 1e-12 for results below 1 and relative above, so for 373.15 it
        // allows about 3.7e-10.
        EXPECT_NEAR(TUnits::Convert(MakeUnit(c.fromC0, c.fromC1), MakeUnit(c.toC0, c.toC1), c.value), c.expected,
                    1e-12 * std::max(1.0, std::fabs(c.expected)));
    }
}

TEST(Units, ReadsDimensionsAtAnyDepthAndMergesCustomFiles) {
    TUnits units;
    QString error;
    ASSERT_TRUE(Load(units, kSmallLibrary, &error)) << error.toStdString();
    EXPECT_EQ(units.Dimension(0).Name, "Temperature");
    EXPECT_TRUE(units.Dimension(4).IsAssigned) << "a dimension nested below other elements is read";
    EXPECT_EQ(units.Dimension(4).Units[0].Abbreviation, "m");
    EXPECT_TRUE(units.Dimension(0).Units[1].Default);
    EXPECT_DOUBLE_EQ(units.Dimension(0).Units[1].C1, 1.8);

    // A custom file renames the dimension, replaces unit 1 field by field and adds a custom unit.
    ASSERT_TRUE(Load(units, R"(<unitsLibrary><dimension><index>0</index><name>Temp</name><units>
        <unit><index>1</index><abbreviation>degF</abbreviation></unit>
        <unit><index>254</index><name>Reaumur</name><abbreviation>Re</abbreviation><c0>0</c0><c1>0.8</c1><default>false</default></unit>
        <unit><name>no index, ignored</name></unit>
      </units></dimension></unitsLibrary>)",
                     &error))
        << error.toStdString();
    // Unit 1 received only an abbreviation, so its name and C0 must survive from the shipped file,
    // and the unit with no index is dropped instead of failing the whole load.
    const TDimension& t = units.Dimension(0);
    EXPECT_EQ(t.Name, "Temp");
    EXPECT_EQ(t.Units[1].Name, "Fahrenheit");
    EXPECT_EQ(t.Units[1].Abbreviation, "degF");
    EXPECT_DOUBLE_EQ(t.Units[1].C0, 32);
    EXPECT_TRUE(t.Units[254].IsAssigned);
    EXPECT_FALSE(t.Units[254].Default);
    // Slot 2 stays empty, so the index-less unit was not placed after unit 1.
    EXPECT_FALSE(t.Units[2].IsAssigned);
}

TEST(Units, CustomDocumentHoldsOnlyCustomUnitsAndReadsBack) {
    TUnits units;
    ASSERT_TRUE(Load(units, kSmallLibrary));
    TUnit custom = MakeUnit(-0.1, 1.0 / 3.0);
    custom.Name = "Third";
    custom.Abbreviation = "t";
    // Slot 3 is not in the shipped library, so this is the one unit the custom writer must emit
    // for Temperature.
    units.Dimension(0).Units[3] = custom;
    const QString xml = QString::fromUtf8(units.SaveCustomUnitsToXMLUsingXMLDocument());
    EXPECT_TRUE(xml.contains("<name>Third</name>"));
    EXPECT_FALSE(xml.contains("Fahrenheit")) << "default units are not written";
    // Length holds only shipped units yet is still written, with default and enabled false and an
    // empty units element, at a four-space indent.
    EXPECT_TRUE(xml.contains("<name>Length</name>\r\n    <default>false</default>\r\n    <enabled>false</enabled>\r\n    <units/>"))
        << "a dimension with only default units has an empty units element:\n"
        << xml.toStdString();
    // Counting CR LF pairs against all line feeds shows that every newline carries its carriage
    // return.
    EXPECT_EQ(xml.count("\r\n"), xml.count(QLatin1Char('\n'))) << "CR LF line ends";

    TUnits back;
    QString error;
    ASSERT_TRUE(back.LoadFromXMLUsingXMLDocument(QByteArrayView(xml.toUtf8()), &error)) << error.toStdString();
    const TUnit& u = back.Dimension(0).Units[3];
    EXPECT_EQ(u.Name, "Third");
    EXPECT_EQ(u.C0, -0.1);
    // Exact equality, not a near match: -0.1 and 1/3 have no short decimal form, so the writer
    // must emit enough digits for the same double to read back.
    EXPECT_EQ(u.C1, 1.0 / 3.0) << "factors are written so that they read back exactly";
    EXPECT_FALSE(u.Default);
}

TEST(Units, BadDocumentsFailWithAReasonAndChangeNothing) {
    struct Case {
        const char* name;
        const char* xml;
        const char* reason;
    };
    // A unit index of 300 and a dimension index of 255 report the same 0..254 range; an HTML page,
    // a root with no dimensions and dimensions without any index are refused as no unit library
    // rather than loaded as empty.
    const Case cases[] = {
        {"not xml", "<unitsLibrary><dimension>", "XML error"},
        {"unreadable factor",
         "<unitsLibrary><dimension><index>0</index><name>X</name><units><unit><index>1</index><c1>1,8</c1></"
         "unit></units>"
         "</dimension></unitsLibrary>",
         "is not a number"},
        {"unreadable default",
         "<unitsLibrary><dimension><index>0</index><units><unit><index>1</index><default>yes</default></"
         "unit></units>"
         "</dimension></unitsLibrary>",
         "\"true\" or \"false\""},
        {"unit index beyond the table",
         "<unitsLibrary><dimension><index>0</index><units><unit><index>300</index><name>x</name></unit></"
         "units>"
         "</dimension></unitsLibrary>",
         "outside 0..254"},
        {"dimension index 255",
         "<unitsLibrary><dimension><index>255</index><name>x</name></dimension></unitsLibrary>",
         "outside 0..254"},
        {"two roots", "<a/><b/>", "XML error"},
        {"another kind of XML", "<html><body><p>units</p></body></html>", "not a unit library"},
        {"an empty library", "<unitsLibrary/>", "not a unit library"},
        {"dimensions without an index", "<unitsLibrary><dimension><name>X</name></dimension></unitsLibrary>",
         "not a unit library"},
        {"empty", "", "XML error"},
    };
    // Each case starts from a freshly loaded small library, so the checks after it show that a
    // failed load left Temperature and Fahrenheit's 1.8 in place, even when the fault is found
    // deep in the document, as with the comma decimal in unit 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TUnits units;
        ASSERT_TRUE(Load(units, kSmallLibrary));
        QString error;
        EXPECT_FALSE(Load(units, c.xml, &error));
        EXPECT_TRUE(error.contains(c.reason)) << error.toStdString();
        EXPECT_EQ(units.Dimension(0).Name, "Temperature");
        EXPECT_DOUBLE_EQ(units.Dimension(0).Units[1].C1, 1.8);
    }
}

TEST(Units, ShippedLibraryLoadsWithCorrectFactors) {
    TUnits units;
    QString error;
    ASSERT_TRUE(units.LoadFromXMLFile(SourceDataDir() + "/Units.xml", &error)) << error.toStdString();
    // Every assigned dimension of the shipped file must put its base unit (C0 0, C1 1) at index 0
    // and mark every shipped unit Default, the flag that keeps them out of custom documents.
    for (int d = 0; d <= 254; ++d) {
        const TDimension& dim = units.Dimension(d);
        if (!dim.IsAssigned) continue;
        SCOPED_TRACE(dim.Name.toStdString());
        EXPECT_EQ(dim.Units[0].C0, 0);
        EXPECT_EQ(dim.Units[0].C1, 1) << "the base unit sits at index 0";
        for (const TUnit& u : dim.Units) {
            if (u.IsAssigned) {
                EXPECT_TRUE(u.Default);
            }
        }
    }
    struct Case {
        const char* dimension;
        const char* from;
        const char* to;
        double value;
        double expected;
    };
    // Expected values rest on exact definitions such as 1 ft = 0.3048 m and 1 lb = 0.45359237 kg,
    // and 3937 US survey feet are exactly 1200 m, which separates ftUS from ft.
    const Case cases[] = {
        {"Temperature", "°C", "°F", 100, 212},       {"Temperature", "°F", "K", 32, 273.15},
        {"Length", "ft", "m", 1, 0.3048},            {"Length", "mi", "km", 1, 1.609344},
        {"Length", "ftUS", "m", 3937, 1200},         {"Pressure", "psi", "Pa", 1, 6894.757293168361},
        {"Pressure", "mH2O", "kPa", 1, 9.80665},     {"Pressure", "inH2O", "Pa", 1, 249.08891},
        {"Pressure", "ftH2O", "psi", 1, 0.4335275040010043},  {"Pressure", "inHg", "Pa", 1, 3386.388640341},
        {"Pressure", "bar", "kPa", 1, 100},          {"Voltage", "mV", "V", 2500, 2.5},
        {"Current", "mA", "A", 20, 0.02},            {"Resistance", "kohm", "ohm", 10, 10000},
        {"Flow", "gpm", "L/s", 1, 0.0630901964},     {"Flow", "cfs", "m³/h", 1, 101.9406477312},
        {"Volume", "gal", "L", 1, 3.785411784},      {"Volume", "acre-ft", "m³", 1, 1233.48183754752},
        {"Mass", "lb", "kg", 1, 0.45359237},         {"Angle", "deg", "rad", 180, 3.141592653589793},
        {"Speed", "kn", "km/h", 1, 1.852},           {"Speed", "mph", "m/s", 1, 0.44704},
        {"Conductivity", "mS/cm", "µS/cm", 1, 1000}, {"Conductivity", "S/m", "mS/cm", 1, 10},
        {"Ratio", "%", "ppm", 1, 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        const auto d = units.FindDimension(c.dimension);
        ASSERT_TRUE(d);
        const TDimension& dim = units.Dimension(*d);
        const TUnit *from = nullptr, *to = nullptr;
        // If two units share an abbreviation the later index wins, since each match overwrites the
        // pointer.
        for (const TUnit& u : dim.Units) {
            if (u.Abbreviation == QString::fromUtf8(c.from)) from = &u;
            if (u.Abbreviation == QString::fromUtf8(c.to)) to = &u;
        }
        ASSERT_TRUE(from && to);
        // A relative tolerance of 1e-7 absorbs the rounding in the shipped factors' decimal
        // digits.
        EXPECT_NEAR(TUnits::Convert(*from, *to, c.value), c.expected, 1e-7 * std::fabs(c.expected));
    }
}

TEST(Units, LoadUnitsMergesOrCreatesTheCustomLibrary) {
    QTemporaryDir dir;
    const QString defaults = dir.filePath("Units.xml");
    ASSERT_TRUE(WriteFileBytes(defaults, kSmallLibrary));
    std::vector<std::pair<MessageKind, QString>> messages;
    auto sink = [&](MessageKind k, const QString& t) { messages.emplace_back(k, t); };

    TUnits units;
    // A missing defaults file makes LoadUnits return false, send exactly one message and leave the
    // library empty.
    EXPECT_FALSE(LoadUnits(units, dir.filePath("missing.xml"), {}, {}, false, sink));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].second, "Tarvik's default unit library could not be found");
    EXPECT_FALSE(units.Dimension(0).IsAssigned);
    messages.clear();

    // Missing configured custom library: created from what was loaded, except under the Dornick brand.
    const QString custom = dir.filePath("project/Units.xml");
    QDir().mkpath(dir.filePath("project"));
    // With the fifth argument true the missing custom file is not created; with it false the file
    // is written from the loaded library, and shown stays empty because nothing was read from it.
    EXPECT_TRUE(LoadUnits(units, defaults, custom, custom, true, sink));
    EXPECT_FALSE(QFileInfo::exists(custom));
    QString shown;
    EXPECT_TRUE(LoadUnits(units, defaults, custom, custom, false, sink, &shown));
    EXPECT_TRUE(QFileInfo::exists(custom));
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(messages.empty());

    // An existing custom library is merged over the defaults.
    ASSERT_TRUE(WriteFileBytes(custom, "<unitsLibrary><dimension><index>0</index><name>Temp</name></dimension></unitsLibrary>"));
    // Marking slot 7 by hand shows that LoadUnits starts from an empty library on each call rather
    // than merging onto what the object already held.
    units.Dimension(7).IsAssigned = true;  // cleared by the reload
    EXPECT_TRUE(LoadUnits(units, defaults, custom, custom, false, sink, &shown));
    EXPECT_EQ(shown, custom);
    EXPECT_EQ(units.Dimension(0).Name, "Temp");
    EXPECT_FALSE(units.Dimension(7).IsAssigned);

    // An unclosed root makes the custom file unreadable. The message list was empty until now, so
    // the size check counts only this failure, whose text must name the path.
    ASSERT_TRUE(WriteFileBytes(custom, "<unitsLibrary>"));
    EXPECT_FALSE(LoadUnits(units, defaults, custom, custom, false, sink));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].second.contains(custom)) << messages[0].second.toStdString();
}

// A file that holds no unit library is refused naming the file, so readings never silently become NaN.
TEST(Units, FileWithoutALibraryIsAnErrorNamingIt) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("settings.xml");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Well-formed XML with a configuration root, so the reader must refuse it on content, not on
    // syntax.
    f.write("<?xml version=\"1.0\"?>\n<configuration><entry key=\"a\">1</entry></configuration>\n");
    f.close();
    TUnits units;
    QString error;
    EXPECT_FALSE(units.LoadFromXMLFile(file, &error));
    // The error starts with the file path and names the root element that was found instead.
    EXPECT_TRUE(error.startsWith(file + ": not a unit library")) << error.toStdString();
    EXPECT_TRUE(error.contains("configuration")) << error.toStdString();
}
