// The site history against tarvik-sim and the real tarvik-cli: downloads (full and backloaded) and scans
// fill it once per reading, each gap gets the cause the visits around it show, the health reads the memory
// as the status does, readings without a number export as the download wrote them, clock settings show as
// jumps, an import killed part way leaves the archive as it was, and a broken archive never costs a download and is
// never written.
#include "support/CliRunner.h"
#include "support/DataFiles.h"
#include "support/PrnFixture.h"
#include "support/SimProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <map>
#include <sys/types.h>

using namespace tarvik::test;

namespace {

// Each test gets its own temporary folder with a config directory. Its projects are passed by path
// with --project, not listed in projects.ini.
class CliArchive : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString Path(const QString& name) const { return dir.filePath(name); }
    QString Config() const { return Path("config"); }

    // A project folder with its ini file holding `settings` verbatim, and the sample format copied
    // as FMT/TARVIK SIM.sff.
    QString Project(const QString& name, const QByteArray& settings = {}) {
        const QString folder = Path(name);
        EXPECT_TRUE(QDir().mkpath(folder + "/FMT"));
        EXPECT_TRUE(WriteFileBytes(folder + "/" + name + ".ini", settings));
        EXPECT_TRUE(QFile::copy(SourceDataDir() + "/Samples/default8Ch.sff", folder + "/FMT/TARVIK SIM.sff"));
        return folder;
    }
    ProcessResult Cli(const QString& project, const QStringList& args) {
        // Each call may take up to 180 s.
        return RunCli(QStringList{"--project", project} + args, Config(), {}, 180000);
    }
    ProcessResult Download(const SimProcess& sim, int generation, const QString& project) {
        // Downloads the simulator's logger at the given generation into the project.
        return Cli(project, {"--generation", QString::number(generation), "--address", sim.address(), "download"});
    }
    QJsonArray Json(const QString& project, const QStringList& args) {
        // Appends --json to the archive subcommand and parses the output as an array, after
        // checking the exit code.
        const ProcessResult r = Cli(project, QStringList{"archive"} + args + QStringList{"--json"});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return QJsonDocument::fromJson(r.out.toUtf8()).array();
    }
    // Readings per primary channel heading.
    std::map<QString, qint64> Counts(const QString& project) {
        // Only the PRN entries count, keyed by channel heading. The reading count arrives as a
        // JSON number and is turned into an integer.
        std::map<QString, qint64> out;
        for (const auto& v : Json(project, {"count"})) {
            const QJsonObject o = v.toObject();
            if (o["file"].toString() == "PRN")
                out[o["channel"].toString()] = qint64(o["readings"].toDouble());
        }
        return out;
    }
    static QString Printed(const QString& out, const QString& suffix) {
        // The first output line ending in the suffix, e.g. the path of the .prn the download
        // wrote; empty when there is none.
        for (const QString& line : out.split('\n'))
            if (line.endsWith(suffix))
                return line;
        return {};
    }
    // The time of a PRN's first or last dated line as the archive writes it (no offset: taken as UTC).
    static QString ReadingTime(const QString& file, bool last) {
        // Reads a PRN's lines after the first nine, taking only those whose first cell starts with
        // a quote. With `last` false it stops at the first such line; otherwise it keeps the last.
        QList<QByteArray> lines = ReadFileBytes(file).split('\n');
        QString found;
        for (qsizetype i = 9; i < lines.size(); ++i) {
            const QList<QByteArray> cells = lines[i].split(',');
            if (cells.size() < 2 || !cells[0].startsWith('"'))
                continue;
            // Joins the quoted date and time cells without their quotes, e.g. "01/10/26" and
            // "00:00:00" become "01/10/2600:00:00". A two-digit year parses into the 1900s, so
            // 1926-01-10 plus 100 years gives 2026-01-10T00:00:00.
            const QString text = QString::fromLatin1(cells[0] + cells[1]).remove('"');
            found =
                QDateTime::fromString(text, "MM/dd/yyHH:mm:ss").addYears(100).toString("yyyy-MM-ddTHH:mm:ss");
            if (!last)
                break;
        }
        return found;
    }
    // Contacts are kept to the second of the computer's clock: visits a second apart keep their order.
    static void NextSecond() {
        // Busy-waits in 10 ms steps until the epoch second changes.
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        while (QDateTime::currentSecsSinceEpoch() == now)
            QThread::msleep(10);
    }
    static QString LocalClock(int hoursAhead) {
        // The computer's local time shifted by whole hours, in the form the simulator's --clock
        // takes.
        return QDateTime::currentDateTime().addSecs(hoursAhead * 3600).toString("yyyy-MM-ddTHH:mm:ss");
    }
};

TEST_F(CliArchive, FullAndBackloadedDownloadsOfOneLoggerGiveEachReadingOnce) {
    const QString image = Path("logger.img");
    // Backloading is turned on for this project only; the "Complete" project below has empty
    // settings.
    const QString project = Project("Overlap", "[Data Processing]\r\nBackload Datalogger=1\r\n");
    const QStringList model = {"--model", "vd", "--sectors", "5", "--memory-size", "2048", "--channels", "1-3"};
    {
        // First visit: 300 records, with the logger's memory saved to an image so the next
        // simulator starts from the same state.
        SimProcess first(model + QStringList{"--pty", "--records", "300", "--save-image", image});
        ASSERT_TRUE(first.started()) << first.error().toStdString();
        const ProcessResult r = Download(first, 2, project);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const int lines = PrnReadingLines(Printed(r.out, ".prn"));
        ASSERT_GT(lines, 250);
        // Each of the three channels holds as many readings as the first PRN has reading lines.
        for (const auto& [channel, n] : Counts(project))
            EXPECT_EQ(n, lines) << channel.toStdString();
    }
    // A second simulator built from the saved image, downloaded into the same project with
    // backloading on.
    SimProcess sim({"--image", image, "--records", "300", "--pty"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    const ProcessResult backload = Download(sim, 2, project);
    ASSERT_EQ(backload.exitCode, 0) << backload.err.toStdString();
    // A complete download of the same memory on top: nothing new, nothing different.
    const QString complete = Project("Complete");
    const ProcessResult full = Download(sim, 2, complete);
    ASSERT_EQ(full.exitCode, 0) << full.err.toStdString();
    // The complete download's PRN imported on top adds no new reading and no conflict, so the
    // backload already held every one.
    const ProcessResult again = Cli(project, {"archive", "import", Printed(full.out, ".prn")});
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_TRUE(again.out.contains(": 0 new, ")) << again.out.toStdString();
    EXPECT_TRUE(again.out.contains(" 0 conflicts")) << again.out.toStdString();

    const int lines = PrnReadingLines(Printed(full.out, ".prn"));
    const auto counts = Counts(project);
    ASSERT_EQ(counts.size(), 3u);
    for (const auto& [channel, n] : counts)
        EXPECT_EQ(n, lines) << channel.toStdString();
    const QJsonArray health = Json(project, {"health"});
    ASSERT_EQ(health.size(), 1);
    EXPECT_EQ(health[0].toObject()["conflicts"].toDouble(), 0);
    // Exported across the three downloads, the readings are those of the complete download's CSV.
    const ProcessResult exported = Cli(project, {"archive", "export", "--out", Path("all.csv")});
    ASSERT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    EXPECT_EQ(ReadFileBytes(Path("all.csv")), ReadFileBytes(Printed(full.out, ".csv")));
}

TEST_F(CliArchive, AWrappedMemoryShowsTheUnreadPeriodAsLost) {
    const QString project = Project("Wrap");
    {
        // First visit: a gen1 logger with 100 records from 10 January.
        SimProcess before({"--model", "gen1", "--pty", "--channels", "1-3", "--records", "100", "--start",
                           "2026-01-10T00:00:00"});
        ASSERT_TRUE(before.started()) << before.error().toStdString();
        const ProcessResult r = Download(before, 1, project);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    }
    // Weeks later the memory has gone round: the readings after the first download were overwritten.
    NextSecond();
    // The second visit starts on 1 March with a wrapped memory.
    SimProcess after({"--model", "gen1", "--pty", "--channels", "1-3", "--start", "2026-03-01T00:00:00", "--wrap"});
    ASSERT_TRUE(after.started()) << after.error().toStdString();
    const ProcessResult r = Download(after, 1, project);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

    int lost = 0;
    for (const auto& v : Json(project, {"gaps"})) {
        const QJsonObject g = v.toObject();
        if (g["cause"].toString() != "lost")
            continue;
        ++lost;
        // The one lost gap is longer than 40 days (3,456,000 s), covers all three channels and
        // starts on 11 January.
        EXPECT_GT(g["seconds"].toDouble(), 40 * 86400.0);
        EXPECT_EQ(g["channels"].toArray().size(), 3);
        EXPECT_TRUE(g["from"].toString().contains("-01-11T")) << g["from"].toString().toStdString();
    }
    EXPECT_EQ(lost, 1);
}

// Visits to one logger, each its memory as the simulator makes it, downloaded whole: the gaps between the
// downloads get the cause the visits show.
TEST_F(CliArchive, GapCausesFromSimulatedVisits) {
    const QStringList january = {"--records", "100", "--start", "2026-01-10T00:00:00"};
    const QStringList february = {"--records", "50", "--start", "2026-02-15T00:00:00"};
    // A memory that both wraps and stops when full, from 10 January.
    const QStringList fills = {"--stop-on-full", "--wrap", "--start", "2026-01-10T00:00:00"};
    struct Case {
        const char* name;
        std::vector<QStringList> visits;
        QStringList causes;
    } cases[] = {
        {"wrap", {january, {"--start", "2026-03-01T00:00:00", "--wrap"}}, {"lost", "not collected yet"}},
        {"restart", {january, february}, {"restart", "not collected yet"}},
        {"clock set forward",
         {january, february + QStringList{"--clock", LocalClock(3)}},
         {"clock set forward", "not collected yet"}},
        {"clock set back",
         {january, february + QStringList{"--clock", LocalClock(-3)}},
         {"clock set back", "not collected yet"}},
        {"stop on full, then restarted", {fills, february}, {"stopped on full memory", "not collected yet"}},
        {"stop on full, not restarted", {fills}, {"stopped on full memory"}},
        {"power interruption",
         {january + QStringList{"--power-cuts", "2"}},
         {"power interruption", "power interruption", "not collected yet"}},
    };
    // Every visit is a gen1 logger on a pseudo-terminal with channels 1 to 3 and 8192 bytes of
    // memory; each visit adds its own arguments.
    const QStringList logger = {"--model", "gen1", "--pty", "--channels", "1-3", "--memory-size", "8192"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Case names become folder names, e.g. "stop on full, then restarted" becomes
        // stop_on_full_then_restarted.
        const QString project = Project(QString(c.name).replace(' ', '_').remove(','));
        QStringList prns;
        for (const QStringList& visit : c.visits) {
            // One contact per computer second keeps the visits in their order.
            NextSecond();
            SimProcess sim(logger + visit);
            ASSERT_TRUE(sim.started()) << sim.error().toStdString();
            const ProcessResult r = Download(sim, 1, project);
            ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
            prns << Printed(r.out, ".prn");
        }
        QStringList causes;
        const QJsonArray gaps = Json(project, {"gaps"});
        for (const auto& g : gaps)
            causes << g.toObject()["cause"].toString();
        // All gaps' causes, in the archive's order, must equal the case's list.
        EXPECT_EQ(causes, c.causes) << QJsonDocument(gaps).toJson().toStdString();
        // Only for cases with two visits and at least one gap: the first gap's bounds are compared
        // with the two PRNs. startsWith lets the archive's times carry an offset that
        // ReadingTime's do not.
        if (prns.size() == 2 && !gaps.isEmpty()) {
            // The gap runs from the first visit's newest reading to the second's oldest.
            const QJsonObject g = gaps[0].toObject();
            EXPECT_TRUE(g["from"].toString().startsWith(ReadingTime(prns[0], true)))
                << g["from"].toString().toStdString();
            EXPECT_TRUE(g["to"].toString().startsWith(ReadingTime(prns[1], false)))
                << g["to"].toString().toStdString();
            EXPECT_EQ(g["channels"].toArray().size(), 3);
        }
    }
}

// The memory in the site history is the memory the status view shows: a wrapped memory is full, at
// 100 %, never "full" some time ahead; a logger that stopped on a full memory is warned about.
TEST_F(CliArchive, HealthTellsTheMemoryAsTheStatusDoes) {
    struct Case {
        const char* name;
        int generation;
        QStringList sim;
        bool full;
    } cases[] = {
        {"part full, stops when full", 2, {"--model", "vd", "--stop-on-full", "--records", "2000"}, false},
        {"wrapped", 1, {"--model", "gen1", "--wrap", "--memory-size", "8192"}, true},
        {"stopped on a full memory",
         1,
         {"--model", "gen1", "--stop-on-full", "--wrap", "--memory-size", "8192"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString project = Project(QString(c.name).replace(' ', '_').remove(','));
        // Every case runs on a pseudo-terminal with channels 1 to 3.
        SimProcess sim(c.sim + QStringList{"--pty", "--channels", "1-3"});
        ASSERT_TRUE(sim.started()) << sim.error().toStdString();
        const QStringList link = {"--generation", QString::number(c.generation), "--address", sim.address()};
        // The status view's items are keyed by their "key" field for the comparisons below.
        const ProcessResult st = Cli(project, link + QStringList{"status", "--json"});
        ASSERT_EQ(st.exitCode, 0) << st.err.toStdString();
        const QJsonObject status = QJsonDocument::fromJson(st.out.toUtf8()).object();
        std::map<QString, QJsonObject> items;
        for (const auto& i : status["items"].toArray())
            items[i.toObject()["key"].toString()] = i.toObject();
        // Status and download are separate contacts one second apart.
        NextSecond();
        const ProcessResult d = Download(sim, c.generation, project);
        ASSERT_EQ(d.exitCode, 0) << d.err.toStdString();

        const QJsonArray health = Json(project, {"health"});
        ASSERT_EQ(health.size(), 1);
        const QJsonObject h = health[0].toObject();
        // The defaults differ (-1 and -2), so a value missing from both sides fails instead of
        // matching.
        EXPECT_EQ(h["memory_used_percent"].toInt(-1), items["MemoryGauge"]["gauge"].toInt(-2));
        EXPECT_EQ(h["memory_is_full"].toBool(), c.full);
        EXPECT_EQ(items["MemoryFull"]["text"].toString(), c.full ? "YES" : "NO");
        // Health says the logger stops when full exactly when the status shows wrap-around as
        // "Disabled".
        EXPECT_EQ(h["stops_when_full"].toBool(), items["WrapAround"]["text"].toString() == "Disabled");
        const QString warnings = h["warnings"].toVariant().toStringList().join('\n');
        const QDateTime full = QDateTime::fromString(h["memory_full"].toString(), Qt::ISODate);
        // memory_full must parse in every case, full or not.
        ASSERT_TRUE(full.isValid()) << QJsonDocument(h).toJson().toStdString();
        if (!c.full) {
            // The date the status view gives, in the logger's (here the computer's) time.
            const QDateTime fill = QDateTime::fromString(status["fillDate"].toString(), Qt::ISODate);
            // A part-full memory: the health's fill date is within 60 s of the status view's
            // fillDate, and no warning mentions "full".
            EXPECT_LE(std::llabs(full.secsTo(fill)), 60) << status["fillDate"].toString().toStdString();
            EXPECT_FALSE(warnings.contains("full")) << warnings.toStdString();
            continue;
        }
        // A full memory was full by the last contact, not at some later time.
        EXPECT_LE(full, QDateTime::fromString(h["last_contact"].toString(), Qt::ISODate));
        if (h["stops_when_full"].toBool()) {
            // Stopped when full: the status says "Logger is full" and the warning names the newest
            // reading. There is no overwrite date, since nothing is overwritten.
            EXPECT_EQ(items["FillTime"]["text"].toString(), "Logger is full");
            EXPECT_TRUE(warnings.contains("nothing has been recorded since " + h["last_reading"].toString()))
                << warnings.toStdString();
            EXPECT_FALSE(h.contains("overwrites_unread"));
        } else {
            // One memory cycle after the newest downloaded reading.
            const QDateTime last = QDateTime::fromString(h["last_reading"].toString(), Qt::ISODate);
            // Cycle days are turned into whole seconds, e.g. 12.5 days into 1,080,000 s. The cycle
            // must be more than a day, and the overwrite date is the newest reading plus one
            // cycle.
            const qint64 cycle = qint64(std::llround(h["memory_cycle_days"].toDouble() * 86400));
            EXPECT_GT(cycle, 86400);
            EXPECT_EQ(QDateTime::fromString(h["overwrites_unread"].toString(), Qt::ISODate),
                      last.addSecs(cycle));
        }
    }
}

// Readings a sensor gave no number for (an open thermistor, a channel not for graphing) are kept with their
// code: exported, they are the download's own files.
TEST_F(CliArchive, ExportWithReadingsWithoutANumberIsTheDownloadsCsvAndPrn) {
    const QString project = Project("Open");
    QByteArray format = ReadFileBytes(SourceDataDir() + "/Samples/default8Ch.sff");
    // Channel 2 a thermistor whose voltage is always beyond its excitation (open); channel 3 not graphed.
    const auto set = [&](const QByteArray& section, const QByteArray& key, const QByteArray& value) {
        // Finds "\nkey=" after the section's header and replaces everything up to the next line
        // feed with key=value and a carriage return, so the file keeps its CRLF endings. For
        // example, "\nExcitation=2.5\r\n" becomes "\nExcitation=0.01\r\n".
        const qsizetype at = format.indexOf("\n" + key + "=", format.indexOf("[" + section + "]"));
        ASSERT_GT(at, 0) << section.toStdString() << " " << key.toStdString();
        format.replace(at + 1, format.indexOf('\n', at + 1) - at - 1, key + "=" + value.trimmed() + "\r");
    };
    set("Sensor 2", "Logarithmic", "1");
    set("Sensor 2", "Resistance", "10000");
    set("Sensor 2", "Excitation", "0.01");
    set("Sensor 3", "Name", "NotGraph 3");
    // The edited format replaces the one Project copied in.
    ASSERT_TRUE(WriteFileBytes(project + "/FMT/TARVIK SIM.sff", format));
    SimProcess sim({"--model", "gen1", "--pty", "--channels", "1-3", "--records", "40"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    const ProcessResult d = Download(sim, 1, project);
    ASSERT_EQ(d.exitCode, 0) << d.err.toStdString();
    const QByteArray prn = ReadFileBytes(Printed(d.out, ".prn"));
    // The download's PRN must hold both codes, so the export below has them to carry through.
    ASSERT_TRUE(prn.contains("NAN")) << prn.left(2000).toStdString();
    ASSERT_TRUE(prn.contains("NFG")) << prn.left(2000).toStdString();

    // Exported as CSV and as PRN, each file equals the download's own file byte for byte.
    for (const QString& kind : {QString("csv"), QString("prn")}) {
        const QString out = Path("export." + kind);
        const ProcessResult e =
            Cli(project, kind == "prn" ? QStringList{"archive", "export", "--prn", "--out", out}
                                       : QStringList{"archive", "export", "--out", out});
        ASSERT_EQ(e.exitCode, 0) << e.err.toStdString();
        EXPECT_EQ(ReadFileBytes(out), ReadFileBytes(Printed(d.out, "." + kind))) << kind.toStdString();
    }
    // All 40 readings are counted on every channel, those without a number included.
    for (const auto& [channel, n] : Counts(project))
        EXPECT_EQ(n, 40) << channel.toStdString();
}

// The README's "archive export --tidy > all.csv": every logger of the project in one file.
TEST_F(CliArchive, TidyExportOfEveryLoggerHasALoggerColumn) {
    const QString project = Project("Two");
    int lines = 0;
    // Two loggers, numbers 4 and 5, each with 20 records on two channels, downloaded into one
    // project.
    for (const char* number : {"4", "5"}) {
        SimProcess sim(
            {"--model", "gen1", "--pty", "--channels", "1-2", "--records", "20", "--logger-number", number});
        ASSERT_TRUE(sim.started()) << sim.error().toStdString();
        const ProcessResult d = Download(sim, 1, project);
        ASSERT_EQ(d.exitCode, 0) << d.err.toStdString();
        lines += PrnReadingLines(Printed(d.out, ".prn"));
    }
    const ProcessResult one = Cli(project, {"archive", "export"});
    // With two loggers and no choice made, a plain export exits with 4 and names both ways out.
    EXPECT_EQ(one.exitCode, 4);
    EXPECT_TRUE(one.err.contains("choose one with --logger N, or export them all with --tidy"))
        << one.err.toStdString();

    const ProcessResult tidy = Cli(project, {"archive", "export", "--tidy"});
    ASSERT_EQ(tidy.exitCode, 0) << tidy.err.toStdString();
    const QStringList rows = tidy.out.split('\n', Qt::SkipEmptyParts);
    // One header row plus one row per reading line of both downloads.
    ASSERT_EQ(rows.size(), lines + 1);
    EXPECT_TRUE(rows[0].startsWith("logger,description,time,")) << rows[0].toStdString();
    QSet<QString> loggers;
    for (qsizetype i = 1; i < rows.size(); ++i) {
        // Every row has as many cells as the header.
        EXPECT_EQ(rows[i].count(','), rows[0].count(',')) << rows[i].toStdString();
        // Logger number, a description without commas, an ISO time ending in Z or an offset, then
        // cells each empty or a signed decimal.
        EXPECT_TRUE(QRegularExpression(
                        R"(^\d+,[^,]*,\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)(,(-?\d+\.\d+)?)+$)")
                        .match(rows[i])
                        .hasMatch())
            << rows[i].toStdString();
        loggers << rows[i].section(',', 0, 0);
    }
    EXPECT_EQ(loggers, (QSet<QString>{"4", "5"}));
}

TEST_F(CliArchive, ALoggerClockSetForwardThenBackShowsBothJumps) {
    const QString project = Project("Clock");
    SimProcess sim({"--model", "vd", "--pty", "--channels", "1-3", "--records", "20"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    // --yes confirms each set-clock without a question.
    const QStringList link = {"--generation", "2", "--address", sim.address(), "--yes"};
    // A first contact before the clock is touched.
    ASSERT_EQ(Cli(project, link + QStringList{"status"}).exitCode, 0);
    // Contacts are kept to the second of the computer's clock: one contact a second tells their order.
    const auto nextSecond = [] {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        while (QDateTime::currentSecsSinceEpoch() == now)
            QThread::msleep(10);
    };
    nextSecond();
    // Two hours ahead: 7200 seconds.
    const QString ahead = QDateTime::currentDateTime().addSecs(7200).toString("yyyy-MM-ddTHH:mm:ss");
    ProcessResult r = Cli(project, link + QStringList{"set-clock", ahead});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    nextSecond();
    r = Cli(project, link + QStringList{"set-clock", "now"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

    // One logger. Each contact gives its clock error, and the contacts after a clock setting also
    // give a jump.
    const QJsonArray drift = Json(project, {"drift"});
    ASSERT_EQ(drift.size(), 1);
    const QJsonObject logger = drift[0].toObject();
    QList<double> jumps, errors;
    for (const auto& p : logger["contacts"].toArray()) {
        errors << p.toObject()["clock_error_seconds"].toDouble();
        if (p.toObject().contains("jump_seconds"))
            jumps << p.toObject()["jump_seconds"].toDouble();
    }
    // At least three contacts: before, after setting ahead, after setting back to now. The first
    // and last have an error within 60 s of zero.
    ASSERT_GE(errors.size(), 3);
    EXPECT_NEAR(errors.first(), 0, 60);
    EXPECT_NEAR(errors.last(), 0, 60);
    ASSERT_EQ(jumps.size(), 2) << QJsonDocument(logger).toJson().toStdString();
    EXPECT_NEAR(jumps[0], 7200, 60); // the clock is set a few seconds after the time was chosen
    EXPECT_NEAR(jumps[1], -7200, 60);
    const QString flags = logger["flags"].toVariant().toStringList().join('\n');
    EXPECT_TRUE(flags.contains("jumped forward")) << flags.toStdString();
    EXPECT_TRUE(flags.contains("jumped backwards")) << flags.toStdString();
}

TEST_F(CliArchive, AnImportKilledPartWayLeavesThePreviousArchive) {
    const QString project = Project("Kill");
    PrnFixture prn;
    // 25 channels. The small file holds readings 0 to 99 and the big file 50 to 40049; they
    // overlap on 50 to 99, so the big import in full makes 40050 readings per channel.
    prn.channels = 25;
    const QDateTime start(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
    ASSERT_TRUE(WriteFileBytes(Path("small.prn"), prn.Text(start, 0, 99)));
    ASSERT_TRUE(WriteFileBytes(Path("big.prn"), prn.Text(start, 50, 40049)));
    ProcessResult r = Cli(project, {"archive", "import", Path("small.prn")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const auto before = Counts(project);
    const QString archive = project + "/ARCHIVE/readings.sqlite";
    // The journal's size before the big import; it may be absent, in which case QFileInfo reports
    // 0.
    const qint64 walBefore = QFileInfo(archive + "-wal").size();

    // Started as a separate process so it can be killed part way.
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TARVIK_CONFIG_DIR", Config());
    cli.setProcessEnvironment(env);
    cli.start(BinPath("tarvik-cli"), {"--project", project, "archive", "import", Path("big.prn")});
    ASSERT_TRUE(cli.waitForStarted());
    // Killed once the import's transaction is spilling pages into the journal, long before its end.
    QDeadlineTimer deadline(120000);
    // Waits until the journal has grown 1 MiB (1,048,576 bytes) past its earlier size, the process
    // has ended, or 120 s have passed.
    while (cli.state() == QProcess::Running && QFileInfo(archive + "-wal").size() < walBefore + (1 << 20) &&
           !deadline.hasExpired())
        QThread::msleep(5);
    // The process must still be running when it is killed; otherwise the test proves nothing.
    ASSERT_EQ(cli.state(), QProcess::Running) << "the import ended before it could be killed";
    ::kill(static_cast<pid_t>(cli.processId()), SIGKILL);
    ASSERT_TRUE(cli.waitForFinished(30000));
    EXPECT_EQ(cli.exitStatus(), QProcess::CrashExit);

    // The counts are those of the small import alone. A second full import then reaches 40050 per
    // channel.
    EXPECT_EQ(Counts(project), before);
    r = Cli(project, {"archive", "import", Path("big.prn")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    for (const auto& [channel, n] : Counts(project))
        EXPECT_EQ(n, 40050) << channel.toStdString();
}

TEST_F(CliArchive, ACommandFileScanFillsTheArchiveWithItsSite) {
    // The scan reads the scanner's settings and the project list from this config directory.
    ASSERT_TRUE(QDir().mkpath(Config()));
    ASSERT_TRUE(QDir().mkpath(Path("Scanner/logs")));
    ASSERT_TRUE(WriteFileBytes(Config() + "/scanner.ini", "[Scanner]\r\nFolder=" + Path("Scanner").toUtf8() + "\r\n"));
    QByteArray ini;
    for (const char* section : {"Packet Communications", "Gen 2 PacketCommunications"})
        ini += QByteArray("[") + section + "]\r\nUse Default Open Connection Delay=0\r\nOpen Connection Delay=0\r\n";
    const QString project = Project("Net", ini);
    // The command file names the project "Net", so it must be listed in projects.ini.
    ASSERT_TRUE(WriteFileBytes(Config() + "/projects.ini", "[Net]\r\nName=Net\r\nPath=" + project.toUtf8() + "\r\n"));
    SimProcess sim({"--model", "vd", "--packet", "0", "--records", "150", "--channels", "1-3"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    const QString out = Path("out");
    const QString scan = QStringList{"SCANSITE", "Net", "nightly", "NORTHWELL", "3", "20261213",
                                     "G2P" + sim.address(), out + "/site.lsf", out + "/data.csv", out + "/data.prn",
                                     out + "/now.prn", "JPG", "320", "200", out + "/chart.jpg", "7", "8", "2",
                                     "client.py", "/bin/true", "start", "readings", "complete", "none", "error"}
                             .join(' ');
    ASSERT_TRUE(WriteFileBytes(Path("scan.cll"), ("PROJECT Net\r\n" + scan + "\r\n").toUtf8()));
    // Runs the command file with a 20 ms tick; it may take up to 180 s.
    const ProcessResult r = RunCli({"run", "--tick-ms", "20", Path("scan.cll")}, Config(), {}, 180000);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

    // Each channel holds as many readings as the scan's data.prn has reading lines. Health shows
    // the scan's site, a download, the memory and a main battery reading.
    const int lines = PrnReadingLines(out + "/data.prn");
    for (const auto& [channel, n] : Counts(project))
        EXPECT_EQ(n, lines) << channel.toStdString();
    const QJsonArray health = Json(project, {"health"});
    ASSERT_EQ(health.size(), 1);
    const QJsonObject h = health[0].toObject();
    EXPECT_EQ(h["site"].toString(), "NORTHWELL");
    EXPECT_TRUE(h.contains("last_download"));
    EXPECT_TRUE(h.contains("memory_used_percent"));
    EXPECT_GT(h["main_battery"].toDouble(), 0);
}

TEST_F(CliArchive, ABrokenArchiveNeverCostsADownloadAndIsLeftAsItWas) {
    const QString project = Project("Broken");
    ASSERT_TRUE(QDir().mkpath(project + "/ARCHIVE"));
    const QString archive = project + "/ARCHIVE/readings.sqlite";
    // 200 copies of a 22-byte line: 4400 bytes that are not a database.
    const QByteArray garbage = QByteArray("not a database at all\n").repeated(200);
    ASSERT_TRUE(WriteFileBytes(archive, garbage));
    SimProcess sim({"--model", "vd", "--pty", "--channels", "1-3", "--records", "50"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    const ProcessResult r = Download(sim, 2, project);
    // The download still exits 0 and writes its PRN and LSF. It reports that the archive could not
    // take the readings, and the file keeps its bytes.
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_FALSE(Printed(r.out, ".prn").isEmpty()) << r.out.toStdString();
    EXPECT_FALSE(Printed(r.out, ".lsf").isEmpty()) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains("could not be added to the site history: " + archive)) << r.err.toStdString();
    EXPECT_EQ(ReadFileBytes(archive), garbage);

    // Count and import both exit with 4 and name the file; the file still keeps its bytes
    // afterwards.
    for (const QStringList& args : {QStringList{"count"}, QStringList{"import", Printed(r.out, ".prn")}}) {
        const ProcessResult a = Cli(project, QStringList{"archive"} + args);
        EXPECT_EQ(a.exitCode, 4) << a.out.toStdString();
        EXPECT_TRUE(a.err.contains(archive + ": is not a readings archive")) << a.err.toStdString();
    }
    EXPECT_EQ(ReadFileBytes(archive), garbage);
}

// A page of the archive overwritten with random bytes (a failing disk, a bad copy): the check finds it, and
// nothing writes into the damaged file, whatever writes: an import, a download's readings or its contact.
TEST_F(CliArchive, ADamagedPageIsFoundByTheCheckAndNothingIsWrittenIntoIt) {
    const QString project = Project("Damaged");
    PrnFixture prn;
    prn.channels = 8;
    const QDateTime start(QDate(2021, 3, 1), QTime(0, 0), Qt::UTC);
    // 10000 readings on eight channels go into the archive. 100 more are kept for the import that
    // the damage must refuse.
    ASSERT_TRUE(WriteFileBytes(Path("year.prn"), prn.Text(start, 0, 9999)));
    ASSERT_TRUE(WriteFileBytes(Path("later.prn"), prn.Text(start, 10000, 10099)));
    ProcessResult r = Cli(project, {"archive", "import", Path("year.prn")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    r = Cli(project, {"archive", "check"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QString archive = project + "/ARCHIVE/readings.sqlite";
    EXPECT_EQ(r.out.trimmed(), archive + ": ok");

    // The last connection's close folded the journal into the file; a page in its middle is overwritten.
    ASSERT_FALSE(QFileInfo::exists(archive + "-wal") && QFileInfo(archive + "-wal").size() > 0);
    QByteArray bytes = ReadFileBytes(archive);
    // More than 64 pages of 4096 bytes.
    ASSERT_GT(bytes.size(), 64 * 4096);
    // The page nearest the middle, at a 4096-byte boundary: e.g. 1,000,000 bytes gives 122 × 4096
    // = 499,712.
    const qsizetype page = (bytes.size() / 2 / 4096) * 4096;
    for (qsizetype i = 0; i < 4096; ++i)
        bytes[page + i] = char((i * 7919 + 13) % 251);
    ASSERT_TRUE(WriteFileBytes(archive, bytes));

    r = Cli(project, {"archive", "check"});
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_TRUE(r.err.contains(archive + ": damaged")) << r.err.toStdString();

    // The import is refused with exit 4. The download still exits 0 with its PRN but reports the
    // damage, and the file keeps the damaged bytes.
    r = Cli(project, {"archive", "import", Path("later.prn")});
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_TRUE(r.err.contains(archive + ": the archive is damaged, nothing was written to it")) << r.err.toStdString();
    SimProcess sim({"--model", "vd", "--pty", "--channels", "1-3", "--records", "20"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    r = Download(sim, 2, project);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_FALSE(Printed(r.out, ".prn").isEmpty()) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains("the archive is damaged")) << r.err.toStdString();
    EXPECT_EQ(ReadFileBytes(archive), bytes);
}

TEST_F(CliArchive, ProcessingARawFileAddsItsReadingsAndTidyExportReadsPlainly) {
    const QString project = Project("Raw");
    SimProcess sim({"--model", "vd", "--pty", "--channels", "1-3", "--records", "40"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    // Downloaded into a separate project, Field, only to get a .raw file.
    const ProcessResult d = Download(sim, 2, Project("Field"));
    ASSERT_EQ(d.exitCode, 0) << d.err.toStdString();
    const QString raw = Printed(d.out, ".raw");
    ASSERT_FALSE(raw.isEmpty()) << d.out.toStdString();
    // Processing the raw file in the Raw project writes to its own output folder and adds the
    // readings to Raw's archive, as many per channel as its PRN has lines.
    const ProcessResult p = Cli(project, {"process", raw, "--out", Path("processed")});
    ASSERT_EQ(p.exitCode, 0) << p.err.toStdString();
    const int lines = PrnReadingLines(Printed(p.out, ".prn"));
    for (const auto& [channel, n] : Counts(project))
        EXPECT_EQ(n, lines) << channel.toStdString();

    const ProcessResult tidy = Cli(project, {"archive", "export", "--tidy"});
    ASSERT_EQ(tidy.exitCode, 0) << tidy.err.toStdString();
    const QStringList rows = tidy.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), lines + 1);
    // With one logger the tidy header starts with time and has no logger column. Every later
    // heading contains " [".
    EXPECT_TRUE(rows[0].startsWith("time,")) << rows[0].toStdString();
    EXPECT_EQ(rows[0].count(" ["), rows[0].count(',')) << rows[0].toStdString();
    EXPECT_EQ(rows[1].count(','), rows[0].count(',')) << rows[1].toStdString();
    // An ISO time ending in Z or an offset, then cells each empty or a signed decimal.
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)(,(-?\d+\.\d+)?)+$)")
                    .match(rows[1])
                    .hasMatch())
        << rows[1].toStdString();
}

} // namespace
