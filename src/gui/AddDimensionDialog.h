#pragma once
// "Add a dimension": the name of a new dimension and its base unit.

#include <QDialog>

class QLineEdit;

namespace tarvik::gui {

class TAddDimensionDialog final : public QDialog {
    Q_OBJECT
public:
    explicit TAddDimensionDialog(QWidget* parent = nullptr);
    QString Name() const;
    QString BaseUnit() const;
    QString Abbreviation() const;
    QLineEdit* NameEdit() const { return name_; }
    QLineEdit* BaseUnitEdit() const { return unit_; }
    QLineEdit* AbbreviationEdit() const { return abbreviation_; }

private:
    QLineEdit* name_;
    QLineEdit* unit_;
    QLineEdit* abbreviation_;
};

}  // namespace tarvik::gui
