/*
 * Converts between the packed bytes of a Kano primary header and a decoded struct of flags, counts
 * and voltages, and between warm-up times as text and their bit codes. DecodePrimaryHeader unpacks
 * each mode byte bit by bit with TestBit and BitsOf and rescales battery and analog readings to
 * volts. EncodePrimaryHeader starts from a zeroed header and packs the fields back with Flag and
 * ByteOf, rounding and clamping measurements to fit their bytes. Warm-up text is parsed to whole
 * milliseconds and matched against a formula or one of two 32-entry text tables, where entry k has
 * bit code k*4. ToJson writes the decoded header as a JSON object.
 */
#include "link/KanoRecords.h"

#include <QJsonArray>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tarvik::link {

namespace {

// Position i holds the code whose 1-based index BinWarmUpToByte returns, so index 1 pairs with 2
// and index 14 with 3; codes not listed map to index 0.
constexpr std::array<uint8_t, 19> kWarmUpCodeByIndex = {2,  4,  6,  8, 10, 12, 14, 16, 18, 20,
                                                        22, 28, 30, 3, 7,  13, 19, 25, 31};

// Entry k is the text for bit code k*4, read in both directions by BitCodeFromTable and
// TextFromTable, so reordering entries changes the meaning of every stored code.
constexpr std::array<const char*, 32> kExtendedDelayTexts = {
    ".035", "82.0", ".355", "92.5", "1.32", "104",  "2.91", "116",  "5.15", "128",  "8.03",
    "141",  "11.6", "155",  "15.7", "169",  "20.5", "184",  "25.9", "200",  "32.0", "216",
    "38.7", "233",  "48.1", "251",  "54.1", "269",  "62.7", "288",  "72.0", "307"};

// Same layout as the extended-delay table: ".025" is entry 2 and so bit code 8.
constexpr std::array<const char*, 32> kRBTexts = {
    ".005", "4.75", ".025", "6.60", ".035", "9.00", ".050", "12.5", ".070", "17.5", ".100",
    "24.5", ".140", "34.5", ".200", "48.0", ".280", "67.0", ".400", "94.0", ".560", "132",
    ".800", "185",  "1.20", "260",  "1.70", "364",  "2.40", "500",  "3.40", "700"};

// Bit i of the byte goes to element i, lowest bit first; 0x05 sets elements 0 and 2.
std::array<bool, 8> BitsOf(uint8_t byte) {
    std::array<bool, 8> bits{};
    for (int i = 0; i < 8; ++i)
        bits[static_cast<std::size_t>(i)] = TestBit(i, byte);
    return bits;
}

// Inverse of BitsOf: element i sets bit i.
uint8_t ByteOf(const std::array<bool, 8>& bits) {
    uint8_t byte = 0;
    for (int i = 0; i < 8; ++i)
        if (bits[static_cast<std::size_t>(i)])
            byte = SetBit(i, byte);
    return byte;
}

// Gives the byte with only that bit set when on, else zero, so several flags combine with |.
uint8_t Flag(bool on, int bit) {
    return on ? static_cast<uint8_t>(1u << bit) : uint8_t{0};
}

// Measurements are clamped to what one byte can hold rather than wrapped.
uint8_t ClampByte(double v) {
    const double r = std::nearbyint(v); // round half to even, as the logger software does
    // Clamping comes after rounding, so 255.4 gives 255, and 300 and -3 give 255 and 0.
    return static_cast<uint8_t>(std::clamp(r, 0.0, 255.0));
}

// Seconds as text to whole milliseconds.
int TextToMs(const QString& text) {
    bool ok = false;
    // The C locale makes '.' the decimal mark on every system; ".035" is 0.035 s and gives 35.
    const double seconds = QLocale::c().toDouble(text.trimmed(), &ok);
    // Empty, non-numeric, infinite or NaN text throws std::invalid_argument; none of the functions
    // here that call this catch it.
    if (!ok || !std::isfinite(seconds))
        throw std::invalid_argument(
            QStringLiteral("'%1' is not a valid floating point value").arg(text).toStdString());
    return static_cast<int>(std::llround(seconds * 1000.0));
}

// Searches by value in milliseconds, so "0.355" and ".355" both find entry 2 and give bit code 8;
// no match gives 0, the same code as entry 0.
int BitCodeFromTable(const std::array<const char*, 32>& texts, int ms) {
    for (std::size_t k = 0; k < texts.size(); ++k)
        if (TextToMs(QString::fromLatin1(texts[k])) == ms)
            return static_cast<int>(k * 4);
    return 0;
}

QString TextFromTable(const std::array<const char*, 32>& texts, int bitCode) {
    // Codes that are negative, above 124 or not multiples of 4 fall back to entry 0.
    if (bitCode < 0 || bitCode > 124 || bitCode % 4 != 0)
        bitCode = 0;
    return QString::fromLatin1(texts[static_cast<std::size_t>(bitCode / 4)]);
}

double AnalogScale(bool fiveVolt) {
    return fiveVolt ? 5.0 : 2.5;
}

QJsonObject TimeJson(const TKanoTimeReading& t) {
    return QJsonObject{{"Hour", t.Hour}, {"Min", t.Min}, {"Sec", t.Sec}};
}

// Takes only eight-element arrays, one value per channel.
template <typename T> QJsonArray ArrayJson(const std::array<T, 8>& values) {
    QJsonArray a;
    for (const T& v : values)
        a.append(v);
    return a;
}

} // namespace

// Positions outside 0..7 read as false rather than shifting out of range.
bool TestBit(int BitPos, uint8_t Data) {
    return BitPos >= 0 && BitPos <= 7 && ((Data >> BitPos) & 1u) != 0;
}

uint8_t SetBit(int BitPos, uint8_t Data) {
    if (BitPos < 0 || BitPos > 7)
        return 0;
    return static_cast<uint8_t>(Data | (1u << BitPos));
}

// XOR of every byte in the range; an empty range gives 0.
uint8_t XorParity(const uint8_t* data, std::size_t size) {
    uint8_t x = 0;
    for (std::size_t i = 0; i < size; ++i)
        x ^= data[i];
    return x;
}

// Code c means 256 >> c readings per second: 0 gives 256, 3 gives 32, 7 gives 2; codes outside
// 0..7 give -1.
int32_t ReadingsPerSecondFromCode(int code) {
    if (code < 0 || code > 7)
        return -1;
    return 256 >> code;
}

// Inverse by search: only powers of two from 2 to 256 have a code; any other rate gives -1.
int ReadingsPerSecondCode(int32_t readingsPerSecond) {
    for (int code = 0; code <= 7; ++code)
        if (ReadingsPerSecondFromCode(code) == readingsPerSecond)
            return code;
    return -1;
}

// Returns the 1-based position of Code in kWarmUpCodeByIndex, e.g. 22 gives 11; codes not in the
// table give 0.
uint8_t BinWarmUpToByte(uint8_t Code) {
    for (std::size_t i = 0; i < kWarmUpCodeByIndex.size(); ++i)
        if (kWarmUpCodeByIndex[i] == Code)
            return static_cast<uint8_t>(i + 1);
    return 0;
}

// Index 1..19 back to its code; 0 or anything above 19 gives 0.
uint8_t ByteToBinWarmUp(uint8_t Index) {
    if (Index < 1 || Index > kWarmUpCodeByIndex.size())
        return 0;
    return kWarmUpCodeByIndex[Index - 1u];
}

// Each step of two codes adds 25 ms to 35, and odd codes add 400 more: 0 gives 35, 1 gives 435, 6
// gives 110, 31 gives 810.
int KanoWarmupTimeMs(int code) {
    return 35 + 25 * (code / 2) + 400 * (code % 2);
}

// The bit code is divided by 4 before the formula, and the milliseconds are written as three
// zero-padded digits after a point, so bit code 4 gives ".435" and 0 gives ".035".
QString KanoWarmupTimeString(int BitCode) {
    if (BitCode < 0 || BitCode > 124 || BitCode % 4 != 0)
        BitCode = 0;
    return QStringLiteral(".%1").arg(KanoWarmupTimeMs(BitCode / 4), 3, 10, QLatin1Char('0'));
}

QString KanoExtendedDelayWarmupTimeString(int BitCode) {
    return TextFromTable(kExtendedDelayTexts, BitCode);
}

QString RBWarmupTimeString(int BitCode) {
    return TextFromTable(kRBTexts, BitCode);
}

// Tries all 32 codes: ".460" is 460 ms, code 3, bit code 12; a time the formula never yields gives
// 0, and text that does not parse throws.
int KanoWarmupTimeBitCode(const QString& WarmUpTime) {
    const int ms = TextToMs(WarmUpTime);
    for (int k = 0; k < 32; ++k)
        if (KanoWarmupTimeMs(k) == ms)
            return k * 4;
    return 0;
}

int KanoExtendedDelayWarmupTimeBitCode(const QString& WarmUpTime) {
    if (WarmUpTime.trimmed() == QLatin1String("???"))
        return 0;
    return BitCodeFromTable(kExtendedDelayTexts, TextToMs(WarmUpTime));
}

int RBWarmupTimeBitCode(const QString& WarmUpTime) {
    return BitCodeFromTable(kRBTexts, TextToMs(WarmUpTime));
}

void DecodePrimaryHeader(const TKanoPrimaryHeader& e, TKanoDecodedPrimaryHeader& d) {
    d.UnitNumber = e.LoggerNum;
    // The unit info bytes are read as Latin-1, and control characters become spaces so the
    // description prints on one line.
    QString description = QString::fromLatin1(reinterpret_cast<const char*>(e.UnitInfo.data()),
                                              static_cast<qsizetype>(e.UnitInfo.size()));
    for (QChar& c : description)
        if (c.unicode() < 32 || c.unicode() == 127)
            c = QLatin1Char(' ');
    d.UnitDescription = description;

    d.MemoryFull = TestBit(0, e.MemoryMode);
    d.MemoryOutOfSync = TestBit(7, e.MemoryMode);
    d.LastRecording = e.LastRecording;

    d.AnalogsEnabled = TestBit(0, e.FunctionMode);
    d.AccumEnabled = TestBit(1, e.FunctionMode);
    d.StrobeEnabled = TestBit(2, e.FunctionMode);
    d.StrobeAccumEnabled = TestBit(3, e.FunctionMode);
    d.ParallelsEnabled = TestBit(4, e.FunctionMode);
    // Bits 5 and 6 are read together as a two-bit mode number.
    d.RecordingMode = (e.FunctionMode >> 5) & 0x03;
    d.StopOnMemFull = TestBit(7, e.FunctionMode);

    // Only the low two bits form the start mode; bit 7 is the separate MUX flag.
    d.StartMode = e.StartMode & 0x03;
    d.MUXOK = TestBit(7, e.StartMode);
    d.SampleRate = e.SampleRate;

    d.AnalogExcept = TestBit(0, e.AnalogExceptSource);
    d.ParallelExcept = TestBit(1, e.AnalogExceptSource);
    d.StrobeExcept = TestBit(2, e.AnalogExceptSource);
    d.Minimum = TestBit(3, e.AnalogExceptSource);
    d.Maximum = TestBit(4, e.AnalogExceptSource);
    d.Average = TestBit(5, e.AnalogExceptSource);
    d.ROMVer40 = TestBit(6, e.AnalogExceptSource);
    d.ExceptionChannels = BitsOf(e.GetBitPosition);

    d.ExceptionMode = e.ExceptMode & 0x03;
    // Bits 2 to 6 hold the warm-up code, kept here as its 1-based table position from
    // BinWarmUpToByte.
    d.WarmUp = BinWarmUpToByte(static_cast<uint8_t>((e.ExceptMode >> 2) & 0x1F));
    d.DoublePrecision = TestBit(7, e.ExceptMode);
    d.AnalogExceptValue = e.AlgExceptWinPos;
    d.AnalogWindowSize = e.AnalogWinSize;
    d.Analog5VoltScale = BitsOf(e.AnalogChannelRange);
    d.AnalogActive = BitsOf(e.AnalogsEnabled);
    d.AccumActive = BitsOf(e.AccumEnabled);

    d.ParallelModeNormal = TestBit(0, e.ParallelMode);
    d.ParallelMode50MSec = TestBit(1, e.ParallelMode);
    d.ParallelModeOverflowEnable = TestBit(2, e.ParallelMode);
    d.ParallelModeCompliment = TestBit(3, e.ParallelMode);
    d.ParallelMUX = TestBit(7, e.ParallelMode);
    d.AUXOn = TestBit(6, e.ParallelMode);
    d.AccumOverflow = TestBit(4, e.ParallelMode);

    d.DoneSnapshotRun = TestBit(4, e.SnapshotMode);
    // The top three bits hold readings per wakeup minus one, giving 1 to 8; the low three bits are
    // the rate code.
    d.ReadingsPerWakeup = static_cast<uint8_t>((e.SnapshotMode >> 5) + 1);
    d.ReadingsPerSecond = ReadingsPerSecondFromCode(e.SnapshotMode & 0x07);
    // The byte counts 256-byte blocks less one: 0 gives 256, 3 gives 1024, 255 gives 65536.
    d.MaxRAM = (e.MaxRAM + 1) * 256;

    d.AccumReading = e.ParallelAccum;
    d.StrobeAccumReading = e.StrobeAccum;
    d.ParallelReading = BitsOf(e.CurParData);

    // 127 in the byte is full scale, giving exactly the coefficient; 0 gives 0 V.
    d.MainBatteryVolt = e.CalcValMainBat / 127.0 * MainBatteryCoef;
    d.AUXBatteryVolt = e.CalcValAuxBat / 127.0 * AUXBatteryCoef;
    // Pointers are stored high byte first: MS 0x12 and LS 0x34 give 0x1234.
    d.MemStartPointer = static_cast<uint16_t>(e.MSMemStart * 256 + e.LSMemStart);
    d.MemStopPointer = static_cast<uint16_t>(e.MSMemStop * 256 + e.LSMemStop);

    // Double precision reads MSB:LSB over 32767, otherwise LSB over 127, each times 5 or 2.5 by
    // the channel's range bit; on a 5 V channel LSB 127 gives 5.0, and 0x4000 in double precision
    // gives about 2.5 V.
    for (std::size_t i = 0; i < 8; ++i) {
        const double scale = AnalogScale(d.Analog5VoltScale[i]);
        const TKanoVoltageReading& r = e.Analog[i];
        d.AnalogReading[i] =
            d.DoublePrecision ? (r.MSB * 256 + r.LSB) / 32767.0 * scale : r.LSB / 127.0 * scale;
    }
}

TKanoDecodedPrimaryHeader DecodePrimaryHeader(const TKanoPrimaryHeader& EncodedData) {
    TKanoDecodedPrimaryHeader d;
    DecodePrimaryHeader(EncodedData, d);
    return d;
}

void EncodePrimaryHeader(const TKanoDecodedPrimaryHeader& d, TKanoPrimaryHeader& e) {
    // Reset first, so bits that no flag sets stay zero and no field keeps an earlier value.
    e = TKanoPrimaryHeader{};

    e.LoggerNum = d.UnitNumber;
    // The description is cut to the field's size or padded with spaces, and each character keeps
    // only its low byte.
    for (std::size_t i = 0; i < e.UnitInfo.size(); ++i)
        e.UnitInfo[i] =
            i < static_cast<std::size_t>(d.UnitDescription.size())
                ? static_cast<uint8_t>(d.UnitDescription[static_cast<qsizetype>(i)].unicode() & 0xFF)
                : uint8_t{0x20};

    e.MemoryMode = Flag(d.MemoryFull, 0) | Flag(d.MemoryOutOfSync, 7);
    e.LastRecording = d.LastRecording;
    e.SampleRate = d.SampleRate;

    e.FunctionMode = Flag(d.AnalogsEnabled, 0) | Flag(d.AccumEnabled, 1) | Flag(d.StrobeEnabled, 2) |
                     Flag(d.StrobeAccumEnabled, 3) | Flag(d.ParallelsEnabled, 4) |
                     Flag(d.RecordingMode == rmException, 5) | Flag(d.RecordingMode == rmSnapshot, 6) |
                     Flag(d.StopOnMemFull, 7);
    // Each start mode sets its own bit; a mode matching neither leaves both bits clear.
    e.StartMode = Flag(d.StartMode == smAfterClockDelay, 0) | Flag(d.StartMode == smAfterException, 1) |
                  Flag(d.MUXOK, 7);

    e.AnalogExceptSource = Flag(d.AnalogExcept, 0) | Flag(d.ParallelExcept, 1) | Flag(d.StrobeExcept, 2) |
                           Flag(d.Minimum, 3) | Flag(d.Maximum, 4) | Flag(d.Average, 5) | Flag(d.ROMVer40, 6);
    e.GetBitPosition = ByteOf(d.ExceptionChannels);
    e.AnalogChannelRange = ByteOf(d.Analog5VoltScale);
    e.AnalogsEnabled = ByteOf(d.AnalogActive);
    e.AccumEnabled = ByteOf(d.AccumActive);
    e.CurParData = ByteOf(d.ParallelReading);

    uint8_t except = 0;
    // Exception modes outside 1..3 are stored as 0.
    if (d.ExceptionMode >= 1 && d.ExceptionMode <= 3)
        except = static_cast<uint8_t>(d.ExceptionMode);
    except |= d.WarmUp; // a bit code, already in position
    e.ExceptMode = except | Flag(d.DoublePrecision, 7);

    e.AlgExceptWinPos = d.AnalogExceptValue;
    e.AnalogWinSize = d.AnalogWindowSize;
    e.ParallelAccum = d.AccumReading;
    e.StrobeAccum = d.StrobeAccumReading;

    e.ParallelMode = Flag(d.ParallelModeNormal, 0) | Flag(d.ParallelMode50MSec, 1) |
                     Flag(d.ParallelModeOverflowEnable, 2) | Flag(d.ParallelModeCompliment, 3) |
                     Flag(d.ParallelMUX, 7) | Flag(d.AUXOn, 6) | Flag(d.AccumOverflow, 4);

    // A rate with no code falls back to code 0, which decodes as 256 readings per second.
    const int rpsCode = ReadingsPerSecondCode(d.ReadingsPerSecond);
    e.SnapshotMode = Flag(d.DoneSnapshotRun, 4) |
                     static_cast<uint8_t>(((d.ReadingsPerWakeup - 1) & 0x07) << 5) |
                     static_cast<uint8_t>(rpsCode >= 0 ? rpsCode : 0);

    // Inverse of the decode: 1024 / 256 - 1 gives 3.
    e.MaxRAM = static_cast<uint8_t>((d.MaxRAM / 256 - 1) & 0xFF);

    // Volts go back to the 0..127 scale of the byte, rounded and clamped.
    e.CalcValMainBat = ClampByte(d.MainBatteryVolt / MainBatteryCoef * 127.0);
    e.CalcValAuxBat = ClampByte(d.AUXBatteryVolt / AUXBatteryCoef * 127.0);
    e.MSMemStart = static_cast<uint8_t>(d.MemStartPointer >> 8);
    e.LSMemStart = static_cast<uint8_t>(d.MemStartPointer & 0xFF);
    e.MSMemStop = static_cast<uint8_t>(d.MemStopPointer >> 8);
    e.LSMemStop = static_cast<uint8_t>(d.MemStopPointer & 0xFF);

    for (std::size_t i = 0; i < 8; ++i) {
        const double fraction = d.AnalogReading[i] / AnalogScale(d.Analog5VoltScale[i]);
        if (d.DoublePrecision) {
            // Readings above full scale are capped at 65535 and negative ones raised to 0 before
            // the split into MSB and LSB.
            const double raw = std::clamp(std::nearbyint(fraction * 32767.0), 0.0, 65535.0);
            const auto v = static_cast<uint16_t>(raw);
            e.Analog[i] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v & 0xFF)};
        } else {
            // Single precision leaves MSB at 0 and puts the rounded fraction of 127 in LSB.
            e.Analog[i] = {0, ClampByte(fraction * 127.0)};
        }
    }
}

TKanoPrimaryHeader EncodePrimaryHeader(const TKanoDecodedPrimaryHeader& DecodedData) {
    TKanoPrimaryHeader e;
    EncodePrimaryHeader(DecodedData, e);
    return e;
}

// Keys are the decoded field names; times become Hour/Min/Sec objects and per-channel fields
// become arrays.
QJsonObject ToJson(const TKanoDecodedPrimaryHeader& h) {
    QJsonObject o;
    o["UnitNumber"] = h.UnitNumber;
    o["UnitDescription"] = h.UnitDescription;
    o["MemoryFull"] = h.MemoryFull;
    o["MemoryOutOfSync"] = h.MemoryOutOfSync;
    o["LastRecording"] = TimeJson(h.LastRecording);
    o["AnalogsEnabled"] = h.AnalogsEnabled;
    o["AccumEnabled"] = h.AccumEnabled;
    o["StrobeEnabled"] = h.StrobeEnabled;
    o["StrobeAccumEnabled"] = h.StrobeAccumEnabled;
    o["ParallelsEnabled"] = h.ParallelsEnabled;
    o["RecordingMode"] = h.RecordingMode;
    o["StopOnMemFull"] = h.StopOnMemFull;
    o["StartMode"] = h.StartMode;
    o["MUXOK"] = h.MUXOK;
    o["SampleRate"] = TimeJson(h.SampleRate);
    o["AnalogExcept"] = h.AnalogExcept;
    o["ParallelExcept"] = h.ParallelExcept;
    o["StrobeExcept"] = h.StrobeExcept;
    o["Minimum"] = h.Minimum;
    o["Maximum"] = h.Maximum;
    o["Average"] = h.Average;
    o["ROMVer40"] = h.ROMVer40;
    o["ExceptionChannels"] = ArrayJson(h.ExceptionChannels);
    o["ExceptionMode"] = h.ExceptionMode;
    o["WarmUp"] = h.WarmUp;
    o["DoublePrecision"] = h.DoublePrecision;
    o["AnalogExceptValue"] = h.AnalogExceptValue;
    o["AnalogWindowSize"] = h.AnalogWindowSize;
    o["Analog5VoltScale"] = ArrayJson(h.Analog5VoltScale);
    o["AnalogActive"] = ArrayJson(h.AnalogActive);
    o["AccumActive"] = ArrayJson(h.AccumActive);
    o["ParallelModeNormal"] = h.ParallelModeNormal;
    o["ParallelMode50MSec"] = h.ParallelMode50MSec;
    o["ParallelModeOverflowEnable"] = h.ParallelModeOverflowEnable;
    o["ParallelModeCompliment"] = h.ParallelModeCompliment;
    o["ParallelMUX"] = h.ParallelMUX;
    o["AUXOn"] = h.AUXOn;
    o["AccumOverflow"] = h.AccumOverflow;
    o["DoneSnapshotRun"] = h.DoneSnapshotRun;
    o["ReadingsPerWakeup"] = h.ReadingsPerWakeup;
    o["ReadingsPerSecond"] = h.ReadingsPerSecond;
    o["MaxRAM"] = h.MaxRAM;
    // Built by hand because ArrayJson only takes eight-element arrays.
    QJsonArray accum;
    for (uint8_t v : h.AccumReading)
        accum.append(v);
    o["AccumReading"] = accum;
    o["StrobeAccumReading"] = h.StrobeAccumReading;
    o["ParallelReading"] = ArrayJson(h.ParallelReading);
    o["MainBatteryVolt"] = h.MainBatteryVolt;
    o["AUXBatteryVolt"] = h.AUXBatteryVolt;
    o["MemStartPointer"] = h.MemStartPointer;
    o["MemStopPointer"] = h.MemStopPointer;
    o["AnalogReading"] = ArrayJson(h.AnalogReading);
    return o;
}

} // namespace tarvik::link
