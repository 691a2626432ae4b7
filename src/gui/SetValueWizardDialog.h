#pragma once
// The "Invert and Set Value" and "Set Value" wizards: the channel's sensor converts live readings into the
// present value, optionally averaged; "Generate New Sensor File" makes the shifted (and for a level, inverted)
// sensor and saves it. The readings come from the monitoring cycle, which the window runs on the link thread
// while "Get reading from datalogger" is ticked; the dialog only shows them.

#include "data/Sensor.h"
#include "workflows/Wizards.h"

#include <QDialog>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace tarvik::reporting {
class TOperator;
}

namespace tarvik::gui {

class TSetValueWizardDialog final : public QDialog {
    Q_OBJECT
public:
    TSetValueWizardDialog(workflows::TWizardKind kind, reporting::TOperator& op, const QString& projectPath,
                          const QString& defaultSensor, int defaultChannel, QWidget* parent = nullptr);
    ~TSetValueWizardDialog() override;

    workflows::TWizardKind Kind() const { return kind_; }
    int Channel() const;
    QString SensorFolder() const { return senFolder_; }
    // Ticks "Get reading from datalogger" (the window does so when it was monitoring).
    void StartReadings();
    // One reading of the monitoring cycle; nothing when it could not be read.
    void ShowReading(const std::optional<workflows::TLiveReading>& reading);
    // The reading loop ended (unticked, closed, or the link failed).
    void ReadingsStopped();
    const data::TQKSensor& Working() const { return working_; }
    // The sensor made by the last "Generate New Sensor File" and where it was saved.
    const data::TQKSensor& NewSensor() const { return new_; }

    QComboBox* ChannelChoice() const { return channel_; }
    QComboBox* SensorChoice() const { return sensor_; }
    QCheckBox* GetReadingCheck() const { return getReading_; }
    QCheckBox* AverageCheck() const { return average_; }
    QListWidget* ReadingsList() const { return readings_; }
    QPushButton* ClearButton() const { return clear_; }
    QLineEdit* CurrentReadingEdit() const { return current_; }
    QLineEdit* ValueToSetEdit() const { return valueToSet_; }
    QProgressBar* Gauge() const { return gauge_; }
    QLabel* ChannelDisabledLabel() const { return disabled_; }
    QPushButton* GenerateButton() const { return generate_; }

signals:
    // The reading loop should run (true) or stop (false).
    void readingsWanted(bool on);
    // A ".sen" file was written for `channel`.
    void sensorSaved(const QString& fileName, int channel, const tarvik::data::TQKSensor& sensor);

protected:
    void done(int r) override;

private:
    void FillSensorChoice();
    void LoadSensor(const QString& name);
    void ClearReadings();
    void Generate();

    workflows::TWizardKind kind_;
    reporting::TOperator& operator_;
    QString senFolder_;
    QString defaultSensor_;
    data::TQKSensor working_;
    data::TQKSensor new_;
    workflows::TReadingAverage averageValues_;
    bool loopRunning_ = false;

    QComboBox* channel_;
    QComboBox* sensor_;
    QCheckBox* getReading_;
    QCheckBox* average_;
    QListWidget* readings_;
    QPushButton* clear_;
    QLineEdit* current_;
    QLineEdit* valueToSet_;
    QLabel* currentUnit_;
    QLabel* valueUnit_;
    QProgressBar* gauge_;
    QLabel* disabled_;
    QLabel* state_;
    QPushButton* generate_;
};

}  // namespace tarvik::gui
