// The main window's service shortcuts and the logger actions only they or the Logger menu reach: waking the
// wireless modem, loading the project's default sensor format and switching the sensors' power; with the
// auxiliary-power state the close sequence asks about.
#include "MainWindow.h"

#include "LoggerOnLine.h"
#include "ServicePages.h"

#include "DataPage.h"
#include "DornickPage.h"
#include "GuiOperator.h"
#include "LinkThread.h"
#include "ProgressForm.h"
#include "ProjectDialogs.h"
#include "StatusPage.h"

#include "platform/Paths.h"
#include "project/ProjectList.h"
#include "platform/TextFile.h"
#include "workflows/DownloadSite.h"

#include "workflows/CellModemWorkflows.h"
#include "workflows/DefaultSensorFormat.h"
#include "workflows/LoggerOperations.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include <cstring>

#include <memory>

namespace tarvik::gui {

// Marked for translation in the window's context but stored untranslated; whoever shows it must
// translate it then, with that same context, or the translation is never found.
const char* const TMainWindow::LeaveSensorsPoweredQuestion = QT_TRANSLATE_NOOP(
    "tarvik::gui::TMainWindow",
    "The sensors on this datalogger are powered continuously. This could cause the battery to "
    "die prematurely.  Are you sure you want to quit now and leave the sensors continuously "
    "powered?");

// Each entry binds Ctrl+Shift+letter to a job. The A entry is left empty and the loop skips it, so
// no action is made for it here; BuildLoggerPages fills it in and makes its action later. That
// only works if this runs first.
void TMainWindow::BuildServiceShortcuts() {
    // A: the admin notepad page, set when the logger pages are built.
    const auto page = [this](const char* key) { return [this, key] { servicePages_->ShowPage(key); }; };
    serviceShortcuts_ = {
        {Qt::Key_A, {}},
        {Qt::Key_D, [this] { ShowDiagnostics(); }},
        {Qt::Key_E, page("exception test")},
        {Qt::Key_F, page("firmware")},
        {Qt::Key_J, page("diagnostic")},
        {Qt::Key_M, [this] { LoadDefaultSensorFormat(); }},
        {Qt::Key_S, [this] { servicePages_->ToggleStringCalibration(); }},
        {Qt::Key_T, page("memory block")},
        {Qt::Key_U, page("site upload")},
        {Qt::Key_W, [this] { WakeWirelessModem(); }},
    };
    // Entries without a Run (only A here) get no action.
    for (const auto& shortcut : serviceShortcuts_) {
        if (!shortcut.Run)
            continue;
        // The window is the action's parent, so it owns and deletes the action.
        auto* action = new QAction(this);
        action->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | shortcut.Key));
        // The window previews the keys: they act whichever of its widgets has the focus.
        action->setShortcutContext(Qt::WindowShortcut);
        // Qt copies the functor when it connects, so a later change to the entry in
        // serviceShortcuts_ does not reach this action.
        connect(action, &QAction::triggered, this, shortcut.Run);
        addAction(action);
    }
}

// Does nothing while another job keeps the window busy. The address and generation are read from
// the widgets now and captured by value, because the job itself runs in link_ and works only on
// TLinkParts.
void TMainWindow::WakeWirelessModem() {
    if (busy_)
        return;
    const QString address = address_->currentText();
    const int generation = generation_->currentIndex();
    if (progress_)
        progress_->ShowState(tr("Waking the wireless modem"), 0, true);
    SetBusy(true);
    ShowProgress(true);
    // Run takes a job name, the work on TLinkParts that returns a bool, and a callback that
    // receives that bool.
    link_.Run(
        "wake wireless modem",
        [address, generation](TLinkParts& p) {
            p.BeginAction("Waking the wireless modem", address, generation);
            bool ok = false;
            // If the connection fails, the workflow is skipped and the reporter shows the fixed
            // wake-failure text; ok stays false.
            if (p.Connect()) {
                auto ctx = p.Context();
                ok = workflows::WakeWirelessModem(ctx);
            } else {
                p.Reporter.DisplayError(QString::fromLatin1(workflows::WakeWirelessModemFailed));
            }
            // Runs whether or not Connect succeeded, so a half-opened link is also released.
            p.Owner.DisconnectIfNeeded();
            return ok;
        },
        [this](bool ok) {
            ShowProgress(false);
            SetLastResult(ok ? tr("The wireless modem is awake") : tr("The wireless modem did not wake"));
        });
}

// Has no busy check and opens no connection: the workflow works on the link's own state. The path
// is kept in a shared_ptr so that the job can write it and the callback can read it after the job
// ends.
void TMainWindow::LoadDefaultSensorFormat() {
    auto loaded = std::make_shared<QString>();
    link_.Run(
        "default sensor format",
        [loaded](TLinkParts& p) {
            auto ctx = p.Context();
            // Only the Loaded outcome counts as success; every other TDefaultFormatLoad value is
            // reported as false.
            return workflows::LoadDefaultSensorFormat(ctx, loaded.get()) ==
                   workflows::TDefaultFormatLoad::Loaded;
        },
        [this, loaded](bool ok) {
            // The format came back to the window with the job; its page shows it.
            SelectPage("format");
            // The format page is selected even on failure. On success only the file name is shown,
            // e.g. "/site/abc.fmt" becomes "Sensor format abc.fmt loaded".
            if (ok)
                SetLastResult(tr("Sensor format %1 loaded").arg(QFileInfo(*loaded).fileName()));
        });
}

// The job name follows the flag, "continuous power" or "switched power". The status is filled on
// the link side and read in the callback, so it is shared between both.
void TMainWindow::SetSensorPower(bool continuous) {
    if (busy_)
        return;
    const QString address = address_->currentText();
    const int generation = generation_->currentIndex();
    auto status = std::make_shared<workflows::TLoggerStatus>();
    SetBusy(true);
    link_.Run(
        continuous ? "continuous power" : "switched power",
        [address, generation, continuous, status](TLinkParts& p) {
            // A null description: this job sets no action text of its own.
            p.BeginAction(nullptr, address, generation);
            bool ok = false;
            if (p.Connect()) {
                auto ctx = p.Context();
                ok = workflows::SetAuxillaryAction(ctx, continuous);
                // The site status is read only after the power change succeeded; on failure
                // *status stays default and is never shown.
                if (ok)
                    *status = workflows::StatusOfSiteDownload(ctx);
            }
            p.Owner.DisconnectIfNeeded();
            return ok;
        },
        [this, status](bool ok) {
            ShowProgress(false);
            if (ok)
                ShowLoggerStatus(*status, false);
            SetLastResult(ok ? tr("Sensor power set") : tr("The sensor power was not changed"));
        });
}

void TMainWindow::SetAuxPowerOn(bool on) {
    loggerOnLine_->ShowAuxPower(on);
}

// The property and style are applied on every call. The timer is touched only when its state must
// change: QTimer::start on a running timer restarts its interval, so a repeated "on" would delay
// the next tick.
void TMainWindow::ShowAuxPowerIndicator(bool on) {
    auxPowerLabel_->setProperty("blinkOn", true);
    auxPowerLabel_->setStyleSheet("QLabel { color: #c62828; font-weight: bold; }");
    auxPowerLabel_->setVisible(on);
    if (on == auxPowerTimer_->isActive())
        return;
    if (on)
        auxPowerTimer_->start();
    else
        auxPowerTimer_->stop();
}

// Answers from the timer, which ShowAuxPowerIndicator starts on true and stops on false, not from
// the label's visibility.
bool TMainWindow::AuxPowerTimerRunning() const {
    return auxPowerTimer_->isActive();
}

// ---- The Data, Notepad and Sensors menus and the retrieve-data panel

void TMainWindow::BuildDataMenus() {
    // In the order of the menu bar: File, Project, Data, Logger, Notepad, Sensors, Remote, Help.
    auto insertBefore = [this](const char* before, const char* title) {
        // The menu shows the translated title, but menus_ is keyed by the untranslated source
        // text. That is why Menu("Sens&ors") and Menu("Notepad") elsewhere find these menus.
        auto* menu = new QMenu(tr(title), this);
        // Menu(before) must find an existing menu ("Logger" or "Remot&e"), so those menus must
        // already be built.
        menuBar()->insertMenu(Menu(before)->menuAction(), menu);
        menus_[title] = menu;
        return menu;
    };
    // QT_TR_NOOP only marks the text for extraction; the lambda translates it with tr.
    auto* data = insertBefore("Logger", QT_TR_NOOP("Da&ta"));
    // Download and Retrieve go through WhileIdle; the two page-switching items below do not, so
    // they stay usable during a job.
    WhileIdle(data->addAction(tr("Do&wnload"), this, &TMainWindow::Download));
    WhileIdle(data->addAction(tr("&Retrieve data from logger"), this, &TMainWindow::RetrieveDataFromLogger));
    data->addSeparator();
    data->addAction(tr("Show the &graph"), this, [this] { SelectPage("data"); });
    data->addAction(tr("Show the &configuration"), this, [this] { SelectPage("status"); });

    // The notepad page adds the items of these two.
    insertBefore("Remot&e", QT_TR_NOOP("Notepad"));
    auto* sensors = insertBefore("Remot&e", QT_TR_NOOP("Sens&ors"));
    // The object name gives the item a stable handle that does not depend on its translated text.
    sensors->addAction(tr("Sensor &format"), this, [this] { SelectPage("format"); })->setObjectName("SensorFormat");
    sensors->addSeparator();
}

void TMainWindow::BuildRetrievePanel() {
    // The button and checkbox are created without a parent; the layout built on retrievePanel_
    // takes them as children.
    retrievePanel_ = new QWidget;
    retrievePanel_->setObjectName("RetrieveDataPanel");
    retrieve_ = new QPushButton(tr("Retrieve data from logger"));
    retrieve_->setObjectName("RetrieveDataButton");
    retrieve_->setAccessibleName(retrieve_->text());
    retrieve_->setToolTip(tr("Download the logger's memory into a raw file of your choice"));
    autoFormat_ = new QCheckBox(tr("Automatically load sensor format if available"));
    autoFormat_->setObjectName("AutoLoadSensorFormatCheckBox");
    autoFormat_->setAccessibleName(autoFormat_->text());
    autoFormat_->setToolTip(tr("Take the sensor format from the logger's notepads, or from a format file named "
                               "after the logger"));
    // Defaults to checked when the setting has never been stored.
    autoFormat_->setChecked(QSettings().value("MainWindow/AutoLoadSensorFormat", true).toBool());
    // Every toggle is written to QSettings at once, so the choice survives a crash and needs no
    // save on close.
    connect(autoFormat_, &QCheckBox::toggled, this,
            [](bool on) { QSettings().setValue("MainWindow/AutoLoadSensorFormat", on); });
    auto* layout = new QHBoxLayout(retrievePanel_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(retrieve_);
    layout->addWidget(autoFormat_);
    layout->addStretch(1);
    // The button follows the same idle rule as the Data menu's Retrieve item.
    WhileIdle(retrieve_);
    connect(retrieve_, &QPushButton::clicked, this, &TMainWindow::RetrieveDataFromLogger);
}

// Compares the full text, mnemonic '&' included, and returns the first match; it returns null if
// the menu is missing or no item matches.
QAction* TMainWindow::MenuAction(const QString& menu, const QString& text) const {
    if (QMenu* m = Menu(menu))
        for (QAction* a : m->actions())
            if (a->text() == text)
                return a;
    return nullptr;
}

// The message is the caller's reason, then the no-project notice, then the question, with blank
// lines between them. Declining returns false without creating anything.
bool TMainWindow::HaveProject(const QString& why) {
    if (!session_.ActiveProject.isEmpty())
        return true;
    if (!operator_.AskYesNo(reporting::TMessageKind::Confirmation,
                            why + "\n\n" + tr("There is no active project: create or choose a project first.") +
                                "\n\n" + tr("Create a new project now?")))
        return false;
    NewProject();
    // Checked again rather than assumed, because NewProject may still leave no active project.
    return !session_.ActiveProject.isEmpty();
}

void TMainWindow::ConnectLinkViews() {
    // Every read of a configuration header shows on the status page, whichever job read it: the page never
    // keeps the values of the logger before.
    // A job that reads no clock shows none, rather than the clock of the logger read before.
    connect(&link_, &TLinkThread::jobStarted, this, [this](const QString&) { lastClock_ = {}; });
    connect(&link_, &TLinkThread::clockShown, this, [this](const TClockBytes& clock) { lastClock_ = clock; });
    connect(&link_, &TLinkThread::statusShown, this, [this](const TDecodedHeader& header) {
        link::TKanoDateTime clock{};
        // Guarantees the memcpy below copies exactly one TKanoDateTime from the byte array,
        // neither more nor less.
        static_assert(sizeof clock == std::tuple_size_v<TClockBytes>);
        std::memcpy(&clock, lastClock_.data(), sizeof clock);
        workflows::TStatusOptions options;
        // The same instant goes both to the decoding and to ShowStatus, so the two agree on "now".
        options.Now = QDateTime::currentDateTime();
        // The messages of a status come with the job's result; the page alone is refreshed here.
        statusPage_->ShowStatus(workflows::UpdateStatusFromDecodedHeader(header, clock, options), options.Now, false);
        // The Dornick page exists only for that brand; without it, only the status page is
        // refreshed.
        if (dornickPage_)
            dornickPage_->ShowLogger(header.UnitNumber, header.UnitDescription);
    });
    // The readings and the notepad text, for the pages that show them.
    connect(&link_, &TLinkThread::readingsShown, this, &TMainWindow::readingsShown);
    connect(&link_, &TLinkThread::notepadShown, this, &TMainWindow::notepadShown);
    connect(&link_, &TLinkThread::projectOptionsRequested, this, [this](int page) {
        // Opened when the job that asked has ended: the options must not change under a running job.
        optionsRequested_ = page;
        // When no job runs, SetBusy(false) is called at once; otherwise the stored page waits
        // until the busy state clears at the end of the job.
        if (!busy_)
            SetBusy(false);
    });
}

void TMainWindow::ReportActionFailure(const QString& action, int errorsBefore, const TJobOutcome& outcome,
                                      bool writesFiles) {
    // A cancelled action is not reported at all, not even on the result line.
    if (outcome.Cancelled)
        return;
    const QString text = workflows::FailureReport(action, outcome.Failure, outcome.Kept, writesFiles);
    // The result line is a single line: "A\r\nB  C" becomes "A B C".
    SetLastResult(QString(text).replace("\r\n", " ").simplified());
    // A message or the port search's question has said why already; kept files are still named, as no
    // message of the action did.
    if ((outcome.Said || operator_.ErrorsShown() != errorsBefore) && outcome.Kept.isEmpty())
        return;
    // The project's option silences the message box, but the result line above is still set.
    if (session_.CurrentProject.Options.SuppressAllMessages)
        return;
    operator_.ShowMessage(reporting::TMessageKind::Error, text);
}

void TMainWindow::PackProject(const QString& name, const QString& path) {
    if (busy_)
        return;
    // The project directory must exist before any dialog is shown.
    if (!QFileInfo(path).isDir()) {
        operator_.ShowMessage(reporting::TMessageKind::Error, "The directory " + path + " does not exist");
        return;
    }
    // Creates the packed-projects folder so the save dialog can open in it. The default name is
    // the project's directory name plus ".ppf".
    QDir().mkpath(project::PackedProjectsFolder());
    auto file = operator_.ChooseSaveFile(tr("Pack Project"), project::PackedProjectsFolder(),
                                         project::ExtractProjectDirName(path) + ".ppf",
                                         "Packed Project Files (*.ppf)|*.ppf|All Files (*.*)|*.*");
    if (!file)
        return;
    // Adds the extension only when there is none: "backup" becomes "backup.ppf", while
    // "backup.zip" is kept as typed.
    if (QFileInfo(*file).suffix().isEmpty())
        *file += ".ppf";
    // A plain copy of the chosen path, captured by value by both the job and the callback.
    const QString package = *file;
    // Shared so that the packing can write its error text on the link side and the callback can
    // show it.
    auto error = std::make_shared<QString>();
    SetBusy(true);
    if (progress_)
        progress_->ShowState(tr("Packing project %1").arg(name), 0, false);
    ShowProgress(true);
    SetLastResult(tr("Packing project %1...").arg(name));
    // The zip is written on the link's thread: a large project never stops the window.
    link_.Run(
        "pack project",
        [path, package, error](TLinkParts&) { return project::PackProject(path, package, true, error.get()); },
        [this, name, package, error](bool ok) {
            // This callback clears the busy state itself once the pack ends, on both success and
            // failure.
            SetBusy(false);
            if (!ok) {
                SetLastResult(tr("The project was not packed"));
                operator_.ShowMessage(reporting::TMessageKind::Error,
                                      error->isEmpty() ? tr("The project %1 could not be packed.").arg(name) : *error);
                return;
            }
            const QString text =
                tr("The project %1 was packed into %2.").arg(name, QDir::toNativeSeparators(package));
            SetLastResult(text);
            operator_.ShowMessage(reporting::TMessageKind::Information, text);
        });
}

void TMainWindow::RetrieveDataFromLogger() {
    if (busy_)
        return;
    // Retrieval needs an active project; the user may create one from here.
    if (!HaveProject(tr("Retrieved data is kept in a project.")))
        return;
    const QString address = address_->currentText();
    const int generation = generation_->currentIndex();
    // The checkbox is read now, on the window's side. The job runs in link_ and gets it as a
    // value.
    const bool autoFormat = autoFormat_->isChecked();
    auto site = std::make_shared<data::TSiteDownload>();
    SetBusy(true);
    if (progress_)
        progress_->ShowState(tr("Downloading data"), 0, true);
    ShowProgress(true);
    SetLastResult(tr("Retrieving data..."));
    auto outcome = std::make_shared<TJobOutcome>();
    // Taken before the job so ReportActionFailure can tell whether messages were shown while the
    // job ran.
    const int errorsBefore = operator_.ErrorsShown();
    link_.Run(
        "retrieve",
        [address, generation, autoFormat, site, outcome](TLinkParts& p) {
            p.BeginAction("Downloading data", address, generation);
            bool ok = false;
            if (p.Connect()) {
                auto ctx = p.Context();
                ctx.AutoLoadSensorFormat = autoFormat;
                ok = workflows::RetrieveDataFromLogger(ctx, {});
                if (ok)
                    *site = *p.State.CurrentSiteDownload;
                // Records the outcome only after a connection; when Connect fails, outcome keeps
                // whatever p.Outcome holds.
                p.NoteOutcome(ctx);
            }
            p.Owner.DisconnectIfNeeded();
            *outcome = p.Outcome;
            return ok;
        },
        [this, site, outcome, errorsBefore](bool ok) {
            ShowProgress(false);
            SetLastResult(ok ? tr("Data retrieved") : tr("The data was not retrieved"));
            if (!ok) {
                // Declining the raw file's name is no failure to report.
                if (!outcome->Failure.isEmpty() || !outcome->Kept.isEmpty())
                    ReportActionFailure(tr("Retrieving the data"), errorsBefore, *outcome, true);
                return;
            }
            dataPage_->ShowSiteDownload(*site);
            // The Dornick brand stays on its own page; the download is loaded into the data page
            // either way.
            if (brand_ != TBrand::Dornick)
                SelectPage("data");
        });
}

} // namespace tarvik::gui
