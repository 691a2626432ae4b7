/*
 * The main window: it builds the menus, the address strip, the page column and the status bar, and
 * runs logger jobs on the link thread through link_.Run. Each such job gets a worker that runs on
 * the link thread and, where given, a callback that runs back on the window. Results travel
 * between the two in shared pointers that both lambdas capture. Between jobStarted and
 * jobFinished, SetBusy disables every control registered with WhileIdle. Start-up runs in this
 * order: the constructor, then ApplyBrand and OneTimeInitialisation at the first activation (or
 * from StartUnattended), and only then the pending command line. Closing stops the link and saves
 * the window's settings.
 */
#include "MainWindow.h"

#include "AboutDialog.h"
#include "CurrentSensorFormat.h"
#include "DataPage.h"
#include "DiagnosticsForm.h"
#include "DornickPage.h"
#include "GuiOperator.h"
#include "HelpWindow.h"
#include "LoggerOnLine.h"
#include "LinkThread.h"
#include "NotepadPage.h"
#include "PhoneBookPage.h"
#include "ProgrammingPage.h"
#include "SensorPage.h"
#include "SitesPage.h"
#include "ProgressForm.h"
#include "ProjectDialogs.h"
#include "RecentFilesMenu.h"
#include "ProjectOptionsDialog.h"
#include "ServicePages.h"
#include "StatusLights.h"
#include "StatusPage.h"
#include "ValueAccessibility.h"
#include "WindowAutomationTarget.h"

#include "OffscreenChartRenderer.h"
#include "charts/ChartFiles.h"
#include "charts/ChartRenderer.h"

#include "link/Address.h"
#include "link/Connection.h"
#include "platform/Paths.h"
#include "platform/SerialPort.h"
#include "workflows/DefaultSensorFormat.h"
#include "workflows/DownloadSite.h"
#include "workflows/LoggerOperations.h"
#include "workflows/Processing.h"
#include "workflows/SiteFilePages.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTime>
#include <QTimer>

#include <utility>
#include <QUrl>

#include <cstdio>
#include <cstring>

namespace tarvik::gui {

using reporting::TMessageKind;

TMainWindow::TMainWindow(TBrand brand, TGuiOperator& op, TLinkThread& link, QWidget* parent)
    : QMainWindow(parent), brand_(brand), operator_(op), link_(link) {
    InstallValueAccessibility();
    setObjectName("MainForm");
    setAcceptDrops(true);
    session_.Brand = brand;
    session_.ApplicationTitle = ApplicationTitle(brand);
    session_.View = this;
    session_.Sound = &link_.Sound();
    // Messages go through the operator unless the active project suppresses them all; a project
    // change re-reads the flag at each call, because the lambda reads session_ when it runs.
    session_.DisplayError = [this](const QString& text) {
        if (!session_.CurrentProject.Options.SuppressAllMessages) operator_.ShowMessage(TMessageKind::Error, text);
    };
    setWindowTitle(session_.ApplicationTitle);
    // Read before any page is added, because AddPage selects the remembered page as soon as the
    // page with that key arrives.
    lastPage_ = QSettings().value("MainWindow/Page").toString();
    currentFormat_ = new TCurrentSensorFormat(link_, this);
    loggerOnLine_ = new TLoggerOnLine(this);

    // BuildStrip creates address_ and generation_, and the generation and link connections further
    // down use both. BuildMenus fills menus_, which the pages and the idle loop below look up by
    // title.
    BuildMenus();
    BuildStrip();
    BuildRetrievePanel();
    BuildServiceShortcuts();

    pages_ = new QListWidget;
    pages_->setObjectName("PageColumn");
    pages_->setAccessibleName(tr("Pages"));
    pages_->setMinimumWidth(110);
    stack_ = new QStackedWidget;
    // The list row and the stack index move together only because AddPage always adds one item and
    // one widget as a pair.
    connect(pages_, &QListWidget::currentRowChanged, stack_, &QStackedWidget::setCurrentIndex);
    splitter_ = new QSplitter;
    splitter_->addWidget(pages_);
    splitter_->addWidget(stack_);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({150, 950});
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(strip_);
    layout->addWidget(retrievePanel_);
    layout->addWidget(splitter_, 1);
    setCentralWidget(central);

    phoneBook_ = new TPhoneBookPage(*this);
    AddPage("remote", tr("Re&mote"), phoneBook_);
    statusPage_ = new TStatusPage;
    AddPage("status", tr("&Configuration"), statusPage_);
    connect(statusPage_, &TStatusPage::readRequested, this, &TMainWindow::ReadStatusFromLogger);
    dataPage_ = new TDataPage;
    if (brand_ == TBrand::Dornick) {
        // Dornick's one page holds the graph; there is no page of its own for it.
        QString folder;
        // If GetMyDocuments throws, the folder stays empty and the Dornick page is built with an
        // empty folder.
        try {
            folder = platform::GetMyDocuments() + "/My Logger Data";
        } catch (const std::exception&) {
        }
        dornickPage_ = new TDornickPage(dataPage_, folder);
        AddPage("dornick", tr("Dornick"), dornickPage_);
    } else {
        AddPage("data", tr("&Data"), dataPage_);
    }
    TSitesPage::AddTo(*this);
    const auto openChart = [this](const QString& file, const QString& prefix, bool clearChart) {
        return OpenChartFile(file, prefix, clearChart);
    };
    RegisterFileHandler({"lsf", "prn", "min", "max", "avg", "tbz", "csv"}, openChart);
    BuildLoggerPages();
    servicePages_ = new TServicePages(*this);
    servicePages_->Build();
    // The menu items the pages add that start logger jobs wait, like the window's own, while a job runs.
    for (const char* title : {"Logger", "Sens&ors"})
        for (QAction* a : Menu(title)->actions())
            if (!a->isSeparator() && a->objectName() != "SensorFormat" && a != hangUpAction_ && a != callLoggerAction_ &&
                a->objectName() != "Diagnostics")
                WhileIdle(a);
    automation_ = new TWindowAutomation(*this, link_);
    dataDefinition_ = AddDataDefinitionPages(*this);
    // Maps the data page's three message kinds onto the operator's: Error to Error, Warning to
    // Warning, anything else to Information.
    dataPage_->SetMessageSink([this](data::MessageKind kind, const QString& text) {
        if (session_.CurrentProject.Options.SuppressAllMessages) return;
        operator_.ShowMessage(kind == data::MessageKind::Error     ? TMessageKind::Error
                              : kind == data::MessageKind::Warning ? TMessageKind::Warning
                                                                   : TMessageKind::Information,
                              text);
    });

    portLabel_ = new QLabel(tr("No port selected"));
    projectLabel_ = new QLabel;
    loggerLabel_ = new QLabel;
    resultLabel_ = new QLabel;
    resultLabel_->setObjectName("LastResult");
    for (auto* label : {portLabel_, projectLabel_, loggerLabel_, resultLabel_}) label->setContentsMargins(6, 0, 6, 0);
    statusBar()->addWidget(portLabel_);
    statusBar()->addWidget(projectLabel_);
    statusBar()->addWidget(loggerLabel_);
    statusBar()->addWidget(resultLabel_, 1);
    AddDownloadRequestLabel(statusBar());
    auxPowerLabel_ = new QLabel(tr("Sen. ON"));
    auxPowerLabel_->setObjectName("AuxPowerIndicator");
    auxPowerLabel_->setAccessibleName(tr("Sensor power"));
    auxPowerLabel_->setToolTip(tr("The sensors are powered continuously"));
    auxPowerLabel_->setStyleSheet("QLabel { color: #c62828; font-weight: bold; }");
    auxPowerLabel_->setVisible(false);
    statusBar()->addPermanentWidget(auxPowerLabel_);
    // The lights poll the link thread's traffic counts through this callback, and only from
    // OneTimeInitialisation onward, which turns monitoring on.
    lights_ = new TSLController([this] { return link_.TrafficCounts(); });
    statusBar()->addPermanentWidget(lights_);
    auxPowerTimer_ = new QTimer(this);
    auxPowerTimer_->setInterval(1000);
    // Blinks in place: the text keeps its room, so the status bar does not jump.
    connect(auxPowerTimer_, &QTimer::timeout, this, [this] {
        // The property remembers the phase of the blink: each tick flips it and switches the text
        // between red and transparent.
        const bool shown = auxPowerLabel_->property("blinkOn").toBool();
        auxPowerLabel_->setProperty("blinkOn", !shown);
        auxPowerLabel_->setStyleSheet(shown ? "QLabel { color: transparent; font-weight: bold; }"
                                            : "QLabel { color: #c62828; font-weight: bold; }");
    });
    // Seeds the status page with the combo's current index, because the connection below reacts
    // only to later changes.
    statusPage_->SetFirstGeneration(generation_->currentIndex() == 0);
    connect(generation_, &QComboBox::currentIndexChanged, this, [this](int index) {
        statusPage_->SetFirstGeneration(index == 0);
        loggerOnLine_->SetGeneration(index);
    });
    // The status bar shows the logger on the line, and nothing of the one before it.
    const auto showLoggerOnLine = [this] {
        portLabel_->setText(loggerOnLine_->PortText());
        ShowAuxPowerIndicator(loggerOnLine_->AuxPowerOn());
    };
    connect(loggerOnLine_, &TLoggerOnLine::changed, this, showLoggerOnLine);
    // Called once now, so the port label and the power indicator show the starting state before
    // any change signal.
    showLoggerOnLine();
    connect(&link_, &TLinkThread::statusShown, loggerOnLine_, &TLoggerOnLine::ShowHeader);
    // A readings report updates only the sensor-power flag, decoded from its first header; the
    // stored header is left as it was.
    connect(&link_, &TLinkThread::readingsShown, this, [this](const TEncodedHeader& first, const TEncodedHeader&) {
        loggerOnLine_->ShowAuxPower(link::QKDecodeLoggerHeader(first).AUXOn);
    });

    modemFlashTimer_ = new QTimer(this);
    modemFlashTimer_->setInterval(1000);
    connect(modemFlashTimer_, &QTimer::timeout, this, &TMainWindow::ModemFlash);

    // What the link thread reports.
    connect(&link_, &TLinkThread::jobStarted, this, [this](const QString&) { SetBusy(true); });
    ConnectLinkViews();
    // A finished job does not clear busy on its own: busy stays on while the link still runs
    // something or command-file lines are still running.
    connect(&link_, &TLinkThread::jobFinished, this, [this](const QString& name, bool ok) {
        // Command-file lines running on links of their own keep the window busy between the queue's ticks.
        SetBusy(link_.Busy() || automation_->LinesRunning());
        emit jobEnded(name, ok);
    });
    connect(&link_, &TLinkThread::progressVisible, this, &TMainWindow::ShowProgress);
    connect(&link_, &TLinkThread::addressBarEnabled, address_, &QWidget::setEnabled);
    connect(&link_, &TLinkThread::addressBarText, address_, &QComboBox::setEditText);
    connect(&link_, &TLinkThread::generationSelected, this, [this](int index) {
        // The blocker keeps currentIndexChanged from firing, so a generation the link thread
        // selects changes neither the status page nor loggerOnLine_.
        const QSignalBlocker block(generation_);
        generation_->setCurrentIndex(std::clamp(index, 0, 1));
    });
    connect(&link_, &TLinkThread::siteCalled, this, [this](const QString& text) {
        siteCalled_ = text;
        activeLabel_->setText(text);
    });
    connect(&link_, &TLinkThread::connectionActive, this, [this](bool active) {
        // Losing the connection forgets the address the operator connected to, so a later address
        // change does not start a second hang-up.
        connectionActive_ = active;
        if (!active) connectedAddress_.clear();
        disconnect_->setEnabled(active);
        // Connect stays disabled while a connection is up or a job runs; Disconnect follows the
        // connection alone.
        connect_->setEnabled(!active && !busy_);
        ApplyConnectionEnabling();
        if (active) {
            modemFlashTimer_->start();
        } else {
            modemFlashTimer_->stop();
            activeLabel_->clear();
        }
    });
    connect(&link_, &TLinkThread::statusText, this, &TMainWindow::SetLastResult);
    connect(&link_, &TLinkThread::siteNameShown, this, [this](const QString& name) {
        loggerLabel_->setText(name);
        if (dornickPage_ && !name.isEmpty()) dornickPage_->ShowLastSite(name);
        // The status bar sized the empty label once; the name would be cut to its first letter.
        loggerLabel_->setMinimumWidth(loggerLabel_->sizeHint().width());
        // Laid out now, not at the next pass: until then the result text is drawn over the name.
        if (QLayout* bar = statusBar()->layout()) bar->activate();
    });
    connect(&link_, &TLinkThread::fileWritten, this,
            [this](const QString& path) { trace_ << QTime::currentTime().toString() + " wrote " + path; });
    connect(&link_, &TLinkThread::logged, this, [this](const QString& text) { trace_ << text; });
    // The keep-alive of a socket connection: a job on the link thread each period, skipped while busy.
    keepAliveTimer_ = new QTimer(this);
    connect(&link_, &TLinkThread::keepAliveChanged, this, [this](bool running, int intervalMs) {
        // The timer is restarted only when it is stopped or its period changed, so a repeated
        // report does not reset the countdown. Periods under a second are raised to 1000 ms, e.g.
        // 200 ms becomes 1000 ms.
        if (!running) {
            keepAliveTimer_->stop();
        } else if (!keepAliveTimer_->isActive() || keepAliveTimer_->interval() != intervalMs) {
            keepAliveTimer_->start(std::max(1000, intervalMs));
        }
    });
    connect(keepAliveTimer_, &QTimer::timeout, this, [this] {
        if (link_.Busy()) return;
        // The job reports failure when the far end has gone or when the keep-alive call returns
        // anything other than 0.
        link_.Run("keep alive", [](TLinkParts& p) {
            const bool farEndGone = p.Owner.CheckFarEnd();
            return !farEndGone && p.Owner.KeepConnectionActiveTimerTimer() == 0;
        });
    });

    QSettings settings;
    // The default size holds only when no geometry was saved, because restoreGeometry does nothing
    // with an empty array.
    resize(1100, 720);
    restoreGeometry(settings.value("MainWindow/Geometry").toByteArray());
    splitter_->restoreState(settings.value("MainWindow/Splitter").toByteArray());
    // Setting the text runs AddressBarChanged, which may pick a generation from the address. The
    // saved generation is applied afterward, so it is the one that stays.
    address_->setEditText(settings.value("MainWindow/Address").toString());
    generation_->setCurrentIndex(std::clamp(settings.value("MainWindow/Generation", 0).toInt(), 0, 1));
}

TMainWindow::~TMainWindow() = default;

void TMainWindow::BuildMenus() {
    auto* file = menuBar()->addMenu(tr("&File"));
    // Menus are stored under their titles, ampersands included, and Menu, ApplyBrand and the pages
    // look them up by that exact text.
    menus_["&File"] = file;
    file->addAction(tr("&Open..."), QKeySequence::Open, this, [this] {
        const auto chosen = operator_.ChooseOpenFile(
            tr("Open"), session_.ActiveProjectPath,
            "Tarvik files (*.lsf *.prn *.raw *.cll *.ppf *.sen *.sff *.fmt *.dat)|*.lsf;*.prn;*.raw;*.cll;*.ppf;*.sen;"
            "*.sff;*.fmt;*.dat|All Files (*.*)|*.*");
        // Nothing happens when the operator cancels the file chooser.
        if (chosen) LoadHollindeFile(*chosen);
    });
    // A file reopened from the recent list clears the chart first, because clearChart is true.
    reopen_ = new TRecentFilesMenu(file, nullptr, [this](const QString& path) { LoadHollindeFile(path, {}, true); });
    file->addSeparator();
    auto* quit = file->addAction(tr("E&xit"), QKeySequence::Quit, this, &QWidget::close);
    quit->setMenuRole(QAction::QuitRole);

    auto* project = menuBar()->addMenu(tr("Pro&ject"));
    menus_["Pro&ject"] = project;
    WhileIdle(project->addAction(tr("&New Project..."), QKeySequence(Qt::CTRL | Qt::Key_N), this,
                                 &TMainWindow::NewProject));
    WhileIdle(project->addAction(tr("&Change Project"), this, &TMainWindow::OpenProjectList));
    project->addAction(tr("Open &Folder"), this, [this] {
        if (HaveProject(tr("Open Folder shows the active project's folder.")))
            QDesktopServices::openUrl(QUrl::fromLocalFile(session_.ActiveProjectPath));
    });
    WhileIdle(project->addAction(tr("&Pack Project"), this, &TMainWindow::PackActiveProject));
    WhileIdle(project->addAction(tr("&Unpack Project"), this, &TMainWindow::UnpackProject));
    project->addSeparator();
    optionsAction_ = project->addAction(tr("&Options"), this, &TMainWindow::OpenProjectOptions);
    WhileIdle(optionsAction_);

    auto* logger = menuBar()->addMenu(tr("Logger"));
    menus_["Logger"] = logger;
    WhileIdle(logger->addAction(tr("Do&wnload"), this, &TMainWindow::Download));
    // This item is not registered with WhileIdle: ApplyConnectionEnabling enables it only when
    // idle and not connected. The call below sets its first state once both actions exist.
    callLoggerAction_ = logger->addAction(tr("&Call Logger"), this, [this] { ConnectToAddress(); });
    callLoggerAction_->setObjectName("CallLogger");
    hangUpAction_ = logger->addAction(tr("&Hang Up"), this, &TMainWindow::HangUp);
    hangUpAction_->setObjectName("HangUp");
    ApplyConnectionEnabling();
    logger->addSeparator();
    WhileIdle(logger->addAction(tr("Set &continuous power"), this, [this] { SetSensorPower(true); }));
    WhileIdle(logger->addAction(tr("Set switched powe&r"), this, [this] { SetSensorPower(false); }));
    logger->addSeparator();
    // The keys belong to the service shortcuts; the menu only names them.
    logger->addAction(tr("&Diagnostics") + "\t" + QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D).toString(), this,
                      &TMainWindow::ShowDiagnostics)
        ->setObjectName("Diagnostics");

    auto* remote = menuBar()->addMenu(tr("Remot&e"));
    menus_["Remot&e"] = remote;
    remote->addAction(tr("&Phone Book"), this, [this] { SelectPage("remote"); });
    BuildDataMenus();

    auto* help = menuBar()->addMenu(tr("&Help"));
    menus_["&Help"] = help;
    help->addAction(tr("&Help Files"), this, [this] { OpenHelp(false); });
    // The help key: an action of the window, not of the menu (a hidden menu item's key does nothing).
    auto* topic = new QAction(tr("Help Topic"), this);
    topic->setShortcut(QKeySequence(Qt::Key_F1));
    topic->setShortcutContext(Qt::ApplicationShortcut);
    connect(topic, &QAction::triggered, this, [this] { OpenHelp(true); });
    addAction(topic);
    help->addAction(tr("&Getting Started Guide"), this, &TMainWindow::OpenGettingStartedGuide);
    help->addSeparator();
    help->addAction(tr("&About"), this, &TMainWindow::ShowAbout);
}

void TMainWindow::BuildStrip() {
    strip_ = new QWidget;
    strip_->setObjectName("ConnectionStrip");
    address_ = new QComboBox;
    address_->setObjectName("AddressBarComboBox");
    address_->setEditable(true);
    address_->setMinimumWidth(280);
    address_->setAccessibleName(tr("Address"));
    address_->setToolTip(
        tr("Serial port, telephone number or network address; \"site | address\" from the "
           "phone book"));
    // The filter refreshes the port list each time the pointer enters the address bar.
    address_->installEventFilter(this);
    connect(address_, &QComboBox::editTextChanged, this, &TMainWindow::AddressBarChanged);
    generation_ = new QComboBox;
    generation_->setObjectName("LoggerGenerationComboBox");
    generation_->addItems({tr("Gen. 1"), tr("Gen. 2")});
    generation_->setAccessibleName(tr("Logger generation"));
    connect_ = new QPushButton(tr("Connect"));
    connect_->setObjectName("ConnectButton");
    connect_->setToolTip(tr("Call a remote datalogger"));
    disconnect_ = new QPushButton(tr("Disconnect"));
    disconnect_->setObjectName("DisconnectButton");
    disconnect_->setEnabled(false);
    download_ = new QPushButton(tr("Do&wnload:"));
    download_->setObjectName("DownloadButton");
    download_->setToolTip(tr("Download the logger into a site file of the project"));
    activeLabel_ = new QLabel;
    activeLabel_->setObjectName("ConnectionActiveLabel");
    auto* addressLabel = new QLabel(tr("&Address:"));
    addressLabel->setBuddy(address_);
    auto* layout = new QHBoxLayout(strip_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(addressLabel);
    layout->addWidget(address_, 1);
    layout->addWidget(generation_);
    layout->addWidget(connect_);
    layout->addWidget(disconnect_);
    layout->addWidget(download_);
    layout->addWidget(activeLabel_);
    // Accessible names drop the accelerator and the colon, so "Do&wnload:" becomes "Download".
    for (auto* b : {connect_, disconnect_, download_}) b->setAccessibleName(b->text().remove('&').remove(':'));
    // Disconnect is not registered here, so a hang-up stays possible while a job runs.
    WhileIdle(connect_);
    WhileIdle(download_);
    connect(download_, &QPushButton::clicked, this, &TMainWindow::Download);
    connect(connect_, &QPushButton::clicked, this, [this] { ConnectToAddress(); });
    connect(disconnect_, &QPushButton::clicked, this, &TMainWindow::HangUp);
}

void TMainWindow::SetProgressForm(TQKProgressForm* form) {
    progress_ = form;
    // Cancel from the progress window stops both the link job and any command-file lines running
    // on links of their own.
    connect(&link_, &TLinkThread::progressChanged, form, &TQKProgressForm::ShowState);
    connect(form, &TQKProgressForm::cancelRequested, &link_, &TLinkThread::Cancel);
    connect(form, &TQKProgressForm::cancelRequested, this, [this] { automation_->CancelLines(); });
    operator_.ShowProgress = [this](bool visible) { ShowProgress(visible); };
}

void TMainWindow::SetDiagnosticsForm(TADiagnosticsForm* form) {
    diagnostics_ = form;
    connect(form, &TADiagnosticsForm::logDiagnosticsToggled, this, [this](bool on) {
        // Link logging stays on while either the diagnostics toggle or the project's logging
        // option is set.
        link_.Run("diagnostics", [on](TLinkParts& p) {
            p.LogDiagnostics = on;
            p.Link.SetLogDiagnostics(on || p.Project.Options.EnableLogginng);
            return true;
        });
    });
}

void TMainWindow::SetDownloadProgressForm(TDownloadProgressForm* form) {
    downloadProgress_ = form;
    // The form is started with the memory size the link reports and is hidden again when the link
    // reports that the download stopped.
    connect(&link_, &TLinkThread::memDownloadStarted, form, [form](int size) {
        form->Start(size);
        form->show();
    });
    connect(&link_, &TLinkThread::memDownloadProgress, form, &TDownloadProgressForm::Advance);
    connect(&link_, &TLinkThread::memDownloadStopped, form, &QWidget::hide);
}

void TMainWindow::AddPage(const QString& key, const QString& title, QWidget* page) {
    auto* item = new QListWidgetItem(QString(title).remove('&'));
    // The key sits both in the item and in pageKeys_ at the same index, so a row number maps to
    // its key.
    item->setData(Qt::UserRole, key);
    pages_->addItem(item);
    stack_->addWidget(page);
    page->setAccessibleName(item->text());
    pageKeys_ << key;
    // The page the person left the last run on, as soon as it is there (pages of other files come later).
    if (pages_->count() == 1 || (key == lastPage_ && brand_ == TBrand::Tarvik)) pages_->setCurrentRow(pages_->count() - 1);
}

void TMainWindow::SelectPage(const QString& key) {
    // An unknown key changes nothing.
    const int row = pageKeys_.indexOf(key);
    if (row >= 0) pages_->setCurrentRow(row);
}

QString TMainWindow::CurrentPage() const {
    const int row = pages_->currentRow();
    return row >= 0 ? pageKeys_.value(row) : QString();
}

QStringList TMainWindow::PageKeys() const {
    return pageKeys_;
}

QMenu* TMainWindow::Menu(const QString& title) const {
    auto it = menus_.find(title);
    return it == menus_.end() ? nullptr : it->second;
}

void TMainWindow::RegisterFileHandler(const QStringList& suffixes, FileHandler handler) {
    // Suffixes are lower-cased, and a later handler for the same suffix replaces the earlier one.
    for (const QString& s : suffixes) fileHandlers_[s.toLower()] = handler;
}

bool TMainWindow::LoadHollindeFile(const QString& file, const QString& prefix, bool clearChart) {
    const QFileInfo info(file);
    if (!info.isFile()) return false;
    // Any existing file enters the recent list, even one that then cannot be opened.
    reopen_->Add(info.absoluteFilePath());
    const QString suffix = info.suffix().toLower();
    // The order is: a project package opens the unpack dialog, then a registered handler runs,
    // then automation files, then the failure message. For example, "Data.LSF" lowers to "lsf" and
    // goes to OpenChartFile.
    if (suffix == "ppf") {
        TUnpackProjectDialog dialog(*this, file, this);
        dialog.exec();
        return true;
    }
    auto it = fileHandlers_.find(suffix);
    if (it == fileHandlers_.end() && TWindowAutomation::Handles(suffix)) {
        automation_->Open(info.absoluteFilePath(), prefix);
        return true;
    }
    if (it == fileHandlers_.end()) {
        SetLastResult(tr("%1 cannot be opened here").arg(info.fileName()));
        return false;
    }
    return it->second(info.absoluteFilePath(), prefix, clearChart);
}

void TMainWindow::RunCommandLine(const TCommandLine& c) {
    // The time is taken once, so every file's trace line of one command line carries the same
    // time.
    const QString t = QTime::currentTime().toString();
    switch (c.Kind) {
        case TCommandLine::Form::None:
            return;
        case TCommandLine::Form::LoadProjects:
            // The load dialog appears only when the folder holds at least one project package.
            if (!project::FindProjectPackages(c.ProjectsFolder).isEmpty()) ShowLoadProjectFiles(c.ProjectsFolder);
            return;
        case TCommandLine::Form::Files:
        case TCommandLine::Form::ImageExport:
            for (const auto& open : c.Opens) {
                LoadHollindeFile(open.File, open.Prefix, open.ClearChartFirst);
                trace_ << t + open.Trace;
            }
            break;
    }
    // Exit codes of an image export: 2 for bad arguments, 4 when no chart could be drawn or
    // written, 0 on success.
    if (c.Kind != TCommandLine::Form::ImageExport) return;
    if (!c.ImageError.isEmpty()) {
        // Too few arguments would leave a program nobody sees running for ever: it ends like the others.
        Unattended(c.ImageError, 2);
        return;
    }
    if (dataPage_->Model().MainChart.Series.empty()) {
        Unattended(tr("%1: no chart could be drawn from this file").arg(c.Opens.value(0).File), 4);
        return;
    }
    ExportChartImage(c);
}

void TMainWindow::Unattended(const QString& message, int exitCode) {
    if (!message.isEmpty()) {
        // The message goes to standard error prefixed by the operator's title, and is flushed so
        // it is out before the program ends.
        std::fprintf(stderr, "%s: %s\n", qPrintable(operator_.Title), qPrintable(message));
        std::fflush(stderr);
    }
    exitCode_ = exitCode;
    // Closing waits for the event loop, so the caller returns first. programEnded carries the
    // stored code after close has run.
    QTimer::singleShot(0, this, [this] {
        close();
        emit programEnded(exitCode_);
    });
}

void TMainWindow::StartUnattended() {
    // Brand and initialisation run at once instead of at the first activation.
    // OneTimeInitialisation sets finishedInit_, so a later activation does not repeat it.
    unattended_ = true;
    // Messages of the start-up (a missing project folder, a file that cannot be read) go to standard error.
    operator_.SetUnattended(true);
    ApplyBrand();
    OneTimeInitialisation();
}

void TMainWindow::ExportChartImage(const TCommandLine& c) {
    const auto type = charts::ChartImageTypeFromText(c.ImageType);
    QString error;
    // A width or height of 0 or less, or an unknown image type, is an argument error with code 2;
    // for example, 0 x 600 reports "0 x 600 pixels".
    if (!type || c.ImageWidth <= 0 || c.ImageHeight <= 0) {
        error =
            tr("%1: an image of %2 x %3 pixels cannot be made").arg(c.ImageOutput).arg(c.ImageWidth).arg(c.ImageHeight);
    } else {
        plot::TOffscreenChartRenderer renderer;
        if (renderer.RenderChart(dataPage_->Model(), *type, QSize(c.ImageWidth, c.ImageHeight), c.ImageOutput, &error)) {
            Unattended({}, 0);
            return;
        }
        Unattended(error, 4);
        return;
    }
    Unattended(error, 2);
}

bool TMainWindow::OpenChartFile(const QString& file, const QString& prefix, bool clearChart) {
    QString error;
    // A later file of one command line joins the chart the first one cleared.
    const bool add = !clearChart && !prefix.isEmpty();
    if (!dataPage_->OpenFile(file, prefix, add, &error)) {
        operator_.ShowMessage(TMessageKind::Error, error);
        SetLastResult(tr("%1 could not be opened").arg(QFileInfo(file).fileName()));
        return false;
    }
    // A site file opened on its own also fills the status page and the site-file pages. Any other
    // file, and a site file added to a chart, only selects the data page.
    if (!add && QFileInfo(file).suffix().compare("lsf", Qt::CaseInsensitive) == 0) {
        workflows::TStatusOptions o;
        o.Now = QDateTime::currentDateTime();
        ShowLoggerStatus(workflows::StatusOfSite(dataPage_->Site(), o), true, QFileInfo(file).fileName());
        ShowSiteFilePages(file);
    } else {
        SelectPage("data");
    }
    SetLastResult(tr("Opened %1").arg(QFileInfo(file).fileName()));
    return true;
}

void TMainWindow::ShowSiteFilePages(const QString& file) {
    const QString name = QFileInfo(file).fileName();
    // Each part is applied only when the site file held it; the sensor part also needs the sensor
    // page to exist. A page whose part is missing keeps what it showed.
    const auto pages = workflows::SiteFilePages(dataPage_->Site(), programmingPage_->Choices());
    if (pages.Configuration) programmingPage_->SetChoices(*pages.Configuration);
    if (pages.Notepad) notepadPage_->ShowNotepad(*pages.Notepad);
    // The site file is where the format came from, not a file it may be saved back to.
    if (pages.Format) currentFormat_->Set(*pages.Format, {}, nullptr, tr("from the site file %1").arg(name));
    if (pages.Sensor && dataDefinition_.Sensor) dataDefinition_.Sensor->ShowSensor(*pages.Sensor);
    if (!pages.Problems.isEmpty() && !session_.CurrentProject.Options.SuppressAllMessages)
        operator_.ShowMessage(TMessageKind::Warning,
                              tr("%1: these parts could not be read and their pages keep what they showed:\n%2")
                                  .arg(QDir::toNativeSeparators(file), pages.Problems.join('\n')));
    // Dornick and Melvane stay on their one page.
    SelectPage(brand_ == TBrand::Tarvik ? pages.Page : QString("data"));
}

void TMainWindow::ShowLoggerStatus(const workflows::TLoggerStatus& status, bool fromSavedFile,
                                   const QString& savedFile) {
    // The current time is passed with the status, so the page can set it against the status's own
    // times.
    statusPage_->ShowStatus(status, QDateTime::currentDateTime(), fromSavedFile, savedFile);
    // A saved file tells nothing about how the logger's sensors are powered now.
    if (!fromSavedFile) SetAuxPowerOn(status.AuxPowerOn);
    if (!session_.CurrentProject.Options.SuppressAllMessages)
        for (const auto& m : status.Messages) operator_.ShowMessage(m.Kind, m.Text);
}

void TMainWindow::ReadStatusFromLogger() {
    // Address and generation are read here on the window's thread, because the worker runs on the
    // link thread and must not touch the widgets.
    if (busy_) return;
    const QString address = address_->currentText();
    const int generation = generation_->currentIndex();
    auto status = std::make_shared<workflows::TLoggerStatus>();
    SetBusy(true);
    ShowProgress(true);
    link_.Run(
        "read status",
        [address, generation, status](TLinkParts& p) {
            p.BeginAction("Updating setup", address, generation);
            bool ok = false;
            if (p.Connect()) {
                auto ctx = p.Context();
                ok = workflows::ReadLoggerStatus(ctx, 0, 100, *status);
            }
            // Runs after success and after failure alike, so a connection this job opened does not
            // outlive it.
            p.Owner.DisconnectIfNeeded();
            return ok;
        },
        [this, status](bool ok) {
            ShowProgress(false);
            // A failed read leaves the status page as it was and only reports the failure in the
            // status bar.
            if (ok) ShowLoggerStatus(*status, false);
            SetLastResult(ok ? tr("Setup read") : tr("The setup could not be read"));
        });
}

void TMainWindow::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    if (Step) Step("main window shown");
}

void TMainWindow::changeEvent(QEvent* e) {
    QMainWindow::changeEvent(e);
    // Only activation events that leave the window active go on. The brand is applied again at
    // each of them, and initialisation runs at the first one only.
    if (e->type() != QEvent::ActivationChange || !isActiveWindow()) return;
    ApplyBrand();
    if (!finishedInit_) OneTimeInitialisation();
}

void TMainWindow::ApplyBrand() {
    const bool plain = brand_ == TBrand::Tarvik;
    for (const char* m : {"Pro&ject", "Da&ta", "Logger", "Notepad", "Sens&ors", "Remot&e"})
        if (auto* menu = Menu(m)) menu->menuAction()->setVisible(plain);
    optionsAction_->setVisible(plain);
    pages_->setVisible(plain);
    retrievePanel_->setVisible(plain);
    // Melvane folds the strip to zero height and disables it, and keeps to the data page.
    if (brand_ == TBrand::Melvane) {
        strip_->setMaximumHeight(0);
        strip_->setEnabled(false);
        // A data viewer talks to no logger: no port to show.
        portLabel_->setVisible(false);
        SelectPage("data");
    }
    if (brand_ == TBrand::Dornick) {
        // Dornick always uses the second generation. The index change also reaches the status page
        // and loggerOnLine_ through the combo's signal.
        generation_->setCurrentIndex(1);
        generation_->setVisible(false);
        SelectPage("dornick");
    }
}

void TMainWindow::OneTimeInitialisation() {
    finishedInit_ = true;  // a message box below activates the window again
    if (Step) Step("one-time initialisation");
    if (brand_ == TBrand::Dornick) {
        try {
            // A failure to create the data folder is reported, and start-up goes on with the fixed
            // project.
            QDir().mkpath(platform::GetMyDocuments() + "/My Logger Data");
        } catch (const std::exception& e) {
            session_.DisplayError(QString::fromLocal8Bit(e.what()));
        }
        // The fixed project lives in the configuration folder: nothing is written beside the program.
        const QString folder = platform::ConfigDir() + "/Dornick2";
        QDir().mkpath(folder);
        ChangeActiveProject("Dornick2", folder);
    } else {
        project::TProjectEntry active;
        QString error;
        // A failed bootstrap is reported, and start-up still goes on to ChangeActiveProject with
        // whatever entry it left.
        if (!project::BootstrapProjectsIni(&active, &error, brand_)) session_.DisplayError(error);
        if (project::IsUnmadeDefaultProject(active)) {
            // A first start: there is no project yet, which is nothing to report; a download offers to make one.
            auto said = std::exchange(session_.DisplayError, {});
            ChangeActiveProject(active.Name, active.Path);
            session_.DisplayError = std::move(said);
            SetLastResult(tr("No project yet: New Project makes one, and the first download offers to"));
        } else {
            ChangeActiveProject(active.Name, active.Path);
        }
    }
    lights_->SetMonitoring(true);
    if (Step) Step("command line");
    // The command line runs only after a project is active, so opened files use that project's
    // options.
    RunCommandLine(PendingCommandLine);
}

void TMainWindow::ChangeActiveProject(const QString& name, const QString& path) {
    project::ChangeActiveProject(session_, name, path);
    ApplyProjectToLink();
}

void TMainWindow::ApplyProjectToLink() {
    auto project = session_.CurrentProject;
    // The link gets a copy of the project; when the copy has no name, it uses the active project's
    // name.
    if (project.Name.isEmpty()) project.Name = session_.ActiveProject;
    if (brand_ == TBrand::Dornick) {
        // One fixed project that always backloads second-generation loggers.
        session_.CurrentProject.Options.BackLoadDataLogger = true;
        auto& g = session_.CurrentProject.ComSettings.DefaultLoggerGeneration;
        g.Direct = g.Modem = g.Packet = 2;
        project.Options.BackLoadDataLogger = true;
        project.ComSettings.DefaultLoggerGeneration = g;
    }
    const TBrand brand = brand_;
    // The exchange empties the pending format file, so only this job loads it and a later project
    // change does not load it again.
    const QString formatFile = std::exchange(projectFormatFile_, QString());
    if (dataPage_) {
        auto options = charts::ChartOptionsFromProject(project.Options);
        options.RunningAsDornick = brand_ == TBrand::Dornick;
        dataPage_->SetOptions(options);
        data::TUnits units;
        // The data page gets units only when the default library file exists; otherwise it gets an
        // empty library.
        if (QFileInfo::exists(platform::DataDir() + "/Units.xml"))
            workflows::LoadProjectUnits(units, project.BaseFolder.isEmpty() ? nullptr : &project, {});
        dataPage_->SetUnits(units);
    }
    // Everything is captured by value, because the worker runs later on the link thread after this
    // method has returned.
    link_.Run("project", [project, brand, formatFile](TLinkParts& p) {
        p.Project = project;
        p.Brand = brand;
        QString why;
        p.Modems.Load(&why);
        p.Owner.RestoreDirectSettings();
        p.Units = data::TUnits();
        const QString dataDir = platform::DataDir();
        if (!QFileInfo::exists(dataDir + "/Units.xml")) {
            // Said once, at the first activation; later projects go on with the empty library quietly.
            if (!p.UnitsMissingReported) p.Reporter.DisplayError("Tarvik's default unit library could not be found");
            p.UnitsMissingReported = true;
        } else
            workflows::LoadProjectUnits(p.Units, project.BaseFolder.isEmpty() ? nullptr : &p.Project,
                                        [&p](data::MessageKind kind, const QString& text) {
                                            if (kind == data::MessageKind::Error) p.Reporter.DisplayError(text);
                                        });
        if (!formatFile.isEmpty()) {
            auto ctx = p.Context();
            workflows::LoadSensorFormatAsCurrent(ctx, formatFile);
        }
        return true;
    });
    // Emitted once the job is queued, before the link thread may have applied the project.
    emit projectApplied();
}

void TMainWindow::WhileIdle(QObject* control) {
    whileIdle_.emplace_back(control);
}

void TMainWindow::SetBusy(bool busy) {
    busy_ = busy;
    for (const auto& control : whileIdle_) {
        if (auto* w = qobject_cast<QWidget*>(control.data()))
            w->setEnabled(!busy);
        else if (auto* a = qobject_cast<QAction*>(control.data()))
            a->setEnabled(!busy);
    }
    UpdateLoggerPagesBusy();
    // An open connection keeps Connect disabled until Disconnect.
    if (!busy) connect_->setEnabled(!connectionActive_);
    ApplyConnectionEnabling();
    if (dornickPage_) dornickPage_->SetBusy(busy);
    if (busy) return;
    ShowProgress(false);
    // An options request made during a job waits here until the window is idle; -1 means no
    // request. The zero-delay timer opens the dialog after the current signal handling ends.
    if (optionsRequested_ >= 0) {
        const int page = std::exchange(optionsRequested_, -1);
        QTimer::singleShot(0, this, [this, page] { OpenProjectOptionsOn(page); });
    }
}

void TMainWindow::ApplyConnectionEnabling() {
    // Call Logger needs both no connection and no job; Hang Up needs only a connection, so it
    // stays usable during a job.
    if (callLoggerAction_) callLoggerAction_->setEnabled(!connectionActive_ && !busy_);
    if (hangUpAction_) hangUpAction_->setEnabled(connectionActive_);
}

void TMainWindow::ShowProgress(bool visible) {
    if (!progress_) return;
    // Nothing is shown while closing or when unattended; a hide request always hides.
    if (visible && !closing_ && !unattended_) {
        // The window is centred only as it appears, so a window the operator moved stays where it
        // was put.
        if (!progress_->isVisible()) {
            // Over the middle of the main window, where the person is looking.
            progress_->adjustSize();
            const QRect frame = frameGeometry();
            progress_->move(frame.center() - QPoint(progress_->width() / 2, progress_->height() / 2));
        }
        progress_->show();
        progress_->raise();
    } else {
        progress_->hide();
    }
}

void TMainWindow::SetLastResult(const QString& text) {
    resultLabel_->setText(text);
}

void TMainWindow::Download() {
    if (busy_) return;
    if (!HaveProject(tr("A download keeps its site file and data files in a project."))) return;
    const QString address = address_->currentText();
    const int generation = generation_->currentIndex();
    // The option is read on the window's thread, like the address and generation, and the worker
    // receives it captured by value.
    const bool autoFormat = autoFormat_->isChecked();
    SetBusy(true);
    // What the download leaves for the status and data pages, copied on the link thread.
    auto status = std::make_shared<workflows::TLoggerStatus>();
    auto site = std::make_shared<data::TSiteDownload>();
    if (progress_) progress_->ShowState(tr("Downloading site"), 0, true);
    ShowProgress(true);
    SetLastResult(tr("Downloading..."));
    // status, site and outcome are written by the worker and read by the callback. The shared
    // pointers keep them alive from one to the other.
    auto outcome = std::make_shared<TJobOutcome>();
    const int errorsBefore = operator_.ErrorsShown();
    link_.Run(
        "download",
        [address, generation, autoFormat, status, site, outcome](TLinkParts& p) {
            p.BeginAction("Downloading site", address, generation);
            bool ok = false;
            if (p.Connect()) {
                auto ctx = p.Context();
                ctx.AutoLoadSensorFormat = autoFormat;
                ok = workflows::DownloadSiteFromLogger(ctx, 0, 100);
                // Status and site are copied out only after a successful download; on failure the
                // callback returns before reading them.
                if (ok) {
                    *status = workflows::StatusOfSiteDownload(ctx);
                    *site = *p.State.CurrentSiteDownload;
                }
                p.NoteOutcome(ctx);
            }
            p.Owner.DisconnectIfNeeded();
            *outcome = p.Outcome;
            return ok;
        },
        [this, status, site, outcome, errorsBefore](bool ok) {
            ShowProgress(false);
            SetLastResult(ok ? tr("Download complete") : tr("Download did not complete"));
            if (!ok) {
                ReportActionFailure(tr("The download"), errorsBefore, *outcome, true);
                return;
            }
            ShowLoggerStatus(*status, false);
            dataPage_->ShowSiteDownload(*site);
            // Dornick stays on the page it was on.
            if (brand_ != TBrand::Dornick) SelectPage("data");
        });
}

void TMainWindow::ConnectToAddress(const QString& restoreOnFailure) {
    if (busy_) return;
    const QString address = address_->currentText();
    const int generation = generation_->currentIndex();
    auto why = std::make_shared<QString>();
    SetBusy(true);
    // The status read with the connection; filled on the link thread, shown here after the job.
    auto status = std::make_shared<workflows::TLoggerStatus>();
    auto outcome = std::make_shared<TJobOutcome>();
    const int errorsBefore = operator_.ErrorsShown();
    link_.Run(
        "connect",
        [address, generation, status, why, outcome](TLinkParts& p) {
            // The worker does not disconnect at the end: the connection stays open until Hang Up,
            // a new address or closing.
            p.Owner.SetGenerationSelectorIndex(generation);
            const bool ok = p.Owner.UserConnect(address);
            if (!ok) *why = p.Owner.LastError();
            *outcome = p.Outcome;
            p.Link.SetLogDiagnostics(p.LogDiagnostics || p.Project.Options.EnableLogginng);
            if (ok) {
                // A status that cannot be read leaves the connection up; the page keeps what it showed.
                auto ctx = p.Context();
                workflows::ReadLoggerStatus(ctx, 0, 100, *status);
            }
            return ok;
        },
        [this, restoreOnFailure, status, why, outcome, errorsBefore](bool ok) {
            // A connection whose status could not be read still counts as success, but it shows no
            // status.
            if (ok && status->LoggerRead) ShowLoggerStatus(*status, false);
            if (!ok) ReportActionFailure(tr("The connection"), errorsBefore, *outcome, false);
            // The connection set-up has said so once; the status bar keeps why (the port's own error, else
            // which address could not be opened).
            const QString reason = why->isEmpty() ? outcome->Failure : *why;
            SetLastResult(ok ? tr("Connected")
                             : reason.isEmpty() ? tr("Could not connect to site")
                                                : tr("Could not connect to site: %1").arg(reason.simplified()));
            // A connection the operator opened by hand stays until Disconnect, whatever its kind.
            if (ok) disconnect_->setEnabled(true);
            // Remembered so that AddressBarChanged can end this connection when the address is
            // changed to another logger.
            if (ok) connectedAddress_ = address_->currentText();
            // A null restore text leaves the address as it is. An empty but non-null text clears
            // the address bar on failure.
            if (!ok && !restoreOnFailure.isNull()) address_->setEditText(restoreOnFailure);
        });
}

void TMainWindow::HangUp() {
    HangUpFor(tr("Disconnected"));
}

void TMainWindow::HangUpFor(const QString& result) {
    // Cleared before the job, so the address change that may follow does not queue a second
    // hang-up.
    connectedAddress_.clear();
    link_.Run(
        "hang up",
        [](TLinkParts& p) {
            p.Owner.HangUp();
            p.Owner.DisconnectIfNeeded();
            return true;
        },
        [this, result](bool) {
            // The button follows the link's report of the connection rather than assuming the
            // hang-up worked.
            disconnect_->setEnabled(connectionActive_);
            SetLastResult(result);
        });
}

void TMainWindow::ShowDiagnostics() {
    if (!diagnostics_) return;
    diagnostics_->show();
    diagnostics_->raise();
}

void TMainWindow::AddressBarChanged(const QString& text) {
    QString site, bare;
    link::SplitAddressBarText(text, &site, &bare);
    const auto& c = session_.CurrentProject.ComSettings;
    const int prefixed = link::LoggerGeneration(bare);
    const int kind = link::AddressType(bare, session_.CurrentProject.Options.UsePacketsOverTCPIP);
    int generation = 0;
    // A G1 or G2 prefix wins. Otherwise telephone, packet and socket addresses take the project's
    // default for their kind. Any other address leaves 0, which changes nothing; for example,
    // "G2..." selects index 1.
    if (bare.startsWith("G1", Qt::CaseInsensitive) || bare.startsWith("G2", Qt::CaseInsensitive))
        generation = prefixed;
    else if (kind == link::atPhoneNumber)
        generation = c.DefaultLoggerGeneration.Modem;
    else if (kind == link::atPacket)
        generation = c.DefaultLoggerGeneration.Packet;
    else if (kind == link::atSocket)
        generation = c.DefaultLoggerGeneration.Socket;
    // Only generations 1 and 2 are applied, and only while the combo is visible, so Dornick's
    // forced second generation is not overridden.
    if ((generation == 1 || generation == 2) && generation_->isVisible()) generation_->setCurrentIndex(generation - 1);
    // The connection the operator opened talks to the logger it was opened to: a new address ends it first,
    // so the window never shows one logger's address while it talks to another.
    if (!connectedAddress_.isEmpty() && !busy_ && BareAddress(text).compare(BareAddress(connectedAddress_),
                                                                             Qt::CaseInsensitive) != 0) {
        HangUpFor(tr("Disconnected from %1, as the address changed: Connect to talk to the logger at the new "
                     "address")
                      .arg(BareAddress(connectedAddress_)));
    }
    loggerOnLine_->SetAddress(text);
}

void TMainWindow::RebuildAddressList() {
    const QString text = address_->currentText();
    QStringList keep;
    for (int i = 0; i < address_->count(); ++i) {
        const QString entry = address_->itemText(i);
        // Port entries are dropped and read again from the system, so ports that disappeared leave
        // the list; other entries such as phone-book addresses keep their order after the ports.
        if (!entry.startsWith("COM") && !entry.startsWith("/dev/")) keep << entry;
    }
    AvailableComPortsList = platform::AvailableSerialPorts();
    // The blocker keeps clearing and refilling the list from passing through AddressBarChanged;
    // the text set afterward is the one the operator had.
    const QSignalBlocker block(address_);
    address_->clear();
    address_->addItems(AvailableComPortsList + keep);
    address_->setEditText(text);
}

bool TMainWindow::eventFilter(QObject* watched, QEvent* e) {
    // A disabled address bar is left alone, so its list does not change while the link has it
    // locked.
    if (watched == address_ && e->type() == QEvent::Enter && address_->isEnabled()) RebuildAddressList();
    return QMainWindow::eventFilter(watched, e);
}

void TMainWindow::dragEnterEvent(QDragEnterEvent* e) {
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void TMainWindow::dropEvent(QDropEvent* e) {
    for (const QUrl& url : e->mimeData()->urls())
        if (url.isLocalFile()) LoadHollindeFile(url.toLocalFile());
}

void TMainWindow::SelectLoggerGeneration(int index) {
    generation_->setCurrentIndex(std::clamp(index, 0, 1));
}

// The file waits in projectFormatFile_ until the next ApplyProjectToLink, which hands it to the
// link job and clears it.
void TMainWindow::LoadSensorFormat(const QString& file) {
    // Loaded by the project's own job on the link; the window hears of the new format after it.
    projectFormatFile_ = file;
}

void TMainWindow::LoadPhoneBook(const QString& file) {
    phoneBook_->LoadPhoneNumbers(file);
}

void TMainWindow::SelectComPort(const QString& port) {
    // An empty address bar takes the port. Otherwise the current text is evaluated again, so
    // generation defaults and hang-up rules apply as if it had been typed.
    if (address_->currentText().trimmed().isEmpty())
        address_->setEditText(port);
    else
        AddressBarChanged(address_->currentText());
}

void TMainWindow::ShowProjectLabel(const QString& text) {
    projectLabel_->setText(text);
}

void TMainWindow::SetCaption(const QString& text) {
    setWindowTitle(text);
}

void TMainWindow::ModemFlash() {
    // Each tick of the one-second timer alternates the bold banner with the name of the site
    // called.
    flashOn_ = !flashOn_;
    if (flashOn_) {
        activeLabel_->setText("<b>" + tr("CONNECTION ACTIVE") + "</b>");
    } else {
        activeLabel_->setText(siteCalled_);
    }
}

void TMainWindow::DisableAllTimers() {
    modemFlashTimer_->stop();
    keepAliveTimer_->stop();
    auxPowerTimer_->stop();
    lights_->SetMonitoring(false);
}

void TMainWindow::OpenProjectList() {
    TProjectListWindow list(*this, this);
    list.exec();
}

void TMainWindow::NewProject() {
    TNewProjectDialog dialog(*this, nullptr, this);
    dialog.exec();
}

void TMainWindow::UnpackProject() {
    TProjectListWindow::ChooseAndUnpack(*this, this);
}

void TMainWindow::PackActiveProject() {
    if (!HaveProject(tr("Pack Project packs the active project."))) return;
    PackProjectInteractive(*this, session_.ActiveProject, session_.ActiveProjectPath);
}

void TMainWindow::OpenProjectOptions() {
    OpenProjectOptionsOn(-1);
}

void TMainWindow::OpenProjectOptionsOn(int page) {
    if (busy_) return;
    if (!HaveProject(tr("The options are the active project's settings."))) return;
    project::TModemService modems;
    QString why;
    // A modem list that cannot be loaded is reported in the status bar, and the dialog still
    // opens.
    if (!modems.Load(&why)) SetLastResult(why);
    TProjectOptionsDialog dialog(session_.CurrentProject, this, &modems);
    dialog.SetComPorts(AvailableComPortsList, address_->currentText().trimmed());
    dialog.DisplayError = [this](const QString& text) { operator_.ShowMessage(TMessageKind::Error, text); };
    dialog.SettingsFile = session_.ActiveProjectPath + "/" + session_.ActiveProject + ".ini";
    // A call that is up is not reconfigured under itself.
    dialog.Pages()->setTabEnabled(1, !connectionActive_);
    // Communication is tab 0 and Modem is tab 1. The Modem tab is selected only when no connection
    // is up, because otherwise it is disabled.
    if (page == static_cast<int>(reporting::TOptionsPage::Communication)) dialog.Pages()->setCurrentIndex(0);
    if (page == static_cast<int>(reporting::TOptionsPage::Modem) && !connectionActive_) dialog.Pages()->setCurrentIndex(1);
    // On acceptance the project is read back from the session and sent to the link again; a
    // cancelled dialog changes nothing.
    if (dialog.exec() == QDialog::Accepted) {
        project::LoadProject(session_, session_.CurrentProject);
        ApplyProjectToLink();
    }
}

void TMainWindow::ShowLoadProjectFiles(const QString& folder) {
    TLoadProjectFilesDialog dialog(*this, folder, this);
    dialog.exec();
}

void TMainWindow::ShowAbout() {
    TAboutDialog about(brand_, this);
    about.exec();
}

void TMainWindow::OpenHelp(bool gettingStarted) {
    // The help window is made once and reused for each later request.
    if (!help_) help_ = new THelpWindow(platform::DataDir() + "/help", this);
    help_->ShowPage(gettingStarted ? "Getting_Started/Getting_Started.html" : "index.html");
    help_->show();
    help_->raise();
    help_->activateWindow();
}

void TMainWindow::OpenGettingStartedGuide() {
    // The brand's printed guide where one is installed and the desktop can show it; otherwise the same pages
    // in our own help window, which needs neither a PDF reader nor a network.
    const QString file = platform::DataDir() + "/" + BrandName(brand_) + "GettingStartedGuide.pdf";
    if (QFileInfo::exists(file) && QDesktopServices::openUrl(QUrl::fromLocalFile(file))) return;
    OpenHelp(true);
}

void TMainWindow::closeEvent(QCloseEvent* e) {
    // Unattended, nobody is there to answer.
    const bool unattended = unattended_ || automation_->RunningAsScanner();
    // The sensor-power question comes first, then the busy question. Either refusal keeps the
    // window open; unattended, neither is asked.
    if (!closing_ && !unattended && AuxPowerTimerRunning() &&
        !operator_.AskYesNo(TMessageKind::Warning, tr(LeaveSensorsPoweredQuestion))) {
        e->ignore();
        return;
    }
    if (link_.Busy() && !closing_ && !unattended) {
        if (!operator_.AskYesNo(TMessageKind::Confirmation,
                                tr("The logger is still busy. Cancel what it is doing and quit?"))) {
            e->ignore();
            return;
        }
    }
    // Set before the link stops, so a second close request, such as the deferred one from
    // Unattended, skips the questions.
    closing_ = true;
    DisableAllTimers();
    // Cancels the running job, waits for it to end and closes the ports on the link thread.
    link_.Stop();
    // The temporary chart file is removed only after the link has stopped.
    QFile::remove(platform::TempDir() + "TemporaryPRNFileForChangingGraph.prn");
    if (brand_ == TBrand::Dornick) {
        try {
            QFile::remove(platform::GetMyDocuments() + "/My Logger Data/CurrentReadings.prn");
        } catch (const std::exception&) {
        }
    }
    QSettings settings;
    settings.setValue("MainWindow/Geometry", saveGeometry());
    settings.setValue("MainWindow/Splitter", splitter_->saveState());
    // The page, address and generation saved here are the ones the constructor restores at the
    // next start.
    settings.setValue("MainWindow/Page", CurrentPage());
    settings.setValue("MainWindow/Address", address_->currentText());
    settings.setValue("MainWindow/Generation", generation_->currentIndex());
    if (progress_) progress_->close();
    if (diagnostics_) diagnostics_->close();
    if (downloadProgress_) downloadProgress_->close();
    e->accept();
}

}  // namespace tarvik::gui
