// The main window's shell: what is disabled while a job runs, where the progress window goes, the page
// remembered from the last run and the project options a question offers.
#include "Application.h"
#include "GuiTestSupport.h"
#include "LinkThread.h"
#include "link/PortSearch.h"
#include "MainWindow.h"
#include "ProgressForm.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

using namespace tarvik;
using namespace tarvik::gui;
using tarvik::test::WaitFor;

namespace {

// Each test builds its own fixture. The temporary home holds project alpha, and the project list
// names only alpha. The answerer is created before Start, so questions asked during start-up reach
// it. Construction returns only once the last start-up step, "command line", is recorded, so the
// main window already exists.
struct TStarted {
    test::TTempHome home;
    std::unique_ptr<TApplication> app;
    std::unique_ptr<test::TAnswerer> answers;
    explicit TStarted(const QString& path = "/usr/bin/tarvik", const QStringList& args = {}) {
        home.Project("alpha");
        home.ProjectList({"alpha"});
        // The window settings of the test process are shared between its tests: no remembered page here.
        QSettings().remove("MainWindow/Page");
        app = std::make_unique<TApplication>(path, args);
        answers = std::make_unique<test::TAnswerer>(app->Operator());
        app->Start();
        // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a
        // constructor.
        EXPECT_TRUE(WaitFor([&] { return app->Steps().contains("command line"); }));
    }
    TMainWindow* Main() { return app->MainWindow(); }
};

TEST(Shell, WhileAJobRunsWhatWouldStartAnotherOrChangeTheProjectIsDisabled) {
    TStarted t;
    auto* main = t.Main();
    // The job that activates the project at start-up can keep the window busy. Waiting for it
    // first means only the test's own job makes the window busy.
    ASSERT_TRUE(WaitFor([&] { return !main->Busy(); }));
    struct Case {
        // The menu and item texts keep their ampersands, because lookups compare them as written.
        const char* menu;  // empty: a button of the window
        const char* item;
        bool enabledWhileBusy;
    };
    const Case cases[] = {
        {"", "Connect", false},
        {"", "Download", false},
        {"", "Retrieve data from logger", false},
        {"Pro&ject", "&New Project...", false},
        {"Pro&ject", "&Change Project", false},
        {"Pro&ject", "&Unpack Project", false},
        {"Pro&ject", "&Options", false},
        {"Logger", "Do&wnload", false},
        {"Logger", "&Call Logger", false},
        {"Logger", "Set &continuous power", false},
        {"Logger", "Set switched powe&r", false},
        {"Da&ta", "&Retrieve data from logger", false},
        {"Sens&ors", "Save sensors to logge&r", false},
        {"Sens&ors", "Clear sensor information from data logger", false},
        // Reading and looking stay possible.
        {"&File", "&Open...", true},
        {"Pro&ject", "Open &Folder", true},
        {"Da&ta", "Show the &graph", true},
        {"&Help", "&Help Files", true},
    };
    // Menu items are found by menu title and item text, and buttons by accessible name. The first
    // button whose name matches decides the result. A missing item or button is recorded as a
    // failure and counts as disabled.
    auto enabled = [&](const Case& c) {
        if (*c.menu) {
            QAction* a = main->MenuAction(c.menu, c.item);
            EXPECT_TRUE(a) << c.menu << " " << c.item;
            return a && a->isEnabled();
        }
        for (auto* b : main->findChildren<QPushButton*>())
            if (b->accessibleName() == c.item) return b->isEnabled();
        ADD_FAILURE() << "no button " << c.item;
        return false;
    };
    // Both flags are atomics because the job body runs on the link's thread while the test polls
    // from the GUI thread.
    std::atomic<bool> running{false}, release{false};
    // The job spins until it is released. This keeps the link busy for as long as the checks below
    // need.
    t.app->Link().Run("busy", [&](TLinkParts&) {
        running = true;
        while (!release) QThread::msleep(5);
        return true;
    });
    // Both conditions are needed. running shows that the job has started on its thread, and Busy
    // shows that the window has taken notice.
    ASSERT_TRUE(WaitFor([&] { return running && main->Busy(); }));
    for (const Case& c : cases) EXPECT_EQ(enabled(c), c.enabledWhileBusy) << c.menu << " " << c.item;
    // Releasing the job lets it return true, and the window should then re-enable everything.
    release = true;
    ASSERT_TRUE(WaitFor([&] { return !main->Busy(); }));
    // Every case must be enabled again afterwards, so the items disabled while busy must also be
    // restored once the job ends.
    for (const Case& c : cases) EXPECT_TRUE(enabled(c)) << c.menu << " " << c.item;
}

TEST(Shell, TheProgressWindowIsCentredOnTheWindowAndFitsItsCaption) {
    TStarted t;
    auto* main = t.Main();
    // A fixed size and position give the main window a known centre to measure the progress window
    // against.
    main->resize(1100, 720);
    main->move(60, 40);
    auto* progress = t.app->ProgressForm();
    const QString caption = "Downloading site - Reading the memory of the datalogger, sector 12 of 64";
    // The long caption is set before the window is shown, so its width is already known when the
    // window is sized and placed.
    progress->ShowState(caption, 40, true);
    t.app->Operator().ShowProgress(true);
    ASSERT_TRUE(WaitFor([&] { return progress->isVisible(); }));
    // The two frame centres may differ by up to 2 pixels in each direction, which allows for
    // rounding with odd sizes.
    const QPoint offset = progress->frameGeometry().center() - main->frameGeometry().center();
    EXPECT_LE(std::abs(offset.x()), 2);
    EXPECT_LE(std::abs(offset.y()), 2);
    // The window must be at least as wide as the caption's text advance, so the caption is not
    // clipped.
    EXPECT_GE(progress->width(), progress->fontMetrics().horizontalAdvance(caption));
    t.app->Operator().ShowProgress(false);
}

// The setup is written out instead of using TStarted, because TStarted clears the remembered page
// and this test needs it to survive between the two applications.
TEST(Shell, TheLastPageIsShownAgainAtTheNextStart) {
    test::TTempHome home;
    home.Project("alpha");
    home.ProjectList({"alpha"});
    {
        TApplication app("/usr/bin/tarvik", {});
        test::TAnswerer answers(app.Operator());
        app.Start();
        ASSERT_TRUE(WaitFor([&] { return app.Steps().contains("command line"); }));
        app.MainWindow()->SelectPage("status");
        // Closed while the project's activation still runs, the window asks first; the answer here would be No.
        ASSERT_TRUE(WaitFor([&] { return !app.Link().Busy(); }));
        app.MainWindow()->close();
    }
    // Nothing clears MainWindow/Page here, so the second start reads what the first one stored.
    TApplication app("/usr/bin/tarvik", {});
    test::TAnswerer answers(app.Operator());
    app.Start();
    ASSERT_TRUE(WaitFor([&] { return app.Steps().contains("command line"); }));
    EXPECT_EQ(app.MainWindow()->CurrentPage(), "status");
}

// "Yes" to a question that offers the project options opens them once the asking job has ended.
TEST(Shell, ReviewingTheProjectOptionsOpensThemAfterTheJob) {
    TStarted t;
    auto* main = t.Main();
    bool opened = false;
    // Starting at true means a value that was never recorded cannot pass the check at the end.
    bool busyWhenOpened = true;
    // The options dialog is modal and blocks the event loop. This timer, polling every 20 ms,
    // still fires inside that loop, sees the dialog, records whether the window was busy at that
    // moment and rejects the dialog once.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            d && d->objectName() == "ProjectOptionsDialog" && !opened) {
            opened = true;
            busyWhenOpened = main->Busy();
            d->reject();
        }
    });
    poll.start(20);
    // The answerer replies Yes to the search-result question. Yes is the answer that asks for the
    // project options.
    t.answers->Buttons = {QMessageBox::Yes};
    // The job asks about a timed-out header read and then fails. The dialog should appear only
    // after the job has returned.
    t.app->Link().Run("asks", [](TLinkParts& p) {
        p.Reporter.AskAboutSearchResult("There was an error trying read the data logger header.", link::cpTimedOut,
                                        {}, nullptr);
        return false;
    });
    ASSERT_TRUE(WaitFor([&] { return opened; }));
    EXPECT_FALSE(busyWhenOpened);
}

}  // namespace
