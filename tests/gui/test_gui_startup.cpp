// The start-up sequence in its order and what each brand shows.
#include "AboutDialog.h"
#include "support/TestPaths.h"
#include "Application.h"
#include "DornickPage.h"
#include <QLabel>
#include "GuiTestSupport.h"
#include "LinkThread.h"
#include "MainWindow.h"

#include <QComboBox>
#include <QDir>
#include <QListWidget>
#include <QMenu>
#include <QSettings>
#include <QThread>

#include "platform/Ini.h"

#include <atomic>

#include <gtest/gtest.h>

using namespace tarvik;
using namespace tarvik::gui;
using tarvik::test::WaitFor;

namespace {

// Steps records the name of each start-up step as it runs. The order must match the list exactly,
// with no extra or missing step.
TEST(Startup, StepsRunInTheirOrder) {
    test::TTempHome home;
    home.Project("alpha");
    home.ProjectList({"alpha"});
    TApplication app("/usr/bin/tarvik", {});
    test::TAnswerer answers(app.Operator());
    app.Start();
    ASSERT_TRUE(WaitFor([&] { return app.Steps().contains("command line"); }));
    const QStringList expected{"brand Tarvik",
                               "start-up window shown",
                               "title Tarvik 4",
                               "main window created",
                               "progress window created",
                               "diagnostics window created",
                               "download progress window created",
                               "main window shown",
                               "port list built",
                               "link wired to the progress window",
                               "one-time initialisation",
                               "command line"};
    EXPECT_EQ(app.Steps(), expected);
    // A normal start asks nothing and reports nothing.
    EXPECT_TRUE(answers.Texts.isEmpty()) << answers.Texts.join("\n").toStdString();
    auto* main = app.MainWindow();
    // Alpha, the only project in the list, is activated, and the title shows it after the brand's
    // title.
    EXPECT_EQ(main->Session().ActiveProject, "alpha");
    EXPECT_EQ(main->windowTitle(), "Tarvik 4 - alpha");
    EXPECT_FALSE(app.Splash()->isVisible());
    EXPECT_TRUE(main->FinishedInit());
}

// The project list names a folder that does not exist. Exactly one message, naming the full path,
// is expected, start-up still reaches its last step, and no project is active.
TEST(Startup, MissingProjectFolderIsReportedAndStartUpGoesOn) {
    test::TTempHome home;
    home.ProjectList({"gone"});  // the folder was never made
    TApplication app("/usr/bin/tarvik", {});
    test::TAnswerer answers(app.Operator());
    app.Start();
    ASSERT_TRUE(WaitFor([&] { return app.Steps().contains("command line"); }));
    ASSERT_EQ(answers.Texts.size(), 1);
    EXPECT_EQ(answers.Texts[0], home.Path("gone") +
                                    " could not be found.  Please correct the error or select "
                                    "another project.");
    EXPECT_TRUE(app.MainWindow()->Session().ActiveProject.isEmpty());
}

// The path and arguments choose the brand. The booleans and the page are what that brand should
// show once start-up ends.
struct BrandWindowCase {
    const char* name;
    QString path;
    QStringList args;
    bool menusVisible;
    bool stripUsable;
    bool generationVisible;
    bool portShown;
    QString page;  // shown after start-up
};

// Named by the case, so test names stay the same from build to build.
void PrintTo(const BrandWindowCase& c, std::ostream* os) {
    *os << c.name;
}

// Fixture for the brand cases. It adds nothing of its own to the gtest base.
class BrandWindows : public ::testing::TestWithParam<BrandWindowCase> {};

TEST_P(BrandWindows, ShowTheirMenusAndStrip) {
    const auto& c = GetParam();
    test::TTempHome home;
    home.Project("alpha");
    home.ProjectList({"alpha"});
    // Without a remembered page, each brand shows its own default page.
    QSettings().remove("MainWindow/Page");  // shared by the tests of this process
    TApplication app(c.path, c.args);
    test::TAnswerer answers(app.Operator());
    app.Start();
    ASSERT_TRUE(WaitFor([&] { return app.Steps().contains("command line"); }));
    auto* main = app.MainWindow();
    // Every brand has these menus, so a missing one fails the case. Only their visibility depends
    // on the brand.
    for (const char* menu : {"Pro&ject", "Da&ta", "Logger", "Notepad", "Sens&ors", "Remot&e"}) {
        ASSERT_TRUE(main->Menu(menu)) << menu;
        EXPECT_EQ(main->Menu(menu)->menuAction()->isVisible(), c.menusVisible) << menu;
    }
    EXPECT_EQ(main->RetrievePanel()->isVisible(), c.menusVisible);
    EXPECT_EQ(main->PortLabel()->isVisible(), c.portShown);
    EXPECT_EQ(main->CurrentPage(), c.page);
    // Each brand keeps its own active project: Tarvik's stays alpha whatever another brand activates.
    platform::IniFile ini;
    ASSERT_TRUE(ini.load(home.Config("projects.ini")));
    EXPECT_EQ(ini.readString("Current Active Project", "Name"), "alpha");
    EXPECT_TRUE(main->Menu("&Help")->menuAction()->isVisible());
    EXPECT_EQ(main->ConnectionStrip()->isEnabled(), c.stripUsable);
    EXPECT_EQ(main->PageColumn()->isVisible(), c.menusVisible);
    EXPECT_EQ(main->GenerationSelector()->isVisible(), c.generationVisible);
    // The Dornick brand hides the generation selector. It fixes the selector at index 1, activates
    // Dornick2 with back-loading on and records that choice in its own section.
    if (!c.generationVisible) {
        EXPECT_EQ(main->GenerationSelector()->currentIndex(), 1);
        EXPECT_EQ(main->Session().ActiveProject, "Dornick2");
        EXPECT_TRUE(main->Session().CurrentProject.Options.BackLoadDataLogger);
        EXPECT_EQ(ini.readString("Current Active Project Dornick", "Name"), "Dornick2");
        // The Dornick page holds the graph, half as wide as the page.
        ASSERT_TRUE(main->DornickPage());
        EXPECT_TRUE(main->DornickPage()->isVisible());
        // The graph's width may differ from half the page by up to a tenth of the page's width.
        EXPECT_NEAR(main->DornickPage()->Graph()->width(), main->DornickPage()->width() / 2,
                    main->DornickPage()->width() / 10);
        const QString shots = tarvik::test::ScreenshotDir();
        QDir().mkpath(shots);
        EXPECT_TRUE(main->grab().save(shots + "/dornick-window.png"));
    } else {
        EXPECT_EQ(main->Session().ActiveProject, "alpha");
    }
}

// Three cases run. "tarvik" shows everything. "melvane" uses its own path, hides the menus,
// disables the strip, hides the port and opens the data page. "dornick" is the Tarvik path with
// /dornick. Naming each test by its case keeps the test names stable.
INSTANTIATE_TEST_SUITE_P(Table, BrandWindows,
                         ::testing::Values(BrandWindowCase{"tarvik", "/usr/bin/tarvik", {}, true, true, true, true,
                                                           "remote"},
                                           BrandWindowCase{"melvane", "/usr/bin/melvane", {}, false, false, true,
                                                           false, "data"},
                                           BrandWindowCase{"dornick", "/usr/bin/tarvik", {"/dornick"}, false, true,
                                                           false, true, "dornick"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Startup, LoadProjectsFormShowsThePackagesFound) {
    test::TTempHome home;
    home.Project("alpha");
    home.ProjectList({"alpha"});
    QDir().mkpath(home.Path("media"));
    // Opening the file for writing creates it empty. The temporary QFile closes at the end of the
    // statement.
    QFile(home.Path("media/site.ppf")).open(QIODevice::WriteOnly);
    // /loadprojects points start-up at the media folder, which holds one package.
    TApplication app("/usr/bin/tarvik", {"/loadprojects", home.Path("media")});
    QStringList shown;
    // The dialog is modal: read it and close it when it appears.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Each list entry is recorded with "+" if checked and "-" if not, and the dialog is then
        // dismissed.
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            if (auto* list = d->findChild<QListWidget*>())
                for (int i = 0; i < list->count(); ++i)
                    shown << list->item(i)->text() + (list->item(i)->checkState() == Qt::Checked ? "+" : "-");
            d->reject();
        }
    });
    // The timer starts before Start, so the dialog shown during start-up is caught.
    poll.start(20);
    app.Start();
    ASSERT_TRUE(WaitFor([&] { return app.Steps().contains("command line") && !shown.isEmpty(); }));
    EXPECT_EQ(shown, QStringList{"site.ppf+"});
}

}  // namespace

namespace {

// Closing while a job runs asks first; No keeps everything, Yes cancels the job and waits for its end.
TEST(Closing, WhileAJobRunsAsksCancelsAndWaits) {
    test::TTempHome home;
    home.Project("alpha");
    home.ProjectList({"alpha"});
    TApplication app("/usr/bin/tarvik", {});
    test::TAnswerer answers(app.Operator());
    app.Start();
    ASSERT_TRUE(WaitFor([&] { return app.Steps().contains("command line"); }));
    // Both flags are atomics because the job sets them on the link's thread while the test reads
    // them here.
    std::atomic<bool> running{false}, ended{false};
    // A job that, like an exchange, ends when cancelled.
    app.Link().Run("busy", [&](TLinkParts& p) {
        running = true;
        while (!p.Link.CommunicationCancelled()) QThread::msleep(10);
        ended = true;
        return false;
    });
    ASSERT_TRUE(WaitFor([&] { return running.load(); }));
    // No keeps the window open and leaves the job running.
    answers.Buttons = {QMessageBox::No};
    EXPECT_FALSE(app.MainWindow()->close());
    EXPECT_FALSE(ended.load());
    EXPECT_EQ(answers.Texts, QStringList{"The logger is still busy. Cancel what it is doing and quit?"});
    // Yes cancels the job. close returns only after the job has ended, so ended is already true on
    // the next line.
    answers.Buttons = {QMessageBox::Yes};
    EXPECT_TRUE(app.MainWindow()->close());
    EXPECT_TRUE(ended.load());  // the window waited for the job
}

}  // namespace
