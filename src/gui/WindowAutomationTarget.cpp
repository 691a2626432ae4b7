/*
 * Splits the window's automation across two threads. TWindowAutomation lives on the window thread
 * and runs the command timer. It queues each file open and each command tick as a job on
 * TLinkThread. Each job runs through TLinkSide, which builds a TWindowAutomationTarget and a
 * TAutomation on the first job and keeps them for later jobs through a shared pointer. The target
 * answers the automation's calls on the link thread: it changes the link's parts directly and
 * posts window changes back as queued calls, which are dropped if the window side is gone. When
 * the project asks for more than one job at once, command lines run through a TConcurrentQueue
 * instead, each in its own TWindowJobSession, and each job's outcome comes back in a TJobResult
 * that drives the timer.
 */
#include "WindowAutomationTarget.h"

#include "DataPage.h"
#include "LinkThread.h"
#include "MainWindow.h"
#include "ProgressForm.h"
#include "ProjectDialogs.h"

#include "OffscreenChartRenderer.h"

#include "automation/ConcurrentQueue.h"
#include "automation/HeadlessTarget.h"
#include "link/Address.h"
#include "platform/Paths.h"
#include "project/ModemConfig.h"
#include "workflows/LoggerOperations.h"
#include "workflows/Processing.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>

namespace tarvik::gui {

namespace {

// A line of a command file running beside others (the project's [Automation] Jobs): its own link and copy of
// the project on a thread of its own. Nobody answers its questions (the safe answers); what it writes and
// reports goes to the window.
class TWindowJobSession final : public automation::TJobSession {
public:
    using Report = std::function<void(const QString&)>;
    // Members are built in declaration order, so operator_ and views_ exist before target_ takes
    // them, and target_ exists before automation_. The snapshot replays the window's project,
    // generation and address onto the new headless target, and the chart renderer is the one
    // shared by TLinkSide.
    TWindowJobSession(const TWindowSnapshot& s, charts::TChartRenderer& renderer, Report report)
        : views_(report), target_(operator_, views_), automation_(target_) {
        // An empty project name leaves the headless target without a reopened project.
        if (!s.ActiveProject.isEmpty()) target_.ReopenProject(s.ActiveProject, s.ActiveProjectPath);
        target_.SelectGeneration(s.Generation);
        if (!s.Address.isEmpty()) target_.SetAddress(s.Address);
        automation_.ChartRenderer = &renderer;
        target_.Workflow().ChartRenderer = &renderer;
        automation_.AskForFileNames = false;
        automation_.ApplicationTitle = s.ApplicationTitle;
        automation_.OnReport = report;
    }
    automation::TAutomation& Automation() override { return automation_; }
    link::TLoggerHWInterface& Link() override { return target_.Link(); }

private:
    // Turns the workflow's file-written and log messages into calls to the report callback, with
    // logged text trimmed of surrounding whitespace.
    struct Views final : workflows::TWorkflowViews {
        explicit Views(Report r) : report(std::move(r)) {}
        Report report;
        void FileWritten(const QString& path) override { report(QObject::tr("Wrote %1").arg(path)); }
        void Logged(const QString& text) override { report(text.trimmed()); }
    };
    reporting::TScriptedOperator operator_;
    Views views_;
    automation::THeadlessTarget target_;
    automation::TAutomation automation_;
};

}  // namespace

// Shared by the job and its completion handler through one shared pointer: it is filled on the
// link thread and read on the window thread only after the job ends.
struct TWindowAutomation::TJobResult {
    bool TimerOn = false;
    bool Scanner = false;
    bool Stopped = false;
    int Run = 0;
    int Failed = 0;
    // Lines running at once: how many ended, run and wait, and whether Cancel stopped them.
    bool Concurrent = false;
    int LinesEnded = 0;
    int LinesFailed = 0;
    int LinesRunning = 0;
    int LinesWaiting = 0;
    bool LinesCancelled = false;

    // Run and Failed are the automation's own totals, so JobEnded stores them as they are rather
    // than adding them up.
    void Take(automation::TAutomation& a) {
        TimerOn = a.CommandProcessingTimerEnabled;
        Scanner = a.RunningAsScanner();
        Run = a.CommandsRun;
        Failed = a.CommandsFailed;
    }
};

// Lives on the link thread once created; the window holds it only to hand it to the next job.
struct TWindowAutomation::TLinkSide {
    // A guarded pointer, checked before posting and again when the posted call runs, so a call
    // posted just before TWindowAutomation is destroyed does nothing.
    QPointer<TWindowAutomation> Owner;
    // The scan's chart image and the download's chart pages, drawn on the window's thread.
    plot::TOffscreenChartRenderer Renderer;
    // Built on the first Begin and kept for every later job. Automation refers to the target, and
    // because it is declared after Target it is destroyed first.
    std::unique_ptr<TWindowAutomationTarget> Target;
    std::unique_ptr<automation::TAutomation> Automation;
    // The lines of a command file that run at once, while its queue is not empty.
    std::unique_ptr<automation::TConcurrentQueue> Queue;
    // The lines of the running queue that ended, and of them those that failed (link thread).
    int LinesEnded = 0;
    int LinesFailed = 0;
    // Kept from the first Begin so the queue's factory and callbacks, which are built later, post
    // the same way.
    TWindowAutomationTarget::Post ToWindow;

    // The queue holds the automation and a factory that reaches back into this object, so it is
    // ended before any other member.
    ~TLinkSide() { Queue.reset(); }

    // Runs at the start of every job. Only the first call builds the target and automation; each
    // later call refreshes the title and hands the snapshot to the target.
    void Begin(TLinkParts& p, const TWindowSnapshot& s) {
        if (!Automation) {
            // Views go to the window's thread; a window gone by then drops them.
            auto post = [owner = Owner](std::function<void(TWindowAutomation&)> call) {
                if (!owner) return;
                QMetaObject::invokeMethod(
                    owner.data(),
                    [owner, call = std::move(call)] {
                        if (owner) call(*owner);
                    },
                    Qt::QueuedConnection);
            };
            ToWindow = post;
            Target = std::make_unique<TWindowAutomationTarget>(p, post);
            Automation = std::make_unique<automation::TAutomation>(*Target);
            Automation->ChartRenderer = &Renderer;
            Target->Workflow().ChartRenderer = &Renderer;
            // Reports reach TWindowAutomation::Report on the window thread.
            Automation->OnReport = [post](const QString& text) {
                post([text](TWindowAutomation& w) { w.Report(text); });
            };
        }
        // Refreshed on every job, unlike the rest, so a title changed in the window's session is
        // picked up.
        Automation->ApplicationTitle = s.ApplicationTitle;
        Target->BeginJob(s);
    }

    // One tick with the project's jobs: lines start as jobs free up. False when the queue ran empty.
    bool TickConcurrently(TLinkParts& p, TWindowSnapshot s, int jobs, TJobResult& result) {
        // The first tick of a command file builds the queue; later ticks only pump it, so the
        // snapshot s matters only on that first tick.
        if (!Queue) {
            LinesEnded = LinesFailed = 0;
            // Where the lines before left the project and the connection strip, which may be ahead of the window.
            s.ActiveProject = Target->Projects().ActiveProject;
            s.ActiveProjectPath = Target->Projects().ActiveProjectPath;
            s.Address = p.Owner.AddressBarText();
            s.Generation = p.Owner.GenerationSelectorIndex();
            // The factory captures the snapshot by value, so every line's new session starts from
            // the same project and address however the other lines change theirs. jobs is how many
            // lines may run at once.
            Queue = std::make_unique<automation::TConcurrentQueue>(
                *Automation, jobs,
                [this, s]() -> std::unique_ptr<automation::TJobSession> {
                    auto report = [post = ToWindow](const QString& text) {
                        post([text](TWindowAutomation& w) { w.Report(text); });
                    };
                    return std::make_unique<TWindowJobSession>(s, Renderer, report);
                },
                s.Address);
            Queue->OnJobStarted = [post = ToWindow](const automation::TJobLine& job) {
                post([job](TWindowAutomation& w) {
                    w.window_.SetLastResult(QObject::tr("Line %1 started: %2").arg(job.Number).arg(job.Line));
                });
            };
            // Counted on each end and copied into the result at every tick. Capturing this is
            // sound here because the queue that holds the callback is destroyed before the rest of
            // TLinkSide.
            Queue->OnJobEnded = [this, post = ToWindow](const automation::TJobLine& job, bool ok) {
                ++LinesEnded;
                if (!ok) ++LinesFailed;
                // Only a failed line posts a report; a line that succeeds shows up only in
                // LinesEnded.
                post([job, ok](TWindowAutomation& w) {
                    if (!ok) w.Report(QObject::tr("Line %1 failed: %2").arg(job.Number).arg(job.Line));
                });
            };
        }
        // The counts are read after Pump, so the window sees the state this tick left.
        Queue->Pump();
        result.Concurrent = true;
        result.LinesEnded = LinesEnded;
        result.LinesFailed = LinesFailed;
        result.LinesRunning = Queue->RunningJobs();
        result.LinesWaiting = Queue->WaitingJobs();
        result.LinesCancelled = Queue->Cancelled();
        // The caller turns true into TimerOn, which keeps the timer ticking, and false into
        // Stopped.
        if (!Queue->Idle()) return true;
        // The next command file starts from the project's setting again.
        Queue.reset();
        Automation->CommandProcessingTimerEnabled = false;
        return false;
    }
};

// ---------------------------------------------------------------------------------------------------------
// The target, on the link thread

TWindowAutomationTarget::TWindowAutomationTarget(TLinkParts& parts, Post post)
    : p_(parts),
      post_(std::move(post)),
      operator_(
          parts.Operator, [this] { return p_.Reporter.Scanner.RunningAsScanner; },
          [this](const QString& text) { p_.Reporter.LogError(text, session_.ActiveProject, siteCalled_); }) {
    // Load fills why when something went wrong; the constructor warns the operator and goes on
    // with whatever Load returned.
    QString why;
    p_.Reporter.Settings = reporting::TScannerSettings::Load(&why);
    // Without its settings the scanner log would go to the default folder and no mail would be sent.
    if (!why.isEmpty()) p_.Operator.ShowMessage(reporting::TMessageKind::Warning, why);
    // The reporter asks for the site when it needs it, so it uses whatever BeginJob or SetAddress
    // last set.
    p_.Reporter.SiteCalled = [this] { return siteCalled_; };
    session_.Modems = &p_.Modems;
    session_.Sound = &p_.Sound;
    session_.DisplayError = [this](const QString& text) { p_.Reporter.DisplayError(text); };
    context_ = std::make_unique<workflows::TWorkflowContext>(workflows::TWorkflowContext{
        p_.Link, operator_, p_.Reporter, session_.CurrentProject, p_.State, p_.Views, &p_.Units, p_.Format});
    context_->ShouldRetry = [this](const QString& message) { return p_.ShouldRetry(message); };
    context_->Locale = QLocale::system();
    // When Begin builds the automation, TLinkSide's offscreen renderer replaces this renderer.
    context_->ChartRenderer = &p_.Charts;
}

reporting::TReporter& TWindowAutomationTarget::Reporter() {
    return p_.Reporter;
}

// Copies the snapshot into the session and pushes the address and generation onto the link.
// CurrentProject is taken from the link's project, so edits that an earlier EndJob or
// ProjectToLink left there carry over to this job.
void TWindowAutomationTarget::BeginJob(const TWindowSnapshot& s) {
    session_.ActiveProject = s.ActiveProject;
    session_.ActiveProjectPath = s.ActiveProjectPath;
    session_.ProjectNameStr = s.ProjectNameStr;
    session_.ApplicationTitle = s.ApplicationTitle;
    session_.Brand = s.Brand;
    session_.CurrentProject = p_.Project;
    context_->Brand = s.Brand;
    p_.Owner.SetGenerationSelectorIndex(s.Generation);
    p_.Owner.SetAddressBarText(s.Address);
    QString site, bare;
    // Only the trimmed site part of the address is kept; the bare part is discarded.
    link::SplitAddressBarText(s.Address, &site, &bare);
    siteCalled_ = site.trimmed();
}

// The next BeginJob reads the link's project back, so the command's project edits survive from one
// tick to the next.
void TWindowAutomationTarget::EndJob() {
    p_.Project = session_.CurrentProject;
}

// In scanner mode the text goes to the scanner log with the project and site; otherwise it goes to
// the operator as an error message.
void TWindowAutomationTarget::Report(const QString& text) {
    if (p_.Reporter.Scanner.RunningAsScanner)
        p_.Reporter.LogError(text, session_.ActiveProject, siteCalled_);
    else
        p_.Operator.ShowMessage(reporting::TMessageKind::Error, text);
}

void TWindowAutomationTarget::ProjectToLink() {
    auto& project = session_.CurrentProject;
    // A project without a name takes the active project's name before it is copied to the link.
    if (project.Name.isEmpty()) project.Name = session_.ActiveProject;
    p_.Project = project;
    p_.Owner.RestoreDirectSettings();
    // Units are cleared first, so when the data folder has no Units.xml the link is left with
    // empty units, not the previous project's units.
    p_.Units = data::TUnits();
    if (QFileInfo::exists(platform::DataDir() + "/Units.xml"))
        workflows::LoadProjectUnits(p_.Units, &p_.Project, [this](data::MessageKind kind, const QString& text) {
            if (kind == data::MessageKind::Error) p_.Reporter.DisplayError(text);
        });
}

bool TWindowAutomationTarget::ChangeActiveProject(const QString& name, const QString& path) {
    // Loaded here so the command knows at once whether it worked; the window then shows the project as
    // its own activation does.
    const bool ok = project::ChangeActiveProject(session_, name, path);
    ProjectToLink();
    // The link gets the session's project whether or not the change worked, but the window is told
    // only when it did.
    if (ok) post_([name, path](TWindowAutomation& w) { w.window_.ChangeActiveProject(name, path); });
    return ok;
}

// The link's copy changes at once, ready for the next connect; the window's combo box follows
// later through a post.
void TWindowAutomationTarget::SetAddress(const QString& text) {
    p_.Owner.SetAddressBarText(text);
    QString site, bare;
    link::SplitAddressBarText(text, &site, &bare);
    siteCalled_ = site.trimmed();
    post_([text](TWindowAutomation& w) { w.window_.AddressBar()->setEditText(text); });
}

void TWindowAutomationTarget::SelectGeneration(int index) {
    p_.Owner.SetGenerationSelectorIndex(index);
    post_([index](TWindowAutomation& w) { w.window_.GenerationSelector()->setCurrentIndex(index); });
}

// Errors go through Report, so in scanner mode they land in the scanner log.
void TWindowAutomationTarget::LoadModemConfig(const QString& modemName) {
    auto& project = session_.CurrentProject;
    project::LoadModemConfigToProject(project, project.SettingsFileName(), modemName, p_.Modems,
                                      project.SettingsFileName(), [this](const QString& text) { Report(text); });
}

bool TWindowAutomationTarget::ConnectIfNeeded() {
    // The speed and address the command set belong to this connection.
    p_.Project = session_.CurrentProject;
    return p_.Connect();
}

// A port that opened means the failure came later, so it counts as Other. Otherwise a modem
// connection always gives ModemPortNotOpened, and a port that was already open gives
// PortAlreadyOpen. For example, AlreadyOpen on a modem link gives ModemPortNotOpened.
automation::TAutomationTarget::TConnectFailure TWindowAutomationTarget::LastConnectFailure() const {
    const auto status = p_.Owner.LastOpenStatus();
    if (status == platform::PortOpenStatus::Ok) return TConnectFailure::Other;
    if (p_.Owner.LastKind() == link::ConnectionKind::Modem) return TConnectFailure::ModemPortNotOpened;
    return status == platform::PortOpenStatus::AlreadyOpen ? TConnectFailure::PortAlreadyOpen : TConnectFailure::Other;
}

void TWindowAutomationTarget::DisconnectIfNeeded() {
    p_.Owner.DisconnectIfNeeded();
}

void TWindowAutomationTarget::HangUp() {
    p_.Owner.HangUp();
}

// The progress state is set directly on the link, where the running command updates it; only
// showing the progress window goes through a post.
void TWindowAutomationTarget::ShowProgress(const QString& description) {
    p_.Progress.SetActionDescription(description);
    p_.Progress.SetActionDetails({});
    p_.Progress.SetCommunicationCanBeCancelled(true);
    p_.Progress.UpdateProgressStatus();
    post_([](TWindowAutomation& w) { w.window_.ShowProgress(true); });
}

void TWindowAutomationTarget::HideProgress() {
    post_([](TWindowAutomation& w) { w.window_.ShowProgress(false); });
}

void TWindowAutomationTarget::SetCaption(const QString& text) {
    post_([text](TWindowAutomation& w) { w.window_.SetCaption(text); });
}

void TWindowAutomationTarget::MoveWindow(int top, int left) {
    post_([top, left](TWindowAutomation& w) { w.window_.move(left, top); });
}

void TWindowAutomationTarget::ShowDataFile(const QString&, const QString& file, const QString& prefix) {
    post_([file, prefix](TWindowAutomation& w) { w.window_.OpenChartFile(file, prefix, false); });
}

// The status is worked out on the link thread. Clock data from a saved file is judged from the
// site and the current time; live data is judged from the download through the workflow context.
void TWindowAutomationTarget::ShowSiteDownload(const QString&) {
    const auto& site = *p_.State.CurrentSiteDownload;
    const bool fromFile = p_.State.ClockDataIsFromSavedFile;
    workflows::TLoggerStatus status;
    if (fromFile) {
        workflows::TStatusOptions o;
        o.Now = QDateTime::currentDateTime();
        status = workflows::StatusOfSite(site, o);
    } else {
        status = workflows::StatusOfSiteDownload(*context_);
    }
    // The posted call gets its own copy of the site, so it runs on the window thread without
    // reading link state that the next command may change.
    auto copy = std::make_shared<data::TSiteDownload>(site);
    post_([copy, status, fromFile](TWindowAutomation& w) {
        auto& window = w.window_;
        window.ShowLoggerStatus(status, fromFile);
        window.DataPage()->ShowSiteDownload(*copy);
        // With the Dornick brand the current page stays; every other brand switches to the data
        // page.
        if (window.Brand() != TBrand::Dornick) window.SelectPage("data");
        window.SetLastResult(QObject::tr("Download complete"));
    });
}

void TWindowAutomationTarget::SetDownloadRequestLabel(const QString& text) {
    post_([text](TWindowAutomation& w) {
        // A window without a label of that name ignores the text.
        if (auto* label = w.window_.findChild<QLabel*>("DownloadRequestLabel")) label->setText(text);
    });
}

void TWindowAutomationTarget::Opened(const QString& file) {
    post_([file](TWindowAutomation& w) {
        w.window_.SetLastResult(QObject::tr("Opened %1").arg(QFileInfo(file).fileName()));
    });
}

// Returns true at once; the dialog runs modally on the window thread later, and the command does
// not wait for it.
bool TWindowAutomationTarget::ShowUnpackDialog(const QString& file, const QString&, const QString&) {
    post_([file](TWindowAutomation& w) {
        TUnpackProjectDialog dialog(w.window_, file, &w.window_);
        dialog.exec();
    });
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// The window's side

TWindowAutomation::TWindowAutomation(TMainWindow& window, TLinkThread& link)
    : QObject(&window), window_(window), link_(link), side_(std::make_shared<TLinkSide>()) {
    side_->Owner = this;
    // The timer is started only by JobEnded, once a job reports TimerOn.
    timer_ = new QTimer(this);
    timer_->setInterval(automation::kCommandProcessingIntervalMs);
    connect(timer_, &QTimer::timeout, this, &TWindowAutomation::Tick);
}

TWindowAutomation::~TWindowAutomation() {
    // The reporter keeps hooks into the automation; they are taken off on the link thread, where the
    // automation then ends (right here when the link has already stopped).
    link_.Run("automation end", [side = std::move(side_)](TLinkParts& p) mutable {
        if (side->Automation) {
            p.Reporter.RequestQuit = {};
            p.Reporter.StartDetached = {};
            p.Reporter.SiteCalled = {};
        }
        side.reset();
        return true;
    });
}

// The suffix is compared in lower case, so "CMT" is handled; an empty suffix is not.
bool TWindowAutomation::Handles(const QString& suffix) {
    static const QStringList kinds{"raw", "cmt", "cll", "sff", "fmt", "dat", "sen"};
    return kinds.contains(suffix.toLower());
}

// Taken on the window thread when a job is queued, not when the job runs.
TWindowSnapshot TWindowAutomation::Snapshot() const {
    auto& session = window_.Session();
    TWindowSnapshot s;
    s.ActiveProject = session.ActiveProject;
    s.ActiveProjectPath = session.ActiveProjectPath;
    s.ProjectNameStr = session.ProjectNameStr;
    s.ApplicationTitle = session.ApplicationTitle;
    s.Brand = session.Brand;
    s.Address = window_.AddressBar()->currentText();
    s.Generation = window_.GenerationSelector()->currentIndex();
    return s;
}

// While lines run, the timer keeps its faster period; the new period takes effect when the lines
// end, in ShowLinesProgress.
void TWindowAutomation::SetTickInterval(int ms) {
    tickMs_ = ms;
    if (!linesRunning_) timer_->setInterval(ms);
}

// A running timer, a tick in flight and any pending open each keep this true, so it turns false
// only after JobEnded has stopped the timer and nothing else is queued.
bool TWindowAutomation::QueueRunning() const {
    return timer_->isActive() || tickQueued_ || opensPending_ > 0;
}

// opensPending_ goes up before the job is queued and down in its completion handler, so
// QueueRunning stays true throughout.
void TWindowAutomation::Open(const QString& file, const QString& prefix) {
    auto result = std::make_shared<TJobResult>();
    ++opensPending_;
    link_.Run(
        "open " + QFileInfo(file).fileName(),
        [side = side_, s = Snapshot(), file, prefix, result](TLinkParts& p) {
            side->Begin(p, s);
            // The result is taken after EndJob; a command file that turns on the automation's
            // timer flag makes JobEnded start the timer.
            const bool ok = side->Automation->LoadHollindeFile(file, prefix);
            side->Target->EndJob();
            result->Take(*side->Automation);
            return ok;
        },
        [self = QPointer(this), file, result](bool ok) {
            // If the window side was destroyed in the meantime, the bookkeeping is skipped.
            if (!self) return;
            --self->opensPending_;
            if (!ok) self->window_.SetLastResult(tr("%1 could not be opened").arg(QFileInfo(file).fileName()));
            self->JobEnded(*result);
        });
}

void TWindowAutomation::Tick() {
    // A command still running makes this an idle tick.
    if (tickQueued_) return;
    tickQueued_ = true;
    auto result = std::make_shared<TJobResult>();
    link_.Run(
        "command",
        [side = side_, s = Snapshot(), result](TLinkParts& p) {
            side->Begin(p, s);
            // The setting is read from the project after Begin, so it follows the project. Once a
            // queue exists, it is ticked until it runs empty, even if the setting has dropped to
            // one.
            const int jobs = side->Target->Projects().CurrentProject.Options.CommandFileJobs;
            if (jobs > 1 || side->Queue) {
                // std::max keeps a live queue going when the setting is below one; for example,
                // jobs 0 with a queue still running becomes 1.
                const bool more = side->TickConcurrently(p, s, std::max(jobs, 1), *result);
                side->Target->EndJob();
                result->Take(*side->Automation);
                // While the queue still has lines, TimerOn and Stopped come from it rather than
                // from the automation.
                result->TimerOn = more;
                result->Stopped = !more;
                return more;
            }
            // The single path runs one command per tick: a Stopped tick ends the timer, and any
            // other tick keeps it running.
            const auto tick = side->Automation->CommandProcessingTimerTimer();
            side->Target->EndJob();
            result->Take(*side->Automation);
            result->Stopped = tick == automation::TAutomation::TTick::Stopped;
            return tick != automation::TAutomation::TTick::Stopped;
        },
        [self = QPointer(this), result](bool) {
            if (!self) return;
            self->tickQueued_ = false;
            self->JobEnded(*result);
        });
}

// scanner_ only ever turns on. The timer starts when the job asks for it and it was off. It stops,
// and queueFinished fires, only when the job does not ask and the timer was running. So an open
// that is not a command file, arriving with the timer off, returns without a signal.
void TWindowAutomation::JobEnded(const TJobResult& r) {
    scanner_ = scanner_ || r.Scanner;
    commandsRun_ = r.Run;
    commandsFailed_ = r.Failed;
    if (r.Concurrent) ShowLinesProgress(r);
    if (r.TimerOn && !timer_->isActive()) timer_->start();
    if (r.TimerOn || !timer_->isActive()) return;
    timer_->stop();
    emit queueFinished();
    // Unattended, an empty queue ends the program.
    if (r.Stopped && scanner_) window_.close();
}

void TWindowAutomation::ShowLinesProgress(const TJobResult& r) {
    const bool running = r.TimerOn;
    // On entering lines mode, the period is capped at 250 ms: a 1000 ms tick becomes 250, and a
    // 100 ms tick stays 100.
    if (running && !linesRunning_) {
        // Lines on links of their own end when they end, not at a tick: the queue is looked at often.
        timer_->setInterval(std::min(tickMs_, 250));
        window_.SetBusy(true);
    }
    linesRunning_ = running;
    if (running) {
        // Counts every line the queue knows of. For example, 3 ended, 2 running and 5 waiting
        // gives "3 of 10" and 30 percent; a total of 0 shows 0 percent instead of dividing.
        const int total = r.LinesEnded + r.LinesRunning + r.LinesWaiting;
        const QString caption = r.LinesCancelled ? tr("Cancelling the command file: %n line(s) still running",
                                                      nullptr, r.LinesRunning)
                                                 : tr("Command file: %1 of %2 lines done, %3 running")
                                                       .arg(r.LinesEnded)
                                                       .arg(total)
                                                       .arg(r.LinesRunning);
        // With no progress window, only ShowProgress runs.
        if (auto* progress = window_.progress_) progress->ShowState(caption, total ? r.LinesEnded * 100 / total : 0,
                                                                   !r.LinesCancelled);
        window_.ShowProgress(true);
        return;
    }
    // Leaving lines mode clears the cancel guard and restores the period kept by SetTickInterval.
    cancelQueued_ = false;
    timer_->setInterval(tickMs_);
    const QString done = r.LinesCancelled
                             ? tr("Command file cancelled: %1 lines done, the rest not run").arg(r.LinesEnded)
                         : r.LinesFailed > 0 ? tr("Command file done: %1 lines, %2 failed").arg(r.LinesEnded).arg(r.LinesFailed)
                                             : tr("Command file done: %1 lines").arg(r.LinesEnded);
    // Busy falls back to whether the link still has jobs, rather than simply turning off.
    window_.SetBusy(link_.Busy());
    window_.SetLastResult(done);
    window_.trace_ << done;
}

// Does nothing unless lines are running, and acts only once per run; ShowLinesProgress clears
// cancelQueued_ when the lines end.
void TWindowAutomation::CancelLines() {
    if (!linesRunning_ || cancelQueued_) return;
    cancelQueued_ = true;
    window_.SetLastResult(tr("Cancelling the command file..."));
    link_.Run("cancel command lines", [side = side_](TLinkParts&) {
        // Clearing CommandStringList as well drops the commands the automation had not yet taken.
        if (side->Queue) side->Queue->CancelAll();
        if (side->Automation) side->Automation->CommandStringList.clear();
        return true;
    });
}

// reports_ only grows; nothing here clears it.
void TWindowAutomation::Report(const QString& text) {
    reports_ << text;
    window_.SetLastResult(text);
    window_.trace_ << text;
    emit reported(text);
}

}  // namespace tarvik::gui
