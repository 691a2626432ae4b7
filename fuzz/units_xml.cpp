// The unit library reader must reject bad documents cleanly and read back what it writes.
#include "data/Units.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static tarvik::data::TUnits units;  // large: reused across runs
    QString error;
    if (units.LoadFromXMLUsingXMLDocument(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)), &error)) {
        const QByteArray saved = units.SaveCustomUnitsToXMLUsingXMLDocument();
        static tarvik::data::TUnits back;
        if (!back.LoadFromXMLUsingXMLDocument(QByteArrayView(saved), &error)) __builtin_trap();
    } else if (error.isEmpty()) {
        __builtin_trap();  // a failure always says why
    }
    return 0;
}
