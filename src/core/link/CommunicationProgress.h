#pragma once
// Progress and cancel sink shared by the link and the workflows. A workflow gives each operation a band
// of the 0..100 bar (Start..Stop); the operation reports 0..100 percent of its band.

#include <QString>

#include <functional>
#include <mutex>

namespace tarvik::link {

struct TProgressState {
    QString ActionDescription;
    QString ActionDetails;
    int Start = 0;
    int Stop = 100;
    int Progress = 0;
    bool CommunicationCanBeCancelled = true;
    // An operation of unknown length (a port search): the bar runs without a position.
    bool Marquee = false;
    // What the progress window shows as its caption.
    QString Caption() const {
        if (ActionDetails.isEmpty()) return ActionDescription;
        return ActionDescription.isEmpty() ? ActionDetails : ActionDescription + " - " + ActionDetails;
    }
};

class TCommunicationProgress {
public:
    // Called after every refresh, on the thread that changed the state; a GUI marshals it to its own thread.
    using Listener = std::function<void(const TProgressState&)>;

    void SetListener(Listener listener);

    void SetActionDescription(const QString& text);  // shown at the next refresh
    void SetActionDetails(const QString& text);
    void SetStart(int value);
    void SetStop(int value);
    void SetProgress(int value);
    void SetProgressAsPercent(double percent);
    void SetCommunicationCanBeCancelled(bool value);
    void SetMarquee(bool value);
    void UpdateProgressStatus();
    // A new action begins: nothing of the one before (its description, details, band or position) is kept,
    // and nothing is shown until the new action says what it is.
    void Reset();

    TProgressState State() const;

private:
    mutable std::mutex mutex_;
    TProgressState state_;
    Listener listener_;
};

}  // namespace tarvik::link
