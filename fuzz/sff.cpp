// Sensor format files: any content either loads or fails with a reason, and a loaded format saves and
// loads again.
#include "data/SensorFormat.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static tarvik::data::TQKSensorFormat format;  // 51 sensors: reused across runs
    tarvik::platform::IniFile ini;
    ini.parse(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    QString error;
    if (!format.LoadFromIni(ini, &error)) {
        if (error.isEmpty()) __builtin_trap();
        return 0;
    }
    tarvik::platform::IniFile out;
    if (!format.SaveToIni(out)) return 0;  // a text field with a line break cannot be stored
    tarvik::platform::IniFile back;
    back.parse(QByteArrayView(out.serialize()));
    if (!format.LoadFromIni(back, &error)) __builtin_trap();
    for (int k = 1; k <= 16; ++k) {
        tarvik::data::TQKSensor& s = *format.Channel[size_t(k)];
        (void)s.Value(nullptr, 1.25);
        s.CurveFitIterations = 30;
        (void)s.FitCurve();
    }
    (void)format.LoadMZ3FmtText(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), &error);
    return 0;
}
