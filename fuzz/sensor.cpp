// Sensor files and sensor tables: any content either loads or fails with a reason, a loaded sensor saves
// and loads again in both forms, and its curve is fitted and evaluated without a crash.
#include "data/Sensor.h"
#include "data/SensorPoints.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using tarvik::data::TQKSensor;
    static TQKSensor sensor;  // large: reused across runs
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    tarvik::platform::IniFile ini;
    ini.parse(QByteArrayView(bytes));
    if (sensor.LoadFromIni(ini, QString(), &error)) {
        tarvik::platform::IniFile out;
        if (sensor.SaveToIni(out, QString())) {
            tarvik::platform::IniFile back;
            back.parse(QByteArrayView(out.serialize()));
            if (!sensor.LoadFromIni(back, QString(), &error)) __builtin_trap();
        }
    } else if (error.isEmpty()) {
        __builtin_trap();
    }
    const QString text = QString::fromUtf8(bytes);
    if (sensor.FromTable(text, ',', &error)) {
        if (!sensor.FromTable(sensor.AsTable('\t'), '\t', &error)) __builtin_trap();
    } else if (error.isEmpty()) {
        __builtin_trap();
    }
    std::vector<tarvik::data::TPointRow> rows;
    (void)tarvik::data::PastePointRows(rows, 0, text, &error);
    if (tarvik::data::SetSensorPoints(sensor, rows, &error)) {
        sensor.CurveFitIterations = 30;
        (void)sensor.FitCurve();
        (void)sensor.Value(nullptr, 1.25);
    }
    return 0;
}
