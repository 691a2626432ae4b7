/*
 * Loads and saves a sensor format: logger details, sensor group details, numbered channel sensors
 * and one strobe sensor, held either in an INI store or in the older layout of eight
 * comma-separated input lines. LoadFormatFile chooses the reader by looking for a "[Sensor 1]"
 * section and by the file's suffix. Both readers parse everything before assigning, so a failed
 * load leaves the format as it was. LoadSensorFormatFile wraps this for callers: it falls back to
 * a samples directory, copies the sample into the project's format directory and sends failures to
 * a message sink. The free functions read an MZ3 configuration file and check or normalise "MM/YY"
 * dates.
 */
#include "data/SensorFormat.h"

#include "platform/Paths.h"
#include "platform/RealText.h"
#include "platform/TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <cmath>
#include <limits>

namespace tarvik::data {

using platform::IniFile;

namespace {

const QString kLogger = QStringLiteral("Logger");
const QString kGroup = QStringLiteral("Sensor Group Information");

// Save and load both walk this one table, so a row added here is written and read with no other
// change.
struct GroupKey {
    const char* key;
    QString TQKSensorFormat::*field;
};
const GroupKey kGroupKeys[] = {
    {"Sensor Group Name", &TQKSensorFormat::SensorGroupName},
    {"Sensor Group Calibration Date", &TQKSensorFormat::SensorGroupCalibrationDate},
    {"Sensor Group Logger Serial Number", &TQKSensorFormat::SensorGroupLoggerSerialNumber},
    {"Sensor Group Sensor Serial Number", &TQKSensorFormat::SensorGroupSensorSerialNumber},
    {"Sensor Group Calibration By", &TQKSensorFormat::SensorGroupCalibrationBy},
    {"Sensor Group Calibration For", &TQKSensorFormat::SensorGroupCalibrationFor},
    {"Sensor Group Order Number", &TQKSensorFormat::SensorGroupOrderNumber},
    {"Sensor Group Calibration Certificate Number", &TQKSensorFormat::SensorGroupCalibrationCertificateNumber},
    {"Sensor Group Calibration Reference", &TQKSensorFormat::SensorGroupCalibrationReference},
    {"Sensor Group Calibration Point Value", &TQKSensorFormat::SensorGroupCalibrationPointValue},
};

// Each date pairs with the key of its boolean "expires" flag; the two are written and read in
// separate loops.
struct DateKey {
    const char* key;
    QString TQKSensorFormat::*date;
    const char* expiresKey;
    bool TQKSensorFormat::*expires;
};
const DateKey kDateKeys[] = {
    {"Calibration Date", &TQKSensorFormat::CalibrationDate, "Calibration Expires", &TQKSensorFormat::CalibrationExpires},
    {"Memory Battery Expiry", &TQKSensorFormat::MemoryBatteryExpiry, "Memory Battery Expires",
     &TQKSensorFormat::MemoryBatteryExpires},
    {"Main Battery Expiry", &TQKSensorFormat::MainBatteryExpiry, "Main Battery Expires",
     &TQKSensorFormat::MainBatteryExpires},
    {"Auxiliary Battery Expiry", &TQKSensorFormat::AuxiliaryBatteryExpiry, "Auxiliary Battery Expires",
     &TQKSensorFormat::AuxiliaryBatteryExpires},
};

// Drops a UTF-8 byte order mark and decodes as UTF-8; if any sequence is invalid the whole text is
// decoded as Latin-1 instead, which maps each byte to one character and cannot fail.
QString DecodeText(const QByteArray& bytes) {
    QByteArrayView view(bytes);
    if (view.startsWith("\xEF\xBB\xBF")) view = view.sliced(3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(view);
    if (!utf8.hasError()) return text;
    return QString::fromLatin1(view.data(), view.size());
}

// Lines as a text editor counts them: LF or CR LF ends a line, and a final line end adds no empty line.
QStringList SplitLines(const QString& text) {
    // Example: "a\r\nb\n" splits into "a\r", "b", ""; the empty last entry is removed and the CR
    // chopped, giving "a", "b".
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    for (QString& l : lines)
        if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
    return lines;
}

// Fails with a message naming the file when it is missing, cannot be opened, exceeds 64 MiB (64 <<
// 20 bytes, checked before reading) or is judged not to be text; that last message is used as
// WhyNotText gives it.
bool ReadFileBytes(const QString& fileName, QByteArray& bytes, QString* error) {
    QFile f(fileName);
    if (!f.exists()) {
        if (error) *error = fileName + QStringLiteral(": the file does not exist");
        return false;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = fileName + QStringLiteral(": could not be opened (") + f.errorString() + QLatin1Char(')');
        return false;
    }
    if (f.size() > (qint64(64) << 20)) {
        if (error) *error = fileName + QStringLiteral(": the file is too large for a format file");
        return false;
    }
    bytes = f.readAll();
    if (const QString why = platform::WhyNotText(fileName, bytes); !why.isEmpty()) {
        if (error)
            *error = why;
        return false;
    }
    return true;
}

// Cleans one input line of a ".fmt" file so that it splits at commas: Fortran exponents in the
// coefficients become 'E', the name fields 8 and 11 are quoted (they may hold spaces), and spaces elsewhere
// are dropped.
QString CleanFmtLine(const QString& line) {
    QString out;
    out.reserve(line.size() + 8);
    // Commas seen so far, which is also the zero-based index of the field being copied.
    int commas = 0;
    auto quoted = [](int field) { return field == 8 || field == 11; };
    for (QChar c : line) {
        // A quoted field's closing quote goes before the comma and the next field's opening quote
        // after it, so "…,7,My Name,9" becomes "…,7,\"My Name\",9".
        if (c == QLatin1Char(',')) {
            if (quoted(commas)) out += QLatin1Char('"');
            ++commas;
            out += QLatin1Char(',');
            if (quoted(commas)) out += QLatin1Char('"');
            continue;
        }
        // Only the coefficient fields 0..5 are changed: "1.5D-03" becomes "1.5E-03".
        if (commas < 6 && (c == QLatin1Char('D') || c == QLatin1Char('d'))) c = QLatin1Char('E');
        if (quoted(commas)) {
            if (c == QLatin1Char('"')) out += QLatin1Char('"');  // doubled, so the quoting stays intact
            out += c;
        } else if (c != QLatin1Char(' ')) {
            out += c;
        }
    }
    // Closes the quote when the line ends inside field 8 or 11, for example a line whose last
    // field is the name.
    if (quoted(commas)) out += QLatin1Char('"');
    return out;
}

// Splits at commas; a field opened by a double quote runs to its closing quote ("" inside is one quote).
QStringList SplitQuoted(const QString& line) {
    // An empty line gives one empty field and a trailing comma gives an empty last field: "a,"
    // gives "a" and "".
    QStringList fields;
    QString cur;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (true) {
        cur.clear();
        if (i < n && line[i] == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (line[i] == QLatin1Char('"')) {
                    if (i + 1 < n && line[i + 1] == QLatin1Char('"')) {
                        cur += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                cur += line[i++];
            }
            while (i < n && line[i] != QLatin1Char(',')) cur += line[i++];
        } else {
            while (i < n && line[i] != QLatin1Char(',')) cur += line[i++];
        }
        fields << cur;
        if (i >= n) break;
        ++i;  // the comma
    }
    return fields;
}

// isDigit also accepts non-ASCII digits, whose codes are above '9', so the extra comparisons keep
// only 0..9.
bool TwoDigitNumber(QStringView s, int* value) {
    if (s.size() != 2 || !s[0].isDigit() || !s[1].isDigit() || s[0].unicode() > '9' || s[1].unicode() > '9')
        return false;
    *value = (s[0].unicode() - '0') * 10 + (s[1].unicode() - '0');
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------

TQKSensorFormat::TQKSensorFormat()
    : Latitude(std::numeric_limits<double>::quiet_NaN()),
      Longitude(std::numeric_limits<double>::quiet_NaN()),
      Elevation(std::numeric_limits<double>::quiet_NaN()),
      Strobe(std::make_unique<TQKSensor>()) {
    // Only indexes 1..ChannelCount are filled here, and every save and load loop in this file uses
    // those same indexes.
    for (int k = 1; k <= ChannelCount; ++k) {
        Channel[size_t(k)] = std::make_unique<TQKSensor>();
        OldChannel[size_t(k)] = std::make_unique<TQKSensor>();
    }
}

// Each sensor is copied into a new object, so the copy shares none with o; because the fields are
// listed one by one, a new member of the format must be added here too.
TQKSensorFormat::TQKSensorFormat(const TQKSensorFormat& o)
    : LoggerSerialNumber(o.LoggerSerialNumber), CalibrationDate(o.CalibrationDate),
      MemoryBatteryExpiry(o.MemoryBatteryExpiry), MainBatteryExpiry(o.MainBatteryExpiry),
      UTCTimeOffset(o.UTCTimeOffset), AuxiliaryBatteryExpiry(o.AuxiliaryBatteryExpiry),
      CalibrationExpires(o.CalibrationExpires), MemoryBatteryExpires(o.MemoryBatteryExpires),
      MainBatteryExpires(o.MainBatteryExpires), AuxiliaryBatteryExpires(o.AuxiliaryBatteryExpires),
      Latitude(o.Latitude), Longitude(o.Longitude), Elevation(o.Elevation), SensorGroupName(o.SensorGroupName),
      SensorGroupCalibrationDate(o.SensorGroupCalibrationDate),
      SensorGroupLoggerSerialNumber(o.SensorGroupLoggerSerialNumber),
      SensorGroupSensorSerialNumber(o.SensorGroupSensorSerialNumber),
      SensorGroupCalibrationBy(o.SensorGroupCalibrationBy), SensorGroupCalibrationFor(o.SensorGroupCalibrationFor),
      SensorGroupOrderNumber(o.SensorGroupOrderNumber),
      SensorGroupCalibrationCertificateNumber(o.SensorGroupCalibrationCertificateNumber),
      SensorGroupCalibrationReference(o.SensorGroupCalibrationReference),
      SensorGroupCalibrationPointValue(o.SensorGroupCalibrationPointValue),
      Strobe(std::make_unique<TQKSensor>(*o.Strobe)) {
    for (int k = 1; k <= ChannelCount; ++k) {
        Channel[size_t(k)] = std::make_unique<TQKSensor>(*o.Channel[size_t(k)]);
        OldChannel[size_t(k)] = std::make_unique<TQKSensor>(*o.OldChannel[size_t(k)]);
    }
}

// Builds the full copy first, so *this is replaced only after copying succeeded.
TQKSensorFormat& TQKSensorFormat::operator=(const TQKSensorFormat& o) {
    if (this != &o) {
        TQKSensorFormat copy(o);
        *this = std::move(copy);
    }
    return *this;
}

bool TQKSensorFormat::SaveToIni(IniFile& store) {
    bool ok = true;
    // The write comes before "&& ok" so every key is still written after an earlier failure; the
    // result is false if any write failed.
    auto str = [&](const QString& sec, const char* key, const QString& v) {
        ok = store.writeString(sec, QString::fromLatin1(key), v) && ok;
    };
    str(kLogger, "Logger Serial Number", LoggerSerialNumber);
    str(kLogger, "UTC Time Offset", UTCTimeOffset);
    for (const DateKey& d : kDateKeys) str(kLogger, d.key, this->*d.date);
    for (const DateKey& d : kDateKeys) ok = store.writeBool(kLogger, QString::fromLatin1(d.expiresKey), this->*d.expires) && ok;
    for (const GroupKey& g : kGroupKeys) str(kGroup, g.key, this->*g.field);
    // Channels go under "Sensor 1", "Sensor 2", … and the strobe under the number "Strobe", giving
    // "Sensor Strobe" sections.
    for (int k = 1; k <= ChannelCount; ++k) ok = Channel[size_t(k)]->SaveToIni(store, QString::number(k)) && ok;
    ok = Strobe->SaveToIni(store, QStringLiteral("Strobe")) && ok;
    return ok;
}

// Writes into a fresh store, so nothing from an earlier file survives; a false from SaveToIni is
// reported as the one cause TQKSensor::SaveToIni documents.
bool TQKSensorFormat::SaveSensorFmtFile(const QString& FmtFileName, QString* error) {
    IniFile store;
    if (!SaveToIni(store)) {
        if (error) *error = FmtFileName + QStringLiteral(": a text field holds a line break and cannot be stored");
        return false;
    }
    return store.save(FmtFileName, error);
}

// Fills the copy t and keeps only the first error in why; once why is set, no further sensors are
// read.
bool TQKSensorFormat::LoadFromIni(const IniFile& store, QString* error) {
    TQKSensorFormat t(*this);
    QString why;
    auto boolean = [&](const QString& sec, const char* key) {
        bool ok = true;
        const bool v = store.readBool(sec, QString::fromLatin1(key), false, &ok);
        if (!ok && why.isEmpty())
            why = QStringLiteral("section [%1], key \"%2\": \"%3\" is not 1 or 0")
                      .arg(sec, QString::fromLatin1(key), store.readString(sec, QString::fromLatin1(key)).left(40));
        return v;
    };
    t.LoggerSerialNumber = store.readString(kLogger, QStringLiteral("Logger Serial Number"));
    t.UTCTimeOffset = store.readString(kLogger, QStringLiteral("UTC Time Offset"));
    // Dates pass through FilterMonthYearString, so a malformed date loads as an empty string
    // instead of failing.
    for (const DateKey& d : kDateKeys) t.*d.date = FilterMonthYearString(store.readString(kLogger, QString::fromLatin1(d.key)));
    for (const DateKey& d : kDateKeys) t.*d.expires = boolean(kLogger, d.expiresKey);
    for (const GroupKey& g : kGroupKeys) t.*g.field = store.readString(kGroup, QString::fromLatin1(g.key));

    if (why.isEmpty()) {
        // A "Sensor Strobe" section marks the newer layout; without it the strobe is rebuilt from
        // the older keys below.
        if (store.sectionExists(QStringLiteral("Sensor Strobe"))) {
            t.Strobe->LoadFromIni(store, QStringLiteral("Strobe"), &why);
        } else {
            // Files of the older layout keep only a multiplier and a unit text for the strobe.
            bool ok = true;
            const QString sec = QStringLiteral("Strobe");
            // A missing multiplier gives 1; one that is present but not a number fails the load.
            const double multiplier = store.readFloat(sec, QStringLiteral("Strobe Multiplier"), 1, &ok);
            if (!ok) {
                why = QStringLiteral("section [Strobe], key \"Strobe Multiplier\": \"%1\" is not a number")
                          .arg(store.readString(sec, QStringLiteral("Strobe Multiplier")).left(40));
            } else {
                t.Strobe->coef[0] = 0;
                t.Strobe->coef[1] = multiplier;
                t.Strobe->BaseDimensionIndex = t.Strobe->BaseUnitIndex = t.Strobe->AssignedUnitIndex = kNoIndex;
                t.Strobe->EngUnit = store.readString(sec, QStringLiteral("Strobe Units"), QStringLiteral("Counts"));
            }
        }
    }
    for (int k = 1; k <= ChannelCount && why.isEmpty(); ++k) {
        const QString n = QString::number(k);
        // Channels 1..16 are always read; higher channels without a section are skipped and keep
        // the values copied from *this.
        if (k > 16 && !store.sectionExists(SensorMainSection(n))) continue;
        t.Channel[size_t(k)]->LoadFromIni(store, n, &why);
    }
    if (!why.isEmpty()) {
        if (error) *error = why;
        return false;
    }
    *this = std::move(t);
    return true;
}

bool TQKSensorFormat::LoadSensorFmtFile(const QString& FmtFileName, QString* error) {
    IniFile store;
    if (!store.load(FmtFileName, error, QStringLiteral("a sensor format file"))) return false;
    QString why;
    if (!LoadFromIni(store, &why)) {
        if (error) *error = FmtFileName + QStringLiteral(": ") + why;
        return false;
    }
    return true;
}

bool TQKSensorFormat::LoadMZ3FmtFile(const QString& MZ3FmtFileName, QString* error) {
    QByteArray bytes;
    if (!ReadFileBytes(MZ3FmtFileName, bytes, error)) return false;
    QString why;
    if (!LoadMZ3FmtText(bytes, &why)) {
        if (error) *error = MZ3FmtFileName + QStringLiteral(": ") + why;
        return false;
    }
    return true;
}

// The text is 8 input lines plus an optional strobe line; all of them are parsed into inputs
// before any channel is touched.
bool TQKSensorFormat::LoadMZ3FmtText(const QByteArray& content, QString* error) {
    const QStringList lines = SplitLines(DecodeText(content));
    if (lines.size() < 8) {
        if (error) *error = QStringLiteral("a format file needs 8 input lines, this one has %1").arg(lines.size());
        return false;
    }
    struct Input {
        TQKSensor::CoefArray coef{};
        QString unit, name;
        bool enabled = true, logarithmic = false;
        double excitation = 0;
        int resistance = 0;
    };
    std::array<Input, 8> inputs;
    for (int k = 0; k < 8; ++k) {
        const QStringList f = SplitQuoted(CleanFmtLine(lines[k]));
        auto fail = [&](const QString& what) {
            if (error) *error = QStringLiteral("line %1: %2").arg(k + 1).arg(what);
            return false;
        };
        // Fields used: 0..5 coefficients, 6 unit, 7 flags, 8 name, 12 excitation, 13 resistance;
        // 9..11 are not read.
        if (f.size() < 14) return fail(QStringLiteral("%1 fields, at least 14 expected").arg(f.size()));
        Input& in = inputs[size_t(k)];
        for (int c = 0; c <= 5; ++c) {
            auto v = platform::ParseReal(f[c]);
            if (!v) return fail(QStringLiteral("coefficient %1 \"%2\" is not a number").arg(c).arg(f[c].left(40)));
            in.coef[size_t(c)] = *v;
        }
        in.unit = f[6];
        // A unit of "No" disables the input but is still stored as its unit text.
        in.enabled = f[6] != QLatin1String("No");
        auto flags = platform::ParseInteger(f[7]);
        if (!flags) return fail(QStringLiteral("field 7 \"%1\" is not a whole number").arg(f[7].left(40)));
        // Bit 2 of the flags: a value of 2 or 3 makes the input logarithmic, 1 does not.
        in.logarithmic = (*flags & 2) != 0;
        in.name = f[8];
        auto exc = platform::ParseReal(f[12]);
        if (!exc) return fail(QStringLiteral("excitation \"%1\" is not a number").arg(f[12].left(40)));
        in.excitation = *exc;
        auto res = platform::ParseInteger(f[13]);
        // The parsed value can be wider than int, so the range check keeps the cast from
        // truncating.
        if (!res || *res < std::numeric_limits<int>::min() || *res > std::numeric_limits<int>::max())
            return fail(QStringLiteral("resistance \"%1\" is not a whole number").arg(f[13].left(40)));
        in.resistance = int(*res);
    }
    QString strobeUnit;
    double strobeMultiplier = 1;
    // The strobe line is split plainly at commas: field 1 is the unit, kept untrimmed, and field 2
    // the multiplier.
    if (lines.size() == 9) {
        const QStringList parts = lines[8].split(QLatin1Char(','));
        if (parts.size() < 3) {
            if (error) *error = QStringLiteral("line 9: the strobe needs a unit and a multiplier");
            return false;
        }
        strobeUnit = parts[1];
        auto m = platform::ParseReal(parts[2]);
        if (!m) {
            if (error) *error = QStringLiteral("line 9: strobe multiplier \"%1\" is not a number").arg(parts[2].trimmed().left(40));
            return false;
        }
        strobeMultiplier = *m;
    }
    for (int k = 0; k < 8; ++k) {
        const Input& in = inputs[size_t(k)];
        for (int ch : {k + 1, k + 9}) {
            TQKSensor& s = *Channel[size_t(ch)];
            s.coef = in.coef;
            s.EngUnit = in.unit;
            s.enabled = in.enabled;
            // With the indexes cleared, Value returns the polynomial result unconverted and
            // EngUnit is the unit shown.
            s.BaseDimensionIndex = s.BaseUnitIndex = s.AssignedUnitIndex = kNoIndex;
            s.Logarithmic = in.logarithmic;
            s.Name = s.FileName = in.name;
            s.Excitation = in.excitation;
            s.Resistance = in.resistance;
        }
    }
    // Makes the strobe a count times the multiplier; coefficients above 1 are not touched.
    Strobe->coef[0] = 0;
    Strobe->coef[1] = strobeMultiplier;
    Strobe->BaseDimensionIndex = Strobe->BaseUnitIndex = Strobe->AssignedUnitIndex = kNoIndex;
    Strobe->EngUnit = strobeUnit;
    return true;
}

int TQKSensorFormat::SaveMZ3FmtFile(const QString&) const { return 0; }

// Any text containing "[Sensor 1]" is read as an INI format; otherwise a ".sff" name (in any case)
// is rejected, and everything else is parsed as the eight-line layout.
bool TQKSensorFormat::LoadFormatFile(const QString& fileName, QString* error) {
    QByteArray bytes;
    if (!ReadFileBytes(fileName, bytes, error))
        return false;
    if (DecodeText(bytes).contains(QLatin1String("[Sensor 1]")))
        return LoadSensorFmtFile(fileName, error);
    // A file named as a sensor format file is judged as one, in the words of that format.
    if (QFileInfo(fileName).suffix().compare(QLatin1String("sff"), Qt::CaseInsensitive) == 0) {
        if (error)
            *error = fileName + QStringLiteral(": not a sensor format file (it has no [Sensor 1] section)");
        return false;
    }
    QString why;
    if (!LoadMZ3FmtText(bytes, &why)) {
        if (error)
            *error = fileName + QStringLiteral(": ") + why;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------

bool ReadMZ3ConfigFile(const QString& FileName, TMZ3ConfigData& config, QString* error) {
    QByteArray bytes;
    if (!ReadFileBytes(FileName, bytes, error)) return false;
    const QStringList lines = SplitLines(DecodeText(bytes));
    auto fail = [&](const QString& what) {
        if (error) *error = FileName + QStringLiteral(": ") + what;
        return false;
    };
    if (lines.size() < 4) return fail(QStringLiteral("4 lines expected, found %1").arg(lines.size()));
    TMZ3ConfigData c;
    const QStringList l0 = lines[0].split(QLatin1Char(','));
    if (l0.size() < 5) return fail(QStringLiteral("line 1 needs 5 fields"));
    // Codes 1, 2 and 3 give 1200, 2400 and 4800; any other code, even an unreadable one, gives 0
    // without failing.
    auto baud = [](const QString& code) {
        const auto v = platform::ParseInteger(code);
        if (!v) return 0;
        switch (*v) {
            case 1: return 1200;
            case 2: return 2400;
            case 3: return 4800;
            default: return 0;
        }
    };
    c.LocalBaudRate = baud(l0[2]);
    c.ModemBaudRate = baud(l0[3]);
    const auto port = platform::ParseInteger(l0[4]);
    if (!port || *port < 0 || *port > 255) return fail(QStringLiteral("line 1: \"%1\" is not a port number").arg(l0[4].trimmed().left(40)));
    c.COMPort = int(*port);
    const QStringList l1 = lines[1].split(QLatin1Char(','));
    const QStringList l2 = lines[2].split(QLatin1Char(','));
    if (l1.size() < 9 || l2.size() < 9) return fail(QStringLiteral("lines 2 and 3 need 9 fields each"));
    QString* dirs[] = {&c.RAWDir, &c.PRODir, &c.CMDDir, &c.DATDir, &c.TXTDir, &c.MINDir, &c.MAXDir, &c.AVGDir, &c.FMTDir};
    for (int i = 0; i < 9; ++i) *dirs[i] = l1[i].trimmed() + l2[i].trimmed();
    const QString name = lines[3].split(QLatin1Char(',')).first().trimmed();
    c.ActiveFormat = c.FMTDir + QLatin1Char('\\') + name + QStringLiteral(".FMT");
    // config is written only here, so a failed read leaves it unchanged.
    config = c;
    return true;
}

// Accepts five characters after trimming, two digits, any separator, two digits, and returns them
// with '/': " 07-24 " gives "07/24". A month above 12 or any other shape gives an empty string;
// month 00 passes.
QString FilterMonthYearString(const QString& ADate) {
    const QString d = ADate.trimmed();
    int month = 0, year = 0;
    if (d.size() != 5 || !TwoDigitNumber(QStringView(d).first(2), &month) ||
        !TwoDigitNumber(QStringView(d).sliced(3, 2), &year) || month > 12)
        return QString();
    return d.left(2) + QLatin1Char('/') + d.mid(3, 2);
}

// Unlike FilterMonthYearString, a malformed date returns the second argument unchanged, and the
// separator is that argument's third character after trimming: ("07/24", "01.23") gives "07.24";
// with fewer than three characters it is '/'.
QString FilterMonthYearStringWithDelimiter(const QString& ADate, const QString& ADateStringWithDelimiter) {
    const QString d = ADate.trimmed();
    int month = 0, year = 0;
    if (d.size() != 5 || !TwoDigitNumber(QStringView(d).first(2), &month) ||
        !TwoDigitNumber(QStringView(d).sliced(3, 2), &year))
        return ADateStringWithDelimiter;
    if (month > 12) return QString();
    const QString delimiter = ADateStringWithDelimiter.trimmed();
    const QChar sep = delimiter.size() >= 3 ? delimiter[2] : QLatin1Char('/');
    return d.left(2) + sep + d.mid(3, 2);
}

// Checks shape only, so "13/24" passes here although both filters reject it.
bool TwoDigitMonthYearIsOk(const QString& ADate) {
    const QString d = ADate.trimmed();
    int month = 0, year = 0;
    return d.size() == 5 && TwoDigitNumber(QStringView(d).first(2), &month) &&
           TwoDigitNumber(QStringView(d).sliced(3, 2), &year);
}

FormatFileLoad LoadSensorFormatFile(TQKSensorFormat& format, const QString& fileName, const QString& projectFmtDir,
                                    const QString& samplesDir, const MessageSink& sink) {
    FormatFileLoad result;
    QString use = fileName;
    // Backslashes become slashes so a Windows path still yields its file name, which is then
    // looked up in samplesDir ignoring case.
    if (!QFileInfo::exists(fileName)) {
        const QString name = QFileInfo(QString(fileName).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
        const QString sample = platform::FindIgnoringCase(samplesDir, name);
        if (name.isEmpty() || !QFileInfo(sample).isFile()) {
            Report(sink, MessageKind::Error, QStringLiteral("Could not load ") + fileName + QStringLiteral(" the file does not exist"));
            return result;
        }
        use = sample;
        // An existing file of that name in the project format directory is used instead of the
        // sample; otherwise the sample is copied there, and if the copy fails a warning is sent
        // and the sample itself is loaded.
        if (!projectFmtDir.isEmpty()) {
            const QString dest = QDir(projectFmtDir).filePath(name);
            if (QFileInfo::exists(dest)) {
                use = dest;
            } else {
                QFile in(sample);
                QSaveFile out(dest);
                QByteArray bytes;
                // The comma operator reads the sample before the output is opened; the chain stops
                // at the first failing step, and QSaveFile leaves no partial file.
                const bool copied = QDir().mkpath(projectFmtDir) && in.open(QIODevice::ReadOnly) &&
                                    ((bytes = in.readAll()), out.open(QIODevice::WriteOnly)) &&
                                    out.write(bytes) == bytes.size() && out.commit();
                if (copied)
                    use = dest;
                else
                    Report(sink, MessageKind::Warning,
                           QStringLiteral("Could not copy ") + sample + QStringLiteral(" to ") + dest);
            }
        }
    }
    QString why;
    QByteArray bytes;
    if (!ReadFileBytes(use, bytes, &why)) {
        Report(sink, MessageKind::Error, QStringLiteral("Could not load ") + fileName + QLatin1Char('\n') + why);
        return result;
    }
    // usedFile and content are set before parsing, so a result whose parse failed still carries
    // them with ok false.
    result.usedFile = use;
    result.content = bytes;
    if (!format.LoadFormatFile(use, &why)) {
        Report(sink, MessageKind::Error, QStringLiteral("Could not load ") + fileName + QLatin1Char('\n') + why);
        return result;
    }
    result.ok = true;
    // A file whose base name is TEMPFMTFILE, in any case, loads with showName false.
    result.showName = QFileInfo(use).completeBaseName().toUpper() != QLatin1String("TEMPFMTFILE");
    return result;
}

}  // namespace tarvik::data
