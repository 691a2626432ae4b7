// sensors: the sensor format kept in the logger's notepads (store, load, clear), as the notepad page does it.
#include "CliWorkflow.h"
#include "Command.h"
#include "LinkSession.h"

#include "platform/Paths.h"
#include "workflows/DownloadSite.h"
#include "workflows/NotepadWorkflows.h"
#include "workflows/Processing.h"
#include "workflows/ReadWithRetry.h"

#include <QFileInfo>

namespace tarvik::cli {
namespace {

// Runs sensors store, load and clear over one opened link workflow. Run checks the subcommand and
// --format, opens a CliLinkWorkflow, and passes its workflow to Store or Load, or clears the
// notepads itself. Store loads a format file into the workflow's SensorFormat and writes it to the
// notepad. Load reads the logger header with retries, rebuilds SensorFormat from the logger, then
// saves it or lists its channels. Logger failures go through run.Failed; file problems return
// kExitBadInput.
int Store(CliContext& ctx, CliWorkflow& run, const std::optional<QString>& formatFile) {
    auto& w = run.Context();
    // Without --format, the project's Default Format File is used, resolved against the project by
    // ProjectFilePath.
    const QString file =
        formatFile ? *formatFile : workflows::ProjectFilePath(w.Project, w.Project.Options.DefaultFormatFile);
    // A file the person names must be that file, not a sample of the same name.
    if (formatFile && !QFileInfo(*formatFile).isFile()) {
        ctx.err << "tarvik-cli: " << *formatFile << ": the sensor format file does not exist\n";
        return kExitBadInput;
    }
    bool failed = false;
    // The Samples folder under the data directory is also passed to the loader. Every message is
    // printed, and any Error-kind message marks failure even when load.ok is true.
    const data::FormatFileLoad load =
        data::LoadSensorFormatFile(w.SensorFormat, file, {}, platform::DataDir() + "/Samples",
                                   [&](data::MessageKind kind, const QString& text) {
                                       failed = failed || kind == data::MessageKind::Error;
                                       ctx.err << "tarvik-cli: " << text << "\n";
                                   });
    if (failed || !load.ok)
        return kExitBadInput;
    // The action description is set only when the link has a progress object.
    if (auto* p = w.Link.CommunicationProgress())
        p->SetActionDescription("Writing sensors");
    if (!workflows::WriteSensorsToNotepad(w, 0, 100, true))
        return run.Failed("the sensors were not written");
    // Prints load.usedFile, the file the loader reports it used, rather than the requested path.
    ctx.out << "Sensor format " << load.usedFile << " written to the logger.\n";
    return kExitOk;
}

int Load(CliContext& ctx, CliWorkflow& run, const std::optional<QString>& formatFile) {
    auto& w = run.Context();
    if (auto* p = w.Link.CommunicationProgress())
        p->SetActionDescription("Reading sensors");
    link::TLoggerHeader header{};
    // The header must be read first because UpdateSensorsFromLogger takes it; a failure in either
    // step ends in run.Failed.
    if (workflows::ReadWithRetry(w, "The data logger notepad could not be loaded.",
                                 [&] { return w.Link.QKReadLoggerHeader(header); }) != link::crOK ||
        !workflows::UpdateSensorsFromLogger(w, 0, 100, header, true))
        return run.Failed("no sensor format was read from the logger");
    if (formatFile) {
        QString error;
        if (!w.SensorFormat.SaveSensorFmtFile(*formatFile, &error)) {
            ctx.err << "tarvik-cli: " << error << "\n";
            return kExitBadInput;
        }
        ctx.out << *formatFile << "\n";
        return kExitOk;
    }
    // Channels are numbered from 1 to ChannelCount; empty slots and unnamed channels are skipped.
    for (int c = 1; c <= data::TQKSensorFormat::ChannelCount; ++c)
        if (const auto& s = w.SensorFormat.Channel[static_cast<size_t>(c)]; s && !s->Name.isEmpty())
            ctx.out << "Channel " << c << ": " << s->Name << " (" << s->EngUnit << ")\n";
    return kExitOk;
}

int Run(CliContext& ctx) {
    QStringList args = ctx.args;
    if (args.isEmpty())
        return UsageError(ctx, "usage: sensors store|load|clear [--format FILE.sff]");
    const QString sub = args.takeFirst();
    const auto formatFile = TakeOption(args, "format");
    // Only store, load and clear pass, and clear takes no --format. Any leftover argument is an
    // error.
    if (!args.isEmpty() || (sub != "store" && sub != "load" && sub != "clear") ||
        (sub == "clear" && formatFile))
        return UsageError(ctx, "usage: sensors store [--format FILE.sff] | load [--format FILE.sff] | clear");
    // The link is opened only after the arguments are checked, so usage errors never touch the
    // logger.
    CliLinkWorkflow run(ctx);
    if (const int rc = run.Open(); rc != kExitOk)
        return rc;
    if (sub == "store")
        return Store(ctx, run.Workflow(), formatFile);
    if (sub == "load")
        return Load(ctx, run.Workflow(), formatFile);
    // Neither store nor load returned above, so this is clear.
    if (!workflows::ClearSensorsInNotepad(run.Context(), 0, 100, true))
        return run.Failed("the sensors were not cleared");
    ctx.out << "Sensor information cleared from the logger.\n";
    return kExitOk;
}

} // namespace

TARVIK_CLI_COMMAND(
    "sensors", "keep a sensor format in the logger's notepads: store, load, clear",
    "tarvik-cli [--address ADDR] [--project DIR] [--yes] sensors store [--format FILE.sff]\n"
    "tarvik-cli [--address ADDR] [--project DIR] sensors load [--format FILE.sff]\n"
    "tarvik-cli [--address ADDR] [--project DIR] [--yes] sensors clear\n\n"
    "store writes the format (FILE.sff, else the project's \"Default Format File\") into the logger's\n"
    "notepads: one for a first-generation logger (at most 8 distinct curves), three for a second-generation\n"
    "one, which are then copied into its flash and read back. load reads the format the logger keeps and\n"
    "saves it as FILE.sff, or lists its channels. clear blanks the notepads. store and clear ask first\n"
    "(--yes answers yes; without a terminal the answer is no and nothing is written; exit 5).",
    Run);

} // namespace tarvik::cli
