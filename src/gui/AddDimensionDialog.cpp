/*
 * Collects a dimension name, a base unit and an abbreviation. The Add button is enabled only while
 * both the name and the base unit hold something besides spaces; the abbreviation may stay empty.
 * All three accessors return trimmed text.
 */
#include "AddDimensionDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace tarvik::gui {

TAddDimensionDialog::TAddDimensionDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("AddDimensionDialog");
    setWindowTitle(tr("Add a dimension"));
    name_ = new QLineEdit;
    name_->setObjectName("DimensionNameEdit");
    name_->setAccessibleName(tr("Name:"));
    unit_ = new QLineEdit;
    unit_->setObjectName("BaseUnitEdit");
    unit_->setAccessibleName(tr("Base Unit(s):"));
    unit_->setToolTip(tr("The unit every other unit of the dimension converts to"));
    abbreviation_ = new QLineEdit;
    abbreviation_->setObjectName("BaseUnitAbbreviationEdit");
    abbreviation_->setAccessibleName(tr("Base Unit(s) Abbriviation:"));
    auto* form = new QFormLayout;
    form->addRow(tr("&Name:"), name_);
    form->addRow(tr("&Base Unit(s):"), unit_);
    form->addRow(tr("Base Unit(s) &Abbriviation:"), abbreviation_);
    auto* buttons = new QDialogButtonBox;
    auto* add = buttons->addButton(tr("Add"), QDialogButtonBox::AcceptRole);
    add->setObjectName("AddButton");
    add->setAccessibleName(tr("Add"));
    // As the default button, Add is pressed by Enter in any of the fields.
    add->setDefault(true);
    auto* cancel = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName("CancelButton");
    cancel->setAccessibleName(tr("Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Rechecked on every edit of either required field; the first call sets the starting state,
    // which with both fields empty disables Add.
    const auto filled = [this, add] {
        add->setEnabled(!name_->text().trimmed().isEmpty() && !unit_->text().trimmed().isEmpty());
    };
    connect(name_, &QLineEdit::textChanged, this, filled);
    connect(unit_, &QLineEdit::textChanged, this, filled);
    filled();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

// Trimmed, so "  Length " returns "Length"; the other two accessors trim the same way.
QString TAddDimensionDialog::Name() const {
    return name_->text().trimmed();
}
QString TAddDimensionDialog::BaseUnit() const {
    return unit_->text().trimmed();
}
QString TAddDimensionDialog::Abbreviation() const {
    return abbreviation_->text().trimmed();
}

}  // namespace tarvik::gui
