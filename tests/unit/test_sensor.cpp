/*
 * Tests the sensor calibration code: fitting a polynomial to a sensor's voltage/value points, the
 * singular value decomposition behind that fit, converting readings into display units, and
 * storing sensors in INI sections and .sen files. Two helpers build a sensor from a list of points
 * and evaluate a reference polynomial. Each test then drives FitCurve, Value,
 * SaveToIni/LoadFromIni or SaveFile/OpenFile and checks the coefficients, messages and fields that
 * result. Several tests also check that a failed fit or load leaves the sensor's previous
 * coefficients, name and points untouched.
 */
#include "data/CurveFit.h"
#include "data/Sensor.h"
#include "support/DataFiles.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

using namespace tarvik::data;
using tarvik::platform::IniFile;
using tarvik::test::ReadFileBytes;
using tarvik::test::WriteFileBytes;

namespace {

// Point i becomes (points[i].first, points[i].second), read back as xValue(i) and sValue(i). The
// 300-sweep limit is the one SweepLimitStopsWithoutError shows is enough for an order-4, 5 × 5
// system.
std::unique_ptr<TQKSensor> SensorWithPoints(const std::vector<std::pair<double, double>>& points, int order) {
    auto s = std::make_unique<TQKSensor>();
    for (size_t i = 0; i < points.size(); ++i) s->AddPoint(int(i), points[i].first, points[i].second);
    s->order = order;
    s->CurveFitIterations = 300;
    return s;
}

// Horner's rule from the highest coefficient down, so c = {1, 2, 3} at x = 2 gives 3, then 3·2+2 =
// 8, then 8·2+1 = 17. The k-- > 0 test still visits k = 0, and an empty c gives 0.
double Poly(const std::vector<double>& c, double x) {
    double y = 0;
    for (size_t k = c.size(); k-- > 0;) y = y * x + c[k];
    return y;
}

}  // namespace

// Two points fix an order-1 line exactly: slope (100 − 0) / (2.5 − 0) = 40 and intercept 0, so
// 1.25 V must give 50.
TEST(CurveFit, LinearThroughTwoPointsIsExact) {
    auto s = SensorWithPoints({{0, 0}, {2.5, 100}}, 1);
    QString message;
    ASSERT_TRUE(s->FitCurve(&message));
    EXPECT_NEAR(s->coef[0], 0, 1e-12);
    EXPECT_NEAR(s->coef[1], 40, 1e-12);
    // Coefficients above the fit order must be exactly zero, not merely small.
    for (int k = 2; k <= 5; ++k) EXPECT_EQ(s->coef[size_t(k)], 0);
    EXPECT_NEAR(s->Value(nullptr, 1.25), 50, 1e-12);
}

// Each order uses the first order+1 entries of truth, sampled without noise at x = 0, 0.25, …, 5
// (21 points), so the fit has to recover them to 1e-7.
TEST(CurveFit, RecoversPolynomialsOfEveryOrder) {
    const std::vector<double> truth = {-12.5, 40, -3.25, 0.75, -0.125, 0.02};
    for (int order = 1; order <= 5; ++order) {
        SCOPED_TRACE(order);
        std::vector<double> c(truth.begin(), truth.begin() + order + 1);
        std::vector<std::pair<double, double>> pts;
        for (int i = 0; i <= 20; ++i) pts.emplace_back(i * 0.25, Poly(c, i * 0.25));
        auto s = SensorWithPoints(pts, order);
        ASSERT_TRUE(s->FitCurve());
        for (int k = 0; k <= 5; ++k) EXPECT_NEAR(s->coef[size_t(k)], k <= order ? c[size_t(k)] : 0.0, 1e-7);
    }
}

// Order 2 needs at least three points, so with two the fit must fail, report the message and leave
// the preset coefficients alone.
TEST(CurveFit, TooFewPointsWarnsAndKeepsCoefficients) {
    auto s = SensorWithPoints({{0, 0}, {2.5, 100}}, 2);
    s->coef = {1, 2, 3, 4, 5, 6};
    QString message;
    EXPECT_FALSE(s->FitCurve(&message));
    EXPECT_EQ(message, "There are not enough data points to do this order of curve fit.");
    EXPECT_EQ(s->coef, (TQKSensor::CoefArray{1, 2, 3, 4, 5, 6}));

    // A point after a gap does not count: the valid points end at the first empty entry.
    s->AddPoint(3, 5, 200);
    // Index 3 is filled but index 2 is empty, so only two points count and order 2 still fails.
    EXPECT_FALSE(s->FitCurve());
    // Order 0 is outside the accepted range, and the message names the range.
    s->order = 0;
    EXPECT_FALSE(s->FitCurve(&message));
    EXPECT_TRUE(message.contains("1 to 5"));
}

// Three identical points cannot fix a quadratic. The fit must still succeed with finite
// coefficients that reproduce the value at that voltage.
TEST(CurveFit, SingularSystemGivesTheMinimumNormPolynomial) {
    auto s = SensorWithPoints({{1.5, 10}, {1.5, 10}, {1.5, 10}}, 2);
    ASSERT_TRUE(s->FitCurve());
    for (double c : s->coef) EXPECT_TRUE(std::isfinite(c));
    EXPECT_NEAR(s->Value(nullptr, 1.5), 10, 1e-9) << "the polynomial still passes through the point";
}

// In logarithmic mode the fitted variable is ln(R·E/V − R). At 3.0 V this is ln(10000·2.5/3 −
// 10000), the log of a negative number, so the NaN runs into every coefficient while FitCurve
// still returns true.
TEST(CurveFit, LogarithmicFitWithABadPointGivesNaNAndRestoresVolts) {
    // A bridge at 2.5 V with 10 kΩ: points above the excitation have no resistance.
    auto s = SensorWithPoints({{0.5, -10}, {1.25, 25}, {3.0, 50}}, 1);
    s->Logarithmic = true;
    s->Resistance = 10000;
    s->Excitation = 2.5;
    EXPECT_TRUE(s->FitCurve());
    EXPECT_TRUE(std::isnan(s->coef[0]));
    EXPECT_TRUE(std::isnan(s->coef[1]));
    // After the fit the stored x values are the original volts again, not the transformed
    // variable, and an unused slot reads as EmptyPoint.
    EXPECT_EQ(s->xValue(0), 0.5);
    EXPECT_EQ(s->xValue(2), 3.0);
    EXPECT_EQ(s->xValue(5), TQKSensor::EmptyPoint);

    // Without the bad point the fit is in ln(resistance): 1.25 V is exactly 10 kΩ.
    s->RemPoint(2);
    // Two points with order 1 are interpolated exactly, so Value must apply the same resistance
    // transform to its input to give back 25 and −10.
    ASSERT_TRUE(s->FitCurve());
    EXPECT_NEAR(s->Value(nullptr, 1.25), 25, 1e-9);
    EXPECT_NEAR(s->Value(nullptr, 0.5), -10, 1e-9);
}

// Twelve samples of a sine are not a polynomial, so order 4 is a true least-squares problem whose
// solver needs several sweeps.
TEST(CurveFit, SweepLimitStopsWithoutError) {
    std::vector<std::pair<double, double>> pts;
    for (int i = 0; i < 12; ++i) pts.emplace_back(i, std::sin(i * 0.4) * 10);
    auto converged = SensorWithPoints(pts, 4);
    ASSERT_TRUE(converged->FitCurve());
    auto none = SensorWithPoints(pts, 4);
    none->CurveFitIterations = 0;
    // Zero sweeps still count as success but give different coefficients. 32000 sweeps give
    // bit-identical ones, so the solver has settled well before 300.
    EXPECT_TRUE(none->FitCurve()) << "running out of sweeps is not an error";
    EXPECT_NE(none->coef, converged->coef);
    auto plenty = SensorWithPoints(pts, 4);
    plenty->CurveFitIterations = 32000;
    ASSERT_TRUE(plenty->FitCurve());
    EXPECT_EQ(plenty->coef, converged->coef) << "300 sweeps are enough for a 5 × 5 system";
}

// The fixed seed 7 makes the matrices repeatable. The shapes run from 1 × 1 to 8 × 6, never with
// fewer rows than columns.
TEST(Svd, ReconstructsRandomMatricesWithOrthonormalFactors) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> d(-10, 10);
    for (int n = 1; n <= 6; ++n) {
        for (int m = n; m <= n + 2; ++m) {
            SCOPED_TRACE(testing::Message() << m << "x" << n);
            std::vector<std::vector<double>> a(static_cast<size_t>(m), std::vector<double>(static_cast<size_t>(n)));
            for (auto& row : a)
                for (double& v : row) v = d(rng);
            // Copying row 0 over row 1 leaves at most m − 1 independent rows, so every square case
            // from 3 × 3 up has a zero singular value.
            if (n >= 3) a[1] = a[0];  // rank-deficient too
            const SvdResult r = SingularValueDecomposition(a, 300);
            ASSERT_TRUE(r.converged);
            for (int i = 0; i < m; ++i)
                for (int j = 0; j < n; ++j) {
                    double sum = 0;
                    // Σk U[i][k]·W[k]·V[j][k] is entry (i, j) of U·diag(W)·Vᵀ. U is m × n here,
                    // and only n terms are summed.
                    for (int k = 0; k < n; ++k) sum += r.U[size_t(i)][size_t(k)] * r.W[size_t(k)] * r.V[size_t(j)][size_t(k)];
                    EXPECT_NEAR(sum, a[size_t(i)][size_t(j)], 1e-10);
                }
            for (int p = 0; p < n; ++p) {
                EXPECT_GE(r.W[size_t(p)], 0);
                for (int q = 0; q < n; ++q) {
                    double uu = 0, vv = 0;
                    for (int i = 0; i < m; ++i) uu += r.U[size_t(i)][size_t(p)] * r.U[size_t(i)][size_t(q)];
                    for (int i = 0; i < n; ++i) vv += r.V[size_t(i)][size_t(p)] * r.V[size_t(i)][size_t(q)];
                    // A column of U whose singular value is near zero is left unchecked in the
                    // rank-deficient cases. V is checked in full.
                    if (r.W[size_t(p)] > 1e-9 && r.W[size_t(q)] > 1e-9) {
                        EXPECT_NEAR(uu, p == q ? 1 : 0, 1e-10);
                    }
                    EXPECT_NEAR(vv, p == q ? 1 : 0, 1e-10);
                }
            }
        }
    }
    // A zero sweep limit leaves the decomposition reported as not converged, even for a plain 2 ×
    // 2 matrix.
    EXPECT_FALSE(SingularValueDecomposition({{1, 2}, {3, 4}}, 0).converged);
    // A NaN entry comes out as NaN in at least one singular value.
    const SvdResult nan = SingularValueDecomposition({{std::nan(""), 1}, {1, 1}}, 50);
    EXPECT_TRUE(std::isnan(nan.W[0]) || std::isnan(nan.W[1]));
}

// The coefficients give a constant 212 in the base unit (index 1, Fahrenheit) at any voltage. With
// these offsets and factors, the assigned unit gives (212 − 32) / 1.8 = 100.
TEST(Sensor, ValueConvertsFromBaseToAssignedUnit) {
    TUnits units;
    TDimension& temp = units.Dimension(0);
    temp.IsAssigned = true;
    temp.Units[0] = TUnit{"Celsius", "C", 0, 1, true, true, true};
    temp.Units[1] = TUnit{"Fahrenheit", "F", 32, 1.8, true, true, true};
    auto s = std::make_unique<TQKSensor>();
    s->coef = {212, 0, 0, 0, 0, 0};
    s->BaseDimensionIndex = 0;
    s->BaseUnitIndex = 1;
    s->AssignedUnitIndex = 0;
    EXPECT_DOUBLE_EQ(s->Value(&units, 0.7), 100);
    EXPECT_EQ(s->UnitAbbreviation(&units), "C");
    EXPECT_EQ(s->BaseUnitName(&units), "Fahrenheit");
    EXPECT_EQ(s->DimensionName(&units), "");  // the dimension has no name
    // With no assigned unit, Value stays in the base unit and the abbreviation is the base unit's.
    s->AssignedUnitIndex = kNoIndex;
    EXPECT_DOUBLE_EQ(s->Value(&units, 0.7), 212);
    EXPECT_EQ(s->UnitAbbreviation(&units), "F");
    // With no base dimension, the abbreviation falls back to the free-text EngUnit and there is no
    // assigned abbreviation.
    s->BaseDimensionIndex = kNoIndex;
    s->EngUnit = "kPa";
    EXPECT_EQ(s->UnitAbbreviation(&units), "kPa");
    EXPECT_EQ(s->AssignedUnitAbbreviation(&units), "");
}

// Key "3" makes the section names "Sensor 3", "Sensor 3 Curve Fit", "Sensor 3 Calibration" and so
// on. Every field set here is stored and read back.
TEST(SensorIni, NumberedRoundTripKeepsEverythingStored) {
    auto s = SensorWithPoints({{0, -40}, {1.25, 10.1}, {2.5, 60}}, 3);
    s->Name = "Air";
    s->FileName = "/some/folder/Air sensor.sen";
    s->SensorType = 1;
    s->EngUnit = QString::fromUtf8("°C");
    s->BaseDimensionIndex = 0;
    s->BaseUnitIndex = 0;
    s->AssignedUnitIndex = 1;
    s->Desc = "shaded";
    s->Channel = 7;
    s->HollindeSN = "H1";
    s->CalChecksum = "sig";
    s->Range = "5.0V";
    s->Logarithmic = true;
    s->Resistance = 9901;
    s->Excitation = 2.5;
    s->coef = {0.1, 1.0 / 3, -2e-7, 4, 5, 6};
    s->mcoef = {1, 2, 3, 4, 5, 6.5};
    s->SingularityThresholdFactor = 1e-12;
    s->VoltsSpan = 2.5;
    s->UnitsSpan = 100;
    s->SensorInverted = true;
    s->InvertAndSetValueToSet = 3.5;
    s->InvertAndSetValueOldCoef = {9, 8, 7, 6, 5, 4};
    s->InvertAndSetValuePointsForAverage[0] = 1.1;
    s->InvertAndSetValuePointsForAverageFilled[0] = true;
    s->InvertAndSetValuePointsForAverage[1] = 1.2;
    s->InvertAndSetValuePointsForAverageFilled[1] = true;
    s->SensorAdjusted = true;
    s->SetValueCurrentReading = -4.25;
    s->SetValuePointsForAverage[0] = 7;
    s->SetValuePointsForAverageFilled[0] = true;

    IniFile ini;
    ASSERT_TRUE(s->SaveToIni(ini, "3"));
    EXPECT_TRUE(ini.sectionExists("Sensor 3 Calibration"));
    // The stored file name drops the folder and the .sen extension.
    EXPECT_EQ(ini.readString("Sensor 3", "Filename"), "Air sensor");
    // 1/3 is written with 16 significant digits, enough for the exact coefficient equality checked
    // after reloading.
    EXPECT_EQ(ini.readString("Sensor 3 Curve Fit", "C1"), "0.3333333333333333");

    IniFile reread;
    // Reparsing the serialized text tests the written form, not just the in-memory IniFile.
    reread.parse(QByteArrayView(ini.serialize()));
    auto b = std::make_unique<TQKSensor>();
    QString error;
    ASSERT_TRUE(b->LoadFromIni(reread, "3", &error)) << error.toStdString();
    EXPECT_EQ(b->Name, s->Name);
    EXPECT_EQ(b->FileName, "Air sensor");
    EXPECT_EQ(b->EngUnit, s->EngUnit);
    EXPECT_EQ(b->AssignedUnitIndex, 1);
    EXPECT_EQ(b->Channel, 7);
    EXPECT_EQ(b->CalChecksum, "sig");
    EXPECT_EQ(b->Range, "5.0V");
    EXPECT_TRUE(b->Logarithmic);
    EXPECT_EQ(b->Resistance, 9901);
    EXPECT_EQ(b->order, 3);
    EXPECT_EQ(b->coef, s->coef);
    EXPECT_EQ(b->mcoef, s->mcoef);
    EXPECT_EQ(b->SingularityThresholdFactor, 1e-12);
    EXPECT_EQ(b->UnitsSpan, 100);
    EXPECT_EQ(b->PointCount(), 3);
    EXPECT_EQ(b->sValue(1), 10.1);
    EXPECT_TRUE(b->SensorInverted);
    EXPECT_EQ(b->InvertAndSetValueOldCoef, s->InvertAndSetValueOldCoef);
    EXPECT_EQ(b->InvertAndSetValuePointsForAverage[1], 1.2);
    EXPECT_TRUE(b->InvertAndSetValuePointsForAverageFilled[1]);
    // Slot 2 of the averages was never filled and must come back unfilled.
    EXPECT_FALSE(b->InvertAndSetValuePointsForAverageFilled[2]);
    EXPECT_TRUE(b->SensorAdjusted);
    EXPECT_EQ(b->SetValueCurrentReading, -4.25);
    EXPECT_EQ(b->SetValuePointsForAverage[0], 7);

    // Clearing the flags and points and saving again removes the stale sections.
    s->SensorInverted = s->SensorAdjusted = false;
    s->ClearDataPoints();
    // Saving again into the same IniFile must delete the sections left by the earlier save, not
    // just stop writing to them.
    ASSERT_TRUE(s->SaveToIni(ini, "3"));
    EXPECT_FALSE(ini.sectionExists("Sensor 3 Inversion and Adjustment"));
    EXPECT_FALSE(ini.sectionExists("Sensor 3 Voltage Unit Pairs"));
}

// An empty key gives unnumbered sections such as "Sensor" and "Voltage Unit Pairs". Keys that are
// missing take the defaults checked below.
TEST(SensorIni, ReadsDefaultsAndPairsInFileOrder) {
    IniFile ini;
    // The pairs appear as VUP2, VUP0, vup1, the last in lower case and with spaces around its
    // numbers. Read in file order, point 0 is (2, 20) and point 2 is (1, 10).
    ini.parse(QByteArrayView("[Sensor]\r\nName=Probe\r\n[Voltage Unit Pairs]\r\nVUP2=2,20\r\nVUP0=0,0\r\nvup1= 1 , 10 \r\n"
                             "[Inversion and Adjustment]\r\nSensor Reading to Average 0=5\r\n"));
    auto s = std::make_unique<TQKSensor>();
    // The filled flag is preset so that the check below shows the load clearing it.
    s->InvertAndSetValuePointsForAverageFilled[0] = true;
    ASSERT_TRUE(s->LoadFromIni(ini, ""));
    // With no Filename key, the file name is the sensor name plus ".sen".
    EXPECT_EQ(s->FileName, "Probe.sen");
    EXPECT_EQ(s->Range, "2.5");
    EXPECT_EQ(s->order, 1);
    EXPECT_EQ(s->BaseUnitIndex, kNoIndex);
    EXPECT_EQ(s->SingularityThresholdFactor, 1e-16);
    EXPECT_EQ(s->InvertAndSetValueOldCoef[1], 1);
    EXPECT_EQ(s->PointCount(), 3);
    EXPECT_EQ(s->xValue(0), 2) << "pairs are taken in file order, not by their number";
    EXPECT_EQ(s->sValue(2), 10);
    EXPECT_FALSE(s->InvertAndSetValuePointsForAverageFilled[0]) << "averages are read only when the flag is set";
}

// Each text holds one bad value: a non-number, an index above 255, a fractional resistance, a pair
// without a comma, a semicolon separator and a non-boolean flag.
TEST(SensorIni, UnreadableValuesFailNamingTheKeyAndChangeNothing) {
    struct Case {
        const char* text;
        const char* where;
    };
    const Case cases[] = {
        {"[Sensor Curve Fit]\nC1=abc\n", "\"C1\""},
        {"[Sensor]\nBase Unit Index=300\n", "0 to 255"},
        {"[Sensor]\nResistance=1.5\n", "\"Resistance\""},
        {"[Voltage Unit Pairs]\nVUP0=1.5\n", "\"VUP0\""},
        {"[Voltage Unit Pairs]\nVUP0=1.5;2\n", "\"VUP0\""},
        {"[Sensor]\nLogarithmic=maybe\n", "\"Logarithmic\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        IniFile ini;
        ini.parse(QByteArrayView(c.text));
        auto s = SensorWithPoints({{0, 0}, {1, 1}}, 1);
        s->Name = "kept";
        QString error;
        EXPECT_FALSE(s->LoadFromIni(ini, "", &error));
        EXPECT_TRUE(error.contains(c.where)) << error.toStdString();
        // The name and the two points survive every failure, so nothing read before the bad key is
        // applied.
        EXPECT_EQ(s->Name, "kept");
        EXPECT_EQ(s->PointCount(), 2);
    }
    QByteArray many = "[Voltage Unit Pairs]\n";
    // Keys VUP0 to VUP(MaxPoints+1) make MaxPoints + 2 pairs, two more than the table holds.
    for (int i = 0; i <= TQKSensor::MaxPoints + 1; ++i) many += "VUP" + QByteArray::number(i) + "=1,2\n";
    IniFile ini;
    ini.parse(QByteArrayView(many));
    auto s = std::make_unique<TQKSensor>();
    QString error;
    EXPECT_FALSE(s->LoadFromIni(ini, "", &error));
    EXPECT_TRUE(error.contains("more than the table holds")) << error.toStdString();
}

TEST(SensorIni, BaseUnitTakenFromAssignedUnitOnSave) {
    auto s = std::make_unique<TQKSensor>();
    s->AssignedUnitIndex = 4;
    IniFile ini;
    // With no base unit set, SaveToIni stores the assigned unit index 4 as the Base Unit Index.
    ASSERT_TRUE(s->SaveToIni(ini, ""));
    EXPECT_EQ(ini.readInteger("Sensor", "Base Unit Index", 0), 4);
    // A line break in a value cannot go on one INI line, so the save fails.
    s->Name = "two\nlines";
    EXPECT_FALSE(s->SaveToIni(ini, ""));
}

TEST(SensorFile, SaveAndOpenRoundTripAndReportProblems) {
    QTemporaryDir dir;
    const QString path = dir.filePath("probe.sen");
    auto s = SensorWithPoints({{0, 1}, {2, 5}}, 1);
    s->Name = "Probe";
    ASSERT_TRUE(s->FitCurve());
    QString error;
    ASSERT_TRUE(s->SaveFile(path, &error)) << error.toStdString();
    const QByteArray bytes = ReadFileBytes(path);
    // The file is written with CRLF line ends, starting with the [Sensor] section, and Filename
    // holds the base name without folder or extension.
    EXPECT_TRUE(bytes.startsWith("[Sensor]\r\nName=Probe\r\nFilename=probe\r\n"));

    auto b = std::make_unique<TQKSensor>();
    ASSERT_TRUE(b->OpenFile(path, &error)) << error.toStdString();
    EXPECT_EQ(b->FileName, "probe");
    EXPECT_EQ(b->coef, s->coef);
    EXPECT_EQ(b->Value(nullptr, 1), s->Value(nullptr, 1));

    // Three failures follow: a missing file, text with no [Sensor] section, and a number written
    // as "1..2". Each error must name the file or the cause.
    EXPECT_FALSE(b->OpenFile(dir.filePath("none.sen"), &error));
    EXPECT_TRUE(error.contains("none.sen") && error.contains("does not exist")) << error.toStdString();
    ASSERT_TRUE(WriteFileBytes(dir.filePath("text.sen"), "just some text\n"));
    EXPECT_FALSE(b->OpenFile(dir.filePath("text.sen"), &error));
    EXPECT_TRUE(error.contains("no [Sensor] section")) << error.toStdString();
    ASSERT_TRUE(WriteFileBytes(dir.filePath("bad.sen"), "[Sensor]\r\n[Sensor Curve Fit]\r\nC0=1..2\r\n"));
    EXPECT_FALSE(b->OpenFile(dir.filePath("bad.sen"), &error));
    EXPECT_TRUE(error.contains("bad.sen") && error.contains("C0")) << error.toStdString();
    EXPECT_EQ(b->coef, s->coef) << "a failed open leaves the sensor as it was";
}
