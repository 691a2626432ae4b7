/*
 * Builds the workflow context for a command on an open link and turns a failed workflow into an
 * exit code. The constructor points the session's reporter at a silent sound player and the
 * session's interrupt flag at the workflow state. Prepare loads the unit library and assembles the
 * context from the session's link, operator, reporter and project. CliLinkWorkflow::Open connects
 * (or only prepares) before calling Prepare, and Failed reads the context's last result after a
 * workflow returns false.
 */
#include "CliWorkflow.h"

#include "CliApplication.h"
#include "CliData.h"

#include "link/ResultCodes.h"
#include "workflows/Processing.h"

namespace tarvik::cli {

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

CliWorkflow::CliWorkflow(CliContext& ctx, LinkSession& session) : ctx_(ctx), session_(session), views_(ctx) {
    session.Reporter().Sound = &sound_;
    format_ = std::make_unique<data::TQKSensorFormat>();
    // Ctrl-C sets DownloadTerminated through the signal handler so a running download sees the
    // cancel; the destructor unhooks it before state_ is destroyed.
    session.SetInterruptFlag(&state_.DownloadTerminated);
}

CliWorkflow::~CliWorkflow() {
    session_.SetInterruptFlag(nullptr);
}

bool CliWorkflow::Prepare() {
    units_ = std::make_unique<data::TUnits>();
    bool failed = false;
    workflows::LoadProjectUnits(*units_, &session_.Project(),
                                [&](data::MessageKind kind, const QString& text) {
                                    // Any Error marks the load failed, yet every message is still
                                    // printed.
                                    failed = failed || kind == data::MessageKind::Error;
                                    ctx_.err << "tarvik-cli: " << text << "\n";
                                });
    if (failed)
        return false;
    context_ = std::make_unique<workflows::TWorkflowContext>(
        workflows::TWorkflowContext{session_.Link(), session_.Operator(), session_.Reporter(),
                                    session_.Project(), state_, views_, units_.get(), *format_});
    context_->Locale = QLocale::system();
    // Only a drawing command runs where charts can be drawn; elsewhere the chart step is skipped.
    chartRenderer_ = NewCliChartRenderer();
    context_->ChartRenderer = chartRenderer_.get();
    context_->RetryLimit = session_.RetryLimit();
    // Retries are left to the session, which declines once Ctrl-C was pressed.
    context_->ShouldRetry = [this](const QString& message) { return session_.ShouldRetry(message); };
    return true;
}

int CliLinkWorkflow::Open(bool prepareOnly) {
    if (const int rc = prepareOnly ? session_.Prepare(ctx_) : session_.Open(ctx_); rc != kExitOk)
        return rc;
    // A unit library that cannot be loaded is bad input, not a communication failure.
    return workflow_.Prepare() ? kExitOk : kExitBadInput;
}

bool CliWorkflow::Interrupted() const {
    return LinkSession::Interrupted();
}

int CliWorkflow::Failed(const QString& what) {
    // Ctrl-C or a cancelled exchange takes precedence over any other result.
    if (Interrupted() || context_->LastResult == link::crCancelled) {
        ctx_.err << "tarvik-cli: " << what << ": cancelled\n";
        ctx_.err.flush();
        return kExitCancelled;
    }
    const auto& c = *context_;
    // Any other non-OK result is a communication failure, reported with the failure text, the
    // result code's name, the port's open error and the workflow's error text.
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
    // An OK result with failure text is the workflow refusing the command's input.
    ctx_.err << "tarvik-cli: " << what;
    if (!c.LastFailure.isEmpty())
        ctx_.err << ": " << c.LastFailure;
    ctx_.err << "\n";
    ctx_.err.flush();
    return kExitBadInput;
}

} // namespace tarvik::cli
