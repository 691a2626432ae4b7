#pragma once
// The link thread: owns the logger link, its ports and the connection set-up, and runs one job at a time in
// the order they were asked for. The window talks to it only by queuing jobs and by Cancel (an atomic
// request the link's waits check); what the link reports comes back as queued signals.

#include "data/SensorFormat.h"
#include "data/Units.h"
#include "OffscreenChartRenderer.h"
#include "link/CommunicationProgress.h"
#include "link/Connection.h"
#include "link/LoggerHWInterface.h"
#include "platform/Sound.h"
#include "project/ModemConfig.h"
#include "project/ProjectConnection.h"
#include "project/ProjectList.h"
#include "project/ProjectSettings.h"
#include "reporting/Reporter.h"
#include "workflows/Monitoring.h"
#include "workflows/WorkflowContext.h"

#include <QObject>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

namespace tarvik::gui {

// The logger clock as read (10 bytes).
using TClockBytes = std::array<uint8_t, 10>;
using TEncodedHeader = link::TLoggerHeader;
using TDecodedHeader = link::TDecodedLoggerHeader;

class TGuiOperator;
class TLinkThread;
struct TLinkParts;

// Workflow views: every call comes on the link thread and is handed to the window as a signal.
class TLinkViews final : public workflows::TWorkflowViews {
public:
    explicit TLinkViews(TLinkThread& owner) : owner_(owner) {}
    void ShowSiteName(const QString& name) override;
    void FileWritten(const QString& path) override;
    void Logged(const QString& text) override;
    void ShowChart(const QByteArray& prn) override;
    void ShowStatus(const link::TDecodedLoggerHeader& header) override;
    void ShowClock(const std::array<uint8_t, 10>& clock) override;
    void ShowReadings(const link::TLoggerHeader& first, const link::TLoggerHeader& second) override;
    void ShowNotepadText(const QStringList& lines) override;
    // The parts this view belongs to: readings are converted through their current format.
    TLinkParts* Parts = nullptr;

private:
    TLinkThread& owner_;
};

// The connection's visible side, handed to the window as signals.
class TLinkConnectionView final : public link::TConnectionView {
public:
    explicit TLinkConnectionView(TLinkThread& owner) : owner_(owner) {}
    void SetAddressBarEnabled(bool enabled) override;
    void SetGenerationSelector(int index) override;
    void SetSiteCalled(const QString& text) override;
    void SetConnectionActive(bool active) override;
    void SetStatus(const QString& text) override;
    void ShowWaitingForModem(bool shown) override;
    bool ProgressVisible() const override { return progressVisible_; }
    void SetProgressVisible(bool visible) override;

private:
    TLinkThread& owner_;
    bool progressVisible_ = false;
};

// How a job of an operator's action ended, for the window's one report of a failure: why, and which files
// it kept.
struct TJobOutcome {
    bool Cancelled = false;
    // The connection's failure was put to the person already (the port search's question).
    bool Said = false;
    QString Failure;
    QStringList Kept;
};

// Everything that lives on the link thread. Only the link thread touches it, except through the atomics of
// the link (cancel) and the thread-safe diagnostics log.
struct TLinkParts {
    explicit TLinkParts(TLinkThread& owner, reporting::TOperator& op);

    link::TLoggerHWInterface Link;
    link::TCommunicationProgress Progress;
    project::THollindeProject Project;
    project::TBrand Brand = project::TBrand::Tarvik;
    project::TModemService Modems;
    project::TProjectConnectionSettings Settings{Project, &Modems};
    TLinkConnectionView View;
    link::TConnectionOwner Owner{Link, Settings, &View};
    reporting::TOperator& Operator;
    reporting::TReporter Reporter{Operator};
    // The window's player (it hands the sound to the window's thread).
    platform::TSoundPlayer& Sound;
    workflows::TWorkflowState State;
    TLinkViews Views;
    data::TUnits Units;
    // The current sensor format as the workflows use it (its file is State.SensorFormatFile); the window's
    // current format is kept the same in both directions.
    data::TQKSensorFormat Format;
    // The chart files of a download (the PDF), drawn on the window's thread.
    plot::TOffscreenChartRenderer Charts;

    // The diagnostics window's "Log diagnostic info"; kept over the connection set-up, which applies the
    // project's own switch.
    bool LogDiagnostics = false;
    bool UnitsMissingReported = false;
    // The running job has already told the person why its connection failed.
    bool FailureSaid = false;
    // Why the running job failed and what it kept (reset with each job).
    TJobOutcome Outcome;
    // The workflow's last failure and kept files into Outcome; the operator's cancel wins over both.
    void NoteOutcome(const workflows::TWorkflowContext& ctx);
    // The address of the last window action: another one is another logger.
    QString LastAddress;
    // The retry question after a failed exchange.
    bool ShouldRetry(const QString& message);
    // ConnectIfNeeded with the diagnostics switch applied after it.
    bool Connect();
    // The start of a window action: its progress caption (none leaves the workflow's own), cancellable, on the
    // address and generation the window showed when it was asked for.
    void BeginAction(const char* description, const QString& address, int generation);

    // A context for one workflow run.
    workflows::TWorkflowContext Context();
};

class TLinkThread final : public QObject {
    Q_OBJECT
public:
    using Job = std::function<bool(TLinkParts&)>;

    explicit TLinkThread(reporting::TOperator& op, QObject* parent = nullptr);
    ~TLinkThread() override;

    // Starts the thread and creates the link on it.
    void Start();
    // Queues a job; `done` runs on the window's thread with the job's result. Jobs run one at a time.
    void Run(const QString& name, Job job, std::function<void(bool)> done = {});
    // True while a job runs or waits.
    bool Busy() const { return pending_.load() > 0; }
    // True while the running job has a cancel request (thread-safe).
    bool CancelRequested() const {
        auto* p = live_.load();
        return p && p->Link.CommunicationCancelled();
    }
    // The operator's Cancel: reaches the running exchange at its next wait check.
    void Cancel();
    // Cancels, lets the queued jobs end and frees the link on its own thread. Safe to call twice.
    void Stop();
    // Runs on the window's thread when Stop begins (wakes a job that waits for the person).
    std::function<void()> BeforeStop;
    // The project's sounds, for the link's jobs and the window alike (any thread).
    platform::TSoundPlayer& Sound() { return *sound_; }
    // The link's diagnostics (thread-safe); null before Start.
    link::TDiagnosticsLog* Diagnostics();
    // Bytes the link's port sent and received so far (window thread; zeros before Start and after Stop).
    std::pair<quint64, quint64> TrafficCounts() const;

signals:
    void jobStarted(const QString& name);
    void jobFinished(const QString& name, bool ok);
    void progressChanged(const QString& caption, int position, bool cancellable);
    void progressVisible(bool visible);
    void memDownloadStarted(int size);
    void memDownloadProgress(int size, int bytes);
    void memDownloadStopped();
    void addressBarEnabled(bool enabled);
    // The retry question's port search chose another port.
    void addressBarText(const QString& text);
    void generationSelected(int index);
    void siteCalled(const QString& text);
    void connectionActive(bool active);
    void statusText(const QString& text);
    // "Waiting for modem" while a modem hangs up.
    void waitingForModem(bool shown);
    void siteNameShown(const QString& name);
    void fileWritten(const QString& path);
    void logged(const QString& text);
    void chartShown(const QByteArray& prn);
    // What the status, notepad and data pages show, as the workflows refresh it.
    void statusShown(const tarvik::gui::TDecodedHeader& header);
    void clockShown(const tarvik::gui::TClockBytes& clock);
    void readingsShown(const tarvik::gui::TEncodedHeader& first, const tarvik::gui::TEncodedHeader& second);
    // The same readings in engineering units through the current format, as the monitor page shows them.
    void monitorReadingsShown(const tarvik::workflows::TMonitorReadings& readings);
    void notepadShown(const QStringList& lines);
    // A job changed the current sensor format or its file (a download, the notepad's sensors, a wizard...).
    void sensorFormatChanged(const tarvik::data::TQKSensorFormat& format, const QString& fileName);
    // A question's "review your project options" answered Yes (the page of TOptionsPage).
    void projectOptionsRequested(int page);
    // The keep-alive of a socket connection: whether it runs and its period (after every job).
    void keepAliveChanged(bool running, int intervalMs);

private:
    friend class TLinkViews;
    friend class TLinkConnectionView;
    reporting::TOperator& operator_;
    std::unique_ptr<platform::TSoundPlayer> sound_; // lives on the window's thread
    QThread thread_;
    QObject* worker_ = nullptr;  // lives on thread_
    std::unique_ptr<TLinkParts> parts_;
    std::atomic<TLinkParts*> live_{nullptr};
    std::atomic<int> pending_{0};
    bool stopped_ = false;
};

}  // namespace tarvik::gui
