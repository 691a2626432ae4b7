#pragma once
// What a workflow needs around an open link on the command line: the console operator, the reporting policy,
// the workflow state, views that print the files written, the unit library and the current sensor format;
// and Ctrl-C, which cancels the running exchange.

#include "Command.h"
#include "LinkSession.h"
#include "charts/ChartRenderer.h"
#include "data/SensorFormat.h"
#include "data/Units.h"
#include "platform/Sound.h"
#include "reporting/Operator.h"
#include "reporting/Reporter.h"
#include "workflows/WorkflowContext.h"

#include <memory>

namespace tarvik::cli {

class CliViews final : public workflows::TWorkflowViews {
public:
    explicit CliViews(CliContext& ctx) : ctx_(ctx) {}
    void FileWritten(const QString& path) override;
    void Logged(const QString& text) override;
    void StepSkipped(const QString& text) override;

private:
    CliContext& ctx_;
};

class CliWorkflow {
public:
    CliWorkflow(CliContext& ctx, LinkSession& session);
    ~CliWorkflow();
    // Loads the unit library; false (after printing why) when it cannot be read.
    bool Prepare();
    workflows::TWorkflowContext& Context() { return *context_; }
    // True once Ctrl-C was pressed during this command.
    bool Interrupted() const;
    // The exit code of a workflow that returned false, after printing why.
    int Failed(const QString& what);

private:
    CliContext& ctx_;
    LinkSession& session_;
    workflows::TWorkflowState state_;
    CliViews views_;
    platform::TSilentSoundPlayer sound_;
    std::unique_ptr<data::TUnits> units_;
    std::unique_ptr<data::TQKSensorFormat> format_;
    std::unique_ptr<workflows::TWorkflowContext> context_;
    std::unique_ptr<charts::TChartRenderer> chartRenderer_; // only when the command draws
};

// The beginning of every command that runs a workflow on a logger: the link opened for the command's address
// and the workflow prepared around it.
class CliLinkWorkflow {
public:
    explicit CliLinkWorkflow(CliContext& ctx) : ctx_(ctx), session_(ctx), workflow_(ctx, session_) {}
    // Connects (`prepareOnly`: wires everything but opens no port) and loads the unit library. kExitOk, or
    // the exit code to return after printing why.
    int Open(bool prepareOnly = false);
    LinkSession& Session() { return session_; }
    CliWorkflow& Workflow() { return workflow_; }
    workflows::TWorkflowContext& Context() { return workflow_.Context(); }
    bool Interrupted() const { return workflow_.Interrupted(); }
    int Failed(const QString& what) { return workflow_.Failed(what); }

private:
    CliContext& ctx_;
    LinkSession session_; // before the workflow, which lets go of it first
    CliWorkflow workflow_;
};

} // namespace tarvik::cli
