#include "ProcessSettings.h"

#include "CliData.h"

#include "data/TbzText.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

namespace tarvik::cli {

namespace {

const QString kSection = QStringLiteral("Data Processing");

// The keys of the section (names as the settings file spells them).
const char* const kKeys[] = {"Default Format File",
                             "Default 16 Channel Format File",
                             "Default VD Format File",
                             "Default RB Format File",
                             "Do Not Process First Reading If Mux",
                             "Duplicate CSV",
                             "Enable Logging",
                             "Total Strobe Daily",
                             "Use Packets Over TCP/IP",
                             "Suppress All Messages",
                             "Prompt For End Year",
                             "Start Readings at Time Zero",
                             "Download Notepad With Site File",
                             "Backload Datalogger",
                             "Default Not For Graphing Value",
                             "Prompt For PRN File Name",
                             "Warn about PRN File Name Conflict",
                             "Give NotGraphed Sensor Warning",
                             "Remove Bad Multiplexor Bank Readings",
                             "Warn About Removing Bad Multiplexor Bank Readings",
                             "Not For Graphing Value",
                             "Estimate Thaw",
                             "Days of Thaw Data",
                             "Days of Thaw Data Extrapolation",
                             "Custom Unit Library",
                             "Use Default Chart Line Width",
                             "Chart Line Width",
                             "Save PDF File",
                             "Use Default PDF File Size",
                             "PDF File Width",
                             "PDF File Height",
                             "Use Default Axes Settings",
                             "Use Multiple Vertical Axes",
                             "Use Default Split Graph On Backwards Time",
                             "Split Graph On Backwards Time",
                             "Use Default CSV Date Stamp",
                             "CSV Date Stamp in one Column",
                             "CSV Time Stamp Has UTC Offset",
                             "CSV Date Separator",
                             "CSV Date Format",
                             "CSV Time Separator",
                             "CSV Time Format"};

bool KnownKey(const QString& key) {
    for (const char* k : kKeys)
        if (key.compare(QLatin1String(k), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

bool ReadDataProcessingSettings(const platform::IniFile& ini, DataProcessingSettings& s, QString* error,
                                const std::function<QString(const QString&)>& origin) {
    bool allOk = true;
    auto flag = [&](const char* key, bool def) {
        bool ok = true;
        const QString name = QLatin1String(key);
        const bool v = ini.readBool(kSection, name, def, &ok);
        if (!ok && allOk) {
            allOk = false;
            const QString where = origin ? origin(name) : QStringLiteral("[%1]").arg(kSection);
            if (error)
                *error = QStringLiteral("%1 \"%2\" is not a Boolean (1 or 0): \"%3\"")
                             .arg(where, name, ini.readString(kSection, name).left(40));
        }
        return v;
    };
    auto text = [&](const char* key, const QString& def) {
        return ini.readString(kSection, QLatin1String(key), def);
    };
    data::TRawProcessingOptions& o = s.options;
    o.SkipFirstLineIfMUX = flag("Do Not Process First Reading If Mux", true);
    o.DuplicateCSV = flag("Duplicate CSV", true);
    o.TotalStrobeDaily = flag("Total Strobe Daily", false);
    o.PromptForEndYear = flag("Prompt For End Year", false);
    s.startReadingsAtTimeZero = flag("Start Readings at Time Zero", false);
    o.RemoveBadMUXBanks = flag("Remove Bad Multiplexor Bank Readings", true);
    const bool defaultNfg = flag("Default Not For Graphing Value", true);
    const QString nfg =
        defaultNfg ? QStringLiteral("NFG") : text("Not For Graphing Value", QStringLiteral("NFG"));
    o.NotForGraphingValue = nfg;
    o.ANotForGraphingValue = nfg;
    o.CSVDateStampInOneColumn = flag("CSV Date Stamp in one Column", true);
    o.CSVTimeStampHasUTCOffset = flag("CSV Time Stamp Has UTC Offset", true);
    const QString dateSep = text("CSV Date Separator", QStringLiteral("-"));
    const QString timeSep = text("CSV Time Separator", QStringLiteral(":"));
    o.CSVDateSeparator = dateSep.isEmpty() ? QLatin1Char('-') : dateSep[0];
    o.CSVTimeSeparator = timeSep.isEmpty() ? QLatin1Char(':') : timeSep[0];
    o.CSVDateFormat = text("CSV Date Format", QStringLiteral("yyyy-mm-dd"));
    o.CSVTimeFormat = text("CSV Time Format", QStringLiteral("hh:mm:ss"));
    s.defaultFormatFile = text("Default Format File", QString());
    return allOk;
}

int LoadDataProcessingSettings(CliContext& ctx, QStringList& args, DataProcessingSettings& settings) {
    platform::IniFile ini;
    QString file;
    if (!ctx.global.projectDir.isEmpty()) {
        const QDir dir(ctx.global.projectDir);
        file = dir.filePath(QFileInfo(QDir::cleanPath(dir.absolutePath())).fileName() + ".ini");
        QString error;
        if (QFileInfo::exists(file) && !ini.load(file, &error))
            return BadInput(ctx, error);
    }
    QStringList fromOptions; // keys given with --set, case folded
    for (const QString& pair : TakeOptionAll(args, "set")) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        const QString key = eq < 0 ? pair : pair.left(eq).trimmed();
        if (eq < 0 || !KnownKey(key))
            return UsageError(ctx,
                              "--set takes Key=Value with a key of the \"Data Processing\" settings; \"" +
                                  pair + "\" is not one");
        if (!ini.writeString(kSection, key, pair.mid(eq + 1)))
            return UsageError(ctx,
                              "--set \"" + pair + "\": the value holds a line break and cannot be stored");
        fromOptions << key.toCaseFolded();
    }
    QString error;
    const auto origin = [&](const QString& key) {
        if (fromOptions.contains(key.toCaseFolded()))
            return QStringLiteral("--set");
        return (file.isEmpty() ? QString() : file + QStringLiteral(": ")) +
               QStringLiteral("[%1]").arg(kSection);
    };
    if (!ReadDataProcessingSettings(ini, settings, &error, origin))
        return BadInput(ctx, error);
    // A relative default format file is taken from the project folder.
    if (!settings.defaultFormatFile.isEmpty() && !ctx.global.projectDir.isEmpty()) {
        QString f = settings.defaultFormatFile;
        f.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (QFileInfo(f).isRelative())
            f = QDir(ctx.global.projectDir).filePath(f);
        settings.defaultFormatFile = f;
    }
    return kExitOk;
}

ProcessedFiles ProcessRaw(CliContext& ctx, const QString& rawName, const QByteArray& raw,
                          const data::TQKSensorFormat& format, const data::TUnits* units,
                          const QDateTime& rawFileAge, const DataProcessingSettings& settings) {
    ProcessedFiles out;
    // The year prompt asks on the console; without one the offered date stands.
    data::EndYearPrompt prompt = [&](const QDate& initial) -> std::optional<QDate> {
        if (!isatty(fileno(stdin)))
            return std::nullopt;
        ctx.err << "Year of last recording: the last recording was made in [" << initial.year() << "]: ";
        ctx.err.flush();
        QTextStream in(stdin);
        const QString line = in.readLine().trimmed();
        bool ok = false;
        const int year = line.toInt(&ok);
        if (!ok || year < 1900 || year > 8000)
            return std::nullopt;
        return QDate(year, 12, 31);
    };
    data::MessageSink sink = [&](data::MessageKind, const QString& text) {
        ctx.err << "tarvik-cli: " << rawName << ": " << text << "\n";
    };
    out.ok = data::ProcessRAWFileAsStreams(raw, out.prn, out.min, out.max, out.avg, out.csv, format, units,
                                           rawFileAge, settings.options, out.removedBadBanks, out.error,
                                           prompt, sink);
    if (settings.startReadingsAtTimeZero && !out.prn.isEmpty()) {
        data::TLineList tbz;
        QString error;
        if (data::MakeTbzText(data::SplitDataLines(out.prn), tbz, &error))
            out.tbz = data::JoinDataLines(tbz);
        else
            ctx.err << "tarvik-cli: " << rawName << ": " << error << "\n";
    }
    return out;
}

} // namespace tarvik::cli
