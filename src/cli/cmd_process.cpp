// process: a raw download file into PRN, MIN, MAX, AVG, CSV and TBZ data files.
#include "CliData.h"
#include "CliProject.h"
#include "Command.h"
#include "ProcessSettings.h"

#include "data/SensorFormat.h"
#include "workflows/ArchiveWorkflows.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

namespace tarvik::cli {
namespace {

// Turns one raw logger file into data files. Run strips its own options, lets
// LoadDataProcessingSettings apply the project settings and --set overrides, and checks that the
// raw file opens and is not UTF-16 text. It then loads the sensor format and the unit library;
// LoadFormat and LoadUnitLibrary signal failure by returning null after setting *rc. Output names
// come from the raw file's base name in the output folder, ProcessRAWFileToFiles writes them and
// lists what it wrote, and that output joins the site history when a real project folder resolves.
std::unique_ptr<data::TQKSensorFormat> LoadFormat(CliContext& ctx, const std::optional<QString>& file,
                                                  const project::THollindeProject& project, int* rc) {
    auto format = std::make_unique<data::TQKSensorFormat>();
    QString path = file ? *file : workflows::ProjectFilePath(project, project.Options.DefaultFormatFile);
    // A project default that does not exist falls back to the bundled default8Ch.sff, as does an
    // empty path. A --format file that does not exist is kept and fails in LoadFormatFile.
    if (path.isEmpty() || (!file && !QFileInfo::exists(path)))
        path = platform::DataDir() + QStringLiteral("/Samples/default8Ch.sff");
    QString error;
    if (!format->LoadFormatFile(path, &error)) {
        *rc = BadInput(ctx, error.isEmpty() ? path + ": the sensor format could not be read" : error);
        return nullptr;
    }
    return format;
}

std::unique_ptr<data::TUnits> LoadUnitLibrary(CliContext& ctx, const std::optional<QString>& file, int* rc) {
    if (!file) {
        auto units = LoadProjectUnits(ctx, true);
        // Only the exit code is set here when the project units cannot be loaded.
        if (!units)
            *rc = kExitBadInput;
        return units;
    }
    auto units = std::make_unique<data::TUnits>();
    QString error;
    if (!units->LoadFromXMLFile(*file, &error)) {
        *rc = BadInput(ctx, error);
        return nullptr;
    }
    return units;
}

int Run(CliContext& ctx) {
    QStringList args = ctx.args;
    const auto formatFile = TakeOption(args, "format");
    const auto unitsFile = TakeOption(args, "units");
    const auto outDir = TakeOption(args, "out");
    const auto refDate = TakeOption(args, "ref-date");
    const bool keepPartial = TakeFlag(args, "keep-partial");
    project::THollindeProject settings;
    if (const int rc = LoadDataProcessingSettings(ctx, args, settings); rc != kExitOk)
        return rc;
    // Exactly one argument must remain; a leftover starting with -- is an option that nothing
    // took.
    if (args.size() != 1 || args[0].startsWith("--"))
        return UsageError(
            ctx, "usage: process RAWFILE [--format FILE.sff|FILE.fmt] [--units Units.xml] [--out DIR] "
                 "[--ref-date YYYY-MM-DDTHH:MM:SS] [--set \"Key=Value\"]... [--keep-partial]");
    const QString rawFile = args[0];
    QDateTime reference;
    if (refDate) {
        reference = QDateTime::fromString(*refDate, Qt::ISODate);
        if (!reference.isValid())
            return UsageError(ctx, "--ref-date must be YYYY-MM-DDTHH:MM:SS");
    }
    {
        // The block closes the file again before processing opens it.
        QFile f(rawFile);
        if (!f.open(QIODevice::ReadOnly))
            return BadInput(ctx, rawFile + ": could not be opened (" + f.errorString() + ")");
        // Only the first 4096 bytes are checked for UTF-16.
        const QByteArray start = f.read(4096);
        if (platform::LooksLikeUtf16(start))
            return BadInput(ctx, platform::WhyNotText(rawFile, start));
    }
    // Without --ref-date, the reference date is the raw file's modification time.
    if (!reference.isValid())
        reference = QFileInfo(rawFile).lastModified();

    int rc = kExitOk;
    auto format = LoadFormat(ctx, formatFile, settings, &rc);
    if (!format)
        return rc;
    auto units = LoadUnitLibrary(ctx, unitsFile, &rc);
    if (!units)
        return rc;

    const QString dir = outDir ? *outDir : QFileInfo(rawFile).absolutePath();
    // Checked before mkpath, so the cleanup at the end removes only a folder made by this run.
    const bool dirExisted = QFileInfo(dir).isDir();
    if (!QDir().mkpath(dir))
        return BadInput(ctx, dir + ": the folder could not be created");
    // completeBaseName drops only the last suffix: a.b.raw gives DIR/a.b.prn.
    const QString base = QDir(dir).filePath(QFileInfo(rawFile).completeBaseName());
    data::TDataFileNames names;
    names.Prn = base + ".prn";
    names.Min = base + ".min";
    names.Max = base + ".max";
    names.Avg = base + ".avg";
    names.Csv = base + ".csv";
    // The TBZ name is set only with Start Readings at Time Zero; otherwise it is left unset here.
    if (settings.Options.StartReadingsAtTimeZero)
        names.Tbz = base + ".tbz";

    bool removedBadBanks = false;
    QString error;
    QStringList written;
    const bool ok = data::ProcessRAWFileToFiles(
        rawFile, names, *format, units.get(), reference, workflows::RawProcessingOptions(settings.Options, false), keepPartial, removedBadBanks,
        error, &written, ConsoleYearPrompt(ctx), ConsoleMessages(ctx, rawFile));
    // A failure is reported, but the loop below still prints whatever was written, which with
    // --keep-partial may be some files.
    if (!ok)
        ctx.err << "tarvik-cli: " << rawFile << ": " << error.trimmed() << "\n";
    // The multiplexor warning is printed whether or not processing succeeded.
    if (removedBadBanks)
        ctx.err << "tarvik-cli: " << rawFile
                << ": The data logger had problems reading both banks of the multiplexor.  Incorrect "
                   "readings were "
                   "replaced with the not for graphing value.  Please ensure that the data logger and "
                   "multiplexor "
                   "are functioning correctly.\n";
    for (const QString& path : written)
        ctx.out << path << "\n";
    if (ok && !written.isEmpty()) {
        // The readings join the project's site history; a history that cannot take them is only reported.
        QString name, folder;
        bool fallback = true;
        // ResolveCliProject sets fallback when no real project was found, and then nothing is
        // archived.
        if (ResolveCliProject(ctx, &name, &folder, &fallback) && !fallback) {
            const auto r = workflows::ArchiveFile(folder, names.Prn, "process", QDateTime::currentDateTime(),
                                                   QFileInfo(rawFile).absoluteFilePath());
            if (!r.Ok)
                ctx.err << "tarvik-cli: the readings could not be added to the site history: " << r.Message << "\n";
        }
    }
    if (written.isEmpty() && !dirExisted)
        QDir().rmdir(dir); // made for files that were not written
    // Written files do not change the exit code: a failed processing run returns kExitBadInput.
    return ok ? kExitOk : kExitBadInput;
}

} // namespace

TARVIK_CLI_COMMAND(
    "process", "turn a raw download file into PRN, MIN, MAX, AVG, CSV (and TBZ) data files",
    "usage: tarvik-cli [--project DIR] process RAWFILE [--format FILE.sff|FILE.fmt] [--units Units.xml]\n"
    "                  [--out DIR] [--ref-date YYYY-MM-DDTHH:MM:SS] [--set \"Key=Value\"]... "
    "[--keep-partial]\n"
    "\n"
    "Decodes the logger memory of RAWFILE and writes DIR/<name>.prn and, when the logger recorded\n"
    "them, .min, .max and .avg; .csv with \"Duplicate CSV\" and .tbz with \"Start Readings at Time Zero\".\n"
    "DIR defaults to the raw file's folder. Without --format the project's \"Default Format File\" or the\n"
    "program's Samples/default8Ch.sff is used; without --units the program's Units.xml.\n"
    "--ref-date is the date the year of five-marker loggers is found from (default: the raw file's\n"
    "modification time). --set overrides a key of the \"Data Processing\" project settings after\n"
    "--project applied DIR/<folder name>.ini. Prints the files written. When processing fails the\n"
    "error is printed and nothing is written (exit 4); --keep-partial writes what was decoded before the\n"
    "failure. The files are written beside their names first and renamed together at the end, so the\n"
    "previous files stay as they were until every new one is complete. A raw file that stops inside its\n"
    "last line (between the two digits of a byte) was cut short: that is bad input.",
    Run);

} // namespace tarvik::cli
