// The INI reader must take any bytes, and what it writes must read back to the same file.
#include "platform/Ini.h"

#include <cstddef>
#include <cstdint>

// The second serialization is compared with the first rather than with the input, since any input
// bytes may be written back in a different form.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tarvik::platform::IniFile ini;
    ini.parse(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    const QByteArray once = ini.serialize();
    for (const QString& section : ini.sections())
        for (const QString& key : ini.readSection(section)) {
            bool ok = false;
            (void)ini.readFloat(section, key, 0, &ok);
            (void)ini.readInteger(section, key, 0, &ok);
            (void)ini.readBool(section, key, false, &ok);
            // Every key that readSection lists must also be reported by valueExists.
            if (!ini.valueExists(section, key)) __builtin_trap();
        }
    tarvik::platform::IniFile again;
    again.parse(QByteArrayView(once));
    if (again.serialize() != once) __builtin_trap();
    // The mutators are then exercised on the parsed file: a write to the first section, then
    // erasing that section.
    if (!ini.sections().isEmpty()) {
        ini.writeString(ini.sections().first(), "Fuzz", "1");
        ini.eraseSection(ini.sections().first());
    }
    return 0;
}
