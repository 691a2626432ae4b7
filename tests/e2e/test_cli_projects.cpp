// tarvik-cli as a real process: projects, packages, the phone book and connect-test against the simulator.
#include "support/CliRunner.h"
#include "support/SimProcess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using tarvik::test::RunCli;
using tarvik::test::SimProcess;

TEST(CliProjects, CreatePackUnpackRoundTrip) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString config = dir.path() + "/config";
    const QString folder = dir.path() + "/North";
    auto r = RunCli({"project", "create", "North", folder}, config);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(QFileInfo(folder + "/RAW").isDir());
    {
        QFile raw(folder + "/RAW/a.raw");
        ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
        raw.write("raw data");
    }
    r = RunCli({"--project", folder, "phonebook", "add", "Ridge", "R192.0.2.7:4001"}, config);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    r = RunCli({"--project", folder, "phonebook", "list"}, config);
    EXPECT_EQ(r.out, "Ridge | R192.0.2.7:4001\n");
    r = RunCli({"--project", folder, "phonebook", "add", "Index", "1"}, config);
    EXPECT_EQ(r.exitCode, 2);

    const QString package = dir.path() + "/North.ppf";
    r = RunCli({"project", "pack", "North", "--out", package}, config);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    r = RunCli({"project", "pack", "North", "--out", package}, config);
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_TRUE(r.err.contains("already exists"));
    EXPECT_EQ(RunCli({"project", "pack", "North", "--out", package, "--replace"}, config).exitCode, 0);

    const QString copy = dir.path() + "/Copy";
    r = RunCli({"project", "unpack", package, "--name", "North", "--dir", copy}, config);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QFile raw(copy + "/RAW/a.raw");
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_EQ(raw.readAll(), "raw data");
    r = RunCli({"project", "list"}, config);
    EXPECT_TRUE(r.out.contains("* North\t" + copy)) << r.out.toStdString();

    r = RunCli({"project", "show", "--json"}, config);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("\"Gen 2 PacketCommunications\"")) << r.out.toStdString();

    QFile bad(dir.path() + "/bad.ppf");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a zip");
    bad.close();
    r = RunCli({"project", "unpack", dir.path() + "/bad.ppf", "--name", "Bad", "--dir", dir.path() + "/Bad"}, config);
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_TRUE(r.err.contains("bad.ppf")) << r.err.toStdString();
}

TEST(CliProjects, ConnectTestUsesTheProjectsPacketSettings) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + "/Relay";
    QDir().mkpath(folder);
    QFile ini(folder + "/Relay.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Packet Communications]\r\nUse Default Open Connection Delay=0\r\nOpen Connection Delay=1\r\n");
    ini.close();
    SimProcess sim({"--model", "gen1", "--packet", "0"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    auto r = RunCli({"--address", QString("G1P127.0.0.1:%1").arg(sim.port()), "--project", folder, "connect-test"},
                    dir.path() + "/config");
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("connection: packet, generation 1, 4800 baud, open delay 1 s")) << r.out.toStdString();
    const auto connectLine = r.out.section("connect: ", 1).section(" ms", 0, 0);
    EXPECT_GE(connectLine.toInt(), 950) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("header: ")) << r.out.toStdString();

    // A second-generation logger behind a relay, with the project's default packet settings (5 s open delay).
    SimProcess vd({"--model", "vd", "--packet", "0"});
    ASSERT_TRUE(vd.started()) << vd.error().toStdString();
    r = RunCli({"--address", QString("G2P127.0.0.1:%1").arg(vd.port()), "--project", folder, "connect-test"},
               dir.path() + "/config");
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("connection: packet, generation 2, 115000 baud, open delay 5 s")) << r.out.toStdString();
    EXPECT_GE(r.out.section("connect: ", 1).section(" ms", 0, 0).toInt(), 4950) << r.out.toStdString();

    r = RunCli({"--address", "Site | R127.0.0.1:notaport", "connect-test"}, dir.path() + "/config");
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(r.err.contains("Could not open Site | R127.0.0.1:notaport.")) << r.err.toStdString();
    r = RunCli({"--address", "xyz", "connect-test"}, dir.path() + "/config");
    EXPECT_EQ(r.exitCode, 2);
    r = RunCli({"find-logger", "--port", "/dev/no-such-port", "--timeout", "200"}, dir.path() + "/config");
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(r.err.contains("The search timed out.")) << r.err.toStdString();

    QFile broken(folder + "/Relay.ini");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("[Direct Communications]\r\nGlobal COM TimeOut=two\r\n");
    broken.close();
    r = RunCli({"--project", folder, "project", "show"}, dir.path() + "/config");
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_TRUE(r.err.contains("Relay.ini")) << r.err.toStdString();
}
