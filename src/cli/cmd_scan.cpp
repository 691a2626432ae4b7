// scan: one unattended scan of a site, with the values of a SCANSITE line given as options.
#include "CliAutomation.h"
#include "Command.h"

#include "project/ProjectList.h"

#include <QFileInfo>

namespace tarvik::cli {
namespace {

// Runs a single scan: each SCANSITE value is read from a --name option into a TScanSiteArgs, and
// the one positional argument becomes the site name. CheckScanSite checks the whole set before any
// automation is prepared. The scan then writes into a project: the global --project DIR if given,
// otherwise the projects.ini entry whose name equals --project, otherwise whatever project Prepare
// set. ScanSite's success maps to kExitOk and failure to kExitComm.
int Run(CliContext& ctx) {
    QStringList args = ctx.args;
    automation::TScanSiteArgs a;
    // Each entry pairs a flag name with the TScanSiteArgs field it fills and the text used when
    // the flag is absent.
    struct Option {
        const char* name;
        QString* value;
        const char* fallback;
    };
    // Every value is kept as text; for example, an absent --image-width gives "640" and an absent
    // --modem gives an empty name.
    const Option options[] = {{"project", &a.ProjectName, ""},
                              {"scanner", &a.ScannerName, "UNSET"},
                              {"address", &a.Address, ""},
                              {"retries", &a.RetriesLeft, "0"},
                              {"stamp", &a.RequestTimeStamp, "0"},
                              {"site-file", &a.SiteFileName, ""},
                              {"csv", &a.CsvFileName, ""},
                              {"prn", &a.PrnFileName, ""},
                              {"prn-now", &a.PrnNowFileName, ""},
                              {"image-type", &a.ImageType, "JPG"},
                              {"image-width", &a.ImageWidth, "640"},
                              {"image-height", &a.ImageHeight, "480"},
                              {"image", &a.ImageFileName, ""},
                              {"enabled-channels", &a.EnabledChannels, "-1"},
                              {"channels", &a.ChannelsPadded, "8"},
                              {"days", &a.DaysOfDataToShow, "0"},
                              {"script", &a.UpdateWebsiteScript, ""},
                              {"start-arg", &a.StartScanArg, "start-scan"},
                              {"readings-arg", &a.CurrentReadingsArg, "current-readings"},
                              {"complete-arg", &a.ScanCompleteArg, "scan-complete"},
                              {"no-connection-arg", &a.NoConnectionArg, "no-connection"},
                              {"error-arg", &a.ScanErrorArg, "scan-error"},
                              {"modem", &a.ModemName, ""}};
    // Each option is removed from args as it is read, so after the loop only the site name and any
    // unknown arguments remain.
    for (const Option& o : options)
        *o.value = TakeOption(args, o.name).value_or(o.fallback);
    const auto tick = TakeTickMs(ctx, args);
    if (!tick)
        return kExitUsage;
    // Exactly one positional argument, the site; anything starting with -- here is an option the
    // table does not know.
    if (args.size() != 1 || args[0].startsWith("--"))
        return UsageError(ctx,
                          "usage: scan SITE --project NAME --address ADDR --site-file FILE.lsf [options]");
    a.SiteName = args[0];
    a.ScannerClientScript = "C:\\scanner\\scannerClient.py";
    QString why;
    if (!automation::CheckScanSite(a, &why))
        return UsageError(ctx, why);

    CliAutomation run(ctx);
    if (!run.Prepare())
        return kExitBadInput;
    // A global --project DIR takes precedence; the project list is consulted only without one.
    if (ctx.global.projectDir.isEmpty()) {
        // The scan's project, when the project list knows it, is the one the scan writes into.
        std::vector<project::TProjectEntry> projects;
        QString error;
        // An unreadable list is ignored. Each matching entry is activated in turn, so if names
        // repeat, the last match stays active.
        if (project::ReadProjectList(&projects, &error))
            for (const auto& p : projects)
                if (p.Name == a.ProjectName)
                    run.Target().ChangeActiveProject(p.Name, p.Path);
    }
    // When no entry matched, the target keeps the project Prepare gave it. The scan stops only if
    // there is none at all.
    if (!run.Target().HasProject())
        return UsageError(ctx, "scan writes into a project: give --project DIR or list " + a.ProjectName +
                                   " in projects.ini");
    const bool ok = run.Automation().ScanSite(a);
    return ok ? kExitOk : kExitComm;
}

} // namespace

TARVIK_CLI_DRAWING_COMMAND(
    "scan", "one unattended scan of a site for a scanner system, as a SCANSITE line runs it",
    "tarvik-cli [--project DIR] scan SITE --project NAME --address ADDR --site-file FILE.lsf\n"
    "           [--scanner NAME] [--csv FILE] [--prn FILE] [--prn-now FILE] [--image FILE]\n"
    "           [--image-type JPG|BMP] [--image-width N] [--image-height N] [--enabled-channels MASK]\n"
    "           [--channels N] [--days D] [--script PROGRAM] [--start-arg A] [--readings-arg A]\n"
    "           [--complete-arg A] [--no-connection-arg A] [--error-arg A] [--modem NAME]\n\n"
    "Calls SITE at ADDR with the settings of the active project (the global --project DIR, else the\n"
    "project NAME of projects.ini, else the active one) without asking anything: reads its status and\n"
    "current readings into --prn-now (nine empty lines and one line of --channels readings), downloads\n"
    "it, writes its CSV and PRN data to --csv and --prn and the site file to --site-file (the next scan\n"
    "backloads from it), and the chart image to --image once charts are available (until then the\n"
    "scanner log says it was not written). Paths are used as given. --script is started, never through\n"
    "a shell, with the arguments NAME, the scanner name and one of the event arguments (defaults\n"
    "start-scan, current-readings, scan-complete, no-connection, scan-error) as the scan goes on.\n"
    "Reports go to the scanner log: <Folder>/logs/Tarvik<scanner>LogFile.txt (Folder from scanner.ini\n"
    "in the configuration folder, default ~/Scanner; written only when the logs folder exists), with an\n"
    "e-mail when scanner.ini names a mail server. Exit 0 when the scan completed, 3 when it did not.",
    Run);

} // namespace tarvik::cli
