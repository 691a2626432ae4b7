#pragma once
// Unattended operation: opening any supported file by its kind, command files and the command queue run one
// command per tick, the scan of a site for the scanner system, and the handler of shell macros. The GUI and
// the command line drive the same object through a TAutomationTarget.

#include "automation/AutomationTarget.h"
#include "automation/CommandLine.h"
#include "automation/RecentFiles.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

namespace tarvik::charts {
class TChartRenderer;
}

namespace tarvik::automation {

inline constexpr int kCommandProcessingIntervalMs = 3000;

class TAutomation {
public:
    explicit TAutomation(TAutomationTarget& target);

    // The queue of command lines, oldest first, and the command being executed.
    QStringList CommandStringList;
    bool ProcessingCommand = false;
    // The 3-second timer: the front end ticks CommandProcessingTimerTimer while this is set.
    bool CommandProcessingTimerEnabled = false;
    // The hidden trace; every line begins with the time.
    QStringList Trace;
    // Each "DOWNLOAD" appends ":DL" + time + " ".
    // The "Download Request" label: each DOWNLOAD command appends ":DL" and the time to its caption.
    QString DownloadRequestLabel = "Download Request";
    TRecentFiles RecentFiles;
    QString ScannerClientScript;
    // Draws the chart image of a scan; none: the image is reported as not written.
    charts::TChartRenderer* ChartRenderer = nullptr;
    QString ApplicationTitle = "Tarvik";
    std::function<QDateTime()> Now;
    // False when nobody can name a file: the name a dialog would propose is taken.
    bool AskForFileNames = true;
    // Lines a front end shows as they happen: a command that failed, a script that was started.
    std::function<void(const QString&)> OnReport;

    // Opens a file by its extension; false when it does not exist or opening it failed.
    bool LoadHollindeFile(const QString& FileToLoad, const QString& ChannelPrefix);
    // An item of the "Reopen" menu, by its caption.
    bool OpenRecentFile(const QString& caption);
    // The main window's handler of shell macros.
    void ExecuteMacros(const QStringList& macros);

    enum class TTick { Stopped, Busy, Ran };
    // One tick of the command timer: at most one command. Stopped: the queue was empty and the timer is off
    // (in unattended mode the program ends then).
    TTick CommandProcessingTimerTimer();
    // Executes one command line; false when it failed (reported) or matched no command.
    bool ExecuteCommand(const QString& line);
    // The lasting effects of a line that ran before (its project, address, generation and speed, scanner
    // mode after a scan), without talking to a logger, writing a file or reporting: how a job that runs a
    // later line on its own link starts from where the lines before it left.
    void ReplaySetup(const QString& line);
    bool ScanSite(const TScanSiteArgs& args);

    void SetRunningAsScanner(bool Value);
    bool RunningAsScanner() const;

    int CommandsRun = 0;
    // Lines taken from the queue since a command file was loaded onto an empty one: a line's number.
    int LinesTaken = 0;
    // Commands that failed, and of them the lines that could not run at all (unknown, incomplete, bad values).
    int CommandsFailed = 0;
    int CommandsRejected = 0;
    // Files not opened because a question was answered no or a file choice cancelled.
    int OpensDeclined = 0;

private:
    QString T() const;
    void AddTrace(const QString& text);
    void TraceQueue(const QString& prefix);
    void CommandFailed(const QString& line, const QString& why);
    bool LoadCommandFile(const QString& file);
    bool OpenDataFile(const QString& file, const QString& graphType, const QString& prefix);
    bool OpenRawFile(const QString& file, const QString& prefix);
    bool OpenFormatFile(const QString& file);
    bool OpenSiteFile(const QString& file, const QString& prefix);
    bool OpenPackage(const QString& file);
    bool CheckAddress(const QString& address, QString* why);
    bool NeedProject(QString* why);
    bool Project(const QString& line, QString* why);
    bool Set(const QString& line, QString* why);
    bool Gen(const QString& line, QString* why);
    bool Download(const QString& line, QString* why);
    bool RunScanSite(const QString& line, QString* why);
    // The update-website script with project, scanner and the argument; a missing or not executable
    // program is logged and the scan goes on.
    void RunWebsiteScript(const QString& arg);
    bool StartScript(const QString& program, const QStringList& args);
    bool WriteScanFile(const QString& file, const QByteArray& data);
    void ExportScanImage(const TScanSiteArgs& a);
    bool ScanSiteOnce(const TScanSiteArgs& a);
    // How the scan ended, into the site history, and the alerts it changed, to their recipients.
    void AfterScan(const TScanSiteArgs& a);

    TAutomationTarget& target_;
    // An error report asked the program to end; in a queue it ends only the command.
    bool errorReported_ = false;
    // The command got as far as talking to a logger or a project (its failures were reported on the way).
    bool commandRan_ = false;
    TScanSiteArgs scan_;
    const char* scanEnd_ = "";
};

}  // namespace tarvik::automation
