// Firmware update through tarvik-cli against tarvik-sim's bootloader, with a stand-in programming tool that
// records its arguments and the image it was given.
#include "support/CliRunner.h"
#include "support/SimProcess.h"

#include "platform/TextFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarvik::test;

namespace {

// Fixture with a temporary folder holding the CLI's configuration, the fake programming tool, its
// records and the images, plus helpers that build those files and read back the logger state.
class CliFirmwareTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Read by Cli on every call; the refusal test resets it for each case, 1 for the gen1 model
    // and 2 otherwise.
    int generation = 2;
    QString Path(const QString& name) const { return dir.filePath(name); }
    // Every call puts the generation, the simulator's address and --yes ahead of the given
    // arguments, and passes the temporary config folder.
    ProcessResult Cli(const SimProcess& sim, const QStringList& args) {
        return RunCli(
            QStringList{"--generation", QString::number(generation), "--address", sim.address(), "--yes"} +
                args,
            dir.filePath("config"));
    }
    // A programming tool that keeps its arguments and a copy of the image, then answers as told.
    QString Programmer(const QString& name, bool fails) {
        const QString path = Path(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // The script writes args.txt and given.s19 beside itself, found through dirname of $0, so
        // the test reads them from the temporary folder whatever the working directory is; it
        // copies its third argument as the image.
        f.write("#!/bin/sh\n"
                "d=\"$(dirname \"$0\")\"\n"
                "printf '%s\\n' \"$@\" > \"$d/args.txt\"\n"
                "cp \"$3\" \"$d/given.s19\"\n"
                "echo \"programming $3\"\n");
        // Without this the script ends with the echo's status, so the tool counts as succeeding.
        if (fails)
            f.write("echo 'no answer from the target' >&2\nexit 1\n");
        f.close();
        // Owner execute permission lets the script run directly through its shebang line.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    QString Image(const QString& name) {
        const QString path = Path(name);
        // The content only has to survive the trip to the tool byte for byte, checked against
        // given.s19.
        EXPECT_TRUE(tarvik::platform::WriteTextLines(path, {"S00600004844521B", "S9030000FC"}, nullptr));
        return path;
    }
    // What must survive: the configuration (DAT lines before the live readings), every notepad.
    QStringList LoggerState(const SimProcess& sim) {
        QStringList state;
        const QString dat = Path("state.dat");
        EXPECT_EQ(Cli(sim, {"dat", "extract", "--out", dat}).exitCode, 0);
        QStringList lines;
        EXPECT_TRUE(tarvik::platform::ReadTextLines(dat, lines, nullptr));
        // Only the first 58 DAT lines are kept, so the readings that follow cannot make two
        // snapshots differ.
        state << lines.mid(0, 58);
        // Only the first two header lines are kept.
        state << Cli(sim, {"header"}).out.section('\n', 0, 1);
        // Notepads 0 through 3 inclusive, four reads.
        for (int n = 0; n <= 3; ++n)
            state << Cli(sim, {"notepad", "read", "--number", QString::number(n)}).out;
        return state;
    }
};

} // namespace

TEST_F(CliFirmwareTest, UpdateRestoresConfigurationNotepadAndSensors) {
    struct Case {
        const char* name;
        bool toolFails;
        int exitCode;
    };
    // The failing tool must give exit code 3, and the logger state must still match afterwards.
    const Case cases[] = {{"tool succeeds", false, 0}, {"tool fails", true, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimProcess sim(
            {"--model", "vd", "--pty", "--records", "300", "--store-format", "--description", "WELL 7"});
        ASSERT_TRUE(sim.started()) << sim.error().toStdString();
        const QString note = Path("note.txt");
        ASSERT_TRUE(tarvik::platform::WriteTextLines(note, {"Pump house", "north wall"}, nullptr));
        ASSERT_EQ(Cli(sim, {"notepad", "write", note}).exitCode, 0);
        const QStringList before = LoggerState(sim);
        ASSERT_TRUE(before.join('\n').contains("Pump house"));

        // A name a shell would split and run: the tool must get it as one argument.
        const QString image = Image("new fw; touch hacked.s19");
        const ProcessResult r =
            Cli(sim, {"firmware", image, "--programmer", Programmer("prog.sh", c.toolFails)});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("programming " + image)) << r.err.toStdString();
        if (c.toolFails) {
            EXPECT_TRUE(r.err.contains("no answer from the target"));
        }
        QStringList args;
        ASSERT_TRUE(tarvik::platform::ReadTextLines(Path("args.txt"), args, nullptr));
        // The address with "!" appended, the baud rate and the image path, in that order; the
        // script copies the third of these.
        EXPECT_EQ(args, (QStringList{sim.address() + "!", "115200", image}));
        QFile given(Path("given.s19")), sent(image);
        ASSERT_TRUE(given.open(QIODevice::ReadOnly) && sent.open(QIODevice::ReadOnly));
        EXPECT_EQ(given.readAll(), sent.readAll());
        EXPECT_FALSE(QFile::exists(Path("hacked.s19")));
        EXPECT_FALSE(QFile::exists(QDir::current().filePath("hacked.s19")));
        // Checked in both cases, so a failed programming run must also leave the configuration and
        // the notepads unchanged.
        EXPECT_EQ(LoggerState(sim), before);
    }
}

TEST_F(CliFirmwareTest, NothingIsSentWithoutAnImageOrAToolNorToAFirstGenerationLogger) {
    struct Case {
        const char* name;
        const char* model;
        QStringList args;
        const char* message;
    };
    // Each case must be refused with exit code 4 and its own message before any tool runs.
    const Case cases[] = {
        {"missing image",
         "rb",
         {"firmware", Path("absent.s19"), "--programmer", Programmer("p.sh", false)},
         "could not be found"},
        {"no tool", "rb", {"firmware", Image("fw.s19")}, "No firmware programming tool is set"},
        {"first generation",
         "gen1",
         {"firmware", Image("fw.s19"), "--programmer", Programmer("p.sh", false)},
         "The firware of your data logger can not be upgraded this way."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        generation = QString(c.model) == "gen1" ? 1 : 2;
        SimProcess sim({"--model", c.model, "--pty", "--records", "50", "--description", "KEEP ME"});
        ASSERT_TRUE(sim.started()) << sim.error().toStdString();
        const ProcessResult r = Cli(sim, c.args);
        EXPECT_EQ(r.exitCode, 4) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
        // args.txt exists only once a programmer has run, and it would stay from any earlier case,
        // so this shows that no case reached the tool.
        EXPECT_FALSE(QFile::exists(Path("args.txt")));
        // The description given to the simulator still reads back, so nothing overwrote the
        // logger.
        EXPECT_TRUE(Cli(sim, {"header"}).out.contains("KEEP ME"));
    }
}
