#pragma once
// A workflow context with no logger on its link (every exchange fails), a scripted operator and a default
// project: for the workflow rules that need no logger.

#include "link/LoggerHWInterface.h"
#include "project/ProjectSettings.h"
#include "reporting/Operator.h"
#include "reporting/Reporter.h"
#include "workflows/WorkflowContext.h"
#include "workflows/WorkflowState.h"
#include "workflows/WorkflowViews.h"

namespace tarvik::test {

struct TOfflineWorkflow {
    link::TLoggerHWInterface linkObject;
    reporting::TScriptedOperator op;
    reporting::TReporter reporter{op};
    project::THollindeProject project;
    workflows::TWorkflowState state;
    workflows::TWorkflowViews views;
    data::TQKSensorFormat format;
    workflows::TWorkflowContext ctx{linkObject, op, reporter, project, state, views, nullptr, format};
};

} // namespace tarvik::test
