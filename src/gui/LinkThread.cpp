#include "LinkThread.h"

#include "CurrentSensorFormat.h"
#include "LoggerOnLine.h"

#include "SoundPlayer.h"

#include "link/ResultCodes.h"
#include "platform/SerialPort.h"
#include "workflows/LinkWiring.h"
#include "workflows/Monitoring.h"
#include "workflows/Processing.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace tarvik::gui {

void TLinkViews::ShowSiteName(const QString& name) {
    emit owner_.siteNameShown(name);
}
void TLinkViews::FileWritten(const QString& path) {
    emit owner_.fileWritten(path);
}
void TLinkViews::Logged(const QString& text) {
    emit owner_.logged(text.trimmed());
}
void TLinkViews::ShowChart(const QByteArray& prn) {
    emit owner_.chartShown(prn);
}

void TLinkViews::ShowStatus(const link::TDecodedLoggerHeader& header) {
    emit owner_.statusShown(header);
}
void TLinkViews::ShowClock(const std::array<uint8_t, 10>& clock) {
    emit owner_.clockShown(clock);
}
void TLinkViews::ShowReadings(const link::TLoggerHeader& first, const link::TLoggerHeader& second) {
    emit owner_.readingsShown(first, second);
    if (Parts) {
        auto ctx = Parts->Context();
        emit owner_.monitorReadingsShown(workflows::ReadingsOfHeaders(ctx, first, second));
    }
}
void TLinkViews::ShowNotepadText(const QStringList& lines) {
    emit owner_.notepadShown(lines);
}

void TLinkConnectionView::SetAddressBarEnabled(bool enabled) {
    emit owner_.addressBarEnabled(enabled);
}
void TLinkConnectionView::SetGenerationSelector(int index) {
    emit owner_.generationSelected(index);
}
void TLinkConnectionView::SetSiteCalled(const QString& text) {
    emit owner_.siteCalled(text);
}
void TLinkConnectionView::SetConnectionActive(bool active) {
    emit owner_.connectionActive(active);
}
void TLinkConnectionView::SetStatus(const QString& text) {
    emit owner_.statusText(text);
}
void TLinkConnectionView::ShowWaitingForModem(bool shown) {
    emit owner_.waitingForModem(shown);
}
void TLinkConnectionView::SetProgressVisible(bool visible) {
    progressVisible_ = visible;
    emit owner_.progressVisible(visible);
}

TLinkParts::TLinkParts(TLinkThread& owner, reporting::TOperator& op)
    : View(owner), Operator(op), Sound(owner.Sound()), Views(owner) {
    Link.SetCommunicationProgress(&Progress);
    Views.Parts = this;
    Reporter.Sound = &Sound;
    workflows::BindReporterToConnection(Reporter, Owner, Project,
                                        [&owner](const QString& port) { emit owner.addressBarText(port); });
    Reporter.ComPortStatus = [&owner](const QString& text) {
        if (!text.isEmpty()) emit owner.statusText(text);
    };
    // One failed connection is one message: the set-up's own "could not connect" follows the com error's
    // question only when that question was never asked.
    Owner.DisplayError = [this](const QString& text) {
        // The com error's text, when there was one, says which port and why; this one only that it failed.
        if (Outcome.Failure.isEmpty()) Outcome.Failure = text;
        if (FailureSaid) return;
        FailureSaid = true;
        Reporter.DisplayError(text);
    };
    Owner.DisplayComError = [this](const QString& text) {
        Outcome.Failure = text;
        if (!FailureSaid) FailureSaid = Reporter.DisplayComError(text);
        Outcome.Said = FailureSaid;
    };
    // "Review your project options now?": the window opens them once the job has ended.
    Reporter.ShowProjectOptions = [&owner](reporting::TOptionsPage page) {
        emit owner.projectOptionsRequested(static_cast<int>(page));
    };
}

void TLinkParts::NoteOutcome(const workflows::TWorkflowContext& ctx) {
    if (ctx.Cancelled() || State.DownloadTerminated || Link.CommunicationCancelled()) Outcome.Cancelled = true;
    if (!ctx.LastFailure.isEmpty()) Outcome.Failure = ctx.LastFailure;
    Outcome.Kept << ctx.KeptFiles;
}

bool TLinkParts::Connect() {
    const bool ok = Owner.ConnectIfNeeded();
    Link.SetLogDiagnostics(LogDiagnostics || Project.Options.EnableLogginng);
    return ok;
}

void TLinkParts::BeginAction(const char* description, const QString& address, int generation) {
    if (description) Progress.SetActionDescription(description);
    Progress.SetActionDetails({});
    Progress.SetCommunicationCanBeCancelled(true);
    if (description) Progress.UpdateProgressStatus();
    Owner.SetGenerationSelectorIndex(generation);
    Owner.SetAddressBarText(address);
    if (BareAddress(address).compare(BareAddress(LastAddress), Qt::CaseInsensitive) != 0) {
        // The monitor file of the logger before is not continued with this one's readings.
        if (!LastAddress.isEmpty()) workflows::ForgetMonitorFile(State);
        LastAddress = address;
    }
}

bool TLinkParts::ShouldRetry(const QString& message) {
    return workflows::ShouldRetryOnConnection(Reporter, Owner, Project, message);
}

workflows::TWorkflowContext TLinkParts::Context() {
    workflows::TWorkflowContext c{Link, Operator, Reporter, Project, State, Views, &Units, Format};
    c.ShouldRetry = [this](const QString& message) { return ShouldRetry(message); };
    c.Locale = QLocale::system();
    c.Brand = Brand;
    c.ChartRenderer = &Charts;
    return c;
}

TLinkThread::TLinkThread(reporting::TOperator& op, QObject* parent)
    : QObject(parent), operator_(op), sound_(std::make_unique<TQtSoundPlayer>()) {
    thread_.setObjectName("link");
}

TLinkThread::~TLinkThread() {
    Stop();
}

void TLinkThread::Start() {
    worker_ = new QObject;  // deleted on its own thread when the thread ends
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();
    pending_++;
    QMetaObject::invokeMethod(worker_, [this] {
        // The ports are created here and never touched from another thread.
        parts_ = std::make_unique<TLinkParts>(*this, operator_);
        auto& p = *parts_;
        p.Progress.SetListener([this](const link::TProgressState& s) {
            emit progressChanged(s.Caption(), s.Progress, s.CommunicationCanBeCancelled);
        });
        p.Link.OnMemDownloadStart = [this](int size) { emit memDownloadStarted(size); };
        p.Link.OnMemDownloadProgress = [this](int size, int bytes) { emit memDownloadProgress(size, bytes); };
        p.Link.OnMemDownloadStop = [this] { emit memDownloadStopped(); };
        p.Link.SetUsePackets(false);
        p.Link.Initialize();
        live_.store(parts_.get());
        pending_--;
    });
}

void TLinkThread::Run(const QString& name, Job job, std::function<void(bool)> done) {
    if (stopped_ || !worker_) {
        if (done) done(false);
        return;
    }
    pending_++;
    QMetaObject::invokeMethod(worker_, [this, name, job = std::move(job), done = std::move(done)] {
        auto& p = *parts_;
        // A cancel belongs to the job it was meant for, not the next one.
        p.Link.SetCommunicationCancelled(false);
        p.Link.SetMultipleDownloadsCanceled(false);
        p.State.DownloadTerminated = false;
        p.FailureSaid = false;
        p.Outcome = {};
        // The progress window's title and caption are the new job's own, never what the job before left.
        p.Progress.Reset();
        emit jobStarted(name);
        // Any workflow may make another format current; the window hears of it after the job.
        const QByteArray formatBefore = SensorFormatImage(p.Format, p.State.SensorFormatFile);
        bool ok = false;
        try {
            ok = job(p);
        } catch (const std::exception& e) {
            p.Reporter.DisplayError(QString::fromLocal8Bit(e.what()));
        }
        if (SensorFormatImage(p.Format, p.State.SensorFormatFile) != formatBefore)
            emit sensorFormatChanged(p.Format, p.State.SensorFormatFile);
        pending_--;
        emit keepAliveChanged(p.Owner.KeepConnectionActiveTimerRunning(), p.Owner.KeepConnectionActiveIntervalMs());
        emit jobFinished(name, ok);
        if (done)
            QMetaObject::invokeMethod(
                this, [done, ok] { done(ok); }, Qt::QueuedConnection);
    });
}

void TLinkThread::Cancel() {
    if (auto* p = live_.load()) {
        p->State.DownloadTerminated = true;
        p->Link.CancelCommunication();
    }
}

link::TDiagnosticsLog* TLinkThread::Diagnostics() {
    auto* p = live_.load();
    return p ? &p->Link.Diagnostics() : nullptr;
}

std::pair<quint64, quint64> TLinkThread::TrafficCounts() const {
    // Stop, called on this same thread, clears the pointer before the link is freed.
    const auto* p = live_.load();
    return p ? std::pair{p->Link.BytesSent(), p->Link.BytesReceived()} : std::pair<quint64, quint64>{0, 0};
}

void TLinkThread::Stop() {
    if (stopped_ || !worker_) return;
    stopped_ = true;
    Cancel();
    // A job waiting for an answer gets the safe default instead of waiting for a window that is closing.
    if (BeforeStop) BeforeStop();
    // The link closes its ports on its own thread, after the jobs queued before have ended; then the thread
    // ends its loop and the window's thread joins it.
    QMetaObject::invokeMethod(worker_, [this] {
        live_.store(nullptr);
        if (parts_) {
            parts_->Owner.DisconnectIfNeeded();
            parts_->Progress.SetListener({});
        }
        parts_.reset();
        QThread::currentThread()->quit();
    });
    thread_.wait();
}

}  // namespace tarvik::gui
