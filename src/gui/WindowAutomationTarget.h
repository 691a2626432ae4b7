#pragma once
// The automation in the window. The core's TAutomation and its target live on the link thread: opening a
// file and every tick of the command queue are jobs there, so the window keeps answering and the progress
// window's Cancel reaches a running command. What the automation shows is handed to the window's thread.

#include "automation/Automation.h"
#include "project/ProjectList.h"
#include "reporting/UnattendedOperator.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class QTimer;

namespace tarvik::gui {

class TMainWindow;
class TLinkThread;
struct TLinkParts;
class TWindowAutomation;

// The window's project and connection strip as they were when a job was queued.
struct TWindowSnapshot {
    QString ActiveProject;
    QString ActiveProjectPath;
    QString ProjectNameStr;
    QString ApplicationTitle;
    project::TBrand Brand = project::TBrand::Tarvik;
    QString Address;
    int Generation = 0;
};

// The automation's target on the link thread: every call comes there, inside a job.
class TWindowAutomationTarget final : public automation::TAutomationTarget {
public:
    using Post = std::function<void(std::function<void(TWindowAutomation&)>)>;
    TWindowAutomationTarget(TLinkParts& parts, Post post);

    // At the start of a job: the window's project and address; at its end the command's edits go to the link.
    void BeginJob(const TWindowSnapshot& s);
    void EndJob();

    workflows::TWorkflowContext& Workflow() override { return *context_; }
    reporting::TReporter& Reporter() override;
    project::TProjectSession& Projects() override { return session_; }
    bool ChangeActiveProject(const QString& name, const QString& path) override;
    void SetAddress(const QString& text) override;
    void SelectGeneration(int index) override;
    void LoadModemConfig(const QString& modemName) override;
    bool ConnectIfNeeded() override;
    TConnectFailure LastConnectFailure() const override;
    void DisconnectIfNeeded() override;
    void HangUp() override;
    void ShowProgress(const QString& description) override;
    void HideProgress() override;

    void SetCaption(const QString& text) override;
    void MoveWindow(int top, int left) override;
    void ShowDataFile(const QString& graphType, const QString& file, const QString& prefix) override;
    void ShowSiteDownload(const QString& prefix) override;
    void ShowSensorFile(const QString& file) override { Opened(file); }
    void ShowFormatFile(const QString& file) override { Opened(file); }
    void ShowDatFile(const QString& file) override { Opened(file); }
    bool ShowUnpackDialog(const QString& file, const QString& name, const QString& folder) override;
    bool ShowsSiteFiles() const override { return true; }
    void SetDownloadRequestLabel(const QString& text) override;

private:
    void Opened(const QString& file);
    void Report(const QString& text);
    // The active project's settings, units and serial defaults on the link, as the window's activation does.
    void ProjectToLink();

    TLinkParts& p_;
    Post post_;
    // The person's operator, or the safe answers in unattended mode.
    reporting::TUnattendedOperator operator_;
    project::TProjectSession session_;
    std::unique_ptr<workflows::TWorkflowContext> context_;
    QString siteCalled_;
};

// The window's side: queues the jobs, runs the command timer and shows what the automation asks for.
class TWindowAutomation final : public QObject {
    Q_OBJECT
public:
    TWindowAutomation(TMainWindow& window, TLinkThread& link);
    ~TWindowAutomation() override;

    // The kinds of file the window opens through the automation (suffix in lower case).
    static bool Handles(const QString& suffix);
    // Opens the file as one job on the link thread; a command file starts the command timer.
    void Open(const QString& file, const QString& prefix);
    // The command timer's period (the queue runs one command per tick).
    void SetTickInterval(int ms);
    // True from the opening of a file until its commands, if any, have run.
    bool QueueRunning() const;
    // Unattended (scanner) mode, as of the last job: no questions, reports to the scanner log.
    bool RunningAsScanner() const { return scanner_; }
    int CommandsRun() const { return commandsRun_; }
    int CommandsFailed() const { return commandsFailed_; }
    // What the automation reported (failed command lines, started scripts), oldest first.
    QStringList Reports() const { return reports_; }
    // True while a command file's lines run several at once (the project's "Command file lines at once"):
    // the window is busy meanwhile.
    bool LinesRunning() const { return linesRunning_; }
    // The progress window's Cancel while lines run: as Ctrl-C on the command line, the running lines'
    // exchanges are cancelled and no further line starts.
    void CancelLines();

signals:
    void reported(const QString& text);
    // The command queue ran empty and its timer stopped.
    void queueFinished();

private:
    friend class TWindowAutomationTarget;
    struct TLinkSide;
    struct TJobResult;
    TWindowSnapshot Snapshot() const;
    void Tick();
    void JobEnded(const TJobResult& r);
    void Report(const QString& text);
    void ShowLinesProgress(const TJobResult& r);

    TMainWindow& window_;
    TLinkThread& link_;
    std::shared_ptr<TLinkSide> side_;
    QTimer* timer_ = nullptr;
    bool tickQueued_ = false;
    int opensPending_ = 0;
    bool scanner_ = false;
    int commandsRun_ = 0;
    int commandsFailed_ = 0;
    QStringList reports_;
    bool linesRunning_ = false;
    bool cancelQueued_ = false;
    // The command timer's period when no lines run at once.
    int tickMs_ = automation::kCommandProcessingIntervalMs;
};

}  // namespace tarvik::gui
