/*
 * Builds the project that steers the process and site commands, and wraps console input and output
 * as callbacks for the data layer. The project is resolved and its settings file is read into an
 * in-memory INI. Each --set Key=Value is then checked against the keys a default project writes
 * and written over the file's value. Only after that is the whole INI loaded into the project, so
 * overrides act as if they were in the file without changing it on disk. The year prompt reads
 * stdin, and the message sinks print to stderr prefixed by the raw file's name.
 */
#include "ProcessSettings.h"

#include "CliData.h"
#include "CliProject.h"

#include "platform/Ini.h"
#include "reporting/Operator.h"
#include "workflows/Processing.h"

#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

namespace tarvik::cli {

namespace {

const QString kSection = QStringLiteral("Data Processing");

// The keys the settings store writes in the section, and which of them it writes as a Boolean (every
// default of a non-Boolean key there is other than 0 and 1).
struct SectionKeys {
    platform::IniFile defaults;
    // A fresh project saves every setting with its default value, so this INI is both the list of
    // accepted keys and the source of their defaults; it is rebuilt for each
    // LoadDataProcessingSettings call.
    SectionKeys() {
        project::THollindeProject p;
        p.SaveConfigToIni(defaults);
    }
    bool known(const QString& key) const { return defaults.valueExists(kSection, key); }
    bool boolean(const QString& key) const {
        const QString v = defaults.readString(kSection, key);
        return v == "0" || v == "1";
    }
};

} // namespace

int LoadDataProcessingSettings(CliContext& ctx, QStringList& args, project::THollindeProject& project) {
    QString name, folder;
    if (!ResolveCliProject(ctx, &name, &folder))
        return kExitBadInput;
    project.Name = name;
    project.BaseFolder = folder;
    platform::IniFile ini;
    QString error;
    // A missing settings file is not an error: the INI stays empty and the project's defaults
    // apply. A file that exists but cannot be parsed is refused.
    if (QFileInfo::exists(project.SettingsFileName()) && !ini.load(project.SettingsFileName(), &error))
        return BadInput(ctx, error);
    const SectionKeys keys;
    // The switches are checked before any --set value is written, so this check sees the file as
    // it is on disk.
    if (!workflows::CheckDataProcessingSwitches(ini, project.SettingsFileName(), &error))
        return BadInput(ctx, error);
    for (const QString& pair : TakeOptionAll(args, "set")) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        // For "A" with no '=', eq is -1, so key is the whole text and the check below refuses it;
        // for " A = 1 " key is "A" and value is "1".
        const QString key = eq < 0 ? pair : pair.left(eq).trimmed();
        const QString value = pair.mid(eq + 1).trimmed();
        if (eq < 0 || !keys.known(key))
            return UsageError(ctx,
                              "--set takes Key=Value with a key of the \"Data Processing\" settings; \"" +
                                  pair + "\" is not one");
        // The settings file would quietly take the default for a bad Boolean; a typed value is refused.
        if (keys.boolean(key) && value != "0" && value != "1")
            return BadInput(ctx, "Data Processing settings: \"" + key + "\" is not a Boolean (1 or 0)");
        if (!ini.writeString(kSection, key, value))
            return UsageError(ctx, "--set \"" + pair + "\": the value cannot be stored");
    }
    // The INI is loaded only after every override is written, so a later --set of the same key
    // replaces an earlier one and the project gets file values and overrides together.
    if (!project.OpenConfigFromIni(ini, project.SettingsFileName(), &error))
        return BadInput(ctx, error);
    return kExitOk;
}

data::EndYearPrompt ConsoleYearPrompt(CliContext& ctx) {
    // Without a console the offered date stands.
    return [&ctx](const QDate& initial) -> std::optional<QDate> {
        // Reading is skipped when stdin is not a terminal, so piped input is never consumed as a
        // year.
        if (!isatty(fileno(stdin)))
            return std::nullopt;
        ctx.err << "Year of last recording: the last recording was made in [" << initial.year() << "]: ";
        ctx.err.flush();
        QTextStream in(stdin);
        const QString line = in.readLine().trimmed();
        bool ok = false;
        const int year = line.toInt(&ok);
        // Empty, non-numeric or out-of-range input (below 1900 or above 8000) keeps the offered
        // date; a valid year Y becomes 31 December of Y.
        if (!ok || year < 1900 || year > 8000)
            return std::nullopt;
        return QDate(year, 12, 31);
    };
}

data::MessageSink ConsoleMessages(CliContext& ctx, const QString& rawName) {
    // ctx is captured by reference, so the context must outlive every call of the returned sink;
    // rawName is captured by value.
    return [&ctx, rawName](data::MessageKind, const QString& text) {
        ctx.err << "tarvik-cli: " << rawName << ": " << text << "\n";
    };
}

workflows::TProcessedFiles ProcessRaw(CliContext& ctx, const QString& rawName, const QByteArray& raw,
                                      const data::TQKSensorFormat& format, const data::TUnits* units,
                                      const QDateTime& rawFileAge, const project::THollindeProject& project) {
    reporting::TConsoleOperator op(ctx.err, false);
    const data::MessageSink sink = [&](data::MessageKind, const QString& text) {
        ctx.err << "tarvik-cli: " << rawName << ": " << text << "\n";
    };
    // Processing uses project.Options, so --set overrides reach the run when the caller passes the
    // project from LoadDataProcessingSettings.
    return workflows::ProcessRawText(raw, format, units, rawFileAge, project.Options, false, &op, sink);
}

} // namespace tarvik::cli
