// Reporting: unattended log lines and mail to a local SMTP server, the port search on real ptys, and child
// processes with redirected streams.
#include "link/LoggerHWInterface.h"
#include "link/PortSearch.h"
#include "platform/RedirectedExecute.h"
#include "platform/Sound.h"
#include "project/ProjectSettings.h"
#include "reporting/Operator.h"
#include "reporting/ProgressText.h"
#include "reporting/Mail.h"
#include "reporting/Reporter.h"

#include "support/SmtpServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace tarvik;
using reporting::TReporter;
using reporting::TScriptedOperator;

namespace {

// Covers reporting: the reporter's unattended log lines and notification mail to a local test SMTP
// server, log-file naming and message switches, the port search over pseudo-terminals and the
// COM-error retry question, child processes with redirected streams, the progress line, event
// sounds, subject handling in mail, and the console operator without a terminal. The fixture wires
// a TReporter to a scripted operator and replaces its project, site, clock, hang-up, quit and
// detached-start hooks with lambdas that return fixed values or record calls, so tests check texts
// and counters exactly. FreePort listens on port 0 and returns the port the system chose, which
// has no listener once the server closes.
quint16 FreePort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

using test::SmtpServer;

class ReportingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The logs subfolder must exist, since without it nothing is stored (see
        // LogFileChoiceAndSwitches).
        QDir().mkpath(dir.path() + "/Scanner/logs");
        project.Options.SuppressAllMessages = false;
        reporter.Project = &project;
        reporter.Settings.Folder = dir.path() + "/Scanner";
        reporter.Scanner.RunningAsScanner = true;
        reporter.Scanner.CurrentScannerName = "North";
        reporter.Scanner.CurrentScannerProject = "Permafrost";
        reporter.Scanner.CurrentUpdateWebsiteScript = "/opt/scanner/update-site";
        reporter.Scanner.CurrentScanErrorWinScpScript = "errors.txt";
        reporter.ActiveProject = [] { return QString("Alpha"); };
        reporter.SiteCalled = [] { return QString("Site 3"); };
        // A fixed clock makes the time in log lines and mail subjects predictable.
        reporter.Now = [] { return QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)); };
        reporter.HangUp = [this] { ++hangUps; };
        reporter.RequestQuit = [this] { ++quits; };
        // Records the program and its arguments joined by '|' instead of launching anything, and
        // reports success.
        reporter.StartDetached = [this](const QString& p, const QStringList& a) {
            started << p + " " + a.join("|");
            return true;
        };
    }
    QStringList LogLines(const QString& file) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        // Lines end in CR LF; empty pieces, such as the one after the final CR LF, are dropped,
        // and a missing file gives none.
        return QString::fromLocal8Bit(f.readAll()).split("\r\n", Qt::SkipEmptyParts);
    }

    QTemporaryDir dir;
    project::THollindeProject project;
    TScriptedOperator op;
    TReporter reporter{op};
    int hangUps = 0, quits = 0;
    QStringList started;
};

} // namespace

TEST_F(ReportingTest, UnattendedReportsWriteExactLogLinesAndMail) {
    SmtpServer smtp;
    ASSERT_TRUE(smtp.Ready());
    reporter.Settings.Mail.Url = smtp.Url();
    reporter.Settings.Mail.User = "";
    reporter.Settings.Mail.Sender = "scanner@example.org";
    reporter.Settings.Mail.Recipient = "maintainer@example.org";
    const QString log = dir.path() + "/Scanner/logs/TarvikNorthLogFile.txt";

    // A warning is logged but causes no quit.
    reporter.DisplayWarning("Battery low. Replace soon");
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(LogLines(log), QStringList{"2024-03-05 07:08:09, Alpha:Site 3, Battery low. Replace soon"});
    // An error while running as scanner logs, hangs up, quits once and starts the update script
    // with project, scanner name and error-file script as arguments.
    reporter.DisplayError("Download failed");
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(hangUps, 1);
    EXPECT_EQ(started, QStringList{"/opt/scanner/update-site Permafrost|North|errors.txt"});
    EXPECT_EQ(LogLines(log).size(), 2);
    EXPECT_EQ(LogLines(log).last(), "2024-03-05 07:08:09, Alpha:Site 3, Download failed");
    // In scanner mode nothing reaches the operator.
    EXPECT_TRUE(op.Log.empty());

    QString mail;
    // Polls the server up to 20 times until the text of the later error shows up.
    for (int i = 0; i < 20 && !mail.contains("Download failed"); ++i)
        mail = smtp.Received();
    // Subjects hold the time, scanner name, project:site and the message text.
    EXPECT_TRUE(mail.contains("Subject: 2024-03-05 07:08:09, North, Alpha:Site 3, Battery low."))
        << mail.toStdString();
    EXPECT_TRUE(mail.contains("Subject: 2024-03-05 07:08:09, North, Alpha:Site 3, Download failed"))
        << mail.toStdString();
    EXPECT_TRUE(mail.contains("Scanner System")) << mail.toStdString();

    // An unreachable server adds the failure as one more line; the password never appears.
    reporter.Settings.Mail.Url = QString("smtp://127.0.0.1:%1").arg(FreePort());
    reporter.Settings.Mail.User = "scanner";
    reporter.Settings.Mail.Password = "s3cret-pass";
    reporter.DisplayInfo("Done");
    const QStringList lines = LogLines(log);
    // Four lines: the two earlier ones, Done, and the failure notice.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[2], "2024-03-05 07:08:09, Alpha:Site 3, Done");
    EXPECT_TRUE(
        lines[3].startsWith("2024-03-05 07:08:09, Alpha:Site 3, The notification e-mail could not be sent"));
    EXPECT_FALSE(lines.join("\n").contains("s3cret-pass"));
}

TEST_F(ReportingTest, LogFileChoiceAndSwitches) {
    QString name;
    reporter.Settings.Folder = dir.path() + "/Scanner";
    // With the name UNSET and no myname.txt, the file sits directly in the folder, not in logs,
    // and the name stays empty.
    EXPECT_EQ(reporter.LogFileName("UNSET", &name), dir.path() + "/Scanner/TarvikLogFile.txt");
    EXPECT_EQ(name, "");
    QFile my(dir.path() + "/Scanner/myname.txt");
    ASSERT_TRUE(my.open(QIODevice::WriteOnly));
    my.write("  Ridge  \r\nother\r\n");
    my.close();
    // The first line of myname.txt, trimmed, becomes the name.
    reporter.LogFileName("UNSET", &name);
    EXPECT_EQ(name, "Ridge");
    // "../x" keeps its dots but its slash becomes '_', so the file stays inside logs.
    EXPECT_EQ(reporter.LogFileName("../x", &name), dir.path() + "/Scanner/logs/Tarvik.._xLogFile.txt");

    // Without the logs folder nothing is stored.
    QDir(dir.path() + "/Scanner/logs").removeRecursively();
    reporter.DisplayWarning("Nothing stored");
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/Scanner/logs/TarvikNorthLogFile.txt"));

    // Suppressed: nothing at all; interactive: the operator sees it.
    project.Options.SuppressAllMessages = true;
    // Suppressed: the error neither quits nor makes ShouldRetryOnComError return true.
    reporter.DisplayError("quiet");
    EXPECT_FALSE(reporter.ShouldRetryOnComError("quiet"));
    EXPECT_EQ(quits, 0);
    project.Options.SuppressAllMessages = false;
    reporter.Scanner.RunningAsScanner = false;
    // Interactive mode hands the error to the operator instead of the log.
    reporter.DisplayError("shown");
    ASSERT_EQ(op.Log.size(), 1u);
    EXPECT_EQ(op.Log[0].text, "shown");
    // Not on the direct port (socket or packet): no question, no retry.
    reporter.OnDirectPort = [] { return false; };
    // The log stays at one entry: no question was asked.
    EXPECT_FALSE(reporter.ShouldRetryOnComError("failed"));
    EXPECT_EQ(op.Log.size(), 1u);
}

// ---------------------------------------------------------------------------------------------------------
// Port search

namespace {

// Pseudo-terminal pair in raw mode; name is the slave device path, left empty if openpty fails,
// and both ends are closed on destruction.
struct Pty {
    int master = -1, slave = -1;
    QString name;
    Pty() {
        termios raw{};
        cfmakeraw(&raw);
        char buf[256] = {};
        if (openpty(&master, &slave, buf, &raw, nullptr) == 0)
            name = QString::fromLocal8Bit(buf);
    }
    ~Pty() {
        if (master >= 0)
            ::close(master);
        if (slave >= 0)
            ::close(slave);
    }
};

} // namespace

TEST(PortSearch, FindsThePortThatSendsAStar) {
    Pty ports[3];
    for (auto& p : ports)
        ASSERT_FALSE(p.name.isEmpty());
    std::atomic<bool> stop{false};
    // Plays a logger by writing '*' every 50 ms to the second pair's master, which the search
    // reads through the slave name.
    std::thread logger([&] {
        while (!stop) {
            (void)!::write(ports[1].master, "*", 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    auto cells = std::make_shared<link::TSearchCells>();
    cells->TimeOutInms = 3000;
    QElapsedTimer clock;
    clock.start();
    {
        link::TFindLoggerComNumber search(cells,
                                          {ports[0].name, ports[1].name, "/dev/no-such-port", ports[2].name});
        search.Start();
        while (!cells->AllThreadsComplete.load())
            QThread::msleep(10);
        // The found port is the list's second entry, reported as 2, so the value counts from 1.
        EXPECT_EQ(cells->DataLoggerOn.load(), 2);
        EXPECT_EQ(search.FoundPortName(), ports[1].name);
    }
    // Well under the 3000 ms timeout: the search ended once the logger was found.
    EXPECT_LT(clock.elapsed(), 2000); // the silent ports stopped through their cancel cells
    stop = true;
    logger.join();
}

TEST(PortSearch, TimesOutCleanly) {
    Pty ports[2];
    auto cells = std::make_shared<link::TSearchCells>();
    cells->TimeOutInms = 300;
    QElapsedTimer clock;
    clock.start();
    link::TFindLoggerComNumber search(cells, {ports[0].name, ports[1].name});
    search.Start();
    while (!cells->AllThreadsComplete.load())
        QThread::msleep(10);
    // When no port answers within 300 ms, DataLoggerOn ends as cpTimedOut.
    EXPECT_EQ(cells->DataLoggerOn.load(), link::cpTimedOut);
    EXPECT_LT(clock.elapsed(), 2000);

    auto empty = std::make_shared<link::TSearchCells>();
    // An empty list also completes, with cpTimedOut, instead of waiting.
    link::TFindLoggerComNumber none(empty, {});
    none.Start();
    while (!empty->AllThreadsComplete.load())
        QThread::msleep(10);
    EXPECT_EQ(empty->DataLoggerOn.load(), link::cpTimedOut);
}

TEST(PortSearch, RetryOffersTheFoundPort) {
    Pty ports[2];
    std::atomic<bool> stop{false};
    std::thread logger([&] {
        while (!stop) {
            (void)!::write(ports[1].master, "*", 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    project::THollindeProject project;
    project.ComSettings.Direct.TimeOut = 2;
    TScriptedOperator op;
    // The scripted operator answers yes to the one question.
    op.Answers = {true};
    TReporter reporter(op);
    link::TLoggerHWInterface link;
    reporter.Project = &project;
    reporter.Link = &link;
    reporter.PortList = [&] { return QStringList{ports[0].name, ports[1].name}; };
    reporter.DirectPortName = [] { return QString("COM3"); };
    QString selected;
    reporter.SelectComPort = [&](const QString& p) { selected = p; };
    // The error triggers a search over PortList; finding ports[1] leads to the question, and yes
    // selects that port and returns true.
    EXPECT_TRUE(reporter.ShouldRetryOnComError("Reading the clock failed."));
    stop = true;
    logger.join();
    EXPECT_EQ(selected, ports[1].name);
    ASSERT_EQ(op.Log.size(), 1u);
    // The text is compared exactly, including the double space.
    EXPECT_EQ(op.Log[0].text,
              "There was a communications error trying to communicate with  your datalogger on COM3."
              "  A data logger was found on " +
                  ports[1].name + ". Would you like to try again on " + ports[1].name + "?");
    EXPECT_TRUE(link.SafeToTerminateApplication.load());
}

// ---------------------------------------------------------------------------------------------------------
// Child processes

TEST(RedirectedExecute, LargeStreamsInputAndTimeOut) {
    // Reads all of stdin, then writes 200000 characters to each stream, so both pipes must be
    // drained while the child runs or it would stall on a full pipe.
    const QString script = "import sys\n"
                           "data = sys.stdin.read()\n"
                           "sys.stdout.write('o' * 200000 + str(len(data)))\n"
                           "sys.stderr.write('e' * 200000)\n";
    QString out, err;
    const QString input(150000, 'i');
    // The 150000 input characters come back as their count after the output run.
    ASSERT_TRUE(platform::RedirectedExecute("/usr/bin/python3", {"-c", script}, out, err, 30000, input));
    EXPECT_EQ(out, QString(200000, 'o') + "150000");
    EXPECT_EQ(err, QString(200000, 'e'));

    // No input: the child reads end-of-file at once.
    ASSERT_TRUE(platform::RedirectedExecute("/usr/bin/python3", {"-c", script}, out, err, 30000));
    EXPECT_TRUE(out.endsWith("o0"));
    ASSERT_TRUE(platform::RedirectedExecute("/bin/true", {}, out, err, 5000));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_TRUE(err.isEmpty());

    QElapsedTimer clock;
    clock.start();
    // A 700 ms limit against a 30 s sleep: the call fails well within 5 s, yet output flushed
    // before the limit is still returned.
    EXPECT_FALSE(platform::RedirectedExecute(
        "/usr/bin/python3", {"-c", "import sys,time\nprint('begun', flush=True)\ntime.sleep(30)"}, out, err,
        700));
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(out.trimmed(), "begun");

    out = "unchanged";
    // A program that cannot start leaves out untouched.
    EXPECT_FALSE(platform::RedirectedExecute("/no/such/program", {}, out, err, 1000));
    EXPECT_EQ(out, "unchanged");
}

TEST(ProgressLine, DescriptionDetailsPercentBytesRateAndTimeLeft) {
    struct Case {
        const char* name;
        link::TProgressState state;
        qint64 done, total;
        double seconds;
        QString line;
    };
    auto state = [](const QString& description, const QString& details, int start, int stop, int progress) {
        link::TProgressState s;
        s.ActionDescription = description;
        s.ActionDetails = details;
        s.Start = start;
        s.Stop = stop;
        s.Progress = progress;
        return s;
    };
    // Percent is Start + (Stop - Start) * Progress / 100, truncated: 0 + 3*50/100 = 1.5 gives 1,
    // and 57 + 43*50/100 = 78.5 gives 78. 26000 bytes show as 25.4 KB; 12288 bytes in 4 s give
    // 3072 B/s and 4 s left; nothing done shows no rate.
    const Case cases[] = {
        {"no memory transfer", state("Downloading site", "Reading clock", 0, 3, 50), 0, 0, 0,
         "Downloading site - Reading clock  1%"},
        {"transfer just started", state("Downloading site", "Sector 1 of 2", 15, 57, 0), 0, 26000, 0.1,
         "Downloading site - Sector 1 of 2  15%  0 B of 25.4 KB"},
        {"transfer under way", state("Downloading site", "Sector 2 of 2", 57, 100, 50), 12288, 24576, 4.0,
         "Downloading site - Sector 2 of 2  78%  12.0 KB of 24.0 KB  3072 B/s  0:04 left"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reporting::ProgressLine(c.state, c.done, c.total, c.seconds), c.line);
    }
}

namespace {

class RecordingSoundPlayer final : public platform::TSoundPlayer {
public:
    // Records each path instead of playing it and reports success.
    bool Play(const QString& file) override {
        played << file;
        return true;
    }
    QStringList played;
};

} // namespace

// Each sound identifier plays the project's file for its event; audio switched off, a missing file or an
// unknown identifier plays nothing.
TEST_F(ReportingTest, EachEventPlaysItsOwnSound) {
    auto& a = project.Audio;
    a.Enabled = true;
    a.CommunicationsErrorWaveFile = dir.filePath("error.wav");
    a.MonitorPulseWavFile = dir.filePath("pulse.wav");
    a.RawProcessingCompleteWavFile = dir.filePath("processed.wav");
    a.DownloadSucessFullWavFile = dir.filePath("download.wav");
    for (const QString& f : {a.CommunicationsErrorWaveFile, a.MonitorPulseWavFile,
                             a.RawProcessingCompleteWavFile, a.DownloadSucessFullWavFile}) {
        QFile w(f);
        ASSERT_TRUE(w.open(QIODevice::WriteOnly));
        // The files only need to exist; their content is never read here.
        w.write("RIFF");
    }
    RecordingSoundPlayer player;
    reporter.Sound = &player;
    // Ids 0 and 5 match no event and must play nothing.
    const std::pair<int, QString> cases[] = {
        {reporting::sndComError, "error.wav"},
        {reporting::sndMonitorPulse, "pulse.wav"},
        {reporting::sndRawProcessed, "processed.wav"},
        {reporting::sndDownloadSuccess, "download.wav"},
        {0, ""},
        {5, ""},
    };
    for (const auto& [id, file] : cases) {
        SCOPED_TRACE(id);
        player.played.clear();
        reporter.PlaySoundNotification(id);
        EXPECT_EQ(player.played, file.isEmpty() ? QStringList{} : QStringList{dir.filePath(file)});
    }
    player.played.clear();
    // Disabled audio and a deleted file both play nothing; played is checked once after both
    // calls.
    a.Enabled = false;
    reporter.PlaySoundNotification(reporting::sndDownloadSuccess);
    a.Enabled = true;
    QFile::remove(a.MonitorPulseWavFile);
    reporter.PlaySoundNotification(reporting::sndMonitorPulse);
    EXPECT_TRUE(player.played.isEmpty());
}

// A subject holding CR LF stays one header line: no header and no recipient can be smuggled in.
TEST(Mail, SubjectWithLineBreaksAddsNoHeader) {
    SmtpServer smtp;
    ASSERT_TRUE(smtp.Ready());
    reporting::TMailSettings s;
    s.Url = smtp.Url();
    QString error;
    // The subject holds CR LF pairs and a lone LF, each followed by text shaped like a header.
    ASSERT_TRUE(reporting::SendMail(
        s, "scanner@example.org", "maintainer@example.org",
        "Battery low.\r\nBcc: victim@example.org\r\nX-Injected: yes\nTo: other@example.org", "Body text",
        &error))
        << error.toStdString();
    QString mail;
    // Polls until the server's END MESSAGE marker appears, at most 50 reads.
    for (int i = 0; i < 50 && !mail.contains("END MESSAGE"); ++i)
        mail = smtp.Received();
    ASSERT_TRUE(mail.contains("END MESSAGE")) << mail.toStdString();
    const QStringList lines = mail.split('\n');
    bool subject = false;
    for (const QString& raw : lines) {
        // Trimming also catches folded continuation lines that start with whitespace.
        const QString line = raw.trimmed();
        EXPECT_FALSE(line.startsWith("Bcc:", Qt::CaseInsensitive)) << line.toStdString();
        EXPECT_FALSE(line.startsWith("X-Injected:", Qt::CaseInsensitive)) << line.toStdString();
        EXPECT_FALSE(line.startsWith("To: other", Qt::CaseInsensitive)) << line.toStdString();
        EXPECT_FALSE(line.contains("victim") && line.startsWith("X-RcptTo")) << line.toStdString();
        if (line.startsWith("Subject:")) {
            subject = true;
            EXPECT_TRUE(line.contains("Battery low.")) << line.toStdString();
            EXPECT_TRUE(line.contains("victim@example.org")) << "kept, as text of the subject";
        }
    }
    EXPECT_TRUE(subject) << mail.toStdString();
}

// With nobody at the console (stdin not a terminal) every question gets the safe answer, said on stderr;
// --yes answers yes to questions but still chooses no file and enters no value.
TEST(ConsoleOperator, AnswersWhenNobodyCanAnswer) {
    // stdin is saved and replaced by /dev/null so the operator finds no terminal; the saved
    // descriptor is restored at the end.
    const int saved = ::dup(STDIN_FILENO);
    ASSERT_GE(saved, 0);
    const int null = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(null, 0);
    ASSERT_EQ(::dup2(null, STDIN_FILENO), STDIN_FILENO);
    ::close(null);
    struct Row {
        bool assumeYes;
        bool yesNo, okCancel;
        const char* said;
    };
    for (const Row& r :
         {Row{false, false, false, "no (not interactive)"}, Row{true, true, true, "yes (--yes)"}}) {
        SCOPED_TRACE(r.assumeYes);
        QString text;
        QTextStream err(&text);
        reporting::TConsoleOperator op(err, r.assumeYes);
        EXPECT_EQ(op.AskYesNo(reporting::TMessageKind::Confirmation, "Replace the file?"), r.yesNo);
        EXPECT_EQ(op.AskOkCancel(reporting::TMessageKind::Warning, "Continue?"), r.okCancel);
        // File choices and value entry return no value in both modes.
        EXPECT_EQ(op.ChooseOpenFile("Open", "/tmp", "*.raw"), std::nullopt);
        EXPECT_EQ(op.ChooseSaveFile("Save", "/tmp", "a.raw", "*.raw"), std::nullopt);
        EXPECT_EQ(op.EnterValue("Year", "2024"), std::nullopt);
        err.flush();
        // Each prompt is followed on the given stream by the answer chosen and its reason.
        EXPECT_TRUE(text.contains("Replace the file? [y/N] " + QString(r.said))) << text.toStdString();
        EXPECT_TRUE(text.contains("Warning: Continue? [ok/Cancel] " + QString(r.said))) << text.toStdString();
    }
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
}
