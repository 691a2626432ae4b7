#pragma once
// Opens the link for one command: the address goes through the connection set-up with the project's
// settings for its kind and generation; failures are reported with the system's own texts.

#include "Command.h"
#include "ConsoleProgress.h"

#include "link/Connection.h"
#include "link/LinkSettings.h"
#include "link/LoggerHWInterface.h"
#include "platform/BytePort.h"
#include "project/ModemConfig.h"
#include "project/ProjectConnection.h"
#include "project/ProjectSettings.h"
#include "reporting/Operator.h"
#include "reporting/Reporter.h"

#include <atomic>
#include <functional>
#include <memory>

namespace tarvik::cli {

// Exit code of a command the person interrupted (the link's crCancelled).
constexpr int kExitCancelled = 5;

class LinkSession {
public:
    LinkSession() = default;
    // Makes the command's operator and reporting policy at once, before the link opens.
    explicit LinkSession(CliContext& ctx);
    // Loads the project and wires the connection and the reporting policy without opening the link (a port
    // search needs the rest but no open port). kExitOk, or kExitBadInput for a malformed settings file.
    int Prepare(CliContext& ctx);
    // Prepares when not yet done and connects. Returns kExitOk, or (after printing why) kExitUsage for an
    // unusable address, kExitBadInput for a malformed settings file and kExitComm when the connection cannot
    // be opened.
    int Open(CliContext& ctx);
    // Disconnects (with the connection kind's close delay).
    void Close();
    ~LinkSession() { Close(); }

    link::TLoggerHWInterface& Link() { return link_; }
    int Generation() const { return generation_; }
    link::ConnectionKind Kind() const { return kind_; }
    link::TConnectionOwner* Owner() { return owner_.get(); }
    const project::THollindeProject& Project() const { return project_; }

    // Prints "<what>: <result name>" and the exchange's error text; returns the communication exit code, or
    // kExitCancelled when the person pressed Ctrl-C.
    int Fail(CliContext& ctx, const QString& what, int32_t result, const QString& errorText = {});

    // Ctrl-C cancels the running exchange of the session's link (from Open until the session ends) and
    // sets the flag given here (a workflow's DownloadTerminated).
    void SetInterruptFlag(std::atomic<bool>* flag);
    static bool Interrupted();

    // The person and the reporting policy of this command (available after Open, or from the start when the
    // session was made with the command's context).
    reporting::TConsoleOperator& Operator() { return *operator_; }
    reporting::TReporter& Reporter() { return *reporter_; }
    // The retry question after a failed exchange: on a lost serial line the port search and its question;
    // otherwise "try again?" on a terminal, yes with --yes (at most RetryLimit times), no without a terminal.
    // Never with "Suppress All Messages" or after Ctrl-C.
    bool ShouldRetry(const QString& message);
    int RetryLimit() const { return retryLimit_; }
    // Runs an exchange with that retry question; the last result.
    int32_t Run(const QString& message, const std::function<int32_t()>& exchange);

private:
    link::TLoggerHWInterface link_;
    link::TCommunicationProgress progress_;
    project::THollindeProject project_;
    project::TModemService modems_;
    std::unique_ptr<project::TProjectConnectionSettings> settings_;
    std::unique_ptr<link::TConnectionOwner> owner_;
    int generation_ = 1;
    link::ConnectionKind kind_ = link::ConnectionKind::Direct;
    bool open_ = false;
    bool prepared_ = false;
    int retryLimit_ = -1;
    std::unique_ptr<reporting::TConsoleOperator> operator_;
    std::unique_ptr<reporting::TReporter> reporter_;
    ConsoleProgress progressLine_;
    // Diagnostics written when the session ends: --trace and the project's "Enable Logging".
    QString traceFile_;
    bool logging_ = false;
    QString command_;
    QTextStream* err_ = nullptr;
    void WriteDiagnostics();
    void MakeReporter(CliContext& ctx);
};

} // namespace tarvik::cli
