#pragma once
// The one pattern of every logger read in a workflow: crCancelled ends at once without a message; another
// failure asks ShouldRetryOnComError with the step's message and repeats while the answer is yes.

#include "workflows/WorkflowContext.h"

#include <functional>

namespace tarvik::workflows {

// The operation's last result; the failure (code and the link's text) is also kept in the context.
int32_t ReadWithRetry(TWorkflowContext& ctx, const QString& message,
                      const std::function<int32_t()>& operation);

} // namespace tarvik::workflows
