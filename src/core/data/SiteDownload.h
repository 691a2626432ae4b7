#pragma once
// Everything kept from one download of one site - logger headers, clock, the raw download text and every
// file derived from it, the cell-modem schedule and the chart's series controls - and its site file
// (".lsf"): INI text whose byte values are single lines of upper-case hexadecimal.

#include "data/Units.h"
#include "link/LoggerHeader.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <vector>

namespace tarvik::data {

struct TSiteDownloadFile {
    QString Name;
    QByteArray Data;
    void Clear() {
        Name.clear();
        Data.clear();
    }
};

struct TSiteDownloadFiles {
    TSiteDownloadFile Raw, Fmt, Dat, Prn, Min, Max, Avg, Csv, Dcf, Sen, Tbz, Pad, Mon;
    int32_t RawFileAge = 0; // file date stamp in the DOS form (date in the high word, time in the low word)
};

struct TSiteDownloadLogger {
    link::TLoggerHeader StatusLoggerHeader{};
    link::TLoggerHeader FirstMonitorHeader{};
    link::TLoggerHeader SecondMonitorHeader{};
    std::array<uint8_t, 10> ClockData{}; // the logger clock record
};

struct TSiteDownloadSeriesControls {
    QStringList SensorNames, ChannelDescriptors, Dimensions, Units, DimensionIndexes, AssignedUnitIndexes,
        BaseUnitIndexes;
    int UTCOffset = 255;
    int UTCOffsetFromLogger = 255;
    void Clear();
};

struct TSiteDownloadCellModem {
    QString SIM;
    double WakeTime = 0, SleepTime = 0; // times of day, as fractions of a day
    int SleepWakeTimeGUIUTCOffset = 255;
    QString TimeFrom;
    void Clear();
};

struct TSiteDownloadDevices {
    TSiteDownloadCellModem CellModem;
};

class TSiteDownloadAxis {
public:
    TSiteDownloadAxis(const QString& AEngUnit, int AAssignedUnitIndex, int ABaseDimensionIndex);
    QString EngUnit;
    int BaseDimensionIndex = kNoIndex;
    int AssignedUnitIndex = kNoIndex;
    QObject* Axis = nullptr; // the chart axis it stands for; owned by the chart
    // "Temperature (°C)" from the library when both indexes are set and the unit exists, else EngUnit.
    QString AxisTitle(const TUnits* AUnits) const;
};

class TSiteDownload {
public:
    double Version = 2;
    TSiteDownloadFiles Files;
    TSiteDownloadLogger Logger;
    TSiteDownloadSeriesControls ChartSeriesControls;
    TSiteDownloadSeriesControls ClockResetChartSeriesControls;
    std::vector<TSiteDownloadAxis> ChartAxes;
    std::vector<int> ChartSeriesAxis; // per chart series, its position in ChartAxes
    TSiteDownloadDevices Devices;
    QString SiteFileName, GraphFileType, ButtonDown;

    // Empties every file but the monitor data, the headers, the clock and the three texts. Series controls,
    // axes and the cell modem have their own Clear.
    void Clear();
    // Reads a site file. A missing file, or one whose stored bytes are not hexadecimal, fails with *error
    // naming the file (and key) and leaves the object unchanged.
    bool LoadFile(const QString& FileName, QString* error = nullptr);
    // Writes the site file atomically. Sections and keys it does not write keep what the file held, except
    // the data slots and the second monitor header, which are removed when there is nothing to store.
    bool SaveFile(const QString& FileName, QString* error = nullptr) const;
};

// DOS file date stamps, as the site file stores the raw file's age.
int32_t DateTimeToFileDate(const QDateTime& dt);
QDateTime FileDateToDateTime(int32_t fileDate);

// Upper-case hexadecimal, two digits per byte.
QByteArray BytesToHex(const QByteArray& bytes);

} // namespace tarvik::data
