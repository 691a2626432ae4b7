// site: site download files (show, extract, pack).
#include "CliData.h"
#include "Command.h"
#include "ProcessSettings.h"

#include "data/SensorFormat.h"
#include "data/SiteDownload.h"
#include "link/LoggerHWInterface.h"
#include "link/LoggerHeader.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

namespace tarvik::cli {
namespace {

using data::TSiteDownload;
using data::TSiteDownloadFile;

// Describes one file slot of a site download: the label that show prints, the extension that
// extract writes, and a pointer-to-member that selects the slot. The pointer lets a single loop
// cover every slot.
struct SlotInfo {
    const char* label;
    const char* ext;
    TSiteDownloadFile data::TSiteDownloadFiles::*file;
};
// Thirteen slots, in the order show lists them and extract writes them.
const SlotInfo kSlots[] = {
    {"RAW", "raw", &data::TSiteDownloadFiles::Raw}, {"FMT", "sff", &data::TSiteDownloadFiles::Fmt},
    {"DAT", "dat", &data::TSiteDownloadFiles::Dat}, {"PRN", "prn", &data::TSiteDownloadFiles::Prn},
    {"MIN", "min", &data::TSiteDownloadFiles::Min}, {"MAX", "max", &data::TSiteDownloadFiles::Max},
    {"AVG", "avg", &data::TSiteDownloadFiles::Avg}, {"CSV", "csv", &data::TSiteDownloadFiles::Csv},
    {"DCF", "dcf", &data::TSiteDownloadFiles::Dcf}, {"SEN", "sen", &data::TSiteDownloadFiles::Sen},
    {"TBZ", "tbz", &data::TSiteDownloadFiles::Tbz}, {"PAD", "pad", &data::TSiteDownloadFiles::Pad},
    {"MON", "mon", &data::TSiteDownloadFiles::Mon}};

// On a load failure, stores BadInput's exit code in *rc and returns false, so the caller can
// return rc directly.
bool Load(CliContext& ctx, const QString& file, TSiteDownload& site, int* rc) {
    QString error;
    if (!site.LoadFile(file, &error)) {
        *rc = BadInput(ctx, error);
        return false;
    }
    return true;
}

int Show(CliContext& ctx, const QStringList& args) {
    if (args.size() != 1)
        return UsageError(ctx, "usage: site show FILE.lsf");
    auto site = std::make_unique<TSiteDownload>();
    int rc = kExitOk;
    if (!Load(ctx, args[0], *site, &rc))
        return rc;
    // The logger number and description are decoded from the stored status header, not kept as
    // separate fields.
    const link::TDecodedLoggerHeader h = link::QKDecodeLoggerHeader(site->Logger.StatusLoggerHeader);
    const auto& c = site->Logger.ClockData;
    ctx.out << "Version: " << site->Version << "\n"
            << "Logger: " << h.UnitNumber << " \"" << h.UnitDescription.trimmed() << "\"\n"
            << "Clock: "
            << QString::asprintf("%02d/%02d/%02d %02d:%02d:%02d", c[1], c[2], c[0], c[5], c[7], c[9]) << "\n"
            << "Raw file age: " << data::FileDateToDateTime(site->Files.RawFileAge).toString(Qt::ISODate)
            << "\n"
            << "Page: " << site->ButtonDown << ", graph file type: " << site->GraphFileType << "\n";
    for (const SlotInfo& s : kSlots) {
        // `.*` applies the slot's pointer-to-member to this site's Files.
        const TSiteDownloadFile& f = site->Files.*(s.file);
        ctx.out << s.label << ": " << f.Data.size() << " bytes";
        // Every slot is listed with its size, even when empty; the name is added only when one is
        // stored.
        if (!f.Name.isEmpty())
            ctx.out << " \"" << f.Name << "\"";
        ctx.out << "\n";
    }
    const auto& cm = site->Devices.CellModem;
    // The SIM line appears only when the cell modem has one.
    if (!cm.SIM.isEmpty())
        ctx.out << "Cell modem SIM: " << cm.SIM << "\n";
    return kExitOk;
}

// Needs exactly one site file and an --out folder.
int Extract(CliContext& ctx, QStringList args) {
    const auto out = TakeOption(args, "out");
    if (args.size() != 1 || !out)
        return UsageError(ctx, "usage: site extract FILE.lsf --out DIR");
    auto site = std::make_unique<TSiteDownload>();
    int rc = kExitOk;
    if (!Load(ctx, args[0], *site, &rc))
        return rc;
    // mkpath also creates missing parent folders and succeeds when the folder already exists.
    if (!QDir().mkpath(*out))
        return BadInput(ctx, *out + ": the folder could not be created");
    // Files are named after the site file, so a stored name can never point outside the folder.
    const QString base = QDir(*out).filePath(QFileInfo(args[0]).completeBaseName());
    for (const SlotInfo& s : kSlots) {
        const TSiteDownloadFile& f = site->Files.*(s.file);
        // Empty slots produce no file.
        if (f.Data.isEmpty())
            continue;
        QString ext = QLatin1String(s.ext);
        // The format slot is written as .fmt when its stored name says so, and as .sff otherwise.
        if (s.file == &data::TSiteDownloadFiles::Fmt && f.Name.endsWith(".fmt", Qt::CaseInsensitive))
            ext = "fmt";
        const QString path = base + "." + ext;
        QString error;
        // The first write failure stops the loop; files already written stay on disk.
        if (!platform::WriteFileAtomically(path, f.Data, &error))
            return BadInput(ctx, error);
        ctx.out << path << "\n";
    }
    return kExitOk;
}

// Reads the whole file into data; on failure, stores BadInput's code in *rc with Qt's error text.
bool ReadWhole(CliContext& ctx, const QString& path, QByteArray& data, int* rc) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *rc = BadInput(ctx, path + ": could not be opened (" + f.errorString() + ")");
        return false;
    }
    data = f.readAll();
    return true;
}

int Pack(CliContext& ctx, QStringList args) {
    const auto rawFile = TakeOption(args, "raw");
    const auto formatFile = TakeOption(args, "format");
    const auto datFile = TakeOption(args, "dat");
    const auto padFile = TakeOption(args, "pad");
    const auto out = TakeOption(args, "out");
    project::THollindeProject settings;
    // Runs before the leftover-argument check, so any options it removes from args are not
    // reported as unknown.
    if (const int rc = LoadDataProcessingSettings(ctx, args, settings); rc != kExitOk)
        return rc;
    if (!rawFile || !out || !args.isEmpty())
        return UsageError(
            ctx, "usage: site pack --raw FILE.raw [--format FILE.sff] [--dat FILE.dat] [--pad FILE.pad] "
                 "--out FILE.lsf");
    auto site = std::make_unique<TSiteDownload>();
    // A packed site always opens on the data page with PRN as its graph file type.
    site->ButtonDown = "Data";
    site->GraphFileType = "PRN";
    int rc = kExitOk;
    auto& files = site->Files;
    if (!ReadWhole(ctx, *rawFile, files.Raw.Data, &rc))
        return rc;
    files.Raw.Name = QFileInfo(*rawFile).fileName();
    // The raw file's modification time is both stored as the raw file age and passed to
    // ProcessRaw.
    const QDateTime age = QFileInfo(*rawFile).lastModified();
    files.RawFileAge = data::DateTimeToFileDate(age);
    {
        const qsizetype lf = files.Raw.Data.indexOf('\n');
        // The header is the raw data up to the first newline, or all of it when there is none,
        // read as Latin-1.
        const QString first = QString::fromLatin1(lf < 0 ? files.Raw.Data : files.Raw.Data.left(lf));
        try {
            // A malformed header line throws; the message is reported against the raw file.
            link::ConvertFirstLineOfRawFileToHeader(first, site->Logger.StatusLoggerHeader);
        } catch (const std::exception& e) {
            return BadInput(ctx, *rawFile + ": the header line: " + e.what());
        }
    }
    const QString fmtPath = formatFile ? *formatFile : platform::DataDir() + "/Samples/default8Ch.sff";
    auto format = std::make_unique<data::TQKSensorFormat>();
    QString error;
    // The format is parsed first so an invalid file is rejected. Its bytes are then read again so
    // the site file carries it exactly as on disk.
    if (!format->LoadFormatFile(fmtPath, &error))
        return BadInput(ctx, error);
    if (!ReadWhole(ctx, fmtPath, files.Fmt.Data, &rc))
        return rc;
    files.Fmt.Name = QFileInfo(fmtPath).fileName();
    if (datFile) {
        if (!ReadWhole(ctx, *datFile, files.Dat.Data, &rc))
            return rc;
        files.Dat.Name = QFileInfo(*datFile).fileName();
    }
    if (padFile) {
        if (!ReadWhole(ctx, *padFile, files.Pad.Data, &rc))
            return rc;
        files.Pad.Name = QFileInfo(*padFile).fileName();
    }
    auto units = LoadProjectUnits(ctx, true);
    if (!units)
        return kExitBadInput;
    const workflows::TProcessedFiles p =
        ProcessRaw(ctx, *rawFile, files.Raw.Data, *format, units.get(), age, settings);
    if (!p.ok)
        return BadInput(ctx, *rawFile + ": " + p.error.trimmed());
    // For example, --out /x/north.lsf gives "north".
    const QString shortName = QFileInfo(*out).completeBaseName();
    // A filled slot gets a backslash path such as "\MIN\north.min"; an empty result leaves both
    // data and name empty. PRN is stored under the TXT folder.
    auto put = [&](TSiteDownloadFile& f, const QByteArray& data, const char* folder, const char* ext) {
        f.Data = data;
        f.Name = data.isEmpty() ? QString() : QStringLiteral("\\%1\\%2.%3").arg(folder, shortName, ext);
    };
    put(files.Prn, p.prn, "TXT", "prn");
    put(files.Min, p.min, "MIN", "min");
    put(files.Max, p.max, "MAX", "max");
    put(files.Avg, p.avg, "AVG", "avg");
    put(files.Csv, p.csv, "CSV", "csv");
    put(files.Tbz, p.tbz, "TBZ", "tbz");
    if (!site->SaveFile(*out, &error))
        return BadInput(ctx, error);
    ctx.out << *out << "\n";
    return kExitOk;
}

// Splits off the first word as the subcommand and passes the rest on.
int Run(CliContext& ctx) {
    if (ctx.args.isEmpty())
        return UsageError(ctx, "usage: site show|extract|pack ...");
    QStringList args = ctx.args;
    const QString sub = args.takeFirst();
    if (sub == "show")
        return Show(ctx, args);
    if (sub == "extract")
        return Extract(ctx, args);
    if (sub == "pack")
        return Pack(ctx, args);
    return UsageError(ctx, "unknown site command \"" + sub + "\" (show, extract, pack)");
}

} // namespace

// Registers the site command and its help text.
TARVIK_CLI_COMMAND(
    "site", "site download files: show, extract, pack",
    "usage: tarvik-cli site show FILE.lsf\n"
    "       tarvik-cli site extract FILE.lsf --out DIR\n"
    "       tarvik-cli [--project DIR] site pack --raw FILE.raw [--format FILE.sff] [--dat FILE.dat]\n"
    "                  [--pad FILE.pad] [--set \"Key=Value\"]... --out FILE.lsf\n"
    "\n"
    "show prints the version, the logger's number and description, the clock record and every file\n"
    "slot with its size. extract writes every non-empty slot as DIR/<site name>.<slot extension>.\n"
    "pack builds a site file from a raw download (and a format, DAT and notepad file), processing the\n"
    "raw file into PRN, MIN, MAX, AVG, CSV and TBZ with the \"Data Processing\" settings as process does.",
    Run);

} // namespace tarvik::cli
