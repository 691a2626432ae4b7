/*
 * Packs a sensor format into notepad byte images and back: its channel calibrations, strobe
 * sensor, logger serial number, service dates, UTC offset and position. In the single layout,
 * marked 1, one notepad holds sixteen channels that share at most eight calibrations stored as
 * singles. In the other layout, marked 2, three notepads carry one byte stream with twenty-three
 * full calibrations as doubles, two unit-only channels and log flags. Both layouts end their data
 * with the tail from PutTail, store numbers most significant byte first, and close each notepad
 * with an XOR byte. Codes: 0 success, 2 too many calibrations or wrong layout byte, 3 bad
 * checksum, 4 unreadable UTC offset.
 */
#include "data/NotepadCodec.h"

#include "data/SensorFormat.h"
#include "data/UtcOffset.h"
#include "platform/RealText.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace tarvik::data {

void SingleToBytesForNotepad(double Value, uint8_t* b) {
    float f;
    // A finite double beyond the float range is first made an infinity of its sign, since
    // converting it to float directly is undefined. NaN and infinities convert as they are.
    if (std::isfinite(Value) && std::fabs(Value) > double(std::numeric_limits<float>::max()))
        f = Value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    else
        f = float(Value);
    const uint32_t bits = std::bit_cast<uint32_t>(f);
    // Stores the IEEE bits most significant byte first: 1.0f, with bits 0x3F800000, gives 3F 80 00
    // 00.
    for (int i = 0; i < 4; ++i) b[i] = uint8_t(bits >> (8 * (3 - i)));
}

double BytesToSingleForNotepad(const uint8_t* b) {
    uint32_t bits = 0;
    // Reassembles the big-endian bytes written by SingleToBytesForNotepad.
    for (int i = 0; i < 4; ++i) bits = (bits << 8) | b[i];
    return double(std::bit_cast<float>(bits));
}

void DoubleToBytesForNotepad(double Value, uint8_t* b) {
    const uint64_t bits = std::bit_cast<uint64_t>(Value);
    // Eight bytes, most significant first, with no range change.
    for (int i = 0; i < 8; ++i) b[i] = uint8_t(bits >> (8 * (7 - i)));
}

double BytesToDoubleForNotepad(const uint8_t* b) {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = (bits << 8) | b[i];
    return std::bit_cast<double>(bits);
}

uint8_t ResistanceExcitationCode(int Resistance, double Excitation) {
    // Resistance goes in the high nibble and excitation in the low one; each is 15 when it is
    // neither known value. The values are compared exactly: 10000 with 5.0 gives 0x11, and 9901
    // with 2.5 gives 0x00.
    const int r = Resistance == 9901 ? 0 : Resistance == 10000 ? 1 : 15;
    const int e = Excitation == 2.5 ? 0 : Excitation == 5.0 ? 1 : 15;
    return uint8_t((r << 4) | e);
}

namespace {

// The size of one notepad image, as filled with spaces before encoding.
constexpr int kSize = TQKSensorFormat::NotepadSize;
// Each of the three notepads carries 510 stream bytes, sitting between its layout byte and its
// checksum.
constexpr int kStreamSize = 1530;

// Unit kinds: a calibration's unit is given by library indexes or by its text.
constexpr uint8_t kKindText = 0, kKindIndexes = 1, kStrobeKindText = 2, kStrobeKindIndexes = 3;

// A unit is stored by indexes only when both the base dimension index and the base unit index are
// set; otherwise it is stored as text.
bool HasIndexes(const TQKSensor& s) { return s.BaseDimensionIndex != kNoIndex && s.BaseUnitIndex != kNoIndex; }

// Only the low byte of an index is stored, so indexes above 255 wrap.
uint8_t IndexByte(int index) { return uint8_t(index & 0xFF); }

// The low byte of each character, spaces after a shorter text.
void PutText(uint8_t* at, const QString& text, int length) {
    // Each character is cut to the low byte of its UTF-16 code unit. Text beyond length is
    // dropped, and shorter text is padded with spaces.
    for (int i = 0; i < length; ++i) at[i] = i < text.size() ? uint8_t(text[i].unicode() & 0xFF) : uint8_t(' ');
}

QString GetText(const uint8_t* at, int length) {
    // Read back as Latin-1, the counterpart of keeping the low bytes; padding spaces remain until
    // the caller trims them.
    return QString::fromLatin1(reinterpret_cast<const char*>(at), length);
}

uint8_t UnitTextChar(const QString& unit, int i) { return i < unit.size() ? uint8_t(unit[i].unicode() & 0xFF) : uint8_t(' '); }

// Unit texts are padded with spaces in the notepad; the padding is not part of the unit.
QString UnitText(const QString& raw) {
    QString t = raw;
    while (t.endsWith(QLatin1Char(' '))) t.chop(1);
    return t;
}

uint8_t Xor(const uint8_t* data, int from, int to) {
    uint8_t x = 0;
    // XOR of the bytes from `from` to `to`, both included.
    for (int i = from; i <= to; ++i) x ^= data[i];
    return x;
}

int MonthNibble(const QString& date) {
    // Dates are read as MM/YY. A text shorter than five characters, or a month outside 1 to 12, is
    // stored as 15, meaning no month.
    if (date.size() < 5) return 15;
    const auto m = platform::ParseInteger(QStringView(date).first(2));
    return m && *m >= 1 && *m <= 12 ? int(*m) : 15;
}

int YearBits(const QString& date) {
    // The year is the two characters at positions 3 and 4. Outside 0 to 99 it becomes 127, which
    // fits in seven bits and leaves bit 7 for the expiry flag.
    if (date.size() < 5) return 127;
    const auto y = platform::ParseInteger(QStringView(date).sliced(3, 2));
    return y && *y >= 0 && *y <= 99 ? int(*y) : 127;
}

// Service dates: four month nibbles in two bytes, then four year bytes with the expiry flag in bit 7.
void PutServiceDates(uint8_t* at, const TQKSensorFormat& f) {
    // The calibration month goes in the high nibble and the memory battery month in the low one;
    // the next byte pairs the main and auxiliary battery months the same way.
    at[0] = uint8_t((MonthNibble(f.CalibrationDate) << 4) | MonthNibble(f.MemoryBatteryExpiry));
    at[1] = uint8_t((MonthNibble(f.MainBatteryExpiry) << 4) | MonthNibble(f.AuxiliaryBatteryExpiry));
    at[2] = uint8_t(YearBits(f.CalibrationDate) | (f.CalibrationExpires ? 0x80 : 0));
    at[3] = uint8_t(YearBits(f.MemoryBatteryExpiry) | (f.MemoryBatteryExpires ? 0x80 : 0));
    at[4] = uint8_t(YearBits(f.MainBatteryExpiry) | (f.MainBatteryExpires ? 0x80 : 0));
    at[5] = uint8_t(YearBits(f.AuxiliaryBatteryExpiry) | (f.AuxiliaryBatteryExpires ? 0x80 : 0));
}

QString ServiceDate(int monthNibble, uint8_t yearByte) {
    // Bit 7 is the expiry flag, which GetServiceDates reads separately. Nibble 15 and year 127
    // give empty parts, so nibble 3 with year byte 0x98 builds 03/24 before filtering.
    const int year = yearByte & 0x7F;
    const QString m = monthNibble == 15 ? QString() : QStringLiteral("%1").arg(monthNibble, 2, 10, QLatin1Char('0'));
    const QString y = year == 127 ? QString() : QStringLiteral("%1").arg(year, 2, 10, QLatin1Char('0'));
    return FilterMonthYearString(m + QLatin1Char('/') + y);
}

void GetServiceDates(const uint8_t* at, TQKSensorFormat& f) {
    f.CalibrationDate = ServiceDate(at[0] >> 4, at[2]);
    f.MemoryBatteryExpiry = ServiceDate(at[0] & 0x0F, at[3]);
    f.MainBatteryExpiry = ServiceDate(at[1] >> 4, at[4]);
    f.AuxiliaryBatteryExpiry = ServiceDate(at[1] & 0x0F, at[5]);
    f.CalibrationExpires = at[2] & 0x80;
    f.MemoryBatteryExpires = at[3] & 0x80;
    f.MainBatteryExpires = at[4] & 0x80;
    f.AuxiliaryBatteryExpires = at[5] & 0x80;
}

// Strobe (24 bytes: kind, name, two singles, three unit bytes), serial number, service dates, UTC code and
// position: the common tail of both layouts.
void PutTail(uint8_t* at, const TQKSensorFormat& f, uint8_t utcCode) {
    // The format must have a strobe sensor; only its first two coefficients are stored.
    const TQKSensor& st = *f.Strobe;
    const bool indexes = HasIndexes(st);
    at[0] = indexes ? kStrobeKindIndexes : kStrobeKindText;
    PutText(at + 1, st.Name, 10);
    SingleToBytesForNotepad(st.coef[0], at + 11);
    SingleToBytesForNotepad(st.coef[1], at + 15);
    // An index unit stores the base dimension, base unit and assigned unit indexes; a text unit
    // stores the first three unit characters.
    if (indexes) {
        at[19] = IndexByte(st.BaseDimensionIndex);
        at[20] = IndexByte(st.BaseUnitIndex);
        at[21] = IndexByte(st.AssignedUnitIndex);
    } else {
        for (int i = 0; i < 3; ++i) at[19 + i] = UnitTextChar(st.EngUnit, i);
    }
    PutText(at + 22, f.LoggerSerialNumber, 10);
    PutServiceDates(at + 32, f);
    at[38] = utcCode;
    SingleToBytesForNotepad(f.Latitude, at + 39);
    SingleToBytesForNotepad(f.Longitude, at + 43);
    SingleToBytesForNotepad(f.Elevation, at + 47);
}

void GetTail(const uint8_t* at, TQKSensorFormat& f) {
    TQKSensor& st = *f.Strobe;
    // Names are trimmed on reading, so padding spaces and any leading or trailing blanks of the
    // stored name are lost; FileName follows the name.
    st.Name = GetText(at + 1, 10).trimmed();
    st.FileName = st.Name;
    st.coef[0] = BytesToSingleForNotepad(at + 11);
    st.coef[1] = BytesToSingleForNotepad(at + 15);
    // Coefficients 2 to 5 and the unit fields are reset first, so nothing of the previous strobe
    // remains. An unknown kind byte leaves no unit at all.
    for (int k = 2; k <= 5; ++k) st.coef[size_t(k)] = 0;
    st.BaseDimensionIndex = st.BaseUnitIndex = st.AssignedUnitIndex = kNoIndex;
    st.EngUnit.clear();
    if (at[0] == kStrobeKindIndexes) {
        st.BaseDimensionIndex = at[19];
        st.BaseUnitIndex = at[20];
        st.AssignedUnitIndex = at[21];
    } else if (at[0] == kStrobeKindText) {
        st.EngUnit = UnitText(GetText(at + 19, 3));
    }
    f.LoggerSerialNumber = GetText(at + 22, 10).trimmed();
    GetServiceDates(at + 32, f);
    f.UTCTimeOffset = GetUTCOffsetStringFromValue(at[38]);
    f.Latitude = BytesToSingleForNotepad(at + 39);
    f.Longitude = BytesToSingleForNotepad(at + 43);
    f.Elevation = BytesToSingleForNotepad(at + 47);
}

// The UTC code of the format's offset text, kept inside the usable range; nullopt when unreadable.
std::optional<uint8_t> UtcCode(const QString& text) {
    bool ok = true;
    int code = GetUTCOffsetValueFromTextString(text, &ok);
    if (!ok) return std::nullopt;
    // kNoUtcOffset passes through unclamped. Every other code is forced into 79 to 183, so a code
    // of 200 is stored as 183.
    if (code != kNoUtcOffset) code = std::clamp(code, 79, 183);
    return uint8_t(code);
}

// Channels share a calibration of the single layout when everything the calibration block holds is equal.
// For a text unit that includes its first two characters, which the block stores.
bool SameCalibration(const TQKSensor& a, const TQKSensor& b) {
    // coef[0] is not compared because each channel stores its own in its channel block. Resistance
    // and excitation are compared as values, not as their codes.
    for (int k = 1; k <= 5; ++k)
        if (a.coef[size_t(k)] != b.coef[size_t(k)]) return false;
    if (a.Logarithmic != b.Logarithmic || a.Resistance != b.Resistance || a.Excitation != b.Excitation ||
        a.BaseDimensionIndex != b.BaseDimensionIndex || a.BaseUnitIndex != b.BaseUnitIndex)
        return false;
    // Index units need no text check; the assigned unit index is stored per channel, like the
    // third text character.
    if (!HasIndexes(a))
        for (int i = 0; i < 2; ++i)
            if (UnitTextChar(a.EngUnit, i) != UnitTextChar(b.EngUnit, i)) return false;
    return true;
}

}  // namespace

int TQKSensorFormat::EncodeToNotepad(uint8_t* Data) const {
    // The image is filled with spaces first, so after a return of 4 or 2 it holds only spaces, and
    // unused bytes stay spaces.
    std::memset(Data, ' ', kSize);
    const auto utc = UtcCode(UTCTimeOffset);
    if (!utc) return 4;

    // calibration holds the distinct calibrations, numbered 1 to 8, and number maps each channel
    // from 1 to 16 to one of them. Channel 1 always opens calibration 1. Each later channel reuses
    // the first equal calibration or opens the next one.
    std::array<const TQKSensor*, 9> calibration{};
    std::array<int, 17> number{};
    int count = 1;
    calibration[1] = Channel[1].get();
    number[1] = 1;
    for (int ch = 2; ch <= 16; ++ch) {
        const TQKSensor& s = *Channel[size_t(ch)];
        int found = 0;
        for (int c = 1; c <= count && !found; ++c)
            if (SameCalibration(s, *calibration[size_t(c)])) found = c;
        if (!found) {
            if (count == 8) return 2;  // Data still holds only spaces
            calibration[size_t(++count)] = &s;
            found = count;
        }
        number[size_t(ch)] = found;
    }
    // Unused calibration slots repeat the last calibration, so every block from 1 to 8 is written
    // from a real sensor.
    for (int c = count + 1; c <= 8; ++c) calibration[size_t(c)] = calibration[size_t(count)];

    Data[0] = 1;
    uint64_t packed = 0;
    // Each channel gets three bits holding its calibration number minus one, 48 bits in all,
    // stored in bytes 1 to 6 least significant byte first, unlike the numbers. A channel 3 on
    // calibration 2 sets bits 6 to 8 to 1.
    for (int ch = 1; ch <= 16; ++ch) packed |= uint64_t(number[size_t(ch)] - 1) << (3 * (ch - 1));
    for (int i = 0; i < 6; ++i) Data[1 + i] = uint8_t(packed >> (8 * i));

    uint8_t logFlags = 0;
    for (int c = 1; c <= 8; ++c) {
        const TQKSensor& cal = *calibration[size_t(c)];
        // Calibration blocks are 24 bytes each from byte 7: kind, coefficients 1 to 5 as singles,
        // the resistance and excitation code, and two unit bytes. Block 8 ends at byte 198.
        uint8_t* b = Data + 7 + 24 * (c - 1);
        const bool indexes = HasIndexes(cal);
        b[0] = indexes ? kKindIndexes : kKindText;
        for (int k = 1; k <= 5; ++k) SingleToBytesForNotepad(cal.coef[size_t(k)], b + 1 + 4 * (k - 1));
        b[21] = ResistanceExcitationCode(cal.Resistance, cal.Excitation);
        if (indexes) {
            b[22] = IndexByte(cal.BaseDimensionIndex);
            b[23] = IndexByte(cal.BaseUnitIndex);
        } else {
            b[22] = UnitTextChar(cal.EngUnit, 0);
            b[23] = UnitTextChar(cal.EngUnit, 1);
        }
        // A logarithmic calibration sets bit c - 1 of byte 199.
        if (cal.Logarithmic) logFlags |= uint8_t(1u << (c - 1));
    }
    Data[199] = logFlags;

    for (int ch = 1; ch <= 16; ++ch) {
        const TQKSensor& s = *Channel[size_t(ch)];
        const TQKSensor& cal = *calibration[size_t(number[size_t(ch)])];
        // Channel blocks are 15 bytes each from byte 200: name, coefficient 0 as a single, and one
        // unit byte. Channel 16 ends at byte 439, just before the tail.
        uint8_t* b = Data + 200 + 15 * (ch - 1);
        PutText(b, s.Name, 10);
        SingleToBytesForNotepad(s.coef[0], b + 10);
        // The channel's own third unit character: channels sharing a calibration agree on the first two.
        b[14] = HasIndexes(cal) ? IndexByte(s.AssignedUnitIndex) : UnitTextChar(s.EngUnit, 2);
    }
    // The tail fills bytes 440 to 490, and bytes up to 510 stay spaces. Byte 511 is the XOR of all
    // the bytes before it, the layout byte included.
    PutTail(Data + 440, *this, *utc);
    Data[511] = Xor(Data, 0, 510);
    return 0;
}

int TQKSensorFormat::DecodeFromNotepad(const uint8_t* Data) {
    // Both checks run before anything is changed, so a rejected image leaves the format as it was.
    if (Data[0] != 1) return 2;
    if (Xor(Data, 0, 510) != Data[511]) return 3;

    std::vector<TQKSensor> cal(8);  // sensors are large: keep them off the stack
    for (int c = 0; c < 8; ++c) {
        const uint8_t* b = Data + 7 + 24 * c;
        TQKSensor& s = cal[size_t(c)];
        for (int k = 1; k <= 5; ++k) s.coef[size_t(k)] = BytesToSingleForNotepad(b + 1 + 4 * (k - 1));
        // Resistance codes other than 0 and 1 read back as 0. Any excitation code but 1 reads back
        // as 2.5, so an unknown excitation returns as 2.5.
        const int r = b[21] >> 4, e = b[21] & 0x0F;
        s.Resistance = r == 0 ? 9901 : r == 1 ? 10000 : 0;
        s.Excitation = e == 1 ? 5.0 : 2.5;
        if (b[0] == kKindIndexes) {
            s.BaseDimensionIndex = b[22];
            s.BaseUnitIndex = b[23];
        } else if (b[0] == kKindText) {
            s.EngUnit = GetText(b + 22, 2);
        }
        s.Logarithmic = (Data[199] >> c) & 1;
    }
    uint64_t packed = 0;
    for (int i = 0; i < 6; ++i) packed |= uint64_t(Data[1 + i]) << (8 * i);
    for (int ch = 1; ch <= 16; ++ch) {
        // The calibration number, stored in three bits as 0 to 7, indexes cal directly.
        const int c = int((packed >> (3 * (ch - 1))) & 7);
        const uint8_t* b = Data + 200 + 15 * (ch - 1);
        // Each channel starts as a copy of its calibration, then gets its own name, coefficient 0
        // and unit byte.
        auto s = std::make_unique<TQKSensor>(cal[size_t(c)]);
        s->Name = GetText(b, 10).trimmed();
        s->FileName = s->Name;
        s->coef[0] = BytesToSingleForNotepad(b + 10);
        // The kind byte of the channel's calibration decides how the channel's unit byte is read.
        const uint8_t kind = Data[7 + 24 * c];
        // For a text unit, the two shared characters and the channel's third are joined and
        // trailing spaces are cut: V, encoded as V and two spaces, reads back as V.
        if (kind == kKindIndexes)
            s->AssignedUnitIndex = b[14];
        else if (kind == kKindText)
            s->EngUnit = UnitText(s->EngUnit + QChar(QLatin1Char(char(b[14]))));
        Channel[size_t(ch)] = std::move(s);
    }
    // A fresh strobe is needed because GetTail fills the sensor that Strobe points to.
    Strobe = std::make_unique<TQKSensor>();
    GetTail(Data + 440, *this);
    return 0;
}

int TQKSensorFormat::EncodeTo3Notepads(uint8_t* Notepad1, uint8_t* Notepad2, uint8_t* Notepad3,
                                       QStringList* SensorStrings) const {
    uint8_t* pads[3] = {Notepad1, Notepad2, Notepad3};
    for (uint8_t* p : pads) std::memset(p, ' ', kSize);
    // The list is cleared even when the UTC offset is unreadable, so a return of 4 leaves it
    // empty.
    if (SensorStrings) SensorStrings->clear();
    const auto utc = UtcCode(UTCTimeOffset);
    if (!utc) return 4;

    // Index 0 is unused, so offsets match the stream numbering from 1; bytes not written stay
    // spaces.
    std::array<uint8_t, kStreamSize + 1> stream;  // numbered from 1
    stream.fill(' ');
    for (int ch = 1; ch <= 23; ++ch) {
        const TQKSensor& s = *Channel[size_t(ch)];
        // Channels 1 to 23 take 63 bytes each, starting at 1: kind, coefficients 0 to 5 as
        // doubles, the resistance and excitation code at 49, three unit bytes at 50 and the name
        // at 53. Channel 23 ends at 1449.
        uint8_t* b = stream.data() + 1 + 63 * (ch - 1);
        const bool indexes = HasIndexes(s);
        b[0] = indexes ? kKindIndexes : kKindText;
        for (int k = 0; k <= 5; ++k) DoubleToBytesForNotepad(s.coef[size_t(k)], b + 1 + 8 * k);
        b[49] = ResistanceExcitationCode(s.Resistance, s.Excitation);
        if (indexes) {
            b[50] = IndexByte(s.BaseDimensionIndex);
            b[51] = IndexByte(s.BaseUnitIndex);
            b[52] = IndexByte(s.AssignedUnitIndex);
        } else {
            for (int i = 0; i < 3; ++i) b[50 + i] = UnitTextChar(s.EngUnit, i);
        }
        PutText(b + 53, s.Name, 10);
        if (SensorStrings) {
            QString line;
            // Each of the 63 bytes is written as two uppercase hex digits followed by a space.
            for (int i = 0; i < 63; ++i) line += QStringLiteral("%1 ").arg(b[i], 2, 16, QLatin1Char('0')).toUpper();
            *SensorStrings << line;
        }
    }
    for (int ch = 24; ch <= 25; ++ch) {
        // Channels 24 and 25 keep only an assigned unit index and a name, 11 bytes each from 1450,
        // whatever kind of unit they have.
        uint8_t* b = stream.data() + 1450 + 11 * (ch - 24);
        b[0] = IndexByte(Channel[size_t(ch)]->AssignedUnitIndex);
        PutText(b + 1, Channel[size_t(ch)]->Name, 10);
    }
    // The three flag bytes start from zero, not from the space filler.
    for (int i = 1472; i <= 1474; ++i) {
        uint8_t v = 0;
        // Byte 1472 holds channels 1 to 8, byte 1473 channels 9 to 16, and byte 1474 channels 17
        // to 23, each channel in bit (ch - 1) mod 8.
        for (int ch = 1 + 8 * (i - 1472); ch <= std::min(23, 8 + 8 * (i - 1472)); ++ch)
            if (Channel[size_t(ch)]->Logarithmic) v |= uint8_t(1u << ((ch - 1) % 8));
        stream[size_t(i)] = v;
    }
    // The tail fills stream bytes 1475 to 1525; the remaining stream bytes stay spaces.
    PutTail(stream.data() + 1475, *this, *utc);
    for (int n = 0; n < 3; ++n) {
        pads[n][0] = 2;
        std::memcpy(pads[n] + 1, stream.data() + 1 + 510 * n, 510);
        // Notepad n carries stream bytes 510n + 1 to 510n + 510. Its checksum covers bytes 1 to
        // 510 only, leaving out the layout byte 2, unlike the single layout.
        pads[n][511] = Xor(pads[n], 1, 510);
    }
    return 0;
}

int TQKSensorFormat::DecodeFrom3Notepads(const uint8_t* Data1, const uint8_t* Data2, const uint8_t* Data3) {
    const uint8_t* pads[3] = {Data1, Data2, Data3};
    // All three layout bytes are checked, then all three checksums, before any change, so a
    // rejected set leaves the format untouched.
    for (const uint8_t* p : pads)
        if (p[0] != 2) return 2;
    for (const uint8_t* p : pads)
        if (Xor(p, 1, 510) != p[511]) return 3;
    std::array<uint8_t, kStreamSize + 1> stream{};
    for (int n = 0; n < 3; ++n) std::memcpy(stream.data() + 1 + 510 * n, pads[n] + 1, 510);

    for (int ch = 1; ch <= ChannelCount; ++ch) {
        auto s = std::make_unique<TQKSensor>();
        // Every decoded channel gets these settings, whatever was stored.
        s->Range = QStringLiteral("2.5V");
        s->SingularityThresholdFactor = 1e-16;
        s->order = 5;
        if (ch <= 23) {
            const uint8_t* b = stream.data() + 1 + 63 * (ch - 1);
            for (int k = 0; k <= 5; ++k) s->coef[size_t(k)] = BytesToDoubleForNotepad(b + 1 + 8 * k);
            const int r = b[49] >> 4, e = b[49] & 0x0F;
            s->Resistance = r == 0 ? 9901 : r == 1 ? 10000 : 0;
            // Unlike the single layout, an unknown excitation code reads back as 0.0.
            s->Excitation = e == 0 ? 2.5 : e == 1 ? 5.0 : 0.0;
            if (b[0] == kKindIndexes) {
                s->BaseDimensionIndex = b[50];
                s->BaseUnitIndex = b[51];
                s->AssignedUnitIndex = b[52];
            } else if (b[0] == kKindText) {
                s->EngUnit = UnitText(GetText(b + 50, 3));
            }
            s->Name = GetText(b + 53, 10).trimmed();
            // The log flag of channel ch is bit (ch - 1) mod 8 of byte 1472 + (ch - 1) / 8.
            s->Logarithmic = (stream[size_t(1472 + (ch - 1) / 8)] >> ((ch - 1) % 8)) & 1;
        } else {
            // Channels past 23 read the 11-byte blocks from 1450, which hold only an assigned unit
            // index and a name; their other fields keep what the new sensor starts with.
            const uint8_t* b = stream.data() + 1450 + 11 * (ch - 24);
            s->AssignedUnitIndex = b[0];
            s->Name = GetText(b + 1, 10).trimmed();
        }
        s->FileName = s->Name;
        Channel[size_t(ch)] = std::move(s);
    }
    // As in the single layout, GetTail fills a fresh strobe.
    Strobe = std::make_unique<TQKSensor>();
    GetTail(stream.data() + 1475, *this);
    return 0;
}

}  // namespace tarvik::data
