// The logger pages in the real window on a real display against tarvik-sim, driven with input events:
// programming (read, change, program, fill time, save, a read-back that differs), monitoring (with the
// window's answer to clicks measured while it runs), the clock and the presets, the notepad with the
// sensors kept in the logger, and the admin notepad. Screenshots go to build/screenshots.
#include "AccumulatorPresetDialog.h"
#include "support/TestPaths.h"
#include "AdminNotepadPage.h"
#include "CurrentSensorFormat.h"
#include "FormatPage.h"
#include "StatusPage.h"
#include "Application.h"
#include "FillTimeDialog.h"
#include "GuiTestSupport.h"
#include "LinkThread.h"
#include "MainWindow.h"
#include "MonitorPage.h"
#include "NotepadPage.h"
#include "ProgrammingPage.h"
#include "ProgressForm.h"
#include "SetClockDialog.h"
#include "ChartWidget.h"

#include "platform/TextFile.h"
#include "workflows/AdminNotepad.h"
#include "support/CliRunner.h"
#include "support/DataFiles.h"
#include "support/SimProcess.h"

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimeEdit>
#include <QToolButton>
#include <QtTest/QTest>

#include <qcustomplot.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>

using namespace tarvik;
using namespace tarvik::gui;
using tarvik::test::WaitFor;

namespace {

// Saves a grab of the widget in the screenshot folder, creating the folder first. A failed save
// fails the test and names the file.
void Save(QWidget* w, const QString& name) {
    const QString dir = tarvik::test::ScreenshotDir();
    QDir().mkpath(dir);
    EXPECT_TRUE(w->grab().save(dir + "/" + name)) << name.toStdString();
}

// The main window with a dialog drawn where it stands, as the person sees them.
void SaveWithDialog(QWidget* main, QWidget* dialog, const QString& name) {
    // The main window and the dialog are grabbed separately, because a grab of the main window
    // alone does not show a separate dialog window. The dialog is drawn at its offset from the
    // main window's corner, both taken in global coordinates.
    QPixmap screen = main->grab();
    QPainter painter(&screen);
    painter.drawPixmap(dialog->mapToGlobal(QPoint(0, 0)) - main->mapToGlobal(QPoint(0, 0)), dialog->grab());
    // The painter is ended before saving so that all drawing on the pixmap is finished.
    painter.end();
    QDir().mkpath(tarvik::test::ScreenshotDir());
    EXPECT_TRUE(screen.save(tarvik::test::ScreenshotDir() + "/" + name));
}

// Posts a click to a widget every 25 ms and measures how long the window takes to take it.
class TClickProbe : public QObject {
public:
    // The filter is installed on the target so each press can be timed when it reaches it. The
    // timer posts every 25 ms from construction until Stop.
    explicit TClickProbe(QWidget* target) : target_(target) {
        target_->installEventFilter(this);
        timer_.setInterval(25);
        connect(&timer_, &QTimer::timeout, this, [this] {
            // Only one click is in flight at a time. While the last press has not arrived, a tick
            // posts nothing, so a slow window yields fewer samples rather than a queue of them.
            if (pending_) return;
            pending_ = true;
            posted_.start();
            const QPointF at(3, 3);
            // The events are posted, not sent, so they wait in the event queue behind whatever the
            // window is busy with; their arrival time measures that wait.
            QCoreApplication::postEvent(target_, new QMouseEvent(QEvent::MouseButtonPress, at, target_->mapToGlobal(at),
                                                                 Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
            QCoreApplication::postEvent(target_,
                                        new QMouseEvent(QEvent::MouseButtonRelease, at, target_->mapToGlobal(at),
                                                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
        });
        timer_.start();
    }
    void Stop() { timer_.stop(); }
    std::vector<qint64> Samples() const { return samples_; }

protected:
    // Records the time from posting to the press reaching the target. It returns false, so the
    // click is still delivered as usual.
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == target_ && e->type() == QEvent::MouseButtonPress && pending_) {
            pending_ = false;
            samples_.push_back(posted_.elapsed());
        }
        return false;
    }

private:
    QWidget* target_;
    QTimer timer_;
    // Started when a click is posted and read when its press arrives.
    QElapsedTimer posted_;
    // True while a posted click has not yet reached the target.
    bool pending_ = false;
    // One millisecond count for each click that arrived, in arrival order.
    std::vector<qint64> samples_;
};

// A fresh home, a project with the simulator's sensor format, the real window and a person who answers.
struct TWindow {
    test::TTempHome home;
    QString project;
    std::unique_ptr<TApplication> app;
    std::unique_ptr<test::TAnswerer> answers;
    // Ends of jobs seen since the last clear, each kept as "name:ok" or "name:failed".
    QStringList jobs;
    TMainWindow* main = nullptr;

    // `settings`: lines of the project's settings file, $PROJECT standing for its folder.
    explicit TWindow(const QString& format = "default8Ch.sff", const QByteArray& settings = {}) {
        // The sensor format is copied under two names in the project's FMT folder, "TARVIK
        // SIM.sff" and default.sff.
        project = home.Project("pages");
        QDir().mkpath(project + "/FMT");
        QFile::copy(test::SourceDataDir() + "/Samples/" + format, project + "/FMT/TARVIK SIM.sff");
        QFile::copy(test::SourceDataDir() + "/Samples/" + format, project + "/FMT/default.sff");
        // The project's settings file is written only when settings are given, with $PROJECT
        // replaced by the project folder.
        if (!settings.isEmpty()) {
            QFile ini(project + "/pages.ini");
            EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
            ini.write(QByteArray(settings).replace("$PROJECT", project.toUtf8()));
        }
        home.ProjectList({"pages"});
        app = std::make_unique<TApplication>(tarvik::test::BinDir() + "/tarvik", QStringList{});
        // The answerer is tied to the application's operator, so message boxes, value prompts and
        // file names are answered from its lists.
        answers = std::make_unique<test::TAnswerer>(app->Operator());
        app->Start();
    }
    // Waits up to 20 s for the "command line" step before taking the main window, then records
    // every ended job through jobEnded.
    bool Ready() {
        if (!WaitFor([&] { return app->Steps().contains("command line"); }, 20000)) return false;
        main = app->MainWindow();
        QObject::connect(main, &TMainWindow::jobEnded,
                         [this](const QString& name, bool ok) { jobs << name + (ok ? ":ok" : ":failed"); });
        // The project's activation is a job too: a user's first click waits for it, as the disabled
        // buttons make them.
        return QTest::qWaitForWindowExposed(main) && Idle();
    }
    // Idle means neither the link thread nor the window is busy; the default limit is 60 s.
    bool Idle(int timeoutMs = 60000) {
        return WaitFor([&] { return !app->Link().Busy() && !main->Busy(); }, timeoutMs);
    }
    // A job counts as ended with either outcome.
    bool Ended(const QString& job, int timeoutMs = 60000) {
        return WaitFor([&] { return jobs.contains(job + ":ok") || jobs.contains(job + ":failed"); }, timeoutMs);
    }
    // Clears what earlier jobs left, does `action` and waits for the job to end; true when it ended well.
    bool Job(const QString& job, const std::function<void()>& action, int timeoutMs = 60000) {
        if (!Idle(timeoutMs)) {
            ADD_FAILURE() << "the window was still busy before " << job.toStdString();
            return false;
        }
        // Cleared so that an earlier job of the same name cannot count as this one's end.
        jobs.clear();
        action();
        if (!Ended(job, timeoutMs)) {
            ADD_FAILURE() << job.toStdString() << " did not end: " << jobs.join(",").toStdString();
            return false;
        }
        // True only for ":ok"; a job that ended as failed returns false without adding a failure
        // here.
        return jobs.contains(job + ":ok");
    }
    // Ctrl+A and then Delete empty the address bar before the new address is typed, as a person
    // would do it.
    void TypeAddress(const QString& address) {
        auto* edit = main->AddressBar()->lineEdit();
        QTest::mouseClick(edit, Qt::LeftButton);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, address);
    }
    // Generations count from 1 and the selector's rows from 0, so generation 2 is row 1. The arrow
    // keys move the selection one row at a time until it is reached.
    void SelectGeneration(int generation) {
        auto* box = main->GenerationSelector();
        box->setFocus();
        while (box->currentIndex() < generation - 1) QTest::keyClick(box, Qt::Key_Down);
        while (box->currentIndex() > generation - 1) QTest::keyClick(box, Qt::Key_Up);
    }
    // Clicks the centre of the page's row in the page column. If the key is not listed, the
    // assertion ends this helper and fails the test.
    void ClickPage(const QString& key) {
        auto* column = main->PageColumn();
        const int row = main->PageKeys().indexOf(key);
        ASSERT_GE(row, 0) << key.toStdString();
        QTest::mouseClick(column->viewport(), Qt::LeftButton, {}, column->visualItemRect(column->item(row)).center());
        EXPECT_EQ(main->CurrentPage(), key);
    }
    void Click(QWidget* w) {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    // Triggers every action of the menu whose text matches exactly, mnemonic marks included, so
    // callers pass texts such as "&Restart Datalogger".
    void RunMenu(const QString& menu, const QString& item) {
        bool found = false;
        for (QAction* a : main->Menu(menu)->actions())
            if (a->text() == item) {
                a->trigger();
                found = true;
            }
        EXPECT_TRUE(found) << item.toStdString();
    }
    // Every text the answerer was shown, one per line, for failure messages.
    QString Said() const { return answers->Texts.join("\n"); }
};

// Asks the command-line tool to show the logger's programming as JSON, so tests check what the
// logger holds rather than what the window shows.
QJsonObject ProgramShown(const test::SimProcess& sim, int generation) {
    const auto r = test::RunCli({"--generation", QString::number(generation), "--address", sim.address(), "program",
                                 "--show", "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    return QJsonDocument::fromJson(r.out.toUtf8()).object();
}

}  // namespace

// Reads a first-generation logger numbered 7 and changes its rate, channel 3 and description. It
// then programs the logger and checks it through the command line, and goes on to fill time,
// saving and loading the DAT file, and the refusal in exception mode.
TEST(LoggerPagesEndToEnd, ProgrammingReadChangeProgramFillTimeAndSave) {
    test::SimProcess sim({"--model", "gen1", "--pty", "--records", "50", "--logger-number", "7", "--description",
                          "NORTH WELL"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    TWindow w;
    ASSERT_TRUE(w.Ready());
    w.TypeAddress(sim.address());
    w.ClickPage("programming");
    auto* page = w.main->ProgrammingPage();

    w.Click(page->Control("Read From Logger"));
    ASSERT_TRUE(w.Ended("read configuration")) << w.jobs.join(",").toStdString();
    EXPECT_TRUE(w.jobs.contains("read configuration:ok")) << w.Said().toStdString();
    EXPECT_EQ(page->Choices().LoggerNumber, 7);
    EXPECT_EQ(page->Choices().Description, "NORTH WELL");
    Save(w.main, "programming-page.png");

    // Every 15 minutes, channel 3 off, a new description; the restart question is answered OK.
    auto* hours = qobject_cast<QSpinBox*>(page->Control("Hours:"));
    auto* minutes = qobject_cast<QSpinBox*>(page->Control("Minutes:"));
    // Each spin box is focused and its text selected, so the typed digits replace the old value
    // instead of joining it.
    hours->setFocus();
    hours->selectAll();
    QTest::keyClicks(hours, "0");
    minutes->setFocus();
    minutes->selectAll();
    QTest::keyClicks(minutes, "15");
    auto* channel3 = page->Control("Enabled / disabled: 3");
    // Kept so that the click on channel 3 shows as a change after the read-back, whichever state
    // the channel started in.
    const bool wasOn = page->Choices().ChannelEnabled[3];
    w.Click(channel3);
    auto* description = qobject_cast<QLineEdit*>(page->Control("Description:"));
    description->setFocus();
    description->selectAll();
    QTest::keyClicks(description, "SOUTH WELL");
    ASSERT_EQ(page->Choices().Minutes, 15);
    ASSERT_EQ(page->Choices().Hours, 0);
    // OK answers the restart question, whose text is checked below.
    w.answers->Buttons = {QMessageBox::Ok};
    w.Click(page->Control("P&rogram Logger"));
    ASSERT_TRUE(w.Ended("program")) << w.jobs.join(",").toStdString();
    EXPECT_TRUE(w.jobs.contains("program:ok")) << w.Said().toStdString();
    EXPECT_EQ(w.answers->Texts.value(0), "This Action will restart the loggers memory.  Do you want to proceed? ");
    const QJsonObject shown = ProgramShown(sim, 1);
    EXPECT_EQ(shown["description"].toString(), "SOUTH WELL");
    // Hours 0 and minutes 15 come back from the logger as the sample rate "00:15:00".
    EXPECT_EQ(shown["sampleRate"].toString(), "00:15:00");
    EXPECT_TRUE(WaitFor([&] { return w.main->ResultLabel()->text() == "Logger programmed"; }));
    // The page is refilled from the logger after programming, so channel 3 shows the opposite of
    // its state before the click.
    EXPECT_NE(page->Choices().ChannelEnabled[3], wasOn);  // the read-back shows what was written

    // Fill time on restart, for the logger just read.
    w.answers->Texts.clear();
    w.Click(page->Control("Fill time on restart"));
    TFillTimeDialog* fill = nullptr;
    // The dialog is looked for among the main window's children; `fill` keeps the last one found
    // once it is visible.
    ASSERT_TRUE(WaitFor([&] { return (fill = w.main->findChild<TFillTimeDialog*>()) && fill->isVisible(); }));
    EXPECT_FALSE(fill->ChosenSize().isEmpty());
    EXPECT_FALSE(fill->DaysLabel()->text().isEmpty());
    fill->SizeButton("32kB")->click();
    EXPECT_EQ(fill->ChosenSize(), "32kB");
    Save(fill, "fill-time-dialog.png");
    // reject closes the dialog without taking a choice.
    fill->reject();

    // Save Config writes the page's DAT text; Load Config reads it back.
    const QString dat = w.project + "/DAT/north.dat";
    // The answerer gives this path as the chosen file name, so no file dialog waits for a person.
    w.answers->Files = {dat};
    w.Click(page->Control("Save Config"));
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(dat); }));
    QStringList lines;
    QString error;
    ASSERT_TRUE(platform::ReadTextLines(dat, lines, &error));
    EXPECT_EQ(lines, workflows::MakeDatFromChoices(page->Choices()));
    auto blank = workflows::LoadNewDatFile();
    // The page is blanked first, so 15 minutes seen after Load Config can only have come from the
    // file.
    page->SetChoices(blank);
    w.answers->Files = {dat};
    w.Click(page->Control("Load Config"));
    EXPECT_TRUE(WaitFor([&] { return page->Choices().Minutes == 15; }));

    // Timed&Exception: no fill time, said so.
    w.answers->Texts.clear();
    // The mode is set through SetChoices, so no combo box click is involved.
    auto c = page->Choices();
    c.RecordingMode = "Timed&Exception";
    page->SetChoices(c);
    w.Click(page->Control("Fill time on restart"));
    EXPECT_TRUE(WaitFor([&] { return !w.answers->Texts.isEmpty(); }));
    EXPECT_EQ(w.answers->Texts.value(0),
              "Fill time can not be calculated on data loggers recording in exception mode.");
}

// The logger ignores header writes, so programming must fail and the message must name each field
// that read back different.
TEST(LoggerPagesEndToEnd, AReadBackThatDiffersNamesEveryField) {
    // A logger whose header memory takes no write at all: number, description and rate all read back old.
    test::SimProcess sim({"--model", "vd", "--pty", "--records", "20", "--ignore-header-writes"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    TWindow w;
    ASSERT_TRUE(w.Ready());
    w.TypeAddress(sim.address());
    w.SelectGeneration(2);
    w.ClickPage("programming");
    auto* page = w.main->ProgrammingPage();
    w.Click(page->Control("Read From Logger"));
    ASSERT_TRUE(w.Ended("read configuration"));
    auto c = page->Choices();
    ASSERT_EQ(c.Model, workflows::TLoggerModelChoice::VD);
    // Switches between 9 and 8, so the number written always differs from the one read.
    c.LoggerNumber = c.LoggerNumber == 9 ? 8 : 9;
    c.Description = "CHANGED";
    c.Hours = 0;
    c.Minutes = 7;
    page->SetChoices(c);
    w.answers->Buttons = {QMessageBox::Ok};
    w.Click(page->Control("P&rogram Logger"));
    ASSERT_TRUE(w.Ended("program"));
    EXPECT_TRUE(w.jobs.contains("program:failed"));
    QString said;
    for (const QString& t : w.answers->Texts)
        if (t.contains("differs from the one written")) said = t;
    ASSERT_FALSE(said.isEmpty()) << w.Said().toStdString();
    // The message must name all three changed fields by their header names.
    for (const char* field : {"UnitNumber", "UnitDescription", "SampleRate"})
        EXPECT_TRUE(said.contains(field)) << field << ": " << said.toStdString();
    EXPECT_TRUE(WaitFor([&] { return w.main->ResultLabel()->text() == "The logger was not programmed"; }));
}

// Monitors a multiplexed first-generation logger while clicks are posted to the result label, then
// checks that the window took every click in under a second.
TEST(LoggerPagesEndToEnd, MonitoringFillsThePanelsAndTheChartWhileTheWindowAnswers) {
    test::SimProcess sim({"--model", "gen1-mux", "--pty", "--records", "20", "--description", "TARVIK SIM"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    TWindow w("default16Ch.sff");
    ASSERT_TRUE(w.Ready());
    w.TypeAddress(sim.address());
    w.ClickPage("monitor");
    auto* page = w.main->MonitorPage();
    // The probe runs from here until Stop, which covers the handling of the Start click too.
    TClickProbe probe(w.main->ResultLabel());
    w.Click(page->MonitorButton());
    EXPECT_EQ(page->MonitorButton()->text(), "&Stop Monitoring");
    // Both banks read: channels 9..16 are bank 2's.
    ASSERT_TRUE(WaitFor([&] { return page->Cycles() >= 4 && page->Readings().Complete; }, 60000))
        << w.Said().toStdString() << " " << w.jobs.join(",").toStdString();
    // Panels are checked only after four cycles and a complete reading, so both banks have been
    // read at least once.
    EXPECT_TRUE(page->Panel(16)->isVisible());
    EXPECT_FALSE(page->Panel(17)->isVisible());
    EXPECT_NE(page->Panel(1)->ValueLabel()->text(), "???");
    EXPECT_NE(page->Panel(9)->ValueLabel()->text(), "???");
    // The monitor text holds the last recording, and the chart has at least one graph.
    EXPECT_TRUE(page->MonitorFile()->toPlainText().contains("LAST RECORDING:"));
    EXPECT_GT(page->Chart()->Plot()->graphCount(), 0);
    // The other pages wait while monitoring owns the link.
    EXPECT_FALSE(w.main->NotepadPage()->ReadButton()->isEnabled());
    Save(w.main, "monitor-page.png");
    // Stopped before monitoring ends, so the samples cover the running period only.
    probe.Stop();

    w.Click(page->MonitorButton());
    // Stopping waits for the link to give up monitoring; up to 20 s is allowed.
    ASSERT_TRUE(WaitFor([&] { return !page->Monitoring(); }, 20000));
    EXPECT_EQ(page->MonitorButton()->text(), "&Start Monitoring");
    EXPECT_TRUE(page->MonitorButton()->isEnabled());
    EXPECT_TRUE(w.main->NotepadPage()->ReadButton()->isEnabled());
    // No message box was shown during the whole run.
    EXPECT_TRUE(w.answers->Texts.isEmpty()) << w.Said().toStdString();

    // After sorting, the median is the middle sample and the 95th percentile is the one at index
    // size × 95 / 100. With 40 samples these are indexes 20 and 38.
    auto samples = probe.Samples();
    // More than 20 samples, at most one every 25 ms, means the probe ran for over half a second.
    ASSERT_GT(samples.size(), 20u);
    std::sort(samples.begin(), samples.end());
    const qint64 median = samples[samples.size() / 2], p95 = samples[samples.size() * 95 / 100],
                 worst = samples.back();
    std::cout << "while monitoring the window answered " << samples.size() << " clicks: median " << median
              << " ms, 95th percentile " << p95 << " ms, slowest " << worst << " ms\n";
    // Generous: a window that waited on the link would miss it by a second.
    EXPECT_LT(worst, 1000);
}

// Sets the clock, declines and then accepts a restart, and presets the strobe and the
// accumulators, each as a job against a first-generation logger with accumulators 1 and 2.
TEST(LoggerPagesEndToEnd, ClockRestartAndPresets) {
    test::SimProcess sim({"--model", "gen1", "--pty", "--records", "50", "--accumulators", "1,2"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    TWindow w;
    ASSERT_TRUE(w.Ready());
    w.TypeAddress(sim.address());

    // Set the clock: it is read first, then set after the restart question.
    w.RunMenu("Logger", "Set Datalogge&r Clock");
    TSetClockDialog* clock = nullptr;
    // The dialog reads the clock on opening. The wait lasts until ClockRead is true, up to 30 s.
    ASSERT_TRUE(WaitFor([&] { return (clock = w.main->findChild<TSetClockDialog*>()) && clock->ClockRead(); }, 30000))
        << w.Said().toStdString();
    EXPECT_TRUE(clock->SetButton()->isEnabled());
    // Once read, the logger's time no longer shows the placeholder.
    EXPECT_NE(clock->LoggerTimeLabel()->text(), "--:--:--");
    // Opened from the menu without DAT choices, the dialog has no next-recording group.
    EXPECT_FALSE(clock->NextRecordingGroup()->isVisible());
    SaveWithDialog(w.main, clock, "set-clock-dialog.png");
    w.answers->Buttons = {QMessageBox::Ok};
    w.Click(clock->SetButton());
    ASSERT_TRUE(w.Ended("set clock", 30000));
    EXPECT_TRUE(w.jobs.contains("set clock:ok")) << w.Said().toStdString();
    EXPECT_TRUE(w.answers->Texts.value(0).startsWith("This Action will reinitialize the datalogger's memory."))
        << w.Said().toStdString();

    // Restart, declined: nothing happens; accepted: restarted.
    w.answers->Texts.clear();
    // Cancel on the restart question ends the job as failed and OK ends it well. The jobs list is
    // cleared in between so the first end is not counted again.
    w.answers->Buttons = {QMessageBox::Cancel};
    w.RunMenu("Logger", "&Restart Datalogger");
    ASSERT_TRUE(w.Ended("restart"));
    EXPECT_TRUE(w.jobs.contains("restart:failed"));
    w.jobs.clear();
    w.answers->Buttons = {QMessageBox::Ok};
    w.RunMenu("Logger", "&Restart Datalogger");
    ASSERT_TRUE(w.Ended("restart"));
    EXPECT_TRUE(w.jobs.contains("restart:ok")) << w.Said().toStdString();

    // The strobe count, asked for as a value.
    w.answers->Texts.clear();
    // The strobe count is answered as a text value. The message this job ends with is the same one
    // the accumulator preset shows.
    w.answers->Values = {"1234567"};
    w.answers->Buttons = {QMessageBox::Ok};
    w.RunMenu("Logger", "P&reset Strobe");
    ASSERT_TRUE(w.Ended("preset strobe"));
    EXPECT_TRUE(w.jobs.contains("preset strobe:ok")) << w.Said().toStdString();
    EXPECT_TRUE(w.answers->Texts.contains("Accumulator preset complete.")) << w.Said().toStdString();

    // The older five accumulators: read on opening, written by OK.
    w.answers->Texts.clear();
    w.RunMenu("Logger", "Accumulator &Preset...");
    TAccumulatorPresetDialog* accums = nullptr;
    // OK is enabled only after the dialog has read the values on opening.
    ASSERT_TRUE(WaitFor([&] {
        return (accums = w.main->findChild<TAccumulatorPresetDialog*>()) && accums->OkButton()->isEnabled();
    }, 30000)) << w.Said().toStdString();
    // Value 2 is replaced by 42 before OK writes the values.
    accums->Value(2)->setFocus();
    accums->Value(2)->selectAll();
    QTest::keyClicks(accums->Value(2), "42");
    SaveWithDialog(w.main, accums, "accumulator-preset-dialog.png");
    w.Click(accums->OkButton());
    ASSERT_TRUE(w.Ended("preset accumulators"));
    EXPECT_TRUE(w.jobs.contains("preset accumulators:ok")) << w.Said().toStdString();
    EXPECT_TRUE(w.answers->Texts.contains("Accumulator preset complete."));
}

// Writes two lines of notepad text and reads them back, saves a pad file, then puts the sensor
// format into the logger and clears it again.
TEST(LoggerPagesEndToEnd, NotepadTextAndSensorsKeptInTheLogger) {
    test::SimProcess sim({"--model", "gen1", "--pty", "--records", "20", "--description", "TARVIK SIM"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    TWindow w;
    ASSERT_TRUE(w.Ready());
    w.TypeAddress(sim.address());
    w.ClickPage("notepad");
    auto* page = w.main->NotepadPage();

    w.Click(page->NewButton());
    page->NotepadMemo()->setFocus();
    QTest::keyClicks(page->NotepadMemo(), "Site: north bank borehole 3");
    QTest::keyClick(page->NotepadMemo(), Qt::Key_Return);
    QTest::keyClicks(page->NotepadMemo(), "String T-16");
    w.answers->Buttons = {QMessageBox::Ok};
    // Job waits for the window to be idle, clicks, and waits for the job's end. OK answers the
    // overwrite question.
    EXPECT_TRUE(w.Job("write notepad", [&] { w.Click(page->WriteButton()); })) << w.Said().toStdString();
    EXPECT_TRUE(w.answers->Texts.value(0).startsWith("This operation will overwrite the contents of your "
                                                     "datalogger's notepad."));

    // New empties the memo, so text after Read can only come from the logger.
    w.Click(page->NewButton());
    EXPECT_TRUE(page->NotepadMemo()->toPlainText().isEmpty());
    EXPECT_TRUE(w.Job("read notepad", [&] { w.Click(page->ReadButton()); })) << w.Said().toStdString();
    // One line of the 512 characters, trimmed: the second line starts at the first's 33rd character.
    EXPECT_TRUE(WaitFor([&] { return page->NotepadMemo()->toPlainText().startsWith("Site: north bank borehole 3"); }))
        << page->NotepadMemo()->toPlainText().toStdString();
    // "Site: north bank borehole 3" has 27 characters. Padded to 32 and followed directly by the
    // second line, both lines come back as one line of text.
    EXPECT_EQ(page->NotepadMemo()->toPlainText(), QString("Site: north bank borehole 3").leftJustified(32) +
                                                      "String T-16");
    Save(w.main, "notepad-page.png");

    // Save notepad: in the project's NOTE folder.
    const QString padFile = w.project + "/NOTE/saved.pad";
    // The file name is answered as with the DAT file.
    w.answers->Files = {padFile};
    w.Click(page->SaveButton());
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(padFile); }));

    // The project's sensor format (Ctrl+Shift+M) into the logger: the notepad then reads as sensor data.
    EXPECT_TRUE(w.Job("default sensor format",
                      [&] { QTest::keyClick(w.main, Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier); }));
    // The shortcut loads the project's sensor format into the logger and switches to the format
    // page, so the notepad page is clicked again.
    EXPECT_EQ(w.main->CurrentPage(), "format");
    w.ClickPage("notepad");
    w.answers->Texts.clear();
    w.answers->Buttons = {QMessageBox::Ok};
    // After Save Sensors the notepad reads back as the sensor marker, which locks the memo and
    // Write as in the off-screen test.
    EXPECT_TRUE(w.Job("save sensors", [&] { w.Click(page->SaveSensorsButton()); })) << w.Said().toStdString();
    EXPECT_TRUE(w.Job("read notepad", [&] { w.Click(page->ReadButton()); })) << w.Said().toStdString();
    EXPECT_TRUE(WaitFor([&] { return page->NotepadMemo()->toPlainText() == "[Sensor Data]"; }))
        << page->NotepadMemo()->toPlainText().toStdString();
    EXPECT_FALSE(page->NotepadMemo()->isEnabled());
    EXPECT_FALSE(page->WriteButton()->isEnabled());
    Save(w.main, "notepad-page-sensor-data.png");
    // Load Sensors only has to end well here.
    EXPECT_TRUE(w.Job("load sensors", [&] { w.Click(page->LoadSensorsButton()); })) << w.Said().toStdString();

    // Cleared from the Sensors menu: free text again (all blanks).
    w.answers->Buttons = {QMessageBox::Ok};
    // Clearing the sensor information leaves a blank notepad, which unlocks the memo again.
    EXPECT_TRUE(w.Job("clear sensors", [&] { w.RunMenu("Sens&ors", "Clear sensor information from data logger"); }))
        << w.Said().toStdString();
    EXPECT_TRUE(w.Job("read notepad", [&] { w.Click(page->ReadButton()); }));
    EXPECT_TRUE(WaitFor([&] { return page->NotepadMemo()->isEnabled(); }));
    EXPECT_TRUE(page->NotepadMemo()->toPlainText().isEmpty());
}

// On the second generation the admin notepad's page stays hidden until Ctrl+Shift+A shows and
// opens it. Both tabs' texts are written and read back.
TEST(LoggerPagesEndToEnd, AdminNotepadShownByItsKeysWrittenAndReadBack) {
    test::SimProcess sim({"--model", "vd", "--pty", "--records", "20"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    TWindow w;
    ASSERT_TRUE(w.Ready());
    w.TypeAddress(sim.address());
    w.SelectGeneration(2);
    auto* column = w.main->PageColumn();
    const int row = w.main->PageKeys().indexOf("adminnotepad");
    ASSERT_GE(row, 0);
    EXPECT_TRUE(column->item(row)->isHidden());
    QTest::keyClick(w.main, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(WaitFor([&] { return w.main->CurrentPage() == "adminnotepad"; }));
    EXPECT_FALSE(column->item(row)->isHidden());
    auto* page = w.main->AdminNotepadPage();

    page->TextMemo()->setFocus();
    QTest::keyClicks(page->TextMemo(), "calibrated 2026-05-02");
    // Tab 1 is the log.
    page->Tabs()->setCurrentIndex(1);
    page->LogMemo()->setFocus();
    QTest::keyClicks(page->LogMemo(), "visit 1");
    // Declined: nothing written.
    w.answers->Buttons = {QMessageBox::No};
    w.Click(page->WriteButton());
    ASSERT_TRUE(w.Ended("write admin notepad"));
    EXPECT_TRUE(w.jobs.contains("write admin notepad:failed"));
    // Only the first 60 characters are compared with the question's text.
    EXPECT_EQ(w.answers->Texts.value(0).left(60),
              QString(workflows::kAdminNotepadWriteQuestion).left(60));
    w.jobs.clear();
    w.answers->Buttons = {QMessageBox::Yes};
    w.Click(page->WriteButton());
    ASSERT_TRUE(w.Ended("write admin notepad"));
    EXPECT_TRUE(w.jobs.contains("write admin notepad:ok")) << w.Said().toStdString();

    page->TextMemo()->clear();
    page->LogMemo()->clear();
    // The read uses block size 40 while the write used the default 16, so the texts must come back
    // the same even when the two sizes differ.
    page->ReadBlockSize()->setValue(40);
    w.Click(page->ReadButton());
    ASSERT_TRUE(w.Ended("read admin notepad"));
    EXPECT_TRUE(w.jobs.contains("read admin notepad:ok")) << w.Said().toStdString();
    EXPECT_EQ(page->TextMemo()->toPlainText(), "calibrated 2026-05-02");
    EXPECT_EQ(page->LogMemo()->toPlainText(), "visit 1");
    page->Tabs()->setCurrentIndex(0);
    Save(w.main, "admin-notepad-page.png");
}

// The programming page shows the number and description of the logger read last, whichever way it was read:
// programming after another logger never writes the one before's into it.
TEST(LoggerPagesEndToEnd, ProgrammingAfterAnotherLoggerWritesThatLoggersOwnNumberAndDescription) {
    test::SimProcess a({"--model", "gen1", "--pty", "--records", "20", "--logger-number", "7", "--description",
                        "RIVER BANK"});
    test::SimProcess b({"--model", "gen1", "--pty", "--records", "20", "--logger-number", "12", "--description",
                        "HILL TOP"});
    ASSERT_TRUE(a.started() && b.started()) << a.error().toStdString() << b.error().toStdString();
    TWindow w;
    ASSERT_TRUE(w.Ready());
    auto* page = w.main->ProgrammingPage();
    // Each way reads logger b after logger a was read on the programming page, either through the
    // status page or through a download.
    const struct {
        const char* way;
        const char* job;
        std::function<void()> read;
    } ways[] = {
        {"Read From Logger on the Configuration page", "read status",
         [&] {
             w.ClickPage("status");
             w.Click(w.main->StatusPage()->ReadButton());
         }},
        {"a download", "download", [&] { w.Click(w.main->DownloadButton()); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        // Logger a, number 7 with RIVER BANK, is read into the page first.
        w.TypeAddress(a.address());
        w.ClickPage("programming");
        ASSERT_TRUE(w.Job("read configuration", [&] { w.Click(page->Control("Read From Logger")); }));
        ASSERT_EQ(page->Choices().LoggerNumber, 7);
        ASSERT_EQ(page->Choices().Description, "RIVER BANK");

        w.TypeAddress(b.address());
        // Reading b another way must replace a's number and description in the page.
        ASSERT_TRUE(w.Job(way.job, way.read)) << w.Said().toStdString();
        EXPECT_EQ(page->Choices().LoggerNumber, 12);
        EXPECT_EQ(page->Choices().Description, "HILL TOP");
        w.ClickPage("programming");
        // The description field itself must show b's text, not only Choices.
        EXPECT_EQ(qobject_cast<QLineEdit*>(page->Control("Description:"))->text(), "HILL TOP");
        Save(w.main, "programming-page-second-logger.png");

        w.answers->Buttons = {QMessageBox::Ok};
        ASSERT_TRUE(w.Job("program", [&] { w.Click(page->Control("P&rogram Logger")); })) << w.Said().toStdString();
        // After programming, b keeps its own number and description and a is unchanged; both are
        // checked through the command line.
        const QJsonObject second = ProgramShown(b, 1);
        EXPECT_EQ(second["loggerNumber"].toInt(), 12);
        EXPECT_EQ(second["description"].toString(), "HILL TOP");
        const QJsonObject first = ProgramShown(a, 1);
        EXPECT_EQ(first["loggerNumber"].toInt(), 7);
        EXPECT_EQ(first["description"].toString(), "RIVER BANK");
    }
}

namespace {

// Types over a table cell as a person does: a click on the cell, F2, the text, Return.
void TypeIntoCell(QTableWidget* table, int row, int column, const QString& text) {
    // The assertion ends this void helper early with a failure if the cell has no item.
    QTableWidgetItem* item = table->item(row, column);
    ASSERT_TRUE(item) << row << "," << column;
    // Scrolled into view so the cell has a rectangle to click.
    table->scrollToItem(item);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(item).center());
    // F2 opens an editor only on the current item, so the click must first have made the item
    // current and focused the table.
    ASSERT_TRUE(WaitFor([&] { return table->hasFocus() && table->currentItem() == item; }, 3000));
    QTest::keyClick(table, Qt::Key_F2);
    const QModelIndex index = table->model()->index(row, column);
    // The editor is looked up again on each use, because it exists only once editing has started.
    const auto editor = [&] { return qobject_cast<QLineEdit*>(table->indexWidget(index)); };
    ASSERT_TRUE(WaitFor([&] { return editor() && QApplication::focusWidget() == editor(); }, 3000));
    // Ctrl+A selects the old text so the typed text replaces it; Return commits the edit.
    QTest::keyClick(editor(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor(), text);
    QTest::keyClick(editor(), Qt::Key_Return);
}

// Column 2 of row channel − 1 holds the channel's title; a missing item gives an empty title.
QString ChannelTitle(const TFormatPage* page, int channel) {
    const QTableWidgetItem* item = page->ChannelTable()->item(channel - 1, 2);
    return item ? item->text() : QString();
}

// The current format's Channel array is indexed by the channel number itself, and an empty entry
// gives an empty title.
QString CurrentTitle(TMainWindow* main, int channel) {
    const auto& s = main->CurrentFormat().Format()->Channel[size_t(channel)];
    return s ? s->Name : QString();
}

}  // namespace

// The format page shows the current sensor format wherever it came from — the project's default when the
// project is activated, the logger's notepads in a download, "Load sensors from logger", Ctrl+Shift+M — and
// its edits change that format, which "Save sensors to logger" writes.
TEST(LoggerPagesEndToEnd, TheFormatPageShowsTheCurrentFormatWhereverItCameFrom) {
    // The simulator starts with this format kept in the logger, while the project's default is a
    // different file, so the titles show which one arrived.
    const QString stored = test::SourceDataDir() + "/Samples/groundTempVD.sff";
    test::SimProcess sim({"--model", "vd", "--pty", "--records", "20", "--description", "GROUND", "--format", stored,
                          "--store-format"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    // The settings line points the project's default format at the FMT copy of defaultVD.sff.
    TWindow w("defaultVD.sff", "[Data Processing]\r\nDefault Format File=$PROJECT/FMT/default.sff\r\n");
    ASSERT_TRUE(w.Ready());
    auto* page = w.main->DataDefinitionPages().Format;
    w.TypeAddress(sim.address());
    w.SelectGeneration(2);

    // The ways run in order, and each leaves the format the next one starts from: default,
    // logger's, default, logger's. Each result is checked on the page, in the window's current
    // format and in the file label.
    const struct {
        const char* way;
        std::function<void()> arrive;
        QString title1;  // channel 1's title afterwards
        QString label;   // the page's file label says
    } ways[] = {
        // The activation's job may still be on its way to the link when the window first looks idle: the
        // format it loads arrives a moment after, as a user sees it.
        {"project activation", [&] { EXPECT_TRUE(WaitFor([&] { return !CurrentTitle(w.main, 1).isEmpty(); }, 20000)); },
         "Level", "default.sff"},
        {"a download that takes the logger's notepads",
         [&] { EXPECT_TRUE(w.Job("download", [&] { w.Click(w.main->DownloadButton()); })) << w.Said().toStdString(); },
         "T 0.5 m", "read from the logger"},
        {"Ctrl+Shift+M",
         [&] {
             EXPECT_TRUE(w.Job("default sensor format",
                               [&] { QTest::keyClick(w.main, Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier); }));
             EXPECT_EQ(w.main->CurrentPage(), "format");
         },
         "Level", "default.sff"},
        {"Load sensors from logger",
         [&] {
             w.ClickPage("notepad");
             EXPECT_TRUE(w.Job("load sensors", [&] { w.Click(w.main->NotepadPage()->LoadSensorsButton()); }))
                 << w.Said().toStdString();
         },
         "T 0.5 m", "read from the logger"},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        way.arrive();
        // Waits for the window to be idle before the format page is opened.
        ASSERT_TRUE(w.Idle());
        w.ClickPage("format");
        EXPECT_EQ(ChannelTitle(page, 1), way.title1);
        EXPECT_EQ(CurrentTitle(w.main, 1), way.title1);
        EXPECT_TRUE(page->FileLabel()->text().contains(way.label)) << page->FileLabel()->text().toStdString();
    }
    Save(w.main, "format-page-from-logger.png");

    // An edit changes the current format, not a copy the page kept from before.
    TypeIntoCell(page->ChannelTable(), 1, 2, "T ONE M");
    // Row 1 of the table is channel 2; its new title shows in the current format, while channels 1
    // and 3 keep theirs.
    EXPECT_TRUE(WaitFor([&] { return CurrentTitle(w.main, 2) == "T ONE M"; }));
    EXPECT_EQ(CurrentTitle(w.main, 1), "T 0.5 m");
    EXPECT_EQ(ChannelTitle(page, 3), "T 1.5 m");

    // Saved to the logger: what the logger keeps is the format shown.
    w.ClickPage("notepad");
    w.answers->Buttons = {QMessageBox::Ok};
    EXPECT_TRUE(w.Job("save sensors", [&] { w.Click(w.main->NotepadPage()->SaveSensorsButton()); }))
        << w.Said().toStdString();
    // The command line loads the sensors back from the logger and prints each channel's title.
    const auto r = test::RunCli({"--generation", "2", "--address", sim.address(), "sensors", "load"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("Channel 1: T 0.5 m")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("Channel 2: T ONE M")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("Channel 3: T 1.5 m")) << r.out.toStdString();
}

namespace {

// A file a download wrote without what two downloads of one logger may differ in: the times of the day (and
// the logger clock's and the files' ages), the project's folder, the logger's live readings (bytes 48 to 63 of a header, at the
// start of a raw file and in a site file, whose files are kept as hexadecimal text) and, in a PDF, the order
// its objects and fonts were written in.
QString Comparable(QString text, const QString& project, bool pdf) {
    // A clock time such as 9:05, 09:05:07, 09:05:07.25 or 9:05 PM becomes hh:mm:ss.
    static const QRegularExpression time(R"(\b\d{1,2}:\d{2}(:\d{2})?(\.\d+)?( ?[AP]M)?\b)");
    // A PDF date entry, running up to the next ')' or '>'.
    static const QRegularExpression pdfDate(R"(D:\d{14}[^)>]*)");
    // The first 96 hex digits (48 bytes) are kept and the next 32 (bytes 48 to 63) are dropped.
    // This applies at the very start of the text or after "Header=".
    static const QRegularExpression readings(R"((\A|Header=)([0-9A-F]{96})[0-9A-F]{32})");
    // Lines that hold only a PDF cross-reference entry or only a number.
    static const QRegularExpression pdfOffsets(R"(^(\d{10} \d{5} [nf]|\d+)\s*$)");
    // A font subset tag: six capital letters and a plus sign.
    static const QRegularExpression fontSubset(R"(/[A-Z]{6}\+)");
    // Only the first six hex digits (three bytes) of the clock data are kept.
    static const QRegularExpression clock(R"(ClockData=([0-9A-F]{6})[0-9A-F]+)");
    // A kept file is hex text on its own line after "File=".
    static const QRegularExpression kept(R"(^File=([0-9A-F]+)\r?$)", QRegularExpression::MultilineOption);
    QString out;
    qsizetype from = 0;
    // Each File= line's hex is decoded and compared as text of its own, through the same rules but
    // never as a PDF, so files kept inside another file compare by content.
    for (auto it = kept.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        out += text.mid(from, m.capturedStart() - from) + "File=" +
               Comparable(QString::fromLatin1(QByteArray::fromHex(m.captured(1).toLatin1())), project, false);
        from = m.capturedEnd();
    }
    text = out + text.mid(from);
    // A file's age is a packed date and time: its date stays.
    static const QRegularExpression age(R"(Age=(\d+))");
    out.clear();
    from = 0;
    for (auto it = age.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        // The age's low 16 bits are dropped: an age of 65537 (0x10001) compares as 1.
        out += text.mid(from, m.capturedStart() - from) + "Age=" + QString::number(m.captured(1).toLongLong() >> 16);
        from = m.capturedEnd();
    }
    text = out + text.mid(from);
    // The readings replacement keeps the leading anchor and the 96 digits, then marks the dropped
    // part.
    text.replace(pdfDate, "D:date").replace(time, "hh:mm:ss").replace(readings, "\\1\\2(readings)");
    text.replace(clock, "ClockData=\\1(time)").replace(project, "(project)");
    // For a PDF, subset tags are normalised, offset lines removed and the remaining lines sorted,
    // so objects written in another order compare equal.
    if (pdf) {
        text.replace(fontSubset, "/subset+");
        QStringList lines = text.split('\n');
        lines.removeIf([](const QString& line) { return pdfOffsets.match(line).hasMatch(); });
        lines.sort();
        text = lines.join('\n');
    }
    return text;
}

// What a download wrote, by its path in the project, as it compares.
std::map<QString, QByteArray> WrittenFiles(const QString& project, const QStringList& paths) {
    // Keys are paths relative to each project, so the window's and the command line's projects
    // give the same names; the map keeps them sorted.
    std::map<QString, QByteArray> files;
    for (const QString& path : paths) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        // Latin-1 both ways maps each byte to one character and back, so no byte is lost.
        files[QDir(project).relativeFilePath(path)] =
            Comparable(QString::fromLatin1(f.readAll()), project, path.endsWith(".pdf")).toLatin1();
    }
    return files;
}

// The first line where two files part, for the failure message.
std::string FirstDifference(const QByteArray& a, const QByteArray& b) {
    // Past the end of the shorter file, value gives an empty line, so an extra line counts as the
    // difference.
    const QList<QByteArray> x = a.split('\n'), y = b.split('\n');
    for (qsizetype i = 0; i < std::max(x.size(), y.size()); ++i)
        if (x.value(i) != y.value(i))
            return "line " + std::to_string(i + 1) + ": \"" + x.value(i).left(200).toStdString() + "\" / \"" +
                   y.value(i).left(200).toStdString() + "\"";
    // Empty when no line differs.
    return {};
}

}  // namespace

// A download from the window writes what `tarvik-cli download` writes from the same logger with the same
// project settings, the chart PDF included.
TEST(LoggerPagesEndToEnd, TheWindowAndTheCommandLineDownloadTheSameFiles) {
    test::SimProcess sim({"--model", "gen1", "--pty", "--records", "60", "--description", "TARVIK SIM"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    TWindow w;
    // The command line's project gets the same FMT files before the window starts.
    const QString cliProject = w.home.Project("cli");
    QDir().mkpath(cliProject + "/FMT");
    for (const QString& name : QDir(w.project + "/FMT").entryList(QDir::Files))
        QFile::copy(w.project + "/FMT/" + name, cliProject + "/FMT/" + name);
    ASSERT_TRUE(w.Ready());
    QStringList windowFiles;
    // Every path the link thread writes is collected while the window downloads.
    QObject::connect(&w.app->Link(), &TLinkThread::fileWritten, [&](const QString& path) { windowFiles << path; });
    w.TypeAddress(sim.address());
    ASSERT_TRUE(w.Job("download", [&] { w.Click(w.main->DownloadButton()); })) << w.Said().toStdString();

    // The command line gets its own project and config folder, and prints the paths it wrote one
    // per line.
    const auto r = test::RunCli({"--project", cliProject, "--address", sim.address(), "download"},
                                w.home.Path("cliconfig"));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QStringList cliFiles = r.out.split('\n', Qt::SkipEmptyParts);

    const auto window = WrittenFiles(w.project, windowFiles);
    const auto cli = WrittenFiles(cliProject, cliFiles);
    QStringList windowNames, cliNames;
    for (const auto& [name, content] : window) windowNames << name;
    for (const auto& [name, content] : cli) cliNames << name;
    // Both downloads must have written the same set of names, and a PDF must be among them.
    EXPECT_EQ(windowNames, cliNames);
    EXPECT_TRUE(std::any_of(windowNames.begin(), windowNames.end(), [](const QString& n) { return n.endsWith(".pdf"); }))
        << windowNames.join(", ").toStdString();
    for (const auto& [name, content] : cli) {
        const auto it = window.find(name);
        // A file only one side wrote already fails the name check above, so it is skipped here.
        if (it == window.end()) continue;
        EXPECT_TRUE(it->second == content) << name.toStdString() << " differs: " << FirstDifference(it->second, content);
    }
}
