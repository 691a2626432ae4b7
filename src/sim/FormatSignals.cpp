/*
 * Turns a loaded sensor format into simulated readings. FieldValue builds a field quantity in its
 * dimension's base unit from sine cycles plus hashed noise. Volts converts that quantity into the
 * sensor's own unit and bisects the sensor curve for the voltage that produces it. Pulses gives
 * strobe counts that follow a day cycle. Each value depends only on the seed, channel and time, so
 * repeated calls give identical readings. Volts and Pulses give none until Load has succeeded.
 */
#include "FormatSignals.h"

#include "platform/Paths.h"

#include <QFileInfo>

#include <cmath>
#include <numbers>

namespace tarvik::sim {

namespace {

// Scrambles 64 bits through add, xor-shift and multiply rounds; unsigned arithmetic wraps, so
// every input is defined.
uint64_t Mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Reproducible uniform noise in [0, 1) for (seed, what, when).
double Noise(uint64_t seed, uint64_t what, int64_t when) {
    // The three inputs are folded in one after another; keeping the top 53 bits and scaling by
    // 2^-53 gives a double that can never reach 1.0.
    return static_cast<double>(Mix(Mix(Mix(seed) ^ what) ^ static_cast<uint64_t>(when)) >> 11) * 0x1.0p-53;
}

constexpr double kDay = 86400.0;
constexpr double kYear = 365.25 * kDay;
// Dimension indices as FieldValue switches on them; any other index yields no field signal.
constexpr int kTemperature = 0, kLength = 1, kPressure = 2;

// A unit sine with one cycle per period, with phase counted in cycles: a phase of 0.375 of a day
// crosses zero rising at 09:00 of the signal time and peaks at 15:00.
double Cycle(double secs, double period, double phase) {
    return std::sin(2.0 * std::numbers::pi * (secs / period - phase));
}

} // namespace

// Any name not listed, "gen1" included, falls back to the 8-channel sample.
QString DefaultFormatFileOfModel(const QString& model) {
    const QString name = model == "vd"         ? "defaultVD.sff"
                         : model == "rb"       ? "defaultRB.sff"
                         : model == "gen1-mux" ? "default16Ch.sff"
                                               : "default8Ch.sff";
    return platform::DataDir() + "/Samples/" + name;
}

// Members are assigned only after both checks pass, so a failed load leaves an earlier successful
// one in use.
bool FormatSignals::Load(const QString& formatFile, QString* error) {
    auto format = std::make_shared<data::TQKSensorFormat>();
    QString why;
    if (!QFileInfo(formatFile).isFile()) {
        if (error)
            *error = formatFile + ": the sensor format file does not exist";
        return false;
    }
    if (!format->LoadFormatFile(formatFile, &why)) {
        if (error)
            *error = why.isEmpty() ? formatFile + ": not a sensor format file" : why;
        return false;
    }
    auto units = std::make_shared<data::TUnits>();
    // Without the unit library every quantity is taken in its dimension's base unit.
    units->LoadFromXMLFile(platform::DataDir() + "/Units.xml", &why);
    format_ = std::move(format);
    units_ = std::move(units);
    file_ = formatFile;
    return true;
}

std::optional<double> FormatSignals::FieldValue(uint64_t seed, int dimension, const QString& sensorName,
                                                int channel, double secs) {
    // The noise changes once per 60-second minute, so readings within one minute share it;
    // subtracting 0.5 centres it on zero.
    const double noise =
        Noise(seed, static_cast<uint64_t>(channel), static_cast<int64_t>(std::floor(secs / 60))) - 0.5;
    switch (dimension) {
    case kTemperature: {
        if (sensorName.contains("air", Qt::CaseInsensitive))
            return 4.0 + 6.0 * Cycle(secs, kDay, 0.375) + 12.0 * Cycle(secs, kYear, 0.3) + 0.2 * noise;
        // A thermistor string: each channel half a metre deeper; the cycles fade and lag with depth.
        const double depth = 0.5 * (channel - 1) + 0.25;
        // A fixed per-channel offset in [-1, 1), drawn from the noise at time 0.
        const double mean = -1.0 + 2.0 * Noise(seed, 1000 + static_cast<uint64_t>(channel), 0);
        // Example: channel 3 sits at 1.25 m, so the day cycle keeps exp(-1.25/0.15) ≈ 0.00024 of
        // its swing and lags by about 8.3 radians, while the year cycle keeps exp(-0.5) ≈ 0.61.
        const double day = 2.0 * std::numbers::pi * (secs / kDay - 0.375) - depth / 0.15;
        const double year = 2.0 * std::numbers::pi * (secs / kYear - 0.3) - depth / 2.5;
        return mean + 3.0 * std::exp(-depth / 0.15) * std::sin(day) +
               6.0 * std::exp(-depth / 2.5) * std::sin(year) + 0.02 * noise;
    }
    case kLength:
    case kPressure: {
        // A water column of a few metres with a seasonal swing; pressure as its weight.
        const double metres = 2.5 + 0.8 * Cycle(secs, kYear, 0.1) + 0.05 * Cycle(secs, kDay, 0.0) +
                              0.3 * Noise(seed, 5000 + static_cast<uint64_t>(channel), 0) + 0.005 * noise;
        // Example: a 2.5 m column gives 2.5 × 9806.65 = 24516.6 Pa.
        return dimension == kLength ? metres : metres * 9806.65;
    }
    default:
        return std::nullopt;
    }
}

std::optional<int> FormatSignals::Pulses(uint64_t seed, double secs, int intervalS) const {
    if (!format_ || !format_->Strobe)
        return std::nullopt;
    // The rate swings between 8 and 72 per hour around 40.
    const double perHour = 40.0 * (1.0 + 0.8 * Cycle(secs, kDay, 0.3));
    const double noise = Noise(seed, 6000, static_cast<int64_t>(std::floor(secs)));
    // Adding noise in [0, 1) before flooring rounds the expected count at random. Example: 40 per
    // hour over 600 s expects 6.67, which gives 7 when the noise is at least 0.33 and 6 otherwise,
    // so the average stays near 6.67.
    return static_cast<int>(std::floor(perHour * intervalS / 3600.0 + noise));
}

std::optional<double> FormatSignals::Volts(uint64_t seed, int channel, double secs, double scale) const {
    // Channels count from 1, and Channel is indexed by the channel number itself.
    if (!format_ || channel < 1 || channel > data::TQKSensorFormat::ChannelCount)
        return std::nullopt;
    const data::TQKSensor* sensor = format_->Channel[static_cast<size_t>(channel)].get();
    if (!sensor || sensor->BaseDimensionIndex == data::kNoIndex)
        return std::nullopt;
    const auto base = FieldValue(seed, sensor->BaseDimensionIndex, sensor->Name, channel, secs);
    if (!base)
        return std::nullopt;
    // The quantity in the sensor's own unit, which its curve gives.
    double target = *base;
    // The linear coefficients of the unit turn the base value into the sensor's unit; for
    // instance, C1 = 1000 and C0 = 0 turn 2.5 into 2500.
    if (const data::TUnit* u =
            units_ ? units_->Unit(sensor->BaseDimensionIndex, sensor->BaseUnitIndex) : nullptr;
        u && u->IsAssigned)
        target = *base * u->C1 + u->C0;
    // Bisection over the range; a logarithmic curve is defined below the excitation only.
    double lo = scale * 1e-5;
    double hi = scale * (1 - 1e-5);
    if (sensor->Logarithmic && sensor->Excitation > 0)
        hi = std::min(hi, sensor->Excitation * (1 - 1e-6));
    // The root of this difference is the voltage at which the sensor reads the target.
    auto f = [&](double v) { return sensor->Value(nullptr, v) - target; };
    double flo = f(lo), fhi = f(hi);
    if (!std::isfinite(flo) || !std::isfinite(fhi))
        return std::nullopt;
    // Without a sign change there is no root in range, so the end whose value lies closer to the
    // target is returned rather than none.
    if ((flo > 0) == (fhi > 0))
        return std::abs(flo) < std::abs(fhi) ? lo : hi;
    // Sixty halvings shrink the bracket by 2^60, which is below double resolution for any volt
    // range.
    for (int i = 0; i < 60; ++i) {
        const double mid = 0.5 * (lo + hi);
        const double fm = f(mid);
        // Only the end whose sign matches flo moves, so the root always stays between lo and hi.
        if ((fm > 0) == (flo > 0)) {
            lo = mid;
            flo = fm;
        } else {
            hi = mid;
        }
    }
    return 0.5 * (lo + hi);
}

} // namespace tarvik::sim
