/*
 * Loads and saves one site download as INI text through IniFile, with every stored byte block kept
 * as one line of upper-case hexadecimal. The Slot tables pair section names with pointers to
 * members of TSiteDownloadFiles, so LoadFile and SaveFile treat every data file in one loop.
 * LoadFile checks that the file looks like a site file and has a version it reads, fills a copy of
 * the object, and assigns it only when every read succeeded. SaveFile starts from the file's
 * current contents, so sections it does not write survive. The DOS date helpers convert the raw
 * file's age, and the hex helpers encode bytes.
 */
#include "data/SiteDownload.h"

#include <algorithm>

#include "data/ProcessRaw.h"
#include "platform/Ini.h"

#include <QFileInfo>

#include <cstring>

namespace tarvik::data {

using platform::IniFile;

namespace {

const QString kSite = QStringLiteral("Site File");
const QString kState = QStringLiteral("Program State");
const QString kLogger = QStringLiteral("Logger");
const QString kRaw = QStringLiteral("RAW File");
const QString kCell = QStringLiteral("Cell Modem");

// Pairs a section name with a pointer-to-member that picks one TSiteDownloadFile out of
// TSiteDownloadFiles, so `Files.*(s.file)` reaches it generically.
struct Slot {
    const char* section;
    TSiteDownloadFile TSiteDownloadFiles::*file;
};

// Slots written always, then those written only when they hold data.
const Slot kAlways[] = {{"FMT File", &TSiteDownloadFiles::Fmt}, {"DAT File", &TSiteDownloadFiles::Dat},
                        {"SEN File", &TSiteDownloadFiles::Sen}, {"Notepad File", &TSiteDownloadFiles::Pad},
                        {"RAW File", &TSiteDownloadFiles::Raw}, {"PRN File", &TSiteDownloadFiles::Prn}};
// SaveFile writes these only when their Data is non-empty and otherwise erases the whole section.
const Slot kWhenNotEmpty[] = {{"MIN File", &TSiteDownloadFiles::Min},
                              {"MAX File", &TSiteDownloadFiles::Max},
                              {"AVG File", &TSiteDownloadFiles::Avg},
                              {"TBZ File", &TSiteDownloadFiles::Tbz},
                              {"MON File", &TSiteDownloadFiles::Mon}};
// LoadFile reads every slot in this list, which covers all thirteen files. It includes CSV File
// and Chart File 2, which neither save table holds, so SaveFile leaves those sections of an
// existing file as they were.
const Slot kRead[] = {{"FMT File", &TSiteDownloadFiles::Fmt},     {"DAT File", &TSiteDownloadFiles::Dat},
                      {"PRN File", &TSiteDownloadFiles::Prn},     {"MIN File", &TSiteDownloadFiles::Min},
                      {"MAX File", &TSiteDownloadFiles::Max},     {"AVG File", &TSiteDownloadFiles::Avg},
                      {"CSV File", &TSiteDownloadFiles::Csv},     {"Chart File 2", &TSiteDownloadFiles::Dcf},
                      {"TBZ File", &TSiteDownloadFiles::Tbz},     {"MON File", &TSiteDownloadFiles::Mon},
                      {"Notepad File", &TSiteDownloadFiles::Pad}, {"SEN File", &TSiteDownloadFiles::Sen},
                      {"RAW File", &TSiteDownloadFiles::Raw}};

// A missing key is not an error: it yields empty `out` and true. `out` is cleared first, so a
// failed or absent read never leaves earlier bytes behind. The message names file, section and
// key.
bool ReadBytes(const IniFile& ini, const QString& section, const QString& key, QByteArray& out,
               const QString& file, QString* error) {
    out.clear();
    const std::optional<QByteArray> v = ini.valueLatin1(section, key);
    if (!v)
        return true;
    const QByteArrayView t = QByteArrayView(*v).trimmed();
    if (DecodeHexStr(t, out))
        return true;
    if (error)
        *error = QStringLiteral("%1: [%2] %3 does not hold hexadecimal bytes").arg(file, section, key);
    return false;
}

// Zero-fills the array before copying, so short data leaves trailing zeros and long data is cut to
// N. For example, ClockData (N = 10) read from "0102A0FF" becomes 01 02 A0 FF followed by six
// zeros, and a missing key gives all zeros. On failure `out` is not touched.
template <size_t N>
bool ReadFixed(const IniFile& ini, const QString& section, const QString& key, std::array<uint8_t, N>& out,
               const QString& file, QString* error) {
    QByteArray bytes;
    if (!ReadBytes(ini, section, key, bytes, file, error))
        return false;
    out.fill(0);
    std::memcpy(out.data(), bytes.constData(), std::min<size_t>(N, size_t(bytes.size())));
    return true;
}

// Always yields exactly 2·N digits, because the whole array is encoded whatever its contents.
template <size_t N> QString HexOf(const std::array<uint8_t, N>& bytes) {
    return QString::fromLatin1(
        BytesToHex(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(N))));
}

} // namespace

QByteArray BytesToHex(const QByteArray& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    QByteArray out(bytes.size() * 2, Qt::Uninitialized);
    char* o = out.data();
    for (char c : bytes) {
        // The cast to uchar keeps bytes of 0x80 and above from becoming negative indexes into
        // digits. For example, 0xFF gives "FF" and 0x3A gives "3A".
        const auto u = uchar(c);
        *o++ = digits[u >> 4];
        *o++ = digits[u & 15];
    }
    return out;
}

// Packs the DOS layout. The date word holds year−1980 in 7 bits, then the month in 4 bits and the
// day in 5 bits. The time word holds the hour in 5 bits, the minute in 6 bits and seconds/2 in 5
// bits. Years outside 1980..2107 do not fit 7 bits and give 0.
int32_t DateTimeToFileDate(const QDateTime& dt) {
    const QDate d = dt.date();
    const QTime t = dt.time();
    if (!d.isValid() || d.year() < 1980 || d.year() > 2107)
        return 0;
    const uint32_t date = uint32_t((d.year() - 1980) << 9 | d.month() << 5 | d.day());
    // Seconds are halved, so odd seconds are lost. For example, 14:30:45 gives (14<<11)|(30<<5)|22
    // = 0x73D6.
    const uint32_t time = uint32_t(t.hour() << 11 | t.minute() << 5 | t.second() / 2);
    // When year−1980 is 64 or more, bit 31 is set and the int32 result is negative.
    return int32_t(date << 16 | time);
}

// The reverse of DateTimeToFileDate. Stored 0 decodes to month 0, which is invalid, so the 0
// written for out-of-range dates comes back as a null QDateTime. Fields out of range, such as
// minute 60, give null as well.
QDateTime FileDateToDateTime(int32_t fileDate) {
    const auto v = uint32_t(fileDate);
    const uint32_t date = v >> 16, time = v & 0xFFFF;
    const QDate d(int(date >> 9) + 1980, int(date >> 5 & 15), int(date & 31));
    const QTime t(int(time >> 11), int(time >> 5 & 63), int(time & 31) * 2);
    if (!d.isValid() || !t.isValid())
        return {};
    return QDateTime(d, t);
}

void TSiteDownloadSeriesControls::Clear() {
    for (QStringList* l : {&SensorNames, &ChannelDescriptors, &Dimensions, &Units, &DimensionIndexes,
                           &AssignedUnitIndexes, &BaseUnitIndexes})
        l->clear();
}

void TSiteDownloadCellModem::Clear() {
    SIM.clear();
    TimeFrom.clear();
    WakeTime = 0;
    SleepTime = 0;
    // Clear resets this to 255, while LoadFile uses 127 when the key is absent.
    SleepWakeTimeGUIUTCOffset = 255;
}

TSiteDownloadAxis::TSiteDownloadAxis(const QString& AEngUnit, int AAssignedUnitIndex, int ABaseDimensionIndex)
    : EngUnit(AEngUnit), BaseDimensionIndex(ABaseDimensionIndex), AssignedUnitIndex(AAssignedUnitIndex) {}

QString TSiteDownloadAxis::AxisTitle(const TUnits* AUnits) const {
    if (AUnits && BaseDimensionIndex != kNoIndex && AssignedUnitIndex != kNoIndex) {
        // Unit returns null for indexes outside 0..255, so a bad stored index falls back to
        // EngUnit instead of failing.
        const TUnit* u = AUnits->Unit(BaseDimensionIndex, AssignedUnitIndex);
        if (u && u->IsAssigned)
            return AUnits->Dimension(BaseDimensionIndex).Name + QStringLiteral(" (") + u->Abbreviation +
                   QLatin1Char(')');
    }
    return EngUnit;
}

// Version, Devices and the chart members are left as they are.
void TSiteDownload::Clear() {
    for (TSiteDownloadFile* f : {&Files.Raw, &Files.Fmt, &Files.Dat, &Files.Prn, &Files.Min, &Files.Max,
                                 &Files.Avg, &Files.Csv, &Files.Dcf, &Files.Sen, &Files.Tbz, &Files.Pad})
        f->Clear();
    Files.RawFileAge = 0;
    Logger.StatusLoggerHeader.fill(0);
    Logger.FirstMonitorHeader.fill(0);
    Logger.SecondMonitorHeader.fill(0);
    Logger.ClockData.fill(0);
    SiteFileName.clear();
    GraphFileType.clear();
    ButtonDown.clear();
}

// The order of steps is: existence, INI parse, site-file section check, version, program state,
// logger headers, raw age, data slots, monitor headers, clock override, cell modem, and finally
// the commit into *this.
bool TSiteDownload::LoadFile(const QString& FileName, QString* error) {
    const QFileInfo info(FileName);
    if (!info.exists()) {
        if (error)
            *error = FileName + QStringLiteral(": the site file does not exist");
        return false;
    }
    IniFile ini;
    if (!ini.load(FileName, error, QStringLiteral("a site download file")))
        return false;
    // A file that holds none of the site file's sections is something else; reading it would give an
    // empty site that looks valid.
    if (!ini.sectionExists(kSite) && !ini.sectionExists(kLogger) && !ini.sectionExists(kRaw) &&
        std::none_of(std::begin(kRead), std::end(kRead),
                     [&](const Slot& s) { return ini.sectionExists(QString::fromLatin1(s.section)); })) {
        if (error)
            *error = FileName +
                     (ini.toText().trimmed().isEmpty()
                          ? QStringLiteral(": the site file is empty")
                          : QStringLiteral(": not a site download file (it has no site file sections)"));
        return false;
    }
    // Everything is read into a copy first, so a bad value leaves this object as it was.
    TSiteDownload next = *this;
    bool versionOk = true;
    // A file with no Version key counts as version 1.
    next.Version = ini.readFloat(kSite, QStringLiteral("Version"), 1, &versionOk);
    // Versions 1 (no key) and 2 are the layouts this reader knows; a later one may mean anything.
    if (!versionOk || !(next.Version >= 1 && next.Version <= 2)) {
        if (error)
            *error = FileName +
                     QStringLiteral(": [Site File] Version \"%1\" is not a site file version this program "
                                    "reads (1 or 2)")
                         .arg(ini.readString(kSite, QStringLiteral("Version")).left(40));
        return false;
    }
    next.ButtonDown = ini.readString(kState, QStringLiteral("Button Down"), QStringLiteral("Data"));
    next.GraphFileType = ini.readString(kState, QStringLiteral("Graph File Type"), QStringLiteral("PRN"));
    // ClockData read here is replaced further down when the Computer section holds TimeOfDownload,
    // so that later read wins.
    if (!ReadFixed(ini, kLogger, QStringLiteral("ClockData"), next.Logger.ClockData, FileName, error) ||
        !ReadFixed(ini, kLogger, QStringLiteral("StatusLoggerHeader"), next.Logger.StatusLoggerHeader,
                   FileName, error))
        return false;
    bool ok = true;
    next.Files.RawFileAge = int32_t(ini.readInteger(kRaw, QStringLiteral("Age"), 0, &ok));
    // Both an absent key and a non-integer value fall back to the file's own modification time, as
    // a DOS stamp.
    if (!ok || !ini.valueExists(kRaw, QStringLiteral("Age")))
        next.Files.RawFileAge = DateTimeToFileDate(info.lastModified());
    // Every file member is rewritten from the INI, so a missing section empties that file in the
    // loaded result instead of keeping the previous download's bytes.
    for (const Slot& s : kRead) {
        TSiteDownloadFile& f = next.Files.*(s.file);
        const QString section = QString::fromLatin1(s.section);
        if (!ReadBytes(ini, section, QStringLiteral("File"), f.Data, FileName, error))
            return false;
        f.Name = ini.readString(section, QStringLiteral("Name"));
    }
    if (!ReadFixed(ini, kLogger, QStringLiteral("FirstMonitorHeader"), next.Logger.FirstMonitorHeader,
                   FileName, error))
        return false;
    // An absent SecondMonitorHeader key keeps the value copied from *this, unlike
    // FirstMonitorHeader, which becomes zeros.
    if (ini.valueExists(kLogger, QStringLiteral("SecondMonitorHeader")) &&
        !ReadFixed(ini, kLogger, QStringLiteral("SecondMonitorHeader"), next.Logger.SecondMonitorHeader,
                   FileName, error))
        return false;
    if (ini.valueExists(QStringLiteral("Computer"), QStringLiteral("TimeOfDownload")) &&
        !ReadFixed(ini, QStringLiteral("Computer"), QStringLiteral("TimeOfDownload"), next.Logger.ClockData,
                   FileName, error))
        return false;
    TSiteDownloadCellModem& cm = next.Devices.CellModem;
    cm.SIM = ini.readString(kCell, QStringLiteral("SIM"));
    cm.TimeFrom = ini.readString(kCell, QStringLiteral("Time From"), QStringLiteral("Cell Modem"));
    cm.WakeTime = ini.readFloat(kCell, QStringLiteral("Wake Time"), 0);
    cm.SleepTime = ini.readFloat(kCell, QStringLiteral("Sleep Time"), 0);
    cm.SleepWakeTimeGUIUTCOffset = int(ini.readInteger(kCell, QStringLiteral("GUI UTC Offset"), 127));
    // The file name is recorded only on success, together with the move that commits every read
    // value at once.
    next.SiteFileName = FileName;
    *this = std::move(next);
    return true;
}

bool TSiteDownload::SaveFile(const QString& FileName, QString* error) const {
    IniFile ini;
    // Loading an existing file first keeps sections and keys this method does not write. A file
    // that fails to parse aborts the save instead of being overwritten.
    if (QFileInfo::exists(FileName) && !ini.load(FileName, error))
        return false;
    // Always stores version 2, whatever Version holds.
    ini.writeFloat(kSite, QStringLiteral("Version"), 2);
    ini.writeString(kState, QStringLiteral("Button Down"), ButtonDown);
    ini.writeString(kState, QStringLiteral("Graph File Type"), GraphFileType);
    ini.writeString(kLogger, QStringLiteral("StatusLoggerHeader"), HexOf(Logger.StatusLoggerHeader));
    ini.writeString(kLogger, QStringLiteral("FirstMonitorHeader"), HexOf(Logger.FirstMonitorHeader));
    ini.writeString(kLogger, QStringLiteral("ClockData"), HexOf(Logger.ClockData));
    // The second header is kept only when decoding the first monitor header reports more than one
    // reading per wakeup.
    if (link::QKDecodeLoggerHeader(Logger.FirstMonitorHeader).ReadingsPerWakeup > 1)
        ini.writeString(kLogger, QStringLiteral("SecondMonitorHeader"), HexOf(Logger.SecondMonitorHeader));
    else
        ini.deleteKey(kLogger,
                      QStringLiteral("SecondMonitorHeader")); // a stale one would describe another logger
    // Collects failed text writes without stopping. The call comes before `&& stored`, so every
    // write still runs after a failure, and a single error is reported at the end.
    bool stored = true;
    auto writeSlot = [&](const Slot& s) {
        const TSiteDownloadFile& f = Files.*(s.file);
        const QString section = QString::fromLatin1(s.section);
        stored = ini.writeString(section, QStringLiteral("Name"), f.Name) && stored;
        stored = ini.writeLatin1(section, QStringLiteral("File"), BytesToHex(f.Data)) && stored;
    };
    for (const Slot& s : kAlways) {
        writeSlot(s);
        // RAW File is in kAlways, so Age is written on every save, into the section just filled.
        if (QLatin1String(s.section) == QLatin1String("RAW File"))
            ini.writeInteger(kRaw, QStringLiteral("Age"), Files.RawFileAge);
    }
    for (const Slot& s : kWhenNotEmpty) {
        if (!(Files.*(s.file)).Data.isEmpty())
            writeSlot(s);
        else
            ini.eraseSection(
                QString::fromLatin1(s.section)); // old data of an earlier download must not come back
    }
    const TSiteDownloadCellModem& cm = Devices.CellModem;
    stored = ini.writeString(kCell, QStringLiteral("SIM"), cm.SIM) && stored;
    stored = ini.writeString(kCell, QStringLiteral("Time From"), cm.TimeFrom) && stored;
    // Numeric writes are not checked, and only text values feed `stored`.
    ini.writeFloat(kCell, QStringLiteral("Wake Time"), cm.WakeTime);
    ini.writeFloat(kCell, QStringLiteral("Sleep Time"), cm.SleepTime);
    ini.writeInteger(kCell, QStringLiteral("GUI UTC Offset"), cm.SleepWakeTimeGUIUTCOffset);
    // `ini` is local, so returning here leaves the file on disk unchanged.
    if (!stored) {
        if (error)
            *error = FileName + QStringLiteral(": a file name or cell-modem text holds a line break");
        return false;
    }
    return ini.save(FileName, error);
}

} // namespace tarvik::data
