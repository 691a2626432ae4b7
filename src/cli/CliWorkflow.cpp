#include "CliWorkflow.h"

#include "CliData.h"

#include "link/ResultCodes.h"
#include "workflows/Processing.h"

#include <atomic>
#include <csignal>

namespace tarvik::cli {

namespace {

// Touched from the signal handler: lock-free atomics only.
std::atomic<link::TLoggerHWInterface*> gLink{nullptr};
std::atomic<std::atomic<bool>*> gTerminated{nullptr};
std::atomic<bool> gInterrupted{false};

extern "C" void OnInterrupt(int) {
    gInterrupted.store(true);
    if (auto* t = gTerminated.load())
        t->store(true);
    if (auto* l = gLink.load())
        l->CancelCommunication();
}

} // namespace

void CliViews::FileWritten(const QString& path) {
    ctx_.out << path << "\n";
    ctx_.out.flush();
}

void CliViews::Logged(const QString& text) {
    ctx_.err << "tarvik-cli: " << text.trimmed() << "\n";
    ctx_.err.flush();
}

void CliViews::StepSkipped(const QString& text) {
    ctx_.err << "tarvik-cli: skipped " << text << "\n";
    ctx_.err.flush();
}

CliWorkflow::CliWorkflow(CliContext& ctx, LinkSession& session)
    : ctx_(ctx), session_(session), operator_(ctx.err, ctx.global.yes), reporter_(operator_), views_(ctx) {
    reporter_.Project = &session.Project();
    reporter_.Link = &session.Link();
    reporter_.Sound = &sound_;
    reporter_.ActiveProject = [this] { return session_.Project().Name; };
    // A port search belongs to a serial line that was lost; the command reports the failure instead.
    reporter_.OnDirectPort = [] { return false; };
    format_ = std::make_unique<data::TQKSensorFormat>();
    gInterrupted.store(false);
    gTerminated.store(&state_.DownloadTerminated);
    gLink.store(&session.Link());
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // A second Ctrl-C ends the program at once.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
}

CliWorkflow::~CliWorkflow() {
    signal(SIGINT, SIG_DFL);
    gLink.store(nullptr);
    gTerminated.store(nullptr);
}

bool CliWorkflow::Prepare() {
    units_ = std::make_unique<data::TUnits>();
    bool failed = false;
    workflows::LoadProjectUnits(*units_, &session_.Project(),
                                [&](data::MessageKind kind, const QString& text) {
                                    failed = failed || kind == data::MessageKind::Error;
                                    ctx_.err << "tarvik-cli: " << text << "\n";
                                });
    if (failed)
        return false;
    context_ = std::make_unique<workflows::TWorkflowContext>(workflows::TWorkflowContext{
        session_.Link(), operator_, reporter_, session_.Project(), state_, views_, units_.get(), *format_});
    context_->Locale = QLocale::system();
    return true;
}

bool CliWorkflow::Interrupted() const {
    return gInterrupted.load();
}

int CliWorkflow::Failed(const QString& what) {
    if (Interrupted() || context_->LastResult == link::crCancelled) {
        ctx_.err << "tarvik-cli: " << what << ": cancelled\n";
        ctx_.err.flush();
        return kExitCancelled;
    }
    const auto& c = *context_;
    if (c.LastResult != link::crOK) {
        ctx_.err << "tarvik-cli: " << what << ": " << c.LastFailure << " ("
                 << link::ResultCodeName(c.LastResult) << ")\n";
        if (!session_.Link().LastOpenError().isEmpty())
            ctx_.err << session_.Link().LastOpenError() << "\n";
        if (!c.LastErrorText.isEmpty())
            ctx_.err << c.LastErrorText;
        ctx_.err.flush();
        return kExitComm;
    }
    if (c.LastFailure.isEmpty()) {
        // Nothing failed: the person (or the safe default without a terminal) declined a question.
        ctx_.err << "tarvik-cli: " << what << ": not confirmed (answer on a terminal, or give --yes)\n";
        ctx_.err.flush();
        return kExitCancelled;
    }
    ctx_.err << "tarvik-cli: " << what;
    if (!c.LastFailure.isEmpty())
        ctx_.err << ": " << c.LastFailure;
    ctx_.err << "\n";
    ctx_.err.flush();
    return kExitBadInput;
}

} // namespace tarvik::cli
