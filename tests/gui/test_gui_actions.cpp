// The main window's service shortcuts as a table, the send and receive lights, the sensor power state and
// the question it adds to closing, the first generation's set-up button, the fill calendar and the expiry
// warnings a download raises on the link thread.
#include "Application.h"
#include "DiagnosticsForm.h"
#include "GuiTestSupport.h"
#include "LinkThread.h"
#include "MainWindow.h"
#include "StatusLights.h"
#include "StatusPage.h"

#include "platform/Paths.h"
#include "workflows/CellModemWorkflows.h"
#include "workflows/DownloadSite.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextCharFormat>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace tarvik;
using namespace tarvik::gui;
using tarvik::test::WaitFor;

namespace {

// Starts the application on a temporary home whose only project, alpha, is the active one. It
// answers dialogs with a TAnswerer and records the jobs that end. Each TApp is a separate
// start-up.
struct TApp {
    test::TTempHome home;
    QString project;
    std::unique_ptr<TApplication> app;
    std::unique_ptr<test::TAnswerer> answers;
    QStringList jobs;
    // `before` runs after the home and the project list exist but before TApplication is built, so
    // it can change what start-up reads.
    explicit TApp(const std::function<void(TApp&)>& before = {}) {
        project = home.Project("alpha");
        home.ProjectList({"alpha"});
        if (before)
            before(*this);
        // No command-line arguments are passed after the program path.
        app = std::make_unique<TApplication>("/usr/bin/tarvik", QStringList{});
        // Created before Start, so dialogs opened during start-up are answered too.
        answers = std::make_unique<test::TAnswerer>(app->Operator());
        app->Start();
        // Start-up counts as done once its steps include "command line".
        EXPECT_TRUE(WaitFor([&] { return app->Steps().contains("command line"); }));
        // The project's own job at start-up may end before or after this.
        QObject::connect(Main(), &TMainWindow::jobEnded, [this](const QString& name, bool ok) {
            // The project job is left out. Every other end is kept as "name:ok" or "name:failed",
            // for example "expiry:ok".
            if (name != "project")
                jobs << name + (ok ? ":ok" : ":failed");
        });
        // The window is idle once it has applied the job's end, after the link itself is: until then it
        // passes over the keys, as a user sees.
        EXPECT_TRUE(WaitFor([&] { return !app->Link().Busy() && !Main()->Busy(); }));
    }
    TMainWindow* Main() { return app->MainWindow(); }
    // Presses the key with Ctrl and Shift held, on the main window unless another widget is given.
    void Keys(Qt::Key key, QWidget* target = nullptr) {
        QTest::keyClick(target ? target : Main(), key, Qt::ControlModifier | Qt::ShiftModifier);
    }
};

// A port path that no test creates, so the jobs below cannot reach a logger through it.
const QString kNoPort = "/dev/tarvik-test-no-such-port";

// Each row starts a fresh application, prepares the project's format files and presses Ctrl+Shift
// with the key. It then checks the job, the status result, the dialog texts, the diagnostics form
// and the page.
TEST(ServiceShortcuts, EachKeyDoesWhatItsRowSays) {
    // The format files the project holds when the key is pressed.
    enum class Formats { AsActivated, OnlyDefaultSff, DefaultSffOtherCase, BrokenDefaultSff, None };
    struct Case {
        const char* name;
        Qt::Key key;
        Formats formats;
        QString job;    // the job the key runs ("" none)
        QString result; // the status bar's last result afterwards ("" unchanged)
        // The texts the last dialogs must end with, in order; empty means no dialog at all.
        QStringList messages;
        // Whether the diagnostics form is shown afterwards.
        bool diagnostics = false;
        QString page;  // the page shown afterwards ("" the one shown before)
    };
    // The wake row expects exactly the workflow's own failure text.
    const QString wakeFailed = QString::fromLatin1(workflows::WakeWirelessModemFailed);
    // Rows give only the fields they need, and the rest keep their defaults. Most rows therefore
    // expect no diagnostics form and an unchanged page.
    const Case cases[] = {
        {"diagnostics", Qt::Key_D, Formats::AsActivated, "", "", {}, true},
        {"default format",
         Qt::Key_M,
         Formats::AsActivated,
         "default sensor format:ok",
         "Sensor format default8Ch.sff loaded",
         {},
         false,
         "format"},
        {"FMT/default.sff",
         Qt::Key_M,
         Formats::OnlyDefaultSff,
         "default sensor format:ok",
         "Sensor format default.sff loaded",
         {},
         false,
         "format"},
        // As a project unpacked from Windows may spell it.
        {"fmt/DEFAULT.SFF",
         Qt::Key_M,
         Formats::DefaultSffOtherCase,
         "default sensor format:ok",
         "Sensor format DEFAULT.SFF loaded",
         {},
         false,
         "format"},
        {"no format file", Qt::Key_M, Formats::None, "default sensor format:failed", "", {}, false, "format"},
        {"broken FMT/default.sff",
         Qt::Key_M,
         Formats::BrokenDefaultSff,
         "default sensor format:failed",
         "",
         {"FMT/default.sff: not a sensor format file (it has no [Sensor 1] section)"},
         false,
         "format"},
        {"wake without a modem",
         Qt::Key_W,
         Formats::AsActivated,
         "wake wireless modem:failed",
         "The wireless modem did not wake",
         {wakeFailed}},
        {"site-file upload", Qt::Key_U, Formats::AsActivated, "", "", {}, false, "site upload"},
        {"admin notepad", Qt::Key_A, Formats::AsActivated, "", "", {}, false, "adminnotepad"},
        {"exception test", Qt::Key_E, Formats::AsActivated, "", "", {}, false, "exception test"},
        {"firmware page", Qt::Key_F, Formats::AsActivated, "", "", {}, false, "firmware"},
        {"diagnostic page", Qt::Key_J, Formats::AsActivated, "", "", {}, false, "diagnostic"},
        {"calibration panel", Qt::Key_S, Formats::AsActivated, "", "", {}, false, "string calibration"},
        {"read memory block", Qt::Key_T, Formats::AsActivated, "", "", {}, false, "memory block"},
        {"not a service key", Qt::Key_Q, Formats::AsActivated, "", "", {}},
    };
    // A new TApp for each row, so format files removed or renamed by one row are back for the
    // next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TApp t;
        // Activation copied the shipped format files into the project.
        const QString fmt = t.project + "/FMT";
        // Every case other than AsActivated starts with no .sff file in FMT.
        if (c.formats != Formats::AsActivated) {
            for (const QString& f : QDir(fmt).entryList({"*.sff"}, QDir::Files))
                QFile::remove(fmt + "/" + f);
        }
        // The shipped sample is copied under the name default.sff.
        if (c.formats == Formats::OnlyDefaultSff) {
            ASSERT_TRUE(QFile::copy(platform::DataDir() + "/Samples/default8Ch.sff", fmt + "/default.sff"));
        }
        if (c.formats == Formats::DefaultSffOtherCase) {
            // Both the folder and the file are spelled in another case: "fmt" and "DEFAULT.SFF".
            ASSERT_TRUE(QDir(t.project).rename("FMT", "fmt"));
            ASSERT_TRUE(
                QFile::copy(platform::DataDir() + "/Samples/default8Ch.sff", t.project + "/fmt/DEFAULT.SFF"));
        }
        // A default.sff holding one text line and no [Sensor 1] section, which the expected
        // message names.
        if (c.formats == Formats::BrokenDefaultSff) {
            QFile broken(fmt + "/default.sff");
            ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
            broken.write("not a format\r\n");
        }
        TMainWindow* main = t.Main();
        // Set before the key, so link jobs use the missing port.
        main->AddressBar()->setEditText(kNoPort);
        // The page and result as they were before the key, for rows that expect no change.
        const QString page = main->CurrentPage();
        const QString before = main->ResultLabel()->text();
        t.Keys(c.key);
        if (!c.job.isEmpty()) {
            // Waits up to 30 seconds for the first job end; exactly one job must have ended.
            ASSERT_TRUE(WaitFor([&] { return !t.jobs.isEmpty(); }, 30000));
            EXPECT_EQ(t.jobs, QStringList{c.job});
        } else {
            // Whatever the key could have started has had its chance.
            QApplication::processEvents();
            EXPECT_TRUE(WaitFor([&] { return !t.app->Link().Busy(); }));
            EXPECT_TRUE(t.jobs.isEmpty()) << t.jobs.join(",").toStdString();
        }
        // The job's end is told before its result is applied.
        const QString result = c.result.isEmpty() ? before : c.result;
        // Waits for the label, because the job's end reaches `jobs` before its result is shown.
        EXPECT_TRUE(WaitFor([&] { return main->ResultLabel()->text() == result; }))
            << main->ResultLabel()->text().toStdString();
        // The last messages end with these (a file is named by its full path; a failed wake may first say why
        // the port did not open).
        if (c.messages.isEmpty()) {
            EXPECT_TRUE(t.answers->Texts.isEmpty()) << t.answers->Texts.join("\n").toStdString();
        } else {
            // Only the last texts are compared. With 3 texts and 1 message, text 2 is checked.
            ASSERT_GE(t.answers->Texts.size(), c.messages.size());
            for (qsizetype i = 0; i < c.messages.size(); ++i) {
                const QString& said = t.answers->Texts[t.answers->Texts.size() - c.messages.size() + i];
                EXPECT_TRUE(said.endsWith(c.messages[i])) << said.toStdString();
            }
        }
        // Only the diagnostics row shows the form.
        EXPECT_EQ(t.app->DiagnosticsForm()->isVisible(), c.diagnostics);
        EXPECT_EQ(main->CurrentPage(), c.page.isEmpty() ? page : c.page);
    }
}

// The Notepad menu's items and Sensors, "Sensor format", chosen with the mouse, show their pages.
TEST(Menus, NotepadItemsAndSensorFormatShowTheirPages) {
    // Shows the window and picks menu items with the mouse, checking the page each one shows.
    TApp t;
    TMainWindow* main = t.Main();
    // Mouse clicks need laid-out geometry, so the window must be exposed first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    QStringList notepadItems;
    // The texts keep their & markers; separators are skipped.
    for (QAction* a : main->Menu("Notepad")->actions())
        if (!a->isSeparator()) notepadItems << a->text();
    EXPECT_EQ(notepadItems, (QStringList{"&New Notepad", "&Open Notepad", "&Save Notepad As"}));

    // Clicks the menu's title in the menu bar, waits for the menu, clicks the item's centre and
    // waits for the menu to close. A failed ASSERT only leaves this lambda, so the page check
    // still runs.
    const auto choose = [&](const QString& title, const QString& item) {
        QMenu* menu = main->Menu(title);
        QAction* action = main->MenuAction(title, item);
        ASSERT_TRUE(menu && action) << item.toStdString();
        QMenuBar* bar = main->menuBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
        ASSERT_TRUE(WaitFor([&] { return menu->isVisible(); }, 3000)) << title.toStdString();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        ASSERT_TRUE(WaitFor([&] { return !menu->isVisible(); }, 3000)) << item.toStdString();
    };
    const struct {
        const char* menu;
        const char* item;
        const char* page;
    } rows[] = {
        {"Sens&ors", "Sensor &format", "format"},
        {"Notepad", "&New Notepad", "notepad"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.item);
        // Starting each row from the status page makes the page change visible.
        main->SelectPage("status");
        choose(row.menu, row.item);
        EXPECT_EQ(main->CurrentPage(), row.page);
    }
}

// The key goes to the address bar's line edit, not the window, yet the diagnostics form still
// opens.
TEST(ServiceShortcuts, ReachTheWindowWhicheverWidgetHasTheFocus) {
    TApp t;
    QLineEdit* edit = t.Main()->AddressBar()->lineEdit();
    edit->setFocus();
    t.Keys(Qt::Key_D, edit);
    EXPECT_TRUE(WaitFor([&] { return t.app->DiagnosticsForm()->isVisible(); }));
}

// Drives the light controller with counts from this test rather than from a link.
TEST(StatusLights, LightWhileBytesMovedSinceTheLastLook) {
    std::pair<quint64, quint64> counts{10, 20};
    // The lambda captures counts by reference, so each Poll sees that step's values.
    TSLController lights([&] { return counts; });
    // Steps traced. Off at 11/21: nothing lit. Switched on at 11/21: taken as the baseline. Sent
    // rises to 15: send lit. No change: both dark. Received rises to 90: receive lit. 16/91: both
    // lit. Off again: both dark.
    struct Step {
        bool monitoring;
        quint64 sent, received;
        bool sendLit, receiveLit;
    };
    // Switching on takes the counts as they stand: earlier traffic is not news.
    const Step steps[] = {{false, 11, 21, false, false}, {true, 11, 21, false, false},
                          {true, 15, 21, true, false},   {true, 15, 21, false, false},
                          {true, 15, 90, false, true},   {true, 16, 91, true, true},
                          {false, 20, 95, false, false}};
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(n++);
        counts = {s.sent, s.received};
        // SetMonitoring is called only on a change, so the baseline is taken once, when monitoring
        // starts.
        if (s.monitoring != lights.Monitoring())
            lights.SetMonitoring(s.monitoring);
        lights.Poll();
        EXPECT_EQ(lights.SendLit(), s.sendLit);
        EXPECT_EQ(lights.ReceiveLit(), s.receiveLit);
        // The send light widget's "lit" property follows the controller.
        EXPECT_EQ(lights.SendLight()->property("lit").toBool(), s.sendLit);
    }
}

// Checks the controller in the main window's status bar just after start-up.
TEST(StatusLights, AreSwitchedOnInTheStatusBarAtStartUp) {
    TApp t;
    TSLController* lights = t.Main()->StatusLights();
    ASSERT_NE(lights, nullptr);
    EXPECT_TRUE(lights->Monitoring());
    EXPECT_TRUE(lights->isVisible());
    EXPECT_EQ(lights->SendLight()->objectName(), "SendLight");
    EXPECT_EQ(lights->ReceiveLight()->objectName(), "ReceiveLight");
    // Nothing has been sent or received yet.
    EXPECT_EQ(t.app->Link().TrafficCounts(), (std::pair<quint64, quint64>{0, 0}));
}

// Closing with the sensors powered continuously asks the question. No keeps the window open, and
// Yes closes it.
TEST(Closing, WithTheSensorsPoweredContinuouslyAsksFirst) {
    TApp t;
    TMainWindow* main = t.Main();
    const QString question =
        "The sensors on this datalogger are powered continuously. This could cause the battery "
        "to die prematurely.  Are you sure you want to quit now and leave the sensors "
        "continuously powered?";
    // Switching the power on starts its timer.
    main->SetAuxPowerOn(true);
    EXPECT_TRUE(main->AuxPowerTimerRunning());
    // The scripted No refuses the close, and the window and the timer stay as they were.
    t.answers->Buttons = {QMessageBox::No};
    EXPECT_FALSE(main->close());
    EXPECT_TRUE(main->isVisible());
    EXPECT_TRUE(main->AuxPowerTimerRunning()); // nothing else happened
    EXPECT_EQ(t.answers->Texts, QStringList{question});

    // Switched power again: no question.
    main->SetAuxPowerOn(false);
    EXPECT_FALSE(main->AuxPowerTimerRunning());
    main->SetAuxPowerOn(true);
    // After switching off and on again the question is asked again, and Yes lets the window close.
    t.answers->Buttons = {QMessageBox::Yes};
    EXPECT_TRUE(main->close());
    EXPECT_FALSE(main->isVisible());
    EXPECT_EQ(t.answers->Texts, (QStringList{question, question}));
}

// With the timer not running, closing opens no dialog.
TEST(Closing, WithSwitchedSensorPowerAsksNothing) {
    TApp t;
    EXPECT_FALSE(t.Main()->AuxPowerTimerRunning());
    EXPECT_TRUE(t.Main()->close());
    EXPECT_TRUE(t.answers->Texts.isEmpty());
}

// The read-setup button is shown for selector index 0, hidden for 1 and shown again on the way
// back. The read button stays shown throughout.
TEST(StatusPage, FirstGenerationHasItsReadSetupButton) {
    TApp t;
    TStatusPage* page = t.Main()->StatusPage();
    QPushButton* button = page->ReadSetupButton();
    EXPECT_EQ(button->text(), "Read setu&p from logger");
    for (const auto& [index, shown] : {std::pair{0, true}, std::pair{1, false}, std::pair{0, true}}) {
        t.Main()->GenerationSelector()->setCurrentIndex(index);
        // isVisibleTo gives an answer without the page being on screen.
        EXPECT_EQ(button->isVisibleTo(page), shown) << index;
        EXPECT_TRUE(page->ReadButton()->isVisibleTo(page));
    }
    // One click emits readRequested exactly once.
    QSignalSpy read(page, &TStatusPage::readRequested);
    button->click();
    EXPECT_EQ(read.count(), 1);
}

// The calendar appears only with a fill date. That date is then selected, its month is shown and
// its day is bold.
TEST(StatusPage, FillCalendarMarksTheFillDateAndHidesWithoutOne) {
    TStatusPage page;
    // Shown, so that isVisible reflects each case.
    page.show();
    struct Case {
        const char* fillTime;
        bool calendar;
        QDateTime fillDate;
    };
    const QDateTime march(QDate(2027, 3, 14), QTime(10, 30));
    const QDateTime april(QDate(2027, 4, 2), QTime(8, 0));
    // The second and third rows have no fill date and must hide the calendar.
    const Case cases[] = {{"25 Days 3 Hours 0 Min. 0 Sec.", true, march},
                          {"N/A (Wraparound enabled)", false, {}},
                          {"Logger is full", false, {}},
                          {"18 Days 1 Hour 0 Min. 0 Sec.", true, april}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fillTime);
        workflows::TLoggerStatus status;
        status.LoggerRead = true;
        status.Set("FillTime", c.fillTime);
        status.FillCalendarVisible = c.calendar;
        status.FillDate = c.fillDate;
        // The same page takes every case in turn, so each case must undo the mark of the one
        // before.
        page.ShowStatus(status, QDateTime::currentDateTime(), false);
        QCalendarWidget* calendar = page.FillCalendar();
        EXPECT_EQ(calendar->isVisible(), c.calendar);
        if (c.calendar) {
            EXPECT_EQ(calendar->selectedDate(), c.fillDate.date());
            EXPECT_EQ(calendar->monthShown(), c.fillDate.date().month());
            EXPECT_EQ(calendar->dateTextFormat(c.fillDate.date()).fontWeight(), QFont::Bold);
        }
        // Only the date shown now is marked.
        for (const QDateTime& other : {march, april}) {
            // In a case without a calendar, or for the date not shown, the day must not be bold,
            // including a day bold in the previous case.
            if (!c.calendar || other != c.fillDate) {
                EXPECT_NE(calendar->dateTextFormat(other.date()).fontWeight(), QFont::Bold);
            }
        }
    }
}

// Runs a job on the link thread that reports expired items. The dialogs it raises are answered by
// the window's answerer.
TEST(ExpiryWarnings, FromTheLinkThreadReachTheWindow) {
    TApp t;
    t.app->Link().Run("expiry", [](TLinkParts& p) {
        auto ctx = p.Context();
        data::TQKSensorFormat format;
        format.CalibrationDate = "01/20";
        format.MemoryBatteryExpiry = "02/21";
        format.MainBatteryExpiry = "03/22";
        format.AuxiliaryBatteryExpiry = "12/99"; // not yet
        format.CalibrationExpires = format.MemoryBatteryExpires = format.MainBatteryExpires =
            format.AuxiliaryBatteryExpires = true;
        workflows::WarnAboutExpiredBatteryAndCaluibration(ctx, format);
        return true;
    });
    // The job named "expiry" must end with ok.
    ASSERT_TRUE(WaitFor([&] { return t.jobs.contains("expiry:ok"); }));
    // Three texts, in this order; the auxiliary battery gives none.
    EXPECT_EQ(t.answers->Texts,
              (QStringList{"You sensor calibration has expired. ", "You memory battery has expired. ",
                           "You main battery has expired. "}));
}

} // namespace
