/*
 * Holds one sensor's calibration: voltage/value point pairs, the fitted polynomial, its unit
 * indices and the records of inversion and adjustment. It also moves that state to and from INI
 * sections. FitCurve turns the leading run of point pairs into coefficients by least squares
 * solved with an SVD, and Value evaluates those coefficients for a voltage and converts the result
 * into the assigned unit. LoadFromIni reads through a Reader into a copy and commits it only when
 * no read failed. SaveFile and OpenFile wrap SaveToIni and LoadFromIni with an empty number, so a
 * standalone file uses the bare section names.
 */
#include "data/Sensor.h"

#include "data/CurveFit.h"
#include "platform/RealText.h"

#include <QFileInfo>

#include <cmath>
#include <limits>
#include <memory>

namespace tarvik::data {

using platform::FormatReal;
using platform::IniFile;

// An empty number names the section of a standalone sensor file; a number such as "3" gives
// "Sensor 3", so several sensors can share one INI store.
QString SensorMainSection(const QString& number) {
    return number.isEmpty() ? QStringLiteral("Sensor") : QStringLiteral("Sensor ") + number;
}

QString SensorCurveFitSection(const QString& number) {
    return number.isEmpty() ? QStringLiteral("Sensor Curve Fit") : QStringLiteral("Sensor ") + number + QStringLiteral(" Curve Fit");
}

// With number "3" and name "Calibration" this yields "Sensor 3 Calibration", and with an empty
// number just "Calibration".
QString SensorSubSection(const QString& number, const QString& name) {
    return number.isEmpty() ? name : QStringLiteral("Sensor ") + number + QLatin1Char(' ') + name;
}

namespace {

const QString kCalibration = QStringLiteral("Calibration");
const QString kPairs = QStringLiteral("Voltage Unit Pairs");
const QString kManufacturer = QStringLiteral("Manufactures Curve Fit");
const QString kInversion = QStringLiteral("Inversion and Adjustment");
const QString kAdjustment = QStringLiteral("Adjustment");
const QString kAverageKey = QStringLiteral("Sensor Reading to Average ");

// The calibration record's keys, in file order, with the fields they hold.
struct TextKey {
    const char* key;
    QString TQKSensor::*field;
};
// Save and load both walk this one table, so a key added here is written and read back under the
// same name.
const TextKey kCalibrationKeys[] = {
    {"Hollinde S/N", &TQKSensor::HollindeSN},        {"Datalogger S/N", &TQKSensor::DataLoggerSN},
    {"Manufacture S/N", &TQKSensor::ManufactureSN},  {"Certified Reference", &TQKSensor::CertRef},
    {"Calibration Certificate", &TQKSensor::CalNumber}, {"Order Number", &TQKSensor::OrderNumber},
    {"Date of Calibration", &TQKSensor::CalDate},    {"Date of Expiry", &TQKSensor::CalExpires},
    {"Calibrated by", &TQKSensor::CalBy},            {"Calibrated for", &TQKSensor::CalFor},
    {"Certification Signature", &TQKSensor::CalChecksum},
};

// completeBaseName drops the folder and only the last extension, so "C:\Data\probe.v2.sen" gives
// "probe.v2".
QString FileNameWithoutFolderAndExtension(const QString& fileName) {
    // Names may come from Windows installations with backslashes.
    QString f = fileName;
    // Without this, QFileInfo on a non-Windows system would treat the whole backslashed path as
    // one name.
    f.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QFileInfo(f).completeBaseName();
}

// Reads typed values and remembers the first problem, naming where it is.
class Reader {
public:
    // Wraps a const IniFile; the only state it adds is the first error.
    Reader(const IniFile& ini) : ini_(ini) {}
    QString text(const QString& sec, const QString& key, const QString& def) { return ini_.readString(sec, key, def); }
    double real(const QString& sec, const QString& key, double def) {
        bool ok = true;
        const double v = ini_.readFloat(sec, key, def, &ok);
        if (!ok) fail(sec, key, QStringLiteral("is not a number"));
        return v;
    }
    // Returns the default, not the stored value, when the text is not a whole number or lies
    // outside lo..hi, and records the first such problem.
    int integer(const QString& sec, const QString& key, int def, int lo = std::numeric_limits<int>::min(),
                int hi = std::numeric_limits<int>::max()) {
        bool ok = true;
        const qint64 v = ini_.readInteger(sec, key, def, &ok);
        if (!ok) {
            fail(sec, key, QStringLiteral("is not a whole number"));
            return def;
        }
        if (v < lo || v > hi) {
            fail(sec, key, QStringLiteral("must be %1 to %2").arg(lo).arg(hi));
            return def;
        }
        return int(v);
    }
    bool flag(const QString& sec, const QString& key, bool def) {
        bool ok = true;
        const bool v = ini_.readBool(sec, key, def, &ok);
        if (!ok) fail(sec, key, QStringLiteral("is not 1 or 0"));
        return v;
    }
    // Only the first problem is kept, so a later bad key cannot hide the one that came first. The
    // offending text is quoted, cut to 40 characters.
    void fail(const QString& sec, const QString& key, const QString& what) {
        if (!error.isEmpty()) return;
        const QString v = ini_.readString(sec, key).left(40);
        error = QStringLiteral("section [%1], key \"%2\": \"%3\" %4").arg(sec, key, v, what);
    }
    QString error;

private:
    const IniFile& ini_;
};

// Reads the averaged readings of an adjustment section: keys containing the average key, in file order.
void ReadAverages(const IniFile& ini, Reader& r, const QString& sec, TQKSensor::PointArray& values,
                  TQKSensor::FlagArray& filled) {
    // Averages are stored in order of appearance, not by the number in their key, so keys saved as
    // 0 and 2 load into slots 0 and 1.
    int next = 0;
    for (const auto& [key, value] : ini.readSectionValues(sec)) {
        if (!key.contains(kAverageKey)) continue;
        // Slots run 0..MaxPoints, so a reading arriving when next is already past MaxPoints has no
        // slot.
        if (next > TQKSensor::MaxPoints) {
            r.fail(sec, key, QStringLiteral("is one reading more than the table holds"));
            return;
        }
        // An empty value is stored as 999 rather than treated as an error.
        const auto v = value.trimmed().isEmpty() ? std::optional<double>(999) : platform::ParseReal(value);
        if (!v) {
            r.fail(sec, key, QStringLiteral("is not a number"));
            return;
        }
        values[size_t(next)] = *v;
        filled[size_t(next)] = true;
        ++next;
    }
}

}  // namespace

TQKSensor::TQKSensor() { ClearDataPoints(); }

// Positions outside 0..MaxPoints are ignored silently; both halves of the pair are marked filled
// together.
void TQKSensor::AddPoint(int PointPosition, double xvalue, double svalue) {
    if (PointPosition < 0 || PointPosition > MaxPoints) return;
    x[size_t(PointPosition)] = xvalue;
    s[size_t(PointPosition)] = svalue;
    xfilled[size_t(PointPosition)] = sfilled[size_t(PointPosition)] = true;
}

void TQKSensor::RemPoint(int PointPosition) {
    if (PointPosition < 0 || PointPosition > MaxPoints) return;
    x[size_t(PointPosition)] = s[size_t(PointPosition)] = EmptyPoint;
    xfilled[size_t(PointPosition)] = sfilled[size_t(PointPosition)] = false;
}

void TQKSensor::ClearDataPoints() {
    x = PointArray(EmptyPoint);
    s = PointArray(EmptyPoint);
    xfilled = FlagArray(false);
    sfilled = FlagArray(false);
}

bool TQKSensor::xExists(int i) const { return i >= 0 && i <= MaxPoints && xfilled[size_t(i)]; }
bool TQKSensor::sExists(int i) const { return i >= 0 && i <= MaxPoints && sfilled[size_t(i)]; }
double TQKSensor::xValue(int i) const { return i >= 0 && i <= MaxPoints ? x[size_t(i)] : EmptyPoint; }
double TQKSensor::sValue(int i) const { return i >= 0 && i <= MaxPoints ? s[size_t(i)] : EmptyPoint; }

// Counts only the leading run where both x and s are filled: with positions 0, 1 and 3 filled the
// count is 2, so position 3 takes no part in fitting or saving.
int TQKSensor::PointCount() const {
    int n = 0;
    while (n <= MaxPoints && xfilled[size_t(n)] && sfilled[size_t(n)]) ++n;
    return n;
}

// Horner evaluation of coef[0..5]. With coef {1, 2, 0, 0, 0, 0} and a voltage of 3 it returns 2·3
// + 1 = 7. In logarithmic mode the polynomial's variable is log(Resistance·Excitation/Voltage −
// Resistance) instead of the voltage.
double TQKSensor::Value(const TUnits* Units, double Voltage) const {
    double v = Voltage;
    if (Logarithmic) v = std::log(Resistance * Excitation / Voltage - Resistance);
    double y = coef[5];
    for (int k = 4; k >= 0; --k) y = y * v + coef[size_t(k)];
    // If units or any of the three indices are missing, the raw polynomial value in the base unit
    // is returned unconverted.
    if (!Units || BaseUnitIndex == kNoIndex || BaseDimensionIndex == kNoIndex || AssignedUnitIndex == kNoIndex)
        return y;
    const TUnit* base = Units->Unit(BaseDimensionIndex, BaseUnitIndex);
    const TUnit* assigned = Units->Unit(BaseDimensionIndex, AssignedUnitIndex);
    if (!base || !assigned) return y;
    // Converts within the base dimension from the base unit to the assigned unit.
    return TUnits::Convert(*base, *assigned, y);
}

bool TQKSensor::FitCurve(QString* message) {
    // An auto-fit sensor keeps its coefficients untouched and reports success.
    if (autoFit) return true;
    if (order < 1 || order > 5) {
        if (message) *message = QStringLiteral("The curve fit order must be 1 to 5 (it is %1).").arg(order);
        return false;
    }
    const int np = PointCount();
    // x is transformed in place for the fit, with the raw volts kept in origx; they are restored
    // at the end on both the success and the failure path.
    if (Logarithmic) {
        for (int i = 0; i <= MaxPoints; ++i) {
            origx[size_t(i)] = x[size_t(i)];
            x[size_t(i)] = std::log(Resistance * Excitation / x[size_t(i)] - Resistance);
        }
    }
    bool result = true;
    // A fit of this order has order+1 unknowns, so it needs at least that many points: order 2
    // needs 3 pairs.
    if (order < np) {
        const int N = order + 1;
        for (auto& row : LinRegMatrix) row.fill(0.0);
        // Sums of powers 0..2·order of x, and of x^r·s.
        std::array<double, 11> xpow{};
        std::array<double, 6> xs{};
        for (int p = 0; p < np; ++p) {
            const double xv = x[size_t(p)];
            double power = 1.0;
            for (int e = 0; e <= 2 * order; ++e) {
                xpow[size_t(e)] += power;
                if (e < N) xs[size_t(e)] += power * s[size_t(p)];
                power *= xv;
            }
        }
        // Builds the normal equations of least squares in the 1-based LinRegMatrix, with the
        // right-hand side in column N+1. For x = 1, 2, 3 and order 1 the left side is [[3, 6], [6,
        // 14]].
        for (int r = 1; r <= N; ++r) {
            for (int c = 1; c <= N; ++c) LinRegMatrix[size_t(r)][size_t(c)] = xpow[size_t(r + c - 2)];
            LinRegMatrix[size_t(r)][size_t(N + 1)] = xs[size_t(r - 1)];
        }
        // Scale the system to order 1, which keeps high powers of large x from swamping the threshold.
        double maxElement = 1.0, minElement = -1.0;
        for (int r = 1; r <= N; ++r)
            for (int c = 1; c <= N; ++c) {
                const double a = LinRegMatrix[size_t(r)][size_t(c)];
                if (a > maxElement) maxElement = a;
                if (a < minElement) minElement = a;
            }
        // The divisor is the element with the largest magnitude, sign included. In the example
        // above it is 14. Dividing every row and its right-hand side by the same number leaves the
        // solution unchanged.
        const double norm = maxElement > std::fabs(minElement) ? maxElement : minElement;
        std::vector<std::vector<double>> a(static_cast<size_t>(N), std::vector<double>(static_cast<size_t>(N)));
        std::vector<double> b(static_cast<size_t>(N));
        for (int r = 1; r <= N; ++r) {
            for (int c = 1; c <= N + 1; ++c) LinRegMatrix[size_t(r)][size_t(c)] /= norm;
            for (int c = 1; c <= N; ++c) a[size_t(r - 1)][size_t(c - 1)] = LinRegMatrix[size_t(r)][size_t(c)];
            b[size_t(r - 1)] = LinRegMatrix[size_t(r)][size_t(N + 1)];
        }
        // The SVD solve with SingularityThresholdFactor lets a nearly singular system still give
        // coefficients instead of failing.
        const SvdResult svd = SingularValueDecomposition(std::move(a), CurveFitIterations);
        const std::vector<double> solution = SvdSolve(svd, b, SingularityThresholdFactor);
        // Coefficients above the fitted order are zeroed, so Value's fixed fifth-degree evaluation
        // matches the fit.
        for (int k = 0; k <= 5; ++k) coef[size_t(k)] = k <= order ? solution[size_t(k)] : 0.0;
        for (int k = 0; k <= order; ++k) MatrixProduct[size_t(k)] = solution[size_t(k)];
    } else {
        if (message) *message = QStringLiteral("There are not enough data points to do this order of curve fit.");
        result = false;
    }
    if (Logarithmic) x = origx;
    return result;
}

bool TQKSensor::SaveToIni(IniFile& Store, const QString& N) {
    const QString main = SensorMainSection(N);
    const QString fit = SensorCurveFitSection(N);
    const QString cal = SensorSubSection(N, kCalibration);
    const QString pairs = SensorSubSection(N, kPairs);
    const QString manu = SensorSubSection(N, kManufacturer);
    const QString inv = SensorSubSection(N, kInversion);
    const QString adj = SensorSubSection(N, kAdjustment);

    // A sensor with only an assigned unit gets it as its base unit too; this changes the sensor
    // itself, not just what is written.
    if (BaseUnitIndex == kNoIndex && BaseDimensionIndex == kNoIndex && AssignedUnitIndex != kNoIndex)
        BaseUnitIndex = AssignedUnitIndex;

    bool ok = true;
    // The write is called before && ok, so every key is still written after an earlier failure and
    // ok reports whether any write failed.
    auto str = [&](const QString& sec, const QString& key, const QString& v) { ok = Store.writeString(sec, key, v) && ok; };
    auto num = [&](const QString& sec, const QString& key, qint64 v) { ok = Store.writeInteger(sec, key, v) && ok; };
    auto real = [&](const QString& sec, const QString& key, double v) { ok = Store.writeFloat(sec, key, v) && ok; };
    auto flag = [&](const QString& sec, const QString& key, bool v) { ok = Store.writeBool(sec, key, v) && ok; };

    // These sections are rebuilt from scratch so stale pairs, or averages left from an adjustment
    // that is now off, do not linger; the other sections have the same keys on every save and are
    // simply overwritten.
    Store.eraseSection(pairs);
    Store.eraseSection(inv);
    Store.eraseSection(adj);

    str(main, QStringLiteral("Name"), Name);
    // Only the bare name is stored; LoadFromIni uses it as FileName, falling back to Name + ".sen"
    // when the key is absent.
    str(main, QStringLiteral("Filename"), FileNameWithoutFolderAndExtension(FileName));
    num(main, QStringLiteral("Sensor Type"), SensorType);
    str(main, QStringLiteral("EngUnit"), EngUnit);
    num(main, QStringLiteral("Base Unit Index"), BaseUnitIndex);
    num(main, QStringLiteral("Base Dimension Index"), BaseDimensionIndex);
    num(main, QStringLiteral("Assigned Unit Index"), AssignedUnitIndex);
    str(main, QStringLiteral("Description"), Desc);
    num(main, QStringLiteral("Channel"), Channel);
    // Range is written under both "Voltage Range" and "Range"; on load the later "Range" read
    // wins.
    str(main, QStringLiteral("Voltage Range"), Range);
    flag(main, QStringLiteral("Logarithmic"), Logarithmic);
    num(main, QStringLiteral("Resistance"), Resistance);
    real(main, QStringLiteral("Excitation"), Excitation);
    str(main, QStringLiteral("Range"), Range);

    num(fit, QStringLiteral("Order"), order);
    for (int k = 0; k <= 5; ++k) real(fit, QStringLiteral("C%1").arg(k), coef[size_t(k)]);
    real(fit, QStringLiteral("SingularityThresholdFactor"), SingularityThresholdFactor);

    for (const TextKey& k : kCalibrationKeys) str(cal, QString::fromLatin1(k.key), this->*k.field);

    const int np = PointCount();
    // Pairs are written as VUP0, VUP1, … holding "volts,value" text, and only the leading run
    // counted by PointCount.
    for (int i = 0; i < np; ++i)
        str(pairs, QStringLiteral("VUP%1").arg(i), FormatReal(x[size_t(i)]) + QLatin1Char(',') + FormatReal(s[size_t(i)]));

    for (int k = 0; k <= 5; ++k) real(manu, QStringLiteral("M%1").arg(k), mcoef[size_t(k)]);
    real(manu, QStringLiteral("Zero Voltage"), VoltsZero);
    real(manu, QStringLiteral("span Voltage"), VoltsSpan);
    real(manu, QStringLiteral("Zero Units"), UnitsZero);
    real(manu, QStringLiteral("Span Units"), UnitsSpan);

    // Only filled slots are written, each keyed by the average key plus its slot number.
    auto averages = [&](const QString& sec, const PointArray& values, const FlagArray& filled) {
        for (int i = 0; i <= MaxPoints; ++i)
            if (filled[size_t(i)]) real(sec, kAverageKey + QString::number(i), values[size_t(i)]);
    };
    // The inversion and adjustment sections are written only when their flags are set; the erase
    // above leaves them absent otherwise.
    if (SensorInverted) {
        flag(inv, QStringLiteral("Sensor Inverted and Adjusted"), true);
        real(inv, QStringLiteral("Value Set"), InvertAndSetValueToSet);
        real(inv, QStringLiteral("Sensor Reading"), InvertAndSetValueCurrentReading);
        for (int k = 0; k <= 5; ++k) real(inv, QStringLiteral("Old Uninverted C%1").arg(k), InvertAndSetValueOldCoef[size_t(k)]);
        averages(inv, InvertAndSetValuePointsForAverage, InvertAndSetValuePointsForAverageFilled);
    }
    if (SensorAdjusted) {
        flag(adj, QStringLiteral("Sensor Adjusted"), true);
        real(adj, QStringLiteral("Value Set"), SetValueValueToSet);
        real(adj, QStringLiteral("Sensor Reading"), SetValueCurrentReading);
        for (int k = 0; k <= 5; ++k) real(adj, QStringLiteral("Old C%1").arg(k), SetValueOldCoef[size_t(k)]);
        averages(adj, SetValuePointsForAverage, SetValuePointsForAverageFilled);
    }
    return ok;
}

bool TQKSensor::LoadFromIni(const IniFile& Store, const QString& N, QString* error) {
    const QString main = SensorMainSection(N);
    const QString fit = SensorCurveFitSection(N);
    const QString cal = SensorSubSection(N, kCalibration);
    const QString pairs = SensorSubSection(N, kPairs);
    const QString manu = SensorSubSection(N, kManufacturer);
    const QString inv = SensorSubSection(N, kInversion);
    const QString adj = SensorSubSection(N, kAdjustment);

    // Read into a copy so that a failure leaves this sensor as it was.
    auto copy = std::make_unique<TQKSensor>(*this);
    TQKSensor& t = *copy;
    Reader r(Store);
    // Points and average flags are cleared first so nothing from before survives into the loaded
    // result.
    t.ClearDataPoints();
    t.SetValuePointsForAverageFilled.fill(false);
    t.InvertAndSetValuePointsForAverageFilled.fill(false);

    t.Name = r.text(main, QStringLiteral("Name"), QString());
    t.FileName = r.text(main, QStringLiteral("Filename"), t.Name + QStringLiteral(".sen"));
    t.SensorType = r.integer(main, QStringLiteral("Sensor Type"), 1);
    t.EngUnit = r.text(main, QStringLiteral("EngUnit"), QString());
    // Unit indices must lie in 0..255; text outside that range is reported and the kNoIndex
    // default is used.
    t.BaseUnitIndex = r.integer(main, QStringLiteral("Base Unit Index"), kNoIndex, 0, 255);
    t.BaseDimensionIndex = r.integer(main, QStringLiteral("Base Dimension Index"), kNoIndex, 0, 255);
    t.AssignedUnitIndex = r.integer(main, QStringLiteral("Assigned Unit Index"), kNoIndex, 0, 255);
    t.Desc = r.text(main, QStringLiteral("Description"), QString());
    t.Channel = r.integer(main, QStringLiteral("Channel"), 1);
    t.Range = r.text(main, QStringLiteral("Voltage Range"), QString());
    t.Logarithmic = r.flag(main, QStringLiteral("Logarithmic"), false);
    t.Resistance = r.integer(main, QStringLiteral("Resistance"), 0);
    t.Excitation = r.real(main, QStringLiteral("Excitation"), 0);
    // This second read replaces what "Voltage Range" gave, and falls back to "2.5" when the key is
    // absent.
    t.Range = r.text(main, QStringLiteral("Range"), QStringLiteral("2.5"));

    t.order = r.integer(fit, QStringLiteral("Order"), 1);
    for (int k = 0; k <= 5; ++k) t.coef[size_t(k)] = r.real(fit, QStringLiteral("C%1").arg(k), 0);
    t.SingularityThresholdFactor = r.real(fit, QStringLiteral("SingularityThresholdFactor"), 1e-16);

    for (const TextKey& k : kCalibrationKeys) t.*k.field = r.text(cal, QString::fromLatin1(k.key), QString());

    int next = 0;
    // Every key of the pairs section is taken in file order, whatever its name, and each fills the
    // next position.
    for (const auto& [key, value] : Store.readSectionValues(pairs)) {
        if (!r.error.isEmpty()) break;
        if (next > MaxPoints) {
            r.fail(pairs, key, QStringLiteral("is one point more than the table holds"));
            break;
        }
        // An empty value reads as the pair 999,999. A value with no comma fails, because sv is
        // then empty.
        const QString v = value.isEmpty() ? QStringLiteral("999,999") : value;
        const qsizetype comma = v.indexOf(QLatin1Char(','));
        const auto xv = platform::ParseReal(comma < 0 ? QStringView(v) : QStringView(v).first(comma));
        const auto sv = comma < 0 ? std::nullopt : platform::ParseReal(QStringView(v).sliced(comma + 1));
        if (!xv || !sv) {
            r.fail(pairs, key, QStringLiteral("is not a pair of numbers \"volts,value\""));
            break;
        }
        t.AddPoint(next++, *xv, *sv);
    }

    for (int k = 0; k <= 5; ++k) t.mcoef[size_t(k)] = r.real(manu, QStringLiteral("M%1").arg(k), 0);
    t.VoltsZero = r.real(manu, QStringLiteral("Zero Voltage"), 0);
    t.VoltsSpan = r.real(manu, QStringLiteral("span Voltage"), 0);
    t.UnitsZero = r.real(manu, QStringLiteral("Zero Units"), 0);
    t.UnitsSpan = r.real(manu, QStringLiteral("Span Units"), 0);

    t.SensorInverted = r.flag(inv, QStringLiteral("Sensor Inverted and Adjusted"), false);
    t.InvertAndSetValueToSet = r.real(inv, QStringLiteral("Value Set"), 0);
    t.InvertAndSetValueCurrentReading = r.real(inv, QStringLiteral("Sensor Reading"), 0);
    for (int k = 0; k <= 5; ++k)
        t.InvertAndSetValueOldCoef[size_t(k)] = r.real(inv, QStringLiteral("Old Uninverted C%1").arg(k), k == 1 ? 1 : 0);
    // The inversion's scalar fields are read whether or not the flag is set, but its averages only
    // when it is.
    if (t.SensorInverted)
        ReadAverages(Store, r, inv, t.InvertAndSetValuePointsForAverage, t.InvertAndSetValuePointsForAverageFilled);

    t.SensorAdjusted = r.flag(adj, QStringLiteral("Sensor Adjusted"), false);
    t.SetValueValueToSet = r.real(adj, QStringLiteral("Value Set"), 0);
    t.SetValueCurrentReading = r.real(adj, QStringLiteral("Sensor Reading"), 0);
    for (int k = 0; k <= 5; ++k) t.SetValueOldCoef[size_t(k)] = r.real(adj, QStringLiteral("Old C%1").arg(k), 0);
    if (t.SensorAdjusted) ReadAverages(Store, r, adj, t.SetValuePointsForAverage, t.SetValuePointsForAverageFilled);

    // Any reading problem, from a bad number to too many points, leaves this sensor as it was and
    // returns the first message.
    if (!r.error.isEmpty()) {
        if (error) *error = r.error;
        return false;
    }
    *this = t;
    return true;
}

bool TQKSensor::SaveFile(const QString& fileName, QString* error) {
    // FileName is set before writing so the stored Filename key holds this file's base name.
    FileName = fileName;
    IniFile store;
    // A standalone file uses the empty number, giving sections "Sensor", "Sensor Curve Fit",
    // "Calibration" and so on.
    if (!SaveToIni(store, QString())) {
        if (error) *error = fileName + QStringLiteral(": a text field of the sensor holds a line break and cannot be stored");
        return false;
    }
    return store.save(fileName, error);
}

bool TQKSensor::OpenFile(const QString& fileName, QString* error) {
    IniFile store;
    if (!store.load(fileName, error)) return false;
    // A file without the main section is rejected before any key is read.
    if (!store.sectionExists(SensorMainSection(QString()))) {
        if (error) *error = fileName + QStringLiteral(": not a sensor file (it has no [Sensor] section)");
        return false;
    }
    QString why;
    const QString before = FileName;
    FileName = fileName;
    if (!LoadFromIni(store, QString(), &why)) {
        // FileName is put back so a failed open leaves the whole sensor unchanged, as LoadFromIni
        // does for everything else.
        FileName = before;
        if (error) *error = fileName + QStringLiteral(": ") + why;
        return false;
    }
    return true;
}

// Returns a unit only when units are given, both indices are set, the dimension lies in 0..255 and
// is assigned, and the unit exists and is assigned; otherwise nullptr.
const TUnit* TQKSensor::UsableUnit(const TUnits* Units, int unitIndex) const {
    if (!Units || unitIndex == kNoIndex || BaseDimensionIndex == kNoIndex) return nullptr;
    if (BaseDimensionIndex < 0 || BaseDimensionIndex > 255) return nullptr;
    if (!Units->Dimension(BaseDimensionIndex).IsAssigned) return nullptr;
    const TUnit* u = Units->Unit(BaseDimensionIndex, unitIndex);
    return u && u->IsAssigned ? u : nullptr;
}

// Prefers the assigned unit, then the base unit, and otherwise the free-text EngUnit.
QString TQKSensor::UnitAbbreviation(const TUnits* Units) const {
    if (const TUnit* u = UsableUnit(Units, AssignedUnitIndex)) return u->Abbreviation;
    if (const TUnit* u = UsableUnit(Units, BaseUnitIndex)) return u->Abbreviation;
    return EngUnit;
}

QString TQKSensor::BaseUnitAbbreviation(const TUnits* Units) const {
    const TUnit* u = UsableUnit(Units, BaseUnitIndex);
    return u ? u->Abbreviation : QString();
}

QString TQKSensor::AssignedUnitAbbreviation(const TUnits* Units) const {
    const TUnit* u = UsableUnit(Units, AssignedUnitIndex);
    return u ? u->Abbreviation : QString();
}

QString TQKSensor::DimensionName(const TUnits* Units) const {
    if (!Units || BaseDimensionIndex < 0 || BaseDimensionIndex >= kNoIndex) return QString();
    const TDimension& d = Units->Dimension(BaseDimensionIndex);
    return d.IsAssigned ? d.Name : QString();
}

QString TQKSensor::BaseUnitName(const TUnits* Units) const {
    const TUnit* u = UsableUnit(Units, BaseUnitIndex);
    return u ? u->Name : QString();
}

QString TQKSensor::AssignedUnitName(const TUnits* Units) const {
    const TUnit* u = UsableUnit(Units, AssignedUnitIndex);
    return u ? u->Name : QString();
}

}  // namespace tarvik::data
