/*
 * Edits one TQKSensor: a tabbed form holds its settings and calibration record, and a curve-fit
 * panel holds the calibration-point table, the polynomial order, the sensor and manufacturer
 * coefficients, and a plot of points, fitted curve and residuals. sensor_ holds the last sensor
 * shown or accepted. ShowSensor fills the widgets from it while filling_ silences the change
 * handlers. CopyPageToSensor reads the widgets into a copy and replaces sensor_ only when every
 * field parses; copying, saving, fitting the sensor and writing the PDF certificate all go through
 * it first. Failures reach the operator as messages.
 */
#include "SensorPage.h"

#include "Certificate.h"

#include "data/SensorPoints.h"
#include "platform/Paths.h"
#include "platform/RealText.h"
#include "reporting/Operator.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <qcustomplot.h>

#include <cmath>

namespace tarvik::gui {

using data::TQKSensor;
using reporting::TMessageKind;

namespace {

// Description and pattern alternate, separated by "|"; the string is handed unchanged to the
// operator's file choosers.
const char* const kSensorFilter =
    "Datalogger Configuration Files (*.sen)|*.sen|Excel Compatible Comma Seperated Variable Files (*.csv)|*.csv";

// Ties each calibration-record caption to the TQKSensor string member it edits. The caption also
// yields the edit's object name and is the key that ShowSensor and ReadFields match on.
struct TRecordField {
    const char* caption;
    QString TQKSensor::*field;
};
// The order here sets the order of the rows on the record tab.
const TRecordField kRecord[] = {{"Hollinde S/N", &TQKSensor::HollindeSN},
                                {"Manufacture S/N", &TQKSensor::ManufactureSN},
                                {"Datalogger S/N", &TQKSensor::DataLoggerSN},
                                {"Certified Reference", &TQKSensor::CertRef},
                                {"Calibration Certificate", &TQKSensor::CalNumber},
                                {"Order Number", &TQKSensor::OrderNumber},
                                {"Date of Calibration", &TQKSensor::CalDate},
                                {"Date of Expiry", &TQKSensor::CalExpires},
                                {"Calibrated by", &TQKSensor::CalBy},
                                {"Calibrated for", &TQKSensor::CalFor},
                                {"Notes", &TQKSensor::Notes}};

// The edit is created without a parent; the layout it is added to takes ownership of it.
QLineEdit* Edit(const char* name, const QString& accessible) {
    auto* e = new QLineEdit;
    e->setObjectName(name);
    e->setAccessibleName(accessible);
    return e;
}

// The accessible name drops the mnemonic sign, so "&Open..." is read as "Open...".
QPushButton* Button(const QString& caption, const QString& name, const QString& tip = {}) {
    auto* b = new QPushButton(caption);
    b->setObjectName(name);
    b->setAccessibleName(QString(caption).remove('&'));
    if (!tip.isEmpty()) b->setToolTip(tip);
    return b;
}

// The page's real-valued fields (excitation and both coefficient sets) are all written through
// this one formatter.
QString Number(double v) {
    return platform::FormatReal(v);
}

// Readable on light and dark backgrounds alike.
const QColor kPointColor(31, 119, 180);
const QColor kFitColor(217, 95, 2);

}  // namespace

// The details tabs form the splitter's left side and the curve-fit panel its right side. The page
// starts out showing a default-constructed sensor.
TSensorPage::TSensorPage(reporting::TOperator& op, QWidget* parent) : QWidget(parent), operator_(op) {
    setObjectName("SensorPage");
    auto* split = new QSplitter;
    split->setObjectName("SensorPageSplitter");
    split->addWidget(BuildDetails());
    split->addWidget(BuildCurveFit());
    // Extra width goes to the curve-fit side, index 1.
    split->setStretchFactor(1, 1);

    auto* open = Button(tr("&Open..."), "OpenSensorButton", tr("Opens a sensor file (.sen) or a sensor table (.csv)"));
    connect(open, &QPushButton::clicked, this, &TSensorPage::OpenClicked);
    auto* save = Button(tr("&Save as..."), "SaveSensorButton",
                        tr("Saves the sensor as a sensor file (.sen) or as a table for a spreadsheet (.csv)"));
    connect(save, &QPushButton::clicked, this, &TSensorPage::SaveClicked);
    auto* copy = Button(tr("Copy se&nsor"), "CopySensorButton",
                        tr("The whole sensor to the clipboard as tab-separated rows"));
    connect(copy, &QPushButton::clicked, this, [this] {
        // The clipboard is set only when every field parses; otherwise Report shows the first
        // error and the clipboard is left as it was.
        if (CopyPageToSensor()) QApplication::clipboard()->setText(sensor_.AsTable('\t'));
    });
    pdf_ = Button(tr("To &PDF"), "SavePDFBitBtn", tr("The calibration certificate as a PDF file"));
    connect(pdf_, &QPushButton::clicked, this, &TSensorPage::PdfClicked);
    fileLabel_ = new QLabel;
    fileLabel_->setObjectName("SensorFileLabel");
    fileLabel_->setAccessibleName(tr("Sensor file"));
    fileLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(open);
    bottom->addWidget(save);
    bottom->addWidget(copy);
    bottom->addWidget(fileLabel_, 1);
    bottom->addWidget(pdf_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(split, 1);
    layout->addLayout(bottom);
    // Kept as a replaceable member; WriteCertificate passes it to plot::SaveCertificate.
    OpenWithDesktop = [](const QString& f) { return QDesktopServices::openUrl(QUrl::fromLocalFile(f)); };
    // Fills every widget, the unit boxes and the plot from the default sensor, so the page and
    // sensor_ agree from the start.
    ShowSensor(sensor_);
}

QWidget* TSensorPage::BuildDetails() {
    auto* tabs = new QTabWidget;
    tabs->setObjectName("SensorDetailsTabs");

    auto* sensor = new QWidget;
    auto* form = new QFormLayout(sensor);
    name_ = Edit("SensorNameEdit", tr("Name:"));
    name_->setToolTip(tr("A name containing NotGraph keeps the sensor's readings off the charts"));
    desc_ = Edit("SensorDescEdit", tr("Description:"));
    type_ = new QComboBox;
    type_->setObjectName("SensorTypeComboBox");
    type_->setAccessibleName(tr("Type:"));
    // Item data holds the SensorType values 1 and 3. ShowSensor selects by this data and falls
    // back to the first item for any other value.
    type_->addItem(tr("Analog"), 1);
    type_->addItem(tr("Strobe (pulse count)"), 3);
    dimension_ = new QComboBox;
    dimension_->setObjectName("SensorDimensionComboBox");
    dimension_->setAccessibleName(tr("Dimension:"));
    baseUnit_ = new QComboBox;
    baseUnit_->setObjectName("SensorBaseUnitComboBox");
    baseUnit_->setAccessibleName(tr("Calibrated in:"));
    baseUnit_->setToolTip(tr("The unit the polynomial gives its values in"));
    assignedUnit_ = new QComboBox;
    assignedUnit_->setObjectName("SensorAssignedUnitComboBox");
    assignedUnit_->setAccessibleName(tr("Shown in:"));
    assignedUnit_->setToolTip(tr("The unit readings are shown and written in"));
    // A user's change refills both unit boxes and selects unit slot 0 of the new dimension if that
    // slot is assigned, else "(none)". While filling_ is set the handler does nothing, so that
    // FillUnits can select the sensor's own units instead.
    connect(dimension_, &QComboBox::currentIndexChanged, this, [this] {
        if (!filling_) FillUnitBoxes(dimension_->currentData().toInt(), 0, 0);
    });
    engUnit_ = Edit("SensorEngUnitEdit", tr("Unit text:"));
    engUnit_->setToolTip(tr("The unit shown when the library has none for the sensor"));
    range_ = new QComboBox;
    range_->setObjectName("SensorRangeComboBox");
    range_->setAccessibleName(tr("Range:"));
    // Editable, so any range text can be entered or shown; ReadFields stores it trimmed.
    range_->setEditable(true);
    range_->addItems({"2.5V", "5.0V"});
    channel_ = Edit("SensorChannelEdit", tr("Channel:"));
    logarithmic_ = new QCheckBox(tr("&Logarithmic (thermistor bridge)"));
    logarithmic_->setObjectName("SensorLogarithmicCheckBox");
    logarithmic_->setAccessibleName(tr("Logarithmic (thermistor bridge)"));
    resistance_ = Edit("SensorResistanceEdit", tr("Resistance (ohms):"));
    excitation_ = Edit("SensorExcitationEdit", tr("Excitation (V):"));
    form->addRow(tr("&Name:"), name_);
    form->addRow(tr("&Description:"), desc_);
    form->addRow(tr("&Type:"), type_);
    form->addRow(tr("Di&mension:"), dimension_);
    form->addRow(tr("&Calibrated in:"), baseUnit_);
    form->addRow(tr("Sho&wn in:"), assignedUnit_);
    form->addRow(tr("&Unit text:"), engUnit_);
    form->addRow(tr("&Range:"), range_);
    form->addRow(tr("C&hannel:"), channel_);
    form->addRow(logarithmic_);
    form->addRow(tr("Resistance (ohms):"), resistance_);
    form->addRow(tr("Excitation (V):"), excitation_);
    tabs->addTab(sensor, tr("Sensor"));

    auto* record = new QWidget;
    auto* recordForm = new QFormLayout(record);
    for (const auto& r : kRecord) {
        // The object name is the caption without spaces and slashes: "Hollinde S/N" becomes
        // "HollindeSN" and "Date of Calibration" becomes "DateofCalibration".
        auto* e = Edit(QString(r.caption).remove(' ').remove('/').toLatin1().constData(), tr(r.caption) + ":");
        // Keeps the untranslated caption, which is what ShowSensor and ReadFields compare against
        // kRecord.
        record_.emplace_back(r.caption, e);
        recordForm->addRow(tr(r.caption) + ":", e);
    }
    tabs->addTab(record, tr("Calibration record"));
    // Wide enough for the captions and a description of some length: a fixed 300 pixels let the splitter
    // squeeze the form until it cut both.
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // Room for about 28 average characters of description.
    desc_->setMinimumWidth(desc_->fontMetrics().averageCharWidth() * 28);
    // At least 300 pixels, more when the tabs' own minimum hint is wider.
    tabs->setMinimumWidth(std::max(300, tabs->minimumSizeHint().width()));
    return tabs;
}

QWidget* TSensorPage::BuildCurveFit() {
    curveFitPanel_ = new QWidget;
    curveFitPanel_->setObjectName("CurveFitPanel");

    // Two text columns, volts and value; cells are parsed only when ReadPoints passes them to
    // data::SetSensorPoints.
    points_ = new QTableWidget(0, 2);
    points_->setObjectName("CurveFitTable");
    points_->setAccessibleName(tr("Calibration points"));
    points_->setHorizontalHeaderLabels({tr("Volts"), tr("Value")});
    points_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    points_->setToolTip(tr("Ctrl+C copies the points, Ctrl+V pastes rows of a spreadsheet (volts, value) from "
                           "the current row on"));
    points_->setMinimumWidth(200);
    // WidgetShortcut: Ctrl+C and Ctrl+V act on the points only while the table has focus, so the
    // line edits keep their own copy and paste.
    auto* copyKey = new QShortcut(QKeySequence::Copy, points_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(copyKey, &QShortcut::activated, this, &TSensorPage::CopyPoints);
    auto* pasteKey = new QShortcut(QKeySequence::Paste, points_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(pasteKey, &QShortcut::activated, this, [this] { PastePoints(QApplication::clipboard()->text()); });
    auto* addRow = Button(tr("Add row"), "AddPointButton");
    connect(addRow, &QPushButton::clicked, this, [this] {
        points_->insertRow(points_->rowCount());
        points_->setCurrentCell(points_->rowCount() - 1, 0);
    });
    auto* removeRow = Button(tr("Remove row"), "RemovePointButton");
    connect(removeRow, &QPushButton::clicked, this, [this] {
        // With no current row nothing is removed, but the plot is still redrawn.
        if (points_->currentRow() >= 0) points_->removeRow(points_->currentRow());
        Replot();
    });
    auto* copy = Button(tr("Copy"), "CopyPointsButton", tr("The points to the clipboard as tab-separated rows"));
    connect(copy, &QPushButton::clicked, this, &TSensorPage::CopyPoints);
    auto* paste = Button(tr("Paste"), "PastePointsButton", tr("Rows of volts and values from the clipboard"));
    connect(paste, &QPushButton::clicked, this, [this] { PastePoints(QApplication::clipboard()->text()); });
    auto* tableButtons = new QGridLayout;
    tableButtons->addWidget(addRow, 0, 0);
    tableButtons->addWidget(removeRow, 0, 1);
    tableButtons->addWidget(copy, 1, 0);
    tableButtons->addWidget(paste, 1, 1);
    auto* tableSide = new QVBoxLayout;
    tableSide->addWidget(points_, 1);
    tableSide->addLayout(tableButtons);

    auto* orderBox = new QGroupBox(tr("Order"));
    auto* orderLayout = new QHBoxLayout(orderBox);
    // The five radio buttons share one group box and are therefore mutually exclusive; order_[k -
    // 1] holds the button for order k.
    for (int k = 1; k <= 5; ++k) {
        auto* b = new QRadioButton(QString::number(k));
        b->setObjectName(QString("Order%1RadioButton").arg(k));
        b->setAccessibleName(QString::number(k));
        b->setToolTip(tr("Degree of the fitted polynomial"));
        order_[size_t(k - 1)] = b;
        orderLayout->addWidget(b);
    }
    auto* coefBox = new QGroupBox(tr("Sensor coefficients"));
    auto* coefLayout = new QGridLayout(coefBox);
    auto* mcoefBox = new QGroupBox(tr("Manufacturer's coefficients"));
    auto* mcoefLayout = new QGridLayout(mcoefBox);
    // Six fields each, C0 to C5 and M0 to M5, indexed like sensor_.coef and sensor_.mcoef.
    for (int k = 0; k <= 5; ++k) {
        coef_[size_t(k)] = Edit(QString("C%1Edit").arg(k).toLatin1().constData(), QString("C%1").arg(k));
        mcoef_[size_t(k)] = Edit(QString("M%1Edit").arg(k).toLatin1().constData(), QString("M%1").arg(k));
        coefLayout->addWidget(new QLabel(QString("C%1").arg(k)), k, 0);
        coefLayout->addWidget(coef_[size_t(k)], k, 1);
        mcoefLayout->addWidget(new QLabel(QString("M%1").arg(k)), k, 0);
        mcoefLayout->addWidget(mcoef_[size_t(k)], k, 1);
    }
    calc_ = Button(tr("Calc."), "CalcButton", tr("Fits the sensor's polynomial to the points"));
    connect(calc_, &QPushButton::clicked, this, &TSensorPage::CalcSensor);
    // Row 6 places each Calc. button below its six fields.
    coefLayout->addWidget(calc_, 6, 1);
    mcalc_ = Button(tr("Calc."), "ManufacturerCalcButton", tr("Fits the manufacturer's coefficients to the points"));
    connect(mcalc_, &QPushButton::clicked, this, &TSensorPage::CalcManufacturer);
    mcoefLayout->addWidget(mcalc_, 6, 1);
    auto* fitSide = new QVBoxLayout;
    fitSide->addWidget(orderBox);
    fitSide->addWidget(coefBox);
    fitSide->addWidget(mcoefBox);
    fitSide->addStretch(1);

    plot_ = new QCustomPlot;
    plot_->setObjectName("CurveFitPlot");
    plot_->setAccessibleName(tr("Points and fitted curve"));
    plot_->setMinimumSize(320, 300);
    plot_->setNoAntialiasingOnDrag(true);
    // A second axis rect below the main one carries the residuals. Replot relies on the graph
    // order that follows: 0 points, 1 fitted curve, 2 residuals.
    auto* residualRect = new QCPAxisRect(plot_);
    plot_->plotLayout()->addElement(1, 0, residualRect);
    auto* pointsGraph = plot_->addGraph();
    pointsGraph->setName(tr("Points"));
    pointsGraph->setLineStyle(QCPGraph::lsNone);
    pointsGraph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, kPointColor, kPointColor, 6));
    auto* fitGraph = plot_->addGraph();
    fitGraph->setName(tr("Fitted polynomial"));
    fitGraph->setPen(QPen(kFitColor, 2));
    auto* residuals =
        plot_->addGraph(residualRect->axis(QCPAxis::atBottom), residualRect->axis(QCPAxis::atLeft));
    residuals->setName(tr("Residuals"));
    residuals->setLineStyle(QCPGraph::lsImpulse);
    residuals->setPen(QPen(kPointColor, 1.5));
    residuals->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, kPointColor, kPointColor, 4));
    plot_->xAxis->setLabel(tr("Volts"));
    residualRect->axis(QCPAxis::atBottom)->setLabel(tr("Volts"));
    residualRect->axis(QCPAxis::atLeft)->setLabel(tr("Residual"));
    plot_->legend->setVisible(true);
    // The residuals' axis names them; the legend keeps to one row that fits the narrowest plot.
    residuals->removeFromLegend();
    // A row of its own above the points: inside the axes it hid the points of one corner or another.
    plot_->plotLayout()->insertRow(0);
    // insertRow(0) moved the main rect to row 1 and the residual rect to row 2, which leaves row 0
    // free for the legend.
    plot_->plotLayout()->addElement(0, 0, plot_->legend);
    plot_->legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
    plot_->legend->setBorderPen(Qt::NoPen);
    // The legend row takes only the height it needs, and the main plot gets three times the
    // residual plot's height.
    plot_->plotLayout()->setRowStretchFactors({0.001, 3, 1});
    // Follows the desktop's palette, light or dark.
    const QPalette pal = palette();
    plot_->setBackground(pal.brush(QPalette::Base));
    plot_->legend->setBrush(pal.brush(QPalette::Base));
    plot_->legend->setTextColor(pal.color(QPalette::Text));
    // Covers all four axes of both rects, including the hidden top and right ones.
    for (QCPAxisRect* rect : plot_->axisRects())
        for (QCPAxis* axis : rect->axes()) {
            axis->setBasePen(QPen(pal.color(QPalette::Text)));
            axis->setTickPen(QPen(pal.color(QPalette::Text)));
            axis->setSubTickPen(QPen(pal.color(QPalette::Text)));
            axis->setTickLabelColor(pal.color(QPalette::Text));
            axis->setLabelColor(pal.color(QPalette::Text));
        }
    fitLabel_ = new QLabel;
    fitLabel_->setObjectName("CurveFitSummary");
    fitLabel_->setWordWrap(true);
    auto* plotSide = new QVBoxLayout;
    plotSide->addWidget(plot_, 1);
    plotSide->addWidget(fitLabel_);

    auto* layout = new QHBoxLayout(curveFitPanel_);
    layout->addLayout(tableSide);
    layout->addLayout(fitSide);
    layout->addLayout(plotSide, 1);
    // Redraws after user edits to a cell; SetPointRows sets filling_ so that filling the table
    // does not redraw once per cell.
    connect(points_, &QTableWidget::itemChanged, this, [this] {
        if (!filling_) Replot();
    });
    return curveFitPanel_;
}

// Keeps a copy of the unit library, then rebuilds the dimension and unit boxes from it.
void TSensorPage::SetUnits(const data::TUnits& units) {
    units_ = units;
    FillUnits();
}

// Lists "(none)", with data kNoIndex, followed by each assigned dimension below kNoIndex.
// Selection is taken from sensor_, not from what the boxes showed before; a dimension that is not
// listed selects "(none)". filling_ keeps the dimension handler from choosing unit 0 before the
// sensor's own units are filled in.
void TSensorPage::FillUnits() {
    filling_ = true;
    dimension_->clear();
    dimension_->addItem(tr("(none)"), data::kNoIndex);
    for (int d = 0; d < data::kNoIndex; ++d)
        if (units_.Dimension(d).IsAssigned) dimension_->addItem(units_.Dimension(d).Name, d);
    const int row = dimension_->findData(sensor_.BaseDimensionIndex);
    dimension_->setCurrentIndex(row >= 0 ? row : 0);
    filling_ = false;
    FillUnitBoxes(dimension_->currentData().toInt(), sensor_.BaseUnitIndex, sensor_.AssignedUnitIndex);
}

// Both boxes receive the same list. Each item's data is the unit's slot index, so unassigned slots
// leave gaps rather than shifting the indexes. A unit named "Kelvin" with abbreviation "K" is
// listed as "Kelvin (K)".
void TSensorPage::FillUnitBoxes(int dimension, int base, int assigned) {
    for (auto [box, unit] : {std::pair{baseUnit_, base}, std::pair{assignedUnit_, assigned}}) {
        box->clear();
        box->addItem(tr("(none)"), data::kNoIndex);
        // For "(none)" (kNoIndex), or for a dimension whose unit table is not made, only the
        // "(none)" item is added.
        if (dimension >= 0 && dimension < data::kNoIndex && units_.Dimension(dimension).Units.IsMade())
            for (int u = 0; u < data::kNoIndex; ++u) {
                const data::TUnit& unitSlot = units_.Dimension(dimension).Units[size_t(u)];
                if (!unitSlot.IsAssigned) continue;
                box->addItem(unitSlot.Abbreviation.isEmpty() ? unitSlot.Name
                                                             : unitSlot.Name + " (" + unitSlot.Abbreviation + ")",
                             u);
            }
        const int row = box->findData(unit);
        // A unit that is not listed selects row 0, the "(none)" item.
        box->setCurrentIndex(row >= 0 ? row : 0);
    }
}

// sensor_ is assigned first because FillUnits and ShowCoefficients read from sensor_, not from the
// argument.
void TSensorPage::ShowSensor(const TQKSensor& sensor) {
    sensor_ = sensor;
    filling_ = true;
    name_->setText(sensor.Name);
    desc_->setText(sensor.Desc);
    // findData returns -1 for an unknown type; max turns that into row 0.
    type_->setCurrentIndex(std::max(0, type_->findData(sensor.SensorType)));
    engUnit_->setText(sensor.EngUnit);
    range_->setCurrentText(sensor.Range);
    channel_->setText(QString::number(sensor.Channel));
    logarithmic_->setChecked(sensor.Logarithmic);
    resistance_->setText(QString::number(sensor.Resistance));
    excitation_->setText(Number(sensor.Excitation));
    for (auto& [caption, edit] : record_)
        for (const auto& r : kRecord)
            if (caption == r.caption) edit->setText(sensor.*(r.field));
    // Orders outside 1 to 5 are clamped: 0 checks the button for order 1, and 7 checks the one for
    // order 5.
    order_[size_t(std::clamp(sensor.order, 1, 5) - 1)]->setChecked(true);
    for (int k = 0; k <= 5; ++k) mcoef_[size_t(k)]->setText(Number(sensor.mcoef[size_t(k)]));
    std::vector<std::pair<QString, QString>> rows;
    for (const auto& r : data::PointRows(sensor)) rows.emplace_back(r.Volts, r.Value);
    SetPointRows(rows);
    // Cleared before FillUnits, which sets and clears the flag itself.
    filling_ = false;
    FillUnits();
    ShowCoefficients();
    // setText leaves the cursor at the end, and a long text would be shown from its end.
    for (QLineEdit* e : findChildren<QLineEdit*>()) e->setCursorPosition(0);
    fileLabel_->setText(sensor.FileName.isEmpty() ? tr("New sensor") : QDir::toNativeSeparators(sensor.FileName));
    Replot();
}

// Saves and restores filling_ instead of clearing it, so a caller that is already filling keeps
// the flag. The table takes ownership of the new items.
void TSensorPage::SetPointRows(const std::vector<std::pair<QString, QString>>& rows) {
    const bool was = filling_;
    filling_ = true;
    points_->setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r) {
        points_->setItem(r, 0, new QTableWidgetItem(rows[size_t(r)].first));
        points_->setItem(r, 1, new QTableWidgetItem(rows[size_t(r)].second));
    }
    filling_ = was;
}

void TSensorPage::ShowCoefficients() {
    for (int k = 0; k <= 5; ++k) {
        coef_[size_t(k)]->setText(Number(sensor_.coef[size_t(k)]));
        coef_[size_t(k)]->setCursorPosition(0);
    }
}

// Falls back to 1 when no button is checked.
int TSensorPage::Order() const {
    for (int k = 1; k <= 5; ++k)
        if (order_[size_t(k - 1)]->isChecked()) return k;
    return 1;
}

// A cell without an item counts as empty text; all checking of the rows is left to
// data::SetSensorPoints.
bool TSensorPage::ReadPoints(TQKSensor& s, QString* error) const {
    std::vector<data::TPointRow> rows;
    rows.reserve(size_t(points_->rowCount()));
    for (int r = 0; r < points_->rowCount(); ++r) {
        const auto text = [&](int c) { return points_->item(r, c) ? points_->item(r, c)->text() : QString(); };
        rows.push_back({text(0), text(1)});
    }
    return data::SetSensorPoints(s, rows, error);
}

// Writes into s as it goes, so a failure can leave s partly updated; CopyPageToSensor therefore
// passes a copy.
bool TSensorPage::ReadFields(TQKSensor& s, QString* error) const {
    const auto number = [error](QLineEdit* e, const QString& caption, double& out) {
        const QString t = e->text().trimmed();
        // An empty field reads as 0, so a blank C3 stores 0.
        const auto v = t.isEmpty() ? std::optional<double>(0) : platform::ParseReal(t);
        if (!v) {
            if (error) *error = QString("%1 \"%2\" is not a number (write it with a point, as 1.5).").arg(caption, t);
            return false;
        }
        out = *v;
        return true;
    };
    const auto integer = [error](QLineEdit* e, const QString& caption, int& out) {
        const auto v = platform::ParseInteger(e->text());
        // Accepts 0 to 1000000000 only: "-1" or "2e9" fails.
        if (!v || *v < 0 || *v > 1000000000) {
            if (error) *error = QString("%1 \"%2\" is not a whole number.").arg(caption, e->text().trimmed());
            return false;
        }
        out = int(*v);
        return true;
    };
    s.Name = name_->text();
    s.Desc = desc_->text();
    s.SensorType = type_->currentData().toInt();
    s.BaseDimensionIndex = dimension_->currentData().toInt();
    s.BaseUnitIndex = baseUnit_->currentData().toInt();
    s.AssignedUnitIndex = assignedUnit_->currentData().toInt();
    s.EngUnit = engUnit_->text();
    s.Range = range_->currentText().trimmed();
    s.Logarithmic = logarithmic_->isChecked();
    for (const auto& [caption, edit] : record_)
        for (const auto& r : kRecord)
            if (caption == r.caption) s.*(r.field) = edit->text();
    double excitation = 0;
    // The checks short-circuit in this order, so only the first failing field's message is
    // reported.
    if (!integer(channel_, tr("Channel"), s.Channel) || !integer(resistance_, tr("Resistance"), s.Resistance) ||
        !number(excitation_, tr("Excitation"), excitation))
        return false;
    s.Excitation = excitation;
    // For each k, Ck is checked before Mk.
    for (int k = 0; k <= 5; ++k)
        if (!number(coef_[size_t(k)], QString("C%1").arg(k), s.coef[size_t(k)]) ||
            !number(mcoef_[size_t(k)], QString("M%1").arg(k), s.mcoef[size_t(k)]))
            return false;
    s.order = Order();
    return ReadPoints(s, error);
}

// sensor_ is replaced only once every field and point has been read without error.
bool TSensorPage::CopyPageToSensor() {
    TQKSensor s = sensor_;
    QString error;
    if (!ReadFields(s, &error)) {
        Report(error);
        return false;
    }
    sensor_ = s;
    return true;
}

// The page's fields, including the points and the order, are already in sensor_ before fitting,
// and the iteration count of 300 stays stored in it. A failed fit warns only when it returned a
// message.
bool TSensorPage::CalcSensor() {
    if (!CopyPageToSensor()) return false;
    sensor_.CurveFitIterations = 300;
    QString message;
    if (!sensor_.FitCurve(&message)) {
        if (!message.isEmpty()) operator_.ShowMessage(TMessageKind::Warning, message);
        return false;
    }
    ShowCoefficients();
    Replot();
    return true;
}

// Reads only the points and the order: a bad text in any other field does not stop this fit.
bool TSensorPage::CalcManufacturer() {
    // Fitted on a copy: the sensor's own coefficients stay as they are.
    TQKSensor s = sensor_;
    QString error;
    if (!ReadPoints(s, &error)) {
        Report(error);
        return false;
    }
    s.order = Order();
    s.CurveFitIterations = 32000;
    QString message;
    if (!s.FitCurve(&message)) {
        if (!message.isEmpty()) operator_.ShowMessage(TMessageKind::Warning, message);
        return false;
    }
    for (int k = 0; k <= 5; ++k) {
        // Rounds to 15 decimal places, for example 0.12345678901234567 to 0.123456789012346. When
        // the product overflows, as for 1e300, the result is not finite and the unrounded
        // coefficient is shown.
        const double rounded = std::round(s.coef[size_t(k)] * 1e15) / 1e15;
        mcoef_[size_t(k)]->setText(Number(std::isfinite(rounded) ? rounded : s.coef[size_t(k)]));
        mcoef_[size_t(k)]->setCursorPosition(0);
    }
    return true;
}

// Works on a copy of sensor_ filled with the table's points and every coefficient field that
// parses, so the plot follows unsaved edits. A coefficient text that does not parse keeps
// sensor_'s value. Points that fail to read give an empty plot.
void TSensorPage::Replot() {
    TQKSensor s = sensor_;
    QString ignored;
    const bool pointsOk = ReadPoints(s, &ignored);
    for (int k = 0; k <= 5; ++k) {
        const auto v = platform::ParseReal(coef_[size_t(k)]->text());
        if (v) s.coef[size_t(k)] = *v;
    }
    const int n = pointsOk ? s.PointCount() : 0;
    QVector<double> px, py, rx, ry;
    double lo = 0, hi = 0, worst = 0;
    for (int i = 0; i < n; ++i) {
        const double x = s.xValue(i), y = s.sValue(i);
        px << x;
        py << y;
        // The residual is the measured value minus the polynomial's value at the same volts.
        const double r = y - s.Value(nullptr, x);
        rx << x;
        ry << r;
        if (std::isfinite(r)) worst = std::max(worst, std::abs(r));
        // The first point starts the range; later points widen it.
        lo = i == 0 ? x : std::min(lo, x);
        hi = i == 0 ? x : std::max(hi, x);
    }
    QVector<double> fx, fy;
    if (n > 0) {
        // The curve extends 5% beyond the points: points from 0 to 2 V give a pad of 0.1 and a
        // curve from -0.1 to 2.1 V. When every point has the same volts, the curve spans ±0.5 V
        // around them.
        const double pad = hi > lo ? (hi - lo) * 0.05 : 0.5;
        const double a = lo - pad, b = hi + pad;
        // Below zero volts a logarithmic sensor has no value: the curve is drawn where it has one.
        constexpr int kSteps = 200;
        // 201 samples, from a to b inclusive; non-finite values are left out.
        for (int k = 0; k <= kSteps; ++k) {
            const double x = a + (b - a) * k / kSteps;
            const double y = s.Value(nullptr, x);
            if (std::isfinite(y)) {
                fx << x;
                fy << y;
            }
        }
    }
    plot_->graph(0)->setData(px, py, true);
    plot_->graph(1)->setData(fx, fy, true);
    plot_->graph(2)->setData(rx, ry, true);
    // The points and the curve are in the unit the sensor is calibrated in, not the one it is shown in.
    QString unit = s.BaseUnitAbbreviation(&units_).trimmed();
    // Falls back to the sensor's unit text when the calibration unit has no abbreviation.
    if (unit.isEmpty()) unit = s.EngUnit.trimmed();
    plot_->yAxis->setLabel(unit.isEmpty() ? tr("Value") : tr("Value (%1)").arg(unit));
    // First every axis fits its visible graphs. Then the points graph may only enlarge the main
    // axes, and scaleRange adds 10% around the centre.
    for (QCPAxisRect* rect : plot_->axisRects())
        for (QCPAxis* axis : rect->axes()) axis->rescale(true);
    plot_->graph(0)->rescaleAxes(true);
    // The curve may leave the points' range; the points stay in view, with a margin.
    for (QCPAxis* axis : {plot_->xAxis, plot_->yAxis}) axis->scaleRange(1.1, axis->range().center());
    const auto rects = plot_->axisRects();
    // The residual plot shares the main x range, and its y range is symmetric at 1.2 times the
    // largest finite residual (0.5 gives ±0.6). With no finite residual above zero it is ±1.
    if (rects.size() > 1) {
        rects[1]->axis(QCPAxis::atBottom)->setRange(plot_->xAxis->range());
        QCPAxis* left = rects[1]->axis(QCPAxis::atLeft);
        const double m = worst > 0 ? worst * 1.2 : 1;
        left->setRange(-m, m);
    }
    // A queued replot draws once even when several changes arrive in the same event-loop pass.
    plot_->replot(QCustomPlot::rpQueuedReplot);
    // For example "12 points, order 3; largest residual 0.01234 K". The order shown is sensor_'s
    // stored order, not the checked button.
    fitLabel_->setText(n == 0 ? tr("No calibration points")
                              : tr("%1 points, order %2; largest residual %3 %4")
                                    .arg(n)
                                    .arg(s.order)
                                    .arg(QString::number(worst, 'g', 4), unit));
}

// Skips rows whose two cells are both blank; blank rows elsewhere in the table stay as they are.
void TSensorPage::CopyPoints() {
    std::vector<data::TPointRow> rows;
    for (int r = 0; r < points_->rowCount(); ++r) {
        const auto text = [&](int c) { return points_->item(r, c) ? points_->item(r, c)->text() : QString(); };
        if (!text(0).trimmed().isEmpty() || !text(1).trimmed().isEmpty()) rows.push_back({text(0), text(1)});
    }
    QApplication::clipboard()->setText(data::PointRowsText(rows));
}

// Starts from every table row, blank ones included, and inserts the pasted rows at the current
// row, or at the end when there is none. On an error the table is left unchanged.
bool TSensorPage::PastePoints(const QString& text) {
    std::vector<data::TPointRow> rows;
    for (int r = 0; r < points_->rowCount(); ++r) {
        const auto cell = [&](int c) { return points_->item(r, c) ? points_->item(r, c)->text() : QString(); };
        rows.push_back({cell(0), cell(1)});
    }
    QString error;
    const int at = points_->currentRow() >= 0 ? points_->currentRow() : points_->rowCount();
    if (!data::PastePointRows(rows, at, text, &error)) {
        Report(error);
        return false;
    }
    std::vector<std::pair<QString, QString>> pairs;
    for (const auto& r : rows) pairs.emplace_back(r.Volts, r.Value);
    SetPointRows(pairs);
    Replot();
    return true;
}

// A ".csv" suffix in any letter case reads a sensor table; every other suffix is read as a sensor
// file. On failure the page keeps its current sensor.
bool TSensorPage::OpenSensorFile(const QString& file) {
    TQKSensor s;
    QString error;
    const bool csv = QFileInfo(file).suffix().compare("csv", Qt::CaseInsensitive) == 0;
    if (!(csv ? s.OpenFromCsv(file, &error) : s.OpenFile(file, &error))) {
        Report(error);
        return false;
    }
    s.FileName = file;
    ShowSensor(s);
    emit sensorFileChanged(file);
    return true;
}

// The suffix is checked before the fields are read, so an unknown type is reported even when some
// field does not parse.
bool TSensorPage::SaveSensorFile(const QString& file) {
    const QString suffix = QFileInfo(file).suffix();
    const bool sen = suffix.compare("sen", Qt::CaseInsensitive) == 0;
    const bool csv = suffix.compare("csv", Qt::CaseInsensitive) == 0;
    if (!sen && !csv) {
        Report("Unknow file type");
        return false;
    }
    if (!CopyPageToSensor()) return false;
    QString error;
    if (!(sen ? sensor_.SaveFile(file, &error) : sensor_.SaveAsCsv(file, &error))) {
        Report(error);
        return false;
    }
    fileLabel_->setText(QDir::toNativeSeparators(file));
    emit sensorFileChanged(file);
    return true;
}

// Starts in the project folder's SEN subfolder, found ignoring letter case, or in the chooser's
// default when no project folder is set. A cancelled or empty choice does nothing.
void TSensorPage::OpenClicked() {
    const QString folder = projectFolder_.isEmpty() ? QString() : platform::FindIgnoringCase(projectFolder_, "SEN");
    const auto chosen = operator_.ChooseOpenFile(tr("Open sensor file"), folder, kSensorFilter);
    if (chosen && !chosen->isEmpty()) OpenSensorFile(*chosen);
}

void TSensorPage::SaveClicked() {
    const QString folder = projectFolder_.isEmpty() ? QString() : platform::FindIgnoringCase(projectFolder_, "SEN");
    // Proposes the sensor's name as the file name: "Probe 4" gives "Probe 4.sen".
    const QString proposed = name_->text().trimmed().isEmpty() ? QString() : name_->text().trimmed() + ".sen";
    const auto chosen = operator_.ChooseSaveFile(tr("Save sensor file as"), folder, proposed, kSensorFilter);
    if (!chosen || chosen->isEmpty()) return;
    QString file = *chosen;
    // Only a missing suffix gets ".sen"; another suffix, such as ".txt", is rejected by
    // SaveSensorFile.
    if (QFileInfo(file).suffix().isEmpty()) file += ".sen";
    SaveSensorFile(file);
}

// The certificate is written from the page's current fields, which must all parse first.
bool TSensorPage::WriteCertificate(const QString& fileName) {
    if (!CopyPageToSensor()) return false;
    QString error;
    if (!plot::SaveCertificate(sensor_, &units_, fileName, OpenWithDesktop, &error)) {
        Report(error);
        return false;
    }
    return true;
}

void TSensorPage::PdfClicked() {
    // The chooser starts in the certificate folder for the current year.
    const QString folder = plot::CertificateFolder(QDate::currentDate().year());
    const auto chosen = operator_.ChooseSaveFile(tr("Save calibration certificate to PDF"), folder, "Test",
                                                 " Portable document format (*.pdf) | *.pdf");
    if (!chosen || chosen->isEmpty()) return;
    QString file = *chosen;
    if (QFileInfo(file).suffix().isEmpty()) file += ".pdf";
    // Saving over an existing file needs the operator's yes; a no stops without writing anything.
    if (QFileInfo::exists(file) &&
        !operator_.AskYesNo(TMessageKind::Warning, "The file " + file +
                                                       " already exists.  Do you want to overwrite the existing file?"))
        return;
    // The old file is replaced only once the new one is written.
    WriteCertificate(file);
}

// All of the page's errors go to the operator as error messages.
void TSensorPage::Report(const QString& text) {
    operator_.ShowMessage(TMessageKind::Error, text);
}

}  // namespace tarvik::gui
