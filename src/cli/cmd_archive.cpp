// archive: the project's site history — counts, exports across downloads, gaps, clock drift, site health and
// the import of data files.
#include "CliData.h"
#include "CliProject.h"
#include "Command.h"
#include "ProcessSettings.h"

#include "archive/ArchiveAnalysis.h"
#include "archive/ArchiveExport.h"
#include "archive/ArchiveStore.h"
#include "archive/ArchiveStores.h"
#include "reporting/Reporter.h"
#include "workflows/AlertMail.h"
#include "workflows/ArchiveWorkflows.h"
#include "workflows/Processing.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cstdio>
#include <memory>

namespace tarvik::cli {
namespace {

const char* const kUsage =
    "usage: archive count|export|gaps|drift|health [--logger N] [--from TIME] [--to TIME] [--csv|--json]\n"
    "       archive export [--tidy|--prn] [--out FILE] ...\n"
    "       archive import FILE...\n"
    "       archive check";

// An ISO 8601 date or date-time; without a zone it is UTC. A date alone is its first second (from) or its
// last (to).
std::optional<int64_t> ParseTime(const QString& text, bool end) {
    // A date-time that names an offset or Z keeps it. One without is read by Qt as local time and
    // then relabelled as UTC without conversion, so 10:00 stays 10:00 UTC.
    QDateTime t = QDateTime::fromString(text, Qt::ISODate);
    if (t.isValid()) {
        if (t.timeSpec() == Qt::LocalTime)
            t.setTimeSpec(Qt::UTC);
        return t.toSecsSinceEpoch();
    }
    const QDate d = QDate::fromString(text, Qt::ISODate);
    if (!d.isValid())
        return std::nullopt;
    const QDateTime day(d, QTime(0, 0), Qt::UTC);
    // A bare date gives midnight UTC, plus 86399 seconds for --to, so --to on a date covers that
    // whole day up to its last second.
    return day.toSecsSinceEpoch() + (end ? 86399 : 0);
}

// Only cells holding a comma, quote or newline are quoted, with inner quotes doubled: a"b,c
// becomes "a""b,c".
QString CsvCell(const QString& s) {
    if (!s.contains(',') && !s.contains('"') && !s.contains('\n'))
        return s;
    QString q = s;
    q.replace("\"", "\"\"");
    return '"' + q + '"';
}

void WriteBytes(CliContext& ctx, const QByteArray& bytes) {
    // The text stream is flushed first, so the raw bytes land after any text already queued on
    // ctx.out rather than before it.
    ctx.out.flush();
    if (QIODevice* d = ctx.out.device())
        d->write(bytes);
    else {
        // With no device behind the stream, the bytes go straight to stdout and are flushed there.
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fflush(stdout);
    }
}

// Switches parsed once for every subcommand; which of them take effect depends on the subcommand.
struct Options {
    std::optional<int> logger;
    archive::TTimeRange range;
    bool csv = false, json = false, tidy = false, prn = false;
    std::optional<QString> out;
};

// Dispatches on the first argument. Known options are taken out of args first, so whatever remains
// must be empty except for import's file list. The project is resolved before any subcommand runs,
// and every subcommand except import needs the archive file present and open.
int Run(CliContext& ctx) {
    QStringList args = ctx.args;
    if (args.isEmpty())
        return UsageError(ctx, kUsage);
    const QString sub = args.takeFirst();
    Options o;
    if (const auto l = TakeOption(args, "logger")) {
        bool ok = false;
        o.logger = l->toInt(&ok);
        if (!ok)
            return UsageError(ctx, "--logger must be a logger number");
    }
    // The same loop parses both bounds; only "to" rounds a bare date up to the day's last second,
    // and each bound is stored in its own field of the range.
    for (const char* name : {"from", "to"}) {
        if (const auto v = TakeOption(args, name)) {
            const auto t = ParseTime(*v, QLatin1String(name) == QLatin1String("to"));
            if (!t)
                return UsageError(ctx, QStringLiteral("--%1 must be an ISO 8601 date or date and time").arg(name));
            (QLatin1String(name) == QLatin1String("to") ? o.range.To : o.range.From) = *t;
        }
    }
    o.csv = TakeFlag(args, "csv");
    o.json = TakeFlag(args, "json");
    o.tidy = TakeFlag(args, "tidy");
    o.prn = TakeFlag(args, "prn");
    o.out = TakeOption(args, "out");
    // --alert is taken before the subcommand is checked, so it can be refused with a clear message
    // instead of being left in args as an unknown option.
    const bool alert = TakeFlag(args, "alert");
    if (alert && sub != "health")
        return UsageError(ctx, "--alert goes with archive health only");
    if (o.csv && o.json)
        return UsageError(ctx, "--csv and --json exclude each other");

    QString name, folder;
    bool fallback = false;
    // fallback marks a folder that is neither named with --project nor the active project; import
    // refuses it, and health then skips loading the project's settings.
    if (!ResolveCliProject(ctx, &name, &folder, &fallback))
        return kExitBadInput;
    // The same instant serves as a QDateTime for import and mail records and as UTC seconds for
    // the gap and health analyses.
    const QDateTime now = QDateTime::currentDateTime();
    const int64_t nowUtc = now.toSecsSinceEpoch();

    if (sub == "import") {
        if (args.isEmpty())
            return UsageError(ctx, "usage: archive import FILE...");
        if (fallback)
            return BadInput(ctx, "archive import needs a project (--project DIR or an active project)");
        int rc = kExitOk;
        // Each file is imported on its own, and a failure sets the exit code without stopping the
        // others, except in the case below.
        for (const QString& file : args) {
            const auto r = workflows::ArchiveFile(folder, QFileInfo(file).absoluteFilePath(), "import", now);
            // A skip that carries a message counts as a failure. A silent skip of a successful
            // result still prints its counts line.
            if (!r.Ok || (r.Skipped && !r.Message.isEmpty())) {
                ctx.err << "tarvik-cli: " << r.Message << "\n";
                rc = kExitBadInput;
                if (!r.Ok && r.Message.startsWith(archive::ProjectArchiveLocation(folder)))
                    break; // the archive itself refused: the other files would meet the same
                continue;
            }
            ctx.out << file << ": " << r.Result.Stored << " new, " << r.Result.Duplicates << " already present, "
                    << r.Result.Conflicts << " conflicts\n";
        }
        return rc;
    }
    // Only import takes positional arguments; anything left over, including an unrecognised
    // option, is a usage error.
    if (!args.isEmpty())
        return UsageError(ctx, kUsage);
    if (sub != "count" && sub != "export" && sub != "gaps" && sub != "drift" && sub != "health" && sub != "check")
        return UsageError(ctx, kUsage);

    const QString path = archive::ProjectArchiveLocation(folder);
    // A missing file at the default archive path is reported here instead of being opened. An
    // archive at another location (where ProjectArchiveLocation differs from ProjectArchivePath)
    // goes straight to MakeProjectArchive.
    if (path == archive::ProjectArchivePath(folder) && !QFileInfo::exists(path))
        return BadInput(ctx, path + ": no site history yet (it is made by the first download or import)");
    QString error;
    auto store = archive::MakeProjectArchive(folder, &error);
    // Either step may fail with error filled in; the store is used only after Open succeeds.
    if (!store || !store->Open(&error))
        return BadInput(ctx, error);
    if (sub == "check") {
        QString report;
        // A sound archive prints its report on stdout and exits with kExitOk. A damaged one prints
        // it on stderr with the tarvik-cli prefix and exits with kExitBadInput.
        const bool sound = store->CheckIntegrity(&report);
        (sound ? ctx.out : ctx.err) << (sound ? "" : "tarvik-cli: ") << report << "\n";
        return sound ? kExitOk : kExitBadInput;
    }

    // Lists the archive's loggers, keeping only those numbered as --logger when it is given. It
    // returns nullopt with error set when the listing failed or nothing matched, so every caller
    // turns an empty selection into kExitBadInput. It relies on Loggers leaving error empty on
    // success.
    auto loggers = [&]() -> std::optional<std::vector<archive::TArchiveLogger>> {
        std::vector<archive::TArchiveLogger> out;
        for (const auto& l : store->Loggers(&error))
            if (!o.logger || l.Key.Number == *o.logger)
                out.push_back(l);
        if (!error.isEmpty())
            return std::nullopt;
        if (out.empty()) {
            error = o.logger ? path + QStringLiteral(": no readings of logger %1").arg(*o.logger)
                             : path + ": the archive holds no readings";
            return std::nullopt;
        }
        return out;
    };

    if (sub == "count") {
        const auto ls = loggers();
        if (!ls)
            return BadInput(ctx, error);
        QJsonArray json;
        if (o.csv)
            ctx.out << "logger,description,file,channel,name,unit,readings\n";
        for (const auto& l : *ls) {
            // Series reports failure only through the shared error, so its failure leaves an empty
            // list and is caught after the loop. A failed CountReadings returns at once.
            for (const auto& s : store->Series(l.Id, &error)) {
                const auto n = store->CountReadings(s.Id, o.range, &error);
                if (!n)
                    return BadInput(ctx, error);
                const QString kind = archive::SeriesKindName(s.Info.Kind);
                // JSON rows are gathered and printed once at the end as one indented array; CSV
                // and text rows are written as they are found.
                if (o.json)
                    json.append(QJsonObject{{"logger", l.Key.Number},
                                            {"description", l.Key.Description},
                                            {"file", kind},
                                            {"channel", s.Info.Heading},
                                            {"name", s.Info.Name},
                                            {"unit", s.Info.Unit},
                                            {"readings", double(*n)}});
                else if (o.csv)
                    ctx.out << l.Key.Number << ',' << CsvCell(l.Key.Description) << ',' << kind << ','
                            << CsvCell(s.Info.Heading) << ',' << CsvCell(s.Info.Name) << ',' << CsvCell(s.Info.Unit)
                            << ',' << *n << "\n";
                else
                    ctx.out << l.Key.Number << " " << l.Key.Description << "  " << kind << " " << s.Info.Heading
                            << " (" << s.Info.Name << " " << s.Info.Unit << "): " << *n << "\n";
            }
        }
        if (!error.isEmpty())
            return BadInput(ctx, error);
        if (o.json)
            ctx.out << QJsonDocument(json).toJson(QJsonDocument::Indented);
        return kExitOk;
    }

    // The file is written through QSaveFile, so an existing target is replaced only by commit in
    // done(). Any early return discards the temporary file and leaves the old one as it was.
    if (sub == "export") {
        if (o.tidy && o.prn)
            return UsageError(ctx, "--tidy and --prn exclude each other");
        const auto ls = loggers();
        if (!ls)
            return BadInput(ctx, error);
        std::unique_ptr<QSaveFile> file;
        if (o.out) {
            file = std::make_unique<QSaveFile>(*o.out);
            if (!file->open(QIODevice::WriteOnly))
                return BadInput(ctx, *o.out + ": could not be written (" + file->errorString() + ")");
        }
        // Writing to standard output always reports success; only a short write to the file
        // returns false.
        auto write = [&](const QByteArray& bytes) {
            if (!file) {
                WriteBytes(ctx, bytes);
                return true;
            }
            return file->write(bytes) == bytes.size();
        };
        auto done = [&]() -> int {
            if (!file)
                return kExitOk;
            if (!file->commit())
                return BadInput(ctx, *o.out + ": could not be written (" + file->errorString() + ")");
            ctx.out << *o.out << "\n";
            return kExitOk;
        };
        // --tidy with several loggers writes them all through write(). With a single logger it
        // falls through to the single-table path below.
        if (o.tidy && ls->size() > 1) {
            // Every logger in one file, told apart by its own columns.
            if (!archive::WriteArchiveTidy(*store, *ls, o.range, write, &error))
                return BadInput(ctx, (file ? *o.out + ": " : QString()) + error);
            return done();
        }
        // Without --tidy several loggers are refused; for example, --logger 7 matching two loggers
        // reports "it holds 2 loggers numbered 7".
        if (ls->size() > 1)
            return BadInput(
                ctx, path + QStringLiteral(": it holds %1 loggers%2; choose one with --logger N, or "
                                           "export them all with --tidy")
                                .arg(ls->size())
                                .arg(o.logger ? QStringLiteral(" numbered %1").arg(*o.logger) : QString()));
        archive::TArchiveTable table;
        // By this point exactly one logger is selected, so front() is it.
        if (!archive::ReadArchiveTable(*store, ls->front().Id, o.range, table, &error))
            return BadInput(ctx, error);
        QByteArray bytes;
        if (o.tidy) {
            bytes = archive::ArchiveTidyText(table);
        } else {
            // CSV and PRN follow the project's settings, so the project is loaded here. PRN takes
            // the options' NotForGraphingValue as Latin-1; tidy output needs no settings.
            project::THollindeProject settings;
            if (!LoadCliProject(ctx, &settings))
                return kExitBadInput;
            const auto options = workflows::RawProcessingOptions(settings.Options, false);
            bytes = o.prn ? archive::ArchivePrnText(table, options.NotForGraphingValue.toLatin1())
                          : archive::ArchiveCsvText(table, options);
        }
        // Only the file path can fail here, because write() to standard output returns true, so
        // file is set whenever this branch runs.
        if (!write(bytes))
            return BadInput(ctx, *o.out + ": could not be written (" + file->errorString() + ")");
        return done();
    }

    if (sub == "gaps") {
        const auto ls = loggers();
        if (!ls)
            return BadInput(ctx, error);
        QJsonArray json;
        if (o.csv)
            ctx.out << "logger,from,to,hours,cause,channels,detail\n";
        for (const auto& l : *ls) {
            // Each logger's gaps are analysed separately, and any error stops the whole listing
            // with kExitBadInput.
            const auto gaps = archive::FindGaps(*store, l.Id, o.range, nowUtc, &error);
            if (!error.isEmpty())
                return BadInput(ctx, error);
            for (const auto& g : gaps) {
                // Gap length in hours with two decimals: a gap from 0 to 5400 s prints 1.50.
                const QString hours = QString::number(double(g.To - g.From) / 3600.0, 'f', 2);
                if (o.json) {
                    QJsonObject j = archive::ToJson(g);
                    j["logger"] = l.Key.Number;
                    json.append(j);
                } else if (o.csv) {
                    ctx.out << l.Key.Number << ',' << archive::UtcText(g.From) << ',' << archive::UtcText(g.To) << ','
                            << hours << ',' << archive::GapCauseName(g.Cause) << ','
                            << CsvCell(g.Channels.join(' ')) << ',' << CsvCell(g.Detail) << "\n";
                } else {
                    ctx.out << l.Key.Number << " " << archive::UtcText(g.From) << " to " << archive::UtcText(g.To)
                            << " (" << hours << " h): " << archive::GapCauseName(g.Cause) << " ["
                            << g.Channels.join(", ") << "]" << (g.Detail.isEmpty() ? "" : " " + g.Detail) << "\n";
                }
            }
        }
        if (o.json)
            ctx.out << QJsonDocument(json).toJson(QJsonDocument::Indented);
        return kExitOk;
    }

    if (sub == "drift") {
        const auto ls = loggers();
        if (!ls)
            return BadInput(ctx, error);
        QJsonArray json;
        if (o.csv)
            ctx.out << "logger,computer,kind,clock_error_seconds,drift_seconds_per_day,jump_seconds,daylight_saving\n";
        for (const auto& l : *ls) {
            // AnalyseDrift sees every contact. --from and --to only filter the printed points, so
            // the drift per day and the flags come from the whole history.
            const auto report = archive::AnalyseDrift(*store, l.Id, &error);
            if (!error.isEmpty())
                return BadInput(ctx, error);
            if (o.json) {
                QJsonArray points;
                for (const auto& p : report.Points)
                    if (o.range.Contains(p.Contact.ComputerUtc))
                        points.append(archive::ToJson(p));
                QJsonObject j{{"logger", l.Key.Number},
                              {"description", l.Key.Description},
                              {"contacts", points},
                              {"flags", QJsonArray::fromStringList(report.Flags)}};
                if (report.DriftPerDay)
                    j["drift_seconds_per_day"] = *report.DriftPerDay;
                json.append(j);
                // The JSON branch has printed nothing for this logger yet; the text and CSV
                // listing below is skipped for it.
                continue;
            }
            for (const auto& p : report.Points) {
                if (!o.range.Contains(p.Contact.ComputerUtc))
                    continue;
                // A point without a drift or jump leaves its CSV cell empty and drops the clause
                // from the text line.
                const QString drift = p.DriftPerDay ? QString::number(*p.DriftPerDay, 'f', 2) : QString();
                const QString jump = p.Jump ? QString::number(*p.Jump) : QString();
                if (o.csv)
                    ctx.out << l.Key.Number << ',' << archive::UtcText(p.Contact.ComputerUtc) << ',' << p.Contact.Kind
                            << ',' << p.ClockError << ',' << drift << ',' << jump << ','
                            << (p.LooksLikeDaylightSaving ? "1" : "0") << "\n";
                else
                    ctx.out << l.Key.Number << " " << archive::UtcText(p.Contact.ComputerUtc) << " " << p.Contact.Kind
                            << ": clock error " << p.ClockError << " s"
                            << (drift.isEmpty() ? QString() : ", drift " + drift + " s/day")
                            << (jump.isEmpty() ? QString() : ", jumped " + jump + " s")
                            << (p.LooksLikeDaylightSaving ? " (daylight saving?)" : "") << "\n";
            }
            // The overall drift and flags appear as text lines only; CSV carries per-contact rows
            // alone.
            if (!o.csv) {
                if (report.DriftPerDay)
                    ctx.out << l.Key.Number << " drift: " << QString::number(*report.DriftPerDay, 'f', 2) << " s/day\n";
                for (const QString& f : report.Flags)
                    ctx.out << l.Key.Number << " flag: " << f << "\n";
            }
        }
        if (o.json)
            ctx.out << QJsonDocument(json).toJson(QJsonDocument::Indented);
        return kExitOk;
    }

    // health, by the project's thresholds
    project::THollindeProject settings;
    // Without a project (fallback), the default-constructed settings supply the alert thresholds.
    if (!fallback && !LoadCliProject(ctx, &settings))
        return kExitBadInput;
    // SiteHealth covers every logger; --logger is applied while printing below.
    auto health = archive::SiteHealth(*store, nowUtc, &error, settings.Alerts);
    if (!error.isEmpty())
        return BadInput(ctx, error);
    int rc = kExitOk;
    // MailAlerts runs whether or not a mail server is configured. Its failures and counts go to
    // stderr, and a pending mail sets kExitComm, which is returned after the listing.
    if (alert) {
        // The conditions that started or ended since the last mail; the listing follows either way.
        const auto mail = reporting::TScannerSettings::Load().Mail;
        if (!mail.Configured())
            ctx.err << "tarvik-cli: no alert was mailed: scanner.ini names no mail server ([Mail] Server)\n";
        const auto mailed = workflows::MailAlerts(folder, name, settings.Alerts, mail, now);
        for (const QString& why : mailed.Failures)
            ctx.err << "tarvik-cli: " << why << "\n";
        ctx.err << "tarvik-cli: alerts mailed: " << mailed.Raised << " raised, " << mailed.Cleared << " cleared"
                << (mailed.Pending ? QStringLiteral(", %1 to try again").arg(mailed.Pending) : QString()) << "\n";
        if (mailed.Pending)
            rc = kExitComm;
    }
    QJsonArray json;
    if (o.csv)
        ctx.out << "logger,description,last_download,last_contact,main_battery,memory_used_percent,memory_full,"
                   "overwrites_unread,next_scan,readings,conflicts,warnings\n";
    // Missing times become empty CSV cells or empty text.
    auto when = [](const std::optional<int64_t>& t) { return t ? archive::UtcText(*t) : QString(); };
    for (const auto& h : health) {
        if (o.logger && h.Logger.Key.Number != *o.logger)
            continue;
        if (o.json) {
            json.append(archive::ToJson(h));
            continue;
        }
        const QString download = h.LastDownload ? archive::UtcText(h.LastDownload->ImportedUtc) : QString();
        const QString contact = h.LastContact ? archive::UtcText(h.LastContact->ComputerUtc) : QString();
        const QString battery = h.LastContact ? QString::number(h.LastContact->MainBattery, 'f', 2) : QString();
        // A negative MemoryUsedPercent leaves the memory cell empty and omits the text line; any
        // other value goes through StatusPercent first.
        const QString memory = h.MemoryUsedPercent >= 0
                                   ? QString::number(archive::StatusPercent(h.MemoryUsedPercent))
                                   : QString();
        if (o.csv) {
            ctx.out << h.Logger.Key.Number << ',' << CsvCell(h.Logger.Key.Description) << ',' << download << ','
                    << contact << ',' << battery << ',' << memory << ',' << when(h.MemoryFullUtc) << ','
                    << when(h.OverwriteUnreadUtc) << ',' << when(h.NextScanUtc) << ',' << h.Readings << ','
                    << h.Conflicts << ',' << CsvCell(h.Warnings.join(' ')) << "\n";
            continue;
        }
        ctx.out << h.Logger.Key.Number << " " << h.Logger.Key.Description << "\n";
        ctx.out << "  last download: " << (download.isEmpty() ? "none" : download) << "\n";
        ctx.out << "  last contact: " << (contact.isEmpty() ? "none" : contact) << "\n";
        if (!battery.isEmpty())
            ctx.out << "  main battery: " << battery << " V\n";
        if (!memory.isEmpty())
            ctx.out << "  memory used: " << memory << " %\n";
        // A full memory shows since when and whether recording stopped or wraps. One not yet full
        // but with MemoryFullUtc set shows that time instead.
        if (h.MemoryFull)
            ctx.out << "  memory full: since " << when(h.MemoryFullUtc)
                    << (h.StopsWhenFull ? " (recording stopped)" : " (wrapping)") << "\n";
        else if (h.MemoryFullUtc)
            ctx.out << "  memory full: " << when(h.MemoryFullUtc) << (h.StopsWhenFull ? " (recording stops)" : "") << "\n";
        if (h.OverwriteUnreadUtc)
            ctx.out << "  overwrites unread readings: " << when(h.OverwriteUnreadUtc) << "\n";
        if (h.NextScanUtc)
            ctx.out << "  next scan: " << when(h.NextScanUtc) << " (" << h.Site << ")\n";
        ctx.out << "  readings: " << h.Readings << ", conflicts: " << h.Conflicts << "\n";
        for (const QString& w : h.Warnings)
            ctx.out << "  warning: " << w << "\n";
    }
    if (o.json)
        ctx.out << QJsonDocument(json).toJson(QJsonDocument::Indented);
    return rc;
}

} // namespace

// Registers the command by name with its one-line summary, its full help text and Run as its entry
// point.
TARVIK_CLI_COMMAND(
    "archive",
    "the project's site history: counts, exports across downloads, gaps, clock drift, health, import",
    "usage: tarvik-cli [--project DIR] archive SUBCOMMAND [--logger N] [--from TIME] [--to TIME] "
    "[--csv|--json]\n"
    "\n"
    "Every processed download of the project (site downloads, scans, process, open) adds its readings to\n"
    "ARCHIVE/readings.sqlite, keyed by logger, channel and UTC time. A reading already stored is not stored\n"
    "again; one that differs from the stored reading is kept as a conflict.\n"
    "  count               readings per logger and channel\n"
    "  export              the readings of one logger as the CSV a download writes (Latin-1, header block,\n"
    "                      the project's date and time patterns), across downloads; --prn: as the PRN a\n"
    "                      download writes; --tidy: UTF-8, one header row time,<channel> [<unit>],...,\n"
    "                      ISO 8601 times with their UTC offset, decimals with a dot, empty cells for\n"
    "                      missing readings; with several loggers (no --logger, or several of that\n"
    "                      number) logger and description columns come first and every logger's rows\n"
    "                      follow in turn. --out FILE writes the file (atomically), else standard output\n"
    "  gaps                periods without readings longer than 1.5 sample intervals, with their cause:\n"
    "                      power interruption, clock set back, clock set forward, restart (memory\n"
    "                      restarted between visits), stopped on full memory, lost (memory wrapped over\n"
    "                      readings no download read), not collected yet, unknown\n"
    "  drift               the logger clock against the computer clock at every contact, the drift per\n"
    "                      day, and jumps, hour shifts and readings stamped in the future\n"
    "  health              per logger: last download and contact, batteries, memory used and full as the\n"
    "                      status shows them, the date unread readings will be overwritten (one memory\n"
    "                      cycle after the newest downloaded reading), the next scan, warnings (the\n"
    "                      alert conditions by the thresholds of the project's [Alerts] section)\n"
    "                      --alert: also mails each condition that started or ended since the last mail\n"
    "                      (scanner.ini's mail server), as every scan of a command file does; exit 3\n"
    "                      when a mail could not be sent (it is tried again next time)\n"
    "  import FILE...      adds data files (.prn with its .min/.max/.avg companions, or .lsf site files)\n"
    "  check               reads the whole archive and checks its consistency (SQLite's integrity check);\n"
    "                      every write checks the file first and refuses a damaged one\n"
    "TIME is an ISO 8601 date or date and time (UTC unless it names its offset). Exit 4 when the archive\n"
    "is missing, damaged or not an archive, or a file could not be imported.",
    Run);

} // namespace tarvik::cli
