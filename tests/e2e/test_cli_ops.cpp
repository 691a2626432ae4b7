// The operator's logger work through tarvik-cli against tarvik-sim: programming each model from a DAT file,
// the clock, restart, strobe preset, status, fill time and live monitoring.
#include "support/CliRunner.h"
#include "support/DataFiles.h"
#include "support/SimProcess.h"

#include "platform/TextFile.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

using namespace tarvik::test;

namespace {

QJsonObject Json(const ProcessResult& r) {
    return QJsonDocument::fromJson(r.out.toUtf8()).object();
}

// Searches the "items" array for the entry whose "key" matches and returns the named field ("text"
// by default). If none matches, it returns "<missing KEY>" so the failure shows which key was
// absent.
QString Item(const QJsonObject& status, const QString& key, const char* field = "text") {
    for (const auto& v : status["items"].toArray())
        if (v.toObject()["key"].toString() == key)
            return v.toObject()[field].toString();
    return "<missing " + key + ">";
}

// Splits on LF, drops a trailing CR from each line and removes empty lines at the end. For
// example, "a\r\nb\r\n\n" gives ["a", "b"].
QList<QByteArray> Lines(const QByteArray& text) {
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray& l : lines)
        if (l.endsWith('\r'))
            l.chop(1);
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

class CliOps : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString Path(const QString& name) const { return dir.filePath(name); }
    // "--yes" is added unless yes is false. Tests that expect exit 5 pass false so that the
    // confirmation question is declined.
    ProcessResult Cli(const SimProcess& sim, int generation, const QStringList& args, bool yes = true) {
        QStringList global{"--generation", QString::number(generation), "--address", sim.address()};
        if (yes)
            global << "--yes";
        return RunCli(global + args, Path("config"));
    }
    // Reads the header without "--yes". If the run fails, the empty object gives 0 after the
    // recorded failure.
    int StopPointer(const SimProcess& sim, int generation) {
        const ProcessResult r = Cli(sim, generation, {"header", "--json"}, false);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return Json(r)["MemStopPointer"].toInt();
    }
};

} // namespace

TEST_F(CliOps, ProgramEachModelFromADatFileRestartsAndReadsTheSameConfigurationBack) {
    struct Case {
        const char* model;
        int generation;
        int channels;
    } cases[] = {{"gen1", 1, 8}, {"gen1-mux", 1, 8}, {"rb", 2, 11}, {"vd", 2, 25}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        SimProcess sim({"--model", c.model, "--pty", "--records", "300", "--live-record-ms", "50"});
        ASSERT_TRUE(sim.started()) << sim.error().toStdString();
        const QString dat = Path(QString(c.model) + ".dat");
        ProcessResult r = Cli(sim, c.generation, {"program", "--save", dat});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        QStringList lines;
        QString error;
        ASSERT_TRUE(tarvik::platform::ReadTextLines(dat, lines, &error));
        // DAT files have 48 lines for generation 1 and 64 for generation 2.
        ASSERT_EQ(lines.size(), c.generation == 1 ? 48 : 64);
        lines[2] = "0", lines[3] = "5", lines[4] = "0"; // every five minutes
        ASSERT_TRUE(tarvik::platform::WriteTextLines(dat, lines, &error));

        r = Cli(sim, c.generation,
                {"program", dat, "--number", "12", "--description", "NEW SITE", "--start", "now"});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        // The run must report the rate that was just edited into the file.
        EXPECT_TRUE(r.out.contains("sample rate 00:05:00")) << r.out.toStdString();

        r = Cli(sim, c.generation, {"program", "--show", "--json"});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QJsonObject shown = Json(r);
        // Both generation-1 models, including "gen1-mux", report their model as "gen1".
        EXPECT_EQ(shown["model"].toString(), c.generation == 1 ? "gen1" : c.model);
        EXPECT_EQ(shown["loggerNumber"].toInt(), 12);
        EXPECT_EQ(shown["description"].toString(), "NEW SITE");
        EXPECT_EQ(shown["sampleRate"].toString(), "00:05:00");

        // The next download records at the new interval.
        for (int i = 0; i < 200 && StopPointer(sim, c.generation) < 600; ++i) {
        }
        // The project folder gets an empty ini file named after the folder, for example
        // p_rb/p_rb.ini, before the download runs in it.
        const QString project = Path(QString("p_") + c.model);
        ASSERT_TRUE(QDir().mkpath(project));
        ASSERT_TRUE(WriteFileBytes(project + "/" + QFileInfo(project).fileName() + ".ini", {}));
        r = Cli(sim, c.generation, {"--project", project, "download"});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        QString prn;
        // The last output line ending in ".prn", ignoring case, is taken as the written data file.
        for (const QString& f : r.out.split('\n', Qt::SkipEmptyParts))
            if (f.endsWith(".prn", Qt::CaseInsensitive))
                prn = f;
        ASSERT_FALSE(prn.isEmpty()) << r.out.toStdString();
        // The first nine lines are dropped, and the rest are taken as data rows.
        const QList<QByteArray> data = Lines(ReadFileBytes(prn)).mid(9);
        ASSERT_GE(data.size(), 3) << ReadFileBytes(prn).toStdString();
        // Joins the first two comma fields with a space, removes the quotes and parses the result
        // as MM/dd/yy HH:mm:ss.
        auto when = [](const QByteArray& line) {
            const QList<QByteArray> f = line.split(',');
            return QDateTime::fromString(QString::fromLatin1(f[0] + " " + f[1]).remove('"'),
                                         "MM/dd/yy HH:mm:ss");
        };
        const QByteArray& last = data.last();
        const QByteArray& before = data[data.size() - 2]; // a multiplexed line holds both banks
        // Five minutes is 300 seconds.
        EXPECT_EQ(when(before).secsTo(when(last)), 300)
            << before.toStdString() << " / " << last.toStdString();
    }
}

TEST_F(CliOps, RefusedProgrammingWritesNothing) {
    SimProcess sim({"--model", "gen1", "--pty", "--records", "300"});
    const int before = StopPointer(sim, 1);
    const QString dat = Path("zero.dat");
    QString error;
    QStringList lines(48, "0");
    lines[0] = "129"; // analogs on, stop when full
    lines[11] = "1";
    ASSERT_TRUE(tarvik::platform::WriteTextLines(dat, lines, &error)); // sample rate 0:00:00
    ProcessResult r = Cli(sim, 1, {"program", dat, "--number", "3", "--description", "X"});
    // An invalid rate is rejected with exit 4 before anything is written.
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_TRUE(r.err.contains("The sample rate is not valid")) << r.err.toStdString();
    lines[2] = "1";
    ASSERT_TRUE(tarvik::platform::WriteTextLines(dat, lines, &error));
    r = Cli(sim, 1, {"program", dat, "--number", "3", "--description", "X"}, /*yes*/ false);
    EXPECT_EQ(r.exitCode, 5) << r.err.toStdString(); // the restart question declined without a terminal
    // Logger number 300 is rejected as a usage error, with exit 2.
    r = Cli(sim, 1, {"program", dat, "--number", "300", "--description", "X"});
    EXPECT_EQ(r.exitCode, 2);
    // An unchanged stop pointer shows that none of the three refused runs wrote anything or
    // restarted the logger.
    EXPECT_EQ(StopPointer(sim, 1), before);
}

TEST_F(CliOps, AReadBackThatDiffersIsAFailure) {
    // "--ignore-config-writes" makes the simulator keep its old configuration, so the read-back
    // cannot match.
    SimProcess sim({"--model", "vd", "--pty", "--records", "50", "--ignore-config-writes"});
    ProcessResult r = Cli(sim, 2, {"program", "--save", Path("vd.dat")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QStringList lines;
    QString error;
    ASSERT_TRUE(tarvik::platform::ReadTextLines(Path("vd.dat"), lines, &error));
    lines[3] = "7"; // every seven minutes
    ASSERT_TRUE(tarvik::platform::WriteTextLines(Path("vd.dat"), lines, &error));
    r = Cli(sim, 2, {"program", Path("vd.dat"), "--number", "1", "--description", "TARVIK SIM"});
    EXPECT_EQ(r.exitCode, 3);
    // The error must say the read-back differs, and it must name SampleRate as the differing
    // field.
    EXPECT_TRUE(r.err.contains("differs from the one written (")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("SampleRate")) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains("programmed"));
}

TEST_F(CliOps, SetClockRestartsAndReadsTheClockBack) {
    SimProcess sim({"--model", "gen1", "--pty", "--records", "300"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    const int recorded = StopPointer(sim, 1);
    // The recording has to be past the 165 that a restart leaves, so the unchanged check after the
    // declined run means something.
    ASSERT_GT(recorded, 165);
    ProcessResult r = Cli(sim, 1, {"set-clock", "2031-05-06T07:08:09"}, false);
    EXPECT_EQ(r.exitCode, 5); // declined: nothing written
    EXPECT_EQ(StopPointer(sim, 1), recorded);

    r = Cli(sim, 1, {"set-clock", "2031-05-06T07:08:09"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("Logger clock: 05/06/31 07:08:")) << r.out.toStdString();
    r = Cli(sim, 1, {"clock", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(Json(r)["DateTime"].toString().startsWith("2031-05-06T07:08:"));
    EXPECT_EQ(StopPointer(sim, 1), 165); // the restart left only the start stamp

    // With the next recording the configuration goes back with a delayed start.
    r = Cli(sim, 1, {"set-clock", "now", "--next", "08:30"});
    // "--next 08:30" makes the configuration go back with a delayed start, which "program --show"
    // then reports.
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    r = Cli(sim, 1, {"program", "--show", "--json"});
    EXPECT_EQ(Json(r)["start"].toString(), "After delay");
    EXPECT_EQ(Json(r)["description"].toString(), "TARVIK SIM");

    // A date in 1975 is rejected as a usage error.
    r = Cli(sim, 1, {"set-clock", "1975-01-01T00:00:00"});
    EXPECT_EQ(r.exitCode, 2);
}

TEST_F(CliOps, RestartClearsTheRecordingAndStrobePresetReadsBack) {
    SimProcess sim({"--model", "gen1", "--pty", "--records", "300", "--strobe-bytes", "4"});
    ASSERT_GT(StopPointer(sim, 1), 165);
    ProcessResult r = Cli(sim, 1, {"restart"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(StopPointer(sim, 1), 165);

    // The seven digits are shown in pairs from the right, "1 23 45 67". The last three groups land
    // in AccumReading[5..7] and the lowest pair in StrobeAccumReading.
    r = Cli(sim, 1, {"preset-strobe", "1234567"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("Strobe count: 1 23 45 67")) << r.out.toStdString();
    r = Cli(sim, 1, {"header", "--json"}, false);
    const QJsonArray accum = Json(r)["AccumReading"].toArray();
    ASSERT_EQ(accum.size(), 8);
    EXPECT_EQ(accum[5].toInt(), 1);
    EXPECT_EQ(accum[6].toInt(), 23);
    EXPECT_EQ(accum[7].toInt(), 45);
    EXPECT_EQ(Json(r)["StrobeAccumReading"].toInt(), 67);
    // Nine digits are more than the four displayed pairs hold, so the value is rejected with exit
    // 2.
    EXPECT_EQ(Cli(sim, 1, {"preset-strobe", "100000000"}).exitCode, 2);

    // Five accumulator values are accepted when each is at most 99. The same set with 100 is
    // rejected.
    r = Cli(sim, 1, {"preset-accum", "5", "0", "99", "12", "7"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "Accumulators: 5 0 99 12 7\n");
    EXPECT_EQ(Cli(sim, 1, {"preset-accum", "5", "0", "100", "12", "7"}).exitCode, 2);
}

TEST_F(CliOps, StatusShowsEveryItemWithItsClass) {
    // The simulator clock is set years back, which the status is expected to flag in the clock
    // page title.
    SimProcess sim({"--model", "vd", "--pty", "--records", "100", "--clock", "2020-01-01T00:00:00"});
    ProcessResult r = Cli(sim, 2, {"status", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject s = Json(r);
    EXPECT_EQ(Item(s, "Site"), "TARVIK SIM Site: 1");
    EXPECT_TRUE(Item(s, "Version").startsWith("Gen. 2 Ver. 4.2.")) << Item(s, "Version").toStdString();
    EXPECT_EQ(Item(s, "MemoryGauge", "class"), "green");
    EXPECT_TRUE(Item(s, "MemoryGauge").endsWith("%"));
    EXPECT_TRUE(Item(s, "TimeDifference").contains("LOGGER to COMPUTER TIME"));
    EXPECT_EQ(s["clockPageTitle"].toString(), "Clock**"); // the logger's clock is years behind
    EXPECT_EQ(Item(s, "LoggerDate"), "01/01/20");

    r = Cli(sim, 2, {"status"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The plain-text status lists items as "Key: value" lines. For this model, MainBattery is
    // shown and AuxBattery is not.
    EXPECT_TRUE(r.out.contains("\nMainBattery: ")) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains("\nAuxBattery: ")); // hidden on the larger models
}

TEST_F(CliOps, FillTimeOfADatFile) {
    QStringList lines(48, "0");
    lines[0] = "129";  // analogs on, stop when full
    lines[2] = "1";    // hourly
    lines[7] = "128";  // double precision
    lines[11] = "255"; // channels 1..8
    QString error;
    ASSERT_TRUE(tarvik::platform::WriteTextLines(Path("a.dat"), lines, &error));
    ProcessResult r = RunCli({"fill-time", Path("a.dat"), "--memory", "64kB", "--json"}, Path("config"));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The expected value is 64184 / 387 ≈ 165.8501 days. That is 165 days plus 20.403 hours, which
    // gives 20 hours, 24.19 minutes and then 11 seconds, matching the length string.
    EXPECT_NEAR(Json(r)["days"].toDouble(), (64856.0 - 672) / 387, 1e-6);
    EXPECT_EQ(Json(r)["length"].toString(), "165 Days 20 Hours 24 Min. 11 Sec.");
    r = RunCli({"fill-time", Path("a.dat"), "--json"}, Path("config"));
    EXPECT_NEAR(Json(r)["days"].toDouble(), (32073.0 - 672) / 387, 1e-6); // 32kB preselected
    // A 4096kB memory size is refused with exit 4.
    EXPECT_EQ(RunCli({"fill-time", Path("a.dat"), "--memory", "4096kB"}, Path("config")).exitCode, 4);
    lines[0] = "161"; // exception mode
    ASSERT_TRUE(tarvik::platform::WriteTextLines(Path("b.dat"), lines, &error));
    r = RunCli({"fill-time", Path("b.dat")}, Path("config"));
    EXPECT_EQ(r.exitCode, 4);
    // The exception-mode file gets exit 4 and a message saying why.
    EXPECT_TRUE(r.err.contains("exception mode"));
    r = RunCli({"fill-time", Path("missing.dat")}, Path("config"));
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_TRUE(r.err.contains("missing.dat"));
}

TEST_F(CliOps, MonitoringAMultiplexedLoggerFillsBothBanks) {
    // "gen1-mux" fills 16 columns, so every row must have a value in every column.
    SimProcess sim({"--model", "gen1-mux", "--pty", "--records", "20"});
    ProcessResult r =
        Cli(sim, 1, {"monitor", "--count", "2", "--interval", "0.2", "--csv", "--file", Path("mon.prn")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QStringList out = r.out.split('\n', Qt::SkipEmptyParts);
    // Two samples give three output lines: the column header and one row for each sample.
    ASSERT_EQ(out.size(), 3) << r.out.toStdString();
    EXPECT_EQ(out[0].split(',').size(), 17) << out[0].toStdString(); // time and 16 channels
    for (int i = 1; i <= 2; ++i) {
        const QStringList v = out[i].split(',');
        ASSERT_EQ(v.size(), 17);
        for (int ch = 1; ch <= 16; ++ch)
            EXPECT_NE(v[ch], "DISABLED") << ch;
    }
    const QList<QByteArray> mon = Lines(ReadFileBytes(Path("mon.prn")));
    ASSERT_GE(mon.size(), 11);
    // The fifth line of the saved file must carry the last recording.
    EXPECT_TRUE(mon[4].startsWith("\"LAST RECORDING:\",")) << mon[4].toStdString();
    EXPECT_FALSE(mon.last().contains("???"));
}

TEST_F(CliOps, MonitoringSurvivesASilentCycleAndTheWatchdogEndsASilentLogger) {
    {
        // The logger goes quiet after two updates but answers again after three silent commands.
        // Monitoring has to ride this out and still produce a header and three rows, with a
        // warning on stderr.
        SimProcess sim({"--model", "gen1", "--pty", "--records", "20", "--fall-silent-after-updates", "2",
                        "--silent-commands", "3"});
        const ProcessResult r = Cli(sim, 1, {"monitor", "--count", "3", "--interval", "0.2"});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("obtain current sensor readings")) << r.err.toStdString();
        EXPECT_EQ(r.out.split('\n', Qt::SkipEmptyParts).size(), 4) << r.out.toStdString();
    }
    {
        // Without a count or a recovery, only the watchdog can end the run, and it does so with
        // exit 3.
        SimProcess sim({"--model", "gen1", "--pty", "--records", "20", "--fall-silent-after-updates", "2"});
        const ProcessResult r = Cli(sim, 1, {"monitor", "--interval", "0.2"});
        EXPECT_EQ(r.exitCode, 3) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("stopped answering")) << r.err.toStdString();
    }
}

TEST_F(CliOps, CtrlCEndsMonitoringCleanly) {
    SimProcess sim({"--model", "rb", "--pty", "--records", "20"});
    // QProcess is used directly because a signal has to be sent while the CLI is still running.
    // The config directory is passed through TARVIK_CONFIG_DIR.
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TARVIK_CONFIG_DIR", Path("config"));
    cli.setProcessEnvironment(env);
    cli.start(BinPath("tarvik-cli"),
              {"--generation", "2", "--address", sim.address(), "monitor", "--interval", "0.2", "--csv"});
    ASSERT_TRUE(cli.waitForStarted());
    QString out;
    // Output is gathered until three lines have arrived or the process exits, waiting up to a
    // second for each read.
    while (out.count('\n') < 3 && cli.state() == QProcess::Running) {
        cli.waitForReadyRead(1000);
        out += QString::fromLocal8Bit(cli.readAllStandardOutput());
    }
    ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
    ASSERT_TRUE(cli.waitForFinished(60000));
    out += QString::fromLocal8Bit(cli.readAllStandardOutput());
    EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 3);
    // The "rb" model reports 11 channels, so each line has 12 comma-separated fields, including
    // the rows read after the signal.
    EXPECT_EQ(lines[0].split(',').size(), 12); // time and the 11 channels
    for (const QString& l : lines.mid(1))
        EXPECT_EQ(l.split(',').size(), 12) << l.toStdString();
}
