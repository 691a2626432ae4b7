// The real window on a real display against tarvik-sim, driven with input events: choose the address,
// connect, download a site, start a second download and cancel it midway. Throughout, a click posted to the
// window must be answered promptly (the link works on its own thread). Screenshots go to build/screenshots.
#include "Application.h"
#include "support/TestPaths.h"
#include "ChartWidget.h"
#include "DataPage.h"
#include "DiagnosticsForm.h"
#include "GuiTestSupport.h"
#include "LinkThread.h"
#include "MainWindow.h"
#include "ProgressForm.h"
#include "StatusLights.h"
#include "StatusPage.h"

#include "data/SiteDownload.h"
#include "support/DataFiles.h"
#include "support/SimProcess.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QtTest/QTest>

#include <qcustomplot.h>

#include <gtest/gtest.h>

using namespace tarvik;
using namespace tarvik::gui;
using tarvik::test::WaitFor;

namespace {

// Posts a mouse click to a widget every 50 ms and measures how long the window takes to take it.
class TResponsiveness : public QObject {
public:
    explicit TResponsiveness(QWidget* target) : target_(target) {
        target_->installEventFilter(this);
        timer_.setInterval(50);
        connect(&timer_, &QTimer::timeout, this, [this] {
            if (pending_) return;
            pending_ = true;
            posted_.start();
            const QPointF at(5, 5);
            QCoreApplication::postEvent(target_, new QMouseEvent(QEvent::MouseButtonPress, at, target_->mapToGlobal(at),
                                                                 Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
            QCoreApplication::postEvent(
                target_, new QMouseEvent(QEvent::MouseButtonRelease, at, target_->mapToGlobal(at), Qt::LeftButton,
                                         Qt::NoButton, Qt::NoModifier));
        });
        timer_.start();
        gap_.start();
    }
    qint64 WorstMs() const { return worst_; }
    int Clicks() const { return clicks_; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == target_ && e->type() == QEvent::MouseButtonPress && pending_) {
            pending_ = false;
            ++clicks_;
            worst_ = std::max(worst_, posted_.elapsed());
        }
        return false;
    }

private:
    QWidget* target_;
    QTimer timer_;
    QElapsedTimer posted_, gap_;
    bool pending_ = false;
    qint64 worst_ = 0;
    int clicks_ = 0;
};

void Save(QWidget* w, const QString& name) {
    const QString dir = tarvik::test::ScreenshotDir();
    QDir().mkpath(dir);
    EXPECT_TRUE(w->grab().save(dir + "/" + name)) << name.toStdString();
}

int SiteFiles(const QString& project) {
    int n = 0;
    for (QDirIterator it(project + "/SITE", {"*.lsf"}, QDir::Files); it.hasNext(); it.next()) ++n;
    return n;
}

// Chooses a page by clicking its entry in the page column.
void ClickPage(TMainWindow* main, const QString& key) {
    auto* column = main->PageColumn();
    const int row = main->PageKeys().indexOf(key);
    ASSERT_GE(row, 0) << key.toStdString();
    QTest::mouseClick(column->viewport(), Qt::LeftButton, {}, column->visualItemRect(column->item(row)).center());
    EXPECT_EQ(main->CurrentPage(), key);
}

void TypeAddress(TMainWindow* main, const QString& address) {
    auto* edit = main->AddressBar()->lineEdit();
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, address);
}

TEST(GuiEndToEnd, ConnectDownloadAndCancelWhileTheWindowAnswers) {
    test::TTempHome home;
    const QString project = home.Project("e2e");
    QDir().mkpath(project + "/FMT");
    ASSERT_TRUE(QFile::copy(test::SourceDataDir() + "/Samples/default8Ch.sff", project + "/FMT/TARVIK SIM.sff"));
    home.ProjectList({"e2e"});
    test::SimProcess fast(
        {"--model", "gen1", "--pty", "--records", "300", "--logger-number", "7", "--description", "NORTH WELL"});
    ASSERT_TRUE(fast.started()) << fast.error().toStdString();
    // Paced like a slow cable, so the second download is still running when Cancel is pressed.
    test::SimProcess slow({"--model", "gen1", "--pty", "--records", "3000", "--baud", "19200"});
    ASSERT_TRUE(slow.started()) << slow.error().toStdString();

    TApplication app(tarvik::test::BinDir() + "/tarvik", {});
    test::TAnswerer answers(app.Operator());
    app.Start();
    ASSERT_TRUE(WaitFor([&] { return app.Steps().contains("command line"); }, 20000));
    auto* main = app.MainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    QStringList jobs;
    QObject::connect(main, &TMainWindow::jobEnded,
                     [&](const QString& name, bool ok) { jobs << name + (ok ? ":ok" : ":failed"); });
    // Clicks on the status bar's result label: answered like any other, and they change no page.
    TResponsiveness probe(main->ResultLabel());

    // The diagnostics window by its service keys, recording the traffic from here on.
    QTest::keyClick(main, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(WaitFor([&] { return app.DiagnosticsForm()->isVisible(); }));
    QTest::mouseClick(app.DiagnosticsForm()->LogDiagnosticInfo(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(app.DiagnosticsForm()->LogDiagnosticInfo()->isChecked());
    main->activateWindow();

    // Choose the address and connect.
    TypeAddress(main, fast.address());
    EXPECT_EQ(main->GenerationSelector()->currentText(), "Gen. 1");
    QTest::mouseClick(main->ConnectButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return jobs.contains("connect:ok"); }, 20000)) << jobs.join(",").toStdString();
    EXPECT_EQ(main->ResultLabel()->text(), "Connected");

    // The status page shows what the connection read from the logger, and its clock runs.
    ClickPage(main, "status");
    auto* status = main->StatusPage();
    EXPECT_TRUE(WaitFor([&] { return status->ValueLabel("Site")->text() == "NORTH WELL Site: 7"; }))
        << status->ValueLabel("Site")->text().toStdString();
    EXPECT_EQ(status->ValueLabel("UnitNumber")->text(), "7");
    EXPECT_TRUE(status->ValueLabel("Version")->text().startsWith("Gen. 1"))
        << status->ValueLabel("Version")->text().toStdString();
    EXPECT_TRUE(status->ValueLabel("MemoryGauge")->text().endsWith("%"));
    EXPECT_TRUE(status->Gauge("MemoryGauge")->isVisible());
    EXPECT_TRUE(status->ValueLabel("MainBattery")->text().contains(" Volts ("));
    const QString loggerTime = status->ValueLabel("LoggerTime")->text();
    EXPECT_NE(loggerTime, "???");
    EXPECT_TRUE(WaitFor([&] { return status->ValueLabel("LoggerTime")->text() != loggerTime; }, 5000));
    Save(main, "status-page.png");

    // What the status page will show arrives as the download reads it.
    int statusShown = 0;
    QObject::connect(&app.Link(), &TLinkThread::statusShown, [&](const TDecodedHeader&) { ++statusShown; });

    // Download a site.
    QTest::mouseClick(main->DownloadButton(), Qt::LeftButton);
    EXPECT_TRUE(app.ProgressForm()->isVisible());
    EXPECT_FALSE(main->DownloadButton()->isEnabled());  // one job at a time
    ASSERT_TRUE(WaitFor([&] { return jobs.contains("download:ok") || jobs.contains("download:failed"); }, 120000));
    EXPECT_TRUE(jobs.contains("download:ok")) << answers.Texts.join("\n").toStdString();
    EXPECT_EQ(SiteFiles(project), 1);
    EXPECT_EQ(main->ResultLabel()->text(), "Download complete");
    EXPECT_GT(statusShown, 0);
    EXPECT_FALSE(app.ProgressForm()->isVisible());
    EXPECT_TRUE(main->DownloadButton()->isEnabled());
    Save(main, "main-window-after-download.png");
    // The download's chart is on the data page, one side-bar row per series.
    EXPECT_TRUE(WaitFor([&] { return main->CurrentPage() == "data"; }));
    auto* data = main->DataPage();
    EXPECT_GT(data->Model().MainChart.Series.size(), 0u);
    EXPECT_GT(data->Chart()->Plot()->graphCount(), 0);
    EXPECT_GT(data->SeriesTable()->rowCount(), 0);
    EXPECT_EQ(data->SeriesTable()->item(0, 0)->checkState(), Qt::Checked);
    Save(main, "data-page.png");
    // Each series with a known unit offers the units of its dimension.
    EXPECT_TRUE(data->SeriesTable()->findChild<QComboBox*>("SeriesControlComboBox0"));
    Save(data, "data-page-side-bar.png");
    // A unit chosen there converts the channel and writes the downloaded site file again.
    if (auto* unit = data->SeriesTable()->findChild<QComboBox*>("SeriesControlComboBox0")) {
        const QString siteFile = data->StoredFile();
        EXPECT_TRUE(siteFile.endsWith(".lsf")) << siteFile.toStdString();
        const double volts = data->Model().MainChart.Series[0].Y.at(0);
        unit->setFocus();
        QTest::keyClick(unit, Qt::Key_Down);
        ASSERT_TRUE(WaitFor([&] { return data->SeriesTable()->item(0, 1)->text() == "mV"; }));
        EXPECT_NEAR(data->Model().MainChart.Series[0].Y.at(0), volts * 1000, 1e-3);
        data::TSiteDownload stored;
        ASSERT_TRUE(stored.LoadFile(siteFile));
        EXPECT_EQ(stored.Files.Prn.Data, data->Site().Files.Prn.Data);
        Save(data, "data-page-unit-changed.png");
    }
    EXPECT_EQ(status->ValueLabel("Site")->text(), "NORTH WELL Site: 7");
    // The diagnostics window showed the download's exchanges as they happened.
    ASSERT_TRUE(WaitFor([&] { return !app.DiagnosticsForm()->PanelText(link::TDiagMemo::ComInfo).isEmpty(); }));
    EXPECT_FALSE(app.DiagnosticsForm()->PanelText(link::TDiagMemo::FormattedRawCom).isEmpty());
    Save(app.DiagnosticsForm(), "diagnostics-window.png");

    // The operator's connection survives the download; hang it up.
    if (main->DisconnectButton()->isEnabled())
        QTest::mouseClick(main->DisconnectButton(), Qt::LeftButton);
    else
        main->HangUp();
    ASSERT_TRUE(WaitFor([&] { return jobs.contains("hang up:ok"); }));

    // "Read From Logger" on the status page reads the set-up again as a job of its own.
    ClickPage(main, "status");
    status->ShowStatus(workflows::TLoggerStatus{}, QDateTime::currentDateTime(), false);
    EXPECT_EQ(status->ValueLabel("Site")->text(), "???");
    QTest::mouseClick(status->ReadButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return jobs.contains("read status:ok") || jobs.contains("read status:failed"); }, 60000));
    EXPECT_TRUE(jobs.contains("read status:ok")) << answers.Texts.join("\n").toStdString();
    EXPECT_TRUE(WaitFor([&] { return status->ValueLabel("Site")->text() == "NORTH WELL Site: 7"; }));

    // A second download from a slow logger, cancelled midway.
    TypeAddress(main, slow.address());
    jobs.clear();
    QTest::mouseClick(main->DownloadButton(), Qt::LeftButton);
    auto* bar = app.ProgressForm()->QKProgressBar();
    ASSERT_TRUE(WaitFor([&] { return bar->value() >= 30 || !jobs.isEmpty(); }, 60000));
    ASSERT_TRUE(jobs.isEmpty()) << "the slow download ended before it could be cancelled";
    // The memory streams in: the receive light shows it.
    EXPECT_TRUE(WaitFor([&] { return main->StatusLights()->ReceiveLit(); }, 5000));
    EXPECT_TRUE(app.ProgressForm()->CancelBtn()->isVisible());
    Save(app.ProgressForm(), "progress-window.png");
    {
        // The window as the person sees it: the progress window over the main window.
        QPixmap screen = main->grab();
        QPainter painter(&screen);
        painter.drawPixmap(app.ProgressForm()->pos() - main->pos(), app.ProgressForm()->grab());
        painter.end();
        screen.save(tarvik::test::ScreenshotDir() + "/main-window-during-download.png");
    }
    QElapsedTimer cancel;
    cancel.start();
    QTest::mouseClick(app.ProgressForm()->CancelBtn(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !jobs.isEmpty(); }, 10000));
    const qint64 cancelMs = cancel.elapsed();
    EXPECT_EQ(jobs, QStringList{"download:failed"});
    EXPECT_EQ(SiteFiles(project), 1);  // a cancelled download writes no site file
    EXPECT_TRUE(answers.Texts.isEmpty()) << answers.Texts.join("\n").toStdString();  // and says nothing
    EXPECT_FALSE(app.ProgressForm()->isVisible());

    // A logger that falls silent midway: the workflow, on the link thread, asks the person through the
    // window (Yes once, then No) and ends without a site file.
    test::SimProcess silent({"--model", "gen1", "--pty", "--records", "300", "--fall-silent-after-reads", "3"});
    ASSERT_TRUE(silent.started()) << silent.error().toStdString();
    TypeAddress(main, silent.address());
    jobs.clear();
    answers.Buttons = {QMessageBox::Yes};
    QTest::mouseClick(main->DownloadButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !jobs.isEmpty(); }, 120000)) << answers.Texts.join("\n").toStdString();
    EXPECT_EQ(jobs, QStringList{"download:failed"});
    // Yes repeats the failed read (and it fails again); No goes on, and the later steps ask their own. The
    // failure is then reported once: it came before the memory was read, so nothing was kept.
    ASSERT_GE(answers.Texts.size(), 3) << answers.Texts.join("\n").toStdString();
    EXPECT_EQ(answers.Texts[0], answers.Texts[1]);
    const QString report = answers.Texts.takeLast();
    for (const QString& question : answers.Texts)
        EXPECT_TRUE(question.endsWith("  Would you like to try again?")) << question.toStdString();
    EXPECT_TRUE(report.startsWith("The download did not complete.")) << report.toStdString();
    EXPECT_TRUE(report.endsWith("No files were written.")) << report.toStdString();
    EXPECT_EQ(SiteFiles(project), 1);
    answers.Texts.clear();

    // The project options and About windows, as they open from the menus.
    for (const auto& [menu, item, file] :
         {std::tuple{"Pro&ject", "&Options", "project-options.png"}, std::tuple{"&Help", "&About", "about.png"}}) {
        bool seen = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&, file = QString(file)] {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                Save(d, file);
                seen = true;
                d->reject();
            }
        });
        poll.start(50);
        for (QAction* a : main->Menu(menu)->actions())
            if (a->text() == item) a->trigger();
        EXPECT_TRUE(WaitFor([&] { return seen; })) << file;
    }

    // Generous bounds: a window that froze for the download would miss them by seconds.
    std::cout << "window answered " << probe.Clicks() << " clicks, the slowest after " << probe.WorstMs()
              << " ms; cancel ended the download after " << cancelMs << " ms\n";
    EXPECT_GT(probe.Clicks(), 20);
    EXPECT_LT(probe.WorstMs(), 1000);
    EXPECT_LT(cancelMs, 5000);
}

// A logger that stops when its memory is full: the status page marks the fill date in its calendar; the
// sensors' power switched from the Logger menu, with the question closing then asks; the wireless modem woken
// by its service keys.
TEST(GuiEndToEnd, FillCalendarSensorPowerAndWirelessWake) {
    test::TTempHome home;
    home.Project("e2e");
    home.ProjectList({"e2e"});
    test::SimProcess sim({"--model", "gen1", "--pty", "--records", "300", "--stop-on-full", "--logger-number", "7",
                          "--description", "NORTH WELL"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    test::SimProcess radio({"--model", "gen1", "--pty", "--radio"});
    ASSERT_TRUE(radio.started()) << radio.error().toStdString();

    TApplication app(tarvik::test::BinDir() + "/tarvik", {});
    test::TAnswerer answers(app.Operator());
    app.Start();
    ASSERT_TRUE(WaitFor([&] { return app.Steps().contains("command line"); }, 20000));
    auto* main = app.MainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    QStringList jobs;
    QObject::connect(main, &TMainWindow::jobEnded,
                     [&](const QString& name, bool ok) { jobs << name + (ok ? ":ok" : ":failed"); });
    auto runLoggerMenu = [&](const QString& item) {
        for (QAction* a : main->Menu("Logger")->actions())
            if (a->text() == item) a->trigger();
    };

    // The project's activation runs first; until the window has applied its end, Connect is disabled.
    ASSERT_TRUE(WaitFor([&] { return !app.Link().Busy() && !main->Busy(); }, 20000));
    TypeAddress(main, sim.address());
    QTest::mouseClick(main->ConnectButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return jobs.contains("connect:ok"); }, 20000)) << jobs.join(",").toStdString();
    ClickPage(main, "status");
    auto* status = main->StatusPage();
    ASSERT_TRUE(WaitFor([&] { return status->ValueLabel("Site")->text() == "NORTH WELL Site: 7"; }));
    EXPECT_EQ(status->ValueLabel("WrapAround")->text(), "Disabled");
    EXPECT_TRUE(status->FillCalendar()->isVisible()) << status->ValueLabel("FillDate")->text().toStdString();
    EXPECT_EQ(status->FillCalendar()->selectedDate(), status->Status().FillDate.date());
    EXPECT_TRUE(status->ReadSetupButton()->isVisible());  // a first-generation logger
    EXPECT_GT(app.Link().TrafficCounts().second, 0u);
    // Scrolled as far as a person would to see the whole month.
    if (auto* scroll = status->findChild<QScrollArea*>()) {
        QApplication::processEvents();  // laid out with the calendar first
        scroll->ensureWidgetVisible(status->FillCalendar());
    }
    Save(main, "status-page-fill-calendar.png");
    QTest::mouseClick(main->DisconnectButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return jobs.contains("hang up:ok"); }));

    // Continuous power, after the warning; the logger reads back "Sen. ON".
    EXPECT_FALSE(main->AuxPowerTimerRunning());
    answers.Buttons = {QMessageBox::Ok};
    runLoggerMenu("Set &continuous power");
    ASSERT_TRUE(WaitFor(
        [&] { return jobs.contains("continuous power:ok") || jobs.contains("continuous power:failed"); }, 30000));
    EXPECT_TRUE(jobs.contains("continuous power:ok")) << answers.Texts.join("\n").toStdString();
    EXPECT_EQ(answers.Texts.value(0),
              "Powering the sensors continuously uses more power.  This can cause the "
              "batteries to die prematurly  Do you still wish to continue?");
    // The job's end is told before its result is applied.
    EXPECT_TRUE(WaitFor([&] { return status->ValueLabel("AuxPower")->text() == "Sen. ON"; }));
    EXPECT_TRUE(main->AuxPowerTimerRunning());
    // Closing now asks; No keeps the window.
    answers.Texts.clear();
    answers.Buttons = {QMessageBox::No};
    EXPECT_FALSE(main->close());
    EXPECT_TRUE(main->isVisible());
    ASSERT_EQ(answers.Texts.size(), 1);
    EXPECT_TRUE(answers.Texts[0].startsWith("The sensors on this datalogger are powered continuously."));

    // Switched power again: the timer stops.
    answers.Texts.clear();
    answers.Buttons = {QMessageBox::Ok};
    runLoggerMenu("Set switched powe&r");
    ASSERT_TRUE(
        WaitFor([&] { return jobs.contains("switched power:ok") || jobs.contains("switched power:failed"); }, 30000));
    EXPECT_TRUE(jobs.contains("switched power:ok")) << answers.Texts.join("\n").toStdString();
    EXPECT_TRUE(WaitFor([&] { return status->ValueLabel("AuxPower")->text() == "PULSED"; }));
    EXPECT_FALSE(main->AuxPowerTimerRunning());

    // Ctrl+Shift+W wakes the radio in front of a logger.
    answers.Texts.clear();
    TypeAddress(main, radio.address());
    QTest::keyClick(main, Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(WaitFor(
        [&] { return jobs.contains("wake wireless modem:ok") || jobs.contains("wake wireless modem:failed"); }, 60000));
    EXPECT_TRUE(jobs.contains("wake wireless modem:ok")) << answers.Texts.join("\n").toStdString();
    EXPECT_TRUE(WaitFor([&] { return main->ResultLabel()->text() == "The wireless modem is awake"; }));
    EXPECT_TRUE(answers.Texts.isEmpty()) << answers.Texts.join("\n").toStdString();
    EXPECT_TRUE(main->close());
}

}  // namespace
