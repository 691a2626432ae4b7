// The logger on the line in the real window on a real display against tarvik-sim, driven with input events:
// every page and indicator follows when another logger comes on the line, a connection is never kept to
// the logger before an edited address, the clock of a second-generation logger is set with the selector
// left on "Gen. 1", and a command file's lines at once keep the window busy until they end or Cancel
// stops them. Screenshots go to build/screenshots.
#include "Application.h"
#include "ChartWidget.h"
#include "GuiTestSupport.h"
#include "LinkThread.h"
#include "LoggerOnLine.h"
#include "CurrentSensorFormat.h"
#include "FormatPage.h"
#include "MainWindow.h"
#include "NotepadPage.h"
#include "MonitorPage.h"
#include "ProgrammingPage.h"
#include "ProgressForm.h"
#include "SetClockDialog.h"
#include "StatusPage.h"
#include "WindowAutomationTarget.h"

#include "support/DataFiles.h"
#include "support/SimProcess.h"
#include "support/TestPaths.h"

#include <QAction>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QtTest/QTest>

#include <qcustomplot.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

using namespace tarvik;
using namespace tarvik::gui;
using tarvik::test::WaitFor;

namespace {

void Save(QWidget* w, const QString& name) {
    EXPECT_TRUE(tarvik::test::SaveScreenshot(w, name)) << name.toStdString();
}

// A fresh home with one project, the real window and a person who answers.
struct TWindow {
    test::TTempHome home;
    QString project;
    std::unique_ptr<TApplication> app;
    std::unique_ptr<test::TAnswerer> answers;
    QStringList jobs;
    // Every caption the progress window was given, by the job it was given in.
    std::map<QString, QStringList> captions;
    QString runningJob;
    TMainWindow* main = nullptr;

    // `settings`: lines of the project's settings file, $PROJECT standing for its folder.
    explicit TWindow(const QByteArray& settings = {}, const QString& format = "default8Ch.sff") {
        project = home.Project("line");
        QDir().mkpath(project + "/FMT");
        QFile::copy(test::SourceDataDir() + "/Samples/" + format, project + "/FMT/default.sff");
        if (!settings.isEmpty()) {
            QFile ini(project + "/line.ini");
            EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
            ini.write(QByteArray(settings).replace("$PROJECT", project.toUtf8()));
        }
        home.ProjectList({"line"});
        app = std::make_unique<TApplication>(tarvik::test::BinDir() + "/tarvik", QStringList{});
        answers = std::make_unique<test::TAnswerer>(app->Operator());
        app->Start();
    }
    bool Ready() {
        if (!WaitFor([&] { return app->Steps().contains("command line"); }, 20000)) return false;
        main = app->MainWindow();
        QObject::connect(main, &TMainWindow::jobEnded,
                         [this](const QString& name, bool ok) { jobs << name + (ok ? ":ok" : ":failed"); });
        QObject::connect(&app->Link(), &TLinkThread::jobStarted, [this](const QString& name) { runningJob = name; });
        QObject::connect(&app->Link(), &TLinkThread::progressChanged,
                         [this](const QString& caption, int, bool) { captions[runningJob] << caption; });
        return QTest::qWaitForWindowExposed(main) && Idle();
    }
    bool Idle(int timeoutMs = 60000) {
        return WaitFor([&] { return !app->Link().Busy() && !main->Busy(); }, timeoutMs);
    }
    bool Ended(const QString& job, int timeoutMs = 60000) {
        return WaitFor([&] { return jobs.contains(job + ":ok") || jobs.contains(job + ":failed"); }, timeoutMs);
    }
    void TypeAddress(const QString& address) {
        auto* edit = main->AddressBar()->lineEdit();
        QTest::mouseClick(edit, Qt::LeftButton);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, address);
    }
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
    void RunMenu(const QString& menu, const QString& item) {
        QAction* found = nullptr;
        for (QAction* a : main->Menu(menu)->actions())
            if (a->text() == item) found = a;
        ASSERT_NE(found, nullptr) << item.toStdString();
        ASSERT_TRUE(WaitFor([&] { return found->isEnabled(); }, 30000)) << item.toStdString();
        found->trigger();
    }
    // Ends a job, as a user would start it and wait for it.
    bool Job(const QString& job, const std::function<void()>& action) {
        if (!Idle()) return false;
        jobs.clear();
        action();
        return Ended(job) && jobs.contains(job + ":ok");
    }
    // Monitors for a few cycles and stops, as the button does.
    void Monitor() {
        ClickPage("monitor");
        auto* page = main->MonitorPage();
        ASSERT_TRUE(Idle());
        Click(page->MonitorButton());
        ASSERT_TRUE(WaitFor([&] { return page->Cycles() >= 3; }, 60000)) << Said().toStdString();
        Click(page->MonitorButton());
        ASSERT_TRUE(WaitFor([&] { return !page->Monitoring(); }, 20000));
    }
    QString Said() const { return answers->Texts.join("\n"); }
};

}  // namespace

// Each way another logger comes on the line, against every page and indicator that shows the logger.
TEST(LoggerOnLineEndToEnd, EveryPageAndIndicatorFollowsTheLoggerOnTheLine) {
    test::SimProcess river({"--model", "gen1", "--pty", "--records", "20", "--logger-number", "7", "--description",
                            "RIVER BANK"});
    test::SimProcess hill({"--model", "gen1", "--pty", "--records", "20", "--logger-number", "9", "--description",
                           "HILL TOP"});
    ASSERT_TRUE(river.started()) << river.error().toStdString();
    ASSERT_TRUE(hill.started()) << hill.error().toStdString();
    TWindow w;
    ASSERT_TRUE(w.Ready());
    auto* monitor = w.main->MonitorPage();
    const auto portShown = [&] { return w.main->PortLabel()->text(); };
    // Hidden or blinking, the indicator is there only while the sensors are powered continuously.
    const auto sensorsOnShown = [&] { return !w.main->AuxPowerIndicator()->isHidden(); };
    const auto chartLines = [&] { return monitor->Chart()->Plot()->graphCount(); };

    struct TStep {
        const char* what;
        std::function<void()> act;
        QString port;
        bool sensorsOn;
        // The monitor file names this logger only; empty: the monitor chart is empty.
        const char* monitored;
    };
    const TStep steps[] = {
        {"the river logger's address typed", [&] { w.TypeAddress(river.address()); }, river.address(), false, ""},
        {"the river logger's sensors powered continuously",
         [&] {
             w.answers->Buttons = {QMessageBox::Ok};
             ASSERT_TRUE(w.Job("continuous power", [&] { w.RunMenu("Logger", "Set &continuous power"); }))
                 << w.Said().toStdString();
         },
         river.address(), true, ""},
        {"the river logger monitored", [&] { w.Monitor(); }, river.address(), true, "RIVER BANK"},
        {"the hill logger's address typed", [&] { w.TypeAddress(hill.address()); }, hill.address(), false, ""},
        {"the hill logger read from the Configuration page",
         [&] {
             w.ClickPage("status");
             ASSERT_TRUE(w.Job("read status", [&] { w.Click(w.main->StatusPage()->ReadButton()); }))
                 << w.Said().toStdString();
             EXPECT_EQ(w.main->ProgrammingPage()->Choices().LoggerNumber, 9);
         },
         hill.address(), false, ""},
        {"the hill logger monitored", [&] { w.Monitor(); }, hill.address(), false, "HILL TOP"},
        {"the river logger's address typed again and read",
         [&] {
             w.TypeAddress(river.address());
             EXPECT_FALSE(sensorsOnShown()) << "nothing is known of the logger before it is read";
             w.ClickPage("status");
             ASSERT_TRUE(w.Job("read status", [&] { w.Click(w.main->StatusPage()->ReadButton()); }));
         },
         river.address(), true, ""},
    };
    int shot = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        ASSERT_TRUE(w.Idle());
        EXPECT_EQ(portShown(), step.port);
        EXPECT_EQ(sensorsOnShown(), step.sensorsOn);
        const QString file = monitor->MonitorFile()->toPlainText();
        if (QString(step.monitored).isEmpty()) {
            EXPECT_EQ(chartLines(), 0);
            EXPECT_TRUE(monitor->Panel(1)->isHidden()) << "the readings of the logger before are still shown";
            EXPECT_TRUE(file.isEmpty()) << file.toStdString();
        } else {
            EXPECT_GT(chartLines(), 0);
            EXPECT_TRUE(file.contains(step.monitored)) << file.toStdString();
            // One reading at the start and one a cycle: none left from the logger before.
            static const QRegularExpression reading(R"(^"?\d{1,2}/\d{1,2}/\d{2,4})", QRegularExpression::MultilineOption);
            EXPECT_LE(file.count(reading), monitor->Cycles() + 1) << file.toStdString();
            EXPECT_GE(file.count(reading), 2) << file.toStdString();
            for (const char* other : {"RIVER BANK", "HILL TOP"}) {
                if (QString(other) != step.monitored) {
                    EXPECT_FALSE(file.contains(other)) << file.toStdString();
                }
            }
        }
        Save(w.main, QString("logger-on-line-%1.png").arg(++shot));
    }
    // A job's progress window never carries the title of the job before it.
    QStringList stale;
    for (const auto& [job, shown] : w.captions) {
        for (const auto& [other, otherShown] : w.captions) {
            const QString title = otherShown.value(0);
            if (other == job || title.isEmpty() || title == shown.value(0)) continue;
            for (const QString& caption : shown)
                if (caption.startsWith(title + " - ")) stale << job + ": " + caption;
        }
    }
    stale.removeDuplicates();
    EXPECT_TRUE(stale.isEmpty()) << stale.join('\n').toStdString();
    EXPECT_TRUE(w.answers->Texts.filter("rror").isEmpty()) << w.Said().toStdString();
}

// A connection the operator opened to one logger is ended, and the operator told, before the window shows
// another address; what is read next comes from the logger the address names.
TEST(LoggerOnLineEndToEnd, EditingTheAddressWhileConnectedEndsTheConnectionFirst) {
    test::SimProcess river({"--model", "gen1", "--tcp", "0", "--records", "20", "--logger-number", "7",
                            "--description", "RIVER BANK"});
    test::SimProcess hill({"--model", "gen1", "--tcp", "0", "--records", "20", "--logger-number", "9",
                           "--description", "HILL TOP"});
    ASSERT_TRUE(river.started()) << river.error().toStdString();
    ASSERT_TRUE(hill.started()) << hill.error().toStdString();
    // No close delay, and the one-byte refresh found without the socket's 900 ms latency.
    TWindow w("[Socket Communications]\r\nUse Default Close Connection Delay=0\r\nClose Connection Delay=0\r\n"
              "Use Default Socket Timeouts=0\r\nMaximum Latency=0\r\n");
    const QString riverAddress = QString("G1R127.0.0.1:%1").arg(river.port());
    const QString hillAddress = QString("G1R127.0.0.1:%1").arg(hill.port());
    ASSERT_TRUE(w.Ready());
    w.TypeAddress(riverAddress);
    ASSERT_TRUE(w.Job("connect", [&] { w.Click(w.main->ConnectButton()); })) << w.Said().toStdString();
    ASSERT_TRUE(w.Idle());
    EXPECT_TRUE(w.main->DisconnectButton()->isEnabled());
    EXPECT_EQ(w.main->ProgrammingPage()->Choices().LoggerNumber, 7);
    // The connection stays open through what is read over it.
    w.ClickPage("status");
    ASSERT_TRUE(w.Job("read status", [&] { w.Click(w.main->StatusPage()->ReadButton()); })) << w.Said().toStdString();
    ASSERT_TRUE(w.main->DisconnectButton()->isEnabled());

    w.jobs.clear();
    w.TypeAddress(hillAddress);
    ASSERT_TRUE(w.Ended("hang up")) << w.jobs.join(",").toStdString();
    ASSERT_TRUE(w.Idle());
    EXPECT_TRUE(w.main->ResultLabel()->text().startsWith("Disconnected from " + riverAddress))
        << w.main->ResultLabel()->text().toStdString();
    EXPECT_FALSE(w.main->DisconnectButton()->isEnabled());
    EXPECT_EQ(w.main->PortLabel()->text(), hillAddress);
    Save(w.main, "logger-on-line-address-edited.png");

    w.ClickPage("status");
    ASSERT_TRUE(w.Job("read status", [&] { w.Click(w.main->StatusPage()->ReadButton()); })) << w.Said().toStdString();
    EXPECT_EQ(w.main->ProgrammingPage()->Choices().LoggerNumber, 9);
    EXPECT_EQ(w.main->ProgrammingPage()->Choices().Description.trimmed(), "HILL TOP");
}

// The clock dialog on a second-generation logger with the selector left on "Gen. 1": the logger gets the
// command, and the selector shows the generation found.
TEST(LoggerOnLineEndToEnd, SetClockFindsASecondGenerationLoggerLeftOnGen1) {
    test::SimProcess sim({"--model", "rb", "--pty", "--records", "20", "--clock", "2020-02-03T04:05:06"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    TWindow w;
    ASSERT_TRUE(w.Ready());
    w.TypeAddress(sim.address());
    auto* generation = w.main->GenerationSelector();
    generation->setFocus();
    QTest::keyClick(generation, Qt::Key_Up);
    ASSERT_EQ(generation->currentText(), "Gen. 1");

    w.RunMenu("Logger", "Set Datalogge&r Clock");
    TSetClockDialog* clock = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (clock = w.main->findChild<TSetClockDialog*>()) && clock->ClockRead(); }, 30000))
        << w.Said().toStdString();
    // Set closes and frees the dialog.
    const QPointer<TSetClockDialog> first = clock;
    w.answers->Buttons = {QMessageBox::Ok};
    w.jobs.clear();
    w.Click(clock->SetButton());
    ASSERT_TRUE(w.Ended("set clock", 60000));
    EXPECT_TRUE(w.jobs.contains("set clock:ok")) << w.Said().toStdString();
    EXPECT_EQ(w.main->ResultLabel()->text(), "Logger clock set");
    EXPECT_EQ(generation->currentText(), "Gen. 2");
    Save(w.main, "set-clock-second-generation.png");

    // Read back as the person checks it: the dialog opened again reads the logger's clock.
    ASSERT_TRUE(WaitFor([&] { return first.isNull(); }));
    ASSERT_TRUE(w.Idle());
    w.RunMenu("Logger", "Set Datalogge&r Clock");
    ASSERT_TRUE(WaitFor([&] { return (clock = w.main->findChild<TSetClockDialog*>()) && clock->ClockRead(); }, 30000))
        << w.Said().toStdString();
    EXPECT_EQ(clock->LoggerDateLabel()->text(), QDate::currentDate().toString("MM/dd/yy"));
    clock->reject();
}

// A command file's lines at once: the window is busy while they run, the progress window counts them, and
// its Cancel stops them as Ctrl-C stops `tarvik-cli run`: the running lines end, the waiting ones never start.
TEST(LoggerOnLineEndToEnd, CommandFileLinesAtOnceKeepTheWindowBusyAndCancelStopsThem) {
    std::vector<std::unique_ptr<test::SimProcess>> sims;
    for (int i = 0; i < 4; ++i) {
        sims.push_back(std::make_unique<test::SimProcess>(QStringList{
            "--model", "gen1", "--pty", "--records", "3000", "--delay", "40", "--trace", "--description",
            QString("SLOW %1").arg(i)}));
        ASSERT_TRUE(sims.back()->started()) << sims.back()->error().toStdString();
    }
    TWindow w("[Automation]\r\nJobs=2\r\n");
    ASSERT_TRUE(w.Ready());
    w.main->Automation()->SetTickInterval(50);
    QStringList lines{"PROJECT line", "GEN 1"};
    for (const auto& sim : sims) lines << "DOWNLOAD " + sim->address() + " 19200";
    const QString file = w.home.Path("night.cll");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write((lines.join("\r\n") + "\r\n").toUtf8());
    }
    ASSERT_TRUE(w.main->LoadHollindeFile(file));
    auto* automation = w.main->Automation();
    auto* progress = w.app->ProgressForm();
    ASSERT_TRUE(WaitFor([&] { return automation->LinesRunning() && progress->isVisible(); }, 30000))
        << automation->Reports().join('\n').toStdString();
    // Between the queue's ticks the window stays busy: nothing else may start on the lines' loggers.
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(w.main->Busy());
        EXPECT_FALSE(w.main->DownloadButton()->isEnabled());
        QTest::qWait(30);
    }
    EXPECT_TRUE(progress->CaptionText().startsWith("Command file: 0 of 4 lines done, 2 running"))
        << progress->CaptionText().toStdString();
    EXPECT_TRUE(progress->CancelBtn()->isVisible());
    Save(w.main, "command-file-lines-running.png");
    Save(progress, "command-file-lines-progress.png");

    QTest::mouseClick(progress->CancelBtn(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !automation->QueueRunning() && !automation->LinesRunning(); }, 60000))
        << automation->Reports().join('\n').toStdString();
    ASSERT_TRUE(w.Idle(5000));
    EXPECT_FALSE(progress->isVisible());
    EXPECT_TRUE(w.main->DownloadButton()->isEnabled());
    EXPECT_TRUE(w.main->ResultLabel()->text().startsWith("Command file cancelled"))
        << w.main->ResultLabel()->text().toStdString();
    // The lines that waited never talked to their loggers.
    EXPECT_FALSE(sims[0]->standardError().isEmpty());
    EXPECT_TRUE(sims[2]->standardError().isEmpty()) << sims[2]->standardError().left(300).toStdString();
    EXPECT_TRUE(sims[3]->standardError().isEmpty()) << sims[3]->standardError().left(300).toStdString();
    EXPECT_TRUE(QDir(w.project + "/SITE").entryList({"*.lsf"}).isEmpty())
        << QDir(w.project + "/SITE").entryList().join(',').toStdString();
    Save(w.main, "command-file-lines-cancelled.png");
}

// A site file opened from the File menu fills every page it holds a part for — the programming page with
// its logger's configuration, the notepad, the format and the pages that show it — says where they came
// from, and selects the page it was saved on.
TEST(LoggerOnLineEndToEnd, ASiteFileFillsEveryPageItHoldsAndSelectsItsPage) {
    test::SimProcess sim({"--model", "vd", "--pty", "--records", "20", "--logger-number", "7", "--description",
                          "GROUND", "--format", test::SourceDataDir() + "/Samples/groundTempVD.sff",
                          "--store-format"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    TWindow w("[Data Processing]\r\nDefault Format File=$PROJECT/FMT/default.sff\r\n", "defaultVD.sff");
    ASSERT_TRUE(w.Ready());
    w.TypeAddress(sim.address());
    auto* generation = w.main->GenerationSelector();
    generation->setFocus();
    QTest::keyClick(generation, Qt::Key_Down);
    ASSERT_TRUE(w.Job("download", [&] { w.Click(w.main->DownloadButton()); })) << w.Said().toStdString();
    const QStringList sites = QDir(w.project + "/SITE").entryList({"*.lsf"});
    ASSERT_EQ(sites.size(), 1) << sites.join(',').toStdString();
    const QString site = w.project + "/SITE/" + sites.first();
    const auto channel1 = [&] {
        const auto& s = w.main->CurrentFormat().Format()->Channel[1];
        return s ? s->Name : QString();
    };
    ASSERT_EQ(channel1(), "T 0.5 m");

    // Everything the site file holds is changed on its page first.
    ASSERT_TRUE(w.Job("default sensor format",
                      [&] { QTest::keyClick(w.main, Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier); }));
    ASSERT_EQ(channel1(), "Level");
    w.ClickPage("programming");
    auto* description = qobject_cast<QLineEdit*>(w.main->ProgrammingPage()->Control("Description:"));
    ASSERT_NE(description, nullptr);
    description->setFocus();
    description->selectAll();
    QTest::keyClicks(description, "ELSEWHERE");
    ASSERT_EQ(w.main->ProgrammingPage()->Choices().Description.trimmed(), "ELSEWHERE");
    const QStringList notepad = w.main->NotepadPage()->Lines();
    w.ClickPage("notepad");
    w.main->NotepadPage()->NotepadMemo()->setFocus();
    QTest::keyClicks(w.main->NotepadPage()->NotepadMemo(), "scribbled");
    ASSERT_NE(w.main->NotepadPage()->Lines(), notepad);
    w.ClickPage("status");

    w.answers->Files.push_back(site);
    w.RunMenu("&File", "&Open...");
    ASSERT_TRUE(WaitFor([&] { return w.main->ProgrammingPage()->Choices().Description.trimmed() == "GROUND"; }))
        << w.Said().toStdString();
    EXPECT_EQ(w.main->ProgrammingPage()->Choices().LoggerNumber, 7);
    EXPECT_EQ(w.main->NotepadPage()->Lines(), notepad);
    EXPECT_EQ(channel1(), "T 0.5 m");
    EXPECT_EQ(w.main->CurrentPage(), "data");
    auto* format = w.main->DataDefinitionPages().Format;
    EXPECT_TRUE(format->FileLabel()->text().contains("from the site file " + sites.first()))
        << format->FileLabel()->text().toStdString();
    ASSERT_TRUE(w.Idle());
    Save(w.main, "site-file-opened.png");
    w.ClickPage("format");
    EXPECT_EQ(format->ChannelTable()->item(0, 2)->text(), "T 0.5 m");
    Save(w.main, "site-file-format-page.png");
    w.ClickPage("programming");
    Save(w.main, "site-file-programming-page.png");
    EXPECT_TRUE(w.answers->Texts.filter("could not be read").isEmpty()) << w.Said().toStdString();
}
