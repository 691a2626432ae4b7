/*
 * A thread-safe progress record with an optional listener. Each setter, except
 * SetActionDescription, changes one field under the mutex and then calls UpdateProgressStatus.
 * That call copies the listener and the state under the lock and invokes the listener after
 * releasing it, so a listener can call back into this object without blocking on the non-recursive
 * mutex. SetListener, SetActionDescription and Reset change state without notifying. State()
 * returns a copy taken under the lock.
 */
#include "link/CommunicationProgress.h"

#include <cmath>

namespace tarvik::link {

void TCommunicationProgress::SetListener(Listener listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

void TCommunicationProgress::SetActionDescription(const QString& text) {
    std::lock_guard lock(mutex_);
    state_.ActionDescription = text;
}

void TCommunicationProgress::SetActionDetails(const QString& text) {
    {
        std::lock_guard lock(mutex_);
        state_.ActionDetails = text;
    }
    UpdateProgressStatus();
}

void TCommunicationProgress::SetStart(int value) {
    {
        std::lock_guard lock(mutex_);
        state_.Start = value;
    }
    UpdateProgressStatus();
}

void TCommunicationProgress::SetStop(int value) {
    {
        std::lock_guard lock(mutex_);
        state_.Stop = value;
    }
    UpdateProgressStatus();
}

void TCommunicationProgress::SetProgress(int value) {
    {
        std::lock_guard lock(mutex_);
        state_.Progress = value;
    }
    UpdateProgressStatus();
}

// Maps a percentage onto the Start..Stop band. For Start 20, Stop 60 and 50 percent: 50 * 40 / 100
// + 20 = 40. Under the default rounding mode nearbyint sends halves to the even neighbour, so
// Start 0, Stop 5 and 50 percent gives 2.5 and then 2.
void TCommunicationProgress::SetProgressAsPercent(double percent) {
    {
        std::lock_guard lock(mutex_);
        // Round half to even, as the bar positions have always been computed.
        state_.Progress =
            static_cast<int>(std::nearbyint(percent * (state_.Stop - state_.Start) / 100.0 + state_.Start));
    }
    UpdateProgressStatus();
}

void TCommunicationProgress::SetMarquee(bool value) {
    {
        std::lock_guard lock(mutex_);
        state_.Marquee = value;
    }
    UpdateProgressStatus();
}

void TCommunicationProgress::SetCommunicationCanBeCancelled(bool value) {
    {
        std::lock_guard lock(mutex_);
        state_.CommunicationCanBeCancelled = value;
    }
    UpdateProgressStatus();
}

// The copies are taken together under one lock, so the listener sees a consistent state even while
// another thread is calling setters.
void TCommunicationProgress::UpdateProgressStatus() {
    Listener listener;
    TProgressState snapshot;
    {
        std::lock_guard lock(mutex_);
        listener = listener_;
        snapshot = state_;
    }
    if (listener) listener(snapshot);
}

// Listeners are not notified here, so the display keeps its last state until the next setter
// refreshes it.
void TCommunicationProgress::Reset() {
    std::lock_guard lock(mutex_);
    state_ = TProgressState{};
}

TProgressState TCommunicationProgress::State() const {
    std::lock_guard lock(mutex_);
    return state_;
}

}  // namespace tarvik::link
