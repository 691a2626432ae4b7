// tarvik-cli run --jobs against several simulated loggers: lines run at once on their own links, never more
// than --jobs of them, a silent logger holds up nobody, lines on one port wait their turn, each site's
// scanner-log lines keep the order of a run one line at a time, Ctrl-C cancels every running line, and a
// crowd of loggers (some alike in number and description), downloaded by one program or by two at once,
// loses no file, reading or contact; the queue under it cancels the running exchanges the moment it is
// cancelled, not at its next tick.
#include "support/CliRunner.h"
#include "support/DataFiles.h"
#include "support/PgCluster.h"
#include "support/SimProcess.h"

#include "automation/ConcurrentQueue.h"
#include "automation/HeadlessTarget.h"
#include "reporting/Operator.h"
#include "workflows/WorkflowViews.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>

using namespace tarvik::test;

namespace {

bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 60000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

class CliJobs : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString Path(const QString& name) const { return dir.filePath(name); }
    QString Config() const { return Path("config"); }

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(Config()));
        ASSERT_TRUE(QDir().mkpath(Path("Scanner/logs")));
        ASSERT_TRUE(WriteFileBytes(Config() + "/scanner.ini",
                                   "[Scanner]\r\nFolder=" + Path("Scanner").toUtf8() + "\r\n"));
    }

    QString Project(const QString& name) {
        const QString folder = Path(name);
        EXPECT_TRUE(QDir().mkpath(folder + "/FMT"));
        QByteArray ini;
        for (const char* section : {"Packet Communications", "Gen 2 PacketCommunications"})
            ini += QByteArray("[") + section +
                   "]\r\nUse Default Open Connection Delay=0\r\nOpen Connection Delay=0\r\n";
        EXPECT_TRUE(WriteFileBytes(folder + "/" + name + ".ini", ini));
        QByteArray list = ReadFileBytes(Config() + "/projects.ini");
        list += "[" + name.toUtf8() + "]\r\nName=" + name.toUtf8() + "\r\nPath=" + folder.toUtf8() + "\r\n";
        EXPECT_TRUE(WriteFileBytes(Config() + "/projects.ini", list));
        return folder;
    }

    QString CommandFile(const QString& name, const QStringList& lines) {
        const QString file = Path(name);
        EXPECT_TRUE(WriteFileBytes(file, (lines.join("\r\n") + "\r\n").toUtf8()));
        return file;
    }

    static std::unique_ptr<SimProcess> Vd(const QString& description, const QStringList& more = {}) {
        return std::make_unique<SimProcess>(QStringList{"--model", "vd", "--packet", "0", "--records", "150",
                                                        "--channels", "1-3", "--description", description} +
                                            more);
    }

    // A scan whose scripts are missing, so that every event of it is a line in the scanner log.
    QString ScanLine(const QString& site, const QString& address) const {
        const QString out = Path("out/" + site);
        return QStringList{"SCANSITE", "Net", "night", site, "3", "20261213", address, out + "/site.lsf",
                           out + "/data.csv", out + "/data.prn", out + "/now.prn", "JPG", "640", "480",
                           out + "/chart.jpg", "5", "8", "2", "client.py", "/no/such/script", "start-scan",
                           "current-readings", "scan-complete", "no-connection", "scan-error"}
            .join(' ');
    }

    // The scanner log's lines of each site, without their time.
    std::map<QString, QStringList> LogBySite() const {
        std::map<QString, QStringList> bySite;
        QString text = QString::fromLatin1(ReadFileBytes(Path("Scanner/logs/TarviknightLogFile.txt")));
        for (const QString& line : text.split("\r\n", Qt::SkipEmptyParts)) {
            const QString rest = line.mid(21); // "YYYY-MM-DD hh:mm:ss, "
            bySite[rest.section(',', 0, 0)] << rest;
        }
        return bySite;
    }

    // Where in standard error a job event was reported; -1 when it was not.
    static qsizetype At(const QString& err, const QString& event) { return err.indexOf("tarvik-cli: " + event); }

    // One logger of a crowd: its own count of records tells its files from every other logger's.
    struct Logger {
        std::unique_ptr<SimProcess> sim;
        int number = 0;
        QString description;
        int records = 0;
        bool answers = true;
        QString Line() const {
            return sim->port() ? "DOWNLOAD G2P" + sim->address() + " 115200 GEN2"
                               : "DOWNLOAD " + sim->address() + " 9600";
        }
    };

    // `twins` loggers with one number and description, their clocks days apart so that neither their
    // readings nor their contacts coincide; the rest each their own.
    static Logger Twin(int n) {
        const QString clock = QDateTime::currentDateTime().addDays(-2 * n).toString("yyyy-MM-ddTHH:mm:ss");
        return Alike(n, {"--model", "vd", "--packet", "0", "--clock", clock}, 5, "TWIN");
    }
    static Logger Alike(int n, const QStringList& args, int number, const QString& description) {
        Logger l;
        l.number = number;
        l.description = description;
        l.records = 140 + n;
        l.sim = std::make_unique<SimProcess>(
            args + QStringList{"--records", QString::number(l.records), "--channels", "1-3",
                               "--logger-number", QString::number(number), "--description", description,
                               "--seed", QString::number(n + 1)});
        return l;
    }


    QJsonArray ArchiveJson(const QString& project, const QString& what) {
        const ProcessResult r = RunCli({"--project", project, "archive", what, "--json"}, Config());
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return QJsonDocument::fromJson(r.out.toUtf8()).array();
    }

    void Crowd(const QString& project);

    // Every logger that answered has its own files, every name of alike loggers suffixed, nothing empty; its
    // readings are in the archive once and each of its contacts is kept.
    void ExpectEachLoggerKeptOnce(const QString& project, const std::vector<Logger>& loggers) {
        using Key = std::pair<int, QString>;
        std::map<Key, int> readings, contacts;
        std::multiset<int> records;
        for (const Logger& l : loggers) {
            if (!l.answers)
                continue;
            readings[{l.number, l.description}] += l.records;
            ++contacts[{l.number, l.description}];
            records.insert(l.records);
        }
        const int answered = int(records.size());
        for (const auto& [folder, ext] : std::vector<std::pair<QString, QString>>{{"SITE", "lsf"},
                                                                                  {"TXT", "prn"},
                                                                                  {"RAW", "raw"},
                                                                                  {"CSV", "csv"},
                                                                                  {"NOTE", "pad"},
                                                                                  {"PDF", "pdf"}}) {
            const QFileInfoList files = QDir(project + "/" + folder).entryInfoList(QDir::Files);
            EXPECT_EQ(files.size(), answered) << folder.toStdString();
            for (const QFileInfo& f : files) {
                EXPECT_EQ(f.suffix(), ext) << f.filePath().toStdString();
                EXPECT_GT(f.size(), 0) << f.filePath().toStdString();
            }
        }
        std::multiset<int> prnLines;
        for (const QFileInfo& f : QDir(project + "/TXT").entryInfoList(QDir::Files))
            prnLines.insert(PrnReadingLines(f.filePath()));
        EXPECT_EQ(prnLines, records);
        QStringList twins =
            QDir(project + "/SITE").entryList({"Site_005_TWIN_*.lsf"}, QDir::Files, QDir::Name);
        std::sort(twins.begin(), twins.end(), [](const QString& a, const QString& b) {
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        });
        const auto twinCount = contacts[{5, "TWIN"}];
        ASSERT_EQ(twins.size(), twinCount);
        for (int i = 0; i < twinCount; ++i)
            EXPECT_EQ(twins[i], twins[0].chopped(4) + LetterOf(i) + ".lsf");

        std::map<Key, int> stored;
        for (const auto& v : ArchiveJson(project, "count")) {
            const QJsonObject o = v.toObject();
            const Key key{o["logger"].toInt(), o["description"].toString()};
            if (o["file"].toString() != "PRN")
                continue;
            EXPECT_EQ(o["readings"].toInt(), readings[key]) << key.first << " " << key.second.toStdString()
                                                            << " " << o["channel"].toString().toStdString();
            ++stored[key];
        }
        EXPECT_EQ(stored.size(), readings.size());
        std::map<Key, int> kept;
        for (const auto& v : ArchiveJson(project, "drift")) {
            const QJsonObject o = v.toObject();
            kept[{o["logger"].toInt(), o["description"].toString()}] = int(o["contacts"].toArray().size());
        }
        EXPECT_EQ(kept, contacts);
    }
    static QString LetterOf(int i) { return i == 0 ? QString() : QString(QChar('A' + i - 1)); }
};

TEST_F(CliJobs, LinesRunAtOnceOnTheirOwnLinksAndLinesOnOnePortWaitTheirTurn) {
    auto a = Vd("SITE A", {"--logger-number", "11"});
    auto b = Vd("SITE B", {"--logger-number", "12"});
    auto quiet = Vd("QUIET", {"--silent"});
    SimProcess gen1({"--model", "gen1", "--pty", "--records", "150", "--channels", "1-3"});
    for (SimProcess* sim : {a.get(), b.get(), quiet.get(), &gen1})
        ASSERT_TRUE(sim->started()) << sim->error().toStdString();
    const QString north = Project("North");
    const QString south = Project("South");
    const QString file = CommandFile(
        "nightly.cll", {"PROJECT North",                                  // 1
                        "DOWNLOAD G2P" + quiet->address() + " 115200 GEN2", // 2: never answers
                        "DOWNLOAD G2P" + a->address() + " 115200 GEN2",     // 3
                        "DOWNLOAD " + gen1.address() + " 9600",             // 4
                        "DOWNLOAD " + gen1.address() + " 9600",             // 5: waits for 4
                        "DOWNLOAD G2P" + b->address() + " 115200 GEN2",     // 6
                        "DOWNLOAD xyz 9600",                                // 7: cannot run
                        "PROJECT South",                                    // 8
                        "DOWNLOAD P" + a->address() + " 115200 GEN2"});     // 9: A again, after 3
    const ProcessResult r = RunCli({"run", "--jobs", "4", "--tick-ms", "20", file}, Config(), {}, 240000);
    const std::string why = r.err.toStdString() + "\n" + r.out.toStdString();
    // As one line at a time: a line failed while it ran.
    EXPECT_EQ(r.exitCode, 3) << why;
    for (int n : {3, 4, 5, 6, 9})
        EXPECT_GE(At(r.err, QString("line %1 done").arg(n)), 0) << n << "\n" << why;
    for (int n : {2, 7})
        EXPECT_GE(At(r.err, QString("line %1 failed").arg(n)), 0) << n << "\n" << why;
    EXPECT_TRUE(r.err.contains("The command \"DOWNLOAD xyz 9600\" failed")) << why;

    // The silent logger held up nobody: the others began while it was still being waited for.
    EXPECT_LT(At(r.err, "line 6 started"), At(r.err, "line 2 failed")) << why;
    EXPECT_LT(At(r.err, "line 3 done"), At(r.err, "line 2 failed")) << why;
    // One port, one line at a time, in file order.
    EXPECT_LT(At(r.err, "line 4 done"), At(r.err, "line 5 started")) << why;
    EXPECT_LT(At(r.err, "line 3 done"), At(r.err, "line 9 started")) << why;

    // Each download went into the project the lines before it chose.
    const QStringList northSites = QDir(north + "/SITE").entryList({"*.lsf"});
    EXPECT_EQ(northSites.filter("SITE A").size(), 1) << why;
    EXPECT_EQ(northSites.filter("SITE B").size(), 1) << why;
    EXPECT_GE(northSites.filter("TARVIK SIM").size(), 1) << why;
    const QStringList southSites = QDir(south + "/SITE").entryList({"*.lsf"});
    EXPECT_EQ(southSites, QStringList{northSites.filter("SITE A").first()}) << why;
    EXPECT_TRUE(ReadFileBytes(Config() + "/projects.ini").contains("Name=South\r\nPath=" + south.toUtf8()));
}

// As many lines at once as --jobs allows while enough wait, never more: counted from the lines' own reports of
// starting and ending.
TEST_F(CliJobs, NoMoreLinesRunAtOnceThanJobsAllow) {
    std::vector<std::unique_ptr<SimProcess>> sims;
    for (const char* name : {"ONE", "TWO", "THREE", "FOUR"}) {
        sims.push_back(Vd(name));
        ASSERT_TRUE(sims.back()->started()) << sims.back()->error().toStdString();
    }
    for (const int jobs : {2, 3}) {
        SCOPED_TRACE(jobs);
        const QString project = QString("Jobs%1").arg(jobs);
        Project(project);
        QStringList lines{"PROJECT " + project};
        for (const auto& sim : sims)
            lines << "DOWNLOAD G2P" + sim->address() + " 115200 GEN2";
        const QString file = CommandFile(project + ".cll", lines);
        const ProcessResult r =
            RunCli({"run", "--jobs", QString::number(jobs), "--tick-ms", "20", file}, Config(), {}, 240000);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        int running = 0, most = 0, ended = 0;
        static const QRegularExpression start("^tarvik-cli: line \\d+ started: "),
            end("^tarvik-cli: line \\d+ (done|failed)$");
        for (const QString& line : r.err.split('\n')) {
            if (start.match(line).hasMatch())
                most = std::max(most, ++running);
            else if (end.match(line).hasMatch()) {
                --running;
                ++ended;
            }
        }
        EXPECT_EQ(ended, 4) << r.err.toStdString();
        EXPECT_EQ(most, jobs) << r.err.toStdString();
    }
}

TEST_F(CliJobs, EachSiteLogsInTheOrderOfARunOneLineAtATime) {
    Project("Net");
    auto q1 = Vd("Q1", {"--silent"});
    auto q2 = Vd("Q2", {"--silent"});
    auto good = Vd("GOOD");
    for (SimProcess* sim : {q1.get(), q2.get(), good.get()})
        ASSERT_TRUE(sim->started()) << sim->error().toStdString();
    quint16 closed = 0;
    {
        SimProcess gone({"--model", "vd", "--packet", "0"});
        ASSERT_TRUE(gone.started());
        closed = gone.port();
    }
    const QString file =
        CommandFile("scan.cll", {"PROJECT Net", ScanLine("One", "G2P" + q1->address()),
                                 ScanLine("Two", "G2P" + q2->address()),
                                 ScanLine("Gone", QString("G2P127.0.0.1:%1").arg(closed)),
                                 ScanLine("Good", "G2P" + good->address()),
                                 ScanLine("Again", "G2P" + q1->address())});
    const ProcessResult one = RunCli({"run", "--tick-ms", "20", file}, Config(), {}, 240000);
    const auto sequential = LogBySite();
    ASSERT_TRUE(QFile::remove(Path("Scanner/logs/TarviknightLogFile.txt")));
    ASSERT_TRUE(QDir(Path("out")).removeRecursively());
    const ProcessResult many = RunCli({"run", "--jobs", "5", "--tick-ms", "20", file}, Config(), {}, 240000);
    const auto concurrent = LogBySite();

    EXPECT_EQ(many.exitCode, one.exitCode) << many.err.toStdString();
    EXPECT_EQ(one.exitCode, 3) << one.err.toStdString();
    ASSERT_EQ(sequential.size(), 5u);
    for (const auto& [site, lines] : sequential) {
        EXPECT_GE(lines.size(), 2) << site.toStdString();
        const auto it = concurrent.find(site);
        ASSERT_NE(it, concurrent.end()) << site.toStdString();
        EXPECT_EQ(it->second, lines) << site.toStdString();
    }
    EXPECT_TRUE(QFileInfo(Path("out/Good/site.lsf")).isFile()) << many.out.toStdString();
}

TEST_F(CliJobs, CtrlCCancelsEveryRunningLineAndLeavesEveryFileAsItWas) {
    const QString north = Project("North");
    std::vector<std::unique_ptr<SimProcess>> sims;
    QStringList lines{"PROJECT North"};
    for (const char* name : {"SLOW A", "SLOW B", "SLOW C"}) {
        sims.push_back(Vd(name, {"--delay", "300"}));
        ASSERT_TRUE(sims.back()->started()) << sims.back()->error().toStdString();
        lines << "DOWNLOAD G2P" + sims.back()->address() + " 115200 GEN2";
    }
    const QString file = CommandFile("slow.cll", lines);
    // A file from an earlier download that a cancelled one must not touch.
    ASSERT_TRUE(QDir().mkpath(north + "/SITE"));
    const QString earlier = north + "/SITE/earlier.lsf";
    ASSERT_TRUE(WriteFileBytes(earlier, "[Site]\r\nkept=1\r\n"));

    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TARVIK_CONFIG_DIR", Config());
    cli.setProcessEnvironment(env);
    cli.start(BinPath("tarvik-cli"), {"run", "--jobs", "3", "--tick-ms", "20", file});
    QString err;
    ASSERT_TRUE(WaitFor([&] {
        cli.waitForReadyRead(50);
        err += QString::fromUtf8(cli.readAllStandardError());
        return err.count(" started: ") == 3 || cli.state() == QProcess::NotRunning;
    })) << err.toStdString();
    ASSERT_EQ(err.count(" started: "), 3) << err.toStdString();
    ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
    ASSERT_TRUE(cli.waitForFinished(30000)) << err.toStdString();
    err += QString::fromUtf8(cli.readAllStandardError());
    EXPECT_EQ(cli.exitCode(), 5) << err.toStdString();
    // Each line ends once, as failed; what a cut-short download also says may differ by where it was cut.
    EXPECT_EQ(err.count(QRegularExpression("line \\d+ failed\\n")), 3) << err.toStdString();
    // A line whose download had begun says it was cancelled (one cancelled before its command ran, nothing).
    EXPECT_EQ(err.count("\" failed: the site download was cancelled.\n"), err.count("\" failed: "))
        << err.toStdString();
    EXPECT_FALSE(err.contains(" done")) << err.toStdString();
    EXPECT_EQ(QDir(north + "/SITE").entryList(QDir::Files), QStringList{"earlier.lsf"});
    EXPECT_EQ(ReadFileBytes(earlier), "[Site]\r\nkept=1\r\n");
    for (const char* folder : {"TXT", "RAW", "CSV"})
        EXPECT_TRUE(QDir(north + "/" + folder).entryList(QDir::Files).isEmpty()) << folder;
}

// Thirty loggers at once into `project`: four alike, one silent, three on serial lines, two on noisy lines.
void CliJobs::Crowd(const QString& project) {
    std::vector<Logger> loggers;
    for (int n = 0; n < 4; ++n)
        loggers.push_back(Twin(n));
    loggers.push_back(Alike(4, {"--model", "vd", "--packet", "0", "--silent"}, 44, "QUIET"));
    loggers.back().answers = false;
    for (int n = 5; n < 8; ++n)
        loggers.push_back(Alike(n, {"--model", "gen1", "--pty"}, 10 + n, "PTY " + QString::number(n)));
    // Noisy lines: bytes in front of replies, bits flipped.
    loggers.push_back(Alike(8, {"--model", "vd", "--packet", "0", "--stray-rate", "0.05"}, 18, "STRAY"));
    loggers.push_back(Alike(9, {"--model", "vd", "--packet", "0", "--flip-rate", "0.001"}, 19, "FLIP"));
    for (int n = 10; n < 30; ++n)
        loggers.push_back(Alike(n, {"--model", "vd", "--packet", "0"}, 10 + n, "SITE " + QString::number(n)));
    QStringList lines{"PROJECT Crowd"};
    for (const Logger& l : loggers) {
        ASSERT_TRUE(l.sim->started()) << l.sim->error().toStdString();
        lines << l.Line();
    }
    const ProcessResult r = RunCli(
        {"run", "--jobs", "30", "--tick-ms", "20", CommandFile("crowd.cll", lines)}, Config(), {}, 120000);
    const std::string why = r.err.toStdString();
    EXPECT_EQ(r.exitCode, 3) << why;
    for (size_t i = 0; i < loggers.size(); ++i)
        EXPECT_GE(At(r.err, QString("line %1 %2").arg(i + 2).arg(loggers[i].answers ? "done" : "failed")), 0)
            << i << "\n"
            << why;
    EXPECT_FALSE(r.err.contains("site history")) << why;
    ExpectEachLoggerKeptOnce(project, loggers);
}

TEST_F(CliJobs, ACrowdOfLoggersAtOnceLosesNoFileReadingOrContact) {
    Crowd(Project("Crowd"));
}

// The same crowd into an archive on a server that every line writes through its own connection.
TEST_F(CliJobs, ACrowdOfLoggersAtOnceIntoASharedServerLosesNoReadingOrContact) {
    PgCluster pg;
    ASSERT_TRUE(pg.Ready()) << pg.Error().toStdString();
    ASSERT_TRUE(pg.CreateDatabase("crowd")) << pg.Error().toStdString();
    const QString project = Project("Crowd");
    QByteArray ini = ReadFileBytes(project + "/Crowd.ini");
    ini += "[Archive]\r\nURL=" + pg.Url("crowd").toUtf8() + "\r\n";
    ASSERT_TRUE(WriteFileBytes(project + "/Crowd.ini", ini));
    Crowd(project);
    EXPECT_FALSE(QFileInfo::exists(project + "/ARCHIVE/readings.sqlite"));
}

TEST_F(CliJobs, TwoProgramsDownloadingIntoOneProjectAtOnceKeepEachOthersFiles) {
    const QString project = Project("Shared");
    std::vector<Logger> loggers;
    QStringList first{"PROJECT Shared"}, second{"PROJECT Shared"};
    for (int n = 0; n < 8; ++n) {
        loggers.push_back(Twin(n));
        ASSERT_TRUE(loggers.back().sim->started()) << loggers.back().sim->error().toStdString();
        (n % 2 ? second : first) << loggers.back().Line();
    }
    ProcessResult a, b;
    const QStringList run{"run", "--jobs", "4", "--tick-ms", "20"};
    std::thread other(
        [&] { b = RunCli(run + QStringList{CommandFile("b.cll", second)}, Config(), {}, 120000); });
    a = RunCli(run + QStringList{CommandFile("a.cll", first)}, Config(), {}, 120000);
    other.join();
    for (const ProcessResult* r : {&a, &b}) {
        EXPECT_EQ(r->exitCode, 0) << r->err.toStdString();
        EXPECT_FALSE(r->err.contains("site history")) << r->err.toStdString();
    }
    ExpectEachLoggerKeptOnce(project, loggers);
}

// Cancelled while its first read waits for the logger, a line says it was cancelled, not that the read
// failed.
TEST_F(CliJobs, ALineCancelledWhileItReadsSaysSo) {
    Project("North");
    auto sim = Vd("SLOW", {"--delay", "1000", "--trace"});
    ASSERT_TRUE(sim->started()) << sim->error().toStdString();
    const QString file =
        CommandFile("slow.cll", {"PROJECT North", "DOWNLOAD G2P" + sim->address() + " 115200 GEN2"});
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TARVIK_CONFIG_DIR", Config());
    cli.setProcessEnvironment(env);
    cli.start(BinPath("tarvik-cli"), {"--yes", "run", "--jobs", "2", "--tick-ms", "20", file});
    ASSERT_TRUE(cli.waitForStarted());
    // The header readings are asked for; the answer takes a second.
    ASSERT_TRUE(WaitFor(
        [&] { return sim->standardError().contains("command CD") || cli.state() == QProcess::NotRunning; }));
    ASSERT_EQ(cli.state(), QProcess::Running) << cli.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
    ASSERT_TRUE(cli.waitForFinished(30000));
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    EXPECT_EQ(cli.exitCode(), 5) << err.toStdString();
    EXPECT_TRUE(err.contains("\" failed: the site download was cancelled.\n")) << err.toStdString();
    EXPECT_FALSE(err.contains("failed: the site download failed")) << err.toStdString();
}

// A job of the queue on its own link and copy of the project, as the front ends build one.
class ProjectJob final : public tarvik::automation::TJobSession {
public:
    ProjectJob(const QString& project, std::atomic<int>& alive) : alive_(alive) {
        ++alive_;
        QString error;
        EXPECT_TRUE(target_.OpenProjectFolder(project, &error)) << error.toStdString();
        automation_.AskForFileNames = false;
    }
    ~ProjectJob() override { --alive_; }
    tarvik::automation::TAutomation& Automation() override { return automation_; }
    tarvik::link::TLoggerHWInterface& Link() override { return target_.Link(); }

private:
    std::atomic<int>& alive_;
    tarvik::reporting::TScriptedOperator op_;
    tarvik::workflows::TWorkflowViews views_;
    tarvik::automation::THeadlessTarget target_{op_, views_};
    tarvik::automation::TAutomation automation_{target_};
};

// Cancelling the queue ends the lines in the middle of their exchanges at once, without waiting for the front
// end's next tick; the line waiting for a busy logger and the line not yet handed over never start, and nothing
// is written.
TEST_F(CliJobs, CancellingTheQueueEndsTheRunningExchangesAtOnce) {
    using namespace tarvik;
    const QString north = Project("North");
    qputenv("TARVIK_CONFIG_DIR", Config().toUtf8());
    struct Unset {
        ~Unset() { qunsetenv("TARVIK_CONFIG_DIR"); }
    } unset;
    std::vector<std::unique_ptr<SimProcess>> sims;
    for (const char* name : {"SLOW A", "SLOW B", "SLOW C"}) {
        sims.push_back(Vd(name, {"--delay", "300", "--records", "5000", "--trace"}));
        ASSERT_TRUE(sims.back()->started()) << sims.back()->error().toStdString();
    }
    auto line = [&](size_t sim) { return "DOWNLOAD G2P" + sims[sim]->address() + " 115200 GEN2"; };

    reporting::TScriptedOperator op;
    workflows::TWorkflowViews views;
    automation::THeadlessTarget front(op, views);
    QString error;
    ASSERT_TRUE(front.OpenProjectFolder(north, &error)) << error.toStdString();
    automation::TAutomation a(front);
    a.AskForFileNames = false;
    std::atomic<int> alive{0};
    automation::TConcurrentQueue queue(
        a, 2, [&] { return std::make_unique<ProjectJob>(north, alive); }, {});
    QStringList started, ended;
    queue.OnJobStarted = [&](const automation::TJobLine& job) { started << job.Line; };
    queue.OnJobEnded = [&](const automation::TJobLine& job, bool ok) { ended << job.Line + (ok ? " done" : " failed"); };
    // The third line waits for the first one's logger.
    a.CommandStringList = QStringList{line(0), line(1), line(0)};
    queue.Pump();
    ASSERT_EQ(started, (QStringList{line(0), line(1)}));
    // A line the front end has not handed over yet.
    a.CommandStringList << line(2);
    ASSERT_TRUE(WaitFor([&] {
        return sims[0]->standardError().count("command C4") >= 5 && sims[1]->standardError().count("command C4") >= 5;
    })) << sims[0]->standardError().right(600).toStdString();

    queue.CancelAll();
    const bool endedAtOnce = WaitFor([&] { return alive.load() == 0; }, 10000);
    EXPECT_TRUE(endedAtOnce) << "the exchanges went on until the next tick";
    ASSERT_TRUE(WaitFor([&] {
        queue.Pump();
        return queue.Idle();
    }));
    EXPECT_EQ(started, (QStringList{line(0), line(1)}));
    ended.sort();
    QStringList failed{line(0) + " failed", line(1) + " failed"};
    failed.sort();
    EXPECT_EQ(ended, failed);
    EXPECT_EQ(sims[2]->standardError().count("command "), 0);
    for (const char* folder : {"SITE", "TXT", "RAW", "CSV", "NOTE"})
        EXPECT_TRUE(QDir(north + "/" + folder).entryList(QDir::Files).isEmpty()) << folder;
}

TEST_F(CliJobs, JobsMustBeAWholeNumberInRange) {
    Project("North");
    const QString file = CommandFile("x.cll", {"PROJECT North"});
    for (const char* bad : {"0", "-2", "many", "65"}) {
        const ProcessResult r = RunCli({"run", "--jobs", bad, file}, Config());
        EXPECT_EQ(r.exitCode, 2) << bad << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("--jobs must be a number from 1 to 64")) << r.err.toStdString();
    }
    for (const char* good : {"1", "64"}) {
        const ProcessResult r = RunCli({"run", "--jobs", good, file}, Config());
        EXPECT_EQ(r.exitCode, 0) << good << r.err.toStdString();
    }
}

} // namespace
