/*
 * Repeats a link operation until it succeeds, is cancelled, reaches the retry limit or the
 * operator declines. ReadWithRetry connects this loop to the context's retry question, its failure
 * notes and its cancellation note.
 */
#include "workflows/ReadWithRetry.h"

namespace tarvik::workflows {

int32_t RetryWhile(const std::function<int32_t()>& operation, const std::function<bool()>& shouldRetry,
                   int limit, const std::function<void(int32_t)>& onFailure) {
    // retries counts the repeats after the first attempt, so a limit of 2 allows three attempts in
    // all, and the operator is not asked after the last one. A negative limit never ends the loop.
    for (int retries = 0;; ++retries) {
        const int32_t r = operation();
        if (r == link::crOK || r == link::crCancelled)
            return r;
        if (onFailure)
            onFailure(r);
        // A limit keeps an operator who always says yes (--yes) from retrying a dead line for ever.
        if ((limit >= 0 && retries >= limit) || !shouldRetry())
            return r;
    }
}

int32_t ReadWithRetry(TWorkflowContext& ctx, const QString& message,
                      const std::function<int32_t()>& operation) {
    const int32_t r = RetryWhile(
        operation,
        [&] {
            return ctx.ShouldRetry ? ctx.ShouldRetry(message) : ctx.Reporter.ShouldRetryOnComError(message);
        },
        ctx.RetryLimit, [&](int32_t r) { ctx.NoteFailure(message, r); });
    if (r == link::crCancelled)
        ctx.NoteCancelled();
    return r;
}

} // namespace tarvik::workflows
