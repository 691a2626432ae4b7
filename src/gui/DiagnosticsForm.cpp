/*
 * Shows the link's diagnostics log in a window: one read-only text panel per memo kind spread over
 * tabs, plus two time-series charts. The log is reached through the function given at construction
 * and asked for again on every refresh, so each step does nothing while it returns null. Refresh
 * copies only the lines a panel has not shown yet, counted per memo in shown_, and redraws a chart
 * only while it is visible. A timer calls Refresh every 300 ms between showEvent and hideEvent.
 * Clear empties the log, the panels and the counts together so they stay in step.
 */
#include "DiagnosticsForm.h"

#include <qcustomplot.h>

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

namespace tarvik::gui {

using link::TDiagMemo;

namespace {
// Series order sets each graph's index and colour; RefreshChart relies on graph(i) belonging to
// series[i].
const QStringList kRetrySeries{link::kSeriesSendErrors, link::kSeriesReceiveErrors, link::kSeriesTimeOuts,
                               link::kSeriesRetries};
const QStringList kPacketSeries{link::kSeriesPacketTimeOut, link::kSeriesPacketRoundTrip};
}  // namespace

TADiagnosticsForm::TADiagnosticsForm(std::function<link::TDiagnosticsLog*()> log, QWidget* parent)
    : QDialog(parent, Qt::Window), log_(std::move(log)) {
    setObjectName("TADiagnosticsForm");
    setWindowTitle(tr("Diagnostics"));
    resize(900, 600);
    auto* tabs = new QTabWidget(this);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Each panel caps its block count at the log's line limit, so the edit drops its oldest lines
    // itself as appends pass it; entering it in panels_ is what lets Refresh and PanelText reach
    // it.
    auto panel = [&](TDiagMemo memo, const QString& name) {
        auto* edit = new QPlainTextEdit;
        edit->setReadOnly(true);
        edit->setFont(fixed);
        edit->setLineWrapMode(QPlainTextEdit::NoWrap);
        edit->setAccessibleName(name);
        edit->setMaximumBlockCount(link::TDiagnosticsLog::kMaxLines);
        panels_[memo] = edit;
        return edit;
    };
    tabs->addTab(panel(TDiagMemo::RawCom, tr("Events")), tr("Events"));
    auto* formatted = new QSplitter(Qt::Vertical);
    formatted->addWidget(panel(TDiagMemo::FormattedRawCom, tr("Formatted")));
    formatted->addWidget(panel(TDiagMemo::FormattedRawAsciiCom, tr("Formatted text")));
    tabs->addTab(formatted, tr("Formatted"));
    tabs->addTab(panel(TDiagMemo::DataLog, tr("Data")), tr("Data"));
    tabs->addTab(panel(TDiagMemo::DeviceLog, tr("Device")), tr("Device"));
    tabs->addTab(panel(TDiagMemo::ComInfo, tr("Log")), tr("Log"));
    tabs->addTab(panel(TDiagMemo::ErrorInfo, tr("Errors")), tr("Errors"));
    tabs->addTab(panel(TDiagMemo::PacketLog, tr("Packets")), tr("Packets"));
    retryChart_ = MakeChart(kRetrySeries);
    packetChart_ = MakeChart(kPacketSeries);
    tabs->addTab(retryChart_, tr("Retries"));
    tabs->addTab(packetChart_, tr("Packet timing"));

    logBox_ = new QCheckBox(tr("Log diagnostic info"), this);
    logBox_->setObjectName("LogDiagnosticInfo");
    connect(logBox_, &QCheckBox::toggled, this, &TADiagnosticsForm::logDiagnosticsToggled);
    auto* clear = new QPushButton(tr("&Clear"), this);
    // The counts are reset with the panels, so the next Refresh starts from empty panels instead
    // of comparing against the lengths from before the clear.
    connect(clear, &QPushButton::clicked, this, [this] {
        if (auto* l = log_()) l->Clear();
        for (auto& [memo, edit] : panels_) edit->clear();
        shown_.clear();
        Refresh();
    });
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(logBox_);
    bottom->addStretch();
    bottom->addWidget(clear);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addLayout(bottom);

    // Runs only while the window is shown (started in showEvent, stopped in hideEvent), so a
    // hidden window does no polling.
    timer_ = new QTimer(this);
    timer_->setInterval(300);
    connect(timer_, &QTimer::timeout, this, &TADiagnosticsForm::Refresh);
}

QCustomPlot* TADiagnosticsForm::MakeChart(const QStringList& series) {
    auto* chart = new QCustomPlot;
    chart->setNotAntialiasedElements(QCP::aeAll);
    auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
    ticker->setDateTimeFormat("hh:mm:ss");
    chart->xAxis->setTicker(ticker);
    chart->legend->setVisible(true);
    // Colours cycle by index modulo 4, so a fifth series would reuse red.
    static const QColor colours[] = {Qt::red, Qt::blue, QColor(0xd0, 0x80, 0), QColor(0, 0x90, 0)};
    for (int i = 0; i < series.size(); ++i) {
        auto* g = chart->addGraph();
        g->setName(series[i]);
        g->setPen(QPen(colours[i % 4], 1.5));
    }
    chart->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    return chart;
}

// Rebuilds each graph's full data from the log on every call rather than appending; the true flag
// tells QCustomPlot the times are already sorted. Axes rescale only when some series has points,
// so an empty log keeps the last view. The queued replot merges repaints into the event loop.
void TADiagnosticsForm::RefreshChart(QCustomPlot* chart, const QStringList& series) {
    auto* l = log_();
    if (!l) return;
    bool any = false;
    for (int i = 0; i < series.size(); ++i) {
        QVector<double> t, v;
        for (const auto& p : l->Series(series[i])) {
            t << p.Time;
            v << p.Value;
        }
        any = any || !t.isEmpty();
        chart->graph(i)->setData(t, v, true);
    }
    if (any) chart->rescaleAxes();
    chart->replot(QCustomPlot::rpQueuedReplot);
}

void TADiagnosticsForm::Refresh() {
    auto* l = log_();
    if (!l) return;
    for (auto& [memo, edit] : panels_) {
        const QStringList lines = l->Lines(memo);
        qsizetype& shown = shown_[memo];
        // The formatted panels keep all but the last two lines they showed and re-append from
        // there. Example: shown 10 gives keep 8; the cursor goes to the end of block 7, selects to
        // the end and removes, leaving 8 lines, then lines[8] onwards are appended. With keep 0
        // (two lines or fewer shown) or a log shorter than shown, the whole text is replaced.
        if (memo == TDiagMemo::FormattedRawCom || memo == TDiagMemo::FormattedRawAsciiCom) {
            // Only the open pair of lines grows in place: it is replaced, the closed lines stay.
            const qsizetype keep = std::max<qsizetype>(0, shown - 2);
            if (keep == 0 || lines.size() < shown) {
                edit->setPlainText(lines.join('\n'));
            } else {
                // Starting at the end of block keep-1 makes the removal also take the newline
                // before block keep, leaving exactly keep blocks with no empty one after them.
                QTextCursor cursor(edit->document()->findBlockByNumber(int(keep) - 1));
                cursor.movePosition(QTextCursor::EndOfBlock);
                cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
                cursor.removeSelectedText();
                for (qsizetype i = keep; i < lines.size(); ++i) edit->appendPlainText(lines[i]);
            }
            shown = lines.size();
            continue;
        }
        if (lines.size() < shown || lines.size() >= link::TDiagnosticsLog::kMaxLines) {
            edit->setPlainText(lines.join('\n'));
        } else {
            for (qsizetype i = shown; i < lines.size(); ++i) edit->appendPlainText(lines[i]);
        }
        shown = lines.size();
    }
    // A chart on a tab that is not current is not visible, so only the chart being looked at is
    // rebuilt.
    if (retryChart_->isVisible()) RefreshChart(retryChart_, kRetrySeries);
    if (packetChart_->isVisible()) RefreshChart(packetChart_, kPacketSeries);
}

// std::map::at throws for a memo with no panel; only the memos registered in the constructor have
// one.
QString TADiagnosticsForm::PanelText(TDiagMemo memo) const {
    return panels_.at(memo)->toPlainText();
}

// Refreshing before the timer starts shows current content at once rather than after the first 300
// ms tick.
void TADiagnosticsForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    Refresh();
    timer_->start();
}

void TADiagnosticsForm::hideEvent(QHideEvent* e) {
    timer_->stop();
    QDialog::hideEvent(e);
}

}  // namespace tarvik::gui
