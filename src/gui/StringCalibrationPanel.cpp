/*
 * Builds a form for a temperature string's serial number, calibration date, calibrator and
 * reference thermometer, with the date set to today when the panel is built. Only the calibrator
 * and reference fields outlive the panel: they are read from QSettings here and written back each
 * time editing of either finishes. The serial number and date start fresh each time.
 */
#include "StringCalibrationPanel.h"

#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QVBoxLayout>

namespace tarvik::gui {

TStringCalibrationPanel::TStringCalibrationPanel(QWidget* parent) : QWidget(parent) {
    setObjectName("StringCalibrationPanel");
    date_ = new QDateEdit;
    date_->setCalendarPopup(true);
    date_->setDisplayFormat("yyyy-MM-dd");
    by_ = new QLineEdit;
    reference_ = new QLineEdit;
    serial_ = new QLineEdit;
    date_->setAccessibleName(tr("Calibration date:"));
    by_->setAccessibleName(tr("Calibrated by:"));
    reference_->setAccessibleName(tr("Reference thermometer:"));
    serial_->setAccessibleName(tr("String serial number:"));
    auto* box = new QGroupBox(tr("Temperature string calibration"));
    auto* form = new QFormLayout(box);
    form->addRow(tr("String serial number:"), serial_);
    form->addRow(tr("Calibration date:"), date_);
    form->addRow(tr("Calibrated by:"), by_);
    form->addRow(tr("Reference thermometer:"), reference_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(box);
    layout->addStretch(1);
    // A key never written reads as an empty string, so both fields start blank on first use.
    QSettings settings;
    by_->setText(settings.value("StringCalibration/By").toString());
    reference_->setText(settings.value("StringCalibration/Reference").toString());
    // editingFinished fires on Return or loss of focus, so the value is stored without any
    // separate save step; each write opens its own QSettings.
    connect(by_, &QLineEdit::editingFinished, this, [this] { QSettings().setValue("StringCalibration/By", by_->text()); });
    connect(reference_, &QLineEdit::editingFinished, this,
            [this] { QSettings().setValue("StringCalibration/Reference", reference_->text()); });
    SetCalibrationDateToToday();
}

void TStringCalibrationPanel::SetCalibrationDateToToday() {
    date_->setDate(QDate::currentDate());
}

}  // namespace tarvik::gui
