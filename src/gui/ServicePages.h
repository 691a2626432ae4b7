#pragma once
// The window's service side: the "Data recovery" and "Find data logger" menus, "Upgrade firmware", the level
// and set-value wizards, the Orvel page, and the hidden pages the service keys show (diagnostic page, read
// memory block, temperature-string calibration, exception test, firmware). Every logger action is one job on
// the link thread; the pages only show what the jobs hand back.

#include "workflows/Recovery.h"
#include "workflows/Wizards.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class QSpinBox;

namespace tarvik::workflows {
struct TWorkflowContext;
}

namespace tarvik::gui {

class TCellModemPage;
class TDiagnosticPage;
class TExceptionTestPage;
class TFirmwarePage;
class TMainWindow;
class TMemoryBlockPage;
class TSetValueWizardDialog;
class TSiteUploadPage;
class TStringCalibrationPanel;
class TWaitingForModemForm;
struct TLinkParts;

class TServicePages final : public QObject {
    Q_OBJECT
public:
    explicit TServicePages(TMainWindow& main);
    ~TServicePages() override;

    // The menus and the always-visible Orvel page (once, while the window is built).
    void Build();

    // The hidden pages by key: "firmware", "diagnostic", "memory block", "exception test", "site upload";
    // created the first time, then shown in the page column and selected.
    void ShowPage(const QString& key);
    // Ctrl+Shift+S: shows the panel with today's calibration date, or hides it again.
    void ToggleStringCalibration();
    bool StringCalibrationShown() const;

    // The wizard of the live panels' pop-up menu for channel 1..16.
    void ShowSetValueWizard(int channel, bool invert);
    TSetValueWizardDialog* Wizard() const;
    // Time between two wizard readings (the logger's own pace is 1 s).
    int WizardReadingIntervalMs = 1000;

    // Recovery commands of the menu.
    void CompleteMemoryTransfer(workflows::TCMTMemorySize size);
    void CompleteMemoryTransferAllSectors(workflows::TCMTMemorySize size);
    void DownloadAllSectors(workflows::TCMTMemorySize size);
    void SetPartialDownload(bool on, int sector);

    // "Quick Search" / "Deep Search" of the "Find data logger" menu.
    void FindDataLogger(bool deep);
    // The diagnostic page's "Find Logger" (the serial ports of the computer) and "Check for Logger on all
    // possible ports".
    void FindLoggerOnDiagnosticPage(bool allPorts);

    void UpdateFirmware(const QString& image, const QString& programmer);
    void ReadCellModem();
    void WriteCellModem(double wake, double sleep);

    TFirmwarePage* FirmwarePage() const { return firmware_; }
    TCellModemPage* CellModemPage() const { return cellModem_; }
    TDiagnosticPage* DiagnosticPage() const { return diagnostic_; }
    TMemoryBlockPage* MemoryBlockPage() const { return memoryBlock_; }
    TStringCalibrationPanel* StringCalibrationPanel() const { return stringCal_; }
    TExceptionTestPage* ExceptionTestPage() const { return exceptionTest_; }
    TSiteUploadPage* SiteUploadPage() const { return siteUpload_; }
    // The upload page's "Upload", as a job.
    void UploadSiteFile(const QString& siteFile, const QString& folder);
    TWaitingForModemForm* WaitingForModem() const { return waitingForModem_; }
    QMenu* DataRecoveryMenu() const { return recovery_; }
    QSpinBox* SectorChoice() const { return sector_; }

private:
    using Work = std::function<bool(TLinkParts&, workflows::TWorkflowContext&)>;
    // One logger action: the progress window with `description`, the address and generation of the strip,
    // connected first unless `connect` is false, disconnected after. Nothing starts while another job runs.
    bool RunAction(const QString& name, const char* description, Work work, std::function<void(bool)> done = {},
                   bool connect = true);
    void SetBusy(bool busy);
    // The question before a complete memory transfer; false: not now.
    bool ConfirmMemoryTransfer();
    void BuildRecoveryMenu(QMenu* logger);
    QWidget* Page(const QString& key);
    void StartWizardReadings(bool on);
    void AssignSensor(int channel, const data::TQKSensor& sensor);
    void CaptureHeader(int which);
    void ReadMemoryBlock(int start, int stop);
    void SetReadFlashHeader(bool value);
    void RaiseTestException();

    TMainWindow& main_;
    QMenu* recovery_ = nullptr;
    QSpinBox* sector_ = nullptr;
    QAction* sectorAction_ = nullptr;
    std::vector<QAction*> actions_;  // disabled while a job runs
    TCellModemPage* cellModem_ = nullptr;
    TFirmwarePage* firmware_ = nullptr;
    TDiagnosticPage* diagnostic_ = nullptr;
    TMemoryBlockPage* memoryBlock_ = nullptr;
    TStringCalibrationPanel* stringCal_ = nullptr;
    TExceptionTestPage* exceptionTest_ = nullptr;
    TSiteUploadPage* siteUpload_ = nullptr;
    TWaitingForModemForm* waitingForModem_ = nullptr;
    QPointer<TSetValueWizardDialog> wizard_;
    std::shared_ptr<std::atomic<bool>> wizardStop_;
    QString pageBeforeCalibration_;
};

}  // namespace tarvik::gui
