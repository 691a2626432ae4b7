// The cell modem through tarvik-cli against the modem tarvik-sim keeps in front of its packet relay.
#include "support/CliRunner.h"
#include "support/SimProcess.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarvik::test;

namespace {

// Fixture holding one temporary directory, so every CLI run in a test reads and writes the same
// config path inside it.
class CliCellModemTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Puts generation 2 and the simulator's address, with a "P" in front, ahead of every call, so
    // the tests only pass the cellmodem arguments.
    ProcessResult Cli(const SimProcess& sim, const QStringList& args) {
        return RunCli(QStringList{"--generation", "2", "--address", "P" + sim.address()} + args,
                      dir.filePath("config"));
    }
    // Runs "cellmodem show --json" plus any extra flags, flags a non-zero exit without stopping
    // the test, and parses stdout; output that is not JSON gives an empty object, so the field
    // checks fail instead of crashing.
    QJsonObject Show(const SimProcess& sim, const QStringList& extra = {}) {
        const ProcessResult r = Cli(sim, QStringList{"cellmodem", "show", "--json"} + extra);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return QJsonDocument::fromJson(r.out.toUtf8()).object();
    }
};

} // namespace

TEST_F(CliCellModemTest, TimesWrittenAndReadBackSignalAndBattery) {
    // The SIM number, signal and battery millivolts are fixed so every show can be checked against
    // them: signal 71 reads back as -71 dB and 3950 mV as 3.95 V.
    SimProcess sim({"--model", "vd", "--packet", "0", "--cell-sim", "8944500102198304826", "--cell-signal",
                    "71", "--cell-battery-mv", "3950"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    // set holds the arguments for cellmodem set, and offset holds the flags given to show, so the
    // times read back in the same zone they were set in.
    struct Case {
        const char* name;
        QStringList set;    // as given
        QStringList offset; // shown in
        const char* wake;
        const char* sleep;
        double average;
    };
    // The odd-second case rounds down to even seconds: 06:00:01 reads 06:00:00 and 20:00:03 reads
    // 20:00:02. Both ten-hour spans from wake to sleep (08 to 18, and 15 to 01 across midnight)
    // expect 5.92 mA, while the fourteen-hour span expects 8.23.
    const Case cases[] = {
        {"utc", {"--wake", "08:00:00", "--sleep", "18:00:00"}, {}, "08:00:00", "18:00:00", 5.92},
        {"odd second kept in 2-second steps",
         {"--wake", "06:00:01", "--sleep", "20:00:03"},
         {},
         "06:00:00",
         "20:00:02",
         8.23},
        {"wraps past midnight, local time",
         {"--wake", "15:00:00", "--sleep", "01:00:00", "--utc-offset", "-05:00"},
         {"--utc-offset", "-05:00"},
         "15:00:00",
         "01:00:00",
         5.92},
    };
    // All cases share one simulator, so each set replaces the previous times, and the check after
    // the loop depends on the last case running last.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult set = Cli(sim, QStringList{"cellmodem", "set"} + c.set);
        ASSERT_EQ(set.exitCode, 0) << set.err.toStdString();
        // The confirmation goes to stderr, not stdout.
        EXPECT_TRUE(set.err.contains("The sleep and wake times on the cell modem were set."))
            << set.err.toStdString();
        const QJsonObject o = Show(sim, c.offset);
        EXPECT_EQ(o["wake"].toString(), c.wake);
        EXPECT_EQ(o["sleep"].toString(), c.sleep);
        EXPECT_DOUBLE_EQ(o["averageCurrentmA"].toDouble(), c.average);
        // Battery life is 17000 divided by the average current to give hours, then by 24 to give
        // days: 5.92 mA gives about 119.7 days, allowed 0.2 either way.
        EXPECT_NEAR(o["batteryLifeDays"].toDouble(), 17000 / c.average / 24, 0.2);
        EXPECT_EQ(o["sim"].toString(), "8944500102198304826");
        EXPECT_EQ(o["signalDb"].toDouble(), -71);
        EXPECT_DOUBLE_EQ(o["batteryV"].toDouble(), 3.95);
    }
    // The modem times, as the modem keeps them, are UTC: 15:00 at -05:00 is 20:00.
    EXPECT_EQ(Show(sim)["wake"].toString(), "20:00:00");
    // signal prints one line, the signal in dB and the battery in volts to three decimals.
    const ProcessResult signal = Cli(sim, {"cellmodem", "signal"});
    EXPECT_EQ(signal.exitCode, 0);
    EXPECT_EQ(signal.out.trimmed(), "-71dB 3.950V");
}

// Each case starts its own simulator, which spoils the CRC of the given number of replies.
TEST_F(CliCellModemTest, RepliesWithABadCrcAreRetriedThenReported) {
    struct Case {
        const char* name;
        const char* badReplies;
        int exitCode;
    };
    // The project's default allows four attempts of each request.
    const Case cases[] = {{"three spoiled, the fourth attempt reads", "3", 0},
                          {"every reply spoiled", "1000", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With 3 spoiled replies the fourth attempt succeeds and the simulator's default wake time
        // 06:00:00 is shown; with 1000 every attempt fails and the CLI exits with code 3.
        SimProcess sim({"--model", "vd", "--packet", "0", "--cell-bad-crc", c.badReplies});
        ASSERT_TRUE(sim.started()) << sim.error().toStdString();
        const ProcessResult r = Cli(sim, {"cellmodem", "show"});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        if (c.exitCode == 0) {
            EXPECT_TRUE(r.out.contains("Wake up at: 06:00:00")) << r.out.toStdString();
        } else {
            EXPECT_TRUE(r.err.contains("The wake up and sleep times could not be read"))
                << r.err.toStdString();
        }
    }
}

// No simulator is started for the address, and each set of arguments must exit with code 2: hour
// 25, set without --sleep, an offset not written as hours and minutes, and an unknown subcommand.
TEST_F(CliCellModemTest, BadTimesAndOffsetsAreUsageErrors) {
    for (const QStringList& args :
         {QStringList{"cellmodem", "set", "--wake", "25:00:00", "--sleep", "01:00:00"},
          QStringList{"cellmodem", "set", "--wake", "06:00:00"},
          QStringList{"cellmodem", "show", "--utc-offset", "+5h"}, QStringList{"cellmodem", "reboot"}}) {
        const ProcessResult r =
            RunCli(QStringList{"--address", "P127.0.0.1:1"} + args, dir.filePath("config"));
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
    }
}

// A plain test, so it makes its own temporary directory. wake-radio must succeed whether the
// logger sits behind a sleeping radio or answers directly, and clock must then reach the logger
// through the same address.
TEST(CliWakeRadio, TheRadioIsWokenAndTheLoggerAnswersThroughIt) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QStringList sim;
    };
    const Case cases[] = {{"sleeping radio", {"--model", "gen1", "--pty", "--radio"}},
                          {"logger reachable already", {"--model", "gen1", "--pty"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimProcess sim(c.sim);
        ASSERT_TRUE(sim.started()) << sim.error().toStdString();
        // The address is passed as the simulator gives it, with no "P" prefix and no generation
        // flag, unlike the cell modem fixture.
        const ProcessResult r = RunCli({"--address", sim.address(), "wake-radio"}, dir.filePath("config"));
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        const ProcessResult clock = RunCli({"--address", sim.address(), "clock"}, dir.filePath("config"));
        EXPECT_EQ(clock.exitCode, 0) << clock.err.toStdString();
    }
}
