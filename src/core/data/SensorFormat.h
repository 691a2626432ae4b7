#pragma once
// A sensor format: one sensor per analog channel (1..25) and one for the strobe accumulator, with the
// logger's service dates, UTC offset, position and the calibration record of the sensor group. Stored as
// ".sff" files, read from the earlier software's ".fmt" files, and packed into logger notepads.

#include "data/MessageSink.h"
#include "data/Sensor.h"
#include "platform/Ini.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>

namespace tarvik::data {

// The earlier software's configuration ("mz3.cfg").
struct TMZ3ConfigData {
    int LocalBaudRate = 0;
    int ModemBaudRate = 0;
    int COMPort = 0;
    QString RAWDir, PRODir, CMDDir, DATDir, TXTDir, MINDir, MAXDir, AVGDir, FMTDir, ActiveFormat;
};

class TQKSensorFormat {
public:
    static constexpr int ChannelCount = 25;
    static constexpr int NotepadSize = 512;

    TQKSensorFormat();
    TQKSensorFormat(const TQKSensorFormat& other);
    TQKSensorFormat& operator=(const TQKSensorFormat& other);
    TQKSensorFormat(TQKSensorFormat&&) noexcept = default;
    TQKSensorFormat& operator=(TQKSensorFormat&&) noexcept = default;
    ~TQKSensorFormat() = default;

    QString LoggerSerialNumber;
    QString CalibrationDate;  // "MM/YY"
    QString MemoryBatteryExpiry, MainBatteryExpiry;
    QString UTCTimeOffset;  // "+05:30" or empty
    QString AuxiliaryBatteryExpiry;
    bool CalibrationExpires = false, MemoryBatteryExpires = false, MainBatteryExpires = false,
         AuxiliaryBatteryExpires = false;
    double Latitude, Longitude, Elevation;  // NaN when not set
    QString SensorGroupName, SensorGroupCalibrationDate, SensorGroupLoggerSerialNumber,
        SensorGroupSensorSerialNumber, SensorGroupCalibrationBy, SensorGroupCalibrationFor, SensorGroupOrderNumber,
        SensorGroupCalibrationCertificateNumber, SensorGroupCalibrationReference, SensorGroupCalibrationPointValue;
    // Index 0 is unused so that Channel[k] is channel k.
    std::array<std::unique_ptr<TQKSensor>, ChannelCount + 1> Channel;
    std::array<std::unique_ptr<TQKSensor>, ChannelCount + 1> OldChannel;
    std::unique_ptr<TQKSensor> Strobe;  // coef[1] is the count multiplier

    // ".sff" files. Reading fails on an unreadable value with *error naming the file, section and key;
    // the format is then unchanged.
    bool LoadSensorFmtFile(const QString& FmtFileName, QString* error = nullptr);
    bool LoadFromIni(const platform::IniFile& store, QString* error = nullptr);
    // Writes the format to a fresh store and replaces the file atomically. Like a sensor's SaveToIni, a
    // sensor with only an assigned unit gets it as its base unit index first.
    bool SaveSensorFmtFile(const QString& FmtFileName, QString* error = nullptr);
    bool SaveToIni(platform::IniFile& store);
    // Reads a ".sff" (recognised by a "[Sensor 1]" line) or else an earlier-software ".fmt" file.
    bool LoadFormatFile(const QString& fileName, QString* error = nullptr);

    // The earlier software's ".fmt" file; any failure gives false with *error and leaves the format unchanged.
    bool LoadMZ3FmtFile(const QString& MZ3FmtFileName, QString* error = nullptr);
    bool LoadMZ3FmtText(const QByteArray& content, QString* error = nullptr);
    int SaveMZ3FmtFile(const QString& MZ3FmtFileName) const;  // writes nothing, returns 0

    // Notepad codecs (NotepadCodec.cpp).
    // Single-notepad layout: 0 ok; 2 more than eight distinct calibrations (data = 512 spaces);
    // 4 the UTC offset text is not readable (data = 512 spaces).
    int EncodeToNotepad(uint8_t* Data) const;
    // 0 ok; 2 no sensor information (byte 0 is not 1); 3 checksum mismatch. On 2 and 3 nothing changes.
    int DecodeFromNotepad(const uint8_t* Data);
    // Three-notepad layout: 0 ok; 4 the UTC offset text is not readable. SensorStrings gets one line of
    // hexadecimal bytes per channel 1..23.
    int EncodeTo3Notepads(uint8_t* Notepad1, uint8_t* Notepad2, uint8_t* Notepad3, QStringList* SensorStrings) const;
    // 0 ok; 2 a version byte is not 2; 3 a checksum does not match. On 2 and 3 nothing changes.
    int DecodeFrom3Notepads(const uint8_t* Data1, const uint8_t* Data2, const uint8_t* Data3);
};

// The earlier software's configuration file; false with *error when it is missing or malformed.
bool ReadMZ3ConfigFile(const QString& FileName, TMZ3ConfigData& config, QString* error = nullptr);

// "MM/YY" checks; each trims the text first.
QString FilterMonthYearString(const QString& ADate);
QString FilterMonthYearStringWithDelimiter(const QString& ADate, const QString& ADateStringWithDelimiter);
bool TwoDigitMonthYearIsOk(const QString& ADate);

// Loads a format file as the current format. A missing file is taken from the samples folder (and copied
// into the project's format folder when one is given). Messages go to the sink; on failure the format is
// unchanged. `usedFile` and `content` receive the file read and its bytes (for the site download);
// `showName` is false for the temporary format file.
struct FormatFileLoad {
    bool ok = false;
    QString usedFile;
    QByteArray content;
    bool showName = false;
};
FormatFileLoad LoadSensorFormatFile(TQKSensorFormat& format, const QString& fileName, const QString& projectFmtDir,
                                    const QString& samplesDir, const MessageSink& sink);

}  // namespace tarvik::data
