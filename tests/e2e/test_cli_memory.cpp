// Raw downloads, backloads, notepads and DAT text through tarvik-cli against tarvik-sim.
#include "support/CliRunner.h"
#include "support/SimProcess.h"

#include "platform/TextFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace tarvik::test;

namespace {

// A read failure is recorded as a non-fatal failure and whatever lines were gathered are returned,
// so the test continues and reports each mismatch.
QStringList Lines(const QString& file) {
    QStringList lines;
    QString error;
    EXPECT_TRUE(tarvik::platform::ReadTextLines(file, lines, &error)) << error.toStdString();
    return lines;
}

class CliMemoryTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString Path(const QString& name) const { return dir.filePath(name); }
    // Puts the generation and the simulator's address in front of the arguments, and uses a
    // "config" path inside the temporary directory.
    ProcessResult Cli(const SimProcess& sim, int generation, const QStringList& args) {
        return RunCli(QStringList{"--generation", QString::number(generation), "--address", sim.address()} + args,
                      dir.filePath("config"));
    }
};

}  // namespace

TEST_F(CliMemoryTest, CompleteDownloadEqualsTheSimulatorMemory) {
    struct Case {
        const char* name;
        int generation;
        QStringList args;
    };
    const Case cases[] = {
        {"vd", 2, {"--model", "vd", "--records", "400"}},
        {"rb wrapped", 2, {"--model", "rb", "--wrap", "--memory-size", "8192"}},
        {"gen1 multiplexed", 1, {"--model", "gen1-mux", "--records", "200"}},
        {"gen1 with faults", 1, {"--model", "gen1", "--records", "300", "--flip-rate", "0.0005", "--stray-rate", "0.1",
                                 "--seed", "3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString expected = Path(QString("%1-sim.raw").arg(c.name));
        // "--save-raw" makes the simulator write its own view of memory to the expected file,
        // which is what the download is compared against.
        SimProcess sim(c.args + QStringList{"--pty", "--save-raw", expected, "--seed", "11"});
        ASSERT_TRUE(sim.started()) << sim.error().toStdString();
        const QString out = Path(QString("%1.raw").arg(c.name));
        const ProcessResult r = Cli(sim, c.generation, {"raw-download", "--out", out});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QStringList got = Lines(out), want = Lines(expected);
        // This guards against two empty or nearly empty files matching trivially.
        ASSERT_GT(want.size(), 3);
        // Line 0 carries the readings refreshed before the download; the memory lines must match exactly.
        EXPECT_EQ(got.mid(1), want.mid(1));
        EXPECT_EQ(got[0].left(82), want[0].left(82));       // configuration
        EXPECT_EQ(got[0].mid(88, 8), want[0].mid(88, 8));   // memory pointers
    }
}

TEST_F(CliMemoryTest, BackloadAfterMoreRecordingEqualsAFreshDownload) {
    const QString image = Path("logger.img");
    const QString first = Path("first.raw");
    {
        // The simulator keeps recording every 150 ms and writes its image to a file when it stops.
        SimProcess live({"--model", "vd", "--pty", "--records", "100", "--live-record-ms", "150", "--save-image", image});
        ASSERT_TRUE(live.started()) << live.error().toStdString();
        ASSERT_EQ(Cli(live, 2, {"raw-download", "--out", first}).exitCode, 0);
        // The 1200 ms wait spans eight periods of the 150 ms recording setting, so the memory
        // grows past what the first download holds.
        QThread::msleep(1200);
        live.stop();  // saves the image with what was recorded since
    }
    // A new simulator loads the saved image, so it holds the first download's data followed by
    // what was recorded after it.
    SimProcess sim({"--image", image, "--pty"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    const QString backload = Path("backload.raw"), fresh = Path("fresh.raw");
    // "--no-fallback" makes the run fail rather than fall back to a full download, so exit 0 here
    // proves the backload itself worked.
    ProcessResult r = Cli(sim, 2, {"raw-download", "--previous", first, "--out", backload, "--no-fallback"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    ASSERT_EQ(Cli(sim, 2, {"raw-download", "--out", fresh}).exitCode, 0);
    EXPECT_GT(Lines(backload).size(), Lines(first).size());
    EXPECT_EQ(Lines(backload).mid(1), Lines(fresh).mid(1));

    // After a restart the previous download no longer belongs to this memory.
    ASSERT_EQ(Cli(sim, 2, {"--yes", "restart"}).exitCode, 0);
    // Without fallback the restart is reported as crMemoreyReset with exit 3. With fallback
    // allowed, the same request succeeds.
    r = Cli(sim, 2, {"raw-download", "--previous", first, "--out", Path("refused.raw"), "--no-fallback"});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(r.err.contains("crMemoreyReset")) << r.err.toStdString();
    r = Cli(sim, 2, {"raw-download", "--previous", first, "--out", Path("fallback.raw")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
}

TEST_F(CliMemoryTest, NotepadAdminNotepadAndDatRoundTrips) {
    SimProcess sim({"--model", "vd", "--pty", "--records", "20"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    QString error;
    // The empty third line checks that blank lines survive the round trip.
    const QStringList pad{"Site: north bank borehole 3", "Installed 2026-06-01", "", "String T-16 / 10k beads"};
    ASSERT_TRUE(tarvik::platform::WriteTextLines(Path("in.pad"), pad, &error));
    // Notepads 0 and 2 are each written and then read back into the same output file.
    for (int number : {0, 2}) {
        SCOPED_TRACE(number);
        ASSERT_EQ(Cli(sim, 2, {"notepad", "write", Path("in.pad"), "--number", QString::number(number)}).exitCode, 0);
        ProcessResult r = Cli(sim, 2, {"notepad", "read", "--number", QString::number(number), "--out", Path("out.pad")});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(Lines(Path("out.pad")), pad);
    }

    ASSERT_TRUE(tarvik::platform::WriteTextLines(Path("text.txt"), {"calibrated 2026-05-02", "checked"}, &error));
    ASSERT_TRUE(tarvik::platform::WriteTextLines(Path("log.txt"), {"visit 1", "visit 2: battery"}, &error));
    // The same text and log are written with block sizes 16 and 40. Both must read back
    // identically.
    for (const char* block : {"16", "40"}) {
        SCOPED_TRACE(block);
        ProcessResult r = Cli(sim, 2, {"--yes", "admin-notepad", "write", "--text", Path("text.txt"), "--log", Path("log.txt"),
                                       "--block-size", block});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        r = Cli(sim, 2, {"admin-notepad", "read", "--block-size", block});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, "[Text]\ncalibrated 2026-05-02\nchecked\n[Log]\nvisit 1\nvisit 2: battery\n");
    }

    ASSERT_EQ(Cli(sim, 2, {"dat", "extract", "--out", Path("a.dat")}).exitCode, 0);
    QStringList dat = Lines(Path("a.dat"));
    // The extracted DAT file has 64 lines for this model.
    ASSERT_EQ(dat.size(), 64);
    dat[3] = "30";  // record every 30 minutes
    ASSERT_TRUE(tarvik::platform::WriteTextLines(Path("b.dat"), dat, &error));
    ProcessResult r = Cli(sim, 2, {"dat", "send", Path("b.dat"), "--number", "77", "--description", "EAST SLOPE"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    r = Cli(sim, 2, {"dat", "extract", "--out", Path("c.dat")});
    ASSERT_EQ(r.exitCode, 0);
    // The extract output must name the logger number and description that were sent with the DAT
    // file, and the file must match what was sent.
    EXPECT_TRUE(r.out.contains("Logger 77 \"EAST SLOPE\"")) << r.out.toStdString();
    EXPECT_EQ(Lines(Path("c.dat")), dat);

    // A DAT line that is not a number is refused before anything is sent.
    dat[5] = "five";
    ASSERT_TRUE(tarvik::platform::WriteTextLines(Path("bad.dat"), dat, &error));
    r = Cli(sim, 2, {"dat", "send", Path("bad.dat"), "--number", "1", "--description", "X"});
    // Exit 4 and the file's name in the error mark a rejected input file.
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_TRUE(r.err.contains("bad.dat")) << r.err.toStdString();
}

TEST_F(CliMemoryTest, BackloadRefusesAChangedTail) {
    const QString image = Path("tail.img");
    // The simulator runs once without "--pty" just to write an image with 120 records, then exits.
    ASSERT_EQ(RunProgram("tarvik-sim", {"--model", "vd", "--records", "120", "--save-image", image}).exitCode, 0);
    const QString first = Path("first.raw");
    {
        SimProcess sim({"--image", image, "--pty"});
        ASSERT_TRUE(sim.started()) << sim.error().toStdString();
        ASSERT_EQ(Cli(sim, 2, {"raw-download", "--out", first}).exitCode, 0);
    }
    // Change the last byte the first download holds, as if the logger had been overwritten there.
    const QString header = Lines(first)[0];
    const int stop = header.mid(2 * 46, 4).toInt(nullptr, 16);
    const int address = stop - 1;
    QStringList lines = Lines(image);
    // The key is the address rounded down to a 64-byte row, as four uppercase hex digits plus "=".
    // For example, address 0x1234 gives "1200=".
    const QString key = QString("%1=").arg(address & ~63, 4, 16, QChar('0')).toUpper();
    bool changed = false;
    bool inSector = false;
    for (QString& line : lines) {
        // Each "[" line starts a new section, and only rows inside "[sector 1]" are edited.
        if (line.startsWith('[')) inSector = line == "[sector 1]";
        if (!inSector || !line.toUpper().startsWith(key)) continue;
        // The target byte's two characters sit after the key at twice its offset in the row. For
        // 0x1234 the offset is 0x34 = 52, so at = 5 + 104 = 109.
        const int at = static_cast<int>(key.size()) + 2 * (address & 63);
        // A "0" becomes "1" and any other character becomes "0", so the character always changes.
        line[at] = line[at] == QChar('0') ? QChar('1') : QChar('0');
        changed = true;
    }
    // A false flag means no row with that key was found, and the failure message shows the key.
    ASSERT_TRUE(changed) << key.toStdString();
    QString error;
    ASSERT_TRUE(tarvik::platform::WriteTextLines(image, lines, &error));

    SimProcess sim({"--image", image, "--pty"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    const ProcessResult r =
        Cli(sim, 2, {"raw-download", "--previous", first, "--out", Path("refused.raw"), "--no-fallback"});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(r.err.contains("crDataMisMatch")) << r.err.toStdString();
    // A refused backload must leave no output file behind.
    EXPECT_FALSE(QFile::exists(Path("refused.raw")));
}

TEST_F(CliMemoryTest, FilesThatAreSomethingElseAreRefusedBeforeAnythingIsSent) {
    QFile noise(Path("noise.bin"));
    ASSERT_TRUE(noise.open(QIODevice::WriteOnly));
    // 3000 bytes from a simple per-index formula, so the file is neither text lines nor a raw
    // download.
    for (int i = 0; i < 3000; ++i) noise.putChar(static_cast<char>((i * 7919 + 13) & 0xFF));
    noise.close();
    // The address is a port that does not exist, which would give exit 3 if it were opened. Exit 4
    // shows the file was checked first.
    ProcessResult r = RunCli({"--address", "/dev/tarvik-no-such-port", "raw-download", "--out", Path("x.raw"),
                              "--previous", Path("noise.bin")},
                             dir.filePath("config"));
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_TRUE(r.err.contains("noise.bin is not a raw download")) << r.err.toStdString();
    // "site show" takes no address and must reject the same file with its own message.
    r = RunCli({"site", "show", Path("noise.bin")}, dir.filePath("config"));
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_TRUE(r.err.contains("not a site download file")) << r.err.toStdString();
}
