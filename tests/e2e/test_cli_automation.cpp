// tarvik-cli run, scan and the single-instance channel against tarvik-sim: command files that download
// simulated loggers into their projects, unattended scans over the packet relay with a recording scanner
// script and the scanner log, and a second start that hands its command file to the first.
#include "support/CliRunner.h"
#include "support/DataFiles.h"
#include "support/SimProcess.h"
#include "support/SmtpServer.h"

#include "MemoryGenerator.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

using namespace tarvik::test;

namespace {

// Polls a condition until it holds or a generous time-out passes.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 60000) {
    // The condition is checked before the deadline on every pass, so a condition that already
    // holds returns true at once. Once the time is up, one more false check returns false. Between
    // checks the thread sleeps 50 ms.
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

// Splits on CRLF and drops only the one empty element left by the final terminator, so
// "a\r\nb\r\n" gives two lines and empty input gives an empty list. Blank lines in between are
// kept, which the now.prn check relies on.
QStringList Lines(const QByteArray& text) {
    QStringList lines = QString::fromLatin1(text).split("\r\n");
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Each test gets a fresh temporary folder that holds the config folder, the scanner folder and its
// logs, so runs never see each other's projects or logs.
class CliAutomation : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString Path(const QString& name) const { return dir.filePath(name); }
    QString Config() const { return Path("config"); }

    void SetUp() override {
        // An ASSERT in SetUp stops the test before its body runs, so no test runs without the
        // folders and scanner.ini.
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(Config()));
        ASSERT_TRUE(QDir().mkpath(Path("Scanner/logs")));
        // The scanner folder is the temporary one, and ScannerLog reads from Scanner/logs below
        // it. The unreachable-logger test overwrites this file to add a [Mail] section.
        ASSERT_TRUE(WriteFileBytes(Config() + "/scanner.ini",
                                   "[Scanner]\r\nFolder=" + Path("Scanner").toUtf8() + "\r\n"));
    }

    // A listed project whose packet connections open and close at once, with a format for the simulator.
    QString Project(const QString& name) {
        // Each call appends a section to projects.ini, so projects are listed in the order the
        // test creates them. The site names checked in the first test carry "TARVIK SIM", the name
        // given to the copied format.
        const QString folder = Path(name);
        EXPECT_TRUE(QDir().mkpath(folder + "/FMT"));
        QByteArray ini;
        // The same zero delays go into both packet sections, so the connection setting is the same
        // whichever section is read.
        for (const char* section : {"Packet Communications", "Gen 2 PacketCommunications"})
            ini += QByteArray("[") + section +
                   "]\r\nUse Default Open Connection Delay=0\r\nOpen Connection Delay=0\r\n";
        EXPECT_TRUE(WriteFileBytes(folder + "/" + name + ".ini", ini));
        EXPECT_TRUE(QFile::copy(SourceDataDir() + "/Samples/default8Ch.sff", folder + "/FMT/TARVIK SIM.sff"));
        QByteArray list = ReadFileBytes(Config() + "/projects.ini");
        list += "[" + name.toUtf8() + "]\r\nName=" + name.toUtf8() + "\r\nPath=" + folder.toUtf8() + "\r\n";
        EXPECT_TRUE(WriteFileBytes(Config() + "/projects.ini", list));
        return folder;
    }

    QString CommandFile(const QString& name, const QStringList& lines) {
        const QString file = Path(name);
        // Lines are joined and terminated with CRLF, and an empty string becomes a blank line,
        // which the first test uses to check that blank lines are skipped.
        EXPECT_TRUE(WriteFileBytes(file, (lines.join("\r\n") + "\r\n").toUtf8()));
        return file;
    }

    // A scanner script that keeps the arguments of every call, one file per call.
    QString RecordingScript() {
        const QString calls = Path("calls");
        EXPECT_TRUE(QDir().mkpath(calls));
        const QString script = Path("record.sh");
        EXPECT_TRUE(WriteFileBytes(script, ("#!/bin/sh\nf=$(mktemp '" + calls +
                                            "/part.XXXXXX')\n"
                                            "printf '%s\\n' \"$@\" > \"$f\" && mv \"$f\" \"" +
                                            calls + "/call.${f##*.}\"\n")
                                               .toUtf8()));
        // Only the owner gets read, write and execute, which is all the test's own process needs.
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return script;
    }
    // The argument lists the script received, in no particular order.
    QList<QStringList> Calls() const {
        QList<QStringList> out;
        const QDir calls(Path("calls"));
        for (const QString& f : calls.entryList({"call.??????"}, QDir::Files)) {
            QString text = QString::fromUtf8(ReadFileBytes(calls.filePath(f)));
            // Only the one trailing newline from printf is removed. For example,
            // "Net&&x\nnight$(id)\nstart-scan\n" yields three arguments.
            if (text.endsWith('\n'))
                text.chop(1);
            out << text.split('\n');
        }
        return out;
    }
    // The third arguments of the script starts tarvik-cli reported, in the order it started them.
    static QStringList Started(const QString& err, const QString& script) {
        QStringList events;
        for (const QString& line : err.split('\n'))
            if (line.startsWith("tarvik-cli: started " + script + " "))
                events << line.section(' ', -1);
        return events;
    }

    QString ScanLine(const QString& site, const QString& address, const QString& script, const QString& out,
                     const QString& channels = "8") const {
        // The 25 fields are joined by single spaces, so no field may hold a space. The network and
        // scanner names carry shell characters, and the tests check that they reach the script
        // unchanged. The script is field 19 and the five event names follow it.
        return QStringList{"SCANSITE",
                           "Net&&x",
                           "night$(id)",
                           site,
                           "3",
                           "20261213",
                           address,
                           out + "/site.lsf",
                           out + "/data.csv",
                           out + "/data.prn",
                           out + "/now.prn",
                           "JPG",
                           "640",
                           "480",
                           out + "/chart.jpg",
                           "5",
                           channels,
                           "2",
                           "client.py",
                           script,
                           "start-scan",
                           "current-readings",
                           "scan-complete",
                           "no-connection",
                           "scan-error"}
            .join(' ');
    }
    QStringList ScannerLog() const {
        // The log file name joins "Tarvik", the scanner name "night$(id)" from ScanLine and
        // "LogFile.txt". A log file with no lines gives an empty list.
        return Lines(ReadFileBytes(Path("Scanner/logs/Tarvik") + "night$(id)LogFile.txt"));
    }
};

TEST_F(CliAutomation, CommandFileDownloadsTwoLoggersIntoTheirProjectsAndSkipsBrokenLines) {
    // One simulator answers over the packet relay and the other over a pseudo-terminal, so both
    // connection kinds are downloaded in one run.
    SimProcess vd({"--model", "vd", "--packet", "0", "--records", "150", "--channels", "1-3"});
    ASSERT_TRUE(vd.started()) << vd.error().toStdString();
    SimProcess gen1({"--model", "gen1", "--pty", "--records", "150", "--channels", "1-3"});
    ASSERT_TRUE(gen1.started()) << gen1.error().toStdString();
    const QString north = Project("North");
    const QString south = Project("South");
    // Valid North lines come first, then four broken lines and a blank line, then South in lower
    // case. Both downloads must still happen, so a broken line does not end the run and case does
    // not matter.
    const QString file =
        CommandFile("nightly.cll", {"PROJECT North", "SET P" + vd.address() + " 9600", "GEN 2",
                                    "DOWNLOAD P" + vd.address() + " 115200 GEN2", "FETCH everything",
                                    "PROJECT Nowhere", "DOWNLOAD xyz 9600", "GEN two", "", "project South",
                                    "download " + gen1.address() + " 9600"});
    const ProcessResult r = RunCli({"run", "--tick-ms", "20", file}, Config(), {}, 180000);
    // The run still reports 4 even though both downloads succeed, because the broken lines are
    // reported.
    EXPECT_EQ(r.exitCode, 4) << r.err.toStdString();
    for (const char* bad : {"FETCH everything", "PROJECT Nowhere", "DOWNLOAD xyz", "GEN two"})
        EXPECT_TRUE(r.err.contains(QString("The command \"") + bad)) << bad << "\n" << r.err.toStdString();
    for (const QString& project : {north, south}) {
        const QStringList sites = QDir(project + "/SITE").entryList({"*.lsf"});
        // Exactly one site file and one PRN per project shows that each download landed only in
        // the project selected before it.
        EXPECT_EQ(sites.size(), 1) << project.toStdString() << "\n" << r.out.toStdString();
        EXPECT_EQ(QDir(project + "/TXT").entryList({"*.prn"}).size(), 1) << project.toStdString();
    }
    // The second-generation logger went to North, the first-generation one to South.
    EXPECT_TRUE(r.out.contains(north + "/SITE/Site_001_TARVIK SIM_")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(south + "/SITE/Site_001_TARVIK SIM_")) << r.out.toStdString();
    // The South entry is still in projects.ini after the run, with its path unchanged.
    EXPECT_TRUE(ReadFileBytes(Config() + "/projects.ini").contains("Name=South\r\nPath=" + south.toUtf8()));
}

TEST_F(CliAutomation, ScanWritesEveryNamedFileTheChartImageIncludedAndTellsTheScript) {
    SimProcess sim({"--model", "vd", "--packet", "0", "--records", "150", "--channels", "1-3"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    Project("Net");
    const QString script = RecordingScript();
    const QString out = Path("out");
    // The site name holds shell and separator characters, so the written files show whether it was
    // passed through safely.
    const QString site = "A&B;rm";
    const QString file =
        CommandFile("scan.cll", {"PROJECT Net", ScanLine(site, "G2P" + sim.address(), script, out)});
    const ProcessResult r = RunCli({"run", "--tick-ms", "20", file}, Config(), {}, 180000);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

    for (const char* name : {"site.lsf", "data.csv", "data.prn", "now.prn", "chart.jpg"})
        EXPECT_TRUE(r.out.contains(out + "/" + name)) << name << "\n" << r.out.toStdString();
    QProcess identify;
    // The ImageMagick identify tool prints the image format and size. These must match the JPG,
    // 640 and 480 fields of the scan line.
    identify.start("identify", {"-format", "%m %wx%h", out + "/chart.jpg"});
    ASSERT_TRUE(identify.waitForFinished(60000));
    EXPECT_EQ(identify.readAllStandardOutput().toStdString(), "JPEG 640x480");
    const QStringList now = Lines(ReadFileBytes(out + "/now.prn"));
    // The file is ten lines long: nine blank lines, then one line of readings.
    ASSERT_EQ(now.size(), 10);
    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE(now[i].isEmpty());
    static const QRegularExpression readings(
        R"(^"\d\d/\d\d/\d\d","\d\d:\d\d:\d\d"(,[ \-0-9.]{10}){3}(,.{10}){5}$)");
    EXPECT_TRUE(readings.match(now[9]).hasMatch()) << now[9].toStdString();
    EXPECT_TRUE(ReadFileBytes(out + "/data.prn").startsWith("\"DATALOGGER #:\""));
    EXPECT_GT(Lines(ReadFileBytes(out + "/data.prn")).size(), 100);

    const QStringList order{"start-scan", "current-readings", "scan-complete"};
    // The standard-error reports give the order in which the script was started. The calls can
    // finish in any order, so the files are checked only by content.
    EXPECT_EQ(Started(r.err, script), order) << r.err.toStdString();
    // The script runs as separate processes, so the test waits for all three call files.
    ASSERT_TRUE(WaitFor([&] { return Calls().size() == 3; })) << Calls().size();
    for (const QString& event : order)
        EXPECT_TRUE(Calls().contains(QStringList{"Net&&x", "night$(id)", event})) << event.toStdString();

    // A scan that went well leaves nothing in the scanner log.
    EXPECT_TRUE(ScannerLog().isEmpty()) << ScannerLog().join('\n').toStdString();

    // The next scan backloads from the site file the first one wrote.
    const ProcessResult again = RunCli({"run", "--tick-ms", "20", file}, Config(), {}, 180000);
    // The same command file runs again, so its output paths already exist from the first run.
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_TRUE(ScannerLog().isEmpty()) << ScannerLog().join('\n').toStdString();
}

TEST_F(CliAutomation, AScanThatCannotReachItsLoggerTellsTheScriptTheLogAndTheMaintainer) {
    SmtpServer smtp;
    ASSERT_TRUE(smtp.Ready());
    ASSERT_TRUE(WriteFileBytes(Config() + "/scanner.ini",
                               "[Scanner]\r\nFolder=" + Path("Scanner").toUtf8() +
                                   "\r\n[Mail]\r\nServer=" + smtp.Url().toUtf8() +
                                   "\r\nSender=scanner@example.org\r\nRecipient=maintainer@example.org\r\n"));
    Project("Net");
    // A modem whose serial device is not there.
    ASSERT_TRUE(WriteFileBytes(Config() + "/modems.ini",
                               "[Field Modem]\r\nDevice=" + Path("no-modem").toUtf8() + "\r\nInit=ATZ\r\n"));
    const QString script = RecordingScript();
    // The silent simulator is used by two scan lines: Quiet, which has a working script, and
    // Short, whose line is cut off.
    SimProcess silent({"--model", "vd", "--packet", "0", "--silent"});
    ASSERT_TRUE(silent.started()) << silent.error().toStdString();
    quint16 closed = 0;
    {
        SimProcess gone({"--model", "vd", "--packet", "0"});
        ASSERT_TRUE(gone.started());
        closed = gone.port();
    }
    const QString file = CommandFile(
        "scan.cll",
        {"PROJECT Net", ScanLine("Quiet", "G2P" + silent.address(), script, Path("quiet")),
         ScanLine("Gone", QString("G2P127.0.0.1:%1").arg(closed), "/no/such/script", Path("gone")),
         ScanLine("Dial", "5551234", "/no/such/script", Path("dial")) + " \"Field Modem\"",
         ScanLine("Short", "G2P" + silent.address(), script, Path("short")).section(' ', 0, 20)});
    const ProcessResult r = RunCli({"run", "--tick-ms", "20", file}, Config(), {}, 180000);
    EXPECT_EQ(r.exitCode, 3) << r.err.toStdString();
    const QStringList quiet = Started(r.err, script);
    // At least two events are required, and anything may come between the first and the last. The
    // failed scan must not report completion or create its output folder.
    ASSERT_GE(quiet.size(), 2) << r.err.toStdString();
    EXPECT_EQ(quiet.first(), "start-scan");
    EXPECT_EQ(quiet.last(), "scan-error");
    EXPECT_FALSE(quiet.contains("scan-complete"));
    EXPECT_FALSE(QDir(Path("quiet")).exists());

    const QStringList log = ScannerLog();
    auto logged = [&](const QString& text) {
        // A fixed 21-character prefix is skipped before each line is compared. Exact matches are
        // counted, so a message logged twice fails an EQ check.
        return std::count_if(log.begin(), log.end(), [&](const QString& l) { return l.mid(21) == text; });
    };
    EXPECT_EQ(logged("Net:Quiet, There was an error trying read the data logger header."), 1)
        << log.join('\n').toStdString();
    EXPECT_EQ(logged("Net:Gone, Could not connect to the site."), 1) << log.join('\n').toStdString();
    // This check is GE rather than EQ, so the missing-script message for Gone may be logged more
    // than once.
    EXPECT_GE(
        logged("Net:Gone, The scanner script /no/such/script does not exist; it was not told no-connection."),
        1)
        << log.join('\n').toStdString();
    EXPECT_EQ(
        logged("Net:Dial, The com port could not be opened for use by the modem.  This can happen if more "
               "than one copy of Tarvik is running at once and using the modem."),
        1)
        << log.join('\n').toStdString();
    EXPECT_EQ(
        logged("Net:Dial, The scanner script /no/such/script does not exist; it was not told no-connection."),
        1)
        << log.join('\n').toStdString();
    // The Short line is reported on standard error because of its missing argument, and nothing
    // about it is expected in the scanner log.
    EXPECT_TRUE(r.err.contains("the current-readings script argument is missing")) << r.err.toStdString();
    // Each log line went to the maintainer too, its subject up to the first full stop.
    EXPECT_TRUE(WaitFor([&] {
        // Mail arrives asynchronously, so the test polls. The body starts with the scanner name,
        // followed by the same network, site and message that went into the log.
        return smtp.Received().contains("night$(id), Net:Gone, Could not connect to the site.");
    })) << smtp.Received().toStdString();
    EXPECT_TRUE(smtp.Received().contains("Subject: ")) << smtp.Received().toStdString();
}

TEST_F(CliAutomation, ASecondStartHandsItsCommandFileToTheListeningOne) {
    Project("North");
    const QString south = Project("South");
    QProcess first;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TARVIK_CONFIG_DIR", Config());
    first.setProcessEnvironment(env);
    first.start(BinPath("tarvik-cli"),
                {"run", "--listen", "--tick-ms", "20", CommandFile("first.cll", {"PROJECT North"})});
    QString err;
    ASSERT_TRUE(WaitFor([&] {
        // Each poll waits at most 50 ms for output. Standard error is collected across both waits,
        // so earlier text stays searchable.
        first.waitForReadyRead(50);
        err += QString::fromUtf8(first.readAllStandardError());
        // The wait also ends if the first process exits. The ASSERT that follows then tells an
        // early exit apart from a successful start.
        return err.contains("listening on") || first.state() == QProcess::NotRunning;
    })) << err.toStdString();
    ASSERT_TRUE(err.contains("listening on")) << err.toStdString();

    const ProcessResult second =
        RunCli({"run", "--listen", CommandFile("second.cll", {"PROJECT South", "NOT A COMMAND"})}, Config());
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_TRUE(second.out.contains("handed")) << second.out.toStdString();
    EXPECT_TRUE(WaitFor([&] {
        first.waitForReadyRead(50);
        err += QString::fromUtf8(first.readAllStandardError());
        return err.contains("NOT A COMMAND");
    })) << err.toStdString();
    EXPECT_TRUE(ReadFileBytes(Config() + "/projects.ini").contains("Name=South\r\nPath=" + south.toUtf8()));

    ::kill(pid_t(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(60000));
    EXPECT_EQ(first.exitCode(), 4) << err.toStdString();
}

// tarvik-cli open with a home of its own (packages unpack into its documents folder).
ProcessResult OpenIn(const QString& home, const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // HOME, the XDG config folder and the Tarvik config folder all point inside the given home, so
    // unpacked projects and config stay in the temporary folder.
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("TARVIK_CONFIG_DIR", home + "/config");
    p.setProcessEnvironment(env);
    p.start(BinPath("tarvik-cli"), args);
    // Standard input is closed at once, so any read from it sees end of file instead of waiting.
    // Without --yes, the replace case below ends with code 5.
    p.closeWriteChannel();
    ProcessResult r;
    if (!p.waitForFinished(120000))
        return r;
    // A process that crashed or was killed reports -1 instead of an exit code.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

TEST_F(CliAutomation, OpenHandlesEachKindOfFileWithoutAWindow) {
    const QString home = Path("home");
    const QString project = Path("home/Open");
    ASSERT_TRUE(QDir().mkpath(project));
    tarvik::sim::LoggerConfig config;
    config.channels = {1, 2};
    // The generator makes a two-channel header, and the 3 is passed as it stands. The fixed UTC
    // start time means repeated processing gives the same bytes.
    tarvik::sim::MemoryGenerator g(tarvik::sim::MakeHeader(config), 3);
    g.restart(QDateTime(QDate(2024, 5, 1), QTime(0, 0), Qt::UTC));
    ASSERT_TRUE(g.record(40));
    const QString raw = Path("in/site7.raw");
    ASSERT_TRUE(QDir().mkpath(Path("in")));
    ASSERT_TRUE(WriteFileBytes(raw, (g.rawText().join("\r\n") + "\r\n").toLatin1()));
    const QString prn = project + "/TXT/site7.prn";

    // A raw file: processed into the project; an existing PRN is replaced only when confirmed.
    ProcessResult r = OpenIn(home, {"--project", project, "open", raw});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(prn)) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(project + "/CSV/site7.csv")) << r.out.toStdString();
    const QByteArray processed = ReadFileBytes(prn);
    // More than 39 lines shows that the recorded rows made it into the PRN, not just its leading
    // lines.
    EXPECT_GT(Lines(processed).size(), 9 + 30);
    // The PRN is overwritten with a marker, so any replacement can be seen by comparing its
    // content.
    ASSERT_TRUE(WriteFileBytes(prn, "kept"));
    r = OpenIn(home, {"--project", project, "open", raw});
    EXPECT_EQ(r.exitCode, 5) << r.err.toStdString();
    EXPECT_EQ(ReadFileBytes(prn), "kept");
    r = OpenIn(home, {"--project", project, "--yes", "open", raw});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // With --yes the PRN matches the first output byte for byte, so processing the same raw file
    // gives the same result.
    EXPECT_EQ(ReadFileBytes(prn), processed);

    // A site file: its files written into the project's folders.
    const QString site = Path("in/packed.lsf");
    // The site file is packed from the same raw file, so the unpacked RAW must equal it.
    ASSERT_EQ(OpenIn(home, {"site", "pack", "--raw", raw, "--out", site}).exitCode, 0);
    r = OpenIn(home, {"--project", project, "open", site});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(ReadFileBytes(project + "/RAW/packed.raw"), ReadFileBytes(raw));
    EXPECT_TRUE(QFileInfo(project + "/TXT/packed.prn").isFile()) << r.out.toStdString();

    // A packed project: unpacked into the documents folder once, never over a project that is there.
    ASSERT_TRUE(WriteFileBytes(Path("home/config/projects.ini"),
                               "[Open]\r\nName=Open\r\nPath=" + project.toUtf8() + "\r\n"));
    const QString package = Path("in/Field.2026.ppf");
    ASSERT_EQ(OpenIn(home, {"project", "pack", "Open", "--out", package}).exitCode, 0);
    r = OpenIn(home, {"open", package});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The package "Field.2026.ppf" unpacks as project Field, its name up to the first dot, inside
    // the Documents folder of the given home.
    EXPECT_EQ(ReadFileBytes(home + "/Documents/1log/Field/TXT/site7.prn"), processed);
    EXPECT_TRUE(ReadFileBytes(home + "/config/projects.ini").contains("Name=Field"));
    r = OpenIn(home, {"open", package});
    // A second open of the same package finds Field already there and ends with 4 without
    // unpacking anything.
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_TRUE(r.err.contains("already exists; nothing was unpacked")) << r.err.toStdString();

    r = OpenIn(home, {"--project", project, "open", Path("in/missing.raw")});
    // A missing input file also ends with 4, and the error names the file.
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_TRUE(r.err.contains("missing.raw: no such file")) << r.err.toStdString();
}

} // namespace
