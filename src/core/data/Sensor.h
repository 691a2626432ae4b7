#pragma once
// One sensor: identity and calibration record, units, calibration points (volts against engineering
// value), the polynomial that turns a measured voltage into an engineering value, and the notes of later
// field adjustments. Stored on its own as a ".sen" file or as numbered sections of a sensor format file.

#include "data/Units.h"
#include "platform/Ini.h"

#include <QString>

#include <array>
#include <cstddef>
#include <memory>

namespace tarvik::data {

// A fixed-length table that takes memory only once a place is written. A sensor has a handful of
// calibration points among its thousand places, and every download copies formats of dozens of sensors:
// full tables made each copy cost megabytes of memory to clear and fill.
template <typename T, std::size_t N>
class TPointTable {
public:
    explicit TPointTable(T empty = T{}) : empty_(empty) {}
    TPointTable(const TPointTable& o)
        : empty_(o.empty_), values_(o.values_ ? std::make_unique<std::array<T, N>>(*o.values_) : nullptr) {}
    TPointTable& operator=(const TPointTable& o) {
        if (this != &o) {
            empty_ = o.empty_;
            values_ = o.values_ ? std::make_unique<std::array<T, N>>(*o.values_) : nullptr;
        }
        return *this;
    }
    TPointTable(TPointTable&&) noexcept = default;
    TPointTable& operator=(TPointTable&&) noexcept = default;

    static constexpr std::size_t size() { return N; }
    T operator[](std::size_t i) const { return values_ ? (*values_)[i] : empty_; }
    T& operator[](std::size_t i) { return Values()[i]; }
    // Every place holds `value`; filling with the empty value frees the table.
    void fill(T value) {
        if (value == empty_)
            values_.reset();
        else
            Values().fill(value);
    }

private:
    std::array<T, N>& Values() {
        if (!values_) {
            values_ = std::make_unique<std::array<T, N>>();
            values_->fill(empty_);
        }
        return *values_;
    }
    T empty_;
    std::unique_ptr<std::array<T, N>> values_;
};

class TQKSensor {
public:
    static constexpr int MaxPoints = 1000;  // highest point index
    static constexpr double EmptyPoint = 9999.9999;
    using PointArray = TPointTable<double, MaxPoints + 1>;
    using FlagArray = TPointTable<bool, MaxPoints + 1>;
    using CoefArray = std::array<double, 6>;

    TQKSensor();

    QString Name;  // a name containing "NotGraph" keeps the readings off the charts
    QString FileName;
    int SensorType = 1;  // 1 analog, 3 strobe (pulse count)
    QString EngUnit;     // free-text unit when the library gives none
    int BaseDimensionIndex = kNoIndex;
    int BaseUnitIndex = kNoIndex;      // unit the polynomial yields
    int AssignedUnitIndex = kNoIndex;  // unit values are shown and written in
    QString Desc;
    int Channel = 1;
    QString HollindeSN, ManufactureSN, DataLoggerSN, CertRef, CalNumber, OrderNumber;
    int CurveFitIterations = 300;  // QR sweeps allowed per singular value
    QString CalDate, CalExpires, CalBy, CalFor, Notes, CalChecksum;
    QString Range;  // "2.5V", "5.0V" or a number followed by "V"
    int Resistance = 0;
    double Excitation = 0;
    bool Logarithmic = false;  // the variable is ln(Resistance × Excitation / V − Resistance)
    PointArray x{}, s{}, origx{};
    FlagArray xfilled{}, sfilled{};
    bool autoFit = false;  // "auto": never set; when set no fit is made
    int order = 1;
    CoefArray coef{};
    CoefArray mcoef{};
    CoefArray MatrixProduct{};
    std::array<std::array<double, 8>, 7> LinRegMatrix{};  // used 1..6 × 1..7
    double SingularityThresholdFactor = 1e-16;
    double VoltsZero = 0, VoltsSpan = 0, UnitsZero = 0, UnitsSpan = 0;
    bool locked = false, enabled = false, mouseDownOnTable = false;
    double InvertAndSetValueToSet = 0, SetValueValueToSet = 0, SetValueCurrentReading = 0,
           InvertAndSetValueCurrentReading = 0;
    CoefArray InvertAndSetValueOldCoef{}, SetValueOldCoef{};
    PointArray SetValuePointsForAverage{}, InvertAndSetValuePointsForAverage{};
    FlagArray SetValuePointsForAverageFilled{}, InvertAndSetValuePointsForAverageFilled{};
    bool SensorInverted = false, SensorAdjusted = false;

    // Calibration points. Positions outside 0..MaxPoints are ignored (reads give the empty value).
    void AddPoint(int PointPosition, double xvalue, double svalue);
    void RemPoint(int PointPosition);
    void ClearDataPoints();
    bool xExists(int PointPosition) const;
    bool sExists(int PointPosition) const;
    double xValue(int PointPosition) const;
    double sValue(int PointPosition) const;
    // Number of valid points: entries 0, 1, ... up to the first one not filled.
    int PointCount() const;

    // Engineering value of a voltage: the polynomial (of ln(R·E/V − R) when logarithmic), converted from
    // the base unit to the assigned unit when all three indexes are set and a library is given.
    double Value(const TUnits* Units, double Voltage) const;

    // Least-squares fit of coef[0..order] to the valid points. False, with *message set and the
    // coefficients unchanged, when there are too few points or the order is not 1..5. Invalid arithmetic
    // (a bad logarithm) spreads as NaN into the coefficients rather than failing.
    bool FitCurve(QString* message = nullptr);

    // Writes the sensor into the store, unnumbered for an empty number, else under "Sensor N" sections.
    // False when a value cannot be stored (a line break in a text field).
    bool SaveToIni(platform::IniFile& Store, const QString& SensorNumberString);
    // Reads the sensor from the store. An unreadable number, a unit index outside 0..255 or more points
    // than the table holds fail with *error naming the section and key; the sensor is then unchanged.
    bool LoadFromIni(const platform::IniFile& Store, const QString& SensorNumberString, QString* error = nullptr);

    // Writes the unnumbered sections to a fresh store and replaces the file atomically.
    bool SaveFile(const QString& fileName, QString* error = nullptr);
    // Reads a sensor file; a missing file, or one without a "Sensor" section, is an error.
    bool OpenFile(const QString& fileName, QString* error = nullptr);

    // The sensor as a table a spreadsheet opens: a heading row "Section,Key,Value", then one row per value
    // of the sensor file. Written atomically; read back it gives the same sensor.
    bool SaveAsCsv(const QString& fileName, QString* error = nullptr);
    // False, with *error naming the file and line and the sensor unchanged, for a table that is not a
    // sensor's.
    bool OpenFromCsv(const QString& fileName, QString* error = nullptr);
    // The same table as text with `separator` between the cells (a tab for the clipboard).
    QString AsTable(QChar separator);
    bool FromTable(const QString& text, QChar separator, QString* error = nullptr);

    QString UnitAbbreviation(const TUnits* Units) const;
    QString BaseUnitAbbreviation(const TUnits* Units) const;
    QString AssignedUnitAbbreviation(const TUnits* Units) const;
    QString DimensionName(const TUnits* Units) const;
    QString BaseUnitName(const TUnits* Units) const;
    QString AssignedUnitName(const TUnits* Units) const;

private:
    const TUnit* UsableUnit(const TUnits* Units, int unitIndex) const;
};

// Section names of a sensor: "Sensor", "Sensor Curve Fit", "Calibration", ... unnumbered; "Sensor 3",
// "Sensor 3 Curve Fit", "Sensor 3 Calibration", ... numbered.
QString SensorMainSection(const QString& number);
QString SensorCurveFitSection(const QString& number);
QString SensorSubSection(const QString& number, const QString& name);

}  // namespace tarvik::data
