#pragma once
// The units page's grid of one dimension and the rule that copies an edited grid back into the library
// (`LoadGUIToUnits`). Rows are the dimension's default units from index 0 upwards (fixed, not editable)
// followed by its custom units from index 254 downwards.

#include "data/Units.h"

#include <QString>

#include <optional>
#include <vector>

namespace tarvik::data {

struct TUnitsGridRow {
    QString Name;
    QString Abbreviation;
    QString C0;  // as typed; empty is 0
    QString C1;
    bool Fixed = false;  // a default unit of the shipped library
};

// The rows the grid shows for a dimension (numbers in their shortest form).
std::vector<TUnitsGridRow> UnitsGridRows(const TUnits& units, int dimension);

// The assigned dimensions in index order (what the dimension drop-down lists).
std::vector<int> AssignedDimensions(const TUnits& units);

// The slot a dimension of this name lives in, or the free slot a new one takes; nullopt when the name is
// new and all 255 slots are used.
std::optional<int> DimensionSlotFor(const TUnits& units, const QString& name);

// Copies the grid of dimension `name` into the library. Rows that are assigned and fixed go to indexes 0,
// 1, 2, ...; the assigned custom rows to 254, 253, ...; the slots between are blanked. False, with *error
// and the library unchanged, when the dimension cannot be added ("The dimension NAME Could not be added
// to the library.") or a factor is not a number (the row and column named).
bool LoadGUIToUnits(TUnits& units, const QString& name, const std::vector<TUnitsGridRow>& rows, QString* error);

// "Add a dimension": a new dimension whose base unit (factors 0 and 1) is its first custom unit. False,
// with *error and the library unchanged, for an empty or existing name or when no slot is left.
bool AddDimension(TUnits& units, const QString& name, const QString& baseUnit, const QString& abbreviation,
                  QString* error);

}  // namespace tarvik::data
