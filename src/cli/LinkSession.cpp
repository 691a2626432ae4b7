/*
 * Owns one logger link for a command: the console operator and reporter, the project and modem
 * settings, the connection owner, the progress line, Ctrl-C handling and the diagnostics written
 * at the end. Prepare wires everything without opening a port; Open calls it, then picks the
 * address, connects and sets the retry limit. Close disconnects, clears the progress line, writes
 * the trace and logs, and restores the default Ctrl-C action. Fail and ShouldRetry turn results
 * into exit codes and retry decisions. Ctrl-C reaches the link through globals, so only the most
 * recently prepared session's link is cancelled.
 */
#include "LinkSession.h"

#include "CliProject.h"

#include "link/Address.h"
#include "platform/Paths.h"
#include "platform/SerialPort.h"
#include "platform/TextFile.h"
#include "workflows/LinkWiring.h"
#include "workflows/ReadWithRetry.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <csignal>

namespace tarvik::cli {

using namespace tarvik::link;

namespace {

// Touched from the signal handler: lock-free atomics only.
std::atomic<TLoggerHWInterface*> gLink{nullptr};
// The workflow's cancel flag, raised by the handler together with the link's cancel.
std::atomic<std::atomic<bool>*> gFlag{nullptr};
// Nothing in this file clears it, so once Ctrl-C was pressed every later Interrupted() call is
// true.
std::atomic<bool> gInterrupted{false};

// Marks the program interrupted, raises the workflow flag if one is set, and asks the registered
// link to cancel its exchange.
extern "C" void OnInterrupt(int) {
    gInterrupted.store(true);
    if (auto* f = gFlag.load())
        f->store(true);
    if (auto* l = gLink.load())
        l->CancelCommunication();
}

void CatchInterrupt(TLoggerHWInterface* link) {
    gLink.store(link);
    struct sigaction action {};
    // A null link restores the default action, so Ctrl-C ends the program again.
    action.sa_handler = link ? OnInterrupt : SIG_DFL;
    sigemptyset(&action.sa_mask);
    // A second Ctrl-C ends the program at once.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
}

} // namespace

void LinkSession::WriteDiagnostics() {
    // There is nothing to write without --trace or the project's logging switch.
    if (traceFile_.isEmpty() && !logging_)
        return;
    auto& log = link_.Diagnostics();
    QString error;
    auto report = [this](const QString& text) {
        if (err_) {
            *err_ << "tarvik-cli: " << text << "\n";
            err_->flush();
        }
    };
    if (!traceFile_.isEmpty()) {
        // The trace file holds the formatted traffic, a blank line, then the ASCII form of the
        // same traffic.
        const QStringList lines = log.Lines(TDiagMemo::FormattedRawCom) + QStringList{QString()} +
                                  log.Lines(TDiagMemo::FormattedRawAsciiCom);
        if (!platform::WriteTextLines(traceFile_, lines, &error))
            report(error);
        // Cleared so a second call does not rewrite the trace; logging_ is cleared below for the
        // same reason.
        traceFile_.clear();
    }
    if (logging_) {
        // The diagnostics window's panels, one file each in the configuration folder, newest command last.
        const QString dir = platform::ConfigDir() + "/logs";
        const std::pair<const char*, TDiagMemo> panels[] = {{"Log", TDiagMemo::ComInfo},
                                                            {"Errors", TDiagMemo::ErrorInfo},
                                                            {"Events", TDiagMemo::RawCom},
                                                            {"Traffic", TDiagMemo::FormattedRawCom}};
        QDir().mkpath(dir);
        const QString heading =
            "== " + QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss") + " " + command_;
        for (const auto& [name, memo] : panels) {
            const QString file = dir + "/Diagnostics " + name + ".txt";
            QStringList lines;
            // An existing log that cannot be read is left untouched instead of being replaced with
            // only this command's lines.
            if (QFileInfo::exists(file) && !platform::ReadTextLines(file, lines, &error)) {
                report(error);
                continue;
            }
            lines << heading << log.Lines(memo);
            // Only the newest kMaxLines lines are kept: with a limit of 1000 and 1040 lines, the
            // oldest 40 are dropped.
            if (lines.size() > TDiagnosticsLog::kMaxLines)
                lines = lines.mid(lines.size() - TDiagnosticsLog::kMaxLines);
            if (!platform::WriteTextLines(file, lines, &error))
                report(error);
        }
        logging_ = false;
    }
}

bool LinkSession::ShouldRetry(const QString& message) {
    // No retry after Ctrl-C, or before Prepare has created the connection owner.
    if (Interrupted() || !owner_)
        return false;
    return workflows::ShouldRetryOnConnection(*reporter_, *owner_, project_, message);
}

int32_t LinkSession::Run(const QString& message, const std::function<int32_t()>& exchange) {
    // RetryWhile repeats the exchange, bounded by retryLimit_, while ShouldRetry agrees.
    return workflows::RetryWhile(
        exchange, [&] { return ShouldRetry(message); }, retryLimit_);
}

void LinkSession::SetInterruptFlag(std::atomic<bool>* flag) {
    gFlag.store(flag);
}

bool LinkSession::Interrupted() {
    return gInterrupted.load();
}

LinkSession::LinkSession(CliContext& ctx) {
    MakeReporter(ctx);
}

void LinkSession::MakeReporter(CliContext& ctx) {
    // Called from the constructor and again from Prepare; the second call keeps the existing
    // operator and reporter.
    if (reporter_)
        return;
    operator_ = std::make_unique<reporting::TConsoleOperator>(ctx.err, ctx.global.yes);
    reporter_ = std::make_unique<reporting::TReporter>(*operator_);
    reporter_->Project = &project_;
    reporter_->Link = &link_;
}

int LinkSession::Prepare(CliContext& ctx) {
    // Open calls Prepare as well, so an already prepared session returns at once.
    if (prepared_)
        return kExitOk;
    MakeReporter(ctx);
    if (!LoadCliProject(ctx, &project_))
        return kExitBadInput;
    QString why;
    // A modem list that cannot be loaded is only reported, and the command goes on.
    if (!modems_.Load(&why))
        ctx.err << "tarvik-cli: " << why << "\n";
    project::LoadModemConfigToProject(project_, project_.SettingsFileName(), {}, modems_,
                                      project_.SettingsFileName(), {});
    settings_ = std::make_unique<project::TProjectConnectionSettings>(project_, &modems_);
    settings_->SetBaudOverride(ctx.global.baud);

    link_.SetCommunicationProgress(&progress_);
    // From here on, Ctrl-C cancels this link's exchange instead of ending the program.
    CatchInterrupt(&link_);
    progressLine_.Attach(link_, progress_);
    traceFile_ = ctx.global.traceFile;
    logging_ = project_.Options.EnableLogginng;
    command_ = ctx.command;
    err_ = &ctx.err;
    owner_ = std::make_unique<TConnectionOwner>(link_, *settings_);
    workflows::BindReporterToConnection(*reporter_, *owner_, project_);
    // A connection that cannot be made is the command's own failure: said on stderr whatever the project's
    // message switch, and the exit code tells the caller.
    QTextStream* err = &ctx.err;
    owner_->DisplayError = [err](const QString& text) {
        *err << "tarvik-cli: " << text << "\n";
        err->flush();
    };
    owner_->DisplayComError = owner_->DisplayError;
    reporter_->ComPortStatus = [err](const QString& text) {
        if (text.isEmpty())
            return;
        *err << "tarvik-cli: " << text << "\n";
        err->flush();
    };
    owner_->RestoreDirectSettings();
    // A project default generation of 2 selects index 1; any other value selects index 0.
    owner_->SetGenerationSelectorIndex(project_.ComSettings.DefaultLoggerGeneration.Direct == 2 ? 1 : 0);
    prepared_ = true;
    return kExitOk;
}

int LinkSession::Open(CliContext& ctx) {
    if (const int rc = Prepare(ctx); rc != kExitOk)
        return rc;
    const QString address =
        ctx.global.address.isEmpty()
            ? QString("COM%1").arg(std::max(1, project_.ComSettings.Direct.DefaultComPort))
            : ctx.global.address;
    QString site, bare;
    SplitAddressBarText(address, &site, &bare);
    // Only the part after any site prefix is checked, and an unknown kind is a usage error before
    // any connection is tried.
    if (AddressType(bare, project_.Options.UsePacketsOverTCPIP) == atUnknown) {
        ctx.err << "tarvik-cli: the address " << bare << " is neither a serial port, a telephone number nor "
                << "a network address\n";
        return kExitUsage;
    }
    owner_->SetAddressBarText(address);
    if (ctx.global.generation > 0)
        owner_->SetGenerationSelectorIndex(ctx.global.generation - 1);
    const bool diagnostics = logging_ || !traceFile_.isEmpty();
    link_.SetLogDiagnostics(diagnostics);
    const bool connected = owner_->ConnectIfNeeded();
    // The connection set-up applies the project's settings; the diagnostics switch stays the command's.
    link_.SetLogDiagnostics(diagnostics);
    if (!connected)
        return kExitComm;
    open_ = true;
    generation_ = owner_->LastGeneration();
    kind_ = owner_->LastKind();
    // Only with --yes are connection errors retried, as often as the project allows for this kind
    // and generation; otherwise retryLimit_ keeps its initial value.
    if (ctx.global.yes)
        retryLimit_ = std::max(0, project_.ComSettings.For(kind_, generation_).RetriesOnErrors);
    return kExitOk;
}

void LinkSession::Close() {
    if (owner_ && open_)
        owner_->DisconnectIfNeeded();
    open_ = false;
    progressLine_.Finish();
    WriteDiagnostics();
    // Only the session whose link is registered resets the handler and the flag, so closing
    // another session leaves them in place.
    if (gLink.load() == &link_) {
        CatchInterrupt(nullptr);
        gFlag.store(nullptr);
    }
}

int LinkSession::Fail(CliContext& ctx, const QString& what, int32_t result, const QString& errorText) {
    // Cancellation is checked first, so an exchange cut short by Ctrl-C reports cancelled whatever
    // code it returned.
    if (Interrupted() || result == crCancelled) {
        ctx.err << "tarvik-cli: " << what << ": cancelled\n";
        ctx.err.flush();
        return kExitCancelled;
    }
    ctx.err << "tarvik-cli: " << what << ": " << ResultCodeName(result) << "\n";
    if (!link_.LastOpenError().isEmpty())
        ctx.err << link_.LastOpenError() << "\n";
    if (!errorText.isEmpty())
        ctx.err << errorText;
    ctx.err.flush();
    return kExitComm;
}

} // namespace tarvik::cli
