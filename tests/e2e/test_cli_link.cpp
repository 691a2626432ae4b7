// tarvik-cli as a process against tarvik-sim on a pseudo-terminal and through the packet relay.
#include "support/CliRunner.h"
#include "support/SimProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarvik::test;

namespace {

// Qt's fromJson yields an empty object when stdout is not a JSON object, so every lookup then
// returns its default (0, false or an empty string) and the expectations fail on the value rather
// than throwing.
QJsonObject Json(const ProcessResult& r) { return QJsonDocument::fromJson(r.out.toUtf8()).object(); }

class CliLinkTest : public ::testing::Test {
protected:
    QTemporaryDir config;
    // Prepends "--address" to the given arguments and passes the fixture's temporary directory as
    // RunCli's second argument, so every run within one test shares that directory.
    ProcessResult Cli(const QString& address, const QStringList& args) {
        return RunCli(QStringList{"--address", address} + args, config.path());
    }
};

}  // namespace

TEST_F(CliLinkTest, HeaderOfLoggerFortyTwoOverPtyAndPacketRelay) {
    // Logger number 42 sends 0x2A first, the byte that looks like a ready star.
    const QStringList common{"--model", "gen1", "--logger-number", "42", "--description", "RIVER BANK"};
    SimProcess pty(common + QStringList{"--pty"});
    SimProcess relay(common + QStringList{"--packet", "0"});
    // Each simulator is reached two ways: the pseudo-terminal address as given, and the relay
    // address with "G1P" in front. With the inner loop this makes four header reads.
    for (const QString& address : {pty.address(), "G1P" + relay.address()}) {
        for (const bool primary : {false, true}) {
            // The trace names the address and the header form, so a failure shows which of the
            // four combinations broke.
            SCOPED_TRACE((address + (primary ? " primary" : " whole")).toStdString());
            const ProcessResult r = Cli(address, primary ? QStringList{"header", "--json", "--primary"}
                                                         : QStringList{"header", "--json"});
            ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
            const QJsonObject h = Json(r);
            EXPECT_EQ(h["UnitNumber"].toInt(), 42);
            // The expected description keeps a trailing space after the ten characters that were
            // configured.
            EXPECT_EQ(h["UnitDescription"].toString(), "RIVER BANK ");
            EXPECT_EQ(h["AnalogReading"].toArray().size(), 8);
            EXPECT_TRUE(h.contains("MemStopPointer"));
            EXPECT_EQ(h.contains("IsKano"), !primary);  // only the whole header tells the model
        }
    }
}

TEST_F(CliLinkTest, SecondGenerationHeaderDecodesModelSectorsAndChannels) {
    SimProcess sim({"--model", "vd", "--pty", "--sectors", "4", "--firmware", "4.2.17", "--records", "50"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    // RunCli is called directly here because "--generation 2" has to come before "--address",
    // which the fixture's Cli helper does not add.
    const ProcessResult r = RunCli({"--generation", "2", "--address", sim.address(), "header", "--json"}, config.path());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject h = Json(r);
    EXPECT_TRUE(h["IsVDLogger"].toBool());
    EXPECT_EQ(h["TotalSectors"].toInt(), 4);
    EXPECT_EQ(h["MajorVersion"].toInt(), 4);
    EXPECT_EQ(h["MinorVersion"].toInt(), 2);
    EXPECT_EQ(h["ReleaseVersion"].toInt(), 17);
    EXPECT_EQ(h["AnalogReading"].toArray().size(), 25);
}

TEST_F(CliLinkTest, ClockSetThenRead) {
    SimProcess sim({"--model", "gen1", "--pty"});
    ProcessResult r = Cli(sim.address(), {"--yes", "clock", "--set", "2031-05-06T07:08:09"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    r = Cli(sim.address(), {"clock", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject c = Json(r);
    EXPECT_TRUE(c["Valid"].toBool());
    // Only the minutes are compared, because the seconds can move on between the write and the
    // read.
    EXPECT_TRUE(c["DateTime"].toString().startsWith("2031-05-06T07:08:")) << c["DateTime"].toString().toStdString();
    // The year field holds two digits, so 2031 reads back as 31.
    EXPECT_EQ(c["Year"].toInt(), 31);

    r = Cli(sim.address(), {"--yes", "clock", "--set", "now"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(QDate::currentDate().toString("yyyy-MM-dd")) || r.out.contains(" 00:00:0"));
}

TEST_F(CliLinkTest, AuxPowerAndRestartShowInTheHeader) {
    SimProcess sim({"--model", "gen1-mux", "--pty"});
    // A non-zero exit from "aux on" stops the test before the header is read.
    ASSERT_EQ(Cli(sim.address(), {"--yes", "aux", "on"}).exitCode, 0);
    ProcessResult r = Cli(sim.address(), {"header", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(Json(r)["AUXOn"].toBool());
    // The "gen1-mux" model is expected to report MUXOK in its header.
    EXPECT_TRUE(Json(r)["MUXOK"].toBool());
    ASSERT_EQ(Cli(sim.address(), {"--yes", "aux", "off"}).exitCode, 0);
    // The restart follows "aux off", so the next header has to show both AUX off and the cleared
    // memory pointers.
    ASSERT_EQ(Cli(sim.address(), {"--yes", "restart"}).exitCode, 0);
    r = Cli(sim.address(), {"header", "--json"});
    EXPECT_FALSE(Json(r)["AUXOn"].toBool());
    // A restarted logger holds only the start stamp of its next recording.
    EXPECT_EQ(Json(r)["MemStartPointer"].toInt(), 160);
    EXPECT_EQ(Json(r)["MemStopPointer"].toInt(), 165);
}

TEST_F(CliLinkTest, RetriesAbsorbInjectedFaults) {
    struct Case {
        const char* name;
        QStringList faults;
    };
    // Each case adds its own fault flags to the same simulator command line, which uses seed 7 and
    // logger number 9.
    const Case cases[] = {
        {"flips and send-again", {"--flip-rate", "0.002", "--question-rate", "0.05"}},
        {"stray bytes", {"--stray-rate", "0.5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimProcess sim(QStringList{"--model", "gen1", "--pty", "--seed", "7", "--logger-number", "9"} + c.faults);
        // Four separate CLI processes run against one simulator, and every one of them must still
        // exit 0 and read unit 9.
        for (int i = 0; i < 4; ++i) {
            const ProcessResult r = Cli(sim.address(), {"header", "--json"});
            ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
            EXPECT_EQ(Json(r)["UnitNumber"].toInt(), 9);
        }
    }
}

TEST_F(CliLinkTest, RetriesAbsorbInjectedFaultsThroughThePacketRelay) {
    // A project whose packet connections open at once keeps the test short.
    QTemporaryDir projects;
    const QString folder = projects.path() + "/Relay";
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile ini(folder + "/Relay.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // CRLF line endings are used, and both delay keys are set to 0 under the "[Packet
    // Communications]" section.
    ini.write("[Packet Communications]\r\nUse Default Open Connection Delay=0\r\nOpen Connection Delay=0\r\n");
    ini.close();
    SimProcess sim({"--model", "gen1", "--packet", "0", "--seed", "5", "--logger-number", "9", "--flip-rate", "0.004",
                    "--question-rate", "0.2", "--stray-rate", "0.3"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    for (int i = 0; i < 5; ++i) {
        // "--project" points the CLI at the folder that holds Relay.ini, so the zero delays apply
        // to the relay connection.
        const ProcessResult r = Cli("G1P" + sim.address(), {"--project", folder, "header", "--json"});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(Json(r)["UnitNumber"].toInt(), 9);
        EXPECT_EQ(Json(r)["UnitDescription"].toString(), "TARVIK SIM ");
    }
}

TEST_F(CliLinkTest, FaultsBeyondTheRetryBudget) {
    {
        // With "--silent" the simulator never answers. The CLI must then exit 3 and report both
        // the timeout and the bytes it sent.
        SimProcess sim({"--model", "gen1", "--pty", "--silent"});
        const ProcessResult r = Cli(sim.address(), {"header"});
        EXPECT_EQ(r.exitCode, 3);
        EXPECT_TRUE(r.err.contains("crTimedOut"));
        EXPECT_TRUE(r.err.contains("COMOutput=C2C2"));
        EXPECT_TRUE(r.err.contains("Talk Result=crGlobalTimeOut")) << r.err.toStdString();
    }
    {
        // At a question rate of 1 every reply asks for the data again, and the run is expected to
        // end in crXORFailed with exit 3.
        SimProcess sim({"--model", "gen1", "--pty", "--question-rate", "1"});
        const ProcessResult r = Cli(sim.address(), {"--yes", "restart"});
        EXPECT_EQ(r.exitCode, 3);
        EXPECT_TRUE(r.err.contains("Talk Result=crXORFailed")) << r.err.toStdString();
    }
}

TEST_F(CliLinkTest, UnusableAddressesAreExplained) {
    // A port path that does not exist gives exit 3 with an explanation.
    ProcessResult r = Cli("/dev/tarvik-no-such-port", {"header"});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(r.err.contains("does not exist")) << r.err.toStdString();
    // An address like "Xhost" and an unparseable clock value both give exit 2. The last run has no
    // "--address" at all.
    r = Cli("Xhost", {"header"});
    EXPECT_EQ(r.exitCode, 2);
    r = RunCli({"clock", "--set", "yesterday"}, config.path());
    EXPECT_EQ(r.exitCode, 2);
}
