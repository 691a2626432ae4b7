// wizard level / set-value: shift a sensor's calibration so that its present reading becomes a measured
// value.
#include "CliWorkflow.h"
#include "Command.h"
#include "LinkSession.h"

#include "workflows/DownloadSite.h"
#include "workflows/Monitoring.h"
#include "workflows/Wizards.h"

#include "platform/Paths.h"

#include <QFileInfo>

#include <cmath>

namespace tarvik::cli {
namespace {

using namespace workflows;

// All coefficients, separated by spaces, each with up to 12 significant digits.
QString Coefficients(const data::TQKSensor& s) {
    QStringList parts;
    for (double c : s.coef)
        parts << QString::number(c, 'g', 12);
    return parts.join(' ');
}

// Collects the group options and loads any --format file before opening the link. It then takes a
// format, from that file or from the logger, and runs the group calibration against live
// monitoring readings. Finally it prints each adjusted channel's old and new C0 and the files
// written.
int RunGroupCommand(CliContext& ctx, const QString& usage) {
    const auto target = TakeOption(ctx.args, "target");
    TGroupFields fields;
    const auto name = TakeOption(ctx.args, "name");
    const auto formatFile = TakeOption(ctx.args, "format");
    const auto save = TakeOption(ctx.args, "save");
    const auto folder = TakeOption(ctx.args, "sensors");
    // Maps each text option to its group field; an option that is not given leaves the field
    // untouched.
    const struct {
        const char* option;
        QString* field;
    } texts[] = {{"logger-sn", &fields.LoggerSerialNumber}, {"sensor-sn", &fields.SensorSerialNumber},
                 {"cal-number", &fields.CalibrationNumber},  {"reference", &fields.CertificateReference},
                 {"order", &fields.OrderNumber},             {"date", &fields.CalibrationDate},
                 {"for", &fields.CalibrationFor},            {"by", &fields.CalibrationBy}};
    for (const auto& t : texts)
        if (const auto v = TakeOption(ctx.args, t.option))
            *t.field = *v;
    if (!target || !name || !ctx.args.isEmpty())
        return UsageError(ctx, usage);
    bool ok = false;
    fields.ValueToSet = target->toDouble(&ok);
    if (!ok || !std::isfinite(fields.ValueToSet))
        return UsageError(ctx, "--target needs a number, not '" + *target + "'");
    fields.GroupName = *name;
    // The --save suffix and the --format file are checked before the link is opened, so a bad
    // argument fails without touching the logger.
    if (save && QFileInfo(*save).suffix().compare("sff", Qt::CaseInsensitive) != 0) {
        ctx.err << "tarvik-cli: " << *save << ": a sensor format is saved as a .sff file\n";
        return kExitBadInput;
    }
    data::TQKSensorFormat loaded;
    if (formatFile) {
        QString error;
        if (!loaded.LoadFormatFile(*formatFile, &error)) {
            ctx.err << "tarvik-cli: " << error << "\n";
            return kExitBadInput;
        }
    }

    // Uses a separate LinkSession and CliWorkflow; a failed Prepare is treated as bad input.
    LinkSession session;
    if (const int rc = session.Open(ctx); rc != kExitOk)
        return rc;
    CliWorkflow run(ctx, session);
    if (!run.Prepare())
        return kExitBadInput;
    auto& w = run.Context();
    // A --format file replaces the workflow's format. Without one, the format comes from the
    // logger header through AutoFormat.
    if (formatFile) {
        w.SensorFormat = loaded;
    } else {
        link::TLoggerHeader header{};
        if (w.Link.QKReadLoggerHeader(header) != link::crOK || !AutoFormat(w, 0, 10, header))
            return run.Failed("reading the sensor format failed");
    }
    // --sensors is made absolute. Otherwise the project's SEN folder is found ignoring case, or
    // ./SEN under the working folder when there is no project.
    const QString sensorFolder =
        folder ? QFileInfo(*folder).absoluteFilePath()
               : (w.ActiveProjectPath().isEmpty() ? QFileInfo("SEN").absoluteFilePath()
                                                  : platform::FindIgnoringCase(w.ActiveProjectPath(), "SEN"));
    // Copied before calibration, so the printout can show each channel's C0 as it was before
    // adjustment.
    data::TQKSensorFormat before = w.SensorFormat;
    TMonitorSession::Options options;
    // Monitoring here only supplies readings: nothing is recorded and sensors are not redetected.
    options.RecordData = false;
    options.DetermineSensors = false;
    TMonitorSession monitor(w, options);
    if (!monitor.Start())
        return run.Failed("monitoring could not start");
    const auto result =
        CalibrateSensorGroup(w.SensorFormat, fields, MonitorChannelValuesSource(monitor, w.SensorFormat), sensorFolder);
    if (!result.Ok) {
        ctx.err << "tarvik-cli: " << result.Error << "\n";
        return kExitBadInput;
    }
    // A failed read is only a warning; the adjusted channels are still reported.
    if (result.ReadFailed)
        ctx.err << "tarvik-cli: There was a communications error trying to obtain current sensor readings from "
                   "your datalogger.\n";
    for (const int c : result.Adjusted) {
        const auto& s = *w.SensorFormat.Channel[static_cast<size_t>(c)];
        ctx.out << s.Name << ": reading " << QString::number(s.SetValueCurrentReading, 'f', 5) << ", C0 "
                << QString::number(before.Channel[static_cast<size_t>(c)]->coef[0], 'g', 12) << " -> "
                << QString::number(s.coef[0], 'g', 12) << "\n";
    }
    for (const QString& f : result.Written)
        ctx.out << "Wrote " << f << "\n";
    if (save) {
        QString error;
        if (!w.SensorFormat.SaveSensorFmtFile(QFileInfo(*save).absoluteFilePath(), &error)) {
            ctx.err << "tarvik-cli: " << error << "\n";
            return kExitBadInput;
        }
        ctx.out << "Wrote " << QFileInfo(*save).absoluteFilePath() << "\n";
    }
    // A run that adjusted no channel exits with the communication code even though no error was
    // returned.
    return result.Adjusted.empty() ? kExitComm : kExitOk;
}

int RunWizardCommand(CliContext& ctx) {
    const QString usage = "usage: wizard level|set-value --target VALUE --channel N [--samples K] "
                          "[--sensor FILE.sen] [--save FILE.sen|FILE.csv]\n"
                          "       wizard group --target VALUE --name GROUP [--format FILE.sff] [--save FILE.sff]";
    if (ctx.args.isEmpty())
        return UsageError(ctx, usage);
    // The kind is taken off first, so group parses its own options and never sees
    // level/set-value's.
    const QString kind = ctx.args.takeFirst();
    if (kind == "group")
        return RunGroupCommand(ctx, usage);
    const auto target = TakeOption(ctx.args, "target");
    const auto channelText = TakeOption(ctx.args, "channel");
    const auto samplesText = TakeOption(ctx.args, "samples");
    const auto sensorFile = TakeOption(ctx.args, "sensor");
    const auto save = TakeOption(ctx.args, "save");
    // The kind is checked after the options are removed, so a misplaced option still ends as a
    // usage error.
    if ((kind != "level" && kind != "set-value") || !target || !channelText || !ctx.args.isEmpty())
        return UsageError(ctx, usage);
    bool ok = false;
    const double valueToSet = target->toDouble(&ok);
    if (!ok || !std::isfinite(valueToSet))
        return UsageError(ctx, "--target needs a number, not '" + *target + "'");
    const int channel = channelText->toInt(&ok);
    if (!ok || channel < 1 || channel > 16)
        return UsageError(ctx, "--channel must be 1 to 16");
    int samples = 1;
    if (samplesText) {
        samples = samplesText->toInt(&ok);
        if (!ok || samples < 1 || samples > 1000)
            return UsageError(ctx, "--samples must be 1 to 1000");
    }
    if (save && QFileInfo(*save).suffix().compare("sen", Qt::CaseInsensitive) != 0 &&
        QFileInfo(*save).suffix().compare("csv", Qt::CaseInsensitive) != 0) {
        ctx.err << "tarvik-cli: " << *save << ": Unknow file type\n";
        return kExitBadInput;
    }
    TWizardRequest request;
    // level selects the invert-and-shift wizard; set-value selects the plain shift.
    request.Kind = kind == "level" ? TWizardKind::InvertAndSetValue : TWizardKind::SetValue;
    request.Channel = channel;
    request.Samples = samples;
    request.ValueToSet = valueToSet;
    if (sensorFile) {
        QString error;
        if (!request.Working.OpenFile(*sensorFile, &error)) {
            ctx.err << "tarvik-cli: " << error << "\n";
            return kExitBadInput;
        }
        // A sensor file without a stored name is named after the file, for example "depth.sen"
        // gives "depth".
        if (request.Working.Name.isEmpty())
            request.Working.Name = QFileInfo(*sensorFile).completeBaseName();
    }

    CliLinkWorkflow run(ctx);
    if (const int rc = run.Open(); rc != kExitOk)
        return rc;
    auto& w = run.Context();
    if (!sensorFile) {
        // The channel's sensor of the current format: the logger's notepads, or the project's format file.
        link::TLoggerHeader header{};
        if (w.Link.QKReadLoggerHeader(header) != link::crOK || !AutoFormat(w, 0, 10, header))
            return run.Failed("reading the sensor format failed");
        // The 1-based channel number is used directly as the index into Channel; an empty slot
        // means no sensor is configured there.
        const auto& sensor = w.SensorFormat.Channel[static_cast<size_t>(channel)];
        if (!sensor) {
            ctx.err << "tarvik-cli: channel " << channel << " has no sensor in the current sensor format\n";
            return kExitBadInput;
        }
        request.Working = *sensor;
    }
    // The readings come from the monitoring cycle, as on the monitoring page.
    TMonitorSession::Options options;
    options.RecordData = false;
    options.DetermineSensors = false;
    TMonitorSession monitor(w, options);
    if (!monitor.Start())
        return run.Failed("monitoring could not start");
    request.Readings = MonitorReadingSource(monitor);
    const TWizardResult result = RunWizard(request);
    if (!result.Ok) {
        // When the link's last result is not OK, the failure is treated as a communication failure
        // through run.Failed. Otherwise the wizard's own error is printed and the exit code is the
        // communication code.
        if (w.LastResult != link::crOK)
            return run.Failed(result.Error);
        ctx.err << "tarvik-cli: " << result.Error << "\n";
        return kExitComm;
    }
    data::TQKSensor made = result.NewSensor;
    // Each sample is printed before their average, which is the current reading the new
    // coefficients were based on.
    for (double v : result.Average.Values())
        ctx.out << "Reading: " << QString::number(v, 'f', 5) << "\n";
    ctx.out << "Current sensor reading: " << QString::number(result.Average.Average(), 'f', 5) << " "
            << made.EngUnit.trimmed() << "\n";
    ctx.out << "Value to set: " << QString::number(valueToSet, 'f', 5) << "\n";
    ctx.out << "Old coefficients: " << Coefficients(request.Working) << "\n";
    ctx.out << "New coefficients: " << Coefficients(made) << "\n";
    if (save) {
        QString error;
        if (!SaveWizardSensor(made, QFileInfo(*save).absoluteFilePath(), &error)) {
            ctx.err << "tarvik-cli: " << error << "\n";
            return kExitBadInput;
        }
        ctx.out << "Wrote " << QFileInfo(*save).absoluteFilePath() << "\n";
    } else {
        // Without --save, only the proposed file name is printed and nothing is written.
        ctx.out << "Proposed sensor file: " << ProposedSensorName(request.Kind, request.Working.Name)
                << ".sen\n";
    }
    return kExitOk;
}

} // namespace

// Registers the wizard command and its help text.
TARVIK_CLI_COMMAND(
    "wizard", "level and set-value wizards: shift a sensor so its present reading becomes a measured value",
    "tarvik-cli [--address ADDR] [--project DIR] wizard level|set-value --target VALUE --channel N\n"
    "           [--samples K] [--sensor FILE.sen] [--save FILE.sen]\n\n"
    "Reads channel N (1-16; above 8 the second bank of a multiplexed logger) K times (default 1) from the\n"
    "logger, converts each reading through the channel's sensor (--sensor, else the current sensor format)\n"
    "and averages them into the current reading C. level inverts the sensor and shifts it (coef[0] = VALUE "
    "+\n"
    "C - coef[0], the others negated); set-value shifts it (coef[0] = VALUE + coef[0] - C). A sensor made "
    "by\n"
    "the same wizard before starts from its coefficients from before. Prints the readings and both sets of\n"
    "coefficients; --save writes the new sensor file (named after the file; a .csv is the sensor as a\n"
    "spreadsheet table).\n\n"
    "tarvik-cli [--address ADDR] [--project DIR] wizard group --target VALUE --name GROUP [--format F.sff]\n"
    "           [--logger-sn S] [--sensor-sn S] [--cal-number N] [--reference R] [--order N] [--date D]\n"
    "           [--for WHO] [--by WHO] [--sensors DIR] [--save F.sff]\n\n"
    "The group calibration of a sensor format (--format, else the logger's): two readings discarded, then\n"
    "20 monitoring rounds averaged per channel; every channel's sensor is shifted so that its average reads\n"
    "VALUE and saved as GROUPChNN.sen in the project's SEN folder (--sensors DIR, or ./SEN without a\n"
    "project). --save writes the sensor format with the new sensors.",
    RunWizardCommand);

} // namespace tarvik::cli
