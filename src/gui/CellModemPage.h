#pragma once
// The Orvel page: the cell modem's wake and sleep times shown in a chosen UTC offset, its day of awake and
// asleep current with the battery life it gives, the SIM, and the signal strength and battery voltage charted
// as they are read. Reading and writing the modem are jobs the window runs; the page asks for them.

#include "workflows/CellModemWorkflows.h"

#include <QDateTime>
#include <QWidget>

class QCPGraph;
class QCustomPlot;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimeEdit;

namespace tarvik::gui {

class TCellModemPage final : public QWidget {
    Q_OBJECT
public:
    explicit TCellModemPage(QWidget* parent = nullptr);

    // What a read gave (only the parts that were read change).
    void ShowStatus(const workflows::TCellModemStatus& status, const QDateTime& at);
    // The times as the modem keeps them (UTC), fractions of a day.
    void SetStoredTimes(double wake, double sleep);
    double StoredWakeTime() const { return wake_; }
    double StoredSleepTime() const { return sleep_; }
    // The UTC offset code the times are shown in (127 for the modem's own UTC), -1 when the text is no offset.
    int OffsetCode() const;
    // "Cell Modem", "Computer" or "Custom".
    QString TimeFrom() const;
    void SetBusy(bool busy);

    QPushButton* ReadButton() const { return read_; }
    QPushButton* WriteButton() const { return write_; }
    QPushButton* WakeRadioButton() const { return wakeRadio_; }
    QTimeEdit* WakeEdit() const { return wakeEdit_; }
    QTimeEdit* SleepEdit() const { return sleepEdit_; }
    QRadioButton* CellModemRadio() const { return fromModem_; }
    QRadioButton* ComputerRadio() const { return fromComputer_; }
    QRadioButton* CustomRadio() const { return fromCustom_; }
    QLineEdit* OffsetEdit() const { return offsetText_; }
    QSpinBox* OffsetCodeEdit() const { return offsetCode_; }
    QLabel* OffsetError() const { return offsetError_; }
    QLabel* AverageCurrentLabel() const { return average_; }
    QLabel* BatteryLifeLabel() const { return life_; }
    QLabel* SimLabel() const { return sim_; }
    QLabel* SignalLabel() const { return signal_; }
    QLabel* BatteryLabel() const { return battery_; }
    QCustomPlot* DayChart() const { return dayChart_; }

signals:
    void readRequested();
    void writeRequested(double wake, double sleep);
    void wakeRadioRequested();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void ShowTimes();
    void TimeEdited();
    void OffsetChanged();
    void DrawDay();

    double wake_ = 0, sleep_ = 0;
    int code_ = 127;
    QPushButton* read_;
    QPushButton* write_;
    QPushButton* wakeRadio_;
    QTimeEdit* wakeEdit_;
    QTimeEdit* sleepEdit_;
    QRadioButton* fromModem_;
    QRadioButton* fromComputer_;
    QRadioButton* fromCustom_;
    QLineEdit* offsetText_;
    QSpinBox* offsetCode_;
    QLabel* offsetError_;
    QLabel* average_;
    QLabel* life_;
    QLabel* sim_;
    QLabel* signal_;
    QLabel* battery_;
    QCustomPlot* dayChart_;
    QCustomPlot* signalChart_;
    QCustomPlot* batteryChart_;
};

}  // namespace tarvik::gui
