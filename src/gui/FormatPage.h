#pragma once
// The sensor format page: the logger's own settings of the current sensor format, one row per channel with
// its sensor, unit and title, the ".sff" and ".fmt" files opened and saved, the configuration of a ".dat"
// file shown read-only, and the sensor group's calibration panel whose "Cal" adjusts every channel from
// averaged live readings.

#include "data/SensorFormat.h"
#include "data/Units.h"
#include "workflows/Wizards.h"

#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace tarvik::reporting {
class TOperator;
}

namespace tarvik::gui {

class TFormatPage final : public QWidget {
    Q_OBJECT
public:
    explicit TFormatPage(reporting::TOperator& op, QWidget* parent = nullptr);

    void SetUnits(const data::TUnits& units);
    // The project folder: its SEN folder lists the sensors a channel can take, its FMT folder holds formats.
    void SetProjectFolder(const QString& folder);
    // `origin` says where a format without a file came from ("read from the logger").
    void ShowFormat(const data::TQKSensorFormat& format, const QString& fileName, const QString& origin = {});
    // The page's edits in the format; false (reported) when a field cannot be read.
    bool CommitPage();
    const data::TQKSensorFormat& Format() const { return format_; }

    // ".sff" or ".fmt": false, reported with the file named, when it cannot be read (the page unchanged).
    bool OpenFormatFile(const QString& file);
    bool SaveFormatFile(const QString& file);
    // A ".dat" logger configuration, shown read-only.
    bool ShowDatFile(const QString& file);

    // Channel `channel` (1..25, 26 the strobe) takes the sensor file `file` of the project.
    bool AssignSensorFile(int channel, const QString& file);

    // "Cal": the group calibration runs as a job on the link (set by the window); `done` gets the result and
    // the adjusted format back on the window's thread.
    using TGroupDone = std::function<void(const workflows::TGroupCalibrationResult&, const data::TQKSensorFormat&)>;
    std::function<void(const data::TQKSensorFormat&, const workflows::TGroupFields&, const QString& sensorFolder,
                       TGroupDone done)>
        RunGroupCalibration;
    void Calibrate();
    // What "Cal" does with its result: the new format shown and offered for saving.
    void GroupCalibrationDone(const workflows::TGroupCalibrationResult& result, const data::TQKSensorFormat& format);

    QTableWidget* ChannelTable() const { return channels_; }
    QPushButton* CalButton() const { return cal_; }
    QLineEdit* GroupField(const QString& caption) const;
    QLineEdit* ValueToSetEdit() const { return valueToSet_; }
    QLabel* FileLabel() const { return fileLabel_; }
    QPlainTextEdit* DatView() const { return dat_; }

signals:
    // The format changed (opened, calibrated or edited and committed): the window's current format.
    void formatChanged(const tarvik::data::TQKSensorFormat& format, const QString& fileName);

private:
    void FillChannels();
    void FillUnitBox(QComboBox* box, const data::TQKSensor& s);
    data::TQKSensor* ChannelSensor(int row);
    void Report(const QString& text);
    // The logger fields and the group record edited: into the format, which becomes the current one.
    void CommitEdits();

    reporting::TOperator& operator_;
    data::TUnits units_;
    data::TQKSensorFormat format_;
    QString fileName_, projectFolder_;
    bool filling_ = false;
    QLabel* fileLabel_ = nullptr;
    QLineEdit* serial_ = nullptr;
    QLineEdit* utc_ = nullptr;
    struct TDateRow {
        QLineEdit* date;
        QCheckBox* expires;
    };
    std::vector<TDateRow> dates_;
    QTableWidget* channels_ = nullptr;
    std::vector<std::pair<QString, QLineEdit*>> group_;
    QLineEdit* valueToSet_ = nullptr;
    QPushButton* cal_ = nullptr;
    QGroupBox* datBox_ = nullptr;
    QPlainTextEdit* dat_ = nullptr;
};

}  // namespace tarvik::gui
