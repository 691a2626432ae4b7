// program: write a configuration to the logger, restart it and check what it reads back; show or save the
// logger's configuration as the programming page holds it.
#include "CliWorkflow.h"
#include "Command.h"
#include "LinkSession.h"

#include "workflows/Programming.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tarvik::cli {
namespace {

using workflows::TProgrammingChoices;

// Handles three modes. --show and --save read the logger's configuration into choices seeded by
// LoadNewDatFile, then print it or write it as a DAT file. The default mode loads a DAT file,
// overrides the number, description and start, and programs the logger. ChoicesToJson turns the
// choices into one JSON object, which PrintChoices shows as indented JSON or as key: value lines;
// Numbers turns a flag array into the list of indices that are set from first to last. Every
// argument check runs before the link is opened, so a usage error never reaches the logger.
QJsonArray Numbers(const bool* flags, int first, int last) {
    QJsonArray a;
    // flags must hold at least last + 1 entries; with flags 0,1,0,1, first 1 and last 3, the
    // result is [1,3].
    for (int i = first; i <= last; ++i)
        if (flags[i])
            a.append(i);
    return a;
}

QJsonObject ChoicesToJson(const TProgrammingChoices& c) {
    const auto offers = workflows::SetLoggerType(c.Model);
    // With a multiplexor, 16 channels are listed; otherwise the model's channel count is used.
    const int channels = c.Multiplexor ? 16 : offers.Channels;
    // exceptionSources always holds three strings, blank for sources that are off. sampleRate pads
    // each part to two digits, so 1, 5, 0 gives 01:05:00.
    return QJsonObject{
        {"model", workflows::ModelChoiceName(c.Model)},
        {"loggerNumber", c.LoggerNumber},
        {"description", c.Description},
        {"channels", Numbers(c.ChannelEnabled.data(), 1, channels)},
        {"fiveVoltChannels", offers.ScaleChoice ? Numbers(c.FiveVoltScale.data(), 1, 8) : QJsonArray()},
        {"multiplexor", c.Multiplexor},
        {"strobe", c.StrobeOn},
        {"strobeRange", c.StrobeRange},
        {"accumulators", Numbers(c.Accumulators.data(), 1, 8)},
        {"parallels", c.ParallelsEnabled},
        {"parallelsMultiplexed", c.ParallelsMultiplexed},
        {"recordingMode", c.RecordingMode},
        {"exceptionSources",
         QJsonArray{c.AnalogException ? "Analog" : "", c.ParallelException ? "Parallel" : "",
                    c.StrobeException ? "Strobe" : ""}},
        {"exceptionChannels", Numbers(c.ExceptionChannels.data(), 1, offers.Channels)},
        {"exceptionType", c.ExceptionType},
        {"exceptionPosition", c.ExceptionPosition},
        {"windowSize", c.WindowSize},
        {"stopWhenFull", c.StopWhenFull},
        {"start", c.Start},
        {"powerSwitcher", c.PowerSwitcherEnabled},
        {"voltageBooster", c.VoltageBoosterEnabled},
        {"alert", c.Alert},
        {"sampleRate", QString("%1:%2:%3")
                           .arg(c.Hours, 2, 10, QChar('0'))
                           .arg(c.Minutes, 2, 10, QChar('0'))
                           .arg(c.Seconds, 2, 10, QChar('0'))},
        {"precision", c.DoublePrecision ? "Double" : "Single"},
        {"minimum", c.MinOn ? QString("every %1 after %2").arg(c.MinEvery).arg(c.MinAfter) : QString("off")},
        {"maximum", c.MaxOn ? QString("every %1 after %2").arg(c.MaxEvery).arg(c.MaxAfter) : QString("off")},
        {"average", c.AvgOn ? QString("every %1 after %2").arg(c.AvgEvery).arg(c.AvgAfter) : QString("off")},
        {"warmUp", c.WarmUp},
    };
}

void PrintChoices(CliContext& ctx, const TProgrammingChoices& c, bool json) {
    const QJsonObject o = ChoicesToJson(c);
    if (json) {
        ctx.out << QJsonDocument(o).toJson(QJsonDocument::Indented);
        return;
    }
    // QJsonObject keeps its keys sorted, so the text lines come out in alphabetical key order, not
    // in the order the object was written.
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QJsonValue v = it.value();
        QString text;
        if (v.isArray()) {
            QStringList parts;
            for (const auto& e : v.toArray())
                if (!e.toVariant().toString().isEmpty())
                    parts << e.toVariant().toString();
            text = parts.join(",");
        } else {
            // Booleans print as true or false and numbers as their text.
            text = v.toVariant().toString();
        }
        ctx.out << it.key() << ": " << text << "\n";
    }
}

int RunProgram(CliContext& ctx) {
    const bool show = TakeFlag(ctx.args, "show");
    const bool json = TakeFlag(ctx.args, "json");
    const auto save = TakeOption(ctx.args, "save");
    const auto number = TakeOption(ctx.args, "number");
    const auto description = TakeOption(ctx.args, "description");
    const auto start = TakeOption(ctx.args, "start");
    const auto next = TakeOption(ctx.args, "next");
    const char* usage = "usage: program FILE.dat --number N --description TEXT [--start now|--next HH:MM] | "
                        "program --show [--json] "
                        "| program --save FILE.dat";

    if (show || save) {
        // --show and --save exclude each other and also exclude every programming option and any
        // file argument.
        if (!ctx.args.isEmpty() || number || description || start || next || (show && save))
            return UsageError(ctx, usage);
        CliLinkWorkflow run(ctx);
        if (const int rc = run.Open(); rc != kExitOk)
            return rc;
        TProgrammingChoices choices = workflows::LoadNewDatFile();
        // A failed read exits with kExitComm directly.
        if (!workflows::ReadFromLogger(run.Context(), choices)) {
            ctx.err << "tarvik-cli: the configuration could not be read from the logger\n";
            return kExitComm;
        }
        if (show) {
            PrintChoices(ctx, choices, json);
            return kExitOk;
        }
        QString error;
        if (!workflows::SaveConfigFile(*save, choices, &error)) {
            ctx.err << "tarvik-cli: " << error << "\n";
            return kExitBadInput;
        }
        ctx.out << "Logger " << choices.LoggerNumber << " \"" << choices.Description << "\": wrote " << *save
                << "\n";
        return kExitOk;
    }

    // Programming needs exactly one argument, the DAT file, plus both --number and --description.
    if (ctx.args.size() != 1 || !number || !description)
        return UsageError(ctx, usage);
    if (start && next)
        return UsageError(ctx, "give --start now or --next HH:MM, not both");
    if (start && *start != "now")
        return UsageError(ctx, "--start takes now (or give --next HH:MM)");
    bool ok = false;
    const int n = number->toInt(&ok);
    // 0 or 256 gets the usage error.
    if (!ok || n < 1 || n > 255)
        return UsageError(ctx, "Logger number must be between 1 and 255");
    // size counts the UTF-16 units of the description.
    if (description->size() > 11)
        return UsageError(ctx, "the description holds at most 11 characters");
    std::optional<workflows::TDelayedStart> delayed;
    if (next) {
        const QTime t = QTime::fromString(*next, "HH:mm");
        // The same five-character rule as set-clock's --next applies: 07:45 passes.
        if (!t.isValid() || next->size() != 5)
            return UsageError(ctx, "--next takes HH:MM, not " + *next);
        // The delayed start pairs the computer's current time with the chosen hour and minute.
        delayed = workflows::TDelayedStart{QDateTime::currentDateTime(), t};
    }

    TProgrammingChoices choices = workflows::LoadNewDatFile();
    QString error;
    if (!workflows::LoadConfigFile(ctx.args.first(), choices, &error)) {
        // A bare "File not found" gets the file name in front; other errors print as given.
        ctx.err << "tarvik-cli: " << (error == "File not found" ? ctx.args.first() + ": " + error : error)
                << "\n";
        return kExitBadInput;
    }
    choices.LoggerNumber = n;
    choices.Description = *description;
    // The file's own start is replaced only when --start or --next is given.
    if (start)
        choices.Start = "Now";
    if (next)
        choices.Start = "After delay";
    // A file whose start is After delay needs a time, so without --next this is a usage error;
    // --start now changes the start and avoids it.
    if (choices.Start == "After delay" && !delayed)
        return UsageError(ctx,
                          ctx.args.first() + " starts after a delay: give --next HH:MM (or --start now)");

    CliLinkWorkflow run(ctx);
    if (const int rc = run.Open(); rc != kExitOk)
        return rc;
    if (!workflows::ProgramLoggerAction(run.Context(), choices, delayed))
        return run.Failed("programming failed");
    // The printed number, description and sample rate come from the status header decoded after
    // programming, not from the choices sent.
    const auto d =
        link::QKDecodeLoggerHeader(run.Context().State.CurrentSiteDownload->Logger.StatusLoggerHeader);
    ctx.out << "Logger " << d.UnitNumber << " \"" << d.UnitDescription.trimmed()
            << "\" programmed and restarted; "
            << "the configuration read back matches (sample rate "
            << QString("%1:%2:%3")
                   .arg(d.SampleRate.Hour, 2, 10, QChar('0'))
                   .arg(d.SampleRate.Min, 2, 10, QChar('0'))
                   .arg(d.SampleRate.Sec, 2, 10, QChar('0'))
            << ").\n";
    return kExitOk;
}

} // namespace

TARVIK_CLI_COMMAND(
    "program", "program the logger from a DAT file; show or save its configuration",
    "tarvik-cli [--address ADDR] [--yes] program FILE.dat --number N --description TEXT\n"
    "                                   [--start now | --next HH:MM]\n"
    "tarvik-cli [--address ADDR] program --show [--json]\n"
    "tarvik-cli [--address ADDR] program --save FILE.dat\n\n"
    "Programs the logger with the configuration in FILE.dat (the model comes from the file):\n"
    "the choices are checked, the restart question asked (answer on a terminal or give --yes),\n"
    "the configuration written, the logger restarted and its configuration read back; a\n"
    "read-back that differs from what was written is a failure. --start now starts recording\n"
    "at once; --next HH:MM sets the clock to the computer's and starts at that time.\n"
    "--show prints the logger's configuration as the programming page shows it; --save writes\n"
    "it as a DAT file.",
    RunProgram);

} // namespace tarvik::cli
