#pragma once
// The main window: the page column, the connection strip (address and generation selectors, Connect,
// Disconnect, Download), the menus of the brand and the status bar. Logger actions are jobs on the link
// thread; the window only shows their progress and results.

#include "Brand.h"
#include "CommandLine.h"
#include "MainWindowDataPages.h"

#include "project/ProjectList.h"
#include "workflows/LoggerStatus.h"
#include "workflows/Programming.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QTimer;

namespace tarvik::gui {

class TADiagnosticsForm;
class TCurrentSensorFormat;
class TLoggerOnLine;
struct TLoggerActions;
class TAdminNotepadPage;
class TMonitorPage;
class TNotepadPage;
class TProgrammingPage;
class TDataPage;
class TDornickPage;
class THelpWindow;
class TDownloadProgressForm;
class TGuiOperator;
class TLinkThread;
struct TJobOutcome;
class TPhoneBookPage;
class TQKProgressForm;
class TRecentFilesMenu;
class TServicePages;
class TSLController;
class TStatusPage;
class TWindowAutomation;
class TWindowAutomationTarget;

class TMainWindow final : public QMainWindow, public project::TProjectView {
    Q_OBJECT
public:
    TMainWindow(TBrand brand, TGuiOperator& op, TLinkThread& link, QWidget* parent = nullptr);
    ~TMainWindow() override;

    // The windows the start-up sequence creates after this one.
    void SetProgressForm(TQKProgressForm* form);
    void SetDiagnosticsForm(TADiagnosticsForm* form);
    void SetDownloadProgressForm(TDownloadProgressForm* form);

    // Adds a page to the page column; `key` names it for SelectPage and the remembered last page.
    void AddPage(const QString& key, const QString& title, QWidget* page);
    void SelectPage(const QString& key);
    QString CurrentPage() const;
    QStringList PageKeys() const;

    // Opens a file as the command line, a drop and the single-instance channel do. Kinds are handled by the
    // page that registered them; ".ppf" packages unpack.
    using FileHandler = std::function<bool(const QString& file, const QString& prefix, bool clearChart)>;
    void RegisterFileHandler(const QStringList& suffixes, FileHandler handler);
    bool LoadHollindeFile(const QString& file, const QString& prefix = {}, bool clearChart = false);
    // Runs what the command line asks for (after the one-time initialisation).
    void RunCommandLine(const TCommandLine& commandLine);

    // Menus and strip parts by their own names (tests and brands).
    QMenu* Menu(const QString& title) const;
    QComboBox* AddressBar() const { return address_; }
    QComboBox* GenerationSelector() const { return generation_; }
    QPushButton* DownloadButton() const { return download_; }
    QPushButton* ConnectButton() const { return connect_; }
    QPushButton* DisconnectButton() const { return disconnect_; }
    // The retrieve-data panel: "Retrieve data from logger" and "Automatically load sensor format if available".
    QWidget* RetrievePanel() const { return retrievePanel_; }
    QPushButton* RetrieveButton() const { return retrieve_; }
    QCheckBox* AutoFormatCheckBox() const { return autoFormat_; }
    // The menu item of `menu` whose text is `text` (mnemonics count), or null.
    QAction* MenuAction(const QString& menu, const QString& text) const;
    QWidget* ConnectionStrip() const { return strip_; }
    QListWidget* PageColumn() const { return pages_; }
    QLabel* PortLabel() const { return portLabel_; }
    QLabel* ProjectLabel() const { return projectLabel_; }
    QLabel* ResultLabel() const { return resultLabel_; }
    TPhoneBookPage* PhoneBookPage() const { return phoneBook_; }
    TStatusPage* StatusPage() const { return statusPage_; }
    TDataPage* DataPage() const { return dataPage_; }
    TRecentFilesMenu* RecentFiles() const { return reopen_; }
    // The units, sensor and sensor format pages.
    const TDataDefinitionPages& DataDefinitionPages() const { return dataDefinition_; }
    // The current sensor format and its file, which every page shows and the link's jobs use.
    TCurrentSensorFormat& CurrentFormat() const { return *currentFormat_; }
    // The logger on the line: its address, port, generation and last header, which the status bar, the
    // sensor-power indicator and the monitor page follow.
    TLoggerOnLine& LoggerOnLine() const { return *loggerOnLine_; }
    QLabel* AuxPowerIndicator() const { return auxPowerLabel_; }
    TDornickPage* DornickPage() const { return dornickPage_; }
    THelpWindow* HelpWindow() const { return help_; }
    // Raw files, command files, sensor formats...: opened by the core automation on the link thread.
    TWindowAutomation* Automation() const { return automation_; }
    QStringList Trace() const { return trace_; }

    TBrand Brand() const { return brand_; }
    TGuiOperator& Operator() { return operator_; }
    TLinkThread& LinkThread() { return link_; }
    project::TProjectSession& Session() { return session_; }
    bool FinishedInit() const { return finishedInit_; }

    // The one-time initialisation runs on the first activation; the start-up sequence records its steps.
    std::function<void(const QString&)> Step;
    // Set before show: what the command line asks for.
    TCommandLine PendingCommandLine;
    QStringList AvailableComPortsList;

    // The image export of the command line runs unattended: no dialog, the window never shown, messages on
    // standard error; the program ends with this code (0 image written, 2 unusable arguments, 4 a file that
    // cannot be read or written).
    void StartUnattended();
    int ExitCode() const { return exitCode_; }

    // Actions of the window.
    void Download();
    // "Retrieve data from logger": the older raw-file download, as one job.
    void RetrieveDataFromLogger();
    // The "Connect" button; on failure the address bar gets `restoreOnFailure` back when given.
    void ConnectToAddress(const QString& restoreOnFailure = {});
    void HangUp();
    // "Read From Logger": the status read as one job.
    void ReadStatusFromLogger();
    // Opens a site file (status and chart) or a data file (chart) on the data page.
    bool OpenChartFile(const QString& file, const QString& prefix, bool clearChart);
    void ShowDiagnostics();
    void ChangeActiveProject(const QString& name, const QString& path);
    // The project's settings to the link thread (after activation and after the options dialog).
    void ApplyProjectToLink();
    void OpenProjectList();
    void NewProject();
    void UnpackProject();
    void PackActiveProject();
    // Asks for the package file, packs the project's folder as a job (the window keeps answering) and says
    // where the package went.
    void PackProject(const QString& name, const QString& path);
    void OpenProjectOptions();
    // The options dialog on one page: 0 the direct communication page, 1 the modem page (TOptionsPage).
    void OpenProjectOptionsOn(int page);
    bool ConnectionActive() const { return connectionActive_; }
    void ShowLoadProjectFiles(const QString& folder);
    void ShowAbout();
    void OpenHelp(bool gettingStarted);
    void OpenGettingStartedGuide();
    void AddressBarChanged(const QString& text);
    void RebuildAddressList();

    // Service shortcuts (Ctrl+Shift+letter) and the actions only they reach.
    struct TServiceShortcut {
        Qt::Key Key;
        // Empty: what the key shows is not built yet, and the key passes through.
        std::function<void()> Run;
    };
    const std::vector<TServiceShortcut>& ServiceShortcuts() const { return serviceShortcuts_; }
    // Ctrl+Shift+W: wakes the wireless modem on the direct port, as one job.
    void WakeWirelessModem();
    // Ctrl+Shift+M: the project's default sensor format as the current one.
    void LoadDefaultSensorFormat();
    // The service pages, menus and wizards.
    TServicePages* ServicePages() const { return servicePages_; }
    // "Invert and Set Value" (invert) or "Set Value" for channel 1..16.
    void ShowSetValueWizard(int channel, bool invert);

    // The sensors' power: continuous or switched (pulsed), as one job that asks first.
    void SetSensorPower(bool continuous);
    // The auxiliary-power timer runs while the sensors are powered continuously, as last read from a logger.
    void SetAuxPowerOn(bool on);
    bool AuxPowerTimerRunning() const;
    // The indicator as the logger on the line has it.
    void ShowAuxPowerIndicator(bool on);
    static const char* const LeaveSensorsPoweredQuestion;
    TSLController* StatusLights() const { return lights_; }

    // True while a job runs: what would start another job or change the project is disabled meanwhile.
    bool Busy() const { return busy_; }
    // The logger pages and their menu items (MainWindowLoggerPages.cpp).
    TProgrammingPage* ProgrammingPage() const { return programmingPage_; }
    TMonitorPage* MonitorPage() const { return monitorPage_; }
    TNotepadPage* NotepadPage() const { return notepadPage_; }
    TAdminNotepadPage* AdminNotepadPage() const { return adminNotepadPage_; }
    // What the pages and dialogs use to run logger jobs for the window's address.
    TLoggerActions LoggerActions();
    // The set-clock dialog; with choices it programs a delayed start.
    void OpenSetClockDialog(const std::optional<workflows::TProgrammingChoices>& programming = {});
    void OpenFillTimeDialog(const link::TDecodedLoggerHeader& configuration);
    void OpenAccumulatorPreset();
    void RestartLogger();
    void PresetStrobe();

    // project::TProjectView
    void SelectLoggerGeneration(int index) override;
    void LoadPhoneBook(const QString& file) override;
    QStringList AvailableComPorts() const override { return AvailableComPortsList; }
    void SelectComPort(const QString& port) override;
    // The project's default format, as the data programs use it: current for the window and its link.
    void LoadSensorFormat(const QString& file) override;
    void ShowProjectLabel(const QString& text) override;
    void SetCaption(const QString& text) override;

signals:
    void jobEnded(const QString& name, bool ok);
    // The active project's settings were applied (the pages that depend on the project follow).
    void projectApplied();
    // What the link's workflows read, for the pages that show them (monitoring, notepad).
    void readingsShown(const link::TLoggerHeader& first, const link::TLoggerHeader& second);
    void notepadShown(const QStringList& lines);
    // The command line's unattended work is done; the program ends with `exitCode`.
    void programEnded(int exitCode);

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    friend class TWindowAutomation;
    friend class TWindowAutomationTarget;
    friend class TServicePages;
    void BuildMenus();
    void BuildLoggerPages();
    void UpdateLoggerPagesBusy();
    // The Dornick page's sample rate, clock and play/pause buttons.
    void ConnectDornickPage();
    void BuildServiceShortcuts();
    void BuildStrip();
    void ApplyBrand();
    void OneTimeInitialisation();
    void SetBusy(bool busy);
    // Disabled while a job runs.
    void WhileIdle(QObject* control);
    // True when there is an active project; otherwise says so and offers to make one (then true when made).
    bool HaveProject(const QString& why);
    void BuildDataMenus();
    void BuildRetrievePanel();
    void ConnectLinkViews();
    void Unattended(const QString& message, int exitCode);
    void ShowProgress(bool visible);
    void ModemFlash();
    void DisableAllTimers();
    void SetLastResult(const QString& text);
    // After an operator's action failed: one error naming why and what was kept, unless the action was
    // cancelled or a message has already said why (errorsBefore: the operator's count when it started).
    // The status bar gets the same text.
    void ReportActionFailure(const QString& action, int errorsBefore, const TJobOutcome& outcome, bool writesFiles);
    // Hangs up the operator's connection; the status bar then says `result`.
    void HangUpFor(const QString& result);
    void ShowLoggerStatus(const workflows::TLoggerStatus& status, bool fromSavedFile, const QString& savedFile = {});
    // A site file opened: every page it holds a part for shows that part, and the page it names is selected.
    void ShowSiteFilePages(const QString& file);
    void ExportChartImage(const TCommandLine& commandLine);

    TBrand brand_;
    TGuiOperator& operator_;
    TLinkThread& link_;
    project::TProjectSession session_;
    bool finishedInit_ = false;
    bool busy_ = false;
    bool unattended_ = false;
    int exitCode_ = 0;
    // "Review your project options now?" was answered Yes: the page it named (TOptionsPage), opened when the
    // job has ended; -1: none asked for.
    int optionsRequested_ = -1;
    // Connected, "Call Logger" is off and "Hang Up" on; the options' modem page cannot change the call.
    QAction* callLoggerAction_ = nullptr;
    QAction* hangUpAction_ = nullptr;
    void ApplyConnectionEnabling();
    std::vector<QPointer<QObject>> whileIdle_;
    std::array<uint8_t, 10> lastClock_{};
    bool closing_ = false;
    bool connectionActive_ = false;
    bool flashOn_ = false;
    QString siteCalled_;
    QStringList trace_;

    TQKProgressForm* progress_ = nullptr;
    TADiagnosticsForm* diagnostics_ = nullptr;
    TDownloadProgressForm* downloadProgress_ = nullptr;

    std::map<QString, QMenu*> menus_;
    QAction* optionsAction_ = nullptr;
    QWidget* strip_ = nullptr;
    QComboBox* address_ = nullptr;
    QComboBox* generation_ = nullptr;
    QPushButton* connect_ = nullptr;
    QPushButton* disconnect_ = nullptr;
    QPushButton* download_ = nullptr;
    QWidget* retrievePanel_ = nullptr;
    QPushButton* retrieve_ = nullptr;
    QCheckBox* autoFormat_ = nullptr;
    QLabel* activeLabel_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QListWidget* pages_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QStringList pageKeys_;
    QString lastPage_;  // remembered from the last run
    TPhoneBookPage* phoneBook_ = nullptr;
    TStatusPage* statusPage_ = nullptr;
    TDataPage* dataPage_ = nullptr;
    TDornickPage* dornickPage_ = nullptr;
    THelpWindow* help_ = nullptr;
    TWindowAutomation* automation_ = nullptr;
    TRecentFilesMenu* reopen_ = nullptr;
    QLabel* portLabel_ = nullptr;
    QLabel* projectLabel_ = nullptr;
    QLabel* loggerLabel_ = nullptr;
    QLabel* resultLabel_ = nullptr;
    QTimer* modemFlashTimer_ = nullptr;
    QTimer* keepAliveTimer_ = nullptr;
    TSLController* lights_ = nullptr;
    QTimer* auxPowerTimer_ = nullptr;
    QLabel* auxPowerLabel_ = nullptr;
    std::vector<TServiceShortcut> serviceShortcuts_;
    TProgrammingPage* programmingPage_ = nullptr;
    TMonitorPage* monitorPage_ = nullptr;
    TNotepadPage* notepadPage_ = nullptr;
    TAdminNotepadPage* adminNotepadPage_ = nullptr;
    // The status header of the logger last read, for the fill-time calculator's memory size.
    std::optional<link::TDecodedLoggerHeader> lastStatusHeader_;
    TServicePages* servicePages_ = nullptr;
    std::map<QString, FileHandler> fileHandlers_;
    TCurrentSensorFormat* currentFormat_ = nullptr;
    TLoggerOnLine* loggerOnLine_ = nullptr;
    // The address of the connection the operator opened, while it is open.
    QString connectedAddress_;
    // The format file the project being applied makes current (none: the current format stays).
    QString projectFormatFile_;
    TDataDefinitionPages dataDefinition_;
};

}  // namespace tarvik::gui
