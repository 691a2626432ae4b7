/*
 * Runs the link commands of the command queue (DOWNLOAD and SCANSITE lines) on worker threads,
 * each with its own session, while every other line runs in order on the main TAutomation. Pump
 * drains the main queue into a TJobPlan, which keeps each line that ran before as setup to replay
 * and keys each link line by the far end it would use. Pump then starts waiting jobs up to the
 * limit, never two with one key at once. Collect folds the finished jobs' counters back into the
 * main automation. A job shares only its cancel flag, link pointer and results with the calling
 * thread, guarded by its mutex and done flag.
 */
#include "automation/ConcurrentQueue.h"

#include "automation/CommandLine.h"
#include "link/Address.h"
#include "link/Connection.h"
#include "link/LoggerHWInterface.h"

#include <QFileInfo>
#include <QThread>

#include <atomic>

namespace tarvik::automation {

bool IsLinkCommand(const QString& line) {
    // DOWNLOAD counts only in the command word, SCANSITE anywhere in the line, both in any letter
    // case.
    return CommandWord(line).toUpper().contains("DOWNLOAD") || line.toUpper().contains("SCANSITE");
}

// Lines with equal keys never run at the same time. An empty key means the far end could not be
// named; AddLink then gives the line a key of its own.
QString LinkResourceKey(const QString& addressBarText) {
    QString site, address;
    link::SplitAddressBarText(addressBarText, &site, &address);
    QString bare = link::StripGenerationPrefix(address.trimmed());
    // Socket or relay: what matters is the far end, whichever way the address is written.
    switch (link::AddressType(bare, true)) {
        case link::atDirect: {
            // No address: the project's own direct port, whichever it is.
            if (bare.isEmpty()) return QStringLiteral("serial:");
            const QString device = link::ResolveDirectDevice(bare);
            if (device.isEmpty()) return {};
            // Two names of one device (a by-id link and its tty) are one port.
            const QString canonical = QFileInfo(device).canonicalFilePath();
            return "serial:" + (canonical.isEmpty() ? device : canonical);
        }
        case link::atPhoneNumber:
            // Every phone number shares one key, so modem lines run one at a time whatever number
            // they dial.
            return "modem";
        case link::atPacket:
        case link::atSocket: {
            if (bare.startsWith('P') || bare.startsWith('R')) bare = bare.mid(1);
            QString host, error;
            quint16 port = 0;
            if (!link::ParseHostAndPort(bare, 0, &host, &port, &error)) return {};
            // The host is lower-cased, so "HOST:10001" and "host:10001" give one key.
            return "tcp:" + host.toLower() + ":" + QString::number(port);
        }
        default:
            return {};
    }
}

// ---------------------------------------------------------------------------------------------------------

TJobPlan::TJobPlan(const QString& initialAddress) : address_(initialAddress) {}

// Tracks the address each line leaves behind, so a later link line is keyed by the address it
// would actually use after the lines before it.
void TJobPlan::FollowAddress(const QString& line) {
    const QString upper = line.toUpper();
    const QString word = CommandWord(line).toUpper();
    // Tested in the order the command runs them; a later one on the same line wins, as it does there.
    if (upper.contains("SCANSITE")) {
        QString why;
        if (const auto args = ParseScanSite(line, &why)) address_ = args->SiteName + " | " + args->Address;
    }
    if (word.contains("DOWNLOAD") || word.contains("SET")) {
        const QString first = QuotedArguments(line, 1)[0];
        // A first argument that is no known address kind leaves the tracked address as it was.
        if (!first.isEmpty() && link::AddressType(link::StripGenerationPrefix(first), true) != link::atUnknown)
            address_ = first;
    }
}

// A line that ran on the main automation; every later link line replays it in its own session.
void TJobPlan::AddSetup(const QString& line) {
    setup_ << line;
    FollowAddress(line);
}

// Setup is a snapshot of the lines before this one, so the job starts from their state. The line
// itself then becomes setup for the lines after it.
void TJobPlan::AddLink(const QString& line, int number) {
    TJobLine job;
    job.Index = next_++;
    job.Number = number;
    job.Line = line;
    job.Setup = setup_;
    FollowAddress(line);
    // An address of its own that names nothing: the line only reports why it cannot run, alone.
    QString own;
    if (CommandWord(line).toUpper().contains("DOWNLOAD")) own = QuotedArguments(line, 1)[0];
    const bool unusable =
        !own.isEmpty() && link::AddressType(link::StripGenerationPrefix(own), true) == link::atUnknown;
    job.Resource = unusable ? QString() : LinkResourceKey(address_);
    // "line:" plus the index is unique to this job, so such a line never waits for another one.
    if (job.Resource.isEmpty()) job.Resource = "line:" + QString::number(job.Index);
    setup_ << line;
    waiting_.push_back(std::move(job));
}

// Waiting jobs are scanned in order, and a key that an earlier waiting job wants is skipped too,
// so lines on one key start in file order. With waiting [A modem, B modem, C tcp:h:1] and modem
// busy, C is returned; with nothing busy, A is returned.
std::optional<TJobLine> TJobPlan::TakeReady(const QSet<QString>& busy) {
    QSet<QString> wanted;
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
        if (!busy.contains(it->Resource) && !wanted.contains(it->Resource)) {
            TJobLine job = std::move(*it);
            waiting_.erase(it);
            return job;
        }
        wanted.insert(it->Resource);
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------------

struct TConcurrentQueue::Job {
    TJobLine line;
    std::unique_ptr<QThread> thread;
    // Guards link and cancel, which both the worker thread and Cancel on the calling thread touch.
    std::mutex m;
    link::TLoggerHWInterface* link = nullptr; // while the session lives
    bool cancel = false;
    // Set last by the worker, after run, failed, rejected and scanned are written, so Collect
    // reads those only once this is true.
    std::atomic<bool> done{false};
    int run = 0, failed = 0, rejected = 0;
    bool scanned = false;

    // Before the worker has published its link, only the flag is set; the worker checks it when
    // publishing and again before running the line.
    void Cancel() {
        std::lock_guard lock(m);
        cancel = true;
        if (link) link->CancelCommunication();
    }
};

// maxJobs of zero or less still allows one job.
TConcurrentQueue::TConcurrentQueue(TAutomation& main, int maxJobs, TJobSessionFactory factory,
                                   const QString& initialAddress)
    : main_(main), maxJobs_(std::max(1, maxJobs)), factory_(std::move(factory)), plan_(initialAddress) {}

// Each worker holds pointers to this queue and to its Job, so every thread is waited for before
// they are destroyed.
TConcurrentQueue::~TConcurrentQueue() {
    CancelAll();
    for (auto& job : running_) job->thread->wait();
}

int TConcurrentQueue::RunningJobs() const {
    return int(running_.size());
}

bool TConcurrentQueue::Idle() const {
    return running_.empty() && !plan_.Waiting() && main_.CommandStringList.isEmpty();
}

void TConcurrentQueue::CancelAll() {
    // While this is set, Pump takes no more lines and starts no more jobs.
    cancelled_ = true;
    plan_.Clear();
    main_.CommandStringList.clear();
    for (auto& job : running_) job->Cancel();
}

void TConcurrentQueue::Pump() {
    if (cancelled_) {
        // A workflow may start another exchange after the one that was cancelled; that one ends too.
        for (auto& job : running_) job->Cancel();
    }
    // Lines that are not link commands run here in order. Only those that succeed become setup, so
    // a failed line is never replayed in a job.
    while (!cancelled_ && !main_.CommandStringList.isEmpty()) {
        const QString line = main_.CommandStringList.takeFirst();
        const int number = ++main_.LinesTaken;
        if (IsLinkCommand(line)) {
            // The front end follows the state the line leaves, as if it had run here.
            main_.ReplaySetup(line);
            plan_.AddLink(line, number);
        } else if (main_.ExecuteCommand(line)) {
            plan_.AddSetup(line);
        }
    }
    Collect();
    while (!cancelled_ && int(running_.size()) < maxJobs_) {
        // busy is rebuilt before each pick, so a job started in this loop blocks its key for the
        // next one.
        QSet<QString> busy;
        for (const auto& job : running_) busy.insert(job->line.Resource);
        auto next = plan_.TakeReady(busy);
        if (!next) break;
        Start(std::move(*next));
    }
    peak_ = std::max(peak_, int(running_.size()));
    // The timer goes off only when nothing runs, waits or is queued.
    if (Idle()) main_.CommandProcessingTimerEnabled = false;
}

void TConcurrentQueue::Start(TJobLine line) {
    auto job = std::make_unique<Job>();
    job->line = std::move(line);
    Job* j = job.get();
    job->thread.reset(QThread::create([this, j] {
        std::unique_ptr<TJobSession> session;
        try {
            // A factory that throws or returns null counts the line as run, failed and rejected at
            // once.
            session = factory_();
        } catch (...) {
        }
        if (!session) {
            j->run = j->failed = j->rejected = 1;
            j->done = true;
            return;
        }
        {
            std::lock_guard lock(j->m);
            j->link = &session->Link();
            // A Cancel that came before the link existed is applied now.
            if (j->cancel) j->link->CancelCommunication();
        }
        auto& a = session->Automation();
        for (const QString& setup : j->line.Setup) a.ReplaySetup(setup);
        bool cancelled = false;
        {
            std::lock_guard lock(j->m);
            // The cancel flag is read again after the replay, which may take long, so a cancelled
            // job never starts its line.
            cancelled = j->cancel;
        }
        if (!cancelled) {
            a.ExecuteCommand(j->line.Line);
            j->run = a.CommandsRun;
            j->failed = a.CommandsFailed;
            j->rejected = a.CommandsRejected;
            j->scanned = a.RunningAsScanner();
        }
        {
            std::lock_guard lock(j->m);
            // The link is cleared under the lock before the session is destroyed, so a later
            // Cancel never reaches a destroyed link.
            j->link = nullptr;
        }
        session.reset();
        j->done = true;
    }));
    job->thread->start();
    // This runs on the calling thread, possibly after the worker has already finished.
    if (OnJobStarted) OnJobStarted(job->line);
    running_.push_back(std::move(job));
}

void TConcurrentQueue::Collect() {
    for (auto it = running_.begin(); it != running_.end();) {
        Job& job = **it;
        if (!job.done.load()) {
            ++it;
            continue;
        }
        // The worker may still be returning after setting done, so its thread is joined before the
        // Job is erased.
        job.thread->wait();
        main_.CommandsRun += job.run;
        main_.CommandsFailed += job.failed;
        main_.CommandsRejected += job.rejected;
        // Success means the line ran and nothing failed. A job cancelled before its line ran
        // reports false, since run stays 0.
        if (OnJobEnded) OnJobEnded(job.line, job.run > 0 && job.failed == 0);
        it = running_.erase(it);
    }
}

}  // namespace tarvik::automation
