/*
 * Builds download file names from the logger's number, its description and the current date. The
 * bare base is tried first, then letter suffixes A to ZZ, until a free candidate appears; the
 * operator is asked only when all are taken. A Claim decides what free means: Probe only looks,
 * while ReserveSiteFileName's claim creates the site file exclusively, and
 * TSiteNameReservation::Release removes it again if nothing was written. Site names must be free
 * across the SITE, CSV, RAW and NOTE folders, CMT names only in CMT. FindMostRecentSiteFile goes
 * the other way and picks the newest non-empty matching site file.
 */
#include "workflows/SiteFileNames.h"

#include "platform/Paths.h"
#include "platform/TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

namespace tarvik::workflows {

using link::TLoggerHeader;

QString LoggerNumberText(const TLoggerHeader& header) {
    // Pads to three digits: unit 7 gives "007", and four digits stay as they are.
    return QString::number(link::QKDecodeLoggerHeader(header).UnitNumber).rightJustified(3, QLatin1Char('0'));
}

QString LoggerNameText(const TLoggerHeader& header) {
    return link::QKDecodeLoggerHeader(header).UnitDescription.trimmed();
}

QString FileNameDate(const QDate& date, const QLocale& locale) {
    // The locale's short month name, the day padded to two digits and the full year, joined by
    // underscores; day 5 becomes "05".
    return locale.monthName(date.month(), QLocale::ShortFormat) + "_" +
           QString::number(date.day()).rightJustified(2, QLatin1Char('0')) + "_" +
           QString::number(date.year());
}

QStringList LetterSuffixes() {
    // The empty suffix comes first so the bare base is tried before "A"; 1 + 26 + 676 = 703
    // candidates in all, ending at "ZZ".
    QStringList s{QString()};
    for (char a = 'A'; a <= 'Z'; ++a)
        s << QString(QLatin1Char(a));
    for (char a = 'A'; a <= 'Z'; ++a)
        for (char b = 'A'; b <= 'Z'; ++b)
            s << QString(QLatin1Char(a)) + QLatin1Char(b);
    return s;
}

QString ProjectFolder(const TWorkflowContext& ctx, const QString& name) {
    // In Dornick mode every kind of file goes into one folder, whatever name asks for.
    if (ctx.Dornick())
        return ctx.MyLoggerDataFolder();
    // Otherwise the subfolder of the active project whose name matches, ignoring case.
    return platform::FindIgnoringCase(ctx.ActiveProjectPath(), name);
}

namespace {

using platform::TNewFile;
// Takes a candidate: only looks whether it is free (a proposal), or creates it exclusively (a reservation).
using Claim = std::function<TNewFile(const QString& path, QString* error)>;

TNewFile Probe(const QString& path, QString*) {
    // Never returns Failed and never creates anything, so the name may be taken by the time it is
    // used.
    return QFileInfo::exists(path) ? TNewFile::Exists : TNewFile::Created;
}

// The operator names the file after the default naming ran out; an existing choice is refused. Empty:
// cancelled, or the claim failed (*error says why).
QString AskForName(TWorkflowContext& ctx, const QString& exhausted, const QString& title,
                   const QString& folder, const QString& proposed, const QString& filter,
                   const QString& extension, const Claim& claim = Probe, QString* error = nullptr) {
    // The reason is shown once, before the first dialog.
    ctx.Reporter.DisplayError(exhausted);
    while (true) {
        auto chosen = ctx.Operator.ChooseSaveFile(title, folder, proposed, filter);
        if (!chosen || chosen->isEmpty())
            return {};
        QString name = *chosen;
        // A name without an extension gets one: "Run" becomes "Run.lsf" for site files.
        if (QFileInfo(name).suffix().isEmpty())
            name += "." + extension;
        // Relative names land in the proposed folder.
        if (QFileInfo(name).isRelative())
            name = QDir(folder).filePath(name);
        // With a creating claim, Created means the file now exists on disk; Failed ends the loop
        // and leaves the claim's reason in *error.
        switch (claim(name, error)) {
        case TNewFile::Created:
            return name;
        case TNewFile::Failed:
            return {};
        case TNewFile::Exists:
            break;
        }
        ctx.Reporter.DisplayError("The file " + name + " already exists please choose a different file");
    }
}

QString FirstFree(const QString& base, const std::function<bool(const QString&)>& taken) {
    // taken may have side effects: with a reserving claim, the first candidate it reports free has
    // already been created.
    for (const QString& suffix : LetterSuffixes())
        if (!taken(base + suffix))
            return base + suffix;
    // Empty when all 703 candidates are taken.
    return {};
}

QString CmtBase(TWorkflowContext& ctx, const TLoggerHeader& header) {
    return "Site_" + LoggerNumberText(header) + "_" + LoggerNameText(header) + "_" +
           FileNameDate(ctx.CurrentTime().date(), ctx.Locale);
}

// The site file name of a download; `claim` takes the ".lsf" of a candidate none of whose companions exist.
QString ChooseSiteFileName(TWorkflowContext& ctx, const TLoggerHeader& header, const Claim& claim,
                           QString* error) {
    QString base = "Site_" + LoggerNumberText(header) + "_" + LoggerNameText(header) + "_";
    // Each sector of a partial download gets its own names, as in "Site_007_Name_Sector_3_"
    // followed by the date.
    if (ctx.State.DoPartialMemoryDownload)
        base += "Sector_" + QString::number(ctx.State.SectorForPartialMemoryDownload) + "_";
    base += FileNameDate(ctx.CurrentTime().date(), ctx.Locale);
    const QString site = ProjectFolder(ctx, "SITE"), csv = ProjectFolder(ctx, "CSV"),
                  raw = ProjectFolder(ctx, "RAW"), note = ProjectFolder(ctx, "NOTE");
    bool failed = false;
    const QString free = FirstFree(base, [&](const QString& c) {
        // A companion under the candidate's name in CSV, RAW or NOTE makes it taken without a
        // claim; once a claim failed, every remaining candidate reports taken, so no further file
        // is created.
        if (failed || QFileInfo::exists(QDir(csv).filePath(c + ".csv")) ||
            QFileInfo::exists(QDir(raw).filePath(c + ".raw")) ||
            QFileInfo::exists(QDir(note).filePath(c + ".pad")))
            return true;
        const TNewFile r = claim(QDir(site).filePath(c + ".lsf"), error);
        failed = r == TNewFile::Failed;
        return r != TNewFile::Created;
    });
    // A failed claim returns empty at once, without an operator dialog.
    if (failed)
        return {};
    if (!free.isEmpty())
        return QDir(site).filePath(free + ".lsf");
    // The operator's choice goes through the same claim, but its companions are not checked.
    return AskForName(
        ctx,
        "Tarvik could not create a site file using its default naming structure, Please provide a site "
        "file name. The additional files will also be given this filename.",
        "Save a site file", site, base, " Logger Site File (*.lsf) | *.lsf", "lsf", claim, error);
}

} // namespace

QString DefaultSiteFileName(TWorkflowContext& ctx, const TLoggerHeader& header) {
    // Only proposes a name; nothing is created.
    return ChooseSiteFileName(ctx, header, Probe, nullptr);
}

void TSiteNameReservation::Release() {
    // Still empty: the download never wrote into the name.
    if (!path_.isEmpty() && QFileInfo(path_).size() == 0)
        QFile::remove(path_);
    // Clearing the path makes a second Release do nothing.
    path_.clear();
}

TSiteNameReservation ReserveSiteFileName(TWorkflowContext& ctx, const TLoggerHeader& header, QString* error) {
    const Claim create = [](const QString& path, QString* why) {
        // The folder is created first; if that fails, the claim fails and names the folder in the
        // message.
        if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
            if (why)
                *why = QFileInfo(path).absolutePath() + ": the folder could not be created";
            return TNewFile::Failed;
        }
        return platform::CreateNewFile(path, why);
    };
    // An empty path when naming failed or was cancelled; otherwise the path is a created, empty
    // site file until the download writes it or Release removes it.
    return TSiteNameReservation(ChooseSiteFileName(ctx, header, create, error));
}

QString DefaultCmtFileName(TWorkflowContext& ctx, const TLoggerHeader& header) {
    const QString folder = ProjectFolder(ctx, "CMT");
    const QString base = CmtBase(ctx, header);
    // Only the .cmt in the CMT folder is checked.
    const QString free = FirstFree(
        base, [&](const QString& c) { return QFileInfo::exists(QDir(folder).filePath(c + ".cmt")); });
    if (!free.isEmpty())
        return QDir(folder).filePath(free + ".cmt");
    return AskForName(
        ctx,
        "Tarvik could not create a cmt file using its default naming structure, Please provide a cmt "
        "file name. The site file will also be given this filename.",
        "Save a complete memory transfer", folder, base, "Complete Memory Transfer (*.cmt) | *.cmt", "cmt");
}

QString DefaultCmtFileNameForSectors(TWorkflowContext& ctx, const TLoggerHeader& header) {
    const QString folder = ProjectFolder(ctx, "CMT");
    const QString base = CmtBase(ctx, header);
    const QString free = FirstFree(base, [&](const QString& c) {
        // Only sector 1's file is checked; the result is a stem without extension, to which the
        // caller appends "_Sector_<i>.cmt".
        return QFileInfo::exists(QDir(folder).filePath(c + "_Sector_1.cmt"));
    });
    if (!free.isEmpty())
        return QDir(folder).filePath(free);
    const QString chosen = AskForName(
        ctx,
        "Tarvik could not create a cmt file using its default naming structure, Please "
        "provide a cmt file name. The site file will also be given this filename.",
        "Save a complete memory transfer", folder, base, "Complete Memory Transfer (*.cmt) | *.cmt", "cmt");
    if (chosen.isEmpty())
        return {};
    const QFileInfo info(chosen);
    // The operator's "Run.cmt" becomes the stem "<folder>/Run"; the dialog checked only that
    // "Run.cmt" itself was free.
    return QDir(info.absolutePath()).filePath(info.completeBaseName());
}

QString FindMostRecentSiteFile(const TWorkflowContext& ctx, const TLoggerHeader& header) {
    // A scanner run returns its current site file as long as that file exists.
    if (ctx.State.RunningAsScanner && !ctx.State.CurrentScannerSiteFileName.isEmpty() &&
        QFileInfo::exists(ctx.State.CurrentScannerSiteFileName))
        return ctx.State.CurrentScannerSiteFileName;
    const QString key = "Site_" + LoggerNumberText(header) + "_" + LoggerNameText(header);
    const QDir dir(ProjectFolder(ctx, "SITE"));
    QString newest;
    QDateTime newestTime;
    for (const QFileInfo& f : dir.entryInfoList(QDir::Files)) {
        // Matches any file whose name contains "Site_<number>_<name>" and whose extension is lsf
        // in any case; empty files, such as reservations not yet written, are skipped.
        if (f.suffix().compare("lsf", Qt::CaseInsensitive) != 0 || !f.fileName().contains(key) ||
            f.size() == 0)
            continue;
        // Two downloads within the clock's resolution: the later letter suffix is the newer one.
        if (newest.isEmpty() || f.lastModified() > newestTime ||
            (f.lastModified() == newestTime && f.fileName() > QFileInfo(newest).fileName())) {
            newest = f.absoluteFilePath();
            newestTime = f.lastModified();
        }
    }
    // Empty when no site file matches.
    return newest;
}

} // namespace tarvik::workflows
