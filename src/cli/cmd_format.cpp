// format: sensor format files and their notepad images.
#include "CliData.h"
#include "Command.h"

#include "data/SensorFormat.h"
#include "data/UtcOffset.h"
#include "platform/RealText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <array>
#include <memory>

namespace tarvik::cli {
namespace {

using data::TQKSensor;
using data::TQKSensorFormat;
using platform::FormatReal;

// Builds one line: the quoted name, the unit, the coefficients C0 to C5, and for logarithmic
// sensors the resistance and excitation. For example: "Temp" unit=°C C0=0 C1=1 C2=0 C3=0 C4=0
// C5=0.
QString Describe(const TQKSensor& s, const data::TUnits* units) {
    QString line = "\"" + s.Name + "\" unit=" + s.UnitAbbreviation(units);
    for (int k = 0; k <= 5; ++k)
        line += QStringLiteral(" C%1=").arg(k) + FormatReal(s.coef[size_t(k)]);
    if (s.Logarithmic)
        line += " logarithmic R=" + QString::number(s.Resistance) + " E=" + FormatReal(s.Excitation);
    return line;
}

// A sensor counts as used when it has a name or any coefficient that is not zero.
bool Used(const TQKSensor& s) {
    if (!s.Name.isEmpty())
        return true;
    for (double c : s.coef)
        if (c != 0)
            return true;
    return false;
}

// The units are loaded with false here and may be absent. Each channel's unit abbreviation is
// produced from whatever was loaded.
int Show(CliContext& ctx, const QStringList& args) {
    if (args.size() != 1)
        return UsageError(ctx, "usage: format show FILE.sff|FILE.fmt");
    auto format = std::make_unique<TQKSensorFormat>();
    QString error;
    if (!format->LoadFormatFile(args[0], &error))
        return BadInput(ctx, error);
    auto units = LoadProjectUnits(ctx, false);
    const TQKSensorFormat& f = *format;
    // Appends " (expiry warnings)" when the date's expiry flag is set.
    auto date = [](const QString& d, bool expires) { return d + (expires ? " (expiry warnings)" : ""); };
    ctx.out << "Logger serial number: " << f.LoggerSerialNumber << "\n"
            << "UTC time offset: " << f.UTCTimeOffset << "\n"
            << "Calibration date: " << date(f.CalibrationDate, f.CalibrationExpires) << "\n"
            << "Memory battery expiry: " << date(f.MemoryBatteryExpiry, f.MemoryBatteryExpires) << "\n"
            << "Main battery expiry: " << date(f.MainBatteryExpiry, f.MainBatteryExpires) << "\n"
            << "Auxiliary battery expiry: " << date(f.AuxiliaryBatteryExpiry, f.AuxiliaryBatteryExpires)
            << "\n";
    if (!f.SensorGroupName.isEmpty())
        ctx.out << "Sensor group: " << f.SensorGroupName << "\n";
    // Channels start at 1. The first 16 are always listed, and the higher ones only when Used
    // finds a name or a coefficient.
    for (int k = 1; k <= TQKSensorFormat::ChannelCount; ++k)
        if (k <= 16 || Used(*f.Channel[size_t(k)]))
            ctx.out << "Channel " << k << ": " << Describe(*f.Channel[size_t(k)], units.get()) << "\n";
    ctx.out << "Strobe: \"" << f.Strobe->Name << "\" unit=" << f.Strobe->UnitAbbreviation(units.get())
            << " multiplier=" << FormatReal(f.Strobe->coef[1]) << "\n";
    return kExitOk;
}

// QSaveFile writes to a temporary file and replaces the target only on commit. A failed open, a
// short write or a failed commit leaves any existing file as it was and reports the Qt error text.
bool WriteBytes(const QString& path, const uint8_t* data, int size, QString* error) {
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(reinterpret_cast<const char*>(data), size) != size ||
        !out.commit()) {
        *error = path + ": could not be written (" + out.errorString() + ")";
        return false;
    }
    return true;
}

int ToNotepad(CliContext& ctx, QStringList args) {
    const auto out = TakeOption(args, "out");
    const auto generationText = TakeOption(args, "generation");
    if (args.size() != 1 || !out)
        return UsageError(ctx, "usage: format to-notepad FILE.sff --out DIR [--generation 1|2]");
    // The generation comes from --generation if given, otherwise from the global generation if it
    // is nonzero, otherwise 2.
    int generation = ctx.global.generation ? ctx.global.generation : 2;
    if (generationText) {
        if (*generationText != "1" && *generationText != "2")
            return UsageError(ctx, "--generation must be 1 or 2");
        generation = generationText->toInt();
    }
    auto format = std::make_unique<TQKSensorFormat>();
    QString error;
    if (!format->LoadFormatFile(args[0], &error))
        return BadInput(ctx, error);
    // mkpath creates the folder and any missing parents, and also succeeds when the folder already
    // exists.
    if (!QDir().mkpath(*out))
        return BadInput(ctx, *out + ": the folder could not be created");
    const QDir dir(*out);
    if (generation == 1) {
        std::array<uint8_t, 512> pad{};
        // The return codes 2 and 4 are turned into messages for too many distinct calibrations and
        // an unreadable UTC offset.
        const int rc = format->EncodeToNotepad(pad.data());
        if (rc == 2)
            return BadInput(ctx, args[0] + ": the 16 channels need more than eight distinct calibrations");
        if (rc == 4)
            return BadInput(ctx, args[0] + ": the UTC time offset \"" + format->UTCTimeOffset +
                                     "\" is not readable");
        if (!WriteBytes(dir.filePath("notepad.bin"), pad.data(), 512, &error))
            return BadInput(ctx, error);
        ctx.out << dir.filePath("notepad.bin") << "\n";
        return kExitOk;
    }
    // A second-generation format is split over three 512-byte notepads, written as notepad1.bin to
    // notepad3.bin.
    std::array<std::array<uint8_t, 512>, 3> pads{};
    QStringList lines;
    // A nonzero result from the three-notepad encoder is reported as an unreadable UTC offset.
    if (format->EncodeTo3Notepads(pads[0].data(), pads[1].data(), pads[2].data(), &lines) != 0)
        return BadInput(ctx,
                        args[0] + ": the UTC time offset \"" + format->UTCTimeOffset + "\" is not readable");
    for (int n = 0; n < 3; ++n) {
        const QString path = dir.filePath(QStringLiteral("notepad%1.bin").arg(n + 1));
        if (!WriteBytes(path, pads[size_t(n)].data(), 512, &error))
            return BadInput(ctx, error);
        ctx.out << path << "\n";
    }
    return kExitOk;
}

bool ReadPad(const QString& path, std::array<uint8_t, 512>& pad, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = path + ": could not be opened (" + f.errorString() + ")";
        return false;
    }
    // One byte more than a notepad is read, so a longer file shows up as the wrong size. For
    // example, a 600-byte file reads 513 bytes and is rejected, and a 512-byte file reads exactly
    // 512.
    const QByteArray bytes = f.read(513);
    if (bytes.size() != 512) {
        *error = path + ": a notepad image must be exactly 512 bytes";
        return false;
    }
    std::memcpy(pad.data(), bytes.constData(), 512);
    return true;
}

// The folder decides the generation. If notepad1.bin exists, all three numbered images must exist
// and be read. Otherwise a single notepad.bin is decoded. The decoded format is then saved to
// --out. Nothing is printed on success.
int FromNotepad(CliContext& ctx, QStringList args) {
    const auto out = TakeOption(args, "out");
    if (args.size() != 1 || !out)
        return UsageError(ctx, "usage: format from-notepad DIR --out FILE.sff");
    const QDir dir(args[0]);
    auto format = std::make_unique<TQKSensorFormat>();
    QString error;
    int rc = 0;
    if (QFileInfo::exists(dir.filePath("notepad1.bin"))) {
        std::array<std::array<uint8_t, 512>, 3> pads{};
        for (int n = 0; n < 3; ++n)
            if (!ReadPad(dir.filePath(QStringLiteral("notepad%1.bin").arg(n + 1)), pads[size_t(n)], &error))
                return BadInput(ctx, error);
        rc = format->DecodeFrom3Notepads(pads[0].data(), pads[1].data(), pads[2].data());
    } else if (QFileInfo::exists(dir.filePath("notepad.bin"))) {
        std::array<uint8_t, 512> pad{};
        if (!ReadPad(dir.filePath("notepad.bin"), pad, &error))
            return BadInput(ctx, error);
        rc = format->DecodeFromNotepad(pad.data());
    } else {
        return BadInput(ctx, args[0] + ": holds neither notepad.bin nor notepad1.bin..notepad3.bin");
    }
    // Decode result 2 means the notepad holds no sensor data, and 3 means a checksum mismatch.
    if (rc == 2)
        return BadInput(ctx, args[0] + ": the notepad holds no sensor information");
    if (rc == 3)
        return BadInput(ctx, args[0] + ": the notepad checksum does not match");
    if (!format->SaveSensorFmtFile(*out, &error))
        return BadInput(ctx, error);
    return kExitOk;
}

// The arguments are copied and the first word is taken as the subcommand. Each handler receives
// the rest by value.
int Format(CliContext& ctx) {
    QStringList args = ctx.args;
    if (args.isEmpty())
        return UsageError(ctx, "usage: format show|to-notepad|from-notepad ...");
    const QString sub = args.takeFirst();
    if (sub == "show")
        return Show(ctx, args);
    if (sub == "to-notepad")
        return ToNotepad(ctx, args);
    if (sub == "from-notepad")
        return FromNotepad(ctx, args);
    return UsageError(ctx, "unknown format command " + sub);
}

} // namespace

TARVIK_CLI_COMMAND("format", "show sensor format files; convert them to and from notepad images",
                   "tarvik-cli format show FILE.sff|FILE.fmt\n"
                   "    Prints the logger fields and the sensor of each channel.\n"
                   "tarvik-cli format to-notepad FILE.sff --out DIR [--generation 1|2]\n"
                   "    Writes the notepad images: DIR/notepad.bin (generation 1, one notepad) or\n"
                   "    DIR/notepad1.bin..notepad3.bin (generation 2, the default), 512 bytes each.\n"
                   "tarvik-cli format from-notepad DIR --out FILE.sff\n"
                   "    Reads the notepad images of DIR (three if notepad1.bin exists, else notepad.bin)\n"
                   "    and writes the sensor format they hold.",
                   Format);

} // namespace tarvik::cli
