/*
 * Reads and writes a project's settings as an INI file, plus a few small helpers for the settings
 * types: the TAPI byte record, the per-connection lookup and the default sound files. Reading goes
 * through Reader, whose strict getters throw ConversionError on bad text; OpenConfigFromIni
 * catches it and returns false with the message, while lenient getters fall back to defaults. Each
 * connection kind has a first-generation and a "Gen 2" section with their own defaults, read and
 * written through the same section constants. Writing goes through StoringIni, which keeps the
 * first refused string so SaveConfigToIni can report it. CanBeStored runs that writer against a
 * scratch store, and SaveConfigAsIni loads the existing file first so keys the writer never
 * touches survive.
 */
#include "project/ProjectSettings.h"

#include "platform/Hex.h"
#include "platform/Ini.h"
#include "platform/Paths.h"

#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace tarvik::project {

using link::ConnectionKind;
using platform::IniFile;

// ---------------------------------------------------------------------------------------------------------

QByteArray TTapiConfigRec::Bytes() const {
    // DataSize is capped at kDataCapacity, so a size larger than the array never reads past its
    // end; the bytes come back in array order.
    const uint32_t n = std::min<uint32_t>(DataSize, kDataCapacity);
    return QByteArray(reinterpret_cast<const char*>(Data.data()), static_cast<qsizetype>(n));
}

void TTapiConfigRec::SetBytes(const QByteArray& bytes) {
    // Zeroing first means a shorter record leaves no old bytes behind the new ones; input longer
    // than kDataCapacity is cut off and DataSize records only what was copied.
    Data.fill(0);
    const qsizetype n = std::min<qsizetype>(bytes.size(), kDataCapacity);
    std::copy_n(reinterpret_cast<const uint8_t*>(bytes.constData()), n, Data.begin());
    DataSize = static_cast<uint32_t>(n);
}

const TCommunicationSettings& TAllCommunicationSetttings::For(ConnectionKind kind, int generation) const {
    // Only generation 2 selects the Gen 2 set; every other value, such as 0, 1 or 3, selects the
    // first-generation set.
    const bool gen2 = generation == 2;
    switch (kind) {
    case ConnectionKind::Direct: return gen2 ? Gen2Direct : Direct;
    case ConnectionKind::Modem: return gen2 ? Gen2Modem : Modem;
    case ConnectionKind::Socket: return gen2 ? Gen2Socket : Socket;
    case ConnectionKind::Packet: return gen2 ? Gen2Packet : Packet;
    }
    // Reached only for a kind value outside the four listed enumerators.
    return Direct;
}

link::TLinkSettings TAllCommunicationSetttings::LinkSettings(ConnectionKind kind, int generation) const {
    // The common fields come from the base-class reference For returns. DefaultPort exists only on
    // the socket and packet settings, so for those two kinds it is looked up again on the concrete
    // member. Direct and modem links keep TLinkSettings' own port.
    const TCommunicationSettings& c = For(kind, generation);
    link::TLinkSettings s;
    s.BaudRate = c.BaudRate;
    s.RetriesOnErrors = c.RetriesOnErrors;
    s.TimeOut = c.TimeOut;
    s.WaitForStarToSend = c.WaitForStarToSend;
    s.WaitForStarToSendSetClock = c.WaitForStarToSendSetClock;
    s.WaitForStartAtEnd = c.WaitForStartAtEnd;
    s.MaximumLatency = c.MaximumLatency;
    s.InterCharacterDelay = c.InterCharacterDelay;
    s.DownloadBlockSize = c.DownloadBlockSize;
    const bool gen2 = generation == 2;
    if (kind == ConnectionKind::Socket) s.DefaultPort = (gen2 ? Gen2Socket : Socket).DefaultPort;
    if (kind == ConnectionKind::Packet) s.DefaultPort = (gen2 ? Gen2Packet : Packet).DefaultPort;
    return s;
}

// The download and raw-processed sounds share Boing.wav; all four live under the data directory's
// Sounds folder.
QString TAudioOptions::DefaultMonitorPulseWavFile() { return platform::DataDir() + "/Sounds/Click.wav"; }
QString TAudioOptions::DefaultDownloadWavFile() { return platform::DataDir() + "/Sounds/Boing.wav"; }
QString TAudioOptions::DefaultComErrorWavFile() { return platform::DataDir() + "/Sounds/Laser.wav"; }
QString TAudioOptions::DefaultRawProcessedWavFile() { return platform::DataDir() + "/Sounds/Boing.wav"; }

void TAudioOptions::ReplaceMissingByDefaults() {
    // QFileInfo::exists is false for an empty path, so an empty setting also takes the default;
    // the default file itself is not checked.
    auto fix = [](QString& path, const QString& def) {
        if (!QFileInfo::exists(path)) path = def;
    };
    fix(MonitorPulseWavFile, DefaultMonitorPulseWavFile());
    fix(DownloadSucessFullWavFile, DefaultDownloadWavFile());
    fix(CommunicationsErrorWaveFile, DefaultComErrorWavFile());
    fix(RawProcessingCompleteWavFile, DefaultRawProcessedWavFile());
}

// For example BaseFolder "C:/p" and Name "Site" give "C:/p/Site.ini".
QString THollindeProject::SettingsFileName() const { return BaseFolder + "/" + Name + ".ini"; }

// ---------------------------------------------------------------------------------------------------------
// Reading

namespace {

// Thrown only by Reader's strict getters and caught only in OpenConfigFromIni, where its message
// becomes the load error.
struct ConversionError {
    QString message;
};

// Decimal with an optional sign, or hexadecimal after "$" or "0x"; 32-bit signed.
std::optional<int> ParseInt32(const QString& raw) {
    // Worked examples: "-$1F" strips the sign, takes base 16 and yields -31; "0x" alone is empty
    // after the prefix and fails; "--5" fails the digit scan because a second sign is not a digit.
    QString t = raw.trimmed();
    if (t.isEmpty()) return std::nullopt;
    bool negative = false;
    if (t[0] == '-' || t[0] == '+') {
        negative = t[0] == '-';
        t = t.mid(1);
    }
    int base = 10;
    if (t.startsWith('$')) {
        base = 16;
        t = t.mid(1);
    } else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        t = t.mid(2);
    }
    if (t.isEmpty()) return std::nullopt;
    for (QChar c : t) {
        // QChar::isDigit also accepts non-ASCII digits, which toLongLong would not read the same
        // way, so only codes below 128 pass.
        const bool digit = c.isDigit() && c.unicode() < 128;
        const bool hex = base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
        if (!digit && !hex) return std::nullopt;
    }
    bool ok = false;
    // Too many digits for 64 bits make ok false, so the parse fails instead of wrapping.
    const qlonglong v = t.toLongLong(&ok, base);
    if (!ok) return std::nullopt;
    // The sign is applied after parsing the magnitude, so "-2147483648" is accepted while
    // "2147483648" falls outside int and fails.
    const qlonglong s = negative ? -v : v;
    if (s < std::numeric_limits<int>::min() || s > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(s);
}

class Reader {
public:
    // Only a reference to the IniFile is kept, so the store must outlive the Reader; the file name
    // is used only in error messages.
    Reader(const IniFile& ini, const QString& file) : ini_(ini), file_(file) {}

    // A key read as text and converted: a value that is no integer stops the load.
    int TextInt(const char* section, const QString& key, int def) const {
        // A missing key gives def, but a key present with an empty value fails ParseInt32 and
        // stops the load.
        const auto v = ini_.value(section, key);
        if (!v) return def;
        if (auto n = ParseInt32(*v)) return *n;
        throw ConversionError{QString("%1: [%2] %3: '%4' is not a valid integer value")
                                  .arg(file_, QString::fromLatin1(section), key, *v)};
    }
    int Int(const char* section, const QString& key, int def) const {
        // The lenient form: empty text, words or out-of-range numbers all silently become def.
        const auto v = ini_.value(section, key);
        if (!v) return def;
        return ParseInt32(*v).value_or(def);
    }
    // Built on Int, so "1", "-1" or "$10" read as true and "0" as false, while text such as "true"
    // is no integer and gives def.
    bool Bool(const char* section, const QString& key, bool def) const { return Int(section, key, def ? 1 : 0) != 0; }
    // A decimal with a dot, whatever the locale; anything else stops the load.
    double Real(const char* section, const QString& key, double def) const {
        // A blank value counts as missing. Under the C locale "3,5" is not a number, and "inf" or
        // "nan" parse but are not finite, so all three stop the load.
        const auto v = ini_.value(section, key);
        if (!v || v->trimmed().isEmpty()) return def;
        bool ok = false;
        const double d = QLocale::c().toDouble(v->trimmed(), &ok);
        if (ok && std::isfinite(d)) return d;
        throw ConversionError{QString("%1: [%2] %3: '%4' is not a number")
                                  .arg(file_, QString::fromLatin1(section), key, *v)};
    }
    QString Str(const char* section, const QString& key, const QString& def) const {
        // Only a missing key gives def; a key present with an empty value returns the empty
        // string.
        return ini_.value(section, key).value_or(def);
    }

private:
    const IniFile& ini_;
    QString file_;
};

// The fixed values of the eight settings governed by a "Use Default ... Timeouts" flag.
struct TimeoutDefaults {
    // Aggregate initialisation is positional: retries, timeout, the three star flags, latency,
    // inter-character delay, block size, in that order.
    int retries, timeOut;
    bool star, starClock, trailing;
    int latency, interChar, block;
};

void ReadTimeouts(const Reader& r, const char* section, TCommunicationSettings& s, const TimeoutDefaults& d,
                  bool useDefaults) {
    // With the flag set the file's keys are not read at all, so even unparseable timeout text in
    // the file cannot stop the load.
    if (useDefaults) {
        s.RetriesOnErrors = d.retries;
        s.TimeOut = d.timeOut;
        s.WaitForStarToSend = d.star;
        s.WaitForStarToSendSetClock = d.starClock;
        s.WaitForStartAtEnd = d.trailing;
        s.MaximumLatency = d.latency;
        s.InterCharacterDelay = d.interChar;
        s.DownloadBlockSize = d.block;
        return;
    }
    // Each missing key falls back to the same fixed default. Of the eight keys the five integers
    // are strict and throw on bad text; the three flags are lenient.
    s.RetriesOnErrors = r.TextInt(section, "Max XOR Retries", d.retries);
    s.TimeOut = r.TextInt(section, "Global COM TimeOut", d.timeOut);
    s.WaitForStarToSend = r.Bool(section, "Wait For Star To Send", d.star);
    s.WaitForStarToSendSetClock = r.Bool(section, "Wait For Star To Send Set Clock", d.starClock);
    s.WaitForStartAtEnd = r.Bool(section, "Wait For Trailing Star", d.trailing);
    s.MaximumLatency = r.TextInt(section, "Maximum Latency", d.latency);
    s.InterCharacterDelay = r.TextInt(section, "Intercharacter Delay", d.interChar);
    s.DownloadBlockSize = r.TextInt(section, "Download Block Size", d.block);
}

void ReadDirect(const Reader& r, const char* section, TDirectCommunicationSettings& s, bool gen2) {
    // COM port and baud rate are read leniently, defaulting to port 1 and 115200 (Gen 2) or 4800;
    // the Set Clock star wait defaults on only for the first generation, and the block size is 512
    // or 64.
    s.DefaultComPort = r.Int(section, "COM Port", 1);
    s.BaudRate = r.Int(section, "Baud Rate", gen2 ? 115200 : 4800);
    s.UseDefaultTimeOuts = r.Bool(section, "Use Default Timeouts", true);
    // The flag is only remembered here; the options dialog applies the defaults.
    ReadTimeouts(r, section, s, {2, 2, false, !gen2, false, 0, 0, gen2 ? 512 : 64}, false);
}

void ReadModem(const Reader& r, const char* section, TModemCommunicationSettings& s, bool gen2) {
    // The two generations use different key names for the baud rate. The dialing retries and their
    // delay are read strictly whatever the timeout flag says.
    s.BaudRate = r.TextInt(section, gen2 ? "Gen 2 Modem Baud Rate" : "Modem Baud Rate", 2400);
    s.SelectedModem = r.Str(section, "TAPI Device", {});
    s.UseDefaultTimeOuts = r.Bool(section, "Use Default Modem Timeouts", true);
    ReadTimeouts(r, section, s,
                 gen2 ? TimeoutDefaults{4, 4, false, false, false, 0, 0, 512}
                      : TimeoutDefaults{4, 4, true, true, true, 675, 10, 64},
                 s.UseDefaultTimeOuts);
    s.DialingRetries = r.TextInt(section, "Dialing Retries", 3);
    s.TimeBetweenDialingRetries = r.TextInt(section, "Dialing Retries Delay", 60);
}

void ReadSocket(const Reader& r, const char* section, TSocketCommunicationSettings& s, bool gen2) {
    s.DefaultPort = r.TextInt(section, gen2 ? "Gen 2 Socket Default Port" : "Socket Default Port", 2300);
    // Each delay follows its Use Default flag, which is read first: when set, the fixed value is
    // used and the stored key is ignored; otherwise the key is read with that same value as
    // fallback. The same holds for the keep-alive period.
    s.UseDefaultOpenConnectionDelay = r.Bool(section, "Use Default Open Connection Delay", true);
    s.OpenConnectionDelay = s.UseDefaultOpenConnectionDelay ? 0 : r.TextInt(section, "Open Connection Delay", 0);
    s.UseDefaultCloseConnectionDelay = r.Bool(section, "Use Default Close Connection Delay", true);
    s.CloseConnectionDelay =
        s.UseDefaultCloseConnectionDelay ? 33 : r.TextInt(section, "Close Connection Delay", 33);
    s.BaudRate = r.TextInt(section, gen2 ? "Gen 2 Socket Baud Rate" : "Socket Baud Rate", 4800);
    s.KeepConnectionActive = r.Bool(section, "Keep Connection Active", false);
    s.UseDefaultKeepConnectionActivePeriod = r.Bool(section, "Use Default Keep Connection Active Period", true);
    s.KeepConnectionActivePeriod =
        s.UseDefaultKeepConnectionActivePeriod ? 28 : r.TextInt(section, "Keep Connection Active Period", 28);
    s.UseDefaultTimeOuts = r.Bool(section, "Use Default Socket Timeouts", true);
    ReadTimeouts(r, section, s,
                 gen2 ? TimeoutDefaults{4, 4, false, false, false, 0, 0, 512}
                      : TimeoutDefaults{4, 4, false, false, false, 900, 0, 64},
                 s.UseDefaultTimeOuts);
}

void ReadPacket(const Reader& r, const char* section, TPacketCommunicationSettings& s, bool gen2) {
    // These key strings, including the ones without a space after "Packet", must stay identical to
    // those in WritePacket or saved values will not be found again.
    s.DefaultPort = r.TextInt(section, gen2 ? "Gen 2 PacketDefault Port" : "Packet Default Port", 2300);
    s.UseDefaultOpenConnectionDelay = r.Bool(section, "Use Default Open Connection Delay", true);
    s.OpenConnectionDelay = s.UseDefaultOpenConnectionDelay ? 5 : r.TextInt(section, "Open Connection Delay", 5);
    s.UseDefaultCloseConnectionDelay = r.Bool(section, "Use Default Close Connection Delay", true);
    s.CloseConnectionDelay =
        s.UseDefaultCloseConnectionDelay ? 0 : r.TextInt(section, "Close Connection Delay", 0);
    s.BaudRate = r.TextInt(section, gen2 ? "Gen 2 PacketBaud Rate" : "Packet Baud Rate", gen2 ? 115000 : 4800);
    s.UseDefaultTimeOuts = r.Bool(section, "Use Default Packet Timeouts", true);
    ReadTimeouts(r, section, s,
                 gen2 ? TimeoutDefaults{4, 1, false, false, false, 0, 0, 512}
                      : TimeoutDefaults{4, 1, false, false, false, 125, 0, 64},
                 s.UseDefaultTimeOuts);
}

// Shared by the reader and the writer; the spelling, such as the missing space in the Gen 2 packet
// section, must match existing files.
constexpr const char* kGenSection = "Default Logger Generation";
constexpr const char* kDirect = "Direct Communications";
constexpr const char* kGen2Direct = "Gen 2 Direct Communications";
constexpr const char* kSocket = "Socket Communications";
constexpr const char* kGen2Socket = "Gen 2 Socket Communications";
constexpr const char* kPacket = "Packet Communications";
constexpr const char* kGen2Packet = "Gen 2 PacketCommunications";
constexpr const char* kData = "Data Processing";
constexpr const char* kAudio = "Audio";

}  // namespace

bool THollindeProject::OpenConfigFromIni(const QString& FileName, QString* error) {
    IniFile ini;
    // A missing file leaves the store empty, so every setting takes its default and the load
    // succeeds; an existing file that fails to load returns false with the loader's message.
    if (QFileInfo::exists(FileName) && !ini.load(FileName, error, "a project settings file")) return false;
    // Text without a single section is something else (a mistaken pick); reading it would give every
    // default and look like success.
    if (ini.sections().isEmpty() && !ini.toText().trimmed().isEmpty()) {
        if (error)
            *error = FileName + ": not a project settings file (it has no [section] line)";
        return false;
    }
    return OpenConfigFromIni(ini, FileName, error);
}

bool THollindeProject::OpenConfigFromIni(const IniFile& ini, const QString& FileName, QString* error) {
    // Fields are assigned in order, so a ConversionError partway leaves the settings before the
    // bad key updated and those after it unchanged.
    const Reader r(ini, FileName);
    const QString base = BaseFolder;
    try {
        auto& g = ComSettings.DefaultLoggerGeneration;
        // The four default generations are read leniently; any non-integer becomes 1.
        g.Direct = r.Int(kGenSection, "Direct", 1);
        g.Modem = r.Int(kGenSection, "Modem", 1);
        g.Packet = r.Int(kGenSection, "Packet", 1);
        g.Socket = r.Int(kGenSection, "Socket", 1);

        ReadDirect(r, kDirect, ComSettings.Direct, false);
        ReadDirect(r, kGen2Direct, ComSettings.Gen2Direct, true);
        ReadModem(r, kModemSection, ComSettings.Modem, false);
        // The phone book is read only from the first-generation modem section, although WriteModem
        // writes it into both.
        Options.DefaultPhoneBook = r.Str(kModemSection, "Default Phone Book", base + "/Phonebook.ini");
        ReadModem(r, kGen2ModemSection, ComSettings.Gen2Modem, true);
        ReadSocket(r, kSocket, ComSettings.Socket, false);
        ReadSocket(r, kGen2Socket, ComSettings.Gen2Socket, true);
        ReadPacket(r, kPacket, ComSettings.Packet, false);
        ReadPacket(r, kGen2Packet, ComSettings.Gen2Packet, true);

        auto& o = Options;
        o.DefaultFormatFile = r.Str(kData, "Default Format File", base + "/FMT/default8Ch.sff");
        o.DefaultMultiplexedFormatFile =
            r.Str(kData, "Default 16 Channel Format File", base + "/FMT/default16Ch.sff");
        o.DefaultVDFormatFile = r.Str(kData, "Default VD Format File", base + "/FMT/defaultVD.sff");
        o.DefaultRBFormatFile = r.Str(kData, "Default RB Format File", base + "/FMT/defaultRB.sff");
        o.SkipFirstLineIfMultiplexed = r.Bool(kData, "Do Not Process First Reading If Mux", true);
        o.CreateCSVFileForExcel = r.Bool(kData, "Duplicate CSV", true);
        o.EnableLogginng = r.Bool(kData, "Enable Logging", false);
        o.TotalStrobeDaily = r.Bool(kData, "Total Strobe Daily", false);
        o.UsePacketsOverTCPIP = r.Bool(kData, "Use Packets Over TCP/IP", true);
        o.SuppressAllMessages = r.Bool(kData, "Suppress All Messages", false);
        o.PromptForLastYear = r.Bool(kData, "Prompt For End Year", false);
        o.StartReadingsAtTimeZero = r.Bool(kData, "Start Readings at Time Zero", false);
        o.DownloadNotepadWithSiteFile = r.Bool(kData, "Download Notepad With Site File", true);
        o.BackLoadDataLogger = r.Bool(kData, "Backload Datalogger", false);
        o.UseDefaultNotForGraphingValue = r.Bool(kData, "Default Not For Graphing Value", true);
        o.PromptForPrnFileNameWhenProcessing = r.Bool(kData, "Prompt For PRN File Name", true);
        o.WarnAboutPrnFileNameConflicts = r.Bool(kData, "Warn about PRN File Name Conflict", true);
        o.WarnAboutNotGraphedSensor = r.Bool(kData, "Give NotGraphed Sensor Warning", true);
        o.RemoveBadMUXBanks = r.Bool(kData, "Remove Bad Multiplexor Bank Readings", true);
        o.WarnAboutRemovingBadMUXBanks = r.Bool(kData, "Warn About Removing Bad Multiplexor Bank Readings", true);
        // With the default flag set the value is always "NFG", even when the file holds another
        // one.
        o.NotForGraphingValue =
            o.UseDefaultNotForGraphingValue ? QString("NFG") : r.Str(kData, "Not For Graphing Value", "NFG");
        o.EstimateSpringThaw = r.Bool(kData, "Estimate Thaw", false);
        o.DaysOfDataForSpringThaw = r.Int(kData, "Days of Thaw Data", 3);
        o.DaysOfSpringThawExtrapolated = r.Int(kData, "Days of Thaw Data Extrapolation", 6);
        o.CustomUnitsFile = r.Str(kData, "Custom Unit Library", base + "/Units.xml");
        // Jobs lives in its own "Automation" section and is clamped: 0 or negatives become 1, and
        // anything above kMaxCommandFileJobs becomes that maximum.
        o.CommandFileJobs = std::clamp(r.Int("Automation", "Jobs", 1), 1, kMaxCommandFileJobs);
        o.UseDefaultLineWidth = r.Bool(kData, "Use Default Chart Line Width", true);
        // Line width and PDF size follow the same pattern as the socket delays: the fixed value
        // when the default flag is set, otherwise the stored key.
        o.LineWidth = o.UseDefaultLineWidth ? 2 : r.Int(kData, "Chart Line Width", 2);
        o.SavePDFFile = r.Bool(kData, "Save PDF File", true);
        o.UseDefaultPDFSize = r.Bool(kData, "Use Default PDF File Size", true);
        o.PDFFileWidth = o.UseDefaultPDFSize ? 1024 : r.Int(kData, "PDF File Width", 1024);
        o.PDFFileHeight = o.UseDefaultPDFSize ? 768 : r.Int(kData, "PDF File Height", 768);
        o.UseDefaultAxesSettings = r.Bool(kData, "Use Default Axes Settings", true);
        // The default flag forces multiple axes on; only when it is off can a stored "0" turn them
        // off. Splitting on backwards time works the same way.
        o.UseMultipleVerticalAxes = o.UseDefaultAxesSettings || r.Bool(kData, "Use Multiple Vertical Axes", true);
        o.UseDefaultSplitGraphOnBackwardsTime = r.Bool(kData, "Use Default Split Graph On Backwards Time", true);
        o.SplitGraphOnBackwardsTime =
            o.UseDefaultSplitGraphOnBackwardsTime || r.Bool(kData, "Split Graph On Backwards Time", true);
        o.UseDefaultCSVDateStamp = r.Bool(kData, "Use Default CSV Date Stamp", true);
        // The CSV date and time fields are read whatever UseDefaultCSVDateStamp says; the flag
        // only travels with them.
        o.CSVDateStampInOneColumn = r.Bool(kData, "CSV Date Stamp in one Column", true);
        o.CSVTimeStampHasUTCOffset = r.Bool(kData, "CSV Time Stamp Has UTC Offset", true);
        o.CSVDateSeparator = r.Str(kData, "CSV Date Separator", "-");
        o.CSVDateFormat = r.Str(kData, "CSV Date Format", "yyyy-mm-dd");
        o.CSVTimeSeparator = r.Str(kData, "CSV Time Separator", ":");
        o.CSVTimeFormat = r.Str(kData, "CSV Time Format", "hh:mm:ss");

        auto& a = Audio;
        a.Enabled = r.Bool(kAudio, "Audio Feedback", true);
        a.MonitorPulseWavFile = r.Str(kAudio, "Monitor Pulse Sound File", TAudioOptions::DefaultMonitorPulseWavFile());
        a.DownloadSucessFullWavFile = r.Str(kAudio, "Download Sound File", TAudioOptions::DefaultDownloadWavFile());
        a.CommunicationsErrorWaveFile = r.Str(kAudio, "Com Error Sound File", TAudioOptions::DefaultComErrorWavFile());
        a.RawProcessingCompleteWavFile =
            r.Str(kAudio, "RAW Processed Sound File", TAudioOptions::DefaultRawProcessedWavFile());
        // A substring test, so a path such as "D:/x/Click.wav" also counts as standard; the result
        // is only the fallback for a missing "Use Default Sounds" key.
        const bool standardNames = a.MonitorPulseWavFile.contains("Click.wav") &&
                                   a.DownloadSucessFullWavFile.contains("Boing.wav") &&
                                   a.CommunicationsErrorWaveFile.contains("Laser.wav") &&
                                   a.RawProcessingCompleteWavFile.contains("Boing.wav");
        a.UseDefaultSounds = r.Bool(kAudio, "Use Default Sounds", standardNames);
        // With the flag set, all four paths are replaced by the program's own files, whatever the
        // file held.
        if (a.UseDefaultSounds) {
            a.MonitorPulseWavFile = TAudioOptions::DefaultMonitorPulseWavFile();
            a.DownloadSucessFullWavFile = TAudioOptions::DefaultDownloadWavFile();
            a.CommunicationsErrorWaveFile = TAudioOptions::DefaultComErrorWavFile();
            a.RawProcessingCompleteWavFile = TAudioOptions::DefaultRawProcessedWavFile();
        }
        // Runs after the flag handling, so a stored path to a file that no longer exists falls
        // back to the default.
        a.ReplaceMissingByDefaults();

        // A threshold that is not a number would silently mute an alert: it stops the load instead.
        auto& al = Alerts;
        // Resetting first keeps values from an earlier load out, and makes each key's fallback the
        // struct's own default.
        al = TAlertOptions{};
        al.Mail = r.Bool("Alerts", "Mail", al.Mail);
        al.Recipient = r.Str("Alerts", "Recipient", {}).trimmed();
        al.MainBatteryVolts = r.Real("Alerts", "Main Battery Volts", al.MainBatteryVolts);
        al.BatteryFallFactor = r.Real("Alerts", "Battery Fall Factor", al.BatteryFallFactor);
        al.BatteryFallVolts = r.Real("Alerts", "Battery Fall Volts", al.BatteryFallVolts);
        al.ClockSeconds = r.TextInt("Alerts", "Clock Seconds", al.ClockSeconds);
        // A stored 0 or negative count becomes 1.
        al.MissedScans = std::max(1, r.TextInt("Alerts", "Missed Scans", al.MissedScans));
    } catch (const ConversionError& e) {
        if (error) *error = e.message;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Writing

// Writes through to the store and remembers the first value it refused, so that nothing is dropped
// without a message.
class StoringIni {
public:
    // Only writeString checks its result; integer and bool writes pass straight through and never
    // record a refusal.
    explicit StoringIni(IniFile& ini) : ini_(ini) {}
    void writeString(const char* section, const QString& key, const QString& value) {
        // Once a refusal is recorded, later ones are ignored, so the message always names the
        // first value that failed.
        if (ini_.writeString(QString::fromLatin1(section), key, value) || !refused.isEmpty())
            return;
        // The message blames the value when it holds a CR or LF and otherwise blames the key name.
        const bool lineBreak = value.contains('\n') || value.contains('\r');
        refused = QString("[%1] %2: %3")
                      .arg(QString::fromLatin1(section), key,
                           lineBreak ? QString("the value holds a line break and cannot be stored")
                                     : QString("the name cannot be stored as a key"));
    }
    void writeInteger(const char* section, const QString& key, qint64 value) {
        ini_.writeInteger(QString::fromLatin1(section), key, value);
    }
    void writeBool(const char* section, const QString& key, bool value) {
        ini_.writeBool(QString::fromLatin1(section), key, value);
    }
    bool has(const char* section, const QString& key) const {
        // Lets the writer see whether a key was already in the store, for example one loaded from
        // an existing file.
        return ini_.value(QString::fromLatin1(section), key).has_value();
    }
    // Empty while every string has been stored.
    QString refused;

private:
    IniFile& ini_;
};

namespace {

void WriteTimeouts(StoringIni& ini, const char* section, const TCommunicationSettings& s) {
    // Written even when the connection's Use Default flag is set; reading then ignores these keys.
    ini.writeInteger(section, "Max XOR Retries", s.RetriesOnErrors);
    ini.writeInteger(section, "Global COM TimeOut", s.TimeOut);
    ini.writeBool(section, "Wait For Star To Send", s.WaitForStarToSend);
    ini.writeBool(section, "Wait For Star To Send Set Clock", s.WaitForStarToSendSetClock);
    ini.writeBool(section, "Wait For Trailing Star", s.WaitForStartAtEnd);
    ini.writeInteger(section, "Maximum Latency", s.MaximumLatency);
    ini.writeInteger(section, "Intercharacter Delay", s.InterCharacterDelay);
    ini.writeInteger(section, "Download Block Size", s.DownloadBlockSize);
}

void WriteDirect(StoringIni& ini, const char* section, const TDirectCommunicationSettings& s) {
    // Integers and flags here cannot be refused, so direct settings never produce a refusal.
    ini.writeInteger(section, "COM Port", s.DefaultComPort);
    ini.writeInteger(section, "Baud Rate", s.BaudRate);
    ini.writeBool(section, "Use Default Timeouts", s.UseDefaultTimeOuts);
    WriteTimeouts(ini, section, s);
}

void WriteModem(StoringIni& ini, const char* section, const TModemCommunicationSettings& s, bool gen2,
                const QString& phoneBook) {
    // The phone book is written into both modem sections with the same value.
    ini.writeInteger(section, gen2 ? "Gen 2 Modem Baud Rate" : "Modem Baud Rate", s.BaudRate);
    ini.writeString(section, "TAPI Device", s.SelectedModem);
    ini.writeBool(section, "Use Default Modem Timeouts", s.UseDefaultTimeOuts);
    WriteTimeouts(ini, section, s);
    ini.writeInteger(section, "Dialing Retries", s.DialingRetries);
    ini.writeInteger(section, "Dialing Retries Delay", s.TimeBetweenDialingRetries);
    ini.writeString(section, "Default Phone Book", phoneBook);
    // The binary configuration is stored as hex under a key built from the modem's name, so a name
    // that cannot serve as a key is refused with the key message. When DataSize is 0 no key is
    // written, and one already in a loaded file stays.
    if (s.TapiConfigRec.DataSize > 0)
        ini.writeString(section, s.SelectedModem + kBinaryConfigSuffix, platform::HexPlain(s.TapiConfigRec.Bytes()));
}

void WriteSocket(StoringIni& ini, const char* section, const TSocketCommunicationSettings& s, bool gen2) {
    // The delay and period values are written even while their Use Default flags are set.
    ini.writeInteger(section, gen2 ? "Gen 2 Socket Default Port" : "Socket Default Port", s.DefaultPort);
    ini.writeBool(section, "Use Default Open Connection Delay", s.UseDefaultOpenConnectionDelay);
    ini.writeInteger(section, "Open Connection Delay", s.OpenConnectionDelay);
    ini.writeBool(section, "Use Default Close Connection Delay", s.UseDefaultCloseConnectionDelay);
    ini.writeInteger(section, "Close Connection Delay", s.CloseConnectionDelay);
    ini.writeInteger(section, gen2 ? "Gen 2 Socket Baud Rate" : "Socket Baud Rate", s.BaudRate);
    ini.writeBool(section, "Keep Connection Active", s.KeepConnectionActive);
    ini.writeBool(section, "Use Default Keep Connection Active Period", s.UseDefaultKeepConnectionActivePeriod);
    ini.writeInteger(section, "Keep Connection Active Period", s.KeepConnectionActivePeriod);
    ini.writeBool(section, "Use Default Socket Timeouts", s.UseDefaultTimeOuts);
    WriteTimeouts(ini, section, s);
}

void WritePacket(StoringIni& ini, const char* section, const TPacketCommunicationSettings& s, bool gen2) {
    // Key strings here must match ReadPacket exactly.
    ini.writeInteger(section, gen2 ? "Gen 2 PacketDefault Port" : "Packet Default Port", s.DefaultPort);
    ini.writeBool(section, "Use Default Open Connection Delay", s.UseDefaultOpenConnectionDelay);
    ini.writeInteger(section, "Open Connection Delay", s.OpenConnectionDelay);
    ini.writeBool(section, "Use Default Close Connection Delay", s.UseDefaultCloseConnectionDelay);
    ini.writeInteger(section, "Close Connection Delay", s.CloseConnectionDelay);
    ini.writeInteger(section, gen2 ? "Gen 2 PacketBaud Rate" : "Packet Baud Rate", s.BaudRate);
    ini.writeBool(section, "Use Default Packet Timeouts", s.UseDefaultTimeOuts);
    WriteTimeouts(ini, section, s);
}

}  // namespace

bool THollindeProject::CanBeStored(QString* error) const {
    // A scratch store refuses exactly what the file would refuse.
    IniFile scratch;
    QString why;
    // The full writer runs, so the returned error is the same first refusal a real save would
    // report.
    if (SaveConfigToIni(scratch, &why))
        return true;
    if (error)
        *error = why;
    return false;
}

bool THollindeProject::SaveConfigToIni(IniFile& ini, QString* error) const {
    // WriteAll does not stop at a refusal, so the store holds every other value even when false is
    // returned.
    StoringIni store(ini);
    WriteAll(store);
    if (store.refused.isEmpty())
        return true;
    if (error)
        *error = store.refused;
    return false;
}

void THollindeProject::WriteAll(StoringIni& ini) const {
    // No Alerts keys are written here; when saving over an existing file they keep whatever the
    // file held.
    const auto& g = ComSettings.DefaultLoggerGeneration;
    ini.writeInteger(kGenSection, "Direct", g.Direct);
    ini.writeInteger(kGenSection, "Modem", g.Modem);
    ini.writeInteger(kGenSection, "Packet", g.Packet);
    ini.writeInteger(kGenSection, "Socket", g.Socket);
    WriteDirect(ini, kDirect, ComSettings.Direct);
    WriteDirect(ini, kGen2Direct, ComSettings.Gen2Direct);
    WriteModem(ini, kModemSection, ComSettings.Modem, false, Options.DefaultPhoneBook);
    WriteModem(ini, kGen2ModemSection, ComSettings.Gen2Modem, true, Options.DefaultPhoneBook);
    WriteSocket(ini, kSocket, ComSettings.Socket, false);
    WriteSocket(ini, kGen2Socket, ComSettings.Gen2Socket, true);
    WritePacket(ini, kPacket, ComSettings.Packet, false);
    WritePacket(ini, kGen2Packet, ComSettings.Gen2Packet, true);

    const auto& o = Options;
    ini.writeString(kData, "Default Format File", o.DefaultFormatFile);
    ini.writeString(kData, "Default 16 Channel Format File", o.DefaultMultiplexedFormatFile);
    ini.writeString(kData, "Default VD Format File", o.DefaultVDFormatFile);
    ini.writeString(kData, "Default RB Format File", o.DefaultRBFormatFile);
    ini.writeBool(kData, "Do Not Process First Reading If MUX", o.SkipFirstLineIfMultiplexed);
    ini.writeBool(kData, "Duplicate CSV", o.CreateCSVFileForExcel);
    ini.writeBool(kData, "Enable Logging", o.EnableLogginng);
    ini.writeBool(kData, "Total Strobe Daily", o.TotalStrobeDaily);
    ini.writeBool(kData, "Use Packets Over TCP/IP", o.UsePacketsOverTCPIP);
    ini.writeBool(kData, "Suppress All Messages", o.SuppressAllMessages);
    // Older programs never see a section they did not write unless someone asked for more than one job.
    if (o.CommandFileJobs != 1 || ini.has("Automation", "Jobs"))
        ini.writeInteger("Automation", "Jobs", o.CommandFileJobs);
    ini.writeBool(kData, "Prompt For End Year", o.PromptForLastYear);
    ini.writeBool(kData, "Start Readings at Time Zero", o.StartReadingsAtTimeZero);
    ini.writeBool(kData, "Download Notepad With Site File", o.DownloadNotepadWithSiteFile);
    ini.writeBool(kData, "Backload Datalogger", o.BackLoadDataLogger);
    ini.writeBool(kData, "Default Not For Graphing Value", o.UseDefaultNotForGraphingValue);
    ini.writeBool(kData, "Prompt For PRN File Name", o.PromptForPrnFileNameWhenProcessing);
    ini.writeBool(kData, "Warn about PRN File Name Conflict", o.WarnAboutPrnFileNameConflicts);
    ini.writeBool(kData, "Give NotGraphed Sensor Warning", o.WarnAboutNotGraphedSensor);
    ini.writeBool(kData, "Remove Bad Multiplexor Bank Readings", o.RemoveBadMUXBanks);
    ini.writeBool(kData, "Warn About Removing Bad Multiplexor Bank Readings", o.WarnAboutRemovingBadMUXBanks);
    ini.writeString(kData, "Not For Graphing Value", o.NotForGraphingValue);
    ini.writeBool(kData, "Estimate Thaw", o.EstimateSpringThaw);
    ini.writeInteger(kData, "Days of Thaw Data", o.DaysOfDataForSpringThaw);
    ini.writeInteger(kData, "Days of Thaw Data Extrapolation", o.DaysOfSpringThawExtrapolated);
    ini.writeString(kData, "Custom Unit Library", o.CustomUnitsFile);
    ini.writeBool(kData, "Use Default Chart Line Width", o.UseDefaultLineWidth);
    ini.writeInteger(kData, "Chart Line Width", o.LineWidth);
    ini.writeBool(kData, "Save PDF File", o.SavePDFFile);
    ini.writeBool(kData, "Use Default PDF File Size", o.UseDefaultPDFSize);
    ini.writeInteger(kData, "PDF File Width", o.PDFFileWidth);
    ini.writeInteger(kData, "PDF File Height", o.PDFFileHeight);
    ini.writeBool(kData, "Use Default Axes Settings", o.UseDefaultAxesSettings);
    ini.writeBool(kData, "Use Multiple Vertical Axes", o.UseMultipleVerticalAxes);
    ini.writeBool(kData, "Use Default Split Graph On Backwards Time", o.UseDefaultSplitGraphOnBackwardsTime);
    ini.writeBool(kData, "Split Graph On Backwards Time", o.SplitGraphOnBackwardsTime);
    ini.writeBool(kData, "Use Default CSV Date Stamp", o.UseDefaultCSVDateStamp);
    ini.writeBool(kData, "CSV Date Stamp in one Column", o.CSVDateStampInOneColumn);
    ini.writeBool(kData, "CSV Time Stamp Has UTC Offset", o.CSVTimeStampHasUTCOffset);
    ini.writeString(kData, "CSV Date Separator", o.CSVDateSeparator);
    ini.writeString(kData, "CSV Date Format", o.CSVDateFormat);
    ini.writeString(kData, "CSV Time Separator", o.CSVTimeSeparator);
    ini.writeString(kData, "CSV Time Format", o.CSVTimeFormat);

    const auto& a = Audio;
    // "Use Default Sounds" is written last in its section, after the four paths it would override
    // on the next load.
    ini.writeBool(kAudio, "Audio Feedback", a.Enabled);
    ini.writeString(kAudio, "Monitor Pulse Sound File", a.MonitorPulseWavFile);
    ini.writeString(kAudio, "Download Sound File", a.DownloadSucessFullWavFile);
    ini.writeString(kAudio, "Com Error Sound File", a.CommunicationsErrorWaveFile);
    ini.writeString(kAudio, "RAW Processed Sound File", a.RawProcessingCompleteWavFile);
    ini.writeBool(kAudio, "Use Default Sounds", a.UseDefaultSounds);
}

bool THollindeProject::SaveConfigAsIni(const QString& FileName, QString* error) const {
    IniFile ini;
    // An existing file that cannot be read is not overwritten: its other content would be lost.
    if (QFileInfo::exists(FileName) && !ini.load(FileName, error)) return false;
    QString why;
    // A refusal stops the save before anything reaches the disk, so the file keeps its earlier
    // content.
    if (!SaveConfigToIni(ini, &why)) {
        if (error)
            *error = FileName + ": " + why + "; nothing was saved";
        return false;
    }
    // Only now is the file written; a save failure returns the store's own error.
    return ini.save(FileName, error);
}

}  // namespace tarvik::project
