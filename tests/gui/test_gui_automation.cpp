// Files the window opens through the automation: a raw file processed into the project, a command file
// downloading from tarvik-sim while the window answers, and a file handed over by a second start.
#include "Application.h"
#include "support/TestPaths.h"
#include "ChartWidget.h"
#include "DataPage.h"
#include "GuiTestSupport.h"
#include "LinkThread.h"
#include "MainWindow.h"
#include "ProgressForm.h"
#include "SingleInstance.h"
#include "WindowAutomationTarget.h"

#include "MemoryGenerator.h"
#include "support/CliRunner.h"
#include "support/DataFiles.h"
#include "support/SimProcess.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QtTest/QTest>

#include <qcustomplot.h>

#include <gtest/gtest.h>

#include <map>

using namespace tarvik;
using namespace tarvik::gui;
using tarvik::test::WaitFor;

namespace {

// One minute, for the waits that cover processing a raw file, a download or a second start; waits
// written without a time use WaitFor's default.
constexpr int kLongWaitMs = 60000;

// A started window with the project "Field" active.
struct TStartedWindow {
    // Declared first: `project` and every path below come from it, and members are built in the
    // order they are written here.
    test::TTempHome home;
    QString project = home.Project("Field");
    // The window program from the build folder, started with no arguments.
    TApplication app{tarvik::test::BinDir() + "/tarvik", {}};
    // Made in the constructor before Start, so it is in place for any question the start asks.
    // Tests push the names it should give into Files and read the texts it was shown from Texts.
    std::unique_ptr<test::TAnswerer> answers;
    // Stays null when the start never reaches the "command line" step within 20 s, which is why
    // every test asserts it before anything else.
    TMainWindow* main = nullptr;

    // `settings`: the project's settings file, $PROJECT standing for its folder; `files` go into the project
    // first.
    explicit TStartedWindow(const QByteArray& settings = {}, const std::map<QString, QByteArray>& files = {}) {
        // A name with a folder in it, such as "FMT/air.sff", gets that folder made under the
        // project first. Open and write results are not checked.
        for (const auto& [name, content] : files) {
            QDir().mkpath(QFileInfo(project + "/" + name).path());
            QFile f(project + "/" + name);
            f.open(QIODevice::WriteOnly);
            f.write(content);
        }
        // Each "$PROJECT" becomes the project folder. For example, "Default Format
        // File=$PROJECT/FMT/air.sff" ends up pointing at the air.sff written by the loop above.
        if (!settings.isEmpty()) {
            QFile ini(project + "/Field.ini");
            ini.open(QIODevice::WriteOnly);
            ini.write(QByteArray(settings).replace("$PROJECT", project.toUtf8()));
        }
        // Field is listed as the one project only after its files and settings are written.
        home.ProjectList({"Field"});
        answers = std::make_unique<test::TAnswerer>(app.Operator());
        app.Start();
        // Returning here leaves `main` null, and the tests stop at their first
        // ASSERT_TRUE(w.main).
        if (!WaitFor([&] { return app.Steps().contains("command line"); }, 20000))
            return;
        main = app.MainWindow();
        // Set only once the window exists, since `main` is null before this point.
        main->Automation()->SetTickInterval(20);
    }
    // A raw file of a two-channel logger.
    QString RawFile(const QString& name) const {
        sim::LoggerConfig config;
        config.channels = {1, 2};
        // A header for channels 1 and 2. Recording starts at a fixed UTC time, so each call writes
        // the same 40 records.
        sim::MemoryGenerator g(sim::MakeHeader(config), 3);
        g.restart(QDateTime(QDate(2024, 5, 1), QTime(0, 0), Qt::UTC));
        g.record(40);
        const QString file = home.Path(name);
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        // The generator's lines are joined with CRLF, a CRLF is added after the last one, and the
        // text is written as Latin-1.
        f.write((g.rawText().join("\r\n") + "\r\n").toLatin1());
        return file;
    }
    QString CommandFile(const QStringList& lines) const {
        // The name is always night.cll, so a second call writes over the first.
        const QString file = home.Path("night.cll");
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write((lines.join("\r\n") + "\r\n").toUtf8());
        return file;
    }
    // True once the data page's plot holds at least one graph; the tests take it as the sign that
    // loading has ended.
    bool ChartDrawn() const { return main->DataPage()->Chart()->Plot()->graphCount() > 0; }
};

// Clicks with the mouse at the centre of the row whose index in PageKeys matches `key`, so the
// column's own click handling picks the page rather than a direct call.
void ClickPage(TMainWindow* main, const QString& key) {
    auto* column = main->PageColumn();
    const int row = main->PageKeys().indexOf(key);
    QTest::mouseClick(column->viewport(), Qt::LeftButton, {},
                      column->visualItemRect(column->item(row)).center());
}

} // namespace

TEST(WindowAutomation, RawFileIsProcessedIntoTheProjectAndDrawn) {
    TStartedWindow w;
    ASSERT_TRUE(w.main);
    // The person names the data file, as the project asks.
    w.answers->Files.push_back(w.project + "/TXT/site7.prn");
    // Returns once the file is accepted; processing and drawing finish later, which is why the
    // wait follows.
    EXPECT_TRUE(w.main->LoadHollindeFile(w.RawFile("site7.raw")));
    ASSERT_TRUE(WaitFor([&] { return w.ChartDrawn(); }, kLongWaitMs))
        << w.answers->Texts.join('\n').toStdString();
    EXPECT_EQ(w.main->CurrentPage(), "data");
    // Processing writes both the text file under TXT and a CSV under CSV.
    for (const char* file : {"/TXT/site7.prn", "/CSV/site7.csv"})
        EXPECT_TRUE(QFileInfo::exists(w.project + file)) << file;
    // The title is the session's application title with " - Field" added.
    EXPECT_EQ(w.main->windowTitle(), w.main->Session().ApplicationTitle + " - Field");
    EXPECT_EQ(w.answers->Texts, QStringList{"Save"});
}

// A raw file opened in the window comes out in the units of the project's default sensor format, as
// `tarvik-cli process` gives it.
TEST(WindowAutomation, RawFileTakesTheProjectsDefaultFormatAsTheCommandLineDoes) {
    // The shipped eight-channel format is the base. Only channel 1's name, curve and unit are
    // changed below.
    QFile shipped(test::SourceDataDir() + "/Samples/default8Ch.sff");
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    QByteArray air = shipped.readAll();
    // Channel 1 reads degrees: -20 + 40 per volt.
    air.replace("Name=Channel 1\r\n", "Name=Air temperature\r\n").replace("Name=Channel 1\n", "Name=Air temperature\n");
    // Searching from here makes the C0 and C1 replaced below the first ones after sensor 1's
    // curve-fit section.
    const qsizetype curve = air.indexOf("[Sensor 1 Curve Fit]");
    ASSERT_GE(curve, 0);
    // Each "C0=0" or "C1=1" is 4 characters. With C0=-20 and C1=40, 1 V reads as -20 + 40 × 1 = 20
    // degrees.
    air.replace(air.indexOf("C0=0", curve), 4, "C0=-20").replace(air.indexOf("C1=1", curve), 4, "C1=40");
    // "EngUnit=V" is 9 characters. This is its first place in the file, found without the curve
    // offset.
    air.replace(air.indexOf("EngUnit=V"), 9, "EngUnit=C");
    // The default format is the edited air.sff, written into the project's FMT folder before the
    // start.
    TStartedWindow w("[Data Processing]\r\nDefault Format File=$PROJECT/FMT/air.sff\r\n", {{"FMT/air.sff", air}});
    ASSERT_TRUE(w.main);
    // Loading starts only after the link has gone idle.
    ASSERT_TRUE(WaitFor([&] { return !w.app.Link().Busy(); }));
    const QString raw = w.RawFile("site9.raw");
    w.answers->Files.push_back(w.project + "/TXT/site9.prn");
    EXPECT_TRUE(w.main->LoadHollindeFile(raw));
    // Both conditions are needed: the chart can be drawn before the .prn exists on disk, and the
    // file is compared next.
    ASSERT_TRUE(WaitFor([&] { return w.ChartDrawn() && QFileInfo::exists(w.project + "/TXT/site9.prn"); }, kLongWaitMs))
        << w.answers->Texts.join('\n').toStdString();

    const QString out = w.home.Path("cli");
    // The same raw file goes through the command line for the same project, with its own output
    // folder and configuration folder.
    const auto r = test::RunCli({"--project", w.project, "process", raw, "--out", out}, w.home.Path("cliconfig"));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QFile window(w.project + "/TXT/site9.prn"), cli(out + "/site9.prn");
    ASSERT_TRUE(window.open(QIODevice::ReadOnly) && cli.open(QIODevice::ReadOnly));
    const QByteArray shown = window.readAll();
    // Shows the renamed channel reached the output, so the project's default format was used and
    // not the plain sample.
    EXPECT_TRUE(shown.contains("Air temperature")) << shown.left(400).toStdString();
    // The window's file and the command line's file must match byte for byte.
    EXPECT_EQ(shown, cli.readAll());
}

TEST(WindowAutomation, CommandFileDownloadsWhileTheWindowAnswersAndReportsABadLine) {
    // 600 records at 19200 baud, so the download lasts long enough for the click below.
    test::SimProcess sim({"--model", "gen1", "--pty", "--records", "600", "--baud", "19200"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    TStartedWindow w;
    ASSERT_TRUE(w.main);
    auto* automation = w.main->Automation();
    const QString file =
        w.CommandFile({"PROJECT Field", "FETCH everything", "GEN 1", "DOWNLOAD " + sim.address() + " 19200"});
    ASSERT_TRUE(w.main->LoadHollindeFile(file));

    // While the download runs the window takes clicks at once.
    ASSERT_TRUE(WaitFor([&] { return w.app.ProgressForm()->isVisible() || !automation->QueueRunning(); },
                        kLongWaitMs));
    ASSERT_TRUE(automation->QueueRunning()) << "the download ended before the click";
    ClickPage(w.main, "status");
    EXPECT_EQ(w.main->CurrentPage(), "status");

    ASSERT_TRUE(WaitFor([&] { return !automation->QueueRunning(); }, 180000));
    // The failed line does not stop the rest: all 4 lines run, and only FETCH fails.
    EXPECT_EQ(automation->CommandsRun(), 4);
    EXPECT_EQ(automation->CommandsFailed(), 1);
    ASSERT_EQ(automation->Reports().size(), 1);
    // The report quotes the failing line as written in the file.
    EXPECT_TRUE(automation->Reports()[0].startsWith("The command \"FETCH everything\" failed: "))
        << automation->Reports()[0].toStdString();
    ASSERT_TRUE(WaitFor([&] { return w.ChartDrawn(); }));
    EXPECT_EQ(w.main->CurrentPage(), "data");
    // Exactly one site file comes from the one DOWNLOAD line.
    EXPECT_EQ(QDir(w.project + "/SITE").entryList({"*.lsf"}).size(), 1);
    // The address bar keeps the address the DOWNLOAD line used.
    EXPECT_EQ(w.main->AddressBar()->currentText(), sim.address());
    // No SCANSITE line ran, so the window does not take the scanner role.
    EXPECT_FALSE(automation->RunningAsScanner());
}

TEST(WindowAutomation, CancelInTheProgressWindowEndsTheCommandsDownload) {
    // Paced like a slow cable, so the download still runs when Cancel is pressed.
    test::SimProcess slow({"--model", "gen1", "--pty", "--records", "3000", "--baud", "19200"});
    ASSERT_TRUE(slow.started()) << slow.error().toStdString();
    TStartedWindow w;
    ASSERT_TRUE(w.main);
    auto* automation = w.main->Automation();
    ASSERT_TRUE(w.main->LoadHollindeFile(w.CommandFile({"DOWNLOAD " + slow.address() + " 19200"})));
    auto* form = w.app.ProgressForm();
    // Waits until the bar reaches 30 or the queue ends, so Cancel is pressed partway through the
    // download.
    ASSERT_TRUE(
        WaitFor([&] { return form->QKProgressBar()->value() >= 30 || !automation->QueueRunning(); }, 60000));
    // Tells an early finish apart from a failed cancel.
    ASSERT_TRUE(automation->QueueRunning()) << "the download ended before it could be cancelled";
    ASSERT_TRUE(form->CancelBtn()->isVisible());
    QTest::mouseClick(form->CancelBtn(), Qt::LeftButton);

    ASSERT_TRUE(WaitFor([&] { return !automation->QueueRunning(); }, 60000));
    // A cancelled download counts as a failed command.
    EXPECT_EQ(automation->CommandsFailed(), 1);
    // Cancelling leaves no site file and no message to the person.
    EXPECT_TRUE(QDir(w.project + "/SITE").entryList({"*.lsf"}).isEmpty());
    EXPECT_TRUE(w.answers->Texts.isEmpty()) << w.answers->Texts.join('\n').toStdString();
    EXPECT_TRUE(WaitFor([&] { return !form->isVisible(); }));
}

TEST(WindowAutomation, FileHandedOverByASecondStartIsOpened) {
    TStartedWindow w;
    ASSERT_TRUE(w.main);
    // Listens under the name a Tarvik start uses, so the second process below finds this listener
    // and hands its file to the window through OpenForwarded.
    TSingleInstance instance(InstanceName(TBrand::Tarvik));
    ASSERT_TRUE(instance.Listen());
    QObject::connect(&instance, &TSingleInstance::filesReceived,
                     [&](const QStringList& f) { w.app.OpenForwarded(f); });

    // The save name for the processing that the handed-over raw file starts.
    w.answers->Files.push_back(w.project + "/TXT/handed.prn");
    QProcess second;
    // The second start gets only the raw file. It hands the file over and must exit with code 0.
    second.start(tarvik::test::BinDir() + "/tarvik", {w.RawFile("handed.raw")});
    ASSERT_TRUE(WaitFor([&] { return second.state() == QProcess::NotRunning; }, kLongWaitMs));
    EXPECT_EQ(second.exitCode(), 0);
    // The file under TXT and a drawn chart show the handed file was processed, not just received.
    ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(w.project + "/TXT/handed.prn") && w.ChartDrawn(); },
                        kLongWaitMs));
}

TEST(WindowAutomation, ScansRunUnattendedLogTheirErrorsAndEndTheWindowWithoutAsking) {
    // The port of a sim that lives only in this block. The "Gone" scan connects to it after the
    // block has closed and must fail with "Could not connect to the site.".
    quint16 closed = 0;
    {
        test::SimProcess gone({"--model", "vd", "--packet", "0"});
        ASSERT_TRUE(gone.started()) << gone.error().toStdString();
        closed = gone.port();
    }
    // The answering logger for the "Good" scan: 150 records on channels 1 to 3.
    test::SimProcess vd({"--model", "vd", "--packet", "0", "--records", "150", "--channels", "1-3"});
    ASSERT_TRUE(vd.started()) << vd.error().toStdString();
    TStartedWindow w;
    ASSERT_TRUE(w.main);
    // Made beforehand so the scan log under Scanner/logs can be written.
    ASSERT_TRUE(QDir().mkpath(w.home.Path("Scanner/logs")));
    ASSERT_TRUE(QDir().mkpath(w.project + "/FMT"));
    // The sample format is copied under the name "TARVIK SIM.sff" into the project's FMT folder.
    ASSERT_TRUE(
        QFile::copy(test::SourceDataDir() + "/Samples/default8Ch.sff", w.project + "/FMT/TARVIK SIM.sff"));
    {
        // Packet connections that open at once; read when the command file activates the project.
        QFile ini(w.project + "/Field.ini");
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // Field.ini is written over with both packet sections, each with a zero open-connection
        // delay.
        for (const char* section : {"Packet Communications", "Gen 2 PacketCommunications"})
            ini.write(QByteArray("[") + section +
                      "]\r\nUse Default Open Connection Delay=0\r\nOpen Connection Delay=0\r\n");
    }
    // Sensors powered continuously: a person closing the window would be asked about them.
    w.main->SetAuxPowerOn(true);
    // Builds one SCANSITE line of 25 space-joined fields in a fixed order. "night" also appears in
    // the log file name read below. Each site writes into its own folder under the home, so the
    // Gone folder can be checked for absence.
    const auto scan = [&](const QString& site, const QString& address) {
        const QString out = w.home.Path(site);
        return QStringList{"SCANSITE",
                           "Field",
                           "night",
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
                           "8",
                           "2",
                           "client.py",
                           "/no/such/script",
                           "start-scan",
                           "current-readings",
                           "scan-complete",
                           "no-connection",
                           "scan-error"}
            .join(' ');
    };
    // Two scans: Gone fails to connect, and Good is downloaded from the live sim, both with the
    // G2P prefix.
    ASSERT_TRUE(w.main->LoadHollindeFile(
        w.CommandFile({"PROJECT Field", scan("Gone", QString("G2P127.0.0.1:%1").arg(closed)),
                       scan("Good", "G2P" + vd.address())})));

    // The empty queue ends the unattended program.
    ASSERT_TRUE(WaitFor([&] { return !w.main->isVisible(); }, 180000));
    // The SCANSITE lines made the window a scanner, and that ended it without the power question.
    EXPECT_TRUE(w.main->Automation()->RunningAsScanner());
    EXPECT_EQ(w.main->Automation()->CommandsFailed(), 1);
    EXPECT_TRUE(w.answers->Texts.isEmpty()) << w.answers->Texts.join('\n').toStdString();
    // The log file name holds the second field of the scan lines, "night".
    QFile log(w.home.Path("Scanner/logs/TarviknightLogFile.txt"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(log.readAll());
    EXPECT_TRUE(text.contains("Field:Gone, Could not connect to the site.")) << text.toStdString();
    // A scan that could not connect leaves no output folder.
    EXPECT_FALSE(QDir(w.home.Path("Gone")).exists());
    // Each of the five outputs of the Good scan is written and not empty.
    for (const char* name : {"site.lsf", "data.csv", "data.prn", "now.prn", "chart.jpg"})
        EXPECT_GT(QFileInfo(w.home.Path("Good/") + name).size(), 0) << name;
}

TEST(WindowAutomation, AProjectWithJobsRunsTheLoggerLinesOfACommandFileAtOnce) {
    // The first sim is silent. The other two answer with the descriptions "SITE A" and "SITE B",
    // which name their site files.
    std::vector<std::unique_ptr<test::SimProcess>> sims;
    for (const QStringList& more : {QStringList{"--silent"}, QStringList{"--description", "SITE A"},
                                    QStringList{"--description", "SITE B"}}) {
        sims.push_back(std::make_unique<test::SimProcess>(
            QStringList{"--model", "vd", "--packet", "0", "--records", "150", "--channels", "1-3"} + more));
        ASSERT_TRUE(sims.back()->started()) << sims.back()->error().toStdString();
    }
    TStartedWindow w;
    ASSERT_TRUE(w.main);
    {
        QFile ini(w.project + "/Field.ini");
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // Jobs=3 lets the three DOWNLOAD lines run together. The zero delay opens the packet
        // connections at once.
        ini.write("[Automation]\r\nJobs=3\r\n[Gen 2 PacketCommunications]\r\nUse Default Open Connection Delay=0\r\n"
                  "Open Connection Delay=0\r\n");
    }
    auto* automation = w.main->Automation();
    const QString file = w.CommandFile({"PROJECT Field", "DOWNLOAD G2P" + sims[0]->address() + " 115200 GEN2",
                                        "DOWNLOAD G2P" + sims[1]->address() + " 115200 GEN2",
                                        "DOWNLOAD G2P" + sims[2]->address() + " 115200 GEN2"});
    ASSERT_TRUE(w.main->LoadHollindeFile(file));
    // Both answering loggers are downloaded while the silent one is still being waited for.
    ASSERT_TRUE(WaitFor([&] { return QDir(w.project + "/SITE").entryList({"*.lsf"}).size() == 2; }, 180000))
        << automation->Reports().join('\n').toStdString();
    // The queue still runs and the window still takes the click below.
    EXPECT_TRUE(automation->QueueRunning()) << automation->Reports().join('\n').toStdString();
    ClickPage(w.main, "status");
    EXPECT_EQ(w.main->CurrentPage(), "status");

    ASSERT_TRUE(WaitFor([&] { return !automation->QueueRunning(); }, 180000));
    // Four commands with PROJECT counted; only the silent logger's line fails.
    EXPECT_EQ(automation->CommandsRun(), 4);
    EXPECT_EQ(automation->CommandsFailed(), 1);
    const QStringList reports = automation->Reports();
    EXPECT_EQ(reports.filter("Line 2 failed: DOWNLOAD G2P" + sims[0]->address()).size(), 1)
        << reports.join('\n').toStdString();
    // One "Wrote" report for each answering logger. Each site file name holds its logger's
    // description, for example ".../SITE/Site_001_SITE A_".
    EXPECT_EQ(reports.filter(QRegularExpression("^Wrote .*/SITE/Site_001_SITE [AB]_")).size(), 2)
        << reports.join('\n').toStdString();
    const QString shots = tarvik::test::ScreenshotDir();
    QDir().mkpath(shots);
    // A picture of the window after the jobs, saved into the screenshot folder.
    EXPECT_TRUE(w.main->grab().save(shots + "/window-command-file-jobs.png"));
}
