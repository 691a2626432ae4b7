#pragma once
// First-generation logger records (clock, primary and secondary header), their decoded form,
// the warm-up code tables and the bit helpers. Multi-byte integers in records are big-endian.

#include <QJsonObject>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace tarvik::link {

constexpr double MainBatteryCoef = 11.34;
constexpr double AUXBatteryCoef = 15.45;

// Recording modes (primary header byte 16 bits 5-6).
constexpr int32_t rmTimed = 0;
constexpr int32_t rmException = 1;
constexpr int32_t rmSnapshot = 2;
// Start modes (byte 17 bits 0-1).
constexpr int32_t smImmediate = 0;
constexpr int32_t smAfterClockDelay = 1;
constexpr int32_t smAfterException = 2;
// Exception modes (byte 23 bits 0-1).
constexpr int32_t emGreaterThan = 0;
constexpr int32_t emLessThan = 1;
constexpr int32_t emTrackingWindow = 2;
constexpr int32_t emFixedWindow = 3;

#pragma pack(push, 1)

struct TKanoTimeReading {
    uint8_t Hour;
    uint8_t Min;
    uint8_t Sec;
    friend bool operator==(const TKanoTimeReading&, const TKanoTimeReading&) = default;
};

struct TKanoVoltageReading {
    uint8_t MSB;
    uint8_t LSB;
    friend bool operator==(const TKanoVoltageReading&, const TKanoVoltageReading&) = default;
};

// The logger clock. Year is the year within the century; NextRec* is the next scheduled recording.
struct TKanoDateTime {
    uint8_t Year;
    uint8_t Month;
    uint8_t Day;
    uint8_t DayOfWeek;
    uint8_t NextRecHour;
    uint8_t Hour;
    uint8_t NextRecMin;
    uint8_t Min;
    uint8_t NextRecSec;
    uint8_t Sec;
    friend bool operator==(const TKanoDateTime&, const TKanoDateTime&) = default;
};

// The 80 primary header bytes as the logger returns them, followed by the reply's parity byte.
// Kept trivially copyable so a reply can be copied into it byte for byte.
struct TKanoPrimaryHeader {
    uint8_t LoggerNum;
    std::array<uint8_t, 11> UnitInfo;
    uint8_t MemoryMode;
    TKanoTimeReading LastRecording;
    uint8_t FunctionMode;
    uint8_t StartMode;
    TKanoTimeReading SampleRate;
    uint8_t AnalogExceptSource;
    uint8_t GetBitPosition;
    uint8_t ExceptMode;
    uint8_t AlgExceptWinPos;
    uint8_t AnalogWinSize;
    uint8_t AnalogChannelRange;
    uint8_t AnalogsEnabled;
    uint8_t AccumEnabled;
    uint8_t ParallelMode;
    uint8_t SnapshotMode;
    uint8_t MaxRAM;
    std::array<uint8_t, 8> ParallelAccum;
    uint8_t StrobeAccum;
    uint8_t CurParData;
    uint8_t CalcValMainBat;
    uint8_t CalcValAuxBat;
    uint8_t MSMemStart;
    uint8_t LSMemStart;
    uint8_t MSMemStop;
    uint8_t LSMemStop;
    std::array<TKanoVoltageReading, 8> Analog;
    std::array<uint8_t, 16> SpanAndZero;
    uint8_t XORParity;
};

// Logger memory 80-159.
struct TKanoSecondaryHeader {
    std::array<uint8_t, 2> CountUntilStartMin;
    std::array<uint8_t, 2> CountBetweenMin;
    std::array<uint8_t, 2> CountUntilStartMax;
    std::array<uint8_t, 2> CountBetweenMax;
    std::array<uint8_t, 2> CountUntilStartAvg;
    std::array<uint8_t, 2> CountBetweenAvg;
    std::array<TKanoVoltageReading, 8> AnalogMinimum;
    std::array<TKanoVoltageReading, 8> AnalogMaximum;
    std::array<std::array<uint8_t, 4>, 8> AverageAnalog;
    uint8_t InterationCounter;
    uint8_t ROMVersion;
    uint8_t StatusByte;
    uint8_t StartYear;
};

#pragma pack(pop)

static_assert(sizeof(TKanoTimeReading) == 3);
static_assert(sizeof(TKanoVoltageReading) == 2);
static_assert(sizeof(TKanoDateTime) == 10);
static_assert(sizeof(TKanoPrimaryHeader) == 81);
static_assert(sizeof(TKanoSecondaryHeader) == 80);
static_assert(std::is_trivially_copyable_v<TKanoPrimaryHeader>);
static_assert(std::is_trivially_copyable_v<TKanoSecondaryHeader>);
static_assert(std::is_trivial_v<TKanoDateTime> && std::is_trivial_v<TKanoPrimaryHeader>);
static_assert(offsetof(TKanoPrimaryHeader, SampleRate) == 18);
static_assert(offsetof(TKanoPrimaryHeader, MaxRAM) == 31);
static_assert(offsetof(TKanoPrimaryHeader, Analog) == 48);
static_assert(offsetof(TKanoPrimaryHeader, XORParity) == 80);
static_assert(offsetof(TKanoSecondaryHeader, AverageAnalog) == 44);

// The primary header in usable form. Arrays are indexed 0..7 for channels (or inputs) 1..8.
struct TKanoDecodedPrimaryHeader {
    uint8_t UnitNumber = 0;
    QString UnitDescription;
    bool MemoryFull = false;
    bool MemoryOutOfSync = false;
    TKanoTimeReading LastRecording{};
    bool AnalogsEnabled = false;
    bool AccumEnabled = false;
    bool StrobeEnabled = false;
    bool StrobeAccumEnabled = false;
    bool ParallelsEnabled = false;
    int32_t RecordingMode = rmTimed;
    bool StopOnMemFull = false;
    int32_t StartMode = smImmediate;
    bool MUXOK = false;
    TKanoTimeReading SampleRate{};
    bool AnalogExcept = false;
    bool ParallelExcept = false;
    bool StrobeExcept = false;
    bool Minimum = false;
    bool Maximum = false;
    bool Average = false;
    bool ROMVer40 = false;
    std::array<bool, 8> ExceptionChannels{};
    int32_t ExceptionMode = emGreaterThan;
    // Decoding yields the warm-up index (1-19); encoding expects a bit code (k x 4).
    uint8_t WarmUp = 0;
    bool DoublePrecision = false;
    uint8_t AnalogExceptValue = 0;
    uint8_t AnalogWindowSize = 0;
    std::array<bool, 8> Analog5VoltScale{};
    std::array<bool, 8> AnalogActive{};
    std::array<bool, 8> AccumActive{};
    bool ParallelModeNormal = false;
    bool ParallelMode50MSec = false;
    bool ParallelModeOverflowEnable = false;
    bool ParallelModeCompliment = false;
    bool ParallelMUX = false;
    bool AUXOn = false;
    bool AccumOverflow = false;
    bool DoneSnapshotRun = false;
    uint8_t ReadingsPerWakeup = 1;
    int32_t ReadingsPerSecond = 256;
    int32_t MaxRAM = 256; // bytes
    std::array<uint8_t, 8> AccumReading{};
    uint8_t StrobeAccumReading = 0;
    std::array<bool, 8> ParallelReading{};
    double MainBatteryVolt = 0.0;
    double AUXBatteryVolt = 0.0;
    uint16_t MemStartPointer = 0;
    uint16_t MemStopPointer = 0;
    std::array<double, 8> AnalogReading{};
};

// Bit BitPos (0 = least significant) of Data; false for a position outside 0..7.
bool TestBit(int BitPos, uint8_t Data);
// Data with bit BitPos set; 0 for a position outside 0..7.
uint8_t SetBit(int BitPos, uint8_t Data);

void DecodePrimaryHeader(const TKanoPrimaryHeader& EncodedData, TKanoDecodedPrimaryHeader& DecodedData);
TKanoDecodedPrimaryHeader DecodePrimaryHeader(const TKanoPrimaryHeader& EncodedData);
// Bytes 64-80 (span and zero, parity) come out zero.
void EncodePrimaryHeader(const TKanoDecodedPrimaryHeader& DecodedData, TKanoPrimaryHeader& EncodedData);
TKanoPrimaryHeader EncodePrimaryHeader(const TKanoDecodedPrimaryHeader& DecodedData);

// Readings-per-second code (byte 30 bits 0-2) and back; an unknown rate gives -1.
int32_t ReadingsPerSecondFromCode(int code);
int ReadingsPerSecondCode(int32_t readingsPerSecond);

// Warm-up code k (0-31) to its index (1-19) and back; any other input gives 0.
uint8_t BinWarmUpToByte(uint8_t Code);
uint8_t ByteToBinWarmUp(uint8_t Index);

// Bit code (k x 4) to the text the screens show; an unlisted bit code gives the text of 0.
QString KanoWarmupTimeString(int BitCode);
QString KanoExtendedDelayWarmupTimeString(int BitCode);
QString RBWarmupTimeString(int BitCode);
// Seconds as text to bit code; a time not in the table gives 0. Text that is not a number throws
// std::invalid_argument ("???" is accepted by the extended-delay form only, as 35 ms).
int KanoWarmupTimeBitCode(const QString& WarmUpTime);
int KanoExtendedDelayWarmupTimeBitCode(const QString& WarmUpTime);
int RBWarmupTimeBitCode(const QString& WarmUpTime);

// Warm-up time in milliseconds of a standard logger for code k.
int KanoWarmupTimeMs(int code);

// Keys are the field names of the decoded header.
QJsonObject ToJson(const TKanoDecodedPrimaryHeader& header);

// The XOR of all bytes, as carried by commands and replies.
uint8_t XorParity(const uint8_t* data, std::size_t size);

} // namespace tarvik::link
