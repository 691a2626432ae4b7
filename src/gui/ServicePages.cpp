/*
 * Connects the main window's service features to jobs on the link thread: the Logger menu's
 * set-value, search and data-recovery actions, the cell modem page, and pages that are created on
 * first request. Most actions go through RunAction. It refuses when the link is busy, captures the
 * address and generation, shows progress, runs the work between Connect and DisconnectIfNeeded,
 * and then calls an optional completion callback. A job passes its results to that callback
 * through shared_ptr holders made before it is queued. SetBusy alone enables or disables the
 * actions and pages. The set-value wizard's readings run as a looping job that is ended through a
 * shared atomic flag.
 */
#include "ServicePages.h"

#include "CellModemPage.h"
#include "DiagnosticPage.h"
#include "ExceptionTestPage.h"
#include "FirmwarePage.h"
#include "GuiOperator.h"
#include "SiteUploadPage.h"
#include "workflows/SiteUpload.h"
#include "LinkThread.h"
#include "MainWindow.h"
#include "MemoryBlockPage.h"
#include "ProgressForm.h"
#include "SetValueWizardDialog.h"
#include "StringCalibrationPanel.h"
#include "WaitingForModemForm.h"

#include "link/ResultCodes.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "MonitorPage.h"

#include "workflows/CellModemWorkflows.h"
#include "workflows/DiagnosticSearch.h"
#include "workflows/FindLogger.h"
#include "workflows/Firmware.h"
#include "workflows/Monitoring.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>
#include <QWidgetAction>

#include <chrono>
#include <stdexcept>

namespace tarvik::gui {

using workflows::TCMTMemorySize;

// The main window is the QObject parent, so this object is deleted with the window.
TServicePages::TServicePages(TMainWindow& main) : QObject(&main), main_(main) {}

TServicePages::~TServicePages() {
    // This raises the stop flag so that a wizard readings loop still running on the link thread
    // leaves its loop.
    if (wizardStop_) *wizardStop_ = true;
}

void TServicePages::Build() {
    // Without a "Logger" menu, no recovery actions are built, and actions_ stays empty.
    auto* logger = main_.Menu("Logger");
    if (logger) BuildRecoveryMenu(logger);

    cellModem_ = new TCellModemPage;
    main_.AddPage("orvel", tr("&Orvel"), cellModem_);
    connect(cellModem_, &TCellModemPage::readRequested, this, &TServicePages::ReadCellModem);
    connect(cellModem_, &TCellModemPage::writeRequested, this, &TServicePages::WriteCellModem);
    connect(cellModem_, &TCellModemPage::wakeRadioRequested, &main_, &TMainWindow::WakeWirelessModem);

    waitingForModem_ = new TWaitingForModemForm(&main_);
    // The link thread reports when it is waiting for the modem, and the form is shown or hidden to
    // match.
    connect(&main_.link_, &TLinkThread::waitingForModem, this, [this](bool shown) {
        if (shown) {
            waitingForModem_->show();
            waitingForModem_->raise();
        } else {
            waitingForModem_->hide();
        }
    });
    // The hang-up cannot be stopped half way; Cancel stops waiting for it.
    connect(waitingForModem_, &TWaitingForModemForm::cancelRequested, &main_.link_, &TLinkThread::Cancel);

    if (auto* monitor = main_.monitorPage_) {
        connect(monitor, &TMonitorPage::wizardRequested, this, &TServicePages::ShowSetValueWizard);
        // A change in monitoring is re-checked here, because SetBusy treats running monitoring as
        // busy.
        connect(monitor, &TMonitorPage::monitoringChanged, this, [this] { SetBusy(main_.link_.Busy()); });
    }
    connect(&main_.link_, &TLinkThread::jobStarted, this, [this] { SetBusy(true); });
    // Busy() is used rather than false because another job may still be queued or running.
    connect(&main_.link_, &TLinkThread::jobFinished, this, [this] { SetBusy(main_.link_.Busy()); });
}

void TServicePages::BuildRecoveryMenu(QMenu* logger) {
    logger->addSeparator();
    // Each action made through this helper is stored in actions_ so that SetBusy can disable them
    // all together. Submenus and the sector checkbox are not added through it, so they stay
    // enabled.
    const auto add = [this](QMenu* menu, const QString& text, std::function<void()> run) {
        QAction* a = menu->addAction(text, this, std::move(run));
        actions_.push_back(a);
        return a;
    };
    // Both menu entries open the wizard on channel 1.
    add(logger, tr("Invert and Set &Value..."), [this] { ShowSetValueWizard(1, true); });
    add(logger, tr("Set Va&lue..."), [this] { ShowSetValueWizard(1, false); });
    add(logger, tr("&Upgrade firmware"), [this] { ShowPage("firmware"); });

    auto* find = logger->addMenu(tr("&Find data logger"));
    find->setObjectName("FindDataLoggerMenu");
    add(find, tr("&Quick Search"), [this] { FindDataLogger(false); });
    add(find, tr("&Deep Search"), [this] { FindDataLogger(true); });

    add(logger, tr("Complete &Memory Transfer..."), [this] {
        // The user is asked first. The job succeeds only when the transfer returns crOK.
        if (!ConfirmMemoryTransfer()) return;
        RunAction("complete memory transfer", "Downloading CMT", [](TLinkParts&, workflows::TWorkflowContext& ctx) {
            return workflows::DoKanoCompleteMemoryTransfer(ctx) == link::crOK;
        });
    });
    recovery_ = logger->addMenu(tr("Data &recovery"));
    recovery_->setObjectName("DataRecoveryMenu");
    auto* gen1 = recovery_->addMenu(tr("Gen. &1 Logger"));
    add(gen1, tr("&Automatic complete memory transfer"), [this] { CompleteMemoryTransfer(TCMTMemorySize::msAutomatic); });
    add(gen1, tr("&32K Memory complete memory transfer"), [this] { CompleteMemoryTransfer(TCMTMemorySize::ms32kB); });
    add(gen1, tr("&64K Memory complete memory transfer"), [this] { CompleteMemoryTransfer(TCMTMemorySize::ms64kB); });
    add(gen1, tr("64k complete memory transfer with &Notepad"),
        [this] { CompleteMemoryTransfer(TCMTMemorySize::ms64WithNotepad); });
    add(gen1, tr("64k  complete memory transfer No &Header"),
        [this] { CompleteMemoryTransfer(TCMTMemorySize::ms64kBNoHeader); });

    auto* gen2 = recovery_->addMenu(tr("Gen. &2 Logger"));
    // This checkable action is not made through add, so it can still be toggled while a job runs.
    QAction* select = gen2->addAction(tr("&Select Sector To download"));
    select->setCheckable(true);
    sector_ = new QSpinBox;
    sector_->setRange(1, 64);
    sector_->setPrefix(tr("Sector "));
    sector_->setAccessibleName(tr("Sector"));
    // The spin box is embedded in the menu and stays hidden until "Select Sector To download" is
    // checked.
    auto* sectorAction = new QWidgetAction(gen2);
    sectorAction->setDefaultWidget(sector_);
    sectorAction->setVisible(false);
    gen2->addAction(sectorAction);
    sectorAction_ = sectorAction;
    // Toggling sends the state and the current sector to the link thread's state. Unchecking sends
    // on = false and keeps the sector.
    connect(select, &QAction::toggled, this, [this](bool on) {
        sectorAction_->setVisible(on);
        SetPartialDownload(on, sector_->value());
    });
    // Changes are sent only while the action is checked: checked, 1 to 5 sends (true, 5). A change
    // made while unchecked is kept in the spin box and sent when the action is checked.
    connect(sector_, &QSpinBox::valueChanged, this, [this, select](int value) {
        if (select->isChecked()) SetPartialDownload(true, value);
    });
    auto* each = gen2->addMenu(tr("&Download all sectors individually"));
    add(each, tr("&Automatic"), [this] { DownloadAllSectors(TCMTMemorySize::msAutomatic); });
    add(each, tr("&2048kB Memory"), [this] { DownloadAllSectors(TCMTMemorySize::ms2048kB); });
    add(each, tr("&4096kB Memory"), [this] { DownloadAllSectors(TCMTMemorySize::ms4096kB); });
    auto* cmtEach = gen2->addMenu(tr("&Complete memory transfer of all sectors individually"));
    add(cmtEach, tr("&Automatic"), [this] { CompleteMemoryTransferAllSectors(TCMTMemorySize::msAutomatic); });
    add(cmtEach, tr("&2048kB Memory"), [this] { CompleteMemoryTransferAllSectors(TCMTMemorySize::ms2048kB); });
    add(cmtEach, tr("&4096kB Memory"), [this] { CompleteMemoryTransferAllSectors(TCMTMemorySize::ms4096kB); });
}

void TServicePages::SetBusy(bool busy) {
    // While monitoring runs, its cycles own the link.
    if (main_.monitorPage_ && main_.monitorPage_->Monitoring()) busy = true;
    for (QAction* a : actions_) a->setEnabled(!busy);
    if (cellModem_) cellModem_->SetBusy(busy);
    // The firmware page is told through SetUpdating rather than SetBusy.
    if (firmware_) firmware_->SetUpdating(busy);
    if (diagnostic_) diagnostic_->SetBusy(busy);
    if (memoryBlock_) memoryBlock_->SetBusy(busy);
}

bool TServicePages::RunAction(const QString& name, const char* description, Work work,
                              std::function<void(bool)> done, bool connect) {
    // A busy link gives false and queues nothing. Menu callers ignore the result, so the action
    // then does nothing.
    if (main_.link_.Busy()) return false;
    // Address and generation are read on the calling side now and captured by value, because the
    // work runs later on the link thread.
    const QString address = main_.address_->currentText();
    const int generation = main_.generation_->currentIndex();
    // A null description shows no progress (header capture, read flash header). tr(description)
    // translates the literal.
    if (main_.progress_ && description) main_.progress_->ShowState(tr(description), 0, true);
    if (description) main_.ShowProgress(true);
    SetBusy(true);
    main_.link_.Run(
        name,
        [address, generation, description, connect, work = std::move(work)](TLinkParts& p) {
            p.BeginAction(description, address, generation);
            bool ok = false;
            // With connect false the work runs without Connect; firmware and the searches handle
            // ports themselves. A failed Connect skips the work and leaves ok false.
            if (!connect || p.Connect()) {
                auto ctx = p.Context();
                ok = work(p, ctx);
            }
            // Disconnect is attempted whether or not the work ran.
            p.Owner.DisconnectIfNeeded();
            return ok;
        },
        [this, done = std::move(done)](bool ok) {
            main_.ShowProgress(false);
            SetBusy(main_.link_.Busy());
            if (done) done(ok);
        });
    // true means the job was queued, not that it succeeded.
    return true;
}

// ---- Pages behind the service keys

QWidget* TServicePages::Page(const QString& key) {
    // Each page is built on its first request, added to the main window under its key, and then
    // reused. An unknown key gives nullptr.
    if (key == "firmware") {
        if (!firmware_) {
            // The firmware folder is looked up under the data folder without regard to case.
            firmware_ = new TFirmwarePage(platform::FindIgnoringCase(platform::DataDir(), "Firmware"));
            firmware_->ChooseFile = [this](const QString& title, const QString& folder, const QString& filter) {
                return main_.operator_.ChooseOpenFile(title, folder, filter).value_or(QString());
            };
            // A default programmer path is set only when the page has none.
            if (firmware_->ProgrammerPath().isEmpty())
                firmware_->SetProgrammerPath(workflows::FirmwareProgrammerPath());
            connect(firmware_, &TFirmwarePage::updateRequested, this, &TServicePages::UpdateFirmware);
            main_.AddPage("firmware", tr("Firmware"), firmware_);
        }
        return firmware_;
    }
    if (key == "diagnostic") {
        if (!diagnostic_) {
            diagnostic_ = new TDiagnosticPage;
            connect(diagnostic_, &TDiagnosticPage::findLoggerRequested, this, [this] { FindLoggerOnDiagnosticPage(false); });
            connect(diagnostic_, &TDiagnosticPage::checkAllPortsRequested, this,
                    [this] { FindLoggerOnDiagnosticPage(true); });
            connect(diagnostic_, &TDiagnosticPage::captureRequested, this,
                    [this](TDiagnosticPage::THeaderCapture which) { CaptureHeader(static_cast<int>(which)); });
            connect(diagnostic_, &TDiagnosticPage::readFlashHeaderRequested, this, &TServicePages::SetReadFlashHeader);
            main_.AddPage("diagnostic", tr("Diagnostic"), diagnostic_);
        }
        return diagnostic_;
    }
    if (key == "memory block") {
        if (!memoryBlock_) {
            memoryBlock_ = new TMemoryBlockPage;
            connect(memoryBlock_, &TMemoryBlockPage::readRequested, this, &TServicePages::ReadMemoryBlock);
            main_.AddPage("memory block", tr("Memory Block"), memoryBlock_);
        }
        return memoryBlock_;
    }
    if (key == "string calibration") {
        if (!stringCal_) {
            stringCal_ = new TStringCalibrationPanel;
            main_.AddPage("string calibration", tr("String Calibration"), stringCal_);
        }
        return stringCal_;
    }
    if (key == "site upload") {
        if (!siteUpload_) {
            siteUpload_ = new TSiteUploadPage;
            siteUpload_->ChooseSiteFile = [this] {
                return main_.operator_
                    .ChooseOpenFile(tr("Upload a site file"), main_.session_.ActiveProjectPath + "/SITE",
                                    "Logger Site File (*.lsf)|*.lsf|All Files (*.*)|*.*")
                    .value_or(QString());
            };
            siteUpload_->ChooseFolder = [this](const QString& start) {
                return QFileDialog::getExistingDirectory(&main_, tr("Upload folder"), start);
            };
            connect(siteUpload_, &TSiteUploadPage::uploadRequested, this, &TServicePages::UploadSiteFile);
            main_.AddPage("site upload", tr("Site File Upload"), siteUpload_);
        }
        // The project's files are listed again on every request, so a changed active project is
        // shown.
        siteUpload_->ShowProjectFiles(main_.session_.ActiveProjectPath);
        return siteUpload_;
    }
    if (key == "exception test") {
        if (!exceptionTest_) {
            exceptionTest_ = new TExceptionTestPage;
            connect(exceptionTest_, &TExceptionTestPage::raiseRequested, this, &TServicePages::RaiseTestException);
            main_.AddPage("exception test", tr("Exception Test"), exceptionTest_);
        }
        return exceptionTest_;
    }
    return nullptr;
}

void TServicePages::UploadSiteFile(const QString& siteFile, const QString& folder) {
    // An empty choice is reported rather than queued.
    if (siteFile.isEmpty()) {
        main_.operator_.ShowMessage(reporting::TMessageKind::Error,
                                    tr("There is no site file to upload: choose one with \"...\"."));
        return;
    }
    if (main_.link_.Busy()) return;
    struct TOut {
        workflows::TSiteUpload result = workflows::TSiteUpload::Failed;
        QString written, error;
    };
    // The holder is shared by the job and the callback, which keeps it alive until both have run.
    auto out = std::make_shared<TOut>();
    SetBusy(true);
    siteUpload_->SetBusy(true);
    // A drop folder on the network can be slow: the copy is a job, and the window keeps answering.
    main_.link_.Run(
        "upload site file",
        [siteFile, folder, out](TLinkParts&) {
            out->result = workflows::UploadSiteFile(siteFile, folder, &out->written, &out->error);
            return out->result != workflows::TSiteUpload::Failed;
        },
        [this, siteFile, out](bool ok) {
            SetBusy(main_.link_.Busy());
            siteUpload_->SetBusy(false);
            const QString name = QFileInfo(siteFile).fileName();
            // A failure shows the error text; a file already present and a fresh upload each get
            // their own message. Only a failure also raises an error message.
            const QString text =
                !ok ? out->error
                : out->result == workflows::TSiteUpload::AlreadyThere
                    ? tr("%1 is already in the upload folder: %2").arg(name, QDir::toNativeSeparators(out->written))
                    : tr("%1 was uploaded to %2").arg(name, QDir::toNativeSeparators(out->written));
            siteUpload_->ShowResult(text);
            main_.SetLastResult(text);
            if (!ok) main_.operator_.ShowMessage(reporting::TMessageKind::Error, text);
        });
}

void TServicePages::ShowPage(const QString& key) {
    if (!Page(key)) return;
    const int row = main_.pageKeys_.indexOf(key);
    // The page's list entry is unhidden, because string calibration can be hidden by its toggle.
    if (row >= 0) main_.pages_->item(row)->setHidden(false);
    main_.SelectPage(key);
    // A new page takes the current busy state at once.
    SetBusy(main_.link_.Busy());
}

bool TServicePages::StringCalibrationShown() const {
    const int row = main_.pageKeys_.indexOf("string calibration");
    return row >= 0 && !main_.pages_->item(row)->isHidden();
}

void TServicePages::ToggleStringCalibration() {
    // When shown, the page is hidden and the page shown before it is selected again, or the first
    // page if none was recorded. Otherwise the current page is remembered, the calibration page is
    // shown, and its date is set to today.
    if (StringCalibrationShown()) {
        const int row = main_.pageKeys_.indexOf("string calibration");
        main_.pages_->item(row)->setHidden(true);
        main_.SelectPage(pageBeforeCalibration_.isEmpty() ? main_.pageKeys_.value(0) : pageBeforeCalibration_);
        return;
    }
    pageBeforeCalibration_ = main_.CurrentPage();
    ShowPage("string calibration");
    stringCal_->SetCalibrationDateToToday();
}

// ---- Wizards

TSetValueWizardDialog* TServicePages::Wizard() const {
    return wizard_;
}

void TServicePages::ShowSetValueWizard(int channel, bool invert) {
    // Only one wizard at a time: a second request raises the open one.
    if (wizard_) {
        wizard_->raise();
        return;
    }
    // The channel is kept to 1..16, for example 0 becomes 1 and 20 becomes 16. The format's
    // Channel array is indexed by the channel number itself.
    channel = std::clamp(channel, 1, 16);
    // The channel's sensor in the current sensor format, which lives on the link thread.
    auto name = std::make_shared<QString>();
    main_.link_.Run(
        "wizard sensor",
        [channel, name](TLinkParts& p) {
            // An empty slot leaves the name empty.
            if (const auto& s = p.Format.Channel[static_cast<size_t>(channel)]) *name = s->Name.trimmed();
            return true;
        },
        [this, channel, invert, name](bool) {
            // Another request may have opened a wizard while this job waited.
            if (wizard_) return;
            // The wizard takes the readings over from the monitoring page and gives them back when it closes.
            auto* monitor = main_.monitorPage_;
            // Monitoring is stopped so that the wizard's readings own the link. It is restarted on
            // close only if it was running before and is not running now.
            const bool wasMonitoring = monitor && monitor->Monitoring();
            if (wasMonitoring) monitor->StopMonitoring();
            const auto kind = invert ? workflows::TWizardKind::InvertAndSetValue : workflows::TWizardKind::SetValue;
            auto* d = new TSetValueWizardDialog(kind, main_.operator_, main_.session_.ActiveProjectPath, *name,
                                                channel, &main_);
            d->setAttribute(Qt::WA_DeleteOnClose);
            d->setWindowModality(Qt::WindowModal);
            wizard_ = d;
            connect(d, &TSetValueWizardDialog::readingsWanted, this, &TServicePages::StartWizardReadings);
            connect(d, &TSetValueWizardDialog::sensorSaved, this,
                    [this](const QString& file, int ch, const data::TQKSensor& sensor) {
                        AssignSensor(ch, sensor);
                        main_.SetLastResult(tr("Sensor file %1 written").arg(QFileInfo(file).fileName()));
                    });
            if (wasMonitoring)
                connect(d, &QDialog::finished, this, [this] {
                    if (main_.monitorPage_ && !main_.monitorPage_->Monitoring()) main_.monitorPage_->StartMonitoring();
                });
            d->show();
            // Readings start at once only when monitoring had been running; otherwise the dialog
            // asks for them through readingsWanted.
            if (wasMonitoring) d->StartReadings();
        });
}

void TServicePages::StartWizardReadings(bool on) {
    // Any earlier loop is told to stop and its flag is dropped, so on = false only stops, and on =
    // true starts a fresh loop with its own flag.
    if (wizardStop_) *wizardStop_ = true;
    wizardStop_.reset();
    if (!on || !wizard_) return;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    wizardStop_ = stop;
    const QString address = main_.address_->currentText();
    const int generation = main_.generation_->currentIndex();
    const int interval = WizardReadingIntervalMs;
    // The QPointer lets the loop and the callback see that the dialog was closed and deleted.
    QPointer<TSetValueWizardDialog> dialog = wizard_;
    main_.link_.Run(
        "wizard readings",
        [this, stop, dialog, address, generation, interval](TLinkParts& p) {
            p.BeginAction(nullptr, address, generation);
            // A stop raised before the job began ends it without connecting and reports success.
            if (stop->load()) return true;
            if (!p.Connect()) {
                p.Owner.DisconnectIfNeeded();
                return false;
            }
            auto ctx = p.Context();
            // The monitoring cycle, so that the wizard converts the readings the live panels show.
            workflows::TMonitorSession::Options options;
            // The session neither records data nor determines sensors; it only produces readings.
            options.RecordData = false;
            options.DetermineSensors = false;
            workflows::TMonitorSession session(ctx, options);
            bool ok = session.Start();
            if (ok) {
                const auto source = workflows::MonitorReadingSource(session);
                while (!stop->load() && !p.Link.CommunicationCancelled()) {
                    // Example: with a 1000 ms interval and a read taking 300 ms, the inner wait
                    // polls in 20 ms steps for about 700 ms more.
                    const auto began = std::chrono::steady_clock::now();
                    const auto reading = source();
                    const bool aux = session.LastReadings().AuxOn;
                    // The reading is queued to this object's thread, and the dialog is checked
                    // again there because it may have been deleted meanwhile.
                    QMetaObject::invokeMethod(
                        this,
                        [this, dialog, reading, aux] {
                            if (!dialog) return;
                            dialog->ShowReading(reading);
                            main_.SetAuxPowerOn(aux);
                        },
                        Qt::QueuedConnection);
                    // The pace of the logger's readings; a stop ends the wait at once.
                    while (!stop->load() && !p.Link.CommunicationCancelled() &&
                           std::chrono::steady_clock::now() - began < std::chrono::milliseconds(interval))
                        QThread::msleep(20);
                }
                // Stop runs only after a successful Start.
                session.Stop();
            }
            p.Owner.DisconnectIfNeeded();
            return ok;
        },
        [this, dialog](bool) {
            // Whatever the result, the aux power indicator is cleared and a still-open dialog is
            // told the readings ended.
            main_.SetAuxPowerOn(false);
            if (dialog) dialog->ReadingsStopped();
        });
}

void TServicePages::AssignSensor(int channel, const data::TQKSensor& sensor) {
    // A copy of the sensor, set to the given channel, replaces the format's entry for that channel
    // on the link thread.
    main_.link_.Run("assign sensor", [channel, sensor](TLinkParts& p) {
        auto made = std::make_unique<data::TQKSensor>(sensor);
        made->Channel = channel;
        p.Format.Channel[static_cast<size_t>(channel)] = std::move(made);
        return true;
    });
}

// ---- Data recovery

bool TServicePages::ConfirmMemoryTransfer() {
    // A busy link gives false without asking, so no transfer is queued.
    if (main_.link_.Busy()) return false;
    return main_.operator_.AskYesNo(reporting::TMessageKind::Confirmation,
                                    QString::fromLatin1(workflows::CompleteMemoryTransferQuestion));
}

void TServicePages::CompleteMemoryTransfer(TCMTMemorySize size) {
    if (!ConfirmMemoryTransfer()) return;
    RunAction("complete memory transfer", "Downloading CMT", [size](TLinkParts&, workflows::TWorkflowContext& ctx) {
        return workflows::DoCompleteMemoryTransfer(ctx, size) == link::crOK;
    });
}

void TServicePages::CompleteMemoryTransferAllSectors(TCMTMemorySize size) {
    if (!ConfirmMemoryTransfer()) return;
    RunAction("complete memory transfer of all sectors", "Downloading CMT",
              [size](TLinkParts&, workflows::TWorkflowContext& ctx) {
                  return workflows::DoCompleteMemoryTransferAllSectors(ctx, size) == link::crOK;
              });
}

void TServicePages::DownloadAllSectors(TCMTMemorySize size) {
    RunAction("download all sectors", "Downloading site", [size](TLinkParts&, workflows::TWorkflowContext& ctx) {
        // A missing sector count fails the job without downloading.
        const auto count = workflows::SectorCountForDownloads(ctx, size);
        return count && workflows::AllSectorsPartialMemorytTansfer(ctx, *count);
    });
}

void TServicePages::SetPartialDownload(bool on, int sector) {
    // The flag and sector are stored in the link thread's state, where later downloads read them.
    main_.link_.Run("sector to download", [on, sector](TLinkParts& p) {
        p.State.DoPartialMemoryDownload = on;
        p.State.SectorForPartialMemoryDownload = sector;
        return true;
    });
}

// ---- Firmware

void TServicePages::UpdateFirmware(const QString& image, const QString& programmer) {
    // Old output is cleared before the job, and the programmer's output is appended after it
    // whether or not it succeeded.
    if (firmware_) firmware_->ClearOutput();
    auto result = std::make_shared<workflows::TFirmwareResult>();
    RunAction(
        "firmware", "Changing firmware",
        [image, programmer, result](TLinkParts& p, workflows::TWorkflowContext& ctx) {
            workflows::TFirmwareUpdate update;
            update.AddressBarText = p.Owner.AddressBarText();
            update.Port = p.Owner.DirectDevice();
            update.ImagePath = image;
            update.ProgrammerPath = workflows::FirmwareProgrammerPath(programmer);
            // RunAction is called with connect false, so the workflow decides when to connect and
            // disconnect through these callbacks. They refer to p and are valid only during the
            // job.
            update.Connect = [&p] { return p.Connect(); };
            update.Disconnect = [&p] { p.Owner.DisconnectIfNeeded(); };
            *result = workflows::WriteFirmware(ctx, update, true);
            return result->Completed;
        },
        [this, result](bool ok) {
            if (firmware_) firmware_->AppendOutput(result->ToolOutput);
            main_.SetLastResult(ok ? tr("Firmware updated") : tr("The firmware was not updated"));
        },
        false);
}

// ---- Orvel

void TServicePages::ReadCellModem() {
    auto status = std::make_shared<workflows::TCellModemStatus>();
    const int code = cellModem_->OffsetCode();
    const QString from = cellModem_->TimeFrom();
    // Offset code and start time are read from the page now and written into the current site
    // download's cell modem settings in the job, even when the status read fails. The status is
    // shown with the current time whatever the result.
    RunAction(
        "read cell modem", "Reading Cell Modem",
        [status, code, from](TLinkParts& p, workflows::TWorkflowContext& ctx) {
            const bool ok = workflows::ReadCellModemStatus(ctx, *status);
            auto& modem = p.State.CurrentSiteDownload->Devices.CellModem;
            modem.SleepWakeTimeGUIUTCOffset = code;
            modem.TimeFrom = from;
            return ok;
        },
        [this, status](bool) { cellModem_->ShowStatus(*status, QDateTime::currentDateTime()); });
}

void TServicePages::WriteCellModem(double wake, double sleep) {
    const int code = cellModem_->OffsetCode();
    const QString from = cellModem_->TimeFrom();
    RunAction(
        "write cell modem", "Configuring Cell Modem",
        [wake, sleep, code, from](TLinkParts& p, workflows::TWorkflowContext& ctx) {
            // The settings are stored before the times are written, so WriteCellModemTimes sees
            // the page's offset and start time.
            auto& modem = p.State.CurrentSiteDownload->Devices.CellModem;
            modem.SleepWakeTimeGUIUTCOffset = code;
            modem.TimeFrom = from;
            return workflows::WriteCellModemTimes(ctx, wake, sleep);
        },
        [this](bool ok) {
            main_.SetLastResult(ok ? tr("The sleep and wake times were set") : tr("The sleep and wake times were not set"));
        });
}

// ---- Diagnostic page

void TServicePages::CaptureHeader(int which) {
    const auto kind = static_cast<TDiagnosticPage::THeaderCapture>(which);
    const QString title = diagnostic_->CaptureButton(kind)->text();
    auto lines = std::make_shared<QStringList>();
    auto failure = std::make_shared<QString>();
    RunAction(
        "header capture", nullptr,
        [kind, lines, failure](TLinkParts& p, workflows::TWorkflowContext&) {
            // The temporary file is removed before the capture, so a stale file is not read, and
            // removed again afterwards.
            const QString file = platform::TempDir() + "tarvik-header-capture.txt";
            QFile::remove(file);
            int32_t r = link::crOK;
            switch (kind) {
                case TDiagnosticPage::THeaderCapture::Header:
                    r = p.Link.QKGetHeader(file);
                    break;
                case TDiagnosticPage::THeaderCapture::SecondaryHeader:
                    r = p.Link.QKGetSecondaryHeader(file);
                    break;
                case TDiagnosticPage::THeaderCapture::FullHeader:
                    r = p.Link.QKGetFullHeader(file);
                    break;
            }
            QString error;
            if (QFile::exists(file)) platform::ReadTextLines(file, *lines, &error);
            // The failure text is chosen in this order: the link's result code, then a read error,
            // then an empty file. Only the result code decides success.
            if (r != link::crOK) *failure = QString::fromLatin1(link::ResultCodeName(r));
            else if (!error.isEmpty()) *failure = error;
            else if (lines->isEmpty()) *failure = QObject::tr("answered, nothing saved");
            QFile::remove(file);
            return r == link::crOK;
        },
        [this, title, lines, failure](bool) { diagnostic_->ShowCapture(title, *lines, *failure); });
}

void TServicePages::SetReadFlashHeader(bool value) {
    auto result = std::make_shared<int32_t>(link::crOK);
    RunAction(
        "read flash header", nullptr,
        [value, result](TLinkParts& p, workflows::TWorkflowContext&) {
            *result = p.Link.SetReadFlashHeader(value);
            return *result == link::crOK;
        },
        [this, value, result](bool) {
            diagnostic_->ShowCapture(diagnostic_->SetReadFlashButton()->text(),
                                     {value ? tr("Read flash header: on") : tr("Read flash header: off")},
                                     *result == link::crOK ? QString() : QString::fromLatin1(link::ResultCodeName(*result)));
        });
}

// ---- Memory block

void TServicePages::ReadMemoryBlock(int start, int stop) {
    auto bytes = std::make_shared<QByteArray>();
    auto failure = std::make_shared<QString>();
    RunAction(
        "read memory block", "Reading memory",
        [start, stop, bytes, failure](TLinkParts& p, workflows::TWorkflowContext&) {
            QString error;
            // The page's stop address is passed as stop + 1; for example, 0..255 is passed as 0
            // and 256.
            const int32_t r = p.Link.ReadMemory(start, stop + 1, *bytes, error);
            if (r != link::crOK)
                *failure = QString::fromLatin1(link::ResultCodeName(r)) + (error.isEmpty() ? "" : ": " + error.trimmed());
            return r == link::crOK;
        },
        [this, start, bytes, failure](bool) { memoryBlock_->ShowBlock(*bytes, start, *failure); });
}

// ---- Exception test

void TServicePages::RaiseTestException() {
    // A job that fails with an exception, to see it reported at the job's boundary.
    main_.link_.Run("exception test", [](TLinkParts&) -> bool { throw std::runtime_error(TExceptionTestPage::kMessage); });
}

}  // namespace tarvik::gui

namespace tarvik::gui {

// The main window's entry point forwards to the service pages.
void TMainWindow::ShowSetValueWizard(int channel, bool invert) {
    servicePages_->ShowSetValueWizard(channel, invert);
}

void TServicePages::FindDataLogger(bool deep) {
    // No connect and no completion callback: the search handles ports itself, and its result is
    // only the job's success.
    RunAction(
        "find data logger", deep ? "Deep search for logger" : "Quick search for logger",
        [deep](TLinkParts&, workflows::TWorkflowContext& ctx) {
            // The deep search also tries every COM name the computer might map; the quick one its own ports.
            return workflows::FindDataLogger(ctx, deep ? workflows::TLoggerSearch::Deep : workflows::TLoggerSearch::Quick,
                                             workflows::AllPossibleComPorts())
                .Found();
        },
        {}, false);
}

void TServicePages::FindLoggerOnDiagnosticPage(bool allPorts) {
    auto text = std::make_shared<QString>();
    RunAction(
        allPorts ? "check all ports" : "find logger", allPorts ? "Checking all ports" : "Looking on other COM ports.",
        [allPorts, text](TLinkParts&, workflows::TWorkflowContext& ctx) {
            // For all ports, the text is the port found or empty. The other search always succeeds
            // and returns its own text. The callback shows only non-empty text.
            if (allPorts) {
                const auto r = workflows::CheckForLoggerOnAllPorts(ctx);
                *text = r.Found() ? r.Port : QString();
                return r.Found();
            }
            *text = workflows::FindLoggerForDiagnostics(ctx);
            return true;
        },
        [this, text](bool) {
            if (!text->isEmpty()) diagnostic_->ShowSearchResult(*text);
        },
        false);
}

}  // namespace tarvik::gui
