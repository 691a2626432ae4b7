// tarvik-cli as a real process: projects, packages, the phone book and connect-test against the simulator.
#include "support/CliRunner.h"
#include "support/SimProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using tarvik::test::RunCli;
using tarvik::test::SimProcess;

// Creates a project, adds a file and a phone book entry, packs it, and unpacks it under the same
// name into another folder. The file must survive, and the project list must follow the copy.
TEST(CliProjects, CreatePackUnpackRoundTrip) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The config folder is private to the test, so the project list starts empty.
    const QString config = dir.path() + "/config";
    const QString folder = dir.path() + "/North";
    auto r = RunCli({"project", "create", "North", folder}, config);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Creating a project makes its RAW subfolder.
    EXPECT_TRUE(QFileInfo(folder + "/RAW").isDir());
    {
        QFile raw(folder + "/RAW/a.raw");
        ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
        raw.write("raw data");
    }
    r = RunCli({"--project", folder, "phonebook", "add", "Ridge", "R192.0.2.7:4001"}, config);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    r = RunCli({"--project", folder, "phonebook", "list"}, config);
    // List prints each entry as name, " | ", address.
    EXPECT_EQ(r.out, "Ridge | R192.0.2.7:4001\n");
    // "1" is refused as an address with the usage exit code.
    r = RunCli({"--project", folder, "phonebook", "add", "Index", "1"}, config);
    EXPECT_EQ(r.exitCode, 2);

    const QString package = dir.path() + "/North.ppf";
    r = RunCli({"project", "pack", "North", "--out", package}, config);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Packing onto an existing package fails with exit 4 unless --replace is given.
    r = RunCli({"project", "pack", "North", "--out", package}, config);
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_TRUE(r.err.contains("already exists"));
    EXPECT_EQ(RunCli({"project", "pack", "North", "--out", package, "--replace"}, config).exitCode, 0);

    const QString copy = dir.path() + "/Copy";
    // Unpacking under the existing name North points that name at the new folder, as the list
    // check below shows.
    r = RunCli({"project", "unpack", package, "--name", "North", "--dir", copy}, config);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QFile raw(copy + "/RAW/a.raw");
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_EQ(raw.readAll(), "raw data");
    r = RunCli({"project", "list"}, config);
    EXPECT_TRUE(r.out.contains("* North\t" + copy)) << r.out.toStdString();

    r = RunCli({"project", "show", "--json"}, config);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The JSON output contains a section with this name.
    EXPECT_TRUE(r.out.contains("\"Gen 2 PacketCommunications\"")) << r.out.toStdString();

    QFile bad(dir.path() + "/bad.ppf");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a zip");
    bad.close();
    // A file that is not a zip archive is refused with exit 4, and the message names the package.
    r = RunCli({"project", "unpack", dir.path() + "/bad.ppf", "--name", "Bad", "--dir", dir.path() + "/Bad"}, config);
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_TRUE(r.err.contains("bad.ppf")) << r.err.toStdString();
}

// Runs connect-test against simulated packet loggers. The measured connect time must cover the
// open delay chosen from the project settings.
TEST(CliProjects, ConnectTestUsesTheProjectsPacketSettings) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + "/Relay";
    QDir().mkpath(folder);
    QFile ini(folder + "/Relay.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // Turns off the default open delay and sets it to 1 s.
    ini.write("[Packet Communications]\r\nUse Default Open Connection Delay=0\r\nOpen Connection Delay=1\r\n");
    ini.close();
    SimProcess sim({"--model", "gen1", "--packet", "0"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    // The address starts with G1P followed by host:port, and the port is the one the simulator
    // reports through port().
    auto r = RunCli({"--address", QString("G1P127.0.0.1:%1").arg(sim.port()), "--project", folder, "connect-test"},
                    dir.path() + "/config");
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("connection: packet, generation 1, 4800 baud, open delay 1 s")) << r.out.toStdString();
    // Takes the number between "connect: " and " ms". At least 950 ms shows the 1 s delay was
    // waited, with 50 ms of slack.
    const auto connectLine = r.out.section("connect: ", 1).section(" ms", 0, 0);
    EXPECT_GE(connectLine.toInt(), 950) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("header: ")) << r.out.toStdString();

    // A second-generation logger behind a relay, with the project's default packet settings (5 s open delay).
    SimProcess vd({"--model", "vd", "--packet", "0"});
    ASSERT_TRUE(vd.started()) << vd.error().toStdString();
    // The keys written to Relay.ini do not change the second-generation delay, which stays at 5 s;
    // the run must take at least 4950 ms.
    r = RunCli({"--address", QString("G2P127.0.0.1:%1").arg(vd.port()), "--project", folder, "connect-test"},
               dir.path() + "/config");
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("connection: packet, generation 2, 115000 baud, open delay 5 s")) << r.out.toStdString();
    EXPECT_GE(r.out.section("connect: ", 1).section(" ms", 0, 0).toInt(), 4950) << r.out.toStdString();

    // A port that is not a number fails at connect time with exit 3, and the message quotes the
    // address exactly as given. "xyz" below is a usage error instead.
    r = RunCli({"--address", "Site | R127.0.0.1:notaport", "connect-test"}, dir.path() + "/config");
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(r.err.contains("Could not open Site | R127.0.0.1:notaport.")) << r.err.toStdString();
    r = RunCli({"--address", "xyz", "connect-test"}, dir.path() + "/config");
    EXPECT_EQ(r.exitCode, 2);
    // A serial port that does not exist makes the search time out after 200 ms with exit 3.
    r = RunCli({"find-logger", "--port", "/dev/no-such-port", "--timeout", "200"}, dir.path() + "/config");
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(r.err.contains("The search timed out.")) << r.err.toStdString();

    // WriteOnly truncates, so the file now holds only a non-numeric timeout. Reading the project
    // then fails with exit 4, naming the file.
    QFile broken(folder + "/Relay.ini");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("[Direct Communications]\r\nGlobal COM TimeOut=two\r\n");
    broken.close();
    r = RunCli({"--project", folder, "project", "show"}, dir.path() + "/config");
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_TRUE(r.err.contains("Relay.ini")) << r.err.toStdString();
}

// An unpack refused half-way (the second entry's data does not match its CRC) leaves the target folder as
// it was, and the message names the package and the entry, not any internal folder.
TEST(CliProjects, DamagedPackageChangesNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString config = dir.path() + "/config";
    const QString folder = dir.path() + "/South";
    ASSERT_EQ(RunCli({"project", "create", "South", folder}, config).exitCode, 0);
    auto write = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    // The first entry is small. The second is 3000 equal bytes, so its data in the package is
    // compressed.
    ASSERT_TRUE(write(folder + "/RAW/a.raw", "first entry, stored as it is"));
    ASSERT_TRUE(write(folder + "/RAW/b.raw", QByteArray(3000, 'b')));
    const QString package = dir.path() + "/South.ppf";
    ASSERT_EQ(RunCli({"project", "pack", "South", "--out", package}, config).exitCode, 0);
    QFile p(package);
    ASSERT_TRUE(p.open(QIODevice::ReadWrite));
    QByteArray bytes = p.readAll();
    // The compressed data of RAW/b.raw follows its local header: damage a byte in the middle of it.
    const qsizetype name = bytes.indexOf("RAW/b.raw");
    ASSERT_GT(name, 0);
    // The data starts after the 9-byte name "RAW/b.raw" and the extra field, whose length is read
    // from the two bytes before the name.
    const qsizetype data = name + 9 + qsizetype(uchar(bytes[name - 2]) | uchar(bytes[name - 1]) << 8);
    // XOR with 0x55 always changes the byte, so the entry's CRC check must fail.
    bytes[data + 4] = char(bytes[data + 4] ^ 0x55);
    // The buffer keeps its size, so rewriting from offset 0 overwrites the package in place.
    p.seek(0);
    p.write(bytes);
    p.close();

    const QString target = dir.path() + "/Existing";
    QDir().mkpath(target + "/RAW");
    ASSERT_TRUE(write(target + "/RAW/a.raw", "keep me"));
    const auto r = RunCli({"project", "unpack", package, "--name", "Copy", "--dir", target}, config);
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_TRUE(r.err.contains(package)) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("RAW/b.raw")) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(".tarvik-tmp")) << r.err.toStdString();
    // QDir::Hidden is included so a leftover dot-folder from the failed unpack would be listed
    // too.
    EXPECT_EQ(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"RAW"});
    EXPECT_EQ(QDir(target + "/RAW").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"a.raw"});
    QFile kept(target + "/RAW/a.raw");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "keep me");
    // The list is unchanged too.
    EXPECT_FALSE(RunCli({"project", "list"}, config).out.contains("Copy"));
}

// A project created under a name other than its folder's keeps its settings in <name>.ini: the command line,
// the archive and `project show` read that file, whether projects.ini lists the project (this computer made
// it) or not (another computer's project on a shared folder).
TEST(CliProjects, AProjectNamedUnlikeItsFolderIsReadFromItsOwnSettingsFile) {
    // Runs once with the project in this computer's projects.ini and once with a config folder
    // that has never seen it. Both runs must read P.ini.
    for (const bool listed : {true, false}) {
        SCOPED_TRACE(listed ? "listed in projects.ini" : "not listed");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString config = dir.path() + "/config";
        const QString folder = dir.path() + "/projP";
        auto r = RunCli({"project", "create", "P", folder}, config);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        // The settings file is named after the project, P, not after its folder, projP.
        ASSERT_TRUE(QFileInfo(folder + "/P.ini").isFile());
        EXPECT_FALSE(QFileInfo(folder + "/projP.ini").exists());
        QFile ini(folder + "/P.ini");
        ASSERT_TRUE(ini.open(QIODevice::Append));
        // Appends a processing setting and an archive address with a mysql scheme to P.ini.
        ini.write("[Data Processing]\r\nBackload Datalogger=1\r\n[Archive]\r\nURL=mysql://nobody@example.org/a\r\n");
        ini.close();
        // The unlisted run uses a separate, empty config folder, so the project can only be found
        // through its own folder.
        const QString used = listed ? config : dir.path() + "/other-config";

        r = RunCli({"--project", folder, "project", "show"}, used);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains("Name=P\n")) << r.out.toStdString();
        EXPECT_TRUE(r.out.contains("Settings file=" + folder + "/P.ini\n")) << r.out.toStdString();
        EXPECT_TRUE(r.out.contains("Backload Datalogger=1")) << r.out.toStdString();

        // The archive's address comes from the same file: this one is refused by name, not ignored.
        r = RunCli({"--project", folder, "archive", "count"}, used);
        EXPECT_EQ(r.exitCode, 4);
        EXPECT_TRUE(r.err.contains("mysql://nobody@example.org/a")) << r.err.toStdString();
        EXPECT_FALSE(QFileInfo(folder + "/ARCHIVE/readings.sqlite").exists());
        EXPECT_FALSE(QFileInfo(folder + "/projP.ini").exists());
    }
}
