/*
 * Downloads a logger's memory into the current site download's raw text, processes it and saves
 * the resulting files. UpdateData plans the sectors with MakeSectorPlan and reads each through
 * sectorStep. It merges each sector into one raw text with AddRawStrings and republishes that text
 * after every sector. When backloading is on and an earlier site file exists, it first tries to
 * continue from that file's raw text. Any failure of that path falls back to a full download from
 * the start. After a download, ProcessRAWFile derives the PRN, MIN, MAX, AVG, CSV and TBZ texts.
 * SaveFilesFromSiteFile writes them into the project's folders and then archives the download.
 */
#include "workflows/UpdateData.h"

#include "workflows/ArchiveWorkflows.h"

#include "workflows/Processing.h"
#include "workflows/ReadWithRetry.h"
#include "workflows/SiteFileNames.h"

#include "charts/ChartFiles.h"
#include "charts/ChartRenderer.h"
#include "platform/TextFile.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <stdexcept>

namespace tarvik::workflows {

using namespace tarvik::link;

// A partial download reads its one sector and always selects it. Otherwise the sectors run from
// `first` to Current, wrapping past Total-1 back to 1. With Start=3, Current=2, Total=6 and no
// `from`, the order is 3,4,5,1,2. With Start=Current=1 it is [1] with no selection.
TSectorPlan MakeSectorPlan(const TDecodedLoggerHeader& d, int partialSector, int from) {
    TSectorPlan p;
    if (partialSector > 0) {
        p.Start = p.Current = partialSector;
        p.Total = 1;
        p.ExtendedMemoryUsed = true;
        p.Sectors = {partialSector};
        return p;
    }
    p.Start = d.StartSector;
    p.Current = d.CurrentSector;
    p.Total = d.TotalSectors;
    const int first = from > 0 ? from : p.Start;
    // A backload from another sector than the current one must select it, or it would read the current one.
    p.ExtendedMemoryUsed = p.Start != p.Current || first != p.Current;
    // Current below `first` means the recording has wrapped round the ring of sectors.
    if (p.Current < first) {
        for (int s = first; s <= p.Total - 1; ++s)
            p.Sectors.push_back(s);
        for (int s = 1; s <= p.Current; ++s)
            p.Sectors.push_back(s);
    } else {
        for (int s = first; s <= p.Current; ++s)
            p.Sectors.push_back(s);
    }
    return p;
}

// The merged text keeps one header line first, whose byte 66 holds the low byte of the last merged
// sector. A later block drops the previous block's last line and strips trailing "FF" pairs from
// the line before it, removing that line if nothing is left. It then replaces the header and
// appends its own data without its header line. An empty block changes nothing.
void AddRawStrings(QStringList& RawStrings, const QStringList& CurrentRawStrings, int CurrentSector) {
    if (CurrentRawStrings.isEmpty())
        return;
    const bool firstBlock = RawStrings.isEmpty();
    if (!firstBlock) {
        RawStrings.removeLast(); // the previous sector's trailer
        if (!RawStrings.isEmpty()) {
            QString last = RawStrings.last();
            while (last.size() >= 2 && last.right(2).compare("FF", Qt::CaseInsensitive) == 0)
                last.chop(2);
            if (last.isEmpty())
                RawStrings.removeLast();
            else
                RawStrings.last() = last;
        }
    }
    TLoggerHeader header{};
    ConvertFirstLineOfRawFileToHeader(CurrentRawStrings[0], header);
    header[66] = static_cast<uint8_t>(CurrentSector & 0xFF);
    const QString headerLine = HexLineOfHeader(header);
    if (firstBlock || RawStrings.isEmpty())
        RawStrings.prepend(headerLine);
    else
        RawStrings[0] = headerLine;
    if (CurrentRawStrings.size() > 1) {
        const QString& line1 = CurrentRawStrings[1];
        // The first block keeps its second line whole. Later blocks drop 10 leading hex
        // characters, or 12 when the sixth byte (characters 10–11) lies in 0x80..0xFB. For
        // "0011223344A0..." the byte A0 = 160 is in range, so data starts at character 12.
        if (firstBlock) {
            RawStrings << line1;
        } else {
            bool ok = false;
            const int sixth = line1.mid(10, 2).toInt(&ok, 16);
            const int dataFrom = ok && sixth >= 0x80 && sixth <= 0xFB ? 12 : 10;
            RawStrings << line1.mid(dataFrom);
        }
        for (qsizetype i = 2; i < CurrentRawStrings.size(); ++i)
            RawStrings << CurrentRawStrings[i];
    }
}

namespace {

// Each line is Latin-1 text ending in CRLF, the last one included.
QByteArray JoinRaw(const QStringList& lines) {
    QByteArray b;
    for (const QString& l : lines)
        b.append(l.toLatin1()).append("\r\n");
    return b;
}

// The raw text of the newest site file and why it cannot be backloaded from (empty reason: it can).
QStringList PreviousRawText(const QString& siteFile, QString* reason) {
    data::TSiteDownload previous;
    QString error;
    // A load failure gives its error as the reason and no lines.
    if (!previous.LoadFile(siteFile, &error)) {
        *reason = error;
        return {};
    }
    QStringList lines = platform::SplitLines(platform::DecodeText(previous.Files.Raw.Data));
    // Lines are still returned when there are fewer than three; the caller goes by `reason`.
    if (lines.size() < 3)
        *reason = siteFile + ": the site file holds no raw download.";
    return lines;
}

// The site is named from the current download's status header, and the text goes both to the error
// log and the view.
void LogBackloadFailure(TWorkflowContext& ctx, const QString& text) {
    const QString site = LoggerNameText(ctx.State.CurrentSiteDownload->Logger.StatusLoggerHeader);
    ctx.Reporter.LogError(text, ctx.Project.Name, site);
    ctx.Views.Logged(text);
}

} // namespace

int32_t UpdateData(TWorkflowContext& ctx, int Start, int Stop, TLoggerHeader EncodedHeader) {
    auto& site = *ctx.State.CurrentSiteDownload;
    auto& link = ctx.Link;
    ctx.Progress("Downloading data", Start, Start);
    // 0 means a full download; a partial download reads only the chosen sector.
    const int partialSector =
        ctx.State.DoPartialMemoryDownload ? ctx.State.SectorForPartialMemoryDownload : 0;
    QStringList raw, current;
    int32_t last = crOK;
    bool downloaded = false;
    // Run after each merged sector, so a download that stops midway leaves the sectors read so far
    // in the site download.
    auto rewrite = [&] { site.Files.Raw.Data = JoinRaw(raw); };

    // One sector: selection and its header (when the memory has sectors), then `read`. crOK or the code that
    // ends the download.
    auto sectorStep = [&](int k, int count, int sector, bool extended, const QString& selectMessage,
                          const std::function<int32_t(const TLoggerHeader&)>& read) -> int32_t {
        // The Start..Stop span is shared out evenly. With Start=10, Stop=90 and four sectors, the
        // second (k=1) reports 30 to 50.
        ctx.Progress("Sector " + QString::number(k + 1) + " of " + QString::number(count),
                     static_cast<int>(std::lround(k * double(Stop - Start) / count + Start)),
                     static_cast<int>(std::lround((k + 1) * double(Stop - Start) / count + Start)));
        current.clear();
        // Single-sector memory uses the header passed in. After a selection, the selected sector's
        // header is read from flash.
        TLoggerHeader header = EncodedHeader;
        if (extended) {
            // Reading on after a failed selection would read another sector's memory as this one's.
            int32_t r = ReadWithRetry(ctx, selectMessage, [&] { return link.SetSector(sector); });
            if (r != crOK)
                return r;
            r = ReadWithRetry(ctx, "The datalogger data could not be downloaded.",
                              [&] { return link.QKReadLoggerHeaderFromFlash(header); });
            if (r != crOK)
                return r;
        }
        return read(header);
    };

    bool backLoadFailed = false;
    const QString mostRecent = FindMostRecentSiteFile(ctx, EncodedHeader);
    if (ctx.Project.Options.BackLoadDataLogger && !mostRecent.isEmpty()) {
        QString reason;
        QStringList previous;
        // Under Dornick a site download shown in the chart is the previous download.
        if (ctx.Dornick() && !ctx.State.ChartTitle.isEmpty() && !site.Files.Raw.Data.isEmpty())
            previous = platform::SplitLines(platform::DecodeText(site.Files.Raw.Data));
        else
            previous = PreviousRawText(mostRecent, &reason);
        TLoggerHeader previousHeader{};
        if (reason.isEmpty()) {
            try {
                // The header line is parsed only when the previous text is usable. A parse error
                // becomes the reason for falling back.
                ConvertFirstLineOfRawFileToHeader(previous[0], previousHeader);
            } catch (const std::invalid_argument& e) {
                reason = mostRecent + ": the raw download's header line: " + e.what();
            }
        }
        const TDecodedLoggerHeader now = QKDecodeLoggerHeader(EncodedHeader);
        // On an earlier failure previousHeader stays zeroed; its sector is then decoded but not
        // used.
        const int previousCurrent = QKDecodeLoggerHeader(previousHeader).CurrentSector;
        // The previous download's current sector must lie in 1..TotalSectors. A previous sector 7
        // on a logger with 6 fails here, and so does 0.
        if (reason.isEmpty() && partialSector == 0 &&
            (previousCurrent < 1 || previousCurrent > now.TotalSectors))
            reason = mostRecent + ": its sector " + QString::number(previousCurrent) +
                     " is not one of the logger's.";
        if (!reason.isEmpty()) {
            LogBackloadFailure(ctx,
                               "The site could not be backloaded.  " + reason +
                                   "  The site is being downloaded from the very start of its recordings.  ");
            backLoadFailed = true;
        } else {
            ctx.Progress("Backloading logger", Start, Start);
            // The backload resumes at the sector the previous download ended on, unless a partial
            // download fixes the sector.
            const TSectorPlan plan = MakeSectorPlan(now, partialSector, partialSector ? 0 : previousCurrent);
            const int count = static_cast<int>(plan.Sectors.size());
            for (int k = 0; k < count && !backLoadFailed; ++k) {
                const int sector = plan.Sectors[static_cast<size_t>(k)];
                const int32_t r = sectorStep(k, count, sector, plan.ExtendedMemoryUsed,
                                             "The datalogger could not select a memory block.",
                                             [&](const TLoggerHeader& h) {
                                                 // Only the first sector is matched against the
                                                 // previous raw lines; the sectors after it are plain
                                                 // downloads. These reads are not wrapped in
                                                 // ReadWithRetry.
                                                 return k == 0 ? link.BackloadLogger(current, previous, h)
                                                               : link.DownloadLogger(current, h);
                                             });
                last = r;
                if (r == crCancelled)
                    return crCancelled;
                // A mismatch or a reset ends the loop without merging the sector, and control goes
                // to the full download below.
                if (r == crDataMisMatch) {
                    LogBackloadFailure(
                        ctx, "The site could not be backloaded.  The memory in the data loggers previous "
                             "raw file and the datalogger memory did  not match.  The site is being "
                             "downloaded from the very start of its recordings.  ");
                    backLoadFailed = true;
                } else if (r == crMemoreyReset) {
                    LogBackloadFailure(
                        ctx, "The site could not be backloaded.  The datalogger has been restarted.  The "
                             "site is being downloaded from the very start of its recordings.  ");
                    backLoadFailed = true;
                } else {
                    AddRawStrings(raw, current, sector);
                    rewrite();
                    // Any other code keeps what was read for this sector and ends the download
                    // with that code.
                    if (r != crOK)
                        return r;
                }
            }
            if (!backLoadFailed) {
                rewrite();
                downloaded = true;
            }
        }
    }

    if (!downloaded) {
        // Drops any sectors a failed backload had merged, so the full download starts from an
        // empty raw text.
        raw.clear();
        ctx.Progress("Downloading logger", Start, Start);
        const TSectorPlan plan = MakeSectorPlan(QKDecodeLoggerHeader(EncodedHeader), partialSector);
        const int count = static_cast<int>(plan.Sectors.size());
        for (int k = 0; k < count; ++k) {
            const int sector = plan.Sectors[static_cast<size_t>(k)];
            const int32_t r =
                sectorStep(k, count, sector, plan.ExtendedMemoryUsed,
                           "The datalogger could not select a memorey block.", [&](const TLoggerHeader& h) {
                               // Each retry clears `current` so lines of a failed attempt are not
                               // merged with the next one.
                               return ReadWithRetry(ctx, "The datalogger data could not be downloaded.", [&] {
                                   current.clear();
                                   return link.DownloadLogger(current, h);
                               });
                           });
            last = r;
            if (r == crCancelled)
                return crCancelled;
            AddRawStrings(raw, current, sector);
            rewrite();
            if (r != crOK)
                return r;
        }
        rewrite();
        downloaded = true;
    }

    if (!downloaded)
        return last != crOK ? last : -1;
    // RawFileAge is set before ProcessRAWFile, which reads it as the download's time.
    const QDateTime now = ctx.CurrentTime();
    ctx.State.LastDataDownload = now;
    site.Files.RawFileAge = data::DateTimeToFileDate(now);
    ProcessRAWFile(ctx, site);
    ctx.Views.ShowChart(site.Files.Prn.Data);
    ctx.Reporter.PlaySoundNotification(reporting::sndDownloadSuccess);
    return crOK;
}

// The six derived files are cleared and then set from ProcessRawText's result. An unsuccessful run
// also stores whatever texts it returned and shows its error. Errors from the sink go to
// DisplayError and everything else to DisplayWarning.
void ProcessRAWFile(TWorkflowContext& ctx, data::TSiteDownload& site) {
    auto& f = site.Files;
    for (auto* file : {&f.Prn, &f.Min, &f.Max, &f.Avg, &f.Csv, &f.Tbz})
        file->Clear();
    const data::MessageSink sink = [&](data::MessageKind kind, const QString& text) {
        if (kind == data::MessageKind::Error)
            ctx.Reporter.DisplayError(text);
        else
            ctx.Reporter.DisplayWarning(text);
    };
    const TProcessedFiles p =
        ProcessRawText(f.Raw.Data, ctx.SensorFormat, ctx.Units, data::FileDateToDateTime(f.RawFileAge),
                       ctx.Project.Options, ctx.State.RunningAsScanner, &ctx.Operator, sink);
    f.Prn.Data = p.prn;
    f.Min.Data = p.min;
    f.Max.Data = p.max;
    f.Avg.Data = p.avg;
    f.Csv.Data = p.csv;
    f.Tbz.Data = p.tbz;
    if (!p.ok)
        ctx.Reporter.DisplayError(p.error.trimmed());
    // The multiplexor warning appears only when bad banks were removed and the project asks for
    // the warning.
    if (p.removedBadBanks && ctx.Project.Options.WarnAboutRemovingBadMUXBanks)
        ctx.Reporter.DisplayWarning("The data logger had problems reading both banks of the multiplexor.  "
                                    "Incorrect readings were replaced "
                                    "with the not for graphing value.  Please ensure that the data logger "
                                    "and multiplexor are functioning "
                                    "correctly.");
}

// The chart of the download as "\\PDF\\" + short name + ".pdf" at the project's PDF size. A chart that
// cannot be drawn is reported and the data files are still written.
static void SaveChartPdf(TWorkflowContext& ctx, data::TSiteDownload& site, const QString& shortName) {
    // Without a renderer the PDF is reported as a skipped step, not an error.
    if (!ctx.ChartRenderer) {
        ctx.Views.StepSkipped("PDF: charts cannot be drawn here");
        return;
    }
    const QString dir = ProjectFolder(ctx, "PDF");
    QString error;
    if (!QDir().mkpath(dir)) {
        ctx.Reporter.DisplayError(dir + ": the folder could not be created");
        return;
    }
    const QString path = QDir(dir).filePath(shortName + ".pdf");
    const auto& o = ctx.Project.Options;
    // A width or height of 0 or less falls back to the project's default, so PDFFileWidth 0 with a
    // default of 800 gives 800.
    const QSize size(o.PDFFileWidth > 0 ? o.PDFFileWidth : o.DefaultPDFFileWidth,
                     o.PDFFileHeight > 0 ? o.PDFFileHeight : o.DefaultPDFFileHeight);
    if (!ctx.ChartRenderer->RenderSite(site, ctx.Units, charts::ChartOptionsFromProject(o),
                                       charts::TChartImageType::Pdf, size, path, &error)) {
        ctx.Reporter.DisplayError(error);
        return;
    }
    ctx.Views.FileWritten(path);
}

// The short name is the complete base name, so "C:/x/Site_A.lsf" gives "Site_A" and "a.b.lsf"
// gives "a.b". The first file that fails stops the saving, and files written before it stay.
bool SaveFilesFromSiteFile(TWorkflowContext& ctx, data::TSiteDownload& site, const QString& FileName,
                           QString* error) {
    const QString shortName = QFileInfo(FileName).completeBaseName();
    // An empty file is skipped and counts as written, and its Name is left as it was.
    auto save = [&](data::TSiteDownloadFile& file, const QString& folder, const QString& ext) {
        if (file.Data.isEmpty())
            return true;
        const QString dir = ProjectFolder(ctx, folder);
        if (!QDir().mkpath(dir)) {
            if (error)
                *error = dir + ": the folder could not be created";
            return false;
        }
        const QString path = QDir(dir).filePath(shortName + "." + ext);
        if (!platform::WriteFileAtomically(path, file.Data, error))
            return false;
        // Names as the site file keeps them: below the project folder, Windows separators.
        file.Name = "\\" + QFileInfo(dir).fileName() + "\\" + shortName + "." + ext;
        ctx.Views.FileWritten(path);
        return true;
    };
    auto& f = site.Files;
    // Under Dornick only the PRN and CSV files are written before archiving.
    if (ctx.Dornick()) {
        if (!save(f.Prn, "TXT", "prn") || !save(f.Csv, "CSV", "csv"))
            return false;
        ArchiveSiteDownload(ctx, site, QStringLiteral("download"));
        return true;
    }
    // The PDF comes after CSV and before MIN. Its failure is only shown and never stops the files
    // after it.
    if (!save(f.Prn, "TXT", "prn") || !save(f.Raw, "RAW", "raw") || !save(f.Csv, "CSV", "csv"))
        return false;
    if (ctx.Project.Options.SavePDFFile)
        SaveChartPdf(ctx, site, shortName);
    if (!save(f.Min, "MIN", "min") || !save(f.Max, "MAX", "max") || !save(f.Avg, "AVG", "avg"))
        return false;
    // TBZ is written only when readings start at time zero.
    if (ctx.Project.Options.StartReadingsAtTimeZero && !save(f.Tbz, "TBZ", "tbz"))
        return false;
    // The files are in place; the history comes second and never fails them.
    ArchiveSiteDownload(ctx, site, ctx.State.RunningAsScanner ? QStringLiteral("scan") : QStringLiteral("download"));
    return true;
}

} // namespace tarvik::workflows
