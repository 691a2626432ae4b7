// The main window's service shortcuts and the logger actions only they or the Logger menu reach: waking the
// wireless modem, loading the project's default sensor format and switching the sensors' power; with the
// auxiliary-power state the close sequence asks about.
#include "MainWindow.h"
#include "ServicePages.h"

#include "LinkThread.h"
#include "ProgressForm.h"

#include "workflows/CellModemWorkflows.h"
#include "workflows/DefaultSensorFormat.h"
#include "workflows/LoggerOperations.h"

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>

#include <memory>

namespace tarvik::gui {

const char* const TMainWindow::LeaveSensorsPoweredQuestion = QT_TRANSLATE_NOOP(
    "tarvik::gui::TMainWindow",
    "The sensors on this datalogger are powered continuously. This could cause the battery to "
    "die prematurely.  Are you sure you want to quit now and leave the sensors continuously "
    "powered?");

void TMainWindow::BuildServiceShortcuts() {
    // A: the admin notepad button, on the notepad page, which this window does not have yet: the key passes
    // through. U: the site-file upload page is not built: it passes through too.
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
        {Qt::Key_U, {}},
        {Qt::Key_W, [this] { WakeWirelessModem(); }},
    };
    for (const auto& shortcut : serviceShortcuts_) {
        if (!shortcut.Run)
            continue;
        auto* action = new QAction(this);
        action->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | shortcut.Key));
        // The window previews the keys: they act whichever of its widgets has the focus.
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, shortcut.Run);
        addAction(action);
    }
}

void TMainWindow::WakeWirelessModem() {
    if (link_.Busy())
        return;
    const QString address = address_->currentText();
    const int generation = generation_->currentIndex();
    if (progress_)
        progress_->ShowState(tr("Waking the wireless modem"), 0, true);
    ShowProgress(true);
    link_.Run(
        "wake wireless modem",
        [address, generation](TLinkParts& p) {
            p.BeginAction("Waking the wireless modem", address, generation);
            bool ok = false;
            if (p.Connect()) {
                auto ctx = p.Context();
                ok = workflows::WakeWirelessModem(ctx);
            } else {
                p.Reporter.DisplayError(QString::fromLatin1(workflows::WakeWirelessModemFailed));
            }
            p.Owner.DisconnectIfNeeded();
            return ok;
        },
        [this](bool ok) {
            ShowProgress(false);
            SetLastResult(ok ? tr("The wireless modem is awake") : tr("The wireless modem did not wake"));
        });
}

void TMainWindow::LoadDefaultSensorFormat() {
    auto loaded = std::make_shared<QString>();
    link_.Run(
        "default sensor format",
        [loaded](TLinkParts& p) {
            auto ctx = p.Context();
            return workflows::LoadDefaultSensorFormat(ctx, loaded.get()) ==
                   workflows::TDefaultFormatLoad::Loaded;
        },
        [this, loaded](bool ok) {
            // The sensor-format page the key would show is not built yet; the status bar tells what was read.
            if (ok)
                SetLastResult(tr("Sensor format %1 loaded").arg(QFileInfo(*loaded).fileName()));
        });
}

void TMainWindow::SetSensorPower(bool continuous) {
    if (link_.Busy())
        return;
    const QString address = address_->currentText();
    const int generation = generation_->currentIndex();
    auto status = std::make_shared<workflows::TLoggerStatus>();
    link_.Run(
        continuous ? "continuous power" : "switched power",
        [address, generation, continuous, status](TLinkParts& p) {
            p.BeginAction(nullptr, address, generation);
            bool ok = false;
            if (p.Connect()) {
                auto ctx = p.Context();
                ok = workflows::SetAuxillaryAction(ctx, continuous);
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

bool TMainWindow::AuxPowerTimerRunning() const {
    return auxPowerTimer_->isActive();
}

} // namespace tarvik::gui
