#pragma once
// The 160-byte header every logger keeps at the start of its memory, its decoded form, and the DAT text:
// the configuration bytes of a header as decimal lines.

#include "link/KanoRecords.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

namespace tarvik::link {

using TLoggerHeader = std::array<uint8_t, 160>;

constexpr int kMaxChannels = 25;

// Arrays indexed by channel are sized so that channel c is element c (element 0 is unused).
struct TDecodedLoggerHeader {
    uint8_t UnitNumber = 0;
    QString UnitDescription;
    bool MemoryFull = false, MemoryOutOfSync = false;
    TKanoTimeReading LastRecording{};
    bool AnalogsEnabled = false, AccumEnabled = false, StrobeEnabled = false, StrobeAccumEnabled = false,
         ParallelsEnabled = false;
    int32_t RecordingMode = 0;
    bool AutoAlert = false, SnapShotModeEnabled = false, StopOnMemFull = false;
    int32_t StartMode = 0;
    bool PowerSwitcherDisabled = false, VoltageBoosterDisabled = false;
    bool MUXOK = false;
    TKanoTimeReading SampleRate{};
    bool AnalogExcept = false, ParallelExcept = false, StrobeExcept = false, Minimum = false, Maximum = false,
         Average = false, ROMVer40 = false;
    int32_t MajorVersion = 0, MinorVersion = 0, ReleaseVersion = 0;
    QString VersionString;
    bool IsKano = false, IsRBLogger = false, IsVDLogger = false, IsUnknownLogger = false;
    std::array<bool, kMaxChannels + 1> ExceptionChannels{};
    std::array<bool, 9> ExceptionParallels{};
    bool StrobeException = false;
    int32_t ExceptionMode = 0;
    uint8_t WarmUp = 0;  // bit-code form (k x 4)
    bool DoublePrecision = false;
    int32_t AnalogExceptValue = 0, AnalogWindowSize = 0;
    std::array<bool, kMaxChannels + 1> Analog5VoltScale{}, AnalogActive{}, AccumActive{};
    bool ParallelModeNormal = false, ParallelMode50MSec = false, ParallelModeOverflowEnable = false,
         ParallelModeCompliment = false, ParallelMUX = false, AUXOn = false, AccumOverflow = false;
    bool DoneSnapshotRun = false;
    uint8_t ReadingsPerWakeup = 0;
    int32_t ReadingsPerSecond = 0;
    int32_t MaxRAM = 0;
    std::array<uint8_t, 9> AccumReading{};  // accumulators 1-8
    uint8_t StrobeAccumReading = 0;
    std::array<bool, 9> ParallelReading{};
    double MainBatteryVolt = 0, AUXBatteryVolt = 0;
    uint16_t MemStartPointer = 0, MemStopPointer = 0;
    std::array<double, kMaxChannels + 1> AnalogReading{};
    uint16_t CountUntilStartMin = 0, CountBetweenMin = 0, CountUntilStartMax = 0, CountBetweenMax = 0,
             CountUntilStartAvg = 0, CountBetweenAvg = 0;
    std::array<TKanoVoltageReading, 25> AnalogMinimum{}, AnalogMaximum{};
    std::array<int32_t, 25> AverageAnalog{};
    uint8_t InterationCounter = 0, ROMVersion = 0, StatusByte = 0, StartYear = 0;
    bool MultiplexorEnabled = false;
    int32_t MinDelay = 0, MinCount = 0, MaxDelay = 0, MaxCount = 0, AvgDelay = 0, AvgCount = 0;
    int32_t StartSector = 0, CurrentSector = 0, TotalSectors = 0;
    int32_t BytesOfStrobeCount = 1;

    // The number of analog channels the model has: 8 (16 with a multiplexer), 11 for RB, 25 for VD.
    int ChannelCount() const;
};

// Fills the decoded header from any 160 bytes; fields the header does not carry keep their values.
void QKDecodeLoggerHeader(const TLoggerHeader& HeaderAsBytes, TDecodedLoggerHeader& DecodedHeader);
TDecodedLoggerHeader QKDecodeLoggerHeader(const TLoggerHeader& HeaderAsBytes);

// 48 lines, or 64 for RB and VD loggers.
void QKMakeDatFromDecodedHeader(QStringList& DatStrList, const TDecodedLoggerHeader& DecodedHeader);
bool QKExtractDatFile(const TLoggerHeader& LoggerHeader, int& myLoggerNumber, QString& myLoggerDescription,
                      QStringList& DatStrList);
bool QKInsertDatFile(const QStringList& DatStrList, TLoggerHeader& LoggerHeader);

// DAT files: text, one number per line, CR LF written, LF or CR LF read. Errors name the file.
bool LoadDatFile(const QString& fileName, QStringList& lines, QString* error);
bool SaveDatFile(const QString& fileName, const QStringList& lines, QString* error);

// JSON with the field names of the decoded header as keys; channel arrays hold channels 1..n.
QJsonObject ToJson(const TDecodedLoggerHeader& header);

}  // namespace tarvik::link
