#pragma once
// A command file's lines run several at once: every line that talks to a logger (DOWNLOAD, SCANSITE) runs as
// a job with its own link, project and reporting, while the lines that only choose a project, an address or
// a generation run at once on the front end's automation. A job sees the state the lines before it left, as
// if the file had run one line at a time. Two jobs never hold the same serial device, modem or network
// endpoint: a line whose resource is in use waits, and lines of one resource start in file order.

#include "automation/Automation.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QThread;

namespace tarvik::link {
class TLoggerHWInterface;
}

namespace tarvik::automation {

// True for a line that talks to a logger.
bool IsLinkCommand(const QString& line);

// What a connection holds on to while it is open: "serial:<device>" for a direct address, "modem" for a
// telephone number (every call goes through the modem), "tcp:<host>:<port>" for a socket or packet relay.
// Empty when the address names none of them.
QString LinkResourceKey(const QString& addressBarText);

struct TJobLine {
    int Index = 0;  // position among the lines given to the plan, from 0
    int Number = 0; // the caller's number for the line (its place in the queue)
    QString Line;
    // The lines before it whose lasting effects it starts from, in file order.
    QStringList Setup;
    QString Resource;
};

// Which line may start next. Pure bookkeeping: no thread, no link.
class TJobPlan {
public:
    explicit TJobPlan(const QString& initialAddress = {});

    // A line that changed the state without talking to a logger (it ran and succeeded).
    void AddSetup(const QString& line);
    // A line that talks to a logger: it waits for a job. Its own address counts for its resource.
    void AddLink(const QString& line, int number = 0);
    // The first waiting line whose resource is not busy and not wanted by an earlier waiting line.
    std::optional<TJobLine> TakeReady(const QSet<QString>& busy);
    bool Waiting() const { return !waiting_.empty(); }
    int WaitingCount() const { return int(waiting_.size()); }
    void Clear() { waiting_.clear(); }

private:
    void FollowAddress(const QString& line);

    QStringList setup_;
    QString address_;
    std::deque<TJobLine> waiting_;
    int next_ = 0;
};

// What one job runs on: built on the job's own thread, dropped there when the job ends.
class TJobSession {
public:
    virtual ~TJobSession() = default;
    virtual TAutomation& Automation() = 0;
    virtual link::TLoggerHWInterface& Link() = 0;
};
using TJobSessionFactory = std::function<std::unique_ptr<TJobSession>()>;

class TConcurrentQueue {
public:
    TConcurrentQueue(TAutomation& main, int maxJobs, TJobSessionFactory factory, const QString& initialAddress);
    // Cancels what still runs and waits for it.
    ~TConcurrentQueue();
    TConcurrentQueue(const TConcurrentQueue&) = delete;
    TConcurrentQueue& operator=(const TConcurrentQueue&) = delete;

    // Takes the lines queued on the main automation, collects the jobs that ended and starts those that may.
    // Call it from the thread that owns the main automation, often.
    void Pump();
    // Nothing waits and nothing runs.
    bool Idle() const;
    // Cancels the exchange of every running job and starts nothing more; call Pump until Idle.
    void CancelAll();
    bool Cancelled() const { return cancelled_; }
    int RunningJobs() const;
    // Lines that talk to a logger and wait for a job.
    int WaitingJobs() const { return plan_.WaitingCount(); }
    // The most jobs that ran at once.
    int PeakJobs() const { return peak_; }
    // A line began on its own link, and ended (true: it succeeded). Called on the Pump caller's thread.
    std::function<void(const TJobLine&)> OnJobStarted;
    std::function<void(const TJobLine&, bool ok)> OnJobEnded;

private:
    struct Job;
    void Start(TJobLine line);
    void Collect();

    TAutomation& main_;
    const int maxJobs_;
    TJobSessionFactory factory_;
    TJobPlan plan_;
    std::vector<std::unique_ptr<Job>> running_;
    bool cancelled_ = false;
    int peak_ = 0;
};

}  // namespace tarvik::automation
