/*
 * Builds the "Set Value" and "Invert and Set Value" wizard. The constructor lists the project's
 * SEN folder into the sensor choice and loads the default or first sensor, and earlier notes kept
 * for that sensor may refill the fields. While "Get reading from datalogger" is ticked,
 * readingsWanted asks the window for live readings. Each ShowReading converts the chosen channel
 * with the working sensor into the current reading, which is added to the running average when
 * averaging is on. Generate parses both fields, builds the new sensor, saves it under a chosen
 * name, relists the folder and emits sensorSaved. Closing always asks the reading loop to stop.
 */
#include "SetValueWizardDialog.h"

#include "platform/Paths.h"
#include "reporting/Operator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tarvik::gui {

using workflows::TWizardKind;

namespace {

// A number as typed: the C locale's point, or the system's own separator.
std::optional<double> ParseNumber(const QString& text) {
    // The C locale is tried first, so "1.5" reads the same on every system. Only when that fails
    // is the system locale used, so "1,5" also parses where the comma is the decimal separator. A
    // result that is not finite is rejected, just like text that does not parse.
    bool ok = false;
    double v = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok) v = QLocale::system().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Fixed notation with five decimals, so 2.5 becomes "2.50000". Every value written back into the
// fields or the list uses it, and ParseNumber reads it again through the C locale.
QString Fixed5(double v) {
    return QString::number(v, 'f', 5);
}

}  // namespace

TSetValueWizardDialog::TSetValueWizardDialog(TWizardKind kind, reporting::TOperator& op, const QString& projectPath,
                                             const QString& defaultSensor, int defaultChannel, QWidget* parent)
    : QDialog(parent), kind_(kind), operator_(op), defaultSensor_(defaultSensor) {
    const bool invert = kind == TWizardKind::InvertAndSetValue;
    setObjectName(invert ? "InvertAndSetValueForm" : "SetValueForm");
    setWindowTitle(invert ? tr("Invert and Set Value") : tr("Set Value"));
    // The folder is found ignoring case, so a folder named "sen" or "Sen" works. The path returned
    // is used for listing, loading and saving sensors.
    senFolder_ = platform::FindIgnoringCase(projectPath, "SEN");

    channel_ = new QComboBox;
    // The items are 1 to 16 in order, so an item's index is its channel number minus one, which
    // Channel() reverses.
    for (int n = 1; n <= 16; ++n) channel_->addItem(QString::number(n));
    channel_->setAccessibleName(tr("Channel"));
    channel_->setToolTip(tr("Channels above 8 are the second bank of a multiplexed logger"));
    sensor_ = new QComboBox;
    sensor_->setAccessibleName(tr("Sensor"));
    sensor_->setMinimumWidth(200);
    getReading_ = new QCheckBox(tr("Get reading from datalogger"));
    getReading_->setAccessibleName(getReading_->text());
    average_ = new QCheckBox(tr("Average Readings"));
    average_->setAccessibleName(average_->text());
    readings_ = new QListWidget;
    readings_->setAccessibleName(tr("Readings"));
    readings_->setMaximumHeight(120);
    clear_ = new QPushButton(tr("New sensor file"));
    clear_->setAccessibleName(clear_->text());
    clear_->setToolTip(tr("Clears the collected readings; the next reading starts a new average"));
    current_ = new QLineEdit;
    current_->setObjectName("CurrentSensorReading");
    current_->setAccessibleName(tr("Current sensor reading"));
    valueToSet_ = new QLineEdit;
    valueToSet_->setObjectName("ValueToSet");
    valueToSet_->setAccessibleName(tr("Value to set"));
    currentUnit_ = new QLabel;
    valueUnit_ = new QLabel;
    gauge_ = new QProgressBar;
    gauge_->setAccessibleName(tr("Voltage"));
    // The gauge starts at 0–2500 mV and disabled. ShowReading enables it and raises the maximum to
    // 5000 when the channel's input is on the five-volt scale.
    gauge_->setRange(0, 2500);
    gauge_->setValue(0);
    gauge_->setFormat(tr("%v mV"));
    gauge_->setEnabled(false);
    disabled_ = new QLabel(tr("Ch Disabled"));
    disabled_->setAccessibleName(disabled_->text());
    disabled_->setStyleSheet("QLabel { color: #c62828; font-weight: bold; }");
    disabled_->setVisible(false);
    state_ = new QLabel;
    state_->setObjectName("WizardState");
    generate_ = new QPushButton(tr("Generate New Sensor File"));
    generate_->setAccessibleName(generate_->text());
    generate_->setDefault(true);

    auto* choose = new QFormLayout;
    choose->addRow(tr("Channel:"), channel_);
    choose->addRow(tr("Sensor:"), sensor_);
    auto* readingBox = new QGroupBox(tr("Reading"));
    auto* readingLayout = new QVBoxLayout(readingBox);
    readingLayout->addWidget(getReading_);
    readingLayout->addWidget(average_);
    readingLayout->addWidget(readings_);
    readingLayout->addWidget(clear_, 0, Qt::AlignLeft);
    auto* gaugeRow = new QHBoxLayout;
    gaugeRow->addWidget(gauge_, 1);
    gaugeRow->addWidget(disabled_);
    readingLayout->addLayout(gaugeRow);
    readingLayout->addWidget(state_);
    auto* values = new QFormLayout;
    auto* currentRow = new QHBoxLayout;
    currentRow->addWidget(current_, 1);
    currentRow->addWidget(currentUnit_);
    auto* valueRow = new QHBoxLayout;
    valueRow->addWidget(valueToSet_, 1);
    valueRow->addWidget(valueUnit_);
    values->addRow(tr("Current sensor reading"), currentRow);
    values->addRow(tr("Value to set"), valueRow);
    auto* explain = new QLabel(invert ? tr("Reverses the sense of the sensor and shifts it so that the present "
                                           "reading becomes the value to set.")
                                      : tr("Shifts the sensor so that the present reading becomes the value to set."));
    explain->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    buttons->addButton(generate_, QDialogButtonBox::ActionRole);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(explain);
    layout->addLayout(choose);
    layout->addWidget(readingBox);
    layout->addLayout(values);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(generate_, &QPushButton::clicked, this, &TSetValueWizardDialog::Generate);
    connect(clear_, &QPushButton::clicked, this, &TSetValueWizardDialog::ClearReadings);
    // This only shows or hides the list and the clear button. Readings already collected stay in
    // the average until ClearReadings or LoadSensor.
    connect(average_, &QCheckBox::toggled, this, [this](bool on) {
        readings_->setVisible(on);
        clear_->setVisible(on);
    });
    // Both ticking and unticking go out as readingsWanted, and the window starts or stops the loop
    // in answer. Ticking also wipes a stale "No reading" status.
    connect(getReading_, &QCheckBox::toggled, this, [this](bool on) {
        if (on) state_->clear();
        emit readingsWanted(on);
    });
    // activated fires only on the operator's own choice, not on setCurrentText, so restoring the
    // old name below does not re-enter this handler.
    connect(sensor_, &QComboBox::activated, this, [this](int index) {
        const QString name = sensor_->itemText(index);
        const QString file = QDir(senFolder_).filePath(name + ".sen");
        // When the chosen name has no file, the working sensor is kept and its name is put back in
        // the combo box, so the box and working_ stay in step.
        if (!QFileInfo::exists(platform::FindIgnoringCase(senFolder_, name + ".sen"))) {
            // The level wizard keeps its sensor without a word; the set-value wizard says what is missing.
            if (kind_ == TWizardKind::SetValue)
                operator_.ShowMessage(reporting::TMessageKind::Error, "Could not find the file " + file);
            sensor_->setCurrentText(working_.Name);
            return;
        }
        LoadSensor(name);
    });

    // The folder is listed before LoadSensor so it can select the name. With no default, the first
    // file in name order is used. With no default and an empty folder the name is empty, which
    // LoadSensor treats as no sensor.
    FillSensorChoice();
    // Clamping keeps the index in range: a default of 0 selects channel 1 (index 0), and 20
    // selects channel 16 (index 15).
    channel_->setCurrentIndex(std::clamp(defaultChannel, 1, 16) - 1);
    const QString first = defaultSensor_.isEmpty() && sensor_->count() > 0 ? sensor_->itemText(0) : defaultSensor_;
    LoadSensor(first);
    average_->setChecked(average_->isChecked());
    readings_->setVisible(average_->isChecked());
    clear_->setVisible(average_->isChecked());
    resize(460, sizeHint().height());
}

TSetValueWizardDialog::~TSetValueWizardDialog() = default;

int TSetValueWizardDialog::Channel() const {
    return channel_->currentIndex() + 1;
}

// Keeps files in name order whose name ends in ".sen" in any case and has a non-empty stem.
// "Pump.SEN" gives "Pump". ".sen" is skipped because cut is 0. "a.sen.bak" is skipped because
// exactly four characters must follow the cut. The previous text is reselected when it is still
// listed.
void TSetValueWizardDialog::FillSensorChoice() {
    const QString keep = sensor_->currentText();
    sensor_->clear();
    QStringList names;
    for (const QFileInfo& f : QDir(senFolder_).entryInfoList(QDir::Files, QDir::Name)) {
        const QString name = f.fileName();
        const qsizetype cut = name.indexOf(".sen", 0, Qt::CaseInsensitive);
        if (cut > 0 && name.size() - cut == 4) names << name.left(cut);
    }
    sensor_->addItems(names);
    if (!keep.isEmpty()) sensor_->setCurrentText(keep);
}

// working_ is reset to a default sensor before the file is opened, so a missing or unreadable file
// leaves nothing of the previous sensor. A name that findText does not match sets the index to -1
// and clears the selection. The name is kept on working_ even when no file was read.
void TSetValueWizardDialog::LoadSensor(const QString& name) {
    sensor_->setCurrentIndex(sensor_->findText(name));
    working_ = data::TQKSensor();
    const QString file = platform::FindIgnoringCase(senFolder_, name + ".sen");
    QString error;
    // An empty name or a missing file is passed over quietly. Only a file that exists but fails to
    // open reports its error.
    if (!name.isEmpty() && QFileInfo::exists(file) && !working_.OpenFile(file, &error))
        operator_.ShowMessage(reporting::TMessageKind::Error, error);
    if (working_.Name.isEmpty()) working_.Name = name;
    currentUnit_->setText(working_.EngUnit.trimmed());
    valueUnit_->setText(working_.EngUnit.trimmed());
    ClearReadings();
    // Without a sensor there is nothing to shift: an empty reading and a hint say what to do, where a zero
    // would read as a reading taken.
    const bool none = name.trimmed().isEmpty();
    current_->setPlaceholderText(none ? tr("Choose a sensor first") : tr("Type it, or tick \"Get reading from datalogger\""));
    valueToSet_->setPlaceholderText(none ? tr("Choose a sensor first") : tr("The value the sensor should read now"));
    state_->setText(none ? tr("Choose the channel's sensor above; the reading and the value to set are its own.")
                         : QString());
    const workflows::TWizardNotes notes =
        none ? workflows::TWizardNotes{} : workflows::RestoreEarlierNotes(kind_, working_);
    // average_'s toggled signal is blocked while the notes set it, so the visibility of the list
    // and the clear button is set explicitly at the end instead.
    const QSignalBlocker block(average_);
    if (none) valueToSet_->clear();
    if (notes.Present) {
        valueToSet_->setText(Fixed5(notes.ValueToSet));
        current_->setText(Fixed5(notes.CurrentReading));
        average_->setChecked(!notes.Points.empty());
        // Each earlier point goes into both the list and the running average, so the next live
        // reading continues that same average.
        for (double p : notes.Points) {
            averageValues_.Add(p);
            readings_->addItem(Fixed5(p));
        }
    } else {
        average_->setChecked(false);
    }
    readings_->setVisible(average_->isChecked());
    clear_->setVisible(average_->isChecked());
}

// The list, the running average and the current field are emptied together, so the field never
// shows a value taken from an old average.
void TSetValueWizardDialog::ClearReadings() {
    readings_->clear();
    averageValues_.Clear();
    current_->clear();
}

void TSetValueWizardDialog::StartReadings() {
    getReading_->setChecked(true);
}

// Readings that arrive after the box was unticked are ignored. A missing reading only sets the
// status. Otherwise ReadChannel classifies the chosen channel. Disabled shows the warning label.
// OtherBank leaves the fields as they are. Anything else is converted through the working sensor.
void TSetValueWizardDialog::ShowReading(const std::optional<workflows::TLiveReading>& reading) {
    if (!getReading_->isChecked()) return;
    if (!reading) {
        state_->setText(tr("No reading from the datalogger"));
        return;
    }
    state_->clear();
    gauge_->setEnabled(true);
    const int channel = Channel();
    const auto c = workflows::ReadChannel(*reading, channel);
    if (c.Status == workflows::TWizardChannelReading::Disabled) {
        disabled_->setVisible(true);
        return;
    }
    disabled_->setVisible(false);
    if (c.Status == workflows::TWizardChannelReading::OtherBank) return;
    const double value = workflows::WizardSensorValue(working_, c.ScaledVolts);
    if (average_->isChecked()) {
        readings_->addItem(Fixed5(value));
        readings_->scrollToBottom();
        // The list gets each single value, while the current field gets the value Add returns
        // after taking this one in.
        current_->setText(Fixed5(averageValues_.Add(value)));
    } else {
        current_->setText(Fixed5(value));
    }
    // Channels 9–16 share the scale table of inputs 1–8, so channel 11 reads FiveVoltScale[3] and
    // channel 3 does too.
    const int input = channel > 8 ? channel - 8 : channel;
    gauge_->setRange(0, reading->FiveVoltScale[static_cast<size_t>(input)] ? 5000 : 2500);
    // The gauge shows the input as read, even above its scale.
    gauge_->setValue(std::clamp(static_cast<int>(std::lround(c.Volts * 1000)), 0, gauge_->maximum()));
    // For example, 5.6 V on a 5000 mV range shows a full bar, because the value is clamped, while
    // the text reads "5600 mV".
    gauge_->setFormat(QString::number(std::lround(c.Volts * 1000)) + " mV");
}

// If the box is still ticked, the loop stopped by itself. The box is unticked with signals
// blocked, so no readingsWanted(false) goes back to the window that reported the stop.
void TSetValueWizardDialog::ReadingsStopped() {
    disabled_->setVisible(false);
    gauge_->setEnabled(false);
    if (getReading_->isChecked()) {
        // The loop ended on its own (the link failed): the box follows.
        const QSignalBlocker block(getReading_);
        getReading_->setChecked(false);
        state_->setText(tr("No reading from the datalogger"));
    }
}

// Both fields must parse. When both fail, the message names the value to set. new_ is built before
// the save dialog, so it holds the new sensor even when the operator cancels. A cancelled or empty
// choice ends quietly. A failed save reports the error and skips the relist and the signal.
void TSetValueWizardDialog::Generate() {
    const auto target = ParseNumber(valueToSet_->text());
    const auto currentValue = ParseNumber(current_->text());
    if (!target || !currentValue) {
        operator_.ShowMessage(reporting::TMessageKind::Error,
                              !target ? "\"" + valueToSet_->text() + "\" is not a valid value to set."
                                      : "\"" + current_->text() + "\" is not a valid current sensor reading.");
        return;
    }
    new_ = workflows::GenerateNewSensor(kind_, working_, *target, *currentValue, averageValues_.Values());
    const QString proposed = workflows::ProposedSensorName(kind_, working_.Name) + ".sen";
    // The folder is created first, so the save dialog can open in it even in a project that had no
    // SEN folder yet.
    QDir().mkpath(senFolder_);
    const auto chosen = operator_.ChooseSaveFile("Save new sensor file as", senFolder_, proposed,
                                                 "Datalogger Configuration Files (*.sen)|*.sen");
    if (!chosen || chosen->isEmpty()) return;
    QString file = *chosen;
    QString error;
    if (!workflows::SaveWizardSensor(new_, file, &error)) {
        operator_.ShowMessage(reporting::TMessageKind::Error, error);
        return;
    }
    FillSensorChoice();
    emit sensorSaved(file, Channel(), new_);
}

// Both accept and reject end here. The box is unticked with signals blocked, and then exactly one
// readingsWanted(false) is emitted, whether or not the loop was running.
void TSetValueWizardDialog::done(int r) {
    if (getReading_->isChecked()) {
        const QSignalBlocker block(getReading_);
        getReading_->setChecked(false);
    }
    emit readingsWanted(false);
    QDialog::done(r);
}

}  // namespace tarvik::gui
