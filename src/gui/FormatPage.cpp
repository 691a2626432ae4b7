/*
 * Builds and runs the sensor format page: it keeps its own copy of the current format, loads it
 * into the logger fields, date rows, group record and channel table, and writes edits back into
 * that copy. Logger fields and dates go back through CommitPage, which validates them. Titles,
 * sensors, units and group fields are written straight into the copy. Each accepted change emits
 * formatChanged with the copy and its file name. The filling_ flag is set while widgets are
 * reloaded, so handlers fired by the reload do not write stale text back. "Cal" hands the format
 * to the window's RunGroupCalibration and gets the adjusted format back in GroupCalibrationDone.
 */
#include "FormatPage.h"

#include "data/UtcOffset.h"

#include "platform/Paths.h"
#include "reporting/Operator.h"
#include "workflows/Programming.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace tarvik::gui {

using data::TQKSensor;
using data::TQKSensorFormat;
using reporting::TMessageKind;

namespace {

// The channel table has one row per channel plus the strobe as its last row, so this is both the
// strobe's row index and the count of ordinary channel rows.
constexpr int kStrobeRow = TQKSensorFormat::ChannelCount;  // row 25: the strobe
enum Column { ColSensor, ColUnit, ColTitle, ColumnCount };

// Pairs of description and pattern separated by bars, in the form the operator's file choosers
// take.
const char* const kFormatFilter =
    "Tarvik Sensor Format Files (*.sff)|*.sff|Earlier Format Files (*.fmt)|*.fmt|All Files (*.*)|*.*";

// Ties a group-record caption to its TGroupFields member through a pointer to member, so the same
// table can copy every field from the edits into a TGroupFields and back.
struct TGroupCaption {
    const char* caption;
    QString workflows::TGroupFields::*field;
};
// The captions are the untranslated keys of group_ and of GroupField, and are matched by exact
// text; renaming one here also renames the object name built from it.
const TGroupCaption kGroup[] = {{"Group name", &workflows::TGroupFields::GroupName},
                                {"Logger serial number", &workflows::TGroupFields::LoggerSerialNumber},
                                {"Sensor serial number", &workflows::TGroupFields::SensorSerialNumber},
                                {"Calibration number", &workflows::TGroupFields::CalibrationNumber},
                                {"Certificate reference", &workflows::TGroupFields::CertificateReference},
                                {"Order number", &workflows::TGroupFields::OrderNumber},
                                {"Calibration date", &workflows::TGroupFields::CalibrationDate},
                                {"Calibrated for", &workflows::TGroupFields::CalibrationFor},
                                {"Calibrated by", &workflows::TGroupFields::CalibrationBy}};

// The accessible name drops the mnemonic marker, so "&Open..." is announced as "Open...".
QPushButton* Button(const QString& caption, const char* name, const QString& tip = {}) {
    auto* b = new QPushButton(caption);
    b->setObjectName(name);
    b->setAccessibleName(QString(caption).remove('&'));
    if (!tip.isEmpty()) b->setToolTip(tip);
    return b;
}

// Rows count from 0 but captions from 1, so row 0 reads "Channel 1".
QString ChannelCaption(int row) {
    return row == kStrobeRow ? QObject::tr("Strobe") : QObject::tr("Channel %1").arg(row + 1);
}

QString YesNo(bool b) {
    return b ? QObject::tr("yes") : QObject::tr("no");
}

}  // namespace

TFormatPage::TFormatPage(reporting::TOperator& op, QWidget* parent) : QWidget(parent), operator_(op) {
    setObjectName("FormatPage");
    auto* open = Button(tr("&Open..."), "OpenFormatButton", tr("Opens a sensor format (.sff) or an earlier format (.fmt)"));
    // The dialog starts in the project's FMT folder, found whatever its case; with no project
    // folder the empty folder lets the chooser pick. An empty or absent choice means the dialog
    // was cancelled.
    connect(open, &QPushButton::clicked, this, [this] {
        const QString folder = projectFolder_.isEmpty() ? QString() : platform::FindIgnoringCase(projectFolder_, "FMT");
        const auto chosen = operator_.ChooseOpenFile(tr("Open a sensor format"), folder, kFormatFilter);
        if (chosen && !chosen->isEmpty()) OpenFormatFile(*chosen);
    });
    auto* save = Button(tr("&Save as..."), "SaveFormatButton", tr("Writes the sensor format to a .sff file"));
    connect(save, &QPushButton::clicked, this, [this] {
        const QString folder = projectFolder_.isEmpty() ? QString() : platform::FindIgnoringCase(projectFolder_, "FMT");
        // The proposed name keeps the current file's name up to its last dot: "site.2.fmt" becomes
        // "site.2.sff".
        const QString proposed = fileName_.isEmpty() ? QString() : QFileInfo(fileName_).completeBaseName() + ".sff";
        const auto chosen = operator_.ChooseSaveFile(tr("Save sensor format file as"), folder, proposed,
                                                     "Tarvik Sensor Format Files (*.sff)|*.sff");
        if (!chosen || chosen->isEmpty()) return;
        // ".sff" is added only when the chosen name has no suffix at all; "plan.v2" is saved as
        // is.
        SaveFormatFile(QFileInfo(*chosen).suffix().isEmpty() ? *chosen + ".sff" : *chosen);
    });
    fileLabel_ = new QLabel;
    fileLabel_->setObjectName("FormatFileLabel");
    fileLabel_->setAccessibleName(tr("Sensor format file"));
    fileLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* top = new QHBoxLayout;
    top->addWidget(fileLabel_, 1);
    top->addWidget(open);
    top->addWidget(save);

    // The logger's own settings.
    auto* logger = new QGroupBox(tr("Logger"));
    auto* loggerForm = new QGridLayout(logger);
    serial_ = new QLineEdit;
    serial_->setObjectName("LoggerSerialNumberEdit");
    serial_->setAccessibleName(tr("Logger serial number:"));
    utc_ = new QLineEdit;
    utc_->setObjectName("UTCTimeOffsetEdit");
    utc_->setAccessibleName(tr("UTC offset:"));
    utc_->setToolTip(tr("The logger clock's offset from UTC, as +05:30; empty when unknown"));
    // Six characters is exactly a sign, two hour digits, a colon and two minute digits.
    utc_->setMaxLength(6);
    for (QLineEdit* e : {serial_, utc_})
        connect(e, &QLineEdit::editingFinished, this, [this, e] {
            if (e->isModified()) CommitEdits();
            e->setModified(false);
        });
    loggerForm->addWidget(new QLabel(tr("Logger serial number:")), 0, 0);
    loggerForm->addWidget(serial_, 0, 1);
    loggerForm->addWidget(new QLabel(tr("UTC offset:")), 0, 2);
    // The zone the computer is in, daylight saving included: where a logger is set up is mostly where it
    // records.
    auto* computerOffset = new QPushButton(tr("Get offset from computer"));
    computerOffset->setObjectName("GetOffsetFromComputerButton");
    computerOffset->setAccessibleName(computerOffset->text());
    // setText does not count as a user edit, so the editingFinished handler would not commit it;
    // the commit is made here directly.
    connect(computerOffset, &QPushButton::clicked, this, [this] {
        utc_->setText(data::GetUTCOffsetStringFromValue(data::GetComputerUTCOffsetValue()));
        CommitEdits();
    });
    auto* utcRow = new QHBoxLayout;
    utcRow->addWidget(utc_);
    utcRow->addWidget(computerOffset);
    loggerForm->addLayout(utcRow, 0, 3);
    const char* dateCaptions[] = {"Calibration date", "Memory battery expiry", "Main battery expiry",
                                  "Auxiliary battery expiry"};
    // Two date rows share each grid row from row 1 on, label and edit pair side by side: i = 3
    // lands in grid row 2, label in column 2, edit in column 3. The caption order must match the
    // date and expiry arrays in ShowFormat and CommitPage.
    for (int i = 0; i < 4; ++i) {
        auto* date = new QLineEdit;
        date->setObjectName(QString(dateCaptions[i]).remove(' ') + "Edit");
        date->setAccessibleName(tr(dateCaptions[i]) + ":");
        date->setPlaceholderText("MM/YY");
        date->setMaxLength(5);
        auto* expires = new QCheckBox(tr("Warn when due"));
        expires->setObjectName(QString(dateCaptions[i]).remove(' ') + "ExpiresCheckBox");
        expires->setAccessibleName(tr("Warn when due"));
        dates_.push_back({date, expires});
        connect(date, &QLineEdit::editingFinished, this, [this, date] {
            if (date->isModified()) CommitEdits();
            date->setModified(false);
        });
        // clicked fires only for user clicks, not for setChecked in ShowFormat.
        connect(expires, &QCheckBox::clicked, this, [this] { CommitEdits(); });
        loggerForm->addWidget(new QLabel(tr(dateCaptions[i]) + ":"), 1 + i / 2, (i % 2) * 2);
        auto* pair = new QHBoxLayout;
        pair->addWidget(date);
        pair->addWidget(expires);
        loggerForm->addLayout(pair, 1 + i / 2, (i % 2) * 2 + 1);
    }

    channels_ = new QTableWidget(TQKSensorFormat::ChannelCount + 1, ColumnCount);
    channels_->setObjectName("ChannelTable");
    channels_->setAccessibleName(tr("Channels"));
    channels_->setHorizontalHeaderLabels({tr("Sensor"), tr("Unit"), tr("Title")});
    QStringList rows;
    for (int r = 0; r <= kStrobeRow; ++r) rows << ChannelCaption(r);
    channels_->setVerticalHeaderLabels(rows);
    channels_->horizontalHeader()->setSectionResizeMode(ColSensor, QHeaderView::Stretch);
    channels_->horizontalHeader()->setSectionResizeMode(ColUnit, QHeaderView::ResizeToContents);
    channels_->horizontalHeader()->setSectionResizeMode(ColTitle, QHeaderView::Stretch);
    channels_->setToolTip(tr("Each channel's sensor (from the project's sensor folder), the unit its readings are "
                             "shown in and the title of its column"));
    // Only the title column holds items; the other columns hold combo boxes. filling_ blocks the
    // itemChanged signals that FillChannels raises when it sets items. A title goes straight into
    // the sensor's Name and is announced without CommitPage.
    connect(channels_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (filling_ || item->column() != ColTitle) return;
        if (TQKSensor* s = ChannelSensor(item->row())) s->Name = item->text().trimmed();
        emit formatChanged(format_, fileName_);
    });

    // The sensor group's calibration record and "Cal".
    auto* groupBox = new QGroupBox(tr("Sensor group calibration"));
    groupBox->setObjectName("SensorGroupPanel");
    auto* groupForm = new QFormLayout(groupBox);
    for (const auto& g : kGroup) {
        auto* e = new QLineEdit;
        e->setObjectName(QString(g.caption).remove(' ') + "Edit");
        e->setAccessibleName(tr(g.caption) + ":");
        group_.emplace_back(g.caption, e);
        groupForm->addRow(tr(g.caption) + ":", e);
        // Every edit goes into the format at once.
        connect(e, &QLineEdit::textEdited, this, [this] {
            workflows::TGroupFields f;
            for (const auto& [caption, edit] : group_)
                for (const auto& k : kGroup)
                    if (caption == k.caption) f.*(k.field) = edit->text();
            workflows::StoreGroupFields(format_, f);
        });
        connect(e, &QLineEdit::editingFinished, this, [this, e] {
            if (e->isModified()) CommitEdits();
            e->setModified(false);
        });
    }
    valueToSet_ = new QLineEdit;
    valueToSet_->setObjectName("GroupValueToSetEdit");
    valueToSet_->setAccessibleName(tr("Value to set:"));
    valueToSet_->setToolTip(tr("The value every channel of the group should read now"));
    groupForm->addRow(tr("Value to set:"), valueToSet_);
    cal_ = Button(tr("Cal"), "SensorGroupCalButton",
                  tr("Averages 20 rounds of live readings and shifts every channel's sensor to the value to set"));
    // Calibrate commits and checks the page first, then disables the button until the result comes
    // back.
    connect(cal_, &QPushButton::clicked, this, &TFormatPage::Calibrate);
    groupForm->addRow(cal_);

    datBox_ = new QGroupBox(tr("Logger configuration (read-only)"));
    datBox_->setObjectName("DatView");
    dat_ = new QPlainTextEdit;
    dat_->setObjectName("DatText");
    dat_->setAccessibleName(tr("Logger configuration"));
    dat_->setReadOnly(true);
    auto* datLayout = new QVBoxLayout(datBox_);
    datLayout->addWidget(dat_);
    // Hidden until a ".dat" file is shown; opening a format hides it again.
    datBox_->hide();

    auto* right = new QWidget;
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(groupBox);
    rightLayout->addWidget(datBox_, 1);
    rightLayout->addStretch(0);
    auto* split = new QSplitter;
    split->setObjectName("FormatPageSplitter");
    split->addWidget(channels_);
    split->addWidget(right);
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(logger);
    layout->addWidget(split, 1);
    // Fills every widget from the default format, so the label reads "(none loaded)" and the table
    // shows that format's channels.
    ShowFormat(format_, {});
}

// Looks up by the untranslated caption of kGroup; any other text gives nullptr.
QLineEdit* TFormatPage::GroupField(const QString& caption) const {
    for (const auto& [c, e] : group_)
        if (c == caption) return e;
    return nullptr;
}

// The unit lists in the table depend on the units, so the table is rebuilt.
void TFormatPage::SetUnits(const data::TUnits& units) {
    units_ = units;
    FillChannels();
}

// The sensor lists come from the project's SEN folder, so the table is rebuilt.
void TFormatPage::SetProjectFolder(const QString& folder) {
    projectFolder_ = folder;
    FillChannels();
}

// Row r is format channel r + 1, because the format's channel array is used from index 1. Row 0
// gives Channel[1], and the strobe row gives the strobe. Any other row gives nullptr.
TQKSensor* TFormatPage::ChannelSensor(int row) {
    if (row == kStrobeRow) return format_.Strobe.get();
    if (row < 0 || row >= kStrobeRow) return nullptr;
    return format_.Channel[size_t(row + 1)].get();
}

// filling_ stays set while the widgets are loaded, so a commit or title handler fired meanwhile
// does nothing and cannot copy half-loaded text into the format.
void TFormatPage::ShowFormat(const TQKSensorFormat& format, const QString& fileName, const QString& origin) {
    format_ = format;
    fileName_ = fileName;
    filling_ = true;
    // The label prefers the file name, then the origin, then "(none loaded)".
    fileLabel_->setText(!fileName.isEmpty() ? tr("Sensor format: %1").arg(QDir::toNativeSeparators(fileName))
                        : !origin.isEmpty() ? tr("Sensor format: %1").arg(origin)
                                            : tr("Sensor format: (none loaded)"));
    serial_->setText(format.LoggerSerialNumber);
    utc_->setText(format.UTCTimeOffset);
    const QString* dates[] = {&format.CalibrationDate, &format.MemoryBatteryExpiry, &format.MainBatteryExpiry,
                              &format.AuxiliaryBatteryExpiry};
    const bool expires[] = {format.CalibrationExpires, format.MemoryBatteryExpires, format.MainBatteryExpires,
                            format.AuxiliaryBatteryExpires};
    for (size_t i = 0; i < dates_.size(); ++i) {
        dates_[i].date->setText(*dates[i]);
        dates_[i].expires->setChecked(expires[i]);
    }
    const auto fields = workflows::GroupFieldsOf(format);
    for (auto& [caption, edit] : group_)
        for (const auto& k : kGroup)
            if (caption == k.caption) edit->setText(fields.*(k.field));
    filling_ = false;
    FillChannels();
}

// Lists a dimension's units only when the sensor names a dimension index from 0 up to kNoIndex and
// that dimension is assigned and made. Each item carries its unit index as data, and unassigned
// units are skipped.
void TFormatPage::FillUnitBox(QComboBox* box, const TQKSensor& s) {
    box->clear();
    const int d = s.BaseDimensionIndex;
    if (d >= 0 && d < data::kNoIndex && units_.Dimension(d).IsAssigned && units_.Dimension(d).Units.IsMade()) {
        for (int u = 0; u < data::kNoIndex; ++u) {
            const data::TUnit& unit = units_.Dimension(d).Units[size_t(u)];
            if (unit.IsAssigned) box->addItem(unit.Abbreviation.isEmpty() ? unit.Name : unit.Abbreviation, u);
        }
        // Shows the assigned unit, or the base unit when none is assigned. If that unit is not
        // listed, findData gives -1 and the first item is shown.
        const int shown = s.AssignedUnitIndex != data::kNoIndex ? s.AssignedUnitIndex : s.BaseUnitIndex;
        box->setCurrentIndex(std::max(0, box->findData(shown)));
        box->setEnabled(true);
    } else {
        // Without a dimension the sensor's own unit text is all there is.
        box->addItem(s.EngUnit.trimmed(), data::kNoIndex);
        box->setEnabled(false);
    }
}

// Every call builds new combo boxes, and QTableWidget deletes the ones they replace; rows without
// a sensor get no widgets.
void TFormatPage::FillChannels() {
    filling_ = true;
    QStringList names;
    if (!projectFolder_.isEmpty()) {
        const QDir sen(platform::FindIgnoringCase(projectFolder_, "SEN"));
        // Both patterns are asked for, and a file matched by both is listed once; chopped(4)
        // removes the four characters of ".sen".
        for (const QFileInfo& f : sen.entryInfoList({"*.sen", "*.SEN"}, QDir::Files, QDir::Name))
            if (const QString n = f.fileName().chopped(4); !names.contains(n)) names << n;
    }
    for (int row = 0; row <= kStrobeRow; ++row) {
        const TQKSensor* s = ChannelSensor(row);
        if (!s) continue;
        auto* sensorBox = new QComboBox;
        sensorBox->setObjectName(QString("ChannelSensorComboBox%1").arg(row + 1));
        sensorBox->setAccessibleName(ChannelCaption(row) + tr(" sensor"));
        // A sensor's name may hold dots ("T 0.5 m"): only its ".sen" ending goes, not what follows a dot.
        QString current = QFileInfo(s->FileName).fileName();
        if (current.endsWith(".sen", Qt::CaseInsensitive)) current.chop(4);
        // The first item is the current sensor and carries empty data, so choosing it again
        // changes nothing. The current name is left out of the rest of the list.
        sensorBox->addItem(current.isEmpty() ? tr("(none)") : current, QString());
        for (const QString& n : names)
            if (n != current) sensorBox->addItem(n, n);
        connect(sensorBox, &QComboBox::activated, this, [this, row, sensorBox](int index) {
            const QString name = sensorBox->itemData(index).toString();
            if (name.isEmpty()) return;
            const QDir sen(platform::FindIgnoringCase(projectFolder_, "SEN"));
            // Rows are 0-based but AssignSensorFile takes channels from 1, so row 2 assigns
            // channel 3. The file name is looked up in the SEN folder whatever its case.
            AssignSensorFile(row + 1, platform::FindIgnoringCase(sen.path(), name + ".sen"));
        });
        channels_->setCellWidget(row, ColSensor, sensorBox);
        auto* unitBox = new QComboBox;
        // Wide enough for the longest unit offered, so the column sized to it reads it whole.
        unitBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        unitBox->setMinimumContentsLength(6);
        unitBox->setObjectName(QString("ChannelUnitComboBox%1").arg(row + 1));
        unitBox->setAccessibleName(ChannelCaption(row) + tr(" unit"));
        FillUnitBox(unitBox, *s);
        connect(unitBox, &QComboBox::activated, this, [this, row, unitBox](int index) {
            TQKSensor* sensor = ChannelSensor(row);
            const int unit = unitBox->itemData(index).toInt();
            if (!sensor || unit == data::kNoIndex) return;
            // A sensor that only named a shown unit keeps it as the unit its polynomial yields.
            if (sensor->BaseUnitIndex == data::kNoIndex) sensor->BaseUnitIndex = sensor->AssignedUnitIndex;
            sensor->AssignedUnitIndex = unit;
            emit formatChanged(format_, fileName_);
        });
        channels_->setCellWidget(row, ColUnit, unitBox);
        auto* title = new QTableWidgetItem(s->Name);
        if (s->Name.contains("NotGraph")) title->setToolTip(tr("Not graphed"));
        channels_->setItem(row, ColTitle, title);
    }
    filling_ = false;
}

// The file is opened into a temporary first, so a file that fails to open leaves the channel
// untouched and is reported. A channel outside 1 to the strobe's number returns false without a
// report. On success the whole table is rebuilt and the format announced.
bool TFormatPage::AssignSensorFile(int channel, const QString& file) {
    TQKSensor s;
    QString error;
    if (!s.OpenFile(file, &error)) {
        Report(error);
        return false;
    }
    TQKSensor* target = channel == kStrobeRow + 1 ? format_.Strobe.get() : ChannelSensor(channel - 1);
    if (!target) return false;
    *target = s;
    FillChannels();
    emit formatChanged(format_, fileName_);
    return true;
}

// Fields are written in order and the first bad one stops the commit with a report, so fields
// before it are already in the format.
bool TFormatPage::CommitPage() {
    format_.LoggerSerialNumber = serial_->text().trimmed();
    const QString utc = utc_->text().trimmed();
    // Only the shape is checked: "+05:30" passes, while "5:30" and "+5:30" fail; an empty offset
    // is stored as empty.
    if (!utc.isEmpty() && !QRegularExpression("^[+-]\\d\\d:\\d\\d$").match(utc).hasMatch()) {
        Report(tr("The UTC offset \"%1\" is not a sign, two digits of hours, a colon and two digits of minutes "
                  "(as +05:30).")
                   .arg(utc));
        return false;
    }
    format_.UTCTimeOffset = utc;
    QString* dates[] = {&format_.CalibrationDate, &format_.MemoryBatteryExpiry, &format_.MainBatteryExpiry,
                        &format_.AuxiliaryBatteryExpiry};
    bool* expires[] = {&format_.CalibrationExpires, &format_.MemoryBatteryExpires, &format_.MainBatteryExpires,
                       &format_.AuxiliaryBatteryExpires};
    for (size_t i = 0; i < dates_.size(); ++i) {
        const QString text = dates_[i].date->text().trimmed();
        // An empty result for non-empty text means the date could not be read. The report names
        // the field by its accessible name, for example "Calibration date:".
        const QString filtered = data::FilterMonthYearString(text);
        if (!text.isEmpty() && filtered.isEmpty()) {
            Report(tr("%1 \"%2\" is not a month and a year (MM/YY).").arg(dates_[i].date->accessibleName(), text));
            return false;
        }
        *dates[i] = filtered;
        *expires[i] = dates_[i].expires->isChecked();
    }
    return true;
}

// The file loads into a local format, so a failed load leaves the page and its format unchanged; a
// load that gives no error text is reported as "Could not load" with the file name.
bool TFormatPage::OpenFormatFile(const QString& file) {
    TQKSensorFormat f;
    QString error;
    if (!f.LoadFormatFile(file, &error)) {
        Report(error.isEmpty() ? "Could not load " + file : error);
        return false;
    }
    datBox_->hide();
    ShowFormat(f, file);
    emit formatChanged(format_, fileName_);
    return true;
}

// Unreadable page fields stop the save before anything is written. On a failed write, the file
// name and label stay as they were.
bool TFormatPage::SaveFormatFile(const QString& file) {
    if (!CommitPage()) return false;
    QString error;
    if (!format_.SaveSensorFmtFile(file, &error)) {
        Report(error);
        return false;
    }
    fileName_ = file;
    fileLabel_->setText(tr("Sensor format: %1").arg(QDir::toNativeSeparators(file)));
    emit formatChanged(format_, fileName_);
    return true;
}

// Only the view changes; the current format and its file name stay as they were.
bool TFormatPage::ShowDatFile(const QString& file) {
    workflows::TProgrammingChoices c;
    QString error;
    if (!workflows::LoadConfigFile(file, c, &error)) {
        Report(error);
        return false;
    }
    QStringList lines;
    lines << tr("File: %1").arg(QDir::toNativeSeparators(file));
    lines << tr("Logger model: %1").arg(workflows::ModelChoiceName(c.Model));
    lines << tr("Logger number: %1").arg(c.LoggerNumber) << tr("Description: %1").arg(c.Description.trimmed());
    // Each part is padded to two digits: 1 hour, 5 minutes, 0 seconds reads "01:05:00".
    lines << tr("Sample rate: %1:%2:%3")
                 .arg(c.Hours, 2, 10, QChar('0'))
                 .arg(c.Minutes, 2, 10, QChar('0'))
                 .arg(c.Seconds, 2, 10, QChar('0'));
    QStringList enabled;
    // Index 0 is not a channel: with indexes 1 and 3 enabled the line reads "1, 3".
    for (int ch = 1; ch < int(c.ChannelEnabled.size()); ++ch)
        if (c.ChannelEnabled[size_t(ch)]) enabled << QString::number(ch);
    lines << tr("Analog channels: %1").arg(enabled.isEmpty() ? tr("none") : enabled.join(", "));
    lines << tr("Recording: %1, start: %2, stop when full: %3").arg(c.RecordingMode, c.Start, YesNo(c.StopWhenFull));
    lines << tr("Strobe: %1 (%2)").arg(YesNo(c.StrobeOn), c.StrobeRange);
    lines << tr("Double precision: %1, warm-up: %2 s").arg(YesNo(c.DoublePrecision), c.WarmUp);
    lines << tr("Minimum: %1, maximum: %2, average: %3").arg(YesNo(c.MinOn), YesNo(c.MaxOn), YesNo(c.AvgOn));
    dat_->setPlainText(lines.join('\n'));
    datBox_->show();
    return true;
}

// Checks run in order and the first failure is reported and stops: the page fields, then the value
// to set, then the group name. With no RunGroupCalibration set, it returns quietly after the
// checks.
void TFormatPage::Calibrate() {
    if (!CommitPage()) return;
    workflows::TGroupFields fields;
    for (const auto& [caption, edit] : group_)
        for (const auto& k : kGroup)
            if (caption == k.caption) fields.*(k.field) = edit->text();
    bool ok = false;
    fields.ValueToSet = valueToSet_->text().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(fields.ValueToSet)) {
        Report(tr("Value to set \"%1\" is not a number (write it with a point, as 1.5).").arg(valueToSet_->text()));
        return;
    }
    if (fields.GroupName.trimmed().isEmpty()) {
        Report("The sensor group needs a name: the new sensor files are named after it.");
        return;
    }
    if (!RunGroupCalibration) return;
    // Without a project folder, the new sensor files go to a SEN folder under the current
    // directory.
    const QString folder = projectFolder_.isEmpty() ? QDir::current().filePath("SEN")
                                                    : platform::FindIgnoringCase(projectFolder_, "SEN");
    // The button stays disabled until the done callback calls GroupCalibrationDone, so a second
    // "Cal" cannot start while one runs.
    cal_->setEnabled(false);
    RunGroupCalibration(format_, fields, folder,
                        [this](const workflows::TGroupCalibrationResult& r, const TQKSensorFormat& f) {
                            GroupCalibrationDone(r, f);
                        });
}

// The button is enabled again on every outcome. A failure with no error text shows nothing.
void TFormatPage::GroupCalibrationDone(const workflows::TGroupCalibrationResult& result,
                                       const TQKSensorFormat& format) {
    cal_->setEnabled(true);
    if (!result.Ok) {
        if (!result.Error.isEmpty()) Report(result.Error);
        return;
    }
    // The adjusted format replaces the page's and keeps the current file name until it is saved
    // under a new one.
    ShowFormat(format, fileName_);
    emit formatChanged(format_, fileName_);
    const QString folder = projectFolder_.isEmpty() ? QString() : platform::FindIgnoringCase(projectFolder_, "FMT");
    // The proposed file is named after the group: group "North" gives "North.sff".
    const auto chosen = operator_.ChooseSaveFile(tr("Save sensor format file as"), folder,
                                                 format.SensorGroupName.trimmed() + ".sff",
                                                 "Tarvik Sensor Format Files (*.sff)|*.sff");
    if (!chosen || chosen->isEmpty()) return;
    SaveFormatFile(QFileInfo(*chosen).suffix().isEmpty() ? *chosen + ".sff" : *chosen);
}

// Nothing is announced while the page is being filled, or when a field cannot be read; the commit
// has already reported that case.
void TFormatPage::CommitEdits() {
    if (filling_ || !CommitPage()) return;
    emit formatChanged(format_, fileName_);
}

// Every problem the page finds reaches the operator as an error message.
void TFormatPage::Report(const QString& text) {
    operator_.ShowMessage(TMessageKind::Error, text);
}

}  // namespace tarvik::gui
