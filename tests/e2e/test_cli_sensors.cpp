// The sensor format kept in a logger's notepads and the notepad text, through tarvik-cli against tarvik-sim.
#include "support/CliRunner.h"
#include "support/DataFiles.h"
#include "support/SimProcess.h"

#include "platform/TextFile.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarvik::test;

namespace {

// A fixture like the recovery tests: a temporary directory holds the configuration and every file
// written. Cli puts the generation and the simulator's address ahead of the arguments.
class CliSensors : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString Path(const QString& name) const { return dir.filePath(name); }
    ProcessResult Cli(const SimProcess& sim, int generation, const QStringList& args) {
        return RunCli(QStringList{"--generation", QString::number(generation), "--address", sim.address()} +
                          args,
                      Path("config"));
    }
    // Creates an empty project folder under the temporary directory. A failed mkpath is recorded,
    // but the path is still returned.
    QString FreshProject(const QString& name) {
        EXPECT_TRUE(QDir().mkpath(Path(name)));
        return Path(name);
    }
};

// A sample sensor format file from the source data. It is stored into the logger through the CLI,
// or preloaded into the simulator with --store-format.
QString GroundFormat() {
    return SourceDataDir() + "/Samples/groundTempVD.sff";
}

} // namespace

// Each step depends on the one before. An unconfirmed store writes nothing, so load fails. A
// confirmed store is loaded back and shown. A download into a fresh project uses its channel
// names. Clear removes the format again.
TEST_F(CliSensors, StoredFormatComesBackThroughTheSiteDownloadOfAFreshProject) {
    SimProcess sim({"--model", "vd", "--pty", "--records", "200", "--channels", "1-4"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    // Without a terminal and without --yes the overwrite is not confirmed and nothing is written.
    ProcessResult r = Cli(sim, 2, {"sensors", "store", "--format", GroundFormat()});
    // Exit code 5 means the overwrite was not confirmed.
    EXPECT_EQ(r.exitCode, 5) << r.err.toStdString();
    r = Cli(sim, 2, {"sensors", "load"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(r.err.contains("The data logger notepad does not contain sensor information."))
        << r.err.toStdString();

    r = Cli(sim, 2, {"--yes", "sensors", "store", "--format", GroundFormat()});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    r = Cli(sim, 2, {"sensors", "load", "--format", Path("back.sff")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // format show works on the file alone, so no generation or address is given.
    r = RunCli({"format", "show", Path("back.sff")}, Path("config"));
    EXPECT_TRUE(r.out.contains("Channel 1: \"T 0.5 m\"")) << r.out.toStdString();

    r = Cli(sim, 2, {"--project", FreshProject("fresh"), "download"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The .prn path is the first output line that mentions ".prn".
    const QString prn = r.out.split('\n').filter(".prn").value(0);
    // The channel names in the .prn end with a trailing blank.
    EXPECT_TRUE(ReadFileBytes(prn).contains("\"T 0.5 m \",\"T 1.0 m \"")) << prn.toStdString();

    r = Cli(sim, 2, {"--yes", "sensors", "clear"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_NE(Cli(sim, 2, {"sensors", "load"}).exitCode, 0);
}

TEST_F(CliSensors, FirstGenerationKeepsItsFormatInOneNotepad) {
    SimProcess sim({"--model", "gen1", "--pty", "--records", "20"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    ProcessResult r =
        Cli(sim, 1, {"--yes", "sensors", "store", "--format", SourceDataDir() + "/Samples/default8Ch.sff"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    r = Cli(sim, 1, {"sensors", "load"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Without --format, load prints the channels to stdout.
    EXPECT_TRUE(r.out.contains("Channel 1:")) << r.out.toStdString();
    // The notepad page shows sensor data, not text.
    r = Cli(sim, 1, {"notepad", "read"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "[Sensor Data]\n");
}

// The simulator starts with a valid stored format. Notepad 2 is then overwritten so that its
// sensor data no longer decodes.
TEST_F(CliSensors, NotepadThatCannotBeDecodedDoesNotStopTheDownload) {
    SimProcess sim({"--model", "vd", "--pty", "--records", "100", "--channels", "1-2", "--format",
                    GroundFormat(), "--store-format"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    QString error;
    // The version byte of a three-notepad layout, then text that breaks its checksum.
    ASSERT_TRUE(
        tarvik::platform::WriteTextLines(Path("junk.pad"), {QChar(2) + QString("scribbled over")}, &error));
    ASSERT_EQ(Cli(sim, 2, {"notepad", "write", Path("junk.pad"), "--number", "2"}).exitCode, 0);
    const ProcessResult r = Cli(sim, 2, {"--project", FreshProject("p"), "download"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The decoding error is only reported on stderr. The download still exits with 0 and writes
    // one site file.
    EXPECT_TRUE(r.err.contains("The sensor information in the datalogger notepad contains errors."))
        << r.err.toStdString();
    EXPECT_EQ(r.out.split('\n').filter(".lsf").size(), 1) << r.out.toStdString();
}

TEST_F(CliSensors, NotepadTextAsTheNotepadPageWritesAndReadsIt) {
    SimProcess sim({"--model", "rb", "--pty", "--records", "20"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    QString error;
    ASSERT_TRUE(
        tarvik::platform::WriteTextLines(Path("visit.pad"), {"Visited 2026-06-01", "battery ok"}, &error));
    ProcessResult r = Cli(sim, 2, {"notepad", "write", Path("visit.pad")});
    // Without --force and without a terminal, the write is refused with 5.
    EXPECT_EQ(r.exitCode, 5) << "not confirmed without a terminal";
    r = Cli(sim, 2, {"notepad", "write", Path("visit.pad"), "--force"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    r = Cli(sim, 2, {"notepad", "read"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // 512 characters as one text, blanks at both ends trimmed.
    EXPECT_EQ(r.out, "Visited 2026-06-01" + QString(14, ' ') + "battery ok\n");
}
