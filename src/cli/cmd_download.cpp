// download and retrieve: the site download and the older raw download, as the workflows run them.
#include "CliProject.h"
#include "CliWorkflow.h"
#include "Command.h"
#include "LinkSession.h"

#include "workflows/DownloadSite.h"

#include <QFileInfo>

namespace tarvik::cli {
namespace {

// Files of a site download belong to a project, never to the temporary folder.
bool NeedProject(CliContext& ctx) {
    // A failed resolution returns false. A resolution that only produced the fallback project is
    // refused with a message asking for --project or an active project.
    QString name, folder;
    bool fallback = false;
    if (!ResolveCliProject(ctx, &name, &folder, &fallback))
        return false;
    if (!fallback)
        return true;
    ctx.err << "tarvik-cli: " << ctx.command
            << " writes into a project: give --project DIR or activate a project\n";
    return false;
}

// Only --site-file and --sector are accepted. The sector is 0 for a whole download, or 1 to 255
// for a single sector. The project check runs before any connection is opened.
int RunDownload(CliContext& ctx) {
    const auto siteFile = TakeOption(ctx.args, "site-file");
    const auto sectorText = TakeOption(ctx.args, "sector");
    if (!ctx.args.isEmpty())
        return UsageError(ctx, "usage: download [--site-file FILE.lsf] [--sector N]");
    int sector = 0;
    if (sectorText) {
        bool ok = false;
        sector = sectorText->toInt(&ok);
        if (!ok || sector < 1 || sector > 255)
            return UsageError(ctx, "--sector must be 1 to 255");
    }
    if (!NeedProject(ctx))
        return kExitUsage;
    CliLinkWorkflow run(ctx);
    if (const int rc = run.Open(); rc != kExitOk)
        return rc;
    // The generation is known only once the link is open, so this check comes after Open.
    if (sector > 0 && run.Session().Generation() != 2)
        return UsageError(ctx, "--sector needs a second-generation logger (--generation 2)");
    auto& w = run.Context();
    // Both partial-download fields come from the same value. A sector above 0 switches the partial
    // download on for that sector, and 0 switches it off.
    w.State.DoPartialMemoryDownload = sector > 0;
    w.State.SectorForPartialMemoryDownload = sector;
    // The progress object is optional, so the description is set only when it exists.
    if (auto* p = w.Link.CommunicationProgress())
        p->SetActionDescription("Downloading site");
    workflows::TSiteDownloadRequest request;
    // A relative --site-file is resolved against the current working directory here.
    if (siteFile)
        request.SiteFileName = QFileInfo(*siteFile).absoluteFilePath();
    // The download runs through the workflow, and only its overall result is checked here. A
    // failure is reported through run.Failed.
    if (!workflows::DownloadSiteFromLogger(w, 0, 100, request))
        return run.Failed("the site download failed");
    return kExitOk;
}

// --out is required, and nothing else may follow. As with download, the project must be a real one
// before the link is opened.
int RunRetrieve(CliContext& ctx) {
    const auto out = TakeOption(ctx.args, "out");
    if (!out || !ctx.args.isEmpty())
        return UsageError(ctx, "usage: retrieve --out FILE.raw");
    if (!NeedProject(ctx))
        return kExitUsage;
    CliLinkWorkflow run(ctx);
    if (const int rc = run.Open(); rc != kExitOk)
        return rc;
    // The output path is made absolute before the workflow runs.
    if (!workflows::RetrieveDataFromLogger(run.Context(), QFileInfo(*out).absoluteFilePath()))
        return run.Failed("retrieving the data failed");
    return kExitOk;
}

} // namespace

TARVIK_CLI_DRAWING_COMMAND(
    "download", "the site download: logger to site file, raw, data and notepad files of the project",
    "tarvik-cli [--address ADDR] [--project DIR] [--yes] download [--site-file FILE.lsf] [--sector N]\n\n"
    "Reads the logger's readings, clock, configuration and notepad, takes the sensor format from its\n"
    "notepads (or FMT/<logger name>.sff, or the model's default format), downloads every recorded sector\n"
    "(or backloads what is new since the newest site file of the logger, with \"Backload Datalogger\")\n"
    "and writes SITE/<name>.lsf with TXT/.prn, RAW/.raw, CSV/.csv, MIN/MAX/AVG, TBZ and NOTE/.pad into\n"
    "the project (--project, else the active project). The name is Site_<number>_<logger>_<date> with a\n"
    "letter added when taken; --site-file names the site file instead. --sector N downloads that sector\n"
    "of a second-generation logger alone. Prints every file written.\n"
    "Exit 3 when the logger stops answering: no site file is written, the newest one stays the one the\n"
    "next download backloads from, and what was read is kept as RAW/<name>.partial.raw. Ctrl-C cancels\n"
    "the running exchange and exits 5 without writing files.",
    RunDownload);
TARVIK_CLI_DRAWING_COMMAND(
    "retrieve", "the older raw download: header, format and memory into the project's files and FILE.raw",
    "tarvik-cli [--address ADDR] [--project DIR] retrieve --out FILE.raw\n\n"
    "Reads the header, chooses the sensor format as download does, downloads the memory and writes the\n"
    "raw text to FILE.raw and, named after it, the PRN, RAW, CSV, MIN, MAX, AVG and TBZ files into the\n"
    "project's folders. Prints every file written; exits 3 when the logger stops answering.",
    RunRetrieve);

} // namespace tarvik::cli
