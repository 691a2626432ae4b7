// The main window's logger pages — programming, monitoring, notepad and the hidden admin notepad — their
// menu items (clock, restart, presets, notepad and sensors) and the one way they run logger jobs: on the
// link thread, for the address and generation the window shows when asked.
#include "MainWindow.h"

#include "AccumulatorPresetDialog.h"
#include "AdminNotepadPage.h"
#include "CurrentSensorFormat.h"
#include "DataPage.h"
#include "DornickPage.h"
#include "FillTimeDialog.h"
#include "GuiOperator.h"
#include "LinkThread.h"
#include "LoggerOnLine.h"
#include "MonitorPage.h"
#include "NotepadPage.h"
#include "ProgrammingPage.h"
#include "ProgressForm.h"
#include "SensorPage.h"
#include "SetClockDialog.h"
#include "WindowAutomationTarget.h"

#include "workflows/LoggerOperations.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QTabWidget>
#include <QTableWidget>

namespace tarvik::gui {

// Bundles the callbacks the logger pages and dialogs use to run jobs. Every Run reads the address
// and generation when it is called, not when the bundle is built, so a page always uses what the
// window shows at that moment.
TLoggerActions TMainWindow::LoggerActions() {
    TLoggerActions a;
    // description is a raw pointer used later on the link side and in the callback; callers pass
    // string literals, which stay valid.
    a.Run = [this](const QString& name, const char* description, int mode, TLoggerActions::Work work,
                   std::function<void(bool)> done) {
        const QString address = address_->currentText();
        const int generation = generation_->currentIndex();
        // Without a description, no progress is shown and the callback does not hide it either.
        if (description) {
            if (progress_) progress_->ShowState(tr(description), 0, true);
            ShowProgress(true);
        }
        link_.Run(
            name,
            [=](TLinkParts& p) {
                // mode is a set of bit flags. Connect adds BeginAction and Connect; when Connect
                // fails, the work is skipped and false is returned, with a disconnect only if the
                // Disconnect bit is set.
                if (mode & TLoggerActions::Connect) {
                    p.BeginAction(description, address, generation);
                    if (!p.Connect()) {
                        if (mode & TLoggerActions::Disconnect) p.Owner.DisconnectIfNeeded();
                        return false;
                    }
                } else if (description) {
                    p.Progress.SetActionDescription(description);
                }
                const bool ok = work(p);
                if (mode & TLoggerActions::Disconnect) p.Owner.DisconnectIfNeeded();
                return ok;
            },
            [this, description, done](bool ok) {
                if (description) ShowProgress(false);
                if (done) done(ok);
            });
    };
    // Reports only link_'s state; monitoring and automation are checked separately where they
    // matter.
    a.Busy = [this] { return link_.Busy(); };
    a.Operator = &operator_;
    a.ProjectPath = [this] { return session_.ActiveProjectPath; };
    return a;
}

void TMainWindow::ConnectDornickPage() {
    // Programs the sample rate. On success, the download taken from the link's state is shown on
    // the data page's graph.
    connect(dornickPage_, &TDornickPage::programRequested, this, [this](int hours, int minutes, int seconds) {
        auto site = std::make_shared<data::TSiteDownload>();
        LoggerActions().Run(
            "program", "Programing logger", TLoggerActions::ConnectAndDisconnect,
            [hours, minutes, seconds, site](TLinkParts& p) {
                auto ctx = p.Context();
                const bool ok = workflows::ProgramSampleRate(ctx, hours, minutes, seconds);
                if (ok) *site = *p.State.CurrentSiteDownload;
                return ok;
            },
            [this, site](bool ok) {
                SetLastResult(ok ? tr("Logger programmed and downloaded") : tr("The logger was not programmed"));
                // The download that follows shows on the page's graph.
                if (ok) dataPage_->ShowSiteDownload(*site);
            });
    });
    connect(dornickPage_, &TDornickPage::setClockRequested, this, [this] { OpenSetClockDialog(); });
    connect(dornickPage_, &TDornickPage::monitoringRequested, this, [this](bool start) {
        // Acts only when the requested state differs from the monitor page's, so a repeated
        // request does nothing.
        if (start && !monitorPage_->Monitoring())
            monitorPage_->StartMonitoring();
        else if (!start && monitorPage_->Monitoring())
            monitorPage_->StopMonitoring();
    });
    // Keeps the Dornick page's monitoring state and readings in step with the monitor page and the
    // link.
    connect(monitorPage_, &TMonitorPage::monitoringChanged, dornickPage_, &TDornickPage::SetMonitoring);
    connect(&link_, &TLinkThread::monitorReadingsShown, dornickPage_, &TDornickPage::ShowReadings);
}

void TMainWindow::UpdateLoggerPagesBusy() {
    // While monitoring runs, its cycles own the link: the other pages wait for it to stop.
    const bool busy = link_.Busy() || (monitorPage_ && monitorPage_->Monitoring()) ||
                      (automation_ && automation_->LinesRunning());
    if (programmingPage_) programmingPage_->SetBusy(busy);
    if (notepadPage_) notepadPage_->SetBusy(busy);
    if (adminNotepadPage_) adminNotepadPage_->SetBusy(busy);
}

void TMainWindow::BuildLoggerPages() {
    // Each page gets its own copy of the same callbacks.
    programmingPage_ = new TProgrammingPage(LoggerActions());
    AddPage("programming", tr("&Programming"), programmingPage_);
    monitorPage_ = new TMonitorPage(LoggerActions());
    AddPage("monitor", tr("&Monitor"), monitorPage_);
    notepadPage_ = new TNotepadPage(LoggerActions());
    AddPage("notepad", tr("&Notepad"), notepadPage_);
    adminNotepadPage_ = new TAdminNotepadPage(LoggerActions());
    AddPage("adminnotepad", tr("Admin"), adminNotepadPage_);
    // The admin page stays hidden until its service keys show it.
    if (auto* item = pages_->item(PageKeys().indexOf("adminnotepad"))) item->setHidden(true);

    const auto result = [this](const QString& text) { SetLastResult(text); };
    connect(programmingPage_, &TProgrammingPage::resultShown, this, result);
    connect(monitorPage_, &TMonitorPage::resultShown, this, result);
    connect(notepadPage_, &TNotepadPage::resultShown, this, result);
    connect(adminNotepadPage_, &TAdminNotepadPage::resultShown, this, result);
    connect(programmingPage_, &TProgrammingPage::delayedStartRequested, this,
            [this](const workflows::TProgrammingChoices& c) { OpenSetClockDialog(c); });
    // The fill-time dialog also uses lastStatusHeader_, which the statusShown handler below keeps.
    connect(programmingPage_, &TProgrammingPage::fillTimeRequested, this, &TMainWindow::OpenFillTimeDialog);
    connect(monitorPage_, &TMonitorPage::monitoringChanged, this, [this] { UpdateLoggerPagesBusy(); });
    connect(loggerOnLine_, &TLoggerOnLine::loggerChanged, monitorPage_, &TMonitorPage::NewLogger);
    connect(&link_, &TLinkThread::jobStarted, this, [this] { UpdateLoggerPagesBusy(); });
    connect(&link_, &TLinkThread::jobFinished, this, [this] { UpdateLoggerPagesBusy(); });
    connect(&link_, &TLinkThread::notepadShown, notepadPage_, &TNotepadPage::ShowNotepad);
    if (dornickPage_) ConnectDornickPage();
    // "Calibrate" of a live panel: that channel's sensor of the current format on the sensor page, at its
    // calibration.
    connect(monitorPage_, &TMonitorPage::calibrateRequested, this, [this](int channel) {
        // Channel 0 is never accepted. For example, with five entries in Channel, channels 1–4
        // open a sensor, while 0 or 5 show the message.
        const auto format = currentFormat_->Format();
        const data::TQKSensor* sensor =
            channel >= 1 && channel < static_cast<int>(format->Channel.size())
                ? format->Channel[static_cast<std::size_t>(channel)].get()
                : nullptr;
        if (!sensor) {
            operator_.ShowMessage(reporting::TMessageKind::Information,
                                  tr("Channel %1 has no sensor in the current sensor format.").arg(channel));
            return;
        }
        dataDefinition_.Sensor->ShowSensor(*sensor);
        SelectPage("sensor");
        // Switches the details tabs to their second tab, if that widget is found, before the point
        // table takes focus.
        if (auto* tabs = dataDefinition_.Sensor->findChild<QTabWidget*>("SensorDetailsTabs"))
            tabs->setCurrentIndex(1);
        dataDefinition_.Sensor->PointTable()->setFocus();
    });
    // Readings another workflow took (a download reads both banks) show on the monitor page; while it
    // monitors, its own cycles show them.
    connect(&link_, &TLinkThread::monitorReadingsShown, this, [this](const workflows::TMonitorReadings& r) {
        // While monitoring runs, its own cycles update the page, so readings from other jobs are
        // dropped.
        if (!monitorPage_->Monitoring()) monitorPage_->ShowReadings(r);
    });
    // A configuration read from a logger (a download, a status read, a programming) shows on the page with
    // that logger's own number and description.
    connect(&link_, &TLinkThread::statusShown, this, [this](const TDecodedHeader& header) {
        // Kept for OpenFillTimeDialog. The logger's settings are then laid over the page's current
        // choices.
        lastStatusHeader_ = header;
        auto c = programmingPage_->Choices();
        workflows::LoadLoggerToProgrammingTab(header, c);
        programmingPage_->SetChoices(c);
        if (dornickPage_) dornickPage_->SetSampleRate(c.Hours, c.Minutes, c.Seconds);
    });

    for (auto& shortcut : serviceShortcuts_) {
        // Only the A entry with no Run qualifies, so a second call makes no second action. This
        // needs BuildServiceShortcuts to have run first, or there is no A entry to fill.
        if (shortcut.Key != Qt::Key_A || shortcut.Run) continue;
        shortcut.Run = [this] {
            // Un-hides the admin page before selecting it; otherwise the selection would land on a
            // hidden item.
            if (auto* item = pages_->item(PageKeys().indexOf("adminnotepad"))) item->setHidden(false);
            SelectPage("adminnotepad");
        };
        auto* action = new QAction(this);
        action->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, shortcut.Run);
        addAction(action);
    }

    // Menu items.
    if (auto* logger = Menu("Logger")) {
        logger->addSeparator();
        // These four items follow the window's idle rule through WhileIdle.
        WhileIdle(logger->addAction(tr("Set Datalogge&r Clock"), this, [this] { OpenSetClockDialog(); }));
        WhileIdle(logger->addAction(tr("&Restart Datalogger"), this, &TMainWindow::RestartLogger));
        WhileIdle(logger->addAction(tr("P&reset Strobe"), this, &TMainWindow::PresetStrobe));
        WhileIdle(logger->addAction(tr("Accumulator &Preset..."), this, &TMainWindow::OpenAccumulatorPreset));
    }
    // The sensor items act on the notepad page, as its buttons do; they wait, like the window's own, while a
    // job runs.
    if (QMenu* sensors = Menu("Sens&ors")) {
        // These items are connected to the notepad page itself; its slots decide whether to wait
        // for a running job.
        sensors->addAction(tr("Save sensors to logge&r"), notepadPage_, &TNotepadPage::SaveSensorsToLogger);
        sensors->addAction(tr("Load sensors from lo&gger"), notepadPage_, &TNotepadPage::LoadSensorsFromLogger);
        sensors->addAction(tr("Clear sensor information from data logger"), notepadPage_,
                           &TNotepadPage::ClearSensorsInLogger);
    }
    // The Notepad menu's items act on the notepad page (the menu also shows it for a new notepad).
    const struct {
        const char* name;
        const char* text;
        std::function<void()> run;
    } notepadItems[] = {
        {"NewNotepad", QT_TR_NOOP("&New Notepad"),
         [this] {
             notepadPage_->NewNotepad();
             SelectPage("notepad");
         }},
        {"OpenNotepad", QT_TR_NOOP("&Open Notepad"), [this] { notepadPage_->OpenNotepad(); }},
        {"SaveNotepad", QT_TR_NOOP("&Save Notepad As"), [this] { notepadPage_->SaveNotepad(); }},
    };
    if (QMenu* notepad = Menu("Notepad")) {
        for (const auto& item : notepadItems) {
            QAction* action = nullptr;
            // If several items share the name, the last one found is used.
            for (QAction* a : notepad->actions())
                if (a->objectName() == item.name) action = a;
            if (!action) {
                action = notepad->addAction(tr(item.text));
                action->setObjectName(item.name);
            }
            // Drops every receiver of triggered first, so the item runs only item.run, including
            // any handler the page connected, and repeated builds do not stack connections.
            disconnect(action, &QAction::triggered, nullptr, nullptr);
            connect(action, &QAction::triggered, this, item.run);
        }
    }
}

void TMainWindow::OpenSetClockDialog(const std::optional<workflows::TProgrammingChoices>& programming) {
    // Refuses while a job runs or monitoring holds the link. programming is set only by the
    // programming page's delayed-start request.
    if (link_.Busy() || (monitorPage_ && monitorPage_->Monitoring())) return;
    auto* dialog = new TSetClockDialog(LoggerActions(), programming, this);
    // The dialog deletes itself when closed; open() returns at once, and the clock read starts
    // after the dialog is shown.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &TSetClockDialog::resultShown, this, [this](const QString& text) { SetLastResult(text); });
    dialog->open();
    dialog->ReadClock();
}

void TMainWindow::OpenFillTimeDialog(const link::TDecodedLoggerHeader& configuration) {
    // Passes null when no logger configuration has been read yet in this session.
    auto* dialog = new TFillTimeDialog(configuration, lastStatusHeader_ ? &*lastStatusHeader_ : nullptr, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void TMainWindow::OpenAccumulatorPreset() {
    // Same guard as the clock dialog. The accumulators are read once the dialog is open.
    if (link_.Busy() || (monitorPage_ && monitorPage_->Monitoring())) return;
    auto* dialog = new TAccumulatorPresetDialog(LoggerActions(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &TAccumulatorPresetDialog::resultShown, this,
            [this](const QString& text) { SetLastResult(text); });
    dialog->open();
    dialog->ReadAccumulators();
}

void TMainWindow::RestartLogger() {
    // Same guard; the job connects, restarts and disconnects, showing its progress text while it
    // runs.
    if (link_.Busy() || (monitorPage_ && monitorPage_->Monitoring())) return;
    LoggerActions().Run(
        "restart", "Restarting memory", TLoggerActions::ConnectAndDisconnect,
        [](TLinkParts& p) {
            auto ctx = p.Context();
            return workflows::RestartDataloggerAction(ctx);
        },
        [this](bool ok) { SetLastResult(ok ? tr("Datalogger restarted") : tr("The datalogger was not restarted")); });
}

void TMainWindow::PresetStrobe() {
    // Same guard and pattern as the restart, with the strobe workflow.
    if (link_.Busy() || (monitorPage_ && monitorPage_->Monitoring())) return;
    LoggerActions().Run(
        "preset strobe", "Setting strobe", TLoggerActions::ConnectAndDisconnect,
        [](TLinkParts& p) {
            auto ctx = p.Context();
            return workflows::PresetStrobeAction(ctx);
        },
        [this](bool ok) { SetLastResult(ok ? tr("Strobe preset") : tr("The strobe was not preset")); });
}

}  // namespace tarvik::gui
