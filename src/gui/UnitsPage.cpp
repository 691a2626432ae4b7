/*
 * Edits one dimension of a units library at a time, using a private copy of the library in units_.
 * Edits stay in the grid until CommitGrid passes the rows back through LoadGUIToUnits, which
 * happens before the dimension changes, before a dimension is added and before saving. shown_
 * records which dimension the grid holds, and filling_ silences the signal handlers while code
 * rather than the user repopulates widgets. The conversion test reads its factors straight from
 * the grid cells, so it reflects uncommitted edits. Errors go to the operator as error messages,
 * and libraryChanged follows a successful load, save or added dimension.
 */
#include "UnitsPage.h"

#include "AddDimensionDialog.h"

#include "data/UnitsGrid.h"
#include "platform/Paths.h"
#include "platform/RealText.h"
#include "reporting/Operator.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tarvik::gui {

using reporting::TMessageKind;

namespace {

// Shared by the save and open choosers.
const char* const kFilter = " Tarvik units library (*.xml) | *.xml";

// The accessible name drops every '&', so "&Load library..." reads as "Load library...".
QPushButton* Button(const QString& caption, const char* name, const QString& tip = {}) {
    auto* b = new QPushButton(caption);
    b->setObjectName(name);
    b->setAccessibleName(QString(caption).remove('&'));
    if (!tip.isEmpty()) b->setToolTip(tip);
    return b;
}

}  // namespace

TUnitsPage::TUnitsPage(reporting::TOperator& op, QWidget* parent) : QWidget(parent), operator_(op) {
    setObjectName("UnitsPage");
    dimension_ = new QComboBox;
    dimension_->setObjectName("DimensionComboBox");
    dimension_->setAccessibleName(tr("Dimension"));
    dimension_->setMinimumContentsLength(18);
    connect(dimension_, &QComboBox::currentIndexChanged, this, [this](int) {
        // FillDimensions and the revert below change the index themselves; without this guard they
        // would commit and refill again.
        if (filling_) return;
        // The edits of the dimension left behind go into the library first.
        if (!CommitGrid()) {
            filling_ = true;
            dimension_->setCurrentIndex(dimension_->findData(shown_));
            filling_ = false;
            return;
        }
        // FillGrid takes the new current dimension into shown_.
        FillGrid();
    });
    auto* addDimension = Button(tr("Add a &dimension..."), "AddDimensionButton",
                                tr("A new dimension with its base unit"));
    connect(addDimension, &QPushButton::clicked, this, &TUnitsPage::AddDimensionClicked);
    auto* load = Button(tr("&Load library..."), "LoadUnitsButton", tr("Choose a units library to load"));
    connect(load, &QPushButton::clicked, this, &TUnitsPage::LoadClicked);
    auto* save = Button(tr("&Save Units as..."), "SaveUnitsButton",
                        tr("Writes the project's own units and dimensions to a library file"));
    connect(save, &QPushButton::clicked, this, &TUnitsPage::SaveClicked);
    auto* top = new QHBoxLayout;
    auto* dimLabel = new QLabel(tr("Di&mension:"));
    dimLabel->setBuddy(dimension_);
    top->addWidget(dimLabel);
    top->addWidget(dimension_);
    top->addWidget(addDimension);
    top->addStretch(1);
    top->addWidget(load);
    top->addWidget(save);

    fileLabel_ = new QLabel;
    fileLabel_->setObjectName("CustomUnitsFileLabel");
    fileLabel_->setAccessibleName(tr("Custom library"));
    fileLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    baseLabel_ = new QLabel;
    baseLabel_->setObjectName("BaseUnitLabel");

    // Columns 0 to 3 are name, abbreviation, C0 and C1; every method below indexes cells by these
    // numbers.
    grid_ = new QTableWidget(0, 4);
    grid_->setObjectName("UnitsGrid");
    grid_->setAccessibleName(tr("Units"));
    grid_->setHorizontalHeaderLabels({tr("Units"), tr("Abbreviation"), tr("C0"), tr("C1")});
    grid_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < 4; ++c) grid_->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    grid_->setToolTip(
        tr("A value V in this unit is the base value × C1 + C0. The shipped units (grey) cannot be changed."));
    // A renamed unit or a changed factor changes the conversion captions and result; bulk fills
    // skip this so the combos are not rebuilt once per cell.
    connect(grid_, &QTableWidget::itemChanged, this, [this] {
        if (!filling_) FillConversion();
    });
    auto* addUnit = Button(tr("Add &unit"), "AddUnitButton", tr("A unit of the project's own"));
    connect(addUnit, &QPushButton::clicked, this, &TUnitsPage::AddUnit);
    auto* removeUnit = Button(tr("&Remove unit"), "RemoveUnitButton", tr("Removes the selected unit of the project's own"));
    connect(removeUnit, &QPushButton::clicked, this, &TUnitsPage::RemoveUnit);
    auto* gridButtons = new QHBoxLayout;
    gridButtons->addWidget(addUnit);
    gridButtons->addWidget(removeUnit);
    gridButtons->addStretch(1);

    auto* test = new QGroupBox(tr("Conversion test"));
    test->setObjectName("ConversionTest");
    value_ = new QLineEdit("1");
    value_->setObjectName("ConvertValueEdit");
    value_->setAccessibleName(tr("Value"));
    from_ = new QComboBox;
    from_->setObjectName("ConvertFromComboBox");
    from_->setAccessibleName(tr("From"));
    to_ = new QComboBox;
    to_->setObjectName("ConvertToComboBox");
    to_->setAccessibleName(tr("To"));
    result_ = new QLabel;
    result_->setObjectName("ConvertResultLabel");
    result_->setAccessibleName(tr("Result"));
    result_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    connect(value_, &QLineEdit::textChanged, this, &TUnitsPage::Convert);
    connect(from_, &QComboBox::currentIndexChanged, this, &TUnitsPage::Convert);
    connect(to_, &QComboBox::currentIndexChanged, this, &TUnitsPage::Convert);
    auto* testLayout = new QHBoxLayout(test);
    testLayout->addWidget(value_);
    testLayout->addWidget(from_, 1);
    testLayout->addWidget(new QLabel(tr("=")));
    // Room for twelve digits and no more: stretched, the result stood far from the unit it is in.
    result_->setMinimumWidth(result_->fontMetrics().horizontalAdvance("-0.00000000000e-000"));
    testLayout->addWidget(result_);
    testLayout->addWidget(to_, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(fileLabel_);
    layout->addWidget(baseLabel_);
    layout->addWidget(grid_, 1);
    layout->addLayout(gridButtons);
    layout->addWidget(test);
}

// Replaces the page's library wholesale without committing the grid. The label shows "Shipped
// library only" when no custom library is configured or its file does not exist, and the dimension
// shown stays if the new library still has it.
void TUnitsPage::SetLibrary(const data::TUnits& units, const QString& projectFolder, const QString& customLibrary) {
    units_ = units;
    projectFolder_ = projectFolder;
    customLibrary_ = customLibrary;
    fileLabel_->setText(customLibrary.isEmpty() || !QFileInfo::exists(customLibrary)
                            ? tr("Shipped library only")
                            : tr("Custom library: %1").arg(QDir::toNativeSeparators(customLibrary)));
    FillDimensions(shown_);
}

// Only assigned dimensions are listed, with the dimension number as item data. If `select` is
// absent the first entry is chosen, or none at all (-1) in an empty list. For example, select 7
// with no dimension 7 gives row -1 and then index 0. The index handler is silenced, so the grid is
// refilled here directly.
void TUnitsPage::FillDimensions(int select) {
    filling_ = true;
    dimension_->clear();
    for (const int d : data::AssignedDimensions(units_)) dimension_->addItem(units_.Dimension(d).Name, d);
    int row = dimension_->findData(select);
    dimension_->setCurrentIndex(row >= 0 ? row : (dimension_->count() ? 0 : -1));
    filling_ = false;
    FillGrid();
}

// -1 when the combo is empty.
int TUnitsPage::CurrentDimension() const {
    return dimension_->currentIndex() >= 0 ? dimension_->currentData().toInt() : -1;
}

// An unknown dimension is ignored. A real change goes through the index handler, so it can be
// refused when the grid's edits do not commit.
void TUnitsPage::ShowDimension(int dimension) {
    const int row = dimension_->findData(dimension);
    if (row >= 0) dimension_->setCurrentIndex(row);
}

// Setting the row count to 0 first discards every old item before the rows are rebuilt. Shipped
// rows are made read-only, drawn in the disabled text colour and flagged in Qt::UserRole.
void TUnitsPage::FillGrid() {
    filling_ = true;
    shown_ = CurrentDimension();
    const auto rows = data::UnitsGridRows(units_, shown_);
    grid_->setRowCount(0);
    grid_->setRowCount(int(rows.size()));
    const QBrush fixed = palette().brush(QPalette::Disabled, QPalette::Text);
    for (int r = 0; r < int(rows.size()); ++r) {
        const auto& row = rows[size_t(r)];
        const QString cells[] = {row.Name, row.Abbreviation, row.C0, row.C1};
        for (int c = 0; c < 4; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            if (c >= 2) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (row.Fixed) {
                item->setFlags(item->flags() & ~Qt::ItemIsEditable);
                item->setForeground(fixed);
                // This flag is how CommitGrid and RemoveUnit tell shipped rows from the project's
                // own.
                item->setData(Qt::UserRole, true);
            }
            grid_->setItem(r, c, item);
        }
    }
    // The label names the first row; with no rows it ends in "()".
    const QString base = rows.empty() ? QString() : rows.front().Name;
    baseLabel_->setText(tr("V = Value  in Base SI unit (") + base + ")");
    filling_ = false;
    FillConversion();
}

// Returns true with nothing to do when no dimension is shown or it is not assigned. A missing cell
// reads as an empty string, and a row counts as fixed only by column 0's flag. The whole dimension
// is handed over by name, and any failure is reported and returns false.
bool TUnitsPage::CommitGrid() {
    if (shown_ < 0 || !units_.Dimension(shown_).IsAssigned) return true;
    std::vector<data::TUnitsGridRow> rows;
    for (int r = 0; r < grid_->rowCount(); ++r) {
        const auto text = [&](int c) { return grid_->item(r, c) ? grid_->item(r, c)->text() : QString(); };
        const bool fixed = grid_->item(r, 0) && grid_->item(r, 0)->data(Qt::UserRole).toBool();
        rows.push_back({text(0), text(1), text(2), text(3), fixed});
    }
    QString error;
    if (!data::LoadGUIToUnits(units_, units_.Dimension(shown_).Name, rows, &error)) {
        Report(error);
        return false;
    }
    return true;
}

// The previous selections are remembered by caption and restored by text; with duplicate captions
// the first match wins. Rows with neither name nor abbreviation are left out, so item data holds
// the grid row rather than the combo index. When the old "to" caption is gone, "to" moves to the
// second entry. For example, metre and foot give "from metre" and "to foot".
void TUnitsPage::FillConversion() {
    const QString from = from_->currentText(), to = to_->currentText();
    filling_ = true;
    from_->clear();
    to_->clear();
    for (int r = 0; r < grid_->rowCount(); ++r) {
        const QString name = grid_->item(r, 0) ? grid_->item(r, 0)->text() : QString();
        const QString abbreviation = grid_->item(r, 1) ? grid_->item(r, 1)->text() : QString();
        if (name.isEmpty() && abbreviation.isEmpty()) continue;
        const QString caption = abbreviation.isEmpty() ? name : name + " (" + abbreviation + ")";
        from_->addItem(caption, r);
        to_->addItem(caption, r);
    }
    if (from_->findText(from) >= 0) from_->setCurrentIndex(from_->findText(from));
    if (to_->findText(to) >= 0)
        to_->setCurrentIndex(to_->findText(to));
    else if (to_->count() > 1)
        to_->setCurrentIndex(1);
    filling_ = false;
    Convert();
}

// Each side's factors come from its grid row: a blank cell counts as 0, and text that does not
// parse leaves the result empty. Only an unparseable value shows "(not a number)".
void TUnitsPage::Convert() {
    if (filling_) return;
    const auto unitOf = [this](QComboBox* box) -> std::optional<data::TUnit> {
        if (box->currentIndex() < 0) return std::nullopt;
        const int r = box->currentData().toInt();
        const auto factor = [&](int c) {
            const QString t = grid_->item(r, c) ? grid_->item(r, c)->text().trimmed() : QString();
            return t.isEmpty() ? std::optional<double>(0) : platform::ParseReal(t);
        };
        const auto c0 = factor(2), c1 = factor(3);
        if (!c0 || !c1) return std::nullopt;
        data::TUnit u;
        u.C0 = *c0;
        u.C1 = *c1;
        return u;
    };
    const auto value = platform::ParseReal(value_->text());
    const auto from = unitOf(from_), to = unitOf(to_);
    if (!value || !from || !to) {
        result_->setText(value ? QString() : tr("(not a number)"));
        return;
    }
    // Twelve significant digits in 'g' form, the width reserved for the result label.
    result_->setText(QString::number(data::TUnits::Convert(*from, *to, *value), 'g', 12));
}

// Does nothing without a shown dimension. A new row has C0 "0" and C1 "1", so by the grid's
// formula it equals the base unit until edited. It stays out of the conversion combos until a name
// or abbreviation is typed, and that edit's itemChanged rebuilds them.
void TUnitsPage::AddUnit() {
    if (shown_ < 0) return;
    filling_ = true;
    const int r = grid_->rowCount();
    grid_->insertRow(r);
    for (int c = 0; c < 4; ++c) {
        auto* item = new QTableWidgetItem(c == 3 ? "1" : c == 2 ? "0" : "");
        if (c >= 2) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);  // as the shipped rows' factors
        grid_->setItem(r, c, item);
    }
    filling_ = false;
    grid_->setCurrentCell(r, 0);
    grid_->editItem(grid_->item(r, 0));
}

// Shipped rows are refused with a message. Removing a row changes only the grid until the next
// commit.
void TUnitsPage::RemoveUnit() {
    const int r = grid_->currentRow();
    if (r < 0 || !grid_->item(r, 0)) return;
    if (grid_->item(r, 0)->data(Qt::UserRole).toBool()) {
        Report(tr("%1 is a unit of the shipped library and cannot be removed.").arg(grid_->item(r, 0)->text()));
        return;
    }
    grid_->removeRow(r);
    FillConversion();
}

// Commits first, because FillDimensions rebuilds the grid from units_ and would otherwise drop the
// edits. On success the new dimension is selected.
void TUnitsPage::AddDimensionClicked() {
    if (!CommitGrid()) return;
    TAddDimensionDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted) return;
    QString error;
    if (!data::AddDimension(units_, dialog.Name(), dialog.BaseUnit(), dialog.Abbreviation(), &error)) {
        Report(error);
        return;
    }
    FillDimensions(*data::DimensionSlotFor(units_, dialog.Name()));
    emit libraryChanged(units_);
}

// Commits first so the file includes the grid's edits; the file label then names the file just
// written.
bool TUnitsPage::SaveTo(const QString& fileName) {
    if (!CommitGrid()) return false;
    QString error;
    if (!units_.SaveCustomUnitsToXMLFile(fileName, &error)) {
        Report(error);
        return false;
    }
    fileLabel_->setText(tr("Custom library: %1").arg(QDir::toNativeSeparators(fileName)));
    emit libraryChanged(units_);
    return true;
}

// Nothing happens when the choice is cancelled or empty.
void TUnitsPage::SaveClicked() {
    const auto chosen = operator_.ChooseSaveFile(tr("Save Units as"), projectFolder_, "Units.xml", kFilter);
    if (chosen && !chosen->isEmpty()) SaveTo(*chosen);
}

// Loads into a fresh library, so a failure leaves units_ as it was. Every message collected is
// reported as an error, even when loading succeeds. The grid is then refilled from the loaded
// library, keeping the same dimension if it still exists.
bool TUnitsPage::LoadFrom(const QString& customFile) {
    if (!QFileInfo::exists(customFile)) {
        Report(customFile + " could not be found.");
        return false;
    }
    data::TUnits loaded;
    QString shown;
    QStringList errors;
    const bool ok = data::LoadUnits(
        loaded, platform::DataDir() + "/Units.xml", customFile, customLibrary_, false,
        [&errors](data::MessageKind, const QString& text) { errors << text; }, &shown);
    for (const QString& e : errors) Report(e);
    if (!ok) return false;
    const int keep = shown_;
    units_ = loaded;
    fileLabel_->setText(tr("Custom library: %1").arg(QDir::toNativeSeparators(customFile)));
    FillDimensions(keep);
    emit libraryChanged(units_);
    return true;
}

void TUnitsPage::LoadClicked() {
    const auto chosen = operator_.ChooseOpenFile(tr("Choose a units library to load"), projectFolder_, kFilter);
    if (chosen && !chosen->isEmpty()) LoadFrom(*chosen);
}

// Every problem this page reports is shown as an error.
void TUnitsPage::Report(const QString& text) {
    operator_.ShowMessage(TMessageKind::Error, text);
}

}  // namespace tarvik::gui
