#pragma once
// Numbers as logger notepads store them: IEEE 754 bits, most significant byte first. The sensor format's
// notepad layouts themselves are members of TQKSensorFormat (SensorFormat.h).

#include <cstdint>

namespace tarvik::data {

// Bytes[0] is the most significant. A value beyond single range is stored as an infinity.
void SingleToBytesForNotepad(double Value, uint8_t* Bytes4);
double BytesToSingleForNotepad(const uint8_t* Bytes4);
void DoubleToBytesForNotepad(double Value, uint8_t* Bytes8);
double BytesToDoubleForNotepad(const uint8_t* Bytes8);

// Resistance and excitation in one byte: high nibble 0 = 9901 Ω, 1 = 10000 Ω, 15 = other; low nibble
// 0 = 2.5 V, 1 = 5.0 V, 15 = other.
uint8_t ResistanceExcitationCode(int Resistance, double Excitation);

}  // namespace tarvik::data
