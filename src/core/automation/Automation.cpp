/*
 * Drives the program from files and command lines: it opens data, raw, format, site, package and
 * command files by their extension, and runs a queue of command lines (PROJECT, SCANSITE,
 * DOWNLOAD, GEN, SET) one per timer tick. Loading a command file appends its lines to
 * CommandStringList; CommandProcessingTimerTimer takes the first line and passes it to
 * ExecuteCommand, which picks handlers from the command word and turns any failure into one
 * report. Handlers act through the TAutomationTarget, whose reporter callbacks the constructor
 * reroutes so that an error reported while a command runs marks that command failed. A scan
 * connects, reads status and current readings, downloads, writes the files its arguments name and
 * tells the website script each stage, then adds the outcome to the site history and mails alerts.
 */
#include "automation/Automation.h"

#include "archive/ArchiveStore.h"

#include "automation/CurrentReadings.h"
#include "automation/ShellMacros.h"
#include "charts/ChartRenderer.h"
#include "link/Address.h"
#include "link/Connection.h"
#include "platform/Paths.h"
#include "platform/StartDetached.h"
#include "platform/TextFile.h"
#include "workflows/AlertMail.h"
#include "workflows/ArchiveWorkflows.h"
#include "workflows/DownloadSite.h"
#include "workflows/Processing.h"
#include "workflows/SiteFileNames.h"
#include "workflows/UpdateData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <exception>

namespace tarvik::automation {

namespace {

// Most lines Trace keeps; AddTrace drops the oldest ones beyond this, so a long unattended run
// cannot grow the log without bound.
constexpr int kTraceLimit = 10000;

// Extensions OpenDataFile can chart; ExecuteMacros also uses it to decide whether the chart must
// be cleared before loading, so the two lists have to stay the same.
bool IsGraphable(const QString& ext) {
    static const QStringList kinds{"PRN", "MIN", "MAX", "AVG", "TBZ", "CSV"};
    return kinds.contains(ext);
}

}  // namespace

// Wires the reporter back into this object, so the target must outlive it because the lambdas hold
// `this`.
TAutomation::TAutomation(TAutomationTarget& target) : target_(target) {
    auto& reporter = target_.Reporter();
    // A request to quit is turned into a flag; ExecuteCommand clears it before each line and fails
    // a line that raised it, even if the handler returned true.
    reporter.RequestQuit = [this] { errorReported_ = true; };
    // Detached programs the reporter starts go through StartScript, so a missing or non-executable
    // program is logged and reported in one place.
    reporter.StartDetached = [this](const QString& program, const QStringList& args) {
        return StartScript(program, args);
    };
}

// Time prefix of trace lines and download labels, as HH:mm:ss; the Now hook, when set, replaces
// the clock so the output can be fixed.
QString TAutomation::T() const {
    return (Now ? Now() : QDateTime::currentDateTime()).toString("HH:mm:ss");
}

void TAutomation::AddTrace(const QString& text) {
    // Appends first and trims after, so the newest line is always kept; with 10001 lines, one is
    // removed from the front.
    Trace << T() + text;
    if (Trace.size() > kTraceLimit) Trace.remove(0, Trace.size() - kTraceLimit);
}

// Each queued line is logged with its index, e.g. "CommandStringList[0]=PROJECT X" after the
// prefix.
void TAutomation::TraceQueue(const QString& prefix) {
    for (qsizetype q = 0; q < CommandStringList.size(); ++q)
        AddTrace(prefix + "CommandStringList[" + QString::number(q) + "]=" + CommandStringList[q]);
}

// One switch kept in three places: the reporter's scanner state, the workflow state and the chart
// background; RunningAsScanner reads it back from the reporter only.
void TAutomation::SetRunningAsScanner(bool Value) {
    target_.Reporter().Scanner.RunningAsScanner = Value;
    target_.Workflow().State.RunningAsScanner = Value;
    target_.SetChartBackgroundWhite(Value);
}

bool TAutomation::RunningAsScanner() const {
    return target_.Reporter().Scanner.RunningAsScanner;
}

// ---------------------------------------------------------------------------------------------------------
// Opening files

bool TAutomation::LoadHollindeFile(const QString& FileToLoad, const QString& ChannelPrefix) {
    // A missing path or a folder fails before anything is recorded in the recent list or the
    // caption.
    if (!QFileInfo(FileToLoad).isFile()) return false;
    RecentFiles.Add(FileToLoad);
    target_.RecentFilesChanged(RecentFiles.Captions());
    auto& session = target_.Projects();
    target_.SetCaption(ApplicationTitle + " - " + session.ActiveProject);
    target_.SetSiteLabel({});
    const QString ext = QFileInfo(FileToLoad).suffix().toUpper();
    // The brand decides below which extensions are handled at all.
    const bool melvane = session.Brand == project::TBrand::Melvane;
    try {
        // The order matters: chartable files, packages, site files and DCF files are handled for
        // any brand; other extensions are only reached when the brand is not Melvane.
        if (IsGraphable(ext)) return OpenDataFile(FileToLoad, ext, ChannelPrefix);
        if (ext == "PPF") return OpenPackage(FileToLoad);
        if (ext == "LSF") return OpenSiteFile(FileToLoad, ChannelPrefix);
        if (ext == "DCF") {
            // A DCF file is kept raw in the current site download and shown; it is not parsed
            // here.
            auto& site = *target_.Workflow().State.CurrentSiteDownload;
            QFile f(FileToLoad);
            if (!f.open(QIODevice::ReadOnly)) return false;
            site.Files.Dcf.Data = f.readAll();
            site.Files.Dcf.Name = FileToLoad;
            site.GraphFileType = "DCF";
            target_.ClearChart();
            target_.ShowChartFile(FileToLoad);
            return true;
        }
        // For Melvane the remaining extensions are accepted but ignored, and count as a success.
        if (melvane) return true;
        if (ext == "RAW" || ext == "CMT") return OpenRawFile(FileToLoad, ChannelPrefix);
        // SEN and DAT files are only shown and then fall through to the final return true; only
        // the cases with their own return can fail.
        if (ext == "SEN") target_.ShowSensorFile(FileToLoad);
        if (ext == "FMT" || ext == "SFF") return OpenFormatFile(FileToLoad);
        if (ext == "DAT") target_.ShowDatFile(FileToLoad);
        if (ext == "CLL") return LoadCommandFile(FileToLoad);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TAutomation::OpenDataFile(const QString& file, const QString& graphType, const QString& prefix) {
    auto& site = *target_.Workflow().State.CurrentSiteDownload;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return false;
    // Chooses which part of the site download keeps the bytes; any type not listed lands in the
    // CSV slot, so callers must pass one of the IsGraphable types.
    data::TSiteDownloadFile* slot = graphType == "PRN"   ? &site.Files.Prn
                                    : graphType == "MIN" ? &site.Files.Min
                                    : graphType == "MAX" ? &site.Files.Max
                                    : graphType == "AVG" ? &site.Files.Avg
                                    : graphType == "TBZ" ? &site.Files.Tbz
                                                         : &site.Files.Csv;
    slot->Data = f.readAll();
    slot->Name = file;
    site.ButtonDown = "Data";
    site.GraphFileType = graphType;
    // Min, max and average files are drawn as companions of a PRN, so their channels get the type
    // in their prefix: prefix "A" with MIN gives "AMIN-", while PRN, TBZ and CSV keep "A".
    const bool companion = graphType == "MIN" || graphType == "MAX" || graphType == "AVG";
    target_.ShowDataFile(graphType, file, companion ? prefix + graphType + "-" : prefix);
    return true;
}

bool TAutomation::OpenRawFile(const QString& file, const QString& prefix) {
    auto& ctx = target_.Workflow();
    const auto& options = ctx.Project.Options;
    const QString shortName = QFileInfo(file).completeBaseName();
    const QString txt = workflows::ProjectFolder(ctx, "TXT");
    QString prn;
    // The PRN name is either asked for or derived as <base>.prn in the project's TXT folder;
    // declining at either prompt counts in OpensDeclined and returns true, since the user chose it
    // and the file was not damaged.
    if (options.PromptForPrnFileNameWhenProcessing && AskForFileNames) {
        const auto chosen = ctx.Operator.ChooseSaveFile("Save", txt, shortName, "Processed Data File (*.prn) |*.prn|");
        if (!chosen) {
            ++OpensDeclined;
            ctx.Views.StepSkipped(file + " was not processed: no data file was named");
            return true;
        }
        prn = *chosen;
    } else {
        prn = QDir(txt).filePath(shortName + ".prn");
        // Only an existing PRN with the warning option set needs a confirmation; a No keeps the
        // old file and skips processing.
        if (options.WarnAboutPrnFileNameConflicts && QFileInfo::exists(prn) &&
            !ctx.Operator.AskYesNo(
                reporting::TMessageKind::Warning,
                "The file " + prn + " already exists.  Would you like " + "to replace the existing file?")) {
            ++OpensDeclined;
            ctx.Views.StepSkipped(file + " was not processed: " + prn + " was kept");
            return true;
        }
    }
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        ctx.Reporter.DisplayError(file + ": could not be opened (" + in.errorString() + ")");
        return false;
    }
    const QByteArray raw = in.readAll();
    // Messages from the processing are split by kind; only those of kind Error go to DisplayError,
    // which may mark the running command as failed through the reporter.
    const data::MessageSink sink = [&](data::MessageKind kind, const QString& text) {
        if (kind == data::MessageKind::Error)
            ctx.Reporter.DisplayError(text);
        else
            ctx.Reporter.DisplayWarning(text);
    };
    // The raw file's modification time is passed in together with the scanner mode and the
    // operator, so processing can consult them without reading the file again.
    const workflows::TProcessedFiles p =
        workflows::ProcessRawText(raw, ctx.SensorFormat, ctx.Units, QFileInfo(file).lastModified(), options,
                                  RunningAsScanner(), &ctx.Operator, sink);
    if (!p.ok) {
        ctx.Reporter.DisplayError(file + ": " + p.error.trimmed());
        return false;
    }
    // Out holds a reference into p, which lives until the end of the function, so no output array
    // is copied.
    struct Out {
        const QByteArray& data;
        QString path;
    };
    // Each companion goes to its own project folder under the PRN's base name, e.g. raw
    // "site1.raw" gives MIN/site1.min.
    auto companion = [&](const char* folder, const char* ext) {
        return QDir(workflows::ProjectFolder(ctx, folder)).filePath(shortName + "." + ext);
    };
    const Out outs[] = {{p.prn, prn},
                        {p.min, companion("MIN", "min")},
                        {p.max, companion("MAX", "max")},
                        {p.avg, companion("AVG", "avg")},
                        {p.csv, companion("CSV", "csv")},
                        {p.tbz, companion("TBZ", "tbz")}};
    // Outputs are written in the order of outs and the first failure stops the rest, so the PRN
    // comes before its companions; empty outputs are not written at all.
    for (const Out& o : outs) {
        if (o.data.isEmpty()) continue;
        QString error;
        if (!QDir().mkpath(QFileInfo(o.path).absolutePath()) ||
            !platform::WriteFileAtomically(o.path, o.data, &error)) {
            // An empty error means mkpath failed before the write was tried, so the message names
            // the folder instead.
            ctx.Reporter.DisplayError(
                error.isEmpty() ? QFileInfo(o.path).absolutePath() + ": the folder could not be created" : error);
            return false;
        }
        ctx.Views.FileWritten(o.path);
    }
    {
        // The site history gets the processed data and both file names; a failure here is only a
        // warning, as the files are already on disk.
        workflows::TArchiveFiles files{p.prn, p.min, p.max, p.avg, prn, file};
        const auto r = workflows::ArchiveDataFiles(ctx.ActiveProjectPath(), files,
                                                   RunningAsScanner() ? QStringLiteral("scan") : QStringLiteral("open"),
                                                   ctx.CurrentTime());
        if (!r.Ok)
            ctx.Reporter.DisplayWarning("The readings could not be added to the site history: " + r.Message);
    }
    // Only now, after every file was written, does the current site download take the PRN, so a
    // failed write leaves the shown data as it was.
    auto& site = *ctx.State.CurrentSiteDownload;
    site.Files.Raw.Name = file;
    site.Files.Prn.Data = p.prn;
    site.Files.Prn.Name = prn;
    site.ButtonDown = "Data";
    site.GraphFileType = "PRN";
    ctx.Reporter.PlaySoundNotification(reporting::sndRawProcessed);
    target_.ShowDataFile("PRN", prn, prefix);
    return true;
}

bool TAutomation::OpenFormatFile(const QString& file) {
    auto& ctx = target_.Workflow();
    data::TQKSensorFormat format;
    QString error;
    // The new format is loaded into a local object first, so a file that cannot be read leaves the
    // current sensor format in use.
    if (!format.LoadFormatFile(file, &error)) {
        ctx.Reporter.DisplayError(error.isEmpty() ? file + ": the sensor format could not be read" : error);
        return false;
    }
    // Raw files opened after it are processed with it.
    ctx.SensorFormat = std::move(format);
    ctx.SensorFormatFileName = file;
    target_.ShowFormatFile(file);
    return true;
}

bool TAutomation::OpenSiteFile(const QString& file, const QString& prefix) {
    auto& ctx = target_.Workflow();
    // Loaded into a fresh object and moved in only on success, so a bad site file leaves the
    // current site download untouched.
    auto site = std::make_unique<data::TSiteDownload>();
    QString error;
    if (!site->LoadFile(file, &error)) {
        ctx.Reporter.DisplayError(error);
        return false;
    }
    // Marks the clock data as read from a file rather than from a connected logger.
    ctx.State.ClockDataIsFromSavedFile = true;
    *ctx.State.CurrentSiteDownload = std::move(*site);
    // With a window for site files, the site is shown; without one, its data files are written out
    // instead.
    if (target_.ShowsSiteFiles()) {
        target_.ShowSiteDownload(prefix);
        return true;
    }
    if (!workflows::SaveFilesFromSiteFile(ctx, *ctx.State.CurrentSiteDownload, file, &error)) {
        ctx.Reporter.DisplayError(error);
        return false;
    }
    return true;
}

bool TAutomation::OpenPackage(const QString& file) {
    // The project folder is named after the package name up to its first dot, under the projects
    // base folder.
    const QString name = project::PackageNameUpToFirstDot(file);
    const QString folder = QDir(project::ProjectsBaseFolder()).filePath(name);
    // A dialog, when the target shows one, takes over the unpacking and the open counts as done.
    if (target_.ShowUnpackDialog(file, name, folder)) return true;
    auto& ctx = target_.Workflow();
    QString error;
    // Unpacking over a project would mix two projects' files.
    if (QFileInfo(folder).isDir() && !QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        ctx.Reporter.DisplayError(file + ": the project folder " + folder + " already exists; nothing was unpacked.");
        return false;
    }
    QDir().mkpath(project::ProjectsBaseFolder());
    if (!project::UnpackProject(file, name, folder, &error)) {
        ctx.Reporter.DisplayError(error);
        return false;
    }
    ctx.Views.FileWritten(folder);
    return true;
}

bool TAutomation::LoadCommandFile(const QString& file) {
    QStringList lines;
    QString error;
    if (!platform::ReadTextLines(file, lines, &error)) {
        target_.Reporter().DisplayError(error);
        return false;
    }
    // A file whose first line is blank queues nothing, even if later lines hold commands.
    if (lines.isEmpty() || lines.first().trimmed().isEmpty()) return true;
    // LinesTaken counts lines since the queue last became idle; lines added to a busy queue
    // continue the count.
    if (CommandStringList.isEmpty() && !ProcessingCommand) LinesTaken = 0;
    for (const QString& line : lines) {
        AddTrace(" LoadHollindeFile() is adding " + line + " to the CommandStringList.");
        // Blank lines are traced but not queued.
        if (line.trimmed().isEmpty()) continue;
        AddTrace(" Adding " + line + " to the queue");
        CommandStringList << line;
        AddTrace(" Added " + line + " to the queue");
    }
    AddTrace(" Starting for q := 0 to CommandStringList.Count - 1 loop");
    TraceQueue(" ");
    AddTrace(" LoadHollindeFile() is setting  CommandProcessingTimer.Enabled to true");
    // Only sets the flag; the lines run later, one per CommandProcessingTimerTimer call, in the
    // order they were queued.
    CommandProcessingTimerEnabled = true;
    return true;
}

bool TAutomation::OpenRecentFile(const QString& caption) {
    const QString path = TRecentFiles::PathOfCaption(caption);
    target_.ClearChart();
    // The chart is cleared before a recent file loads, so it is never drawn over older series.
    const bool ok = LoadHollindeFile(path, {});
    AddTrace("-7-LoadHollindeFile(" + path + ",)");
    return ok;
}

void TAutomation::ExecuteMacros(const QStringList& macros) {
    if (macros.isEmpty()) return;
    bool cleared = false;
    const auto requests = OpenRequests(macros);
    for (const TOpenRequest& r : requests) {
        // The chart is cleared once, before the first load, and only when some request is
        // chartable, so several chartable files in one macro set end up overlaid on one chart.
        if (!cleared && IsGraphable(QFileInfo(r.File).suffix().toUpper())) {
            target_.ClearChart();
            cleared = true;
        }
    }
    for (const TOpenRequest& r : requests) {
        const bool ok = LoadHollindeFile(r.File, r.Prefix);
        // Opens with a channel prefix are traced as -8-, those without as -9-; a failed open is
        // reported but does not stop the others.
        AddTrace((r.Prefix.isEmpty() ? "-9-" : "-8-") + QString("LoadHollindeFile(") + r.File + "," + r.Prefix + ")");
        if (!ok && OnReport) OnReport(r.File + " could not be opened.");
    }
}

// ---------------------------------------------------------------------------------------------------------
// The queue

TAutomation::TTick TAutomation::CommandProcessingTimerTimer() {
    AddTrace(" CommandProcessingTimerTimer is running");
    // An idle, empty queue turns the timer flag off and reports Stopped; LoadCommandFile turns it
    // back on.
    if (!ProcessingCommand && CommandStringList.isEmpty()) {
        AddTrace(" CommandProcessingTimerTimer is bailing");
        CommandProcessingTimerEnabled = false;
        return TTick::Stopped;
    }
    // A tick arriving while a command is still running does nothing, so lines never overlap.
    if (ProcessingCommand) return TTick::Busy;
    AddTrace("CommandProcessingTimerTimer is processing a command");
    AddTrace("Processing queue");
    AddTrace("CommandStringList.Count=" + QString::number(CommandStringList.size()));
    TraceQueue({});
    ProcessingCommand = true;
    // The line leaves the queue before it runs, so a failing line is not retried on the next tick.
    const QString line = CommandStringList.takeFirst();
    ++LinesTaken;
    AddTrace("Deleting CommandStringList[0]");
    TraceQueue({});
    ExecuteCommand(line);
    ProcessingCommand = false;
    return TTick::Ran;
}

void TAutomation::CommandFailed(const QString& line, const QString& why) {
    AddTrace(" " + line + ": " + why);
    // A period is added unless the reason already ends with one: "the speed is missing" gives "The
    // command "DOWNLOAD" failed: the speed is missing.".
    const QString text = "The command \"" + line + "\" failed: " + why + (why.endsWith('.') ? "" : ".");
    // What a command met while it ran was reported as it happened; a line that could not run is logged here.
    if (RunningAsScanner() && !commandRan_) {
        auto& reporter = target_.Reporter();
        reporter.LogError(text, target_.Projects().ActiveProject, reporter.SiteCalled ? reporter.SiteCalled() : "");
    }
    if (OnReport) OnReport(text);
}

bool TAutomation::ExecuteCommand(const QString& line) {
    ++CommandsRun;
    // Both flags are per line; handlers set commandRan_ once they begin to change or call
    // something, and the reporter sets errorReported_.
    errorReported_ = false;
    commandRan_ = false;
    // Handlers are chosen by substring, so one line can match several; each matching handler runs
    // in table order until one fails.
    const QString word = CommandWord(line).toUpper();
    bool matched = false;
    bool ok = true;
    QString why;
    try {
        struct Command {
            bool applies;
            bool (TAutomation::*run)(const QString&, QString*);
        };
        const Command commands[] = {{word.contains("PROJECT"), &TAutomation::Project},
                                    {line.toUpper().contains("SCANSITE"), &TAutomation::RunScanSite},
                                    {word.contains("DOWNLOAD"), &TAutomation::Download},
                                    {word.contains("GEN"), &TAutomation::Gen},
                                    {word.contains("SET"), &TAutomation::Set}};
        for (const Command& c : commands) {
            if (!c.applies || !ok) continue;
            matched = true;
            ok = (this->*c.run)(line, &why);
        }
    } catch (const std::exception& e) {
        ok = false;
        why = "An exception was raised when the command file was run.  The exception read: \"" +
              QString::fromLocal8Bit(e.what());
    }
    if (!matched) {
        ok = false;
        why = "it is not a command (PROJECT, SCANSITE, DOWNLOAD, GEN, SET)";
    }
    // A handler that returned true still fails when an error was reported during it; such a
    // failure counts as having run, so it is not logged a second time by CommandFailed.
    if (ok && errorReported_) {
        ok = false;
        commandRan_ = true;
        why = "an error was reported";
    }
    if (!ok) {
        ++CommandsFailed;
        // CommandsRejected counts only lines that failed before acting, such as bad arguments or
        // an unknown word.
        if (!commandRan_) ++CommandsRejected;
        CommandFailed(line, why);
    }
    return ok;
}

// Applies the settings a line would make (project, scanner state, address, speed, generation)
// without connecting, downloading or scanning; any problem ends the replay silently.
void TAutomation::ReplaySetup(const QString& line) {
    const QString word = CommandWord(line).toUpper();
    QString why;
    try {
        if (word.contains("PROJECT")) {
            const QString name = BlankTokens(line).value(0);
            std::vector<project::TProjectEntry> projects;
            if (name.isEmpty() || !project::ReadProjectList(&projects, &why)) return;
            bool found = false;
            for (const auto& p : projects) {
                if (p.Name != name) continue;
                found = true;
                // ReopenProject is used here, not ChangeActiveProject as in Project; a failure
                // ends the replay before any later part of the line.
                if (!target_.ReopenProject(p.Name, p.Path)) return;
            }
            if (!found) return;
        }
        if (line.toUpper().contains("SCANSITE")) {
            const auto a = ParseScanSite(line, &why);
            if (!a || !CheckAddress(a->Address, &why) || !NeedProject(&why)) return;
            // Fills in the same scanner state as ScanSiteOnce does before it connects.
            scan_ = *a;
            auto& reporter = target_.Reporter();
            SetRunningAsScanner(true);
            reporter.Scanner.CurrentScannerName = a->ScannerName;
            reporter.Scanner.CurrentScannerProject = a->ProjectName;
            reporter.Scanner.CurrentUpdateWebsiteScript = a->UpdateWebsiteScript;
            reporter.Scanner.CurrentScanErrorWinScpScript = a->ScanErrorArg;
            target_.Workflow().State.CurrentScannerSiteFileName = a->SiteFileName;
            target_.SetAddress(a->SiteName + " | " + a->Address);
            target_.LoadModemConfig(a->ModemName);
        }
        if (word.contains("DOWNLOAD")) {
            const QStringList args = QuotedArguments(line, 3);
            const auto speed = CommandInteger(args[1]);
            if (!speed || (!args[0].isEmpty() && !CheckAddress(args[0], &why)) || !NeedProject(&why)) return;
            if (!args[0].isEmpty()) target_.SetAddress(args[0]);
            auto& com = target_.Projects().CurrentProject.ComSettings;
            // GEN2 selects generation index 1 and sets the Gen2Direct speed; any other third
            // argument selects index 0 and the Direct speed.
            target_.SelectGeneration(args[2] == "GEN2" ? 1 : 0);
            (args[2] == "GEN2" ? com.Gen2Direct : com.Direct).BaudRate = *speed;
        }
        // Unlike the parts above, GEN is applied by the same handler a queued command uses.
        if (word.contains("GEN") && !Gen(line, &why)) return;
        if (word.contains("SET")) Set(line, &why);
    } catch (const std::exception&) {
    }
}

bool TAutomation::CheckAddress(const QString& address, QString* why) {
    QString site, bare;
    // The text may carry a site name in front; only the bare address part is classified.
    link::SplitAddressBarText(address, &site, &bare);
    // Whether a network address counts depends on the project's packets-over-TCP/IP option, so the
    // same text can pass in one project and fail in another.
    if (link::AddressType(bare, target_.Projects().CurrentProject.Options.UsePacketsOverTCPIP) != link::atUnknown)
        return true;
    *why = "the address " + address + " is neither a serial port, a telephone number nor a network address";
    return false;
}

bool TAutomation::NeedProject(QString* why) {
    if (!target_.Projects().ActiveProject.isEmpty()) return true;
    *why = "no project is active (a PROJECT line, or a project given to the program)";
    return false;
}

bool TAutomation::Project(const QString& line, QString* why) {
    // The first blank-separated argument after the command word is the project name; e.g. "PROJECT
    // Lake" gives "Lake".
    const QString name = BlankTokens(line).value(0);
    if (name.isEmpty()) {
        *why = "the project name is missing";
        return false;
    }
    std::vector<project::TProjectEntry> projects;
    QString error;
    if (!project::ReadProjectList(&projects, &error)) {
        *why = error.isEmpty() ? project::ProjectsIniPath() + " could not be read" : error;
        return false;
    }
    bool found = false;
    // Every entry with that name is activated in turn, stopping at the first that fails; found
    // alone decides success, so a success depends on at least one entry matching.
    for (const auto& p : projects) {
        if (p.Name != name) continue;
        found = true;
        // Set before activation, so a failed activation counts as a command that ran and is not
        // logged by CommandFailed.
        commandRan_ = true;
        if (!target_.ChangeActiveProject(p.Name, p.Path)) {
            *why = "the project " + name + " in " + p.Path + " could not be activated";
            return false;
        }
    }
    if (!found) *why = "no project is named " + name + " in " + project::ProjectsIniPath();
    return found;
}

bool TAutomation::Set(const QString& line, QString* why) {
    // The address and speed are both optional; a speed that is not a whole number is rejected
    // before the address is checked or set, so a bad line changes nothing.
    const QStringList args = QuotedArguments(line, 2);
    std::optional<int> speed;
    if (!args[1].isEmpty() && !(speed = CommandInteger(args[1]))) {
        *why = "the speed " + args[1] + " is not a whole number";
        return false;
    }
    if (!args[0].isEmpty()) {
        if (!CheckAddress(args[0], why)) return false;
        target_.SetAddress(args[0]);
    }
    // SET changes only the Direct speed, never the Gen2Direct one that DOWNLOAD GEN2 uses.
    if (speed) target_.Projects().CurrentProject.ComSettings.Direct.BaudRate = *speed;
    return true;
}

bool TAutomation::Gen(const QString& line, QString* why) {
    const QString text = QuotedArguments(line, 1)[0];
    const auto n = CommandInteger(text);
    // Generation 1 maps to index 0 and 2 to index 1; anything else, including a missing value, is
    // rejected.
    if (!n || *n < 1 || *n > 2) {
        *why = text.isEmpty() ? "the logger generation is missing" : "the logger generation " + text + " is not 1 or 2";
        return false;
    }
    target_.SelectGeneration(*n - 1);
    return true;
}

bool TAutomation::Download(const QString& line, QString* why) {
    const QStringList args = QuotedArguments(line, 3);
    const auto speed = CommandInteger(args[1]);
    // Unlike SET, DOWNLOAD needs a speed; the address stays optional and the current one is kept
    // when it is empty.
    if (!speed) {
        *why = args[1].isEmpty() ? "the speed is missing" : "the speed " + args[1] + " is not a whole number";
        return false;
    }
    if (!args[0].isEmpty() && !CheckAddress(args[0], why)) return false;
    if (!NeedProject(why)) return false;
    if (!args[0].isEmpty()) target_.SetAddress(args[0]);
    auto& com = target_.Projects().CurrentProject.ComSettings;
    if (args[2] == "GEN2") {
        target_.SelectGeneration(1);
        com.Gen2Direct.BaudRate = *speed;
    } else {
        target_.SelectGeneration(0);
        com.Direct.BaudRate = *speed;
    }
    // From here on the command counts as having run: the settings above are applied even if the
    // connection fails.
    commandRan_ = true;
    target_.ShowProgress("Downloading site");
    // A failed connection still disconnects and hides the progress, so no half-open link or
    // progress window is left behind.
    if (!target_.ConnectIfNeeded()) {
        target_.DisconnectIfNeeded();
        target_.HideProgress();
        *why = "the logger could not be reached";
        return false;
    }
    // The label grows by one stamp per download, e.g. ":DL14:05:09 ", and is never reset here.
    DownloadRequestLabel += ":DL" + T() + " ";
    target_.SetDownloadRequestLabel(DownloadRequestLabel);
    bool ok = false;
    try {
        ok = workflows::DownloadSiteFromLogger(target_.Workflow(), 0, 100);
    } catch (...) {
        target_.DisconnectIfNeeded();
        target_.HideProgress();
        throw;
    }
    target_.DisconnectIfNeeded();
    target_.HideProgress();
    if (!ok) {
        const auto& ctx = target_.Workflow();
        *why = ctx.Cancelled() ? QStringLiteral("the site download was cancelled")
                               : "the site download failed" +
                                     (ctx.LastFailure.isEmpty() ? QString() : ": " + ctx.LastFailure);
        return false;
    }
    // A window shows what was downloaded, as its own Download button does.
    target_.ShowSiteDownload({});
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// The scan

bool TAutomation::RunScanSite(const QString& line, QString* why) {
    const auto args = ParseScanSite(line, why);
    if (!args) return false;
    if (!CheckAddress(args->Address, why)) return false;
    if (!NeedProject(why)) return false;
    // Marked as run before the scan starts, so a failing scan's own messages are not logged a
    // second time by CommandFailed.
    commandRan_ = true;
    if (ScanSite(*args)) return true;
    *why = "the scan of " + args->SiteName +
           (target_.Workflow().Cancelled() ? " was cancelled" : " did not complete");
    return false;
}

bool TAutomation::StartScript(const QString& program, const QStringList& args) {
    QString path = program;
    // A name without '/' is searched on the executable search path; a name with '/' is taken as a
    // path as it stands.
    if (!program.contains('/')) path = QStandardPaths::findExecutable(program);
    const QFileInfo info(path);
    QString problem;
    if (path.isEmpty() || !info.exists())
        problem = "does not exist";
    else if (!info.isFile() || !info.isExecutable())
        problem = "is not an executable file";
    else if (!platform::StartDetached(path, args))
        problem = "could not be started";
    if (problem.isEmpty()) {
        if (OnReport) OnReport("started " + program + " " + args.join(' '));
        return true;
    }
    // The third argument is the stage the script should have been told, e.g. the start-scan
    // argument from RunWebsiteScript; value() gives an empty string when fewer are passed.
    const QString text = "The scanner script " + program + " " + problem + "; it was not told " + args.value(2) + ".";
    auto& reporter = target_.Reporter();
    // A script that cannot start is always logged, scanning or not, and never ends the scan.
    reporter.LogError(text, target_.Projects().ActiveProject, reporter.SiteCalled ? reporter.SiteCalled() : "");
    if (OnReport) OnReport(text);
    return false;
}

void TAutomation::RunWebsiteScript(const QString& arg) {
    // With no website script configured, the stage is not told to anyone and nothing is logged.
    if (scan_.UpdateWebsiteScript.isEmpty()) return;
    // The script gets the project name, the scanner name and the stage, in that order.
    StartScript(scan_.UpdateWebsiteScript, {scan_.ProjectName, scan_.ScannerName, arg});
}

bool TAutomation::WriteScanFile(const QString& file, const QByteArray& data) {
    // An empty name means the scan did not ask for that file, which counts as a success.
    if (file.isEmpty()) return true;
    QString error;
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        error = QFileInfo(file).absolutePath() + ": the folder could not be created";
    else
        platform::WriteFileAtomically(file, data, &error);
    // A failed write leaves its reason in error, so an empty error after the write means the file
    // was written.
    if (error.isEmpty()) {
        target_.Workflow().Views.FileWritten(file);
        return true;
    }
    target_.Reporter().DisplayError(error);
    return false;
}

void TAutomation::ExportScanImage(const TScanSiteArgs& a) {
    if (a.ImageFileName.isEmpty()) return;
    auto& reporter = target_.Reporter();
    bool wOk = false, hOk = false;
    charts::TChartImageRequest request;
    request.ImageType = a.ImageType;
    // The size texts are parsed here but checked only after the image type, so an unknown type is
    // reported first.
    request.Width = a.ImageWidth.toInt(&wOk);
    request.Height = a.ImageHeight.toInt(&hOk);
    request.EnabledSeries = a.EnabledChannelMask;
    request.DaysToShow = a.DaysToShow;
    if (a.ImageType != "JPG" && a.ImageType != "BMP") {
        reporter.DisplayError(
            "Unrecognized image typeCorbelle.exe PRNFile /i ImageType ImageWidth ImageHeight OutputFileExamples:"
            "Corbelle.exe c:\\myprn.prn /i JPG 640 480 c:\\myprn.jpgorCorbelle.exe c:\\myprn.prn /i BMP 640 480 "
            "c:\\myprn.bmp");
        return;
    }
    // A bitmap of an absurd size would only exhaust the memory.
    constexpr int kMaxSide = 10000;
    // Each side must be a whole number from 1 to 10000; e.g. "640" by "0" is refused.
    if (!wOk || !hOk || request.Width <= 0 || request.Height <= 0 || request.Width > kMaxSide ||
        request.Height > kMaxSide) {
        reporter.DisplayError("The chart image " + a.ImageFileName + " was not written: the size " + a.ImageWidth +
                              " x " + a.ImageHeight + " is not a size of 1 to " + QString::number(kMaxSide) +
                              " pixels a side.");
        return;
    }
    // Without a renderer the image is skipped with a warning, not an error.
    if (!ChartRenderer) {
        reporter.DisplayWarning("The chart image " + a.ImageFileName +
                                " was not written: this program has no chart renderer.");
        target_.Workflow().Views.StepSkipped("the chart image " + a.ImageFileName + " (no chart renderer)");
        return;
    }
    QString error;
    if (a.PrnFileName.isEmpty() ||
        !ChartRenderer->RenderDataFileToImage(a.PrnFileName, a.ImageFileName, request, &error)) {
        reporter.DisplayError("The chart image " + a.ImageFileName + " was not written: " +
                              (error.isEmpty() ? "no PRN file was named to draw it from." : error));
        return;
    }
    target_.Workflow().Views.FileWritten(a.ImageFileName);
}

bool TAutomation::ScanSite(const TScanSiteArgs& a) {
    // The outcome starts as no answer; ScanSiteOnce raises it as the scan gets further.
    scanEnd_ = archive::kScanNoAnswer;
    const bool ok = ScanSiteOnce(a) && !errorReported_;
    // AfterScan may report errors of its own; restoring the flag keeps ExecuteCommand's verdict on
    // the scan alone, as the comment in AfterScan requires.
    const bool reported = errorReported_;
    AfterScan(a);
    errorReported_ = reported;
    return ok;
}

void TAutomation::AfterScan(const TScanSiteArgs& a) {
    // What the site history learns from the scan and the mail it leads to never change the scan's outcome.
    if (target_.Workflow().Cancelled())
        return;
    auto& reporter = target_.Reporter();
    auto& session = target_.Projects();
    const QString folder = target_.Workflow().ActiveProjectPath();
    const QDateTime now = Now ? Now() : QDateTime::currentDateTime();
    QString error;
    if (!workflows::ArchiveScanOutcome(folder, a.SiteName, scanEnd_, now, &error))
        reporter.DisplayWarning("How the scan ended could not be added to the site history: " + error);
    const auto mailed = workflows::MailAlerts(folder, session.ActiveProject, session.CurrentProject.Alerts,
                                              reporter.Settings.Mail, now);
    // Each alert that could not be mailed is logged against the scanned site and reported.
    for (const QString& why : mailed.Failures) {
        reporter.LogError(why, session.ActiveProject, a.SiteName);
        if (OnReport) OnReport(why);
    }
}

bool TAutomation::ScanSiteOnce(const TScanSiteArgs& a) {
    auto& reporter = target_.Reporter();
    auto& ctx = target_.Workflow();
    auto& session = target_.Projects();
    // The arguments are kept for RunWebsiteScript, which takes the script and names from scan_ for
    // every stage.
    scan_ = a;
    SetRunningAsScanner(true);
    reporter.Scanner.CurrentScannerName = a.ScannerName;
    ctx.State.CurrentScannerSiteFileName = a.SiteFileName;
    ctx.State.ArchiveSiteName = a.SiteName;
    target_.SetCaption(ApplicationTitle + "-" + session.ActiveProject + "-" + a.ScannerName + "-" + a.SiteName);
    target_.SetAddress(a.SiteName + " | " + a.Address);
    target_.LoadModemConfig(a.ModemName);
    target_.MoveWindow(a.Top, a.Left);
    reporter.Scanner.CurrentScannerProject = a.ProjectName;
    reporter.Scanner.CurrentUpdateWebsiteScript = a.UpdateWebsiteScript;
    reporter.Scanner.CurrentScanErrorWinScpScript = a.ScanErrorArg;
    // The previous site download is cleared, so files written below come only from this scan.
    ctx.State.CurrentSiteDownload->Clear();
    ScannerClientScript = "C:\\scanner\\scannerClient.py";

    bool ok = false;
    try {
        if (!target_.ConnectIfNeeded()) {
            // Only the modem-port and other failures tell the website script there was no
            // connection; an already open port is reported without running it.
            switch (target_.LastConnectFailure()) {
                case TAutomationTarget::TConnectFailure::ModemPortNotOpened:
                    reporter.DisplayError(
                        "The com port could not be opened for use by the modem.  This can happen if more than one copy "
                        "of Tarvik is running at once and using the modem.");
                    RunWebsiteScript(a.NoConnectionArg);
                    break;
                case TAutomationTarget::TConnectFailure::PortAlreadyOpen:
                    reporter.DisplayError(
                        "The com port was already open.  This can happen if more than one copy of Tarvik is running at "
                        "once. Open Call 8.");
                    break;
                case TAutomationTarget::TConnectFailure::Other:
                    reporter.DisplayError("Could not connect to the site.");
                    RunWebsiteScript(a.NoConnectionArg);
                    break;
            }
            target_.DisconnectIfNeeded();
            return false;
        }
        RunWebsiteScript(a.StartScanArg);
        const bool status = workflows::UpdateConfig(ctx, 0, 100);
        // A logger that answered the status read moves the outcome to incomplete; only a finished
        // download makes it answered.
        if (status) scanEnd_ = archive::kScanIncomplete;
        if (status && UpdateCurrentReadings(ctx)) {
            target_.ShowMonitorPage();
            const QDateTime now = Now ? Now() : QDateTime::currentDateTime();
            // The current readings file is nine blank lines followed by the analog values for the
            // channel count, written as Latin-1; the website script is told only when the file was
            // written.
            const QString text =
                QString("\r\n").repeated(9) + AnalogValuesString(ctx, now, int(a.ChannelCount)) + "\r\n";
            if (WriteScanFile(a.PrnNowFileName, text.toLatin1())) RunWebsiteScript(a.CurrentReadingsArg);
        }
        // A logger that did not answer the status read is not called again for its memory.
        bool downloaded = false;
        if (status) {
            target_.ShowProgress("Scanning site");
            downloaded = workflows::DownloadSiteFromLogger(ctx, 0, 100);
            target_.HideProgress();
        }
        if (downloaded) {
            scanEnd_ = archive::kScanAnswered;
            // The line is hung up before files are written, so the call time does not depend on
            // the disk.
            target_.HangUp();
            auto& site = *ctx.State.CurrentSiteDownload;
            ok = WriteScanFile(a.CsvFileName, site.Files.Csv.Data);
            // The PRN write runs even if the CSV write failed; ok is true only when both succeed.
            ok = WriteScanFile(a.PrnFileName, site.Files.Prn.Data) && ok;
            // These data parts are cleared before the site file is saved, so it keeps only the
            // remaining parts of the download.
            for (auto* f : {&site.Files.Prn, &site.Files.Csv, &site.Files.Dcf, &site.Files.Min, &site.Files.Max,
                            &site.Files.Avg, &site.Files.Sen, &site.Files.Tbz})
                f->Clear();
            QString error;
            if (!QDir().mkpath(QFileInfo(a.SiteFileName).absolutePath()) || !site.SaveFile(a.SiteFileName, &error)) {
                reporter.DisplayError(error.isEmpty() ? QFileInfo(a.SiteFileName).absolutePath() +
                                                            ": the folder could not be created"
                                                      : error);
                ok = false;
            } else {
                ctx.Views.FileWritten(a.SiteFileName);
            }
            // The chart image and the complete stage follow even when a file above failed to
            // write.
            ExportScanImage(a);
            RunWebsiteScript(a.ScanCompleteArg);
        } else {
            // A status read that failed, or a download that did not finish, tells the script the
            // scan-error stage.
            RunWebsiteScript(a.ScanErrorArg);
        }
    } catch (const std::exception& e) {
        reporter.DisplayError("An exception was raised when the command file was run.  The exception read: \"" +
                              QString::fromLocal8Bit(e.what()));
        ok = false;
    }
    // Runs after every path except a failed connection, which returns above with its own
    // disconnect.
    target_.HideProgress();
    target_.DisconnectIfNeeded();
    // An error reported during the scan fails it even when every step returned true.
    return ok && !errorReported_;
}

}  // namespace tarvik::automation
