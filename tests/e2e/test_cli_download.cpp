// tarvik-cli download and retrieve against tarvik-sim: the site download of every model into a project,
// values against the simulator's truth, backloading, the fall-back after a restart, and faults.
#include "support/CliRunner.h"
#include "support/DataFiles.h"
#include "support/SimProcess.h"

#include "MemoryGenerator.h"
#include "data/SiteDownload.h"
#include "link/LoggerHWInterface.h"
#include "link/LoggerHeader.h"
#include "platform/TextFile.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

#include <csignal>
#include <sys/types.h>

using namespace tarvik::test;

namespace {

// Splits text on LF into lines, dropping the empty element that a final newline leaves and any
// trailing CR, so CRLF and LF files compare alike; for example "a\r\nb\r\n" gives ["a", "b"], and
// empty text gives an empty list.
QList<QByteArray> DataLines(const QByteArray& text) {
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray& l : lines)
        if (l.endsWith('\r'))
            l.chop(1);
    return lines;
}

// The files a command printed, by extension (".partial.raw" counts as "partial.raw").
std::map<QString, QString> FilesByKind(const QString& out) {
    std::map<QString, QString> files;
    // Each non-empty output line is taken as a path. A later line of the same kind replaces an
    // earlier one, so every key holds at most one file.
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
        const QString name = QFileInfo(line).fileName();
        // A plain suffix would file "x.partial.raw" under "raw" beside the complete raw file. Such
        // names get the key "partial.raw" instead, while "/p/TXT/x.prn" gets "prn".
        files[name.endsWith(".partial.raw") ? "partial.raw" : QFileInfo(line).suffix()] = line;
    }
    return files;
}

// Each test gets a fresh temporary folder. Its "config" subfolder is the configuration folder
// handed to every CLI run, so no run sees another test's settings.
class CliDownload : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString Path(const QString& name) const { return dir.filePath(name); }

    // A project whose settings file holds `settings` and whose format folder holds, for the simulated
    // logger, a format that shows volts on channels 1 to 8.
    QString Project(const QString& name, const QByteArray& settings = {}) {
        // EXPECT is used rather than ASSERT because gtest's ASSERT macros only work in functions
        // returning void. A failed step is recorded but the folder is still returned.
        const QString folder = Path(name);
        EXPECT_TRUE(QDir().mkpath(folder + "/FMT"));
        // The settings file is named after the folder; with the default empty `settings` it exists
        // but is empty.
        EXPECT_TRUE(WriteFileBytes(folder + "/" + name + ".ini", settings));
        // The sample format is stored under the simulated logger's name, so the download finds a
        // format for it in the project's FMT folder.
        EXPECT_TRUE(QFile::copy(SourceDataDir() + "/Samples/default8Ch.sff", folder + "/FMT/TARVIK SIM.sff"));
        return folder;
    }
    ProcessResult Download(const SimProcess& sim, int generation, const QString& project,
                           const QStringList& extra = {}, const QStringList& global = {}) {
        // Order matters: `global` options come before the project and logger options, and `extra`
        // options come after the "download" command.
        return RunCli(global +
                          QStringList{"--project", project, "--generation", QString::number(generation),
                                      "--address", sim.address(), "download"} +
                          extra,
                      Path("config"));
    }
};

// Every PRN reading equals the volts of the simulator's record (the last `count` records of both).
void ExpectReadingsMatchTruth(const QString& prnFile, const QString& truthFile, const QString& rawFile,
                              int channels) {
    const QList<QByteArray> prn = DataLines(ReadFileBytes(prnFile));
    const QList<QByteArray> truth = DataLines(ReadFileBytes(truthFile));
    QStringList raw;
    QString error;
    ASSERT_TRUE(tarvik::platform::ReadTextLines(rawFile, raw, &error)) << error.toStdString();
    // The header is zero-initialised, then filled from the raw file's first line. It supplies the
    // precision flag and the per-channel 5 V scales that turn the truth's raw counts into volts.
    tarvik::link::TLoggerHeader header{};
    tarvik::link::ConvertFirstLineOfRawFileToHeader(raw[0], header);
    const tarvik::link::TDecodedLoggerHeader h = tarvik::link::QKDecodeLoggerHeader(header);
    // At least one truth record is required, so the comparison below never passes vacuously.
    ASSERT_GT(truth.size(), 1);
    ASSERT_EQ(prn.size() - 9, truth.size() - 1);
    for (qsizetype i = 1; i < truth.size(); ++i) {
        const QList<QByteArray> t = truth[i].split(',');
        const QList<QByteArray> p = prn[8 + i].split(',');
        SCOPED_TRACE(truth[i].toStdString());
        // Column 1 of the truth holds an ISO timestamp. The PRN shows it as quoted MM/dd/yy and
        // HH:mm:ss in its first two columns.
        const QDateTime when = QDateTime::fromString(QString::fromLatin1(t[1]), Qt::ISODate);
        ASSERT_GE(p.size(), 2 + channels);
        EXPECT_EQ(p[0], "\"" + when.toString("MM/dd/yy").toLatin1() + "\"");
        EXPECT_EQ(p[1], "\"" + when.toString("HH:mm:ss").toLatin1() + "\"");
        // Truth column 5 + j holds channel j's raw count, and PRN column 1 + j holds its volts,
        // since columns 0 and 1 are date and time.
        for (int j = 1; j <= channels; ++j) {
            const double volts =
                tarvik::sim::DecodedVolts(t[5 + j].toInt(), h.DoublePrecision, h.Analog5VoltScale[size_t(j)]);
            // The tolerance allows a value printed to four decimals. The extra 1e-9 lets an exact
            // half-unit rounding difference pass despite floating-point error.
            EXPECT_NEAR(p[1 + j].trimmed().toDouble(), volts, 0.00005 + 1e-9) << "channel " << j;
        }
    }
}

} // namespace

TEST_F(CliDownload, EveryModelGivesASiteFileAndDataFilesWithTheRecordedValues) {
    struct Case {
        const char* name;
        int generation;
        QStringList args;
        // Expected count of sectors from the start sector to the current one, inclusive, as read
        // from the site file's logger header.
        int sectorsUsed; // 0: not a sectored logger
    };
    // One case per logger model. The two "vd" cases use a small memory so records fill 3 of 5
    // sectors, or wrap round 3 sectors.
    const Case cases[] = {
        {"gen1", 1, {"--model", "gen1", "--records", "200"}, 0},
        {"rb", 2, {"--model", "rb", "--records", "200"}, 1},
        {"vd three sectors",
         2,
         {"--model", "vd", "--sectors", "5", "--memory-size", "2048", "--records", "700"},
         3},
        {"vd wrapped", 2, {"--model", "vd", "--sectors", "3", "--memory-size", "2048", "--wrap"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString truth = Path(QString("%1.truth.csv").arg(c.name));
        // A fixed seed makes the readings repeat. "--save-truth" writes every record with its raw
        // counts for ExpectReadingsMatchTruth.
        SimProcess sim(c.args +
                       QStringList{"--pty", "--channels", "1-3", "--seed", "7", "--save-truth", truth});
        ASSERT_TRUE(sim.started()) << sim.error().toStdString();
        // Spaces in the case name become underscores in the project folder name.
        const QString project = Project(QString(c.name).replace(' ', '_'));
        const ProcessResult r = Download(sim, c.generation, project);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        auto files = FilesByKind(r.out);
        // Because FilesByKind keeps one file per kind, a count of 1 here means the command printed
        // at least one file of that kind.
        for (const char* kind : {"lsf", "raw", "prn", "csv", "pad"})
            EXPECT_EQ(files.count(kind), 1u) << kind;
        // The site file's base name is "Site_001_TARVIK SIM_" followed by a month in letters, a
        // two-digit day and a four-digit year. The expression is static, so it is compiled once
        // for all cases.
        static const QRegularExpression name("^Site_001_TARVIK SIM_[A-Za-z]+_\\d\\d_\\d{4}$");
        EXPECT_TRUE(name.match(QFileInfo(files["lsf"]).completeBaseName()).hasMatch())
            << files["lsf"].toStdString();
        // Every printed file must lie inside the project and share the site file's base name.
        for (const auto& [kind, file] : files) {
            EXPECT_TRUE(file.startsWith(project + "/")) << file.toStdString();
            EXPECT_EQ(QFileInfo(file).completeBaseName(), QFileInfo(files["lsf"]).completeBaseName());
        }
        EXPECT_EQ(QFileInfo(files["prn"]).dir().dirName(), "TXT");
        ExpectReadingsMatchTruth(files["prn"], truth, files["raw"], 3);

        // The site file holds what the loose files hold (a CSV is not kept in it), and the raw header names
        // the last sector read.
        tarvik::data::TSiteDownload site;
        QString error;
        // Reloading the site file checks that it round-trips: its raw and PRN parts must equal the
        // loose files byte for byte, and the format part must not be empty.
        ASSERT_TRUE(site.LoadFile(files["lsf"], &error)) << error.toStdString();
        EXPECT_EQ(site.Files.Raw.Data, ReadFileBytes(files["raw"]));
        EXPECT_EQ(site.Files.Prn.Data, ReadFileBytes(files["prn"]));
        EXPECT_FALSE(site.Files.Fmt.Data.isEmpty());
        // Non-sectored loggers (sectorsUsed 0) are skipped, since their headers carry no sector
        // range to check.
        if (c.sectorsUsed > 0) {
            const auto h = tarvik::link::QKDecodeLoggerHeader(site.Logger.StatusLoggerHeader);
            // Without wrapping, the count is current - start + 1, so start 2 and current 4 gives
            // 3. When current lies below start, the total is added instead: start 2, current 1 and
            // total 3 gives 2.
            const int used = h.CurrentSector >= h.StartSector
                                 ? h.CurrentSector - h.StartSector + 1
                                 : h.CurrentSector + h.TotalSectors - h.StartSector;
            EXPECT_EQ(used, c.sectorsUsed);
        }
    }
}

TEST_F(CliDownload, MultiplexedLoggerReadsBothBanks) {
    // The multiplexed model with 100 records has two banks. More than 40 readings after the nine
    // header lines, and no "Both banks" complaint, show that both were read.
    SimProcess sim({"--model", "gen1-mux", "--pty", "--records", "100", "--seed", "5"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    const ProcessResult r = Download(sim, 1, Project("mux"));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    auto files = FilesByKind(r.out);
    ASSERT_EQ(files.count("prn"), 1u);
    EXPECT_GT(DataLines(ReadFileBytes(files["prn"])).size(), 9 + 40);
    EXPECT_FALSE(r.err.contains("Both banks")) << r.err.toStdString();
}

TEST_F(CliDownload, BackloadAfterMoreRecordingEqualsACompleteDownload) {
    const QString image = Path("logger.img");
    // This settings text turns backloading on for this project, so its second download can
    // continue from the first site file.
    const QString backloading = Project("backload", "[Data Processing]\r\nBackload Datalogger=1\r\n");
    const QStringList model = {"--model",       "vd",   "--sectors",  "5",
                               "--memory-size", "2048", "--channels", "1-3"};
    {
        SimProcess first(model + QStringList{"--pty", "--records", "300", "--save-image", image});
        ASSERT_TRUE(first.started()) << first.error().toStdString();
        const ProcessResult r = Download(first, 2, backloading);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    }
    // More recording carries the logger into its next sector.
    SimProcess sim({"--image", image, "--records", "300", "--pty"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    const ProcessResult backload = Download(sim, 2, backloading);
    ASSERT_EQ(backload.exitCode, 0) << backload.err.toStdString();
    EXPECT_FALSE(backload.err.contains("could not be backloaded")) << backload.err.toStdString();
    // A fresh project without the backload setting gives the complete download used as the
    // reference.
    const ProcessResult complete = Download(sim, 2, Project("complete"));
    ASSERT_EQ(complete.exitCode, 0) << complete.err.toStdString();

    QStringList got, want;
    QString error;
    ASSERT_TRUE(tarvik::platform::ReadTextLines(FilesByKind(backload.out)["raw"], got, &error));
    ASSERT_TRUE(tarvik::platform::ReadTextLines(FilesByKind(complete.out)["raw"], want, &error));
    ASSERT_GT(want.size(), 3);
    // All raw lines after the header must match exactly.
    EXPECT_EQ(got.mid(1), want.mid(1));
    // The header line is compared only outside characters 82 to 87, which may differ between the
    // backloaded and the complete download.
    EXPECT_EQ(got[0].left(82), want[0].left(82));
    EXPECT_EQ(got[0].mid(88, 8), want[0].mid(88, 8));
    // The PRN is compared from byte 200 on, past the part of its header allowed to differ.
    EXPECT_EQ(ReadFileBytes(FilesByKind(backload.out)["prn"]).mid(200),
              ReadFileBytes(FilesByKind(complete.out)["prn"]).mid(200));
}

TEST_F(CliDownload, RestartedLoggerFallsBackToACompleteDownload) {
    const QString project = Project("restart", "[Data Processing]\r\nBackload Datalogger=1\r\n");
    SimProcess sim({"--model", "gen1", "--pty", "--records", "150", "--channels", "1-3"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    ASSERT_EQ(Download(sim, 1, project).exitCode, 0);
    // The restart command takes no project; "--yes" answers its confirmation question.
    ProcessResult r = RunCli({"--generation", "1", "--address", sim.address(), "--yes", "restart"}, Path("config"));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The project still holds the site file from before the restart. The download must notice the
    // restart, say so, and download the whole memory instead.
    r = Download(sim, 1, project);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("The site could not be backloaded.  The datalogger has been restarted."))
        << r.err.toStdString();
    const auto files = FilesByKind(r.out);
    QStringList raw;
    QString error;
    ASSERT_TRUE(tarvik::platform::ReadTextLines(files.at("raw"), raw, &error));
    // Only what was recorded since the restart.
    EXPECT_LT(raw.size(), 10);
}

// A download that is stopped part way, once the logger's memory is being read (the notepad, read before the
// memory, has been read by then): far more memory reads than the notepads and the readings take, or, with
// `selections` > 0, the memory of the sector selected after that many others being read.
struct InterruptedDownload {
    // -1 means the program did not start or did not exit normally.
    int exitCode = -1;
    QString out, err;
};
// Reads the simulator's command trace. With no selections it waits for 40 "command C4" lines.
// Otherwise it waits for more than `selections` "command C9" lines and two C4 lines after the last
// C9; for example, selections 3 needs four C9 lines and then two C4 lines.
bool MemoryUnderWay(const QString& trace, int selections) {
    if (selections == 0)
        return trace.count("command C4") >= 40;
    return trace.count("command C9") > selections &&
           trace.mid(trace.lastIndexOf("command C9")).count("command C4") >= 2;
}
template <typename Interrupt>
InterruptedDownload DownloadUntilMemory(const QStringList& args, const QString& configDir, const SimProcess& sim,
                                        Interrupt interrupt, int selections = 0) {
    // The CLI is started directly rather than through RunCli, so it can be signalled while still
    // running. Its configuration folder is passed through TARVIK_CONFIG_DIR.
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TARVIK_CONFIG_DIR", configDir);
    cli.setProcessEnvironment(env);
    cli.start(BinPath("tarvik-cli"), args);
    InterruptedDownload d;
    if (!cli.waitForStarted())
        return d;
    // Polls every 50 ms and stops early if the program has already exited on its own, for example
    // after losing the logger.
    while (!MemoryUnderWay(sim.standardError(), selections) && cli.state() == QProcess::Running)
        cli.waitForFinished(50);
    // `interrupt` is called even if the program has already finished; the cases without Ctrl-C
    // pass a callback that does nothing.
    interrupt(cli);
    // Allows up to two minutes for a stopped or failing download to wind down.
    cli.waitForFinished(120000);
    d.out += QString::fromLocal8Bit(cli.readAllStandardOutput());
    d.err = QString::fromLocal8Bit(cli.readAllStandardError());
    // A crash or kill reports -1, so it can never match an expected exit code.
    d.exitCode = cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
    return d;
}

TEST_F(CliDownload, InterruptedDownloadsKeepThePreviousSiteFileAndWriteNoNotepad) {
    struct Case {
        const char* name;
        QStringList sim;
        // The cases without Ctrl-C end on their own when the simulator falls silent after 60
        // reads.
        bool interrupt; // Ctrl-C once the memory download is under way
        int exitCode;
        bool partialKept;
        // A non-zero value makes DownloadUntilMemory wait for that many sector selections before
        // interrupting.
        int selections = 0; // see DownloadUntilMemory
    };
    // The Ctrl-C cases slow the line to 19200 or 9600 baud, so the download is still running when
    // the signal arrives.
    const Case cases[] = {
        {"logger stops answering", {"--records", "3000", "--fall-silent-after-reads", "60"}, false, 3, true},
        {"Ctrl-C", {"--records", "3000", "--baud", "19200"}, true, 5, false},
        // Two selections of the notepads' sector come first, then the memory's sectors oldest first: the cancel
        // comes in the second of them, a whole sector in.
        {"Ctrl-C after a whole sector",
         {"--records", "700", "--sectors", "5", "--memory-size", "2048", "--baud", "9600"}, true, 5, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Short time-outs: the lost logger is given up on sooner.
        const QString project = Project(QString(c.name).replace(' ', '_').remove('-'),
                                        "[Gen 2 Direct Communications]\r\nUse Default Timeouts=0\r\n"
                                        "Global COM TimeOut=1\r\nMax XOR Retries=1\r\n");
        {
            SimProcess sim({"--model", "vd", "--pty", "--records", "50"});
            ASSERT_TRUE(sim.started()) << sim.error().toStdString();
            ASSERT_EQ(Download(sim, 2, project).exitCode, 0);
        }
        const QStringList sites = QDir(project + "/SITE").entryList(QDir::Files);
        const QStringList notes = QDir(project + "/NOTE").entryList(QDir::Files);
        ASSERT_EQ(notes.size(), 1);
        const QStringList raws = QDir(project + "/RAW").entryList(QDir::Files);
        // value(0) yields an empty name rather than failing if no site file was written.
        const QByteArray previous = ReadFileBytes(project + "/SITE/" + sites.value(0));
        // "--trace" makes the simulator log each command on its standard error, which
        // MemoryUnderWay watches.
        SimProcess sim(QStringList{"--model", "vd", "--pty", "--trace"} + c.sim);
        ASSERT_TRUE(sim.started()) << sim.error().toStdString();
        const QStringList args = {"--project", project,       "--generation", "2",
                                  "--address", sim.address(), "download"};
        const InterruptedDownload d = DownloadUntilMemory(args, Path("config"), sim, [&](QProcess& cli) {
            if (c.interrupt)
                ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
        }, c.selections);
        EXPECT_EQ(d.exitCode, c.exitCode) << d.err.toStdString();
        if (c.interrupt) {
            EXPECT_TRUE(d.err.contains("the site download failed: cancelled")) << d.err.toStdString();
        }
        // Both the list of site files and the previous file's bytes must be unchanged.
        EXPECT_EQ(QDir(project + "/SITE").entryList(QDir::Files), sites);
        EXPECT_EQ(ReadFileBytes(project + "/SITE/" + sites.value(0)), previous);
        // No notepad of the stopped download: the next one is not pushed on to the letter "A".
        EXPECT_EQ(QDir(project + "/NOTE").entryList(QDir::Files), notes);
        // A stopped download must print no site, PRN or notepad file. Only the "logger stops
        // answering" case keeps a partial raw file.
        const auto files = FilesByKind(d.out);
        EXPECT_EQ(files.count("lsf"), 0u);
        EXPECT_EQ(files.count("prn"), 0u);
        EXPECT_EQ(files.count("pad"), 0u);
        EXPECT_EQ(files.count("partial.raw"), c.partialKept ? 1u : 0u) << d.out.toStdString();
        // The RAW folder may gain only the kept partial file. Sorting and joining give one string,
        // so a failure prints both lists.
        QStringList rawsAfter = raws;
        if (c.partialKept && files.count("partial.raw"))
            rawsAfter << QFileInfo(files.at("partial.raw")).fileName();
        rawsAfter.sort();
        EXPECT_EQ(QDir(project + "/RAW").entryList(QDir::Files).join(' ').toStdString(), rawsAfter.join(' ').toStdString());
    }
}

TEST_F(CliDownload, DownloadNeedsAProject) {
    // No simulator is needed: the missing --project must end the command with usage exit code 2
    // and a hint.
    const ProcessResult r = RunCli({"--address", "/dev/null", "download"}, Path("config"));
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains("give --project DIR")) << r.err.toStdString();
}

TEST_F(CliDownload, RetrieveWritesTheRawFileAndTheProjectFiles) {
    SimProcess sim({"--model", "vd", "--pty", "--records", "120", "--channels", "1-3", "--seed", "9",
                    "--save-truth", Path("truth.csv")});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    const QString project = Project("retrieve");
    const QString out = Path("retrieved.raw");
    // "retrieve" writes the raw data to --out and names the project's PRN after it, in the TXT
    // folder.
    const ProcessResult r = RunCli(
        {"--project", project, "--generation", "2", "--address", sim.address(), "retrieve", "--out", out},
        Path("config"));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const auto files = FilesByKind(r.out);
    EXPECT_EQ(files.at("prn"), project + "/TXT/retrieved.prn");
    // The raw file's path is printed on a line of its own.
    EXPECT_TRUE(r.out.contains(out + "\n"));
    ExpectReadingsMatchTruth(files.at("prn"), Path("truth.csv"), out, 3);
}

// 123 records of three channels leave a last block of 235 bytes, whose reply packet through a relay is exactly
// 256 bytes long; the counts around it, and the same logger on a direct line, must download alike.
TEST_F(CliDownload, EveryLengthOfTheLastBlockDownloadsDirectlyAndThroughARelay) {
    // The relay runs start the simulator with "--packet 0" instead of "--pty" and reach it through
    // an address prefixed "G2P".
    for (const bool relay : {false, true}) {
        for (const int records : {122, 123, 124}) {
            const QString name = QString("%1_%2").arg(relay ? "relay" : "direct").arg(records);
            SCOPED_TRACE(name.toStdString());
            const QString truth = Path(name + ".truth.csv");
            // The fixed start and clock times give every run the same record timestamps, so only
            // the record count and the line differ.
            SimProcess sim((relay ? QStringList{"--packet", "0"} : QStringList{"--pty"}) +
                           QStringList{"--model", "vd", "--channels", "1-3", "--records", QString::number(records),
                                       "--start", "2024-05-01T06:00:00", "--clock", "2024-05-03T06:00:00",
                                       "--save-truth", truth});
            ASSERT_TRUE(sim.started()) << sim.error().toStdString();
            const QString project = Project(name);
            const ProcessResult r =
                RunCli({"--project", project, "--generation", "2", "--address",
                        relay ? "G2P" + sim.address() : sim.address(), "download"},
                       Path("config"));
            ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
            const auto files = FilesByKind(r.out);
            ExpectReadingsMatchTruth(files.at("prn"), truth, files.at("raw"), 3);
        }
    }
}

// The simulator's readings follow a sensor format: the model's shipped one, or one it keeps in its notepads.
TEST_F(CliDownload, SimulatedReadingsArePlausibleForTheirFormat) {
    struct Case {
        const char* name;
        int generation;
        QStringList sim;
        QString channelName; // of channel 1, as the PRN shows it
        double low, high;    // every reading of the first two channels lies within
    };
    // Each case gives the name channel 1 must show and the range that both channels' readings must
    // stay within.
    const Case cases[] = {
        {"vd default: water level in kPa, air temperature",
         2,
         {"--model", "vd", "--channels", "1-2"},
         "Level",
         -30,
         60},
        {"rb default: ground temperatures", 2, {"--model", "rb", "--channels", "1-2"}, "Bead 1", -15, 15},
        {"format kept in the notepads",
         2,
         {"--model", "vd", "--channels", "1-2", "--format", SourceDataDir() + "/Samples/groundTempVD.sff",
          "--store-format"},
         "T 0.5 m",
         -15,
         15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimProcess sim(c.sim + QStringList{"--pty", "--records", "300", "--seed", "4"});
        ASSERT_TRUE(sim.started()) << sim.error().toStdString();
        // The folder is named after the case's index, found by pointer difference. It has no
        // settings file and no FMT folder, so the format comes from the simulated logger itself.
        const QString project = Path(QString("plausible%1").arg(&c - cases));
        ASSERT_TRUE(QDir().mkpath(project));
        const ProcessResult r = Download(sim, c.generation, project);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QList<QByteArray> prn = DataLines(ReadFileBytes(FilesByKind(r.out)["prn"]));
        ASSERT_GT(prn.size(), 9 + 200);
        EXPECT_TRUE(prn[7].contains("\"" + c.channelName.toLatin1())) << prn[7].toStdString();
        for (qsizetype i = 9; i < prn.size(); ++i) {
            const QList<QByteArray> p = prn[i].split(',');
            // Columns 2 and 3 are channels 1 and 2. A value that does not parse as a number fails
            // through `ok`.
            for (int j = 2; j <= 3; ++j) {
                bool ok = false;
                const double v = p[j].trimmed().toDouble(&ok);
                ASSERT_TRUE(ok && v >= c.low && v <= c.high) << prn[i].toStdString();
            }
        }
    }
}

TEST_F(CliDownload, SimulatorRefusesAFormatItCannotRead) {
    // The coefficient "abc" is not a number. The simulator must reject this file, and a missing
    // one, with a non-zero exit code and an error naming it.
    ASSERT_TRUE(WriteFileBytes(Path("broken.sff"),
                               "[Sensor 1]\r\nName=x\r\n[Sensor 1 Curve Fit]\r\nOrder=1\r\nC0=abc\r\n"));
    for (const QString& file : {Path("missing.sff"), Path("broken.sff")}) {
        const ProcessResult r = RunProgram("tarvik-sim", {"--model", "vd", "--pty", "--format", file});
        EXPECT_NE(r.exitCode, 0);
        EXPECT_TRUE(r.err.contains(file)) << r.err.toStdString();
    }
}

// A burst of lost commands outlasts the link's own retries; --yes answers the retry question.
TEST_F(CliDownload, YesRetriesThroughABurstOfFaults) {
    // One-second time-outs and two retries let four silent commands outlast the link's own retries
    // quickly.
    const QByteArray quick =
        "[Gen 2 Direct Communications]\r\nUse Default Timeouts=0\r\nGlobal COM TimeOut=1\r\n"
        "Max XOR Retries=2\r\n";
    struct Case {
        const char* name;
        QStringList global;
        int exitCode;
    };
    const Case cases[] = {{"no retry without a terminal", {}, 3}, {"--yes retries", {"--yes"}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString expected = Path(QString("%1.raw").arg(&c - cases));
        // The simulator falls silent for four commands after 20 reads. "--save-raw" writes the raw
        // file a clean download would give.
        SimProcess sim({"--model", "vd", "--pty", "--records", "300", "--fall-silent-after-reads", "20",
                        "--silent-commands", "4", "--save-raw", expected});
        ASSERT_TRUE(sim.started()) << sim.error().toStdString();
        const ProcessResult r =
            Download(sim, 2, Project(QString("burst%1").arg(&c - cases), quick), {}, c.global);
        // Both cases ask the retry question. Without a terminal or "--yes" the answer is no and
        // the exit code is 3; with "--yes" the download is retried and succeeds.
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        EXPECT_TRUE(
            r.err.contains("The datalogger data could not be downloaded.  Would you like to try again?"))
            << r.err.toStdString();
        if (c.exitCode != 0)
            continue;
        QStringList got, want;
        QString error;
        ASSERT_TRUE(tarvik::platform::ReadTextLines(FilesByKind(r.out)["raw"], got, &error));
        ASSERT_TRUE(tarvik::platform::ReadTextLines(expected, want, &error));
        // After the retry the data lines must match the simulator's own raw file; the header line
        // is not compared.
        EXPECT_EQ(got.mid(1), want.mid(1));
    }
}

// --trace writes the traffic view; "Enable Logging" keeps the diagnostics panels in the configuration
// folder; without a terminal no progress line is drawn.
TEST_F(CliDownload, DiagnosticsForSupport) {
    SimProcess sim({"--model", "gen1", "--pty", "--records", "40"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    const QString project = Project("diag", "[Data Processing]\r\nEnable Logging=1\r\n");
    const QString trace = Path("trace.txt");
    // "--trace" is a global option, so it goes before the project options and the command.
    const ProcessResult r = Download(sim, 1, project, {}, {"--trace", trace});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // A CR in the error output would mean a progress line was redrawn in place.
    EXPECT_FALSE(r.err.contains('\r')) << "a progress line drawn without a terminal";

    QStringList lines;
    QString error;
    ASSERT_TRUE(tarvik::platform::ReadTextLines(trace, lines, &error)) << error.toStdString();
    // The clock read: command C0 and its parity, the reply beneath it.
    ASSERT_GT(lines.filter(QRegularExpression("^>C0 C0 ")).size(), 0)
        << lines.mid(0, 6).join('\n').toStdString();
    EXPECT_GT(lines.filter(QRegularExpression("^<[-0-9A-F ]+$")).size(), 10);

    // With "Enable Logging", each of the four panels is written to config/logs. Its first line
    // opens with "== " and ends with " download".
    for (const char* panel : {"Log", "Errors", "Events", "Traffic"}) {
        SCOPED_TRACE(panel);
        QStringList log;
        ASSERT_TRUE(tarvik::platform::ReadTextLines(
            Path(QString("config/logs/Diagnostics %1.txt").arg(panel)), log, &error))
            << error.toStdString();
        EXPECT_TRUE(log.value(0).startsWith("== ") && log.value(0).endsWith(" download"))
            << log.value(0).toStdString();
    }
}

TEST_F(CliDownload, ChosenSiteFileAndOneSector) {
    SimProcess sim({"--model", "vd", "--pty", "--sectors", "5", "--memory-size", "2048", "--records", "700",
                    "--channels", "1-3"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    const QString project = Project("chosen");
    // A download of sector 2 alone names its site file with "_Sector_2_". Its PRN line count is
    // kept to compare with the whole memory.
    ProcessResult r = Download(sim, 2, project, {"--sector", "2"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    auto files = FilesByKind(r.out);
    EXPECT_TRUE(files["lsf"].contains("_Sector_2_")) << files["lsf"].toStdString();
    const auto oneSector = DataLines(ReadFileBytes(files["prn"])).size();

    const QString mine = Path("mine.lsf");
    // A site file chosen outside the project is used as given, and its PRN is named after it in
    // the project's TXT folder.
    r = Download(sim, 2, project, {"--site-file", mine});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    files = FilesByKind(r.out);
    EXPECT_EQ(files["lsf"], mine);
    EXPECT_EQ(files["prn"], project + "/TXT/mine.prn");
    EXPECT_GT(DataLines(ReadFileBytes(files["prn"])).size(), oneSector);

    // An existing site file is not replaced without an answer.
    const QByteArray before = ReadFileBytes(mine);
    // Choosing the same file again without "--yes" must end with exit 4 and leave the file's bytes
    // as they were.
    r = Download(sim, 2, project, {"--site-file", mine});
    EXPECT_EQ(r.exitCode, 4) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("already exists")) << r.err.toStdString();
    EXPECT_EQ(ReadFileBytes(mine), before);
}

// A newest site file that cannot be read is no reason to stop: the download starts from the first record and
// says why, naming the file.
TEST_F(CliDownload, UnreadablePreviousSiteFileFallsBackToACompleteDownload) {
    const QString project = Project("unreadable", "[Data Processing]\r\nBackload Datalogger=1\r\n");
    ASSERT_TRUE(QDir().mkpath(project + "/SITE"));
    // The name follows the site pattern, so the download takes it as the newest site file. Its raw
    // data is not hexadecimal, so it cannot be loaded.
    const QString broken = project + "/SITE/Site_001_TARVIK SIM_Jan_01_2020.lsf";
    ASSERT_TRUE(WriteFileBytes(broken, "[RAW File]\r\nData=not hexadecimal\r\n"));
    SimProcess sim({"--model", "gen1", "--pty", "--records", "60"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    const ProcessResult r = Download(sim, 1, project);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The download still succeeds from the first record, reports why, names the file, and writes a
    // new site file.
    EXPECT_TRUE(r.err.contains("The site could not be backloaded.")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(broken)) << r.err.toStdString();
    EXPECT_EQ(FilesByKind(r.out).count("lsf"), 1u);
}

TEST_F(CliDownload, SimulatedPulseCounterCountsAPlausibleDay) {
    // One channel with "--strobe-bytes 2" makes the single reading a pulse count, which the PRN
    // shows in its last column.
    SimProcess sim(
        {"--model", "gen1", "--pty", "--records", "200", "--channels", "1", "--strobe-bytes", "2"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    const ProcessResult r = Download(sim, 1, Project("pulses"));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QList<QByteArray> prn = DataLines(ReadFileBytes(FilesByKind(r.out)["prn"]));
    // More than 97 readings guarantee that line size - 1 - 96 is still a data line, at index 10 or
    // later.
    ASSERT_GT(prn.size(), 9 + 97);
    auto count = [&](qsizetype line) { return prn[line].split(',').last().trimmed().toDouble(); };
    for (qsizetype i = 10; i < prn.size(); ++i) {
        const double step = count(i) - count(i - 1);
        ASSERT_TRUE(step >= 0 && step <= 40) << prn[i].toStdString();
    }
    // The count gained over the last 96 steps, which the test takes as a day, must lie between 500
    // and 2000.
    const double day = count(prn.size() - 1) - count(prn.size() - 1 - 96);
    EXPECT_GT(day, 500);
    EXPECT_LT(day, 2000);
}
