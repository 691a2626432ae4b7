/*
 * Loads data and site files from disk into a TChartModel, and maps project options to chart
 * options. LoadChartFile picks its path by extension: a site file is parsed whole and the chosen
 * files in it are drawn; a PRN file is read along with any companions asked for, found on disk;
 * the other data kinds go straight to LoadPRNData. While a load runs, the model's Sink is wrapped
 * so that the first error the model reports becomes the returned failure, and done() puts the
 * previous sink back. LoadChartFiles chains these calls and adds each file after the first.
 */
#include "charts/ChartFiles.h"

#include "platform/TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tarvik::charts {

TChartOptions ChartOptionsFromProject(const project::TProjectOptions& o) {
    TChartOptions c;
    c.UseMultipleVerticalAxes = o.UseMultipleVerticalAxes;
    c.SplitGraphOnBackwardsTime = o.SplitGraphOnBackwardsTime;
    // A default width, or any width below 1, draws at 2: LineWidth 0 becomes 2, while LineWidth 3
    // stays 3.
    c.LineWidth = o.UseDefaultLineWidth || o.LineWidth < 1 ? 2 : o.LineWidth;
    c.EstimateSpringThaw = o.EstimateSpringThaw;
    c.DaysOfDataForSpringThaw = o.DaysOfDataForSpringThaw;
    c.DaysOfSpringThawExtrapolated = o.DaysOfSpringThawExtrapolated;
    return c;
}

namespace {

// Fails with the open error, or with WhyNotText's reason when the bytes are not accepted as text;
// in that second case `bytes` still holds what was read.
bool ReadData(const QString& fileName, QByteArray& bytes, QString* error) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = fileName + ": the file cannot be read (" + f.errorString() + ")";
        return false;
    }
    bytes = f.readAll();
    const QString why = platform::WhyNotText(fileName, bytes, "a data file");
    if (!why.isEmpty()) {
        if (error) *error = why;
        return false;
    }
    return true;
}

// The companion of a PRN file: beside it, or in the folder named after its kind next to the PRN's folder.
QString FindCompanion(const QFileInfo& prn, const QString& ext) {
    const QString base = prn.completeBaseName();
    const QDir here = prn.absoluteDir();
    QDir kind = here;
    const bool up = kind.cdUp();
    // Searches the PRN's own folder first, then the sibling folder named by the kind in upper
    // case: for /site/PRN/a.prn and "min" that is /site/PRN, then /site/MIN. With no parent
    // folder, the own folder is searched twice. A name matches on its complete base name and on
    // its suffix, compared without regard to case.
    for (const QDir& dir : {here, up ? QDir(kind.filePath(ext.toUpper())) : here})
        for (const QString& name : dir.entryList(QDir::Files))
            if (QFileInfo(name).completeBaseName() == base &&
                QFileInfo(name).suffix().compare(ext, Qt::CaseInsensitive) == 0)
                return dir.filePath(name);
    return QString();
}

}  // namespace

bool LoadChartFile(TChartModel& model, const QString& fileName, const TChartCompanions& companions, QString* error,
                   const QString& ChannelPrefix, bool add) {
    const QFileInfo fi(fileName);
    const QString ext = fi.suffix().toLower();
    auto& f = model.Site.Files;
    QString failure;
    const auto keep = model.Sink;
    // Every message still reaches the previous sink; only the first error is kept as the failure.
    model.Sink = [&](data::MessageKind kind, const QString& m) {
        if (kind == data::MessageKind::Error && failure.isEmpty()) failure = m;
        if (keep) keep(kind, m);
    };
    auto done = [&](bool ok) {
        model.Sink = keep;
        // An error reported by the model turns a finished draw into a failure.
        if (ok && !failure.isEmpty()) {
            ok = false;
        }
        if (!ok && error && !failure.isEmpty()) *error = fileName + ": " + failure;
        return ok;
    };
    if (ext == "lsf") {
        data::TSiteDownload site;
        if (!site.LoadFile(fileName, error)) return done(false);
        auto& files = site.Files;
        // With no companion asked for, every companion the site file holds is drawn; otherwise the
        // companions not asked for are dropped.
        if (companions.Any()) {
            if (!companions.Min) files.Min.Data.clear();
            if (!companions.Max) files.Max.Data.clear();
            if (!companions.Avg) files.Avg.Data.clear();
        }
        if (files.Prn.Data.isEmpty() && files.Tbz.Data.isEmpty()) {
            if (error) *error = fileName + ": the site file holds no data file to draw";
            return done(false);
        }
        if (!add) {
            // The site becomes the model's site download; its series are listed afresh as they are drawn.
            model.Site = site;
            model.ClearAllCharts(true);
        }
        model.DrawSiteFiles(files, ChannelPrefix);
        return done(true);
    }
    static const QStringList kinds = {"prn", "min", "max", "avg", "tbz", "csv"};
    if (!kinds.contains(ext)) {
        if (error) *error = fileName + ": not a data file or site file (.prn, .min, .max, .avg, .tbz, .csv, .lsf)";
        return false;
    }
    QByteArray bytes;
    if (!ReadData(fileName, bytes, error)) return false;
    if (!add) model.ClearAllCharts(true);
    if (ext == "prn") {
        data::TSiteDownloadFiles files;
        files.Prn.Data = bytes;
        // Each companion asked for must be found and read; the first one that is missing or
        // unreadable ends the load.
        const std::pair<bool, const char*> wanted[] = {
            {companions.Min, "min"}, {companions.Max, "max"}, {companions.Avg, "avg"}};
        data::TSiteDownloadFile* targets[] = {&files.Min, &files.Max, &files.Avg};
        for (size_t i = 0; i < 3; ++i) {
            if (!wanted[i].first) continue;
            const QString path = FindCompanion(fi, wanted[i].second);
            if (path.isEmpty()) {
                if (error)
                    *error =
                        fileName + ": no " + QString(wanted[i].second).toUpper() + " file of the same name beside it";
                return false;
            }
            if (!ReadData(path, targets[i]->Data, error)) return false;
        }
        // Only a fresh load stores the files in the model's site; an added PRN is drawn but leaves
        // the site unchanged.
        if (!add) {
            f.Prn.Data = files.Prn.Data;
            f.Min.Data = files.Min.Data;
            f.Max.Data = files.Max.Data;
            f.Avg.Data = files.Avg.Data;
            model.Site.GraphFileType = "PRN";
        }
        model.DrawSiteFiles(files, ChannelPrefix);
        return done(true);
    }
    if (!add) model.Site.GraphFileType = ext.toUpper();
    // A MIN, MAX or AVG file loaded alone has its kind put before the channel name, e.g. the
    // prefix "MIN-", and always gets separate vertical axes.
    const bool companion = ext == "min" || ext == "max" || ext == "avg";
    const QString prefix = ChannelPrefix + (companion ? ext.toUpper() + "-" : QString());
    model.LoadPRNData(bytes, companion || model.Options.UseMultipleVerticalAxes, true, true, prefix);
    return done(true);
}

bool LoadChartFiles(TChartModel& model, const QStringList& fileNames, const TChartCompanions& companions,
                    QString* error) {
    for (qsizetype i = 0; i < fileNames.size(); ++i) {
        // With two or more files, each gets its base name and "-" as prefix, e.g. "north.prn"
        // gives "north-". The first file clears the charts and the rest are added. Loading stops
        // at the first failure, and files drawn before it stay drawn.
        const QString prefix = fileNames.size() > 1 ? QFileInfo(fileNames[i]).completeBaseName() + "-" : QString();
        if (!LoadChartFile(model, fileNames[i], companions, error, prefix, i > 0)) return false;
    }
    return true;
}

}  // namespace tarvik::charts
