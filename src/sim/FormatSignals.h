#pragma once
// Plausible readings for a sensor format: each channel's quantity follows a field-like signal in engineering
// units (a ground-temperature string a few degrees around zero with day and year cycles, air temperature,
// a water level of a few metres), and the channel's voltage is found by inverting its sensor's curve.
// Channels whose quantity has no field signal here (plain voltages, unknown units) get none.

#include "data/SensorFormat.h"
#include "data/Units.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace tarvik::sim {

class FormatSignals {
public:
    // Reads the format file and the program's unit library; false with *error naming the file and the
    // problem.
    bool Load(const QString& formatFile, QString* error);
    const data::TQKSensorFormat& Format() const { return *format_; }
    QString FileName() const { return file_; }

    // Volts on `channel` (1..25) at `secs` on a range of `scale` volts, or none.
    std::optional<double> Volts(uint64_t seed, int channel, double secs, double scale) const;

    // Pulses of the strobe counter in one recording interval ending at `secs`: a flow meter with a day cycle,
    // about a thousand a day; none when the format has no strobe sensor.
    std::optional<int> Pulses(uint64_t seed, double secs, int intervalS) const;

    // The quantity in the dimension's base unit (°C, m, Pa), or none: exposed for tests.
    static std::optional<double> FieldValue(uint64_t seed, int dimension, const QString& sensorName,
                                            int channel, double secs);

private:
    std::shared_ptr<data::TQKSensorFormat> format_;
    std::shared_ptr<data::TUnits> units_;
    QString file_;
};

// The shipped format of a model ("gen1", "gen1-mux", "rb", "vd") in the program's samples.
QString DefaultFormatFileOfModel(const QString& model);

} // namespace tarvik::sim
