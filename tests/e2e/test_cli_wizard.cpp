// The level and set-value wizards through tarvik-cli on live readings of tarvik-sim.
#include "support/CliRunner.h"
#include "support/TestPaths.h"
#include "support/SimProcess.h"

#include "data/Sensor.h"
#include "data/SensorFormat.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarvik::test;

namespace {

// Finds the first line of the form "label: ..." anywhere in the output; the multiline option lets
// ^ and $ match at each line. The label is escaped so its characters match literally. The rest is
// split on spaces and each token that parses as a number is kept. If there is no such line, the
// vector is empty.
std::vector<double> Numbers(const QString& out, const QString& label) {
    const QRegularExpression re("^" + QRegularExpression::escape(label) + ": (.*)$",
                                QRegularExpression::MultilineOption);
    const auto m = re.match(out);
    std::vector<double> v;
    if (m.hasMatch())
        for (const QString& t : m.captured(1).split(' ', Qt::SkipEmptyParts)) {
            bool ok = false;
            const double d = t.toDouble(&ok);
            if (ok)
                v.push_back(d);
        }
    return v;
}

} // namespace

// Both single-sensor wizards run on live readings of channel 3 of a generation 1 simulator. Each
// takes four samples, derives new coefficients from a sample sensor file, and saves the result.
TEST(CliWizard, NewCoefficientsFromLiveReadingsAndTheSavedSensor) {
    QTemporaryDir dir;
    SimProcess sim({"--model", "gen1", "--pty", "--records", "50"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    const QString sensor = tarvik::test::SourceDir() + "/data/Samples/Level100kPa5V.sen";
    tarvik::data::TQKSensor old;
    ASSERT_TRUE(old.OpenFile(sensor));
    struct Case {
        const char* kind;
        // -1 for level and +1 for set-value.
        double sign; // of coef[0]'s reading term and of the other coefficients
    };
    for (const Case& c : {Case{"level", -1}, Case{"set-value", 1}}) {
        SCOPED_TRACE(c.kind);
        const QString save = dir.filePath(QString("%1.sen").arg(c.kind));
        const ProcessResult r =
            RunCli({"--address", sim.address(), "wizard", c.kind, "--target", "12.5", "--channel", "3",
                    "--samples", "4", "--sensor", sensor, "--save", save},
                   dir.filePath("config"));
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        // One "Reading: " line per sample requested.
        EXPECT_EQ(r.out.count("Reading: "), 4);
        const auto current = Numbers(r.out, "Current sensor reading");
        const auto made = Numbers(r.out, "New coefficients");
        ASSERT_EQ(current.size(), 1u);
        ASSERT_EQ(made.size(), 6u);
        // level: T + C - c0 and -c1..; set-value: T + c0 - C and c1..
        EXPECT_NEAR(made[0], 12.5 - c.sign * current[0] + c.sign * old.coef[0], 1e-4);
        // Level negates every other coefficient, while set-value keeps them. The tolerance grows
        // with the coefficient's size.
        for (size_t i = 1; i < 6; ++i)
            EXPECT_NEAR(made[i], c.sign * old.coef[i], 1e-9 + 1e-9 * std::abs(old.coef[i]));
        tarvik::data::TQKSensor back;
        ASSERT_TRUE(back.OpenFile(save));
        // The saved sensor is named after the wizard kind. Its inverted and adjusted flags follow
        // the sign.
        EXPECT_EQ(back.Name, c.kind);
        EXPECT_EQ(back.SensorInverted, c.sign < 0);
        EXPECT_EQ(back.SensorAdjusted, c.sign > 0);
    }
    // Saving to a file whose extension is not a sensor file fails with exit code 4.
    const ProcessResult bad = RunCli({"--address", sim.address(), "wizard", "level", "--target", "1",
                                      "--channel", "3", "--sensor", sensor, "--save", dir.filePath("x.txt")},
                                     dir.filePath("config"));
    EXPECT_EQ(bad.exitCode, 4);
    EXPECT_TRUE(bad.err.contains("Unknow file type"));
}

// The group wizard shifts every channel of a format to read the target. It writes one .sen per
// adjusted channel into the --sensors folder and saves the format under the new group name.
TEST(CliWizard, GroupCalibrationShiftsEveryChannelAndSavesTheFormat) {
    QTemporaryDir dir;
    SimProcess sim({"--model", "vd", "--pty"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    const QString format = tarvik::test::SourceDir() + "/data/Samples/groundTempVD.sff";
    const QString saved = dir.filePath("String7.sff");
    const ProcessResult r =
        RunCli({"--generation", "2", "--address", sim.address(), "wizard", "group", "--target", "0", "--name",
                "String7", "--format", format, "--by", "QA", "--sensors", dir.filePath("SEN"), "--save", saved},
               dir.filePath("config"));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString() << r.out.toStdString();
    // The CLI reports each sensor file it writes on a line "Wrote <path>".
    const QStringList written = r.out.split('\n').filter(QRegularExpression("^Wrote .*\\.sen$"));
    ASSERT_FALSE(written.isEmpty()) << r.out.toStdString();
    tarvik::data::TQKSensorFormat back;
    QString error;
    ASSERT_TRUE(back.LoadSensorFmtFile(saved, &error)) << error.toStdString();
    EXPECT_EQ(back.SensorGroupName, "String7");
    EXPECT_EQ(back.SensorGroupCalibrationBy, "QA");
    // Every adjusted channel now reads the value to set at its averaged reading.
    for (const QString& line : written) {
        tarvik::data::TQKSensor s;
        // mid(6) drops the six characters of "Wrote ".
        ASSERT_TRUE(s.OpenFile(line.mid(6), &error)) << error.toStdString();
        EXPECT_TRUE(s.Name.startsWith("String7Ch"));
        EXPECT_TRUE(s.SensorAdjusted);
        // With target 0, the shift of c0 equals minus the averaged reading kept in the sensor.
        EXPECT_NEAR(s.coef[0] - s.SetValueOldCoef[0], 0 - s.SetValueCurrentReading, 1e-9);
        // The channel number follows the nine characters of "String7Ch".
        const int channel = s.Name.mid(9).toInt();
        // The saved format must hold the same adjusted c0 for that channel.
        EXPECT_EQ(back.Channel[size_t(channel)]->coef[0], s.coef[0]);
    }
    // Without an address, format or save path, the group wizard is a usage error with code 2.
    const ProcessResult usage = RunCli({"wizard", "group", "--target", "1"}, dir.filePath("config"));
    EXPECT_EQ(usage.exitCode, 2);
}
