// Notepad decoders take any 512-byte notepads; the checksum bytes are fixed up so that the fuzzer
// reaches the decoding itself. What decodes must encode again.
#include "data/SensorFormat.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static tarvik::data::TQKSensorFormat format;
    if (size < 513) return 0;
    const bool three = data[0] & 1;
    std::array<std::array<uint8_t, 512>, 3> pads{};
    size_t at = 1;
    for (auto& pad : pads) {
        for (size_t i = 0; i < 512; ++i) pad[i] = at < size ? data[at++] : uint8_t(' ');
        if (data[0] & 2) {
            pad[0] = three ? 2 : 1;
            uint8_t x = 0;
            for (size_t i = three ? 1 : 0; i <= 510; ++i) x ^= pad[i];
            pad[511] = x;
        }
    }
    const int rc = three ? format.DecodeFrom3Notepads(pads[0].data(), pads[1].data(), pads[2].data())
                         : format.DecodeFromNotepad(pads[0].data());
    if (rc != 0 && rc != 2 && rc != 3) __builtin_trap();
    std::array<std::array<uint8_t, 512>, 3> out{};
    QStringList lines;
    (void)format.EncodeToNotepad(out[0].data());
    if (format.EncodeTo3Notepads(out[0].data(), out[1].data(), out[2].data(), &lines) == 0 &&
        format.DecodeFrom3Notepads(out[0].data(), out[1].data(), out[2].data()) != 0)
        __builtin_trap();
    return 0;
}
