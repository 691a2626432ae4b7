#pragma once
// The Dornick brand's one page: the logger on the line (number and description, as each read of its
// configuration shows them) and where its data goes, the sample rate to program with, the clock, the live
// readings with their play and pause buttons, beside the logger-data graph with its legend, which takes half
// of the page. The brand has no other pages and no logger menus: everything a Dornick user does to a logger
// starts here.

#include "workflows/Monitoring.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace tarvik::gui {

class TDornickPage final : public QWidget {
    Q_OBJECT
public:
    // `graph` is the data page (chart and legend); the page takes it over.
    TDornickPage(QWidget* graph, const QString& dataFolder, QWidget* parent = nullptr);

    void ShowLogger(int number, const QString& description);
    void ShowLastSite(const QString& name);
    // The sample rate of the logger last read, as the fields' starting point.
    void SetSampleRate(int hours, int minutes, int seconds);
    // Play while nothing is monitored, pause while it is.
    void SetMonitoring(bool running);
    // While a job runs the logger buttons are off (pause stays usable while monitoring).
    void SetBusy(bool busy);
    void ShowReadings(const workflows::TMonitorReadings& readings);

    QLabel* LoggerNumberLabel() const { return number_; }
    QLabel* DescriptionLabel() const { return description_; }
    QLabel* LastSiteLabel() const { return lastSite_; }
    QWidget* Graph() const { return graph_; }
    QSpinBox* HoursField() const { return hours_; }
    QSpinBox* MinutesField() const { return minutes_; }
    QSpinBox* SecondsField() const { return seconds_; }
    QPushButton* ProgramButton() const { return program_; }
    QPushButton* SetClockButton() const { return clock_; }
    QToolButton* PlayButton() const { return play_; }
    QToolButton* PauseButton() const { return pause_; }
    QLabel* ReadingsLabel() const { return readings_; }

signals:
    void programRequested(int hours, int minutes, int seconds);
    void setClockRequested();
    // Play (true) or pause (false).
    void monitoringRequested(bool start);

private:
    void ApplyEnabling();

    QWidget* graph_;
    QLabel* number_ = nullptr;
    QLabel* description_ = nullptr;
    QLabel* lastSite_ = nullptr;
    QSpinBox* hours_ = nullptr;
    QSpinBox* minutes_ = nullptr;
    QSpinBox* seconds_ = nullptr;
    QPushButton* program_ = nullptr;
    QPushButton* clock_ = nullptr;
    QToolButton* play_ = nullptr;
    QToolButton* pause_ = nullptr;
    QLabel* readings_ = nullptr;
    bool monitoring_ = false;
    bool busy_ = false;
};

}  // namespace tarvik::gui
