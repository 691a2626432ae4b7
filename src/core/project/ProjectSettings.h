#pragma once
// The settings of one project: communication settings per connection kind and logger generation, processing
// and display options, sounds. Read from and written to the project's settings file "<folder>/<name>.ini".

#include "link/LinkSettings.h"

#include <QString>

#include <array>
#include <cstdint>

namespace tarvik::platform {
class IniFile;
}

namespace tarvik::project {

// The configuration block of a modem device; for an AT modem it holds the init string.
struct TTapiConfigRec {
    static constexpr int kDataCapacity = 1024;
    uint32_t DataSize = 0;
    std::array<uint8_t, kDataCapacity> Data{};

    QByteArray Bytes() const;
    void SetBytes(const QByteArray& bytes);  // cut to kDataCapacity
    bool operator==(const TTapiConfigRec&) const = default;
};

struct TCommunicationSettings {
    int BaudRate = 0;
    bool UseDefaultTimeOuts = false;
    int RetriesOnErrors = 0;
    int TimeOut = 0;  // seconds
    int MaximumLatency = 0;
    int InterCharacterDelay = 0;
    int DownloadBlockSize = 0;
    bool WaitForStarToSend = false;
    bool WaitForStarToSendSetClock = false;
    bool WaitForStartAtEnd = false;
    bool operator==(const TCommunicationSettings&) const = default;
};

struct TDirectCommunicationSettings : TCommunicationSettings {
    int DefaultComPort = 0;
    bool operator==(const TDirectCommunicationSettings&) const = default;
};

struct TModemCommunicationSettings : TCommunicationSettings {
    int DialingRetries = 0;
    int TimeBetweenDialingRetries = 0;
    QString SelectedModem;
    TTapiConfigRec TapiConfigRec;
    bool operator==(const TModemCommunicationSettings&) const = default;
};

struct TSocketCommunicationSettings : TCommunicationSettings {
    int DefaultPort = 0;
    bool UseDefaultOpenConnectionDelay = false;
    int OpenConnectionDelay = 0;  // seconds
    bool UseDefaultCloseConnectionDelay = false;
    int CloseConnectionDelay = 0;  // seconds
    bool KeepConnectionActive = false;
    bool UseDefaultKeepConnectionActivePeriod = false;
    int KeepConnectionActivePeriod = 0;  // seconds
    bool operator==(const TSocketCommunicationSettings&) const = default;
};

struct TPacketCommunicationSettings : TCommunicationSettings {
    int DefaultPort = 0;
    bool UseDefaultOpenConnectionDelay = false;
    int OpenConnectionDelay = 0;
    bool UseDefaultCloseConnectionDelay = false;
    int CloseConnectionDelay = 0;
    bool operator==(const TPacketCommunicationSettings&) const = default;
};

// The generation (1 or 2) assumed for a new connection of each kind.
struct TDefaultLoggerGeneration {
    int Direct = 0;
    int Modem = 0;
    int Packet = 0;
    int Socket = 0;
    bool operator==(const TDefaultLoggerGeneration&) const = default;
};

struct TAllCommunicationSetttings {
    TDirectCommunicationSettings Direct;
    TModemCommunicationSettings Modem;
    TSocketCommunicationSettings Socket;
    TPacketCommunicationSettings Packet;
    TDirectCommunicationSettings Gen2Direct;
    TModemCommunicationSettings Gen2Modem;
    TSocketCommunicationSettings Gen2Socket;
    TPacketCommunicationSettings Gen2Packet;
    TDefaultLoggerGeneration DefaultLoggerGeneration;

    // The settings object of a connection kind and generation (2 = second generation, anything else first).
    const TCommunicationSettings& For(link::ConnectionKind kind, int generation) const;
    // The values the link takes for that connection (DefaultPort from the socket or packet settings).
    link::TLinkSettings LinkSettings(link::ConnectionKind kind, int generation) const;
    bool operator==(const TAllCommunicationSetttings&) const = default;
};

inline constexpr int kMaxCommandFileJobs = 64;

struct TProjectOptions {
    QString DefaultVDFormatFile;
    QString DefaultRBFormatFile;
    QString DefaultFormatFile;
    QString DefaultMultiplexedFormatFile;
    bool SkipFirstLineIfMultiplexed = false;
    bool CreateCSVFileForExcel = false;
    bool EnableLogginng = false;
    bool PromptForLastYear = false;
    bool TotalStrobeDaily = false;
    bool UsePacketsOverTCPIP = false;
    bool SuppressAllMessages = false;
    bool StartReadingsAtTimeZero = false;
    bool DownloadNotepadWithSiteFile = false;
    bool BackLoadDataLogger = false;
    bool PromptForPrnFileNameWhenProcessing = false;
    bool WarnAboutPrnFileNameConflicts = false;
    bool WarnAboutNotGraphedSensor = false;
    bool RemoveBadMUXBanks = false;
    bool WarnAboutRemovingBadMUXBanks = false;
    bool UseDefaultNotForGraphingValue = false;
    QString NotForGraphingValue;
    bool EstimateSpringThaw = false;
    int DaysOfDataForSpringThaw = 0;
    int DaysOfSpringThawExtrapolated = 0;
    QString DefaultCustomUnitsLibraryFile;  // edited by the options dialog only; not stored
    bool UseDefaultLineWidth = false;
    int LineWidth = 0;
    bool SavePDFFile = false;
    bool UseDefaultPDFSize = false;
    int PDFFileHeight = 0;
    int PDFFileWidth = 0;
    bool UseDefaultAxesSettings = false;
    bool UseMultipleVerticalAxes = false;
    bool DefaultUseMultipleVerticalAxesValue = true;
    bool UseDefaultSplitGraphOnBackwardsTime = false;
    bool DefaultSplitGraphOnBackwardsTimeValue = true;
    bool SplitGraphOnBackwardsTime = false;
    int DefaultPDFFileHeight = 768;
    int DefaultPDFFileWidth = 1024;
    bool UseDefaultCSVDateStamp = false;
    bool CSVDateStampInOneColumn = false;
    bool CSVTimeStampHasUTCOffset = false;
    QString CSVDateSeparator;
    QString CSVDateFormat;
    QString CSVTimeSeparator;
    QString CSVTimeFormat;
    QString DefaultPhoneBook;
    QString CustomUnitsFile;
    // [Automation] Jobs: how many logger lines of a command file run at once, each on its own link.
    int CommandFileJobs = 1;
    bool operator==(const TProjectOptions&) const = default;
};

struct TAudioOptions {
    bool Enabled = false;
    bool UseDefaultSounds = false;
    QString MonitorPulseWavFile;
    QString DownloadSucessFullWavFile;
    QString CommunicationsErrorWaveFile;
    QString RawProcessingCompleteWavFile;
    bool operator==(const TAudioOptions&) const = default;

    // The program's own sound files (data folder "Sounds").
    static QString DefaultMonitorPulseWavFile();
    static QString DefaultDownloadWavFile();
    static QString DefaultComErrorWavFile();
    static QString DefaultRawProcessedWavFile();
    // Replaces each path whose file does not exist by its default.
    void ReplaceMissingByDefaults();
};

// [Alerts]: when a logger's health is mailed to the people who look after it (after each scan of a command
// file and on `archive health --alert`). Read only: the section is kept as written.
struct TAlertOptions {
    bool Mail = true;                  // "Mail": 0 keeps the warnings on screen and mails nothing
    QString Recipient;                 // "Recipient": empty = the maintainer of scanner.ini
    double MainBatteryVolts = 11.5;    // "Main Battery Volts": below this at the last contact
    double BatteryFallFactor = 3.0;    // "Battery Fall Factor": the last fall this many times the usual one
    double BatteryFallVolts = 0.3;     // "Battery Fall Volts": and by at least this much since the visit before
    int ClockSeconds = 120;            // "Clock Seconds": the clock off by more than this
    int MissedScans = 2;               // "Missed Scans": this many scans in a row without an answer
    bool operator==(const TAlertOptions&) const = default;
};

class StoringIni;

class THollindeProject {
public:
    QString Name;
    QString BaseFolder;  // without trailing separator
    TAllCommunicationSetttings ComSettings;
    TProjectOptions Options;
    TAudioOptions Audio;
    TAlertOptions Alerts;

    // "<BaseFolder>/<Name>.ini".
    QString SettingsFileName() const;

    // Fills ComSettings, Options and Audio from the settings file; Name and BaseFolder must be set first.
    // A missing or empty file gives every default; a file that is not a settings file (binary, UTF-16,
    // text without any section) fails with `error` naming it. A text-integer key holding no integer stops the
    // load with `error` naming the file, section, key and value; fields read before it keep their new values.
    bool OpenConfigFromIni(const QString& FileName, QString* error = nullptr);
    // The same from an INI store already in memory.
    bool OpenConfigFromIni(const platform::IniFile& ini, const QString& FileName, QString* error = nullptr);

    // Writes every key into the file, keeping the file's other content, atomically. A text value that
    // cannot be stored (a line break) fails the save with a message naming its section and key, and the
    // file is left as it was: a setting is never dropped silently.
    bool SaveConfigAsIni(const QString& FileName, QString* error = nullptr) const;
    // The same into a store; false (with every storable key written) when a value was refused.
    bool SaveConfigToIni(platform::IniFile& ini, QString* error = nullptr) const;
    // Whether every text value can be stored; callers that set values check here and refuse at once.
    bool CanBeStored(QString* error = nullptr) const;

    bool operator==(const THollindeProject&) const = default;

private:
    void WriteAll(StoringIni& ini) const;
};

// Section names of the settings file, shared with the modem configuration loader.
inline constexpr const char* kModemSection = "Modem Communications";
inline constexpr const char* kGen2ModemSection = "Gen 2 Modem Communications";
inline constexpr const char* kBinaryConfigSuffix = " binary config";

}  // namespace tarvik::project
