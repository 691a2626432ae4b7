#include "CliAutomation.h"

#include "CliApplication.h"

#include "link/Connection.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace tarvik::cli {

namespace {

// Touched from the signal handler: lock-free atomics only.
std::atomic<link::TLoggerHWInterface*> gLink{nullptr};
std::atomic<bool> gStop{false};

extern "C" void OnStop(int) {
    gStop.store(true);
    if (auto* l = gLink.load())
        l->CancelCommunication();
}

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

} // namespace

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

CliAutomation::CliAutomation(CliContext& ctx) : ctx_(ctx), views_(ctx) {
    operator_ = std::make_unique<reporting::TConsoleOperator>(ctx.err, ctx.global.yes);
    target_ = std::make_unique<automation::THeadlessTarget>(*operator_, views_);
    charts::TChartRenderer* renderer = CliCanDraw() ? &chartRenderer_ : nullptr;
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

bool CliAutomation::Prepare() {
    QString error;
    const bool ok = ctx_.global.projectDir.isEmpty()
                        ? target_->OpenListedActiveProject(&error)
                        : target_->OpenProjectFolder(ctx_.global.projectDir, &error);
    if (!ok) {
        ctx_.err << "tarvik-cli: " << error << "\n";
        return false;
    }
    auto& com = target_->Projects().CurrentProject.ComSettings;
    if (ctx_.global.baud)
        com.Direct.BaudRate = com.Gen2Direct.BaudRate = *ctx_.global.baud;
    if (!ctx_.global.address.isEmpty())
        target_->SetAddress(ctx_.global.address);
    if (ctx_.global.generation > 0)
        target_->SelectGeneration(ctx_.global.generation - 1);
    return true;
}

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
        if (!a.CommandProcessingTimerEnabled && (!listen || a.RunningAsScanner()))
            loop.quit();
    });
    timer.start();
    loop.exec();
}

int CliAutomation::ExitCode() const {
    if (interrupted_)
        return kExitCancelled;
    if (automation_->CommandsFailed > automation_->CommandsRejected)
        return kExitComm;
    if (automation_->CommandsRejected > 0)
        return kExitBadInput;
    return kExitOk;
}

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
