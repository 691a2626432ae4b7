#pragma once
// The units page: the unit library as an editable grid per dimension (the shipped units fixed, a project's
// own units editable), a conversion test, "Add a dimension", and the custom library saved and loaded.

#include "data/Units.h"

#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace tarvik::reporting {
class TOperator;
}

namespace tarvik::gui {

class TUnitsPage final : public QWidget {
    Q_OBJECT
public:
    explicit TUnitsPage(reporting::TOperator& op, QWidget* parent = nullptr);

    // The library shown, and the project's folder and configured custom library (empty without a project).
    void SetLibrary(const data::TUnits& units, const QString& projectFolder, const QString& customLibrary);
    // The library with the grid's edits (false, reported, when the grid cannot be taken over).
    bool CommitGrid();
    const data::TUnits& Library() const { return units_; }

    // "Save Units as" once a name is chosen: false, reported, when the file cannot be written.
    bool SaveTo(const QString& fileName);
    // Loads the shipped library and `customFile` over it (LoadUnits).
    bool LoadFrom(const QString& customFile);
    void ShowDimension(int dimension);
    int CurrentDimension() const;

    QComboBox* DimensionBox() const { return dimension_; }
    QTableWidget* Grid() const { return grid_; }
    QLabel* BaseLabel() const { return baseLabel_; }
    QLabel* FileLabel() const { return fileLabel_; }
    QLineEdit* ConvertValue() const { return value_; }
    QComboBox* ConvertFrom() const { return from_; }
    QComboBox* ConvertTo() const { return to_; }
    QLabel* ConvertResult() const { return result_; }

signals:
    // The library changed (saved, loaded or a dimension added): the other pages and the link take it.
    void libraryChanged(const tarvik::data::TUnits& units);

private:
    void FillDimensions(int select);
    void FillGrid();
    void FillConversion();
    void Convert();
    void AddUnit();
    void RemoveUnit();
    void AddDimensionClicked();
    void SaveClicked();
    void LoadClicked();
    void Report(const QString& text);

    reporting::TOperator& operator_;
    data::TUnits units_;
    QString projectFolder_, customLibrary_;
    int shown_ = -1;
    bool filling_ = false;
    QComboBox* dimension_ = nullptr;
    QTableWidget* grid_ = nullptr;
    QLabel* baseLabel_ = nullptr;
    QLabel* fileLabel_ = nullptr;
    QLineEdit* value_ = nullptr;
    QComboBox* from_ = nullptr;
    QComboBox* to_ = nullptr;
    QLabel* result_ = nullptr;
};

}  // namespace tarvik::gui
