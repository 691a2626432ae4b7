#pragma once
// The unit library: 256 dimensions of 256 units, each unit a linear map to its dimension's base unit
// (index 0): value = base × C1 + C0. Index 255 means "none" wherever an index is stored elsewhere.
//
// Default units (shipped library) fill a dimension from index 0 upwards; a project's custom units are
// stored from 254 downwards. The XML form (Units.xml):
//   <unitsLibrary><dimension><index/><name/><default/><enabled/>
//     <units><unit><index/><name/><abbreviation/><c0/><c1/><default/><enabled/></unit>...</units>
//   </dimension>...</unitsLibrary>

#include "data/MessageSink.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <memory>
#include <optional>

namespace tarvik::data {

constexpr int kNoIndex = 255;

struct TUnit {
    QString Name;
    QString Abbreviation;
    double C0 = 0;
    double C1 = 0;
    bool Default = false;
    bool IsAssigned = false;
    bool Enabled = false;
};

TUnit GetBlankUnit();

// The 256 unit slots of a dimension. Most dimensions of the table hold no unit, so the slots are made when
// one is first written; reading a slot that was never made gives a blank unit.
class TUnitSlots {
public:
    TUnitSlots() = default;
    TUnitSlots(const TUnitSlots& other);
    TUnitSlots& operator=(const TUnitSlots& other);
    TUnitSlots(TUnitSlots&&) noexcept = default;
    TUnitSlots& operator=(TUnitSlots&&) noexcept = default;

    TUnit& operator[](size_t index) {
        if (!slots_)
            slots_ = std::make_unique<std::array<TUnit, 256>>();
        return (*slots_)[index];
    }
    const TUnit& operator[](size_t index) const { return All()[index]; }
    const TUnit* begin() const { return All().data(); }
    const TUnit* end() const { return All().data() + 256; }
    static constexpr size_t size() { return 256; }
    bool IsMade() const { return slots_ != nullptr; }
    // Every slot blank again.
    void Clear() { slots_.reset(); }

private:
    const std::array<TUnit, 256>& All() const;
    std::unique_ptr<std::array<TUnit, 256>> slots_;
};

struct TDimension {
    QString Name;
    TUnitSlots Units;
    bool IsAssigned = false;
    bool Default = false;
    bool Enabled = false;
};

class TUnits {
public:
    TUnits();
    TUnits(const TUnits& other);
    TUnits& operator=(const TUnits& other);

    // Dimensions[0..255]; the table is fixed so lookups by index are constant-time.
    TDimension& Dimension(int index) { return (*Dimensions)[size_t(index)]; }
    const TDimension& Dimension(int index) const { return (*Dimensions)[size_t(index)]; }
    // The unit slot, or nullptr when either index is outside 0..255.
    const TUnit* Unit(int dimension, int unit) const;

    void Clear();

    // Merges a library document into this one (a slot is overwritten only where the document gives a
    // value). The document is checked completely before anything changes: on malformed XML, an
    // unreadable number or Boolean, or an index above 254, the result is false with *error saying what
    // and where, and the library is unchanged.
    bool LoadFromXMLUsingXMLDocument(QByteArrayView document, QString* error);
    bool LoadFromXMLFile(const QString& fileName, QString* error);

    // The custom-library document: every assigned dimension with its non-default units, indented,
    // UTF-8 with CR LF line ends.
    QByteArray SaveCustomUnitsToXMLUsingXMLDocument() const;
    bool SaveCustomUnitsToXMLFile(const QString& fileName, QString* error) const;

    // ((Value − From.C0) / From.C1) × To.C1 + To.C0
    static double Convert(const TUnit& FromUnit, const TUnit& ToUnit, double Value);

    // Finds a dimension by name (case ignored); nullopt when none.
    std::optional<int> FindDimension(const QString& name) const;

    std::unique_ptr<std::array<TDimension, 256>> Dimensions;
};

// Loads the default library and merges a project's custom library into `units` (the library is
// cleared first). When the custom file is missing and is the project's configured custom library, it
// is created from what was loaded (not under the Dornick brand). Reports through `sink`; returns false
// when the default library is missing or a file could not be read. *shownCustomFile receives the custom
// file's name when it was merged.
bool LoadUnits(TUnits& units, const QString& defaultLibraryFile, const QString& customLibraryFile,
               const QString& configuredCustomLibraryFile, bool runningAsDornick, const MessageSink& sink,
               QString* shownCustomFile = nullptr);

} // namespace tarvik::data
