/*
 * Runs tarvik-cli as a real process for its offline data commands: unit conversion and listing,
 * sensor value and curve fit, sensor format show and the notepad round trip, and a project's
 * custom units. Each test gets a fresh config directory and a work directory from the fixture, and
 * sample inputs come from the source tree's Samples folder. Success is checked by parsing stdout.
 * Failures are checked by exit code, 2 for bad arguments and 4 for unreadable or bad files, with
 * the message on stderr.
 */
#include "support/CliRunner.h"
#include "support/DataFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

using tarvik::test::ProcessResult;
using tarvik::test::ReadFileBytes;
using tarvik::test::RunCli;
using tarvik::test::SourceDataDir;
using tarvik::test::WriteFileBytes;

namespace {

// Path of a file in the source tree's Samples folder.
QString Sample(const QString& name) {
    return SourceDataDir() + "/Samples/" + name;
}

class CliData : public ::testing::Test {
protected:
    // Every run uses the fixture's temporary config directory.
    ProcessResult Run(const QStringList& args) { return RunCli(args, config.path()); }
    QTemporaryDir config;
    QTemporaryDir work;
};

} // namespace

TEST_F(CliData, UnitsConvertAndList) {
    struct Case {
        QStringList args;
        int exit;
        double out;
    };
    // 100 °F is (100 - 32) × 5 / 9 = 37.777…; -40 is the same in both scales, and "DEGREES
    // FAHRENHEIT" shows unit names matched without regard to case. Mismatched dimensions, a
    // non-number, a missing target, an unknown dimension and an unknown subcommand all exit 2.
    const Case cases[] = {
        {{"units", "convert", "100", QString::fromUtf8("°F"), QString::fromUtf8("°C")}, 0, 37.77777777777778},
        {{"units", "convert", "1", "pound per square inch", "Pa"}, 0, 6894.757293168361},
        {{"units", "convert", "-40", "degrees celsius", "DEGREES FAHRENHEIT"}, 0, -40},
        {{"units", "convert", "1", "m", "ft", "--dimension", "Length"}, 0, 3.280839895013123},
        {{"units", "convert", "1", "m", "psi"}, 2, 0},
        {{"units", "convert", "x", "m", "ft"}, 2, 0},
        {{"units", "convert", "1", "m"}, 2, 0},
        {{"units", "convert", "1", "m", "ft", "--dimension", "Nothing"}, 2, 0},
        {{"units", "frobnicate"}, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const ProcessResult r = Run(c.args);
        EXPECT_FALSE(r.crashed);
        EXPECT_EQ(r.exitCode, c.exit) << r.err.toStdString();
        if (c.exit == 0) {
            EXPECT_TRUE(r.out.endsWith('\n'));
            // The tolerance is relative, 1e-12 of the expected value: 6894.757… allows about
            // 6.9e-9.
            EXPECT_NEAR(r.out.trimmed().toDouble(), c.out, 1e-12 * std::fabs(c.out)) << r.out.toStdString();
        } else {
            EXPECT_TRUE(r.err.startsWith("tarvik-cli: ")) << r.err.toStdString();
        }
    }
    const ProcessResult list = Run({"units", "list"});
    EXPECT_EQ(list.exitCode, 0);
    // The list is tab-separated, with dimension lines and unit lines giving abbreviation then
    // name.
    EXPECT_TRUE(list.out.contains("\tPressure\n") && list.out.contains("\tmH2O\tmetre of water"));
}

TEST_F(CliData, SensorValueAndFit) {
    // The inputs are answered one line each, in order: 1.25 gives 50, and 0 to 2.5 gives 0 to 100.
    ProcessResult r = Run({"sensor", "value", Sample("2.5VOLT.sen"), "1.25", "0", "2.5"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "50\n0\n100\n");

    r = Run({"sensor", "value", Sample("Level100kPa5V.sen"), "2.5"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // 2.5 V is 50 kPa, shown in metres of water as 50 / 9.80665 ≈ 5.0986.
    EXPECT_NEAR(r.out.toDouble(), 50 / 9.80665, 1e-12) << "50 kPa shown in metres of water";

    const QString copy = work.filePath("probe.sen");
    // The fit works on a copy because --save rewrites the file. Order 1 gives C0=-40 with the
    // unused higher coefficients printed as 0, and C0 is saved with CRLF and 13 decimals.
    ASSERT_TRUE(QFile::copy(Sample("AirTemp2.5V.sen"), copy));
    r = Run({"sensor", "fit", copy, "--order", "1", "--save"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("C0=-40")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("\nC5=0\n"));
    EXPECT_TRUE(ReadFileBytes(copy).contains("\r\nC0=-40.0000000000000"));

    // This sensor has too few calibration points for an order 2 fit, so the CLI exits with code 4.
    r = Run({"sensor", "fit", Sample("2.5VOLT.sen"), "--order", "2"});
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_TRUE(r.err.contains("There are not enough data points to do this order of curve fit."));

    const QString bad = work.filePath("bad.sen");
    // A coefficient that is not a number, and a file that does not exist, must both exit 4 with
    // the path in the message.
    ASSERT_TRUE(WriteFileBytes(bad, "[Sensor]\r\n[Sensor Curve Fit]\r\nC1=forty\r\n"));
    for (const QStringList& args : {QStringList{"sensor", "value", bad, "1"},
                                    QStringList{"sensor", "value", work.filePath("none.sen"), "1"}}) {
        r = Run(args);
        EXPECT_EQ(r.exitCode, 4);
        EXPECT_TRUE(r.err.contains(args[2])) << r.err.toStdString();
    }
    // Fit order 9, and a value request with no input, are argument errors.
    EXPECT_EQ(Run({"sensor", "fit", copy, "--order", "9"}).exitCode, 2);
    EXPECT_EQ(Run({"sensor", "value", copy}).exitCode, 2);
}

TEST_F(CliData, FormatShowAndNotepadRoundTrips) {
    ProcessResult r = Run({"format", "show", Sample("defaultVD.sff")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("Channel 1: \"Level\" unit=mH2O C0=0 C1=20")) << r.out.toStdString();

    // For both generations, the format is written to notepad files, rebuilt into an sff and shown.
    // Channel 16 must keep its name, unit and logarithmic parameters.
    for (const char* generation : {"1", "2"}) {
        SCOPED_TRACE(generation);
        const QString dir = work.filePath(QStringLiteral("pads%1").arg(generation));
        r = Run({"format", "to-notepad", Sample("defaultRB.sff"), "--out", dir, "--generation", generation});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QString sff = dir + "/back.sff";
        r = Run({"format", "from-notepad", dir, "--out", sff});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        r = Run({"format", "show", sff});
        EXPECT_TRUE(r.out.contains("Channel 16: \"Bead 16\" unit=°C")) << r.out.toStdString();
        EXPECT_TRUE(r.out.contains("logarithmic R=10000 E=2.5"));
    }

    const QString garbage = work.filePath("garbage");
    QDir().mkpath(garbage);
    // A notepad of 512 spaces has the expected size but no sensor information, and no sff may be
    // written. The 100-byte notepad then fails with a message giving the 512-byte size.
    ASSERT_TRUE(WriteFileBytes(garbage + "/notepad.bin", QByteArray(512, ' ')));
    r = Run({"format", "from-notepad", garbage, "--out", work.filePath("x.sff")});
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_TRUE(r.err.contains("no sensor information"));
    EXPECT_FALSE(QFile::exists(work.filePath("x.sff")));
    ASSERT_TRUE(WriteFileBytes(garbage + "/notepad.bin", QByteArray(100, 1)));
    r = Run({"format", "from-notepad", garbage, "--out", work.filePath("x.sff")});
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_TRUE(r.err.contains("512 bytes"));

    const QString fmt = work.filePath("OLD.FMT");
    // A one-line old-style FMT file; the error must name the file and mention 8 input lines.
    ASSERT_TRUE(WriteFileBytes(fmt, "1.0D+00,2,0,0,0,0,mm,0,Gauge 1,,,,2.5,0\r\n"));
    r = Run({"format", "show", fmt});
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_TRUE(r.err.contains(fmt) && r.err.contains("8 input lines")) << r.err.toStdString();
}

// A project's custom unit library joins the shipped one in the commands that convert units.
TEST_F(CliData, ProjectCustomUnitsJoinTheShippedLibrary) {
    // The project folder needs its ini file. Units.xml adds degrees Reaumur at index 10 under
    // Temperature with c1 0.8.
    const QString project = work.filePath("Site");
    ASSERT_TRUE(QDir().mkpath(project));
    ASSERT_TRUE(WriteFileBytes(project + "/Site.ini", ""));
    ASSERT_TRUE(
        WriteFileBytes(project + "/Units.xml", QString::fromUtf8(R"(<?xml version="1.0" encoding="UTF-8"?>
<unitsLibrary><dimension><index>0</index><name>Temperature</name><default>true</default><enabled>true</enabled>
<units><unit><index>10</index><name>degrees Reaumur</name><abbreviation>°Re</abbreviation><c0>0.0</c0>
<c1>0.8</c1><default>false</default><enabled>true</enabled></unit></units></dimension></unitsLibrary>
)")
                                                   .toUtf8()));
    QByteArray sen = ReadFileBytes(Sample("Thermistor10k.sen"));
    ASSERT_TRUE(WriteFileBytes(work.filePath("plain.sen"), sen));
    // The same sensor, but assigned unit index 10, the project's Reaumur unit.
    ASSERT_TRUE(WriteFileBytes(work.filePath("reaumur.sen"),
                               sen.replace("Assigned Unit Index=0", "Assigned Unit Index=10")));

    ProcessResult r =
        Run({"--project", project, "units", "convert", "100", QString::fromUtf8("°C"), "degrees Reaumur"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // 100 °C × 0.8 = 80 °Re; without --project the unit is unknown and the conversion exits 2.
    EXPECT_DOUBLE_EQ(r.out.trimmed().toDouble(), 80);
    r = Run({"units", "convert", "100", QString::fromUtf8("°C"), "degrees Reaumur"});
    EXPECT_EQ(r.exitCode, 2) << "only the project knows the unit";

    r = Run({"sensor", "value", work.filePath("plain.sen"), "0.5"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const double celsius = r.out.trimmed().toDouble();
    r = Run({"--project", project, "sensor", "value", work.filePath("reaumur.sen"), "0.5"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The same 0.5 input read through the Reaumur sensor must give the Celsius value times 0.8.
    EXPECT_NEAR(r.out.trimmed().toDouble(), celsius * 0.8, 1e-9);
}
