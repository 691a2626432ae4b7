#pragma once
// The hidden temperature-string calibration panel: who calibrated the string, when and against what. The
// service key shows it with today's date and hides it again; what is typed is remembered.

#include <QWidget>

class QDateEdit;
class QLineEdit;

namespace tarvik::gui {

class TStringCalibrationPanel final : public QWidget {
    Q_OBJECT
public:
    explicit TStringCalibrationPanel(QWidget* parent = nullptr);

    // Shown: the calibration date becomes today.
    void SetCalibrationDateToToday();
    QDateEdit* CalibrationDate() const { return date_; }
    QLineEdit* CalibratedBy() const { return by_; }
    QLineEdit* Reference() const { return reference_; }
    QLineEdit* StringSerialNumber() const { return serial_; }

private:
    QDateEdit* date_;
    QLineEdit* by_;
    QLineEdit* reference_;
    QLineEdit* serial_;
};

}  // namespace tarvik::gui
