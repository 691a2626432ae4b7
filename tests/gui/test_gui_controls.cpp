// The window's controls that lead somewhere, driven with input events against tarvik-sim: a failed action
// is said once and names what it kept, a first start is quiet, "review your project options" opens the
// page it names, a call up locks what it must, Pack Project and the memory transfer, the site-file upload
// page, readings of a download on the monitor page, "Calibrate", "Get offset from computer" and the Dornick
// page. Screenshots go to build/screenshots.
#include "Application.h"
#include "CurrentSensorFormat.h"
#include "DornickPage.h"
#include "FormatPage.h"
#include "GuiTestSupport.h"
#include "LinkThread.h"
#include "MainWindow.h"
#include "MainWindowDataPages.h"
#include "MonitorPage.h"
#include "ProgrammingPage.h"
#include "ProjectDialogs.h"
#include "ProjectOptionsDialog.h"
#include "SensorPage.h"
#include "ServicePages.h"
#include "SetClockDialog.h"
#include "SiteUploadPage.h"
#include "support/SimProcess.h"
#include "support/TestPaths.h"

#include "data/SiteDownload.h"
#include "workflows/Recovery.h"
#include "workflows/SiteUpload.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

using namespace tarvik;
using namespace tarvik::gui;
using tarvik::test::SimProcess;
using tarvik::test::WaitFor;

namespace {

struct TApp {
    test::TTempHome home;
    QString project;
    std::unique_ptr<TApplication> app;
    std::unique_ptr<test::TAnswerer> answers;
    QStringList jobs;
    // fresh: no projects.ini, no project, no settings.
    explicit TApp(bool fresh = false, const QStringList& args = {}, const QByteArray& settings = {}) {
        if (!fresh) {
            project = home.Project("alpha");
            home.ProjectList({"alpha"});
            QFile ini(project + "/alpha.ini");
            EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
            ini.write(settings);
        }
        app = std::make_unique<TApplication>("/usr/bin/tarvik", args);
        answers = std::make_unique<test::TAnswerer>(app->Operator());
        app->Start();
        EXPECT_TRUE(WaitFor([&] { return app->Steps().contains("command line"); }, 20000));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Main()));
        EXPECT_TRUE(Idle());
        // The project's activation may end after the window first looks idle: its job is not counted.
        QObject::connect(Main(), &TMainWindow::jobEnded,
                         [this](const QString& name, bool ok) {
                             if (name != "project") jobs << name + (ok ? ":ok" : ":failed");
                         });
    }
    TMainWindow* Main() { return app->MainWindow(); }
    bool Idle(int timeoutMs = 30000) {
        return WaitFor([&] { return !app->Link().Busy() && !Main()->Busy(); }, timeoutMs);
    }
    bool Ended(const QString& job, int timeoutMs = 120000) {
        return WaitFor([&] { return jobs.contains(job + ":ok") || jobs.contains(job + ":failed"); }, timeoutMs) &&
               Idle();
    }
    void TypeAddress(const QString& address) {
        auto* edit = Main()->AddressBar()->lineEdit();
        QTest::mouseClick(edit, Qt::LeftButton);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, address);
    }
    void Keys(Qt::Key key) { QTest::keyClick(Main(), key, Qt::ControlModifier | Qt::ShiftModifier); }
    // A menu item by its path, mnemonics left out.
    QAction* Action(const QString& menuTitle, const QStringList& path) {
        QMenu* menu = Main()->Menu(menuTitle);
        for (qsizetype i = 0; menu && i < path.size(); ++i) {
            QAction* found = nullptr;
            for (QAction* a : menu->actions())
                if (QString(a->text()).remove('&').section('\t', 0, 0) == path[i]) found = a;
            if (!found) return nullptr;
            if (i + 1 == path.size()) return found;
            menu = found->menu();
        }
        return nullptr;
    }
};

void Screenshot(QWidget* w, const QString& name) {
    EXPECT_TRUE(tarvik::test::SaveScreenshot(w, name)) << name.toStdString();
}

void Click(QAbstractButton* b) {
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(WaitFor([b] { return b->isEnabled(); })) << b->text().toStdString();
    QTest::mouseClick(b, Qt::LeftButton);
}

void Trigger(QAction* a) {
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(WaitFor([a] { return a->isEnabled(); })) << a->text().toStdString();
    a->trigger();
}

void SetSpin(QSpinBox* box, int value) {
    box->setFocus();
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClicks(box, QString::number(value));
    QTest::keyClick(box, Qt::Key_Tab);
}

// A pseudo-terminal name nothing has: a port that is not there.
QString MissingPort() {
    for (int n = 99;; ++n)
        if (!QFileInfo::exists(QString("/dev/pts/%1").arg(n))) return QString("/dev/pts/%1").arg(n);
}

QStringList FilesUnder(const QString& folder, const QString& pattern) {
    QStringList files;
    for (QDirIterator it(folder, {pattern}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        files << it.next();
    return files;
}

// The messages that report rather than ask whether to try again.
QStringList Reports(const QStringList& texts) {
    QStringList reports;
    for (const QString& t : texts)
        if (!t.endsWith("Would you like to try again?")) reports << t;
    return reports;
}

// The project options dialog the window opens next, looked at and closed.
struct TOptionsWatch {
    QTimer poll;
    bool seen = false;
    QString page;
    bool modemPageEnabled = true;
    std::function<void(QDialog*)> look;
    TOptionsWatch() {
        QObject::connect(&poll, &QTimer::timeout, [this] {
            auto* d = qobject_cast<TProjectOptionsDialog*>(QApplication::activeModalWidget());
            if (!d || seen) return;
            seen = true;
            page = d->Pages()->tabText(d->Pages()->currentIndex());
            modemPageEnabled = d->Pages()->isTabEnabled(1);
            if (look) look(d);
            d->reject();
        });
        poll.start(20);
    }
};

}  // namespace

// A technician's first start: no dialog about a default project nobody made; a connection to a port that is
// not there is then said once, with the port named.
TEST(ControlsFirstStart, AFreshConfigurationStartsQuietlyAndAFailedConnectionIsSaidOnce) {
    TApp t(true);
    QTest::qWait(300);
    EXPECT_TRUE(t.answers->Texts.isEmpty()) << t.answers->Texts.join("\n").toStdString();
    EXPECT_TRUE(t.Main()->Session().ActiveProject.isEmpty());
    EXPECT_TRUE(t.Main()->ResultLabel()->text().startsWith("No project yet")) << t.Main()->ResultLabel()->text().toStdString();
    Screenshot(t.Main(), "controls-first-start.png");

    const QString port = MissingPort();
    t.TypeAddress(port);
    QTest::mouseClick(t.Main()->ConnectButton(), Qt::LeftButton);
    ASSERT_TRUE(t.Ended("connect"));
    EXPECT_EQ(t.jobs, QStringList{"connect:failed"});
    // The connection's own message, once; the status bar keeps which port and why.
    EXPECT_EQ(t.answers->Texts, QStringList{"Could not connect to site"});
    EXPECT_TRUE(t.Main()->ResultLabel()->text().contains(port)) << t.Main()->ResultLabel()->text().toStdString();
}

// Each failed download is reported once, after any question, and names what it kept: nothing for a port that
// is not there, the cut-short raw text for a logger that fell silent and whose retry was declined.
TEST(ControlsFailures, EachFailedDownloadIsReportedOnceNamingWhatWasKept) {
    struct Case {
        const char* name;
        QStringList sim;  // none: a port that is not there
        bool keepsPartial;
    };
    const Case cases[] = {
        {"missing port", {}, false},
        {"logger falls silent, retry declined",
         {"--model", "vd", "--pty", "--records", "3000", "--fall-silent-after-reads", "60"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Short time-outs: the lost logger is given up on sooner.
        TApp t(false, {},
               "[Gen 2 Direct Communications]\r\nUse Default Timeouts=0\r\nGlobal COM TimeOut=1\r\n"
               "Max XOR Retries=1\r\n");
        t.Main()->GenerationSelector()->setCurrentIndex(1);
        std::unique_ptr<SimProcess> sim;
        QString address = MissingPort();
        if (!c.sim.isEmpty()) {
            sim = std::make_unique<SimProcess>(c.sim);
            ASSERT_TRUE(sim->started()) << sim->error().toStdString();
            address = sim->address();
        }
        t.TypeAddress(address);
        QTest::mouseClick(t.Main()->DownloadButton(), Qt::LeftButton);
        ASSERT_TRUE(t.Ended("download"));
        EXPECT_EQ(t.jobs, QStringList{"download:failed"});
        const QStringList reports = Reports(t.answers->Texts);
        ASSERT_EQ(reports.size(), 1) << t.answers->Texts.join("\n").toStdString();
        EXPECT_EQ(t.answers->Texts.last(), reports[0]) << "the report comes after the questions";
        EXPECT_TRUE(reports[0].startsWith("The download did not complete.")) << reports[0].toStdString();
        const QStringList partial = FilesUnder(t.project + "/RAW", "*.partial.raw");
        if (c.keepsPartial) {
            ASSERT_EQ(partial.size(), 1);
            EXPECT_TRUE(reports[0].endsWith("What was read is kept in " + partial[0] + "."))
                << reports[0].toStdString();
        } else {
            EXPECT_TRUE(partial.isEmpty());
            EXPECT_TRUE(reports[0].contains("Could not open " + address + ".")) << reports[0].toStdString();
            EXPECT_TRUE(reports[0].endsWith("No files were written.")) << reports[0].toStdString();
        }
        EXPECT_TRUE(FilesUnder(t.project + "/SITE", "*.lsf").isEmpty());
        EXPECT_EQ(t.Main()->ResultLabel()->text(), QString(reports[0]).simplified());
        if (c.keepsPartial) Screenshot(t.Main(), "controls-download-failed.png");
    }
}

// "Review your project options now?" answered Yes opens the options on the page the question named.
// While a call is up, "Call Logger" is off, "Hang Up" on and the options' modem page locked; hanging up from
// the menu turns all three back.
TEST(ControlsConnection, OptionsOpenOnTheNamedPageAndACallLocksWhatItMust) {
    TApp t;
    struct Page {
        reporting::TOptionsPage page;
        const char* tab;
    };
    for (const Page& p : {Page{reporting::TOptionsPage::Modem, "Modem Communication"},
                          Page{reporting::TOptionsPage::Communication, "Direct Communication"}}) {
        SCOPED_TRACE(p.tab);
        TOptionsWatch watch;
        // As a workflow's question does, from the link thread.
        t.app->Link().Run("ask", [page = p.page](TLinkParts& parts) {
            parts.Reporter.ShowProjectOptions(page);
            return false;
        });
        ASSERT_TRUE(WaitFor([&] { return watch.seen; }));
        EXPECT_EQ(watch.page, p.tab);
        EXPECT_TRUE(watch.modemPageEnabled);
        ASSERT_TRUE(t.Idle());
    }

    QAction* call = t.Action("Logger", {"Call Logger"});
    QAction* hangUp = t.Action("Logger", {"Hang Up"});
    ASSERT_TRUE(call && hangUp);
    EXPECT_TRUE(call->isEnabled());
    EXPECT_FALSE(hangUp->isEnabled());
    SimProcess sim({"--model", "gen1", "--tcp", "0"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    t.TypeAddress(QString("R127.0.0.1:%1").arg(sim.port()));
    Trigger(call);
    ASSERT_TRUE(t.Ended("connect"));
    ASSERT_TRUE(t.jobs.contains("connect:ok")) << t.answers->Texts.join("\n").toStdString();
    EXPECT_FALSE(call->isEnabled());
    EXPECT_TRUE(hangUp->isEnabled());
    {
        TOptionsWatch watch;
        Trigger(t.Action("Pro&ject", {"Options"}));
        ASSERT_TRUE(WaitFor([&] { return watch.seen; }));
        EXPECT_FALSE(watch.modemPageEnabled);
    }
    Trigger(hangUp);
    ASSERT_TRUE(t.Ended("hang up"));
    ASSERT_TRUE(WaitFor([&] { return call->isEnabled() && !hangUp->isEnabled(); }, 20000))
        << call->isEnabled() << hangUp->isEnabled() << t.Main()->Busy() << t.Main()->ConnectionActive() << " "
        << t.jobs.join(",").toStdString();
    {
        TOptionsWatch watch;
        Trigger(t.Action("Pro&ject", {"Options"}));
        ASSERT_TRUE(WaitFor([&] { return watch.seen; }));
        EXPECT_TRUE(watch.modemPageEnabled);
    }
}

// Pack Project: a job the window answers through, then one message naming the package. A complete memory
// transfer asks first; No starts nothing.
TEST(ControlsProject, PackRunsAsAJobAndConfirmsAndAMemoryTransferAsksFirst) {
    TApp t;
    // Enough to pack for a while.
    QFile big(t.project + "/RAW/big.raw");
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    QByteArray noise(4 * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < noise.size(); ++i) noise[i] = char((i * 2654435761u) >> 13);
    big.write(noise);
    big.close();
    const QString package = t.home.Path("alpha.ppf");
    t.answers->Files = {package};
    Trigger(t.Action("Pro&ject", {"Pack Project"}));
    // The package is being written while the window goes on: a job, not a freeze until it is done.
    EXPECT_TRUE(t.Main()->Busy());
    ASSERT_TRUE(WaitFor([&] { return t.answers->Texts.size() == 2; }, 60000)) << t.answers->Texts.join("\n").toStdString();
    EXPECT_EQ(t.answers->Texts,
              (QStringList{"Pack Project", "The project alpha was packed into " + package + "."}));
    EXPECT_TRUE(QFileInfo(package).size() > 0);
    ASSERT_TRUE(t.Idle());

    t.answers->Texts.clear();
    t.jobs.clear();
    t.TypeAddress(MissingPort());
    Trigger(t.Action("Logger", {"Complete Memory Transfer..."}));
    ASSERT_TRUE(WaitFor([&] { return !t.answers->Texts.isEmpty(); }));
    EXPECT_EQ(t.answers->Texts, QStringList{QString::fromLatin1(workflows::CompleteMemoryTransferQuestion)});
    QTest::qWait(200);
    EXPECT_TRUE(t.jobs.isEmpty()) << t.jobs.join(",").toStdString();
}

// Ctrl+Shift+U: the site-file upload page copies a site file of the project into the drop folder, says so,
// and never replaces another file of that name there; a file that is not a site file does not go.
TEST(ControlsServiceKeys, SiteFileUploadCopiesASiteFileAndNeverReplacesAnother) {
    TApp t;
    data::TSiteDownload site;
    site.Files.Prn.Name = "x.prn";
    site.Files.Prn.Data = "1 2 3\r\n";
    const QString siteFile = t.project + "/SITE/Site_7_NORTH.lsf";
    ASSERT_TRUE(site.SaveFile(siteFile));
    const QString drop = t.home.Path("drop");
    QDir().mkpath(drop);

    t.Keys(Qt::Key_U);
    ASSERT_EQ(t.Main()->CurrentPage(), "site upload");
    auto* page = t.Main()->ServicePages()->SiteUploadPage();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->SiteFileBox()->count(), 1);
    EXPECT_EQ(page->SiteFileBox()->currentText(), "Site_7_NORTH.lsf");
    page->FolderEdit()->setFocus();
    QTest::keyClicks(page->FolderEdit(), drop);

    struct Step {
        const char* name;
        std::function<void()> before;
        QString result;  // the page's result starts so
        bool error;
    };
    const QString copy = drop + "/Site_7_NORTH.lsf";
    const Step steps[] = {
        {"first upload", {}, "Site_7_NORTH.lsf was uploaded to " + copy, false},
        {"same file again", {}, "Site_7_NORTH.lsf is already in the upload folder", false},
        {"another file of that name there",
         [&] {
             QFile other(copy);
             ASSERT_TRUE(other.open(QIODevice::WriteOnly));
             other.write("[Other]\r\nA=1\r\n");
         },
         copy + " already exists and holds another site file; nothing was uploaded.", true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        if (s.before) s.before();
        const QByteArray there = QFile::exists(copy) ? [&] {
            QFile f(copy);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }() : QByteArray();
        t.answers->Texts.clear();
        Click(page->UploadButton());
        ASSERT_TRUE(WaitFor([&] { return page->ResultLabel()->text().startsWith(s.result); }))
            << page->ResultLabel()->text().toStdString();
        ASSERT_TRUE(t.Idle());
        EXPECT_EQ(t.answers->Texts.size(), s.error ? 1 : 0) << t.answers->Texts.join("\n").toStdString();
        if (!there.isEmpty()) {
            QFile f(copy);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), there) << "the file in the drop folder is never replaced";
        }
    }
    QFile f(t.project + "/SITE/Site_7_NORTH.lsf");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    Screenshot(t.Main(), "controls-site-upload.png");

    // Not a site file: refused with the file named, nothing written.
    const QString bad = t.project + "/SITE/broken.lsf";
    QFile b(bad);
    ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    b.write(QByteArray("[Logger]\r\nStatusLoggerHeader=zz\x01\r\n"));
    b.close();
    // The message box of the refusal took the activation: the person comes back to the window first.
    t.Main()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(t.Main()));
    t.Main()->SelectPage("status");
    t.Keys(Qt::Key_U);
    ASSERT_EQ(t.Main()->CurrentPage(), "site upload");
    const int at = page->SiteFileBox()->findText("broken.lsf");
    ASSERT_GE(at, 0) << t.Main()->CurrentPage().toStdString() << " " << page->SiteFileBox()->count();
    page->SiteFileBox()->setCurrentIndex(at);
    t.answers->Texts.clear();
    Click(page->UploadButton());
    ASSERT_TRUE(WaitFor([&] { return t.answers->Texts.size() == 1; })) << page->ResultLabel()->text().toStdString();
    EXPECT_TRUE(t.answers->Texts[0].contains(bad)) << t.answers->Texts[0].toStdString();
    EXPECT_FALSE(QFile::exists(drop + "/broken.lsf"));
}

// Two technicians upload different site files of one name at the same moment: one gets the name, the other is
// told, and the drop folder holds one whole file.
TEST(ControlsSiteUpload, TwoUploadsOfOneNameAtOnceLeaveOneWholeFile) {
    test::TTempHome home;
    const QString drop = home.Path("drop");
    QDir().mkpath(drop);
    QStringList sources;
    QList<QByteArray> bytes;
    for (const char* who : {"north", "south"}) {
        data::TSiteDownload site;
        site.Files.Prn.Name = QString(who) + ".prn";
        site.Files.Prn.Data = QByteArray(200000, who[0]);
        const QString folder = home.Path(who);
        QDir().mkpath(folder);
        sources << folder + "/Site_7_WELL.lsf";
        ASSERT_TRUE(site.SaveFile(sources.last()));
        QFile f(sources.last());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        bytes << f.readAll();
    }
    for (int round = 0; round < 20; ++round) {
        QFile::remove(drop + "/Site_7_WELL.lsf");
        workflows::TSiteUpload results[2];
        QString errors[2];
        std::thread a([&] { results[0] = workflows::UploadSiteFile(sources[0], drop, nullptr, &errors[0]); });
        std::thread b([&] { results[1] = workflows::UploadSiteFile(sources[1], drop, nullptr, &errors[1]); });
        a.join();
        b.join();
        ASSERT_EQ((results[0] == workflows::TSiteUpload::Uploaded) + (results[1] == workflows::TSiteUpload::Uploaded), 1)
            << errors[0].toStdString() << " / " << errors[1].toStdString();
        const int winner = results[0] == workflows::TSiteUpload::Uploaded ? 0 : 1;
        EXPECT_EQ(results[1 - winner], workflows::TSiteUpload::Failed);
        EXPECT_TRUE(errors[1 - winner].contains("nothing was uploaded")) << errors[1 - winner].toStdString();
        QFile there(drop + "/Site_7_WELL.lsf");
        ASSERT_TRUE(there.open(QIODevice::ReadOnly));
        EXPECT_EQ(there.readAll(), bytes[winner]);
        EXPECT_EQ(QDir(drop).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
}

// The readings a download takes show on the monitor page without monitoring; "Calibrate" of a live panel
// opens that channel's sensor on the sensor page.
TEST(ControlsMonitor, DownloadReadingsReachTheMonitorPageAndCalibrateOpensTheSensor) {
    TApp t;
    SimProcess sim({"--model", "gen1", "--pty", "--records", "50"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    auto* monitor = t.Main()->MonitorPage();
    ASSERT_TRUE(monitor->Readings().Channels.empty());
    t.TypeAddress(sim.address());
    QTest::mouseClick(t.Main()->DownloadButton(), Qt::LeftButton);
    ASSERT_TRUE(t.Ended("download"));
    ASSERT_EQ(t.jobs, QStringList{"download:ok"}) << t.answers->Texts.join("\n").toStdString();
    EXPECT_FALSE(monitor->Monitoring());
    ASSERT_FALSE(monitor->Readings().Channels.empty());
    EXPECT_TRUE(monitor->Readings().At.isValid());
    t.Main()->SelectPage("monitor");
    EXPECT_FALSE(monitor->Panel(1)->ValueLabel()->text().isEmpty());
    Screenshot(t.Main(), "controls-monitor-after-download.png");

    const auto format = t.Main()->CurrentFormat().Format();
    ASSERT_TRUE(format->Channel[1]) << "the download's format has a sensor on channel 1";
    const QString name = format->Channel[1]->Name;
    TChannelPanel* panel = monitor->Panel(1);
    QTimer::singleShot(100, [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* a : menu->actions())
            if (a->text() == "Calibrate") QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, panel->rect().center(), panel->mapToGlobal(panel->rect().center()));
    QApplication::sendEvent(panel, &event);
    ASSERT_TRUE(WaitFor([&] { return t.Main()->CurrentPage() == "sensor"; }));
    auto* sensor = t.Main()->DataDefinitionPages().Sensor;
    EXPECT_EQ(sensor->NameEdit()->text(), name);
    auto* tabs = sensor->findChild<QTabWidget*>("SensorDetailsTabs");
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->tabText(tabs->currentIndex()), "Calibration record");
    Screenshot(t.Main(), "controls-calibrate.png");
}

// "Get offset from computer" puts the computer's zone into the current format's UTC offset.
TEST(ControlsFormat, GetOffsetFromComputerSetsTheZoneOfTheComputer) {
    TApp t;
    t.Main()->SelectPage("format");
    auto* format = t.Main()->DataDefinitionPages().Format;
    auto* button = format->findChild<QPushButton*>("GetOffsetFromComputerButton");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->accessibleName(), "Get offset from computer");
    Click(button);
    // The offset as the computer keeps it now, in quarter hours.
    const int quarters = QDateTime::currentDateTime().offsetFromUtc() / 900;
    const QString want = QString("%1%2:%3")
                             .arg(quarters < 0 ? '-' : '+')
                             .arg(std::abs(quarters) / 4, 2, 10, QChar('0'))
                             .arg(std::abs(quarters) % 4 * 15, 2, 10, QChar('0'));
    EXPECT_EQ(format->findChild<QLineEdit*>("UTCTimeOffsetEdit")->text(), want);
    EXPECT_TRUE(WaitFor([&] { return t.Main()->CurrentFormat().Format()->UTCTimeOffset == want; }));
    Screenshot(t.Main(), "controls-format-offset.png");
}

// A Dornick user has one page: with its three fields the logger is programmed (and downloaded, as Dornick
// always does), the clock dialog opens from it, and play and pause start and stop the live readings.
TEST(ControlsDornick, TheDornickPageProgramsSetsTheClockAndMonitors) {
    TApp t(false, {"/dornick"});
    auto* page = t.Main()->DornickPage();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(t.Main()->CurrentPage(), "dornick");
    for (auto* w : std::initializer_list<QWidget*>{page->HoursField(), page->MinutesField(), page->SecondsField(),
                                                   page->ProgramButton(), page->SetClockButton(), page->PlayButton(),
                                                   page->PauseButton()})
        EXPECT_TRUE(w->isVisible()) << w->accessibleName().toStdString();
    SimProcess sim({"--model", "vd", "--pty", "--records", "40", "--record-interval", "01:00:00"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    t.TypeAddress(sim.address());

    SetSpin(page->HoursField(), 0);
    SetSpin(page->MinutesField(), 30);
    SetSpin(page->SecondsField(), 0);
    t.answers->Buttons = {QMessageBox::Ok};  // restart the logger's memory
    Click(page->ProgramButton());
    ASSERT_TRUE(t.Ended("program"));
    ASSERT_TRUE(t.jobs.contains("program:ok")) << t.jobs.join(",").toStdString() << t.answers->Texts.join("\n").toStdString();
    // Read back from the logger by the download that followed.
    const auto read = t.Main()->ProgrammingPage()->Choices();
    EXPECT_EQ(read.Hours, 0);
    EXPECT_EQ(read.Minutes, 30);
    EXPECT_EQ(read.Seconds, 0);
    EXPECT_NE(page->LastSiteLabel()->text(), "-");
    Screenshot(t.Main(), "controls-dornick-programmed.png");

    Click(page->SetClockButton());
    TSetClockDialog* clock = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (clock = t.Main()->findChild<TSetClockDialog*>()) && clock->isVisible(); }));
    ASSERT_TRUE(t.Idle());
    EXPECT_FALSE(clock->LoggerTimeLabel()->text().isEmpty());
    clock->close();
    ASSERT_TRUE(t.Idle());

    EXPECT_FALSE(page->PauseButton()->isEnabled());
    auto* monitor = t.Main()->MonitorPage();
    page->ReadingsLabel()->clear();
    Click(page->PlayButton());
    ASSERT_TRUE(WaitFor([&] { return monitor->Monitoring() && monitor->Cycles() >= 1; }, 30000));
    ASSERT_TRUE(WaitFor([&] { return page->ReadingsLabel()->text().startsWith("Read at"); }, 30000))
        << page->ReadingsLabel()->text().toStdString();
    EXPECT_TRUE(page->PauseButton()->isEnabled());
    EXPECT_FALSE(page->PlayButton()->isEnabled());
    Screenshot(t.Main(), "controls-dornick-monitoring.png");
    Click(page->PauseButton());
    ASSERT_TRUE(WaitFor([&] { return !t.Main()->MonitorPage()->Monitoring() && page->PlayButton()->isEnabled(); },
                        30000));
    EXPECT_FALSE(page->PauseButton()->isEnabled());
}
