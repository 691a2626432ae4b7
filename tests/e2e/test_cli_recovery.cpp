// Complete memory transfers through tarvik-cli against tarvik-sim: each size equals the simulator's memory,
// sector archives pass a real unzip, and a transfer cut short keeps what it read.
#include "support/CliRunner.h"
#include "support/SimProcess.h"

#include "LoggerImage.h"
#include "link/LoggerHeader.h"
#include "platform/Hex.h"
#include "platform/TextFile.h"
#include "platform/Zip.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarvik::test;

namespace {

// Reads a whole text file into lines. A failed read records a non-fatal failure with the reader's
// error text, and the list is returned as the reader left it, so callers' size checks catch the
// failure.
QStringList Lines(const QString& file) {
    QStringList lines;
    QString error;
    EXPECT_TRUE(tarvik::platform::ReadTextLines(file, lines, &error)) << error.toStdString();
    return lines;
}

// Loads the memory image the simulator wrote through --save-image. A failed load records a
// non-fatal failure and returns the image as the loader left it.
tarvik::sim::LoggerImage Image(const QString& file) {
    tarvik::sim::LoggerImage image;
    QString error;
    EXPECT_TRUE(tarvik::sim::LoadLoggerImage(file, image, error)) << error.toStdString();
    return image;
}

// A transfer holds memory [0, end): line 0 the first 160 bytes, then the data from 160 + stamp bytes on, the
// last line without its erased tail.
void ExpectMemory(const QStringList& lines, const QByteArray& sector, int end, int stamp) {
    // At least the header line and one data line are needed. Without them the line-1 length check
    // and the data comparison have nothing to work on.
    ASSERT_GE(lines.size(), 2);
    // The readings in the header move with every refresh; the configuration before them does not.
    EXPECT_EQ(lines[0].left(82).toStdString(), tarvik::platform::HexPlain(sector.left(41)).toStdString());
    // 320 hex digits are the 160 header bytes.
    EXPECT_EQ(lines[0].size(), 320);
    // Every data line is joined into one hex string. The line breaks are checked separately below.
    const QString data = lines.mid(1).join(QString());
    // The expected data starts after the header and the stamp. For end 0x7F00 and stamp 0 that is
    // 32512 - 160 = 32352 bytes, or 64704 hex digits.
    const QString want = tarvik::platform::HexPlain(sector.mid(160 + stamp, end - 160 - stamp));
    // The transfer may be shorter than memory because its erased tail is dropped. It must
    // therefore be a prefix of the expected hex.
    ASSERT_TRUE(want.startsWith(data)) << "memory differs";
    // Whatever the transfer left out must be all 'F' digits, that is, bytes of 0xFF.
    EXPECT_EQ(want.mid(data.size()), QString(want.size() - data.size(), QChar('F')));
    for (qsizetype i = 1; i + 1 < lines.size(); ++i)
        ASSERT_EQ(lines[i].size(), i == 1 ? 128 - 2 * stamp : 128) << "line " << i;
}

// Runs "unzip -t", which tests every entry of the archive, and waits up to 60 s. On a timeout it
// returns false and leaves output untouched. Success needs a normal exit with code 0, and stdout
// and stderr are joined for the failure message.
bool UnzipTest(const QString& zip, QString* output) {
    QProcess p;
    p.start("unzip", {"-t", zip});
    if (!p.waitForFinished(60000))
        return false;
    *output = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Each test gets its own temporary directory. The CLI's configuration lives there, and so do the
// images, transfers and archives the test writes.
class CliRecoveryTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString Path(const QString& name) const { return dir.filePath(name); }
    // Puts --generation and the simulator's address ahead of the subcommand arguments.
    ProcessResult Cli(const SimProcess& sim, int generation, const QStringList& args) {
        return RunCli(QStringList{"--generation", QString::number(generation), "--address", sim.address()} +
                          args,
                      dir.filePath("config"));
    }
};

} // namespace

// For each logger model and --size, the transfer must match the simulator's saved image byte for
// byte, up to the size's end address.
TEST_F(CliRecoveryTest, EachSizeEqualsTheSimulatorMemory) {
    struct Case {
        const char* name;
        int generation;
        QStringList sim;
        // Value passed to --size.
        const char* size;
        int end; // 0: the logger's memory size
        // Bytes skipped at the start of the first data line, after the 160-byte header.
        int stamp;
    };
    // The "auto" cases end at the logger's own memory size. The fixed sizes give their end
    // directly: 32k is 0x7F00 = 32512 bytes and 64k is 0xFE00 = 65024. 64n runs to 0x10000 on a
    // simulator with 8192 bytes of memory.
    const Case cases[] = {
        {"vd automatic", 2, {"--model", "vd", "--records", "300"}, "auto", 0, 6},
        {"rb 4.1 automatic", 2, {"--model", "rb", "--firmware", "4.1", "--records", "300"}, "auto", 0, 5},
        {"vd 32k", 2, {"--model", "vd", "--records", "300"}, "32k", 0x7F00, 0},
        {"gen1 64k", 1, {"--model", "gen1", "--records", "300"}, "64k", 0xFE00, 0},
        {"gen1 64k, no header read", 1, {"--model", "gen1", "--records", "300"}, "64k-noheader", 0xFE00, 0},
        {"rb 64k with notepad", 2, {"--model", "rb", "--wrap", "--memory-size", "8192"}, "64n", 0x10000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString image = Path(QString("%1.img").arg(c.name));
        // The simulator runs on a pty. It saves its memory to the image file, so the expected
        // bytes come from the simulator itself and not from the CLI.
        SimProcess sim(c.sim + QStringList{"--pty", "--save-image", image});
        ASSERT_TRUE(sim.started()) << sim.error().toStdString();
        const QString out = Path(QString("%1.cmt").arg(c.name));
        const ProcessResult r = Cli(sim, c.generation, {"cmt", "--size", c.size, "--out", out});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        // On success the CLI prints the path it wrote.
        EXPECT_TRUE(r.out.contains(out));
        const auto img = Image(image);
        const auto d = tarvik::link::QKDecodeLoggerHeader(img.header);
        // Generation 2 transfers the sector the header names as current, with 0 taken as 1.
        // Generation 1 always reads sector 1. Sectors count from 1, so sector 1 is index 0.
        const int sector = c.generation == 2 ? std::max(1, int(d.CurrentSector)) : 1;
        // Guards the index into the saved image's sectors.
        ASSERT_LE(sector, int(img.sectors.size()));
        ExpectMemory(Lines(out), img.sectors[size_t(sector - 1)], c.end ? c.end : d.MaxRAM, c.stamp);
    }
}

// The all-sector archive must pass unzip's own test. It must hold one .cmt per sector, in sector
// order, named after the archive's prefix.
TEST_F(CliRecoveryTest, AllSectorArchivesPassUnzipAndHoldOneFilePerSector) {
    struct Case {
        const char* name;
        QStringList sim;
        const char* size;
        int count;
    };
    // In both cases the expected file count is one less than the simulator's sectors: 4 gives 3,
    // and 32 gives 31.
    const Case cases[] = {
        {"automatic", {"--sectors", "4", "--records", "3000"}, "auto", 3},
        {"2048k", {"--sectors", "32", "--records", "200"}, "2048k", 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString image = Path(QString("%1.img").arg(c.name));
        SimProcess sim(QStringList{"--model", "vd", "--pty", "--save-image", image} + c.sim);
        ASSERT_TRUE(sim.started()) << sim.error().toStdString();
        // The part before "_All_Sectors.zip" becomes the prefix of every entry name.
        const QString zip = Path(QString("%1_All_Sectors.zip").arg(c.name));
        const ProcessResult r = Cli(sim, 2, {"cmt-sectors", "--size", c.size, "--out", zip});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        QString output;
        EXPECT_TRUE(UnzipTest(zip, &output)) << output.toStdString();
        QStringList names, expected;
        QString error;
        ASSERT_TRUE(tarvik::platform::ZipEntryNames(zip, &names, &error)) << error.toStdString();
        for (int i = 1; i <= c.count; ++i)
            expected << QString("%1_Sector_%2.cmt").arg(c.name).arg(i);
        // The names must match exactly and in order, so a missing, extra or misordered sector
        // fails here.
        EXPECT_EQ(names, expected);
        const auto img = Image(image);
        // Only the first and the last sector file are compared with the image. Each covers 0xFE00
        // bytes with no stamp.
        for (int i : {1, c.count}) {
            SCOPED_TRACE(i);
            // The sector files are read from the temporary directory itself, so the CLI must leave
            // them there beside the archive.
            ExpectMemory(Lines(Path(expected[i - 1])), img.sectors[size_t(i - 1)], 0xFE00, 0);
        }
    }
}

// The simulator stops answering after 20 reads. A 64k transfer then fails partway through.
TEST_F(CliRecoveryTest, ATransferCutShortKeepsWhatItReadAndExits3) {
    SimProcess sim({"--model", "vd", "--pty", "--records", "2000", "--fall-silent-after-reads", "20"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    const QString out = Path("cut.cmt");
    // This stands for an earlier good transfer, which the failed run must leave untouched.
    ASSERT_TRUE(tarvik::platform::WriteTextLines(out, {"A GOOD TRANSFER"}, nullptr));
    const ProcessResult r = Cli(sim, 2, {"cmt", "--size", "64k", "--out", out});
    // Exit code 3 marks a transfer cut short.
    EXPECT_EQ(r.exitCode, 3) << r.err.toStdString();
    // The partial file's name is the output name with ".partial" inserted before ".cmt".
    EXPECT_TRUE(r.err.contains("what was read is kept in " + Path("cut.partial.cmt"))) << r.err.toStdString();
    EXPECT_EQ(Lines(out), QStringList{"A GOOD TRANSFER"});
    const QStringList partial = Lines(Path("cut.partial.cmt"));
    // More than 100 lines but fewer than 1000 shows that some, but not all, of the 64k memory was
    // kept.
    ASSERT_GT(partial.size(), 100);
    EXPECT_LT(partial.size(), 1000);
    EXPECT_EQ(partial[0].size(), 320);
}

// The first-generation logger menu's transfer: the memory image byte for byte, the notepad after the
// recording memory included (wrapping to address 0 when the memory is 64 KB).
TEST_F(CliRecoveryTest, PlainGen1TransferIsTheMemoryImageWithItsNotepad) {
    // size holds extra arguments placed after "cmt". When it is empty, the CLI's default for
    // generation 1 is used.
    struct Case {
        const char* name;
        QStringList sim;
        QStringList size;
    };
    const Case cases[] = {
        {"default memory", {"--records", "300"}, {}},
        {"32 KB", {"--records", "300", "--memory-size", "32768"}, {"--size", "plain"}},
        {"64 KB wraps", {"--records", "300", "--memory-size", "65536"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString image = Path(QString("%1.img").arg(c.name));
        SimProcess sim(QStringList{"--model", "gen1", "--pty", "--save-image", image} + c.sim);
        ASSERT_TRUE(sim.started()) << sim.error().toStdString();
        const QString out = Path(QString("%1.cmt").arg(c.name));
        const ProcessResult r = Cli(sim, 1, QStringList{"cmt"} + c.size + QStringList{"--out", out});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(out));
        const auto img = Image(image);
        const QByteArray& memory = img.sectors.at(0);
        const int maxRam = tarvik::link::QKDecodeLoggerHeader(img.header).MaxRAM;
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray got = f.readAll();
        // The plain transfer is raw bytes: the whole memory plus 512 bytes of notepad.
        ASSERT_EQ(got.size(), maxRam + 512);
        QByteArray want;
        // Addresses wrap at 64 KB. With MaxRAM 65536, addresses 65536..66047 read bytes 0..511.
        // With 32768 they read 32768..33279, inside the image's one sector.
        for (int a = 0; a < maxRam + 512; ++a)
            want.append(memory.at(a & 0xFFFF));
        // The configuration at the start of the header and everything from the data on; the readings in
        // between move while the logger runs.
        EXPECT_EQ(got.left(41).toHex().toStdString(), want.left(41).toHex().toStdString());
        // Everything from byte 160 on, the recording memory and the notepad, must match exactly.
        EXPECT_TRUE(got.mid(160) == want.mid(160)) << "memory differs";
    }
}

// The same cut-short case for a generation 1 plain transfer: the good file stays and the bytes
// read so far go to a .partial file.
TEST_F(CliRecoveryTest, APlainTransferCutShortKeepsTheGoodFile) {
    SimProcess sim({"--model", "gen1", "--pty", "--records", "2000", "--fall-silent-after-reads", "20"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    const QString out = Path("plain.cmt");
    ASSERT_TRUE(tarvik::platform::WriteTextLines(out, {"A GOOD TRANSFER"}, nullptr));
    const ProcessResult r = Cli(sim, 1, {"cmt", "--out", out});
    EXPECT_EQ(r.exitCode, 3) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("A complete meory transfer could not be completed.")) << r.err.toStdString();
    EXPECT_EQ(Lines(out), QStringList{"A GOOD TRANSFER"});
    QFile partial(Path("plain.partial.cmt"));
    ASSERT_TRUE(partial.open(QIODevice::ReadOnly));
    // The partial file is bigger than the 160-byte header but smaller than 65024 bytes (0xFE00).
    EXPECT_GT(partial.size(), 160);
    EXPECT_LT(partial.size(), 65024);
}

// Each size or output that does not fit its command must give usage exit code 2. The address is
// /dev/null, so these runs never reach a logger. The cases are: 2048k on cmt, 32k on cmt-sectors,
// plain with generation 2, and a .cmt output for the archive command.
TEST_F(CliRecoveryTest, BadSizesAreUsageErrors) {
    for (const QStringList& args :
         {QStringList{"cmt", "--size", "2048k"}, QStringList{"cmt-sectors", "--size", "32k"},
          QStringList{"--generation", "2", "cmt", "--size", "plain"},
          QStringList{"cmt-sectors", "--out", "x.cmt"}}) {
        const ProcessResult r = RunCli(QStringList{"--address", "/dev/null"} + args, dir.filePath("config"));
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
    }
}

// download-sectors writes one .lsf site file per sector into the project's SITE folder.
TEST_F(CliRecoveryTest, EverySectorDownloadedAsASiteOfItsOwn) {
    SimProcess sim({"--model", "vd", "--pty", "--sectors", "4", "--records", "3000"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    const QString project = Path("project");
    ASSERT_TRUE(QDir().mkpath(project));
    const ProcessResult r = Cli(sim, 2, {"--project", project, "download-sectors"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The list is sorted by name. With single-digit sector numbers this puts the files in sector
    // order for the loop below.
    const QStringList sites = QDir(project + "/SITE").entryList({"*.lsf"}, QDir::Files, QDir::Name);
    ASSERT_EQ(sites.size(), 3) << sites.join(", ").toStdString();
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(sites[i - 1].contains(QString("_Sector_%1_").arg(i))) << sites[i - 1].toStdString();
}

// The simulator falls silent after 200 reads, partway through a four-sector run.
TEST_F(CliRecoveryTest, AnAllSectorRunCutShortKeepsItsSectorsInTheArchive) {
    SimProcess sim(
        {"--model", "vd", "--pty", "--sectors", "4", "--records", "300", "--fall-silent-after-reads", "200"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    const QString zip = Path("cut_All_Sectors.zip");
    const ProcessResult r = Cli(sim, 2, {"cmt-sectors", "--out", zip});
    // The run still exits with 3, but the archive it wrote must pass unzip and hold the sectors
    // finished so far.
    EXPECT_EQ(r.exitCode, 3) << r.err.toStdString();
    QString output;
    EXPECT_TRUE(UnzipTest(zip, &output)) << output.toStdString();
    QStringList names;
    QString error;
    ASSERT_TRUE(tarvik::platform::ZipEntryNames(zip, &names, &error)) << error.toStdString();
    EXPECT_EQ(names, (QStringList{"cut_Sector_1.cmt", "cut_Sector_2.cmt"}));
    EXPECT_EQ(Lines(Path("cut_Sector_1.cmt")).size(), 1014); // 0xFE00 bytes: header line, 1012 full, the tail
    // The second sector was cut short, so it has fewer lines than a complete one.
    EXPECT_LT(Lines(Path("cut_Sector_2.cmt")).size(), 1014);
}
