/*
 * Runs command files for the command line on a headless target: a console operator answers
 * questions, an automation object executes queued commands on a timer, and a signal handler turns
 * Ctrl-C or SIGTERM into a cancel of the logger link. The constructor builds operator, target,
 * renderer and automation in that order and installs the stop handler; the destructor puts the
 * default signal action back. Prepare opens the project and applies global options, RunQueue spins
 * an event loop until the queue is done, and ExitCode maps the counters to a status. With more
 * than one job, a concurrent queue builds a JobSession per job; sessions share one console lock
 * and one question lock.
 */
#include "CliAutomation.h"

#include "CliApplication.h"

#include "link/Connection.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <QIODevice>
#include <QThread>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <unistd.h>

namespace tarvik::cli {

namespace {

// Touched from the signal handler: lock-free atomics only.
std::atomic<link::TLoggerHWInterface*> gLink{nullptr};
// Set by either stop handler. The single-job loop quits on it; the multi-job loop turns it into
// one CancelAll. It is cleared only when a multi-job run starts.
std::atomic<bool> gStop{false};

// Besides flagging the stop, it aborts whatever the registered link is doing at that moment, so a
// blocking transfer returns instead of running to its end.
extern "C" void OnStop(int) {
    gStop.store(true);
    if (auto* l = gLink.load())
        l->CancelCommunication();
}

// A null link restores the default action for both signals. SA_RESETHAND drops back to the default
// after the first delivery, which is why a second Ctrl-C kills the process.
void CatchStop(link::TLoggerHWInterface* link) {
    gLink.store(link);
    struct sigaction action {};
    action.sa_handler = link ? OnStop : SIG_DFL;
    sigemptyset(&action.sa_mask);
    // A second Ctrl-C ends the program at once.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Jobs write whole lines to the console one at a time, so that two jobs never mix their text.
std::mutex gConsole;

// Every writeData call holds gConsole across fwrite and fflush, so the chunk a QTextStream hands
// over in one flush reaches the terminal whole, even while another job writes to the same stream.
class LockedConsole final : public QIODevice {
public:
    // The device must be open before a QTextStream can write through it; reads always fail with
    // -1.
    explicit LockedConsole(FILE* file) : file_(file) { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        std::lock_guard lock(gConsole);
        // The byte count fwrite reports goes back to QIODevice, so a short write is visible to the
        // stream.
        const size_t n = std::fwrite(data, 1, size_t(size), file_);
        std::fflush(file_);
        return qint64(n);
    }

private:
    FILE* file_;
};

// One question at a time on the console, whichever job asks.
class SerializedOperator final : public reporting::TOperator {
public:
    // The mutex is static, so every wrapper in the process shares it. Questions from different
    // jobs queue behind one another even though each job has its own wrapper. Progress display is
    // ignored.
    explicit SerializedOperator(reporting::TOperator& inner) : inner_(inner) {}
    void ShowMessage(reporting::TMessageKind kind, const QString& text) override {
        std::lock_guard lock(m_);
        inner_.ShowMessage(kind, text);
    }
    bool AskYesNo(reporting::TMessageKind kind, const QString& text) override {
        std::lock_guard lock(m_);
        return inner_.AskYesNo(kind, text);
    }
    bool AskOkCancel(reporting::TMessageKind kind, const QString& text) override {
        std::lock_guard lock(m_);
        return inner_.AskOkCancel(kind, text);
    }
    std::optional<QString> ChooseOpenFile(const QString& title, const QString& start, const QString& filter) override {
        std::lock_guard lock(m_);
        return inner_.ChooseOpenFile(title, start, filter);
    }
    std::optional<QString> ChooseSaveFile(const QString& title, const QString& start, const QString& proposed,
                                          const QString& filter) override {
        std::lock_guard lock(m_);
        return inner_.ChooseSaveFile(title, start, proposed, filter);
    }
    std::optional<QString> EnterValue(const QString& prompt, const QString& initial) override {
        std::lock_guard lock(m_);
        return inner_.EnterValue(prompt, initial);
    }
    void SetProgressVisible(bool) override {}

private:
    static inline std::mutex m_;
    reporting::TOperator& inner_;
};

} // namespace

// What one job of `run --jobs` runs on: its own console streams, operator, link, project and automation.
class CliAutomation::JobSession final : public automation::TJobSession {
public:
    // Members are initialised in declaration order, and each one refers to an earlier one:
    // devices, then streams over them, a context holding the streams, views on the context, a
    // console operator on err_, and the serializing wrapper on that. Reordering the fields would
    // hand out references to objects not yet built.
    JobSession(const CliContext& parent, charts::TChartRenderer* renderer, bool askForFileNames)
        : outDevice_(stdout), errDevice_(stderr), out_(&outDevice_), err_(&errDevice_),
          ctx_{parent.global, parent.command, parent.args, out_, err_}, views_(ctx_),
          console_(err_, parent.global.yes), operator_(console_) {
        target_ = std::make_unique<automation::THeadlessTarget>(operator_, views_);
        target_->Workflow().ChartRenderer = renderer;
        automation_ = std::make_unique<automation::TAutomation>(*target_);
        automation_->ChartRenderer = renderer;
        // Jobs pass false here, so a job never stops to ask for a file name.
        automation_->AskForFileNames = askForFileNames;
        automation_->OnReport = [this](const QString& text) {
            err_ << "tarvik-cli: " << text << "\n";
            err_.flush();
        };
        QString error;
        // The front end prepared the same target already and reported what went wrong.
        PrepareTarget(ctx_, *target_, &error);
    }
    // The automation refers to the target, so it goes first; the streams are flushed last so that
    // text written during teardown still appears.
    ~JobSession() override {
        automation_.reset();
        target_.reset();
        out_.flush();
        err_.flush();
    }
    automation::TAutomation& Automation() override { return *automation_; }
    link::TLoggerHWInterface& Link() override { return target_->Link(); }

private:
    LockedConsole outDevice_, errDevice_;
    QTextStream out_, err_;
    CliContext ctx_;
    Views views_;
    reporting::TConsoleOperator console_;
    SerializedOperator operator_;
    std::unique_ptr<automation::THeadlessTarget> target_;
    std::unique_ptr<automation::TAutomation> automation_;
};

// Each written path goes on its own line to standard output, flushed at once, so a script reading
// the output sees it immediately.
void CliAutomation::Views::FileWritten(const QString& path) {
    ctx.out << path << "\n";
    ctx.out.flush();
}

void CliAutomation::Views::Logged(const QString& text) {
    ctx.err << "tarvik-cli: " << text.trimmed() << "\n";
    ctx.err.flush();
}

void CliAutomation::Views::StepSkipped(const QString& text) {
    ctx.err << "tarvik-cli: skipped " << text << "\n";
    ctx.err.flush();
}

// ctx is held by reference and must outlive this object. The renderer is null when the running
// command does not draw. File-name prompts are enabled only when standard input is a terminal.
CliAutomation::CliAutomation(CliContext& ctx) : ctx_(ctx), views_(ctx) {
    operator_ = std::make_unique<reporting::TConsoleOperator>(ctx.err, ctx.global.yes);
    target_ = std::make_unique<automation::THeadlessTarget>(*operator_, views_);
    chartRenderer_ = NewCliChartRenderer();
    charts::TChartRenderer* renderer = chartRenderer_.get();
    target_->Workflow().ChartRenderer = renderer;
    automation_ = std::make_unique<automation::TAutomation>(*target_);
    automation_->ChartRenderer = renderer;
    automation_->AskForFileNames = ::isatty(STDIN_FILENO) != 0;
    automation_->OnReport = [this](const QString& text) {
        ctx_.err << "tarvik-cli: " << text << "\n";
        ctx_.err.flush();
    };
    CatchStop(&target_->Link());
}

CliAutomation::~CliAutomation() {
    CatchStop(nullptr);
}

// A global project folder wins over the listed active project. A baud option sets both direct
// rates. The generation option is 1-based and 0 means unset: --generation 2 calls
// SelectGeneration(1).
bool CliAutomation::PrepareTarget(const CliContext& ctx, automation::THeadlessTarget& target, QString* error) {
    const bool ok = ctx.global.projectDir.isEmpty() ? target.OpenListedActiveProject(error)
                                                    : target.OpenProjectFolder(ctx.global.projectDir, error);
    if (!ok)
        return false;
    auto& com = target.Projects().CurrentProject.ComSettings;
    if (ctx.global.baud)
        com.Direct.BaudRate = com.Gen2Direct.BaudRate = *ctx.global.baud;
    if (!ctx.global.address.isEmpty())
        target.SetAddress(ctx.global.address);
    if (ctx.global.generation > 0)
        target.SelectGeneration(ctx.global.generation - 1);
    return true;
}

bool CliAutomation::Prepare() {
    QString error;
    if (!PrepareTarget(ctx_, *target_, &error)) {
        ctx_.err << "tarvik-cli: " << error << "\n";
        return false;
    }
    return true;
}

// With no option given, the project's CommandFileJobs value is used. A value such as "0", "abc" or
// one above kMaxCommandFileJobs reports a usage error and yields nullopt.
std::optional<int> CliAutomation::Jobs(const std::optional<QString>& text) {
    if (!text)
        return target_->Projects().CurrentProject.Options.CommandFileJobs;
    bool ok = false;
    const int v = text->toInt(&ok);
    if (!ok || v < 1 || v > project::kMaxCommandFileJobs) {
        UsageError(ctx_, "--jobs must be a number from 1 to " + QString::number(project::kMaxCommandFileJobs));
        return std::nullopt;
    }
    return v;
}

// Jobs get the main object's renderer, which must stay alive as long as any session exists.
std::unique_ptr<automation::TJobSession> CliAutomation::NewJobSession() {
    // The renderer draws on the main thread for the jobs' threads.
    return std::make_unique<JobSession>(ctx_, chartRenderer_.get(), false);
}

// One job or fewer falls back to the plain loop. With neither the command timer running nor
// --listen, there is nothing to run and it returns. While jobs run, the handler only sets the
// flag, with no link to cancel; the target's handler is restored at the end.
void CliAutomation::RunQueue(int tickMs, bool listen, int jobs) {
    if (jobs <= 1) {
        RunQueue(tickMs, listen);
        return;
    }
    auto& a = *automation_;
    if (!a.CommandProcessingTimerEnabled && !listen)
        return;
    // Ctrl-C reaches the jobs through the queue.
    ctx_.out.flush();
    ctx_.err.flush();
    CatchStop(nullptr);
    // A stop left over from earlier must not cancel the new queue at its first tick.
    gStop.store(false);
    struct sigaction action {};
    // The lambda captures nothing, so it converts to the plain function pointer sa_handler needs.
    action.sa_handler = [](int) { gStop.store(true); };
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    automation::TConcurrentQueue queue(a, jobs, [this] { return NewJobSession(); }, ctx_.global.address);
    queue.OnJobStarted = [this](const automation::TJobLine& job) {
        ctx_.err << "tarvik-cli: line " << job.Number << " started: " << job.Line << "\n";
        ctx_.err.flush();
    };
    queue.OnJobEnded = [this](const automation::TJobLine& job, bool ok) {
        ctx_.err << "tarvik-cli: line " << job.Number << (ok ? " done" : " failed") << "\n";
        ctx_.err.flush();
    };
    QTimer timer;
    QEventLoop loop;
    // Jobs start as soon as one ends; the tick only paces how often that is looked at.
    timer.setInterval(std::min(tickMs, 50));
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        // The stop is acted on once. The run counts as interrupted only if a job was running or
        // lines were still waiting; Ctrl-C on an idle queue still ends it cleanly.
        if (gStop.load() && !queue.Cancelled()) {
            if (queue.RunningJobs() > 0 || !queue.Idle())
                interrupted_ = true;
            queue.CancelAll();
        }
        queue.Pump();
        // Without --listen the loop ends once the queue drains. With --listen it ends only in
        // scanner mode or after a cancel.
        if (queue.Idle() && (!listen || a.RunningAsScanner() || queue.Cancelled()))
            loop.quit();
    });
    timer.start();
    loop.exec();
    CatchStop(&target_->Link());
}

// The stop flag is checked before each tick. When a stop arrives during a tick, the failure count
// net of rejections is compared before and after it: 2 before and 3 after marks the run
// interrupted.
void CliAutomation::RunQueue(int tickMs, bool listen) {
    auto& a = *automation_;
    if (!a.CommandProcessingTimerEnabled && !listen)
        return;
    QTimer timer;
    QEventLoop loop;
    timer.setInterval(tickMs);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        if (gStop.load()) {
            loop.quit();
            return;
        }
        if (a.CommandProcessingTimerEnabled) {
            const int ranAndFailed = a.CommandsFailed - a.CommandsRejected;
            const auto tick = a.CommandProcessingTimerTimer();
            // Ctrl-C or SIGTERM cut the command short when it came while the command ran and the command
            // failed.
            if (gStop.load() && a.CommandsFailed - a.CommandsRejected > ranAndFailed)
                interrupted_ = true;
            if (tick == automation::TAutomation::TTick::Stopped && (!listen || a.RunningAsScanner())) {
                loop.quit();
                return;
            }
        }
        // A command file can switch the timer off itself; outside listen mode that ends the loop.
        if (!a.CommandProcessingTimerEnabled && (!listen || a.RunningAsScanner()))
            loop.quit();
    });
    timer.start();
    loop.exec();
}

// Checks run in priority order. An interruption beats everything. Failures only count as
// communication errors when they exceed rejections: 1 failed and 1 rejected gives kExitBadInput,
// while 3 failed and 1 rejected gives kExitComm.
int CliAutomation::ExitCode() const {
    if (interrupted_)
        return kExitCancelled;
    if (automation_->CommandsFailed > automation_->CommandsRejected)
        return kExitComm;
    if (automation_->CommandsRejected > 0)
        return kExitBadInput;
    return kExitOk;
}

// With no --tick-ms, the automation's standard interval is returned. Zero, a negative number or
// text that is not a number is a usage error and yields nullopt.
std::optional<int> TakeTickMs(CliContext& ctx, QStringList& args) {
    const auto text = TakeOption(args, "tick-ms");
    if (!text)
        return automation::kCommandProcessingIntervalMs;
    bool ok = false;
    const int v = text->toInt(&ok);
    if (!ok || v <= 0) {
        UsageError(ctx, "--tick-ms must be a positive number of milliseconds");
        return std::nullopt;
    }
    return v;
}

} // namespace tarvik::cli
