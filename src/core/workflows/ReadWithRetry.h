#pragma once
// The one pattern of every logger read in a workflow: crCancelled ends at once without a message (the context
// notes the cancel); another failure asks ShouldRetryOnComError with the step's message and repeats while the
// answer is yes.

#include "workflows/WorkflowContext.h"

#include <functional>

namespace tarvik::workflows {

// The operation's last result; the failure (code and the link's text) is also kept in the context. The
// question goes to ctx.ShouldRetry when set, else to the reporting policy.
int32_t ReadWithRetry(TWorkflowContext& ctx, const QString& message,
                      const std::function<int32_t()>& operation);

// The same loop for any front end: `shouldRetry` is asked after each failure that is not a cancel, at most
// `limit` times (negative: no limit); `onFailure` sees each failing result.
int32_t RetryWhile(const std::function<int32_t()>& operation, const std::function<bool()>& shouldRetry,
                   int limit, const std::function<void(int32_t)>& onFailure = {});

} // namespace tarvik::workflows
