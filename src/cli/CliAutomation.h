#pragma once
// The automation on the command line: the headless target with the console operator, views that print the
// files written, the queue run on a timer until it is empty (or, listening, until Ctrl-C or SIGTERM), and the
// exit code of what ran.

#include "CliWorkflow.h"
#include "Command.h"

#include "automation/Automation.h"
#include "charts/ChartRenderer.h"
#include "automation/ConcurrentQueue.h"
#include "automation/HeadlessTarget.h"
#include "reporting/Operator.h"

#include <memory>

namespace tarvik::cli {

class CliAutomation {
public:
    explicit CliAutomation(CliContext& ctx);
    ~CliAutomation();
    // The project (--project DIR, else the active one of projects.ini) and the --address, --generation and
    // --baud options; false after printing why.
    bool Prepare();
    automation::TAutomation& Automation() { return *automation_; }
    automation::THeadlessTarget& Target() { return *target_; }
    // Runs the queue, one command every tickMs. Listening, a request handed over by another start is queued
    // too and the queue waits for more until the program is told to stop (in unattended mode it ends with
    // the queue, as without listening).
    void RunQueue(int tickMs, bool listen);
    // The same with up to `jobs` logger lines at once, each on its own link; 1 is RunQueue.
    void RunQueue(int tickMs, bool listen, int jobs);
    // --jobs N, else the project's [Automation] Jobs; empty after a usage error.
    std::optional<int> Jobs(const std::optional<QString>& text);
    // 0 when every command succeeded; 3 when one failed while it ran; 4 when a line could not run; 5 when
    // Ctrl-C or SIGTERM cut a command short.
    int ExitCode() const;

private:
    struct Views final : workflows::TWorkflowViews {
        explicit Views(CliContext& c) : ctx(c) {}
        CliContext& ctx;
        void FileWritten(const QString& path) override;
        void Logged(const QString& text) override;
        void StepSkipped(const QString& text) override;
    };
    // The project and connection options of the command line on a target; false with *error.
    static bool PrepareTarget(const CliContext& ctx, automation::THeadlessTarget& target, QString* error);
    std::unique_ptr<automation::TJobSession> NewJobSession();
    class JobSession;

    CliContext& ctx_;
    Views views_;
    // The scan's chart image and the download's chart PDF; only when the command draws.
    std::unique_ptr<charts::TChartRenderer> chartRenderer_;
    std::unique_ptr<reporting::TConsoleOperator> operator_;
    std::unique_ptr<automation::THeadlessTarget> target_;
    std::unique_ptr<automation::TAutomation> automation_;
    bool interrupted_ = false;
};

// Parses a positive tick from --tick-ms; kCommandProcessingIntervalMs when not given.
std::optional<int> TakeTickMs(CliContext& ctx, QStringList& args);

} // namespace tarvik::cli
