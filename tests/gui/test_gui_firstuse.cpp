// A technician's first start: a fresh configuration (no project, no settings), the window driven with input
// events against tarvik-sim: connect, download (the window asks for a project and makes one in a folder whose
// parents do not exist yet), another logger read, and the chart exported by the program's own command line.
// Screenshots go to build/screenshots.
#include "Application.h"
#include "support/TestPaths.h"
#include "DataPage.h"
#include "DornickPage.h"
#include "GuiTestSupport.h"
#include "HelpWindow.h"
#include "LinkThread.h"
#include "MainWindow.h"
#include "ProgressForm.h"
#include "StatusPage.h"

#include "support/CliRunner.h"
#include "support/SimProcess.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTextBrowser>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <mutex>

using namespace tarvik;
using namespace tarvik::gui;
using tarvik::test::WaitFor;

namespace {

void Save(QWidget* w, const QString& name) {
    const QString dir = tarvik::test::ScreenshotDir();
    QDir().mkpath(dir);
    EXPECT_TRUE(w->grab().save(dir + "/" + name)) << name.toStdString();
}

QStringList FilesUnder(const QString& folder, const QString& pattern) {
    QStringList files;
    for (QDirIterator it(folder, {pattern}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        files << it.next();
    return files;
}

void TypeAddress(TMainWindow* main, const QString& address) {
    auto* edit = main->AddressBar()->lineEdit();
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, address);
}

// Qt's own warnings of the run ("QSocketNotifier: Can only be used with threads started with QThread").
struct TQtWarnings {
    static inline std::mutex lock;
    static inline QStringList lines;
    QtMessageHandler previous;
    TQtWarnings() {
        lines.clear();
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtWarningMsg || type == QtCriticalMsg) {
                std::lock_guard guard(lock);
                lines << text;
            }
        });
    }
    ~TQtWarnings() { qInstallMessageHandler(previous); }
    QStringList Lines() const {
        std::lock_guard guard(lock);
        return lines;
    }
};

TEST(FirstUse, AFreshConfigurationConnectsDownloadsAndExports) {
    test::TTempHome home;  // nothing in it: no projects.ini, no project, no window settings
    test::SimProcess north({"--model", "gen1", "--pty", "--records", "200", "--logger-number", "7", "--description",
                            "NORTH WELL"});
    ASSERT_TRUE(north.started()) << north.error().toStdString();
    test::SimProcess south({"--model", "gen1", "--pty", "--records", "50", "--logger-number", "12", "--description",
                            "SOUTH BANK"});
    ASSERT_TRUE(south.started()) << south.error().toStdString();

    TApplication app(tarvik::test::BinDir() + "/tarvik", {});
    test::TAnswerer answers(app.Operator());
    app.Start();
    ASSERT_TRUE(WaitFor([&] { return app.Steps().contains("command line"); }, 20000));
    auto* main = app.MainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    // The default project of a fresh configuration was never made: no project yet, which is no error.
    ASSERT_TRUE(WaitFor([&] { return !app.Link().Busy() && !main->Busy(); }));
    QTest::qWait(300);
    EXPECT_TRUE(answers.Texts.isEmpty()) << answers.Texts.join("\n").toStdString();
    EXPECT_TRUE(main->Session().ActiveProject.isEmpty());
    EXPECT_EQ(main->windowTitle(), "Tarvik 4");
    answers.Texts.clear();
    QStringList jobs;
    QObject::connect(main, &TMainWindow::jobEnded,
                     [&](const QString& name, bool ok) { jobs << name + (ok ? ":ok" : ":failed"); });

    // Connect needs no project: the link runs on the defaults.
    TypeAddress(main, north.address());
    QTest::mouseClick(main->ConnectButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return jobs.contains("connect:ok") || jobs.contains("connect:failed"); }, 20000));
    EXPECT_TRUE(jobs.contains("connect:ok")) << answers.Texts.join("\n").toStdString();
    auto* status = main->StatusPage();
    EXPECT_TRUE(WaitFor([&] { return status->ValueLabel("Site")->text() == "NORTH WELL Site: 7"; }));
    EXPECT_TRUE(status->SourceLabel()->text().startsWith("Read from the logger")) << status->SourceLabel()->text().toStdString();
    main->SelectPage("status");
    Save(main, "first-use-connected.png");
    QTest::mouseClick(main->DisconnectButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return jobs.contains("hang up:ok"); }));

    // Download needs a project: the window says so and offers to make one. The proposed folder's parents do
    // not exist yet.
    const QString folder = home.Path("Field work/2026/North well");
    bool dialogSeen = false;
    QTimer newProject;
    QObject::connect(&newProject, &QTimer::timeout, [&] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!d || d->objectName() != "NewProjectDialog" || dialogSeen) return;
        dialogSeen = true;
        auto edits = d->findChildren<QLineEdit*>();
        ASSERT_GE(edits.size(), 2);
        for (QLineEdit* edit : edits) {
            const bool isFolder = edit->accessibleName() == "Project Base Folder:";
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(edit, isFolder ? folder : QString("North well"));
        }
        Save(d, "first-use-new-project.png");
        QTest::keyClick(d, Qt::Key_Return);
    });
    newProject.start(50);
    answers.Buttons = {QMessageBox::Yes, QMessageBox::Ok};  // make one; create its folder
    jobs.clear();
    QTest::mouseClick(main->DownloadButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !jobs.filter("download").isEmpty(); }, 120000))
        << answers.Texts.join("\n").toStdString();
    newProject.stop();
    EXPECT_TRUE(dialogSeen);
    ASSERT_GE(answers.Texts.size(), 2) << answers.Texts.join("\n").toStdString();
    EXPECT_TRUE(answers.Texts[0].contains("create or choose a project first")) << answers.Texts[0].toStdString();
    EXPECT_TRUE(answers.Texts[1].contains("does not exist")) << answers.Texts[1].toStdString();
    EXPECT_EQ(jobs.filter("download"), QStringList{"download:ok"}) << answers.Texts.join("\n").toStdString();
    EXPECT_EQ(main->Session().ActiveProject, "North well");
    EXPECT_EQ(main->windowTitle(), "Tarvik 4 - North well");
    const QStringList sites = FilesUnder(folder + "/SITE", "*.lsf");
    EXPECT_EQ(sites.size(), 1);
    const QStringList prns = FilesUnder(folder + "/TXT", "*.prn");
    ASSERT_EQ(prns.size(), 1);
    EXPECT_TRUE(WaitFor([&] { return main->CurrentPage() == "data"; }));
    EXPECT_GT(main->DataPage()->Model().MainChart.Series.size(), 0u);
    Save(main, "first-use-downloaded.png");

    // Another logger read by "Retrieve data from logger": the status page shows it, not the one before.
    answers.Texts.clear();
    answers.Files = {home.Path("south.raw")};
    TypeAddress(main, south.address());
    jobs.clear();
    QTest::mouseClick(main->RetrieveButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !jobs.filter("retrieve").isEmpty(); }, 120000));
    EXPECT_EQ(jobs.filter("retrieve"), QStringList{"retrieve:ok"}) << answers.Texts.join("\n").toStdString();
    EXPECT_EQ(status->ValueLabel("Site")->text(), "SOUTH BANK Site: 12");
    EXPECT_TRUE(QFileInfo::exists(home.Path("south.raw")));
    Save(main, "first-use-retrieved.png");

    // The downloaded chart as an image, by the program's own command line, on the configuration as it is.
    const QString image = home.Path("north.jpg");
    const test::ProcessResult r =
        test::RunProgram("tarvik", {prns.first(), "/i", "JPG", "640", "480", image}, home.Config(""), {}, 60000);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    QImage exported;
    ASSERT_TRUE(exported.load(image));
    EXPECT_EQ(exported.size(), QSize(640, 480));
}

// `tarvik FILE.prn /i TYPE W H OUT` on a fresh configuration: no dialog (the default project is missing, and
// nobody would answer), what went wrong on standard error, and the exit code says what happened.
TEST(FirstUse, TheImageExportEndsWithAnExitCodeAndNoDialog) {
    test::TTempHome home;
    const QString prn = home.Path("well.prn");
    {
        QFile f(prn);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\"DATALOGGER #:\",1\r\n\"DESCRIPTION :\",\"TARVIK SIM     \"\r\n"
                "\"FILE TYPE   :\",\"01 7F 00 00 00 01 00 01\"\r\n\"SAMPLE RATE :\",\"01:00:00\"\r\n"
                "\"PRECISION   :\",\"-SINGLE-\"\r\n\"LAST RECORDING:\",\"05/01/24\",\"08:00:00\"\r\n"
                "\"DATE    \",\"TIME    \",\"ANALOG 1\"\r\n\"MM/DD/YY\",\"HH:MM:SS\",\"Ground1 \"\r\n"
                "\"        \",\"        \",\"C       \"\r\n"
                "\"05/01/24\",\"06:00:00\",1.5\r\n\"05/01/24\",\"07:00:00\",2.5\r\n\"05/01/24\",\"08:00:00\",2.0\r\n");
    }
    struct Case {
        const char* name;
        QStringList args;  // after the data file
        int exitCode;
        const char* written;  // the image, or nothing
        const char* says;     // on standard error
    };
    const Case cases[] = {
        {"jpg", {"/i", "JPG", "640", "480", home.Path("a.jpg")}, 0, "a.jpg", ""},
        {"bmp", {"/i", "bmp", "320", "200", home.Path("b.bmp")}, 0, "b.bmp", ""},
        {"unknown type", {"/i", "PNG", "640", "480", home.Path("c.png")}, 2, nullptr, "Unrecognized image type"},
        {"width not a number", {"/i", "BMP", "wide", "480", home.Path("d.bmp")}, 2, nullptr, "'wide'"},
        {"too few", {"/i", "JPG"}, 2, nullptr, "Not enough parameters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A configuration folder nobody has used: no projects.ini, no project.
        const QString config = home.Path(QString("config-") + c.name);
        const test::ProcessResult r = test::RunProgram("tarvik", QStringList{prn} + c.args, config, {}, 60000);
        EXPECT_FALSE(r.crashed) << "still running or crashed: " << r.err.toStdString();
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
        // The default project a fresh configuration names was never made: nothing to report.
        EXPECT_FALSE(r.err.contains("could not be found")) << r.err.toStdString();
        if (c.written) {
            QImage image;
            EXPECT_TRUE(image.load(home.Path(c.written)));
            EXPECT_EQ(image.size(), QSize(c.args[2].toInt(), c.args[3].toInt()));
        }
    }
    // A data file that is not there: nothing to draw.
    const test::ProcessResult r =
        test::RunProgram("tarvik", {home.Path("none.prn"), "/i", "JPG", "64", "48", home.Path("e.jpg")},
                         home.Path("config-none"), {}, 60000);
    EXPECT_EQ(r.exitCode, 4) << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(home.Path("e.jpg")));
}

// F1 and "Getting Started Guide" open our own help pages inside the program; "Help Files" their contents.
TEST(FirstUse, HelpOpensInTheProgramsOwnWindow) {
    test::TTempHome home;
    home.Project("alpha");
    home.ProjectList({"alpha"});
    TApplication app(tarvik::test::BinDir() + "/tarvik", {});
    test::TAnswerer answers(app.Operator());
    app.Start();
    ASSERT_TRUE(WaitFor([&] { return app.Steps().contains("command line"); }, 20000));
    auto* main = app.MainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    struct Case {
        const char* name;
        std::function<void()> open;
        const char* page;
    };
    const Case cases[] = {
        {"F1", [&] { QTest::keyClick(main->AddressBar(), Qt::Key_F1); }, "Getting_Started.html"},
        {"Help Files", [&] { main->MenuAction("&Help", "&Help Files")->trigger(); }, "index.html"},
        {"Getting Started Guide", [&] { main->MenuAction("&Help", "&Getting Started Guide")->trigger(); },
         "Getting_Started.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (main->HelpWindow()) main->HelpWindow()->hide();
        c.open();
        ASSERT_TRUE(WaitFor([&] { return main->HelpWindow() && main->HelpWindow()->isVisible(); }));
        EXPECT_TRUE(main->HelpWindow()->CurrentPage().path().endsWith(c.page))
            << main->HelpWindow()->CurrentPage().toString().toStdString();
        EXPECT_FALSE(main->HelpWindow()->Browser()->toPlainText().trimmed().isEmpty());
    }
    Save(main->HelpWindow(), "help-window.png");
    EXPECT_TRUE(answers.Texts.isEmpty()) << answers.Texts.join("\n").toStdString();
}

// Dornick's one page: the logger read shows beside the graph, which takes half of the page.
TEST(FirstUse, TheDornickPageShowsTheLoggerOnTheLine) {
    test::TTempHome home;
    test::SimProcess sim({"--model", "vd", "--pty", "--records", "100", "--logger-number", "21", "--description",
                          "EAST SLOPE"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    TApplication app(tarvik::test::BinDir() + "/tarvik", {"/dornick"});
    test::TAnswerer answers(app.Operator());
    app.Start();
    ASSERT_TRUE(WaitFor([&] { return app.Steps().contains("command line"); }, 20000));
    auto* main = app.MainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    ASSERT_TRUE(main->DornickPage());
    EXPECT_EQ(main->CurrentPage(), "dornick");
    QStringList jobs;
    QObject::connect(main, &TMainWindow::jobEnded,
                     [&](const QString& name, bool ok) { jobs << name + (ok ? ":ok" : ":failed"); });
    TypeAddress(main, sim.address());
    QTest::mouseClick(main->ConnectButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !jobs.filter("connect").isEmpty(); }, 20000));
    EXPECT_EQ(jobs.filter("connect"), QStringList{"connect:ok"}) << answers.Texts.join("\n").toStdString();
    EXPECT_TRUE(WaitFor([&] { return main->DornickPage()->LoggerNumberLabel()->text() == "21"; }));
    EXPECT_EQ(main->DornickPage()->DescriptionLabel()->text(), "EAST SLOPE");
    EXPECT_TRUE(main->windowTitle().startsWith("Dornick 4")) << main->windowTitle().toStdString();
    Save(main, "dornick-page.png");
}

// A port that is not there: one failure, one question, and no complaint from Qt about the port search's
// threads.
TEST(FirstUse, OneFailedConnectionIsOneQuestion) {
    test::TTempHome home;
    home.Project("alpha");
    home.ProjectList({"alpha"});
    TQtWarnings warnings;
    TApplication app(tarvik::test::BinDir() + "/tarvik", {});
    test::TAnswerer answers(app.Operator());
    app.Start();
    ASSERT_TRUE(WaitFor([&] { return app.Steps().contains("command line"); }, 20000));
    auto* main = app.MainWindow();
    QStringList jobs;
    QObject::connect(main, &TMainWindow::jobEnded,
                     [&](const QString& name, bool ok) { jobs << name + (ok ? ":ok" : ":failed"); });
    TypeAddress(main, "/dev/ttyTARVIKMISSING0");
    QTest::mouseClick(main->ConnectButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return jobs.contains("connect:failed"); }, 60000));
    EXPECT_EQ(answers.Texts.size(), 1) << answers.Texts.join("\n---\n").toStdString();
    EXPECT_TRUE(answers.Texts.value(0).contains("/dev/ttyTARVIKMISSING0")) << answers.Texts.join("\n").toStdString();
    EXPECT_TRUE(main->ResultLabel()->text().startsWith("Could not connect to site"));
    EXPECT_TRUE(warnings.Lines().filter("QSocketNotifier").isEmpty()) << warnings.Lines().join("\n").toStdString();
    EXPECT_TRUE(main->ConnectButton()->isEnabled());
}

}  // namespace
