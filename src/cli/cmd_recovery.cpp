// cmt and cmt-sectors: complete memory transfers, for a logger whose ordinary download cannot be trusted.
#include "CliProject.h"
#include "CliWorkflow.h"
#include "Command.h"
#include "LinkSession.h"

#include "link/LoggerHeader.h"
#include "workflows/Recovery.h"

#include <QDir>
#include <QFileInfo>

namespace tarvik::cli {
namespace {

using workflows::TCMTMemorySize;

int Finish(CliLinkWorkflow& run, int32_t result, const QString& what) {
    if (result == link::crOK)
        return kExitOk;
    return run.Failed(what);
}

int RunCmt(CliContext& ctx) {
    const auto sizeText = TakeOption(ctx.args, "size");
    const auto out = TakeOption(ctx.args, "out");
    const QString usage = "usage: cmt [--size plain|auto|32k|64k|64n|64k-noheader] [--out FILE.cmt]";
    if (!ctx.args.isEmpty())
        return UsageError(ctx, usage);
    // plain is matched ignoring case and surrounding spaces. It is then parsed as auto only so it
    // passes the size check; the plain path never uses *size.
    const bool plain = sizeText && sizeText->trimmed().compare("plain", Qt::CaseInsensitive) == 0;
    const auto size = workflows::CmtMemorySizeFromText(plain ? "auto" : sizeText.value_or("auto"));
    // The two sector sizes belong to cmt-sectors, so they are refused here even though the parser
    // accepts them.
    if (!size || *size == TCMTMemorySize::ms2048kB || *size == TCMTMemorySize::ms4096kB)
        return UsageError(ctx, "--size must be plain, auto, 32k, 64k, 64n or 64k-noheader");
    // When the global generation is 2, plain is refused before a link opens; the check is repeated
    // after Open against the logger actually connected.
    if (plain && ctx.global.generation == 2)
        return UsageError(ctx, "--size plain needs a first-generation logger (--generation 1)");
    CliLinkWorkflow run(ctx);
    if (const int rc = run.Open(); rc != kExitOk)
        return rc;
    // An empty string stands for no --out and leaves the file name to the workflow.
    const QString file = out ? QFileInfo(*out).absoluteFilePath() : QString();
    // A first-generation logger without a size asked for gets the logger menu's plain transfer.
    if (plain || (!sizeText && run.Session().Generation() == 1)) {
        // This branch runs only with plain given, because the case without --size already required
        // generation 1.
        if (run.Session().Generation() != 1)
            return UsageError(ctx, "--size plain needs a first-generation logger (--generation 1)");
        return Finish(run, workflows::DoKanoCompleteMemoryTransfer(run.Context(), file),
                      "the complete memory transfer failed");
    }
    // Every other case uses the sized transfer, including a second-generation logger with no
    // --size, which gets auto.
    return Finish(run, workflows::DoCompleteMemoryTransfer(run.Context(), *size, file),
                  "the complete memory transfer failed");
}

int RunCmtSectors(CliContext& ctx) {
    const auto sizeText = TakeOption(ctx.args, "size");
    const auto out = TakeOption(ctx.args, "out");
    const QString usage = "usage: cmt-sectors [--size auto|2048k|4096k] [--out FILE.zip]";
    if (!ctx.args.isEmpty())
        return UsageError(ctx, usage);
    const auto size = workflows::CmtMemorySizeFromText(sizeText.value_or("auto"));
    // Only auto, 2048k and 4096k are kept; 32k, 64k, 64n and 64k-noheader are for cmt.
    if (!size || (*size != TCMTMemorySize::msAutomatic && *size != TCMTMemorySize::ms2048kB &&
                  *size != TCMTMemorySize::ms4096kB))
        return UsageError(ctx, "--size must be auto, 2048k or 4096k");
    QString base, zipPath;
    if (out) {
        const QFileInfo info(*out);
        // The suffix comparison ignores case, so FILE.ZIP is accepted.
        if (info.suffix().compare("zip", Qt::CaseInsensitive) != 0)
            return UsageError(ctx, "--out names the archive, FILE.zip");
        zipPath = info.absoluteFilePath();
        // base is the archive path without its last extension, with a trailing _All_Sectors cut
        // off. Example: /d/Site_All_Sectors.zip gives base /d/Site, so the sector files become
        // /d/Site_Sector_<i>.cmt and the archive stays /d/Site_All_Sectors.zip.
        base = info.absoluteDir().filePath(info.completeBaseName());
        if (base.endsWith("_All_Sectors", Qt::CaseInsensitive))
            base.chop(QString("_All_Sectors").size());
    }
    CliLinkWorkflow run(ctx);
    if (const int rc = run.Open(); rc != kExitOk)
        return rc;
    if (run.Session().Generation() != 2)
        return UsageError(ctx, "cmt-sectors needs a second-generation logger (--generation 2)");
    // With no --out, both base and zipPath are empty, and the workflow chooses where to write.
    return Finish(run, workflows::DoCompleteMemoryTransferAllSectors(run.Context(), *size, base, zipPath),
                  "the complete memory transfer of all sectors failed");
}

// Runs a site download once per sector into a project. The size is checked as in cmt-sectors, and
// a real project is required rather than ResolveCliProject's fallback. The sector count is then
// learnt from the logger and every sector is downloaded.
int RunDownloadSectors(CliContext& ctx) {
    const auto sizeText = TakeOption(ctx.args, "size");
    if (!ctx.args.isEmpty())
        return UsageError(ctx, "usage: download-sectors [--size auto|2048k|4096k]");
    const auto size = workflows::CmtMemorySizeFromText(sizeText.value_or("auto"));
    if (!size || (*size != TCMTMemorySize::msAutomatic && *size != TCMTMemorySize::ms2048kB &&
                  *size != TCMTMemorySize::ms4096kB))
        return UsageError(ctx, "--size must be auto, 2048k or 4096k");
    QString name, folder;
    bool fallback = false;
    // ResolveCliProject prints its own errors. When fallback is set, no project was given or
    // active, and this command refuses to run.
    if (!ResolveCliProject(ctx, &name, &folder, &fallback))
        return kExitUsage;
    if (fallback) {
        ctx.err << "tarvik-cli: download-sectors writes into a project: give --project DIR or activate a "
                   "project\n";
        return kExitUsage;
    }
    CliLinkWorkflow run(ctx);
    if (const int rc = run.Open(); rc != kExitOk)
        return rc;
    if (run.Session().Generation() != 2)
        return UsageError(ctx, "download-sectors needs a second-generation logger (--generation 2)");
    auto& w = run.Context();
    // The count depends on *size: per the usage text, auto asks the logger, 2048k gives 31 and
    // 4096k gives 63. An empty result ends the command before any download starts.
    const auto count = workflows::SectorCountForDownloads(w, *size);
    if (!count)
        return run.Failed("the sector count could not be learnt from the logger");
    // A false result ends the command with run.Failed; sectors already downloaded are left in
    // place.
    if (!workflows::AllSectorsPartialMemorytTansfer(w, *count))
        return run.Failed("the download of all sectors failed");
    return kExitOk;
}

} // namespace

TARVIK_CLI_DRAWING_COMMAND("download-sectors",
                   "a site download of every sector of a second-generation logger on its own",
                   "tarvik-cli [--address ADDR] [--project DIR] --generation 2 download-sectors [--size "
                   "auto|2048k|4096k]\n\n"
                   "Runs the site download (see download) once for each sector 1 to N (auto: the logger's "
                   "sector count less\n"
                   "one; 2048k: 31; 4096k: 63), as download --sector does: each sector gets its own site "
                   "file and data files\n"
                   "named with _Sector_<i>. Stops at the first sector that fails (exit 3).",
                   RunDownloadSectors);
// The help text describes RunCmt's two paths: plain through DoKanoCompleteMemoryTransfer, and the
// fixed or auto sizes through DoCompleteMemoryTransfer.
TARVIK_CLI_COMMAND(
    "cmt", "complete memory transfer: the logger's whole memory range into a .cmt file",
    "tarvik-cli [--address ADDR] [--project DIR] cmt [--size plain|auto|32k|64k|64n|64k-noheader] [--out FILE.cmt]\n\n"
    "plain (the default for a first-generation logger): reads the primary header for the memory size, then\n"
    "memory from address 0 through the memory size + 511 (the notepad included), and writes those bytes as\n"
    "they are, a binary memory image.\n"
    "The other sizes read memory from address 0 without relying on the logger's memory pointers and write it\n"
    "as raw text: the header line, then the memory. auto reads up to the logger's memory size and drops the date stamp\n"
    "from the first data line; 32k, 64k and 64n (64 KB with the notepads) read a fixed range. Without --out\n"
    "the file goes to the project's CMT folder (Site_<number>_<logger>_<date>.cmt).\n"
    "Exit 3 when the logger stops answering: what was read is still written (beside an existing file of the\n"
    "same name as <name>.partial.cmt, never over it).",
    RunCmt);
TARVIK_CLI_COMMAND(
    "cmt-sectors", "complete memory transfer of every sector of a second-generation logger, zipped",
    "tarvik-cli [--address ADDR] [--project DIR] --generation 2 cmt-sectors [--size auto|2048k|4096k]\n"
    "           [--out FILE.zip]\n\n"
    "Transfers sectors 1 to N (auto: the logger's sector count less one; 2048k: 31; 4096k: 63), each as a\n"
    "64 KB transfer into <base>_Sector_<i>.cmt, and packs them into <base>_All_Sectors.zip. With --out the\n"
    "archive is FILE.zip and the sector files go beside it (base: its name without .zip and _All_Sectors);\n"
    "otherwise both go to the project's CMT folder. Exit 3 when a sector fails: the sectors transferred so "
    "far stay, in the archive too.",
    RunCmtSectors);

} // namespace tarvik::cli
