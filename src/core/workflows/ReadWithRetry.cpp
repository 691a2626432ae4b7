#include "workflows/ReadWithRetry.h"

namespace tarvik::workflows {

int32_t ReadWithRetry(TWorkflowContext& ctx, const QString& message,
                      const std::function<int32_t()>& operation) {
    int retries = 0;
    while (true) {
        const int32_t r = operation();
        if (r == link::crOK || r == link::crCancelled)
            return r;
        ctx.NoteFailure(message, r);
        // A limit keeps an operator who always says yes (--yes) from retrying a dead line for ever.
        if (ctx.RetryLimit >= 0 && retries >= ctx.RetryLimit)
            return r;
        if (!ctx.Reporter.ShouldRetryOnComError(message))
            return r;
        ++retries;
    }
}

} // namespace tarvik::workflows
