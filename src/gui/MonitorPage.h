#pragma once
// The monitoring page: "&Start Monitoring" connects, takes the first readings and then one cycle a second
// on the link thread until "&Stop Monitoring"; every channel has a live panel (value, unit, gauge, scale),
// the other inputs a panel of their own, and the monitor file is shown as text and as the monitor chart.
// A watchdog ends a session whose logger stopped answering and frees a button left disabled.

#include "LoggerActions.h"

#include "charts/ChartModel.h"
#include "data/SiteDownload.h"
#include "workflows/Monitoring.h"

#include <QFrame>
#include <QWidget>

#include <array>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace tarvik::plot {
class TChartWidget;
}

namespace tarvik::gui {

// One channel's live reading; its pop-up menu leads to the set-value wizards.
class TChannelPanel final : public QFrame {
    Q_OBJECT
public:
    explicit TChannelPanel(int channel, QWidget* parent = nullptr);
    void Show(const workflows::TChannelReading& reading);
    int Channel() const { return channel_; }
    QLabel* ValueLabel() const { return value_; }
    QLabel* NameLabel() const { return name_; }
    QLabel* ScaleLabel() const { return scale_; }
    QProgressBar* Gauge() const { return gauge_; }
    // The pop-up menu's entries, in order.
    static QStringList MenuTexts();

signals:
    void wizardRequested(int channel, bool invert);
    void calibrateRequested(int channel);

protected:
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    int channel_;
    QLabel* title_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* value_ = nullptr;
    QLabel* scale_ = nullptr;
    QProgressBar* gauge_ = nullptr;
};

class TMonitorPage final : public QWidget {
    Q_OBJECT
public:
    explicit TMonitorPage(TLoggerActions actions, QWidget* parent = nullptr);
    ~TMonitorPage() override;

    // The button: starts, or asks the running session to stop at the end of its cycle.
    void ToggleMonitoring();
    void StartMonitoring();
    void StopMonitoring();
    bool Monitoring() const { return monitoring_; }
    // Readings shown by another workflow (a download shows the current readings of both banks).
    void ShowReadings(const workflows::TMonitorReadings& readings);

    QPushButton* MonitorButton() const { return button_; }
    TChannelPanel* Panel(int channel) const { return panels_.at(static_cast<std::size_t>(channel - 1)); }
    QLabel* StrobeLabel() const { return strobe_; }
    QLabel* AccumulatorLabel(int a) const { return accums_.at(static_cast<std::size_t>(a - 1)); }
    QLabel* ParallelLabel(int p) const { return parallels_.at(static_cast<std::size_t>(p - 1)); }
    QFrame* AdditionalInputs() const { return additional_; }
    QPlainTextEdit* MonitorFile() const { return file_; }
    plot::TChartWidget* Chart() const { return chart_; }
    int Cycles() const { return cycles_; }
    const workflows::TMonitorReadings& Readings() const { return readings_; }

    // Another logger is on the line: its readings start a chart of their own.
    void NewLogger();

    // The watchdog's check (its timer calls it every 10 s).
    void WatchdogTick();

signals:
    void monitoringChanged(bool running);
    void resultShown(const QString& text);
    void wizardRequested(int channel, bool invert);
    void calibrateRequested(int channel);

private:
    struct TRun;
    struct TCycleOut;
    void ScheduleCycle();
    void RunCycle();
    void Finish(const QString& result);
    void ApplyCycle(const TCycleOut& out);
    void SetButtonCaption(bool running);

    TLoggerActions actions_;
    std::shared_ptr<TRun> run_;
    bool monitoring_ = false;
    bool cycleQueued_ = false;
    bool finishing_ = false;
    int cycles_ = 0;
    workflows::TMonitorReadings readings_;
    data::TSiteDownload chartSite_;
    std::unique_ptr<charts::TChartModel> chartModel_;
    QByteArray shownMonitorFile_;

    QPushButton* button_ = nullptr;
    QLabel* state_ = nullptr;
    std::array<TChannelPanel*, link::kMaxChannels> panels_{};
    QFrame* additional_ = nullptr;
    std::array<QLabel*, 8> accums_{};
    std::array<QLabel*, 8> parallels_{};
    QLabel* strobe_ = nullptr;
    QLabel* auxPower_ = nullptr;
    QPlainTextEdit* file_ = nullptr;
    plot::TChartWidget* chart_ = nullptr;
    QTimer* cycleTimer_ = nullptr;
    QTimer* watchdog_ = nullptr;
};

}  // namespace tarvik::gui
