/*
 * Builds the grid rows for one dimension and writes an edited grid back into the library in the
 * same layout: default units packed upward from slot 0, custom units packed downward from slot
 * 254. DimensionSlotFor finds a dimension's slot or the first free one. LoadGUIToUnits checks
 * every row before it writes anything. AddDimension checks that the name is new and then reuses
 * LoadGUIToUnits with a single custom row.
 */
#include "data/UnitsGrid.h"

#include "platform/RealText.h"

#include <tuple>

namespace tarvik::data {

namespace {

constexpr int kLastSlot = 254;

QString Factor(double v) {
    return platform::FormatReal(v);
}

QString CouldNotAdd(const QString& name) {
    return "The dimension " + name + " Could not be added to the library.";
}

}  // namespace

std::vector<TUnitsGridRow> UnitsGridRows(const TUnits& units, int dimension) {
    std::vector<TUnitsGridRow> rows;
    if (dimension < 0 || dimension > kLastSlot) return rows;
    const TDimension& d = units.Dimension(dimension);
    // A dimension that was never written to has no slots, so its grid is empty.
    if (!d.Units.IsMade()) return rows;
    int defaults = 0;
    for (int u = 0; u <= kLastSlot; ++u) {
        const TUnit& unit = d.Units[size_t(u)];
        // Defaults are shown only while they run unbroken from slot 0; the first unassigned or
        // custom slot ends the run.
        if (!unit.IsAssigned || !unit.Default) break;
        rows.push_back({unit.Name, unit.Abbreviation, Factor(unit.C0), Factor(unit.C1), true});
        ++defaults;
    }
    // Customs are read from 254 down to just above the last default, skipping gaps. Defaults at 0
    // and 1 with customs at 254 and 252 give rows 0, 1, 254, 252.
    for (int u = kLastSlot; u >= defaults; --u) {
        const TUnit& unit = d.Units[size_t(u)];
        if (!unit.IsAssigned || unit.Default) continue;
        rows.push_back({unit.Name, unit.Abbreviation, Factor(unit.C0), Factor(unit.C1), false});
    }
    return rows;
}

std::vector<int> AssignedDimensions(const TUnits& units) {
    std::vector<int> out;
    for (int d = 0; d <= kLastSlot; ++d)
        if (units.Dimension(d).IsAssigned) out.push_back(d);
    return out;
}

std::optional<int> DimensionSlotFor(const TUnits& units, const QString& name) {
    // Every assigned dimension is searched, not only those before the first gap: a custom library may
    // leave gaps, and a dimension behind one would otherwise be added a second time.
    const QString wanted = name.trimmed();
    std::optional<int> firstFree;
    for (int d = 0; d <= kLastSlot; ++d) {
        const TDimension& dim = units.Dimension(d);
        // Names match after trimming, with case significant; an existing match wins over a free
        // slot that comes before it.
        if (dim.IsAssigned && dim.Name.trimmed() == wanted) return d;
        if (!dim.IsAssigned && !firstFree) firstFree = d;
    }
    // The free slot itself: one past it would leave a gap that the next new dimension fills again.
    return firstFree;
}

bool LoadGUIToUnits(TUnits& units, const QString& name, const std::vector<TUnitsGridRow>& rows, QString* error) {
    const auto slot = DimensionSlotFor(units, name);
    if (!slot) {
        if (error) *error = CouldNotAdd(name);
        return false;
    }
    std::vector<TUnit> defaults, customs;
    int rowNumber = 0;
    for (const TUnitsGridRow& row : rows) {
        ++rowNumber;
        TUnit u = GetBlankUnit();
        u.Name = row.Name.trimmed();
        u.Abbreviation = row.Abbreviation.trimmed();
        for (auto [text, target, column] : {std::tuple{&row.C0, &u.C0, "C0"}, std::tuple{&row.C1, &u.C1, "C1"}}) {
            // An empty factor keeps the blank unit's value; a bad one returns before the library
            // changes.
            if (text->trimmed().isEmpty()) continue;
            const auto v = platform::ParseReal(*text);
            if (!v) {
                if (error)
                    *error = QString("%1, row %2: %3 \"%4\" is not a number (write it with a point, as 1.8)")
                                 .arg(name.trimmed())
                                 .arg(rowNumber)
                                 .arg(column, text->trimmed());
                return false;
            }
            *target = *v;
        }
        // A row with no name, no abbreviation and both factors zero is an empty line and is
        // dropped.
        u.IsAssigned = !u.Name.isEmpty() || !u.Abbreviation.isEmpty() || u.C0 != 0 || u.C1 != 0;
        if (!u.IsAssigned) continue;
        u.Default = row.Fixed;
        u.Enabled = true;
        (u.Default ? defaults : customs).push_back(u);
    }
    if (int(defaults.size() + customs.size()) > kLastSlot + 1) {
        if (error) *error = QString("%1: a dimension holds at most %2 units").arg(name.trimmed()).arg(kLastSlot + 1);
        return false;
    }
    TDimension& d = units.Dimension(*slot);
    if (!d.IsAssigned) {
        d.Name = name.trimmed();
        d.IsAssigned = true;
        d.Enabled = true;
    }
    int index = 0;
    for (const TUnit& u : defaults) d.Units[size_t(index++)] = u;
    const int defaultCount = index;
    int custom = kLastSlot;
    for (const TUnit& u : customs) d.Units[size_t(custom--)] = u;
    // Deleted rows leave no stale units. With 2 defaults and 3 customs, the customs fill 254 to
    // 252 and slots 251 down to 2 are blanked.
    for (int i = custom; i >= defaultCount; --i) d.Units[size_t(i)] = GetBlankUnit();
    return true;
}

bool AddDimension(TUnits& units, const QString& name, const QString& baseUnit, const QString& abbreviation,
                  QString* error) {
    const QString n = name.trimmed();
    if (n.isEmpty() || baseUnit.trimmed().isEmpty()) {
        if (error) *error = "A new dimension needs a name and a base unit.";
        return false;
    }
    const auto slot = DimensionSlotFor(units, n);
    if (!slot) {
        if (error) *error = CouldNotAdd(n);
        return false;
    }
    if (units.Dimension(*slot).IsAssigned) {
        if (error) *error = "The dimension " + n + " is already in the library.";
        return false;
    }
    // The base unit is a custom row with C0 0 and C1 1, so it lands in slot 254.
    return LoadGUIToUnits(units, n, {{baseUnit, abbreviation, "0", "1", false}}, error);
}

}  // namespace tarvik::data
