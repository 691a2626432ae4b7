/*
 * Runs live monitoring. Starting creates a workflow context and a TMonitorSession inside an
 * actions_.Run job, then a single-shot one-second timer queues one session Cycle at a time. Each
 * job fills a TCycleOut that its completion hands to ApplyCycle, which updates the channel panels,
 * the monitor-file text and the chart. The page and its jobs share one TRun through shared_ptr,
 * and every completion compares its run with run_, so replies from an older run are dropped. Stop
 * requests go through the session's atomic pointer; Finish tears the session down in a Disconnect
 * job and then resets the page.
 */
#include "MonitorPage.h"

#include "ChartWidget.h"
#include "GuiOperator.h"

#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>

namespace tarvik::gui {

using workflows::TMonitorSession;

// ---- One channel

TChannelPanel::TChannelPanel(int channel, QWidget* parent) : QFrame(parent), channel_(channel) {
    setFrameShape(QFrame::StyledPanel);
    setObjectName(QString("ChannelPanel%1").arg(channel));
    setAccessibleName(tr("Channel %1").arg(channel));
    title_ = new QLabel(tr("Channel %1").arg(channel));
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    name_ = new QLabel;
    value_ = new QLabel("???");
    QFont big = value_->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    value_->setFont(big);
    value_->setAccessibleName(tr("Channel %1 value").arg(channel));
    scale_ = new QLabel;
    scale_->setToolTip(tr("The channel's voltage scale"));
    gauge_ = new QProgressBar;
    // Placeholder range; Show replaces it with the reading's GaugeMax.
    gauge_->setRange(0, 2500);
    gauge_->setTextVisible(false);
    gauge_->setMaximumHeight(10);
    gauge_->setAccessibleName(tr("Channel %1 voltage").arg(channel));
    auto* top = new QHBoxLayout;
    top->addWidget(title_);
    top->addStretch(1);
    top->addWidget(scale_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(2);
    layout->addLayout(top);
    layout->addWidget(name_);
    layout->addWidget(value_);
    layout->addWidget(gauge_);
    setToolTip(tr("Right-click to set this channel's value"));
}

QStringList TChannelPanel::MenuTexts() {
    return {tr("Invert and Set Value"), tr("Set Value"), tr("Calibrate")};
}

// An inactive channel shows its text without units or scale, sets the gauge to 0 and disables the
// panel.
void TChannelPanel::Show(const workflows::TChannelReading& r) {
    name_->setText(r.Name.trimmed());
    scale_->setText(r.Active ? r.ScaleText : QString());
    value_->setText(r.Active && !r.Units.isEmpty() ? r.Text + " " + r.Units : r.Text);
    gauge_->setRange(0, r.GaugeMax);
    // Volts are scaled by 1000 and clamped. With GaugeMax 2500, 1.234 V gives 1234, while 3.0 V
    // gives 2500 and a negative reading gives 0.
    gauge_->setValue(r.Active ? std::clamp(static_cast<int>(r.Volts * 1000.0), 0, r.GaugeMax) : 0);
    setEnabled(r.Active);
}

// The action order matches MenuTexts: invert-and-set, set, then calibrate.
void TChannelPanel::contextMenuEvent(QContextMenuEvent* e) {
    QMenu menu(this);
    const QStringList texts = MenuTexts();
    menu.addAction(texts[0], this, [this] { emit wizardRequested(channel_, true); });
    menu.addAction(texts[1], this, [this] { emit wizardRequested(channel_, false); });
    menu.addAction(texts[2], this, [this] { emit calibrateRequested(channel_); });
    menu.exec(e->globalPos());
}

// ---- The page

// Lives on the link thread's side: only the link thread's jobs touch the context and the session; the
// window reaches the session's atomics (stop, watchdog) through `session`.
struct TMonitorPage::TRun {
    // Created in the start job and destroyed in the stop job.
    std::unique_ptr<workflows::TWorkflowContext> ctx;
    std::unique_ptr<TMonitorSession> owned;
    // The pointer the GUI side loads; it is set after owned is created and cleared before owned is
    // reset.
    std::atomic<TMonitorSession*> session{nullptr};
};

// Filled by a link job and read by its completion. readings says values and monitorFile are
// filled, stopped that Cycle returned Stopped, and failure holds the reason from Start or
// OnCycleFailed.
struct TMonitorPage::TCycleOut {
    bool readings = false;
    bool stopped = false;
    QString failure;
    workflows::TMonitorReadings values;
    QByteArray monitorFile;
};

TMonitorPage::TMonitorPage(TLoggerActions actions, QWidget* parent) : QWidget(parent), actions_(std::move(actions)) {
    setObjectName("MonitorPage");
    button_ = new QPushButton;
    SetButtonCaption(false);
    button_->setObjectName("MonitorButton");
    button_->setToolTip(tr("Read the logger's current readings once a second"));
    state_ = new QLabel;
    state_->setObjectName("MonitorState");

    auto* panels = new QWidget;
    auto* grid = new QGridLayout(panels);
    grid->setSpacing(4);
    for (int ch = 1; ch <= link::kMaxChannels; ++ch) {
        auto* p = new TChannelPanel(ch);
        panels_[static_cast<std::size_t>(ch - 1)] = p;
        // Five panels a row: channel 7 lands in row 1, column 1.
        grid->addWidget(p, (ch - 1) / 5, (ch - 1) % 5);
        connect(p, &TChannelPanel::wizardRequested, this, &TMonitorPage::wizardRequested);
        connect(p, &TChannelPanel::calibrateRequested, this, &TMonitorPage::calibrateRequested);
        // Only the first eight show until ShowReadings learns the real channel count.
        p->setVisible(ch <= 8);
    }

    additional_ = new QFrame;
    additional_->setObjectName("AdditionalInputs");
    additional_->setFrameShape(QFrame::StyledPanel);
    auto* extra = new QGridLayout(additional_);
    extra->addWidget(new QLabel(tr("Accumulators:")), 0, 0);
    extra->addWidget(new QLabel(tr("Parallels:")), 1, 0);
    for (int i = 1; i <= 8; ++i) {
        auto* a = new QLabel("-");
        a->setAccessibleName(tr("Accumulator %1").arg(i));
        a->setToolTip(a->accessibleName());
        accums_[static_cast<std::size_t>(i - 1)] = a;
        extra->addWidget(a, 0, i);
        auto* p = new QLabel("-");
        p->setAccessibleName(tr("Parallel %1").arg(i));
        p->setToolTip(p->accessibleName());
        parallels_[static_cast<std::size_t>(i - 1)] = p;
        extra->addWidget(p, 1, i);
    }
    extra->addWidget(new QLabel(tr("Strobe:")), 2, 0);
    strobe_ = new QLabel("-");
    strobe_->setAccessibleName(tr("Strobe"));
    extra->addWidget(strobe_, 2, 1, 1, 8);
    auxPower_ = new QLabel;
    auxPower_->setAccessibleName(tr("Sensor power"));
    extra->addWidget(auxPower_, 3, 0, 1, 9);

    auto* readings = new QWidget;
    auto* readingsLayout = new QVBoxLayout(readings);
    readingsLayout->setContentsMargins(0, 0, 0, 0);
    readingsLayout->addWidget(panels);
    readingsLayout->addWidget(additional_);
    readingsLayout->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setWidget(readings);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);

    chart_ = new plot::TChartWidget;
    chart_->setObjectName("MonitorChart");
    chart_->setAccessibleName(tr("Monitor chart"));
    // The model draws from chartSite_, which is declared before chartModel_ and so outlives it.
    chartModel_ = std::make_unique<charts::TChartModel>(chartSite_, nullptr);
    chartModel_->Options.MonitorCurrentReadings = true;
    chart_->SetChart(&chartModel_->MainChart);
    file_ = new QPlainTextEdit;
    file_->setObjectName("MonitorFile");
    file_->setAccessibleName(tr("Monitor file"));
    file_->setReadOnly(true);
    file_->setLineWrapMode(QPlainTextEdit::NoWrap);
    file_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* tabs = new QTabWidget;
    tabs->addTab(chart_, tr("Monitor chart"));
    tabs->addTab(file_, tr("Monitor file"));

    auto* splitter = new QSplitter(Qt::Vertical);
    splitter->addWidget(scroll);
    splitter->addWidget(tabs);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);

    auto* top = new QHBoxLayout;
    top->addWidget(button_);
    top->addWidget(state_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(splitter, 1);

    // Single-shot, so the next cycle is timed from the end of the last one and cycles never
    // overlap.
    cycleTimer_ = new QTimer(this);
    cycleTimer_->setSingleShot(true);
    cycleTimer_->setInterval(1000);
    connect(cycleTimer_, &QTimer::timeout, this, &TMonitorPage::RunCycle);
    watchdog_ = new QTimer(this);
    watchdog_->setInterval(10000);
    connect(watchdog_, &QTimer::timeout, this, &TMonitorPage::WatchdogTick);
    // Runs for the page's whole life, not just while monitoring, because it also frees a stuck
    // button.
    watchdog_->start();
    connect(button_, &QPushButton::clicked, this, &TMonitorPage::ToggleMonitoring);
}

TMonitorPage::~TMonitorPage() {
    // Only asks the session to stop; queued jobs keep their own copies of the TRun.
    if (run_)
        if (auto* s = run_->session.load()) s->Stop();
}

void TMonitorPage::SetButtonCaption(bool running) {
    button_->setText(running ? tr("&Stop Monitoring") : tr("&Start Monitoring"));
    // The accessible name drops the '&' mnemonic marker.
    button_->setAccessibleName(button_->text().remove('&'));
}

void TMonitorPage::ToggleMonitoring() {
    if (monitoring_) {
        // Stays disabled until Finish re-enables it.
        button_->setEnabled(false);
        StopMonitoring();
    } else {
        StartMonitoring();
    }
}

void TMonitorPage::StartMonitoring() {
    // Does nothing while running or when CanRun refuses.
    if (monitoring_ || !actions_.CanRun()) return;
    monitoring_ = true;
    finishing_ = false;
    cycles_ = 0;
    SetButtonCaption(true);
    state_->setText(tr("Starting..."));
    emit monitoringChanged(true);
    auto run = std::make_shared<TRun>();
    // Replacing run_ makes every completion of an earlier run return early.
    run_ = run;
    auto out = std::make_shared<TCycleOut>();
    actions_.Run(
        "start monitoring", nullptr, TLoggerActions::Connect,
        [run, out](TLinkParts& p) {
            run->ctx = std::make_unique<workflows::TWorkflowContext>(p.Context());
            run->owned = std::make_unique<TMonitorSession>(*run->ctx, TMonitorSession::Options{});
            run->session = run->owned.get();
            const bool ok = run->owned->Start();
            if (!ok) {
                out->failure = run->ctx->LastFailure;
                // A session that fails to start gives up the connection this job opened.
                p.Owner.DisconnectIfNeeded();
                return false;
            }
            out->readings = true;
            out->values = run->owned->LastReadings();
            // Copied so the GUI thread never reads the site download itself.
            out->monitorFile = p.State.CurrentSiteDownload->Files.Mon.Data;
            return true;
        },
        [this, run, out](bool ok) {
            if (run != run_) return;
            if (!ok) {
                monitoring_ = false;
                run_.reset();
                SetButtonCaption(false);
                button_->setEnabled(true);
                state_->setText(tr("Monitoring did not start"));
                emit monitoringChanged(false);
                emit resultShown(tr("Monitoring did not start"));
                return;
            }
            ApplyCycle(*out);
            ScheduleCycle();
        });
}

void TMonitorPage::StopMonitoring() {
    SetButtonCaption(false);
    // Nothing was started, so there is nothing to tear down.
    if (!run_) {
        monitoring_ = false;
        return;
    }
    if (auto* s = run_->session.load()) s->Stop();
    // Between cycles the stop takes effect now; a running cycle ends it when it is done.
    if (!cycleQueued_) {
        cycleTimer_->stop();
        Finish(tr("Monitoring stopped"));
    }
}

void TMonitorPage::ScheduleCycle() {
    if (!monitoring_) return;
    // A stop requested since the last cycle ends the run instead of arming the timer.
    if (run_ && run_->session.load() && run_->session.load()->StopRequested()) {
        Finish(tr("Monitoring stopped"));
        return;
    }
    cycleTimer_->start();
}

void TMonitorPage::RunCycle() {
    // The cycleQueued_ guard keeps at most one cycle job queued at a time.
    if (!run_ || !monitoring_ || cycleQueued_) return;
    auto run = run_;
    auto out = std::make_shared<TCycleOut>();
    cycleQueued_ = true;
    actions_.Run(
        "monitor cycle", nullptr, TLoggerActions::NoConnection,
        [run, out](TLinkParts& p) {
            auto* session = run->owned.get();
            if (!session) return false;
            // Rebound every cycle so a failure reason lands in this cycle's out.
            session->OnCycleFailed = [out](const QString& why) { out->failure = why; };
            const auto result = session->Cycle();
            out->stopped = result == TMonitorSession::TCycleResult::Stopped;
            if (result != TMonitorSession::TCycleResult::Readings) return false;
            out->readings = true;
            out->values = session->LastReadings();
            out->monitorFile = p.State.CurrentSiteDownload->Files.Mon.Data;
            return true;
        },
        [this, run, out](bool) {
            // Cleared before the stale-run check so a newer run can queue cycles.
            cycleQueued_ = false;
            if (run != run_) return;
            if (out->readings) ApplyCycle(*out);
            if (!out->failure.isEmpty()) state_->setText(out->failure);
            // A cycle that fails without returning Stopped only shows its reason, and monitoring
            // goes on. The run ends on Stopped, a cleared monitoring_ or a stop request, with the
            // watchdog text when the session says the watchdog ended it.
            if (out->stopped || !monitoring_ || (run->session.load() && run->session.load()->StopRequested()))
                Finish(run->session.load() && run->session.load()->EndedByWatchdog()
                           ? tr(TMonitorSession::kWatchdogMessage)
                           : tr("Monitoring stopped"));
            else
                ScheduleCycle();
        });
}

void TMonitorPage::Finish(const QString& result) {
    // finishing_ keeps a second call from queuing another stop job before the first one completes.
    if (finishing_ || !run_) return;
    finishing_ = true;
    auto run = run_;
    // The session ends, and its connection with it, on the link thread.
    const auto done = [this, run, result](bool) {
        if (run != run_) return;
        run_.reset();
        monitoring_ = false;
        finishing_ = false;
        SetButtonCaption(false);
        button_->setEnabled(true);
        state_->setText(result);
        emit monitoringChanged(false);
        emit resultShown(result);
    };
    // With no Run function the page resets at once and only drops its own reference to the TRun.
    if (!actions_.Run) {
        done(true);
        return;
    }
    actions_.Run(
        "stop monitoring", nullptr, TLoggerActions::Disconnect,
        [run](TLinkParts&) {
            // The shared pointer is cleared before the session is destroyed, so later GUI loads
            // find null.
            run->session = nullptr;
            run->owned.reset();
            run->ctx.reset();
            return true;
        },
        done);
}

void TMonitorPage::ApplyCycle(const TCycleOut& out) {
    // Counts applied cycles, the start's first readings included.
    ++cycles_;
    ShowReadings(out.values);
    state_->setText(tr("Last reading %1").arg(out.values.At.time().toString("hh:mm:ss")));
    if (out.monitorFile != shownMonitorFile_) {
        // Each cycle adds a line: appended, the text keeps its place and the page is not laid out again,
        // where setting the whole text every second made it flicker.
        if (!shownMonitorFile_.isEmpty() && out.monitorFile.startsWith(shownMonitorFile_)) {
            file_->moveCursor(QTextCursor::End);
            file_->insertPlainText(QString::fromLatin1(out.monitorFile.mid(shownMonitorFile_.size())));
        } else {
            file_->setPlainText(QString::fromLatin1(out.monitorFile));
        }
        shownMonitorFile_ = out.monitorFile;
        file_->moveCursor(QTextCursor::End);
        // The chart is rebuilt from the whole file whenever the file changes.
        chartModel_->ClearAllCharts(true);
        chartModel_->LoadPRNData(out.monitorFile, false, true, false, {});
        chart_->Refresh();
    }
}

void TMonitorPage::ShowReadings(const workflows::TMonitorReadings& r) {
    // Kept for Readings(), since other workflows also call this.
    readings_ = r;
    const int shown = static_cast<int>(r.Channels.size());
    for (int ch = 1; ch <= link::kMaxChannels; ++ch) {
        auto* panel = panels_[static_cast<std::size_t>(ch - 1)];
        // Panels past the readings' channel count are hidden.
        panel->setVisible(ch <= shown);
        if (ch <= shown) panel->Show(r.Channels[static_cast<std::size_t>(ch - 1)]);
    }
    for (int i = 0; i < 8; ++i) {
        // Missing entries show "-".
        accums_[static_cast<std::size_t>(i)]->setText(r.Accumulators.value(i, "-"));
        parallels_[static_cast<std::size_t>(i)]->setText(r.Parallels.value(i, "-"));
    }
    strobe_->setText(r.Strobe.isEmpty() ? "-" : r.Strobe);
    auxPower_->setText(r.AuxOn ? tr("Sensors powered continuously") : tr("Sensors powered when read"));
    additional_->setVisible(true);
}

void TMonitorPage::NewLogger() {
    // Readings of the logger before would run on into the new one's as one line.
    if (monitoring_) StopMonitoring();
    readings_ = {};
    for (auto* panel : panels_) panel->setVisible(false);
    additional_->setVisible(false);
    // Cleared so the next file is set whole rather than appended.
    shownMonitorFile_.clear();
    file_->clear();
    chartModel_->ClearAllCharts(true);
    chart_->Refresh();
}

void TMonitorPage::WatchdogTick() {
    if (run_) {
        // When the session's check reports a stall, the error goes through the operator if one is
        // set.
        if (auto* s = run_->session.load(); s && s->WatchdogCheck(std::chrono::steady_clock::now())) {
            if (actions_.Operator)
                actions_.Operator->ShowMessage(reporting::TMessageKind::Error, tr(TMonitorSession::kWatchdogMessage));
            // With a cycle queued, ending the run is left to that cycle's completion.
            if (!cycleQueued_) Finish(tr(TMonitorSession::kWatchdogMessage));
        }
        return;
    }
    // A running page, or an enabled button, needs no freeing.
    if (monitoring_ || button_->isEnabled()) return;
    // A button left disabled with nothing running: looked at again a moment later, then freed.
    QTimer::singleShot(1200, this, [this] {
        // Frees the button only if, 1.2 s later, nothing runs and it is still disabled.
        if (monitoring_ || run_ || button_->isEnabled()) return;
        SetButtonCaption(false);
        button_->setEnabled(true);
    });
}

}  // namespace tarvik::gui
