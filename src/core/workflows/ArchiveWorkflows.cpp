/*
 * Adds downloaded readings and logger contacts to a project's site-history archive. Data file
 * texts (a .prn with its .min, .max and .avg companions, or the same held in a .lsf site download)
 * are parsed by AddText into one TDownloadReadings. Import then flags future readings and hands
 * the whole set to the archive store. ArchiveFile gathers the texts from a file on disk, while
 * ArchiveSiteDownload takes them from a download in memory. MakeContact builds a contact from a
 * decoded header and the two clocks, including battery, sample interval, memory use and days to
 * full, and ArchiveContact stores it. Without a project most entry points report a skip, but
 * ArchiveFile reports a failure.
 */
#include "workflows/ArchiveWorkflows.h"

#include "archive/ArchiveStores.h"

#include "archive/ArchiveImport.h"
#include "data/SiteDownload.h"
#include "data/UtcOffset.h"
#include "platform/Paths.h"
#include "workflows/FillTime.h"
#include "workflows/LoggerStatus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace tarvik::workflows {

namespace {

// No project: the temporary folder that stands in for one holds a command's files, never a history.
bool KeepsHistory(const QString& projectFolder) {
    return !projectFolder.isEmpty() && QDir::cleanPath(projectFolder) != QDir::cleanPath(platform::TempDir());
}

// Reads one data file's text into `d`; a file without dated readings (numbered, empty) is left out.
bool AddText(archive::TDownloadReadings& d, const QByteArray& text, archive::TSeriesKind kind, const QString& name,
             QString* error) {
    // An empty text is success, so a missing companion simply adds nothing.
    if (text.isEmpty())
        return true;
    // The fallback name only serves the error messages of an unnamed text.
    return archive::ReadDataFileReadings(text, kind, name.isEmpty() ? QStringLiteral("data file") : name, d, error);
}

TArchiveOutcome Import(const QString& projectFolder, archive::TDownloadReadings& d, const QDateTime& now) {
    TArchiveOutcome out;
    // With no rows, the store is never opened, so no archive file is created for an empty
    // download.
    if (d.Rows.empty()) {
        out.Ok = true;
        out.Skipped = true;
        return out;
    }
    const int64_t nowUtc = now.toSecsSinceEpoch();
    // Flagged against the same `now` that the import records.
    archive::FlagFutureReadings(d, nowUtc);
    auto store = archive::MakeProjectArchive(projectFolder, &out.Message);
    if (!store || !store->Open(&out.Message))
        return out;
    // An empty result means the import failed, with the reason left in out.Message.
    const auto r = store->ImportDownload(d, nowUtc, &out.Message);
    if (!r)
        return out;
    out.Ok = true;
    out.Result = *r;
    return out;
}

QByteArray ReadAll(const QString& path) {
    if (path.isEmpty())
        return {};
    QFile f(path);
    // A file that cannot be opened reads as empty, which AddText then skips like an absent one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A companion of `prn`: beside it, or in the project's folder of its kind; names compared without case.
QString Companion(const QString& projectFolder, const QString& prn, const QString& ext) {
    // For example, with "/p/TXT/A.PRN" and "min", a.min is looked for in /p/TXT, then in
    // <project>/MIN. The first match wins, so the folder beside the prn is preferred.
    const QFileInfo info(prn);
    const QString base = info.completeBaseName();
    QStringList dirs{info.absolutePath()};
    if (!projectFolder.isEmpty())
        dirs << QDir(projectFolder).filePath(ext.toUpper());
    for (const QString& dir : dirs) {
        const QDir d(dir);
        for (const QString& f : d.entryList(QDir::Files))
            if (f.compare(base + "." + ext, Qt::CaseInsensitive) == 0)
                return d.filePath(f);
    }
    return {};
}

// A file's path as the platform writes it. A site file names its files below the project folder the Windows
// way ("\TXT\A.PRN"): that is a path in the project.
QString PlatformFileName(const QString& projectFolder, const QString& name) {
    // An empty name stays empty rather than becoming the current directory.
    if (name.isEmpty())
        return name;
    QString path = name;
    // For example, "\TXT\A.PRN" with project "/p" becomes "/p/TXT/A.PRN". Names starting with two
    // backslashes are left as they are.
    if (path.startsWith('\\') && !path.startsWith(QLatin1String("\\\\")) && !projectFolder.isEmpty()) {
        path.replace('\\', '/');
        path = QDir(projectFolder).filePath(path.mid(1));
    }
    // Any path still relative is resolved against the process's current directory before being
    // cleaned and given native separators.
    return QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
}

} // namespace

TArchiveOutcome ArchiveDataFiles(const QString& projectFolder, const TArchiveFiles& files, const QString& source,
                                 const QDateTime& now) {
    TArchiveOutcome out;
    // Reports a skip before any text is parsed.
    if (!KeepsHistory(projectFolder)) {
        out.Ok = out.Skipped = true;
        return out;
    }
    archive::TDownloadReadings d;
    d.Source = source;
    d.RawFile = PlatformFileName(projectFolder, files.RawName);
    d.DataFile = PlatformFileName(projectFolder, files.PrnName);
    // Companion names are built from the prn's base, so "A.PRN" yields "A.min". With no prn name
    // they become just ".min".
    const QString base = files.PrnName.isEmpty() ? QString() : QFileInfo(files.PrnName).completeBaseName();
    // `||` stops at the first text that fails, so later companions are not parsed.
    if (!AddText(d, files.Prn, archive::TSeriesKind::Prn, files.PrnName, &out.Message) ||
        !AddText(d, files.Min, archive::TSeriesKind::Min, base + ".min", &out.Message) ||
        !AddText(d, files.Max, archive::TSeriesKind::Max, base + ".max", &out.Message) ||
        !AddText(d, files.Avg, archive::TSeriesKind::Avg, base + ".avg", &out.Message)) {
        // Numbered files (snapshots, zero-based) hold no times to keep.
        if (out.Message.contains(QLatin1String("numbered readings"))) {
            // Only an error whose message contains "numbered readings" becomes a skip; any other
            // parse error is returned as a failure.
            out.Ok = out.Skipped = true;
            out.Message.clear();
        }
        return out;
    }
    return Import(projectFolder, d, now);
}

TArchiveOutcome ArchiveFile(const QString& projectFolder, const QString& fileName, const QString& source,
                            const QDateTime& now, const QString& rawName) {
    TArchiveOutcome out;
    const QFileInfo info(fileName);
    // Missing paths and directories both fail here.
    if (!info.isFile()) {
        out.Message = fileName + ": no such file";
        return out;
    }
    TArchiveFiles files;
    // For a .lsf, the texts come from inside the site download, and the .lsf's own path stands as
    // PrnName.
    if (info.suffix().compare(QLatin1String("lsf"), Qt::CaseInsensitive) == 0) {
        data::TSiteDownload site;
        if (!site.LoadFile(fileName, &out.Message))
            return out;
        files.Prn = site.Files.Prn.Data;
        files.Min = site.Files.Min.Data;
        files.Max = site.Files.Max.Data;
        files.Avg = site.Files.Avg.Data;
        files.PrnName = fileName;
        files.RawName = site.Files.Raw.Name;
    } else if (const auto kind = archive::SeriesKindOfFile(fileName)) {
        QFile f(fileName);
        if (!f.open(QIODevice::ReadOnly)) {
            out.Message = fileName + ": could not be opened (" + f.errorString() + ")";
            return out;
        }
        const QByteArray text = f.readAll();
        // Only a .prn pulls in companions. A lone .min, .max or .avg is archived by itself, with
        // its own path as PrnName so that its base gives the series name.
        if (*kind == archive::TSeriesKind::Prn) {
            files.Prn = text;
            files.PrnName = fileName;
            files.Min = ReadAll(Companion(projectFolder, fileName, QStringLiteral("min")));
            files.Max = ReadAll(Companion(projectFolder, fileName, QStringLiteral("max")));
            files.Avg = ReadAll(Companion(projectFolder, fileName, QStringLiteral("avg")));
        } else {
            (*kind == archive::TSeriesKind::Min ? files.Min : *kind == archive::TSeriesKind::Max ? files.Max : files.Avg) =
                text;
            files.PrnName = fileName;
        }
    } else {
        out.Message = fileName + ": not a data file the archive reads (.prn, .min, .max, .avg or .lsf)";
        return out;
    }
    // An explicit raw name overrides the one found in a .lsf.
    if (!rawName.isEmpty())
        files.RawName = rawName;
    // Checked after the file is read, so a missing or unreadable file reports that first. Unlike
    // ArchiveDataFiles, no project is a failure here.
    if (!KeepsHistory(projectFolder)) {
        out.Message = fileName + ": no project to archive it in";
        return out;
    }
    out = ArchiveDataFiles(projectFolder, files, source, now);
    // A .prn that yielded no rows gets a message so the caller can tell why nothing was added.
    if (out.Ok && out.Skipped && out.Message.isEmpty() && !files.Prn.isEmpty())
        out.Message = fileName + ": holds no dated readings";
    return out;
}

archive::TContact MakeContact(const link::TDecodedLoggerHeader& h, const QDateTime& loggerClock,
                              const QDateTime& computerNow, int utcOffsetCode, const QString& kind,
                              const QString& site) {
    archive::TContact c;
    c.Logger.Number = h.UnitNumber;
    c.Logger.Description = h.UnitDescription.trimmed();
    c.Kind = kind;
    c.Site = site;
    c.ComputerUtc = computerNow.toSecsSinceEpoch();
    c.ComputerOffsetSeconds = computerNow.offsetFromUtc();
    const QDate d = loggerClock.date();
    const QTime t = loggerClock.time();
    // The logger clock's calendar fields are kept as civil seconds without a zone; the offset code
    // is stored beside them.
    c.LoggerClock = archive::CivilSeconds(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
    c.UtcOffsetCode = utcOffsetCode;
    c.MainBattery = h.MainBatteryVolt;
    c.AuxBattery = h.AUXBatteryVolt;
    c.StopOnMemoryFull = h.StopOnMemFull;
    // For example, 0 h 5 min 30 s gives 330.
    c.SampleSeconds = h.SampleRate.Hour * 3600 + h.SampleRate.Min * 60 + h.SampleRate.Sec;
    // Memory fields are filled only when MaxRAM is positive and RecordingMode is 0; otherwise they
    // keep their defaults.
    if (h.MaxRAM > 0 && h.RecordingMode == 0) {
        // The memory as the status view shows it: full (100 %) once the header says so or the pointers show a
        // wrapped memory, and for a logger that stops when full once it is too full for another recording.
        const TMemoryGauge gauge = MemoryGauge(h);
        const bool full = gauge.Full || gauge.Wrapped || (h.StopOnMemFull && gauge.FreeBytes < 11);
        // Below full, the value is capped at 99.99, so only a full memory shows 100.
        const double used = full ? 100.0 : std::clamp(gauge.Percent, 0.0, 99.99);
        // What the whole memory records (a memory just restarted), and what is left of it.
        link::TDecodedLoggerHeader empty = h;
        // A copy of the header with the pointers reset to just past the header and first date
        // stamp, and the sector back at its start, so CalcMemFill gives the time for the whole
        // memory.
        empty.MemStartPointer = empty.MemStopPointer = uint16_t(SizeOfHeader + SizeOfFirstDateStamp);
        empty.CurrentSector = empty.StartSector;
        const double whole = CalcMemFill(empty);
        // A second-generation logger's fill time is the status view's; the first generation's counts the
        // whole memory whatever is used, so what is left is the unused share of it.
        const double left = full                           ? 0.0
                            : h.IsRBLogger || h.IsVDLogger ? CalcMemFill(h)
                                                           : whole * (1.0 - used / 100.0);
        // Both values are stored only when the whole-memory time is finite and positive and what
        // is left is finite.
        if (std::isfinite(whole) && whole > 0 && std::isfinite(left)) {
            c.MemoryUsedPercent = used;
            // Negative times are raised to 0.
            c.DaysToFull = std::max(0.0, left);
        }
    }
    return c;
}

TArchiveOutcome ArchiveContact(const QString& projectFolder, const archive::TContact& contact) {
    TArchiveOutcome out;
    if (!KeepsHistory(projectFolder)) {
        out.Ok = out.Skipped = true;
        return out;
    }
    auto store = archive::MakeProjectArchive(projectFolder, &out.Message);
    // Each step runs only if the one before it succeeded; the first failure leaves its reason in
    // Message.
    out.Ok = store && store->Open(&out.Message) && store->AddContact(contact, &out.Message);
    return out;
}

QString ContactKind(const TWorkflowContext& ctx) {
    // Scanner runs are always "scan". Other runs use the state's kind, or "status" when that is
    // empty.
    if (ctx.State.RunningAsScanner)
        return QStringLiteral("scan");
    return ctx.State.ArchiveContactKind.isEmpty() ? QStringLiteral("status") : ctx.State.ArchiveContactKind;
}

void ArchiveSiteDownload(TWorkflowContext& ctx, const data::TSiteDownload& site, const QString& source) {
    TArchiveFiles files;
    files.Prn = site.Files.Prn.Data;
    files.Min = site.Files.Min.Data;
    files.Max = site.Files.Max.Data;
    files.Avg = site.Files.Avg.Data;
    files.PrnName = site.Files.Prn.Name;
    files.RawName = site.Files.Raw.Name;
    const TArchiveOutcome r = ArchiveDataFiles(ctx.ActiveProjectPath(), files, source, ctx.CurrentTime());
    // Only warnings are shown; the caller's download goes on either way.
    if (!r.Ok)
        ctx.Reporter.DisplayWarning("The readings could not be added to the site history: " + r.Message);
    else if (r.Result.Conflicts > 0)
        ctx.Reporter.DisplayWarning(QStringLiteral("%1 readings of this download differ from the readings stored "
                                                   "earlier for the same times; both are kept in the site history.")
                                        .arg(r.Result.Conflicts));
}

void ArchiveLoggerContact(TWorkflowContext& ctx) {
    const auto& site = *ctx.State.CurrentSiteDownload;
    link::TKanoDateTime clock{};
    // The raw clock bytes are copied into the struct, so ClockData needs at least sizeof clock
    // bytes.
    std::memcpy(&clock, site.Logger.ClockData.data(), sizeof clock);
    // Two-digit years: 80..99 become 1980..1999, and 0..79 become 2000..2079.
    const int year = clock.Year >= 80 ? 1900 + clock.Year : 2000 + clock.Year;
    const QDate date(year, clock.Month, clock.Day);
    const QTime time(clock.Hour, clock.Min, clock.Sec);
    if (clock.Year > 99 || !date.isValid() || !time.isValid())
        return; // a clock that reads no time says nothing about drift
    const QString offset = ctx.SensorFormat.UTCTimeOffset.trimmed();
    bool ok = false;
    // An offset text that does not parse falls back to kNoUtcOffset, the same as an empty one.
    int code = offset.isEmpty() ? data::kNoUtcOffset : data::GetUTCOffsetValueFromTextString(offset, &ok);
    if (!offset.isEmpty() && !ok)
        code = data::kNoUtcOffset;
    const auto contact = MakeContact(link::QKDecodeLoggerHeader(site.Logger.StatusLoggerHeader),
                                     QDateTime(date, time), ctx.CurrentTime(), code, ContactKind(ctx),
                                     ctx.State.RunningAsScanner ? ctx.State.ArchiveSiteName : QString());
    const TArchiveOutcome r = ArchiveContact(ctx.ActiveProjectPath(), contact);
    if (!r.Ok)
        ctx.Reporter.DisplayWarning("The logger's clock could not be added to the site history: " + r.Message);
}

} // namespace tarvik::workflows
